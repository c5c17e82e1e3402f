#include "commands/batch.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "commands/step_batch.h"
#include "commands/workbench.h"
#include "image/atomic_file.h"
#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Files 0 .. count - 1, each written as a one-pixel-wide picture i + 1
// rows high, except those listed as unread or failing. Outputs from
// secondFolderFrom on go into the folder "b" instead of the test's own.
struct Files {
    qsizetype count;
    std::size_t lanes;
    std::set<qsizetype> unread;
    std::set<qsizetype> failing;
    qsizetype secondFolderFrom = -1;
};

QString outputOf(const test::TempDir& dir, const Files& run, qsizetype i) {
    const QString name = QStringLiteral("out%1.bmp").arg(i);
    return run.secondFolderFrom >= 0 && i >= run.secondFolderFrom
               ? dir.file(QStringLiteral("b/") + name)
               : dir.file(name);
}

struct Seen {
    std::vector<FileOutcome> outcomes;
    std::vector<qsizetype> inPlace;
    std::set<std::size_t> lanes;
    int lastDone = 0;
};

// beforeProcess(i), when given, runs on the worker that has file i in hand.
Seen runFiles(const test::TempDir& dir, const Files& run, const std::atomic<bool>* cancel = nullptr,
              const std::function<void(qsizetype)>& beforeProcess = {}) {
    Seen seen;
    std::mutex lanesSeen;
    OrderedBatch batch(run.count, run.lanes, cancel);
    const auto process = [&](std::size_t lane, qsizetype i,
                             LoadFailure& why) -> std::optional<WrittenImage> {
        {
            const std::lock_guard lock(lanesSeen);
            seen.lanes.insert(lane);
        }
        if (beforeProcess)
            beforeProcess(i);
        if (run.unread.contains(i)) {
            why = LoadFailure::Missing;
            return std::nullopt;
        }
        if (run.failing.contains(i))
            throw std::runtime_error("no room");
        return writeImageUncommitted(test::solid(1, static_cast<std::uint32_t>(i + 1), 1, 2, 3),
                                     outputOf(dir, run, i));
    };
    const OrderedBatch::Events events{
        .progress = [&](int done, qsizetype) { seen.lastDone = done; },
        .inPlace = [&](qsizetype i) { seen.inPlace.push_back(i); },
    };
    seen.outcomes = batch.run(process, events);
    return seen;
}

// The files a folder holds, hidden ones too.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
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

// An output is reported once its folder is synced, so a folder sync that
// fails leaves its outputs unreported, and the run stops there: nothing is
// put into the next folder.
TEST(OrderedBatch, AnOutputIsReportedOnlyAfterItsFolderIsSynced) {
    for (const std::size_t lanes : {1u, 3u}) {
        SCOPED_TRACE(lanes);
        test::TempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("b"));
        failNextWriteStep(WriteStep::SyncFolder, ENOSPC);
        const Seen seen = runFiles(dir, {6, lanes, {}, {}, 3});
        failNextWriteStep(WriteStep::SyncFolder, 0); // unused, if the run missed it

        EXPECT_TRUE(seen.inPlace.empty());
        ASSERT_EQ(seen.outcomes[0].status, FileOutcome::Status::Failed);
        try {
            std::rethrow_exception(seen.outcomes[0].error);
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains("out0.bmp")) << e.message().toStdString();
        }
        for (const FileOutcome& outcome : seen.outcomes)
            EXPECT_NE(outcome.status, FileOutcome::Status::Written);
        EXPECT_TRUE(filesIn(dir.file("b")).isEmpty())
            << filesIn(dir.file("b")).join(' ').toStdString();
    }
}

// Outputs in two folders, synced as they go: each reported, in file order.
TEST(OrderedBatch, OutputsInTwoFoldersAreAllReported) {
    test::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("b"));
    const Seen seen = runFiles(dir, {8, 3, {2}, {}, 4});
    EXPECT_EQ(seen.inPlace, (std::vector<qsizetype>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(filesIn(dir.file("b")).size(), 4);
}

// After an output fails to be put in place, the outputs after it are
// discarded, even those of files already processed, and none is reported.
TEST(OrderedBatch, NoOutputFollowsOneThatFailed) {
    for (const std::size_t lanes : {1u, 2u, 3u}) {
        SCOPED_TRACE(lanes);
        test::TempDir dir;
        // On several lanes file 0 is held until file 1 is in hand, so a
        // later output is always on its way when output 0 fails.
        std::mutex mutex;
        std::condition_variable started;
        bool secondStarted = false;
        const auto holdFirst = [&](qsizetype i) {
            std::unique_lock lock(mutex);
            if (i == 1) {
                secondStarted = true;
                started.notify_all();
            } else if (i == 0 && lanes > 1) {
                started.wait(lock, [&] { return secondStarted; });
            }
        };
        failNextWriteStep(WriteStep::Sync, ENOSPC);
        const Seen seen = runFiles(dir, {8, lanes, {}, {}}, nullptr, holdFirst);
        failNextWriteStep(WriteStep::Sync, 0);

        EXPECT_EQ(seen.outcomes[0].status, FileOutcome::Status::Failed);
        for (const FileOutcome& outcome : seen.outcomes)
            EXPECT_NE(outcome.status, FileOutcome::Status::Written);
        EXPECT_TRUE(seen.inPlace.empty());
        EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << filesIn(dir.path()).join(' ').toStdString();
    }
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

struct RecordingHost : WorkbenchHost {
    void inform(Notice, const QString& text) override { messages << text; }
    bool showsPictures() const override { return pictures; }
    void batchStarted(const QStringList&) override { started = true; }
    void batchWrote(const QString& path) override { written << path; }
    QStringList messages;
    QStringList written;
    bool started = false;
    bool pictures = false;
};

// Two runs writing into one folder at once would mix their outputs: while
// one runs, another into any of its folders is refused, reading and writing
// nothing, and one into another folder goes ahead.
TEST(BatchFolders, ARunIntoAFolderAnotherRunWritesIsRefused) {
    enum class Runner { Fixed, Steps };
    const struct {
        const char* name;
        Runner first;
        Runner second;
        bool sameFolder;
    } cases[] = {
        {"fixed, then steps", Runner::Fixed, Runner::Steps, true},
        {"steps, then fixed", Runner::Steps, Runner::Fixed, true},
        {"another folder", Runner::Steps, Runner::Fixed, false},
    };
    const std::vector<Step> steps = {Step{.kind = Step::Kind::GrayWeighted},
                                     Step{.kind = Step::Kind::Thinning}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("x/y"));
        const QString first = dir.file("x/a.bmp");
        const QString second = dir.file(c.sameFolder ? "x/y/../b.bmp" : "x/y/b.bmp");
        test::writeFile(first, encodeBmp(test::solid(3, 2, 10, 20, 30)));
        test::writeFile(dir.file(c.sameFolder ? "x/b.bmp" : "x/y/b.bmp"),
                        encodeBmp(test::solid(2, 2, 40, 50, 60)));
        const auto run = [&](Runner runner, WorkbenchHost& host, const QStringList& files,
                             int jobs) {
            if (runner == Runner::Steps)
                return runStepsBatch(host, steps, files, jobs);
            Workbench bench(host);
            return bench.runBatch(BatchKind::Gray, files, jobs);
        };

        RecordingHost secondHost;
        BatchReport secondReport;
        bool secondRan = false;
        OrderedBatch::setBeforeEachFileHook([&] {
            // Not again for the second run's own file.
            if (std::exchange(secondRan, true))
                return;
            secondReport = run(c.second, secondHost, {second}, 1);
        });
        RecordingHost firstHost;
        const BatchReport firstReport = run(c.first, firstHost, {first}, 1);
        OrderedBatch::setBeforeEachFileHook(nullptr);

        ASSERT_TRUE(secondRan);
        EXPECT_FALSE(firstReport.refused);
        EXPECT_EQ(firstReport.written.size(), 1);
        EXPECT_EQ(secondReport.refused, c.sameFolder);
        const QString secondOutput = c.second == Runner::Steps
                                         ? stepsOutputPath(second, 0)
                                         : batchOutputPath(BatchKind::Gray, second, 0);
        if (c.sameFolder) {
            ASSERT_EQ(secondHost.messages.size(), 1);
            EXPECT_EQ(secondHost.messages[0].toStdString(),
                      QStringLiteral("フォルダ %1 には別の一括処理が書き込んでいます。"
                                     "一括処理を中止しました")
                          .arg(QDir::toNativeSeparators(dir.file("x")))
                          .toStdString());
            EXPECT_FALSE(secondHost.started);
            EXPECT_TRUE(secondHost.written.isEmpty());
            EXPECT_FALSE(QFile::exists(secondOutput));
        } else {
            EXPECT_TRUE(secondHost.messages.isEmpty());
            EXPECT_EQ(secondHost.written, QStringList{secondOutput});
        }
        // The folder is free again once the first run ends.
        RecordingHost laterHost;
        EXPECT_FALSE(run(c.second, laterHost, {second}, 2).refused);
        EXPECT_TRUE(QFile::exists(secondOutput));
    }
}

// A fixed batch is its steps run as a batch: each writes, byte for byte,
// what the steps batch writes for the same pipeline, and lists the same
// file as unread. The one-level picture is at 128, where 判別分析法's split
// at 127 for a single level is white and any other split would not be.
TEST(Batches, EachFixedBatchWritesWhatItsStepsWrite) {
    using K = Step::Kind;
    const struct {
        BatchKind kind;
        std::vector<Step> steps;
    } pipelines[] = {
        {BatchKind::Gray, {{K::GrayWeighted}}},
        {BatchKind::Otsu, {{K::GrayWeighted}, {K::Otsu}}},
        {BatchKind::Thinning, {{K::Thinning}}},
    };
    test::TempDir dir;
    Bitmap bar = test::solid(9, 6, 255, 255, 255);
    for (std::uint32_t y = 2; y < 4; ++y) {
        for (std::uint32_t x = 1; x < 8; ++x)
            test::setPixel(bar, x, y, 0, 0, 0);
    }
    const QStringList files = {
        dir.file("colour.bmp"),
        dir.file("level.bmp"),
        dir.file("bar.bmp"),
        dir.file("missing.bmp"),
    };
    test::writeFile(files[0], encodeBmp(test::randomPicture(11, 7, 5)));
    test::writeFile(files[1], encodeBmp(test::solid(5, 4, 128, 128, 128)));
    test::writeFile(files[2], encodeBmp(bar));
    for (const auto& pipeline : pipelines) {
        for (const int jobs : {1, 3}) {
            // The window's workbench shows pictures, the command line's none.
            for (const bool pictures : {false, true}) {
                SCOPED_TRACE(batchKindName(pipeline.kind).toStdString() + ", " +
                             std::to_string(jobs) + " jobs" + (pictures ? ", pictures" : ""));
                RecordingHost fixedHost;
                fixedHost.pictures = pictures;
                Workbench bench(fixedHost, Cores::All,
                                pictures ? Workbench::Undo::On : Workbench::Undo::Off);
                const BatchReport fixed = bench.runBatch(pipeline.kind, files, jobs);
                RecordingHost stepsHost;
                const BatchReport steps = runStepsBatch(stepsHost, pipeline.steps, files, jobs);

                EXPECT_TRUE(fixedHost.messages.isEmpty())
                    << fixedHost.messages.join('\n').toStdString();
                EXPECT_TRUE(stepsHost.messages.isEmpty())
                    << stepsHost.messages.join('\n').toStdString();
                ASSERT_EQ(fixed.written.size(), 3);
                ASSERT_EQ(steps.written.size(), 3);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(fixed.written[i], batchOutputPath(pipeline.kind, files[i], i));
                    EXPECT_EQ(steps.written[i], stepsOutputPath(files[i], i));
                    EXPECT_EQ(test::readFile(fixed.written[i]), test::readFile(steps.written[i]))
                        << files[i].toStdString();
                }
                ASSERT_EQ(fixed.unread.size(), 1);
                ASSERT_EQ(steps.unread.size(), 1);
                EXPECT_EQ(fixed.unread[0].file, files[3]);
                EXPECT_EQ(steps.unread[0].file, files[3]);
                EXPECT_EQ(fixed.unread[0].why, steps.unread[0].why);
                for (const QString& output : fixed.written + steps.written)
                    QFile::remove(output);
            }
        }
    }
}

} // namespace
} // namespace vistrel
