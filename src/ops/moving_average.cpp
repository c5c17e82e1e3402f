#include "moving_average.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "detail/pixel_kernels.h"
#include "image/divide_by_constant.h"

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
static_assert(kDivideBy25.divisor == kAverageDivisor && kDivideBy25.max == 25 * 255);

// Red bytes of row y over columns [0, count), zeros where the store ends.
void loadRed(const PixelsChange& change, std::int64_t y, std::uint8_t* out, std::int64_t count) {
    std::int64_t x = 0;
    if (y < change.to.height) {
        x = std::min<std::int64_t>(count, change.to.width);
        detail::redOfRow(change.from(static_cast<std::uint32_t>(y)), out,
                         static_cast<std::size_t>(x));
    }
    std::fill(out + x, out + count, std::uint8_t{0});
}

// Bytes [first, last) of row y as they were, for a change out of place.
void keep(const PixelsChange& change, std::int64_t y, std::int64_t first, std::int64_t last) {
    if (!change.inPlace() && first < last) {
        const auto row = static_cast<std::uint32_t>(y);
        std::memcpy(change.to.row(row) + first, change.from(row) + first,
                    static_cast<std::size_t>(last - first));
    }
}

} // namespace

// Sliding sums: each column keeps the sum of its five rows of the window
// (at most 5 x 255, so 16 bits), updated by one row in and one row out;
// each output row then adds five neighbouring column sums. The unfiltered
// red bytes of the five rows of the window are kept aside, so writing a
// finished row cannot disturb the rows below it. Only the part of the
// extent inside the store is visited; outside it reads are 0 and writes
// are lost anyway. All memory is taken before the first write. Pixels
// someone else holds are read where they are, the result going to new
// memory, with the frame the average leaves copied.
void movingAverage(Cimg& img, std::uint32_t width, std::uint32_t height) {
    const std::int64_t storeWidth = img.GetWidth();
    const std::int64_t storeHeight = img.GetHeight();
    // Interior pixels that land inside the store: [kRadius, xEnd) x [kRadius, yEnd).
    const std::int64_t xEnd = std::min<std::int64_t>(std::int64_t{width} - kRadius, storeWidth);
    const std::int64_t yEnd = std::min<std::int64_t>(std::int64_t{height} - kRadius, storeHeight);
    if (xEnd <= kRadius || yEnd <= kRadius)
        return;

    const std::int64_t columns = xEnd + kRadius; // never beyond the extent
    const auto n = static_cast<std::size_t>(columns);
    std::vector<std::uint8_t> window(kSide * n);
    std::vector<std::uint16_t> columnSum(n, 0);
    std::vector<std::uint8_t> incoming(n);
    std::vector<std::uint8_t> zeros(n, 0);
    auto windowRow = [&](std::int64_t y) { return window.data() + (y % kSide) * columns; };

    const PixelsChange change = img.rowsToReplace();
    const PixelRows& rows = change.to;
    for (std::int64_t y = 0; y < kSide; ++y) {
        loadRed(change, y, incoming.data(), columns);
        std::copy(zeros.begin(), zeros.end(), windowRow(y));
        detail::replaceInColumnSums(columnSum.data(), incoming.data(), windowRow(y), n);
    }

    const std::int64_t rowBytes = 3 * storeWidth;
    for (std::int64_t y = 0; y < kRadius; ++y)
        keep(change, y, 0, rowBytes);
    const auto interior = static_cast<std::size_t>(xEnd - kRadius);
    for (std::int64_t y = kRadius; y < yEnd; ++y) {
        if (y > kRadius) {
            // Row y + kRadius enters the window where row y - kRadius - 1 leaves it.
            loadRed(change, y + kRadius, incoming.data(), columns);
            detail::replaceInColumnSums(columnSum.data(), incoming.data(), windowRow(y + kRadius),
                                        n);
        }
        detail::boxOfFiveToRow(columnSum.data(),
                               rows.row(static_cast<std::uint32_t>(y)) + kRadius * 3, interior);
        keep(change, y, 0, 3 * kRadius);
        keep(change, y, 3 * xEnd, rowBytes);
    }
    for (std::int64_t y = yEnd; y < storeHeight; ++y)
        keep(change, y, 0, rowBytes);
}

} // namespace vistrel
