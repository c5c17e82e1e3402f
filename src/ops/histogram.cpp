/*
 * Scales each of the store's 256 histogram counts to a bar height: count times view height, over
 * the largest count. All heights are zero when either of those is zero.
 */
#include "histogram.h"

namespace vistrel {

HistogramHeights histogramHeights(const Cimg& img, std::int32_t viewHeight) {
    HistogramHeights heights{};
    const std::uint64_t max = img.GetHistMax();
    if (max == 0 || viewHeight <= 0)
        return heights;
    const auto view = static_cast<std::uint64_t>(viewHeight);
    for (int i = 0; i < 256; ++i) {
        const std::uint64_t count = img.GetHist(static_cast<std::uint8_t>(i));
        heights[i] = static_cast<std::int32_t>(count * view / max);
    }
    return heights;
}

} // namespace vistrel
