/*
 * Runs a GNU parallel command line through sh over a folder holding two BMPs, one with a space in
 * its name, and a JPEG. It then runs vistrel-cli on each photo by itself and requires each
 * parallel result to match that run byte for byte. The test is skipped when parallel is not on
 * PATH.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// The README's command for many files on one machine, word for word, run by
// the shell in a folder of photos (one name with a space, one JPEG): each
// result must be the file vistrel-cli writes for that photo alone.
TEST(ParallelTest, ManyFilesOnEveryCoreGiveWhatEachGivesAlone) {
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed";
    const test::TempDir dir;
    const QDir folder(dir.path());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("photos")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("results")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("alone")));
    writeBmp(test::randomPicture(24, 16, 1), dir.file(QStringLiteral("photos/beach.bmp")));
    writeBmp(test::randomPicture(17, 9, 2), dir.file(QStringLiteral("photos/old town.bmp")));
    test::writeFile(dir.file(QStringLiteral("photos/forest.jpg")),
                    test::jpegOf(test::randomPicture(20, 20, 3)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The CLI's own folder goes first on PATH so the shell finds vistrel-cli by name.
    environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(VISTREL_CLI)).path() +
                                                   QLatin1Char(':') +
                                                   environment.value(QStringLiteral("PATH")));
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(dir.path());
    // {} is each input path and {/.} its name without folder or extension, so photos/forest.jpg
    // becomes results/forest.bmp; --will-cite silences parallel's citation notice.
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("parallel --will-cite vistrel-cli run {} -o results/{/.}.bmp "
                                "gray-weighted otsu thinning ::: photos/*")});
    ASSERT_TRUE(shell.waitForFinished(120000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    const QStringList results = QDir(dir.file(QStringLiteral("results"))).entryList(QDir::Files);
    // There is one BMP per photo, the JPEG included; entryList returns the names sorted.
    EXPECT_EQ(results, QStringList({"beach.bmp", "forest.bmp", "old town.bmp"}));
    for (const QString& photo : QDir(dir.file(QStringLiteral("photos"))).entryList(QDir::Files)) {
        // completeBaseName drops only the last extension, so "old town.bmp" keeps its space in
        // both folders.
        const QString name = QFileInfo(photo).completeBaseName() + QStringLiteral(".bmp");
        const QString alone = dir.file(QStringLiteral("alone/") + name);
        QProcess cli;
        cli.start(QStringLiteral(VISTREL_CLI),
                  {QStringLiteral("run"), dir.file(QStringLiteral("photos/") + photo),
                   QStringLiteral("-o"), alone, QStringLiteral("gray-weighted"),
                   QStringLiteral("otsu"), QStringLiteral("thinning")});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << photo.toStdString();
        EXPECT_EQ(test::readFile(dir.file(QStringLiteral("results/") + name)),
                  test::readFile(alone))
            << name.toStdString();
    }
}

} // namespace
} // namespace vistrel
