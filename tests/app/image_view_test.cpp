#include "app/image_view.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace vistrel {
namespace {

QImage qtShrunk(const Bitmap& bitmap, QSize size) {
    const QImage view(bitmap.bits(), static_cast<int>(bitmap.width()),
                      static_cast<int>(bitmap.height()),
                      static_cast<qsizetype>(bitmap.bytesPerLine()), QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// Qt's own area-averaging shrink is the look the display copy keeps.
TEST(DisplayCopyTest, LooksLikeQtsSmoothShrink) {
    const struct {
        std::uint32_t width, height;
        QSize size;
    } cases[] = {
        {600, 400, {517, 344}},
        {1000, 30, {517, 15}},
        {97, 500, {72, 361}},
        {40, 30, {40, 30}},
    };
    for (const auto& c : cases) {
        const Bitmap bitmap = test::randomPicture(c.width, c.height, c.width);
        const QImage copy = displayCopy(bitmap, c.size);
        ASSERT_EQ(copy.size(), c.size);
        EXPECT_LE(largestDifference(copy, qtShrunk(bitmap, c.size)), 2) << c.width;
    }
}

TEST(DisplayCopyTest, AOnePixelLineStaysVisible) {
    Bitmap bitmap = test::solid(6000, 40, 255, 255, 255);
    for (std::uint32_t y = 0; y < 40; ++y)
        test::setPixel(bitmap, 3001, y, 0, 0, 0);
    const QImage copy = displayCopy(bitmap, QSize(517, 3));
    int darkest = 255;
    for (int x = 0; x < copy.width(); ++x)
        darkest = std::min(darkest, qRed(copy.pixel(x, 1)));
    EXPECT_LT(darkest, 255);
    EXPECT_GT(darkest, 200);
    EXPECT_EQ(qRed(copy.pixel(0, 1)), 255);
}

TEST(DisplayCopyTest, OwnSizeIsAnExactCopy) {
    const Bitmap bitmap = test::randomPicture(7, 5, 3);
    const QImage copy = displayCopy(bitmap, QSize(7, 5));
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 7; ++x) {
            const std::uint8_t* p = bitmap.row(y) + x * 3;
            EXPECT_EQ(copy.pixel(static_cast<int>(x), static_cast<int>(y)), qRgb(p[2], p[1], p[0]));
        }
    }
}

} // namespace
} // namespace vistrel
