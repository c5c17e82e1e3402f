#pragma once

#include <cstdint>

#include "ops/moving_average.h"

namespace vistrel::detail {

// movingAverage as plainly as it can be written: a first pass that only
// reads (through the accessors, into a list of one average per interior
// pixel of the extent) and a second that only writes. Slow, and it holds a
// list as large as the extent's interior; it is the oracle the fast
// version is tested against.
void movingAverageReference(Cimg& img, std::uint32_t width, std::uint32_t height);

} // namespace vistrel::detail
