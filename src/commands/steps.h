#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "commands/step.h"
#include "commands/workbench.h"

namespace vistrel {

// The message with which these steps are refused on any file: 判別分析法
// before any gray conversion has drawn a histogram. Nothing when none is.
std::optional<QString> refusalOf(const std::vector<Step>& steps);

// Opens file i of files, applies the steps and writes the result as
// 手順i.bmp beside it, as `vistrel-cli run FILE -o 手順i.bmp STEP...` would,
// up to `jobs` files at once. Outputs are reported to the host in file
// order; a file not read gets no output and is listed as unread. Refuses
// with a message, reading and writing nothing, when an output would replace
// one of the chosen files, refusalOf(steps) says so, or another run is
// writing into an output's folder. Once an output cannot be written, or
// cancel is set, no further file starts, and after a failure no later
// output is put in place; the first error in file order is then thrown.
BatchReport runStepsBatch(WorkbenchHost& host, const std::vector<Step>& steps,
                          const QStringList& files, int jobs = 1,
                          const std::atomic<bool>* cancel = nullptr);

// 手順i.bmp beside file i.
QString stepsOutputPath(const QString& file, int index);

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

} // namespace vistrel
