#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "histogram_canvas.h"
#include "image/bmp.h"
#include "image/cimg.h"
#include "ops/gray.h"
#include "ops/histogram.h"

namespace vistrel {

// What the commands need from whoever shows them: the window, or the
// command-line tool.
class WorkbenchHost {
public:
    virtual ~WorkbenchHost() = default;
    // A message of the confirmation kind; returns once the user closed it.
    virtual void inform(const QString& text) = 0;
    // Busy feedback around long commands (the hourglass cursor).
    virtual void beginBusy() {}
    virtual void endBusy() {}
    // The pictures, the histogram view or its largest count changed.
    virtual void viewsChanged() {}
    // A batch command is about to process these files.
    virtual void batchStarted(const QStringList& files) { Q_UNUSED(files); }
    // A batch command wrote one output file.
    virtual void batchWrote(const QString& path) { Q_UNUSED(path); }
};

// A picture as a view holds it: an immutable copy, shared with whatever
// displays it. Null is the empty picture.
using Picture = std::shared_ptr<const Bitmap>;

enum class BatchKind { Gray, Otsu, Thinning };

struct BatchReport {
    struct Unread {
        QString file;
        LoadFailure why;
    };
    QStringList written;
    QList<Unread> unread;
    // Set when the run was refused before anything was read or written,
    // because an output would have replaced one of the chosen files.
    bool refused = false;
};

// The state behind the main window and every command on it, without any
// widget: the image store, the file last opened, the pictures shown left
// and right, the histogram view's surface and bar heights. The window and
// the command-line tool both drive it, so each command exists once.
//
// The left picture is the image as opened; the gray conversions, contour
// tracing, thinning and the moving average take their extent from it. The
// right picture is the working image after the last operation and is what
// gets saved.
class Workbench {
public:
    explicit Workbench(WorkbenchHost& host) : host_(host) {}

    Cimg& store() noexcept { return store_; }
    const Cimg& store() const noexcept { return store_; }
    QString& fileName() noexcept { return fileName_; }
    const QString& fileName() const noexcept { return fileName_; }
    HistogramHeights& histHeights() noexcept { return histHeights_; }
    const HistogramHeights& histHeights() const noexcept { return histHeights_; }
    const Picture& leftPicture() const noexcept { return left_; }
    const Picture& rightPicture() const noexcept { return right_; }
    const HistogramCanvas& histogramCanvas() const noexcept { return canvas_; }
    // The largest count as of the last drawing of the histogram.
    std::uint32_t histogramMax() const noexcept { return histMax_; }

    // Reads a file into the store and shows it on the left, warning when
    // the file was not 24-bit. A file that is not read changes nothing and
    // is reported to the host; returns whether it was read.
    bool open(const QString& path);
    // Reloads the file last opened and shows the left picture on the right.
    // Returns false, changing nothing, when the file can no longer be read.
    bool revert();
    // Writes the right picture as a BMP file. Throws Error on failure.
    void save(const QString& path) const;
    bool canSave() const noexcept { return right_ && !right_->isEmpty(); }

    // Returns false when refused with a message (no image on the left).
    bool convertToGray(GrayMethod method);
    void drawHistogram();
    void binarize(std::int32_t threshold);
    // The threshold applied, or nothing when refused with a message (no
    // histogram drawn yet).
    std::optional<std::int32_t> discriminantAnalysis();
    void traceContours();
    void thinning();
    void movingAverage();

    // Refuses with a message, reading and writing nothing, when an output
    // would replace one of the chosen files.
    BatchReport runBatch(BatchKind kind, const QStringList& files);

    static QString unreadableMessage(const QString& path, LoadFailure why);
    static QString batchOutputName(BatchKind kind, int index);
    static QString batchOutputPath(BatchKind kind, const QString& file, int index);

private:
    std::uint32_t leftWidth() const noexcept { return left_ ? left_->width() : 0; }
    std::uint32_t leftHeight() const noexcept { return left_ ? left_->height() : 0; }
    Picture copyOfStore() const;
    void showStoreOnRight();
    void showStoreOnLeft();
    void convertStoreToWeightedGray();

    WorkbenchHost& host_;
    Cimg store_;
    QString fileName_;
    HistogramHeights histHeights_{};
    Picture left_;
    Picture right_;
    HistogramCanvas canvas_;
    std::uint32_t histMax_ = 0;
};

inline const QString kNot24BitWarning =
    QStringLiteral("画像が24ビットマップ形式ではありません．正常に処理できない可能性があります．");
inline const QString kNoImageMessage = QStringLiteral("画像が読み込まれていません");
inline const QString kNoHistogramMessage = QStringLiteral("先に明度画像変換を実行してください");
inline const QString kBatchDoneMessage = QStringLiteral("一括処理完了！");

} // namespace vistrel
