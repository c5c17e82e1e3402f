/*
 * Checks movingAverage, which turns each interior pixel of the given extent gray with a 5 x 5
 * window average and leaves a two-pixel frame alone. Black pictures with white dots give expected
 * levels that are easy to work out by hand. Random pictures are compared with
 * test::movingAverageReference for each SIMD target, over extents smaller and larger than the
 * store. The expected values show three things: every average is taken from the unfiltered image,
 * parts of the window beyond the store count as zero, and results are truncated.
 */
#include "ops/moving_average.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

#include "ops/reference/references.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

Bitmap blackWithBright(std::uint32_t width, std::uint32_t height,
                       std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> bright) {
    Bitmap bitmap = test::solid(width, height, 0, 0, 0);
    for (const auto& [x, y] : bright)
        test::setPixel(bitmap, x, y, 255, 255, 255);
    return bitmap;
}

class MovingAverageLevels : public testing::Test {
protected:
    // Every pixel of the store gray at expected(x, y).
    template <typename Expected> void expectLevels(Expected expected) {
        for (std::uint32_t y = 0; y < img.GetHeight(); ++y) {
            for (std::uint32_t x = 0; x < img.GetWidth(); ++x) {
                const int v = expected(x, y);
                ASSERT_EQ(img.GetR(x, y), v) << "at (" << x << ", " << y << ")";
                ASSERT_EQ(img.GetG(x, y), v) << "at (" << x << ", " << y << ")";
                ASSERT_EQ(img.GetB(x, y), v) << "at (" << x << ", " << y << ")";
            }
        }
    }

    Cimg img;
};

// True when two coordinates are at most 2 apart, that is, when one lies in the 5 x 5 window
// centred on the other.
bool within2(std::uint32_t a, std::uint32_t b) {
    return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= 2;
}

TEST_F(MovingAverageLevels, SinglePixelSpreadsOverItsFiveByFive) {
    test::fill(img, blackWithBright(13, 12, {{6, 5}}));
    movingAverage(img, 13, 12);
    // The single 255 contributes 255 / 25 = 10.2, truncated to 10, to each of the 25 windows that
    // contain it; every other pixel averages only zeros.
    expectLevels([](auto x, auto y) { return within2(x, 6) && within2(y, 5) ? 10 : 0; });
}

TEST_F(MovingAverageLevels, EveryAverageComesFromTheUnfilteredImage) {
    test::fill(img, blackWithBright(14, 13, {{6, 6}, {7, 6}}));
    movingAverage(img, 14, 13);
    expectLevels([](auto x, auto y) {
        if (!within2(y, 6))
            return 0;
        // The two windows overlap in columns 5..8 and give 20 there. If an average read an
        // already-filtered neighbour, the 10s written for the first dot would leak into the second
        // dot's windows.
        return (within2(x, 6) ? 10 : 0) + (within2(x, 7) ? 10 : 0);
    });
}

TEST_F(MovingAverageLevels, ExtentLargerThanTheStoreAveragesInZeros) {
    test::fill(img, test::solid(8, 8, 255, 255, 255));
    movingAverage(img, 10, 10);
    // 255 times the number of the window's pixels inside the store, over 25.
    expectLevels([](auto x, auto y) {
        if (x < 2 || y < 2)
            return 255;
        // Extent columns 8 and 9 lie outside the store and add nothing. At x = 6 the window covers
        // 8 - 6 + 2 = 4 columns of the store, at x = 7 it covers 3, and further left it covers all
        // 5.
        const int columns = std::min(5, 8 - static_cast<int>(x) + 2);
        const int rows = std::min(5, 8 - static_cast<int>(y) + 2);
        return 255 * columns * rows / 25;
    });
    // At (6, 5), 4 columns times 5 rows give 255 · 20 / 25 = 204.
    EXPECT_EQ(img.GetR(6, 5), 204);
    // At (7, 7), 3 columns times 3 rows give 2295 / 25 = 91.8, which truncates to 91.
    EXPECT_EQ(img.GetR(7, 7), 91);
}

TEST_F(MovingAverageLevels, ExtentSmallerThanTheStoreFiltersOnlyItsInterior) {
    test::fill(img, blackWithBright(12, 10, {{4, 3}}));
    movingAverage(img, 8, 7);
    // Interior of 8 x 7: columns 2..5, rows 2..4.
    expectLevels([](auto x, auto y) {
        if (x >= 2 && x < 6 && y >= 2 && y < 5)
            return 10;
        return x == 4 && y == 3 ? 255 : 0;
    });
}

TEST(MovingAverage, FiveByFiveWritesOnlyTheTruncatedCentre) {
    Cimg img;
    Bitmap bitmap = test::solid(5, 5, 128, 128, 128);
    test::setPixel(bitmap, 0, 0, 127, 127, 127); // 24 x 128 + 127 = 3199
    test::fill(img, bitmap);
    movingAverage(img, 5, 5);
    // Only the centre is interior in a 5 x 5 store. Its window sums to 3199, and 3199 / 25 =
    // 127.96 truncates to 127.
    test::setPixel(bitmap, 2, 2, 127, 127, 127);
    EXPECT_TRUE(img.bitmap()->samePixels(bitmap));
}

TEST(MovingAverage, LeavesImagesWithoutInteriorAndUniformImagesUnchanged) {
    struct Case {
        Bitmap bitmap;
        const char* name;
    };
    // A side shorter than 5 leaves no interior, so nothing changes. A uniform picture averages to
    // its own level, 0, 77 or 255, so it does not change either.
    const Case kCases[] = {
        {test::randomPicture(4, 100, 7), "4 x 100"},
        {test::randomPicture(100, 4, 8), "100 x 4"},
        {test::randomPicture(1, 1, 9), "1 x 1"},
        {test::solid(9, 8, 0, 0, 0), "uniform 0"},
        {test::solid(9, 8, 77, 77, 77), "uniform 77"},
        {test::solid(9, 8, 255, 255, 255), "uniform 255"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Cimg img;
        test::fill(img, c.bitmap);
        movingAverage(img, c.bitmap.width(), c.bitmap.height());
        EXPECT_TRUE(img.bitmap()->samePixels(c.bitmap));
    }
}

TEST(MovingAverage, BorderKeepsItsColourAndTheInteriorTurnsGrayFromRed) {
    Cimg img;
    Bitmap bitmap = test::randomPicture(11, 10, 42);
    for (std::uint32_t y = 2; y < 8; ++y)
        for (std::uint32_t x = 2; x < 9; ++x)
            test::setPixel(bitmap, x, y, 200, 10, 30);
    test::fill(img, bitmap);
    movingAverage(img, 11, 10);
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 11; ++x) {
            SCOPED_TRACE(testing::Message() << "at (" << x << ", " << y << ")");
            // In the 11 x 10 store, the interior is columns 2..8 and rows 2..7; everything else is
            // the untouched two-pixel frame.
            const bool border = x < 2 || x >= 9 || y < 2 || y >= 8;
            if (border) {
                // The bytes of a pixel are stored in the order blue, green, red.
                const std::uint8_t* p = bitmap.row(y) + x * 3;
                EXPECT_EQ(img.GetB(x, y), p[0]);
                EXPECT_EQ(img.GetG(x, y), p[1]);
                EXPECT_EQ(img.GetR(x, y), p[2]);
            } else {
                EXPECT_EQ(img.GetG(x, y), img.GetR(x, y));
                EXPECT_EQ(img.GetB(x, y), img.GetR(x, y));
            }
        }
    }
    // This pixel's window lies wholly in the coloured block.
    EXPECT_EQ(img.GetR(5, 5), 200);
    // The gray level follows red alone: blue was 30 here but comes out at 200.
    EXPECT_EQ(img.GetB(5, 5), 200);
}

TEST(MovingAverage, EmptyStoreIsLeftAlone) {
    Cimg img;
    movingAverage(img, 20, 20);
    EXPECT_EQ(img.bitmap(), nullptr);
}

TEST(MovingAverage, MatchesTheReferenceOnRandomImages) {
    struct Extent {
        std::int64_t dw, dh;
    };
    // The extents go from the store's own size to smaller, larger, and mixed in both directions.
    // Some of them, such as {-6, 9} on small pictures, clamp the width to zero.
    constexpr Extent kExtents[] = {{0, 0}, {3, 2}, {1, 40}, {-3, -2}, {-1, 0}, {5, -4}, {-6, 9}};
    test::forEachSimdTarget([&] {
        std::uint32_t seed = 1000;
        for (auto [w, h] : {std::pair{1u, 1u},
                            {5u, 5u},
                            {6u, 9u},
                            {17u, 13u},
                            {64u, 48u},
                            {101u, 7u},
                            {3u, 30u},
                            {1u, 9u},
                            {9u, 1u},
                            {200u, 8u},
                            {133u, 6u}}) {
            for (const Extent& e : kExtents) {
                const auto ew = static_cast<std::uint32_t>(std::max<std::int64_t>(0, w + e.dw));
                const auto eh = static_cast<std::uint32_t>(std::max<std::int64_t>(0, h + e.dh));
                SCOPED_TRACE(testing::Message()
                             << w << "x" << h << " extent " << ew << "x" << eh << " seed " << seed);
                EXPECT_TRUE(test::sameAsReference(
                    test::randomPicture(w, h, seed++),
                    [&](Cimg& img) { movingAverage(img, ew, eh); },
                    [&](Cimg& img) { test::movingAverageReference(img, ew, eh); }));
            }
        }
    });
}

TEST(MovingAverage, BrightestWindowsGiveTheExactMean) {
    // Sums near the top of their range, where a rounding error of the
    // division would show first.
    Cimg img;
    // Every third pixel of the top row is 254 and the rest are 255. The window sums stay within a
    // few units of the maximum of 25 · 255 = 6375.
    Bitmap bitmap = test::solid(70, 5, 255, 255, 255);
    for (std::uint32_t x = 0; x < 70; x += 3)
        test::setPixel(bitmap, x, 0, 254, 254, 254);
    test::fill(img, bitmap);
    Cimg reference;
    test::fill(reference, bitmap);
    movingAverage(img, 70, 5);
    test::movingAverageReference(reference, 70, 5);
    EXPECT_TRUE(img.bitmap()->samePixels(*reference.bitmap()));
}

} // namespace
} // namespace vistrel
