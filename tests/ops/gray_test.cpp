/*
 * Checks convertToGray in three ways: against fixed expected levels, against the extent it is
 * given, and against test::convertToGrayReference on random pictures for each SIMD target. The
 * fixed cases go through one row built by caseRow, so all of them are converted in a single call,
 * as a vectorised path would see them. Random pictures are compared whole through
 * test::sameAsReference. An extent larger than the store is clipped to it. A smaller extent leaves
 * the rest untouched, and a zero extent or an empty store changes nothing.
 */
#include "ops/gray.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

#include "ops/reference/references.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

struct GrayCase {
    std::uint8_t r, g, b;
    std::uint8_t average, weighted;
};

// Each case gives the expected level for both methods, and both are truncated. For (200, 100, 50)
// the average is 350 / 3 = 116.67, so 116. The weighted level, with the weights of
// convertToGrayReference, is (6000 + 5900 + 550) / 100 = 124. (255, 255, 254) and (0, 0, 1) sit
// just below a step, so rounding instead of truncating would show.
constexpr GrayCase kGrayCases[] = {
    {255, 0, 0, 85, 76},      {0, 255, 0, 85, 150},      {0, 0, 255, 85, 28},
    {200, 100, 50, 116, 124}, {255, 255, 254, 254, 254}, {255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0},          {1, 1, 1, 1, 1},           {0, 0, 1, 0, 0},
};

// One row holding every case, converted as a whole.
Bitmap caseRow() {
    constexpr auto n = static_cast<std::uint32_t>(std::size(kGrayCases));
    Bitmap row(n, 1);
    for (std::uint32_t x = 0; x < n; ++x)
        test::setPixel(row, x, 0, kGrayCases[x].r, kGrayCases[x].g, kGrayCases[x].b);
    return row;
}

// All three channels must carry the same level; the coordinates go into each failure message.
void expectGray(const Cimg& img, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
    EXPECT_EQ(img.GetR(x, y), v) << "at (" << x << ", " << y << ")";
    EXPECT_EQ(img.GetG(x, y), v) << "at (" << x << ", " << y << ")";
    EXPECT_EQ(img.GetB(x, y), v) << "at (" << x << ", " << y << ")";
}

TEST(ConvertToGray, AverageAndWeightedTruncate) {
    for (GrayMethod method : {GrayMethod::Average, GrayMethod::Weighted}) {
        Cimg img;
        test::fill(img, caseRow());
        // The width comes from the store and the height is 1, the single row that caseRow built.
        convertToGray(img, img.GetWidth(), 1, method);
        for (std::uint32_t x = 0; x < std::size(kGrayCases); ++x) {
            const GrayCase& c = kGrayCases[x];
            SCOPED_TRACE(testing::Message()
                         << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")");
            expectGray(img, x, 0, method == GrayMethod::Average ? c.average : c.weighted);
        }
    }
}

TEST(ConvertToGray, ExtentLargerThanTheStoreConvertsTheWholeStore) {
    Cimg img;
    test::fill(img, test::solid(3, 2, 200, 100, 50));
    // The 3 x 2 store is far inside the 50 x 40 extent. Every pixel must still come out at 124,
    // with no pixel beyond the store touched.
    convertToGray(img, 50, 40, GrayMethod::Weighted);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            expectGray(img, x, y, 124);
}

TEST(ConvertToGray, ExtentSmallerThanTheStoreLeavesTheRestAlone) {
    Cimg img;
    test::fill(img, test::solid(4, 3, 200, 100, 50));
    // Only (0, 0) and (1, 0) lie inside the 2 x 1 extent and become 116; every other pixel keeps
    // 200, 100, 50.
    convertToGray(img, 2, 1, GrayMethod::Average);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << "at (" << x << ", " << y << ")");
            const bool converted = x < 2 && y < 1;
            EXPECT_EQ(img.GetR(x, y), converted ? 116 : 200);
            EXPECT_EQ(img.GetG(x, y), converted ? 116 : 100);
            EXPECT_EQ(img.GetB(x, y), converted ? 116 : 50);
        }
    }
}

TEST(ConvertToGray, EmptyStoreOrExtentChangesNothing) {
    Cimg empty;
    convertToGray(empty, 10, 10, GrayMethod::Weighted);
    // An empty store has no bitmap to convert, and none may be made for it.
    EXPECT_EQ(empty.bitmap(), nullptr);

    Cimg img;
    test::fill(img, test::solid(3, 3, 200, 100, 50));
    const Bitmap before = *img.bitmap();
    // A zero width and a zero height each count as no extent, whichever method is used.
    convertToGray(img, 0, 3, GrayMethod::Weighted);
    convertToGray(img, 3, 0, GrayMethod::Average);
    EXPECT_TRUE(img.bitmap()->samePixels(before));
}

// Every vector width, rows shorter and longer than a vector and not a
// multiple of one, single rows and columns, extents around the store's.
TEST(ConvertToGray, MatchesTheReferenceOnRandomImages) {
    struct Extent {
        std::int64_t dw, dh;
    };
    // Deltas are added to the picture's size and clamped at zero. For 7 x 5, {-2, -1} gives 5 x 4.
    // For 1 x 1, {-2, -1} gives 0 x 0 and {4, -3} gives 5 x 0.
    constexpr Extent kExtents[] = {{0, 0}, {5, 3}, {-2, -1}, {4, -3}, {-3, 6}};
    test::forEachSimdTarget([&] {
        // The seed restarts for each SIMD target, so every target sees the same pictures. It keeps
        // counting across sizes and extents, so no two cases share a picture.
        std::uint32_t seed = 1;
        for (auto [w, h] : {std::pair{1u, 1u},
                            {7u, 5u},
                            {33u, 17u},
                            {64u, 3u},
                            {1u, 9u},
                            {130u, 1u},
                            {97u, 6u},
                            {200u, 2u}}) {
            for (const Extent& e : kExtents) {
                for (GrayMethod method : {GrayMethod::Average, GrayMethod::Weighted}) {
                    // The sum is formed in 64-bit signed values so that w plus a negative delta
                    // cannot wrap around as unsigned before the clamp.
                    const auto ew = static_cast<std::uint32_t>(std::max<std::int64_t>(0, w + e.dw));
                    const auto eh = static_cast<std::uint32_t>(std::max<std::int64_t>(0, h + e.dh));
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " extent " << ew << "x"
                                                    << eh << " seed " << seed);
                    EXPECT_TRUE(test::sameAsReference(
                        test::randomPicture(w, h, seed++),
                        [&](Cimg& img) { convertToGray(img, ew, eh, method); },
                        [&](Cimg& img) { test::convertToGrayReference(img, ew, eh, method); }));
                }
            }
        }
    });
}

} // namespace
} // namespace vistrel
