#pragma once

#include <optional>

#include <QApplication>
#include <QByteArray>
#include <QList>

namespace vistrel {

// The application object. Exceptions never cross Qt's event loop: one that
// escapes an event's handling is shown in the standard error box here, and
// the loop goes on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// What the words after the program's name ask for. --help (-h) and
// --version stand anywhere before a "--"; after it every word is a file,
// even one that starts with '-', and "--" itself never is one. Of the files
// the first is opened.
struct ProgramRequest {
    bool help = false;
    bool version = false;
    std::optional<QByteArray> file;
};

ProgramRequest readProgramArguments(const QList<QByteArray>& words);

} // namespace vistrel
