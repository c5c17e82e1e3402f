#pragma once

#include <cstdint>

#include "image/cimg.h"

namespace vistrel {

enum class GrayMethod {
    Average,  // (R + G + B) / 3
    Weighted, // (30 R + 59 G + 11 B) / 100
};

// Turns pixels (x, y), x < width, y < height, gray in place: each becomes
// (g, g, g) with g from its own R, G, B by the method, truncated. Positions
// outside the store are skipped (the extent may come from another picture
// than the store's).
void convertToGray(Cimg& img, std::uint32_t width, std::uint32_t height, GrayMethod method);

} // namespace vistrel
