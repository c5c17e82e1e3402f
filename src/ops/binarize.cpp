#include "binarize.h"

#include "detail/pixel_kernels.h"

namespace vistrel {

void binarize(Cimg& img, std::int32_t threshold) {
    const PixelsChange change = img.rowsToReplace();
    for (std::uint32_t y = 0; y < change.to.height; ++y)
        detail::binarizeRow(change.from(y), change.to.row(y), change.to.width, threshold);
}

} // namespace vistrel
