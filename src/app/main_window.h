#pragma once

#include <QMainWindow>

#include "commands/workbench.h"
#include "desktop_memory.h"
#include "display/histogram_canvas.h"
#include "platform.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QScrollBar;

namespace vistrel {

class BatchProgress;
class CommandRunner;
class ImageView;
class Panel;

// The main window. Components and handlers keep their form names (N2 is
// "開く", N2Click its handler); the commands themselves live in Workbench,
// which the command-line tool drives as well.
class TForm1 : public QMainWindow, private WorkbenchHost {
    Q_OBJECT

    Workbench bench_; // first: the state references below point into it

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    FileDialog* OpenDialog1;
    QMenuBar* MainMenu1;
    QMenu* N1;
    QAction* N2;
    QAction* N3;
    QScrollArea* ScrollBox1;
    ImageView* Image1;
    QMenu* N4;
    QMenu* N5;
    QMenu* N6;
    Panel* Panel1;
    ImageView* HistImage;
    QLabel* LMaxHistLabel;
    QAction* RGB1;
    QAction* RGB2;
    QScrollBar* HistScrollBar;
    QLabel* HistValLabel;
    QAction* N8;
    QAction* N9;
    QAction* a1;
    QAction* N10;
    FileDialog* SaveDialog1;
    QAction* N11;
    ImageView* Image2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QMenu* N12;
    QAction* N13;
    QMenu* N14;
    QAction* N15;
    QMenu* N18;
    QAction* N19;
    QAction* N22;
    QAction* N20;
    FileDialog* OpenDialog2;
    QPlainTextEdit* Memo1;

    // The view menu and the status bar.
    QMenu* ViewMenu = nullptr;
    QAction* ZoomInItem = nullptr;
    QAction* ZoomOutItem = nullptr;
    QAction* FitItem = nullptr;
    QAction* ActualSizeItem = nullptr;
    QAction* LinkViewsItem = nullptr;
    QAction* PreviewItem = nullptr;
    QLabel* PixelStatus = nullptr;
    QLabel* ZoomStatus = nullptr;
    QLabel* ThresholdStatus = nullptr;

    const HistogramHeights& HistHeight;
    const QString& FileName;
    const Cimg& Img;

    const Workbench& workbench() const noexcept { return bench_; }

    // Opens a file as 開く does once its dialog has answered: from the
    // command line, a drop, or the recent files.
    void openFile(const QString& path);
    QMenu* RecentMenu;
    QMenu* HelpMenu;
    QAction* AboutItem;
    // How many files a batch command processes at once.
    void setBatchJobs(int jobs) { batchJobs_ = jobs; }
    // Whether a command is running; the window takes no other meanwhile.
    bool commandRunning() const noexcept;

    void N2Click(QObject* Sender = nullptr);
    void N11Click(QObject* Sender = nullptr);
    void N3Click(QObject* Sender = nullptr);
    void N13Click(QObject* Sender = nullptr);
    void RGB1Click(QObject* Sender = nullptr);
    void RGB2Click(QObject* Sender = nullptr);
    void N8Click(QObject* Sender = nullptr);
    void N9Click(QObject* Sender = nullptr);
    void a1Click(QObject* Sender = nullptr);
    void N10Click(QObject* Sender = nullptr);
    void N15Click(QObject* Sender = nullptr);
    void N19Click(QObject* Sender = nullptr);
    void N22Click(QObject* Sender = nullptr);
    void N20Click(QObject* Sender = nullptr);
    void HistScrollBarChange(QObject* Sender = nullptr);

signals:
    // A running batch command has finished `done` of its `total` files.
    void batchProgressed(int done, int total);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void DrawHistogram();
    void Binarize(std::int32_t t);
    void DiscriminantAnalysis();
    std::int32_t HistSum(std::int32_t n) const;
    double MeanBelow(std::int32_t t) const;
    double MeanAbove(std::int32_t t) const;
    void TraceContours();
    void TraceContour(int startDir, int x, int y);
    void Thinning();
    bool IsBlack(int x, int y);
    bool IsBorder(int x, int y);
    bool IsNotEndPoint(int x, int y);
    bool HasUnmarkedNeighbour(int x, int y);
    bool KeepsConnectivity(int x, int y);
    bool KeepsWidthTwoLines(int x, int y);
    int ConnectivityNumber(int x, int y);
    void DeleteMarked();
    void MovingAverage();

    void createComponents();
    void createMenus();
    void createViewMenu();
    void createStatusBar();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void layOutComponents();
    void placeMaxHistLabel();
    ImageView* activeView() const;
    void updateViewActions();
    void viewMoved(ImageView& view);
    void follow(const ImageView& leader, ImageView& follower);
    void showPointer(ImageView& view);
    void previewThreshold();
    void endThresholdPreview();
    // Runs a handler as the event loop would: an exception ends the handler
    // and is shown in the error box; what it changed so far stays changed.
    template <typename Handler> void dispatch(Handler handler);
    void runBatch(BatchKind kind);
    void showBatchProgress(qsizetype files);
    // Runs a command's work off the interface thread and returns once it has ended.
    void runCommand(const std::function<void()>& work);
    void setCommandsEnabled(bool enabled);
    void showViews(ViewChanges changes, const QImage& leftCopy, const QImage& rightCopy);

    // Called by the commands, on the worker thread while one runs.
    void inform(const QString& text) override;
    void viewsChanged(ViewChanges changes) override;
    void batchStarted(const QStringList& files) override;
    void batchProgress(int done, int total, const QString& current) override;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void updateTitle();
    void updateRecentMenu();

    std::unique_ptr<BusyCursor> busy_;
    DesktopMemory memory_;
    CommandRunner* runner_;
    // Made once a batch's first file starts, gone before its last message.
    std::unique_ptr<BatchProgress> progress_;
    std::atomic<bool>* batchCancel_ = nullptr; // the running batch's
    int batchJobs_;
    // Set by a close while a command runs: the window closes once it has
    // ended, and shows no more messages meanwhile.
    bool closing_ = false;
    bool processingEnabled_ = false;
    HistogramCanvas histogramCanvas_;
    ImageView* activeView_ = nullptr;
};

// The one main window, from its creation to the end of the run.
extern TForm1* Form1;

} // namespace vistrel
