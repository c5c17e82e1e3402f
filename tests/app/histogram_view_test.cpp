// The histogram view, thresholds and gray conversions as the window shows them.
#include <QLabel>
#include <QScrollBar>

#include "app/image_view.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

// Colours the view draws, as the tests read them back: black background, white bars and red
// threshold markers.
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kWhite = 0xffffff;
constexpr QRgb kRed = 0xff0000;

// Each test opens its picture through the window fixture and checks the histogram view, the
// per-level HistHeight table and the processed image form.Img side by side.
class HistogramViewTest : public WindowTest {
protected:
    // Column x of the view, top to bottom, as one colour when it is uniform.
    QRgb column(int x) {
        const QImage& image = form.HistImage->image();
        const QRgb first = pixelAt(image, x, 0);
        // Every row from 1 is compared against row 0, so a single differing pixel anywhere in the
        // column yields the sentinel.
        for (int y = 1; y < image.height(); ++y) {
            if (pixelAt(image, x, y) != first)
                return 0x123456; // not uniform
        }
        return first;
    }
};

TEST_F(HistogramViewTest, OneGrayLevelGivesOneFullBar) {
    open(bmpFile("a.bmp", test::solid(6, 5, 100, 100, 100)));
    form.RGB2Click();
    const QImage& view = form.HistImage->image();
    // Each of the 256 levels takes two columns, so 512 of the 520 columns can carry bars and the
    // last eight stay black.
    ASSERT_EQ(view.size(), QSize(520, 185));
    // The label shows the largest count, here all 6 x 5 = 30 pixels at level 100, which is drawn
    // at the full height of 185.
    EXPECT_EQ(form.LMaxHistLabel->text(), "30");
    EXPECT_EQ(form.HistHeight[100], 185);
    EXPECT_EQ(column(200), kWhite);
    EXPECT_EQ(column(201), kWhite);
    EXPECT_EQ(column(199), kBlack);
    EXPECT_EQ(column(202), kBlack);
    EXPECT_EQ(column(519), kBlack);
    for (int level = 0; level < 256; ++level) {
        if (level != 100) {
            EXPECT_EQ(form.HistHeight[level], 0) << level;
        }
    }
}

TEST_F(HistogramViewTest, BarsAreScaledToTheLargestCount) {
    // 370 pixels of level 0, 10 of level 255 (10 * 185 / 370 = 5), one of
    // level 28 (185 / 370 truncates to 0).
    Bitmap image = test::solid(381, 1, 0, 0, 0);
    for (std::uint32_t x = 370; x < 380; ++x)
        test::setPixel(image, x, 0, 255, 255, 255);
    test::setPixel(image, 380, 0, 28, 28, 28);
    open(bmpFile("a.bmp", image));
    form.RGB2Click();
    EXPECT_EQ(form.HistHeight[0], 185);
    EXPECT_EQ(form.HistHeight[255], 5);
    EXPECT_EQ(form.HistHeight[28], 0);
    const QImage& view = form.HistImage->image();
    // The bar of level 255 is 5 tall and fills rows 180 to 184 of columns 510 and 511.
    EXPECT_EQ(pixelAt(view, 510, 184), kWhite);
    EXPECT_EQ(pixelAt(view, 510, 180), kWhite);
    EXPECT_EQ(pixelAt(view, 510, 179), kBlack);
    // Level 28 would draw at columns 56 and 57, but its height of 0 leaves them black.
    EXPECT_EQ(column(56), kBlack);
}

TEST_F(HistogramViewTest, MarkersAccumulateUntilTheNextDrawing) {
    open(bmpFile("a.bmp", test::solid(4, 4, 50, 50, 50)));
    form.RGB2Click();
    // Each marker sits at twice the scroll bar's value, so 180 marks columns 360 and 361.
    form.N9Click(); // the scroll bar still stands at 180
    EXPECT_EQ(column(360), kRed);
    EXPECT_EQ(column(361), kRed);
    form.HistScrollBar->setValue(100);
    form.N9Click();
    form.HistScrollBar->setValue(0);
    EXPECT_EQ(column(200), kRed);
    EXPECT_EQ(column(360), kRed);
    EXPECT_EQ(column(0), kBlack); // moving the scroll bar alone draws nothing

    // Drawing the histogram again wipes every marker; the bar of level 50 lands at column 100.
    form.RGB1Click();
    EXPECT_EQ(column(200), kBlack);
    EXPECT_EQ(column(360), kBlack);
    EXPECT_EQ(column(100), kWhite);
}

TEST_F(HistogramViewTest, ThresholdDecidesOnTheBlueByte) {
    Bitmap image(4, 1);
    test::setPixel(image, 0, 0, 255, 0, 0); // red
    test::setPixel(image, 1, 0, 0, 0, 255); // blue
    test::setPixel(image, 2, 0, 9, 9, 180); // blue byte equal to the threshold
    test::setPixel(image, 3, 0, 0, 0, 181);
    open(bmpFile("a.bmp", image));
    form.N9Click();
    // A pixel whose blue byte is at most 180 becomes '#', so the red pixel and the one at exactly
    // 180 go dark.
    EXPECT_EQ(test::rowsOf(form.Img), std::vector<std::string>({"#.#."}));
    // A pixel above the threshold is written as white, with 255 in every channel.
    EXPECT_EQ(form.Img.GetG(1, 0), 255);
    EXPECT_TRUE(form.Image2->picture()->samePixels(*form.Img.bitmap()));
}

TEST_F(HistogramViewTest, GrayConversionsWithNoImageSayTheyHaveNone) {
    // Both gray commands are called through member pointers with a null sender, as the menu would
    // call them.
    for (auto command : {&TForm1::RGB1Click, &TForm1::RGB2Click}) {
        prompter.messages.clear();
        (form.*command)(nullptr);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, noImageMessage());
        EXPECT_EQ(prompter.messages[0].title, "警告");
        // The histogram is still drawn, from an empty store: black, no bars.
        EXPECT_EQ(column(0), kBlack);
        EXPECT_EQ(form.LMaxHistLabel->text(), "0");
    }
}

TEST_F(HistogramViewTest, OtsuBeforeAnyHistogramChangesNothing) {
    const Bitmap image = test::solid(3, 3, 40, 80, 120);
    open(bmpFile("a.bmp", image));
    form.N8Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, noHistogramMessage());
    // Without a histogram, Otsu leaves the pixels untouched and draws neither the histogram nor
    // the result view.
    EXPECT_TRUE(form.Img.bitmap()->samePixels(image));
    EXPECT_TRUE(form.HistImage->image().isNull());
    EXPECT_TRUE(form.Image2->image().isNull());
}

TEST_F(HistogramViewTest, OtsuSplitsTwoLevelsAndMarksTheThreshold) {
    // Levels 0 and 255 only: every threshold from 1 up scores the same,
    // the lowest wins.
    open(bmpFile("a.bmp", test::picture({"#..", "##.", "###"})));
    form.RGB2Click();
    form.N8Click();
    // With ties, the lowest scoring threshold, 1, is chosen, and its marker falls at column 2.
    EXPECT_EQ(column(2), kRed);
    EXPECT_EQ(test::rowsOf(form.Img), std::vector<std::string>({"#..", "##.", "###"}));
}

TEST_F(HistogramViewTest, OtsuOnOneGrayLevelUsesTheMiddleOfTheRange) {
    const struct {
        std::uint8_t level;
        char expected;
    } cases[] = {{100, '#'}, {127, '#'}, {128, '.'}, {200, '.'}};
    for (const auto& c : cases) {
        open(bmpFile("u.bmp", test::solid(3, 3, c.level, c.level, c.level)));
        form.RGB2Click();
        form.N8Click();
        // A single level makes every threshold score alike, so the threshold is 127 at column 254,
        // and only levels up to 127 turn dark.
        EXPECT_EQ(column(254), kRed);
        EXPECT_EQ(test::rowsOf(form.Img)[1][1], c.expected) << int(c.level);
    }
}

TEST_F(HistogramViewTest, OpeningAnotherImageClearsTheHistogram) {
    open(bmpFile("a.bmp", test::picture({"#..", "##.", "###"})));
    form.RGB2Click();
    form.N9Click();
    const QImage drawn = form.HistImage->image();

    // A failed open keeps the earlier drawing, and its label stays at 6, the count of the six '#'
    // pixels at level 0.
    open(dir.file("missing.bmp"));
    EXPECT_EQ(form.HistImage->image(), drawn);
    EXPECT_EQ(form.LMaxHistLabel->text(), "6");

    const Bitmap colour = test::solid(3, 2, 200, 30, 90);
    open(bmpFile("b.bmp", colour));
    // A successful open empties the view, the label and every count, so Otsu has nothing to work
    // on afterwards.
    EXPECT_TRUE(form.HistImage->image().isNull());
    EXPECT_EQ(form.LMaxHistLabel->text(), "0");
    for (int level = 0; level < 256; ++level)
        EXPECT_EQ(form.HistHeight[level], 0) << level;
    prompter.messages.clear();
    form.N8Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, noHistogramMessage());
    EXPECT_TRUE(form.Img.bitmap()->samePixels(colour));
}

} // namespace
} // namespace vistrel
