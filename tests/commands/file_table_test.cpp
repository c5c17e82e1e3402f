#include "commands/file_table.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp.h"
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
        told << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(current.right(5));
        if (cancel && done == cancelAt)
            *cancel = true;
    }

    QStringList told;
    std::atomic<bool>* cancel = nullptr;
    int cancelAt = -1;
};

class FileTableTest : public ::testing::Test {
protected:
    FileTableTest() {
        for (int i = 0; i < 3; ++i) {
            files << dir.file(QStringLiteral("f%1.bmp").arg(i));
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

} // namespace
} // namespace vistrel
