#include "binarize.h"

#include <array>

#include "detail/binarize_reference.h"
#include "detail/store_rows.h"

namespace vistrel {

void binarize(Cimg& img, std::int32_t threshold) {
    if (!detail::rowsCoverStore(img)) {
        detail::binarizeReference(img, threshold);
        return;
    }
    const std::uint32_t w = img.GetWidth();
    const std::uint32_t h = img.GetHeight();
    if (w == 0 || h == 0)
        return;

    std::array<std::uint8_t, 256> level{};
    for (std::int32_t b = 0; b < 256; ++b)
        level[b] = b > threshold ? 255 : 0;

    Bitmap& bitmap = *img.bitmap();
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t x = 0; x < w; ++x, p += 3) {
            const std::uint8_t v = level[p[0]];
            p[0] = v;
            p[1] = v;
            p[2] = v;
        }
    }
}

namespace detail {

void binarizeReference(Cimg& img, std::int32_t threshold) {
    const std::uint32_t h = img.GetHeight();
    const std::uint32_t w = img.GetWidth();
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetGray(x, y, img.GetB(x, y) > threshold ? 255 : 0);
    }
}

} // namespace detail

} // namespace vistrel
