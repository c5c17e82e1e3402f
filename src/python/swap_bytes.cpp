/*
 * Swaps the first and third byte of every three-byte pixel. Highway builds the vector loop once
 * per target, and the exported wrapper picks the best one at run time.
 */
#include "swap_bytes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "python/swap_bytes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vistrel::python::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void SwapRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    for (; x + lanes <= n; x += lanes) {
        hn::Vec<decltype(d)> first, second, third;
        hn::LoadInterleaved3(d, in + 3 * x, first, second, third);
        // Storing the three planes in reverse order swaps bytes one and three.
        hn::StoreInterleaved3(third, second, first, d, out + 3 * x);
    }
#endif
    // Takes the leftover pixels, or all of them on the scalar target: n = 20 with 16 lanes leaves
    // 4 for this loop.
    for (; x < n; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

} // namespace vistrel::python::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vistrel::python {

HWY_EXPORT(SwapRedBlue);

void swapRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(SwapRedBlue)(in, out, n);
}

} // namespace vistrel::python
#endif
