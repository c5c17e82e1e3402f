/*
 * Builds small test bitmaps from text rows, solid fills, seeded random bytes or bit patterns, and
 * reads a store's red bytes back as the same letters, so expected pictures can be written as text.
 * `setPixel` is where `build`, `solid` and `blackWhereBitsSet` write each pixel's blue, green and
 * red bytes, while `randomPicture` fills each row's bytes directly. `sameAsReference` loads one
 * picture into two stores and compares the pixels an operation and its reference leave behind.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vistrel::test {

namespace {

// Maps a picture letter to its gray level: a digit d gives 28 * d, so '5' gives 140, and any other
// unlisted letter throws.
std::uint8_t levelOf(char c) {
    switch (c) {
    case '#':
        return 0;
    case '.':
        return 255;
    case '+':
        return 128;
    default:
        if (c >= '1' && c <= '9')
            return static_cast<std::uint8_t>(28 * (c - '0'));
        throw std::invalid_argument("unknown picture letter");
    }
}

// Inverse of `levelOf`: 128 is matched before the digit case, 140 divides by 28 into '5', and a
// level such as 100 fits no letter and becomes '?'.
char letterOf(std::uint8_t level) {
    switch (level) {
    case 0:
        return '#';
    case 255:
        return '.';
    case 128:
        return '+';
    default:
        if (level % 28 == 0 && level / 28 >= 1 && level / 28 <= 9)
            return static_cast<char>('0' + level / 28);
        return '?';
    }
}

// The width comes from the first row and every row must match it or the build throws; an empty
// list gives a 0 x 0 bitmap.
template <typename Rows> Bitmap build(const Rows& rows) {
    const auto height = static_cast<std::uint32_t>(rows.size());
    const auto width =
        height ? static_cast<std::uint32_t>(std::string_view(*rows.begin()).size()) : 0;
    Bitmap bitmap(width, height);
    std::uint32_t y = 0;
    for (std::string_view row : rows) {
        if (row.size() != width)
            throw std::invalid_argument("picture rows differ in length");
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t v = levelOf(row[x]);
            setPixel(bitmap, x, y, v, v, v);
        }
        ++y;
    }
    return bitmap;
}

} // namespace

Bitmap picture(std::initializer_list<std::string_view> rows) {
    return build(rows);
}
Bitmap picture(const std::vector<std::string>& rows) {
    return build(rows);
}

// Only the red byte of each pixel is read, so the green and blue of a colour picture are not seen
// here.
std::vector<std::string> rowsOf(const Cimg& img) {
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y) {
        std::string row;
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            row += letterOf(img.GetR(x, y));
        rows.push_back(row);
    }
    return rows;
}

Bitmap solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
             std::uint8_t b) {
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            setPixel(bitmap, x, y, r, g, b);
    return bitmap;
}

// Each byte is the top 8 bits of one 32-bit draw, giving width * 3 bytes per row.
Bitmap randomPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Bitmap bitmap(width, height);
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t i = 0; i < width * 3; ++i)
            p[i] = static_cast<std::uint8_t>(random() >> 24);
    }
    return bitmap;
}

// Bit i marks pixel (i % width, i / width); with width 3, bits 0b100010 blacken (1, 0) and (2, 1).
Bitmap blackWhereBitsSet(std::uint32_t bits, std::uint32_t width, std::uint32_t height) {
    Bitmap bitmap = solid(width, height, 255, 255, 255);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        if (bits >> i & 1)
            setPixel(bitmap, i % width, i / width, 0, 0, 0);
    }
    return bitmap;
}

void setPixel(Bitmap& bitmap, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) {
    // Pixels are three bytes each, stored blue, green, red.
    std::uint8_t* p = bitmap.scanLine(y) + std::size_t{x} * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

void fill(Cimg& img, Bitmap bitmap) {
    // A failed `Adopt` records a fatal failure but returns only from `fill`, so the calling test
    // goes on running.
    ASSERT_TRUE(img.Adopt(std::move(bitmap)));
}

testing::AssertionResult sameAsReference(const Bitmap& picture,
                                         const std::function<void(Cimg&)>& operation,
                                         const std::function<void(Cimg&)>& reference) {
    Cimg fast;
    Cimg plain;
    // If either store refuses the picture, neither operation runs.
    if (!fast.Adopt(picture) || !plain.Adopt(picture))
        return testing::AssertionFailure() << "the picture could not be stored";
    operation(fast);
    reference(plain);
    if (fast.bitmap()->samePixels(*plain.bitmap()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the pixels differ from the reference's";
}

// Only red, green and blue are compared, over a's size.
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

} // namespace vistrel::test
