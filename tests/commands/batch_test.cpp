#include "commands/batch.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Files 0 .. count - 1, each written as a one-pixel-wide picture i + 1
// rows high, except those listed as unread or failing.
struct Files {
    qsizetype count;
    std::size_t lanes;
    std::set<qsizetype> unread;
    std::set<qsizetype> failing;
};

struct Seen {
    std::vector<FileOutcome> outcomes;
    std::vector<qsizetype> inPlace;
    std::set<std::size_t> lanes;
    int lastDone = 0;
};

Seen runFiles(const test::TempDir& dir, const Files& run,
              const std::atomic<bool>* cancel = nullptr) {
    Seen seen;
    std::mutex lanesSeen;
    OrderedBatch batch(run.count, run.lanes, cancel);
    const auto process = [&](std::size_t lane, qsizetype i,
                             LoadFailure& why) -> std::optional<WrittenImage> {
        {
            const std::lock_guard lock(lanesSeen);
            seen.lanes.insert(lane);
        }
        if (run.unread.contains(i)) {
            why = LoadFailure::Missing;
            return std::nullopt;
        }
        if (run.failing.contains(i))
            throw std::runtime_error("no room");
        return writeImageUncommitted(test::solid(1, static_cast<std::uint32_t>(i + 1), 1, 2, 3),
                                     dir.file(QStringLiteral("out%1.bmp").arg(i)));
    };
    const OrderedBatch::Events events{
        .progress = [&](int done, qsizetype) { seen.lastDone = done; },
        .inPlace = [&](qsizetype i) { seen.inPlace.push_back(i); },
    };
    seen.outcomes = batch.run(process, events);
    return seen;
}

// Many small files on several threads, some not read: every output is put
// in place once, in file order, whatever order the threads end in.
TEST(OrderedBatch, PutsOutputsInPlaceInFileOrderOnEveryLane) {
    for (int repeat = 0; repeat < 10; ++repeat) {
        test::TempDir dir;
        const Files run{40, 3, {0, 7, 8, 21, 39}, {}};
        const Seen seen = runFiles(dir, run);
        std::vector<qsizetype> written;
        for (qsizetype i = 0; i < run.count; ++i) {
            const FileOutcome& outcome = seen.outcomes[static_cast<std::size_t>(i)];
            if (run.unread.contains(i)) {
                EXPECT_EQ(outcome.status, FileOutcome::Status::Unread) << i;
                EXPECT_EQ(outcome.why, LoadFailure::Missing);
                EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out%1.bmp").arg(i))));
            } else {
                EXPECT_EQ(outcome.status, FileOutcome::Status::Written) << i;
                written.push_back(i);
                EXPECT_EQ(test::readFile(dir.file(QStringLiteral("out%1.bmp").arg(i))),
                          encodeBmp(test::solid(1, static_cast<std::uint32_t>(i + 1), 1, 2, 3)));
            }
        }
        EXPECT_EQ(seen.inPlace, written);
        EXPECT_EQ(seen.lastDone, run.count);
        EXPECT_LE(seen.lanes.size(), 3u);
    }
}

// Once a file fails no further file starts; those started finish, and
// every output before the failure is in place.
TEST(OrderedBatch, AFailureStopsFurtherFilesOnOneLane) {
    test::TempDir dir;
    const Seen seen = runFiles(dir, {6, 1, {}, {2}});
    EXPECT_EQ(seen.outcomes[2].status, FileOutcome::Status::Failed);
    EXPECT_TRUE(seen.outcomes[2].error);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(seen.outcomes[i].status, FileOutcome::Status::Pending) << i;
    EXPECT_EQ(seen.inPlace, (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(OrderedBatch, ACancelBeforeTheStartRunsNothing) {
    test::TempDir dir;
    const std::atomic<bool> cancel = true;
    OrderedBatch batch(4, 2, &cancel);
    const auto outcomes = batch.run(
        [](std::size_t, qsizetype, LoadFailure&) -> std::optional<WrittenImage> {
            ADD_FAILURE() << "a file started";
            return std::nullopt;
        },
        {});
    EXPECT_TRUE(batch.canceled());
    for (const FileOutcome& outcome : outcomes)
        EXPECT_EQ(outcome.status, FileOutcome::Status::Pending);
    EXPECT_EQ(OrderedBatch(5, 8, nullptr).lanes(), 5u);
    EXPECT_EQ(OrderedBatch(5, 0, nullptr).lanes(), 1u);
}

} // namespace
} // namespace vistrel
