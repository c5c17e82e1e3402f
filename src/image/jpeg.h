#pragma once

#include <QByteArray>
#include <QString>

#include "decoded.h"

namespace vistrel {

// Decodes a JPEG file with libjpeg. A colour image gives its RGB pixels
// (pixel format Bits24), a gray-scale image gray pixels (Bits8). CMYK and
// other colour spaces are refused, as is damaged or truncated data. A
// picture whose EXIF block records an orientation is turned upright.
// Never throws and never ends the process. cores as for
// allocatePixelMemory, for the picture and the file's bytes.
Decoded readJpeg(const QString& path, Cores cores = Cores::All);
Decoded decodeJpeg(const QByteArray& bytes, Cores cores = Cores::All);

// The libjpeg the program was built with, e.g. "libjpeg-turbo 2.1.5".
QString libjpegVersion();

// The bitmap as a baseline JPEG at the quality (1 .. 100), colour at full
// resolution. Empty for an empty bitmap. Throws std::bad_alloc.
QByteArray encodeJpeg(const Bitmap& bitmap, int quality);

} // namespace vistrel
