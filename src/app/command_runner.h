#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

namespace vistrel {

// Runs the window's commands off the interface thread, one at a time.
// run() returns once the command has ended, as a modal dialog's exec()
// does: meanwhile the interface thread goes on painting, moving and
// resizing the window in a local event loop, with the busy cursor showing
// and busyChanged(true) telling the window to accept no other command.
//
// Every command runs on one worker thread of the runner's own, so what a
// step keeps per thread for the next (thinning's planes) stays warm. The
// work and its end change hands under the runner's lock, so
// ThreadSanitizer sees everything the interface thread did before run()
// happen before the command, and the command before run() returns.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(QObject* parent = nullptr);
    // Waits for the worker to end; no command is running by then.
    ~CommandRunner() override;

    bool running() const noexcept { return running_; }

    // Runs work on the worker; an exception it throws is rethrown here.
    void run(const std::function<void()>& work);

    // Runs f on this object's thread and waits for it: how a command on the
    // worker shows a message and waits for the user to close it, the one
    // thing a command waits for. Everything else a command sends the
    // window goes through the window's own queue.
    void waitOnInterfaceThread(const std::function<void()>& f);

    // Runs on the worker before every command (tests slow commands down
    // with it); nullptr for none.
    static void setWorkerHook(std::function<void()> hook);

signals:
    void busyChanged(bool busy);
    // From the worker: the command has ended, or a call waits.
    void workerFinished();
    void callWaiting();

private:
    void serve();
    void runWaitingCall();

    bool running_ = false;

    // Guards all below.
    std::mutex mutex_;
    std::condition_variable changed_;
    // The command, copied in and out under the lock: the worker never
    // reads the caller's own object.
    std::function<void()> work_;
    std::exception_ptr error_;
    bool finished_ = false;
    const std::function<void()>* call_ = nullptr;
    bool callDone_ = false;
    bool quit_ = false;
    std::thread worker_; // last: starts once the rest is there
};

} // namespace vistrel
