#pragma once

#include <cstdint>

#include "image/cimg.h"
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

} // namespace vistrel::test
