#pragma once

#include <QApplication>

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

} // namespace vistrel
