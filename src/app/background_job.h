#pragma once

#include <functional>
#include <thread>

#include <QObject>

namespace vistrel {

// One piece of work at a time on a thread of its own, for a dialog that
// works out previews while the user looks on. finished() comes on the
// interface thread once the thread has been joined, so everything the
// work wrote is there for the slot to read, and ThreadSanitizer sees it
// so too (a QFuture's result would change hands out of its sight).
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    // Waits for the work under way.
    ~BackgroundJob() override;

    // Starts work; only when none is under way. work must not throw.
    void start(std::function<void()> work);
    bool running() const noexcept { return thread_.joinable(); }
    // Waits for the work under way, if any; finished() then never comes
    // for it.
    void wait();

signals:
    void finished();
    void workDone(); // from the thread, to join it

private:
    void join();

    std::thread thread_;
};

} // namespace vistrel
