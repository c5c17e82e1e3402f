#pragma once

#include <cstdint>
#include <optional>

#include "histogram.h"

namespace vistrel {

// Otsu's discriminant analysis over drawn bar heights (not raw counts).
// Level t belongs to the upper class of threshold t. Class means are
// truncated to whole levels before they enter the score, as the method
// here defines it; this shifts the result against exact means on purpose.

// Sum of heights[0 .. n-1]; 0 for n <= 0.
std::int32_t histSum(const HistogramHeights& heights, std::int32_t n);
// Mean level of levels 0 .. t-1 weighted by height, truncated; 0 when empty.
double meanBelow(const HistogramHeights& heights, std::int32_t t);
// Mean level of levels t .. 255 weighted by height, truncated; 0 when empty.
double meanAbove(const HistogramHeights& heights, std::int32_t t);

inline constexpr std::int32_t kNoThreshold = -1;

// The threshold 0 .. 255 with the largest between-class score; the lowest
// one of a tie. kNoThreshold when no score exceeds 0 (a single non-zero
// level, or an empty histogram).
std::int32_t discriminantThreshold(const HistogramHeights& heights);

// The threshold 判別分析法 applies to drawn bars: Otsu's, or the middle of
// the range (127) for a single occupied level, where no split scores above
// zero, so a uniform image keeps its look (light levels turn white, dark
// ones black). Nothing when no histogram was drawn.
std::optional<std::int32_t> otsuThresholdOf(const HistogramHeights& heights);

} // namespace vistrel
