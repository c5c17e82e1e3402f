/*
 * Slow direct versions of the image operations, used by the tests as expected results: gray
 * conversion, binarizing, the moving average, thinning, and figure measurement. Each works pixel
 * by pixel through Cimg's getters and SetGray or on a Bitmap's rows, with no vectors or threads,
 * so its arithmetic can be checked by hand. movingAverageReference and thinningReference use
 * AverageKernel, kAverageDivisor and Thinning's predicates from the code they check. The other
 * functions carry their own formulas.
 */
#include "references.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "ops/moving_average.h"
#include "ops/thinning.h"

namespace vistrel::test {

void convertToGrayReference(Cimg& img, std::uint32_t width, std::uint32_t height,
                            GrayMethod method) {
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t r = img.GetR(x, y);
            const std::uint32_t g = img.GetG(x, y);
            const std::uint32_t b = img.GetB(x, y);
            // Both divisions truncate. The weights 30, 59 and 11 sum to 100, so white stays white:
            // 25500 / 100 = 255.
            const std::uint32_t v =
                method == GrayMethod::Average ? (r + g + b) / 3 : (30 * r + 59 * g + 11 * b) / 100;
            // Each pixel is read before it is written, and no later pixel reads it, so converting
            // in place is enough here.
            img.SetGray(x, y, static_cast<std::uint8_t>(v));
        }
    }
}

void binarizeReference(Cimg& img, std::int32_t threshold) {
    const std::uint32_t h = img.GetHeight();
    const std::uint32_t w = img.GetWidth();
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetGray(x, y, img.GetB(x, y) > threshold ? 255 : 0);
    }
}

void movingAverageReference(Cimg& img, std::uint32_t width, std::uint32_t height) {
    const std::int64_t w = width;
    const std::int64_t h = height;
    // All averages are collected before any pixel is written, so every window reads unfiltered
    // pixels.
    std::vector<std::int32_t> averages;
    // Only pixels at least two from each edge of the extent are averaged. The bounds are signed,
    // so an extent under 5 gives an empty range instead of wrapping.
    for (std::int64_t y = 2; y < h - 2; ++y) {
        for (std::int64_t x = 2; x < w - 2; ++x) {
            std::int32_t sum = 0;
            for (std::int64_t ky = 0; ky < 5; ++ky) {
                for (std::int64_t kx = 0; kx < 5; ++kx) {
                    const auto px = static_cast<std::uint32_t>(x + kx - 2);
                    const auto py = static_cast<std::uint32_t>(y + ky - 2);
                    // Only the red channel enters the sum, each pixel weighted by its kernel
                    // entry.
                    sum += img.GetR(px, py) * AverageKernel[ky][kx];
                }
            }
            // Integer division truncates the weighted sum, matching the truncation the tests
            // expect.
            averages.push_back(sum / kAverageDivisor);
        }
    }
    std::size_t k = 0;
    for (std::int64_t y = 2; y < h - 2; ++y) {
        for (std::int64_t x = 2; x < w - 2; ++x) {
            img.SetGray(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                        static_cast<std::uint8_t>(averages[k]));
            ++k;
        }
    }
}

// Each pass marks every pixel that meets all of Thinning's conditions with gray 128, then deletes
// the marked pixels. Passes repeat until one marks nothing. The count returned includes that last,
// empty pass, so an image that is already thin returns 1.
int thinningReference(Cimg& img, std::uint32_t width, std::uint32_t height) {
    Thinning t(img, width, height);
    for (int passes = 1;; ++passes) {
        bool marked = false;
        for (int y = 0; y < t.height(); ++y) {
            for (int x = 0; x < t.width(); ++x) {
                if (t.isBlack(x, y) && t.isBorder(x, y) && t.isNotEndPoint(x, y) &&
                    t.hasUnmarkedNeighbour(x, y) && t.keepsConnectivity(x, y) &&
                    t.keepsWidthTwoLines(x, y)) {
                    img.SetGray(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 128);
                    marked = true;
                }
            }
        }
        t.deleteMarked();
        if (!marked)
            return passes;
    }
}

// Labels 8-connected components of pixels whose first byte is 0, in the row-major order of each
// component's first pixel, with ids starting at 1. A label of 0 means not yet reached. Each figure
// then gets its box, area, centroid, hole count and a weighted perimeter.
std::vector<Figure> measureFiguresReference(const Bitmap& picture) {
    const std::int64_t w = picture.width();
    const std::int64_t h = picture.height();
    const auto black = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h &&
               picture.row(static_cast<std::uint32_t>(y))[3 * x] == 0;
    };
    std::vector<std::uint32_t> labels(static_cast<std::size_t>(w * h), 0);
    const auto at = [&](std::int64_t x, std::int64_t y) -> std::uint32_t& {
        return labels[static_cast<std::size_t>(y * w + x)];
    };
    std::vector<Figure> figures;
    for (std::int64_t y0 = 0; y0 < h; ++y0) {
        for (std::int64_t x0 = 0; x0 < w; ++x0) {
            if (!black(x0, y0) || at(x0, y0) != 0)
                continue;
            const auto id = static_cast<std::uint32_t>(figures.size() + 1);
            std::vector<std::pair<std::int64_t, std::int64_t>> pixels{{x0, y0}};
            at(x0, y0) = id;
            // The pixels vector doubles as a breadth-first queue. A pixel is labelled when it is
            // pushed, so it is never queued twice; the centre offset is skipped because it is
            // already labelled.
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const auto [x, y] = pixels[i];
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dx = -1; dx <= 1; ++dx) {
                        if (black(x + dx, y + dy) && at(x + dx, y + dy) == 0) {
                            at(x + dx, y + dy) = id;
                            pixels.emplace_back(x + dx, y + dy);
                        }
                    }
                }
            }
            Figure figure;
            figure.id = id;
            figure.area = pixels.size();
            // The bounds start at the far side of the picture, so the first pixel sets all four of
            // them.
            std::int64_t left = w, top = h, right = 0, bottom = 0;
            double sumX = 0, sumY = 0;
            for (const auto& [x, y] : pixels) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                sumX += static_cast<double>(x);
                sumY += static_cast<double>(y);
            }
            figure.left = static_cast<std::uint32_t>(left);
            figure.top = static_cast<std::uint32_t>(top);
            figure.width = static_cast<std::uint32_t>(right - left + 1);
            figure.height = static_cast<std::uint32_t>(bottom - top + 1);
            // The centroid is the mean of the pixels' coordinates, so a 3-pixel row at x = 4..6
            // has cx = 5.
            figure.cx = sumX / static_cast<double>(pixels.size());
            figure.cy = sumY / static_cast<double>(pixels.size());
            figures.push_back(figure);
        }
    }
    for (Figure& figure : figures) {
        // The figure's own image in its box, with a frame of white around.
        const std::int64_t bw = figure.width + 2;
        const std::int64_t bh = figure.height + 2;
        // The test is by label, so pixels of other figures inside the box count as not this
        // figure's.
        const auto mine = [&](std::int64_t x, std::int64_t y) {
            const std::int64_t px = x - 1 + figure.left;
            const std::int64_t py = y - 1 + figure.top;
            return x >= 1 && y >= 1 && x < bw - 1 && y < bh - 1 && at(px, py) == figure.id;
        };
        std::vector<int> seen(static_cast<std::size_t>(bw * bh), 0);
        // Floods non-figure pixels through their four edge neighbours. Figures join diagonally but
        // background does not, so a ring closed only at a corner still encloses a hole.
        const auto fill = [&](std::int64_t x0, std::int64_t y0) {
            std::vector<std::pair<std::int64_t, std::int64_t>> stack{{x0, y0}};
            seen[static_cast<std::size_t>(y0 * bw + x0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                const std::int64_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= bw || ny >= bh || mine(nx, ny) ||
                        seen[static_cast<std::size_t>(ny * bw + nx)])
                        continue;
                    seen[static_cast<std::size_t>(ny * bw + nx)] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
        };
        // The frame corner is always outside, so this marks the whole outside. Each further unseen
        // non-figure region is a hole; a ring of 8 pixels around one white pixel has 1.
        fill(0, 0);
        for (std::int64_t y = 0; y < bh; ++y) {
            for (std::int64_t x = 0; x < bw; ++x) {
                if (!mine(x, y) && !seen[static_cast<std::size_t>(y * bw + x)]) {
                    ++figure.holes;
                    fill(x, y);
                }
            }
        }
        // measure.perimeter: erosion by the cross, with the outside not
        // the figure; the border pixels' codes under [[10, 2, 10], [2, 1,
        // 2], [10, 2, 10]]; a weight per code.
        const auto border = [&](std::int64_t x, std::int64_t y) {
            // A border pixel is a figure pixel that lacks at least one of its four edge neighbours
            // in the figure.
            return mine(x, y) &&
                   !(mine(x - 1, y) && mine(x + 1, y) && mine(x, y - 1) && mine(x, y + 1));
        };
        std::vector<int> histogram(50, 0);
        for (std::int64_t y = 1; y < bh - 1; ++y) {
            for (std::int64_t x = 1; x < bw - 1; ++x) {
                // The centre adds 1, edge neighbours add 2 each and corners add 10 each, so codes
                // run from 0 to 1 + 4·2 + 4·10 = 49, which is why there are 50 slots.
                int code = 0;
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dx = -1; dx <= 1; ++dx) {
                        if (border(x + dx, y + dy))
                            code += dx == 0 && dy == 0 ? 1 : dx == 0 || dy == 0 ? 2 : 10;
                    }
                }
                ++histogram[static_cast<std::size_t>(code)];
            }
        }
        std::vector<double> weights(50, 0.0);
        // Every weighted code is odd, so only border pixels are counted. Code 5 is the centre with
        // two edge neighbours, as inside a straight run, and weighs 1. Code 21 has two corner
        // neighbours and weighs √2, and code 13 has one of each and weighs (1 + √2) / 2. A lone
        // pixel has code 1 and adds nothing.
        for (const int code : {5, 7, 15, 17, 25, 27})
            weights[static_cast<std::size_t>(code)] = 1;
        for (const int code : {21, 33})
            weights[static_cast<std::size_t>(code)] = std::sqrt(2.0);
        for (const int code : {13, 23})
            weights[static_cast<std::size_t>(code)] = (1 + std::sqrt(2.0)) / 2;
        for (std::size_t code = 0; code < 50; ++code)
            figure.perimeter += histogram[code] * weights[code];
    }
    return figures;
}

} // namespace vistrel::test
