#include "references.h"

#include <cstddef>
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
            const std::uint32_t v =
                method == GrayMethod::Average ? (r + g + b) / 3 : (30 * r + 59 * g + 11 * b) / 100;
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
    std::vector<std::int32_t> averages;
    for (std::int64_t y = 2; y < h - 2; ++y) {
        for (std::int64_t x = 2; x < w - 2; ++x) {
            std::int32_t sum = 0;
            for (std::int64_t ky = 0; ky < 5; ++ky) {
                for (std::int64_t kx = 0; kx < 5; ++kx) {
                    const auto px = static_cast<std::uint32_t>(x + kx - 2);
                    const auto py = static_cast<std::uint32_t>(y + ky - 2);
                    sum += img.GetR(px, py) * AverageKernel[ky][kx];
                }
            }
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

} // namespace vistrel::test
