#pragma once

#include <QByteArray>
#include <QString>

#include "decoded.h"

namespace vistrel {

// Decodes a JPEG file with libjpeg. A colour image gives its RGB pixels
// (pixel format Bits24), a gray-scale image gray pixels (Bits8). CMYK and
// other colour spaces are refused, as is damaged or truncated data.
// Never throws and never ends the process.
Decoded readJpeg(const QString& path);
Decoded decodeJpeg(const QByteArray& bytes);

} // namespace vistrel
