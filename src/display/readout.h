#pragma once

#include <vector>

#include <QPoint>
#include <QString>

#include "image/bitmap.h"

namespace vistrel {

// The zooms the wheel and the zoom commands step through, about 1.25x
// apart; from 3x up they are whole numbers, so picture pixels are squares
// of one size. The smallest zoom is always the fitted view.
const std::vector<double>& zoomSteps();

// What the status bar says of one picture pixel: its coordinates and its
// R, G, B, or the one value of a gray pixel.
QString pixelReadout(const Bitmap& picture, QPoint pixel);

// The zoom as a percentage, with a decimal below 10 %.
QString zoomReadout(double zoom);

} // namespace vistrel
