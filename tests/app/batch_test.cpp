#include <cerrno>
#include <optional>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest/QTest>
#include <qpa/qwindowsysteminterface.h>

#include "app/image_view.h"
#include "image/atomic_file.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

class BatchTest : public WindowTest {
protected:
    // Progress reaches the window by queued signals while the files go on.
    // A worker that first lets the window take what came before starts no
    // file after a cancel made in answer to the progress: the window's
    // handlers see each file's end before the next one starts.
    BatchTest() {
        OrderedBatch::setBeforeEachFileHook([] {
            QMetaObject::invokeMethod(
                qApp, [] {}, Qt::BlockingQueuedConnection);
        });
    }
    ~BatchTest() override { OrderedBatch::setBeforeEachFileHook(nullptr); }

    // File i is a uniform image of gray level 10 * (i + 1), i + 1 pixels wide.
    QStringList levelFiles(int count) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const auto level = static_cast<std::uint8_t>(10 * (i + 1));
            files << bmpFile(
                QStringLiteral("in%1.bmp").arg(i),
                test::solid(static_cast<std::uint32_t>(i + 1), 2, level, level, level));
        }
        return files;
    }
    QString output(const QString& name) { return dir.file(name); }
};

TEST_F(BatchTest, OutputsAreNumberedFromZeroBesideTheInputs) {
    const QStringList files = levelFiles(12);
    batch(form.N19, files);
    for (int i = 0; i < 12; ++i) {
        const Bitmap written = read(output(QStringLiteral("明度%1.bmp").arg(i)));
        EXPECT_EQ(written.width(), static_cast<std::uint32_t>(i + 1)) << i;
        EXPECT_EQ(written.row(1)[0], 10 * (i + 1)) << i;
    }
    EXPECT_FALSE(QFile::exists(output("明度12.bmp")));
    EXPECT_FALSE(QFile::exists(output("明度011.bmp")));
    EXPECT_EQ(form.Memo1->toPlainText(), files.join(u'\n'));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, batchDoneMessage());
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(prompter.messages[0].title, "情報");
}

TEST_F(BatchTest, EachCommandWritesUnderItsOwnPrefix) {
    const QString file = bmpFile("in.bmp", test::picture({"...", ".#.", "..."}));
    const struct {
        QAction* command;
        const char* name;
    } cases[] = {
        {form.N19, "明度0.bmp"},
        {form.N22, "二値0.bmp"},
        {form.N20, "細線化0.bmp"},
    };
    for (const auto& c : cases) {
        batch(c.command, {file});
        EXPECT_TRUE(QFile::exists(output(QString::fromUtf8(c.name)))) << c.name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(BatchTest, ASecondRunReplacesTheOutputs) {
    const QString file = bmpFile("in.bmp", test::solid(2, 2, 30, 30, 30));
    batch(form.N19, {file});
    bmpFile("in.bmp", test::solid(2, 2, 90, 90, 90));
    batch(form.N19, {file});
    EXPECT_EQ(read(output("明度0.bmp")).row(0)[0], 90);
}

TEST_F(BatchTest, AFileThatIsNotReadGetsNoOutputAndIsListed) {
    QStringList files = levelFiles(3);
    const QString broken = dir.file("broken.bmp");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM not really");
    }
    files.insert(1, broken);
    // Each with its cause, as a single open tells it.
    const QString missing = dir.file("missing.bmp");
    const QString folder = dir.file("photos");
    ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
    files << missing << folder;
    batch(form.N19, files);

    EXPECT_EQ(read(output("明度0.bmp")).row(0)[0], 10);
    EXPECT_FALSE(QFile::exists(output("明度1.bmp")));
    EXPECT_EQ(read(output("明度2.bmp")).row(0)[0], 20);
    EXPECT_EQ(read(output("明度3.bmp")).row(0)[0], 30);
    EXPECT_FALSE(QFile::exists(output("明度4.bmp")));
    EXPECT_FALSE(QFile::exists(output("明度5.bmp")));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              batchDoneMessage() + "\n読み込めなかったファイル（出力なし）:\n" + broken +
                  "（画像データが壊れているか、画像ではありません）\n" + missing +
                  "（ファイルがありません）\n" + folder + "（フォルダです）");
}

TEST_F(BatchTest, ThinningShowsEachFileOnTheLeftBeforeThinningIt) {
    const Bitmap first = test::picture({".....", ".###.", ".###.", ".###.", "....."});
    const Bitmap last = test::picture({"........", ".######.", ".######.", "........"});
    batch(form.N20, {bmpFile("a.bmp", first), bmpFile("b.bmp", last)});

    // Each file was thinned over its own size, not over the previous view.
    EXPECT_EQ(test::rowsOf(form.Img),
              std::vector<std::string>({"........", "........", "..####..", "........"}));
    ASSERT_TRUE(form.Image1->picture());
    EXPECT_TRUE(form.Image1->picture()->samePixels(last));
    Cimg firstOutput;
    test::fill(firstOutput, read(output("細線化0.bmp")));
    EXPECT_EQ(test::rowsOf(firstOutput),
              std::vector<std::string>({".....", ".....", "..#..", ".....", "....."}));
    EXPECT_EQ(form.Label3->text(), "0"); // the size labels belong to the open command
}

// The title names the picture on the left: a thinning batch leaves there
// the last file it read, the others leave the file opened.
TEST_F(BatchTest, TheTitleNamesTheFileOnTheLeftAfterABatch) {
    const struct {
        QAction* command;
        const char* title;
    } cases[] = {
        {form.N20, "c.bmp - Vistrel"},
        {form.N19, "a.bmp - Vistrel"},
        {form.N22, "a.bmp - Vistrel"},
    };
    const Bitmap square = test::picture({".....", ".###.", ".###.", ".###.", "....."});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        open(bmpFile("a.bmp", square));
        batch(c.command, {bmpFile("b.bmp", square), bmpFile("c.bmp", square)});
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.title));
    }
}

TEST_F(BatchTest, OtsuLeavesTheLastFilesHistogramAndThreshold) {
    batch(form.N22, {bmpFile("a.bmp", test::solid(3, 3, 200, 200, 200)),
                     bmpFile("b.bmp", test::picture({"#..", "##.", "###"}))});
    EXPECT_EQ(form.HistHeight[0], 185);
    EXPECT_EQ(form.HistHeight[255], 92); // 3 white to 6 black: 3 * 185 / 6
    EXPECT_EQ(form.LMaxHistLabel->text(), "6");
    const QImage& view = form.HistImage->image();
    EXPECT_EQ(pixelAt(view, 2, 0), 0xff0000u);
    EXPECT_EQ(pixelAt(view, 254, 0), 0u); // the first file's marker (127) is gone
    EXPECT_EQ(read(output("二値0.bmp")).row(0)[0], 255);
}

TEST_F(BatchTest, CancellingChangesNothing) {
    prompter.cancel();
    form.N19Click();
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(BatchTest, WorksBeforeAnyOpenAndLeavesProcessingDisabled) {
    batch(form.N19, levelFiles(1));
    EXPECT_TRUE(QFile::exists(output("明度0.bmp")));
    EXPECT_FALSE(form.N5->menuAction()->isEnabled());
    EXPECT_TRUE(form.FileName.isEmpty());
}

TEST_F(BatchTest, TheHourglassShowsWhileFilesAreProcessed) {
    // The file list reaches the memo once the command has started.
    std::optional<Qt::CursorShape> during;
    QObject::connect(form.Memo1, &QPlainTextEdit::textChanged, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        during = cursor ? cursor->shape() : Qt::ArrowCursor;
    });
    batch(form.N19, levelFiles(1));
    EXPECT_EQ(during, Qt::WaitCursor);
}

TEST_F(BatchTest, TheCursorIsBackBeforeTheCompletionMessage) {
    bool restored = false;
    prompter.onMessage = [&](const auto&) { restored = !QGuiApplication::overrideCursor(); };
    batch(form.N19, levelFiles(2));
    EXPECT_TRUE(restored);
}

TEST_F(BatchTest, ASaveErrorEndsTheCommandAndRestoresTheCursor) {
    form.setBatchJobs(1); // a concurrent run may already have file 2 in hand
    const QStringList files = levelFiles(3);
    ASSERT_TRUE(QDir(dir.path()).mkdir("明度1.bmp")); // a folder where output 1 must go
    batch(form.N19, files);

    EXPECT_TRUE(QFile::exists(output("明度0.bmp")));
    EXPECT_FALSE(QFile::exists(output("明度2.bmp")));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(BatchTest, ASaveErrorDuringAConcurrentRunLetsTheStartedFilesFinish) {
    form.setBatchJobs(3);
    const QStringList files = levelFiles(8);
    ASSERT_TRUE(QDir(dir.path()).mkdir("明度2.bmp"));
    batch(form.N19, files);

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(prompter.messages[0].text.contains("明度2.bmp"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form.MainMenu1->isEnabled());
    // Files 0 and 1 started before file 2 failed, and later ones may have
    // too; no output after the failure goes in place.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(read(output(QStringLiteral("明度%1.bmp").arg(i))).row(0)[0], 10 * (i + 1)) << i;
    for (const QString& entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(entry.startsWith("in") || entry == "明度0.bmp" || entry == "明度1.bmp")
            << entry.toStdString();
    // The session holds the last file read, at least file 2.
    EXPECT_GE(form.Img.GetWidth(), 3u);
    EXPECT_LE(form.Img.GetWidth(), 8u);
    ASSERT_TRUE(form.Image2->picture());
    EXPECT_EQ(form.Image2->picture()->width(), form.Img.GetWidth());
}

// Outputs go into place without a sync of their folder each; the folder is
// synced before they count as written, and a failure there is the
// command's: no output after those it left unsynced goes in place.
TEST_F(BatchTest, AFailedSyncOfTheOutputFolderEndsTheCommand) {
    const QStringList files = levelFiles(3);
    failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
    batch(form.N19, files);
    failNextWriteStep(WriteStep::SyncFolder, 0); // unused, if the batch missed it

    for (int i = 0; i < 3; ++i) {
        const QString name = output(QStringLiteral("明度%1.bmp").arg(i));
        if (i == 0 || QFile::exists(name)) {
            EXPECT_EQ(read(name).row(0)[0], 10 * (i + 1)) << i;
        }
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              QStringLiteral("ファイル %1 に書き込めません（ディスクの空きが足りません）")
                  .arg(output("明度0.bmp"))
                  .toStdString());
}

// A full disk failing the first output of the history's steps leaves only
// that failure: the files already processed put nothing in place.
TEST_F(BatchTest, AFailedOutputOfTheStepsLeavesNoLaterOutput) {
    form.setBatchJobs(3);
    open(bmpFile("photo.bmp", test::solid(3, 2, 40, 50, 60)));
    form.RGB2->trigger();
    const QStringList files = levelFiles(6);
    prompter.messages.clear();
    failNextWriteStep(WriteStep::Sync, ENOSPC);
    batch(form.StepsBatchItem, files);
    failNextWriteStep(WriteStep::Sync, 0); // unused, if the batch missed it

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(prompter.messages[0].text.contains(output("手順0.bmp")))
        << prompter.messages[0].text.toStdString();
    for (const QString& entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(entry.startsWith("in") || entry == "photo.bmp") << entry.toStdString();
}

// Another run writing into the folder, in this process or another, holds
// its lock: the command says so and reads and writes nothing.
TEST_F(BatchTest, RefusesWhileAnotherRunWritesTheFolder) {
    const QStringList files = levelFiles(2);
    OutputFolderLocks other;
    ASSERT_FALSE(other.lock({output("明度0.bmp")}));
    batch(form.N19, files);

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(
        prompter.messages[0].text.toStdString(),
        QStringLiteral("フォルダ %1 には別の一括処理が書き込んでいます。一括処理を中止しました")
            .arg(QDir::toNativeSeparators(dir.path()))
            .toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"in0.bmp", "in1.bmp"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.Img.GetWidth(), 0u);
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(BatchTest, CancelLetsTheFileInProgressFinishAndStartsNoOther) {
    form.setBatchJobs(1);
    QStringList files = levelFiles(4);
    const QString broken = dir.file("broken.bmp");
    test::writeFile(broken, "BM not really");
    files.insert(1, broken);
    std::vector<QString> labels;
    QObject::connect(&form, &TForm1::batchProgressed, [&](int done) {
        auto* progress = form.findChild<QProgressDialog*>();
        ASSERT_TRUE(progress);
        labels.push_back(progress->labelText());
        auto* button = progress->findChild<QPushButton*>();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), "キャンセル");
        if (done == 2)
            button->click();
    });
    batch(form.N19, files);

    EXPECT_TRUE(QFile::exists(output("明度0.bmp")));
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(QFile::exists(output(QStringLiteral("明度%1.bmp").arg(i)))) << i;
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, batchCanceledMessage(1) +
                                             "\n読み込めなかったファイル（出力なし）:\n" + broken +
                                             "（画像データが壊れているか、画像ではありません）");
    // The count is of files done, the name that of the file in hand; a file
    // done is no longer named.
    EXPECT_EQ(labels, (std::vector<QString>{
                          "一括処理中\n0 / 5 完了\n処理中: in0.bmp",
                          "一括処理中\n1 / 5 完了",
                          "一括処理中\n1 / 5 完了\n処理中: broken.bmp",
                          "一括処理中\n2 / 5 完了",
                      }));
    // The state is the last file processed that could be read.
    EXPECT_EQ(form.Img.GetWidth(), 1u);
    EXPECT_EQ(form.Img.GetB(0, 0), 10);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    batch(form.N19, levelFiles(2)); // the next run starts afresh
    EXPECT_EQ(prompter.messages.back().text, batchDoneMessage());
}

TEST_F(BatchTest, ClosingTheWindowDuringARunCancelsItThenCloses) {
    form.setBatchJobs(1);
    form.show();
    QObject::connect(&form, &TForm1::batchProgressed, [&](int done) {
        if (done == 1)
            form.close();
    });
    batch(form.N20, levelFiles(4));

    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(read(output("細線化0.bmp")).width(), 1u);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(QFile::exists(output(QStringLiteral("細線化%1.bmp").arg(i)))) << i;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The desktop's close is refused to a window that a modal one blocks, and
// the keys go to the window in front: each way of closing must reach the
// window while the progress dialog is up.
TEST_F(BatchTest, TheDesktopsCloseOrCtrlQDuringARunCancelsItThenCloses) {
    const QStringList files = levelFiles(4);
    enum class Way { TitleBar, CtrlQOnTheWindow, CtrlQOnTheProgress };
    for (const Way way : {Way::TitleBar, Way::CtrlQOnTheWindow, Way::CtrlQOnTheProgress}) {
        SCOPED_TRACE(static_cast<int>(way));
        for (int i = 0; i < 4; ++i)
            QFile::remove(output(QStringLiteral("細線化%1.bmp").arg(i)));
        TForm1 window;
        window.setBatchJobs(1);
        window.show();
        QObject::connect(&window, &TForm1::batchProgressed, &window, [&](int done) {
            if (done != 1)
                return;
            auto* progress = window.findChild<QProgressDialog*>();
            ASSERT_TRUE(progress);
            progress->show(); // as it is once the run has taken a while
            switch (way) {
            case Way::TitleBar:
                QWindowSystemInterface::handleCloseEvent<
                    QWindowSystemInterface::SynchronousDelivery>(window.windowHandle());
                break;
            case Way::CtrlQOnTheWindow:
                QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
                break;
            case Way::CtrlQOnTheProgress:
                QTest::keyClick(progress, Qt::Key_Q, Qt::ControlModifier);
                break;
            }
        });
        prompter.answer(files);
        window.N20->trigger();

        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_TRUE(QFile::exists(output("細線化0.bmp")));
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE(QFile::exists(output(QStringLiteral("細線化%1.bmp").arg(i)))) << i;
    }
}

// A batch's message is the window in front that takes OK and Enter: no
// progress dialog exists while one is up, whether the batch is refused or
// lists a file it could not read.
TEST_F(BatchTest, NoProgressDialogStandsOverABatchsMessage) {
    std::vector<bool> progressMeanwhile;
    prompter.onMessage = [&](const auto&) {
        progressMeanwhile.push_back(form.findChild<QProgressDialog*>() != nullptr);
    };
    const QString clash = bmpFile("二値0.bmp", test::solid(2, 2, 40, 50, 60));
    batch(form.N22, {clash});
    batch(form.N22, {bmpFile("p02.bmp", test::solid(2, 2, 40, 50, 60)), dir.file("gone.bmp")});

    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_TRUE(prompter.messages[0].text.endsWith("一括処理を中止しました"));
    EXPECT_TRUE(prompter.messages[1].text.contains(dir.file("gone.bmp")));
    EXPECT_EQ(progressMeanwhile, std::vector<bool>({false, false}));
}

// Everything a batch command leaves behind, to compare two runs.
struct EndState {
    explicit EndState(const TForm1& form)
        : store(*form.Img.bitmap()),
          left(form.Image1->picture() ? *form.Image1->picture() : Bitmap()),
          right(*form.Image2->picture()), heights(form.HistHeight),
          markers(form.workbench().histogram().markers),
          histMax(form.workbench().histogram().largestCount), width(form.workbench().imageWidth()),
          height(form.workbench().imageHeight()), histogramView(form.HistImage->image()) {}
    bool operator==(const EndState& o) const {
        return store.samePixels(o.store) && left.samePixels(o.left) && right.samePixels(o.right) &&
               heights == o.heights && markers == o.markers && histMax == o.histMax &&
               width == o.width && height == o.height && histogramView == o.histogramView;
    }
    Bitmap store, left, right;
    HistogramHeights heights;
    std::vector<std::int32_t> markers;
    std::uint32_t histMax, width, height;
    QImage histogramView;
};

TEST_F(BatchTest, ThreeAtOnceWriteAndLeaveWhatOneAtATimeDoes) {
    QStringList files;
    for (std::uint32_t i = 0; i < 7; ++i) {
        files << bmpFile(QStringLiteral("in%1.bmp").arg(i),
                         test::randomPicture(9 + 3 * i, 13 - i, 100 + i));
    }
    files.insert(5, dir.file("missing.bmp"));
    const struct {
        QAction* command;
        const char* prefix;
    } cases[] = {{form.N19, "明度"}, {form.N22, "二値"}, {form.N20, "細線化"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<QByteArray> outputs[2];
        std::optional<EndState> states[2];
        const int jobs[] = {1, 3};
        for (int run = 0; run < 2; ++run) {
            open(files[0]); // the same state before each run
            form.setBatchJobs(jobs[run]);
            batch(c.command, files);
            states[run].emplace(form);
            for (int i = 0; i < files.size(); ++i) {
                const QString name =
                    output(QString::fromUtf8(c.prefix) + QString::number(i) + ".bmp");
                outputs[run].push_back(QFile::exists(name) ? test::readFile(name) : QByteArray());
                QFile::remove(name);
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_TRUE(outputs[0][5].isEmpty());
        EXPECT_FALSE(outputs[0][7].isEmpty());
        EXPECT_TRUE(*states[0] == *states[1]);
    }
}

// A worker lets a file's result go when it starts the next; when that next
// file cannot be read, the result still ends up in the store.
TEST_F(BatchTest, UnreadFilesAtTheEndLeaveTheLastFileRead) {
    const QStringList read = {bmpFile("a.bmp", test::randomPicture(12, 9, 1)),
                              bmpFile("b.bmp", test::randomPicture(7, 11, 2))};
    const QStringList withUnread = read + QStringList{dir.file("gone1.bmp"), dir.file("gone2.bmp")};
    QAction* const commands[] = {form.N19, form.N22, form.N20};
    for (QAction* command : commands) {
        SCOPED_TRACE(command->text().toStdString());
        open(read[0]);
        form.setBatchJobs(1);
        batch(command, read);
        const EndState expected(form);
        for (const int jobs : {1, 2}) {
            open(read[0]);
            form.setBatchJobs(jobs);
            batch(command, withUnread);
            EXPECT_TRUE(EndState(form) == expected) << jobs << " jobs";
        }
    }
}

TEST_F(BatchTest, RefusesWhenAnOutputWouldReplaceAChosenFile) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("x") && QDir(dir.path()).mkpath("y"));
    const struct {
        const char* name;
        QAction* command;
        QStringList chosen; // inside the test's folder
        QStringList clashes;
        bool relative;
    } cases[] = {
        {"a later file", form.N19, {"a.bmp", "明度0.bmp"}, {"明度0.bmp"}, false},
        {"the same index", form.N22, {"二値0.bmp"}, {"二値0.bmp"}, false},
        {"relative paths", form.N20, {"x/../b.bmp", "細線化0.bmp"}, {"細線化0.bmp"}, true},
        {"one of two folders", form.N19, {"x/a.bmp", "y/明度1.bmp"}, {"y/明度1.bmp"}, false},
    };
    const QString before = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir::setCurrent(dir.path());
        QStringList files;
        QList<QByteArray> contents;
        for (const QString& name : c.chosen) {
            const QString path = bmpFile(name, test::solid(2, 2, 40, 50, 60));
            contents << test::readFile(path);
            files << (c.relative ? name : path);
        }
        const QStringList entries = QDir(dir.path()).entryList(QDir::Files);
        prompter.messages.clear();
        batch(c.command, files);
        QDir::setCurrent(before);

        ASSERT_EQ(prompter.messages.size(), 1u);
        const QString text = prompter.messages[0].text;
        EXPECT_TRUE(text.endsWith("が選択されたファイルと同じです。一括処理を中止しました"))
            << text.toStdString();
        for (const QString& clash : c.clashes)
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(dir.file(clash))))
                << text.toStdString();
        for (qsizetype i = 0; i < files.size(); ++i)
            EXPECT_EQ(test::readFile(dir.file(c.chosen[i])), contents[i]);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), entries);
        EXPECT_FALSE(QFile::exists(dir.file("x/明度0.bmp")));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(form.Img.GetWidth(), 0u);
        EXPECT_TRUE(form.Image2->image().isNull());
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
        for (const QString& name : c.chosen)
            QFile::remove(dir.file(name));
    }
}

TEST_F(BatchTest, TheSameNameInAnotherFolderIsNoClash) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("x") && QDir(dir.path()).mkpath("y"));
    const QString first = bmpFile("x/明度1.bmp", test::solid(1, 1, 10, 10, 10));
    batch(form.N19, {first, bmpFile("y/b.bmp", test::solid(1, 1, 20, 20, 20))});
    EXPECT_EQ(read(dir.file("y/明度1.bmp")).row(0)[0], 20);
    EXPECT_EQ(read(first).row(0)[0], 10);
    EXPECT_EQ(prompter.messages.at(0).text, batchDoneMessage());
}

} // namespace
} // namespace vistrel
