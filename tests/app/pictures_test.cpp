// What the views show and what gets saved, through any sequence of commands.
#include <optional>
#include <random>

#include <QFile>

#include <QScrollBar>

#include "app/image_view.h"
#include "display/display_copy.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

class PicturesTest : public WindowTest {
protected:
    // The view holds the picture and paints it at the size it shows.
    static void expectShows(const ImageView& view, const std::optional<Bitmap>& expected) {
        // An empty expectation means the view has no picture and a null display image. Otherwise
        // the pixels must match, and the display image must equal displayCopy at the size the view
        // shows.
        const Picture shown = view.picture();
        if (!expected) {
            EXPECT_FALSE(shown);
            EXPECT_TRUE(view.image().isNull());
            return;
        }
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->samePixels(*expected));
        EXPECT_EQ(view.image(), displayCopy(*expected, view.image().size()));
    }

    void expectSaves(const std::optional<Bitmap>& expected) {
        // The old file is removed first, so a file saved at an earlier step cannot pass the checks
        // below.
        QFile::remove(dir.file("saved.bmp"));
        if (expected) // with nothing to save, the command asks for no name
            prompter.answer({dir.file("saved.bmp")});
        form.N11Click();
        if (expected)
            EXPECT_EQ(test::readFile(dir.file("saved.bmp")), encodeBmp(*expected));
        else
            EXPECT_FALSE(QFile::exists(dir.file("saved.bmp")));
    }
};

// Runs 120 random commands and, after each one, compares both views with left and right, a model
// kept of what each view should hold.
TEST_F(PicturesTest, TheRightViewAndSaveFollowEveryCommand) {
    // Two files of one size, so pictures can take each other's pixels, and
    // one larger than the views, so they are shown shrunk.
    const Bitmap files[] = {test::randomPicture(40, 30, 1), test::randomPicture(40, 30, 2),
                            test::randomPicture(700, 90, 3)};
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << bmpFile(QStringLiteral("f%1.bmp").arg(i), files[i]);

    std::optional<Bitmap> left;
    std::optional<Bitmap> right;
    // The fixed seed of 7 makes every run take the same sequence of commands.
    std::mt19937 random(7);
    for (int step = 0; step < 120; ++step) {
        // Values 0 and 1 open a file, which makes opening twice as likely as any other command.
        // Value 2 copies left to right. Values 3 to 10 pick operations[command - 3], so RGB2Click,
        // which is listed twice, is also twice as likely.
        const int command = static_cast<int>(random() % 11);
        SCOPED_TRACE(testing::Message() << "step " << step << ", command " << command);
        prompter.messages.clear();
        switch (command) {
        case 0:
        case 1: {
            const int file = static_cast<int>(random() % 3);
            open(paths[file]);
            left = files[file];
            break;
        }
        case 2:
            form.N13Click();
            right = left;
            break;
        default: {
            void (TForm1::*const operations[])(QObject*) = {
                &TForm1::RGB1Click, &TForm1::RGB2Click, &TForm1::N9Click,  &TForm1::N8Click,
                &TForm1::a1Click,   &TForm1::N10Click,  &TForm1::N15Click, &TForm1::RGB2Click};
            form.HistScrollBar->setValue(static_cast<int>(random() % 256));
            // Command 6 selects operations[3], N8Click, the Otsu step.
            const bool otsu = command - 3 == 3;
            (form.*operations[command - 3])(nullptr);
            // Otsu before a histogram is refused and changes nothing.
            if (!otsu || prompter.messages.empty()) {
                // The right model follows the store, and is cleared when the store holds no
                // bitmap.
                if (const Bitmap* result = form.Img.bitmap())
                    right = *result;
                else
                    right.reset();
            }
            break;
        }
        }
        // An empty bitmap is treated as no picture at all.
        if (right && right->isEmpty())
            right.reset();
        expectShows(*form.Image1, left);
        expectShows(*form.Image2, right);
        // Saving is checked every tenth step, starting at step 0.
        if (step % 10 == 0)
            expectSaves(right);
    }
}

TEST_F(PicturesTest, AViewKeepsItsPictureWhenTheStoreChanges) {
    // At 600 pixels wide the picture is shown shrunk, so the display copy differs from the pixels.
    open(bmpFile("a.bmp", test::randomPicture(600, 20, 4)));
    form.RGB2Click();
    const Bitmap gray = *form.Img.bitmap();
    const QImage shown = form.Image2->image();

    const Bitmap second = test::randomPicture(600, 20, 5);
    open(bmpFile("b.bmp", second));
    expectShows(*form.Image2, gray);
    // The same QImage is still shown, so opening a new file neither rebuilt nor replaced the right
    // view's display.
    EXPECT_EQ(form.Image2->image(), shown);
    expectShows(*form.Image1, second);

    // A picture someone else holds is never overwritten by the next result.
    const Picture held = form.Image2->picture();
    form.N15Click();
    EXPECT_TRUE(held->samePixels(gray));
    expectShows(*form.Image2, *form.Img.bitmap());

    // Both views on one picture share one display copy.
    form.N13Click();
    // Equal cache keys show that the two views share one QImage and not two equal copies.
    EXPECT_EQ(form.Image2->image().cacheKey(), form.Image1->image().cacheKey());
    expectShows(*form.Image2, second);
}

// Runs one batch pipeline as single commands, on a workbench of its own.
QByteArray savedByCommands(const QString& file, BatchKind kind, const QString& saveAs) {
    // The host drops every notice. The Otsu pipeline is weighted gray and then discriminant
    // analysis, while thinning runs on the file as opened.
    struct Host : WorkbenchHost {
        void inform(Notice, const QString&) override {}
    } host;
    Workbench bench(host);
    EXPECT_TRUE(bench.open(file));
    switch (kind) {
    case BatchKind::Gray:
        bench.convertToGray(GrayMethod::Weighted);
        break;
    case BatchKind::Otsu:
        bench.convertToGray(GrayMethod::Weighted);
        bench.discriminantAnalysis();
        break;
    case BatchKind::Thinning:
        bench.thinning();
        break;
    }
    bench.save(saveAs);
    return test::readFile(saveAs);
}

TEST_F(PicturesTest, BatchOutputsAreTheCommandsResults) {
    // Dark enough that binarising leaves black figures to thin.
    Bitmap dark = test::randomPicture(33, 21, 8);
    // Each row holds width * 3 bytes, one per colour channel, and halving every byte darkens the
    // picture.
    for (std::uint32_t y = 0; y < dark.height(); ++y) {
        for (std::uint32_t x = 0; x < dark.width() * 3; ++x)
            dark.row(y)[x] /= 2;
    }
    const QStringList files = {bmpFile("in0.bmp", dark),
                               bmpFile("in1.bmp", test::randomPicture(9, 40, 9))};
    const struct {
        QAction* command;
        BatchKind kind;
    } cases[] = {
        {form.N19, BatchKind::Gray}, {form.N22, BatchKind::Otsu}, {form.N20, BatchKind::Thinning}};
    for (const auto& c : cases) {
        batch(c.command, files);
        for (int i = 0; i < files.size(); ++i) {
            // The "-single" suffix keeps the command-by-command file from overwriting the batch
            // output it is compared with.
            const QString output =
                dir.file(batchOutputName(c.kind, i).replace(".bmp", "-single.bmp"));
            EXPECT_EQ(test::readFile(dir.file(batchOutputName(c.kind, i))),
                      savedByCommands(files[i], c.kind, output))
                << i;
        }
    }
}

// A host whose showsPictures returns false: the workbench still edits the store but makes no
// pictures for the views.
TEST_F(PicturesTest, AHostThatShowsNothingGetsNoPictures) {
    struct Host : WorkbenchHost {
        void inform(Notice, const QString&) override {}
        bool showsPictures() const override { return false; }
        void changed(const ViewUpdate&) override { ++changes; }
        int changes = 0;
    } host;
    Workbench bench(host);
    ASSERT_TRUE(bench.open(bmpFile("a.bmp", test::picture({".....", ".###.", "....."}))));
    bench.thinning();
    bench.revert();
    bench.traceContours();
    EXPECT_FALSE(bench.leftPicture());
    EXPECT_FALSE(bench.rightPicture());
    // The store keeps the one-pixel-high line: revert undid the thinning, and tracing the contours
    // of that line leaves the same rows.
    EXPECT_EQ(bench.imageWidth(), 5u);
    EXPECT_EQ(test::rowsOf(bench.store()), std::vector<std::string>({".....", ".###.", "....."}));
    // One change for each of open, thinning, revert and traceContours.
    EXPECT_EQ(host.changes, 4);
}

} // namespace
} // namespace vistrel
