// Contour tracing, thinning and the moving average as the window runs them.
#include "app/image_view.h"
#include "ops/contour.h"
#include "ops/moving_average.h"
#include "ops/thinning.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

// A 7-by-7 picture: a 5-by-5 block of figure pixels with a one-pixel margin on every side.
const std::initializer_list<std::string_view> kBlock = {
    ".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", ".......",
};

// Each case gives a command and the store's rows after it runs on the block: a1Click keeps only
// the block's one-pixel outline, and N10Click leaves a single pixel at the centre (row 3, column
// 3).
TEST_F(WindowTest, OperationsShowTheirResultOnTheRight) {
    const struct {
        void (TForm1::*command)(QObject*);
        std::vector<std::string> result;
    } cases[] = {
        {&TForm1::a1Click,
         {".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."}},
        {&TForm1::N10Click,
         {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
    };
    for (const auto& c : cases) {
        // The block is opened again for each case, so the second command starts from the block and
        // not from the first command's result.
        open(bmpFile("block.bmp", test::picture(kBlock)));
        (form.*c.command)(nullptr);
        EXPECT_EQ(test::rowsOf(form.Img), c.result);
        EXPECT_TRUE(form.Image2->picture()->samePixels(*form.Img.bitmap()));
        // The left view still holds the opened file, unchanged by the command.
        EXPECT_TRUE(form.Image1->picture()->samePixels(test::picture(kBlock)));
    }
}

// The numbers fit a 5-by-5 mean: 255 / 25 rounds down to 10 at the dot itself, and at (2, 6),
// which is two pixels away on both axes, while (1, 4) lies three columns away and stays 0.
TEST_F(WindowTest, MovingAverageSmoothsTheInterior) {
    Bitmap image = test::solid(9, 9, 0, 0, 0);
    test::setPixel(image, 4, 4, 255, 255, 255);
    open(bmpFile("dot.bmp", image));
    form.N15Click();
    EXPECT_EQ(form.Img.GetR(4, 4), 10);
    EXPECT_EQ(form.Img.GetB(2, 6), 10);
    EXPECT_EQ(form.Img.GetR(1, 4), 0);
    EXPECT_TRUE(form.Image2->picture()->samePixels(*form.Img.bitmap()));
}

// After a batch gray run the store holds a smaller file than the left view
// shows; the operations must still end and keep to the store.
TEST_F(WindowTest, OperationsEndWhenTheViewIsLargerThanTheStore) {
    // The left view is set to 20 by 16 first, so the small batch result later leaves the store
    // narrower than the view.
    open(bmpFile("big.bmp", test::solid(20, 16, 255, 255, 255)));
    const Bitmap small = test::picture(kBlock);
    const QString smallPath = bmpFile("small.bmp", small);

    // Thinning and contour tracing are expected at the store's 7 by 7, while the moving average's
    // expected result is computed with the view's 20 by 16.
    const struct {
        void (TForm1::*command)(QObject*);
        void (*expected)(Cimg&);
    } cases[] = {
        {&TForm1::N10Click, [](Cimg& img) { Thinning(img, 7, 7).run(); }},
        {&TForm1::a1Click, [](Cimg& img) { traceContours(img, 7, 7); }},
        {&TForm1::N15Click, [](Cimg& img) { movingAverage(img, 20, 16); }},
    };
    for (const auto& c : cases) {
        // The batch gray run is repeated in every case, so each command starts from the same
        // 7-wide store and not from the previous command's result.
        batch(form.N19, {smallPath});
        ASSERT_EQ(form.Img.GetWidth(), 7u);
        ASSERT_EQ(form.Image1->pictureWidth(), 20u);
        (form.*c.command)(nullptr);

        // The expected result starts from the small file's own pixels, then has the case's
        // operation applied to it directly.
        Cimg expected;
        test::fill(expected, small);
        c.expected(expected);
        EXPECT_EQ(test::rowsOf(form.Img), test::rowsOf(expected));
    }
}

} // namespace
} // namespace vistrel
