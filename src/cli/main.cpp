#include <QCoreApplication>

#include "command_line.h"
#include "commands/language.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vistrel::useLanguage(vistrel::desktopLanguage());
    // The arguments' own bytes: a name that is not UTF-8 is refused, never
    // taken for another.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    return vistrel::runCommandLine(args, stdout, stderr);
}
