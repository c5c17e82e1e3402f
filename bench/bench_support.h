#pragma once

// What the kernel benchmarks share: the generated 6000 x 4000 pictures, the
// baseline M (a memcpy of the 24-bit image into memory already touched) and
// rows of medians with their ratio to M. The generators use their own
// arithmetic, so the pictures are the same on every machine and library.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/bitmap.h"
#include "image/cimg.h"

namespace vistrel::bench {

inline constexpr std::uint32_t kWidth = 6000;
inline constexpr std::uint32_t kHeight = 4000;

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // In [lo, hi].
    int between(int lo, int hi) {
        return lo + static_cast<int>(next() % std::uint32_t(hi - lo + 1));
    }

private:
    std::uint64_t state_;
};

inline void setGray(Bitmap& b, int x, int y, std::uint8_t v) {
    std::uint8_t* p = b.row(static_cast<std::uint32_t>(y)) + std::size_t(x) * 3;
    p[0] = p[1] = p[2] = v;
}

inline Bitmap whitePage() {
    Bitmap b(kWidth, kHeight);
    std::memset(b.bits(), 255, b.sizeInBytes());
    return b;
}

// Smooth gradients with some noise, so that the image has a histogram
// worth analysing.
inline Bitmap photo() {
    Bitmap bitmap(kWidth, kHeight);
    Random random(7);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x, p += 3) {
            const std::uint32_t noise = random.next() % 32;
            p[0] = static_cast<std::uint8_t>((x / 24 + noise) % 256);
            p[1] = static_cast<std::uint8_t>((y / 16 + noise) % 256);
            p[2] = static_cast<std::uint8_t>((x + y) / 40 % 256);
        }
    }
    return bitmap;
}

inline Bitmap grayOf(const Bitmap& colour) {
    Bitmap gray = colour;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* p = gray.row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x, p += 3)
            p[0] = p[1] = p[2] = weightedGray(p[2], p[1], p[0]);
    }
    return gray;
}

// A stroke of the given thickness from (x0, y0) to (x1, y1).
inline void stroke(Bitmap& b, int x0, int y0, int x1, int y1, int thickness, std::uint8_t v) {
    const double r = thickness / 2.0;
    const int left = std::max(0, static_cast<int>(std::min(x0, x1) - r - 1));
    const int right = std::min<int>(kWidth - 1, static_cast<int>(std::max(x0, x1) + r + 1));
    const int top = std::max(0, static_cast<int>(std::min(y0, y1) - r - 1));
    const int bottom = std::min<int>(kHeight - 1, static_cast<int>(std::max(y0, y1) + r + 1));
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length2 = std::max(1.0, dx * dx + dy * dy);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
            const double ex = x0 + t * dx - x;
            const double ey = y0 + t * dy - y;
            if (ex * ex + ey * ey <= r * r)
                setGray(b, x, y, v);
        }
    }
}

inline void disc(Bitmap& b, int cx, int cy, int r, std::uint8_t v) {
    for (int y = std::max(0, cy - r); y <= std::min<int>(kHeight - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min<int>(kWidth - 1, cx + r); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                setGray(b, x, y, v);
}

// Lines of glyphs: each glyph two to four strokes 3 to 9 pixels thick in
// a 40 x 48 cell, about 8,000 glyphs on the page.
inline Bitmap textPage() {
    Bitmap b = whitePage();
    Random random(11);
    for (int line = 0; line < 66; ++line) {
        const int top = 40 + line * 59;
        for (int column = 0; column < 122; ++column) {
            const int left = 40 + column * 48;
            const int thickness = random.between(3, 9);
            const int strokes = random.between(2, 4);
            int x = left + random.between(0, 40);
            int y = top + random.between(0, 48);
            for (int s = 0; s < strokes; ++s) {
                const int nx = left + random.between(0, 40);
                const int ny = top + random.between(0, 48);
                stroke(b, x, y, nx, ny, thickness, 0);
                x = nx;
                y = ny;
            }
        }
    }
    return b;
}

// About 200 large filled figures (discs and thick bars), most with holes.
inline Bitmap blobPage() {
    Bitmap b = whitePage();
    Random random(5);
    for (int i = 0; i < 200; ++i) {
        const int cx = random.between(0, kWidth - 1);
        const int cy = random.between(0, kHeight - 1);
        const int r = random.between(50, 130);
        if (i % 4 == 3)
            stroke(b, cx - r, cy - r / 2, cx + r, cy + r / 2, r / 2, 0);
        else
            disc(b, cx, cy, r, 0);
        for (int holes = random.between(0, 3); holes > 0; --holes)
            disc(b, cx + random.between(-r / 2, r / 2), cy + random.between(-r / 2, r / 2),
                 random.between(8, r / 4), 255);
    }
    return b;
}

// Processor time of this thread, not wall time: on a shared machine the
// time other programs hold the processor would otherwise count too.
inline double threadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double milliseconds(const std::function<void()>& f) {
    const double start = threadMilliseconds();
    f();
    return threadMilliseconds() - start;
}

// Wall time, for whole commands: their workers, page faults and waits on
// the disk are part of what a user waits for.
inline double wallMilliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of copying the 24-bit picture into a buffer already written.
inline double baselineMilliseconds() {
    std::vector<std::uint8_t> from(Bitmap::strideFor(kWidth) * kHeight, 1);
    std::vector<std::uint8_t> to(from.size(), 2);
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        ms.push_back(milliseconds([&] { std::memcpy(to.data(), from.data(), from.size()); }));
        from[i] = to[from.size() - 1 - i];
    }
    return median(ms);
}

class Table {
public:
    // Only rows whose name holds filter are measured (all when it is empty).
    explicit Table(std::string filter = {})
        : filter_(std::move(filter)), m_(baselineMilliseconds()) {
        std::printf("%u x %u, medians of thread time; M = memcpy of the 24-bit image = %.2f ms\n",
                    kWidth, kHeight, m_);
        std::printf("%-44s %10s %8s\n", "operation", "ms", "x M");
    }

    void row(const char* name, const std::vector<double>& ms, const char* note = "") {
        const double t = median(ms);
        std::printf("%-44s %10.2f %8.2f  %s\n", name, t, t / m_, note);
        std::fflush(stdout);
    }

    // Thread time for work on the calling thread; wall time for work that
    // takes other threads too.
    enum class Clock { Thread, Wall };

    // The median time of op over runs, each on a fresh store holding picture.
    template <typename Op>
    void storeRow(const char* name, const Bitmap& picture, int runs, Op op,
                  Clock clock = Clock::Thread) {
        if (!wanted(name))
            return;
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            Cimg img;
            if (!img.Adopt(picture)) {
                std::fprintf(stderr, "cannot hold the picture\n");
                return;
            }
            ms.push_back(clock == Clock::Thread ? milliseconds([&] { op(img); })
                                                : wallMilliseconds([&] { op(img); }));
        }
        row(name, ms);
    }

    bool wanted(const char* name) const {
        return std::string(name).find(filter_) != std::string::npos;
    }

private:
    std::string filter_;
    double m_;
};

} // namespace vistrel::bench
