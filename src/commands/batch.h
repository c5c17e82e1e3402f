#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "commands/histogram_view.h"
#include "commands/host.h"
#include "commands/ordered_batch.h"
#include "commands/step.h"
#include "image/cimg.h"
#include "image/image_file.h"
#include "ops/histogram.h"

namespace vistrel {

// A batch command: many files, each read, processed and written beside
// itself, up to `jobs` at once, in the frame every batch shares
// (runBatchFrame): its outputs' names, its refusals, the pool that puts the
// outputs in place in file order, the host's progress and cancel. The fixed
// kinds (BatchKind) run here whole but for what the session takes over
// from the last file; a list of steps runs in step_batch.h.

// Output i of a batch belongs to file i, beside it: 明度i.bmp, 二値i.bmp,
// 細線化i.bmp for the fixed kinds (batchOutputPrefix), 手順i.bmp for steps.
QString batchOutputName(BatchKind kind, int index);
QString batchOutputPath(BatchKind kind, const QString& file, int index);
QString stepsOutputPath(const QString& file, int index);

// How a batch command ended.
struct BatchReport {
    struct Unread {
        QString file;
        LoadFailure why;
    };
    QStringList written;
    QList<Unread> unread;
    // Set when the run was refused before anything was read or written,
    // because an output would have replaced one of the chosen files or
    // another run was writing into an output's folder.
    bool refused = false;
    // Set when a cancel left files unstarted.
    bool canceled = false;
};

// The message that refuses a run in which an output would replace one of
// the chosen files (outputs[i] belongs to files[i]); nothing when none
// would.
std::optional<QString> clashMessage(const QStringList& files, const QStringList& outputs);

// Advisory locks (flock) on the folders a run writes its outputs into, held
// until it is destroyed, so that two runs, in this process or another, never
// leave a mix of their outputs in one folder. A folder that cannot be
// opened is not locked: its outputs fail on their own.
class OutputFolderLocks {
public:
    OutputFolderLocks() = default;
    ~OutputFolderLocks();
    OutputFolderLocks(const OutputFolderLocks&) = delete;
    OutputFolderLocks& operator=(const OutputFolderLocks&) = delete;

    // Locks the folder of each output, to be called before anything is
    // read. When another run holds one of them: the message that refuses
    // this run, naming the folder, and none is held.
    std::optional<QString> lock(const QStringList& outputs);

private:
    void release() noexcept;

    std::vector<int> folders_;
};

// What a batch runner does inside the frame: the threads' own state and
// what a file goes through.
class BatchLanes {
public:
    virtual ~BatchLanes() = default;
    // The run was accepted and is about to read its first file on
    // run.lanes() threads; a lane says something to the host through
    // run.serialized().
    virtual void start(OrderedBatch& run) = 0;
    // Reads file i on lane `lane` and writes its output in full at
    // `output`, not in place; nothing, setting why, when the file is not
    // read. Called from the lane's own thread.
    virtual std::optional<WrittenImage> process(std::size_t lane, qsizetype i,
                                                const QString& output, LoadFailure& why) = 0;
    // The run has ended; error is its first error in file order, to which
    // the lanes may add their own when there is none. Thrown after this.
    virtual void finish(std::exception_ptr& error) { Q_UNUSED(error); }
};

// The frame of every batch: outputs[i] for files[i] named PREFIXi.bmp
// beside it (batchOutputPath, stepsOutputPath). Refuses with a message to
// the host, reading and writing nothing, when an output would replace one
// of the chosen files, `refusal` is given, or another run is writing into an
// output's folder (OutputFolderLocks). Otherwise tells the host the files,
// runs them on up to `jobs` of the lanes' threads (OrderedBatch), reporting
// progress and each output once in place, and lists what was written and
// what was not read. Once an output cannot be written, or `cancel` is set
// (from any thread), no further file starts and those started finish, after
// a failure without putting their outputs in place; the first error in file
// order is then thrown, after lanes.finish().
BatchReport runBatchFrame(WorkbenchHost& host, const QStringList& files,
                          const QString& outputPrefix, std::optional<QString> refusal,
                          BatchLanes& lanes, int jobs, const std::atomic<bool>* cancel);

// The threshold 判別分析法 applies to drawn bars: Otsu's, or the middle of
// the range (127) for a single occupied level, where no split scores above
// zero, so a uniform image keeps its look (light levels turn white, dark
// ones black). Nothing when no histogram was drawn.
std::optional<std::int32_t> otsuThresholdOf(const HistogramHeights& heights);

// What one file of a fixed batch leaves besides its output: what the
// session takes over when it was the last file read.
struct ProcessedFile {
    // Otsu: the histogram drawn, with the threshold applied, none when the
    // histogram was empty (the file is then left gray).
    HistogramView histogram;
    std::optional<std::int32_t> threshold;
    // Thinning, when asked for: the file as read, for the left view.
    Bitmap asRead;
};

// Reads file into store and runs kind's pipeline on it, each file over its
// own size as if it had been opened. False, with store.lastFailure() saying
// why and the store and processed as they were, when the file is not read.
// processed's picture as read reuses its memory when of the same size. A
// worker among others passes Cores::One: the batch keeps every core busy
// already. Throws std::bad_alloc when memory runs out.
bool processFile(BatchKind kind, const QString& file, Cimg& store, bool keepAsRead,
                 ProcessedFile& processed, Cores cores);

// What a fixed batch needs of the session that runs it: its store, which
// the first thread works in and which ends up holding the last file read,
// processed; a word once the run is accepted; and the taking over of that
// last file's state (what processFile left, and which file it was), before
// any error is thrown.
struct BatchSession {
    Cimg& store;
    std::function<void()> accepted;
    std::function<void(ProcessedFile& last, const QString& lastFile)> adoptLast;
};

// Runs kind's pipeline over files in the frame (runBatchFrame), each thread
// in a store of its own; outputs and the state left behind are those of a
// run one file at a time. A 細線化 batch keeps its last file as read for
// a host that shows pictures.
BatchReport runFixedBatch(WorkbenchHost& host, BatchKind kind, const QStringList& files,
                          const BatchSession& session, int jobs = 1,
                          const std::atomic<bool>* cancel = nullptr);

} // namespace vistrel
