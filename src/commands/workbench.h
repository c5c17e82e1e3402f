#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "commands/batch.h"
#include "commands/histogram_view.h"
#include "commands/history.h"
#include "commands/host.h"
#include "commands/messages.h"
#include "commands/picture.h"
#include "commands/step.h"
#include "image/cimg.h"
#include "ops/gray.h"
#include "ops/histogram.h"
#include "ops/thinning.h"

namespace vistrel {

// The state behind the main window and every command on it, without any
// widget: the image store, the file last opened, the pictures shown left
// and right, what the histogram view shows. The window and the
// command-line tool both drive it, so each command exists once.
//
// The left picture is the image as opened; its size is the extent the gray
// conversions, contour tracing, thinning and the moving average work over.
// The right picture is the working image after the last operation and is
// what gets saved.
//
// With Undo::On (for a host that shows pictures) it keeps the history of
// the picture opened last, and goes back and forth in it: see History.
class Workbench {
public:
    enum class Undo : bool { Off, On };

    // cores: whether opening a large file may take a second core, as on
    // its own it does; a workbench among a batch's threads takes one.
    explicit Workbench(WorkbenchHost& host, Cores cores = Cores::All, Undo undo = Undo::Off)
        : host_(host), cores_(cores), undo_(undo) {}

    const Cimg& store() const noexcept { return store_; }
    const QString& fileName() const noexcept { return fileName_; }
    const HistogramHeights& histHeights() const noexcept { return histogram_.heights; }
    Picture leftPicture() const noexcept { return left_; }
    Picture rightPicture() const noexcept { return right_; }
    std::uint32_t imageWidth() const noexcept { return width_; }
    std::uint32_t imageHeight() const noexcept { return height_; }

    // The histogram view: blank before the first drawing and after an open;
    // otherwise histHeights()' bars and a marker for each threshold applied
    // since they were drawn.
    const HistogramView& histogram() const noexcept { return histogram_; }
    // The threshold that made the picture on the right, until a command
    // shows another picture.
    std::optional<std::int32_t> appliedThreshold() const noexcept { return appliedThreshold_; }
    // Whether the store's pixels are the right picture's (after any
    // operation) rather than the left one's (after an open).
    bool storeIsRight() const noexcept { return storeIsRight_; }

    // Reads a file into the store and shows it on the left, warning when
    // the file was not 24-bit. A file that is not read changes nothing and
    // is reported to the host; returns whether it was read.
    bool open(const QString& path);
    // Opens a picture that no file holds, as open() opens a file: `read`
    // gives its pixels, now and again at each 画像を戻す, and `name` stands
    // for the file in messages. A picture that cannot be taken in (empty,
    // or its gray copy beyond memory) changes nothing and is reported to the
    // host as too large; returns whether it was taken.
    bool open(const QString& name, std::function<Bitmap()> read);
    // Runs the step's command, as its menu item does, and appends it to the
    // history unless it was refused.
    StepOutcome apply(const Step& step);

    // Reloads the file last opened and shows the left picture on the right.
    // Returns false, changing nothing, when the file can no longer be read.
    bool revert() { return apply({Step::Kind::Revert}).done; }
    // Writes the right picture in the format its name says (.bmp when it
    // has no extension). Throws Error on failure, with nothingToSaveMessage()
    // when there is no right picture.
    void save(const QString& path) const;
    bool canSave() const noexcept;

    // Returns false when refused with a message (no image on the left).
    bool convertToGray(GrayMethod method) {
        return apply({method == GrayMethod::Average ? Step::Kind::GrayAverage
                                                    : Step::Kind::GrayWeighted})
            .done;
    }
    void binarize(std::int32_t threshold) { apply({Step::Kind::Threshold, threshold}); }
    // The threshold applied, or nothing when refused with a message (no
    // histogram drawn yet).
    std::optional<std::int32_t> discriminantAnalysis() {
        return apply({Step::Kind::Otsu}).threshold;
    }
    void traceContours() { apply({Step::Kind::Contour}); }
    void thinning() { apply({Step::Kind::Thinning}); }
    void movingAverage() { apply({Step::Kind::MovingAverage}); }

    // The history of the picture opened last (empty with Undo::Off and
    // before an open); a batch command is one entry of it.
    const History& history() const noexcept { return history_; }
    // Makes everything shown, and what save writes, as it was right after
    // that entry of the history; false, changing nothing, when there is no
    // such entry or it is the current one. Undoing the last step, and
    // redoing it again, exchanges pixels with the checkpoint; any other
    // entry is rebuilt from the nearest state at hand before it; a batch
    // entry from its last file, read again: false, with the unreadable
    // message and nothing changed, when it can no longer be read.
    bool goTo(std::size_t position);
    bool undo() { return history_.canUndo() && goTo(history_.position() - 1); }
    bool redo() { return history_.canRedo() && goTo(history_.position() + 1); }

    // Runs a fixed batch (runFixedBatch) and takes over what its last file
    // read left, as after the same commands on it; with a history, the
    // batch is one entry of it. Refused, reading and writing nothing, when
    // an output would replace one of the chosen files or another run is
    // writing into an output's folder. Host calls come from the processing
    // threads, one at a time.
    BatchReport runBatch(BatchKind kind, const QStringList& files, int jobs = 1,
                         const std::atomic<bool>* cancel = nullptr);

private:
    // Whether a change of the store may throw after it has begun (for
    // want of memory), so that the picture it replaces must stay intact
    // until it has ended.
    enum class Failing : bool { Never, Possibly };
    // How run() takes a step: as a command, shown; or replayed on the way
    // to an entry of the history, where nothing is shown, read or
    // recorded. With keepBefore, the store's pixels before the step stay as
    // the checkpoint at that position.
    struct Taking {
        bool replaying;
        std::optional<std::size_t> keepBefore;
    };
    template <typename Change>
    void changeStore(Failing failing, std::optional<std::size_t> keepBefore, Change&& change);
    template <typename Change> void changeKeepingBefore(std::size_t at, Change&& change);
    StepOutcome run(const Step& step, const Taking& taking);
    bool convertToGrayShown(GrayMethod method, const Taking& taking);
    bool openFrom(const QString& path, std::function<Bitmap()> read);
    // Reads path into the store, or takes in what read gives when set.
    bool load(const QString& path, const std::function<Bitmap()>& read);
    bool reload(const Taking& taking);
    void binarizeShown(std::int32_t threshold, const Taking& taking);
    SessionState state() const;
    void restore(const SessionState& state);
    void replay(std::size_t from, std::size_t target, std::size_t start, bool fromCheckpoint,
                Cimg& remade);
    // The picture as opened, on the left until a 細線化 batch replaces it.
    Picture openedLeft() const;
    // Shows left on the left, which sets the extent.
    void showLeft(Picture left);
    void storeChanged(); // the store holds a result: show it on the right
    void loaded();       // the store holds a file as read: it sets the extent
    void drawHistogramQuietly();
    void binarizeQuietly(std::int32_t threshold, std::optional<std::size_t> keepBefore);
    std::optional<std::int32_t> otsuThreshold();
    void adoptLastFile(BatchKind kind, ProcessedFile& last, qsizetype files,
                       const QString& lastFile);
    void publish(ViewChanges changes, std::optional<std::int32_t> threshold = std::nullopt,
                 const Taking& taking = {});
    void send(ViewChanges changes);
    // Holds what is published until the history has taken the command in,
    // then sends it as one update, so an update never runs ahead of the
    // history it carries.
    class HeldUpdates;

    WorkbenchHost& host_;
    Cores cores_;
    Undo undo_;
    History history_;
    // While HeldUpdates holds them: the views changed so far.
    int holding_ = 0;
    std::optional<ViewChanges> held_;
    Cimg store_;
    QString fileName_;
    // What gives the pixels of the picture opened without a file.
    std::function<Bitmap()> read_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    HistogramView histogram_;
    // The left picture is the store's bitmap from an open until the first
    // change; the right one from a change until the next begins.
    Picture left_;
    Picture right_;
    // What the left picture was read from; fileName_, which revert reads
    // again, stays the file opened.
    QString leftFile_;
    bool storeIsRight_ = false;
    std::optional<std::int32_t> appliedThreshold_;
};

} // namespace vistrel
