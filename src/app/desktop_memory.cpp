#include "desktop_memory.h"

#include <QFileInfo>

namespace vistrel {

namespace {

const QString kRecentKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("lastFolder");
const QString kHistoryKey = QStringLiteral("historyShown");

} // namespace

DesktopMemory::DesktopMemory()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vistrel"),
                QStringLiteral("Vistrel")) {}

QStringList DesktopMemory::recentFiles() const {
    QStringList files = settings_.value(kRecentKey).toStringList();
    return files.mid(0, kRecentFiles);
}

void DesktopMemory::rememberFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    settings_.setValue(kRecentKey, files.mid(0, kRecentFiles));
}

void DesktopMemory::forgetFile(const QString& path) {
    QStringList files = recentFiles();
    files.removeAll(QFileInfo(path).absoluteFilePath());
    settings_.setValue(kRecentKey, files);
}

bool DesktopMemory::historyShown() const {
    return settings_.value(kHistoryKey, false).toBool();
}

void DesktopMemory::rememberHistoryShown(bool shown) {
    settings_.setValue(kHistoryKey, shown);
}

QString DesktopMemory::lastFolder() const {
    return settings_.value(kFolderKey).toString();
}

void DesktopMemory::rememberFolderOf(const QString& path) {
    settings_.setValue(kFolderKey, QFileInfo(path).absolutePath());
}

} // namespace vistrel
