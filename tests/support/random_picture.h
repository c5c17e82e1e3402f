#pragma once

#include <cstdint>
#include <random>

#include "image/bitmap.h"

namespace vistrel::test {

// A width x height picture of random colour bytes, the same for the same
// seed on every run.
inline Bitmap randomPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Bitmap bitmap(width, height);
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t i = 0; i < width * 3; ++i)
            p[i] = static_cast<std::uint8_t>(random() >> 24);
    }
    return bitmap;
}

} // namespace vistrel::test
