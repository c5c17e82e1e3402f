/*
 * Tests writeFileTable and runFileTable, which read a list of picture files, turn each picture
 * into rows through a function the caller passes, and hand each file's outcome back in file order.
 * TellingHost records, in order, what a run reports to its host: the start of the batch, then
 * progress around each file. It can raise a cancel flag once a given count of files is done, so a
 * test can check that a cancel starts no further file. The fixture writes three small BMPs and a
 * rows function that returns "row\n" for any picture. Each table line is the file's path, a comma,
 * then its rows. Other tests vary the job count to show that order and a thrown write do not
 * depend on how many files run at once.
 */
#include "commands/file_table.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "image/image_file.h"
#include "ops/binary.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// What a run tells its host, in order; asked to, it cancels the run once
// `cancelAt` files are done.
struct TellingHost : WorkbenchHost {
    void inform(Notice, const QString& text) override { told << QStringLiteral("said ") + text; }
    bool showsPictures() const override { return false; }
    void batchStarted(const QStringList& files) override {
        told << QStringLiteral("started %1").arg(files.size());
    }
    void batchProgress(int done, int total, const QString& current) override {
        // right(5) keeps only the name's tail, e.g. "0.bmp" from ".../f0.bmp", so the expected
        // strings do not depend on the temporary directory.
        told << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(current.right(5));
        // The flag is raised from inside the progress report, so the run sees it while it is still
        // going.
        if (cancel && done == cancelAt)
            *cancel = true;
    }

    QStringList told;
    std::atomic<bool>* cancel = nullptr;
    // -1 matches no done count, so a host without a cancel setting never cancels.
    int cancelAt = -1;
};

class FileTableTest : public ::testing::Test {
protected:
    FileTableTest() {
        for (int i = 0; i < 3; ++i) {
            files << dir.file(QStringLiteral("f%1.bmp").arg(i));
            // Each file holds a two-pixel picture made from the pattern "#.".
            writeBmp(test::picture({"#."}), files.back());
        }
    }

    QByteArray run(TellingHost& host, const std::atomic<bool>* cancel) {
        QByteArray table;
        const auto rowsOf = [](const Bitmap&, Cores, QString&) -> std::optional<QByteArray> {
            return QByteArray("row\n");
        };
        writeFileTable(
            host, {}, files, 1, rowsOf, [&](const QByteArray& bytes) { table += bytes; }, cancel);
        return table;
    }

    test::TempDir dir;
    QStringList files;
};

TEST_F(FileTableTest, TheHostHearsEachFileStartAndFinishInTurn) {
    TellingHost host;
    EXPECT_EQ(run(host, nullptr), files[0].toUtf8() + ",row\n" + files[1].toUtf8() + ",row\n" +
                                      files[2].toUtf8() + ",row\n");
    // Each file is reported twice: before it runs with the count done so far, and after it runs
    // with the count including it, e.g. "0/3 0.bmp" then "1/3 0.bmp".
    EXPECT_EQ(host.told, QStringList({"started 3", "0/3 0.bmp", "1/3 0.bmp", "1/3 1.bmp",
                                      "2/3 1.bmp", "2/3 2.bmp", "3/3 2.bmp"}));
}

TEST_F(FileTableTest, ACancelStartsNoFurtherFile) {
    const struct {
        int cancelAt;
        int rows;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        std::atomic<bool> cancel = false;
        TellingHost host;
        host.cancel = &cancel;
        host.cancelAt = c.cancelAt;
        EXPECT_EQ(run(host, &cancel).count('\n'), c.rows) << c.cancelAt;
    }
}

// What the workbenches said, which the run itself never passes on.
struct SayingHost : WorkbenchHost {
    void inform(Notice, const QString& text) override { messages << text; }
    bool showsPictures() const override { return false; }

    QStringList messages;
};

// Outcomes come in file order, however many files run at once, each file's
// rows those of the picture its steps made.
TEST(FileTable, OutcomesComeInFileOrderWhateverTheJobs) {
    test::TempDir dir;
    QStringList files;
    // Seven files: f3 holds the one-pixel picture "5", f5 is never written so it cannot be read,
    // and every other fi is a solid picture of width i+1.
    for (int i = 0; i < 7; ++i) {
        const QString file = dir.file(QStringLiteral("f%1.bmp").arg(i));
        if (i == 3)
            writeImage(test::picture({"5"}), file);
        else if (i != 5)
            writeImage(test::solid(static_cast<std::uint32_t>(i + 1), 1, 0, 0, 0), file);
        files << file;
    }
    const RowsOfPicture widthOf = [](const Bitmap& picture, Cores,
                                     QString& why) -> std::optional<QByteArray> {
        // A non-binary picture is refused; the text set in why comes back as the outcome's
        // refusal.
        if (!binary::isBinary(picture)) {
            why = QStringLiteral("no");
            return std::nullopt;
        }
        return QByteArray::number(picture.width()) + '\n';
    };
    // 16 jobs is more than there are files.
    for (const int jobs : {1, 3, 16}) {
        SayingHost host;
        std::vector<qsizetype> order;
        std::vector<FileRows::Status> statuses;
        QStringList widths;
        QStringList refusals;
        QStringList unread;
        const qsizetype leftOut =
            runFileTable(host, {}, files, jobs, widthOf, [&](qsizetype i, FileRows& outcome) {
                order.push_back(i);
                statuses.push_back(outcome.status);
                widths << QString::fromUtf8(outcome.lines).split(u'\n', Qt::SkipEmptyParts);
                refusals << outcome.refusal;
                for (const Said& said : outcome.opening)
                    unread << said.text;
            });
        using S = FileRows::Status;
        EXPECT_EQ(order, (std::vector<qsizetype>{0, 1, 2, 3, 4, 5, 6})) << jobs;
        EXPECT_EQ(statuses, (std::vector<S>{S::Rows, S::Rows, S::Rows, S::PictureRefused, S::Rows,
                                            S::Unread, S::Rows}));
        EXPECT_EQ(widths, (QStringList{"1", "2", "3", "5", "7"}));
        EXPECT_EQ(refusals, (QStringList{"", "", "", "no", "", "", ""}));
        // Two files give no rows: f3, whose picture was refused, and f5, which could not be read.
        EXPECT_EQ(leftOut, 2);
        // A file not read is the caller's to name.
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(u'\n').toStdString();
        ASSERT_EQ(unread.size(), 1);
        // The message about the unread file is carried in the outcome's opening and names that
        // file's path.
        EXPECT_TRUE(unread[0].contains(files[5])) << unread[0].toStdString();
    }
}

// A file's turn that throws (a table whose disk is full) ends the run
// with that exception after the files before it, whatever the jobs.
TEST(FileTable, AWriteThatThrowsEndsTheRun) {
    test::TempDir dir;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << dir.file(QStringLiteral("f%1.bmp").arg(i));
        writeBmp(test::picture({"#."}), files.back());
    }
    const auto rowsOf = [](const Bitmap&, Cores, QString&) -> std::optional<QByteArray> {
        return QByteArray("row\n");
    };
    for (const int jobs : {1, 3}) {
        SayingHost host;
        QByteArray table;
        // The writer accepts only the first chunk and throws on any later one.
        const auto write = [&](const QByteArray& bytes) {
            if (!table.isEmpty())
                throw std::runtime_error("full");
            table += bytes;
        };
        EXPECT_THROW(writeFileTable(host, {}, files, jobs, rowsOf, write), std::runtime_error)
            << jobs;
        // With three jobs as with one, only f0's line lands, because the second write throws and
        // ends the run.
        EXPECT_EQ(table, files[0].toUtf8() + ",row\n") << jobs;
    }
}

} // namespace
} // namespace vistrel
