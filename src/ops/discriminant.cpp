/*
 * Picks a binarizing threshold from histogram bar heights by Otsu's between-class score, with each
 * class mean truncated to a whole level. histSum and levelSum give class weights and
 * level-weighted sums, modulo 2^32. meanBelow and meanAbove divide one by the other.
 * discriminantThreshold scores every t from 0 to 255, and otsuThresholdOf turns the no-split case
 * into 127.
 */
#include "discriminant.h"

#include <algorithm>

namespace vistrel {

namespace {

// Sums wrap as 32-bit integers do; bar heights (at most 185 each) never
// come near that, and arbitrary input stays defined behaviour.
std::int32_t wrap(std::uint32_t v) noexcept {
    return static_cast<std::int32_t>(v);
}

// Sums i * heights[i] for i in [from, to), with both ends clamped to 0 .. 256 so the loop stays
// inside the 256 levels.
std::int32_t levelSum(const HistogramHeights& heights, std::int32_t from, std::int32_t to) {
    from = std::clamp(from, 0, 256);
    to = std::clamp(to, 0, 256);
    std::uint32_t s = 0;
    for (std::int32_t i = from; i < to; ++i)
        s += static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(heights[i]);
    return wrap(s);
}

// Integer division truncating toward zero; 64-bit so that no quotient of
// two 32-bit values can trap.
double truncatedMean(std::int32_t sum, std::int32_t weight) {
    // Both callers return early on zero weight, so the divisor here is never 0.
    return static_cast<double>(std::int64_t{sum} / std::int64_t{weight});
}

} // namespace

std::int32_t histSum(const HistogramHeights& heights, std::int32_t n) {
    n = std::min(n, 256);
    std::uint32_t s = 0;
    for (std::int32_t i = 0; i < n; ++i)
        s += static_cast<std::uint32_t>(heights[i]);
    return wrap(s);
}

double meanBelow(const HistogramHeights& heights, std::int32_t t) {
    const std::int32_t w = histSum(heights, t);
    if (w == 0)
        return 0;
    return truncatedMean(levelSum(heights, 0, t), w);
}

double meanAbove(const HistogramHeights& heights, std::int32_t t) {
    // The upper class weight is the total less the weight below t, subtracted unsigned so that it
    // wraps instead of overflowing.
    const std::int32_t d = wrap(static_cast<std::uint32_t>(histSum(heights, 256)) -
                                static_cast<std::uint32_t>(histSum(heights, t)));
    if (d == 0)
        return 0;
    return truncatedMean(levelSum(heights, t, 256), d);
}

std::int32_t discriminantThreshold(const HistogramHeights& heights) {
    const std::int32_t n = histSum(heights, 256);
    if (n == 0)
        return kNoThreshold;
    // n * n is taken in 64 bits, so it cannot overflow before it becomes a double.
    const double nn = static_cast<double>(std::int64_t{n} * n);

    double best = 0.0;
    std::int32_t chosen = kNoThreshold;
    for (std::int32_t t = 0; t < 256; ++t) {
        const std::int64_t w0 = histSum(heights, t);
        const std::int64_t w1 = std::int64_t{n} - w0;
        const double m0 = meanBelow(heights, t);
        const double m1 = meanAbove(heights, t);
        const double score = static_cast<double>(w0 * w1) * (m0 - m1) * (m0 - m1) / nn;
        // The comparison is strict, so a tie keeps the lowest t and a zero score never picks one.
        // For example, with height 1 at levels 0 and 255, t = 1 scores 255^2 / 4, and t = 2 .. 255
        // only equal it, so 1 is chosen.
        if (score > best) {
            best = score;
            chosen = t;
        }
    }
    return chosen;
}

std::optional<std::int32_t> otsuThresholdOf(const HistogramHeights& heights) {
    constexpr std::int32_t uniform = 127;
    if (histSum(heights, 256) == 0)
        return std::nullopt;
    const std::int32_t threshold = discriminantThreshold(heights);
    return threshold == kNoThreshold ? uniform : threshold;
}

} // namespace vistrel
