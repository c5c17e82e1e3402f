#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/cimg.h"
#include "ops/histogram.h"

namespace vistrel {

// What the histogram view shows: blank until the first drawing; then the
// bars of the last drawing, a marker for each threshold applied since, and
// the largest count as of that drawing. The workbench keeps it, the history
// keeps it per entry, and a command's update carries it to the window.
struct HistogramView {
    bool drawn = false;
    HistogramHeights heights{};
    std::vector<std::int32_t> markers;
    std::uint32_t largestCount = 0;

    // The bars of the store's blue levels as drawn now, with no marker.
    static HistogramView drawing(const Cimg& store) {
        return {.drawn = true,
                .heights = histogramHeights(store, kHistogramViewHeight),
                .markers = {},
                .largestCount = store.GetHistMax()};
    }

    // A threshold applied: its marker, once. One before any drawing lands
    // on a blank histogram.
    void mark(std::int32_t threshold) {
        if (std::find(markers.begin(), markers.end(), threshold) == markers.end())
            markers.push_back(threshold);
        drawn = true;
    }

    bool operator==(const HistogramView&) const = default;
};

} // namespace vistrel
