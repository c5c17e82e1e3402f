#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "image/cimg.h"
#include "image/two_threads.h"

namespace vistrel {

// Global thresholds found from the counts of the 256 levels of an image.
// Every method answers with a level t and means what 指定値 t means: white
// where blue > t, black otherwise. Where scikit-image has the method, t is
// its threshold rounded down, so the binary picture is exactly its
// `image > threshold`. Methods that look at a range of levels look at the
// levels from the lowest present to the highest present, as scikit-image's
// histogram of an 8-bit image does. A histogram of one level, or of no
// pixel, has no answer from any method.
//
// - IsoData (Ridler and Calvard): the lowest t with
//   0 <= (mean of levels <= t + mean of levels > t) / 2 - t < 1.
// - Li (minimum cross entropy): Li and Tam's iteration from the mean,
//   t' = (mb - mf) / (ln mb - ln mf) on levels shifted to start at 0, until
//   it moves by 0.5 or less; t is the last value rounded down.
// - Mean: the mean level rounded down.
// - Minimum (Prewitt and Mendelsohn): the counts are smoothed by a mean of
//   three (the ends repeated) until fewer than three maxima remain (a
//   maximum is where the counts first fall after rising, so a plateau is
//   one maximum, at its last level); with exactly two, t is
//   the lowest point between them (the first if several). No answer with
//   one, or after 10,000 rounds.
// - Intermodes: the same smoothing and maxima; t is halfway between the
//   two maxima, rounded down.
// - Triangle (Zack): the line from the highest count to the far end of the
//   longer tail; t is the level of that tail furthest below the line.
// - Yen: the level that maximises ln((P(1 - P))^2 / (Q1 Q2)), P the share
//   of levels <= t, Q1 and Q2 the sums of squared shares on either side.
// - Huang (fuzzy entropy, Huang and Wang): membership of a level in its
//   class 1 / (1 + |level - class mean rounded| / (highest - lowest level));
//   t minimises the summed Shannon entropy of the memberships.
// - MaxEntropy (Kapur, Sahoo and Wong): t maximises the sum of the
//   entropies of the two classes' level distributions.
// - Moments (Tsai): the two levels z0 < z1 and the share p0 of z0 that keep
//   the first three moments; t is the first level whose share of levels
//   <= t exceeds p0.
// - MinError (Kittler and Illingworth): t minimises
//   P1 ln(v1) + P2 ln(v2) - 2 (P1 ln P1 + P2 ln P2), P the classes' shares
//   and v their variances; levels where a class has no variance are passed
//   over, and a histogram with none left has no answer.
// - Percentile: the level whose share of levels <= it is nearest 50 %.
// - OtsuFull: Otsu's between-class variance over the exact counts (not
//   the drawn bars that 判別分析法 reads); the lowest t of a tie.
// Where a criterion ties, the lowest level wins.
enum class ThresholdMethod : std::uint8_t {
    IsoData,
    Li,
    Mean,
    Minimum,
    Intermodes,
    Triangle,
    Yen,
    Huang,
    MaxEntropy,
    Moments,
    MinError,
    Percentile,
    OtsuFull,
};

inline constexpr std::array kThresholdMethods = {
    ThresholdMethod::IsoData,  ThresholdMethod::Li,         ThresholdMethod::Mean,
    ThresholdMethod::Minimum,  ThresholdMethod::Intermodes, ThresholdMethod::Triangle,
    ThresholdMethod::Yen,      ThresholdMethod::Huang,      ThresholdMethod::MaxEntropy,
    ThresholdMethod::Moments,  ThresholdMethod::MinError,   ThresholdMethod::Percentile,
    ThresholdMethod::OtsuFull,
};

// The command line's word for a method ("isodata", ..., "otsu-full"), and
// back; nothing for a word that names none.
std::string_view thresholdMethodWord(ThresholdMethod method);
std::optional<ThresholdMethod> thresholdMethodOf(std::string_view word);
// The method's name as the papers give it ("IsoData", "MaxEntropy", ...);
// OtsuFull's says which histogram it reads, "Otsu (full histogram)", since
// 判別分析法 ("Otsu (drawn histogram)") is Otsu's method too.
std::string_view thresholdMethodName(ThresholdMethod method);

using LevelCounts = std::array<std::uint64_t, 256>;

// How many pixels of the store have each blue byte.
LevelCounts blueLevelCounts(const Cimg& img, Cores cores = Cores::All);

std::optional<std::int32_t> autoThreshold(ThresholdMethod method, const LevelCounts& counts);

} // namespace vistrel
