/*
 * Binarises every row the store hands out for replacement, reading each source pixel's blue byte
 * and splitting rows over two threads for large pictures.
 */
#include "binarize.h"

#include "detail/pixel_kernels.h"

namespace vistrel {

void binarize(Cimg& img, std::int32_t threshold, Cores cores) {
    // Rows are read from change.from and written to change.to; the two threads take separate row
    // ranges, so they never write the same row.
    const PixelsChange change = img.rowsToReplace();
    const bool worthIt = std::size_t{change.to.width} * change.to.height >= kTwoThreadsFrom;
    onTwoThreads(change.to.height, worthIt, cores, [&](std::size_t first, std::size_t last) {
        for (std::size_t y = first; y < last; ++y) {
            const auto row = static_cast<std::uint32_t>(y);
            detail::binarizeRow(change.from(row), change.to.row(row), change.to.width, threshold);
        }
    });
}

} // namespace vistrel
