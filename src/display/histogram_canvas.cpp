#include "display/histogram_canvas.h"

#include <algorithm>

namespace vistrel {

void HistogramCanvas::drawBars(const HistogramHeights& heights) {
    if (image_.isNull())
        image_ = QImage(kWidth, kHeight, QImage::Format_RGB32);
    image_.fill(Qt::black);
    for (int level = 0; level < 256; ++level) {
        const int h = std::clamp(heights[level], 0, kHeight);
        verticalLine(2 * level, kHeight - h, kHeight, qRgb(255, 255, 255));
    }
}

void HistogramCanvas::draw(const HistogramHeights& heights,
                           const std::vector<std::int32_t>& markers) {
    drawBars(heights);
    for (std::int32_t threshold : markers)
        drawMarker(threshold);
}

void HistogramCanvas::drawMarker(std::int32_t threshold) {
    // A marker before any drawing lands on a surface of its own, as on a
    // blank view; it never appears without the bars' black background.
    if (image_.isNull()) {
        image_ = QImage(kWidth, kHeight, QImage::Format_RGB32);
        image_.fill(Qt::black);
    }
    verticalLine(2 * std::int64_t{threshold}, 0, kHeight, qRgb(255, 0, 0));
}

void HistogramCanvas::verticalLine(std::int64_t x, int top, int bottom, QRgb colour) {
    for (std::int64_t column = x; column < x + 2; ++column) {
        if (column < 0 || column >= kWidth)
            continue;
        for (int y = top; y < bottom; ++y)
            reinterpret_cast<QRgb*>(image_.scanLine(y))[column] = colour;
    }
}

} // namespace vistrel
