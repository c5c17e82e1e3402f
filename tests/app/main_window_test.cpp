/*
 * Drives the main window, TForm1, through the test::WindowTest fixture, which supplies form, a
 * directory dir and a prompter that records messages and file requests and can answer or cancel
 * the next request. Tests open and save files by triggering actions or by calling click handlers
 * directly, then check the views, labels, the working image Img and the messages raised.
 * prompter.messages builds up across calls within a test, so tests that loop over cases clear it
 * before each one. A CommandRunner worker hook and a single-shot QTimer show that the window goes
 * on handling events while a command runs.
 */
#include "app/main_window.h"

#include <functional>
#include <map>
#include <optional>

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include "app/command_runner.h"
#include "app/image_view.h"
#include "app/panel.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

// Separators come out as empty strings, as the expected lists below show.
QStringList captions(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        texts << test::spoken(action->text());
    return texts;
}

// A fresh window has the threshold bar over 0..255 at 180, every counter at 0, no pictures and no
// file name, and only the processing menu N5 is disabled.
TEST_F(WindowTest, StartsEmptyWithThresholdAt180AndProcessingDisabled) {
    EXPECT_EQ(form.windowTitle(), "Vistrel");
    EXPECT_EQ(form.HistScrollBar->value(), 180);
    EXPECT_EQ(form.HistScrollBar->minimum(), 0);
    EXPECT_EQ(form.HistScrollBar->maximum(), 255);
    EXPECT_EQ(form.HistValLabel->text(), "180");
    EXPECT_EQ(form.Label3->text(), "0");
    EXPECT_EQ(form.Label4->text(), "0");
    EXPECT_EQ(form.LMaxHistLabel->text(), "0");
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.Image1->image().isNull());
    EXPECT_TRUE(form.Image2->image().isNull());
    EXPECT_TRUE(form.HistImage->image().isNull());
    EXPECT_EQ(form.Panel1->caption(), "HistPanel");
    EXPECT_FALSE(form.N5->menuAction()->isEnabled());
    EXPECT_TRUE(form.N1->menuAction()->isEnabled());
    EXPECT_TRUE(form.N12->menuAction()->isEnabled());
    EXPECT_TRUE(form.N18->menuAction()->isEnabled());
    EXPECT_TRUE(form.FileName.isEmpty());
    // All 256 histogram bins start at zero.
    for (int level = 0; level < 256; ++level)
        EXPECT_EQ(form.HistHeight[level], 0);
}

TEST_F(WindowTest, ScrollBarChangesShowInTheLabel) {
    form.HistScrollBar->setValue(7);
    EXPECT_EQ(form.HistValLabel->text(), "7");
    // SliderPageStepAdd moves the value from 7 to 8, so the page step is 1.
    form.HistScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(form.HistValLabel->text(), "8");
}

TEST_F(WindowTest, TheThresholdBarTakesItsKeysOnceClicked) {
    form.show();
    // ClickFocus must be in the policy so that a click gives the bar keyboard focus.
    EXPECT_NE(form.HistScrollBar->focusPolicy() & Qt::ClickFocus, 0);
    form.HistScrollBar->setFocus();
    // Starting from 180: Right and Down add one, and Left and Up take one away. PageUp takes away
    // the page step of 1. End and Home jump to 255 and 0, and PageDown from 0 gives 1.
    const struct {
        Qt::Key key;
        int value;
    } keys[] = {{Qt::Key_Right, 181}, {Qt::Key_Down, 182},   {Qt::Key_Left, 181},
                {Qt::Key_Up, 180},    {Qt::Key_PageUp, 179}, {Qt::Key_End, 255},
                {Qt::Key_Home, 0},    {Qt::Key_PageDown, 1}};
    for (const auto& k : keys) {
        QTest::keyClick(form.HistScrollBar, k.key);
        EXPECT_EQ(form.HistScrollBar->value(), k.value) << k.key;
    }
    // The label follows key moves too and ends at the last value, 1.
    EXPECT_EQ(form.HistValLabel->text(), "1");
}

TEST_F(WindowTest, MenuTreeHasItsCaptionsInOrderAndTheDesktopsShortcuts) {
    EXPECT_EQ(captions(form.MainMenu1->actions()),
              QStringList({"ファイル", "編集", "画像加工", "解析", "一括処理", "表示", "ヘルプ"}));
    EXPECT_EQ(captions(form.N1->actions()),
              QStringList({"開く", "最近使ったファイル", "名前をつけて保存", "終了"}));
    EXPECT_EQ(captions(form.N12->actions()), QStringList({"元に戻す", "やり直し", "", "画像を戻す",
                                                          "", "手順をコマンドとしてコピー"}));
    EXPECT_EQ(captions(form.N5->actions()), QStringList({"明度画像作成", "二値化", "輪郭線追跡",
                                                         "細線化", "ひげ除去", "フィルタ"}));
    EXPECT_EQ(captions(form.N6->actions()), QStringList({"RGB平均", "RGB重み付け"}));
    EXPECT_EQ(captions(form.N4->actions()),
              QStringList({"判別分析法", "指定値", "", "自動しきい値", "局所しきい値"}));
    EXPECT_EQ(captions(form.N14->actions()), QStringList({"移動平均"}));
    EXPECT_EQ(captions(form.AnalysisMenu->actions()),
              QStringList({"粒子解析", "骨格解析", "結果をCSVで保存"}));
    EXPECT_EQ(captions(form.N18->actions()),
              QStringList({"明度画像作成", "2値画像作成(判別分析)", "細線化", "",
                           "履歴の手順で一括処理", "粒子解析"}));
    EXPECT_EQ(captions(form.HelpMenu->actions()), QStringList({"バージョン情報"}));

    // Only these six actions have shortcuts. Every other action in the loop below must have none.
    const std::map<QAction*, QKeySequence> shortcuts = {
        {form.N2, QKeySequence("Ctrl+O")},       {form.N11, QKeySequence("Ctrl+S")},
        {form.N3, QKeySequence("Ctrl+Q")},       {form.N13, QKeySequence("F5")},
        {form.UndoItem, QKeySequence("Ctrl+Z")}, {form.RedoItem, QKeySequence("Ctrl+Shift+Z")},
    };
    for (QAction* action :
         {form.N2, form.N11, form.N3, form.N13, form.RGB1, form.RGB2, form.N8, form.N9, form.a1,
          form.N10, form.N15, form.N19, form.N22, form.N20, form.UndoItem, form.RedoItem,
          form.CopyStepsItem, form.StepsBatchItem}) {
        const auto it = shortcuts.find(action);
        // An action missing from the map is compared with an empty QKeySequence.
        EXPECT_EQ(action->shortcut(), it == shortcuts.end() ? QKeySequence() : it->second)
            << action->text().toStdString();
    }
    // RedoItem has two shortcuts, and shortcut() reports only the first, Ctrl+Shift+Z.
    EXPECT_EQ(form.RedoItem->shortcuts(),
              QList<QKeySequence>({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
}

// Alt+F opens ファイル, and so on down every menu: each menu and item has an
// access key, unique within its menu.
TEST_F(WindowTest, EveryMenuAndItemHasItsOwnAccessKey) {
    std::vector<QMenu*> menus;
    // The lambda is held in a std::function so it can call itself for each submenu. where names
    // the parent menu in failure output.
    std::function<void(const QList<QAction*>&, const QString&)> check =
        [&](const QList<QAction*>& actions, const QString& where) {
            // Keys are gathered afresh on each call, so they only have to be unique within one
            // menu.
            QSet<QChar> keys;
            for (QAction* action : actions) {
                if (action->isSeparator())
                    continue;
                const QString text = action->text();
                const qsizetype amp = text.indexOf(u'&');
                ASSERT_GE(amp, 0) << where.toStdString() << ": " << text.toStdString();
                // The character after the first '&' is the key. It is upper-cased so that &o and
                // &O count as the same key.
                const QChar key = text[amp + 1].toUpper();
                EXPECT_FALSE(keys.contains(key))
                    << where.toStdString() << ": " << text.toStdString();
                keys.insert(key);
                // RecentMenu is not walked, because its entries are file names.
                if (QMenu* sub = action->menu(); sub && sub != form.RecentMenu)
                    check(sub->actions(), text);
            }
        };
    // This entry has no '&', so the check would fail if RecentMenu were walked.
    form.RecentMenu->addAction(QStringLiteral("a.bmp")); // file names keep their own text
    check(form.MainMenu1->actions(), QStringLiteral("menu bar"));
    // Japanese captions carry the access key in parentheses after the text.
    EXPECT_EQ(form.N1->actions()[0]->text(), "開く(&O)...");
    EXPECT_EQ(form.MainMenu1->actions()[0]->text(), "ファイル(&F)");
}

TEST_F(WindowTest, TheViewMenuZoomsWithItsShortcutsOnceAPictureIsShown) {
    EXPECT_EQ(captions(form.ViewMenu->actions()),
              QStringList({"拡大", "縮小", "全体表示", "等倍表示", "", "左右の表示を連動",
                           "しきい値プレビュー", "", "履歴", "結果", "図形の枠を表示",
                           "端点と分岐点を表示"}));
    EXPECT_EQ(form.ZoomInItem->shortcut(), QKeySequence("Ctrl++"));
    EXPECT_EQ(form.ZoomOutItem->shortcut(), QKeySequence("Ctrl+-"));
    EXPECT_EQ(form.FitItem->shortcut(), QKeySequence("Ctrl+0"));
    EXPECT_EQ(form.ActualSizeItem->shortcut(), QKeySequence("Ctrl+1"));
    EXPECT_TRUE(form.LinkViewsItem->isChecked());
    EXPECT_TRUE(form.PreviewItem->isChecked());
    // Open with nothing to zoom, for 履歴.
    EXPECT_TRUE(form.ViewMenu->menuAction()->isEnabled());
    EXPECT_FALSE(form.ZoomInItem->isEnabled());

    // Fitting 1034×722 into the 517×361 view scales by exactly 0.5 both ways, hence 50%.
    open(bmpFile("a.bmp", test::randomPicture(1034, 722, 3)));
    ASSERT_TRUE(form.ZoomInItem->isEnabled());
    EXPECT_TRUE(form.Image1->fitted());
    EXPECT_EQ(form.ZoomStatus->text(), "50%");
    form.ActualSizeItem->trigger();
    EXPECT_EQ(form.Image1->zoom(), 1);
    EXPECT_EQ(form.ZoomStatus->text(), "100%");
    form.ZoomInItem->trigger();
    // Zooming in from 1 gives 1.25. Two zoom-outs then go from 1.25 to 1 and on to 0.8, which is
    // 1/1.25; EXPECT_DOUBLE_EQ allows for 0.8 being inexact.
    EXPECT_EQ(form.Image1->zoom(), 1.25);
    form.ZoomOutItem->trigger();
    form.ZoomOutItem->trigger();
    EXPECT_DOUBLE_EQ(form.Image1->zoom(), 0.8);
    form.FitItem->trigger();
    EXPECT_TRUE(form.Image1->fitted());
}

TEST_F(WindowTest, ComponentsStandWhereTheLayoutPutsThem) {
    const struct {
        QWidget* widget;
        QRect geometry;
    } cases[] = {
        {form.Image1, {0, 0, 517, 361}},          {form.Image2, {528, 0, 517, 361}},
        {form.Panel1, {0, 376, 609, 249}},        {form.HistImage, {64, 0, 520, 185}},
        {form.HistScrollBar, {48, 184, 553, 17}}, {form.Memo1, {608, 456, 433, 169}},
    };
    // These are the designed geometries at the stored window size, before any resize.
    for (const auto& c : cases)
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->metaObject()->className();
    EXPECT_EQ(form.Label1->pos(), QPoint(640, 400));
    EXPECT_EQ(form.Label4->y(), 424);
    EXPECT_GE(form.Label4->x(), 688);
    // Label4 must clear Label2's right edge whatever width the font gives Label2.
    EXPECT_GT(form.Label4->x(), form.Label2->geometry().right());
    EXPECT_TRUE(form.Image1->proportional());
    EXPECT_TRUE(form.Image2->proportional());
}

TEST_F(WindowTest, TheLargestCountShowsWholeBesideTheHistogram) {
    // A 2000×1000 picture of one color puts all 2,000,000 pixels in one bin, so the maximum label
    // needs seven digits.
    open(bmpFile("a.bmp", test::solid(2000, 1000, 9, 9, 9)));
    form.RGB2Click();
    EXPECT_EQ(form.LMaxHistLabel->text(), "2000000");
    // The label ends one pixel before the histogram starts, must not run past the left edge, and
    // must be no narrower than its text.
    EXPECT_EQ(form.LMaxHistLabel->geometry().right() + 1, form.HistImage->x());
    EXPECT_GE(form.LMaxHistLabel->x(), 0);
    EXPECT_GE(form.LMaxHistLabel->width(), form.LMaxHistLabel->sizeHint().width());
}

TEST_F(WindowTest, EnlargingTheWindowGrowsTheViewsAndMovesTheRestDown) {
    form.show();
    const QSize stored = form.size();
    const QRect panel = form.Panel1->geometry();
    const QRect memo = form.Memo1->geometry();
    const QPoint label = form.Label3->pos();
    ASSERT_EQ(form.Image1->geometry(), QRect(0, 0, 517, 361));

    // Growing the window by 200×150 gives each view 100 more width and all 150 more height, and
    // moves Image2 right by 100. The panel, memo and labels move down 150, while the histogram
    // keeps its place inside the panel.
    form.resize(stored + QSize(200, 150));
    EXPECT_EQ(form.Image1->geometry(), QRect(0, 0, 617, 511));
    EXPECT_EQ(form.Image2->geometry(), QRect(628, 0, 617, 511));
    EXPECT_EQ(form.Panel1->geometry(), panel.translated(0, 150));
    EXPECT_EQ(form.Memo1->geometry(), memo.translated(0, 150));
    EXPECT_EQ(form.Label3->pos(), label + QPoint(0, 150));
    EXPECT_EQ(form.HistImage->geometry(), QRect(64, 0, 520, 185));

    // Shrinking back restores the stored layout exactly.
    form.resize(stored);
    EXPECT_EQ(form.Image2->geometry(), QRect(528, 0, 517, 361));
    EXPECT_EQ(form.Memo1->geometry(), memo);
}

TEST_F(WindowTest, DialogsCarryTheirFiltersAndModes) {
    // The filter is description|patterns pairs joined by '|', with ';' between patterns.
    const QString open =
        "画像ファイル|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff|ビットマップファイル|*.bmp|"
        "JPEG ファイル|*.jpg;*.jpeg|PNG ファイル|*.png|TIFF ファイル|*.tif;*.tiff";
    // Both open dialogs share this filter; OpenDialog1 picks one file and OpenDialog2 picks
    // several.
    EXPECT_EQ(form.OpenDialog1->request().filter, open);
    EXPECT_EQ(form.OpenDialog1->request().mode, FileRequest::Mode::OpenOne);
    EXPECT_EQ(form.SaveDialog1->request().filter,
              "ビットマップ|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png|TIFF|*.tif;*.tiff");
    EXPECT_EQ(form.SaveDialog1->request().defaultSuffix, "bmp");
    EXPECT_EQ(form.SaveDialog1->request().mode, FileRequest::Mode::Save);
    EXPECT_EQ(form.OpenDialog2->request().filter, open);
    EXPECT_EQ(form.OpenDialog2->request().mode, FileRequest::Mode::OpenMany);
}

TEST_F(WindowTest, OpeningA24BitFileShowsItWithItsSize) {
    const Bitmap image = test::solid(7, 5, 10, 20, 30);
    // The file name is not ASCII, and it must open just the same.
    const QString path = bmpFile("画像.bmp", image);
    open(path);
    // A 24-bit file raises no message and enables processing. The right view stays empty until a
    // command runs.
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(form.N5->menuAction()->isEnabled());
    EXPECT_EQ(form.FileName, path);
    ASSERT_TRUE(form.Image1->picture());
    EXPECT_TRUE(form.Image1->picture()->samePixels(image));
    EXPECT_EQ(form.Label3->text(), "7");
    EXPECT_EQ(form.Label4->text(), "5");
    EXPECT_TRUE(form.Image2->image().isNull());
}

TEST_F(WindowTest, OpeningAnEightBitFileWarnsOnceThenShowsIt) {
    open(eightBitFile("gray.bmp", 77));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(prompter.messages[0].title, "警告");
    EXPECT_EQ(prompter.messages[0].text, not24BitWarning());
    EXPECT_EQ(form.Label3->text(), "6");
    // The 8-bit file's gray 77 reaches the working image as red 77.
    EXPECT_EQ(form.Img.GetR(0, 0), 77);
}

TEST_F(WindowTest, CancellingTheFirstOpenLeavesProcessingDisabled) {
    // After cancel, the next file request returns nothing, so no file is opened.
    prompter.cancel();
    form.N2->trigger();
    EXPECT_FALSE(form.N5->menuAction()->isEnabled());
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(WindowTest, AFileThatIsNotReadIsNamedAndChangesNothing) {
    const Bitmap image = test::solid(3, 2, 200, 100, 50);
    const QString good = bmpFile("good.bmp", image);
    open(good);
    form.RGB2Click();
    const Picture right = form.Image2->picture();

    // Missing files of two types and a text file: each must raise one error naming its path and
    // leave every earlier result in place.
    const QString cases[] = {dir.file("missing.bmp"), dir.file("missing.jpg"),
                             dir.file("notes.txt")};
    for (const QString& bad : cases) {
        prompter.messages.clear();
        open(bad);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
        EXPECT_TRUE(prompter.messages[0].text.contains(bad)) << bad.toStdString();
        EXPECT_EQ(form.FileName, good);
        EXPECT_EQ(form.Label3->text(), "3");
        EXPECT_TRUE(form.Image1->picture()->samePixels(image));
        EXPECT_EQ(form.Image2->picture(), right);
        EXPECT_EQ(form.Img.GetWidth(), 3u);
        EXPECT_EQ(form.Img.GetR(0, 0), 124); // still the gray working image
        EXPECT_TRUE(form.N5->menuAction()->isEnabled());
    }
}

TEST_F(WindowTest, AnOpenThatFailsSaysWhy) {
    // An empty file and a folder named like a bitmap join the missing file, and each gives its own
    // reason.
    test::writeFile(dir.file("empty.bmp"), {});
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bmp"));
    const std::pair<const char*, const char*> cases[] = {
        {"missing.bmp", "ファイルがありません"},
        {"empty.bmp", "空のファイルです"},
        {"folder.bmp", "フォルダです"},
    };
    for (const auto& [name, why] : cases) {
        prompter.messages.clear();
        const QString path = dir.file(QString::fromUtf8(name));
        open(path);
        ASSERT_EQ(prompter.messages.size(), 1u);
        // The reason follows the path in full-width parentheses.
        EXPECT_EQ(
            prompter.messages[0].text,
            QStringLiteral("ファイル %1 を読み込めません（%2）").arg(path, QString::fromUtf8(why)));
    }
}

// Even a failed first open enables processing, though no picture, size or file name is set.
TEST_F(WindowTest, AMissingFileOnFirstUseStillEnablesProcessing) {
    open(dir.file("nothing.bmp"));
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(form.N5->menuAction()->isEnabled());
    EXPECT_EQ(form.Label3->text(), "0");
    EXPECT_TRUE(form.Image1->image().isNull());
    EXPECT_TRUE(form.FileName.isEmpty());
}

TEST_F(WindowTest, OpeningASecondFileKeepsTheFirstResultOnTheRight) {
    open(bmpFile("a.bmp", test::solid(4, 4, 255, 0, 0)));
    form.RGB2Click();
    open(bmpFile("b.bmp", test::solid(2, 2, 0, 0, 255)));
    // The right view keeps a's 4-wide result after b is opened.
    EXPECT_EQ(form.Image2->picture()->width(), 4u);

    const QString saved = dir.file("saved.bmp");
    prompter.answer({saved});
    form.N11Click();
    // Saving writes that right-hand result, not b.
    const Bitmap written = read(saved);
    EXPECT_EQ(written.width(), 4u);
    EXPECT_EQ(written.row(0)[2], 76);
}

TEST_F(WindowTest, SavingWithNothingOnTheRightWritesNothing) {
    open(bmpFile("a.bmp", test::solid(2, 2, 1, 2, 3)));
    prompter.requests.clear();
    form.N11Click();
    EXPECT_TRUE(prompter.requests.empty()); // not even asked for a name
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, nothingToSaveMessage());
    // Only the opened file is in the folder, so nothing was written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.bmp"}));
}

TEST_F(WindowTest, SavingWritesTheRightHandPicture) {
    open(bmpFile("a.bmp", test::solid(5, 3, 0, 255, 0)));
    form.RGB2Click();
    const QString saved = dir.file("out.bmp");
    prompter.answer({saved});
    form.N11Click();
    EXPECT_TRUE(read(saved).samePixels(*form.Image2->picture()));

    // Cancelling the save request writes nothing, which leaves just a.bmp and out.bmp.
    prompter.cancel();
    form.N11Click();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(WindowTest, SavingWhereNoFileCanBeCreatedShowsTheErrorAndGoesOn) {
    open(bmpFile("a.bmp", test::solid(2, 2, 9, 9, 9)));
    form.RGB1Click();
    const QString target = dir.file("no-such-folder/out.bmp");
    prompter.answer({target});
    form.N11->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(prompter.messages[0].title, "エラー");
    // The reason comes after the path, in the same form as for failed opens.
    EXPECT_EQ(prompter.messages[0].text,
              QStringLiteral("ファイル %1 を作成できません（フォルダがありません）").arg(target));
    EXPECT_TRUE(form.statusBar()->currentMessage().isEmpty()); // no news of a save

    // The program goes on: the next save works.
    prompter.answer({dir.file("ok.bmp")});
    form.N11Click();
    EXPECT_TRUE(QFile::exists(dir.file("ok.bmp")));
}

TEST_F(WindowTest, SavingOverAFolderIsRefusedAndWritesNothing) {
    open(bmpFile("a.bmp", test::solid(2, 2, 9, 9, 9)));
    form.RGB1Click();
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // A folder is chosen as the target: the message must start with its path, and both the
    // directory and the folder must gain no files.
    prompter.answer({dir.file("out")});
    form.N11->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(
        QStringLiteral("%1 はフォルダです").arg(dir.file("out"))))
        << prompter.messages[0].text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.bmp"});
    EXPECT_TRUE(QDir(dir.file("out")).isEmpty());
}

TEST_F(WindowTest, RevertShowsTheOpenedImageAndReloadsTheStore) {
    const Bitmap image = test::solid(4, 3, 90, 180, 30);
    open(bmpFile("a.bmp", image));
    form.RGB2Click();
    form.N9Click();
    const QImage histogram = form.HistImage->image();

    // N13 copies the left picture onto the right without a message and keeps the histogram. It
    // reloads Img from the file, so the colors are 90 and 180 again.
    form.N13Click();
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(form.Image2->picture(), form.Image1->picture());
    EXPECT_EQ(form.HistImage->image(), histogram);
    EXPECT_EQ(form.Img.GetR(0, 0), 90);
    EXPECT_EQ(form.Img.GetG(0, 0), 180);
}

TEST_F(WindowTest, RevertOfAFileThatIsGoneSaysSoAndChangesNothing) {
    const QString path = bmpFile("a.bmp", test::solid(4, 3, 90, 180, 30));
    open(path);
    form.RGB1Click();
    const Picture right = form.Image2->picture();
    // Removing the file makes the reload fail.
    ASSERT_TRUE(QFile::remove(path));

    form.N13Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.contains(path));
    EXPECT_EQ(form.Image2->picture(), right);
    // 100, not the file's red 90, shows that the working image still holds the result of
    // RGB1Click.
    EXPECT_EQ(form.Img.GetR(0, 0), 100);
}

TEST_F(WindowTest, RevertBeforeAnyOpenEmptiesTheRightView) {
    // With nothing opened, revert raises no message and the right view stays empty.
    form.N13Click();
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(form.Image2->image().isNull());
}

// The command waits on the worker until a timer has fired on the interface
// thread: it can only end if the window goes on handling events meanwhile.
TEST_F(WindowTest, TheWindowHandlesEventsWhileACommandRuns) {
    open(bmpFile("in.bmp", test::picture({".....", ".###.", ".###.", ".###.", "....."})));
    QSemaphore timerFired;
    bool workerReleased = false;
    // The worker waits up to 60 seconds for the semaphore, and only the single-shot timer below
    // releases it. If the interface thread were blocked, the wait would time out and
    // workerReleased would stay false.
    CommandRunner::setWorkerHook([&] { workerReleased = timerFired.tryAcquire(1, 60000); });
    // The hook is cleared even if an assertion ends the test early, so later tests run without it.
    const auto noHook = qScopeGuard([] { CommandRunner::setWorkerHook(nullptr); });
    bool running = false;
    bool commandsDisabled = false;
    std::optional<Qt::CursorShape> cursor;
    // This runs on the interface thread while the command is under way. It records the running
    // flag, whether the menu bar and scroll bar are disabled, and the override cursor.
    QTimer::singleShot(0, &form, [&] {
        running = form.commandRunning();
        commandsDisabled = !form.MainMenu1->isEnabled() && !form.HistScrollBar->isEnabled();
        if (const QCursor* override = QGuiApplication::overrideCursor())
            cursor = override->shape();
        form.N15->trigger(); // refused while another command runs
        timerFired.release();
    });
    // The checks below expect N10's finished state as soon as trigger returns.
    form.N10->trigger();

    EXPECT_TRUE(workerReleased);
    EXPECT_TRUE(running);
    EXPECT_TRUE(commandsDisabled);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    // The 3×3 block comes back as its single center pixel.
    EXPECT_EQ(test::rowsOf(form.Img),
              std::vector<std::string>({".....", ".....", "..#..", ".....", "....."}));
    EXPECT_FALSE(form.commandRunning());
    EXPECT_TRUE(form.MainMenu1->isEnabled() && form.HistScrollBar->isEnabled());
    // The override cursor is removed once the command ends.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, MessagesInTheMiddleOfACommandShowOnTheInterfaceThread) {
    // An 8-bit indexed image saved as BMP makes the open raise the not-24-bit warning partway
    // through the command.
    QImage gray(6, 4, QImage::Format_Indexed8);
    gray.setColorCount(256);
    gray.fill(77);
    const QString path = dir.file("gray.bmp");
    ASSERT_TRUE(gray.save(path, "BMP"));
    bool onInterfaceThread = false;
    bool busyMeanwhile = false;
    // At the moment the message is shown, this records which thread shows it and whether the
    // command is still running.
    prompter.onMessage = [&](const auto&) {
        onInterfaceThread = QThread::currentThread() == form.thread();
        busyMeanwhile = form.commandRunning();
    };
    open(path);
    ASSERT_EQ(prompter.texts(), QStringList{not24BitWarning()});
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_TRUE(busyMeanwhile); // the command goes on once the box is closed
    EXPECT_EQ(form.Label3->text(), "6");
}

TEST_F(WindowTest, ExitClosesTheWindow) {
    form.show();
    form.N3Click();
    EXPECT_FALSE(form.isVisible());
}

// An object whose event handling fails, as a handler can.
class Thrower : public QObject {
public:
    // It is called from event, so anything it throws escapes event delivery.
    std::function<void()> fail;
    bool event(QEvent*) override {
        fail();
        return true;
    }
};

TEST_F(WindowTest, AnExceptionEscapingAnEventIsShownAndTheLoopGoesOn) {
    const struct {
        std::function<void()> fail;
        QString text;
    } cases[] = {
        {[] { throw Error(QStringLiteral("壊れました")); }, QStringLiteral("壊れました")},
        {[] { throw std::runtime_error("plain"); }, QStringLiteral("plain")},
        {[] { throw 42; }, QString()},
    };
    // An Error's text and a std::exception's what() are shown as given; a thrown int carries no
    // text, so the message is empty.
    for (const auto& c : cases) {
        prompter.messages.clear();
        Thrower thrower;
        thrower.fail = c.fail;
        QEvent event(QEvent::User);
        // sendEvent returns false even though event would return true, because the throw ends
        // event before it returns. The error is reported, and the next case still runs.
        EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(prompter.messages[0].title, "エラー");
        EXPECT_EQ(prompter.messages[0].text, c.text);
    }
}

} // namespace
} // namespace vistrel
