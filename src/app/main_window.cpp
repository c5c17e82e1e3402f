#include "main_window.h"

#include <algorithm>
#include <chrono>

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "batch_progress.h"
#include "command_runner.h"
#include "commands/csv.h"
#include "commands/measure_table.h"
#include "commands/skeleton_table.h"
#include "commands/step_batch.h"
#include "figures_dialog.h"
#include "image/image_file.h"
#include "image_view.h"
#include "ops/binary.h"
#include "panel.h"
#include "results_panel.h"
#include "threshold_dialogs.h"

namespace vistrel {

TForm1* Form1 = nullptr;

namespace {

// "ＭＳ Ｐゴシック" where it is installed; IPAPGothic, its metric twin, elsewhere.
QFont formFont(int pixelHeight) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelHeight);
    return font;
}

QLabel* makeLabel(QWidget* parent, const QString& caption, int left, int top, int pixelHeight) {
    auto* label = new QLabel(caption, parent);
    if (pixelHeight)
        label->setFont(formFont(pixelHeight));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Labels size themselves to their text.
void setCaption(QLabel* label, const QString& caption) {
    if (label->text() != caption) {
        label->setText(caption);
        label->adjustSize();
    }
}

// Every format that is read first, then each on its own.
QString openFilter() {
    return TForm1::tr(
        "画像ファイル|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|ビットマップファイル|*.bmp|"
        "JPEG ファイル|*.jpg;*.jpeg|PNG ファイル|*.png|TIFF ファイル|*.tif;*.tiff");
}
QString saveFilter() {
    return TForm1::tr("ビットマップ|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png|TIFF|*.tif;*.tiff");
}
QString tableFilter() {
    return TForm1::tr("CSV ファイル|*.csv");
}

// The figure table as the CSV has it, cell for cell, and what it adds up to.
ResultsTable figureResults(const std::vector<Figure>& figures, std::uint64_t pixels) {
    ResultsTable table;
    table.header = QString::fromLatin1(figureTableHeader(false).trimmed()).split(u',');
    std::uint64_t total = 0;
    for (const Figure& figure : figures) {
        table.rows.append(QString::fromLatin1(figureTableRow(figure).trimmed()).split(u','));
        total += figure.area;
    }
    const double count = static_cast<double>(figures.size());
    const double mean = figures.empty() ? 0.0 : static_cast<double>(total) / count;
    const double share = pixels ? 100.0 * static_cast<double>(total) / double(pixels) : 0.0;
    table.summary = TForm1::tr("図形 %1 個、面積の合計 %2、平均 %3、画像の %4 %")
                        .arg(figures.size())
                        .arg(total)
                        .arg(mean, 0, 'f', 1)
                        .arg(share, 0, 'f', 2);
    return table;
}

// The tables `vistrel-cli skeleton` prints: the branches, ids and all, and
// with --summary the skeletons.
QList<TitledTable> skeletonTables(const SkeletonAnalysis& analysis) {
    TitledTable branches{TForm1::tr("枝"), skeletonBranchHeader(), {}};
    qsizetype id = 0;
    for (const QStringList& row : analysis.branchRows)
        branches.rows.append(QStringList{QString::number(++id)} + row);
    TitledTable skeletons{TForm1::tr("骨格"), skeletonSummaryHeader(), {}};
    for (const QStringList& row : analysis.skeletonRows)
        skeletons.rows.append(row);
    return {branches, skeletons};
}

// What the picture's skeletons add up to.
QString skeletonSummary(const SkeletonGraph& graph) {
    std::uint64_t endpoints = 0;
    std::uint64_t junctions = 0;
    double length = 0.0;
    for (const Skeleton& skeleton : graph.skeletons) {
        endpoints += skeleton.endpoints;
        junctions += skeleton.junctions;
        length += skeleton.length();
    }
    return TForm1::tr("骨格 %1 個、枝 %2 本、端点 %3、分岐点 %4、長さの合計 %5")
        .arg(graph.skeletons.size())
        .arg(graph.branches.size())
        .arg(endpoints)
        .arg(junctions)
        .arg(length, 0, 'f', 3);
}

QByteArray csvOf(const TitledTable& table) {
    QByteArray bytes = csv::record(table.header).toUtf8() + '\n';
    for (const QStringList& row : table.rows)
        bytes += csv::record(row).toUtf8() + '\n';
    return bytes;
}

QPoint pixelOf(SkeletonPoint point) {
    return QPoint(static_cast<int>(point.x), static_cast<int>(point.y));
}

QRect boxOf(const SkeletonBranch& branch) {
    return QRect(pixelOf(branch.start), pixelOf(branch.end)).normalized();
}

// The box around the 8-connected black pixels the seed is one of: a
// skeleton's, found in one pass over its pixels, where walking each of its
// branches again would read the whole picture once per branch.
QRect blackSetBox(const Bitmap& picture, QPoint seed) {
    const auto width = static_cast<std::int64_t>(picture.width());
    const auto height = static_cast<std::int64_t>(picture.height());
    const auto black = [&](std::int64_t x, std::int64_t y) {
        return picture.row(static_cast<std::uint32_t>(y))[3 * x] == binary::kBlack;
    };
    if (seed.x() < 0 || seed.y() < 0 || seed.x() >= width || seed.y() >= height ||
        !black(seed.x(), seed.y()))
        return {};
    std::vector<bool> seen(static_cast<std::size_t>(width * height));
    std::vector<QPoint> open{seed};
    seen[static_cast<std::size_t>(seed.y() * width + seed.x())] = true;
    QRect box(seed, QSize(1, 1));
    while (!open.empty()) {
        const QPoint p = open.back();
        open.pop_back();
        box |= QRect(p, QSize(1, 1));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const std::int64_t x = p.x() + dx;
                const std::int64_t y = p.y() + dy;
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                const auto at = static_cast<std::size_t>(y * width + x);
                if (seen[at] || !black(x, y))
                    continue;
                seen[at] = true;
                open.emplace_back(static_cast<int>(x), static_cast<int>(y));
            }
        }
    }
    return box;
}

QRect boxOf(const std::vector<QPoint>& pixels) {
    QRect box;
    for (const QPoint& p : pixels)
        box |= QRect(p, QSize(1, 1));
    return box;
}

QRect boxOf(const Figure& figure) {
    return QRect(static_cast<int>(figure.left), static_cast<int>(figure.top),
                 static_cast<int>(figure.width), static_cast<int>(figure.height));
}

constexpr int kClientWidth = 1049;
constexpr int kClientHeight = 633;
constexpr QSize kViewSize(517, 361);
// Short of room the views give up height, down to this, before the
// histogram, the threshold bar and the memo below them leave the window.
constexpr int kLeastViewHeight = 120;
constexpr int kRightViewLeft = 528;
constexpr std::chrono::seconds kKeptMemoryFor{30};
// How long news in the status bar hides the pixel readout.
constexpr std::chrono::milliseconds kStatusNewsFor{5000};

} // namespace

TForm1::TForm1(QWidget* owner)
    : QMainWindow(owner), runner_(new CommandRunner(this)),
      host_(*runner_, [this](MessageKind kind, const QString& text) { message(kind, text); }),
      HistHeight(workbench().histHeights()), FileName(workbench().fileName()),
      Img(workbench().store()), batchJobs_(QThread::idealThreadCount()) {
    // A command's start and its end are the window's state changes: what
    // it shows meanwhile, all of it before it ends, reaches the menus then.
    connect(runner_, &CommandRunner::busyChanged, this, [this](bool busy) {
        Image1->setHoldingStill(busy);
        Image2->setHoldingStill(busy);
        updateActions();
    });
    connect(&host_, &WindowHost::arrived, this, &TForm1::takeArrivals, Qt::QueuedConnection);
    // The memory an open or a revert let go serves the next one, already
    // mapped, as thinning's planes serve the next thinning; after a while
    // without commands all of it goes back to the system.
    auto* idle = new QTimer(this);
    idle->setSingleShot(true);
    idle->setInterval(kKeptMemoryFor);
    connect(idle, &QTimer::timeout, [] { releaseKeptPixelMemory(); });
    connect(runner_, &CommandRunner::busyChanged, idle, [idle](bool busy) {
        if (busy)
            idle->stop();
        else
            idle->start();
    });
    createComponents();
    createHistoryPanel();
    createResultsPanel();
    createMenus();
    createStatusBar();
    // Each widget of the window, rather than the whole application: the
    // filter then sees only the window's own events, never those every
    // other object gets, such as what other threads post.
    for (QWidget* widget : findChildren<QWidget*>())
        widget->installEventFilter(this);
    resize(kClientWidth,
           kClientHeight + MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());
    updateActions();

    Memo1->setPlainText(QString());
    // Set after the change handler is connected, so the label follows the
    // position from the start, as it does for every later change.
    HistScrollBar->setValue(180);
    Form1 = this;
}

TForm1::~TForm1() {
    progress_.reset();
    delete OpenDialog1;
    delete SaveDialog1;
    delete OpenDialog2;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createComponents() {
    setWindowTitle(kApplicationTitle);
    setFont(formFont(12));
    move(196, 168);

    OpenDialog1 = new FileDialog(this, {FileRequest::Mode::OpenOne, openFilter(), {}, {}, {}});
    SaveDialog1 = new FileDialog(
        this, {FileRequest::Mode::Save, saveFilter(), QStringLiteral("bmp"), {}, {}});
    OpenDialog2 = new FileDialog(this, {FileRequest::Mode::OpenMany, openFilter(), {}, {}, {}});

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setMinimumSize(kClientWidth, kClientHeight - (kViewSize.height() - kLeastViewHeight));
    content->installEventFilter(this);
    ScrollBox1->setWidget(content);
    ScrollBox1->setWidgetResizable(true);
    setCentralWidget(ScrollBox1);

    Image1 = new ImageView(content);
    Image1->setGeometry(QRect(QPoint(0, 0), kViewSize));
    Image1->setProportional(true);
    Image2 = new ImageView(content);
    Image2->setGeometry(QRect(QPoint(kRightViewLeft, 0), kViewSize));
    Image2->setProportional(true);
    for (ImageView* view : {Image1, Image2}) {
        connect(view, &ImageView::viewChanged, this, [this, view] { viewMoved(*view); });
        connect(view, &ImageView::hoverChanged, this, [this, view] { showPointer(*view); });
    }

    Label1 = makeLabel(content, QStringLiteral("Width:"), 640, 400, 16);
    Label2 = makeLabel(content, QStringLiteral("Height:"), 640, 424, 16);
    // The layout's 688 leaves room for "Height:" in the font it was drawn
    // with; a wider stand-in font pushes the numbers right instead of
    // letting them run into the captions.
    const int numbersLeft =
        std::max({688, Label1->geometry().right() + 4, Label2->geometry().right() + 4});
    Label3 = makeLabel(content, QStringLiteral("0"), numbersLeft, 400, 16);
    Label4 = makeLabel(content, QStringLiteral("0"), numbersLeft, 424, 16);

    Panel1 = new Panel(QStringLiteral("HistPanel"), content);
    Panel1->setGeometry(0, 376, 609, 249);
    HistImage = new ImageView(Panel1);
    HistImage->setGeometry(64, 0, 520, 185);
    LMaxHistLabel = makeLabel(Panel1, QStringLiteral("0"), 16, 40, 0);
    placeMaxHistLabel();
    HistValLabel = makeLabel(Panel1, QStringLiteral("0"), 16, 184, 0);
    HistScrollBar = new QScrollBar(Qt::Horizontal, Panel1);
    HistScrollBar->setGeometry(48, 184, 553, 17);
    HistScrollBar->setRange(0, 255);
    HistScrollBar->setSingleStep(1);
    HistScrollBar->setPageStep(1);
    // Arrows, Page Up/Down, Home and End move the threshold once clicked.
    HistScrollBar->setFocusPolicy(Qt::StrongFocus);
    HistScrollBar->installEventFilter(this);
    connect(HistScrollBar, &QScrollBar::valueChanged, this,
            [this] { dispatch([this] { HistScrollBarChange(HistScrollBar); }); });
    // A value typed takes effect on Enter (or on leaving the box), as if the
    // bar had been dragged to it.
    ThresholdSpin = new QSpinBox(Panel1);
    ThresholdSpin->setObjectName(QStringLiteral("ThresholdSpin"));
    ThresholdSpin->setRange(0, 255);
    ThresholdSpin->setKeyboardTracking(false);
    ThresholdSpin->setToolTip(tr("しきい値"));
    ThresholdSpin->setGeometry(HistScrollBar->geometry().right() - 71, 205, 72, 22);
    connect(ThresholdSpin, &QSpinBox::valueChanged, HistScrollBar, &QScrollBar::setValue);
    connect(HistScrollBar, &QScrollBar::valueChanged, ThresholdSpin, &QSpinBox::setValue);

    Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), content);
    Memo1->setGeometry(608, 456, 433, 169);
    setTabOrder(Panel1, Memo1);
}

void TForm1::createMenus() {
    MainMenu1 = menuBar();
    auto item = [this](QMenu* menu, const QString& caption, void (TForm1::*handler)(QObject*)) {
        QAction* action = menu->addAction(caption);
        // The menus are disabled while a command runs or a dialog is open;
        // an action triggered another way is refused too.
        connect(action, &QAction::triggered, this, [this, action, handler] {
            if (takesCommands())
                dispatch([&] { (this->*handler)(action); });
        });
        return action;
    };

    N1 = MainMenu1->addMenu(tr("ファイル(&F)"));
    N2 = item(N1, tr("開く(&O)..."), &TForm1::N2Click);
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    RecentMenu = N1->addMenu(tr("最近使ったファイル(&R)"));
    N11 = item(N1, tr("名前をつけて保存(&A)..."), &TForm1::N11Click);
    N11->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Exit is taken also while a command runs (closing then waits for it,
    // and cancels a batch), so its shortcut belongs to the window as well
    // as to the menu, which is disabled meanwhile.
    N3 = N1->addAction(tr("終了(&X)"));
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(N3, &QAction::triggered, this, [this] { N3Click(N3); });
    addAction(N3);

    N12 = MainMenu1->addMenu(tr("編集(&E)"));
    UndoItem = item(N12, tr("元に戻す(&U)"), &TForm1::UndoClick);
    UndoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    RedoItem = item(N12, tr("やり直し(&R)"), &TForm1::RedoClick);
    RedoItem->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    N12->addSeparator();
    N13 = item(N12, tr("画像を戻す(&V)"), &TForm1::N13Click);
    N13->setShortcut(QKeySequence(Qt::Key_F5));
    N12->addSeparator();
    CopyStepsItem = item(N12, tr("手順をコマンドとしてコピー(&C)"), &TForm1::CopyStepsClick);

    N5 = MainMenu1->addMenu(tr("画像加工(&P)"));
    N6 = N5->addMenu(tr("明度画像作成(&G)"));
    RGB1 = item(N6, tr("RGB平均(&A)"), &TForm1::RGB1Click);
    RGB2 = item(N6, tr("RGB重み付け(&W)"), &TForm1::RGB2Click);
    N4 = N5->addMenu(tr("二値化(&B)"));
    N8 = item(N4, tr("判別分析法(&O)"), &TForm1::N8Click);
    // 自動しきい値 offers Otsu's method too, on other counts: each says
    // which it reads, as the threshold they find may differ.
    const QString drawnOtsu =
        tr("明度変換で描いたヒストグラムの棒から大津の方法でしきい値を求めます。"
           "自動しきい値の「大津（全ヒストグラム）」は 256 段階の画素数すべてから"
           "求めるので、しきい値が違うことがあります。");
    N8->setToolTip(drawnOtsu);
    N8->setStatusTip(drawnOtsu);
    N4->setToolTipsVisible(true);
    N9 = item(N4, tr("指定値(&T)"), &TForm1::N9Click);
    N4->addSeparator();
    AutoThresholdItem = item(N4, tr("自動しきい値(&A)..."), &TForm1::AutoThresholdClick);
    LocalThresholdItem = item(N4, tr("局所しきい値(&L)..."), &TForm1::LocalThresholdClick);
    a1 = item(N5, tr("輪郭線追跡(&C)"), &TForm1::a1Click);
    N10 = item(N5, tr("細線化(&T)"), &TForm1::N10Click);
    PruneSpursItem = item(N5, tr("ひげ除去(&S)..."), &TForm1::PruneSpursClick);
    N14 = N5->addMenu(tr("フィルタ(&F)"));
    N15 = item(N14, tr("移動平均(&M)"), &TForm1::N15Click);

    AnalysisMenu = MainMenu1->addMenu(tr("解析(&A)"));
    FiguresItem = item(AnalysisMenu, tr("粒子解析(&P)..."), &TForm1::FiguresClick);
    SkeletonItem = item(AnalysisMenu, tr("骨格解析(&K)..."), &TForm1::SkeletonClick);
    SaveResultsItem = item(AnalysisMenu, tr("結果をCSVで保存(&S)..."), &TForm1::SaveResultsClick);

    N18 = MainMenu1->addMenu(tr("一括処理(&B)"));
    N19 = item(N18, tr("明度画像作成(&G)..."), &TForm1::N19Click);
    N22 = item(N18, tr("2値画像作成(判別分析)(&B)..."), &TForm1::N22Click);
    N22->setToolTip(drawnOtsu);
    N22->setStatusTip(drawnOtsu);
    N18->setToolTipsVisible(true);
    N20 = item(N18, tr("細線化(&T)..."), &TForm1::N20Click);
    N18->addSeparator();
    StepsBatchItem = item(N18, tr("履歴の手順で一括処理(&S)..."), &TForm1::StepsBatchClick);
    FiguresBatchItem = item(N18, tr("粒子解析(&P)..."), &TForm1::FiguresBatchClick);

    // Any command ends a threshold preview, also one that shows nothing new.
    for (QMenu* menu : {N1, N12, N5, AnalysisMenu, N18}) {
        for (QAction* action : menu->findChildren<QAction*>())
            connect(action, &QAction::triggered, this, &TForm1::endThresholdPreview);
    }
    createViewMenu();

    HelpMenu = MainMenu1->addMenu(tr("ヘルプ(&H)"));
    AboutItem = HelpMenu->addAction(tr("バージョン情報(&A)"));
    connect(AboutItem, &QAction::triggered, this,
            [this] { showMessage(this, MessageKind::About, aboutText()); });
    updateRecentMenu();
    setAcceptDrops(true);
}

void TForm1::createViewMenu() {
    ViewMenu = MainMenu1->addMenu(tr("表示(&V)"));
    const auto zoomItem = [this](const QString& caption, QList<QKeySequence> keys,
                                 void (*act)(ImageView&, QPointF)) {
        QAction* action = ViewMenu->addAction(caption);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, act] {
            if (ImageView* view = activeView())
                act(*view, QRectF(view->rect()).center());
        });
        return action;
    };
    ZoomInItem =
        zoomItem(tr("拡大(&I)"),
                 {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                 [](ImageView& view, QPointF at) { view.zoomIn(at); });
    ZoomOutItem = zoomItem(tr("縮小(&O)"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                           [](ImageView& view, QPointF at) { view.zoomOut(at); });
    FitItem = zoomItem(tr("全体表示(&F)"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                       [](ImageView& view, QPointF) { view.fitToView(); });
    ActualSizeItem = zoomItem(tr("等倍表示(&A)"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
                              [](ImageView& view, QPointF at) { view.zoomTo(1, at); });
    ViewMenu->addSeparator();
    LinkViewsItem = ViewMenu->addAction(tr("左右の表示を連動(&L)"));
    LinkViewsItem->setCheckable(true);
    LinkViewsItem->setChecked(true);
    connect(LinkViewsItem, &QAction::toggled, this, [this](bool on) {
        if (ImageView* view = activeView(); on && view)
            follow(*view, view == Image1 ? *Image2 : *Image1);
    });
    PreviewItem = ViewMenu->addAction(tr("しきい値プレビュー(&P)"));
    PreviewItem->setCheckable(true);
    PreviewItem->setChecked(true);
    connect(PreviewItem, &QAction::toggled, this, [this](bool on) {
        if (!on)
            endThresholdPreview();
    });
    ViewMenu->addSeparator();
    ViewMenu->addAction(HistoryItem);
    ViewMenu->addAction(ResultsItem);
    FigureBoxesItem = ViewMenu->addAction(tr("図形の枠を表示(&B)"));
    FigureBoxesItem->setCheckable(true);
    FigureBoxesItem->setChecked(memory_.figureBoxesShown());
    connect(FigureBoxesItem, &QAction::toggled, this, [this](bool shown) {
        memory_.rememberFigureBoxesShown(shown);
        showFigureOverlay();
    });
    SkeletonPointsItem = ViewMenu->addAction(tr("端点と分岐点を表示(&J)"));
    SkeletonPointsItem->setCheckable(true);
    SkeletonPointsItem->setChecked(memory_.skeletonPointsShown());
    connect(SkeletonPointsItem, &QAction::toggled, this, [this](bool shown) {
        memory_.rememberSkeletonPointsShown(shown);
        showFigureOverlay();
    });
}

// A dock beside the views, hidden unless the user last showed it; shown
// and hidden by its menu item only, so that what is remembered is what the
// user chose.
void TForm1::createHistoryPanel() {
    HistoryDock = new HistoryPanel(tr("履歴"), this);
    HistoryList = HistoryDock->list();
    addDockWidget(Qt::RightDockWidgetArea, HistoryDock);
    HistoryDock->setVisible(memory_.historyShown());
    connect(HistoryDock, &HistoryPanel::chosen, this, [this](std::size_t position) {
        if (takesCommands())
            dispatch([&] { goToStep(position); });
    });

    HistoryItem =
        panelShowingItem(tr("履歴(&H)"), *HistoryDock, &DesktopMemory::rememberHistoryShown);
}

// Like the steps panel; a measure shows it.
void TForm1::createResultsPanel() {
    ResultsDock = new QDockWidget(tr("結果"), this);
    ResultsDock->setObjectName(QStringLiteral("ResultsDock"));
    ResultsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    Results = new ResultsPanel(ResultsDock);
    Results->setObjectName(QStringLiteral("Results"));
    ResultsDock->setWidget(Results);
    addDockWidget(Qt::RightDockWidgetArea, ResultsDock);
    ResultsDock->setVisible(memory_.resultsShown());
    connect(Results, &ResultsPanel::rowChosen, this, &TForm1::chooseFigure);
    connect(Results, &ResultsPanel::saveWanted, this, [this] {
        if (takesCommands())
            dispatch([this] { SaveResultsClick(Results); });
    });

    ResultsItem =
        panelShowingItem(tr("結果(&R)"), *ResultsDock, &DesktopMemory::rememberResultsShown);
}

// The 表示 menu's item for a panel: checked while the panel shows, and
// what the user last chose kept by remember.
QAction* TForm1::panelShowingItem(const QString& text, QDockWidget& panel,
                                  void (DesktopMemory::*remember)(bool)) {
    auto* item = new QAction(text, this);
    item->setCheckable(true);
    item->setChecked(panel.isVisibleTo(this));
    connect(item, &QAction::toggled, this, [this, &panel, remember](bool shown) {
        if (shown)
            makeRoomBeside(panel);
        panel.setVisible(shown);
        (memory_.*remember)(shown);
    });
    return item;
}

void TForm1::createStatusBar() {
    PixelStatus = new QLabel;
    ZoomStatus = new QLabel;
    ThresholdStatus = new QLabel;
    statusBar()->addWidget(PixelStatus, 1);
    statusBar()->addPermanentWidget(ThresholdStatus);
    statusBar()->addPermanentWidget(ZoomStatus);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == ScrollBox1->widget())
        layOutComponents();
    if (event->type() == QEvent::KeyPress && watched == HistScrollBar &&
        thresholdBarKey(*static_cast<QKeyEvent*>(event)))
        return true;
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        historyKey(watched, *static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Undo and redo are the window's wherever the focus is: a text box of its
// own, the threshold box or the memo, neither overrides them nor, while they
// are disabled, takes the key for its own undo.
bool TForm1::historyKey(QObject* watched, const QKeyEvent& key) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const QKeySequence pressed(key.keyCombination());
    return UndoItem->shortcuts().contains(pressed) || RedoItem->shortcuts().contains(pressed);
}

// A scroll bar's keys run as a page scrolls, Right and Page Up towards the
// start; the threshold goes up to the right and down, as a bar's position
// does, and the wheel stays as it is.
bool TForm1::thresholdBarKey(const QKeyEvent& key) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (key.key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_PageDown:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_PageUp:
        action = QAbstractSlider::SliderPageStepSub;
        break;
    default:
        return false;
    }
    HistScrollBar->triggerAction(action);
    return true;
}

// At the layout's own size every component stands where it was drawn; more
// room goes to the two views, shared across, and the rest moves down. Less
// height is taken from the views, and the rest moves up.
void TForm1::layOutComponents() {
    const QSize area = ScrollBox1->widget()->size();
    const int wider = std::max(0, area.width() - kClientWidth) / 2;
    const int taller =
        std::max(kLeastViewHeight - kViewSize.height(), area.height() - kClientHeight);
    const QSize view = kViewSize + QSize(wider, taller);
    Image1->setGeometry(QRect(QPoint(0, 0), view));
    Image2->setGeometry(QRect(QPoint(kRightViewLeft + wider, 0), view));
    Panel1->move(0, 376 + taller);
    Label1->move(Label1->x(), 400 + taller);
    Label2->move(Label2->x(), 424 + taller);
    Label3->move(Label3->x(), 400 + taller);
    Label4->move(Label4->x(), 424 + taller);
    Memo1->move(608, 456 + taller);
    if (ZoomStatus) // the fitted zoom follows the views' size
        updateActions();
}

// The whole number shows, ending where the histogram view begins.
void TForm1::placeMaxHistLabel() {
    LMaxHistLabel->move(HistImage->x() - LMaxHistLabel->width(), LMaxHistLabel->y());
    LMaxHistLabel->raise();
}

// The view the zoom commands act on: the one last under the mouse.
ImageView* TForm1::activeView() const {
    if (activeView_ && activeView_->picture())
        return activeView_;
    if (Image1->picture())
        return Image1;
    return Image2->picture() ? Image2 : nullptr;
}

void TForm1::updateActions() {
    const bool idle = !commandRunning();
    MainMenu1->setEnabled(idle);
    // While a dialog is open the view and help menus stay: the dialog
    // previews on the views.
    const bool free = idle && !ownDialog_;
    for (QMenu* menu : {N1, N12, N18})
        menu->menuAction()->setEnabled(free);
    HistScrollBar->setEnabled(free);
    ThresholdSpin->setEnabled(free);
    N5->menuAction()->setEnabled(processingEnabled_ && free);
    AnalysisMenu->menuAction()->setEnabled(free);
    FiguresItem->setEnabled(processingEnabled_);
    SkeletonItem->setEnabled(processingEnabled_);
    SaveResultsItem->setEnabled(!resultsCsv_.isEmpty());
    RecentMenu->setEnabled(!RecentMenu->isEmpty());
    const ImageView* view = activeView();
    for (QAction* action : {ZoomInItem, ZoomOutItem, FitItem, ActualSizeItem})
        action->setEnabled(view != nullptr);
    const HistoryView& history = history_;
    UndoItem->setEnabled(history.canUndo());
    RedoItem->setEnabled(history.canRedo());
    UndoItem->setText(history.canUndo()
                          ? tr("元に戻す(&U): %1").arg(history.labels[history.position])
                          : tr("元に戻す(&U)"));
    RedoItem->setText(history.canRedo()
                          ? tr("やり直し(&R): %1").arg(history.labels[history.position + 1])
                          : tr("やり直し(&R)"));
    // Steps to copy or to run over files: at least one since the open, and
    // no batch, which no command line can start from, among them.
    CopyStepsItem->setEnabled(!history.steps.empty());
    StepsBatchItem->setEnabled(!history.steps.empty());
    // Measuring after the steps: none for the files as they are, but not
    // after a batch, whose end state no steps make.
    FiguresBatchItem->setEnabled(history.position == 0 || !history.steps.empty());
    ZoomStatus->setText(view ? zoomReadout(view->zoom()) : QString());
}

void TForm1::viewMoved(ImageView& view) {
    activeView_ = &view;
    follow(view, &view == Image1 ? *Image2 : *Image1);
    updateActions();
}

// Linked views of pictures of one size show the same region.
void TForm1::follow(const ImageView& leader, ImageView& follower) {
    if (LinkViewsItem->isChecked() && leader.picture() && follower.picture() &&
        leader.pictureWidth() == follower.pictureWidth() &&
        leader.pictureHeight() == follower.pictureHeight())
        follower.setViewState(leader.viewState());
}

void TForm1::showPointer(ImageView& view) {
    const std::optional<QPoint> pixel = view.hoveredPixel();
    const Picture picture = view.picture();
    if (pixel && picture) {
        activeView_ = &view;
        PixelStatus->setText(pixelReadout(*picture, *pixel));
        updateActions();
    } else if (activeView_ == &view) {
        PixelStatus->clear();
    }
}

ImageView* TForm1::workingView() const {
    return storeIsRight_ ? Image2 : Image1;
}

// The tint of binarising at the threshold on the working image's view and
// its marker on the histogram; none for no threshold.
void TForm1::previewThreshold(std::optional<std::int32_t> threshold) {
    ImageView* view = workingView();
    ImageView* other = view == Image1 ? Image2 : Image1;
    view->setThresholdPreview(threshold);
    other->setThresholdPreview(std::nullopt);
    HistImage->setMarker(threshold ? std::optional(2 * *threshold) : std::nullopt);
}

void TForm1::endThresholdPreview() {
    previewThreshold(std::nullopt);
}

template <typename Handler> void TForm1::dispatch(Handler handler) {
    try {
        handler();
    } catch (...) {
        if (!closing_)
            showException(this, std::current_exception());
    }
}

bool TForm1::commandRunning() const noexcept {
    return runner_->running();
}

// A panel shown beside the views takes its room from the screen where the
// screen has it, moving the window left if need be, rather than from the
// views.
void TForm1::makeRoomBeside(const QWidget& panel) {
    if (!isVisible() || isMaximized() || isFullScreen())
        return;
    const QRect available = availableArea();
    const QRect frame = frameGeometry();
    const int wanted =
        panel.sizeHint().width() + style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent);
    const int grow = std::min(wanted, available.width() - frame.width());
    if (grow <= 0)
        return;
    const int overflow = std::max(0, frame.right() + grow - available.right());
    move(x() - overflow, y());
    resize(width() + grow, height());
}

bool TForm1::takesCommands() const noexcept {
    return !commandRunning() && !ownDialog_;
}

QRect TForm1::availableArea() const {
    const QScreen* shown = screen();
    return shown ? shown->availableGeometry() : QRect(QPoint(0, 0), size());
}

QRect TForm1::workingViewOnScreen() const {
    const ImageView* view = workingView();
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

bool TForm1::runOwnDialog(QDialog& dialog) {
    placeBeside(dialog, workingViewOnScreen(), availableArea());
    ownDialog_ = &dialog;
    updateActions();
    const auto closed = qScopeGuard([this] {
        ownDialog_ = nullptr;
        updateActions();
    });
    return Prompter::current().runDialog(this, dialog);
}

CommandOutcome TForm1::runCommand(const Command& command) {
    const auto closeIfAsked = qScopeGuard([this] {
        if (closing_)
            close();
    });
    const auto historyShown = qScopeGuard([this] { HistoryDock->show(history_); });
    return host_.run(command, {Image1->size(), Image1->proportional()},
                     {Image2->size(), Image2->proportional()});
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window closes as if the dialog had been cancelled first.
    if (ownDialog_)
        ownDialog_->reject();
    if (commandRunning()) {
        // A batch starts no further file; the window closes once the
        // command has ended, so no output is left half written.
        closing_ = true;
        if (batchCancel_)
            *batchCancel_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::takeArrivals() {
    for (const Arrival& arrival : host_.takeArrivals()) {
        if (const auto* update = std::get_if<DisplayedUpdate>(&arrival))
            showUpdate(*update);
        else if (const auto* began = std::get_if<BatchBegan>(&arrival))
            startBatchProgress(began->files);
        else if (const auto* progress = std::get_if<BatchProgressed>(&arrival))
            showBatchProgress(progress->done, progress->total, progress->current);
    }
}

void TForm1::showUpdate(const DisplayedUpdate& shown) {
    const ViewUpdate& update = shown.update;
    if (update.changes.left || update.changes.right)
        figuresOutdated();
    history_ = update.history;
    storeIsRight_ = update.storeIsRight;
    endThresholdPreview();
    if (update.changes.left) {
        Image1->setPicture(update.left, shown.leftCopy);
        leftFile_ = update.leftFile;
        // The desktop's usual form: the file's name, then the program's.
        const QString name = QFileInfo(leftFile_).fileName();
        setWindowTitle(name.isEmpty() ? kApplicationTitle
                                      : name + QStringLiteral(" - ") + kApplicationTitle);
    }
    // A result keeps the zoom and place of the picture it replaces, so the
    // same spot stays in sight.
    if (update.changes.right) {
        if (update.right && update.right == update.left)
            Image2->showPictureOf(*Image1, ImageView::Framing::KeepIfSameSize);
        else
            Image2->setPicture(update.right, shown.rightCopy, ImageView::Framing::KeepIfSameSize);
    }
    if (update.changes.left || update.changes.right) {
        follow(*Image1, *Image2);
        ThresholdStatus->setText(update.threshold ? tr("しきい値 %1").arg(*update.threshold)
                                                  : QString());
    }
    if (update.changes.histogram) {
        if (update.histogram.drawn)
            histogramCanvas_.draw(update.histogram.heights, update.histogram.markers);
        else
            histogramCanvas_ = HistogramCanvas();
        HistImage->setImage(histogramCanvas_.image());
        setCaption(LMaxHistLabel, QString::number(update.histogram.largestCount));
        placeMaxHistLabel();
    }
}

// File and edit commands

void TForm1::N2Click(QObject*) {
    OpenDialog1->setDirectory(memory_.lastFolder());
    if (!OpenDialog1->execute())
        return;
    memory_.rememberFolderOf(OpenDialog1->fileName());
    openFile(OpenDialog1->fileName());
}

void TForm1::openFile(const QString& path) {
    if (!takesCommands())
        return;
    processingEnabled_ = true;
    const bool opened = runCommand(OpenCommand{path}).opened;
    // A recent file that no longer opens is not offered again.
    if (opened)
        memory_.rememberFile(path);
    else
        memory_.forgetFile(path);
    updateRecentMenu();
    updateActions();
    if (!opened)
        return;
    setCaption(Label3, QString::number(workbench().imageWidth()));
    setCaption(Label4, QString::number(workbench().imageHeight()));
}

// Its enabled state follows in updateActions().
void TForm1::updateRecentMenu() {
    RecentMenu->clear();
    const QStringList files = memory_.recentFiles();
    for (const QString& file : files) {
        QAction* action = RecentMenu->addAction(QFileInfo(file).fileName());
        action->setToolTip(file);
        connect(action, &QAction::triggered, this,
                [this, file] { dispatch([&] { openFile(file); }); });
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

// Several files dropped at once: the first is opened, as 開く opens one.
void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    dispatch([&] { openFile(path); });
}

void TForm1::N11Click(QObject*) {
    // Nothing on the right: say so rather than write an empty file.
    if (!workbench().canSave()) {
        showMessage(this, MessageKind::Warning, nothingToSaveMessage());
        return;
    }
    // Beside the picture, under the name the copied command line writes.
    if (leftFile_.isEmpty()) {
        SaveDialog1->setDirectory(memory_.lastFolder());
        SaveDialog1->setName(QString());
    } else {
        const QFileInfo suggested(vistrelOutputPath(leftFile_));
        SaveDialog1->setDirectory(suggested.absolutePath());
        SaveDialog1->setName(suggested.fileName());
    }
    if (!SaveDialog1->execute())
        return;
    const QString path = SaveDialog1->fileName();
    memory_.rememberFolderOf(path);
    runCommand(SaveCommand{path});
    statusBar()->showMessage(tr("%1 に保存しました").arg(withImageExtension(path)),
                             kStatusNewsFor.count());
}

void TForm1::N3Click(QObject*) {
    close();
}

void TForm1::N13Click(QObject*) {
    runCommand(Step{Step::Kind::Revert});
}

// Image operations

void TForm1::RGB1Click(QObject*) {
    runCommand(Step{Step::Kind::GrayAverage});
}

void TForm1::RGB2Click(QObject*) {
    runCommand(Step{Step::Kind::GrayWeighted});
}

void TForm1::N8Click(QObject*) {
    runCommand(Step{Step::Kind::Otsu});
}

void TForm1::N9Click(QObject*) {
    runCommand(Step{Step::Kind::Threshold, HistScrollBar->value()});
}

// The gallery previews the method chosen on the view of the working image,
// as the bar's preview does; OK applies it as one step.
void TForm1::AutoThresholdClick(QObject*) {
    const QRect available = availableArea();
    ThresholdGallery gallery(workbench().store().sharedBitmap(), this, available);
    // As many columns as stand beside the working image's view, or in half
    // the screen where the view leaves less.
    const QRect keep = workingViewOnScreen();
    gallery.fitAcross(std::max(
        {available.right() - keep.right(), keep.left() - available.left(), available.width() / 2}));
    connect(&gallery, &ThresholdGallery::previewed, this,
            [this](std::optional<std::int32_t> threshold) { previewThreshold(threshold); });
    const bool accepted = runOwnDialog(gallery);
    endThresholdPreview();
    if (!accepted || !gallery.chosen())
        return;
    Step step{Step::Kind::AutoThreshold};
    step.method = *gallery.chosen();
    runCommand(step);
}

// The dialog's previews take the working image's place on its view until
// the dialog closes; OK applies the method as one step.
void TForm1::LocalThresholdClick(QObject*) {
    ImageView* view = workingView();
    const Picture working = workbench().store().sharedBitmap();
    LocalThresholdDialog dialog(working, this);
    dialog.setParams(localThreshold_);
    connect(&dialog, &LocalThresholdDialog::previewed, this, [view](const Picture& preview) {
        view->setPicture(preview, ImageView::Framing::KeepIfSameSize);
    });
    const bool accepted = runOwnDialog(dialog);
    view->setPicture(working, ImageView::Framing::KeepIfSameSize);
    if (!accepted)
        return;
    Step step{Step::Kind::LocalThreshold};
    step.local = localThreshold_ = dialog.params();
    runCommand(step);
}

void TForm1::a1Click(QObject*) {
    runCommand(Step{Step::Kind::Contour});
}

void TForm1::N10Click(QObject*) {
    runCommand(Step{Step::Kind::Thinning});
}

void TForm1::N15Click(QObject*) {
    runCommand(Step{Step::Kind::MovingAverage});
}

// Asks the length, remembered from the last time: spurs shorter than it go.
void TForm1::PruneSpursClick(QObject*) {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("ひげ除去"));
    auto* length = new QSpinBox(&dialog);
    length->setObjectName(QStringLiteral("spurLength"));
    length->setRange(1, kMaxSpurLength);
    length->setValue(spurLength_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(tr("これより短いひげを除く長さ(&L):"), length);
    form->addRow(buttons);
    if (!runOwnDialog(dialog))
        return;
    spurLength_ = length->value();
    Step step{Step::Kind::PruneSpurs};
    step.spurLength = spurLength_;
    runCommand(step);
}

void TForm1::UndoClick(QObject*) {
    if (history_.canUndo())
        goToStep(history_.position - 1);
}

void TForm1::RedoClick(QObject*) {
    if (history_.canRedo())
        goToStep(history_.position + 1);
}

void TForm1::goToStep(std::size_t position) {
    runCommand(GoToCommand{position});
}

void TForm1::CopyStepsClick(QObject*) {
    QString why;
    // The tool beside the window runs the line where no vistrel-cli is on
    // PATH, as when both were unpacked into one folder.
    const QString program = commandLineProgram(
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts),
        QCoreApplication::applicationDirPath());
    const std::optional<QString> line =
        commandLineOf(history_.openedFile, history_.steps, why, program);
    if (!line) {
        message(MessageKind::Warning, why);
        return;
    }
    QGuiApplication::clipboard()->setText(*line);
    statusBar()->showMessage(tr("コマンドの行をコピーしました"), kStatusNewsFor.count());
}

// Analysis

std::optional<FigureOptions> TForm1::askFigureOptions() {
    FigureOptionsDialog dialog(this);
    dialog.setOptions(memory_.figureOptions());
    if (!runOwnDialog(dialog))
        return std::nullopt;
    const FigureOptions options = dialog.options();
    memory_.rememberFigureOptions(options);
    return options;
}

void TForm1::FiguresClick(QObject*) {
    const std::optional<FigureOptions> options = askFigureOptions();
    if (!options)
        return;
    const CommandOutcome outcome = runCommand(MeasureCommand{*options});
    if (!outcome.figures) {
        message(MessageKind::Warning, notBinaryMessage());
        return;
    }
    figures_ = *outcome.figures;
    skeleton_.reset();
    resultsCsv_ = {figureTableHeader(false) + figureTableRows(figures_)};
    chosenRow_.reset();
    chosenBranch_.clear();
    chosenSkeleton_.reset();
    measuredView_ = workingView();
    Results->show(figureResults(figures_, outcome.pixels));
    ResultsItem->setChecked(true);
    showFigureOverlay();
    updateActions();
}

// The branches of the working image's skeletons; like 粒子解析, no step.
void TForm1::SkeletonClick(QObject*) {
    CommandOutcome outcome = runCommand(SkeletonCommand{});
    if (!outcome.skeleton) {
        message(MessageKind::Warning, notBinaryMessage());
        return;
    }
    figures_.clear();
    skeleton_ = std::move(outcome.skeleton);
    const QList<TitledTable> tables = skeletonTables(*skeleton_);
    resultsCsv_.clear();
    for (const TitledTable& table : tables)
        resultsCsv_.append(csvOf(table));
    chosenRow_.reset();
    chosenBranch_.clear();
    chosenSkeleton_.reset();
    measuredView_ = workingView();
    Results->show(tables, skeletonSummary(skeleton_->graph));
    ResultsItem->setChecked(true);
    showFigureOverlay();
    updateActions();
}

// Beside the picture measured, under its name.
void TForm1::SaveResultsClick(QObject*) {
    if (resultsCsv_.isEmpty())
        return;
    FileRequest request{FileRequest::Mode::Save, tableFilter(), QStringLiteral("csv"), {}, {}};
    if (leftFile_.isEmpty()) {
        request.directory = memory_.lastFolder();
    } else {
        const QFileInfo picture(leftFile_);
        request.directory = picture.absolutePath();
        request.name = picture.completeBaseName() + QStringLiteral(".csv");
    }
    FileDialog dialog(this, request);
    if (!dialog.execute())
        return;
    const QString path = dialog.fileName();
    memory_.rememberFolderOf(path);
    runCommand(TableSaveCommand{path, resultsCsv_.value(Results->currentTable())});
    statusBar()->showMessage(tr("%1 に保存しました").arg(path), kStatusNewsFor.count());
}

// The history's steps, then the figures, for each file chosen, into one
// table with the file in its first column, as `vistrel-cli measure ... --
// FILE...` prints it.
void TForm1::FiguresBatchClick(QObject*) {
    const std::optional<FigureOptions> options = askFigureOptions();
    if (!options)
        return;
    OpenDialog2->setDirectory(memory_.lastFolder());
    if (!OpenDialog2->execute())
        return;
    const QStringList files = OpenDialog2->files();
    memory_.rememberFolderOf(files.first());
    FileDialog table(this,
                     {FileRequest::Mode::Save, tableFilter(), QStringLiteral("csv"),
                      QFileInfo(files.first()).absolutePath(), QStringLiteral("figures.csv")});
    if (!table.execute())
        return;
    const QString path = table.fileName();

    std::atomic<bool> cancel = false;
    batchCancel_ = &cancel;
    const auto detach = qScopeGuard([this] {
        progress_.reset();
        batchCancel_ = nullptr;
    });
    const CommandOutcome outcome =
        runCommand(FiguresBatchCommand{history_.steps, *options, files, path, batchJobs_, &cancel});
    progress_.reset();
    if (outcome.report.canceled) {
        message(MessageKind::Information, batchCanceledMessage(0));
        return;
    }
    QString text = batchDoneMessage() + u'\n' + tr("%1 に書き込みました").arg(path);
    if (outcome.said.isEmpty()) {
        message(MessageKind::Information, text);
        return;
    }
    text += u'\n' + tr("ファイルについての警告:");
    for (const QString& said : outcome.said)
        text += u'\n' + said;
    message(MessageKind::Warning, text);
}

void TForm1::showFigureOverlay() {
    for (ImageView* view : {Image1, Image2}) {
        if (view != measuredView_)
            view->setOverlay({});
    }
    if (!measuredView_)
        return;
    Overlay overlay;
    if (FigureBoxesItem->isChecked()) {
        for (const Figure& figure : figures_)
            overlay.boxes.push_back({boxOf(figure), QString::number(figure.id)});
    }
    if (skeleton_ && SkeletonPointsItem->isChecked()) {
        for (const SkeletonPoint& point : skeleton_->nodes.endpoints)
            overlay.points.push_back({pixelOf(point), Overlay::PointKind::End});
        for (const SkeletonPoint& point : skeleton_->nodes.junctionPixels)
            overlay.points.push_back({pixelOf(point), Overlay::PointKind::Junction});
    }
    if (chosenRow_ && skeleton_) {
        overlay.stressedPath = chosenBranch_;
        overlay.stressedBox = chosenSkeleton_;
    } else if (chosenRow_) {
        overlay.stressedBox = boxOf(figures_[static_cast<std::size_t>(*chosenRow_)]);
    }
    measuredView_->setOverlay(std::move(overlay));
}

// The table stays live while a command runs, but the views hold still.
void TForm1::chooseFigure(int row, int table) {
    const bool skeletonTable = skeleton_ && table == 1;
    const std::size_t rows = !skeleton_      ? figures_.size()
                             : skeletonTable ? skeleton_->graph.skeletons.size()
                                             : skeleton_->graph.branches.size();
    if (commandRunning() || !measuredView_ || row < 0 || static_cast<std::size_t>(row) >= rows)
        return;
    chosenRow_ = row;
    const auto i = static_cast<std::size_t>(row);
    if (!skeleton_) {
        showFigureOverlay();
        measuredView_->bringIntoSight(boxOf(figures_[i]));
        return;
    }
    // Found again in the store's picture, which is still the one analysed
    // (any change to it outdates the table) and which no worker touches
    // between commands: one branch's walk, or one skeleton's pixels, where
    // keeping every branch's pixels from the analysis could take more
    // memory than the picture.
    chosenBranch_.clear();
    chosenSkeleton_.reset();
    const Picture analysed = workbench().store().sharedBitmap();
    if (skeletonTable) {
        // A skeleton is found from the start of its first branch; a lone
        // pixel has none, and so no place to show.
        const auto number = static_cast<std::uint32_t>(row + 1);
        const std::vector<SkeletonBranch>& branches = skeleton_->graph.branches;
        const auto first =
            std::ranges::lower_bound(branches, number, {}, &SkeletonBranch::skeleton);
        if (analysed && first != branches.end() && first->skeleton == number) {
            const QRect box = blackSetBox(*analysed, pixelOf(first->start));
            if (!box.isEmpty())
                chosenSkeleton_ = box;
        }
        showFigureOverlay();
        if (chosenSkeleton_)
            measuredView_->bringIntoSight(*chosenSkeleton_);
        return;
    }
    const SkeletonBranch& branch = skeleton_->graph.branches[i];
    if (analysed) {
        for (const SkeletonPoint& point : branchPixels(*analysed, branch))
            chosenBranch_.push_back(pixelOf(point));
    }
    showFigureOverlay();
    measuredView_->bringIntoSight(chosenBranch_.empty() ? boxOf(branch) : boxOf(chosenBranch_));
}

// The table stays to be read and saved, marked; nothing is drawn over a
// picture it does not describe.
void TForm1::figuresOutdated() {
    if (!measuredView_)
        return;
    Results->markEarlier();
    figures_.clear();
    skeleton_.reset();
    chosenRow_.reset();
    chosenBranch_.clear();
    chosenSkeleton_.reset();
    measuredView_ = nullptr;
    showFigureOverlay();
}

void TForm1::HistScrollBarChange(QObject*) {
    setCaption(HistValLabel, QString::number(HistScrollBar->value()));
    // What 指定値 would make of the store's pixels, on the view that shows
    // them, without changing anything.
    if (PreviewItem->isChecked() && workingView()->picture())
        previewThreshold(HistScrollBar->value());
}

// Batch commands

void TForm1::N19Click(QObject*) {
    runBatch(BatchKind::Gray);
}

void TForm1::N22Click(QObject*) {
    runBatch(BatchKind::Otsu);
}

void TForm1::N20Click(QObject*) {
    runBatch(BatchKind::Thinning);
}

// The steps since the open, over other files: each file's output is what
// the same steps make of it, and the session stays as it is.
void TForm1::StepsBatchClick(QObject*) {
    if (!history_.steps.empty())
        runBatch(history_.steps);
}

void TForm1::runBatch(std::variant<BatchKind, std::vector<Step>> what) {
    OpenDialog2->setDirectory(memory_.lastFolder());
    if (!OpenDialog2->execute())
        return;
    memory_.rememberFolderOf(OpenDialog2->files().first());
    const QStringList files = OpenDialog2->files();
    std::atomic<bool> cancel = false;
    batchCancel_ = &cancel;
    const auto detach = qScopeGuard([this] {
        progress_.reset();
        batchCancel_ = nullptr;
    });
    const BatchReport report =
        runCommand(BatchCommand{std::move(what), files, batchJobs_, &cancel}).report;
    progress_.reset();
    if (report.refused)
        return;
    // News, unless some files were not read.
    MessageKind kind = MessageKind::Information;
    QString text =
        report.canceled ? batchCanceledMessage(report.written.size()) : batchDoneMessage();
    if (!report.unread.isEmpty()) {
        kind = MessageKind::Warning;
        text += u'\n' + tr("読み込めなかったファイル（出力なし）:");
        for (const BatchReport::Unread& unread : report.unread)
            text += u'\n' + tr("%1（%2）").arg(unread.file, describe(unread.why));
    }
    message(kind, text);
}

void TForm1::message(MessageKind kind, const QString& text) {
    if (closing_)
        return;
    if (progress_)
        progress_->hold();
    showMessage(this, kind, text);
    if (progress_)
        progress_->release();
}

// Made when the first file starts, not before: a batch refused with a
// message shows no progress at all.
void TForm1::startBatchProgress(const QStringList& files) {
    Memo1->setPlainText(files.join(u'\n'));
    if (!batchCancel_)
        return;
    progress_ = std::make_unique<BatchProgress>(this);
    progress_->setWindowTitle(kApplicationTitle);
    progress_->setCancelButtonText(tr("キャンセル"));
    progress_->setRange(0, static_cast<int>(files.size()));
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    progress_->setMinimumDuration(400);
    progress_->setValue(0);
    progress_->addAction(N3); // Ctrl+Q closes the window from the dialog too
    std::atomic<bool>* cancel = batchCancel_;
    connect(progress_.get(), &QProgressDialog::canceled, this, [cancel] { *cancel = true; });
}

void TForm1::showBatchProgress(int done, int total, const QString& current) {
    if (progress_) {
        const QString inHand = progress_->inHand(done, current);
        progress_->setLabelText(inHand.isEmpty()
                                    ? tr("一括処理中\n%1 / %2 完了").arg(done).arg(total)
                                    : tr("一括処理中\n%1 / %2 完了\n処理中: %3")
                                          .arg(done)
                                          .arg(total)
                                          .arg(QFileInfo(inHand).fileName()));
        progress_->setValue(done);
    }
    emit batchProgressed(done, total);
}

} // namespace vistrel
