// The window in the desktop's language, and the threshold typed beside the
// bar.

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "app/batch_progress.h"
#include "app/image_view.h"
#include "commands/language.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

// Chosen before the window is made, as the desktop's language is.
struct Speaking {
    // Sets the language in the constructor. As a base listed before test::WindowTest, it runs
    // before the window is built, since bases are constructed in declaration order.
    explicit Speaking(Language language) { useLanguage(language); }
    // Runs after the WindowTest base is destroyed, since destruction goes in reverse order. It
    // puts Japanese back so that tests run afterwards, which expect Japanese captions, see it
    // again.
    ~Speaking() { useLanguage(Language::Japanese); }
};

// Expected texts for one language. The empty strings in editItems stand where separators sit.
// unreadStart and progress hold only the start of longer texts, which the test matches with
// startsWith.
struct Texts {
    Language language;
    QStringList menus, fileItems, editItems;
    QString information, warning, error;
    QString batchDone, not24Bit, unreadStart, threshold, progress, cancel;
};

// Speaking is a base placed ahead of test::WindowTest because a member would only be initialised
// after every base, which is too late for the window.
class LanguageTest : public testing::WithParamInterface<Texts>,
                     private Speaking,
                     public test::WindowTest {
protected:
    // GetParam is already usable in the constructor, so the chosen language reaches Speaking
    // before the window exists.
    LanguageTest() : Speaking(GetParam().language) {}

    // Each action's text goes through test::spoken, in menu order, so separators take their place
    // in the list.
    QStringList captions(QMenu* menu) const {
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << test::spoken(action->text());
        return texts;
    }
};

TEST_P(LanguageTest, MenusMessagesStatusAndBatchSpeakTheLanguage) {
    const Texts& texts = GetParam();
    // Menu bar captions are built the same way captions() builds them for a menu.
    QStringList menus;
    for (const QAction* action : form.MainMenu1->actions())
        menus << test::spoken(action->text());
    EXPECT_EQ(menus, texts.menus);
    EXPECT_EQ(captions(form.N1), texts.fileItems);
    EXPECT_EQ(captions(form.N12), texts.editItems);
    // Shortcuts stay whatever the language.
    EXPECT_EQ(form.N2->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(form.UndoItem->shortcut(), QKeySequence("Ctrl+Z"));

    // A warning: a file that is not 24-bit.
    open(eightBitFile("gray.bmp", 77));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(prompter.messages[0].title, texts.warning);
    EXPECT_EQ(prompter.messages[0].text, texts.not24Bit);

    // An error: a file that is not there.
    open(dir.file("missing.bmp"));
    // prompter.messages is not cleared in this test, so counts are cumulative and the error is the
    // second entry.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].kind, MessageKind::Error);
    EXPECT_EQ(prompter.messages[1].title, texts.error);
    // Only the start is compared, because the message goes on with the path and a reason.
    EXPECT_TRUE(prompter.messages[1].text.startsWith(texts.unreadStart))
        << prompter.messages[1].text.toStdString();

    // The status bar after 指定値.
    form.HistScrollBar->setValue(120);
    form.N9->trigger();
    EXPECT_EQ(form.ThresholdStatus->text(), texts.threshold);

    // A batch: its progress while it runs, then news.
    const QString a = bmpFile("a.bmp", test::picture({"#.", ".#"}));
    QString label, cancel;
    // a is the answer to the file request that the batch makes.
    prompter.answer({a});
    // The dialog's texts are captured while batchProgressed fires, during the batch, not after N19
    // returns; if no QProgressDialog child is found, label and cancel stay empty and the checks
    // fail.
    QObject::connect(&form, &TForm1::batchProgressed, [&] {
        if (auto* progress = form.findChild<QProgressDialog*>()) {
            label = progress->labelText();
            cancel = progress->findChild<QPushButton*>()->text();
        }
    });
    form.N19->trigger();
    EXPECT_TRUE(label.startsWith(texts.progress)) << label.toStdString();
    EXPECT_EQ(cancel, texts.cancel);
    // The batch's completion notice is the third message, after the warning and the error above.
    ASSERT_EQ(prompter.messages.size(), 3u);
    EXPECT_EQ(prompter.messages[2].kind, MessageKind::Information);
    EXPECT_EQ(prompter.messages[2].title, texts.information);
    EXPECT_EQ(prompter.messages[2].text, texts.batchDone);
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, LanguageTest,
    testing::Values(
        Texts{Language::Japanese,
              {"ファイル", "編集", "画像加工", "解析", "一括処理", "表示", "ヘルプ"},
              {"開く", "最近使ったファイル", "名前をつけて保存", "終了"},
              {"元に戻す", "やり直し", "", "画像を戻す", "", "手順をコマンドとしてコピー"},
              "情報",
              "警告",
              "エラー",
              "一括処理完了！",
              "画像が24ビットマップ形式ではありません．正常に処理できない可能性があります．",
              "ファイル ",
              "しきい値 120",
              "一括処理中\n",
              "キャンセル"},
        Texts{Language::English,
              {"File", "Edit", "Process", "Analyze", "Batch", "View", "Help"},
              {"Open", "Open Recent", "Save As", "Exit"},
              {"Undo", "Redo", "", "Revert", "", "Copy Steps as Command"},
              "Information",
              "Warning",
              "Error",
              "Batch complete!",
              "The image is not a 24-bit bitmap. It may not be processed correctly.",
              "Cannot read the file ",
              "Threshold 120",
              "Processing\n",
              "Cancel"}),
    [](const testing::TestParamInfo<Texts>& info) {
        // These names become the instance suffixes shown in test output.
        return info.param.language == Language::English ? "English" : "Japanese";
    });

TEST(MessageKinds, EachKindHasItsIconAndTitle) {
    const struct {
        MessageKind kind;
        QMessageBox::Icon icon;
        const char* title;
    } kinds[] = {
        {MessageKind::Information, QMessageBox::Information, "情報"},
        {MessageKind::Warning, QMessageBox::Warning, "警告"},
        {MessageKind::Error, QMessageBox::Critical, "エラー"},
        {MessageKind::About, QMessageBox::Information, "バージョン情報"},
    };
    // About shares the Information icon but has its own title, so icon and title are checked
    // separately for each kind.
    for (const auto& k : kinds) {
        EXPECT_EQ(messageIcon(k.kind), k.icon) << k.title;
        EXPECT_EQ(messageTitle(k.kind), QString::fromUtf8(k.title));
    }
}

// Typing a level and pressing Enter moves the bar, and its live preview, as
// dragging it there would; moving the bar shows its level in the box.
using test::WindowTest;

TEST_F(WindowTest, TheTypedThresholdAndTheBarFollowEachOther) {
    open(bmpFile("a.bmp", test::randomPicture(8, 6, 1)));
    // The box starts at the bar's 180 once a picture is open, and moving the bar updates the box
    // at once.
    EXPECT_EQ(form.ThresholdSpin->value(), 180);
    form.HistScrollBar->setValue(37);
    EXPECT_EQ(form.ThresholdSpin->value(), 37);

    form.show();
    form.ThresholdSpin->setFocus();
    // Selecting all first makes the typed digits replace 180 rather than add to it.
    form.ThresholdSpin->selectAll();
    QTest::keyClicks(form.ThresholdSpin, "120");
    EXPECT_EQ(form.HistScrollBar->value(), 37); // nothing until Enter
    // Return commits the value: the bar, the level label and the left view's threshold preview all
    // move to 120.
    QTest::keyClick(form.ThresholdSpin, Qt::Key_Return);
    EXPECT_EQ(form.HistScrollBar->value(), 120);
    EXPECT_EQ(form.HistValLabel->text(), "120");
    EXPECT_EQ(form.Image1->thresholdPreview(), 120);

    // N9 applies the level now on the bar, so the workbench records 120.
    form.N9->trigger();
    EXPECT_EQ(form.workbench().appliedThreshold(), 120);
}

} // namespace
} // namespace vistrel
