/*
 * Turns the store's pixels gray over the width x height extent clipped to the store, calling one
 * row kernel per row. When the change writes to new memory, the other bytes are copied across
 * unchanged.
 */
#include "gray.h"

#include <algorithm>
#include <cstring>

#include "detail/pixel_kernels.h"

namespace vistrel {

void convertToGray(Cimg& img, std::uint32_t width, std::uint32_t height, GrayMethod method) {
    const PixelsChange change = img.rowsToReplace();
    const PixelRows& rows = change.to;
    const std::uint32_t w = std::min(width, rows.width);
    const std::uint32_t h = std::min(height, rows.height);
    const std::size_t rowBytes = std::size_t{rows.width} * 3;
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        std::size_t done = 0;
        if (y < h && w > 0) {
            if (method == GrayMethod::Average)
                detail::grayRowAverage(change.from(y), rows.row(y), w);
            else
                detail::grayRowWeighted(change.from(y), rows.row(y), w);
            // done marks where the kernel stopped, so the copy below takes only the untouched rest
            // of the row.
            done = std::size_t{w} * 3;
        }
        // Outside the extent the pixels stay as they are.
        if (!change.inPlace())
            std::memcpy(rows.row(y) + done, change.from(y) + done, rowBytes - done);
        else if (y >= h)
            break;
    }
}

} // namespace vistrel
