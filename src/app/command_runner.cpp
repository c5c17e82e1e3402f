#include "command_runner.h"

#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "platform.h"

namespace vistrel {

namespace {

std::function<void()>& workerHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void CommandRunner::setWorkerHook(std::function<void()> hook) {
    workerHook() = std::move(hook);
}

CommandRunner::CommandRunner(QObject* parent) : QObject(parent), worker_([this] { serve(); }) {
    connect(this, &CommandRunner::callWaiting, this, &CommandRunner::runWaitingCall,
            Qt::QueuedConnection);
}

CommandRunner::~CommandRunner() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void CommandRunner::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return work_ != nullptr || quit_; });
        if (!work_)
            return;
        const std::function<void()> work = std::exchange(work_, nullptr);
        const std::function<void()> hook = workerHook();
        lock.unlock();
        std::exception_ptr error;
        try {
            if (hook)
                hook();
            work();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        error_ = std::move(error);
        finished_ = true;
        emit workerFinished();
    }
}

void CommandRunner::run(const std::function<void()>& work) {
    std::exception_ptr error;
    {
        const BusyCursor busy;
        running_ = true;
        emit busyChanged(true);
        QEventLoop loop;
        connect(this, &CommandRunner::workerFinished, &loop, &QEventLoop::quit,
                Qt::QueuedConnection);
        {
            const std::lock_guard lock(mutex_);
            finished_ = false;
            work_ = work;
        }
        changed_.notify_all();
        const auto finished = [this] {
            const std::lock_guard lock(mutex_);
            return finished_;
        };
        // The wake-up comes after every piece of news the command sent,
        // so the loop shows them all before it ends.
        loop.exec();
        // A quit of the whole application ends the loop early; the worker
        // still refers to this frame.
        while (!finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        {
            const std::lock_guard lock(mutex_);
            error = std::exchange(error_, nullptr);
        }
        running_ = false;
        emit busyChanged(false);
    }
    if (error)
        std::rethrow_exception(error);
}

void CommandRunner::waitOnInterfaceThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    std::unique_lock lock(mutex_);
    call_ = &f;
    callDone_ = false;
    emit callWaiting();
    changed_.wait(lock, [this] { return callDone_; });
}

void CommandRunner::runWaitingCall() {
    const std::function<void()>* call = nullptr;
    {
        const std::lock_guard lock(mutex_);
        call = std::exchange(call_, nullptr);
    }
    if (!call)
        return;
    // What f throws is the worker's to know of no more than a blocking
    // signal's slot would tell it; the worker must go on either way.
    try {
        (*call)();
    } catch (...) {
    }
    {
        const std::lock_guard lock(mutex_);
        callDone_ = true;
    }
    changed_.notify_all();
}

} // namespace vistrel
