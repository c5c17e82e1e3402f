// Times thinning (literal passes against the fast path) and contour tracing
// on a 6000 x 4000 binary image of thick discs with noise.
//   bench_trace [--no-reference]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "image/cimg.h"
#include "ops/contour.h"
#include "ops/thinning.h"

using namespace vistrel;

namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

void setGray(Bitmap& b, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
    std::uint8_t* p = b.row(y) + std::size_t{x} * 3;
    p[0] = p[1] = p[2] = v;
}

Bitmap discsWithNoise(unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap b(kWidth, kHeight);
    std::memset(b.bits(), 255, b.sizeInBytes());
    std::uniform_int_distribution<int> radius(20, 200);
    std::uniform_int_distribution<int> cx(0, kWidth - 1);
    std::uniform_int_distribution<int> cy(0, kHeight - 1);
    for (int i = 0; i < 300; ++i) {
        const int r = radius(rng);
        const int x0 = cx(rng);
        const int y0 = cy(rng);
        for (int y = std::max(0, y0 - r); y <= std::min<int>(kHeight - 1, y0 + r); ++y)
            for (int x = std::max(0, x0 - r); x <= std::min<int>(kWidth - 1, x0 + r); ++x)
                if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r)
                    setGray(b, x, y, 0);
    }
    // Dots on the background, and now and then a pinhole inside a disc.
    std::bernoulli_distribution dot(0.005);
    std::bernoulli_distribution pinhole(0.00002);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool black = b.row(y)[std::size_t{x} * 3] == 0;
            if (black ? pinhole(rng) : dot(rng))
                setGray(b, x, y, black ? 255 : 0);
        }
    }
    return b;
}

template <typename F> double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t blackPixels(const Cimg& img) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            n += img.bitmap()->row(y)[std::size_t{x} * 3 + 2] == 0;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const bool reference = !(argc > 1 && std::strcmp(argv[1], "--no-reference") == 0);
    const Bitmap picture = discsWithNoise(1);

    Cimg fast;
    if (!fast.Adopt(picture))
        return 1;
    std::printf("%u x %u, %zu black pixels\n", kWidth, kHeight, blackPixels(fast));

    int fastPasses = 0;
    const double fastTime = seconds([&] { fastPasses = Thinning(fast, kWidth, kHeight).run(); });
    std::printf("thinning, fast:      %8.3f s, %d passes, %zu black pixels left\n", fastTime,
                fastPasses, blackPixels(fast));

    if (reference) {
        Cimg plain;
        if (!plain.Adopt(picture))
            return 1;
        int plainPasses = 0;
        const double plainTime =
            seconds([&] { plainPasses = Thinning(plain, kWidth, kHeight).runReference(); });
        const bool same = plainPasses == fastPasses && plain.bitmap()->samePixels(*fast.bitmap());
        std::printf("thinning, reference: %8.3f s, %d passes, %s (%.0fx)\n", plainTime, plainPasses,
                    same ? "same result" : "RESULTS DIFFER", plainTime / fastTime);
        if (!same)
            return 1;
    }

    Cimg outlines;
    if (!outlines.Adopt(picture))
        return 1;
    const double traceTime = seconds([&] { traceContours(outlines, kWidth, kHeight); });
    std::printf("contour tracing:     %8.3f s, %zu black pixels left\n", traceTime,
                blackPixels(outlines));
    return 0;
}
