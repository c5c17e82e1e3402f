#include "ops/auto_threshold.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace vistrel {
namespace {

LevelCounts countsOf(std::initializer_list<std::pair<int, std::uint64_t>> levels) {
    LevelCounts counts{};
    for (const auto& [level, count] : levels)
        counts[static_cast<std::size_t>(level)] = count;
    return counts;
}

// Two equal spikes at 10 and 20.
const LevelCounts kTwoSpikes = countsOf({{10, 2}, {20, 2}});
// 3 at 0, 1 at 1, 1 at 4, 3 at 5.
const LevelCounts kTwoClusters = countsOf({{0, 3}, {1, 1}, {4, 1}, {5, 3}});
// Two humps with tails, at levels 100 to 109.
const LevelCounts kTwoHumps =
    countsOf({{100, 1}, {101, 1}, {102, 6}, {103, 1}, {106, 1}, {107, 6}, {108, 1}, {109, 1}});

struct Case {
    const char* name;
    const LevelCounts* counts;
    ThresholdMethod method;
    std::optional<std::int32_t> expected;
};

// Worked by hand from each method's formula.
const Case kCases[] = {
    // (10 + 10 + 20 + 20) / 4 = 15.
    {"MeanOfSpikes", &kTwoSpikes, ThresholdMethod::Mean, 15},
    // 20 / 8 = 2.5.
    {"MeanOfClusters", &kTwoClusters, ThresholdMethod::Mean, 2},
    // (10 + 20) / 2 - t in [0, 1) first at t = 15.
    {"IsoDataOfSpikes", &kTwoSpikes, ThresholdMethod::IsoData, 15},
    // t = 2: (0.25 + 4.75) / 2 - 2 = 0.5.
    {"IsoDataOfClusters", &kTwoClusters, ThresholdMethod::IsoData, 2},
    // Shifted levels 0 and 10: from 5 the mean below is 0, so the next
    // value is -10 / -inf = 0, where it stays; 0 + 10.
    {"LiOfSpikes", &kTwoSpikes, ThresholdMethod::Li, 10},
    // From 2.5: (0.25 - 4.75) / (ln 0.25 - ln 4.75) = 1.528, which splits
    // the levels the same way again.
    {"LiOfClusters", &kTwoClusters, ThresholdMethod::Li, 1},
    // Every t from 10 to 19 splits alike: the lowest.
    {"OtsuOfSpikes", &kTwoSpikes, ThresholdMethod::OtsuFull, 10},
    // 4 x 4 x 4.5^2 = 324 at t = 1 to 3, against 240 at 0 and 4.
    {"OtsuOfClusters", &kTwoClusters, ThresholdMethod::OtsuFull, 1},
    // Half the pixels at or below 1.
    {"PercentileOfClusters", &kTwoClusters, ThresholdMethod::Percentile, 1},
    // Symmetric, flipped: (3x - 5 h(x)) / sqrt 34 is largest at x = 3 of the
    // flipped counts, level 5 - 3.
    {"TriangleOfClusters", &kTwoClusters, ThresholdMethod::Triangle, 2},
    // Flipped spikes: 2x - 10 h(x) largest at x = 9, level 10 - 9, + 10.
    {"TriangleOfSpikes", &kTwoSpikes, ThresholdMethod::Triangle, 11},
    // ln((P(1-P))^2 / (Q1 Q2)): ln 2.56 at t = 1 against ln 2.27 at 0 and 4.
    {"YenOfClusters", &kTwoClusters, ThresholdMethod::Yen, 1},
    // Entropies ln 4 - 3 ln 3 / 4 on both sides at t = 1, the largest sum.
    {"MaxEntropyOfClusters", &kTwoClusters, ThresholdMethod::MaxEntropy, 1},
    // Memberships 1/(1 + d/5): 0.901 at t = 1 against 2.013 at 0 and 4.
    {"HuangOfClusters", &kTwoClusters, ThresholdMethod::Huang, 1},
    // Variances 0.1875 on both sides at t = 1; at 0 and 4 a class has none.
    {"MinErrorOfClusters", &kTwoClusters, ThresholdMethod::MinError, 1},
    // Spikes leave each class without variance.
    {"MinErrorOfSpikes", &kTwoSpikes, ThresholdMethod::MinError, std::nullopt},
    // z0 = 10, z1 = 20, p0 = 0.5; the share first exceeds it at 20.
    {"MomentsOfSpikes", &kTwoSpikes, ThresholdMethod::Moments, 20},
    // One smoothing leaves maxima at 102 and 108 and the lowest point
    // between them first at 104.
    {"MinimumOfHumps", &kTwoHumps, ThresholdMethod::Minimum, 104},
    {"IntermodesOfHumps", &kTwoHumps, ThresholdMethod::Intermodes, 105},
    // Spikes at the ends never fall again: one maximum only.
    {"MinimumOfSpikes", &kTwoSpikes, ThresholdMethod::Minimum, std::nullopt},
    {"IntermodesOfSpikes", &kTwoSpikes, ThresholdMethod::Intermodes, std::nullopt},
};

class AutoThresholdTable : public ::testing::TestWithParam<Case> {};

TEST_P(AutoThresholdTable, GivesTheHandWorkedLevel) {
    const Case& c = GetParam();
    EXPECT_EQ(autoThreshold(c.method, *c.counts), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Histograms, AutoThresholdTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AutoThreshold, NoMethodAnswersForOneLevelOrNoPixel) {
    for (const ThresholdMethod method : kThresholdMethods) {
        EXPECT_EQ(autoThreshold(method, countsOf({{77, 1000}})), std::nullopt)
            << thresholdMethodName(method);
        EXPECT_EQ(autoThreshold(method, LevelCounts{}), std::nullopt)
            << thresholdMethodName(method);
    }
}

TEST(AutoThreshold, EveryMethodHasAWordThatNamesItBack) {
    for (const ThresholdMethod method : kThresholdMethods)
        EXPECT_EQ(thresholdMethodOf(thresholdMethodWord(method)), method);
    EXPECT_EQ(thresholdMethodOf("otsu"), std::nullopt);
}

TEST(AutoThreshold, CountsTheBlueBytesOfEveryPixel) {
    Bitmap b = test::solid(5, 3, 9, 8, 7);
    test::setPixel(b, 0, 0, 1, 2, 200);
    test::setPixel(b, 4, 2, 255, 255, 0);
    Cimg img;
    test::fill(img, b);
    for (const Cores cores : {Cores::One, Cores::All}) {
        const LevelCounts counts = blueLevelCounts(img, cores);
        EXPECT_EQ(counts[7], 13u);
        EXPECT_EQ(counts[200], 1u);
        EXPECT_EQ(counts[0], 1u);
    }
}

} // namespace
} // namespace vistrel
