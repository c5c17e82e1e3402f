#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "commands/step.h"
#include "commands/workbench.h"

namespace vistrel {

// One CSV table of many files' rows, as the command line's measuring
// commands print it: the rows of file 0, then of file 1, ..., each line
// starting with its file's path.

// What the table takes from one file's picture after the steps: its lines
// (CSV, each ending in '\n', without the file column), or nothing, with
// why saying so, when the picture is refused. cores is what the work on
// the picture may take: One while files run side by side.
using RowsOfPicture =
    std::function<std::optional<QByteArray>(const Bitmap& picture, Cores cores, QString& why)>;

// Opens each file as `vistrel-cli run` does and applies the steps, up to
// `jobs` files at once, each thread with a workbench of its own, and hands
// the picture they leave to rowsOf. Each file's lines, behind its path as
// csvField writes it and a comma, go to write in file order, as soon as
// those of the files before have gone; what the workbench said of the file
// (a warning, a file not read, a step refused) and why it gave no rows go
// to host at the same turn, naming the file. The thresholds the steps
// apply are not said. Returns how many files gave no rows. Once the work
// on a file throws, no further file starts, and the first exception by file
// order is thrown once the others have ended. The host hears the files as
// the run starts and, at the same turns, each file started and finished
// (batchStarted, batchProgress); once *cancel is set no further file starts.
qsizetype writeFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                         const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                         const std::function<void(const QByteArray&)>& write,
                         const std::atomic<bool>* cancel = nullptr);

// For tests: runs on a thread of writeFileTable before it takes each file,
// where the host's news of the files before has already gone.
void setBeforeEachTableFileHook(std::function<void()> hook);

} // namespace vistrel
