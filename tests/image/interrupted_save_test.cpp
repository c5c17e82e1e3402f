#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

constexpr rlim_t kWrittenBeforeKill = 4 << 20;

void killSelf(int) {
    kill(getpid(), SIGKILL);
}

TEST(InterruptedSaveTest, AKillInTheMiddleOfTheFileLeavesTheOldOneIntact) {
    test::TempDir dir;
    const QString path = dir.file("photo.bmp");
    writeBmp(test::randomPicture(300, 200, 1), path);
    const QByteArray old = test::readFile(path);
    const Bitmap large = test::randomPicture(2000, 1500, 2);
    ASSERT_GT(large.sizeInBytes(), 2 * kWrittenBeforeKill);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The kernel signals the first write that would grow a file past the
        // limit; the handler turns that signal into the kill, so the process
        // dies partway through the new file, at a known place. Nothing else
        // it writes comes near the limit.
        std::signal(SIGXFSZ, killSelf);
        const rlimit limit{kWrittenBeforeKill, kWrittenBeforeKill};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeBmp(large, path);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(test::readFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"photo.bmp"}));
}

} // namespace
} // namespace vistrel
