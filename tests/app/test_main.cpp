#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/application.h"
#include "commands/language.h"

int main(int argc, char** argv) {
    // Never a real window on screen, whoever runs the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    vistrel::Application app(argc, argv);
    // Every test speaks Japanese unless it asks for English itself.
    vistrel::useLanguage(vistrel::Language::Japanese);
    // What the window remembers between runs goes to a folder of the run's
    // own, never into the user's settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    return RUN_ALL_TESTS();
}
