#pragma once

#include <functional>

#include <QObject>

namespace vistrel {

// Runs the window's commands off the interface thread, one at a time.
// run() returns once the command has ended, as a modal dialog's exec()
// does: meanwhile the interface thread goes on painting, moving and
// resizing the window in a local event loop, with the busy cursor showing
// and busyChanged(true) telling the window to accept no other command.
class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(QObject* parent = nullptr) : QObject(parent) {}

    bool running() const noexcept { return running_; }

    // Runs work on a worker thread; an exception it throws is rethrown here.
    void run(const std::function<void()>& work);

    // Runs f on this object's thread and waits for it: how a command on the
    // worker shows a message and waits for the user to close it, the one
    // thing a command waits for. Everything else a command sends the
    // window goes by queued signals.
    void waitOnInterfaceThread(const std::function<void()>& f);

    // Runs on the worker before every command (tests slow commands down
    // with it); nullptr for none.
    static void setWorkerHook(std::function<void()> hook);

signals:
    void busyChanged(bool busy);

private:
    bool running_ = false;
};

} // namespace vistrel
