#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include "ops/figures.h"

namespace vistrel {

// What the window remembers between runs: the files opened last, newest
// first, and the folder a file dialog was last used in. Kept in the user's
// settings (an INI file under Qt's user scope, which tests point elsewhere).
class DesktopMemory {
public:
    static constexpr int kRecentFiles = 8;

    DesktopMemory();

    QStringList recentFiles() const;
    // Puts the file first, once, and forgets the oldest beyond kRecentFiles.
    void rememberFile(const QString& path);
    void forgetFile(const QString& path);

    // Whether the steps panel (表示 > 履歴) shows; hidden at first.
    bool historyShown() const;
    void rememberHistoryShown(bool shown);

    // The results panel (表示 > 結果), hidden at first, and the figures'
    // boxes over the picture (表示 > 図形の枠を表示), drawn at first.
    bool resultsShown() const;
    void rememberResultsShown(bool shown);
    bool figureBoxesShown() const;
    bool skeletonPointsShown() const;
    void rememberSkeletonPointsShown(bool shown);
    void rememberFigureBoxesShown(bool shown);

    // 粒子解析's answers, for its next question; all figures at first.
    FigureOptions figureOptions() const;
    void rememberFigureOptions(const FigureOptions& options);

    QString lastFolder() const;
    // The folder of path (a file) becomes the one dialogs start in.
    void rememberFolderOf(const QString& path);

private:
    // One for the window's life: a QSettings made for each call reads the
    // file and writes it back as it goes, on the interface thread; this one
    // writes from the event loop, after the change.
    QSettings settings_;
};

} // namespace vistrel
