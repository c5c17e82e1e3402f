#include "gray.h"

#include <algorithm>

#include "detail/pixel_kernels.h"

namespace vistrel {

void convertToGray(Cimg& img, std::uint32_t width, std::uint32_t height, GrayMethod method) {
    const PixelRows rows = img.rows();
    const std::uint32_t w = std::min(width, rows.width);
    const std::uint32_t h = std::min(height, rows.height);
    for (std::uint32_t y = 0; y < h && w > 0; ++y) {
        if (method == GrayMethod::Average)
            detail::grayRowAverage(rows.row(y), w);
        else
            detail::grayRowWeighted(rows.row(y), w);
    }
}

} // namespace vistrel
