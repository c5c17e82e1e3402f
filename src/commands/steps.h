#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "commands/workbench.h"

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
    };
    Kind kind = Kind::Revert;
    // Threshold: the level, 0 to 255. Otsu finds its own each time.
    std::int32_t threshold = 0;

    bool operator==(const Step&) const = default;
};

// The step a command-line word names; nothing, with why saying what is
// wrong with the word, for any other.
std::optional<Step> parseStep(const QString& word, QString& why);
// The command-line word of a step, which parseStep reads back.
QString stepWord(const Step& step);

// What running a step did.
struct StepOutcome {
    // False when the command refused with a message, changing nothing.
    bool done = true;
    // The level a binarisation applied.
    std::optional<std::int32_t> threshold;
};

// Runs the step's command on the workbench, as its menu item does.
StepOutcome applyStep(Workbench& workbench, const Step& step);

// The message with which these steps are refused on any file: 判別分析法
// before any gray conversion has drawn a histogram. Nothing when none is.
std::optional<QString> refusalOf(const std::vector<Step>& steps);

// Opens file i of files, applies the steps and writes the result as
// 手順i.bmp beside it, as `vistrel-cli run FILE -o 手順i.bmp STEP...` would,
// up to `jobs` files at once. Outputs are reported to the host in file
// order; a file not read gets no output and is listed as unread. Refuses
// with a message, reading and writing nothing, when an output would replace
// one of the chosen files or refusalOf(steps) says so. Once an
// output cannot be written, or cancel is set, no further file starts; the
// first error in file order is then thrown.
BatchReport runStepsBatch(WorkbenchHost& host, const std::vector<Step>& steps,
                          const QStringList& files, int jobs = 1,
                          const std::atomic<bool>* cancel = nullptr);

// 手順i.bmp beside file i.
QString stepsOutputPath(const QString& file, int index);

} // namespace vistrel
