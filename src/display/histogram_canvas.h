#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "ops/histogram.h"

namespace vistrel {

// The drawing surface of the histogram view: black background, one white
// bar per level at x = 2 * level, red threshold markers that stay until
// the next drawing. Lines are two pixels wide and cover columns x and x + 1,
// so the 256 bars fill columns 0 .. 511 without overlapping. A bar of
// height h covers the h bottom rows; a marker covers the full height.
class HistogramCanvas {
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = kHistogramViewHeight;

    // Null until the first drawing.
    const QImage& image() const noexcept { return image_; }

    void drawBars(const HistogramHeights& heights);
    void drawMarker(std::int32_t threshold);
    // The bars, then each marker.
    void draw(const HistogramHeights& heights, const std::vector<std::int32_t>& markers);

private:
    void verticalLine(std::int64_t x, int top, int bottom, QRgb colour);

    QImage image_;
};

} // namespace vistrel
