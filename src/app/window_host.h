#pragma once

// The window's session and its host: the one place of the window where
// code runs off the interface thread.
//
// - Interface thread: the constructor, workbench() to read, run() until
//   the command has ended, takeArrivals() on each arrived(), and the
//   window's `tell`.
// - A command's threads (the runner's worker; during a batch also the
//   batch's threads, one at a time): perform(), inform(), changed(),
//   batchStarted(), batchProgress() and the post() behind them.
//
// The threads meet only under locks of ours: the command, the view sizes
// and the outcome change hands under the runner's lock as the command
// starts and ends, the arrivals under arrivalsMutex_, and inform() waits
// under the runner's lock until the message is closed. arrived() carries
// nothing but the wake-up, since a queued signal's copy would pass out of
// ThreadSanitizer's sight.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

#include "commands/workbench.h"
#include "ops/figures.h"
#include "ops/skeleton_graph.h"
#include "platform.h"

namespace vistrel {

class CommandRunner;

// What a command changed, with display copies of the pictures it shows,
// made on the command's worker at the sizes the views had when it started.
struct DisplayedUpdate {
    ViewUpdate update;
    QImage leftCopy;
    QImage rightCopy;
};

// A batch's files, as it starts.
struct BatchBegan {
    QStringList files;
};

// A batch's progress: done of total files finished, current started last.
struct BatchProgressed {
    int done;
    int total;
    QString current;
};

// What a command's threads sent the window, in the order they sent it.
using Arrival = std::variant<DisplayedUpdate, BatchBegan, BatchProgressed>;

// The window's commands beyond the steps, as values for the worker.
struct OpenCommand {
    QString path;
};
struct SaveCommand {
    QString path;
};
struct GoToCommand {
    std::size_t position; // in the history
};
// A fixed batch, or the history's steps over other files.
struct BatchCommand {
    std::variant<BatchKind, std::vector<Step>> what;
    QStringList files;
    int jobs = 1;
    const std::atomic<bool>* cancel = nullptr;
};
// The figures of the working image, which it leaves as it is.
struct MeasureCommand {
    FigureOptions options;
};
// The skeletons of the working image, which it leaves as it is.
struct SkeletonCommand {};
// A SkeletonCommand's findings: the graph, its branches (without their ids)
// and its skeletons as the CSV tables have them, and its node pixels.
struct SkeletonAnalysis {
    SkeletonGraph graph;
    std::vector<QStringList> branchRows;
    std::vector<QStringList> skeletonRows;
    SkeletonNodes nodes;
};
// A table of measures written whole to path, or not at all.
struct TableSaveCommand {
    QString path;
    QByteArray bytes;
};
// The steps over other files, then their figures, into one CSV at path,
// whole or, when the run is cancelled or fails, not at all.
struct FiguresBatchCommand {
    std::vector<Step> steps;
    FigureOptions options;
    QStringList files;
    QString path;
    int jobs = 1;
    const std::atomic<bool>* cancel = nullptr;
};
using Command =
    std::variant<Step, OpenCommand, SaveCommand, GoToCommand, BatchCommand, MeasureCommand,
                 TableSaveCommand, FiguresBatchCommand, SkeletonCommand>;

// How a command ended, beyond what it showed.
struct CommandOutcome {
    bool opened = false; // an OpenCommand read its file
    BatchReport report;  // a BatchCommand's
    // A MeasureCommand's: nothing when the working image is not binary; and
    // how many pixels the image has, for the figures' share of it.
    std::optional<std::vector<Figure>> figures;
    std::uint64_t pixels = 0;
    // A SkeletonCommand's: nothing when the working image is not binary.
    std::optional<SkeletonAnalysis> skeleton;
    // A FiguresBatchCommand's: what was said of the files (not read, a
    // step refused, not binary), each naming its file, in file order.
    QStringList said;
};

class WindowHost : public QObject, public WorkbenchHost {
    Q_OBJECT
public:
    // tell shows a message on the interface thread and returns once it is
    // closed.
    using Tell = std::function<void(MessageKind kind, const QString& text)>;
    WindowHost(CommandRunner& runner, Tell tell);

    // Read on the interface thread while no command runs.
    const Workbench& workbench() const noexcept { return workbench_; }

    // A view's size as a command starts, for its display copies.
    struct ViewSize {
        QSize size;
        bool proportional = false;
    };
    // Runs the command on the runner's worker and returns once it has
    // ended and what it sent is shown (CommandRunner::run); an exception
    // it throws is rethrown here.
    CommandOutcome run(const Command& command, ViewSize left, ViewSize right);
    // Interface thread: everything sent so far, in order; nothing for a
    // wake-up whose news an earlier one took.
    std::deque<Arrival> takeArrivals();

    // A command's threads.
    void inform(Notice notice, const QString& text) override;
    void changed(const ViewUpdate& update) override;
    void batchStarted(const QStringList& files) override;
    void batchProgress(int done, int total, const QString& current) override;

signals:
    // News waits in takeArrivals().
    void arrived();

private:
    CommandOutcome perform(const Command& command);
    void post(Arrival arrival);

    CommandRunner& runner_;
    Tell tell_;
    Workbench workbench_;
    ViewSize left_;
    ViewSize right_;
    std::mutex arrivalsMutex_;
    std::deque<Arrival> arrivals_; // guarded by arrivalsMutex_
};

} // namespace vistrel
