#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "commands/batch.h"
#include "commands/history.h"
#include "commands/picture.h"
#include "commands/step.h"
#include "image/cimg.h"
#include "ops/gray.h"
#include "ops/histogram.h"
#include "ops/thinning.h"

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
    // The histogram view: blank when not drawn; otherwise the bars and a
    // marker for each threshold applied since they were drawn, and the
    // largest count as of that drawing.
    bool histogramDrawn = false;
    HistogramHeights heights{};
    std::vector<std::int32_t> markers;
    std::uint32_t histogramMax = 0;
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

// A batch pool's events as a batch command reports them to its host:
// progress by file, and each output (outputs[i] for files[i]) once on disk.
OrderedBatch::Events hostEvents(WorkbenchHost& host, const QStringList& files,
                                const QStringList& outputs);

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
    const HistogramHeights& histHeights() const noexcept { return histHeights_; }
    Picture leftPicture() const noexcept { return left_; }
    Picture rightPicture() const noexcept { return right_; }
    std::uint32_t imageWidth() const noexcept { return width_; }
    std::uint32_t imageHeight() const noexcept { return height_; }

    // The histogram view: blank before the first drawing and after an open;
    // otherwise histHeights()' bars and a marker for each threshold applied
    // since they were drawn.
    bool histogramDrawn() const noexcept { return histDrawn_; }
    const std::vector<std::int32_t>& thresholdMarkers() const noexcept { return markers_; }
    // The largest count as of the last drawing of the histogram.
    std::uint32_t histogramMax() const noexcept { return histMax_; }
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

    // Refuses with a message, reading and writing nothing, when an output
    // would replace one of the chosen files or another run is writing into
    // an output's folder (OutputFolderLocks). Up to `jobs` files are
    // processed at once, each in a store of its own; outputs and the state
    // left behind are those of a run one file at a time. Once an output
    // cannot be written, or `cancel` is set (from any thread), no further
    // file starts and those started finish, after a failure without putting
    // their outputs in place; the first error in file order is then thrown.
    // Host calls come from the processing threads, one at a time.
    BatchReport runBatch(BatchKind kind, const QStringList& files, int jobs = 1,
                         const std::atomic<bool>* cancel = nullptr);

    static QString unreadableMessage(const QString& path, LoadFailure why);

private:
    // Whether a change of the store may throw after it has begun (for
    // want of memory), so that the picture it replaces must stay intact
    // until it has ended.
    enum class Failing : bool { Never, Possibly };
    template <typename Change> void changeStore(Failing failing, Change&& change);
    template <typename Change> void changeKeepingBefore(Change&& change);
    StepOutcome run(const Step& step);
    bool convertToGrayShown(GrayMethod method);
    bool openFrom(const QString& path, std::function<Bitmap()> read);
    // Reads path into the store, or takes in what read gives when set.
    bool load(const QString& path, const std::function<Bitmap()>& read);
    bool reload();
    void binarizeShown(std::int32_t threshold);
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
    void binarizeQuietly(std::int32_t threshold);
    std::optional<std::int32_t> otsuThreshold();
    void adoptLastFile(BatchKind kind, ProcessedFile& last, qsizetype files,
                       const QString& lastFile);
    void publish(ViewChanges changes, std::optional<std::int32_t> threshold = std::nullopt);
    void send(ViewChanges changes);
    // Holds what is published until the history has taken the command in,
    // then sends it as one update, so an update never runs ahead of the
    // history it carries.
    class HeldUpdates;

    WorkbenchHost& host_;
    Cores cores_;
    Undo undo_;
    History history_;
    // Set while a step is taken: the store's pixels before it are kept as
    // the checkpoint at this position.
    std::optional<std::size_t> keepBefore_;
    // Set while steps are replayed: nothing is shown, read or recorded.
    bool replaying_ = false;
    // While HeldUpdates holds them: the views changed so far.
    int holding_ = 0;
    std::optional<ViewChanges> held_;
    Cimg store_;
    QString fileName_;
    // What gives the pixels of the picture opened without a file.
    std::function<Bitmap()> read_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    HistogramHeights histHeights_{};
    std::vector<std::int32_t> markers_;
    bool histDrawn_ = false;
    std::uint32_t histMax_ = 0;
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

inline QString not24BitWarning() {
    return QCoreApplication::translate(
        "Commands", "画像が24ビットマップ形式ではありません．正常に処理できない可能性があります．");
}
inline QString noImageMessage() {
    return QCoreApplication::translate("Commands", "画像が読み込まれていません");
}
inline QString noHistogramMessage() {
    return QCoreApplication::translate("Commands", "先に明度画像変換を実行してください");
}
inline QString noAutoThresholdMessage(ThresholdMethod method) {
    return QCoreApplication::translate(
               "Commands", "%1 では今の画像のしきい値が決まりません（画像は変わりません）")
        .arg(methodName(method));
}
inline QString nothingToSaveMessage() {
    return QCoreApplication::translate("Commands", "保存する画像がありません");
}
inline QString batchDoneMessage() {
    return QCoreApplication::translate("Commands", "一括処理完了！");
}
inline QString batchCanceledMessage(qsizetype written) {
    return QCoreApplication::translate("Commands",
                                       "一括処理をキャンセルしました（書き込んだ出力 %1 件）")
        .arg(written);
}

} // namespace vistrel
