#include <QCoreApplication>

#include "command_line.h"
#include "commands/language.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vistrel::useLanguage(vistrel::desktopLanguage());
    return vistrel::runCommandLine(app.arguments().mid(1), stdout, stderr);
}
