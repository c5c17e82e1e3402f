#include "bmp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include <QCoreApplication>
#include <QtEndian>

#include "byte_source.h"
#include "qt_image.h"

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

// Bytes of one uncompressed file row, padded to four.
std::uint64_t rowBytes(const Header& h) {
    return (std::uint64_t{h.width} * h.bitCount + 31) / 32 * 4;
}

std::uint16_t u16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
std::uint32_t u32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
std::int32_t i32(const uchar* p) {
    return qFromLittleEndian<qint32>(p);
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

// The largest info header read field by field; longer ones carry nothing
// more that is needed.
constexpr std::uint32_t kLongestInfoHeader = 124;
constexpr std::size_t kHeadBytes = kFileHeaderSize + kLongestInfoHeader;

// Reads and checks everything the header promises before any pixel memory
// is allocated: the size against kMaxPixels, and for uncompressed data that
// the file holds every row. head holds the file's first bytes (as many as
// it has, up to kHeadBytes); size is the whole file's.
LoadFailure parseHeader(const uchar* p, std::uint64_t size, Header& h) {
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
    if (!runLength && h.dataOffset + rowBytes(h) * h.height > size)
        return LoadFailure::Damaged;
    return LoadFailure::None;
}

// File rows are bottom-up unless the header's height was negative.
std::uint64_t fileRowOffset(const Header& h, std::uint32_t y) {
    const std::uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
    return h.dataOffset + std::uint64_t{fileRow} * rowBytes(h);
}

// A file row and a bitmap row have the same layout: each row is read
// straight into its place.
LoadFailure readRgb24(ByteSource& source, const Header& h, Bitmap& bitmap, Cores cores) {
    bitmap = Bitmap::forOverwrite(h.width, h.height, PixelFormat::Bits24, cores);
    const std::size_t used = std::size_t{h.width} * 3;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        if (!source.read(fileRowOffset(h, y), bitmap.row(y), used))
            return LoadFailure::CannotOpen;
    }
    return LoadFailure::None;
}

// B, G, R of each palette index; indices beyond the file's table are black.
using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

bool readPalette(ByteSource& source, const Header& h, Palette& palette) {
    const std::uint32_t entrySize = h.infoSize == kCoreHeaderSize ? 3 : 4;
    std::array<uchar, 256 * 4> entries{};
    if (!source.read(h.paletteOffset, entries.data(), std::size_t{h.colours} * entrySize))
        return false;
    palette = Palette{};
    for (std::uint32_t i = 0; i < h.colours; ++i) {
        const uchar* entry = entries.data() + i * entrySize;
        palette[i] = {entry[0], entry[1], entry[2]};
    }
    return true;
}

// Uncompressed 1-, 4- and 8-bit rows: indices packed from the high bits of
// each byte, the leftmost pixel first.
LoadFailure readIndexed(ByteSource& source, const Header& h, Bitmap& bitmap) {
    Palette palette;
    if (!readPalette(source, h, palette))
        return LoadFailure::Damaged;
    bitmap = Bitmap(h.width, h.height, formatOf(h.bitCount));
    std::vector<uchar> line(static_cast<std::size_t>(rowBytes(h)));
    const unsigned bits = h.bitCount;
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        if (!source.read(fileRowOffset(h, y), line.data(), line.size()))
            return LoadFailure::CannotOpen;
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < h.width; ++x, out += 3) {
            const unsigned shift = 8 - bits * (x % perByte + 1);
            std::memcpy(out, palette[line[x / perByte] >> shift & mask].data(), 3);
        }
    }
    return LoadFailure::None;
}

// Walks run-length data, handing each run to the sink: fill(row, x, count,
// index) for an encoded run, copy(row, x, count, data, fourBit) for an
// absolute one (file row 0 is the bottom row; runs may reach past the
// width). Returns false when the data ends before its end-of-bitmap code
// or last row. The same walk first checks a file, with a sink that does
// nothing, and then expands it, so the two can never disagree.
template <typename Sink>
bool walkRunLength(const uchar* p, const uchar* const end, const Header& h, Sink& sink) {
    const bool fourBit = h.compression == Rle4;
    std::uint64_t x = 0;
    std::uint64_t fileRow = 0;
    while (fileRow < h.height) {
        if (end - p < 2)
            return false;
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        p += 2;
        if (count != 0) {
            sink.fill(fileRow, x, count, code, fourBit);
            x += count;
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
            sink.copy(fileRow, x, code, p, fourBit);
            x += code;
            p += used;
            break;
        }
        }
    }
    return true;
}

struct RunLengthCheck {
    void fill(std::uint64_t, std::uint64_t, unsigned, std::uint8_t, bool) {}
    void copy(std::uint64_t, std::uint64_t, unsigned, const uchar*, bool) {}
};

// Pixels that a delta or an early end of line skips keep palette colour 0.
class RunLengthExpansion {
public:
    RunLengthExpansion(const Header& h, const Palette& palette, Bitmap& bitmap)
        : h_(h), palette_(palette), bitmap_(bitmap) {}

    void fill(std::uint64_t fileRow, std::uint64_t x, unsigned count, std::uint8_t code,
              bool fourBit) {
        std::uint8_t* row = rowOf(fileRow);
        for (unsigned i = 0; i < count && x + i < h_.width; ++i)
            put(row, x + i, fourBit ? (i & 1 ? code & 0x0f : code >> 4) : code);
    }
    void copy(std::uint64_t fileRow, std::uint64_t x, unsigned count, const uchar* data,
              bool fourBit) {
        std::uint8_t* row = rowOf(fileRow);
        for (unsigned i = 0; i < count && x + i < h_.width; ++i)
            put(row, x + i, fourBit ? (i & 1 ? data[i / 2] & 0x0f : data[i / 2] >> 4) : data[i]);
    }

private:
    std::uint8_t* rowOf(std::uint64_t fileRow) {
        return bitmap_.row(static_cast<std::uint32_t>(h_.height - 1 - fileRow));
    }
    void put(std::uint8_t* row, std::uint64_t x, std::uint8_t index) {
        std::memcpy(row + x * 3, palette_[index].data(), 3);
    }

    const Header& h_;
    const Palette& palette_;
    Bitmap& bitmap_;
};

// Run-length data is expanded here rather than by Qt, which leaves the
// pixels that a delta or an early end of line skips uninitialised and
// accepts a stream that stops short. The stream is checked to be complete
// before the image is allocated, so a short file describing a huge image
// is refused at once.
LoadFailure readRunLength(ByteSource& source, const Header& h, Bitmap& bitmap) {
    Palette palette;
    if (!readPalette(source, h, palette))
        return LoadFailure::Damaged;
    // No sensible stream needs more than two bytes a pixel and an end of
    // line a row; whatever a file holds beyond that is never read.
    const std::uint64_t plausible = 2 * (std::uint64_t{h.width} + 2) * h.height + 4096;
    const auto length = static_cast<std::size_t>(std::min(source.size() - h.dataOffset, plausible));
    const QByteArray data = source.readArray(h.dataOffset, length);
    if (data.isEmpty())
        return LoadFailure::CannotOpen;
    const auto* begin = reinterpret_cast<const uchar*>(data.constData());
    const uchar* const end = begin + data.size();
    RunLengthCheck check;
    if (!walkRunLength(begin, end, h, check))
        return LoadFailure::Damaged;

    bitmap = Bitmap(h.width, h.height, formatOf(h.bitCount));
    const std::array<std::uint8_t, 3> background = palette[0];
    if (background != std::array<std::uint8_t, 3>{0, 0, 0}) {
        std::uint8_t* first = bitmap.row(0);
        for (std::uint32_t x = 0; x < h.width; ++x)
            std::memcpy(first + std::size_t{x} * 3, background.data(), 3);
        for (std::uint32_t y = 1; y < h.height; ++y)
            std::memcpy(bitmap.row(y), first, std::size_t{h.width} * 3);
    }
    RunLengthExpansion expansion(h, palette, bitmap);
    walkRunLength(begin, end, h, expansion);
    return LoadFailure::None;
}

// 16- and 32-bit pixels, with or without bit fields, are left to Qt. It reads
// no 52- or 56-byte info header; their first 40 bytes and the masks after
// them are laid out as a 40-byte header followed by its masks, so the
// header only needs to say 40.
LoadFailure readThroughQt(ByteSource& source, const Header& h, Bitmap& bitmap, Cores cores) {
    QByteArray bytes = source.readArray(0, h.dataOffset + rowBytes(h) * h.height);
    if (bytes.isEmpty())
        return LoadFailure::CannotOpen;
    if (h.infoSize == 52 || h.infoSize == 56)
        qToLittleEndian<quint32>(kInfoHeaderSize, bytes.data() + kFileHeaderSize);
    const QtDecoded qt = decodeWithQt(bytes, "bmp", false);
    bytes = QByteArray();
    if (qt.failure != LoadFailure::None)
        return qt.failure;
    if (qt.image.width() != static_cast<int>(h.width) ||
        qt.image.height() != static_cast<int>(h.height))
        return LoadFailure::Damaged;
    bitmap = toBitmap(qt.image, formatOf(h.bitCount), cores);
    return LoadFailure::None;
}

Decoded decode(ByteSource& source, Cores cores) {
    try {
        std::array<uchar, kHeadBytes> head{};
        const auto headSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), head.size()));
        if (!source.read(0, head.data(), headSize))
            return Decoded::failed(LoadFailure::CannotOpen);
        Header header;
        if (const LoadFailure failure = parseHeader(head.data(), source.size(), header);
            failure != LoadFailure::None)
            return Decoded::failed(failure);
        Decoded decoded;
        if (header.compression == Rle8 || header.compression == Rle4)
            decoded.failure = readRunLength(source, header, decoded.bitmap);
        else if (header.bitCount == 24 && header.compression == Rgb)
            decoded.failure = readRgb24(source, header, decoded.bitmap, cores);
        else if (header.bitCount <= 8)
            decoded.failure = readIndexed(source, header, decoded.bitmap);
        else
            decoded.failure = readThroughQt(source, header, decoded.bitmap, cores);
        if (!decoded.ok())
            decoded.bitmap = Bitmap();
        return decoded;
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    } catch (const Error&) {
        return Decoded::failed(LoadFailure::TooLarge);
    } catch (...) {
        return Decoded::failed(LoadFailure::Damaged);
    }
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

Decoded readBmp(const QString& path, Cores cores) {
    FileSource source;
    if (const LoadFailure failure = source.open(path); failure != LoadFailure::None)
        return Decoded::failed(failure);
    Decoded decoded = decode(source, cores);
    if (const LoadFailure changed = source.checkUnchanged(); changed != LoadFailure::None)
        return Decoded::failed(changed);
    return decoded;
}

Decoded decodeBmp(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return Decoded::failed(LoadFailure::Empty);
    MemorySource source(bytes);
    return decode(source, Cores::All);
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
        throw Error(QCoreApplication::translate("Image", "保存する画像がありません"));
    AtomicFile file(path);
    putBmp(bitmap, file);
    file.commit();
}

void putBmp(const Bitmap& bitmap, AtomicFile& file) {
    // Written in slices of rows, so a large image is not encoded twice in memory.
    const std::size_t stride = bitmap.bytesPerLine();
    const auto rowsPerChunk = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kWriteChunkBytes / stride, 1, bitmap.height()));
    std::vector<uchar> chunk(std::max<std::size_t>(kWrittenHeaderSize, rowsPerChunk * stride));
    const auto put = [&](std::size_t size) {
        if (file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
            file.throwWriteError();
    };
    putHeader(chunk.data(), bitmap);
    put(kWrittenHeaderSize);
    for (std::uint32_t first = 0; first < bitmap.height(); first += rowsPerChunk) {
        const std::uint32_t count = std::min(rowsPerChunk, bitmap.height() - first);
        putRows(bitmap, first, count, chunk.data());
        put(count * stride);
    }
}

} // namespace vistrel
