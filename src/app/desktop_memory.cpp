/*
 * Keeps what the window remembers in one QSettings, an INI file under the user scope. Each getter
 * reads its key with a default for a first run, and each remember call writes the key straight
 * back. The recent list is stored as absolute paths, newest first, and cut to kRecentFiles both
 * when read and when written. The figure options are two keys under a figures section.
 */
#include "desktop_memory.h"

#include <QFileInfo>

namespace vistrel {

namespace {

// These names are what the INI file holds, so renaming one loses what users already stored under
// it.
const QString kRecentKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("lastFolder");
const QString kHistoryKey = QStringLiteral("historyShown");
const QString kResultsKey = QStringLiteral("resultsShown");
const QString kBoxesKey = QStringLiteral("figureBoxesShown");
const QString kPointsKey = QStringLiteral("skeletonPointsShown");
// The slash puts the key in the INI file's figures section.
const QString kMinAreaKey = QStringLiteral("figures/minArea");
const QString kEdgesKey = QStringLiteral("figures/excludeEdges");

} // namespace

DesktopMemory::DesktopMemory()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vistrel"),
                QStringLiteral("Vistrel")) {}

QStringList DesktopMemory::recentFiles() const {
    QStringList files = settings_.value(kRecentKey).toStringList();
    // A missing key gives an empty list, and a longer stored list is cut: ten entries read back as
    // the first eight.
    return files.mid(0, kRecentFiles);
}

void DesktopMemory::rememberFile(const QString& path) {
    // Stored absolute, so the entry still names the file when the working directory differs
    // between runs.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles();
    // Removing before prepending keeps one entry per path: remembering c in [a, b, c] gives [c, a,
    // b].
    files.removeAll(absolute);
    files.prepend(absolute);
    settings_.setValue(kRecentKey, files.mid(0, kRecentFiles));
}

void DesktopMemory::forgetFile(const QString& path) {
    QStringList files = recentFiles();
    // Matched in the same absolute form that rememberFile stores; a path not in the list leaves it
    // as it was.
    files.removeAll(QFileInfo(path).absoluteFilePath());
    settings_.setValue(kRecentKey, files);
}

bool DesktopMemory::historyShown() const {
    return settings_.value(kHistoryKey, false).toBool();
}

void DesktopMemory::rememberHistoryShown(bool shown) {
    settings_.setValue(kHistoryKey, shown);
}

bool DesktopMemory::resultsShown() const {
    return settings_.value(kResultsKey, false).toBool();
}

void DesktopMemory::rememberResultsShown(bool shown) {
    settings_.setValue(kResultsKey, shown);
}

bool DesktopMemory::figureBoxesShown() const {
    // Unlike the panels, boxes and points default to shown.
    return settings_.value(kBoxesKey, true).toBool();
}

void DesktopMemory::rememberFigureBoxesShown(bool shown) {
    settings_.setValue(kBoxesKey, shown);
}

bool DesktopMemory::skeletonPointsShown() const {
    return settings_.value(kPointsKey, true).toBool();
}

void DesktopMemory::rememberSkeletonPointsShown(bool shown) {
    settings_.setValue(kPointsKey, shown);
}

FigureOptions DesktopMemory::figureOptions() const {
    FigureOptions options;
    // A missing key gives 0 and no edge rule, so every figure is kept.
    options.minArea = settings_.value(kMinAreaKey, 0).toULongLong();
    options.excludeEdges = settings_.value(kEdgesKey, false).toBool();
    return options;
}

void DesktopMemory::rememberFigureOptions(const FigureOptions& options) {
    // Written as qulonglong, the type toULongLong reads back.
    settings_.setValue(kMinAreaKey, static_cast<qulonglong>(options.minArea));
    settings_.setValue(kEdgesKey, options.excludeEdges);
}

QString DesktopMemory::lastFolder() const {
    return settings_.value(kFolderKey).toString();
}

void DesktopMemory::rememberFolderOf(const QString& path) {
    settings_.setValue(kFolderKey, QFileInfo(path).absolutePath());
}

} // namespace vistrel
