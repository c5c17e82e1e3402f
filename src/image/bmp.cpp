#include "bmp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QtEndian>

#include "file_bytes.h"

namespace vistrel {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kWrittenHeaderSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 20;

enum Compression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    EmbeddedJpeg = 4,
    EmbeddedPng = 5,
    AlphaBitFields = 6,
};

struct Header {
    std::uint32_t infoSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = Rgb;
    std::uint32_t colours = 0;
    std::uint64_t paletteOffset = 0;
    std::uint64_t dataOffset = 0;
};

std::uint16_t u16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
std::uint32_t u32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
std::int32_t i32(const uchar* p) {
    return qFromLittleEndian<qint32>(p);
}

const uchar* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const uchar*>(bytes.constData());
}

PixelFormat formatOf(std::uint16_t bitCount) {
    switch (bitCount) {
    case 1:
        return PixelFormat::Bits1;
    case 4:
        return PixelFormat::Bits4;
    case 8:
        return PixelFormat::Bits8;
    case 16:
        return PixelFormat::Bits16;
    case 24:
        return PixelFormat::Bits24;
    case 32:
        return PixelFormat::Bits32;
    default:
        return PixelFormat::Unknown;
    }
}

bool validCoding(std::uint32_t compression, std::uint16_t bitCount) {
    switch (compression) {
    case Rgb:
        return formatOf(bitCount) != PixelFormat::Unknown;
    case Rle8:
        return bitCount == 8;
    case Rle4:
        return bitCount == 4;
    case BitFields:
        return bitCount == 16 || bitCount == 32;
    default:
        return false;
    }
}

// Reads and checks everything the header promises before any pixel memory
// is allocated: the size against kMaxPixels, and for uncompressed data that
// the file holds every row (Qt leaves missing rows as they were allocated).
LoadFailure parseHeader(const QByteArray& bytes, Header& h) {
    const uchar* p = bytesOf(bytes);
    const auto size = static_cast<std::uint64_t>(bytes.size());
    if (size < kFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M')
        return LoadFailure::Damaged;
    const std::uint32_t offset = u32(p + 10);
    h.infoSize = u32(p + 14);
    std::uint16_t planes = 0;
    std::uint32_t coloursUsed = 0;
    if (h.infoSize == kCoreHeaderSize) {
        if (size < kFileHeaderSize + kCoreHeaderSize)
            return LoadFailure::Damaged;
        h.width = u16(p + 18);
        h.height = u16(p + 20);
        planes = u16(p + 22);
        h.bitCount = u16(p + 24);
    } else if (h.infoSize >= kInfoHeaderSize && h.infoSize <= size - kFileHeaderSize) {
        const std::int32_t width = i32(p + 18);
        const std::int32_t height = i32(p + 22);
        planes = u16(p + 26);
        h.bitCount = u16(p + 28);
        h.compression = u32(p + 30);
        coloursUsed = u32(p + 46);
        if (width <= 0 || height == 0)
            return LoadFailure::Damaged;
        h.width = static_cast<std::uint32_t>(width);
        h.topDown = height < 0;
        h.height = static_cast<std::uint32_t>(h.topDown ? -std::int64_t{height} : height);
    } else {
        return LoadFailure::Damaged;
    }

    if (h.compression == EmbeddedJpeg || h.compression == EmbeddedPng ||
        h.compression == AlphaBitFields)
        return LoadFailure::Unsupported;
    if (planes != 1 || !validCoding(h.compression, h.bitCount) || h.width == 0 || h.height == 0)
        return LoadFailure::Damaged;
    if (std::uint64_t{h.width} * h.height > kMaxPixels)
        return LoadFailure::TooLarge;
    const bool runLength = h.compression == Rle8 || h.compression == Rle4;
    if (runLength && h.topDown)
        return LoadFailure::Damaged;

    if (h.bitCount <= 8) {
        h.colours = coloursUsed ? coloursUsed : 1u << h.bitCount;
        if (h.colours > 256)
            return LoadFailure::Damaged;
    }
    const std::uint32_t entrySize = h.infoSize == kCoreHeaderSize ? 3 : 4;
    const std::uint32_t masks =
        h.compression == BitFields && h.infoSize == kInfoHeaderSize ? 12 : 0;
    h.paletteOffset = std::uint64_t{kFileHeaderSize} + h.infoSize + masks;
    const std::uint64_t headerEnd = h.paletteOffset + std::uint64_t{h.colours} * entrySize;
    // A short or zero offset is read as "right after the palette", as Qt does.
    h.dataOffset = std::max<std::uint64_t>(offset, headerEnd);
    if (h.dataOffset >= size)
        return LoadFailure::Damaged;
    if (!runLength) {
        const std::uint64_t rowBytes = (std::uint64_t{h.width} * h.bitCount + 31) / 32 * 4;
        if (h.dataOffset + rowBytes * h.height > size)
            return LoadFailure::Damaged;
    }
    return LoadFailure::None;
}

Bitmap readRgb24(const QByteArray& bytes, const Header& h) {
    Bitmap bitmap(h.width, h.height, PixelFormat::Bits24);
    const uchar* data = bytesOf(bytes) + h.dataOffset;
    const std::size_t fileStride = Bitmap::strideFor(h.width);
    const std::size_t used = std::size_t{h.width} * 3;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        const std::uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
        std::memcpy(bitmap.row(y), data + fileRow * fileStride, used);
    }
    return bitmap;
}

// B, G, R of each palette index; indices beyond the file's table are black.
using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

Palette readPalette(const QByteArray& bytes, const Header& h) {
    Palette palette{};
    const std::uint32_t entrySize = h.infoSize == kCoreHeaderSize ? 3 : 4;
    const uchar* entry = bytesOf(bytes) + h.paletteOffset;
    for (std::uint32_t i = 0; i < h.colours; ++i, entry += entrySize)
        palette[i] = {entry[0], entry[1], entry[2]};
    return palette;
}

// Run-length data is expanded here rather than by Qt, which leaves the
// pixels that a delta or an early end of line skips uninitialised and
// accepts a stream that stops short. Skipped pixels take palette colour 0.
// Returns false when the data ends before its end-of-bitmap code or last row.
bool expandRunLength(const QByteArray& bytes, const Header& h, const Palette& palette,
                     Bitmap& bitmap) {
    for (std::uint32_t y = 0; y < h.height; ++y) {
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < h.width; ++x, out += 3)
            std::memcpy(out, palette[0].data(), 3);
    }

    const bool fourBit = h.compression == Rle4;
    const uchar* p = bytesOf(bytes) + h.dataOffset;
    const uchar* const end = bytesOf(bytes) + bytes.size();
    std::uint64_t x = 0;
    std::uint64_t fileRow = 0;
    std::uint8_t* row = bitmap.row(h.height - 1);
    const auto put = [&](std::uint8_t index) {
        if (x < h.width)
            std::memcpy(row + x * 3, palette[index].data(), 3);
        ++x;
    };
    const auto nibble = [](const uchar* data, std::uint32_t i) -> std::uint8_t {
        return i & 1 ? data[i / 2] & 0x0f : data[i / 2] >> 4;
    };

    while (fileRow < h.height) {
        if (end - p < 2)
            return false;
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        p += 2;
        if (count != 0) {
            for (std::uint32_t i = 0; i < count; ++i)
                put(fourBit ? nibble(&code, i & 1) : code);
            continue;
        }
        switch (code) {
        case 0:
            x = 0;
            ++fileRow;
            break;
        case 1:
            return true;
        case 2:
            if (end - p < 2)
                return false;
            x += p[0];
            fileRow += p[1];
            p += 2;
            break;
        default: {
            std::size_t used = fourBit ? (code + 1u) / 2 : code;
            used += used & 1;
            if (static_cast<std::size_t>(end - p) < used)
                return false;
            for (std::uint32_t i = 0; i < code; ++i)
                put(fourBit ? nibble(p, i) : p[i]);
            p += used;
            break;
        }
        }
        if (fileRow < h.height)
            row = bitmap.row(static_cast<std::uint32_t>(h.height - 1 - fileRow));
    }
    return true;
}

Decoded readRunLength(const QByteArray& bytes, const Header& h) {
    Bitmap bitmap(h.width, h.height, formatOf(h.bitCount));
    if (!expandRunLength(bytes, h, readPalette(bytes, h), bitmap))
        return Decoded::failed(LoadFailure::Damaged);
    return Decoded{std::move(bitmap), LoadFailure::None};
}

// Qt refuses images whose decoded size passes a process-wide limit far
// below kMaxPixels; it is raised for one read and then put back.
class AllocationLimitRaised {
public:
    AllocationLimitRaised() : previous_(QImageReader::allocationLimit()) {
        constexpr int needed = static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1;
        if (previous_ != 0 && previous_ < needed)
            QImageReader::setAllocationLimit(needed);
    }
    ~AllocationLimitRaised() { QImageReader::setAllocationLimit(previous_); }
    AllocationLimitRaised(const AllocationLimitRaised&) = delete;
    AllocationLimitRaised& operator=(const AllocationLimitRaised&) = delete;

private:
    int previous_;
};

void copyIndexed(const QImage& image, Bitmap& bitmap) {
    Palette palette{};
    const QList<QRgb> table = image.colorTable();
    for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
        palette[i] = {static_cast<std::uint8_t>(qBlue(table[i])),
                      static_cast<std::uint8_t>(qGreen(table[i])),
                      static_cast<std::uint8_t>(qRed(table[i]))};
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const uchar* in = image.constScanLine(static_cast<int>(y));
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < bitmap.width(); ++x, out += 3)
            std::memcpy(out, palette[in[x]].data(), 3);
    }
}

// Alpha, where the file has any, is dropped: the colour bytes are kept as
// the file holds them.
void copyRgb32(const QImage& image, Bitmap& bitmap) {
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < bitmap.width(); ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
}

void copyPixels(QImage image, Bitmap& bitmap) {
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Indexed8);
        [[fallthrough]];
    case QImage::Format_Indexed8:
        copyIndexed(image, bitmap);
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        copyRgb32(image, bitmap);
        break;
    default:
        copyRgb32(image.convertToFormat(QImage::Format_RGB32), bitmap);
        break;
    }
}

// Qt reads no 52- or 56-byte info header. Their first 40 bytes and the
// masks after them are laid out as a 40-byte header followed by its masks,
// so for images without a palette the header only needs to say 40.
QByteArray readableByQt(const QByteArray& bytes, const Header& h) {
    if ((h.infoSize != 52 && h.infoSize != 56) || h.bitCount <= 8)
        return bytes;
    QByteArray patched = bytes;
    qToLittleEndian<quint32>(kInfoHeaderSize, patched.data() + kFileHeaderSize);
    return patched;
}

Decoded readThroughQt(const QByteArray& bytes, const Header& h) {
    QImage image;
    {
        AllocationLimitRaised limit;
        QBuffer buffer;
        buffer.setData(readableByQt(bytes, h));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        image = reader.read();
    }
    if (image.isNull() || image.width() != static_cast<int>(h.width) ||
        image.height() != static_cast<int>(h.height))
        return Decoded::failed(LoadFailure::Damaged);
    Bitmap bitmap(h.width, h.height, formatOf(h.bitCount));
    copyPixels(std::move(image), bitmap);
    return Decoded{std::move(bitmap), LoadFailure::None};
}

void putHeader(uchar* out, const Bitmap& bitmap) {
    const auto imageSize = static_cast<quint32>(bitmap.sizeInBytes());
    std::memset(out, 0, kWrittenHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(kWrittenHeaderSize + imageSize, out + 2);
    qToLittleEndian<quint32>(kWrittenHeaderSize, out + 10);
    qToLittleEndian<quint32>(kInfoHeaderSize, out + 14);
    qToLittleEndian<qint32>(static_cast<qint32>(bitmap.width()), out + 18);
    qToLittleEndian<qint32>(static_cast<qint32>(bitmap.height()), out + 22);
    qToLittleEndian<quint16>(1, out + 26);
    qToLittleEndian<quint16>(24, out + 28);
    qToLittleEndian<quint32>(imageSize, out + 34);
}

// File rows first .. first + count - 1; file row 0 is the bottom row.
void putRows(const Bitmap& bitmap, std::uint32_t first, std::uint32_t count, uchar* out) {
    const std::size_t stride = bitmap.bytesPerLine();
    const std::size_t used = std::size_t{bitmap.width()} * 3;
    for (std::uint32_t i = 0; i < count; ++i, out += stride) {
        std::memcpy(out, bitmap.row(bitmap.height() - 1 - (first + i)), used);
        std::memset(out + used, 0, stride - used);
    }
}

} // namespace

Decoded readBmp(const QString& path) {
    QByteArray bytes;
    if (const LoadFailure failure = readFileBytes(path, bytes); failure != LoadFailure::None)
        return Decoded::failed(failure);
    return decodeBmp(bytes);
}

Decoded decodeBmp(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return Decoded::failed(LoadFailure::CannotOpen);
    try {
        Header header;
        if (const LoadFailure failure = parseHeader(bytes, header); failure != LoadFailure::None)
            return Decoded::failed(failure);
        if (header.bitCount == 24 && header.compression == Rgb &&
            header.infoSize >= kInfoHeaderSize)
            return Decoded{readRgb24(bytes, header), LoadFailure::None};
        if (header.compression == Rle8 || header.compression == Rle4)
            return readRunLength(bytes, header);
        return readThroughQt(bytes, header);
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    } catch (const Error&) {
        return Decoded::failed(LoadFailure::TooLarge);
    } catch (...) {
        return Decoded::failed(LoadFailure::Damaged);
    }
}

QByteArray encodeBmp(const Bitmap& bitmap) {
    if (bitmap.isEmpty())
        return {};
    QByteArray bytes(static_cast<qsizetype>(kWrittenHeaderSize + bitmap.sizeInBytes()),
                     Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    putHeader(out, bitmap);
    putRows(bitmap, 0, bitmap.height(), out + kWrittenHeaderSize);
    return bytes;
}

void writeBmp(const Bitmap& bitmap, const QString& path) {
    if (bitmap.isEmpty())
        throw Error(QStringLiteral("保存する画像がありません"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("ファイル %1 を作成できません").arg(path));

    // Written in slices of rows, so a large image is not encoded twice in memory.
    const std::size_t stride = bitmap.bytesPerLine();
    const auto rowsPerChunk = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kWriteChunkBytes / stride, 1, bitmap.height()));
    std::vector<uchar> chunk(std::max<std::size_t>(kWrittenHeaderSize, rowsPerChunk * stride));
    const auto put = [&](std::size_t size) {
        if (file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
            throw Error(QStringLiteral("ファイル %1 に書き込めません").arg(path));
    };
    putHeader(chunk.data(), bitmap);
    put(kWrittenHeaderSize);
    for (std::uint32_t first = 0; first < bitmap.height(); first += rowsPerChunk) {
        const std::uint32_t count = std::min(rowsPerChunk, bitmap.height() - first);
        putRows(bitmap, first, count, chunk.data());
        put(count * stride);
    }
    if (!file.commit())
        throw Error(QStringLiteral("ファイル %1 に書き込めません").arg(path));
}

} // namespace vistrel
