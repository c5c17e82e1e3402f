#pragma once

#include <QString>
#include <QStringList>

namespace vistrel {

// What the window remembers between runs: the files opened last, newest
// first, and the folder a file dialog was last used in. Kept in the user's
// settings (an INI file under Qt's user scope, which tests point elsewhere).
class DesktopMemory {
public:
    static constexpr int kRecentFiles = 8;

    QStringList recentFiles() const;
    // Puts the file first, once, and forgets the oldest beyond kRecentFiles.
    void rememberFile(const QString& path);
    void forgetFile(const QString& path);

    QString lastFolder() const;
    // The folder of path (a file) becomes the one dialogs start in.
    void rememberFolderOf(const QString& path);
};

} // namespace vistrel
