#include "desktop_memory.h"

#include <QFileInfo>
#include <QSettings>

namespace vistrel {

namespace {

const QString kRecentKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("lastFolder");

QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vistrel"),
                     QStringLiteral("Vistrel"));
}

} // namespace

QStringList DesktopMemory::recentFiles() const {
    QStringList files = settings().value(kRecentKey).toStringList();
    return files.mid(0, kRecentFiles);
}

void DesktopMemory::rememberFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    settings().setValue(kRecentKey, files.mid(0, kRecentFiles));
}

void DesktopMemory::forgetFile(const QString& path) {
    QStringList files = recentFiles();
    files.removeAll(QFileInfo(path).absoluteFilePath());
    settings().setValue(kRecentKey, files);
}

QString DesktopMemory::lastFolder() const {
    return settings().value(kFolderKey).toString();
}

void DesktopMemory::rememberFolderOf(const QString& path) {
    settings().setValue(kFolderKey, QFileInfo(path).absolutePath());
}

} // namespace vistrel
