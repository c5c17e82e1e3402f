#include "gray_plane.h"

#include "cimg.h"

namespace vistrel {

void fillGrayPlane(const Bitmap& bitmap, std::uint8_t* plane) {
    const std::uint32_t w = bitmap.width();
    const std::uint32_t h = bitmap.height();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* line = bitmap.row(y);
        std::uint8_t* out = plane + std::size_t{y} * w;
        for (std::uint32_t x = 0; x < w; ++x, line += 3)
            out[x] = weightedGray(line[2], line[1], line[0]);
    }
}

void countLevels(std::array<std::uint32_t, 256>& hist, const std::uint8_t* levels, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        ++hist[levels[i]];
}

} // namespace vistrel
