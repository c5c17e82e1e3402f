#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "commands/histogram_view.h"
#include "commands/history.h"
#include "commands/picture.h"

namespace vistrel {

// Which views a command changed.
struct ViewChanges {
    bool left = false;
    bool right = false;
    bool histogram = false;
};

// What a command changed, as a value for whoever shows it: the views it
// changed and what they now show.
struct ViewUpdate {
    ViewChanges changes;
    // The pictures shown left and right (commands/picture.h); null for a
    // host that shows none.
    Picture left;
    Picture right;
    // The file the left picture was read from: the one opened, or the last
    // file a thinning batch read. Empty before any.
    QString leftFile;
    HistogramView histogram;
    // The threshold that made the picture on the right, when it made it.
    std::optional<std::int32_t> threshold;
    // The history as the command left it (empty without one), and whether
    // the store's pixels are the right picture's: the window reads both
    // from here, never from the workbench while a command runs.
    HistoryView history;
    bool storeIsRight = false;
};

// What a message a command shows is: news, a refusal or a doubt, or a
// failure.
enum class Notice { Information, Warning, Error };

// What the commands need from whoever shows them: the window, or the
// command-line tool. Every call comes from the thread that runs the
// command (a worker, in the window), and only inform() waits for anything.
class WorkbenchHost {
public:
    virtual ~WorkbenchHost() = default;
    // A message a command shows midway (a warning, a refusal, a file not
    // read); returns once the user closed it. The one thing a command waits
    // for.
    virtual void inform(Notice kind, const QString& text) = 0;
    // Whether the host shows pictures at all. One that does not gets none,
    // so no command copies the image for it.
    virtual bool showsPictures() const { return true; }
    // What a command changed. A changed picture may be the same object as
    // before with new pixels.
    virtual void changed(const ViewUpdate& update) { Q_UNUSED(update); }
    // A batch command is about to process these files.
    virtual void batchStarted(const QStringList& files) { Q_UNUSED(files); }
    // A batch command put one output file in place and synced its folder,
    // so the file is on disk. Outputs are reported in the order of their
    // files.
    virtual void batchWrote(const QString& path) { Q_UNUSED(path); }
    // Of the batch's total files, done are finished; current is the one
    // started last.
    virtual void batchProgress(int done, int total, const QString& current) {
        Q_UNUSED(done);
        Q_UNUSED(total);
        Q_UNUSED(current);
    }
};

} // namespace vistrel
