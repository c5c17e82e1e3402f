// Skeletons through the commands: the spur pruning step in the workbench
// and its history, and the skeleton tables.

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/csv.h"
#include "commands/skeleton_table.h"
#include "commands/step_batch.h"
#include "commands/workbench.h"
#include "image/image_file.h"
#include "ops/skeleton_graph.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Keeps each notice's kind and text in the order they arrive; the mutex guards both lists so the
// two stay aligned if inform is called from more than one thread.
struct CountingHost : WorkbenchHost {
    void inform(Notice kind, const QString& text) override {
        const std::lock_guard lock(mutex);
        kinds.push_back(kind);
        messages << text;
    }
    std::mutex mutex;
    std::vector<Notice> kinds;
    QStringList messages;
};

// A line with a spur of one step and one of three.
const std::initializer_list<std::string_view> kSpurs{"...........", "...#.......", ".#########.",
                                                     "......#....", "......#....", "......#....",
                                                     "..........."};

// Builds a PruneSpurs step whose only setting is the spur length.
Step prune(std::int32_t length) {
    Step step{Step::Kind::PruneSpurs};
    step.spurLength = length;
    return step;
}

TEST(PruneStep, CutsTheSpursAndIsAStepOfTheHistory) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("spurs.bmp"));
    // The one-step spur sits above the long line and the three-step spur hangs below it.
    writeImage(test::picture(kSpurs), file);
    CountingHost host;
    Workbench bench(host, Cores::One, Workbench::Undo::On);
    ASSERT_TRUE(bench.open(file));
    // Length 2 cuts only the one-step spur; the three-step spur and the line's ends stay.
    ASSERT_TRUE(bench.apply(prune(2)).done);
    Cimg pruned;
    // Copies the right picture into a Cimg so its rows can be compared as text and its bitmap kept
    // for the redo check below.
    test::fill(pruned, *bench.rightPicture());
    EXPECT_EQ(test::rowsOf(pruned),
              (std::vector<std::string>{"...........", "...........", ".#########.", "......#....",
                                        "......#....", "......#....", "..........."}));
    // Opening a file makes the history's first entry (size 1, as the refusal test checks), so the
    // prune is entry 1 and its label carries the length.
    EXPECT_EQ(bench.history().label(1), QStringLiteral("ひげ除去 2"));
    ASSERT_TRUE(bench.undo());
    // Undo must bring the store back to the opened pixels and redo to exactly the pruned ones.
    EXPECT_TRUE(bench.store().bitmap()->samePixels(test::picture(kSpurs)));
    ASSERT_TRUE(bench.redo());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(*pruned.bitmap()));
    // A step that succeeds sends no notice at all.
    EXPECT_TRUE(host.messages.isEmpty());
}

// Refused as 判別分析法 refuses without a histogram: a warning, and no step.
TEST(PruneStep, APictureThatIsNotBinaryIsRefusedAndNothingChanges) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("gray.bmp"));
    // The '5' pixel makes the picture not binary.
    writeImage(test::picture({"#5#", "###"}), file);
    CountingHost host;
    Workbench bench(host, Cores::One, Workbench::Undo::On);
    ASSERT_TRUE(bench.open(file));
    const StepOutcome outcome = bench.apply(prune(5));
    EXPECT_FALSE(outcome.done);
    ASSERT_EQ(host.messages, QStringList{QStringLiteral("先に二値化を実行してください")});
    EXPECT_EQ(host.kinds[0], Notice::Warning);
    // Only the opening entry is in the history, the store is not the right picture, and the
    // store's pixels are untouched.
    EXPECT_EQ(bench.history().size(), 1u);
    EXPECT_FALSE(bench.storeIsRight());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(test::picture({"#5#", "###"})));
}

TEST(PruneStep, RunsInABatchOfSteps) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("spurs.bmp"));
    writeImage(test::picture(kSpurs), file);
    CountingHost host;
    // One file through one step; written lists the paths of the pictures the batch saved.
    const BatchReport report = runStepsBatch(host, {prune(4)}, {file});
    ASSERT_EQ(report.written.size(), 1);
    const Decoded written = readImage(report.written[0]);
    Cimg img;
    test::fill(img, written.bitmap);
    // With length 4 the ends of the long line go too, leaving the four pixels between the points
    // where the two spurs met it.
    EXPECT_EQ(test::rowsOf(img),
              (std::vector<std::string>{"...........", "...........", "...####....", "...........",
                                        "...........", "...........", "..........."}));
}

// csv::field follows the same quoting rule as the figure table: empty text, spaces and non-ASCII
// stay bare.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"plain.bmp", "plain.bmp"},
        {"", ""},
        {"写真 1.bmp", "写真 1.bmp"},
        {"a,b.bmp", "\"a,b.bmp\""},
        {"say \"hi\".bmp", "\"say \"\"hi\"\".bmp\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv::field(QString::fromUtf8(c.text)), QString::fromUtf8(c.written)) << c.text;
    // Fields are joined with commas and only the one holding a comma is quoted; an empty last
    // field leaves a trailing comma.
    EXPECT_EQ(csv::record({"a", "b,c", ""}), QStringLiteral("a,\"b,c\","));
    // Numbers are always fixed to the given decimals: 2√2 = 2.828427… becomes 2.828, and a large
    // value keeps plain digits as 1234567.250.
    EXPECT_EQ(csv::number(2.0, 3), QStringLiteral("2.000"));
    EXPECT_EQ(csv::number(2 * std::sqrt(2.0), 3), QStringLiteral("2.828"));
    EXPECT_EQ(csv::number(1234567.25, 3), QStringLiteral("1234567.250"));
}

TEST(SkeletonTable, BranchAndSummaryRows) {
    // A three-by-three ring, a two-pixel tail below its lower right corner, and a lone pixel at
    // the bottom right.
    const Bitmap ringWithTail = test::picture(
        {".......", ".###...", ".#.#...", ".###...", "...#...", "...#...", ".....#."});
    const PictureRows branches = skeletonBranchRows(ringWithTail);
    EXPECT_FALSE(branches.refusal);
    // The ring closes at (3,3), where the tail leaves: one junction-junction branch of length 8
    // round the ring, and one end-junction branch of length 2 down to (3,5).
    EXPECT_EQ(branches.rows,
              (std::vector<QStringList>{{"1", "junction-junction", "3", "3", "3", "3", "8.000"},
                                        {"1", "end-junction", "3", "3", "3", "5", "2.000"}}));
    const PictureRows summary = skeletonSummaryRows(ringWithTail);
    // Skeleton 1 totals 8 + 2 = 10 over two branches; the lone pixel is skeleton 2, with no branch
    // and counted as isolated.
    EXPECT_EQ(summary.rows, (std::vector<QStringList>{{"1", "2", "1", "1", "0", "10.000"},
                                                      {"2", "0", "0", "0", "1", "0.000"}}));
    EXPECT_EQ(skeletonBranchHeader().join(u','),
              QStringLiteral("id,skeleton,kind,x0,y0,x1,y1,length"));
    EXPECT_EQ(skeletonSummaryHeader().join(u','),
              QStringLiteral("skeleton,branches,endpoints,junctions,isolated,length"));

    // A non-binary picture gets the same refusal text as the prune step and no rows.
    const PictureRows refused = skeletonBranchRows(test::picture({"#+"}));
    EXPECT_EQ(refused.refusal, QStringLiteral("先に二値化を実行してください"));
    EXPECT_TRUE(refused.rows.empty());
}

// The window makes its tables from the graph it keeps; they must be the rows
// the command line prints of the picture.
TEST(SkeletonTable, RowsOfAGraphAreThoseOfItsPicture) {
    // A bare ring with a lone pixel and a two-pixel line, a cross with a detached corner pixel,
    // and a picture with no foreground at all.
    const std::vector<Bitmap> pictures = {
        test::picture({"......", ".###..", ".#.#.#", ".###..", "......", "..##.."}),
        test::picture({"...#...", "...#...", ".#####.", "...#...", "#......"}),
        test::picture({"......"}),
    };
    for (const Bitmap& picture : pictures) {
        const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
        ASSERT_TRUE(graph);
        // Rows built from a kept graph must equal those built from the picture, so the window and
        // the command line print the same table.
        EXPECT_EQ(skeletonBranchRowsOf(*graph), skeletonBranchRows(picture).rows);
        EXPECT_EQ(skeletonSummaryRowsOf(*graph), skeletonSummaryRows(picture).rows);
    }
    const std::optional<SkeletonGraph> ring = skeletonGraph(pictures[0]);
    // A ring without a junction is one branch with no endpoints, length 8; two touching pixels
    // make one branch of length 1 with two endpoints.
    EXPECT_EQ(skeletonSummaryRowsOf(*ring),
              (std::vector<QStringList>{{"1", "1", "0", "0", "0", "8.000"},
                                        {"2", "0", "0", "0", "1", "0.000"},
                                        {"3", "1", "2", "0", "0", "1.000"}}));
}

} // namespace
} // namespace vistrel
