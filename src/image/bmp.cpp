#include "bmp.h"

namespace vistrel {

Decoded readBmp(const QString&) { return Decoded::failed(LoadFailure::Damaged); }
Decoded decodeBmp(const QByteArray&) { return Decoded::failed(LoadFailure::Damaged); }
QByteArray encodeBmp(const Bitmap&) { return {}; }
void writeBmp(const Bitmap&, const QString&) {}

} // namespace vistrel
