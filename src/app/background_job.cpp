#include "background_job.h"

#include <utility>

namespace vistrel {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {
    connect(this, &BackgroundJob::workDone, this, &BackgroundJob::join, Qt::QueuedConnection);
}

BackgroundJob::~BackgroundJob() {
    wait();
}

void BackgroundJob::start(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        work();
        emit workDone();
    });
}

void BackgroundJob::wait() {
    if (thread_.joinable())
        thread_.join();
}

// A wake-up for work already waited for finds nothing to join.
void BackgroundJob::join() {
    if (!thread_.joinable())
        return;
    thread_.join();
    emit finished();
}

} // namespace vistrel
