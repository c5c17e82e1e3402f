/*
 * Row kernels for the image operations: gray and threshold levels, byte planes, running column
 * sums, 2 x 2 halving, box means, searches on the red byte, bit planes and bit-word counts.
 * foreach_target.h compiles the vistrel::HWY_NAMESPACE block once for each enabled target by
 * including this file again. The block under HWY_ONCE exports each kernel and wraps it in a
 * lower-case function that dispatches to the running CPU. Pixels are three bytes: blue, green,
 * red. Most kernels take whole vectors while VISTREL_VECTORS is set and finish the rest one pixel
 * at a time, so both paths must give the same bytes.
 */
#include "detail/pixel_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each target, so the path must reach this
// file from the include directories.
#define HWY_TARGET_INCLUDE "ops/pixel_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "binary.h"
#include "image/cimg.h"
#include "image/gray_levels-inl.h"

// Together with HWY_AFTER_NAMESPACE, this applies the current target's compile attributes to every
// kernel in between.
HWY_BEFORE_NAMESPACE();
namespace vistrel::HWY_NAMESPACE {

using D8 = hn::ScalableTag<std::uint8_t>;
using V8 = hn::Vec<D8>;

// The gray conversions and binarisation: the same walk over a row, each
// pixel becoming (v, v, v) for its formula's level, a vector of pixels at a
// time and then one by one.
struct Weighted {
#if VISTREL_VECTORS
    template <class D, class V> V operator()(D d, V b, V g, V r) const {
        return WeightedGray(d, b, g, r);
    }
#endif
    std::uint8_t operator()(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
        // The scalar helper takes red first, so the bytes go in reversed from this call's blue,
        // green, red order.
        return weightedGray(r, g, b);
    }
};

struct Average {
#if VISTREL_VECTORS
    template <class D, class V> V operator()(D d, V b, V g, V r) const {
        return AverageGray(d, b, g, r);
    }
#endif
    std::uint8_t operator()(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
        // The sum is at most 765 and is taken in int, then truncated. For example, (10, 20, 31)
        // gives 61 / 3 = 20.
        return static_cast<std::uint8_t>((b + g + r) / 3);
    }
};

// 255 where blue is above the threshold, 0 elsewhere; for thresholds of 0
// to 254, which a byte can hold.
struct AboveThreshold {
    // This is held as a byte, so BinarizeRow narrows the threshold only after ruling out values
    // outside 0 to 254.
    std::uint8_t threshold;
#if VISTREL_VECTORS
    template <class D, class V> V operator()(D d, V b, V, V) const {
        // Gt gives all-ones lanes where blue exceeds the threshold; VecFromMask turns those lanes
        // into 255 and the rest into 0.
        return hn::VecFromMask(d, hn::Gt(b, hn::Set(d, threshold)));
    }
#endif
    std::uint8_t operator()(std::uint8_t b, std::uint8_t, std::uint8_t) const {
        return binary::turnsWhite(b, threshold) ? binary::kWhite : binary::kBlack;
    }
};

// in and out may be the same row (a change in place) but must not overlap
// otherwise.
template <class Formula>
void GrayRow(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
             const Formula& gray = Formula{}) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        // Lanes depends on the target, so how many pixels take the vector path varies by CPU. The
        // one-by-one loop must therefore give exactly the same level as the vector formula.
        const std::size_t lanes = hn::Lanes(d);
        // For example, with 16 lanes and n = 40, two vector steps cover pixels 0 to 31 and the
        // loop below does pixels 32 to 39.
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            // Each step reads its pixels before writing the same byte range, which is what lets in
            // and out be the same row.
            hn::LoadInterleaved3(d, in + 3 * x, b, g, r);
            const V8 v = gray(d, b, g, r);
            hn::StoreInterleaved3(v, v, v, d, out + 3 * x);
        }
    }
#endif
    for (; x < n; ++x) {
        const std::uint8_t* p = in + 3 * x;
        std::uint8_t* q = out + 3 * x;
        // The level is computed from all three source bytes before the chained assignment
        // overwrites any of them.
        q[0] = q[1] = q[2] = gray(p[0], p[1], p[2]);
    }
}

// There is one plain function per formula, because HWY_EXPORT needs a non-template name for each
// target.
void GrayRowWeighted(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    GrayRow<Weighted>(in, out, n);
}

void GrayRowAverage(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    GrayRow<Average>(in, out, n);
}

// For a threshold outside 0 to 254, memset fills all 3 * n output bytes and in is never read. For
// example, -1 gives all 255, and 300 gives all 0.
void BinarizeRow(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::int32_t threshold) {
    // Below 0 every level is above the threshold; from 255 none is.
    if (threshold < 0 || threshold >= 255)
        std::memset(out, threshold < 0 ? 255 : 0, 3 * n);
    else
        GrayRow(in, out, n, AboveThreshold{static_cast<std::uint8_t>(threshold)});
}

// One byte of each of n pixels: 0 blue, 1 green, 2 red.
template <int kByte>
void ByteOfRow(const std::uint8_t* HWY_RESTRICT bgr, std::uint8_t* HWY_RESTRICT out,
               std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        // HWY_RESTRICT promises that the source row and the output do not overlap, so this kernel
        // cannot run in place.
        const D8 d;
        const std::size_t lanes = hn::Lanes(d);
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            // kByte is a template constant, so which plane is stored is settled at compile time,
            // not per step.
            hn::StoreU(kByte == 0 ? b : kByte == 1 ? g : r, d, out + x);
        }
    }
#endif
    for (; x < n; ++x)
        out[x] = bgr[3 * x + kByte];
}

void RedOfRow(const std::uint8_t* HWY_RESTRICT bgr, std::uint8_t* HWY_RESTRICT red, std::size_t n) {
    ByteOfRow<2>(bgr, red, n);
}

// Each column sum gains the incoming byte and loses the byte its window slot held, and the slot
// then takes the incoming byte. The sums are 16-bit and wrap, so a caller must keep each column's
// true sum below 65536.
void ReplaceInColumnSums(std::uint16_t* HWY_RESTRICT sums, const std::uint8_t* HWY_RESTRICT in,
                         std::uint8_t* HWY_RESTRICT old, std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint16_t> d16;
        // Rebind gives a byte descriptor with as many lanes as d16, so each LoadU of bytes fills
        // exactly the lanes PromoteTo widens.
        const hn::Rebind<std::uint8_t, decltype(d16)> d8;
        const std::size_t lanes = hn::Lanes(d16);
        for (; x + lanes <= n; x += lanes) {
            const auto incoming = hn::LoadU(d8, in + x);
            const auto outgoing = hn::LoadU(d8, old + x);
            const auto s = hn::LoadU(d16, sums + x);
            hn::StoreU(
                hn::Sub(hn::Add(s, hn::PromoteTo(d16, incoming)), hn::PromoteTo(d16, outgoing)),
                d16, sums + x);
            // The slot is overwritten only after its old value has been subtracted above.
            hn::StoreU(incoming, d8, old + x);
        }
    }
#endif
    for (; x < n; ++x) {
        // While sums[x] still includes old[x], the int expression stays non-negative. The cast
        // keeps the low 16 bits, as the vector lanes do.
        sums[x] = static_cast<std::uint16_t>(sums[x] + in[x] - old[x]);
        old[x] = in[x];
    }
}

// Only adds a row: nothing records what was added, so a row summed this way cannot later be taken
// out by this kernel.
void AddToColumnSums(std::uint32_t* HWY_RESTRICT sums, const std::uint8_t* HWY_RESTRICT in,
                     std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint32_t> d32;
        const hn::Rebind<std::uint8_t, decltype(d32)> d8;
        const std::size_t lanes = hn::Lanes(d32);
        for (; x + lanes <= n; x += lanes)
            hn::StoreU(hn::Add(hn::LoadU(d32, sums + x), hn::PromoteTo(d32, hn::LoadU(d8, in + x))),
                       d32, sums + x);
    }
#endif
    for (; x < n; ++x)
        sums[x] += in[x];
}

// Each sum becomes sum * scale + weight * byte in 32-bit unsigned arithmetic, which wraps on
// overflow. For example, sum 10, scale 3, byte 20 and weight 2 give 70.
void ScaleAndAddToColumnSums(std::uint32_t* HWY_RESTRICT sums, std::uint32_t scale,
                             const std::uint8_t* HWY_RESTRICT in, std::uint32_t weight,
                             std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint32_t> d32;
        const hn::Rebind<std::uint8_t, decltype(d32)> d8;
        const std::size_t lanes = hn::Lanes(d32);
        const auto s = hn::Set(d32, scale);
        const auto w = hn::Set(d32, weight);
        for (; x + lanes <= n; x += lanes)
            hn::StoreU(hn::Add(hn::Mul(hn::LoadU(d32, sums + x), s),
                               hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, in + x)), w)),
                       d32, sums + x);
    }
#endif
    for (; x < n; ++x)
        sums[x] = sums[x] * scale + weight * in[x];
}

// The vector path of HalveBgrRows stores the bytes blue, green, red, 255, while its scalar path
// builds 0xff << 24 | red << 16 | green << 8 | blue. The two agree only on a little-endian
// machine. MeanOfFour also splits byte pairs out of 16-bit lanes.
static_assert(std::endian::native == std::endian::little);

// The rounded mean of each two bytes side by side in top and in bottom, a
// 16-bit lane for each pair: a little-endian lane has the first byte low.
template <class D16, class V = hn::Vec<D16>> HWY_INLINE V MeanOfFour(D16 d16, V8 top, V8 bottom) {
    // Masking with 0xff keeps a lane's first byte, and shifting right by 8 gives its second. Four
    // bytes sum to at most 1020, which fits a 16-bit lane.
    const V low = hn::Set(d16, 0xff);
    const V t = hn::BitCast(d16, top);
    const V u = hn::BitCast(d16, bottom);
    const V sum = hn::Add(hn::Add(hn::And(t, low), hn::ShiftRight<8>(t)),
                          hn::Add(hn::And(u, low), hn::ShiftRight<8>(u)));
    // Adding 2 before the shift by 2 rounds halves up. For example, bytes 1, 2, 3 and 4 give (10 +
    // 2) >> 2 = 3, for a mean of 2.5.
    return hn::ShiftRight<2>(hn::Add(sum, hn::Set(d16, 2)));
}

// Averages each 2 x 2 block of rows a and b into one 32-bit pixel, writing (width + 1) / 2 of
// them. Each pixel has 255 in the top byte, then red, green and blue.
void HalveBgrRows(const std::uint8_t* HWY_RESTRICT a, const std::uint8_t* HWY_RESTRICT b,
                  std::size_t width, std::uint32_t* HWY_RESTRICT out) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        const hn::Repartition<std::uint16_t, D8> d16;
        // Each vector step consumes 2 * lanes source pixels from each row and writes lanes halved
        // pixels, at out + x / 2.
        const std::size_t lanes = hn::Lanes(d);
        const V8 opaque = hn::Set(d, 0xff);
        // Two vectors of source pixels give one of halved ones; their low
        // bytes, in order, are the means.
        const auto channel = [&](V8 top0, V8 top1, V8 bottom0, V8 bottom1) {
            // ConcatEven keeps the even bytes, which are each lane's low byte and hold the mean.
            // The second argument fills the lower half of the result, so the means of the first
            // vector pair come first.
            return hn::ConcatEven(d, hn::BitCast(d, MeanOfFour(d16, top1, bottom1)),
                                  hn::BitCast(d, MeanOfFour(d16, top0, bottom0)));
        };
        for (; x + 2 * lanes <= width; x += 2 * lanes) {
            V8 b0, g0, r0, b1, g1, r1, b2, g2, r2, b3, g3, r3;
            hn::LoadInterleaved3(d, a + 3 * x, b0, g0, r0);
            hn::LoadInterleaved3(d, a + 3 * (x + lanes), b1, g1, r1);
            hn::LoadInterleaved3(d, b + 3 * x, b2, g2, r2);
            hn::LoadInterleaved3(d, b + 3 * (x + lanes), b3, g3, r3);
            // The fourth plane writes 255 into every output pixel's top byte.
            hn::StoreInterleaved4(channel(b0, b1, b2, b3), channel(g0, g1, g2, g3),
                                  channel(r0, r1, r2, r3), opaque, d,
                                  reinterpret_cast<std::uint8_t*>(out + x / 2));
        }
    }
#endif
    // A last odd column is read twice, which gives the same rounded mean as
    // reading it once.
    for (std::size_t o = x / 2; o < (width + 1) / 2; ++o) {
        const std::size_t i = 6 * o;
        // j clamps to the last column. For example, with width 5 and o = 2, both i and j address
        // pixel 4. Bytes 10 and 13 then give (20 + 26 + 2) >> 2 = 12, the rounded mean of 11.5.
        const std::size_t j = 3 * std::min(2 * o + 1, width - 1);
        const auto mean = [&](std::size_t k) {
            return static_cast<std::uint32_t>(a[i + k] + a[j + k] + b[i + k] + b[j + k] + 2) >> 2;
        };
        // mean(0) is blue and lands in the low byte; the top byte is set opaque whatever the
        // source held.
        out[o] = 0xff000000u | mean(2) << 16 | mean(1) << 8 | mean(0);
    }
}

// Red and blue are summed side by side in one word, green in another.
void HalveRgb32Rows(const std::uint32_t* HWY_RESTRICT a, const std::uint32_t* HWY_RESTRICT b,
                    std::size_t width, std::uint32_t* HWY_RESTRICT out) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint32_t> d;
        using V = hn::Vec<decltype(d)>;
        const std::size_t lanes = hn::Lanes(d);
        // Red and blue sit 16 bits apart under one mask, so a single add sums both channels at
        // once.
        const V redBlue = hn::Set(d, 0xff00ffu);
        const V green = hn::Set(d, 0xff00u);
        const V opaque = hn::Set(d, 0xff000000u);
        // This adds 2 to the red and to the blue field for rounding. Four blue bytes plus 2 reach
        // at most 1022, below bit 16, so no carry spills into red.
        const V halfOfRedBlue = hn::Set(d, 0x20002u);
        const V halfOfGreen = hn::Set(d, 0x200u);
        for (; x + 2 * lanes <= width; x += 2 * lanes) {
            const V a0 = hn::LoadU(d, a + x);
            const V a1 = hn::LoadU(d, a + x + lanes);
            const V b0 = hn::LoadU(d, b + x);
            const V b1 = hn::LoadU(d, b + x + lanes);
            // ConcatEven gathers the left pixel of each horizontal pair and ConcatOdd the right
            // one, each in output order.
            const V left[2] = {hn::ConcatEven(d, a1, a0), hn::ConcatEven(d, b1, b0)};
            const V right[2] = {hn::ConcatOdd(d, a1, a0), hn::ConcatOdd(d, b1, b0)};
            const auto sum = [&](V mask, V half) {
                return hn::Add(hn::Add(hn::Add(hn::And(left[0], mask), hn::And(right[0], mask)),
                                       hn::Add(hn::And(left[1], mask), hn::And(right[1], mask))),
                               half);
            };
            // After the shift by 2, masking drops the bits each field's shift pulled across from
            // its neighbour. For example, green bytes 1, 2, 3 and 4 give (0xA00 + 0x200) >> 2 =
            // 0x300, which is green 3.
            const V rb = hn::And(hn::ShiftRight<2>(sum(redBlue, halfOfRedBlue)), redBlue);
            const V g = hn::And(hn::ShiftRight<2>(sum(green, halfOfGreen)), green);
            hn::StoreU(hn::Or(opaque, hn::Or(rb, g)), d, out + x / 2);
        }
    }
#endif
    for (std::size_t o = x / 2; o < (width + 1) / 2; ++o) {
        const std::size_t i = 2 * o;
        const std::size_t j = std::min(i + 1, width - 1);
        // The source's top byte is masked out, so any alpha it held has no part in the mean.
        const std::uint32_t rb =
            (a[i] & 0xff00ff) + (a[j] & 0xff00ff) + (b[i] & 0xff00ff) + (b[j] & 0xff00ff) + 0x20002;
        const std::uint32_t g =
            (a[i] & 0xff00) + (a[j] & 0xff00) + (b[i] & 0xff00) + (b[j] & 0xff00) + 0x200;
        out[o] = 0xff000000 | ((rb >> 2) & 0xff00ff) | ((g >> 2) & 0xff00);
    }
}

// sums must hold n + 4 column sums. Pixel x gets sums[x] through sums[x + 4] divided by 25,
// written to all three bytes. The total is at most 25 x 255 = 6375, which fits 16 bits.
void BoxOfFiveToRow(const std::uint16_t* HWY_RESTRICT sums, std::uint8_t* HWY_RESTRICT bgr,
                    std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        const hn::Repartition<std::uint16_t, D8> d16;
        const hn::Repartition<std::int16_t, D8> di16;
        const hn::Half<D8> dh;
        const std::size_t lanes = hn::Lanes(d16);
        const auto multiplier = hn::Set(d16, kDivideBy25.multiplier);
        const auto mean = [&](std::size_t x) {
            // Five unaligned loads, shifted by one column each, add the five neighbouring column
            // sums lane by lane.
            const auto s = hn::Add(
                hn::Add(hn::Add(hn::LoadU(d16, sums + x), hn::LoadU(d16, sums + x + 1)),
                        hn::Add(hn::LoadU(d16, sums + x + 2), hn::LoadU(d16, sums + x + 3))),
                hn::LoadU(d16, sums + x + 4));
            // MulHigh keeps the high 16 bits of the product, and the shift completes kDivideBy25's
            // division. DemoteTo through int16 narrows each quotient, which is at most 255, to a
            // byte.
            return hn::DemoteTo(dh, hn::BitCast(di16, hn::ShiftRight<kDivideBy25.shift>(
                                                          hn::MulHigh(s, multiplier))));
        };
        for (; x + 2 * lanes <= n; x += 2 * lanes) {
            // Each mean fills a half vector of bytes, so Combine joins two steps' worth into one
            // full row vector of 2 * lanes pixels.
            const V8 v = hn::Combine(d, mean(x + lanes), mean(x));
            hn::StoreInterleaved3(v, v, v, d, bgr + 3 * x);
        }
    }
#endif
    for (std::uint8_t* p = bgr + 3 * x; x < n; ++x, p += 3) {
        // For example, five column sums of 500 each give 2500, which becomes 100 in all three
        // bytes.
        const std::uint32_t s = sums[x] + sums[x + 1] + sums[x + 2] + sums[x + 3] + sums[x + 4];
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(kDivideBy25(s));
    }
}

// Returns the first index from x up to n whose red byte is 255 (kWhite) or is not 255 (otherwise),
// and n when there is none.
template <bool kWhite>
std::size_t FirstRed255(const std::uint8_t* HWY_RESTRICT bgr, std::size_t x, std::size_t n) {
#if VISTREL_VECTORS
    {
        const D8 d;
        const std::size_t lanes = hn::Lanes(d);
        const V8 level255 = hn::Set(d, 255);
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            const auto hit = kWhite ? hn::Eq(r, level255) : hn::Ne(r, level255);
            // FindFirstTrue gives -1 when no lane matches; the search then moves on to the next
            // vector.
            const std::intptr_t first = hn::FindFirstTrue(d, hit);
            if (first >= 0)
                return x + static_cast<std::size_t>(first);
        }
    }
#endif
    for (; x < n; ++x)
        if ((bgr[3 * x + 2] == 255) == kWhite)
            return x;
    return n;
}

std::size_t FirstWhite(const std::uint8_t* HWY_RESTRICT bgr, std::size_t from, std::size_t n) {
    return FirstRed255<true>(bgr, from, n);
}

std::size_t FirstNotWhite(const std::uint8_t* HWY_RESTRICT bgr, std::size_t from, std::size_t n) {
    return FirstRed255<false>(bgr, from, n);
}

// Decides by the red byte alone: red 0 makes the whole pixel 255, red 128 makes it 0, and any
// other pixel is left as it is.
void FinishOutlinesInRow(std::uint8_t* HWY_RESTRICT bgr, std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        const std::size_t lanes = hn::Lanes(d);
        const V8 level128 = hn::Set(d, 128);
        const V8 level255 = hn::Set(d, 255);
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            const auto black = hn::Eq(r, hn::Zero(d));
            const auto mark = hn::Eq(r, level128);
            // A vector with neither level is skipped and not rewritten.
            if (hn::AllFalse(d, hn::Or(black, mark)))
                continue;
            const auto finish = [&](V8 v) {
                // The mark lanes become 0, the black lanes 255, and the other lanes keep their own
                // byte. The two masks cannot overlap, because a red byte cannot be both 0 and 128.
                return hn::IfThenZeroElse(mark, hn::IfThenElse(black, level255, v));
            };
            hn::StoreInterleaved3(finish(b), finish(g), finish(r), d, bgr + 3 * x);
        }
    }
#endif
    for (std::uint8_t* p = bgr + 3 * x; x < n; ++x, p += 3) {
        if (p[2] == 0)
            p[0] = p[1] = p[2] = 255;
        else if (p[2] == 128)
            p[0] = p[1] = p[2] = 0;
    }
}

// Sorts each pixel by its red byte into one of four bit planes, setting bit x % 8 of byte x / 8.
// It returns whether any pixel fell outside the black, mark and white levels.
bool ThinningPlanesOfRow(const std::uint8_t* HWY_RESTRICT bgr, std::size_t n,
                         std::uint8_t* HWY_RESTRICT black, std::uint8_t* HWY_RESTRICT mark,
                         std::uint8_t* HWY_RESTRICT white, std::uint8_t* HWY_RESTRICT other) {
    std::size_t x = 0;
    bool anyOther = false;
#if VISTREL_VECTORS
    {
        const D8 d;
        // Because lanes is a multiple of 8, each vector step starts on a whole byte of every
        // plane.
        const std::size_t lanes = hn::Lanes(d); // a multiple of 8
        const V8 level128 = hn::Set(d, 128);
        const V8 level255 = hn::Set(d, 255);
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            const auto isBlack = hn::Eq(r, hn::Zero(d));
            const auto isMark = hn::Eq(r, level128);
            const auto isWhite = hn::Eq(r, level255);
            const auto isOther = hn::Not(hn::Or(hn::Or(isBlack, isMark), isWhite));
            // StoreMaskBits overwrites whole bytes in all four planes, whereas the loop below only
            // sets bits. Plane bytes past the last whole vector must therefore be zero beforehand.
            hn::StoreMaskBits(d, isBlack, black + x / 8);
            hn::StoreMaskBits(d, isMark, mark + x / 8);
            hn::StoreMaskBits(d, isWhite, white + x / 8);
            hn::StoreMaskBits(d, isOther, other + x / 8);
            anyOther |= !hn::AllFalse(d, isOther);
        }
    }
#endif
    for (; x < n; ++x) {
        const std::uint8_t red = bgr[3 * x + 2];
        std::uint8_t* plane = red == binary::kBlack   ? black
                              : red == binary::kMark  ? mark
                              : red == binary::kWhite ? white
                                                      : other;
        // The vector path compares with 0, 128 and 255 directly. These binary constants must hold
        // the same levels, or the tail would sort pixels differently.
        plane[x / 8] = static_cast<std::uint8_t>(plane[x / 8] | 1u << (x % 8));
        anyOther |= plane == other;
    }
    return anyOther;
}

// Every pixel whose bit is set in the white plane and whose red byte is not 255 becomes (255, 255,
// 255). All other pixels are left as they are.
void WhitenDeletedInRow(std::uint8_t* HWY_RESTRICT bgr, const std::uint8_t* HWY_RESTRICT white,
                        std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        const std::size_t lanes = hn::Lanes(d);
        const V8 level255 = hn::Set(d, 255);
        for (; x + lanes <= n; x += lanes) {
            const auto deleted = hn::LoadMaskBits(d, white + x / 8);
            // Steps with no bits set, or with nothing to change, are skipped, so their bytes are
            // not rewritten.
            if (hn::AllFalse(d, deleted))
                continue;
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            const auto change = hn::And(deleted, hn::Ne(r, level255));
            if (hn::AllFalse(d, change))
                continue;
            hn::StoreInterleaved3(hn::IfThenElse(change, level255, b),
                                  hn::IfThenElse(change, level255, g),
                                  hn::IfThenElse(change, level255, r), d, bgr + 3 * x);
        }
    }
#endif
    for (std::uint8_t* p = bgr + 3 * x; x < n; ++x, p += 3)
        if ((white[x / 8] >> (x % 8) & 1) && p[2] != 255)
            p[0] = p[1] = p[2] = 255;
}

void BlueOfRow(const std::uint8_t* HWY_RESTRICT bgr, std::uint8_t* HWY_RESTRICT blue,
               std::size_t n) {
    ByteOfRow<0>(bgr, blue, n);
}

// Sets the bit of each pixel whose blue byte is 0. It returns true only if every pixel has equal
// bytes and is 0 or 255. As with the thinning planes, the tail only sets bits, so its bytes must
// start at zero.
bool BlackBitsOfRow(const std::uint8_t* HWY_RESTRICT bgr, std::size_t n,
                    std::uint8_t* HWY_RESTRICT black) {
    std::size_t x = 0;
    bool twoLevels = true;
#if VISTREL_VECTORS
    {
        const D8 d;
        const std::size_t lanes = hn::Lanes(d); // a multiple of 8
        const V8 level0 = hn::Zero(d);
        const V8 level255 = hn::Set(d, binary::kWhite);
        V8 other = level0; // 255 in the lanes of any pixel of another level
        for (; x + lanes <= n; x += lanes) {
            V8 b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            const auto isBlack = hn::Eq(b, level0);
            const auto twoLevelsHere =
                hn::And(hn::And(hn::Eq(b, g), hn::Eq(b, r)), hn::Or(isBlack, hn::Eq(b, level255)));
            // other gathers every failing lane across all steps, so a single AllTrue after the
            // loop answers for the whole vector part.
            other = hn::Or(other, hn::VecFromMask(d, hn::Not(twoLevelsHere)));
            hn::StoreMaskBits(d, isBlack, black + x / 8);
        }
        twoLevels = hn::AllTrue(d, hn::Eq(other, level0));
    }
#endif
    for (; x < n; ++x) {
        const std::uint8_t* p = bgr + 3 * x;
        // The && keeps the answer false once any pixel fails, whether it failed in the vector part
        // or here.
        twoLevels = twoLevels && p[1] == p[0] && p[2] == p[0] &&
                    (p[0] == binary::kBlack || p[0] == binary::kWhite);
        if (p[0] == binary::kBlack)
            black[x / 8] = static_cast<std::uint8_t>(black[x / 8] | 1u << (x % 8));
    }
    return twoLevels;
}

// Whole vectors only, past count into the padding the caller keeps: a
// scalar loop for the last pixels might have its multiply and add fused by
// the compiler, and round otherwise than the vectors do.
void LocalThresholdsOfRow(const double* HWY_RESTRICT p, const double* HWY_RESTRICT q,
                          const std::uint8_t* HWY_RESTRICT blue, std::uint8_t* HWY_RESTRICT level,
                          std::size_t count, std::size_t w, double k, bool sauvola) {
    // p and q are prefix sums over the padded row of column sums and squared sums. The window of
    // pixel x therefore sums to p[x + w] - p[x], and n = w * w is its pixel count.
    const hn::ScalableTag<double> d;
    const hn::Rebind<std::int32_t, decltype(d)> di;
    const hn::Rebind<std::uint8_t, decltype(d)> du8;
    const auto level255 = hn::Set(d, 255.0);
    const std::size_t lanes = hn::Lanes(d);
    const auto n = hn::Set(d, static_cast<double>(w) * static_cast<double>(w));
    const auto vk = hn::Set(d, k);
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto range = hn::Set(d, 127.5);
    // x steps by whole vectors of doubles. For example, with count 10 and 4 lanes, the last step
    // writes levels 8 to 11 and reads p up to index 11 + w.
    for (std::size_t x = 0; x < count; x += lanes) {
        const auto m = hn::Div(hn::Sub(hn::LoadU(d, p + x + w), hn::LoadU(d, p + x)), n);
        const auto g2 = hn::Div(hn::Sub(hn::LoadU(d, q + x + w), hn::LoadU(d, q + x)), n);
        // Rounding can leave the mean of squares slightly below m squared; Max with zero keeps
        // Sqrt from getting a negative value.
        const auto sd = hn::Sqrt(hn::Max(hn::Sub(g2, hn::Mul(m, m)), zero));
        // For example, with every blue byte 100 and k = 0.2, sd is 0. Sauvola gives 100 (1 + 0.2
        // (0 - 1)) = 80, so the pixel turns white. Niblack gives 100, and 100 is not above 100, so
        // the pixel turns black.
        const auto threshold =
            sauvola ? hn::Mul(m, hn::Add(one, hn::Mul(vk, hn::Sub(hn::Div(sd, range), one))))
                    : hn::Sub(m, hn::Mul(vk, sd));
        const auto b = hn::PromoteTo(d, hn::PromoteTo(di, hn::LoadU(du8, blue + x)));
        // The result is 255 where blue is strictly above the threshold, 0 elsewhere. Narrowing
        // through int32 keeps those values exact.
        const auto white = hn::IfThenElseZero(hn::Gt(b, threshold), level255);
        hn::StoreU(hn::DemoteTo(du8, hn::DemoteTo(di, white)), du8, level + x);
    }
}

// Of one word: at least one, two and three of a pixel's neighbours
// m-adjacent, counted bit by bit; its node bits are the black ones not at
// exactly two. The same for a vector of words.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V NodesOfVector(D d, const std::uint64_t* HWY_RESTRICT black, std::size_t w,
                           std::size_t rowWords) {
    // Bit k of a word is the pixel to the east of bit k - 1, carrying across words: west moves bit
    // 63 of the word before into bit 0. It reads the word rows above and below and one word to
    // either side, so black needs a border of words around the range scanned.
    const auto west = [&](std::size_t at) {
        return hn::Or(hn::ShiftLeft<1>(hn::LoadU(d, black + at)),
                      hn::ShiftRight<63>(hn::LoadU(d, black + at - 1)));
    };
    const auto east = [&](std::size_t at) {
        return hn::Or(hn::ShiftRight<1>(hn::LoadU(d, black + at)),
                      hn::ShiftLeft<63>(hn::LoadU(d, black + at + 1)));
    };
    // Rows are rowWords words apart, so up and down address the same columns in the neighbouring
    // rows.
    const std::size_t up = w - rowWords;
    const std::size_t down = w + rowWords;
    const V n = hn::LoadU(d, black + up);
    const V s = hn::LoadU(d, black + down);
    const V e = east(w);
    const V wst = west(w);
    // E, NE, N, NW, W, SW, S, SE: a diagonal one only where neither edge
    // neighbour beside it is black.
    const V adjacent[8] = {
        e,   hn::AndNot(hn::Or(n, e), east(up)),     n, hn::AndNot(hn::Or(n, wst), west(up)),
        wst, hn::AndNot(hn::Or(s, wst), west(down)), s, hn::AndNot(hn::Or(s, e), east(down)),
    };
    // one, two and three are bitwise counters: each bit says whether that pixel has at least one,
    // two or three adjacent neighbours.
    V one = hn::Zero(d);
    V two = hn::Zero(d);
    V three = hn::Zero(d);
    for (const V& a : adjacent) {
        // The order matters. three takes the old two before two is updated, and two takes the old
        // one before one is updated; in any other order, a single neighbour would count up through
        // all three.
        three = hn::Or(three, hn::And(two, a));
        two = hn::Or(two, hn::And(one, a));
        one = hn::Or(one, a);
    }
    // The result is black AND NOT (two AND NOT three). For example, a line end with one neighbour
    // or a fork with three becomes a node, while a pixel inside a line with two does not.
    return hn::AndNot(hn::AndNot(three, two), hn::LoadU(d, black + w));
}

// Computes node words for the word range first to end of the black plane, into the matching words
// of nodes.
void SkeletonNodeWords(const std::uint64_t* HWY_RESTRICT black, std::size_t first, std::size_t end,
                       std::size_t rowWords, std::uint64_t* HWY_RESTRICT nodes) {
    std::size_t w = first;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint64_t> d;
        const std::size_t lanes = hn::Lanes(d);
        // A skeleton is sparse: most words have no black pixel, and no node.
        for (; w + lanes <= end; w += lanes) {
            const auto here = hn::LoadU(d, black + w);
            // An all-zero vector is stored as it is, which writes zeros without the neighbour
            // work.
            hn::StoreU(hn::AllTrue(d, hn::Eq(here, hn::Zero(d)))
                           ? here
                           : NodesOfVector(d, black, w, rowWords),
                       d, nodes + w);
        }
    }
#endif
    // The tail reuses NodesOfVector one word at a time through a single-lane tag, and it runs even
    // when VISTREL_VECTORS is off.
    const hn::CappedTag<std::uint64_t, 1> one;
    for (; w < end; ++w)
        hn::StoreU(NodesOfVector(one, black, w, rowWords), one, nodes + w);
}

// Returns the first index from "from" up to n whose word in a has a bit set in neither b nor c,
// and n when there is none.
std::size_t FirstWordOnlyIn(const std::uint64_t* HWY_RESTRICT a,
                            const std::uint64_t* HWY_RESTRICT b,
                            const std::uint64_t* HWY_RESTRICT c, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint64_t> d;
        const std::size_t lanes = hn::Lanes(d);
        for (; i + lanes <= n; i += lanes) {
            const auto only =
                hn::AndNot(hn::Or(hn::LoadU(d, b + i), hn::LoadU(d, c + i)), hn::LoadU(d, a + i));
            // The loop breaks instead of returning, so the scalar loop below finds the exact word
            // inside that vector.
            if (!hn::AllTrue(d, hn::Eq(only, hn::Zero(d))))
                break;
        }
    }
#endif
    for (; i < n; ++i) {
        if ((a[i] & ~(b[i] | c[i])) != 0)
            return i;
    }
    return n;
}

// Each count is at most 64, so TruncateTo narrowing to 32 bits loses nothing.
void BitCountsOfWords(const std::uint64_t* HWY_RESTRICT words, std::size_t n,
                      std::uint32_t* HWY_RESTRICT counts) {
    std::size_t i = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint64_t> d;
        const hn::Rebind<std::uint32_t, decltype(d)> d32;
        const std::size_t lanes = hn::Lanes(d);
        for (; i + lanes <= n; i += lanes)
            hn::StoreU(hn::TruncateTo(d32, hn::PopulationCount(hn::LoadU(d, words + i))), d32,
                       counts + i);
    }
#endif
    for (; i < n; ++i)
        counts[i] = static_cast<std::uint32_t>(hwy::PopCount(words[i]));
}

// Copies each level byte into all three bytes of its pixel, so each result pixel is (v, v, v).
void TripleRow(const std::uint8_t* HWY_RESTRICT level, std::uint8_t* HWY_RESTRICT bgr,
               std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const D8 d;
        const std::size_t lanes = hn::Lanes(d);
        for (; x + lanes <= n; x += lanes) {
            const V8 v = hn::LoadU(d, level + x);
            hn::StoreInterleaved3(v, v, v, d, bgr + 3 * x);
        }
    }
#endif
    for (; x < n; ++x)
        bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = level[x];
}

} // namespace vistrel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vistrel::detail {

// Each export builds a table of the kernel's per-target versions; HWY_DYNAMIC_DISPATCH in the
// wrappers below picks the entry for the running CPU.
HWY_EXPORT(GrayRowWeighted);
HWY_EXPORT(GrayRowAverage);
HWY_EXPORT(BinarizeRow);
HWY_EXPORT(RedOfRow);
HWY_EXPORT(ReplaceInColumnSums);
HWY_EXPORT(AddToColumnSums);
HWY_EXPORT(ScaleAndAddToColumnSums);
HWY_EXPORT(HalveBgrRows);
HWY_EXPORT(HalveRgb32Rows);
HWY_EXPORT(BoxOfFiveToRow);
HWY_EXPORT(FirstWhite);
HWY_EXPORT(FirstNotWhite);
HWY_EXPORT(FinishOutlinesInRow);
HWY_EXPORT(ThinningPlanesOfRow);
HWY_EXPORT(WhitenDeletedInRow);
HWY_EXPORT(BlueOfRow);
HWY_EXPORT(BlackBitsOfRow);
HWY_EXPORT(LocalThresholdsOfRow);
HWY_EXPORT(TripleRow);
HWY_EXPORT(SkeletonNodeWords);
HWY_EXPORT(BitCountsOfWords);
HWY_EXPORT(FirstWordOnlyIn);

// The wrappers keep the names callers use and pass their arguments straight through to the
// dispatched kernel.
void grayRowWeighted(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(GrayRowWeighted)(in, out, n);
}
void grayRowAverage(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(GrayRowAverage)(in, out, n);
}
void binarizeRow(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::int32_t threshold) {
    HWY_DYNAMIC_DISPATCH(BinarizeRow)(in, out, n, threshold);
}
void redOfRow(const std::uint8_t* bgr, std::uint8_t* red, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(RedOfRow)(bgr, red, n);
}
// old is written as well as read: it leaves holding the incoming row.
void replaceInColumnSums(std::uint16_t* sums, const std::uint8_t* in, std::uint8_t* old,
                         std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ReplaceInColumnSums)(sums, in, old, n);
}
void addToColumnSums(std::uint32_t* sums, const std::uint8_t* in, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(AddToColumnSums)(sums, in, n);
}

void scaleAndAddToColumnSums(std::uint32_t* sums, std::uint32_t scale, const std::uint8_t* in,
                             std::uint32_t weight, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ScaleAndAddToColumnSums)(sums, scale, in, weight, n);
}

void halveBgrRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t width,
                  std::uint32_t* out) {
    HWY_DYNAMIC_DISPATCH(HalveBgrRows)(a, b, width, out);
}
void halveRgb32Rows(const std::uint32_t* a, const std::uint32_t* b, std::size_t width,
                    std::uint32_t* out) {
    HWY_DYNAMIC_DISPATCH(HalveRgb32Rows)(a, b, width, out);
}

void boxOfFiveToRow(const std::uint16_t* sums, std::uint8_t* bgr, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(BoxOfFiveToRow)(sums, bgr, n);
}

std::size_t firstWhite(const std::uint8_t* bgr, std::size_t from, std::size_t n) {
    return HWY_DYNAMIC_DISPATCH(FirstWhite)(bgr, from, n);
}
std::size_t firstNotWhite(const std::uint8_t* bgr, std::size_t from, std::size_t n) {
    return HWY_DYNAMIC_DISPATCH(FirstNotWhite)(bgr, from, n);
}
void finishOutlinesInRow(std::uint8_t* bgr, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(FinishOutlinesInRow)(bgr, n);
}
bool thinningPlanesOfRow(const std::uint8_t* bgr, std::size_t n, std::uint8_t* black,
                         std::uint8_t* mark, std::uint8_t* white, std::uint8_t* other) {
    return HWY_DYNAMIC_DISPATCH(ThinningPlanesOfRow)(bgr, n, black, mark, white, other);
}
void whitenDeletedInRow(std::uint8_t* bgr, const std::uint8_t* white, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(WhitenDeletedInRow)(bgr, white, n);
}
void blueOfRow(const std::uint8_t* bgr, std::uint8_t* blue, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(BlueOfRow)(bgr, blue, n);
}
bool blackBitsOfRow(const std::uint8_t* bgr, std::size_t n, std::uint8_t* black) {
    return HWY_DYNAMIC_DISPATCH(BlackBitsOfRow)(bgr, n, black);
}
// The padding rule above still holds through the wrapper: p, q, blue and level must reach past
// count to the next whole vector.
void localThresholdsOfRow(const double* p, const double* q, const std::uint8_t* blue,
                          std::uint8_t* level, std::size_t count, std::size_t w, double k,
                          bool sauvola) {
    HWY_DYNAMIC_DISPATCH(LocalThresholdsOfRow)(p, q, blue, level, count, w, k, sauvola);
}
void tripleRow(const std::uint8_t* level, std::uint8_t* bgr, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(TripleRow)(level, bgr, n);
}
void skeletonNodeWords(const std::uint64_t* black, std::size_t first, std::size_t end,
                       std::size_t rowWords, std::uint64_t* nodes) {
    HWY_DYNAMIC_DISPATCH(SkeletonNodeWords)(black, first, end, rowWords, nodes);
}
std::size_t firstWordOnlyIn(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                            std::size_t from, std::size_t n) {
    return HWY_DYNAMIC_DISPATCH(FirstWordOnlyIn)(a, b, c, from, n);
}
void bitCountsOfWords(const std::uint64_t* words, std::size_t n, std::uint32_t* counts) {
    HWY_DYNAMIC_DISPATCH(BitCountsOfWords)(words, n, counts);
}

} // namespace vistrel::detail
#endif
