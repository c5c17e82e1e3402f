#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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

// Steps a session took, as a list: the steps batch runs them over many
// files, and a command line makes from a file what they make of it.

// The message with which these steps are refused on any file: 判別分析法
// before any gray conversion has drawn a histogram. Nothing when none is.
std::optional<QString> refusalOf(const std::vector<Step>& steps);

// NAME-vistrel.bmp beside `file`: where the copied command line writes, and
// the name the save dialog suggests.
QString vistrelOutputPath(const QString& file);

// The `vistrel-cli run` line, quoted for a POSIX shell, that makes from
// `file` the picture these steps make of it, written at
// vistrelOutputPath(file). The line starts with `program`, the word or path
// that runs the tool. Nothing, with why saying so, when the file's name or
// the program holds a line feed, which no pasted line can write.
std::optional<QString> commandLineOf(const QString& file, const std::vector<Step>& steps,
                                     QString& why,
                                     const QString& program = QStringLiteral("vistrel-cli"));
// A word as a POSIX shell reads it back unchanged: as it is when it holds
// only characters no shell treats specially, else in single quotes. A
// control character is never written as itself, since a terminal would act
// on it when the line is pasted (Ctrl-U erasing what came before, a tab
// completing): it comes from printf, between the quoted pieces. Nothing for
// a word with a line feed, since a command's output loses its last ones.
std::optional<QString> shellQuoted(const QString& word);

// The fixed batch commands of the 一括処理 menu, each the steps of a
// pipeline run over many files: 明度画像作成 is gray-weighted,
// 2値画像作成(判別分析) gray-weighted and otsu, 細線化 thinning.
enum class BatchKind { Gray, Otsu, Thinning };

// The kind's name as its item in the 一括処理 menu writes it: "明度画像作成",
// "2値画像作成(判別分析)", "細線化".
QString batchKindName(BatchKind kind);
// The word `vistrel-cli batch` takes for the kind: "gray", "otsu",
// "thinning"; nothing for any other word.
std::optional<BatchKind> batchKindOf(const QString& word);
// What the names of the kind's outputs start with: "明度", "二値", "細線化";
// and of a steps batch's: "手順".
QString batchOutputPrefix(BatchKind kind);
QString stepsOutputPrefix();

// What running a step did.
struct StepOutcome {
    // False when the command refused with a message, changing nothing.
    bool done = true;
    // The level a binarisation applied.
    std::optional<std::int32_t> threshold;
};

} // namespace vistrel
