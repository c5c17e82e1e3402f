#include "gray.h"

#include <algorithm>

#include "detail/gray_reference.h"
#include "detail/store_rows.h"

namespace vistrel {

namespace {

constexpr std::uint8_t averageGray(std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>((r + g + b) / 3);
}

template <std::uint8_t (*Gray)(std::uint32_t, std::uint32_t, std::uint32_t)>
void convertRows(Bitmap& bitmap, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t x = 0; x < width; ++x, p += 3) {
            const std::uint8_t g = Gray(p[2], p[1], p[0]);
            p[0] = g;
            p[1] = g;
            p[2] = g;
        }
    }
}

} // namespace

void convertToGray(Cimg& img, std::uint32_t width, std::uint32_t height, GrayMethod method) {
    if (!detail::rowsCoverStore(img)) {
        detail::convertToGrayReference(img, width, height, method);
        return;
    }
    const std::uint32_t w = std::min(width, img.GetWidth());
    const std::uint32_t h = std::min(height, img.GetHeight());
    if (w == 0 || h == 0)
        return;
    if (method == GrayMethod::Average)
        convertRows<averageGray>(*img.bitmap(), w, h);
    else
        convertRows<weightedGray>(*img.bitmap(), w, h);
}

namespace detail {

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

} // namespace detail

} // namespace vistrel
