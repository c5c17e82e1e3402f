#include "application.h"

#include "platform.h"

namespace vistrel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(kApplicationTitle);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(activeWindow(), std::current_exception());
        return false;
    }
}

} // namespace vistrel
