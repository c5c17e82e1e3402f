// A picture opened from pixels given, as the Python module opens an array:
// like a file's, and taken back as given at 画像を戻す.

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/messages.h"
#include "commands/workbench.h"
#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Records each notice the workbench sends and answers showsPictures from the shows flag, so one
// test can run against both kinds of host.
struct RecordingHost : WorkbenchHost {
    void inform(Notice kind, const QString& text) override { notices.emplace_back(kind, text); }
    bool showsPictures() const override { return shows; }

    bool shows = false;
    std::vector<std::pair<Notice, QString>> notices;
};

// Opens the same random pixels once through a callback and once from a BMP file, applies each step
// to both, and requires equal outcomes and identical pixels after every step.
TEST(OpenPixels, AreOpenedAsAFileHoldingThemAndTakenBackAtRevert) {
    test::TempDir dir;
    const Bitmap given = test::randomPicture(37, 23, 3);
    test::writeFile(dir.file("given.bmp"), encodeBmp(given));
    for (const bool shows : {false, true}) {
        SCOPED_TRACE(shows ? "a host that shows pictures" : "the command line's host");
        RecordingHost host;
        host.shows = shows;
        Workbench fromPixels(host);
        Workbench fromFile(host);
        int reads = 0;
        ASSERT_TRUE(fromPixels.open(QStringLiteral("given"), [&] {
            ++reads;
            return given;
        }));
        ASSERT_TRUE(fromFile.open(dir.file("given.bmp")));
        EXPECT_TRUE(fromPixels.store().bitmap()->samePixels(given));
        const std::vector<Step> steps = {{Step::Kind::GrayWeighted}, {Step::Kind::Otsu},
                                         {Step::Kind::Thinning},     {Step::Kind::Revert},
                                         {Step::Kind::Otsu},         {Step::Kind::MovingAverage}};
        for (const Step& step : steps) {
            const StepOutcome outcome = fromPixels.apply(step);
            const StepOutcome expected = fromFile.apply(step);
            EXPECT_EQ(outcome.done, expected.done) << stepWord(step).toStdString();
            EXPECT_EQ(outcome.threshold, expected.threshold) << stepWord(step).toStdString();
            EXPECT_TRUE(fromPixels.store().bitmap()->samePixels(*fromFile.store().bitmap()))
                << stepWord(step).toStdString();
        }
        // Two reads: one at open and one for the single Revert among the steps.
        EXPECT_EQ(reads, 2);
        // Neither kind of host receives a notice on this path.
        EXPECT_TRUE(host.notices.empty());
    }
}

// An empty Bitmap from the callback is refused: the open fails, the earlier picture and its name
// stay, and exactly one Error notice carries the too-large unreadable message for the refused
// name.
TEST(OpenPixels, APictureNotTakenChangesNothingAndSaysWhy) {
    RecordingHost host;
    Workbench bench(host);
    const Bitmap first = test::randomPicture(8, 5, 1);
    ASSERT_TRUE(bench.open(QStringLiteral("first"), [&] { return first; }));
    EXPECT_FALSE(bench.open(QStringLiteral("empty"), [] { return Bitmap(); }));
    EXPECT_TRUE(bench.store().bitmap()->samePixels(first));
    EXPECT_EQ(bench.fileName(), QStringLiteral("first"));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].first, Notice::Error);
    EXPECT_EQ(host.notices[0].second,
              unreadableMessage(QStringLiteral("empty"), LoadFailure::TooLarge));
    // 画像を戻す still takes back the picture that was opened.
    bench.convertToGray(GrayMethod::Average);
    ASSERT_TRUE(bench.revert());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(first));
}

} // namespace
} // namespace vistrel
