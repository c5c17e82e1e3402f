#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QList>
#include <QMainWindow>
#include <QRect>

#include "commands/workbench.h"
#include "desktop_memory.h"
#include "display/histogram_canvas.h"
#include "history_panel.h"
#include "platform.h"
#include "window_host.h"

class QAction;
class QDockWidget;
class QListWidget;
class QLabel;
class QMenu;
class QKeyEvent;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QScrollBar;
class QSpinBox;

namespace vistrel {

class BatchProgress;
class CommandRunner;
class ImageView;
class Panel;
class ResultsPanel;

// The main window. Components and handlers keep their form names (N2 is
// "開く", N2Click its handler); the commands themselves live in Workbench,
// which the command-line tool drives as well.
//
// A command runs on a worker (CommandRunner) while the window goes on
// painting. What it changed comes back as one value, DisplayedUpdate,
// through the window's host (window_host.h); batch progress comes the same
// way. The worker waits on the interface thread only for the user to close
// a message it shows. Everything here runs on the interface thread.
class TForm1 : public QMainWindow {
    Q_OBJECT

    CommandRunner* runner_;
    WindowHost host_; // before the state references below, which point into its workbench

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
    // The threshold typed: follows HistScrollBar both ways.
    QSpinBox* ThresholdSpin;
    QAction* N8;
    QAction* N9;
    QAction* AutoThresholdItem = nullptr;
    QAction* LocalThresholdItem = nullptr;
    QAction* a1;
    QAction* N10;
    QAction* PruneSpursItem;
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

    // The history: 編集 > 元に戻す, やり直し and 手順をコマンドとしてコピー,
    // 一括処理 > 履歴の手順で一括処理..., and the steps panel 履歴, which
    // 表示 > 履歴 shows and hides.
    QAction* UndoItem = nullptr;
    QAction* RedoItem = nullptr;
    QAction* CopyStepsItem = nullptr;
    QAction* StepsBatchItem = nullptr;
    QAction* HistoryItem = nullptr;
    HistoryPanel* HistoryDock = nullptr;
    QListWidget* HistoryList = nullptr;

    // Measuring: 解析 > 粒子解析..., 骨格解析... and 結果をCSVで保存...,
    // 一括処理 > 粒子解析..., the panel 結果 (表示 > 結果), and over the
    // picture measured the figures' boxes (表示 > 図形の枠を表示) or the
    // skeletons' nodes (表示 > 端点と分岐点を表示).
    QMenu* AnalysisMenu = nullptr;
    QAction* FiguresItem = nullptr;
    QAction* SkeletonItem = nullptr;
    QAction* SaveResultsItem = nullptr;
    QAction* FiguresBatchItem = nullptr;
    QAction* ResultsItem = nullptr;
    QAction* FigureBoxesItem = nullptr;
    QAction* SkeletonPointsItem = nullptr;
    QDockWidget* ResultsDock = nullptr;
    ResultsPanel* Results = nullptr;

    const HistogramHeights& HistHeight;
    const QString& FileName;
    const Cimg& Img;

    const Workbench& workbench() const noexcept { return host_.workbench(); }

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
    // The available area of the window's screen, which its dialogs fit in.
    virtual QRect availableArea() const;

    void N2Click(QObject* Sender = nullptr);
    void N11Click(QObject* Sender = nullptr);
    void N3Click(QObject* Sender = nullptr);
    void N13Click(QObject* Sender = nullptr);
    void RGB1Click(QObject* Sender = nullptr);
    void RGB2Click(QObject* Sender = nullptr);
    void N8Click(QObject* Sender = nullptr);
    void N9Click(QObject* Sender = nullptr);
    void AutoThresholdClick(QObject* Sender = nullptr);
    void LocalThresholdClick(QObject* Sender = nullptr);
    void a1Click(QObject* Sender = nullptr);
    void N10Click(QObject* Sender = nullptr);
    void N15Click(QObject* Sender = nullptr);
    void PruneSpursClick(QObject* Sender = nullptr);
    void N19Click(QObject* Sender = nullptr);
    void N22Click(QObject* Sender = nullptr);
    void N20Click(QObject* Sender = nullptr);
    void HistScrollBarChange(QObject* Sender = nullptr);
    void UndoClick(QObject* Sender = nullptr);
    void RedoClick(QObject* Sender = nullptr);
    void CopyStepsClick(QObject* Sender = nullptr);
    void StepsBatchClick(QObject* Sender = nullptr);
    void FiguresClick(QObject* Sender = nullptr);
    void SkeletonClick(QObject* Sender = nullptr);
    void SaveResultsClick(QObject* Sender = nullptr);
    void FiguresBatchClick(QObject* Sender = nullptr);
    // Goes back or forward to that entry of the history, as clicking it in
    // the steps panel does.
    void goToStep(std::size_t position);

signals:
    // A running batch command has finished `done` of its `total` files.
    void batchProgressed(int done, int total);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void createMenus();
    void createViewMenu();
    void createStatusBar();
    void createHistoryPanel();
    void createResultsPanel();
    QAction* panelShowingItem(const QString& text, QDockWidget& panel,
                              void (DesktopMemory::*remember)(bool));
    // The last measure over the view that showed the picture measured: the
    // figures' boxes or the skeletons' nodes as the 表示 menu says, and the
    // figure, branch or skeleton chosen in the table.
    void showFigureOverlay();
    void chooseFigure(int row, int table);
    // The picture measured is no longer the one shown.
    void figuresOutdated();
    // The enabled state of every menu, item and the threshold bar, from the
    // window's state: a command running, processing opened up, a picture
    // to zoom, recent files.
    void updateActions();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool thresholdBarKey(const QKeyEvent& key);
    bool historyKey(QObject* watched, const QKeyEvent& key) const;
    void layOutComponents();
    void placeMaxHistLabel();
    ImageView* activeView() const;
    void viewMoved(ImageView& view);
    void follow(const ImageView& leader, ImageView& follower);
    void showPointer(ImageView& view);
    // The view that shows the working image.
    ImageView* workingView() const;
    // Runs a dialog of the window's own beside the working image's view;
    // true when it was accepted. Meanwhile the views zoom and pan, and the
    // window takes no command.
    bool runOwnDialog(QDialog& dialog);
    // The figures' options, asked with those last chosen and remembered;
    // nothing when the dialog is cancelled.
    std::optional<FigureOptions> askFigureOptions();
    // The working image's view, on the screen.
    QRect workingViewOnScreen() const;
    void makeRoomBeside(const QWidget& panel);
    // Neither a command running nor a dialog of the window's own open.
    bool takesCommands() const noexcept;
    void previewThreshold(std::optional<std::int32_t> threshold);
    void endThresholdPreview();
    // Runs a handler as the event loop would: an exception ends the handler
    // and is shown in the error box; what it changed so far stays changed.
    template <typename Handler> void dispatch(Handler handler);
    // Runs a batch over the files chosen in its dialog and reports how it
    // ended.
    void runBatch(std::variant<BatchKind, std::vector<Step>> what);
    // The one way a command runs: off the interface thread, returning once
    // it has ended and what it changed is shown.
    CommandOutcome runCommand(const Command& command);
    void showUpdate(const DisplayedUpdate& shown);
    void startBatchProgress(const QStringList& files);
    void showBatchProgress(int done, int total, const QString& current);
    // Shows what the command's threads sent, in order.
    void takeArrivals();
    // A message box. A command's worker waits for it through host_
    // (WindowHost::inform).
    void message(MessageKind kind, const QString& text);

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void updateRecentMenu();

    DesktopMemory memory_;
    // Made once a batch's first file starts, gone before its last message.
    std::unique_ptr<BatchProgress> progress_;
    std::atomic<bool>* batchCancel_ = nullptr; // the running batch's
    int batchJobs_;
    // Set by a close while a command runs: the window closes once it has
    // ended, and shows no more messages meanwhile.
    bool closing_ = false;
    // The local threshold's parameters as last applied, for the next time.
    LocalThreshold localThreshold_;
    // ひげ除去's length as last applied, for the next time.
    int spurLength_ = 10;
    // 画像加工 opens up at the first open, read or not.
    bool processingEnabled_ = false;
    HistogramCanvas histogramCanvas_;
    // The history and where the store's pixels are shown, as the last
    // command's result brought them: the workbench's own may be changing
    // on the worker.
    HistoryView history_;
    bool storeIsRight_ = false;
    // The file the left picture came from, as the last update that changed
    // it said: the title names it and the save dialog starts beside it.
    QString leftFile_;
    ImageView* activeView_ = nullptr;
    QDialog* ownDialog_ = nullptr; // open, run by runOwnDialog()
    // The last measure: its figures or its skeletons, while they describe
    // the picture shown, the row chosen, and the tables the panel shows as
    // CSV, kept to be saved after that too.
    std::vector<Figure> figures_;
    std::optional<SkeletonAnalysis> skeleton_;
    std::optional<int> chosenRow_;
    std::vector<QPoint> chosenBranch_;    // the chosen branch's pixels
    std::optional<QRect> chosenSkeleton_; // the box of the chosen skeleton's
    ImageView* measuredView_ = nullptr;
    QList<QByteArray> resultsCsv_; // one per table of the panel
};

// The one main window, from its creation to the end of the run.
extern TForm1* Form1;

} // namespace vistrel
