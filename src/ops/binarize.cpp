#include "binarize.h"

#include "detail/pixel_kernels.h"

namespace vistrel {

void binarize(Cimg& img, std::int32_t threshold) {
    const PixelRows rows = img.rows();
    for (std::uint32_t y = 0; y < rows.height; ++y)
        detail::binarizeRow(rows.row(y), rows.width, threshold);
}

} // namespace vistrel
