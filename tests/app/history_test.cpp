// The history through the window: 元に戻す, やり直し, the steps panel, the
// steps copied as a command line and run over other files.

#include <functional>
#include <random>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include "app/image_view.h"
#include "image/image_file.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

// Everything the user can see or save of a session.
struct Seen {
    // One Seen per session state: both panes, the histogram, three label texts, the bar's value,
    // the bytes written by a save and the histogram heights; the defaulted == compares every
    // field, so one EXPECT_EQ checks all of them at once.
    QImage left, right, histogram;
    QString maxLabel, thresholdStatus, barLabel;
    int bar = 0;
    QByteArray saved;
    HistogramHeights heights{};

    bool operator==(const Seen&) const = default;
};

class HistoryTest : public test::WindowTest {
protected:
    // Answers the next file prompt with saved.bmp in the test directory, triggers N11 and reads
    // that file back, so the saved bytes are part of what is compared; each call reuses the same
    // path and overwrites the last file.
    Seen see() {
        const QString path = dir.file(QStringLiteral("saved.bmp"));
        prompter.answer({path});
        form.N11->trigger();
        return {
            form.Image1->image(),        form.Image2->image(),         form.HistImage->image(),
            form.LMaxHistLabel->text(),  form.ThresholdStatus->text(), form.HistValLabel->text(),
            form.HistScrollBar->value(), test::readFile(path),         form.HistHeight};
    }

    // A file the steps are tried on: stripes under noise.
    QString write(const QString& name, std::uint32_t seed) {
        // Seeding with the file's seed makes each file the same on every run; the same seed gives
        // the same bytes.
        std::mt19937 random(seed);
        Bitmap bitmap(26, 17);
        for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
            for (std::uint32_t x = 0; x < bitmap.width(); ++x) {
                // The band term is 0, 100 or 200 and the noise is 0..39, so level stays in 0..239
                // and the casts never wrap; e.g. x=5, y=4, seed=1 gives (1+1+1)%3=0, a level of
                // 0..39, green of at most 19+29 and blue of at least 216.
                const int level = ((x / 4 + y / 3 + seed) % 3) * 100 + random() % 40;
                test::setPixel(bitmap, x, y, static_cast<std::uint8_t>(level),
                               static_cast<std::uint8_t>(level / 2 + random() % 30),
                               static_cast<std::uint8_t>(255 - level));
            }
        }
        return bmpFile(name, bitmap);
    }

    // Clicks entry i of the steps panel.
    void click(std::size_t i) {
        // ASSERT_TRUE in a void helper only returns from click, so a missing entry fails the test
        // while the caller goes on.
        QListWidgetItem* entry = form.HistoryList->item(static_cast<int>(i));
        ASSERT_TRUE(entry);
        // Scrolling first keeps the entry's rect inside the viewport, where the click can land on
        // it.
        form.HistoryList->scrollToItem(entry);
        QTest::mouseClick(form.HistoryList->viewport(), Qt::LeftButton, {},
                          form.HistoryList->visualItemRect(entry).center());
    }

    // The text of each panel entry in row order, for comparing the whole panel in one check.
    QStringList panel() const {
        QStringList labels;
        for (int i = 0; i < form.HistoryList->count(); ++i)
            labels << form.HistoryList->item(i)->text();
        return labels;
    }
};

TEST_F(HistoryTest, AnyMixOfCommandsUndosRedosAndClicksShowsWhatTheStepReachedLeft) {
    // Checked, the panel is shown, so clicks on its entries reach a visible widget.
    form.HistoryItem->setChecked(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // An older result stays on the right after the open; undoing back to
    // the open shows and saves it again.
    open(write(QStringLiteral("first.bmp"), 9));
    form.RGB2->trigger();
    open(write(QStringLiteral("photo.bmp"), 1));

    // N8 and N9 each appear twice in these ten, so a draw picks them twice as often as the others.
    QAction* const commands[] = {form.N13, form.RGB1, form.RGB2, form.N8,  form.N8,
                                 form.N9,  form.N9,   form.a1,   form.N10, form.N15};
    // recorded[i] is what history position i showed when its step was made; it starts with the
    // state at position 0, right after the open.
    std::vector<Seen> recorded{see()};
    // A fixed seed gives the same 60 actions on every run.
    std::mt19937 random(5);
    for (int action = 0; action < 60; ++action) {
        SCOPED_TRACE(action);
        const History& history = form.workbench().history();
        const std::size_t at = history.position();
        const std::size_t size = history.size();
        // 0..4 runs a command, 5 the undo action, 6 Ctrl+Z, 7 the redo action, 8 Ctrl+Y and 9 a
        // click on a random entry.
        const unsigned what = random() % 10;
        if (what < 5) {
            QAction* command = commands[random() % std::size(commands)];
            SCOPED_TRACE(command->text().toStdString());
            // A random bar before each command lets commands that read the threshold see varied
            // levels.
            form.HistScrollBar->setValue(static_cast<int>(random() % 256));
            const std::size_t messages = prompter.messages.size();
            command->trigger();
            // A step cuts everything after the position and adds one entry, so size becomes at+2;
            // e.g. at 3 of 6 entries the size becomes 5, recorded shrinks to 4 and gets the new
            // state as index 4.
            if (history.size() == at + 2) {
                recorded.resize(at + 1);
                recorded.push_back(see());
            } else {
                // 判別分析法 before a gray conversion: refused, no step.
                EXPECT_EQ(prompter.messages.size(), messages + 1);
                EXPECT_EQ(history.size(), size);
                // The bar was moved before the refused command and see() compares it, so it goes
                // back to the value recorded for this step before the comparison.
                form.HistScrollBar->setValue(recorded[at].bar);
                EXPECT_EQ(see(), recorded[at]);
            }
        } else {
            // The picture is the step's; the threshold stays the user's.
            const int bar = form.HistScrollBar->value();
            std::size_t expected = at;
            if (what < 7) {
                if (what < 6)
                    form.UndoItem->trigger();
                else
                    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
                // Undo at position 0 stays at 0; likewise redo at the last entry stays there.
                expected = at > 0 ? at - 1 : at;
            } else if (what < 9) {
                if (what < 8)
                    form.RedoItem->trigger();
                else
                    QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier);
                expected = at + 1 < size ? at + 1 : at;
            } else {
                // Any entry can be chosen, the current one included, which must leave everything
                // as it is.
                expected = random() % size;
                click(expected);
            }
            ASSERT_EQ(history.position(), expected);
            ASSERT_EQ(history.size(), size);
            // A copy, so the recorded step keeps the bar it was made with for later comparisons.
            Seen step = recorded[history.position()];
            step.bar = bar;
            step.barLabel = QString::number(bar);
            EXPECT_EQ(see(), step) << "from " << at;
            EXPECT_EQ(form.HistoryList->currentRow(), static_cast<int>(history.position()));
        }
        // Undo is enabled exactly when some step lies before the position, redo exactly when one
        // lies after it.
        EXPECT_EQ(form.UndoItem->isEnabled(), history.position() > 0);
        EXPECT_EQ(form.RedoItem->isEnabled(), history.position() + 1 < history.size());
    }
    // The checked state carries over to the next window, as ThePanelShowsAsTheUserLastLeftIt
    // shows, so each test that checks it unchecks it at its end.
    form.HistoryItem->setChecked(false);
}

// The window's undo and redo keys win over the text undo of whichever of
// its widgets has the focus: where typing a level for 指定値 left it, the
// threshold box, the memo.
TEST_F(HistoryTest, UndoAndRedoKeysWorkWhereverTheFocusIs) {
    form.show();
    form.activateWindow();
    // Waiting for the window to be active lets QApplication::focusWidget report the widget the
    // keys are sent to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    open(write(QStringLiteral("photo.bmp"), 6));
    form.RGB2->trigger();
    const QImage gray = form.Image2->image();
    form.ThresholdSpin->setFocus();
    form.ThresholdSpin->selectAll();
    QTest::keyClicks(form.ThresholdSpin, "120");
    QTest::keyClick(form.ThresholdSpin, Qt::Key_Return);
    // Positions are now 0 for the open, 1 for RGB2 and 2 for N9.
    form.N9->trigger();
    const QImage binary = form.Image2->image();
    // The two pictures differ, so an undo or redo shows in Image2.
    ASSERT_NE(binary, gray);

    const History& history = form.workbench().history();
    // A null entry leaves the focus where typing the level left it; the loop then sends the keys
    // to whatever holds it.
    QWidget* const focusLeft = nullptr;
    for (QWidget* widget : std::initializer_list<QWidget*>{focusLeft, form.ThresholdSpin,
                                                           form.Memo1, form.HistScrollBar}) {
        if (widget)
            widget->setFocus();
        QWidget* const focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        // Focus can land on a child of the widget asked for, such as the line edit inside a spin
        // box, so an ancestor also counts.
        ASSERT_TRUE(!widget || widget == focused || widget->isAncestorOf(focused));
        SCOPED_TRACE(focused->metaObject()->className());
        QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(history.position(), 1u);
        EXPECT_EQ(form.Image2->image(), gray);
        // Ctrl+Shift+Z redoes as well as Ctrl+Y.
        QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(history.position(), 2u);
        EXPECT_EQ(form.Image2->image(), binary);
        // Each round ends back at position 2, so the next widget starts from the same state.
        form.UndoItem->trigger();
        QTest::keyClick(focused, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(history.position(), 2u);
        EXPECT_EQ(form.Image2->image(), binary);
    }
    // The box keeps what was typed in it.
    EXPECT_EQ(form.ThresholdSpin->value(), 120);
}

// The threshold bar and box are a setting of the tool: a move in the history
// changes the picture and leaves them where the user put them, while the
// status bar names the threshold of the picture shown.
TEST_F(HistoryTest, MovingInTheHistoryLeavesTheThresholdWhereTheUserPutIt) {
    form.HistoryItem->setChecked(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    open(write(QStringLiteral("photo.bmp"), 7));
    form.RGB2->trigger();
    // The status for each step is read as it is made, to compare after the moves.
    const QString grayStatus = form.ThresholdStatus->text();
    form.HistScrollBar->setValue(120);
    form.N9->trigger();
    const QString binaryStatus = form.ThresholdStatus->text();
    EXPECT_EQ(binaryStatus, QStringLiteral("しきい値 120"));

    struct Move {
        const char* how;
        std::function<void()> move;
        std::size_t position;
        QString status;
    };
    // Positions: 0 the open, 1 RGB2, 2 N9; the open's status is empty.
    const Move moves[] = {
        {"undo", [&] { form.UndoItem->trigger(); }, 1, grayStatus},
        {"redo", [&] { form.RedoItem->trigger(); }, 2, binaryStatus},
        {"Ctrl+Z", [&] { QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier); }, 1, grayStatus},
        {"Ctrl+Y", [&] { QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier); }, 2,
         binaryStatus},
        {"a click on the open", [&] { click(0); }, 0, QString()},
        {"a click on 指定値", [&] { click(2); }, 2, binaryStatus},
    };
    // Starting at 125 and rising by 5, each move is made with a bar value no step was made at.
    int level = 125;
    for (const Move& move : moves) {
        SCOPED_TRACE(move.how);
        form.HistScrollBar->setValue(level);
        move.move();
        EXPECT_EQ(form.workbench().history().position(), move.position);
        EXPECT_EQ(form.HistScrollBar->value(), level);
        // The box follows the bar, so both must keep the level.
        EXPECT_EQ(form.ThresholdSpin->value(), level);
        EXPECT_EQ(form.HistValLabel->text(), QString::number(level));
        EXPECT_EQ(form.ThresholdStatus->text(), move.status);
        level += 5;
    }
    form.HistoryItem->setChecked(false);
}

// Up and Down in the steps panel go to the entry they choose, as a click
// does: the entry in bold and the one chosen stay the same.
TEST_F(HistoryTest, TheArrowKeysInThePanelGoToTheEntryTheyChoose) {
    form.HistoryItem->setChecked(true);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    open(write(QStringLiteral("photo.bmp"), 8));
    const QImage opened = form.Image2->image();
    form.RGB2->trigger();
    const QImage gray = form.Image2->image();
    form.N8->trigger();
    const QImage binary = form.Image2->image();
    ASSERT_NE(binary, gray);

    form.HistoryList->setFocus();
    // Up at row 0 stays there, and End goes to the last row, 2.
    const struct {
        Qt::Key key;
        std::size_t position;
        // A reference to the locals above, which outlive the loop.
        const QImage& shown;
    } keys[] = {{Qt::Key_Up, 1, gray},   {Qt::Key_Down, 2, binary}, {Qt::Key_Up, 1, gray},
                {Qt::Key_Up, 0, opened}, {Qt::Key_Up, 0, opened},   {Qt::Key_End, 2, binary}};
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        QTest::keyClick(form.HistoryList, k.key);
        EXPECT_EQ(form.workbench().history().position(), k.position);
        EXPECT_EQ(form.Image2->image(), k.shown);
        const int row = static_cast<int>(k.position);
        EXPECT_EQ(form.HistoryList->currentRow(), row);
        // The bold entry, the current row and the only selected entry must all be the step
        // reached.
        EXPECT_TRUE(form.HistoryList->item(row)->font().bold());
        EXPECT_EQ(form.HistoryList->selectedItems(),
                  QList<QListWidgetItem*>({form.HistoryList->item(row)}));
    }
    form.HistoryItem->setChecked(false);
}

TEST_F(HistoryTest, TheMenusAndThePanelNameTheSteps) {
    // Before anything is opened there are no steps, so undo and both step items are off.
    EXPECT_FALSE(form.UndoItem->isEnabled());
    EXPECT_FALSE(form.CopyStepsItem->isEnabled());
    EXPECT_FALSE(form.StepsBatchItem->isEnabled());
    open(write(QStringLiteral("photo.bmp"), 2));
    form.RGB2->trigger();
    form.HistScrollBar->setValue(120);
    form.N9->trigger();
    form.N10->trigger();
    EXPECT_EQ(panel(), QStringList({"開く photo.bmp", "RGB重み付け", "指定値 120", "細線化"}));
    EXPECT_EQ(test::spoken(form.UndoItem->text()), "元に戻す: 細線化");
    EXPECT_EQ(test::spoken(form.RedoItem->text()), "やり直し");
    EXPECT_FALSE(form.RedoItem->isEnabled());
    EXPECT_TRUE(form.CopyStepsItem->isEnabled());

    form.UndoItem->trigger();
    EXPECT_EQ(test::spoken(form.UndoItem->text()), "元に戻す: 指定値 120");
    EXPECT_EQ(test::spoken(form.RedoItem->text()), "やり直し: 細線化");
    // After the undo the current, bold entry is row 2; row 3 stays listed, not bold, for redo.
    EXPECT_EQ(form.HistoryList->currentRow(), 2);
    EXPECT_TRUE(form.HistoryList->item(2)->font().bold());
    EXPECT_FALSE(form.HistoryList->item(3)->font().bold());

    // The arrow keys go to the entry they choose, and Enter stays there.
    form.HistoryItem->setChecked(true);
    form.show();
    form.HistoryList->setFocus();
    QTest::keyClick(form.HistoryList, Qt::Key_Up);
    EXPECT_EQ(form.workbench().history().position(), 1u);
    // Return at row 1 keeps the position the Up key chose.
    QTest::keyClick(form.HistoryList, Qt::Key_Return);
    EXPECT_EQ(form.workbench().history().position(), 1u);
    // Back to position 2, so the next command cuts only entry 3.
    form.RedoItem->trigger();
    form.HistoryItem->setChecked(false);

    // A new command drops the step undone.
    form.N8->trigger();
    ASSERT_EQ(panel().size(), 4);
    // Only the prefix is checked; the threshold in the label is computed from the picture.
    EXPECT_TRUE(panel()[3].startsWith(QStringLiteral("判別分析法（しきい値 ")));
    EXPECT_FALSE(form.RedoItem->isEnabled());
}

// A batch from its menu is one entry of the panel, which undo takes back
// to what was there before and redo brings back; no steps are copied from
// it, and the steps after it go on from its end state.
TEST_F(HistoryTest, ABatchIsOneEntryTheUndoKeysTakeBack) {
    form.HistoryItem->setChecked(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    open(write(QStringLiteral("photo.bmp"), 3));
    form.RGB2->trigger();
    form.N8->trigger();
    const Seen before = see();
    const QStringList files = {write(QStringLiteral("a.bmp"), 5),
                               write(QStringLiteral("b.bmp"), 6)};
    batch(form.N22, files);
    EXPECT_EQ(prompter.messages.back().text, batchDoneMessage());
    // Open, RGB2, N8 and the batch entry.
    ASSERT_EQ(panel().size(), 4);
    EXPECT_EQ(panel()[3], QStringLiteral("一括処理 2値画像作成(判別分析)（2 ファイル）"));
    EXPECT_EQ(form.HistoryList->currentRow(), 3);
    EXPECT_TRUE(form.UndoItem->isEnabled());
    // While the batch is the current step no steps are copied; after its undo, copying is back on.
    EXPECT_FALSE(form.CopyStepsItem->isEnabled());
    EXPECT_FALSE(form.StepsBatchItem->isEnabled());
    const Seen after = see();
    EXPECT_NE(after.right, before.right);

    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    // Undo goes back to N8's entry at position 2.
    EXPECT_EQ(form.workbench().history().position(), 2u);
    EXPECT_EQ(see(), before);
    EXPECT_TRUE(form.CopyStepsItem->isEnabled());
    EXPECT_EQ(test::spoken(form.RedoItem->text()),
              "やり直し: 一括処理 2値画像作成(判別分析)（2 ファイル）");
    form.RedoItem->trigger();
    EXPECT_EQ(see(), after);

    form.N10->trigger();
    // N10 after the batch adds entry 4.
    EXPECT_EQ(panel().size(), 5);
    form.UndoItem->trigger();
    // The first undo takes back N10 and shows the batch's end state, the second takes back the
    // batch.
    EXPECT_EQ(see(), after);
    form.UndoItem->trigger();
    EXPECT_EQ(see(), before);
    EXPECT_EQ(form.HistoryList->currentRow(), 2);
    form.HistoryItem->setChecked(false);
}

// The copied line, run by a shell, writes what 名前をつけて保存 writes; after
// an undo, without the step undone.
TEST_F(HistoryTest, TheCopiedCommandLineWritesWhatSaveWrites) {
    // A space, non-ASCII letters and an apostrophe in the name make the copied line's quoting
    // matter when sh runs it.
    const QString input = write(QStringLiteral("my 写真's.bmp"), 3);
    open(input);
    form.RGB2->trigger();
    form.N8->trigger();
    form.N10->trigger();
    // Two rounds: with all steps, then after undoing N10.
    for (const bool undone : {false, true}) {
        SCOPED_TRACE(undone ? "after an undo" : "after the steps");
        if (undone)
            form.UndoItem->trigger();
        const QString saved = dir.file(QStringLiteral("saved.bmp"));
        prompter.answer({saved});
        // Saves the state at the current position, to compare with what the line writes.
        form.N11->trigger();

        form.CopyStepsItem->trigger();
        const QString line = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(line.startsWith(QStringLiteral("vistrel-cli run ")));
        // The line ends with thinning only while N10's step is not undone.
        EXPECT_EQ(line.endsWith(QStringLiteral(" thinning")), !undone) << line.toStdString();
        // The line is expected to write next to the input, under its stem plus -vistrel.
        const QString output = dir.file(QStringLiteral("my 写真's-vistrel.bmp"));
        // Removed so a file left by the first round cannot pass the second.
        QFile::remove(output);
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Puts the directory of the built VISTREL_CLI first on PATH, so the bare vistrel-cli in
        // the line runs that tool; the ':' separator is the POSIX one.
        environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(VISTREL_CLI)).path() +
                                                       u':' + environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
        // Up to 60 seconds for the run; a timeout fails the test.
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        // Byte for byte the same as the saved file.
        EXPECT_EQ(test::readFile(output), test::readFile(saved));
    }
}

TEST_F(HistoryTest, CopyingTheStepsSaysSoInTheStatusBar) {
    open(write(QStringLiteral("photo.bmp"), 3));
    form.RGB2->trigger();
    // Empty before, so the message seen after comes from the copy.
    EXPECT_TRUE(form.statusBar()->currentMessage().isEmpty());
    form.CopyStepsItem->trigger();
    EXPECT_EQ(form.statusBar()->currentMessage(), QStringLiteral("コマンドの行をコピーしました"));
}

// A line feed in the name cannot be written on a pasted line: the copy is
// refused with a warning saying why, and the clipboard keeps what it held.
TEST_F(HistoryTest, ANameWithALineFeedIsNotCopied) {
    // The name holds a line feed, which the copy must refuse.
    open(write(QStringLiteral("two\nlines.bmp"), 3));
    form.RGB2->trigger();
    // Preset text shows whether the refused copy touched the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("held"));
    const std::size_t shown = prompter.messages.size();
    form.CopyStepsItem->trigger();
    ASSERT_EQ(prompter.messages.size(), shown + 1);
    EXPECT_EQ(prompter.messages.back().kind, MessageKind::Warning);
    EXPECT_TRUE(prompter.messages.back().text.contains(QStringLiteral("改行")))
        << prompter.messages.back().text.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("held"));
    // No success message goes to the status bar when the copy is refused.
    EXPECT_TRUE(form.statusBar()->currentMessage().isEmpty());
}

// Each output is what `vistrel-cli run` writes for its file, and the
// session stays as it was.
TEST_F(HistoryTest, TheStepsRunOverChosenFilesAsTheCommandLineRunsThem) {
    open(write(QStringLiteral("photo.bmp"), 4));
    form.RGB2->trigger();
    form.N8->trigger();
    form.N10->trigger();
    const Seen before = see();
    const QStringList files = {write(QStringLiteral("a.bmp"), 5),
                               write(QStringLiteral("b.bmp"), 6)};
    batch(form.StepsBatchItem, files);
    EXPECT_EQ(prompter.messages.back().text, batchDoneMessage());
    // Running the steps over files adds no entry: the four steps stay.
    EXPECT_EQ(form.workbench().history().size(), 4u);
    EXPECT_EQ(see(), before);
    for (int i = 0; i < 2; ++i) {
        const QString expected = dir.file(QStringLiteral("run%1.bmp").arg(i));
        QProcess run;
        // The same steps by name, run directly on each input.
        run.start(QStringLiteral(VISTREL_CLI),
                  {QStringLiteral("run"), files[i], QStringLiteral("-o"), expected,
                   QStringLiteral("gray-weighted"), QStringLiteral("otsu"),
                   QStringLiteral("thinning")});
        ASSERT_TRUE(run.waitForFinished(60000));
        // What the batch wrote as 手順0.bmp and 手順1.bmp must match the tool's output byte for byte.
        EXPECT_EQ(test::readFile(dir.file(QStringLiteral("手順%1.bmp").arg(i))),
                  test::readFile(expected));
    }
}

TEST_F(HistoryTest, ThePanelShowsAsTheUserLastLeftIt) {
    // A fresh window starts with the panel hidden.
    EXPECT_FALSE(form.HistoryItem->isChecked());
    EXPECT_FALSE(form.HistoryDock->isVisibleTo(&form));
    form.HistoryItem->setChecked(true);
    {
        // A window made after the check reads the setting as it was left.
        TForm1 next;
        EXPECT_TRUE(next.HistoryItem->isChecked());
        EXPECT_TRUE(next.HistoryDock->isVisibleTo(&next));
        // Unchecked again, so the next window and later tests start with the panel hidden.
        next.HistoryItem->setChecked(false);
    }
    TForm1 last;
    EXPECT_FALSE(last.HistoryDock->isVisibleTo(&last));
}

} // namespace
} // namespace vistrel
