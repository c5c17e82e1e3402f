#pragma once

#include <cstdint>

namespace vistrel {

// (30 R + 59 G + 11 B) / 100, truncated: the weighted gray level used by the
// store, the weighted conversion and the batch commands alike.
constexpr std::uint8_t weightedGray(std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>((30 * r + 59 * g + 11 * b) / 100);
}

} // namespace vistrel
