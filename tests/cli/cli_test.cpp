/*
 * Runs the built vistrel-cli tool as a child process against images written into a fresh temporary
 * folder. The tests check its exit status, standard output, standard error and exactly which files
 * it leaves behind. CliTest::cli starts the tool through QProcess with LANGUAGE forced, bmpFile
 * writes inputs and read decodes outputs. cliWithBytes uses posix_spawn instead when arguments
 * must reach the tool as raw bytes. Status 0 is success, 1 a refused step or an unread file in a
 * batch, and 2 a usage, option or file error, and each test also checks what was not written.
 * Expected pixels are computed in process with the same library operations the tool's steps name.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "ops/binarize.h"
#include "ops/contour.h"
#include "ops/local_threshold.h"
#include "ops/moving_average.h"
#include "ops/thinning.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// status holds the exit code, or -1 when the process crashed. out and err hold the decoded
// streams.
struct Result {
    int status;
    QString out;
    QString err;
};

// gtest builds a new fixture for each test, so every test gets its own empty dir.
class CliTest : public ::testing::Test {
protected:
    // Under a desktop asking for the language (Japanese unless a test asks
    // for another), whatever the environment the tests run in.
    Result cli(const QStringList& args, const QString& language = QStringLiteral("ja")) {
        QProcess process;
        // Copies the running environment and overrides only LANGUAGE, so the language of the
        // messages does not depend on the machine's locale settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANGUAGE"), language);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VISTREL_CLI), args);
        // A run longer than 60 seconds fails the test, but the streams read so far are still
        // returned.
        EXPECT_TRUE(process.waitForFinished(60000));
        // A crash maps to -1, so it can never match an expected 0, 1 or 2.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // Writes the bitmap into the test's folder and returns its full path, ready to pass as an
    // argument.
    QString bmpFile(const QString& name, const Bitmap& bitmap) {
        const QString path = dir.file(name);
        writeBmp(bitmap, path);
        return path;
    }

    // A file that fails to decode fails the test with its path, yet whatever bitmap the decoder
    // produced is still returned.
    static Bitmap read(const QString& path) {
        Decoded decoded = readBmp(path);
        EXPECT_TRUE(decoded.ok()) << path.toStdString();
        return std::move(decoded.bitmap);
    }

    test::TempDir dir;
};

TEST_F(CliTest, HelpAndUsage) {
    const Result help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("vistrel-cli run 入力ファイル -o 出力ファイル"));
    EXPECT_TRUE(help.out.contains("moving-average"));

    const QString input = bmpFile("in.bmp", test::solid(3, 3, 1, 2, 3));
    const QString output = dir.file("out.bmp");
    // Each entry is one usage mistake. They cover a missing or unknown command, run without an
    // input or without -o, an unknown step, and a threshold above 255, negative, with trailing
    // text or empty. They also cover histogram without a file, batch with an unknown operation or
    // without files, and an output extension that is refused.
    const QStringList bad[] = {
        {},
        {"frobnicate"},
        {"run", input},
        {"run", "-o", output},
        {"run", input, "-o", output, "sharpen"},
        {"run", input, "-o", output, "threshold=256"},
        {"run", input, "-o", output, "threshold=-1"},
        {"run", input, "-o", output, "threshold=1x"},
        {"run", input, "-o", output, "threshold="},
        {"histogram"},
        {"batch", "sepia", input},
        {"batch", "gray"},
        {"run", input, "-o", dir.file("out.gif")},
    };
    // Every mistake exits with 2 and writes exactly one line to standard error: the prefix, then
    // the problem, then a pointer to --help. out.bmp is never created.
    for (const QStringList& args : bad) {
        const Result r = cli(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        // One line that says what is wrong and points to --help.
        EXPECT_TRUE(r.err.startsWith("vistrel-cli: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("vistrel-cli --help")) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }

    const Result version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("vistrel-cli ")) << version.out.toStdString();
}

// Help and messages follow the desktop's language; what scripts read does
// not.
TEST_F(CliTest, HelpAndMessagesSpeakTheDesktopsLanguage) {
    // The two '#' pixels land at level 0, which the histogram's first line "0 2" shows.
    const QString file = bmpFile(QStringLiteral("a.bmp"), test::picture({"#..", "..#"}));
    const struct {
        const char* language;
        const char* help;
        const char* error;
    } cases[] = {
        {"ja",
         "使い方:", "vistrel-cli: 知らないコマンドです: frob（使い方は vistrel-cli --help）\n"},
        {"en", "Usage:", "vistrel-cli: unknown command: frob (see vistrel-cli --help)\n"},
        {"fr:en_GB", "Usage:", "vistrel-cli: unknown command: frob (see vistrel-cli --help)\n"},
    };
    for (const auto& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        // For fr:en_GB the English texts are expected, as the first entry of the LANGUAGE list
        // gives no messages of its own.
        SCOPED_TRACE(c.language);
        EXPECT_TRUE(cli({"--help"}, language).out.startsWith(QString::fromUtf8(c.help)));
        EXPECT_EQ(cli({"frob"}, language).err, QString::fromUtf8(c.error));
        // Output meant for scripts, the "threshold N" line and the histogram lines, is the same in
        // every language.
        const Result otsu =
            cli({"run", file, "-o", dir.file("o.bmp"), "gray-weighted", "otsu"}, language);
        EXPECT_EQ(otsu.status, 0);
        EXPECT_TRUE(otsu.out.startsWith(QStringLiteral("threshold "))) << otsu.out.toStdString();
        EXPECT_EQ(cli({"histogram", file}, language).out.split(u'\n')[0], QStringLiteral("0 2"));
    }
}

// otsu and auto=otsu-full are both Otsu's method, on the drawn bars and on
// the full counts: the help names them as the window does.
TEST_F(CliTest, HelpTellsTheTwoOtsusApartAsTheWindowNamesThem) {
    const struct {
        const char* language;
        const char* drawn;
        const char* full;
    } cases[] = {
        {"ja", "otsu            明度変換で描いたヒストグラムの棒から判別分析法",
         "「大津（全ヒストグラム）」"},
        {"en", "otsu            Otsu (drawn histogram)",
         "otsu-full is the window's automatic\n"
         "                  threshold Otsu (full histogram)"},
    };
    // Each language's help must contain both descriptions word for word, including the English
    // wrap and indent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString help = cli({"--help"}, QString::fromLatin1(c.language)).out;
        EXPECT_TRUE(help.contains(QString::fromUtf8(c.drawn))) << help.toStdString();
        EXPECT_TRUE(help.contains(QString::fromUtf8(c.full))) << help.toStdString();
    }
}

TEST_F(CliTest, ArgumentErrorsSayWhatIsWrong) {
    const QString input = bmpFile("in.bmp", test::solid(3, 3, 1, 2, 3));
    const QString output = dir.file("out.bmp");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"run", input, "-o", output, "threshold=300"}, "threshold は 0 から 255 の整数です: 300"},
        {{"run", input, "-o", output, "threshold=abc"}, "threshold は 0 から 255 の整数です: abc"},
        {{"run", input, "-o", output, "sharpen"}, "知らない処理です: sharpen"},
        {{"frobnicate"}, "知らないコマンドです: frobnicate"},
    };
    // Each message names the rejected value or word right after the fixed prefix.
    for (const auto& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("vistrel-cli: ") + QString::fromUtf8(c.says)))
            << r.err.toStdString();
    }
    // File errors carry the prefix too.
    const Result missing = cli({"run", dir.file("missing.bmp"), "-o", output});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.startsWith("vistrel-cli: ファイル ")) << missing.err.toStdString();
}

// The output's extension chooses its format; a name without one gets .bmp.
TEST_F(CliTest, RunWritesTheFormatTheOutputNames) {
    const Bitmap image = test::solid(6, 4, 200, 100, 50);
    const QString input = bmpFile("in.bmp", image);
    // The expected first bytes are the well-known signatures: "BM" for BMP, FF D8 FF for JPEG, 89
    // "PNG" for PNG and "II*" for little-endian TIFF. A name without an extension is looked for
    // with .bmp added.
    const struct {
        const char* name;
        const char* written;
        QByteArray signature;
    } cases[] = {
        {"out", "out.bmp", "BM"},
        {"out.jpg", "out.jpg", "\xff\xd8\xff"},
        {"out.png", "out.png", "\x89PNG"},
        {"out.tif", "out.tif", "II*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli({"run", input, "-o", dir.file(c.name)}).status, 0);
        QFile file(dir.file(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(c.signature));
    }
}

TEST_F(CliTest, RunWithoutStepsWritesTheOpenedImage) {
    Bitmap image = test::solid(5, 3, 10, 20, 30);
    test::setPixel(image, 4, 2, 200, 100, 0);
    // Non-ASCII names for both input and output must round-trip through the arguments.
    const QString output = dir.file("出力.bmp");
    const Result r = cli({"run", bmpFile("入力.bmp", image), "-o", output});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    EXPECT_TRUE(read(output).samePixels(image));
}

TEST_F(CliTest, StepsRunInOrderThroughTheWindowsCommands) {
    const Bitmap block = test::picture({
        ".......",
        ".#####.",
        ".#####.",
        ".#####.",
        ".#####.",
        ".#####.",
        ".......",
    });
    const QString input = bmpFile("block.bmp", block);
    // expected is applied to a fresh copy of the block, giving the pixels the tool should write.
    // printed is the exact standard output, a "threshold N" line only where a step picks or
    // applies a level.
    const struct {
        QStringList steps;
        void (*expected)(Cimg&);
        QString printed;
    } cases[] = {
        {{"contour"}, [](Cimg& img) { traceContours(img, 7, 7); }, ""},
        {{"thinning"}, [](Cimg& img) { Thinning(img, 7, 7).run(); }, ""},
        {{"moving-average"}, [](Cimg& img) { movingAverage(img, 7, 7); }, ""},
        {{"moving-average", "threshold=100"},
         [](Cimg& img) {
             // A threshold step is expected to make a pixel 255 when its blue is above the level
             // and 0 otherwise.
             movingAverage(img, 7, 7);
             for (std::uint32_t y = 0; y < 7; ++y)
                 for (std::uint32_t x = 0; x < 7; ++x)
                     img.SetGray(x, y, img.GetB(x, y) > 100 ? 255 : 0);
         },
         "threshold 100\n"},
        {{"thinning", "revert"}, [](Cimg&) {}, ""},
        {{"gray-weighted", "otsu"}, [](Cimg&) {}, "threshold 1\n"},
        // Two levels, 255 and 0: the mean of 24 white and 25 black pixels.
        {{"auto=mean"}, [](Cimg& img) { binarize(img, 124); }, "threshold 124\n"},
        {{"niblack=3,0.2"},
         [](Cimg& img) {
             // The two numbers after "niblack=" are passed in order as the second and third fields
             // of the local threshold settings.
             localThreshold(img, {LocalMethod::Niblack, 3, 0.2});
         },
         ""},
    };
    // Every case overwrites the same out.bmp from the same input. For auto=mean the level is 24 ×
    // 255 / 49 ≈ 124.9, which becomes 124.
    for (const auto& c : cases) {
        const QString output = dir.file("out.bmp");
        const Result r = cli(QStringList{"run", input, "-o", output} + c.steps);
        EXPECT_EQ(r.status, 0) << c.steps.join(' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(r.out, c.printed);
        Cimg expected;
        test::fill(expected, block);
        c.expected(expected);
        Cimg written;
        test::fill(written, read(output));
        EXPECT_EQ(test::rowsOf(written), test::rowsOf(expected)) << c.steps.join(' ').toStdString();
    }
}

// otsu with no gray conversion before it is refused with status 1, and the output is not created.
TEST_F(CliTest, ARefusedStepExitsWithOneAndWritesNothing) {
    const QString input = bmpFile("in.bmp", test::solid(4, 4, 50, 60, 70));
    const QString output = dir.file("out.bmp");
    const Result r = cli({"run", input, "-o", output, "otsu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("先に明度画像変換を実行してください"));
    EXPECT_FALSE(QFile::exists(output));
}

// On a one-colour picture the Li method yields no level, so the run stops with status 1 before
// anything is written.
TEST_F(CliTest, AnAutomaticThresholdWithoutAnAnswerExitsWithOneAndWritesNothing) {
    const QString input = bmpFile("in.bmp", test::solid(4, 4, 50, 60, 70));
    const QString output = dir.file("out.bmp");
    const Result r = cli({"run", input, "-o", output, "auto=li"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("Li では今の画像のしきい値が決まりません")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(CliTest, UnreadableInputOrUnwritableOutputExitsWithTwo) {
    const QString input = bmpFile("in.bmp", test::solid(2, 2, 0, 0, 0));
    // The error names the missing input's path, and no output appears.
    const Result missing = cli({"run", dir.file("none.bmp"), "-o", dir.file("out.bmp")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(dir.file("none.bmp")));
    EXPECT_FALSE(QFile::exists(dir.file("out.bmp")));

    // The folder in this output path does not exist, so the output cannot be created, and the
    // message names the path.
    const QString target = dir.file("no-folder/out.bmp");
    const Result unwritable = cli({"run", input, "-o", target});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_TRUE(unwritable.err.contains(
        QStringLiteral("ファイル %1 を作成できません（フォルダがありません）").arg(target)));

    EXPECT_EQ(cli({"histogram", dir.file("none.jpg")}).status, 2);
}

// An 8-bit grayscale BMP brings a warning on standard error, but the run goes on with status 0.
// Level 90 is above 89, so the first output byte is 255.
TEST_F(CliTest, TheNot24BitWarningDoesNotStopARun) {
    QImage gray(3, 2, QImage::Format_Grayscale8);
    gray.fill(90);
    const QString input = dir.file("gray.bmp");
    ASSERT_TRUE(gray.save(input, "BMP"));
    const QString output = dir.file("out.bmp");
    const Result r = cli({"run", input, "-o", output, "threshold=89"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("画像が24ビットマップ形式ではありません"));
    EXPECT_EQ(read(output).row(0)[0], 255);
}

TEST_F(CliTest, HistogramPrintsEveryLevel) {
    // The five remaining white pixels must all be counted at level 255.
    Bitmap image = test::solid(3, 2, 255, 255, 255);
    test::setPixel(image, 0, 0, 255, 0, 0); // level 76
    const Result r = cli({"histogram", bmpFile("in.bmp", image)});
    EXPECT_EQ(r.status, 0);
    // SkipEmptyParts drops the empty piece after the final newline, so exactly 256 lines are left,
    // one for each level from 0 to 255.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 256);
    EXPECT_EQ(lines[0], "0 0");
    EXPECT_EQ(lines[76], "76 1");
    EXPECT_EQ(lines[255], "255 5");
}

TEST_F(CliTest, BatchWritesBesideTheFilesAndReportsTheUnread) {
    const QStringList files = {bmpFile("a.bmp", test::solid(2, 2, 10, 10, 10)),
                               dir.file("missing.bmp"),
                               bmpFile("c.bmp", test::solid(2, 2, 30, 30, 30))};
    // Outputs are written beside the inputs, named by each file's index in the argument list. The
    // missing file at index 1 leaves a gap between 明度0 and 明度2, and it makes the status 1 while
    // the others are still written.
    const Result r = cli(QStringList{"batch", "gray"} + files);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.file("明度0.bmp") + '\n' + dir.file("明度2.bmp") + '\n');
    EXPECT_TRUE(r.err.contains(dir.file("missing.bmp")));
    EXPECT_EQ(read(dir.file("明度2.bmp")).row(0)[0], 30);

    const Result ok = cli({"batch", "thinning", files[0]});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, dir.file("細線化0.bmp") + '\n');
}

TEST_F(CliTest, BatchOnSeveralJobsWritesWhatOneJobWritesAndPrintsInFileOrder) {
    QStringList files;
    // The six pictures differ in size and content, so an output landing under the wrong index
    // would change the bytes.
    for (std::uint32_t i = 0; i < 6; ++i)
        files << bmpFile(QStringLiteral("in%1.bmp").arg(i), test::randomPicture(20 - i, 7 + i, i));
    // With the missing file at index 2, outputs are expected at indices 0, 1 and 3 to 6.
    files.insert(2, dir.file("missing.bmp"));
    std::vector<QByteArray> outputs[2];
    QString printed[2];
    const char* jobs[] = {"1", "3"};
    // Each run's outputs are collected as bytes, with an empty array for an absent file, then
    // removed, so the second run starts from a clean folder. Three jobs must give the same bytes
    // and the same file-ordered printout as one job.
    for (int run = 0; run < 2; ++run) {
        const Result r = cli(QStringList{"batch", "--jobs", jobs[run], "otsu"} + files);
        EXPECT_EQ(r.status, 1) << run;
        printed[run] = r.out;
        for (int i = 0; i < files.size(); ++i) {
            const QString name = dir.file(QStringLiteral("二値%1.bmp").arg(i));
            outputs[run].push_back(QFile::exists(name) ? test::readFile(name) : QByteArray());
            QFile::remove(name);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(printed[0], printed[1]);
    QString expected;
    for (int i : {0, 1, 3, 4, 5, 6})
        expected += dir.file(QStringLiteral("二値%1.bmp").arg(i)) + '\n';
    EXPECT_EQ(printed[0], expected);

    // Zero, a non-number and a negative count are each a status 2 error that names --jobs.
    for (const char* bad : {"0", "x", "-2"}) {
        const Result r = cli({"batch", "--jobs", bad, "gray", files[0]});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.err.contains("--jobs")) << bad;
    }
}

// Options stand anywhere before a "--", as GNU tools take them; after it
// every word is a file.
TEST_F(CliTest, OptionsAreTakenAnywhereBeforeADoubleDash) {
    const Bitmap picture = test::solid(3, 2, 40, 90, 200);
    const QString a = bmpFile("a.bmp", picture);
    // A name starting with '-' can only be given as a file after "--".
    const QString dash = bmpFile("-b.bmp", picture);
    const QStringList forms[] = {
        {"batch", "gray", "--jobs", "2", a, "--", dash},
        {"batch", "--jobs=1", "gray", a, "--", dash},
        {"batch", "gray", a, "--jobs", "1", "--", dash},
    };
    // In each form, the file before "--" is index 0 and the one after is index 1.
    for (const QStringList& args : forms) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QFile::remove(dir.file("明度0.bmp"));
        QFile::remove(dir.file("明度1.bmp"));
        const Result r = cli(args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, dir.file("明度0.bmp") + '\n' + dir.file("明度1.bmp") + '\n');
    }

    // For run, -o may come before "--", and the first word after it is the input, followed by the
    // steps.
    const Result run = cli({"run", "-o", dir.file("out.bmp"), "--", dash, "gray-weighted"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.file("out.bmp")));

    // These are an unknown or misspelt option, --jobs given to run, --jobs with no value and -o
    // given twice. Each fails before anything is written.
    const struct {
        QStringList args;
        const char* says;
    } mistakes[] = {
        {{"batch", "gray", "--job", "2", a}, "知らないオプションです: --job"},
        {{"batch", "gray", a, "-x"}, "知らないオプションです: -x"},
        {{"run", a, "-o", dir.file("o.bmp"), "--jobs=2"}, "知らないオプションです: --jobs=2"},
        {{"histogram", "--all", a}, "知らないオプションです: --all"},
        {{"batch", "gray", a, "--jobs"}, "--jobs の後に値が要ります"},
        {{"run", a, "-o", dir.file("o.bmp"), "-o", dir.file("p.bmp")},
         "-o は一度だけ指定してください"},
    };
    for (const auto& m : mistakes) {
        const Result r = cli(m.args);
        EXPECT_EQ(r.status, 2) << m.says;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("vistrel-cli: ") + QString::fromUtf8(m.says)))
            << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("o.bmp")));
    EXPECT_FALSE(QFile::exists(dir.file("p.bmp")));

    // --help anywhere on the line prints the general usage and exits with 0.
    const Result help = cli({"batch", "gray", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("vistrel-cli run 入力ファイル -o 出力ファイル"));
}

// Neither FOLDER nor FOLDER.bmp beside it: a folder is no output name.
TEST_F(CliTest, AnOutputThatIsAFolderIsRefusedAndNothingIsWritten) {
    const QString input = bmpFile("in.bmp", test::solid(2, 2, 0, 0, 0));
    // A folder named like a file with an extension is refused too, not only a name without one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("shot.png"));
    for (const char* name : {"out", "shot.png"}) {
        const QString target = dir.file(QString::fromLatin1(name));
        const Result r = cli({"run", input, "-o", target});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(r.err.contains(QStringLiteral("%1 はフォルダです").arg(target)))
            << r.err.toStdString();
    }
    // Only the input remains, so neither the folder names nor their .bmp forms were written as
    // files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"in.bmp"});
}

// Each output of a batch of steps is what run writes for its file.
TEST_F(CliTest, BatchOfStepsWritesWhatRunWritesForEachFile) {
    QStringList files;
    for (std::uint32_t i = 0; i < 4; ++i)
        files << bmpFile(QStringLiteral("in%1.bmp").arg(i), test::randomPicture(30 + i, 20, i));
    // An 8-bit grayscale file is included, whose warning must not change the batch's result.
    QImage gray(12, 9, QImage::Format_Grayscale8);
    gray.fill(90);
    ASSERT_TRUE(gray.save(dir.file("gray.bmp"), "BMP"));
    files << dir.file("gray.bmp");
    // The file order becomes in0, in1, missing, in2, in3, gray, and outputs are numbered by these
    // positions.
    files.insert(2, dir.file("missing.bmp"));
    const QStringList steps = {"gray-weighted", "threshold=120", "revert",
                               "gray-average",  "otsu",          "thinning"};
    // Each file is run on its own first, with its return ignored. The bytes it writes, or an empty
    // array when it writes none, are what the batch must reproduce under 手順<index>.bmp.
    QList<QByteArray> expected;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString single = dir.file(QStringLiteral("single%1.bmp").arg(i));
        cli(QStringList{"run", files[i], "-o", single} + steps);
        expected << (QFile::exists(single) ? test::readFile(single) : QByteArray());
    }
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        // The steps come first, then "--", then the files.
        const Result r =
            cli(QStringList{"batch", "--jobs", jobs, "steps"} + steps + QStringList{"--"} + files);
        EXPECT_EQ(r.status, 1); // the missing file
        EXPECT_TRUE(r.err.contains(dir.file("missing.bmp"))) << r.err.toStdString();
        QString printed;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString output = dir.file(QStringLiteral("手順%1.bmp").arg(i));
            EXPECT_EQ(QFile::exists(output) ? test::readFile(output) : QByteArray(), expected[i])
                << i;
            // Only the outputs that exist are expected in the printout, in file order, whatever
            // the number of jobs.
            if (QFile::exists(output))
                printed += output + '\n';
            QFile::remove(output);
        }
        EXPECT_EQ(r.out, printed);
    }

    // 判別分析法 before any gray conversion is refused, as run refuses it.
    const Result refused = cli({"batch", "steps", "otsu", "--", files[0]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("先に明度画像変換を実行してください"));
    const Result unknown = cli({"batch", "steps", "sharpen", "--", files[0]});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains("知らない処理です: sharpen"));
    // Without "--" the steps cannot be told from the files, which is a usage error.
    EXPECT_EQ(cli({"batch", "steps", "otsu", files[0]}).status, 2); // no --
    EXPECT_FALSE(QFile::exists(dir.file("手順0.bmp")));
}

// More lanes than twice the cores only fill the memory: a larger --jobs is
// said on standard error and the batch runs with the cap.
TEST_F(CliTest, JobsAreCappedAtTwiceTheCores) {
    const QString file = bmpFile("a.bmp", test::solid(2, 2, 10, 10, 10));
    // The test derives the expected cap as twice QThread::idealThreadCount(), which is the value
    // the message must report.
    const int cap = QThread::idealThreadCount() * 2;
    const Result capped = cli({"batch", "--jobs", "100000", "gray", file});
    EXPECT_EQ(capped.status, 0);
    EXPECT_EQ(capped.out, dir.file("明度0.bmp") + '\n');
    EXPECT_EQ(
        capped.err,
        QStringLiteral("vistrel-cli: --jobs 100000 は多すぎるため、コア数の 2 倍の %1 にします\n")
            .arg(cap));
    // The "--jobs=N" form is capped too, and the English message keeps the number but no Japanese
    // text.
    const Result english =
        cli({"batch", "--jobs=100000", "steps", "gray-weighted", "--", file}, QStringLiteral("en"));
    EXPECT_EQ(english.status, 0);
    EXPECT_TRUE(english.err.contains(QStringLiteral("--jobs 100000"))) << english.err.toStdString();
    EXPECT_FALSE(english.err.contains(QStringLiteral("コア"))) << english.err.toStdString();

    // A count equal to the cap is taken silently.
    const Result atTheCap = cli({"batch", "--jobs", QString::number(cap), "gray", file});
    EXPECT_EQ(atTheCap.status, 0);
    EXPECT_EQ(atTheCap.err, QString());
}

// A name ending in '/' names a folder, existing or not; NAME/.bmp is never
// written in its place.
TEST_F(CliTest, AnOutputEndingInASlashIsRefusedAndNothingIsWritten) {
    const QString input = bmpFile("in.bmp", test::solid(2, 2, 0, 0, 0));
    ASSERT_TRUE(QDir(dir.path()).mkdir("w"));
    // The names include a slash after an existing folder, a missing folder and a name with an
    // extension.
    for (const char* name : {"w/new.bmp/", "w/", "new/", "w/new/", "new.png/"}) {
        SCOPED_TRACE(name);
        const QString target = dir.file(QString::fromLatin1(name));
        const Result r = cli({"run", input, "-o", target, "gray-weighted"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("%1 はフォルダの名前です").arg(target)))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Walks every entry, hidden ones and subfolders included, to prove that only the input and the
    // empty folder w remain.
    QStringList everything;
    for (QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        everything << QDir(dir.path()).relativeFilePath(it.next());
    everything.sort();
    EXPECT_EQ(everything, (QStringList{"in.bmp", "w"}));
}

// vistrel-cli with arguments of raw bytes, as a shell passes them; standard
// output and error are kept in files beside the tool's folder.
Result cliWithBytes(const std::vector<QByteArray>& args, const QString& folder) {
    // encodeName gives the path in the local 8-bit encoding that the system calls take.
    const QByteArray tool = QFile::encodeName(QStringLiteral(VISTREL_CLI));
    // posix_spawn takes non-const char pointers, hence the casts. The byte arrays behind them live
    // until the call returns.
    std::vector<char*> argv{const_cast<char*>(tool.constData())};
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    // Drops every LANGUAGE entry, the first 9 characters being "LANGUAGE=", then adds LANGUAGE=ja,
    // so the child sees exactly one value.
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "LANGUAGE=", 9) != 0)
            variables.emplace_back(*variable);
    }
    variables.emplace_back("LANGUAGE=ja");
    std::vector<char*> envp;
    // envp points into variables, which must stay alive and unchanged until posix_spawn returns.
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // The child's standard output and error go to files named out and err in the given folder.
    // O_TRUNC empties them on every call, so each result holds only its own run.
    const QByteArray out = QFile::encodeName(folder + QStringLiteral("/out"));
    const QByteArray err = QFile::encodeName(folder + QStringLiteral("/err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns an error number
    // instead of setting errno, which is why strerror takes its result.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    int status = 0;
    // Waiting for the child ensures both stream files are complete before they are read.
    if (spawned == 0)
        waitpid(pid, &status, 0);
    // A child killed by a signal maps to -1. Both stream files are decoded as UTF-8.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            QString::fromUtf8(test::readFile(QFile::decodeName(out))),
            QString::fromUtf8(test::readFile(QFile::decodeName(err)))};
}

// Every name in a folder, as raw bytes.
std::vector<QByteArray> namesIn(const QByteArray& folder) {
    std::vector<QByteArray> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* entries = opendir(folder.constData())) {
        while (const dirent* entry = readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(entries);
    }
    // Sorting makes the listing independent of readdir's order, so two listings can be compared
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A name that is not UTF-8 (a Shift_JIS name from a Windows archive) would
// come back from Qt as another name: it is refused, naming it with the
// bytes escaped, and no file is written under any name.
TEST_F(CliTest, ANameThatIsNotUtf8IsRefusedAndNothingIsWritten) {
    // The stream files go to a separate folder, so they never change the listing of dir that is
    // compared below.
    test::TempDir streams;
    const QByteArray folder = QFile::encodeName(dir.path());
    writeBmp(test::solid(2, 2, 9, 9, 9), dir.file("in.bmp"));
    const QByteArray input = folder + "/in.bmp";
    const QByteArray strange = folder + "/in\xff.bmp";
    // A hard link gives the valid input a second name holding a 0xff byte, which is not valid
    // UTF-8.
    ASSERT_EQ(::link(input.constData(), strange.constData()), 0);
    const std::vector<QByteArray> before = namesIn(folder);

    // shown is the escaped form the message must contain. Each byte that is not valid UTF-8
    // appears as a backslash and three octal digits, 0xff as \377, while ASCII bytes such as t, @
    // and C stay as they are. The cases cover a strange input for run, a strange output, and a
    // strange name among a batch's files.
    const struct {
        std::vector<QByteArray> args;
        const char* shown;
    } cases[] = {
        {{"run", strange, "-o", folder + "/o.bmp"}, "/in\\377.bmp"},
        {{"run", input, "-o", folder + "/o\xff.bmp", "gray-weighted"}, "/o\\377.bmp"},
        {{"run", input, "-o",
          folder + "/\x83t\x83@\x83"
                   "C\x83\x8b.bmp"},
         "/\\203t\\203@\\203C\\203\\213.bmp"},
        {{"batch", "gray", input, strange}, "/in\\377.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const Result r = cliWithBytes(c.args, streams.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("vistrel-cli: ")));
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.shown))) << r.err.toStdString();
        // Besides status 2, an empty standard output and the prefix, the folder must list exactly
        // the names it had before.
        EXPECT_EQ(namesIn(folder), before);
    }
}

TEST_F(CliTest, BatchThatWouldReplaceAChosenFileWritesNothing) {
    // The second input is itself named 明度1.bmp, the name the batch would give that input's own
    // output.
    const QString chosen = bmpFile("明度1.bmp", test::solid(2, 2, 10, 10, 10));
    const QByteArray before = test::readFile(chosen);
    const Result r = cli({"batch", "gray", bmpFile("a.bmp", test::solid(1, 1, 5, 5, 5)), chosen});
    // The whole batch is refused before anything is written, so the input keeps its bytes and
    // 明度0.bmp for the first file never appears.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(chosen)) << r.err.toStdString();
    EXPECT_EQ(test::readFile(chosen), before);
    EXPECT_FALSE(QFile::exists(dir.file("明度0.bmp")));
}

// Another batch writing the folder holds an advisory lock on it: a batch
// into that folder says so and exits with 2, writing nothing.
TEST_F(CliTest, BatchIntoAFolderAnotherBatchWritesExitsWithTwo) {
    const QString file = bmpFile("a.bmp", test::solid(2, 2, 10, 10, 10));
    // The test opens the folder and takes an exclusive, non-blocking flock on it. The assertions
    // make sure the lock is held before either batch command runs.
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    const QStringList commands[] = {{"batch", "gray", file},
                                    {"batch", "steps", "gray-weighted", "--", file}};
    for (const QStringList& command : commands) {
        const Result r = cli(command);
        EXPECT_EQ(r.status, 2) << command.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.toStdString(),
                  QStringLiteral("vistrel-cli: フォルダ %1 には別の一括処理が書き込んでいます。"
                                 "一括処理を中止しました\n")
                      .arg(dir.path())
                      .toStdString());
    }
    // No output and no hidden file are left beside the input.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bmp"});
    ::close(folder);
    // Once the descriptor is closed and the lock released, the same batch succeeds.
    EXPECT_EQ(cli({"batch", "gray", file}).status, 0);
}

} // namespace
} // namespace vistrel
