#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bitmap.h"

namespace vistrel {

// The store's load-time steps as kernels of their own. fillGrayPlane writes
// weightedGray of every pixel, width x height bytes row after row with no
// padding (or of the rows from first to last, not included); countLevels
// adds the n bytes at levels to hist (it does not clear it first).
void fillGrayPlane(const Bitmap& bitmap, std::uint8_t* plane);
void fillGrayPlane(const Bitmap& bitmap, std::uint8_t* plane, std::uint32_t first,
                   std::uint32_t last);
void countLevels(std::array<std::uint32_t, 256>& hist, const std::uint8_t* levels, std::size_t n);

} // namespace vistrel
