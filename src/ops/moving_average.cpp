#include "moving_average.h"

#include <algorithm>
#include <vector>

#include "detail/moving_average_reference.h"
#include "detail/store_rows.h"

namespace vistrel {

namespace {

constexpr std::int64_t kRadius = 2;
constexpr std::int64_t kSide = 2 * kRadius + 1;

constexpr bool kernelIsBox() {
    for (const auto& row : AverageKernel)
        for (std::int32_t weight : row)
            if (weight != 1)
                return false;
    return true;
}
// The fast path sums windows by running sums, which only a box of ones allows.
static_assert(kernelIsBox());

// Red bytes of row y over columns [0, count), zeros where the store ends.
void loadRed(const Bitmap& bitmap, std::int64_t y, std::int64_t storeWidth,
             std::int64_t storeHeight, std::uint8_t* out, std::int64_t count) {
    std::int64_t x = 0;
    if (y < storeHeight) {
        const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(y)) + 2;
        for (const std::int64_t end = std::min(count, storeWidth); x < end; ++x, p += 3)
            out[x] = *p;
    }
    std::fill(out + x, out + count, std::uint8_t{0});
}

} // namespace

// Sliding sums: each column keeps the sum of its five rows of the window,
// updated by one row in and one row out; each output row then slides a
// five-column sum along them. The unfiltered red bytes of the five rows of
// the window are kept aside, so writing a finished row cannot disturb the
// rows below it. Only the part of the extent inside the store is visited;
// outside it reads are 0 and writes are lost anyway.
void movingAverage(Cimg& img, std::uint32_t width, std::uint32_t height) {
    if (!detail::rowsCoverStore(img)) {
        detail::movingAverageReference(img, width, height);
        return;
    }
    const std::int64_t storeWidth = img.GetWidth();
    const std::int64_t storeHeight = img.GetHeight();
    // Interior pixels that land inside the store: [kRadius, xEnd) x [kRadius, yEnd).
    const std::int64_t xEnd = std::min<std::int64_t>(std::int64_t{width} - kRadius, storeWidth);
    const std::int64_t yEnd = std::min<std::int64_t>(std::int64_t{height} - kRadius, storeHeight);
    if (xEnd <= kRadius || yEnd <= kRadius)
        return;

    const std::int64_t columns = xEnd + kRadius; // never beyond the extent
    std::vector<std::uint8_t> window(static_cast<std::size_t>(kSide * columns));
    std::vector<std::int32_t> columnSum(static_cast<std::size_t>(columns), 0);
    auto windowRow = [&](std::int64_t y) { return window.data() + (y % kSide) * columns; };

    Bitmap& bitmap = *img.bitmap();
    for (std::int64_t y = 0; y < kSide; ++y) {
        std::uint8_t* red = windowRow(y);
        loadRed(bitmap, y, storeWidth, storeHeight, red, columns);
        for (std::int64_t x = 0; x < columns; ++x)
            columnSum[x] += red[x];
    }

    std::vector<std::uint8_t> incoming(static_cast<std::size_t>(columns));
    for (std::int64_t y = kRadius; y < yEnd; ++y) {
        if (y > kRadius) {
            // Row y + kRadius enters the window where row y - kRadius - 1 leaves it.
            std::uint8_t* slot = windowRow(y + kRadius);
            loadRed(bitmap, y + kRadius, storeWidth, storeHeight, incoming.data(), columns);
            for (std::int64_t x = 0; x < columns; ++x) {
                columnSum[x] += std::int32_t{incoming[x]} - std::int32_t{slot[x]};
                slot[x] = incoming[x];
            }
        }

        std::int32_t sum = 0;
        for (std::int64_t x = 0; x < kSide - 1; ++x)
            sum += columnSum[x];
        std::uint8_t* out = bitmap.row(static_cast<std::uint32_t>(y)) + kRadius * 3;
        for (std::int64_t x = kRadius; x < xEnd; ++x, out += 3) {
            sum += columnSum[x + kRadius];
            const auto v = static_cast<std::uint8_t>(sum / kAverageDivisor);
            out[0] = v;
            out[1] = v;
            out[2] = v;
            sum -= columnSum[x - kRadius];
        }
    }
}

namespace detail {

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

} // namespace detail

} // namespace vistrel
