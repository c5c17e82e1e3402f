#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "ops/auto_threshold.h"
#include "ops/local_threshold.h"

namespace vistrel {

// A step a session takes after an open: one of the workbench's commands,
// as the command line names it ("gray-weighted", "threshold=120", "otsu",
// ...). Steps replayed on the same file give the same picture.
struct Step {
    enum class Kind : std::uint8_t {
        Revert,
        GrayAverage,
        GrayWeighted,
        Threshold,
        Otsu,
        Contour,
        Thinning,
        MovingAverage,
        AutoThreshold,
        LocalThreshold,
        PruneSpurs,
    };
    Kind kind = Kind::Revert;
    // Threshold: the level, 0 to 255. Otsu and AutoThreshold find their own
    // each time; a step taken holds the level it found, for the reader.
    std::int32_t threshold = 0;
    ThresholdMethod method = ThresholdMethod::OtsuFull; // AutoThreshold
    vistrel::LocalThreshold local{};                    // LocalThreshold
    // PruneSpurs: spurs shorter than this are cut, 1 to 10000.
    std::int32_t spurLength = 0;

    bool operator==(const Step&) const = default;
};

// The longest spur length prune=L takes.
inline constexpr std::int32_t kMaxSpurLength = 10000;

// The step a command-line word names ("auto=li", "sauvola=25,0.2", ...);
// nothing, with why saying what is wrong with the word, for any other.
std::optional<Step> parseStep(const QString& word, QString& why);
// The command-line word of a step, which parseStep reads back. Otsu's is
// "otsu" whatever level it found, since the tool finds the same.
QString stepWord(const Step& step);
// The step in the words of the menus: "RGB重み付け", "指定値 120",
// "判別分析法（しきい値 97）", "自動しきい値 Li（しきい値 97）", "ひげ除去 10", ...
QString stepLabel(const Step& step);

// A method's name as the menus, the history and the messages write it
// ("Li", "MaxEntropy", "Sauvola", "大津（全ヒストグラム）").
QString methodName(ThresholdMethod method);
QString methodName(LocalMethod method);

// What running a step did.
struct StepOutcome {
    // False when the command refused with a message, changing nothing.
    bool done = true;
    // The level a binarisation applied.
    std::optional<std::int32_t> threshold;
};

} // namespace vistrel
