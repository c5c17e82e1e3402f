/*
 * Checks binary::isBinary, which accepts a bitmap only when every pixel is 0 in all three bytes or
 * 255 in all three bytes. Also checks binary::turnsWhite, a strict greater-than comparison of a
 * level against a threshold.
 */
#include "ops/binary.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Every pixel takes three bytes, so writing width * 3 bytes per row sets every pixel to a gray of
// the given level.
Bitmap filled(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 3; ++x)
            bitmap.row(y)[x] = level;
    return bitmap;
}

TEST(Binary, APictureIsBinaryWhenEveryPixelIsBlackOrWhiteInAllThreeBytes) {
    struct Case {
        const char* what;
        std::uint32_t x, y;
        std::uint8_t b, g, r;
        bool binary;
    };
    const Case cases[] = {
        {"black", 5, 2, 0, 0, 0, true},
        {"white", 5, 2, 255, 255, 255, true},
        {"a mark left by tracing", 5, 2, 128, 128, 128, false},
        {"blue alone white", 0, 0, 255, 0, 0, false},
        {"red alone white, last pixel", 16, 2, 0, 0, 255, false},
        {"gray one", 16, 0, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        Bitmap bitmap = filled(17, 3, 255);
        // The bytes are in blue, green, red order at offset 3x. One pixel of an otherwise white
        // picture is changed, so only that pixel can decide the result.
        std::uint8_t* p = bitmap.row(c.y) + 3 * c.x;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        EXPECT_EQ(binary::isBinary(bitmap), c.binary) << c.what;
    }
    EXPECT_TRUE(binary::isBinary(filled(17, 3, 0)));
    // A bitmap with no pixels counts as binary.
    EXPECT_TRUE(binary::isBinary(Bitmap{}));
}

TEST(Binary, TurnsWhiteOnlyAboveTheThreshold) {
    EXPECT_FALSE(binary::turnsWhite(100, 100));
    EXPECT_TRUE(binary::turnsWhite(101, 100));
    // Level 0 turns white against threshold -1, because 0 > -1.
    EXPECT_TRUE(binary::turnsWhite(0, -1));
    EXPECT_FALSE(binary::turnsWhite(255, 255));
}

} // namespace
} // namespace vistrel
