/*
 * Checks that binarize makes each pixel pure white (255 in all three bytes) where its blue byte is
 * strictly above the threshold, and pure black elsewhere. The cases are a full level ramp against
 * extreme thresholds, colour pixels where only blue may decide, and an empty store. Random
 * pictures are also compared with a plain reference on each SIMD target, and a large picture is
 * split across two threads.
 */
#include "ops/binarize.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ops/reference/references.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

// Every level once, pixel x holding (x, x, x).
Bitmap ramp() {
    // One row of 256 pixels holds each level exactly once, so a single threshold exercises every
    // possible outcome of the comparison.
    Bitmap bitmap(256, 1);
    for (std::uint32_t x = 0; x < 256; ++x) {
        const auto v = static_cast<std::uint8_t>(x);
        test::setPixel(bitmap, x, 0, v, v, v);
    }
    return bitmap;
}

TEST(Binarize, WhiteExactlyWhereBlueExceedsTheThreshold) {
    // Thresholds below 0 must turn every level white, and thresholds of 255 or more must turn
    // every level black; the int32 extremes test the comparison at the ends of its range.
    constexpr std::int32_t kThresholds[] = {
        std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 127, 180, 254, 255, 256,
        std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t t : kThresholds) {
        SCOPED_TRACE(testing::Message() << "threshold " << t);
        Cimg img;
        test::fill(img, ramp());
        binarize(img, t);
        for (std::uint32_t x = 0; x < 256; ++x) {
            // The comparison is strict: with t = 127, level 127 stays black and level 128 turns
            // white.
            const std::uint8_t expected = std::int32_t(x) > t ? 255 : 0;
            ASSERT_EQ(img.GetR(x, 0), expected) << "level " << x;
            ASSERT_EQ(img.GetG(x, 0), expected) << "level " << x;
            ASSERT_EQ(img.GetB(x, 0), expected) << "level " << x;
        }
    }
}

TEST(Binarize, OnlyTheBlueByteDecides) {
    struct Case {
        std::uint8_t r, g, b;
        std::int32_t threshold;
        std::uint8_t expected;
    };
    // Red and green at 255 never whiten a pixel whose blue byte is 0. Blue 255 against threshold
    // 255 stays black, because 255 > 255 fails; 100 against 100 is black and 101 against 100 is
    // white.
    constexpr Case kCases[] = {
        {255, 0, 0, 0, 0},    {255, 0, 0, 128, 0},   {255, 0, 0, 255, 0},   {255, 255, 0, 0, 0},
        {0, 0, 255, -1, 255}, {0, 0, 255, 0, 255},   {0, 0, 255, 254, 255}, {0, 0, 255, 255, 0},
        {0, 0, 100, 100, 0},  {0, 0, 101, 100, 255},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b}
                                        << ") against " << c.threshold);
        Cimg img;
        test::fill(img, test::solid(2, 2, c.r, c.g, c.b));
        binarize(img, c.threshold);
        // In rowsOf, '.' stands for white and '#' for black, so a nonzero expected level means two
        // white rows.
        EXPECT_EQ(test::rowsOf(img), (c.expected ? std::vector<std::string>{"..", ".."}
                                                 : std::vector<std::string>{"##", "##"}));
        EXPECT_EQ(img.GetG(1, 1), c.expected);
        EXPECT_EQ(img.GetB(1, 1), c.expected);
    }
}

TEST(Binarize, EmptyStoreIsLeftAlone) {
    Cimg img;
    binarize(img, 100);
    // Binarizing a store that holds no bitmap must not create one.
    EXPECT_EQ(img.bitmap(), nullptr);
}

TEST(Binarize, MatchesTheReferenceOnRandomImages) {
    test::forEachSimdTarget([] {
        std::uint32_t seed = 100;
        // The sizes cover a single pixel, a single column, a single row and widths that are not
        // multiples of common vector lengths. The seed rises with each case, so every picture
        // differs yet can be reproduced.
        for (auto [w, h] : {std::pair{1u, 1u},
                            {5u, 9u},
                            {31u, 7u},
                            {64u, 64u},
                            {1u, 9u},
                            {130u, 1u},
                            {97u, 6u}}) {
            for (std::int32_t t : {-5, -1, 0, 37, 128, 200, 254, 255, 1000}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " threshold " << t);
                EXPECT_TRUE(test::sameAsReference(
                    test::randomPicture(w, h, seed++), [&](Cimg& img) { binarize(img, t); },
                    [&](Cimg& img) { test::binarizeReference(img, t); }));
            }
        }
    });
}

// Large enough for two threads, each taking half the rows.
TEST(Binarize, HalvesOnTwoThreadsMatchTheReferenceInAndOutOfPlace) {
    // The row count is odd, so the two halves cannot be equal.
    const Bitmap picture = test::randomPicture(2048, 2049, 7);
    for (const bool held : {false, true}) {
        Cimg img;
        test::fill(img, picture);
        // When held is true, a second owner of the bitmap stays alive across the call; the test
        // name pairs the two settings with in-place and out-of-place work. Only img's resulting
        // pixels are compared.
        const auto holder = held ? img.sharedBitmap() : nullptr;
        binarize(img, 99, Cores::All);
        Cimg expected;
        test::fill(expected, picture);
        test::binarizeReference(expected, 99);
        EXPECT_TRUE(img.bitmap()->samePixels(*expected.bitmap())) << held;
    }
}

} // namespace
} // namespace vistrel
