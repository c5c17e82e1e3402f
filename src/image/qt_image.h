#pragma once

#include <QByteArray>
#include <QImage>

#include "decoded.h"

namespace vistrel {

// A file's bytes decoded by one of Qt's image readers ("bmp", "png",
// "tiff"). With upright, an orientation the file records is applied. Before
// any pixel is decoded, the size is checked against kMaxPixels (TooLarge)
// and the memory its decoding takes against kMaxQtDecodeBytes
// (TooLargeToDecode). Safe to call from several
// threads at once. Throws nothing.
struct QtDecoded {
    QImage image;
    LoadFailure failure = LoadFailure::None;
};
QtDecoded decodeWithQt(const QByteArray& bytes, const char* format, bool upright) noexcept;

// The pixel format the decoded file held, as far as Qt tells it.
PixelFormat pixelFormatOf(const QImage& image) noexcept;

// The image as 24-bit pixels. Alpha, where there is any, is dropped: the
// colour bytes are kept as the file holds them. cores as for
// allocatePixelMemory. Throws std::bad_alloc.
Bitmap toBitmap(const QImage& image, PixelFormat fileFormat, Cores cores = Cores::All);

// The bitmap's rows as a QImage, without a copy; valid while the bitmap is.
QImage viewOf(const Bitmap& bitmap);

} // namespace vistrel
