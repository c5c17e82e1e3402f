#include <exception>

#include <QDirIterator>
#include <QIcon>

#include "application.h"
#include "main_window.h"
#include "platform.h"

int main(int argc, char** argv) {
    vistrel::Application app(argc, argv);
    // The desktop entry's name lets Wayland desktops match the window with
    // its entry and icon.
    vistrel::Application::setDesktopFileName(QStringLiteral(VISTREL_APP_ID));
    QIcon icon;
    for (QDirIterator sizes(QStringLiteral(":/icons")); sizes.hasNext();)
        icon.addFile(sizes.next());
    vistrel::Application::setWindowIcon(icon);
    try {
        app.installJapaneseTranslations();
        vistrel::TForm1 window;
        window.show();
        app.exec();
    } catch (...) {
        vistrel::showException(nullptr, std::current_exception());
    }
    return 0;
}
