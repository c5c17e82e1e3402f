#include "ordered_batch.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <QFileInfo>

#include "image/atomic_file.h"
#include "image/pixel_memory.h"

namespace vistrel {

namespace {

std::function<void()>& beforeEachFile() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

OrderedBatch::OrderedBatch(qsizetype count, std::size_t lanes, const std::atomic<bool>* cancel)
    : count_(count), lanes_(std::clamp<std::size_t>(
                         lanes, 1, static_cast<std::size_t>(std::max<qsizetype>(count, 1)))),
      cancel_(cancel), firstFailed_(count) {}

void OrderedBatch::setBeforeEachFileHook(std::function<void()> hook) {
    beforeEachFile() = std::move(hook);
}

void OrderedBatch::serialized(const std::function<void()>& f) {
    const std::lock_guard lock(mutex_);
    f();
}

std::vector<FileOutcome> OrderedBatch::run(const Process& process, const Events& events) {
    outcomes_.assign(static_cast<std::size_t>(count_), FileOutcome());
    {
        std::jthread committer([&] { commitInTurn(events); });
        {
            std::vector<std::jthread> threads;
            for (std::size_t lane = 1; lane < lanes_; ++lane)
                threads.emplace_back([&, lane] { work(lane, process, events); });
            work(0, process, events);
        }
        const std::lock_guard lock(mutex_);
        workersDone_ = true;
        changed_.notify_all();
    }
    canceled_ = next_ < count_ && firstFailed_ == count_;
    return std::move(outcomes_);
}

// Call with the mutex held.
bool OrderedBatch::stopped() const {
    return firstFailed_ < count_ || (cancel_ && cancel_->load());
}

// Call with the mutex held: passes over the files that have no output to
// put in place.
void OrderedBatch::passOver() {
    while (committed_ < count_) {
        const FileOutcome::Status status = outcomes_[static_cast<std::size_t>(committed_)].status;
        if (status != FileOutcome::Status::Unread && status != FileOutcome::Status::Failed)
            break;
        ++committed_;
    }
}

void OrderedBatch::work(std::size_t lane, const Process& process, const Events& events) {
    const PixelMemoryReuse reuse;
    for (;;) {
        if (beforeEachFile())
            beforeEachFile()();
        qsizetype i;
        {
            const std::lock_guard lock(mutex_);
            if (stopped() || next_ == count_)
                return;
            i = next_++;
            if (events.progress)
                events.progress(done_, i);
        }
        FileOutcome outcome;
        std::optional<WrittenImage> written;
        try {
            written = process(lane, i, outcome.why);
            if (!written)
                outcome.status = FileOutcome::Status::Unread;
        } catch (...) {
            outcome.status = FileOutcome::Status::Failed;
            outcome.error = std::current_exception();
        }
        // Released before written, so an output dropped is discarded
        // without holding up the others.
        std::unique_lock lock(mutex_);
        if (written) {
            // At most one output waits per worker, so the disk never falls
            // far behind; the next one in file order always gets in, or the
            // committing thread would wait for it forever. One after a
            // failure is dropped.
            changed_.wait(lock, [&] {
                passOver();
                return waiting_.size() < lanes_ || i == committed_ || i > firstFailed_;
            });
            if (i < firstFailed_)
                waiting_.emplace(i, std::move(*written));
        } else {
            if (outcome.status == FileOutcome::Status::Failed)
                firstFailed_ = std::min(firstFailed_, i);
            outcomes_[static_cast<std::size_t>(i)] = std::move(outcome);
        }
        changed_.notify_all();
        ++done_;
        if (events.progress)
            events.progress(done_, i);
    }
}

// Call with the mutex held: discards the outputs waiting after a failure.
void OrderedBatch::dropAfterFailure(std::unique_lock<std::mutex>& lock) {
    std::vector<WrittenImage> dropped;
    for (auto it = waiting_.upper_bound(firstFailed_); it != waiting_.end();) {
        dropped.push_back(std::move(it->second));
        it = waiting_.erase(it);
    }
    if (dropped.empty())
        return;
    changed_.notify_all(); // room for a waiting worker
    lock.unlock();
    dropped.clear();
    lock.lock();
}

void OrderedBatch::commitInTurn(const Events& events) {
    // The outputs put in place since their folder was last synced, in file
    // order, all in one folder.
    std::vector<qsizetype> unsynced;
    QString unsyncedFolder;
    QString firstUnsynced;
    std::unique_lock lock(mutex_);
    for (;;) {
        passOver();
        dropAfterFailure(lock);
        const auto next = waiting_.find(committed_);
        const bool ready = next != waiting_.end() && committed_ < firstFailed_;
        if (!unsynced.empty() &&
            (!ready || QFileInfo(next->second.path()).path() != unsyncedFolder)) {
            lock.unlock();
            std::exception_ptr error;
            try {
                syncFolderOf(firstUnsynced);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            for (const qsizetype i : unsynced) {
                FileOutcome& outcome = outcomes_[static_cast<std::size_t>(i)];
                outcome.status = error ? FileOutcome::Status::Failed : FileOutcome::Status::Written;
                outcome.error = error;
                if (!error && events.inPlace)
                    events.inPlace(i);
            }
            if (error)
                firstFailed_ = std::min(firstFailed_, unsynced.front());
            unsynced.clear();
            changed_.notify_all();
            continue;
        }
        if (!ready) {
            if (workersDone_)
                return; // nothing is left to put in place
            changed_.wait(lock);
            continue;
        }
        const qsizetype i = committed_;
        WrittenImage file = std::move(next->second);
        waiting_.erase(next);
        changed_.notify_all(); // room for a waiting worker
        lock.unlock();
        std::exception_ptr error;
        try {
            file.commit(FolderSync::Later);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        ++committed_;
        if (error) {
            FileOutcome& outcome = outcomes_[static_cast<std::size_t>(i)];
            outcome.status = FileOutcome::Status::Failed;
            outcome.error = error;
            firstFailed_ = std::min(firstFailed_, i);
        } else {
            if (unsynced.empty()) {
                unsyncedFolder = QFileInfo(file.path()).path();
                firstUnsynced = file.path();
            }
            unsynced.push_back(i);
        }
        changed_.notify_all(); // the worker holding the next output in turn
    }
}

} // namespace vistrel
