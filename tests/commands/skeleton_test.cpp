// Skeletons through the commands: the spur pruning step in the workbench
// and its history, the skeleton tables, and the many-file runner.

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/csv.h"
#include "commands/file_rows.h"
#include "commands/skeleton_table.h"
#include "commands/step_batch.h"
#include "commands/workbench.h"
#include "image/image_file.h"
#include "ops/binary.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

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

Step prune(std::int32_t length) {
    Step step{Step::Kind::PruneSpurs};
    step.spurLength = length;
    return step;
}

TEST(PruneStep, CutsTheSpursAndIsAStepOfTheHistory) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("spurs.bmp"));
    writeImage(test::picture(kSpurs), file);
    CountingHost host;
    Workbench bench(host, Cores::One, Workbench::Undo::On);
    ASSERT_TRUE(bench.open(file));
    ASSERT_TRUE(bench.apply(prune(2)).done);
    Cimg pruned;
    test::fill(pruned, *bench.rightPicture());
    EXPECT_EQ(test::rowsOf(pruned),
              (std::vector<std::string>{"...........", "...........", ".#########.", "......#....",
                                        "......#....", "......#....", "..........."}));
    EXPECT_EQ(bench.history().label(1), QStringLiteral("ひげ除去 2"));
    ASSERT_TRUE(bench.undo());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(test::picture(kSpurs)));
    ASSERT_TRUE(bench.redo());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(*pruned.bitmap()));
    EXPECT_TRUE(host.messages.isEmpty());
}

// Refused as 判別分析法 refuses without a histogram: a warning, and no step.
TEST(PruneStep, APictureThatIsNotBinaryIsRefusedAndNothingChanges) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("gray.bmp"));
    writeImage(test::picture({"#5#", "###"}), file);
    CountingHost host;
    Workbench bench(host, Cores::One, Workbench::Undo::On);
    ASSERT_TRUE(bench.open(file));
    const StepOutcome outcome = bench.apply(prune(5));
    EXPECT_FALSE(outcome.done);
    ASSERT_EQ(host.messages, QStringList{QStringLiteral("先に二値化を実行してください")});
    EXPECT_EQ(host.kinds[0], Notice::Warning);
    EXPECT_EQ(bench.history().size(), 1u);
    EXPECT_FALSE(bench.storeIsRight());
    EXPECT_TRUE(bench.store().bitmap()->samePixels(test::picture({"#5#", "###"})));
}

TEST(PruneStep, RunsInABatchOfSteps) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("spurs.bmp"));
    writeImage(test::picture(kSpurs), file);
    CountingHost host;
    const BatchReport report = runStepsBatch(host, {prune(4)}, {file});
    ASSERT_EQ(report.written.size(), 1);
    const Decoded written = readImage(report.written[0]);
    Cimg img;
    test::fill(img, written.bitmap);
    EXPECT_EQ(test::rowsOf(img),
              (std::vector<std::string>{"...........", "...........", "...####....", "...........",
                                        "...........", "...........", "..........."}));
}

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
    EXPECT_EQ(csv::record({"a", "b,c", ""}), QStringLiteral("a,\"b,c\","));
    EXPECT_EQ(csv::number(2.0, 3), QStringLiteral("2.000"));
    EXPECT_EQ(csv::number(2 * std::sqrt(2.0), 3), QStringLiteral("2.828"));
    EXPECT_EQ(csv::number(1234567.25, 3), QStringLiteral("1234567.250"));
}

TEST(SkeletonTable, BranchAndSummaryRows) {
    const Bitmap ringWithTail = test::picture(
        {".......", ".###...", ".#.#...", ".###...", "...#...", "...#...", ".....#."});
    const PictureRows branches = skeletonBranchRows(ringWithTail);
    EXPECT_FALSE(branches.refusal);
    EXPECT_EQ(branches.rows,
              (std::vector<QStringList>{{"1", "junction-junction", "3", "3", "3", "3", "8.000"},
                                        {"1", "end-junction", "3", "3", "3", "5", "2.000"}}));
    const PictureRows summary = skeletonSummaryRows(ringWithTail);
    EXPECT_EQ(summary.rows, (std::vector<QStringList>{{"1", "2", "1", "1", "0", "10.000"},
                                                      {"2", "0", "0", "0", "1", "0.000"}}));
    EXPECT_EQ(skeletonBranchHeader().join(u','),
              QStringLiteral("id,skeleton,kind,x0,y0,x1,y1,length"));
    EXPECT_EQ(skeletonSummaryHeader().join(u','),
              QStringLiteral("skeleton,branches,endpoints,junctions,isolated,length"));

    const PictureRows refused = skeletonBranchRows(test::picture({"#+"}));
    EXPECT_EQ(refused.refusal, QStringLiteral("先に二値化を実行してください"));
    EXPECT_TRUE(refused.rows.empty());
}

// Outcomes come in file order on the calling thread, however many files
// run at once, each file's rows those of the picture its steps made.
TEST(FileRows, OutcomesComeInFileOrderWhateverTheJobs) {
    test::TempDir dir;
    QStringList files;
    for (int i = 0; i < 7; ++i) {
        const QString file = dir.file(QStringLiteral("f%1.bmp").arg(i));
        if (i == 3)
            writeImage(test::picture({"5"}), file);
        else if (i != 5)
            writeImage(test::solid(static_cast<std::uint32_t>(i + 1), 1, 0, 0, 0), file);
        files << file;
    }
    const FieldRowsOf widthOf = [](const Bitmap& picture) -> PictureRows {
        if (!binary::isBinary(picture))
            return {.rows = {}, .refusal = QStringLiteral("no")};
        return {.rows = {{QString::number(picture.width())}}, .refusal = std::nullopt};
    };
    for (const int jobs : {1, 3, 16}) {
        CountingHost host;
        std::vector<qsizetype> order;
        std::vector<FileRows::Status> statuses;
        QStringList widths;
        runFileRows(host, {}, files, jobs, widthOf, [&](qsizetype i, FileRows& outcome) {
            order.push_back(i);
            statuses.push_back(outcome.status);
            for (const QStringList& row : outcome.rows)
                widths << row;
        });
        using S = FileRows::Status;
        EXPECT_EQ(order, (std::vector<qsizetype>{0, 1, 2, 3, 4, 5, 6})) << jobs;
        EXPECT_EQ(statuses, (std::vector<S>{S::Rows, S::Rows, S::Rows, S::PictureRefused, S::Rows,
                                            S::Unread, S::Rows}));
        EXPECT_EQ(widths, (QStringList{"1", "2", "3", "5", "7"}));
        // A file not read is the caller's to name.
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace vistrel
