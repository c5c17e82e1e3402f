#include <cstdio>
#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QDirIterator>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include "application.h"
#include "commands/arguments.h"
#include "commands/language.h"
#include "main_window.h"
#include "platform.h"

namespace {

const char* const kUsage = QT_TRANSLATE_NOOP("Main", R"(使い方: vistrel [ファイル]
  ワークベンチを起動し、ファイルが指定されていればそれを「開く」と同じく開きます。
  --help     この説明を表示する
  --version  バージョン情報を表示する
)");

vistrel::ProgramRequest programRequest(int argc, char** argv) {
    QList<QByteArray> words;
    for (int i = 1; i < argc; ++i)
        words << QByteArray(argv[i]);
    return vistrel::readProgramArguments(words);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the window's application object exists, so that they
    // need no display.
    if (const vistrel::ProgramRequest request = programRequest(argc, argv);
        request.help || request.version) {
        QCoreApplication core(argc, argv);
        vistrel::useLanguage(vistrel::desktopLanguage());
        const QString text = request.help ? QCoreApplication::translate("Main", kUsage)
                                          : vistrel::aboutText() + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    vistrel::Application app(argc, argv);
    // The desktop entry's name lets Wayland desktops match the window with
    // its entry and icon.
    vistrel::Application::setDesktopFileName(QStringLiteral(VISTREL_APP_ID));
    QIcon icon;
    for (QDirIterator sizes(QStringLiteral(":/icons")); sizes.hasNext();)
        icon.addFile(sizes.next());
    vistrel::Application::setWindowIcon(icon);
    try {
        vistrel::useLanguage(vistrel::desktopLanguage());
        vistrel::TForm1 window;
        if (const QScreen* screen = window.screen())
            vistrel::fitOnScreen(window, screen->availableGeometry());
        window.show();
        // Qt has taken its own options out of argv by now. A name that is
        // not UTF-8 is refused, never taken for another.
        if (const std::optional<QByteArray> name = programRequest(argc, argv).file) {
            QString why;
            if (const std::optional<QString> file = vistrel::argumentText(*name, why))
                QTimer::singleShot(0, &window, [&window, file = *file] { window.openFile(file); });
            else
                QTimer::singleShot(0, &window, [&window, why] {
                    vistrel::showMessage(&window, vistrel::MessageKind::Warning, why);
                });
        }
        app.exec();
    } catch (...) {
        vistrel::showException(nullptr, std::current_exception());
    }
    return 0;
}
