#pragma once

#include <QImage>
#include <QSize>

#include "image/bitmap.h"
#include "image/two_threads.h"

namespace vistrel {

// The bitmap shrunk (or copied) to the given size by area averaging: each
// pixel is the mean of the source area it covers, weighted by how much of
// each source pixel lies inside, rounded to nearest. One-pixel lines stay
// visible as faint strokes. A large picture's rows are made on two threads
// when cores allows.
QImage displayCopy(const Bitmap& bitmap, QSize size, Cores cores = Cores::All);

// The size a picture is shown at when fitted into a view: its own, or,
// when proportional and larger than the view, shrunk to fit keeping its
// aspect ratio (one pixel at least each way).
QSize fittedSize(QSize picture, QSize view, bool proportional);

} // namespace vistrel
