/*
 * Test helpers for image files. They read and write files through QFile and throw
 * std::runtime_error on failure, compare two Bitmaps byte by byte, encode a Bitmap as JPEG through
 * libjpeg's memory destination, and assemble BMP files from a BmpLayout. Bitmap rows hold three
 * bytes per pixel in blue, green, red order, which the JPEG encoder relies on for JCS_EXT_BGR and
 * for its gray and CMYK conversions.
 */
#include "support/image_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <QFile>
#include <QtEndian>

#include <jpeglib.h>

#include "image/cimg.h"

namespace vistrel::test {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write fails like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

// Different sizes give 256, one more than any byte difference, so any tolerance check fails;
// otherwise every channel byte (width * 3 per row) is compared.
int maxDifference(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return 256;
    int worst = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y)
        for (std::uint32_t x = 0; x < a.width() * 3; ++x)
            worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
    return worst;
}

namespace {

// Test pictures are always encodable; a failure is a broken test.
[[noreturn]] void abortOnError(j_common_ptr info) {
    (*info->err->output_message)(info);
    // libjpeg must not regain control after error_exit, so the message is printed and the process
    // stops at the first error.
    std::abort();
}

} // namespace

QByteArray jpegOf(const Bitmap& bitmap, JpegModel model, int quality, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Replaced after jpeg_std_error fills in the defaults, which it would otherwise overwrite.
    errors.error_exit = abortOnError;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the buffer behind out and size; it is freed once its bytes are
    // copied.
    jpeg_mem_dest(&info, &out, &size);

    info.image_width = bitmap.width();
    info.image_height = bitmap.height();
    switch (model) {
    case JpegModel::Colour:
        info.input_components = 3;
        // Colour rows are handed to libjpeg as they are, in blue, green, red order.
        info.in_color_space = JCS_EXT_BGR;
        break;
    case JpegModel::Gray:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegModel::Cmyk:
    case JpegModel::Ycck:
        info.input_components = 4;
        // CMYK and YCCK both take four inverted components; Ycck differs only in the colour space
        // stored in the file.
        info.in_color_space = JCS_CMYK;
        break;
    }
    // jpeg_set_defaults reads in_color_space, so that field must be set first.
    jpeg_set_defaults(&info);
    if (model == JpegModel::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    // No chroma subsampling, so a decoded pixel stays close to its own source.
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);

    // Room for four samples per pixel, the most any model uses.
    std::vector<JSAMPLE> line(std::size_t{bitmap.width()} * 4);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* p = bitmap.row(info.next_scanline);
        JSAMPROW row = line.data();
        if (model == JpegModel::Colour)
            row = const_cast<JSAMPROW>(p);
        else if (model == JpegModel::Gray)
            for (std::uint32_t x = 0; x < bitmap.width(); ++x, p += 3)
                line[x] = weightedGray(p[2], p[1], p[0]);
        else
            for (std::uint32_t x = 0; x < bitmap.width(); ++x, p += 3) {
                // Each ink is 255 minus its channel, with no black ink: pure red (255, 0, 0)
                // becomes C 0, M 255, Y 255, K 0.
                line[x * 4] = static_cast<JSAMPLE>(255 - p[2]);
                line[x * 4 + 1] = static_cast<JSAMPLE>(255 - p[1]);
                line[x * 4 + 2] = static_cast<JSAMPLE>(255 - p[0]);
                line[x * 4 + 3] = 0;
            }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied before the compressor is destroyed and the buffer freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

namespace {

// BMP stores its fields little-endian.
void put16(QByteArray& out, std::uint16_t v) {
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray buildBmp(const BmpLayout& layout) {
    QByteArray info;
    put32(info, layout.infoSize);
    // A 12-byte core header has 16-bit sizes and no compression or palette fields, and its palette
    // entries take three bytes.
    if (layout.infoSize == 12) {
        put16(info, static_cast<std::uint16_t>(layout.width));
        put16(info, static_cast<std::uint16_t>(layout.height));
        put16(info, 1);
        put16(info, layout.bitCount);
    } else {
        put32(info, static_cast<std::uint32_t>(layout.width));
        put32(info, static_cast<std::uint32_t>(layout.height));
        put16(info, 1);
        put16(info, layout.bitCount);
        // Compression, image size (the pixel byte count), 2835 pixels per metre on both axes,
        // colours used (the palette size) and zero important colours.
        put32(info, layout.compression);
        put32(info, static_cast<std::uint32_t>(layout.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, static_cast<std::uint32_t>(layout.palette.size()));
        put32(info, 0);
        for (std::uint32_t mask : layout.masks)
            put32(info, mask);
        // The header is padded with zeros up to infoSize; a header that is already longer is left
        // as it is.
        if (info.size() < layout.infoSize)
            info.append(QByteArray(layout.infoSize - info.size(), '\0'));
    }
    // Palette entries are written blue, green, red, plus a zero byte except after a core header.
    for (QRgb colour : layout.palette) {
        info.append(static_cast<char>(qBlue(colour)));
        info.append(static_cast<char>(qGreen(colour)));
        info.append(static_cast<char>(qRed(colour)));
        if (layout.infoSize != 12)
            info.append('\0');
    }

    QByteArray file("BM");
    // Pixels start after the 14-byte file header, the info header and the palette.
    const auto offset = static_cast<std::uint32_t>(14 + info.size());
    put32(file, offset + static_cast<std::uint32_t>(layout.pixels.size()));
    put32(file, 0);
    put32(file, offset);
    return file + info + layout.pixels;
}

QByteArray paddedRows(const std::vector<QByteArray>& rows) {
    QByteArray out;
    for (const QByteArray& row : rows) {
        out += row;
        // (4 - size % 4) % 4 pads a 5-byte row with 3 zeros and leaves an 8-byte row as it is.
        out.append(QByteArray((4 - row.size() % 4) % 4, '\0'));
    }
    return out;
}

} // namespace vistrel::test
