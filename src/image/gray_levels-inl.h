// Gray levels of B,G,R vectors, for every vector target; included inside
// HWY_NAMESPACE by the kernels that need them.
#if defined(VISTREL_GRAY_LEVELS_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef VISTREL_GRAY_LEVELS_INL_H
#undef VISTREL_GRAY_LEVELS_INL_H
#else
#define VISTREL_GRAY_LEVELS_INL_H
#endif

#include <hwy/highway.h>

#include "image/divide_by_constant.h"

HWY_BEFORE_NAMESPACE();
namespace vistrel::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vector kernels are built for targets with at least 16 byte lanes; on the
// one-lane fallback target (GCC before 12.3 has no other for old x86-64)
// the kernels run their plain tail loops over the whole row.
#define VISTREL_VECTORS (HWY_TARGET != HWY_SCALAR)

#if VISTREL_VECTORS

// Each byte lane is worked in the 16-bit lane that holds it, even bytes
// low and odd bytes high, so no lanes move: level(d16, b, g, r) gets the
// channels as 16-bit lanes and returns the level in each, every sum in it
// fitting 16 bits.
template <class D8, class Level, class V8 = hn::VFromD<D8>>
V8 InSixteenBitLanes(D8 d8, V8 b, V8 g, V8 r, Level level) {
    const hn::Repartition<std::uint16_t, D8> d16;
    const auto low = hn::Set(d16, 0x00FF);
    const auto b16 = hn::BitCast(d16, b);
    const auto g16 = hn::BitCast(d16, g);
    const auto r16 = hn::BitCast(d16, r);
    const auto even = level(d16, hn::And(b16, low), hn::And(g16, low), hn::And(r16, low));
    const auto odd =
        level(d16, hn::ShiftRight<8>(b16), hn::ShiftRight<8>(g16), hn::ShiftRight<8>(r16));
    return hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd)));
}

template <class D8, class V8 = hn::VFromD<D8>> V8 WeightedGray(D8 d8, V8 b, V8 g, V8 r) {
    return InSixteenBitLanes(d8, b, g, r, [](auto d16, auto bb, auto gg, auto rr) {
        const auto sum =
            hn::Add(hn::Add(hn::Mul(rr, hn::Set(d16, 30)), hn::Mul(gg, hn::Set(d16, 59))),
                    hn::Mul(bb, hn::Set(d16, 11)));
        return hn::ShiftRight<kDivideBy100.shift>(
            hn::MulHigh(sum, hn::Set(d16, kDivideBy100.multiplier)));
    });
}

template <class D8, class V8 = hn::VFromD<D8>> V8 AverageGray(D8 d8, V8 b, V8 g, V8 r) {
    return InSixteenBitLanes(d8, b, g, r, [](auto d16, auto bb, auto gg, auto rr) {
        return hn::ShiftRight<kDivideBy3.shift>(
            hn::MulHigh(hn::Add(hn::Add(bb, gg), rr), hn::Set(d16, kDivideBy3.multiplier)));
    });
}

#endif // VISTREL_VECTORS

} // namespace vistrel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
