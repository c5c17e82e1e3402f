/*
 * Checks the pixel buffer type: rows padded to four bytes, scan-line bounds and the error they
 * raise, deep copies, refusal of oversized sizes, and that an uninitialised allocation over reused
 * pixel memory still zeroes the padding of each row.
 */
#include "image/bitmap.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace vistrel {
namespace {

// Three bytes a pixel, rounded up to a multiple of four: 1 pixel is 3 bytes and becomes 4, 4
// pixels are exactly 12, and 5 pixels are 15 and become 16.
TEST(Bitmap, RowsArePaddedToFourBytes) {
    EXPECT_EQ(Bitmap(1, 1).bytesPerLine(), 4u);
    EXPECT_EQ(Bitmap(4, 1).bytesPerLine(), 12u);
    EXPECT_EQ(Bitmap(5, 2).bytesPerLine(), 16u);
}

TEST(Bitmap, ScanLineRefusesRowsOutsideTheBitmap) {
    Bitmap bitmap(3, 2);
    EXPECT_NO_THROW(bitmap.scanLine(1));
    try {
        bitmap.scanLine(2);
        FAIL() << "row 2 of 2 was handed out";
    } catch (const ScanLineError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("スキャンライン のインデックスが範囲を越えました"));
    }
    EXPECT_THROW(Bitmap().scanLine(0), ScanLineError);
}

TEST(Bitmap, CopiesAreDeep) {
    Bitmap a = test::solid(2, 2, 10, 20, 30);
    Bitmap b = a;
    test::setPixel(b, 0, 0, 1, 2, 3);
    EXPECT_EQ(a.scanLine(0)[2], 10);
    EXPECT_FALSE(a.samePixels(b));
}

TEST(Bitmap, RefusesAbsurdSizes) {
    EXPECT_THROW(Bitmap(1u << 20, 1u << 20), Error);
    EXPECT_TRUE(Bitmap(0, 5).isEmpty());
}

// Large enough for a mapping of its own, which pixel memory keeps for reuse.
constexpr std::size_t kLarge = std::size_t{3} << 20;

// The dirty bitmap fills its memory with 0xff and frees it, so forOverwrite can get those bytes
// back; byte 15 of each 16-byte row is padding and must read zero. kHeight is 196,608 rows,
// checked every 997th and at the last.
TEST(Bitmap, ForOverwriteStillPadsRowsWithZero) {
    const PixelMemoryReuse reuse;
    constexpr std::uint32_t kWidth = 5; // 15 bytes of pixels, 16 a row
    constexpr std::uint32_t kHeight = kLarge / 16;
    {
        Bitmap dirty(kWidth, kHeight);
        std::memset(dirty.bits(), 0xff, dirty.sizeInBytes());
    }
    const Bitmap bitmap = Bitmap::forOverwrite(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; y += 997)
        EXPECT_EQ(bitmap.row(y)[15], 0) << y;
    EXPECT_EQ(bitmap.row(kHeight - 1)[15], 0);
}

} // namespace
} // namespace vistrel
