/*
 * Checks localThreshold against plainLocalThreshold, a pixel-by-pixel version written here. Each
 * pixel becomes black or white by comparison with a threshold built from the mean and standard
 * deviation of the window around it. Inputs are uneven pages whose light rises from left to right.
 * Only their blue byte should matter, so random red and green show whether the operation reads the
 * right channel. Cases run for each SIMD target, with the pixels held elsewhere or not. A large
 * page also compares one thread with all of them.
 */
#include "ops/local_threshold.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

// Reflects without repeating the edge pixel: -1 maps to 1 and n maps to n - 2. A window wider than
// the picture needs several reflections; for n = 3, -5 goes to 5 and then to -1 and then to 1.
// With n = 1 the reflection would bounce between -i and i forever, so 0 is returned at once.
std::int64_t mirroredIndex(std::int64_t i, std::int64_t n) {
    // Reflect step by step, as padding does, until inside.
    while (i < 0 || i >= n) {
        if (n == 1)
            return 0;
        i = i < 0 ? -i : 2 * (n - 1) - i;
    }
    return i;
}

// The threshold of every pixel from its window's pixels one by one.
Bitmap plainLocalThreshold(const Bitmap& in, const LocalThreshold& p) {
    const std::int64_t w = in.width();
    const std::int64_t h = in.height();
    // Every window tested is odd, so 2r + 1 equals p.window and n below counts exactly the pixels
    // summed.
    const std::int64_t r = p.window / 2;
    Bitmap out = test::solid(in.width(), in.height(), 0, 0, 0);
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            std::int64_t sum = 0;
            std::int64_t squares = 0;
            for (std::int64_t dy = -r; dy <= r; ++dy) {
                for (std::int64_t dx = -r; dx <= r; ++dx) {
                    const std::int64_t v = in.row(static_cast<std::uint32_t>(
                        mirroredIndex(y + dy, h)))[3 * mirroredIndex(x + dx, w)];
                    sum += v;
                    squares += v * v;
                }
            }
            const double n = static_cast<double>(p.window) * p.window;
            const double m = static_cast<double>(sum) / n;
            // Rounding can push the variance a little below zero for a flat window; the clamp
            // keeps sqrt defined.
            const double s = std::sqrt(std::max(static_cast<double>(squares) / n - m * m, 0.0));
            // Sauvola uses m(1 + k(s / 127.5 - 1)) and Niblack uses m - k·s. For example, m = 100,
            // s = 25.5 and k = 0.2 give a Sauvola threshold of 100 · (1 + 0.2 · (0.2 - 1)) = 84.
            const double t =
                p.method == LocalMethod::Sauvola ? m * (1 + p.k * ((s / 127.5) - 1)) : m - p.k * s;
            // A pixel equal to the threshold goes black; only strictly greater goes white.
            const std::uint8_t v = in.row(static_cast<std::uint32_t>(y))[3 * x] > t ? 255 : 0;
            test::setPixel(out, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), v, v,
                           v);
        }
    }
    return out;
}

// Blue bytes of uneven light, with red and green that must not count.
Bitmap unevenPage(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-30, 30);
    std::bernoulli_distribution ink(0.2);
    Bitmap b = test::solid(w, h, 0, 0, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The light climbs from 90 at the left edge towards 210 at the right. About one pixel
            // in five is ink at a third of that light, and all of it has noise of ±30, clamped to
            // 0..255.
            const int light = 90 + static_cast<int>(120 * x / std::max<std::uint32_t>(w, 1));
            const int v = std::clamp((ink(rng) ? light / 3 : light) + noise(rng), 0, 255);
            // Red is noise around 100 (70..130) and green is the seed's low byte. Neither must
            // affect the result.
            test::setPixel(b, x, y, static_cast<std::uint8_t>(noise(rng) + 100),
                           static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(v));
        }
    }
    return b;
}

TEST(LocalThreshold, MatchesThePixelByPixelWindowsInAndOutOfPlace) {
    const LocalThreshold params[] = {
        {LocalMethod::Sauvola, 3, 0.2},   {LocalMethod::Sauvola, 25, 0.5},
        {LocalMethod::Niblack, 5, 0.2},   {LocalMethod::Niblack, 7, -0.3},
        {LocalMethod::Sauvola, 255, 0.2}, // wider than every picture: mirrored again and again
    };
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 3}, {7, 5}, {40, 31}};
    test::forEachSimdTarget([&] {
        unsigned seed = 1;
        for (const LocalThreshold& p : params) {
            for (const auto& [w, h] : sizes) {
                const Bitmap page = unevenPage(w, h, seed++);
                const Bitmap expected = plainLocalThreshold(page, p);
                for (const bool held : {false, true}) {
                    Cimg img;
                    test::fill(img, page);
                    // Held elsewhere, the pixels are read where they are.
                    const auto holder = held ? img.sharedBitmap() : nullptr;
                    localThreshold(img, p);
                    const std::string what = std::to_string(w) + "x" + std::to_string(h) +
                                             ", window " + std::to_string(p.window) +
                                             (held ? ", held" : "");
                    EXPECT_TRUE(img.bitmap()->samePixels(expected)) << what;
                    if (holder) {
                        EXPECT_TRUE(holder->samePixels(page)) << what;
                    }
                }
            }
        }
    });
}

// Large enough for two threads, each taking half the rows, in place (the
// rows next to the middle kept aside) and out of place.
TEST(LocalThreshold, HalvesOnTwoThreadsGiveTheSamePicture) {
    const Bitmap page = unevenPage(2048, 2050, 7);
    for (const int window : {3, 51}) {
        const LocalThreshold p{LocalMethod::Sauvola, window, 0.3};
        Cimg one;
        test::fill(one, page);
        // The single-thread result is the baseline that the threaded runs must match byte for
        // byte.
        localThreshold(one, p, Cores::One);
        for (const bool held : {false, true}) {
            Cimg two;
            test::fill(two, page);
            const auto holder = held ? two.sharedBitmap() : nullptr;
            localThreshold(two, p, Cores::All);
            EXPECT_TRUE(two.bitmap()->samePixels(*one.bitmap())) << window << (held ? " held" : "");
        }
    }
}

} // namespace
} // namespace vistrel
