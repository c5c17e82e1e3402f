/*
 * Runs commands through runner_ and turns what the workbench reports into arrivals for the
 * interface. run() records the view sizes, hands perform() to runner_ and returns its outcome;
 * perform() dispatches on the command's alternative to the workbench, the measures, the skeleton
 * analysis or a file write. As the workbench's host it makes display copies in changed() and
 * queues them, with batch progress, in a deque under arrivalsMutex_, emitting arrived after each;
 * takeArrivals() empties that deque in one swap. Notices reach tell_ through runner_'s
 * waitOnInterfaceThread.
 */
#include "window_host.h"

#include <memory>
#include <utility>

#include "command_runner.h"
#include "commands/file_table.h"
#include "commands/measure_table.h"
#include "commands/skeleton_table.h"
#include "commands/step_batch.h"
#include "display/display_copy.h"
#include "image/atomic_file.h"

namespace vistrel {

namespace {

QSize sizeOf(const Picture& picture) {
    // A null picture gives an invalid QSize.
    return picture ? QSize(static_cast<int>(picture->width()), static_cast<int>(picture->height()))
                   : QSize();
}

// Keeps what a run over many files says of them, to be told at its end in
// one message, and passes its progress on.
class FilesHost : public WorkbenchHost {
public:
    explicit FilesHost(WorkbenchHost& window) : window_(window) {}
    // Notices of every kind are collected in said, not shown one by one.
    void inform(Notice, const QString& text) override { said << text; }
    bool showsPictures() const override { return false; }
    void batchStarted(const QStringList& files) override { window_.batchStarted(files); }
    void batchProgress(int done, int total, const QString& current) override {
        // finished keeps the last done count, which perform() compares with the number of files to
        // tell a run cut short.
        finished = done;
        window_.batchProgress(done, total, current);
    }

    QStringList said;
    int finished = 0;

private:
    WorkbenchHost& window_;
};

} // namespace

WindowHost::WindowHost(CommandRunner& runner, Tell tell)
    : runner_(runner), tell_(std::move(tell)), workbench_(*this, Cores::All, Workbench::Undo::On) {}

CommandOutcome WindowHost::run(const Command& command, ViewSize left, ViewSize right) {
    // Kept for changed(), which sizes display copies to the views as they were when this command
    // began.
    left_ = left;
    right_ = right;
    // The worker gets its own copy of the command and leaves the outcome on
    // the heap, not in this thread's stack frames: ThreadSanitizer reported
    // the worker's use of those frames as a race with this thread's earlier
    // use of the same stack once a test had started a QProcess.
    auto outcome = std::make_shared<CommandOutcome>();
    runner_.run([this, command, outcome] { *outcome = perform(command); });
    // The outcome is moved out once runner_.run has returned.
    return std::move(*outcome);
}

CommandOutcome WindowHost::perform(const Command& command) {
    CommandOutcome outcome;
    if (const auto* step = std::get_if<Step>(&command)) {
        workbench_.apply(*step);
    } else if (const auto* open = std::get_if<OpenCommand>(&command)) {
        outcome.opened = workbench_.open(open->path);
    } else if (const auto* save = std::get_if<SaveCommand>(&command)) {
        workbench_.save(save->path);
    } else if (const auto* goTo = std::get_if<GoToCommand>(&command)) {
        workbench_.goTo(goTo->position);
    } else if (const auto* batch = std::get_if<BatchCommand>(&command)) {
        if (const auto* kind = std::get_if<BatchKind>(&batch->what))
            outcome.report = workbench_.runBatch(*kind, batch->files, batch->jobs, batch->cancel);
        else
            outcome.report = runStepsBatch(*this, std::get<std::vector<Step>>(batch->what),
                                           batch->files, batch->jobs, batch->cancel);
    } else if (const auto* measure = std::get_if<MeasureCommand>(&command)) {
        // With no working picture nothing is measured and the outcome's figures and pixels keep
        // their defaults.
        if (const Picture working = workbench_.store().sharedBitmap()) {
            outcome.figures = measureFigures(*working, measure->options, Cores::All);
            // Widened to 64 bits before multiplying, so 70000 x 70000 = 4.9e9 does not wrap a
            // 32-bit product.
            outcome.pixels = std::uint64_t{working->width()} * working->height();
        }
    } else if (const auto* batch = std::get_if<FiguresBatchCommand>(&command)) {
        AtomicFile file(batch->path);
        const auto write = [&file](const QByteArray& bytes) {
            // A short write goes to throwWriteError() instead of carrying on with the table.
            if (file.write(bytes) != bytes.size())
                file.throwWriteError();
        };
        write(figureTableHeader(true));
        const FigureOptions options = batch->options;
        // Each file's picture is measured with the batch's options; a picture that gives no
        // figures adds no rows and sets why to notBinaryMessage().
        const auto rowsOf = [options](const Bitmap& picture, Cores cores,
                                      QString& why) -> std::optional<QByteArray> {
            const std::optional<std::vector<Figure>> figures =
                measureFigures(picture, options, cores);
            if (!figures) {
                why = notBinaryMessage();
                return std::nullopt;
            }
            return figureTableRows(*figures);
        };
        FilesHost files(*this);
        writeFileTable(files, batch->steps, batch->files, batch->jobs, rowsOf, write,
                       batch->cancel);
        outcome.said = files.said;
        // A table short of the files left out is no table of them: the new
        // file goes with the run.
        if (batch->cancel && *batch->cancel && files.finished < batch->files.size()) {
            // Canceled before every file was done: the outcome returns with canceled set and
            // before commit(), and the path is not listed as written.
            outcome.report.canceled = true;
            return outcome;
        }
        file.commit();
        outcome.report.written << batch->path;
    } else if (std::holds_alternative<SkeletonCommand>(command)) {
        if (const Picture working = workbench_.store().sharedBitmap()) {
            // The analysis is made only when skeletonGraph() gives a graph; its nodes are filled
            // only when skeletonNodes() also gives them.
            if (std::optional<SkeletonGraph> graph = skeletonGraph(*working)) {
                SkeletonAnalysis analysis;
                analysis.graph = std::move(*graph);
                analysis.branchRows = skeletonBranchRowsOf(analysis.graph);
                analysis.skeletonRows = skeletonSummaryRowsOf(analysis.graph);
                if (std::optional<SkeletonNodes> nodes = skeletonNodes(*working))
                    analysis.nodes = std::move(*nodes);
                outcome.skeleton = std::move(analysis);
            }
        }
    } else if (const auto* table = std::get_if<TableSaveCommand>(&command)) {
        AtomicFile file(table->path);
        if (file.write(table->bytes) != table->bytes.size())
            file.throwWriteError();
        file.commit();
    }
    return outcome;
}

void WindowHost::inform(Notice notice, const QString& text) {
    // Warning and Error map to their own kinds; any other notice is shown as information.
    MessageKind kind = MessageKind::Information;
    if (notice == Notice::Warning)
        kind = MessageKind::Warning;
    else if (notice == Notice::Error)
        kind = MessageKind::Error;
    runner_.waitOnInterfaceThread([this, kind, &text] { tell_(kind, text); });
}

// The display copies are made here, each reading the whole picture, at
// the sizes the views had when the command started; a view resized since
// makes its own.
void WindowHost::changed(const ViewUpdate& update) {
    const auto copy = [](const Picture& picture, const ViewSize& target) {
        return displayCopy(*picture, fittedSize(sizeOf(picture), target.size, target.proportional));
    };
    DisplayedUpdate shown{update, {}, {}};
    // A copy is made only for a side that changed and has a picture; the right copy is left out
    // when the right picture is the same one as the left.
    if (update.changes.left && update.left)
        shown.leftCopy = copy(update.left, left_);
    if (update.changes.right && update.right && update.right != update.left)
        shown.rightCopy = copy(update.right, right_);
    post(std::move(shown));
}

void WindowHost::batchStarted(const QStringList& files) {
    post(BatchBegan{files});
}

void WindowHost::batchProgress(int done, int total, const QString& current) {
    post(BatchProgressed{done, total, current});
}

void WindowHost::post(Arrival arrival) {
    {
        // The lock is released before arrived is emitted, so a slot connected directly can call
        // takeArrivals() without waiting on this mutex.
        const std::lock_guard lock(arrivalsMutex_);
        arrivals_.push_back(std::move(arrival));
    }
    emit arrived();
}

std::deque<Arrival> WindowHost::takeArrivals() {
    std::deque<Arrival> taken;
    {
        const std::lock_guard lock(arrivalsMutex_);
        // Swapping hands over every queued arrival at once and leaves the queue empty for the next
        // post().
        taken.swap(arrivals_);
    }
    return taken;
}

} // namespace vistrel
