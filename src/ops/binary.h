#pragma once

#include <cstdint>

#include "image/bitmap.h"

namespace vistrel::binary {

// The levels of a two-level picture, the same in all three bytes of a pixel.
// Contour tracing and thinning also write kMark while they work: a pixel
// decided but not yet taken away, so that the rest of a pass still sees it
// as part of the figure.
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kMark = 128;
inline constexpr std::uint8_t kWhite = 255;

// Binarising at threshold t: a blue byte above t turns white, one at or
// below it black. Every reader of a threshold (the kernel, the preview tint,
// the gallery) decides with this one comparison.
constexpr bool turnsWhite(std::uint32_t blue, std::int32_t threshold) noexcept {
    return static_cast<std::int64_t>(blue) > threshold;
}

// Whether every pixel is kBlack or kWhite in all three bytes: the pictures
// that figures and skeletons are read from. An empty bitmap is.
bool isBinary(const Bitmap& bitmap) noexcept;

} // namespace vistrel::binary
