#include "image/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "image/image_file.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Everything in the folder, hidden names included.
QStringList entriesOf(const test::TempDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

std::string messageOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return "no error";
}

QRegularExpression temporaryPattern(const QString& name, qint64 pid) {
    return QRegularExpression(QStringLiteral("^\\.%1\\.vistrel-%2-[A-Za-z0-9]{6}$")
                                  .arg(QRegularExpression::escape(name))
                                  .arg(pid));
}

// Leaves no fault armed for the next test, whatever this one did.
class AtomicFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (WriteStep step :
             {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::SyncFolder})
            failNextWriteStep(step, 0);
        setBeforeReplaceHook(nullptr);
    }
    test::TempDir dir;
};

TEST(DescribeWriteError, NamesTheCommonCausesInJapanese) {
    const struct {
        int error;
        const char* cause;
    } cases[] = {
        {ENOSPC, "ディスクの空きが足りません"},
        {EDQUOT, "ディスクの空きが足りません"},
        {EROFS, "読み取り専用です"},
        {EACCES, "書き込みの許可がありません"},
        {EPERM, "書き込みの許可がありません"},
        {ENOENT, "フォルダがありません"},
        {ENOTDIR, "フォルダがありません"},
        {EISDIR, "フォルダです"},
        {EFBIG, "ファイルが大きすぎます"},
        {EIO, std::strerror(EIO)}, // any other: the system's own words
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeWriteError(c.error).toStdString(), c.cause) << c.error;
}

TEST_F(AtomicFileTest, WritesWherePosSaysAndAppearsOnlyWhenCommitted) {
    const QString path = dir.file("out.bin");
    AtomicFile file(path);
    ASSERT_EQ(file.write("abcdef"), 6);
    ASSERT_TRUE(file.seek(2));
    ASSERT_EQ(file.write("XY"), 2);
    EXPECT_EQ(file.size(), 6);
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.readAll(), "abXYef");
    EXPECT_TRUE(entriesOf(dir).isEmpty());

    file.commit();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(test::readFile(path), "abXYef");
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bin"});
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(AtomicFileTest, ReplacingKeepsTheOldPermissionsAndTheLinkToIt) {
    const QString real = dir.file("real.bmp");
    const QString link = dir.file("link.bmp");
    test::writeFile(real, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));

    const Bitmap bitmap = test::randomPicture(3, 2, 1);
    writeImage(bitmap, link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::readFile(real), encodeBmp(bitmap));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesOf(dir), QStringList({"link.bmp", "real.bmp"}));
}

TEST_F(AtomicFileTest, AFolderInThePlaceOfTheFileIsRefusedBeforeWriting) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("out.bmp"));
    const QString path = dir.file("out.bmp");
    EXPECT_EQ(
        messageOf([&] { writeImage(test::randomPicture(2, 2, 1), path); }),
        QStringLiteral("ファイル %1 を作成できません（フォルダです）").arg(path).toStdString());
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bmp"});
}

// Each fault as the system would give it, at the step where it comes; the old
// file and the folder stay as they were, and the next write works.
TEST_F(AtomicFileTest, AFailureNamesItsCauseAndLeavesTheOldFileAlone) {
    const struct {
        const char* file;
        WriteStep step;
        int error;
        bool named; // the file system has no unnamed files
        const char* message;
    } cases[] = {
        {"out.bmp", WriteStep::Create, ENOSPC, false,
         "を作成できません（ディスクの空きが足りません）"},
        {"out.bmp", WriteStep::Create, EROFS, false, "を作成できません（読み取り専用です）"},
        {"out.bmp", WriteStep::Create, EACCES, false,
         "を作成できません（書き込みの許可がありません）"},
        {"out.bmp", WriteStep::Create, ENOENT, false, "を作成できません（フォルダがありません）"},
        {"out.bmp", WriteStep::Write, ENOSPC, false,
         "に書き込めません（ディスクの空きが足りません）"},
        {"out.bmp", WriteStep::Write, EROFS, true, "に書き込めません（読み取り専用です）"},
        {"out.png", WriteStep::Write, ENOSPC, false,
         "に書き込めません（ディスクの空きが足りません）"},
        {"out.tif", WriteStep::Write, EDQUOT, false,
         "に書き込めません（ディスクの空きが足りません）"},
        {"out.jpg", WriteStep::Write, EACCES, true,
         "に書き込めません（書き込みの許可がありません）"},
        {"out.bmp", WriteStep::Sync, ENOSPC, false,
         "に書き込めません（ディスクの空きが足りません）"},
        {"out.bmp", WriteStep::Sync, ENOSPC, true,
         "に書き込めません（ディスクの空きが足りません）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(static_cast<int>(c.step)) + " " +
                     std::strerror(c.error) + (c.named ? " named" : ""));
        test::TempDir folder;
        const QString path = folder.file(QString::fromUtf8(c.file));
        test::writeFile(path, "old");
        if (c.named)
            failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
        failNextWriteStep(c.step, c.error);
        const Bitmap bitmap = test::randomPicture(40, 30, 2);
        EXPECT_EQ(messageOf([&] { writeImage(bitmap, path); }),
                  (QStringLiteral("ファイル %1 ").arg(path) + QString::fromUtf8(c.message))
                      .toStdString());
        EXPECT_EQ(test::readFile(path), "old");
        EXPECT_EQ(entriesOf(folder), QStringList{QString::fromUtf8(c.file)});

        writeImage(bitmap, path);
        EXPECT_TRUE(readImage(path).ok());
    }
}

TEST_F(AtomicFileTest, WithoutUnnamedFilesTheNewFileHidesUnderATemporaryName) {
    const QString path = dir.file("out.bmp");
    const QRegularExpression pattern = temporaryPattern("out.bmp", ::getpid());
    for (const bool commit : {false, true}) {
        failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
        AtomicFile file(path);
        ASSERT_EQ(file.write("new"), 3);
        const QStringList entries = entriesOf(dir);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(pattern.match(entries[0]).hasMatch()) << entries[0].toStdString();
        if (commit)
            file.commit();
        else
            file.close();
        EXPECT_EQ(entriesOf(dir), commit ? QStringList{"out.bmp"} : QStringList{});
    }
    EXPECT_EQ(test::readFile(path), "new");
}

TEST_F(AtomicFileTest, ATemporaryNameStaysWithin255BytesAndWholeCharacters) {
    EXPECT_TRUE(temporaryPattern("out.bmp", 4321)
                    .match(QString::fromUtf8(temporaryNameOf("out.bmp", 4321)))
                    .hasMatch());

    // Names too long to keep whole, with 0, 1 or 2 ASCII letters before
    // 3-byte characters, so the cut falls on each byte of a character.
    for (const int ascii : {0, 1, 2}) {
        const QString name = QString(ascii, u'a') + QString(80, QChar(0x65E5)) + ".bmp";
        const QByteArray temporary = temporaryNameOf(name.toUtf8(), 2147483647);
        EXPECT_LE(temporary.size(), 255);
        EXPECT_GE(temporary.size(), 253);
        const QString decoded = QString::fromUtf8(temporary);
        EXPECT_EQ(decoded.toUtf8(), temporary); // no character cut in two
        EXPECT_TRUE(decoded.startsWith(u'.'));
        EXPECT_TRUE(name.startsWith(decoded.section(QStringLiteral(".vistrel-"), 0, 0).mid(1)));
    }

    // The longest name a file may have is really written through its
    // temporary name.
    const QString longName = QString(83, QChar(0x65E5)) + QStringLiteral(".bmp");
    failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
    writeImage(test::randomPicture(2, 2, 3), dir.file(longName));
    EXPECT_EQ(entriesOf(dir), QStringList{longName});
}

void killSelf() {
    ::kill(::getpid(), SIGKILL);
}

// A kill after the new file got its temporary name and before it replaced the
// old one leaves that name behind; the next write of the same output clears
// it, and only it.
TEST_F(AtomicFileTest, TheNextWriteRemovesWhatAKilledWriteLeftAndNothingElse) {
    const QString path = dir.file("out.bmp");
    const Bitmap old = test::randomPicture(4, 3, 4);
    writeBmp(old, path);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        setBeforeReplaceHook(killSelf);
        try {
            writeBmp(test::randomPicture(5, 5, 5), path);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(test::readFile(path), encodeBmp(old));
    QStringList entries = entriesOf(dir);
    entries.removeOne("out.bmp");
    ASSERT_EQ(entries.size(), 1);
    const QString leftover = entries[0];
    EXPECT_TRUE(temporaryPattern("out.bmp", child).match(leftover).hasMatch())
        << leftover.toStdString();

    const QString dead = QString::number(child);
    const QString self = QString::number(::getpid());
    const QString parent = QString::number(::getppid());
    const QStringList lookAlikes = {
        ".out.bmp.other",
        "out.bmp.ABC123",
        ".out.bmp.vistrel-" + self + "-ABC123",   // its maker still runs
        ".out.bmp.vistrel-" + parent + "-ABC123", // its maker still runs
        ".other.bmp.vistrel-" + dead + "-ABC123", // another output's
        ".out.bmp.vistrel-" + dead + "-ABC12",
        ".out.bmp.vistrel-0" + dead + "-ABC123",
        ".out.bmp.vistrel-" + dead + "-ABC123.bmp",
        "out.bmp.vistrel-" + dead + "-ABC123",
    };
    for (const QString& name : lookAlikes)
        test::writeFile(dir.file(name), "not ours");
    const QString folderLike = ".out.bmp.vistrel-" + dead + "-DIR123";
    ASSERT_TRUE(QDir(dir.path()).mkdir(folderLike));

    const Bitmap next = test::randomPicture(6, 2, 6);
    writeBmp(next, path);
    EXPECT_EQ(test::readFile(path), encodeBmp(next));
    QStringList expected = lookAlikes;
    expected << "out.bmp" << folderLike;
    expected.sort();
    EXPECT_EQ(entriesOf(dir), expected);
}

// A batch leaves each folder's sync to one syncFolderOf at its end.
TEST_F(AtomicFileTest, ACommitSyncsTheFolderUnlessToldToLeaveItForLater) {
    const QString path = dir.file("out.bmp");
    const QString failed =
        QStringLiteral("ファイル %1 に書き込めません（ディスクの空きが足りません）").arg(path);

    failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
    const Bitmap later = test::randomPicture(3, 3, 7);
    writeImageUncommitted(later, path).commit(FolderSync::Later);
    EXPECT_EQ(test::readFile(path), encodeBmp(later));
    EXPECT_EQ(messageOf([&] { syncFolderOf(path); }), failed.toStdString());
    syncFolderOf(path);

    failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
    const Bitmap now = test::randomPicture(2, 3, 8);
    EXPECT_EQ(messageOf([&] { writeImage(now, path); }), failed.toStdString());
    // The file is in place; only its name's way to the disk is in doubt.
    EXPECT_EQ(test::readFile(path), encodeBmp(now));
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bmp"});
}

} // namespace
} // namespace vistrel
