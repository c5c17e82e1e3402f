#include "file_rows.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vistrel {

namespace {

// Passes a lane's messages on one at a time; nothing while it opens a
// file, since a file not read is the caller's to name.
class LaneHost : public WorkbenchHost {
public:
    LaneHost(std::mutex& mutex, WorkbenchHost& host) : mutex_(mutex), host_(host) {}

    void inform(Notice kind, const QString& text) override {
        if (opening)
            return;
        const std::lock_guard lock(mutex_);
        host_.inform(kind, text);
    }
    bool showsPictures() const override { return false; }

    bool opening = false;

private:
    std::mutex& mutex_;
    WorkbenchHost& host_;
};

} // namespace

void runFileRows(WorkbenchHost& host, const std::vector<Step>& steps, const QStringList& files,
                 int jobs, const FieldRowsOf& rowsOf,
                 const std::function<void(qsizetype i, FileRows& outcome)>& take) {
    const std::size_t count = static_cast<std::size_t>(files.size());
    const std::size_t lanes = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                      1, std::max<std::size_t>(count, 1));
    std::mutex hostMutex;

    // Guards all below.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<FileRows>> done(count);
    std::vector<std::exception_ptr> errors(count);
    std::size_t next = 0;
    bool stop = false;

    const auto work = [&] {
        LaneHost laneHost(hostMutex, host);
        Workbench workbench(laneHost, lanes == 1 ? Cores::All : Cores::One);
        for (;;) {
            std::size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (stop || next == count)
                    return;
                i = next++;
            }
            FileRows outcome;
            std::exception_ptr error;
            try {
                laneHost.opening = true;
                const bool read = workbench.open(files[static_cast<qsizetype>(i)]);
                laneHost.opening = false;
                if (!read) {
                    outcome.status = FileRows::Status::Unread;
                    outcome.why = workbench.store().lastFailure();
                } else if (!std::all_of(steps.begin(), steps.end(), [&](const Step& step) {
                               return workbench.apply(step).done;
                           })) {
                    outcome.status = FileRows::Status::StepRefused;
                } else {
                    PictureRows rows = rowsOf(*workbench.store().bitmap());
                    if (rows.refusal) {
                        outcome.status = FileRows::Status::PictureRefused;
                        outcome.refusal = std::move(rows.refusal);
                    } else {
                        outcome.rows = std::move(rows.rows);
                    }
                }
            } catch (...) {
                laneHost.opening = false;
                error = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done[i] = std::move(outcome);
            errors[i] = error;
            stop = stop || error != nullptr;
            changed.notify_all();
        }
    };

    std::vector<std::thread> helpers;
    try {
        for (std::size_t l = 0; l < lanes; ++l)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads, or none: the files are done all the same.
    }
    if (helpers.empty())
        work();
    std::exception_ptr failure;
    // The calling thread takes the outcomes in order as they come, while
    // the helpers work; without them it has done every file itself.
    for (std::size_t i = 0; i < count && !failure; ++i) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done[i].has_value() || (stop && i >= next); });
        if (!done[i])
            break;
        if (errors[i]) {
            failure = errors[i];
            break;
        }
        FileRows outcome = std::move(*done[i]);
        lock.unlock();
        try {
            // One at a time with the lanes' messages, so that what take
            // says of a file never runs into one of theirs.
            const std::lock_guard hostLock(hostMutex);
            take(static_cast<qsizetype>(i), outcome);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vistrel
