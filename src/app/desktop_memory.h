#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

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
