#pragma once

#include <cstdint>

namespace vistrel {

// x / divisor, truncated, for 0 <= x <= max, as (x * multiplier) >> (16 +
// shift): one 16-bit multiply-high and a shift, which every vector unit
// has. Exact over the whole range (the tests try every x); the ranges are
// the largest sums the gray levels and the 5 x 5 window can reach.
struct DivideByConstant {
    std::uint32_t divisor;
    std::uint32_t max;
    std::uint16_t multiplier;
    int shift;

    constexpr std::uint32_t operator()(std::uint32_t x) const noexcept {
        return (x * multiplier) >> (16 + shift);
    }
};

inline constexpr DivideByConstant kDivideBy3{3, 3 * 255, 21846, 0};
inline constexpr DivideByConstant kDivideBy25{25, 25 * 255, 5243, 1};
inline constexpr DivideByConstant kDivideBy100{100, 100 * 255, 5243, 3};

} // namespace vistrel
