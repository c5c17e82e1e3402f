#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QRgb>
#include <QString>

#include "image/bitmap.h"

namespace vistrel::test {

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The largest difference of any colour byte, or 256 when the sizes differ.
int maxDifference(const Bitmap& a, const Bitmap& b);

// The colour model a test JPEG is written in. Gray writes each pixel's
// weighted gray level; Cmyk and Ycck write the complement of R, G, B with
// no black.
enum class JpegModel { Colour, Gray, Cmyk, Ycck };

// A baseline (or progressive) JPEG of the bitmap, written with libjpeg.
QByteArray jpegOf(const Bitmap& bitmap, JpegModel model = JpegModel::Colour, int quality = 95,
                  bool progressive = false);

// The parts of a BMP file that tests vary; buildBmp lays them out with a
// correct file header. A 12-byte info header is the OS/2 core header (16-bit
// sizes, 3-byte palette entries). Masks follow the first 40 bytes of the info
// header: after it when it has no more, inside it when it is longer. A
// negative height stores the rows top-down.
struct BmpLayout {
    BmpLayout(std::int32_t width, std::int32_t height, std::uint16_t bitCount, QByteArray pixels)
        : width(width), height(height), bitCount(bitCount), pixels(std::move(pixels)) {}

    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitCount;
    QByteArray pixels; // exactly as stored in the file
    std::uint32_t infoSize = 40;
    std::uint32_t compression = 0;
    std::vector<QRgb> palette;
    std::vector<std::uint32_t> masks;
};
QByteArray buildBmp(const BmpLayout& layout);

// Pixel rows as a BMP stores them: each padded with zeros to four bytes.
QByteArray paddedRows(const std::vector<QByteArray>& rows);

} // namespace vistrel::test
