#include "jpeg.h"

namespace vistrel {

Decoded readJpeg(const QString&) { return Decoded::failed(LoadFailure::Damaged); }
Decoded decodeJpeg(const QByteArray&) { return Decoded::failed(LoadFailure::Damaged); }

} // namespace vistrel
