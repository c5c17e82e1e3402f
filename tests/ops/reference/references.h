#pragma once

#include <cstdint>
#include <vector>

#include "image/cimg.h"
#include "ops/figures.h"
#include "ops/gray.h"

// The operations as plainly as they can be written, pixel by pixel through
// the store's accessors: slow, and the oracles the fast versions are
// compared with.
namespace vistrel::test {

void convertToGrayReference(Cimg& img, std::uint32_t width, std::uint32_t height,
                            GrayMethod method);
void binarizeReference(Cimg& img, std::int32_t threshold);
// A first pass that only reads (one average per interior pixel of the
// extent, into a list) and a second that only writes.
void movingAverageReference(Cimg& img, std::uint32_t width, std::uint32_t height);
// Literal passes, each a scan of every pixel through Thinning's six
// conditions, marking at once and deleting the marks at the end of the
// pass; returns the number of passes, the last (which marks nothing)
// included.
int thinningReference(Cimg& img, std::uint32_t width, std::uint32_t height);
// Every figure of a binary picture, as regionprops finds it: a label plane
// filled from each unlabelled black pixel in raster order, then per figure
// its image in its box, whose white parts are filled 4-connected from a
// frame around it for the holes, and eroded and convolved as
// measure.perimeter does for the perimeter.
std::vector<Figure> measureFiguresReference(const Bitmap& picture);

} // namespace vistrel::test
