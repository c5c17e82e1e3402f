#pragma once

#include <array>
#include <cstdint>

#include "image/cimg.h"

namespace vistrel {

// Bar heights of a histogram drawn into a view viewHeight pixels high.
using HistogramHeights = std::array<std::int32_t, 256>;

// The height, in pixels, of the histogram view the bars are scaled to.
inline constexpr std::int32_t kHistogramViewHeight = 185;

// count(i) * viewHeight / max count, the product in 64-bit unsigned and
// the quotient truncated, from the store's load-time histogram. Every level
// with the largest count gets viewHeight; a level below 1/viewHeight of it
// gets 0. All heights are 0 when the store's histogram is empty or the
// view has no height.
HistogramHeights histogramHeights(const Cimg& img, std::int32_t viewHeight);

} // namespace vistrel
