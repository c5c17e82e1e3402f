#include <exception>

#include "application.h"
#include "main_window.h"
#include "platform.h"

int main(int argc, char** argv) {
    vistrel::Application app(argc, argv);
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
