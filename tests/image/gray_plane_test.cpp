/*
 * Checks two helpers of the gray conversion: each DivideByConstant against plain division over its
 * whole range, and fillGrayPlane with countLevels against a plain per-pixel loop, repeated under
 * each SIMD target the test support runs.
 */
#include "image/gray_plane.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/divide_by_constant.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

TEST(DivideByConstant, ExactForEveryValueInItsRange) {
    for (const DivideByConstant& d : {kDivideBy3, kDivideBy25, kDivideBy100}) {
        SCOPED_TRACE(testing::Message() << "divisor " << d.divisor);
        // Every x from 0 through d.max must divide exactly as x / d.divisor does.
        for (std::uint32_t x = 0; x <= d.max; ++x)
            ASSERT_EQ(d(x), x / d.divisor) << x;
    }
}

TEST(GrayPlane, MatchesAPlainLoopAndItsCount) {
    test::forEachSimdTarget([] {
        std::uint32_t seed = 300;
        for (auto [w, h] : {std::pair{1u, 1u}, {1u, 7u}, {150u, 1u}, {64u, 5u}, {97u, 13u}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const Bitmap picture = test::randomPicture(w, h, seed++);
            // One extra byte set to 77 past the w*h pixels catches a write beyond the plane.
            std::vector<std::uint8_t> plane(std::size_t{w} * h + 1, 77);
            fillGrayPlane(picture, plane.data());
            std::array<std::uint32_t, 256> hist{};
            hist[9] = 5; // counts add to what is there
            // Counts only the w*h pixel bytes, leaving the guard byte out.
            countLevels(hist, plane.data(), plane.size() - 1);

            std::array<std::uint32_t, 256> expectedHist{};
            expectedHist[9] = 5;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = picture.row(y) + x * 3;
                    const auto level =
                        static_cast<std::uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
                    ASSERT_EQ(plane[std::size_t{y} * w + x], level) << x << ", " << y;
                    ++expectedHist[level];
                }
            }
            EXPECT_EQ(plane.back(), 77);
            EXPECT_EQ(hist, expectedHist);
        }
    });
}

} // namespace
} // namespace vistrel
