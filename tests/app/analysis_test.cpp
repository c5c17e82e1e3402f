// 解析 > 粒子解析 through the window: the table of figures, their boxes over
// the picture measured, the CSV saved, and a table that outlives its picture.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include "app/figures_dialog.h"
#include "app/image_view.h"
#include "app/results_panel.h"
#include "commands/file_table.h"
#include "commands/language.h"
#include "commands/measure_table.h"
#include "commands/messages.h"
#include "commands/skeleton_table.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

// The fixture for the particle menu item. Its helpers make the sample picture, answer the options
// dialog through the prompter, read the results panel as text and run the command-line tool, so
// each test can compare the window with it.
class AnalysisTest : public test::WindowTest {
protected:
    // The panel a measure showed is remembered; the windows of later tests
    // start without it, as they did before.
    ~AnalysisTest() override { form.ResultsItem->setChecked(false); }

    // A square with a hole at the top left, a bar on the right edge, a
    // lone pixel at the bottom.
    QString figures() {
        // The picture is 11 by 7, so 77 pixels; its figures hold 8, 2 and 1 of them, and the
        // expected rows and summary below rest on those counts.
        return bmpFile(QStringLiteral("figures.bmp"), test::picture({
                                                          "...........",
                                                          ".###......#",
                                                          ".#.#......#",
                                                          ".###.......",
                                                          "...........",
                                                          "...........",
                                                          "........#..",
                                                      }));
    }

    // 解析 > 粒子解析..., answering its dialog with these options.
    void measure(std::uint64_t minArea = 0, bool excludeEdges = false) {
        // The handler captures minArea and excludeEdges by reference, so it is cleared right after
        // the trigger, before those arguments go out of scope.
        prompter.onDialog = [&](QDialog& dialog) {
            auto* asked = dynamic_cast<FigureOptionsDialog*>(&dialog);
            // A dialog other than the options one fails the test here and gets false as its
            // answer.
            EXPECT_TRUE(asked);
            if (!asked)
                return false;
            // The spin box holds an int, so the area is narrowed; the tests only pass 0 and 2.
            asked->minAreaBox()->setValue(static_cast<int>(minArea));
            asked->edgesBox()->setChecked(excludeEdges);
            return true;
        };
        form.FiguresItem->trigger();
        prompter.onDialog = nullptr;
    }

    // Reads every cell of the view's current model as display text, row by row, so expectations
    // match what the panel shows, decimals such as 2.000 included. After a tab switch it reads the
    // other tab's model.
    QList<QStringList> tableRows() const {
        const QAbstractItemModel* model = form.Results->view()->model();
        QList<QStringList> rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < model->columnCount(); ++c)
                row << model->index(r, c).data().toString();
            rows << row;
        }
        return rows;
    }

    // What `vistrel-cli measure` prints.
    static QByteArray commandLineTable(const QStringList& args, int exitCode = 0) {
        // Runs the tool at the path the build defines, with the measure subcommand and the given
        // arguments, waiting at most 60 seconds. A timeout or a wrong exit code fails the test but
        // still returns the output read so far, so the comparison after it reports too.
        QProcess cli;
        cli.start(QStringLiteral(VISTREL_CLI), QStringList{QStringLiteral("measure")} + args);
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), exitCode) << cli.readAllStandardError().toStdString();
        return cli.readAllStandardOutput();
    }
};

TEST_F(AnalysisTest, MeasuringShowsTheTableAndBoxesAndChangesNoPixel) {
    open(figures());
    form.N9->trigger(); // the picture on the right, as binarising leaves it
    // The picture and history length are taken after binarising and before measuring, to show that
    // measuring touches neither.
    const QImage before = form.Image2->image();
    const std::size_t entries = form.HistoryList->count();
    measure();

    EXPECT_TRUE(prompter.messages.empty());
    // The window is never shown in this test, so the dock can be hidden even though the item that
    // shows it is checked; either one is accepted.
    EXPECT_TRUE(form.ResultsDock->isVisible() || form.ResultsItem->isChecked());
    const QAbstractItemModel* model = form.Results->view()->model();
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c)
        header << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(header, QStringList({"id", "area", "left", "top", "width", "height", "cx", "cy",
                                   "holes", "perimeter"}));
    // The square spans (1,1) to (3,3) with its centre pixel empty: area 8, centroid (2,2), one
    // hole. The bar is x = 10, y = 1..2, so its centroid is (10, 1.5). The lone pixel is at (8,6).
    EXPECT_EQ(tableRows(), QList<QStringList>({
                               {"1", "8", "1", "1", "3", "3", "2.000", "2.000", "1", "8.000"},
                               {"2", "2", "10", "1", "1", "2", "10.000", "1.500", "0", "0.000"},
                               {"3", "1", "8", "6", "1", "1", "8.000", "6.000", "0", "0.000"},
                           }));
    // The summary works out as 8 + 2 + 1 = 11, a mean of 11 / 3 ≈ 3.7, and 11 / 77 = 14.29 % of
    // the picture.
    EXPECT_EQ(form.Results->summary(),
              QStringLiteral("図形 3 個、面積の合計 11、平均 3.7、画像の 14.29 %"));

    // Measuring is no step and changes no pixel.
    EXPECT_EQ(form.Image2->image(), before);
    EXPECT_EQ(static_cast<std::size_t>(form.HistoryList->count()), entries);

    // The boxes with their ids over the picture measured, as the menu says.
    ASSERT_EQ(form.Image2->overlay().boxes.size(), 3u);
    // Index 1 is the figure with id 2, the bar; each box's label is its id as text.
    EXPECT_EQ(form.Image2->overlay().boxes[1].rect, QRect(10, 1, 1, 2));
    EXPECT_EQ(form.Image2->overlay().boxes[1].label, "2");
    // Only the right image, the one measured, gets boxes.
    EXPECT_TRUE(form.Image1->overlay().isEmpty());
    // Unchecking the item and checking it again removes the boxes and brings them back without
    // measuring again.
    form.FigureBoxesItem->setChecked(false);
    EXPECT_TRUE(form.Image2->overlay().boxes.empty());
    form.FigureBoxesItem->setChecked(true);
    EXPECT_EQ(form.Image2->overlay().boxes.size(), 3u);
}

TEST_F(AnalysisTest, ARowClickedStressesItsFigureAndBringsItIntoAZoomedView) {
    // A figure at each end of a picture larger than the view at 8 times.
    Bitmap far = test::solid(200, 150, 255, 255, 255);
    // A 200 by 150 white picture holds a lone black pixel near the origin and a 4-pixel line at x
    // = 180..183, y = 130.
    test::setPixel(far, 2, 3, 0, 0, 0);
    for (std::uint32_t x = 180; x < 184; ++x)
        test::setPixel(far, x, 130, 0, 0, 0);
    open(bmpFile(QStringLiteral("far.bmp"), far));
    form.N9->trigger();
    measure();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // At zoom 8 the line starts near widget x 1440, past the right edge, which the assertion after
    // this confirms before the click.
    form.Image2->zoomTo(8, QPointF(0, 0));
    const ViewState zoomed = form.Image2->viewState();
    ASSERT_FALSE(
        form.Image2->rect().contains(form.Image2->toWidget(QPointF(182, 130.5)).toPoint()));

    QTableView* table = form.Results->view();
    // Row 1 is the second figure, the line.
    const QRect second = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    // The stressed box is the line's own bounding box, 4 by 1.
    EXPECT_EQ(form.Image2->overlay().stressedBox, QRect(180, 130, 4, 1));
    EXPECT_NE(form.Image2->viewState(), zoomed);
    // Bringing the figure into sight pans the view and keeps the zoom.
    EXPECT_EQ(form.Image2->viewState().zoom, zoomed.zoom);
    EXPECT_TRUE(form.Image2->rect().contains(form.Image2->toWidget(QPointF(182, 130.5)).toPoint()));

    // Clicking it again after panning away brings it back.
    form.Image2->zoomTo(8, QPointF(0, 0));
    // Restores the saved view, so the line is off screen again. The row is already current, so the
    // second click must pan again even though the selection does not change.
    form.Image2->setViewState(zoomed);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_NE(form.Image2->viewState(), zoomed);
}

TEST_F(AnalysisTest, TheSavedTableIsWhatTheCommandLinePrints) {
    const QString file = figures();
    // Each case pairs the dialog's answers with the command-line options that should give the same
    // table.
    const struct {
        std::uint64_t minArea;
        bool excludeEdges;
        QStringList options;
    } cases[] = {
        {0, false, {}},
        {2, false, {"--min-area", "2"}},
        {0, true, {"--exclude-edges"}},
    };
    open(file);
    for (const auto& c : cases) {
        measure(c.minArea, c.excludeEdges);
        // The same path is written in every round, so each comparison reads only that round's
        // save.
        const QString path = dir.file(QStringLiteral("table.csv"));
        // Queues the file name that the save dialog asked for next will get.
        prompter.answer({path});
        form.SaveResultsItem->trigger();
        EXPECT_EQ(test::readFile(path), commandLineTable(c.options + QStringList{file}))
            << c.options.join(u' ').toStdString();
    }
    // The next question starts from the last answers.
    bool asked = false;
    // The last case left edges excluded with min area 0, and the reopened dialog must start from
    // those. Answering false here leaves the last table in the panel for the save below.
    prompter.onDialog = [&](QDialog& dialog) {
        auto* options = dynamic_cast<FigureOptionsDialog*>(&dialog);
        asked = options && options->edgesBox()->isChecked() && options->minAreaBox()->value() == 0;
        return false;
    };
    form.FiguresItem->trigger();
    EXPECT_TRUE(asked);
    // The panel's own button saves the same.
    const QString again = dir.file(QStringLiteral("again.csv"));
    prompter.answer({again});
    // Emitting the panel's signal stands for its save button, without finding the button.
    emit form.Results->saveWanted();
    // The refused dialog changed nothing, so the table is still the --exclude-edges one.
    EXPECT_EQ(test::readFile(again), commandLineTable({"--exclude-edges", file}));
}

TEST_F(AnalysisTest, APictureChangedAfterMeasuringMarksTheTableEarlierAndClearsTheBoxes) {
    const struct {
        const char* what;
        std::function<void(TForm1&)> change;
    } changes[] = {
        {"a command", [](TForm1& form) { form.a1->trigger(); }},
        {"undo", [](TForm1& form) { form.UndoItem->trigger(); }},
        {"revert", [](TForm1& form) { form.N13->trigger(); }},
    };
    // Each change starts from a freshly opened picture, binarised and measured, so the three
    // rounds do not affect one another.
    for (const auto& c : changes) {
        open(figures());
        form.N9->trigger();
        measure();
        QTableView* table = form.Results->view();
        // Choosing the first row stresses its box, so the change has an overlay to clear.
        table->setCurrentIndex(table->model()->index(0, 0));
        ASSERT_TRUE(form.Image2->overlay().stressedBox) << c.what;
        c.change(form);
        EXPECT_TRUE(form.Results->isEarlier()) << c.what;
        EXPECT_TRUE(form.Image1->overlay().isEmpty()) << c.what;
        EXPECT_TRUE(form.Image2->overlay().isEmpty()) << c.what;
        // Still to be saved, and nothing drawn for a row chosen now.
        EXPECT_TRUE(form.SaveResultsItem->isEnabled()) << c.what;
        // Choosing another row after the change draws nothing, because the boxes no longer fit the
        // picture.
        table->setCurrentIndex(table->model()->index(1, 0));
        EXPECT_TRUE(form.Image2->overlay().isEmpty()) << c.what;
    }
}

TEST_F(AnalysisTest, APictureThatIsNotBinaryIsRefusedAndNothingChanges) {
    open(bmpFile(QStringLiteral("gray.bmp"), test::picture({"#5.", "3#."})));
    measure();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(prompter.messages[0].text, notBinaryMessage());
    // Refusal leaves the panel empty and saving disabled; this window has measured nothing before.
    EXPECT_TRUE(form.Results->isEmpty());
    EXPECT_FALSE(form.SaveResultsItem->isEnabled());
    EXPECT_TRUE(form.Image1->overlay().isEmpty());
    EXPECT_TRUE(form.Image2->overlay().isEmpty());
}

// The history's steps over the files chosen, then their figures: one table,
// as the command line prints it for the same steps and files.
TEST_F(AnalysisTest, TheBatchWritesTheCommandLinesTableOfManyFiles) {
    const QString colour = bmpFile(QStringLiteral("colour.bmp"), test::picture({
                                                                     "1..7",
                                                                     "2.8.",
                                                                     "..9.",
                                                                 }));
    // The path lies in the test folder but is never written, so one of the chosen files cannot be
    // read.
    const QString missing = dir.file(QStringLiteral("missing.bmp"));
    const QStringList files{figures(), colour, missing};
    open(colour);
    // The history's one step gets this slider value, the step the command line is given below as
    // threshold=100.
    form.HistScrollBar->setValue(100);
    form.N9->trigger();
    // The handler captures nothing and sets min area 2, which matches --min-area 2 below.
    prompter.onDialog = [](QDialog& dialog) {
        auto* asked = dynamic_cast<FigureOptionsDialog*>(&dialog);
        if (asked)
            asked->minAreaBox()->setValue(2);
        return asked != nullptr;
    };
    const QString path = dir.file(QStringLiteral("many.csv"));
    // The answers are used in order: the files to measure first, then the table's save path.
    prompter.answer(files);
    prompter.answer({path});
    form.FiguresBatchItem->trigger();
    prompter.onDialog = nullptr;

    const QByteArray expected = commandLineTable(
        QStringList{"--min-area", "2", "threshold=100", "--"} + files, /*exitCode=*/1);
    EXPECT_EQ(test::readFile(path), expected);
    // Each row starts with its file's name, which lets one table hold the figures of many files.
    EXPECT_TRUE(expected.contains("colour.bmp,1,2,0,0,1,2,"));
    EXPECT_EQ(prompter.requests.back().mode, FileRequest::Mode::Save);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    // The warning names the file that could not be read.
    EXPECT_TRUE(prompter.messages[0].text.contains(missing))
        << prompter.messages[0].text.toStdString();
    // The session is as it was: measuring other files is no step.
    EXPECT_EQ(form.HistoryList->count(), 2);
}

// A cancel in answer to the progress starts no further file and leaves no
// table: one short of files is no table of them.
TEST_F(AnalysisTest, ACancelledBatchWritesNoTable) {
    // The window takes each file's news before the next file starts.
    setBeforeEachTableFileHook([] {
        // The hook blocks until the GUI thread runs an empty call, so every event queued before it
        // is handled first, including the progress of the file just finished.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::BlockingQueuedConnection);
    });
    // The guard clears the hook even when an assertion returns early, so later tests run without
    // it.
    const auto unhook = qScopeGuard([] { setBeforeEachTableFileHook(nullptr); });
    // With one job the files go one at a time, so the cancel after the first lands before the
    // second starts.
    form.setBatchJobs(1);
    const QStringList files{figures(), figures(), figures()};
    QObject::connect(&form, &TForm1::batchProgressed, [&](int done) {
        auto* progress = form.findChild<QProgressDialog*>();
        ASSERT_TRUE(progress);
        // The Cancel click is made from the progress handler, with one file done and two still to
        // go.
        if (done == 1)
            progress->findChild<QPushButton*>()->click();
    });
    prompter.onDialog = [](QDialog&) { return true; };
    const QString path = dir.file(QStringLiteral("many.csv"));
    prompter.answer(files);
    prompter.answer({path});
    form.FiguresBatchItem->trigger();

    // One file was done, yet nothing is written.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(prompter.messages[0].text, batchCanceledMessage(0));
}

// 解析 > 骨格解析...: the branches of a thinned picture in the same panel,
// its endpoints and junction pixels over it.
class SkeletonTest : public AnalysisTest {
protected:
    // A plus sign, thinned: four arms of two steps from one junction pixel.
    QString plus() {
        // The plus is centred at (3,3), and each arm runs two pixels out to (3,1), (1,3), (5,3) or
        // (3,5).
        return bmpFile(QStringLiteral("plus.bmp"), test::picture({
                                                       ".......",
                                                       "...#...",
                                                       "...#...",
                                                       ".#####.",
                                                       "...#...",
                                                       "...#...",
                                                       ".......",
                                                   }));
    }

    // What `vistrel-cli skeleton` prints, with these options.
    static QByteArray commandLineSkeleton(const QString& file, const QStringList& options = {}) {
        // Runs the skeleton subcommand with options placed before the file, and fails on any exit
        // code other than 0.
        QProcess cli;
        cli.start(QStringLiteral(VISTREL_CLI),
                  QStringList{QStringLiteral("skeleton")} + options + QStringList{file});
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return cli.readAllStandardOutput();
    }
};

TEST_F(SkeletonTest, AnalysingShowsTheBranchesAndNodesAndChangesNoPixel) {
    open(plus());
    form.N9->trigger();
    // Measuring first leaves boxes on the picture, which the skeleton analysis must replace.
    measure(); // figures first: their boxes give way to the nodes
    const QImage before = form.Image2->image();
    const std::size_t entries = form.HistoryList->count();
    form.SkeletonItem->trigger();

    EXPECT_TRUE(prompter.messages.empty());
    const QAbstractItemModel* model = form.Results->view()->model();
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c)
        header << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(header, QStringList({"id", "skeleton", "kind", "x0", "y0", "x1", "y1", "length"}));
    // Each arm runs from an endpoint to the junction in two steps, so its length is 2.000; the
    // four make up one skeleton.
    EXPECT_EQ(tableRows(), QList<QStringList>({
                               {"1", "1", "end-junction", "3", "1", "3", "3", "2.000"},
                               {"2", "1", "end-junction", "1", "3", "3", "3", "2.000"},
                               {"3", "1", "end-junction", "3", "3", "5", "3", "2.000"},
                               {"4", "1", "end-junction", "3", "3", "3", "5", "2.000"},
                           }));
    // One skeleton, four branches, four endpoints, one junction, and a total length of 4 × 2 = 8.
    EXPECT_EQ(form.Results->summary(),
              QStringLiteral("骨格 1 個、枝 4 本、端点 4、分岐点 1、長さの合計 8.000"));
    EXPECT_EQ(form.Image2->image(), before);
    EXPECT_EQ(static_cast<std::size_t>(form.HistoryList->count()), entries);

    using Kind = Overlay::PointKind;
    // The endpoints come first, in the order their branches are listed, then the junction.
    const std::vector<Overlay::Point> nodes = {
        {QPoint(3, 1), Kind::End}, {QPoint(1, 3), Kind::End},      {QPoint(5, 3), Kind::End},
        {QPoint(3, 5), Kind::End}, {QPoint(3, 3), Kind::Junction},
    };
    EXPECT_EQ(form.Image2->overlay().points, nodes);
    EXPECT_TRUE(form.Image2->overlay().boxes.empty());
    EXPECT_TRUE(form.Image1->overlay().isEmpty());
    form.SkeletonPointsItem->setChecked(false);
    EXPECT_TRUE(form.Image2->overlay().isEmpty());
    form.SkeletonPointsItem->setChecked(true);
    EXPECT_EQ(form.Image2->overlay().points, nodes);

    // Figures again: boxes, no nodes.
    measure();
    EXPECT_TRUE(form.Image2->overlay().points.empty());
    // The plus is a single figure, so measuring again gives one box.
    EXPECT_EQ(form.Image2->overlay().boxes.size(), 1u);
}

TEST_F(SkeletonTest, ARowClickedStressesItsBranchAndBringsItIntoAZoomedView) {
    // A dot at the top left and a line far from it.
    Bitmap far = test::solid(200, 150, 255, 255, 255);
    test::setPixel(far, 2, 3, 0, 0, 0);
    for (std::uint32_t x = 180; x < 184; ++x)
        test::setPixel(far, x, 130, 0, 0, 0);
    open(bmpFile(QStringLiteral("far.bmp"), far));
    form.N9->trigger();
    form.SkeletonItem->trigger();
    // The lone pixel forms no branch, so only the line gives a row.
    ASSERT_EQ(tableRows().size(), 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Image2->zoomTo(8, QPointF(0, 0));
    const ViewState zoomed = form.Image2->viewState();
    ASSERT_FALSE(
        form.Image2->rect().contains(form.Image2->toWidget(QPointF(182, 130.5)).toPoint()));

    QTableView* table = form.Results->view();
    const QRect first = table->visualRect(table->model()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    // The stressed path lists the branch's pixels in order along it, not just its box.
    EXPECT_EQ(form.Image2->overlay().stressedPath,
              std::vector<QPoint>({{180, 130}, {181, 130}, {182, 130}, {183, 130}}));
    EXPECT_NE(form.Image2->viewState(), zoomed);
    EXPECT_EQ(form.Image2->viewState().zoom, zoomed.zoom);
    EXPECT_TRUE(form.Image2->rect().contains(form.Image2->toWidget(QPointF(182, 130.5)).toPoint()));
}

TEST_F(SkeletonTest, ARowClickedStressesItsBranchAlongItsPixelsAndBringsThemAllIntoSight) {
    // A U hanging deep below its ends at the top left, and a ring.
    Bitmap picture = test::solid(200, 150, 255, 255, 255);
    std::vector<QPoint> u;
    // The U runs down x = 2 from y = 2 to 140, along y = 140 from x = 3 to 6, and back up x = 6.
    // That makes 139 + 4 + 138 = 281 pixels.
    for (int y = 2; y <= 140; ++y)
        u.emplace_back(2, y);
    for (int x = 3; x <= 6; ++x)
        u.emplace_back(x, 140);
    for (int y = 139; y >= 2; --y)
        u.emplace_back(6, y);
    // The ring has eight distinct pixels; the list closes on its first pixel, so it has nine
    // entries.
    const std::vector<QPoint> ring = {{40, 10}, {41, 10}, {42, 10}, {42, 11}, {42, 12},
                                      {41, 12}, {40, 12}, {40, 11}, {40, 10}};
    for (const std::vector<QPoint>& path : {u, ring}) {
        for (const QPoint& p : path)
            test::setPixel(picture, p.x(), p.y(), 0, 0, 0);
    }
    open(bmpFile(QStringLiteral("u.bmp"), picture));
    form.N9->trigger();
    form.SkeletonItem->trigger();
    ASSERT_EQ(tableRows().size(), 2);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Image2->zoomTo(8, QPointF(0, 0));
    const ViewState zoomed = form.Image2->viewState();
    const auto inSight = [&](QPointF pixel) {
        return form.Image2->rect().contains(form.Image2->toWidget(pixel).toPoint());
    };
    ASSERT_TRUE(inSight({6.5, 2.5}));
    // At zoom 8 the top of the U is in sight but its bottom is not.
    ASSERT_FALSE(inSight({4.5, 140.5}));

    QTableView* table = form.Results->view();
    const auto click = [&](int row) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(0);
    EXPECT_EQ(form.Image2->overlay().stressedPath, u);
    EXPECT_NE(form.Image2->viewState(), zoomed);
    // The centre of the U's bounding box, x 2..6 and y 2..140, is (4.5, 71.5); once the branch is
    // shown, the view must take it in.
    EXPECT_TRUE(inSight({4.5, 71.5}));
    // A cycle closes on its first pixel, whichever way round it goes.
    click(1);
    const std::vector<QPoint> seen = form.Image2->overlay().stressedPath;
    // The direction round the cycle is not fixed, so either order is accepted.
    EXPECT_TRUE(seen == ring || seen == std::vector<QPoint>(ring.rbegin(), ring.rend()))
        << seen.size() << " pixels";
}

TEST_F(SkeletonTest, TheSavedTableIsWhatTheCommandLinePrints) {
    // Two skeletons, one a ring, the other a plus.
    const QString file = bmpFile(QStringLiteral("two.bmp"), test::picture({
                                                                "...........",
                                                                ".###....#..",
                                                                ".#.#....#..",
                                                                ".###..#####",
                                                                "........#..",
                                                                "........#..",
                                                            }));
    open(file);
    form.SkeletonItem->trigger();
    ASSERT_TRUE(prompter.messages.empty());
    const QString path = dir.file(QStringLiteral("skeleton.csv"));
    prompter.answer({path});
    form.SaveResultsItem->trigger();
    const QByteArray expected = commandLineSkeleton(file);
    EXPECT_EQ(test::readFile(path), expected);
    // The panel's copy holds the same cells.
    form.Results->copy();
    // Replacing tabs with commas must give the CSV exactly, so no cell can hold a comma or a tab.
    EXPECT_EQ(QApplication::clipboard()->text().replace(u'\t', u',').toUtf8(), expected);
}

TEST_F(SkeletonTest, AChangedPictureMarksTheTableEarlierAndClearsTheNodes) {
    open(plus());
    form.N9->trigger();
    form.SkeletonItem->trigger();
    QTableView* table = form.Results->view();
    // Choosing the first branch stresses its path, so the change has something to clear.
    table->setCurrentIndex(table->model()->index(0, 0));
    ASSERT_FALSE(form.Image2->overlay().stressedPath.empty());
    form.a1->trigger();
    EXPECT_TRUE(form.Results->isEarlier());
    EXPECT_TRUE(form.Image1->overlay().isEmpty());
    EXPECT_TRUE(form.Image2->overlay().isEmpty());
    EXPECT_TRUE(form.SaveResultsItem->isEnabled());
    table->setCurrentIndex(table->model()->index(1, 0));
    EXPECT_TRUE(form.Image2->overlay().isEmpty());
}

// A ring, a plus and a lone pixel, numbered in that order.
Bitmap threeSkeletons() {
    // The ring, the plus and the lone pixel are the three skeletons, numbered in that order.
    return test::picture({
        "...........",
        ".###....#..",
        ".#.#....#..",
        ".###..#####",
        "........#..",
        "........#..",
        "...#.......",
    });
}

TEST_F(SkeletonTest, TheSkeletonsTabListsEachSkeletonAsTheCommandLineSummaryDoes) {
    const QString file = bmpFile(QStringLiteral("three.bmp"), threeSkeletons());
    open(file);
    measure();
    // Figures have a single table, so the tab bar stays hidden until the skeleton analysis adds
    // its second tab.
    EXPECT_FALSE(form.Results->tabs()->isVisibleTo(form.Results)); // the figures' one table
    form.SkeletonItem->trigger();
    ASSERT_TRUE(prompter.messages.empty());
    QTabBar* tabs = form.Results->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_TRUE(tabs->isVisibleTo(form.Results));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("枝"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("骨格"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The total length is the 8 of the ring's cycle plus four arms of 2, which gives 16.
    EXPECT_EQ(tableRows().size(), 5); // a cycle and four arms
    EXPECT_EQ(form.Results->summary(),
              QStringLiteral("骨格 3 個、枝 5 本、端点 4、分岐点 1、長さの合計 16.000"));

    tabs->setCurrentIndex(1);
    const QAbstractItemModel* model = form.Results->view()->model();
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c)
        header << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(header, skeletonSummaryHeader());
    // The expected rows come from the same summary function applied to the same bitmap, so this
    // compares the panel with the library's output.
    const PictureRows expected = skeletonSummaryRows(threeSkeletons());
    EXPECT_EQ(tableRows(), QList<QStringList>(expected.rows.begin(), expected.rows.end()));
    ASSERT_EQ(tableRows().size(), 3);
    EXPECT_EQ(tableRows()[2], QStringList({"3", "0", "0", "0", "1", "0.000"}));

    // Saved and copied, sorted or not, it is what the command line prints.
    form.Results->view()->sortByColumn(5, Qt::DescendingOrder);
    const QByteArray summary = commandLineSkeleton(file, {QStringLiteral("--summary")});
    const QString path = dir.file(QStringLiteral("skeletons.csv"));
    prompter.answer({path});
    form.SaveResultsItem->trigger();
    EXPECT_EQ(test::readFile(path), summary);
    form.Results->copy();
    EXPECT_EQ(QApplication::clipboard()->text().replace(u'\t', u',').toUtf8(), summary);

    // The branches again, as the command line prints them.
    tabs->setCurrentIndex(0);
    const QString branches = dir.file(QStringLiteral("branches.csv"));
    prompter.answer({branches});
    form.SaveResultsItem->trigger();
    EXPECT_EQ(test::readFile(branches), commandLineSkeleton(file));
}

TEST_F(SkeletonTest, ASkeletonChosenIsBoxedAndBroughtIntoSight) {
    // A lone pixel at the top left, a ring far from it, and a plus.
    Bitmap picture = test::solid(200, 150, 255, 255, 255);
    test::setPixel(picture, 2, 3, 0, 0, 0);
    // The ring covers x 180..182 and y 130..132. The plus is centred at (20,142) with one-pixel
    // arms, so its box is 3 by 3 from (19,141).
    for (const QPoint& p :
         {QPoint(180, 130), QPoint(181, 130), QPoint(182, 130), QPoint(182, 131), QPoint(182, 132),
          QPoint(181, 132), QPoint(180, 132), QPoint(180, 131), QPoint(20, 141), QPoint(19, 142),
          QPoint(20, 142), QPoint(21, 142), QPoint(20, 143)})
        test::setPixel(picture, p.x(), p.y(), 0, 0, 0);
    open(bmpFile(QStringLiteral("far.bmp"), picture));
    form.N9->trigger();
    form.SkeletonItem->trigger();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Image2->zoomTo(8, QPointF(0, 0));
    const ViewState zoomed = form.Image2->viewState();
    const auto inSight = [&](QPointF pixel) {
        return form.Image2->rect().contains(form.Image2->toWidget(pixel).toPoint());
    };
    ASSERT_FALSE(inSight({181.5, 131.5}));

    // A branch first: choosing a skeleton puts a box in place of its path.
    QTableView* table = form.Results->view();
    // A branch is chosen first, so the test can check that choosing a skeleton removes the
    // branch's path.
    table->setCurrentIndex(table->model()->index(0, 0));
    ASSERT_FALSE(form.Image2->overlay().stressedPath.empty());
    // The second tab lists the three skeletons in their numbered order.
    form.Results->tabs()->setCurrentIndex(1);
    ASSERT_EQ(table->model()->rowCount(), 3);
    struct Case {
        int row;
        std::optional<QRect> box;
    };
    const Case cases[] = {
        {1, QRect(180, 130, 3, 3)}, // the ring
        {2, QRect(19, 141, 3, 3)},  // the plus, its arms one pixel long
        {0, std::nullopt},          // the lone pixel has no branch to find it by
    };
    for (const Case& c : cases) {
        const QRect cell = table->visualRect(table->model()->index(c.row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(form.Image2->overlay().stressedBox, c.box) << c.row;
        // The path is cleared in every case, even when no box is drawn.
        EXPECT_TRUE(form.Image2->overlay().stressedPath.empty()) << c.row;
        if (c.box) {
            EXPECT_TRUE(inSight(QRectF(*c.box).center())) << c.row;
        }
    }
    EXPECT_NE(form.Image2->viewState(), zoomed);
    EXPECT_EQ(form.Image2->viewState().zoom, zoomed.zoom);
}

TEST_F(SkeletonTest, AChangedPictureMarksEveryTabEarlier) {
    open(bmpFile(QStringLiteral("three.bmp"), threeSkeletons()));
    form.SkeletonItem->trigger();
    form.a1->trigger();
    ASSERT_TRUE(form.Results->isEarlier());
    QTableView* table = form.Results->view();
    // The tabs are switched in both directions, so each tab is checked for a disabled table and no
    // overlay when it is reached either way.
    for (int tab : {1, 0, 1}) {
        form.Results->tabs()->setCurrentIndex(tab);
        EXPECT_FALSE(table->isEnabled()) << tab;
        table->setCurrentIndex(table->model()->index(0, 0));
        EXPECT_TRUE(form.Image2->overlay().isEmpty()) << tab;
        EXPECT_TRUE(form.Image1->overlay().isEmpty()) << tab;
    }
    // What was found stays to be saved, the tab shown.
    const QString path = dir.file(QStringLiteral("earlier.csv"));
    prompter.answer({path});
    form.SaveResultsItem->trigger();
    // The second tab is shown, so its skeleton summary is what gets saved, header first.
    EXPECT_TRUE(test::readFile(path).startsWith("skeleton,branches,"));
}

TEST_F(SkeletonTest, APictureThatIsNotBinaryIsRefused) {
    open(bmpFile(QStringLiteral("gray.bmp"), test::picture({"#5.", "3#."})));
    form.SkeletonItem->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(prompter.messages[0].text, notBinaryMessage());
    EXPECT_TRUE(form.Results->isEmpty());
    EXPECT_FALSE(form.SaveResultsItem->isEnabled());
    EXPECT_TRUE(form.Image2->overlay().isEmpty());
}

// Chosen before the window is made, as the desktop's language is.
struct InEnglish {
    // The language is set before the window exists, since InEnglish is constructed before
    // AnalysisTest.
    InEnglish() { useLanguage(Language::English); }
    // AnalysisTest is destroyed first, so the window is gone before the language goes back to
    // Japanese for later tests.
    ~InEnglish() { useLanguage(Language::Japanese); }
};

// Base classes are built in the order declared, which puts InEnglish ahead of the fixture and its
// window.
class EnglishAnalysisTest : private InEnglish, public AnalysisTest {};

TEST_F(EnglishAnalysisTest, TheEnglishInterfaceMeasuresInEnglish) {
    EXPECT_EQ(form.AnalysisMenu->title(), "&Analyze");
    EXPECT_EQ(form.FiguresItem->text(), "Analyze &Particles...");
    EXPECT_EQ(form.ResultsDock->windowTitle(), "Results");
    open(figures());
    QString title;
    prompter.onDialog = [&](QDialog& dialog) {
        title = dialog.windowTitle();
        auto* options = dynamic_cast<FigureOptionsDialog*>(&dialog);
        if (options)
            options->setOptions({});
        return options != nullptr;
    };
    form.FiguresItem->trigger();
    EXPECT_EQ(title, "Analyze Particles");
    EXPECT_EQ(form.Results->summary(), "3 figures, total area 11, mean 3.7, 14.29 % of the image");
    // A picture that is not binary must be refused with the English warning.
    open(bmpFile(QStringLiteral("gray.bmp"), test::picture({"#5."})));
    form.FiguresItem->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Binarize the image first");
    EXPECT_EQ(form.SkeletonItem->text(), "Analyze S&keleton...");
    prompter.messages.clear();
    open(figures());
    form.SkeletonItem->trigger();
    // For the figures picture, the square ring is one cycle of length 8 and the bar one branch of
    // length 1, giving 9. The lone pixel counts as a skeleton with no branch.
    EXPECT_EQ(form.Results->summary(),
              "3 skeletons, 2 branches, 2 endpoints, 0 junctions, total length 9.000");
    EXPECT_EQ(form.Results->tabs()->tabText(0), "Branches");
    EXPECT_EQ(form.Results->tabs()->tabText(1), "Skeletons");
}

} // namespace
} // namespace vistrel
