#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "image/cimg.h"
#include "image/image_file.h"
#include "ops/histogram.h"

namespace vistrel {

// The batch commands' work apart from the session: what one file goes
// through, and a pool that runs many files at once and puts their outputs
// in place in file order. The workbench adopts what the last file left.

enum class BatchKind { Gray, Otsu, Thinning };

// The kind's name as its item in the 一括処理 menu writes it: "明度画像作成",
// "2値画像作成(判別分析)", "細線化".
QString batchKindName(BatchKind kind);

// Output i of a batch belongs to file i, beside it: 明度i.bmp, 二値i.bmp,
// 細線化i.bmp.
QString batchOutputName(BatchKind kind, int index);
QString batchOutputPath(BatchKind kind, const QString& file, int index);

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

// What one file of a batch leaves besides its output: what the session
// takes over when it was the last file read.
struct ProcessedFile {
    // Otsu: the histogram drawn and the threshold applied, none when the
    // histogram was empty (the file is then left gray).
    HistogramHeights heights{};
    std::uint32_t histMax = 0;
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

// How each file of a run ended.
struct FileOutcome {
    enum class Status { Pending, Unread, Written, Failed } status = Status::Pending;
    LoadFailure why = LoadFailure::None; // Unread
    std::exception_ptr error;            // Failed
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

// Fills the report from the run's outcomes (outputs[i] belongs to
// files[i]). Returns the first error in file order.
std::exception_ptr reportOutcomes(const std::vector<FileOutcome>& outcomes,
                                  const QStringList& files, const QStringList& outputs,
                                  BatchReport& report);

// Runs files 0 .. count - 1 on up to `lanes` threads, lane 0 being the
// calling thread, each file through process(lane, i), which returns its
// output written in full but not in place, or nothing when the file was not
// read (setting why). Outputs are put in place by a thread of their own, in
// file order, while the workers go on: that is mostly waiting for the disk,
// which would otherwise leave a worker's core idle. Each worker keeps the
// pixel memory its files let go for its next file (PixelMemoryReuse).
//
// An output is Written, and inPlace, only once the folder holding it is
// synced, so its name is on disk when it is reported. The folder is synced
// for the outputs put there since its last sync whenever no further output
// is ready to go in place at once, the next one goes into another folder,
// or the run ends: a fast disk costs few syncs.
//
// Once a file fails, or its output cannot be written, put in place or have
// its folder synced, or cancel is set (from any thread), no further file
// starts and those started finish. After a failure the outputs of later
// files are dropped, never put in place, as in a run one file at a time
// that stopped there; a failed folder sync leaves the outputs it covered
// in place but Failed, not reported.
//
// The events below come one at a time, from the processing threads; so do
// the calls of serialized(), for a process that must say something.
class OrderedBatch {
public:
    struct Events {
        // Of count files, done are finished; current is the one started last.
        std::function<void(int done, qsizetype current)> progress;
        // Output i is in place and its folder synced; in file order.
        std::function<void(qsizetype i)> inPlace;
    };
    using Process =
        std::function<std::optional<WrittenImage>(std::size_t lane, qsizetype i, LoadFailure& why)>;

    OrderedBatch(qsizetype count, std::size_t lanes, const std::atomic<bool>* cancel);

    // How many threads run files: no more than asked, nor than files.
    std::size_t lanes() const noexcept { return lanes_; }
    // Outcome i for file i; Pending for the files never started. Runs once.
    std::vector<FileOutcome> run(const Process& process, const Events& events);
    // Whether a cancel left files unstarted.
    bool canceled() const noexcept { return canceled_; }
    // Runs f while no event or other serialized() call runs.
    void serialized(const std::function<void()>& f);

    // For tests: runs on a worker before it takes each file, where the
    // window's events of the files before are already on their way.
    static void setBeforeEachFileHook(std::function<void()> hook);

private:
    void work(std::size_t lane, const Process& process, const Events& events);
    void commitInTurn(const Events& events);
    void passOver();
    void dropAfterFailure(std::unique_lock<std::mutex>& lock);
    bool stopped() const;

    qsizetype count_;
    std::size_t lanes_;
    const std::atomic<bool>* cancel_;
    bool canceled_ = false;

    // Guards all below, every event and serialized().
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileOutcome> outcomes_;
    // Outputs written in full, by file, waiting to be put in place.
    std::map<qsizetype, WrittenImage> waiting_;
    qsizetype next_ = 0;      // the next file to start
    qsizetype committed_ = 0; // the next output to put in place, or to pass over
    int done_ = 0;
    qsizetype firstFailed_; // the first file in file order that failed, or count_
    bool workersDone_ = false;
};

} // namespace vistrel
