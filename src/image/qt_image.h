#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include "decoded.h"

namespace vistrel {

// A file's bytes decoded by one of Qt's image readers ("bmp", "png",
// "tiff"). With upright, an orientation the file records is applied. Before
// any pixel is decoded, the size is checked against kMaxPixels (TooLarge)
// and the memory its decoding takes against kMaxQtDecodeBytes
// (TooLargeToDecode). What Qt would print meanwhile (libpng's warnings
// among it) is dropped: the failure says what went wrong. Safe to call from several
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

// Keeps Qt's messages sent from this thread while it lives (what Qt's image
// plugins report, and the libraries under them through Qt, such as libpng's
// warnings), so that they end up in our message, or nowhere, rather than on
// standard error beside it. Messages from other threads, and fatal ones, go
// where they went before. One capture may live inside another on the same
// thread; the inner one takes the messages while it lives.
class QtMessageCapture {
public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    // The messages kept so far, oldest first.
    const QStringList& messages() const noexcept { return messages_; }

private:
    friend struct QtMessageRouting;
    QtMessageCapture* outer_;
    QStringList messages_;
};

} // namespace vistrel
