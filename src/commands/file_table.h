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

// One CSV table of many files' rows, as the command line's tables print
// it: the rows of file 0, then of file 1, ..., each line starting with its
// file's path.

// What the table takes from one file's picture after the steps: its lines
// (CSV, each ending in '\n', without the file column), or nothing, with
// why saying so, when the picture is refused. cores is what the work on
// the picture may take: One while files run side by side.
using RowsOfPicture =
    std::function<std::optional<QByteArray>(const Bitmap& picture, Cores cores, QString& why)>;

// A message a file's workbench gave, kept for the file's turn.
struct Said {
    Notice kind;
    QString text;
};

// How one file of the table ended, and what its workbench said on the
// way, none of it naming the file unless the message itself does (a file
// not read).
struct FileRows {
    enum class Status { Rows, Unread, StepRefused, PictureRefused } status = Status::Rows;
    std::vector<Said> opening; // as it opened the file
    std::vector<Said> steps;   // as it applied the steps
    QByteArray lines;          // Rows: those rowsOf made
    QString refusal;           // PictureRefused: why rowsOf made none
};

// Opens each file as `vistrel-cli run` does and applies the steps, up to
// `jobs` files at once, each thread with a workbench of its own, and hands
// the picture they leave to rowsOf. take(i, outcome) has each file i in
// file order, as soon as those before it have gone; nothing the
// workbenches say reaches host but through take. The host hears the files
// as the run starts and, at the same turns as take, each file started and
// finished (batchStarted, batchProgress): its calls and take's come one at
// a time. Once *cancel is set no further file starts. Once the work on a
// file or its take throws, no further file starts nor is taken, and the
// first exception by file order is thrown once the others have ended.
// Returns how many files taken gave no rows.
qsizetype runFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                       const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                       const std::function<void(qsizetype i, FileRows& outcome)>& take,
                       const std::atomic<bool>* cancel = nullptr);

// The figure table's run: each file's lines, behind its path as csvField
// writes it and a comma, go to write; what the workbench said of the file
// (a warning, a file not read, a step refused) and why it gave no rows go
// to host at the same turn, naming the file. The thresholds the steps
// apply are not said.
qsizetype writeFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                         const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                         const std::function<void(const QByteArray&)>& write,
                         const std::atomic<bool>* cancel = nullptr);

// The lines (each ending in '\n'), each behind what start() gives when
// its turn comes.
QByteArray linesBehind(const QByteArray& lines, const std::function<QByteArray()>& start);

// For tests: runs on a thread of runFileTable before it picks each file,
// where the host's news of the files before has already gone.
void setBeforeEachTableFileHook(std::function<void()> hook);

} // namespace vistrel
