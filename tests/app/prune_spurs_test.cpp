// 画像加工 > ひげ除去...: the length asked in a small dialog, remembered, and
// the step as the workbench takes it.
#include <QDialog>
#include <QSpinBox>

#include "app/image_view.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

// A line with a spur of one step and one of three.
const std::initializer_list<std::string_view> kSpurs{"...........", "...#.......", ".#########.",
                                                     "......#....", "......#....", "......#....",
                                                     "..........."};

// Finds the spin box by its object name and returns null when the dialog has none.
QSpinBox* lengthBox(QDialog& dialog) {
    return dialog.findChild<QSpinBox*>(QStringLiteral("spurLength"));
}

// The spur at row 1 is one step long and the one below the line is three, so a length of 2 removes
// only the first.
TEST_F(WindowTest, PruneSpursAsksTheLengthAndRemembersIt) {
    open(bmpFile("spurs.bmp", test::picture(kSpurs)));
    prompter.onDialog = [&](QDialog& dialog) {
        QSpinBox* length = lengthBox(dialog);
        EXPECT_NE(length, nullptr);
        // Returning false from the handler cancels the dialog, so a missing box ends the test
        // without a crash.
        if (!length)
            return false;
        EXPECT_EQ(length->value(), 10);
        EXPECT_EQ(length->minimum(), 1);
        EXPECT_EQ(length->maximum(), 10000);
        length->setValue(2);
        return true;
    };
    form.PruneSpursItem->trigger();
    EXPECT_EQ(test::rowsOf(form.Img),
              (std::vector<std::string>{"...........", "...........", ".#########.", "......#....",
                                        "......#....", "......#....", "..........."}));
    EXPECT_TRUE(form.Image2->picture()->samePixels(*form.Img.bitmap()));
    // The undo text names the length that was applied.
    EXPECT_EQ(test::spoken(form.UndoItem->text()), QStringLiteral("元に戻す: ひげ除去 2"));

    // Asked again, it offers the length last applied; cancelled, nothing
    // changes.
    prompter.onDialog = [&](QDialog& dialog) {
        // The dialog now offers 2, the length last applied, and not the default of 10.
        EXPECT_EQ(lengthBox(dialog)->value(), 2);
        return false;
    };
    form.PruneSpursItem->trigger();
    // After the cancel, the undo entry is still the earlier step's and no message was shown.
    EXPECT_EQ(test::spoken(form.UndoItem->text()), QStringLiteral("元に戻す: ひげ除去 2"));
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(WindowTest, PruneSpursRefusesAPictureThatIsNotBinary) {
    // Every pixel is 90, neither black nor white, so the picture is not binary.
    const Bitmap gray = test::solid(5, 4, 90, 90, 90);
    open(bmpFile("gray.bmp", gray));
    prompter.onDialog = [](QDialog&) { return true; };
    form.PruneSpursItem->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("先に二値化を実行してください"));
    EXPECT_TRUE(form.Img.bitmap()->samePixels(gray));
    // Either undo is disabled or its entry is not the spur step, so the refused command added no
    // history.
    EXPECT_FALSE(form.UndoItem->isEnabled() &&
                 test::spoken(form.UndoItem->text()).contains(QStringLiteral("ひげ除去")));
}

} // namespace
} // namespace vistrel
