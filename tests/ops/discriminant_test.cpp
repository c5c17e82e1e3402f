/*
 * Checks the 256-bar histogram helpers histSum, meanBelow, meanAbove and discriminantThreshold.
 * The tests expect sums over the first n levels with n clamped to 0..256, class means truncated to
 * whole levels and 0 for an empty class, and a threshold that maximises w0 w1 (m0 - m1)^2. A tie
 * goes to the lowest threshold, and kNoThreshold is expected without two occupied levels. A
 * brute-force integer ranking checks the choice on random histograms.
 */
#include "ops/discriminant.h"

#include <limits>
#include <random>
#include <utility>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Levels that are not listed stay at 0.
HistogramHeights bars(std::initializer_list<std::pair<int, std::int32_t>> levels) {
    HistogramHeights heights{};
    for (const auto& [level, height] : levels)
        heights[level] = height;
    return heights;
}

HistogramHeights allBars(std::int32_t height) {
    HistogramHeights heights;
    heights.fill(height);
    return heights;
}

TEST(HistSum, SumsTheFirstNLevels) {
    const HistogramHeights h = bars({{0, 5}, {1, 7}, {255, 11}});
    EXPECT_EQ(histSum(h, 0), 0);
    EXPECT_EQ(histSum(h, -3), 0);
    EXPECT_EQ(histSum(h, std::numeric_limits<std::int32_t>::min()), 0);
    EXPECT_EQ(histSum(h, 1), 5);
    EXPECT_EQ(histSum(h, 2), 12);
    EXPECT_EQ(histSum(h, 255), 12);
    EXPECT_EQ(histSum(h, 256), 23);
    EXPECT_EQ(histSum(h, 1000), 23);
}

// 43 / 4 = 10.75 truncates to 10, and 46 / 6 = 7.67 truncates to 7.
TEST(ClassMeans, AreTruncatedToWholeLevels) {
    const HistogramHeights h = bars({{1, 1}, {2, 1}, {10, 3}, {13, 1}});
    EXPECT_EQ(meanBelow(h, 3), 1.0);  // 3 / 2
    EXPECT_EQ(meanAbove(h, 3), 10.0); // 43 / 4
    EXPECT_EQ(meanAbove(h, 0), 7.0);  // 46 / 6
    EXPECT_EQ(meanBelow(h, 256), 7.0);
}

TEST(ClassMeans, AreZeroForAnEmptyClass) {
    const HistogramHeights h = bars({{100, 4}});
    EXPECT_EQ(meanBelow(h, 0), 0.0);
    EXPECT_EQ(meanBelow(h, 100), 0.0);
    EXPECT_EQ(meanAbove(h, 101), 0.0);
    EXPECT_EQ(meanAbove(h, 256), 0.0);
    // The class above t includes level t itself: meanAbove at 100 counts the bar at 100.
    EXPECT_EQ(meanAbove(h, 100), 100.0);
}

TEST(DiscriminantThreshold, EqualBarsSplitAt128) {
    // 185 per level times 256 levels is 47360. The mean below 128 is 63.5, truncated to 63, and
    // the mean above is 191.5, truncated to 191.
    const HistogramHeights h = allBars(185);
    EXPECT_EQ(histSum(h, 256), 47360);
    EXPECT_EQ(histSum(h, 128), 23680);
    EXPECT_EQ(meanBelow(h, 128), 63.0);
    EXPECT_EQ(meanAbove(h, 128), 191.0);
    EXPECT_EQ(discriminantThreshold(h), 128);
}

TEST(DiscriminantThreshold, ChosenThresholds) {
    struct Case {
        const char* name;
        HistogramHeights heights;
        std::int32_t threshold;
    };
    // With bars only at 0 and 255, every t from 1 to 255 splits them the same way, so the lowest
    // t, 1, is chosen whatever the heights.
    const Case kCases[] = {
        {"levels 0 and 255, equal", bars({{0, 185}, {255, 185}}), 1},
        {"levels 0 and 255, low black", bars({{0, 1}, {255, 185}}), 1},
        {"levels 0 and 255, low white", bars({{0, 185}, {255, 3}}), 1},
        {"levels 50 and 200", bars({{50, 185}, {200, 100}}), 51},
        // Three equal bars at 0, 100, 200 score 45000 for every t in 1..200:
        // the lowest wins.
        {"tie between different splits", bars({{0, 1}, {100, 1}, {200, 1}}), 1},
        // With exact means 0, 101, 202 would tie as above; truncating 151.5
        // to 151 makes the second split win.
        {"truncated means decide", bars({{0, 1}, {101, 1}, {202, 1}}), 102},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discriminantThreshold(c.heights), c.threshold);
    }
}

TEST(DiscriminantThreshold, NoneWithoutTwoOccupiedLevels) {
    EXPECT_EQ(discriminantThreshold(HistogramHeights{}), kNoThreshold);
    for (int level : {0, 1, 128, 255})
        EXPECT_EQ(discriminantThreshold(bars({{level, 185}})), kNoThreshold) << "level " << level;
}

// The scores rank as the integers w0 w1 (m0 - m1)^2 with truncated means;
// the lowest threshold of a tie wins.
std::int32_t integerRanking(const HistogramHeights& h) {
    std::int64_t best = 0;
    std::int32_t chosen = kNoThreshold;
    // t = 0 leaves the lower class empty, so it is always skipped.
    for (int t = 0; t < 256; ++t) {
        std::int64_t w0 = 0, s0 = 0, w1 = 0, s1 = 0;
        for (int i = 0; i < 256; ++i) {
            (i < t ? w0 : w1) += h[i];
            (i < t ? s0 : s1) += std::int64_t{i} * h[i];
        }
        if (w0 == 0 || w1 == 0)
            continue;
        // Integer division truncates the means as the helpers do. With bars of at most 185, w0 w1
        // is at most about 5.6e8 and d^2 at most 65025, so the score stays near 3.6e13 and fits in
        // int64.
        const std::int64_t d = s0 / w0 - s1 / w1;
        const std::int64_t score = w0 * w1 * d * d;
        // A strict comparison keeps the earliest t of a tie. Because best starts at 0, a split
        // whose truncated means are equal is never chosen.
        if (score > best) {
            best = score;
            chosen = t;
        }
    }
    return chosen;
}

TEST(DiscriminantThreshold, RanksAsTheIntegerScoresOnRandomBars) {
    std::mt19937 random(2024);
    for (int round = 0; round < 200; ++round) {
        HistogramHeights h{};
        const bool sparse = round % 2 == 0;
        for (auto& bar : h) {
            const std::uint32_t r = random();
            // In the sparse rounds about seven bars in eight are 0; the heights range from 0 to
            // 185.
            bar = sparse && r % 8 != 0 ? 0 : static_cast<std::int32_t>((r >> 8) % 186);
        }
        ASSERT_EQ(discriminantThreshold(h), integerRanking(h)) << "round " << round;
    }
}

} // namespace
} // namespace vistrel
