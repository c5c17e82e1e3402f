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

#include "image/image_file.h"

namespace vistrel {

// How each file of a run ended.
struct FileOutcome {
    enum class Status { Pending, Unread, Written, Failed } status = Status::Pending;
    LoadFailure why = LoadFailure::None; // Unread
    std::exception_ptr error;            // Failed
};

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
