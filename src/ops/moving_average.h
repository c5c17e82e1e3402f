#pragma once

#include <cstdint>

#include "image/cimg.h"

namespace vistrel {

inline constexpr std::int32_t AverageKernel[5][5] = {
    {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1},
};
inline constexpr std::int32_t kAverageDivisor = 25;

// 5 x 5 moving average of the red byte over the interior of width x height
// (a border two pixels wide is left as it is); each interior pixel becomes
// the truncated mean in all three bytes. Every mean is taken from the
// unfiltered image. Reads outside the store count as 0 and writes there
// are dropped, so the extent may exceed the store. Its few rows of memory
// are taken before the first write: std::bad_alloc leaves the image as it
// was.
void movingAverage(Cimg& img, std::uint32_t width, std::uint32_t height);

} // namespace vistrel
