/*
 * Tests the replacing writer: AtomicFile writes to a file that takes its final name only at
 * commit, and writeImage, writeBmp and syncFolderOf build on it. Faults are armed per step with
 * failNextWriteStep, and a hook can run before the replace; both are process-wide settings that
 * the fixture's TearDown disarms after each test. The tests cover permissions and links kept,
 * names that are not regular files, messages per errno, the named temporary used when unnamed
 * files fail, its length limit, and removal of temporaries left by killed writers.
 */
#include "image/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include <fcntl.h>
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
    // Hidden entries are included because temporaries begin with a dot; names are sorted so that
    // lists compare directly.
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

// Returns the message of a thrown Error, or "no error" if the call returns; any other exception
// passes through to the test.
std::string messageOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return "no error";
}

// Matches a temporary name: a dot, the escaped target name, ".vistrel-", the build's tag, the
// writer's PID and six letters or digits, anchored at both ends.
QRegularExpression temporaryPattern(const QString& name, qint64 pid) {
    return QRegularExpression(
        QStringLiteral("^\\.%1\\.vistrel-%2-%3-[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(name), QString::fromLatin1(temporaryNameTag()))
            .arg(pid));
}

// What is at path itself, a link not followed.
struct stat statusOf(const QString& path) {
    // lstat, so a link reports itself and a dangling link still succeeds.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The PID of a process that has come and gone.
pid_t deadPid() {
    // The child exits at once and waitpid reaps it, so the returned PID belongs to a process that
    // has already finished.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    EXPECT_NE(child, -1);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return child;
}

// Leaves no fault armed for the next test, whatever this one did.
class AtomicFileTest : public ::testing::Test {
protected:
    // Faults and the hook are process-wide; error 0 disarms each step, so a fault one test armed
    // but did not use cannot hit the next.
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
    // Common errno values map to fixed causes, several sharing one; any other falls back to
    // strerror.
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
    // Nothing, not even a hidden name, shows in the folder before commit, while the file already
    // reads back its own writes.
    EXPECT_TRUE(entriesOf(dir).isEmpty());

    file.commit();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(test::readFile(path), "abXYef");
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bin"});
    // umask can only be read by setting it, so it is set to 0 and at once restored; the new file's
    // mode is 0666 less the mask.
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
    // Writing through the link replaces the content of the file it points at, keeps that file's
    // 0640 mode and leaves the link a link, with no extra entry.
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
    // The refusal comes before anything is made, so the folder stays the only entry.
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bmp"});
}

TEST_F(AtomicFileTest, AReplacedFileKeepsOnlyItsPermissionBits) {
    const QString path = dir.file("out.bmp");
    test::writeFile(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 06755), 0);
    writeImage(test::randomPicture(2, 2, 1), path);
    // The setuid and setgid bits are dropped on replacement; only the 0755 permission bits carry
    // over.
    EXPECT_EQ(statusOf(path).st_mode & 07777, 0755u);
}

// Only a regular file, reached by a link or not, is replaced; anything else
// at the name is refused and left as it was, and nothing is created.
TEST_F(AtomicFileTest, ALinkLeadsOnlyToARegularFileThatExists) {
    const QString nowhere = QStringLiteral("を作成できません（リンク先がありません）");
    const QString notRegular = QStringLiteral("を作成できません（通常のファイルではありません）");
    const struct {
        const char* what;
        std::function<void(const QString& name, const test::TempDir& elsewhere)> make;
        QString message; // empty: written
    } cases[] = {
        {"a link into another folder",
         [](const QString& name, const test::TempDir& elsewhere) {
             test::writeFile(elsewhere.file("real.bmp"), "old");
             ASSERT_TRUE(QFile::link(elsewhere.file("real.bmp"), name));
         },
         {}},
        {"a link to a link",
         [](const QString& name, const test::TempDir& elsewhere) {
             test::writeFile(elsewhere.file("real.bmp"), "old");
             ASSERT_TRUE(QFile::link(elsewhere.file("real.bmp"), elsewhere.file("middle.bmp")));
             ASSERT_TRUE(QFile::link(elsewhere.file("middle.bmp"), name));
         },
         {}},
        {"a link that leads nowhere",
         [](const QString& name, const test::TempDir& elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere.file("real.bmp"), name));
         },
         nowhere},
        {"a link into a folder that is not there",
         [](const QString& name, const test::TempDir& elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere.file("gone/real.bmp"), name));
         },
         nowhere},
        {"a pipe",
         [](const QString& name, const test::TempDir&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
         },
         notRegular},
        {"a link to a pipe",
         [](const QString& name, const test::TempDir& elsewhere) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.file("pipe")).constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(elsewhere.file("pipe"), name));
         },
         notRegular},
        {"a link to /dev/null",
         [](const QString& name, const test::TempDir&) {
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), name));
         },
         notRegular},
        {"a link to a folder",
         [](const QString& name, const test::TempDir& elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere.path(), name));
         },
         QStringLiteral("を作成できません（フォルダです）")},
    };
    // /dev/null is read before and after, so its device number and inode show it was never
    // replaced.
    const struct stat null = statusOf(QStringLiteral("/dev/null"));
    ASSERT_TRUE(S_ISCHR(null.st_mode));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir here;
        test::TempDir elsewhere;
        const QString path = here.file("out.bmp");
        c.make(path, elsewhere);
        const QStringList before = entriesOf(elsewhere);
        // Whether the name was a link and what it reached are noted before the write, to check
        // afterwards that a refused write changed neither.
        const bool wasLink = QFileInfo(path).isSymLink();
        struct stat reached {};
        const bool reaches = ::stat(QFile::encodeName(path).constData(), &reached) == 0;
        const Bitmap bitmap = test::randomPicture(3, 2, 1);
        const std::string expected =
            c.message.isEmpty()
                ? "no error"
                : (QStringLiteral("ファイル %1 ").arg(path) + c.message).toStdString();
        EXPECT_EQ(messageOf([&] { writeImage(bitmap, path); }), expected);
        // In every case out.bmp stays the only entry here and the other folder keeps its entries,
        // so no temporary is left on either side.
        EXPECT_EQ(entriesOf(here), QStringList{"out.bmp"});
        EXPECT_EQ(entriesOf(elsewhere), before);
        EXPECT_EQ(QFileInfo(path).isSymLink(), wasLink);
        if (c.message.isEmpty()) {
            EXPECT_EQ(test::readFile(elsewhere.file("real.bmp")), encodeBmp(bitmap));
        } else if (reaches) {
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, reached.st_ino);
            EXPECT_EQ(after.st_mode, reached.st_mode);
        }
        if (c.message == nowhere) {
            // A dangling link also fails a later folder sync with the same missing-target cause,
            // reported as a write failure.
            EXPECT_EQ(
                messageOf([&] { syncFolderOf(path); }),
                (QStringLiteral("ファイル %1 に書き込めません（リンク先がありません）").arg(path))
                    .toStdString());
        }
    }
    const struct stat nullAfter = statusOf(QStringLiteral("/dev/null"));
    EXPECT_TRUE(S_ISCHR(nullAfter.st_mode));
    EXPECT_EQ(nullAfter.st_rdev, null.st_rdev);
    EXPECT_EQ(nullAfter.st_ino, null.st_ino);
}

// The kernel's rule against following another user's link in a sticky
// shared folder holds for our outputs as for any other program: such a link
// cannot make a save replace the file it points to.
TEST_F(AtomicFileTest, AnotherUsersLinkInASharedFolderIsRefusedWhenTheKernelSaysSo) {
    // Only root can give a link another owner with lchown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    const QByteArray rule = test::readFile(QStringLiteral("/proc/sys/fs/protected_symlinks"));
    // With the kernel protection off the link would be followed, so there is nothing to check.
    if (rule.trimmed().isEmpty() || rule.trimmed() == "0")
        GTEST_SKIP() << "fs.protected_symlinks is off";

    test::TempDir shared;
    // 01777 makes the folder world-writable and sticky, the case the kernel protection covers.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString important = dir.file("important.bmp");
    test::writeFile(important, "precious");
    const QString link = shared.file("result.bmp");
    ASSERT_TRUE(QFile::link(important, link));
    // The link now belongs to uid 65534 rather than the root caller, so the kernel refuses to
    // follow it.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

    EXPECT_EQ(messageOf([&] { writeImage(test::randomPicture(2, 2, 1), link); }),
              QStringLiteral("ファイル %1 を作成できません（書き込みの許可がありません）")
                  .arg(link)
                  .toStdString());
    EXPECT_EQ(test::readFile(important), "precious");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(entriesOf(shared), QStringList{"result.bmp"});
    EXPECT_EQ(entriesOf(dir), QStringList{"important.bmp"});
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
        // Failing Create with EOPNOTSUPP first sends the write down the named-temporary path, so
        // the next fault hits that path's step.
        if (c.named)
            failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
        failNextWriteStep(c.step, c.error);
        const Bitmap bitmap = test::randomPicture(40, 30, 2);
        EXPECT_EQ(messageOf([&] { writeImage(bitmap, path); }),
                  (QStringLiteral("ファイル %1 ").arg(path) + QString::fromUtf8(c.message))
                      .toStdString());
        // After each fault the old content is untouched and the folder holds only the original
        // name, so any temporary was removed.
        EXPECT_EQ(test::readFile(path), "old");
        EXPECT_EQ(entriesOf(folder), QStringList{QString::fromUtf8(c.file)});

        // The fault has been used up, so the same write now succeeds and reads back as a picture.
        writeImage(bitmap, path);
        EXPECT_TRUE(readImage(path).ok());
    }
}

TEST_F(AtomicFileTest, WithoutUnnamedFilesTheNewFileHidesUnderATemporaryName) {
    const QString path = dir.file("out.bmp");
    const QRegularExpression pattern = temporaryPattern("out.bmp", ::getpid());
    for (const bool commit : {false, true}) {
        // Armed again each round, since one Create uses the fault up.
        failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
        AtomicFile file(path);
        ASSERT_EQ(file.write("new"), 3);
        const QStringList entries = entriesOf(dir);
        ASSERT_EQ(entries.size(), 1);
        // The single entry is the hidden temporary, not the final name.
        EXPECT_TRUE(pattern.match(entries[0]).hasMatch()) << entries[0].toStdString();
        if (commit)
            file.commit();
        else
            file.close();
        // close without commit deletes the temporary, and commit renames it to out.bmp, whose
        // content is the committed round's "new".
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
        // U+65E5 takes 3 bytes in UTF-8, so 80 of them make 240 bytes; with the prefix, tag and
        // PID the name exceeds 255 bytes and is cut, and 0, 1 or 2 leading letters move the cut
        // across each byte of a character.
        const QString name = QString(ascii, u'a') + QString(80, QChar(0x65E5)) + ".bmp";
        // 2147483647, the largest 32-bit value, gives the longest PID text.
        const QByteArray temporary = temporaryNameOf(name.toUtf8(), 2147483647);
        EXPECT_LE(temporary.size(), 255);
        // The cut backs off only to a character boundary, losing at most 2 bytes, hence at least
        // 253.
        EXPECT_GE(temporary.size(), 253);
        const QString decoded = QString::fromUtf8(temporary);
        EXPECT_EQ(decoded.toUtf8(), temporary); // no character cut in two
        EXPECT_TRUE(decoded.startsWith(u'.'));
        // What precedes ".vistrel-", without its dot, must be a prefix of the original name.
        EXPECT_TRUE(name.startsWith(decoded.section(QStringLiteral(".vistrel-"), 0, 0).mid(1)));
    }

    // The longest name a file may have is really written through its
    // temporary name.
    const QString longName = QString(83, QChar(0x65E5)) + QStringLiteral(".bmp");
    failNextWriteStep(WriteStep::Create, EOPNOTSUPP);
    writeImage(test::randomPicture(2, 2, 3), dir.file(longName));
    EXPECT_EQ(entriesOf(dir), QStringList{longName});
}

// SIGKILL cannot be caught, so the writer dies between naming its temporary and the replace, with
// no cleanup.
void killSelf() {
    ::kill(::getpid(), SIGKILL);
}

// A kill after the new file got its temporary name and before it replaced the
// old one leaves that name behind; the first write of the next run into the
// folder clears it and any other output's left by a process that is gone,
// and only those.
TEST_F(AtomicFileTest, TheNextRunsFirstWriteIntoTheFolderRemovesWhatKilledWritesLeft) {
    const QString path = dir.file("out.bmp");
    const Bitmap old = test::randomPicture(4, 3, 4);
    writeBmp(old, path);

    // The killing write runs in a child so the test process survives; _exit skips the child's test
    // teardown should the hook ever return.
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
    // The child must have died by the signal, not by reaching _exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(test::readFile(path), encodeBmp(old));
    QStringList entries = entriesOf(dir);
    entries.removeOne("out.bmp");
    // Exactly one leftover remains, named for the child's PID.
    ASSERT_EQ(entries.size(), 1);
    const QString leftover = entries[0];
    EXPECT_TRUE(temporaryPattern("out.bmp", child).match(leftover).hasMatch())
        << leftover.toStdString();

    const QString tag = QString::fromLatin1(temporaryNameTag());
    const QString dead = QString::number(child);
    const QString self = QString::number(::getpid());
    const QString parent = QString::number(::getppid());
    const QString ours = ".out.bmp.vistrel-" + tag + '-';
    // Another output's leftover from the same dead PID with this build's tag, which is cleared
    // too.
    const QString otherOutputs = ".other.bmp.vistrel-" + tag + '-' + dead + "-ABC123";
    test::writeFile(dir.file(otherOutputs), "left by a killed write");
    // Each look-alike differs from a removable leftover in one way: a missing dot or wrong suffix,
    // a maker still running (this process or its parent), five characters, a zero-padded PID, an
    // extension, a dash among the six, a shortened tag, or no target name.
    const QStringList lookAlikes = {
        ".out.bmp.other",
        "out.bmp.ABC123",
        ours + self + "-ABC123",   // its maker still runs
        ours + parent + "-ABC123", // its maker still runs
        ours + dead + "-ABC12",
        ours + '0' + dead + "-ABC123",
        ours + dead + "-ABC123.bmp",
        ours + dead + "-ABC-23",
        ".out.bmp.vistrel-" + tag.left(7) + '-' + dead + "-ABC123",
        "out.bmp.vistrel-" + tag + '-' + dead + "-ABC123",
        ".vistrel-" + tag + '-' + dead + "-ABC123",
    };
    for (const QString& name : lookAlikes)
        test::writeFile(dir.file(name), "not ours");
    // A folder under a removable name is kept.
    const QString folderLike = ours + dead + "-DIR123";
    ASSERT_TRUE(QDir(dir.path()).mkdir(folderLike));

    // Cleaning happens once per folder; forgetting the cleaned folders makes this write clean
    // again, as a new run's first write would.
    forgetCleanedFolders();
    const Bitmap next = test::randomPicture(6, 2, 6);
    // A write to a different name in the same folder is enough to set off the cleaning.
    writeBmp(next, dir.file("third.bmp"));
    QStringList expected = lookAlikes;
    expected << "out.bmp"
             << "third.bmp" << folderLike;
    expected.sort();
    EXPECT_EQ(entriesOf(dir), expected);
    // The old out.bmp survives both the killed write and the cleaning.
    EXPECT_EQ(test::readFile(path), encodeBmp(old));
}

// A leftover made in another PID namespace or on another machine, or by a
// version that did not tag its names, has a PID that means nothing here: its
// maker may still be writing it. It goes only when nobody wrote to it for a
// day.
TEST_F(AtomicFileTest, ALeftoverWhoseMakerCannotBeAskedGoesOnlyWhenADayOld) {
    const QString tag = QString::fromLatin1(temporaryNameTag());
    // The tag is 8 hex digits; other is a well-formed tag that differs from this build's.
    ASSERT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(tag).hasMatch()) << tag.toStdString();
    const QString other = tag == "00000000" ? "00000001" : "00000000";
    const QString dead = QString::number(deadPid());
    const QString self = QString::number(::getpid());
    // With this build's tag the PID decides: a dead maker's leftover goes at once and a living
    // one's stays. With another tag or none, only an age over a day removes a leftover, even when
    // its PID equals this process's.
    const struct {
        QString name;
        int hoursOld;
        bool removed;
    } cases[] = {
        {".out.bmp.vistrel-" + other + '-' + dead + "-AAAAAA", 0, false},
        {".out.bmp.vistrel-" + other + '-' + dead + "-BBBBBB", 23, false},
        {".out.bmp.vistrel-" + other + '-' + self + "-CCCCCC", 25, true},
        {".out.bmp.vistrel-" + dead + "-DDDDDD", 0, false},
        {".out.bmp.vistrel-" + self + "-EEEEEE", 25, true},
        {".out.bmp.vistrel-" + tag + '-' + self + "-FFFFFF", 25, false},
        {".out.bmp.vistrel-" + tag + '-' + dead + "-GGGGGG", 0, true},
    };
    QStringList expected{"out.bmp"};
    for (const auto& c : cases) {
        const QString name = dir.file(c.name);
        test::writeFile(name, "left");
        // Access and modification times are both set back hoursOld hours; 23 stays under the day
        // and 25 passes it.
        const timespec when{::time(nullptr) - c.hoursOld * 3600, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
        if (!c.removed)
            expected << c.name;
    }
    expected.sort();

    forgetCleanedFolders();
    writeImage(test::randomPicture(2, 2, 1), dir.file("out.bmp"));
    EXPECT_EQ(entriesOf(dir), expected);
}

// A batch leaves each folder's sync to one syncFolderOf at its end.
TEST_F(AtomicFileTest, ACommitSyncsTheFolderUnlessToldToLeaveItForLater) {
    const QString path = dir.file("out.bmp");
    const QString failed =
        QStringLiteral("ファイル %1 に書き込めません（ディスクの空きが足りません）").arg(path);

    failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
    const Bitmap later = test::randomPicture(3, 3, 7);
    // FolderSync::Later commits without the folder sync, so the armed fault is still waiting when
    // syncFolderOf runs and throws; the second syncFolderOf succeeds because the fault is spent.
    writeImageUncommitted(later, path).commit(FolderSync::Later);
    EXPECT_EQ(test::readFile(path), encodeBmp(later));
    EXPECT_EQ(messageOf([&] { syncFolderOf(path); }), failed.toStdString());
    syncFolderOf(path);

    failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
    const Bitmap now = test::randomPicture(2, 3, 8);
    // Without Later the commit syncs the folder itself, so the failure comes out of writeImage
    // after the rename.
    EXPECT_EQ(messageOf([&] { writeImage(now, path); }), failed.toStdString());
    // The file is in place; only its name's way to the disk is in doubt.
    EXPECT_EQ(test::readFile(path), encodeBmp(now));
    EXPECT_EQ(entriesOf(dir), QStringList{"out.bmp"});
}

} // namespace
} // namespace vistrel
