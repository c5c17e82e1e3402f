/*
 * Sets up the application object, which names the program and shows any exception escaping an
 * event handler, and reads the command line into a ProgramRequest.
 */
#include "application.h"

#include "platform.h"

namespace vistrel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(kApplicationTitle);
}

// An exception is shown over the active window and the event counts as unhandled, instead of
// ending the program.
bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(activeWindow(), std::current_exception());
        return false;
    }
}

// After --, every word counts as a file name; only the first file word is kept.
ProgramRequest readProgramArguments(const QList<QByteArray>& words) {
    ProgramRequest request;
    bool options = true;
    for (const QByteArray& word : words) {
        if (options && word == "--") {
            options = false;
        } else if (options && (word == "--help" || word == "-h")) {
            request.help = true;
        } else if (options && word == "--version") {
            request.version = true;
        } else if (!request.file) {
            request.file = word;
        }
    }
    return request;
}

} // namespace vistrel
