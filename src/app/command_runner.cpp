#include "command_runner.h"

#include <exception>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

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

void CommandRunner::run(const std::function<void()>& work) {
    std::exception_ptr error;
    {
        const BusyCursor busy;
        running_ = true;
        emit busyChanged(true);
        QEventLoop loop;
        bool finished = false;
        QFutureWatcher<void> watcher;
        connect(&watcher, &QFutureWatcherBase::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        watcher.setFuture(QtConcurrent::run([&, hook = workerHook()] {
            try {
                if (hook)
                    hook();
                work();
            } catch (...) {
                error = std::current_exception();
            }
        }));
        loop.exec();
        // A quit of the whole application ends the loop early; the worker
        // still refers to this frame.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        running_ = false;
        emit busyChanged(false);
    }
    if (error)
        std::rethrow_exception(error);
}

void CommandRunner::waitOnInterfaceThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

} // namespace vistrel
