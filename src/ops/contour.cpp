#include "contour.h"

#include <algorithm>
#include <cstddef>

#include "binary.h"
#include "detail/pixel_kernels.h"

namespace vistrel {

namespace {

using binary::kBlack;
using binary::kMark;
using binary::kWhite;

// Pixel access by row pointer over an extent that lies inside the store.
class Raster {
public:
    Raster(Cimg& img, std::uint32_t width, std::uint32_t height)
        : rows_(img.rows()), width_(static_cast<int>(std::min(width, rows_.width))),
          height_(static_cast<int>(std::min(height, rows_.height))) {
        if (width_ == 0 || height_ == 0)
            width_ = height_ = 0;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool inside(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(height_);
    }
    std::uint8_t* row(int y) { return rows_.row(static_cast<std::uint32_t>(y)); }
    std::uint8_t* at(int x, int y) { return row(y) + std::size_t(x) * 3; }

    static void set(std::uint8_t* p, std::uint8_t v) { p[0] = p[1] = p[2] = v; }

    // Walks the outline from (sx, sy), which lies inside. A step is fixed
    // by the pixel it came from, and that pixel by the step (the first
    // figure pixel clockwise before the next one), so the walk runs round a
    // cycle through its first step and must come back to its start.
    void trace(int startDir, int sx, int sy) {
        const auto stride = static_cast<std::ptrdiff_t>(rows_.stride);
        std::array<std::ptrdiff_t, 8> step{};
        for (int k = 0; k < 8; ++k)
            step[k] = TraceDirs[k].dy * stride + TraceDirs[k].dx * 3;

        std::uint8_t* p = at(sx, sy);
        set(p, kMark);
        int x = sx;
        int y = sy;
        int d = startDir & 7;
        do {
            // Away from the image's edge every neighbour is inside.
            const bool clear = static_cast<unsigned>(x - 1) < static_cast<unsigned>(width_ - 2) &&
                               static_cast<unsigned>(y - 1) < static_cast<unsigned>(height_ - 2);
            int k = -1;
            for (int i = 0, s = d + 5; i < 8; ++i) {
                const int c = (s + i) & 7;
                if (!clear && !inside(x + TraceDirs[c].dx, y + TraceDirs[c].dy))
                    continue;
                if (p[step[c] + 2] != kWhite) {
                    k = c;
                    break;
                }
            }
            if (k < 0)
                return; // a lone pixel
            p += step[k];
            set(p, kMark);
            x += TraceDirs[k].dx;
            y += TraceDirs[k].dy;
            d = k;
        } while (x != sx || y != sy);
    }

private:
    PixelRows rows_;
    int width_;
    int height_;
};

} // namespace

void traceContour(Cimg& img, std::uint32_t width, std::uint32_t height, int startDir, int x,
                  int y) {
    Raster raster(img, width, height);
    if (raster.inside(x, y))
        raster.trace(startDir, x, y);
}

void traceContours(Cimg& img, std::uint32_t width, std::uint32_t height) {
    Raster raster(img, width, height);
    const auto w = static_cast<std::size_t>(raster.width());
    const int h = raster.height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = raster.row(y);
        std::size_t x = 0;
        while ((x = detail::firstNotWhite(row, x, w)) < w) {
            if (row[x * 3 + 2] == kBlack)
                raster.trace(0, static_cast<int>(x), y);
            // Inside a figure whose left edge here is marked no pixel starts a
            // trace: the scan resumes after the next white pixel.
            if (row[x * 3 + 2] == kMark)
                x = detail::firstWhite(row, x, w);
            else
                ++x;
        }
    }
    for (int y = 0; y < h; ++y)
        detail::finishOutlinesInRow(raster.row(y), w);
}

} // namespace vistrel
