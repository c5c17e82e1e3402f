#pragma once

// The window as the workbench's host: what a command's threads call, and
// the one place of the window where code runs off the interface thread.
//
// - Interface thread: the constructor, noteViewSizes() before a command
//   starts, takeArrivals() on each arrived(), and the window's `tell`.
// - A command's threads (the runner's worker; during a batch also the
//   batch's threads, one at a time): inform(), changed(), batchStarted(),
//   batchProgress() and the post() behind them.
//
// The threads meet only under locks of ours: the view sizes and the
// command change hands under the runner's lock as the command starts, the
// arrivals under arrivalsMutex_, and inform() waits under the runner's lock
// until the message is closed. arrived() carries nothing but the wake-up,
// since a queued signal's copy would pass out of ThreadSanitizer's sight.

#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

#include "commands/workbench.h"
#include "platform.h"

namespace vistrel {

class CommandRunner;

// What a command changed, with display copies of the pictures it shows,
// made on the command's worker at the sizes the views had when it started.
struct DisplayedUpdate {
    ViewUpdate update;
    QImage leftCopy;
    QImage rightCopy;
};

// A batch's files, as it starts.
struct BatchBegan {
    QStringList files;
};

// A batch's progress: done of total files finished, current started last.
struct BatchProgressed {
    int done;
    int total;
    QString current;
};

// What a command's threads sent the window, in the order they sent it.
using Arrival = std::variant<DisplayedUpdate, BatchBegan, BatchProgressed>;

class WindowHost : public QObject, public WorkbenchHost {
    Q_OBJECT
public:
    // tell shows a message on the interface thread and returns once it is
    // closed.
    using Tell = std::function<void(MessageKind kind, const QString& text)>;
    WindowHost(CommandRunner& runner, Tell tell);

    // A view's size as a command starts, for its display copies.
    struct ViewSize {
        QSize size;
        bool proportional = false;
    };
    // Interface thread, before the command starts.
    void noteViewSizes(ViewSize left, ViewSize right);
    // Interface thread: everything sent so far, in order; nothing for a
    // wake-up whose news an earlier one took.
    std::deque<Arrival> takeArrivals();

    // A command's threads.
    void inform(Notice notice, const QString& text) override;
    void changed(const ViewUpdate& update) override;
    void batchStarted(const QStringList& files) override;
    void batchProgress(int done, int total, const QString& current) override;

signals:
    // News waits in takeArrivals().
    void arrived();

private:
    void post(Arrival arrival);

    CommandRunner& runner_;
    Tell tell_;
    ViewSize left_;
    ViewSize right_;
    std::mutex arrivalsMutex_;
    std::deque<Arrival> arrivals_; // guarded by arrivalsMutex_
};

} // namespace vistrel
