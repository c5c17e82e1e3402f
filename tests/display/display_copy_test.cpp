/*
 * Checks the shrinking used for the screen and the status readouts. displayCopy is compared
 * loosely with Qt's smooth scaling, and exactly with plainAreaMean, an integer area mean, on every
 * instruction set and with one or two threads. halved, the pyramid's step, is compared with
 * plainHalved, a 2×2 rounded mean, and repeated halving is checked level by level. pixelReadout
 * and zoomReadout are checked on fixed values.
 */
#include "display/display_copy.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "display/pyramid.h"
#include "display/readout.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

using test::largestDifference;

// Wraps the bitmap's rows as a BGR888 image without copying, so the bitmap must outlive the view;
// the conversion makes an owned RGB32 image before Qt's smooth scale.
QImage qtShrunk(const Bitmap& bitmap, QSize size) {
    const QImage view(bitmap.bits(), static_cast<int>(bitmap.width()),
                      static_cast<int>(bitmap.height()),
                      static_cast<qsizetype>(bitmap.bytesPerLine()), QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Each pixel takes three bytes in blue, green, red order, so x is scaled by 3 and the bytes are
// reversed into qRgb.
QRgb rgbOf(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(y)) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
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
        // Qt's shrink is a reference for the look only, so up to 2 levels of difference per
        // channel are allowed.
        EXPECT_LE(largestDifference(copy, qtShrunk(bitmap, c.size)), 2) << c.width;
    }
}

TEST(DisplayCopyTest, AOnePixelLineStaysVisible) {
    // 6000 columns shrink to 517, about 11.6 source columns per target pixel, so one black column
    // can pull a target pixel down only about a twelfth: roughly 255 × (1 − 1/11.6) ≈ 233, between
    // the 200 and 255 bounds.
    Bitmap bitmap = test::solid(6000, 40, 255, 255, 255);
    for (std::uint32_t y = 0; y < 40; ++y)
        test::setPixel(bitmap, 3001, y, 0, 0, 0);
    const QImage copy = displayCopy(bitmap, QSize(517, 3));
    int darkest = 255;
    for (int x = 0; x < copy.width(); ++x)
        darkest = std::min(darkest, qRed(copy.pixel(x, 1)));
    EXPECT_LT(darkest, 255);
    EXPECT_GT(darkest, 200);
    // The left edge is far from column 3001 and stays pure white.
    EXPECT_EQ(qRed(copy.pixel(0, 1)), 255);
}

// A large picture is copied on two threads at once; with one core, in one
// go. Both give the same copy.
TEST(DisplayCopyTest, TwoThreadsGiveWhatOneGives) {
    const Bitmap bitmap = test::randomPicture(2600, 1700, 6);
    for (const QSize size : {QSize(517, 338), QSize(301, 197)}) {
        const QImage twoThreads = displayCopy(bitmap, size);
        // Cores::One forces the single-pass path; the two copies must match bit for bit.
        EXPECT_EQ(twoThreads, displayCopy(bitmap, size, Cores::One)) << size.width();
    }
}

// The copy as its definition reads: each target pixel the mean of the
// source it covers, each source pixel weighted by the part of it covered,
// rounded half up; with both axes scaled by the other's length every part
// is a whole number.
QImage plainAreaMean(const Bitmap& bitmap, QSize size) {
    // Coordinates are scaled so that a target pixel is sw units wide and a source pixel tw units,
    // which makes every overlap an integer; e.g. 5 source to 2 target columns: target 0 spans
    // [0,5), the sources [0,2), [2,4), [4,6), with weights 2, 2 and 1.
    const std::uint64_t sw = bitmap.width();
    const std::uint64_t sh = bitmap.height();
    const auto tw = static_cast<std::uint64_t>(size.width());
    const auto th = static_cast<std::uint64_t>(size.height());
    const auto overlap = [](std::uint64_t a0, std::uint64_t a1, std::uint64_t b0,
                            std::uint64_t b1) -> std::uint64_t {
        const std::uint64_t low = std::max(a0, b0);
        const std::uint64_t high = std::min(a1, b1);
        return high > low ? high - low : 0;
    };
    QImage image(size, QImage::Format_RGB32);
    for (std::uint64_t ty = 0; ty < th; ++ty) {
        for (std::uint64_t tx = 0; tx < tw; ++tx) {
            std::uint64_t sum[3] = {0, 0, 0};
            // Starts at the first source row whose span can meet the target row and stops once a
            // source row begins at or past the target row's end.
            for (std::uint64_t sy = ty * sh / th; sy < sh && sy * th < (ty + 1) * sh; ++sy) {
                const std::uint64_t wy = overlap(ty * sh, (ty + 1) * sh, sy * th, (sy + 1) * th);
                for (std::uint64_t sx = tx * sw / tw; sx < sw && sx * tw < (tx + 1) * sw; ++sx) {
                    const std::uint64_t w =
                        wy * overlap(tx * sw, (tx + 1) * sw, sx * tw, (sx + 1) * tw);
                    const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(sy)) + 3 * sx;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += w * p[k];
                }
            }
            // Per axis the weights of one target pixel add up to the source length, so all of them
            // sum to sw·sh; adding half of that before dividing rounds half up.
            const std::uint64_t whole = sw * sh;
            const auto level = [whole](std::uint64_t v) {
                return static_cast<int>((v + whole / 2) / whole);
            };
            // sum holds blue, green and red in byte order, hence the reversed indices.
            image.setPixel(static_cast<int>(tx), static_cast<int>(ty),
                           qRgb(level(sum[2]), level(sum[1]), level(sum[0])));
        }
    }
    return image;
}

// Widths about a vector of bytes of every instruction set, and shrinks by
// whole and by odd factors, against the plain mean, exactly.
TEST(DisplayCopyTest, SameAsThePlainAreaMeanOnRandomPictures) {
    const struct {
        std::uint32_t width, height;
        QSize size;
    } cases[] = {
        {1, 1, {1, 1}},     {5, 3, {2, 1}},       {21, 9, {7, 3}}, {22, 8, {5, 8}},
        {43, 17, {11, 6}},  {47, 30, {46, 29}},   {64, 5, {1, 5}}, {129, 40, {37, 13}},
        {300, 7, {299, 2}}, {2601, 17, {997, 7}},
    };
    std::uint32_t seed = 70;
    test::forEachSimdTarget([&] {
        for (const auto& c : cases) {
            // Each case gets a fresh seed, so no two cases see the same picture.
            const Bitmap bitmap = test::randomPicture(c.width, c.height, ++seed);
            EXPECT_EQ(displayCopy(bitmap, c.size, Cores::One), plainAreaMean(bitmap, c.size))
                << c.width << "x" << c.height << " to " << c.size.width() << "x" << c.size.height();
        }
    });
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

TEST(PixelReadoutTest, NamesTheChannelsOrTheOneGrayValue) {
    Bitmap bitmap = test::solid(3, 2, 10, 20, 30);
    test::setPixel(bitmap, 2, 1, 77, 77, 77);
    // When R, G and B are equal the readout gives the single value, as at (2, 1); the zoom shows
    // 8.6% with one decimal and 3200% with none.
    EXPECT_EQ(pixelReadout(bitmap, {1, 0}), "X 1  Y 0    R 10  G 20  B 30");
    EXPECT_EQ(pixelReadout(bitmap, {2, 1}), "X 2  Y 1    77");
    EXPECT_EQ(zoomReadout(0.0862), "8.6%");
    EXPECT_EQ(zoomReadout(32), "3200%");
}

// Each pixel the rounded mean of the pixels it covers, counted one by one.
QImage plainHalved(const Bitmap& bitmap) {
    const auto width = static_cast<int>(bitmap.width());
    const auto height = static_cast<int>(bitmap.height());
    // Odd sizes round up, so the last column or row blocks cover one source pixel; n counts the
    // pixels actually covered, and (sum + n/2)/n rounds half up.
    QImage out((width + 1) / 2, (height + 1) / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int sy = 2 * y; sy < std::min(2 * y + 2, height); ++sy) {
                for (int sx = 2 * x; sx < std::min(2 * x + 2, width); ++sx) {
                    const QRgb p = rgbOf(bitmap, sx, sy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                    ++n;
                }
            }
            out.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return out;
}

// Turns a halved QImage back into a Bitmap so plainHalved can check the next level.
Bitmap bitmapOf(const QImage& image) {
    Bitmap bitmap(static_cast<std::uint32_t>(image.width()),
                  static_cast<std::uint32_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            test::setPixel(bitmap, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                           static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                           static_cast<std::uint8_t>(qBlue(p)));
        }
    }
    return bitmap;
}

// Widths about a vector of bytes of every instruction set, of bytes and of
// words, odd and even, against the plain mean, exactly; a level's own
// halving too.
TEST(PyramidTest, HalvingGivesThePlainMeanOnRandomPictures) {
    std::vector<QSize> sizes = {{1, 1},   {2, 2},    {3, 1},    {7, 5},   {64, 33}, {101, 2},
                                {65, 3},  {66, 2},   {127, 4},  {128, 3}, {129, 2}, {191, 3},
                                {257, 2}, {1001, 3}, {2601, 5}, {4100, 2}};
    // Adds every width from 1 to 47, with heights cycling through 1, 2 and 3.
    for (int width = 1; width <= 47; ++width)
        sizes.push_back({width, 1 + width % 3});
    std::uint32_t seed = 20;
    test::forEachSimdTarget([&] {
        for (const QSize size : sizes) {
            const Bitmap bitmap =
                test::randomPicture(static_cast<std::uint32_t>(size.width()),
                                    static_cast<std::uint32_t>(size.height()), ++seed);
            const QImage half = halved(bitmap);
            EXPECT_EQ(half, plainHalved(bitmap)) << size.width() << "x" << size.height();
            // The second halving goes through the QImage overload and is checked against
            // plainHalved of the same level turned back into a Bitmap.
            EXPECT_EQ(halved(half), plainHalved(bitmapOf(half)))
                << size.width() << "x" << size.height();
        }
    });
}

// Halving several times over keeps only two rows of each level between.
TEST(PyramidTest, HalvingManyTimesGivesWhatHalvingInTurnGives) {
    const QSize sizes[] = {{1, 1}, {5, 3}, {64, 33}, {101, 70}, {3, 129}};
    std::uint32_t seed = 40;
    for (const QSize size : sizes) {
        const Bitmap bitmap =
            test::randomPicture(static_cast<std::uint32_t>(size.width()),
                                static_cast<std::uint32_t>(size.height()), ++seed);
        QImage inTurn = halved(bitmap);
        const QImage level1 = inTurn;
        for (int times = 2; times <= 5; ++times) {
            inTurn = halved(inTurn);
            // halved with a count must equal halving one level at a time, from the bitmap and from
            // the first level alike; a 1×1 picture stays 1×1.
            EXPECT_EQ(halved(bitmap, times), inTurn) << size.width() << "x" << size.height();
            EXPECT_EQ(halved(level1, times - 1), inTurn) << size.width() << "x" << size.height();
        }
    }
}

TEST(PyramidTest, HalvingAveragesWhatEachPixelCovers) {
    Bitmap bitmap = test::solid(3, 3, 0, 0, 0);
    test::setPixel(bitmap, 0, 0, 4, 8, 255);
    test::setPixel(bitmap, 1, 1, 1, 0, 0);
    test::setPixel(bitmap, 2, 2, 100, 50, 7);
    const QImage half = halved(bitmap);
    ASSERT_EQ(half.size(), QSize(2, 2));
    // The block at (0,0) sums red 4+0+0+1=5, green 8 and blue 255, so (5+2)/4=1, (8+2)/4=2 and
    // (255+2)/4=64; the mask drops the alpha byte.
    EXPECT_EQ(half.pixel(0, 0) & 0xffffff, qRgb(1, 2, 64) & 0xffffff); // (4+1)/4 rounds to 1
    // The bottom-right block covers only source pixel (2,2), so n is 1 and its value is kept.
    EXPECT_EQ(half.pixel(1, 1) & 0xffffff, qRgb(100, 50, 7) & 0xffffff);
    EXPECT_EQ(half.pixel(1, 0) & 0xffffff, 0u);
    EXPECT_EQ(halved(half).size(), QSize(1, 1));
    // At the second level red is (1+0+0+100+2)/4=25, green (2+0+0+50+2)/4=13 and blue
    // (64+0+0+7+2)/4=18.
    EXPECT_EQ(halved(half).pixel(0, 0) & 0xffffff, qRgb(25, 13, 18) & 0xffffff);
}

} // namespace
} // namespace vistrel
