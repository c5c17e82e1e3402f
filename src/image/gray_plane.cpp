/*
 * Builds the gray plane and level histogram a load needs. Highway's foreach_target includes this
 * file again for each vector target, so FillGrayRow is compiled once per target. The HWY_ONCE part
 * is compiled a single time, and there HWY_DYNAMIC_DISPATCH picks, for each row, the best version
 * the running CPU supports.
 */
#include "gray_plane.h"

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/gray_plane.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "image/gray_levels-inl.h"
#include "weighted_gray.h"

HWY_BEFORE_NAMESPACE();
namespace vistrel::HWY_NAMESPACE {

void FillGrayRow(const std::uint8_t* HWY_RESTRICT bgr, std::uint8_t* HWY_RESTRICT out,
                 std::size_t n) {
    std::size_t x = 0;
#if VISTREL_VECTORS
    {
        const hn::ScalableTag<std::uint8_t> d;
        const std::size_t lanes = hn::Lanes(d);
        // Whole vectors first. With 16 lanes and n = 40, two passes cover pixels 0 to 31, and the
        // loop below does the last 8.
        for (; x + lanes <= n; x += lanes) {
            hn::Vec<decltype(d)> b, g, r;
            hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
            hn::StoreU(WeightedGray(d, b, g, r), d, out + x);
        }
    }
#endif
    // This handles the tail, or the whole row on the scalar target. The bytes are B,G,R, so they
    // are passed to weightedGray in reverse.
    for (; x < n; ++x)
        out[x] = weightedGray(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

} // namespace vistrel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vistrel {

HWY_EXPORT(FillGrayRow);

void fillGrayPlane(const Bitmap& bitmap, std::uint8_t* plane) {
    fillGrayPlane(bitmap, plane, 0, bitmap.height());
}

void fillGrayPlane(const Bitmap& bitmap, std::uint8_t* plane, std::uint32_t first,
                   std::uint32_t last) {
    const std::uint32_t w = bitmap.width();
    // Plane rows are packed at y * width with no padding. The bitmap's own rows are reached
    // through row(y) instead.
    for (std::uint32_t y = first; y < last; ++y)
        HWY_DYNAMIC_DISPATCH(FillGrayRow)(bitmap.row(y), plane + std::size_t{y} * w, w);
}

// Four tables, so that runs of one level do not wait on their own counter.
void countLevels(std::array<std::uint32_t, 256>& hist, const std::uint8_t* levels, std::size_t n) {
    std::array<std::array<std::uint32_t, 256>, 4> part{};
    std::size_t i = 0;
    // Eight levels are read per step as one 64-bit word, copied with memcpy so no unaligned load
    // is made. Byte order does not matter, because every byte is counted.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, levels + i, 8);
        ++part[0][v & 0xff];
        ++part[1][(v >> 8) & 0xff];
        ++part[2][(v >> 16) & 0xff];
        ++part[3][(v >> 24) & 0xff];
        ++part[0][(v >> 32) & 0xff];
        ++part[1][(v >> 40) & 0xff];
        ++part[2][(v >> 48) & 0xff];
        ++part[3][v >> 56];
    }
    for (; i < n; ++i)
        ++part[0][levels[i]];
    // The four tables are added into hist, not written over it, so the caller must clear hist
    // first.
    for (int level = 0; level < 256; ++level)
        hist[level] += part[0][level] + part[1][level] + part[2][level] + part[3][level];
}

} // namespace vistrel
#endif
