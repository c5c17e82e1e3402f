#pragma once

#include <QByteArray>
#include <QString>

#include "atomic_file.h"
#include "decoded.h"

namespace vistrel {

// Reads a Windows BMP file of any variant (1, 4, 8-bit palette, 16, 24,
// 32-bit, RLE, bit fields, top-down rows, OS/2 core headers) into 24-bit
// pixels; the bitmap's pixel format records the file's own bit depth. Alpha
// is dropped, and pixels that run-length data skips take palette colour 0.
// Truncated data is refused, as is a header asking for more than kMaxPixels
// (before anything is allocated). cores as for allocatePixelMemory, for
// the picture. Never throws.
Decoded readBmp(const QString& path, Cores cores = Cores::All);
Decoded decodeBmp(const QByteArray& bytes);

// The bytes of a 24-bit bottom-up BMP file (BITMAPINFOHEADER, no
// compression) holding the bitmap. An empty bitmap gives no bytes.
QByteArray encodeBmp(const Bitmap& bitmap);

// Writes encodeBmp's bytes through an AtomicFile, committed, so a failure
// never leaves a truncated file or destroys the old one. Throws Error
// naming the path and the cause on failure, and refuses an empty bitmap.
void writeBmp(const Bitmap& bitmap, const QString& path);
// encodeBmp's bytes of a bitmap that is not empty, written to the file in
// slices of rows. Throws the file's write Error when a write falls short.
void putBmp(const Bitmap& bitmap, AtomicFile& file);

} // namespace vistrel
