#pragma once

#include <QImage>

#include "image/bitmap.h"

namespace vistrel {

// Half the size across and down (rounded up), each pixel the rounded mean
// of the up to four it covers; halved times over, as that many halvings in
// turn would give, without keeping the levels in between. A large
// picture's rows are made on two threads.
QImage halved(const Bitmap& bitmap, int times = 1);
QImage halved(const QImage& image, int times = 1);

} // namespace vistrel
