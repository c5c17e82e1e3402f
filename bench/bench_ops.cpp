// Times the pixel operations on a 6000 x 4000 (24-megapixel) photo-sized
// image: best of several runs, each on a fresh copy of the same picture.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>

#include "image/cimg.h"
#include "ops/binarize.h"
#include "ops/detail/binarize_reference.h"
#include "ops/detail/gray_reference.h"
#include "ops/detail/moving_average_reference.h"
#include "ops/discriminant.h"
#include "ops/gray.h"
#include "ops/histogram.h"
#include "ops/moving_average.h"

namespace {

using namespace vistrel;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

// Smooth gradients with some noise, so that the image has a histogram
// worth analysing.
Bitmap photo() {
    Bitmap bitmap(kWidth, kHeight);
    std::minstd_rand random(7);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x, p += 3) {
            const std::uint32_t noise = random() % 32;
            p[0] = static_cast<std::uint8_t>((x / 24 + noise) % 256);
            p[1] = static_cast<std::uint8_t>((y / 16 + noise) % 256);
            p[2] = static_cast<std::uint8_t>((x + y) / 40 % 256);
        }
    }
    return bitmap;
}

double bestMilliseconds(const Bitmap& picture, int runs, const std::function<void(Cimg&)>& op) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        Cimg img;
        if (!img.Adopt(picture)) {
            std::fprintf(stderr, "cannot hold the picture\n");
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        op(img);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

void report(const char* name, double ms) {
    std::printf("%-36s %9.2f ms\n", name, ms);
}

} // namespace

int main() {
    const Bitmap picture = photo();
    std::printf("%u x %u pixels, best of several runs\n", kWidth, kHeight);

    report("convertToGray average", bestMilliseconds(picture, 5, [](Cimg& img) {
               convertToGray(img, kWidth, kHeight, GrayMethod::Average);
           }));
    report("convertToGray weighted", bestMilliseconds(picture, 5, [](Cimg& img) {
               convertToGray(img, kWidth, kHeight, GrayMethod::Weighted);
           }));
    report("  reference (accessors), weighted", bestMilliseconds(picture, 2, [](Cimg& img) {
               detail::convertToGrayReference(img, kWidth, kHeight, GrayMethod::Weighted);
           }));
    report("binarize", bestMilliseconds(picture, 5, [](Cimg& img) { binarize(img, 127); }));
    report("  reference (accessors)",
           bestMilliseconds(picture, 2, [](Cimg& img) { detail::binarizeReference(img, 127); }));

    std::int32_t threshold = kNoThreshold;
    report("histogramHeights + threshold", bestMilliseconds(picture, 5, [&](Cimg& img) {
               threshold = discriminantThreshold(histogramHeights(img, 185));
           }));
    std::printf("%-36s %9d\n", "  (threshold chosen)", threshold);

    report("movingAverage",
           bestMilliseconds(picture, 5, [](Cimg& img) { movingAverage(img, kWidth, kHeight); }));
    report("  reference (two passes, accessors)", bestMilliseconds(picture, 2, [](Cimg& img) {
               detail::movingAverageReference(img, kWidth, kHeight);
           }));
    return 0;
}
