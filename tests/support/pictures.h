#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "image/bitmap.h"
#include "image/cimg.h"

namespace vistrel::test {

// Small binary pictures written as text, one string per row:
// '#' black (0, 0, 0), '.' white (255, 255, 255), '+' the mark 128,
// any digit d the gray level 28 * d (1 .. 9 give 28 .. 252).
Bitmap picture(std::initializer_list<std::string_view> rows);
Bitmap picture(const std::vector<std::string>& rows);

// The red bytes of width x height pixels of the store, in the same letters;
// a level with no letter of its own is written '?'.
std::vector<std::string> rowsOf(const Cimg& img);

Bitmap solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
             std::uint8_t b);

// Random colour bytes, the same for the same seed on every run.
Bitmap randomPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// White, but black at pixel i (counted row by row) for every bit i set.
Bitmap blackWhereBitsSet(std::uint32_t bits, std::uint32_t width, std::uint32_t height);

// Sets one pixel of a bitmap to (r, g, b).
void setPixel(Bitmap& bitmap, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);

// A store holding the bitmap, as after a successful load.
void fill(Cimg& img, Bitmap bitmap);

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b);

// Runs an operation and its reference on two stores holding the picture;
// succeeds when they leave the same pixels.
testing::AssertionResult sameAsReference(const Bitmap& picture,
                                         const std::function<void(Cimg&)>& operation,
                                         const std::function<void(Cimg&)>& reference);

} // namespace vistrel::test
