#include <QCoreApplication>

#include "command_line.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return vistrel::runCommandLine(app.arguments().mid(1), stdout, stderr);
}
