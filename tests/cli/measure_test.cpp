/*
 * Runs the built vistrel-cli measure command as a child process and checks its CSV of figures. It
 * compares the exact bytes on standard output, the messages on standard error and the exit status:
 * 0 when every file is read, 1 when a picture is refused or, with many files, a file is left out,
 * and 2 for usage mistakes or a single unreadable file. measure() puts "measure" before the given
 * arguments and sets the message language and a comma-decimal locale. bmpFile() writes each
 * picture into a TempDir that lasts as long as the test.
 */
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Standard output is kept as raw bytes so the CSV is compared byte for byte; standard error is
// decoded as UTF-8.
struct Result {
    int status;
    QByteArray out;
    QString err;
};

class MeasureTest : public ::testing::Test {
protected:
    // Waits up to 60 seconds. A process that does not end normally reports status -1, which
    // matches no expected status.
    Result measure(const QStringList& args, const QString& language = QStringLiteral("ja")) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANGUAGE"), language);
        // A locale that writes decimals with a comma, where there is one.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        process.setProcessEnvironment(environment);
        QStringList words{QStringLiteral("measure")};
        words << args;
        process.start(QStringLiteral(VISTREL_CLI), words);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
    }

    // Writes the bitmap as a BMP in the test's temporary folder and returns the path to pass as an
    // argument.
    QString bmpFile(const QString& name, const Bitmap& bitmap) {
        const QString path = dir.file(name);
        writeBmp(bitmap, path);
        return path;
    }

    test::TempDir dir;
};

// A ring on the right edge holding a pixel, and a pixel in the corner; the
// numbers are scikit-image's.
const std::initializer_list<std::string_view> kRings = {".......", ".#####.", ".#...##", ".#.#.##",
                                                        ".#...#.", ".####..", "......#"};
// The ring has 5 + 3 + 3 + 2 + 4 = 17 pixels over rows 1 to 5 and x 1 to 6, hence left 1, top 1,
// width 6, height 5. The pixel it holds at (3,3) is figure 2 and the corner pixel (6,6) is figure
// 3. Each of those has its centre on itself and perimeter 0. Decimals use a dot even under the
// comma locale.
const QByteArray kRingsTable = "id,area,left,top,width,height,cx,cy,holes,perimeter\n"
                               "1,17,1,1,6,5,3.235,2.824,1,17.414\n"
                               "2,1,3,3,1,1,3.000,3.000,0,0.000\n"
                               "3,1,6,6,1,1,6.000,6.000,0,0.000\n";

TEST_F(MeasureTest, PrintsTheTableAsCsvAlone) {
    const QString rings = bmpFile(QStringLiteral("rings.bmp"), test::picture(kRings));
    const Result plain = measure({rings});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out, kRingsTable);
    EXPECT_EQ(plain.err, QString());
    EXPECT_TRUE(measure({QStringLiteral("--help")}).out.contains("vistrel-cli measure [--jobs N]"));

    // A step's threshold goes to standard error, the table alone to the output.
    Bitmap gray = test::picture(kRings);
    // Each pixel whose first byte is 255 is repainted at 200. A threshold of 100 puts 200 on the
    // same side that 255 was on, so the table must not change.
    for (std::uint32_t y = 0; y < gray.height(); ++y)
        for (std::uint32_t x = 0; x < gray.width(); ++x)
            if (gray.row(y)[3 * x] == 255)
                test::setPixel(gray, x, y, 200, 200, 200);
    const QString grayFile = bmpFile(QStringLiteral("gray.bmp"), gray);
    const Result stepped = measure({grayFile, QStringLiteral("threshold=100")});
    EXPECT_EQ(stepped.status, 0) << stepped.err.toStdString();
    EXPECT_EQ(stepped.out, kRingsTable);
    // The threshold line is the only text on standard error, so standard output stays a bare CSV.
    EXPECT_EQ(stepped.err, QStringLiteral("threshold 100\n"));
}

// Filtering does not renumber figures. Figure 1 reaches the right edge at x 6 and figure 3 sits in
// the corner, so --exclude-edges leaves figure 2, which keeps id 2. --min-area 2 drops the
// one-pixel figures, and both options together leave only the header.
TEST_F(MeasureTest, OptionsLeaveFiguresOutButKeepTheirNumbers) {
    const QString rings = bmpFile(QStringLiteral("rings.bmp"), test::picture(kRings));
    const QByteArray header = "id,area,left,top,width,height,cx,cy,holes,perimeter\n";
    const struct {
        QStringList options;
        QByteArray ids;
    } cases[] = {
        {{QStringLiteral("--min-area"), QStringLiteral("2")}, "1"},
        {{QStringLiteral("--min-area=1")}, "123"},
        {{QStringLiteral("--exclude-edges")}, "2"},
        {{QStringLiteral("--exclude-edges"), QStringLiteral("--min-area"), QStringLiteral("2")},
         ""},
    };
    for (const auto& c : cases) {
        const Result r = measure(QStringList(c.options) << rings);
        EXPECT_EQ(r.status, 0) << c.options.join(' ').toStdString();
        QByteArray ids;
        const QList<QByteArray> lines = r.out.split('\n');
        EXPECT_EQ(lines.value(0) + '\n', header);
        // The ids are joined with no separator, which works only because every id here is one
        // digit; an empty result means header only.
        for (const QByteArray& line : lines.mid(1))
            if (!line.isEmpty())
                ids += line.left(line.indexOf(','));
        EXPECT_EQ(ids, c.ids) << c.options.join(' ').toStdString();
    }
}

// The random picture is not binary, so it is refused with status 1, nothing on standard output,
// and the message in the language LANGUAGE picks.
TEST_F(MeasureTest, APictureNotBinaryIsRefusedWithNothingOnTheOutput) {
    const QString gray = bmpFile(QStringLiteral("gray.bmp"), test::randomPicture(9, 7, 3));
    for (const auto& [language, message] :
         {std::pair{"ja", "vistrel-cli: 先に二値化を実行してください\n"},
          std::pair{"en", "vistrel-cli: Binarize the image first\n"}}) {
        const Result r = measure({gray}, QString::fromLatin1(language));
        EXPECT_EQ(r.status, 1) << language;
        EXPECT_EQ(r.out, QByteArray()) << language;
        EXPECT_EQ(r.err, QString::fromUtf8(message)) << language;
    }
    // A step refused is refused as run refuses it.
    const Result otsu = measure({gray, QStringLiteral("otsu")});
    EXPECT_EQ(otsu.status, 1);
    EXPECT_EQ(otsu.out, QByteArray());
}

// Each list must exit 2 with nothing on standard output.
TEST_F(MeasureTest, MistakesAndUnreadableInputsExitWithTwo) {
    const QString rings = bmpFile(QStringLiteral("rings.bmp"), test::picture(kRings));
    // The lists are: no file, a missing file, a negative, non-numeric or absent --min-area value,
    // a value given to --exclude-edges, --jobs without the -- form, an unknown option, an unknown
    // step, -- with no file after it, and zero jobs.
    const QStringList bad[] = {
        {},
        {dir.file(QStringLiteral("missing.bmp"))},
        {QStringLiteral("--min-area"), QStringLiteral("-1"), rings},
        {QStringLiteral("--min-area"), QStringLiteral("x"), rings},
        {QStringLiteral("--min-area"), rings},
        {QStringLiteral("--exclude-edges=1"), rings},
        {QStringLiteral("--jobs"), QStringLiteral("2"), rings},
        {QStringLiteral("--holes"), rings},
        {rings, QStringLiteral("sharpen")},
        {QStringLiteral("threshold=9"), QStringLiteral("--")},
        {QStringLiteral("--jobs"), QStringLiteral("0"), QStringLiteral("--"), rings},
    };
    for (const QStringList& args : bad) {
        const Result r = measure(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, QByteArray()) << args.join(' ').toStdString();
        // None of these may give the unknown-command message, so each must be rejected by
        // measure's own parsing.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("vistrel-cli: "))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("知らないコマンド"))) << r.err.toStdString();
    }
    EXPECT_TRUE(measure({dir.file(QStringLiteral("missing.bmp"))}).err.contains("missing.bmp"));
}

// In the -- form each file's ids restart at 1, so the second rings repeats ids 1 to 3. gray and
// missing are left out and set status 1, and the all-background picture adds no rows.
TEST_F(MeasureTest, ManyFilesMakeOneTableInFileOrderWhateverTheJobs) {
    const QString rings = bmpFile(QStringLiteral("rings.bmp"), test::picture(kRings));
    // Names that must be quoted, and one that needs none.
    const QString odd = bmpFile(QStringLiteral("a,\"b\".bmp"), test::picture({"#.#", "..."}));
    const QString gray = bmpFile(QStringLiteral("gray.bmp"), test::randomPicture(9, 7, 3));
    const QString missing = dir.file(QStringLiteral("missing.bmp"));
    const QString empty = bmpFile(QStringLiteral("empty.bmp"), test::picture({"...", "..."}));
    const QStringList files{rings, gray, odd, missing, empty, rings};
    QByteArray expected = "file,id,area,left,top,width,height,cx,cy,holes,perimeter\n";
    // Drops a single-file table's header and puts the given field before each remaining row.
    const auto rowsOf = [](const QByteArray& field, const QByteArray& table) {
        QByteArray rows;
        for (const QByteArray& line : table.split('\n').mid(1))
            if (!line.isEmpty())
                rows += field + ',' + line + '\n';
        return rows;
    };
    expected += rowsOf(rings.toUtf8(), kRingsTable);
    // The quoted field wraps the path in double quotes and doubles each quote inside it.
    const QByteArray quoted = '"' + dir.file(QStringLiteral("a,\"\"b\"\".bmp")).toUtf8() + '"';
    expected += quoted + ",1,1,0,0,1,1,0.000,0.000,0,0.000\n";
    expected += quoted + ",2,1,2,0,1,1,2.000,0.000,0,0.000\n";
    expected += rowsOf(rings.toUtf8(), kRingsTable);

    QList<Result> runs;
    for (const char* jobs : {"1", "3"}) {
        const Result r = measure(
            QStringList{QStringLiteral("--jobs"), QString::fromLatin1(jobs), QStringLiteral("--")} +
            files);
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.out, expected) << jobs << "\n" << r.out.toStdString();
        // The files left out, each named once, in file order.
        const qsizetype grayAt = r.err.indexOf(gray);
        const qsizetype missingAt = r.err.indexOf(missing);
        EXPECT_GE(grayAt, 0) << r.err.toStdString();
        EXPECT_GT(missingAt, grayAt) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("先に二値化を実行してください")));
        EXPECT_EQ(r.err.count(u'\n'), 2) << r.err.toStdString();
        runs << r;
    }
    EXPECT_EQ(runs[0].err, runs[1].err);

    // One file takes the -- form too; all read gives 0.
    const Result one = measure({QStringLiteral("threshold=128"), QStringLiteral("--"), empty});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QByteArray("file,id,area,left,top,width,height,cx,cy,holes,perimeter\n"));
}

} // namespace
} // namespace vistrel
