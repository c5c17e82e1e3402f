/*
 * Checks histogramHeights, which gives one bar height for each gray level 0..255, scaled so the
 * most frequent level reaches the view height. Pictures are gray, either solid or a single row
 * that fillLevels builds from counts per level. The expected heights show two things: division by
 * the largest count truncates, and the count times height product is formed without 32-bit
 * overflow. A missing store or a view height of zero or less gives all zeros.
 */
#include "ops/histogram.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace vistrel {
namespace {

constexpr std::int32_t kViewHeight = 185;

// A one-row store with `count` pixels of each listed gray level.
void fillLevels(Cimg& img, std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> levels) {
    // The row is exactly as wide as the sum of the counts, so every pixel belongs to one listed
    // level.
    std::uint32_t width = 0;
    for (const auto& [level, count] : levels)
        width += count;
    Bitmap row(width, 1);
    std::uint32_t x = 0;
    for (const auto& [level, count] : levels)
        for (std::uint32_t i = 0; i < count; ++i, ++x)
            test::setPixel(row, x, 0, level, level, level);
    test::fill(img, std::move(row));
}

TEST(HistogramHeights, OneLevelStandsAtFullHeight) {
    Cimg img;
    test::fill(img, test::solid(7, 3, 90, 90, 90));
    const HistogramHeights heights = histogramHeights(img, kViewHeight);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(heights[i], i == 90 ? kViewHeight : 0) << "level " << i;
}

TEST(HistogramHeights, ScaledAgainstTheLargestCountAndTruncated) {
    struct Case {
        const char* name;
        std::uint32_t largest, other;
        std::int32_t otherHeight;
    };
    // Worked values with a view height of 185. Two thirds: 2 · 185 / 3 = 370 / 3 gives 123.
    // Exactly 1/185: 1 · 185 / 185 = 1. Below it: 185 / 186 truncates to 0.
    constexpr Case kCases[] = {
        {"tie for the largest", 40, 40, kViewHeight},
        {"two thirds", 3, 2, 123},
        {"exactly 1/185 of the largest", 185, 1, 1},
        {"below 1/185 of the largest", 186, 1, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Cimg img;
        fillLevels(img, {{200, c.largest}, {50, c.other}});
        const HistogramHeights heights = histogramHeights(img, kViewHeight);
        EXPECT_EQ(heights[200], kViewHeight);
        EXPECT_EQ(heights[50], c.otherHeight);
    }
}

TEST(HistogramHeights, ProductIsFormedIn64Bits) {
    Cimg img;
    fillLevels(img, {{10, 8}, {20, 7}});
    // 7 · 2^30 exceeds 32 bits, so the expected 7 · 2^30 / 8 = 7 · 2^27 comes out only if count
    // times height is formed in 64 bits.
    const HistogramHeights heights = histogramHeights(img, 1 << 30);
    EXPECT_EQ(heights[10], 1 << 30);
    EXPECT_EQ(heights[20], 7 * (1 << 27));
}

TEST(HistogramHeights, AllZeroWithoutAHistogramOrAView) {
    const HistogramHeights none{};
    Cimg empty;
    EXPECT_EQ(histogramHeights(empty, kViewHeight), none);

    Cimg img;
    test::fill(img, test::solid(2, 2, 90, 90, 90));
    EXPECT_EQ(histogramHeights(img, 0), none);
    EXPECT_EQ(histogramHeights(img, -5), none);
}

} // namespace
} // namespace vistrel
