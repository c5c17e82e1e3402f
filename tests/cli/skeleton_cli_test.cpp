// vistrel-cli skeleton, and the prune=L step, run as a user runs them.

#include <QProcess>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Both outputs are decoded as UTF-8; -1 marks a process that did not end normally.
struct Result {
    int status;
    QString out;
    QString err;
};

class SkeletonCli : public ::testing::Test {
protected:
    // In Japanese, under a locale that writes decimal commas where it can:
    // the table is the same in every locale.
    Result cli(const QStringList& args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
        // Only LC_NUMERIC is set here, the category that governs decimal separators.
        environment.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("de_DE.UTF-8"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VISTREL_CLI), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString bmpFile(const QString& name, const Bitmap& bitmap) {
        const QString path = dir.file(name);
        writeBmp(bitmap, path);
        return path;
    }

    test::TempDir dir;
};

// A plus whose four two-pixel arms meet at (3,3); each arm is an end-junction branch of length 2.
const std::initializer_list<std::string_view> kPlus{".......", "...#...", "...#...", ".#####.",
                                                    "...#...", "...#...", "......."};
// A six-pixel staircase from (0,0) to (2,3) beside a ring filling the border of x 4 to 6, y 1 to
// 3; these are skeletons 1 and 2.
const std::initializer_list<std::string_view> kStaircaseAndRing{"#.......", "##..###.", ".#..#.#.",
                                                                ".##.###.", "........"};

// The staircase's six pixels are joined by five unit steps, giving 5.000. The ring's eight pixels
// form a cycle of length 8 that starts and ends at its top-left pixel. The diagonal's two steps
// give 2 × 1.414 = 2.828. A lone pixel has no branch, so only the header prints.
TEST_F(SkeletonCli, PrintsTheBranchesAsCsv) {
    // In every expected row here, the endpoint that comes earlier in row-major order is listed
    // first.
    const struct {
        const char* name;
        Bitmap picture;
        const char* table;
    } cases[] = {
        {"plus", test::picture(kPlus),
         "id,skeleton,kind,x0,y0,x1,y1,length\n"
         "1,1,end-junction,3,1,3,3,2.000\n"
         "2,1,end-junction,1,3,3,3,2.000\n"
         "3,1,end-junction,3,3,5,3,2.000\n"
         "4,1,end-junction,3,3,3,5,2.000\n"},
        {"staircase and ring", test::picture(kStaircaseAndRing),
         "id,skeleton,kind,x0,y0,x1,y1,length\n"
         "1,1,end-end,0,0,2,3,5.000\n"
         "2,2,cycle,4,1,4,1,8.000\n"},
        {"diagonal", test::picture({"#..", ".#.", "..#"}),
         "id,skeleton,kind,x0,y0,x1,y1,length\n"
         "1,1,end-end,0,0,2,2,2.828\n"},
        {"isolated pixel", test::picture({"...", ".#.", "..."}),
         "id,skeleton,kind,x0,y0,x1,y1,length\n"},
    };
    for (const auto& c : cases) {
        const Result r = cli({"skeleton", bmpFile(QStringLiteral("in.bmp"), c.picture)});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out.toStdString(), c.table) << c.name;
        EXPECT_EQ(r.err.toStdString(), "") << c.name;
    }
}

// The staircase is one branch with two endpoints; the ring is one branch with neither endpoints
// nor junctions.
TEST_F(SkeletonCli, SummaryHasOneRowPerSkeleton) {
    const QString file = bmpFile(QStringLiteral("in.bmp"), test::picture(kStaircaseAndRing));
    const Result r = cli({"skeleton", "--summary", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.toStdString(), "skeleton,branches,endpoints,junctions,isolated,length\n"
                                   "1,1,2,0,0,5.000\n"
                                   "2,1,0,0,0,8.000\n");
}

// Standard output holds the table alone: the threshold a step applied
// goes to standard error with the messages.
TEST_F(SkeletonCli, StepsComeFirstAndTheirThresholdsGoToStandardError) {
    // Two pixels at 40 and one at 200; threshold 100 keeps the two dark pixels as the figure, one
    // end-end branch of length 1.
    Bitmap gray = test::solid(3, 1, 200, 200, 200);
    test::setPixel(gray, 0, 0, 40, 40, 40);
    test::setPixel(gray, 1, 0, 40, 40, 40);
    const QString file = bmpFile(QStringLiteral("gray.bmp"), gray);
    const Result r = cli({"skeleton", file, "threshold=100"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("id,skeleton,kind,x0,y0,x1,y1,length\n"
                                    "1,1,end-end,0,0,1,0,1.000\n"));
    EXPECT_EQ(r.err, QStringLiteral("threshold 100\n"));

    const QString spurs = bmpFile(QStringLiteral("spurs.bmp"), test::picture(kPlus));
    // Pruning at 3 removes all four two-pixel arms, leaving the junction pixel as one isolated
    // point with no branch and length 0.
    const Result pruned = cli({"skeleton", "--summary", spurs, "prune=3"});
    EXPECT_EQ(pruned.out, QStringLiteral("skeleton,branches,endpoints,junctions,isolated,length\n"
                                         "1,0,0,0,1,0.000\n"));
}

// Status 1 is a refused picture, with a message naming the step to run first, and 2 is a missing
// file, no file or a bad step value. gray-average on a picture that is already binary is accepted,
// while otsu on it is refused. A null message leaves standard error unchecked.
TEST_F(SkeletonCli, ExitStatuses) {
    const QString gray = bmpFile(QStringLiteral("gray.bmp"), test::solid(4, 4, 50, 50, 50));
    const QString binary = bmpFile(QStringLiteral("binary.bmp"), test::picture(kPlus));
    const struct {
        QStringList args;
        int status;
        const char* message;
    } cases[] = {
        {{"skeleton", gray}, 1, "vistrel-cli: 先に二値化を実行してください\n"},
        {{"skeleton", binary, "gray-average"}, 0, ""},
        {{"skeleton", binary, "otsu"}, 1, "vistrel-cli: 先に明度画像変換を実行してください\n"},
        {{"skeleton", dir.file("none.bmp")}, 2, nullptr},
        {{"skeleton"}, 2, nullptr},
        {{"skeleton", binary, "prune=0"}, 2, nullptr},
        {{"skeleton", "--", binary}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        // A failed run must leave standard output empty.
        if (c.status != 0) {
            EXPECT_EQ(r.out.toStdString(), "");
        }
        if (c.message) {
            EXPECT_EQ(r.err.toStdString(), c.message);
        }
    }
}

// Many files: a first column names the file (quoted when it must be), ids
// run over the whole table, files come in their order on any number of
// jobs, and a file not read or not binary is named and makes the status 1.
TEST_F(SkeletonCli, ManyFilesAddAFileColumn) {
    const QString plus = bmpFile(QStringLiteral("plus.bmp"), test::picture(kPlus));
    const QString comma = bmpFile(QStringLiteral("a,\"b\".bmp"), test::picture({"##"}));
    const QString gray = bmpFile(QStringLiteral("gray.bmp"), test::solid(2, 2, 9, 9, 9));
    const QString missing = dir.file(QStringLiteral("missing.bmp"));
    // The comma file's one branch takes id 5 after plus's 1 to 4, and the repeated plus goes on at
    // 6 to 9. Its path is quoted, with the quotes inside it doubled.
    const QString expected =
        QStringLiteral("file,id,skeleton,kind,x0,y0,x1,y1,length\n") + plus +
        ",1,1,end-junction,3,1,3,3,2.000\n" + plus + ",2,1,end-junction,1,3,3,3,2.000\n" + plus +
        ",3,1,end-junction,3,3,5,3,2.000\n" + plus + ",4,1,end-junction,3,3,3,5,2.000\n" + "\"" +
        dir.file(QStringLiteral("a,\"\"b\"\".bmp")) + "\",5,1,end-end,0,0,1,0,1.000\n" + plus +
        ",6,1,end-junction,3,1,3,3,2.000\n" + plus + ",7,1,end-junction,1,3,3,3,2.000\n" + plus +
        ",8,1,end-junction,3,3,5,3,2.000\n" + plus + ",9,1,end-junction,3,3,3,5,2.000\n";
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const Result r = cli({"skeleton", "--jobs", jobs, "--", plus, gray, comma, missing, plus});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, expected);
        EXPECT_TRUE(r.err.contains(gray + ": 先に二値化を実行してください")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(missing)) << r.err.toStdString();
    }
    // gray-weighted then threshold=128 turns the all-9 square into a four-pixel cycle of length 4.
    // The two-pixel comma file stays one branch of length 1 with two endpoints. Unlike the
    // single-file run, no threshold line reaches standard error.
    const Result summary =
        cli({"skeleton", "--summary", "gray-weighted", "threshold=128", "--", gray, comma});
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out,
              QStringLiteral("file,skeleton,branches,endpoints,junctions,isolated,length\n") +
                  gray + ",1,1,0,0,0,4.000\n\"" + dir.file(QStringLiteral("a,\"\"b\"\".bmp")) +
                  "\",1,1,2,0,0,1.000\n");
    EXPECT_EQ(summary.err, QString());
}

// Through run, prune=3 leaves only the plus's centre in the written BMP. A refused step exits 1
// and creates no output file.
TEST_F(SkeletonCli, PruneIsAStepOfRun) {
    const QString input = bmpFile(QStringLiteral("in.bmp"), test::picture(kPlus));
    const QString output = dir.file(QStringLiteral("out.bmp"));
    const Result r = cli({"run", input, "-o", output, "prune=3"});
    EXPECT_EQ(r.status, 0);
    Decoded written = readBmp(output);
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(written.bitmap.samePixels(test::picture(
        {".......", ".......", ".......", "...#...", ".......", ".......", "......."})));

    const QString gray = bmpFile(QStringLiteral("gray.bmp"), test::solid(4, 4, 50, 50, 50));
    const QString notWritten = dir.file(QStringLiteral("not-written.bmp"));
    const Result refused = cli({"run", gray, "-o", notWritten, "prune=3"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("先に二値化を実行してください"));
    EXPECT_FALSE(QFile::exists(notWritten));
}

} // namespace
} // namespace vistrel
