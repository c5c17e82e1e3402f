// The history: after any mix of steps, undos, redos and jumps, everything
// the user can see or save is what it was right after the step reached.

#include "commands/history.h"

#include <atomic>
#include <cmath>
#include <random>

#include <QFile>

#include <gtest/gtest.h>

#include "commands/workbench.h"
#include "image/image_file.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Collects every message the workbench informs, so a test can check whether a refusal said
// something.
struct CountingHost : WorkbenchHost {
    void inform(Notice, const QString& text) override { messages << text; }
    QStringList messages;
};

// Blobs and stripes under noise: every step has something to change.
Bitmap blobs(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // Seeded, so each seed gives the same picture on every run.
    std::mt19937 random(seed);
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // wave lies in [-1, 1], so each level centres on 128 ± 110.
            const double wave = std::sin(x / 2.5 + seed) * std::cos(y / 3.0);
            const auto level = [&](int spread) {
                // The noise random() % spread - spread / 2 is roughly centred on zero, e.g. spread
                // 40 adds -20 to 19. The clamp keeps the sum in 0..255.
                return static_cast<std::uint8_t>(
                    std::clamp(128 + static_cast<int>(110 * wave) +
                                   static_cast<int>(random() % spread) - spread / 2,
                               0, 255));
            };
            // Each of the three channels gets its own noise spread, so the channels differ and a
            // gray conversion has work to do.
            test::setPixel(bitmap, x, y, level(40), level(60), level(80));
        }
    }
    return bitmap;
}

// A null bitmap gives "none". Otherwise the result is "WxH:" followed by width*3 bytes from each
// scan line, so two pictures compare equal only if their size and every pixel byte match.
QByteArray bytesOf(const Bitmap* bitmap) {
    if (!bitmap)
        return "none";
    QByteArray bytes =
        QByteArray::number(bitmap->width()) + 'x' + QByteArray::number(bitmap->height()) + ':';
    for (std::uint32_t y = 0; y < bitmap->height(); ++y)
        bytes.append(reinterpret_cast<const char*>(bitmap->scanLine(y)), bitmap->width() * 3);
    return bytes;
}

// Everything a user can see or save, as bytes and values.
struct Seen {
    // saved holds the bytes of the file a save writes, or "nothing to save" when the workbench
    // cannot save.
    QByteArray store, left, right, saved;
    HistogramHeights heights{};
    std::vector<std::int32_t> markers;
    bool drawn = false;
    std::uint32_t max = 0;
    std::optional<std::int32_t> threshold;
    bool storeIsRight = false;

    // The defaulted equality compares every field, so a single differing pixel, marker or
    // threshold makes two Seen unequal.
    bool operator==(const Seen&) const = default;
};

Seen see(const Workbench& bench, const test::TempDir& dir) {
    Seen seen{bytesOf(bench.store().bitmap()),
              bytesOf(bench.leftPicture().get()),
              bytesOf(bench.rightPicture().get()),
              "nothing to save",
              bench.histHeights(),
              bench.histogram().markers,
              bench.histogram().drawn,
              bench.histogram().largestCount,
              bench.appliedThreshold(),
              bench.storeIsRight()};
    if (bench.canSave()) {
        const QString path = dir.file(QStringLiteral("saved.bmp"));
        // Every save goes to the same path, overwriting the last one.
        bench.save(path);
        seen.saved = test::readFile(path);
    }
    return seen;
}

Step randomStep(std::mt19937& random) {
    using K = Step::Kind;
    // Threshold and Otsu each appear twice, so they are drawn twice as often as the other kinds.
    static constexpr K kinds[] = {K::Revert,    K::GrayAverage,  K::GrayWeighted, K::Threshold,
                                  K::Threshold, K::Otsu,         K::Otsu,         K::Contour,
                                  K::Thinning,  K::MovingAverage};
    const K kind = kinds[random() % std::size(kinds)];
    // Only Threshold takes a value, drawn from 0..255; every other kind gets 0.
    return {kind, kind == K::Threshold ? static_cast<std::int32_t>(random() % 256) : 0};
}

// Pictures the history keeps alive beyond the workbench's own (the left
// one, the store's) and the one the open found on the right.
int ownPicturesOf(const Workbench& bench) {
    int count = 0;
    for (const Picture& held : bench.history().heldPictures()) {
        // A held picture counts only if it is neither the history's before picture, nor the left
        // picture, nor the store's bitmap.
        if (held != bench.history().before() && held != bench.leftPicture() &&
            held.get() != bench.store().bitmap())
            ++count;
    }
    return count;
}

TEST(History, AnyMixOfStepsUndosRedosAndJumpsShowsWhatTheStepReachedLeft) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        test::TempDir dir;
        const QString first = dir.file(QStringLiteral("first.bmp"));
        const QString photo = dir.file(QStringLiteral("写真.bmp"));
        writeImage(blobs(17, 11, seed + 100), first);
        writeImage(blobs(23, 15, seed), photo);

        CountingHost host;
        Workbench bench(host, Cores::One, Workbench::Undo::On);
        // The open finds an older result on the right, which undoing back
        // to it shows (and saves) again.
        ASSERT_TRUE(bench.open(first));
        bench.convertToGray(GrayMethod::Weighted);
        ASSERT_TRUE(bench.open(photo));
        // Opening resets the history to the single open entry, dropping the first file's steps.
        ASSERT_EQ(bench.history().size(), 1u);
        EXPECT_EQ(bench.history().label(0), QStringLiteral("開く 写真.bmp"));

        // recorded[i] is what was seen right after the entry at history position i.
        std::vector<Seen> recorded{see(bench, dir)};
        std::mt19937 random(seed);
        for (int action = 0; action < 80; ++action) {
            const std::size_t at = bench.history().position();
            const std::size_t size = bench.history().size();
            // 0 to 4 applies a step, 5 and 6 undo, 7 and 8 redo, and 9 jumps.
            const unsigned what = random() % 10;
            if (what < 5) {
                const Step step = randomStep(random);
                SCOPED_TRACE(stepWord(step).toStdString());
                const qsizetype messages = host.messages.size();
                if (bench.apply(step).done) {
                    // Truncating first drops the states of undone entries, just as the history
                    // drops its redo steps when a new step is taken.
                    recorded.resize(at + 1);
                    recorded.push_back(see(bench, dir));
                    ASSERT_EQ(bench.history().position(), at + 1);
                    ASSERT_EQ(bench.history().size(), at + 2);
                    EXPECT_EQ(bench.history().entry(at + 1).step->kind, step.kind);
                } else {
                    // A refusal says so and takes no step, redo steps kept.
                    EXPECT_GT(host.messages.size(), messages);
                    ASSERT_EQ(bench.history().position(), at);
                    ASSERT_EQ(bench.history().size(), size);
                    EXPECT_EQ(see(bench, dir), recorded[at]);
                }
            } else {
                std::size_t target = at;
                if (what < 7)
                    EXPECT_EQ(bench.undo(), at > 0);
                else if (what < 9)
                    EXPECT_EQ(bench.redo(), at + 1 < size);
                else
                    bench.goTo(target = random() % size);
                SCOPED_TRACE(testing::Message() << "action " << action << " from " << at);
                ASSERT_EQ(bench.history().size(), size);
                if (what >= 9) {
                    ASSERT_EQ(bench.history().position(), target);
                }
                // Whatever the action, the state shown must be the one recorded for the position
                // reached.
                EXPECT_EQ(see(bench, dir), recorded[bench.history().position()]);
            }
            // Besides the pictures excluded by ownPicturesOf, the history may keep at most one
            // picture of its own.
            EXPECT_LE(ownPicturesOf(bench), 1);
        }
    }
}

// Batches among the steps: each is an entry like the others, whose end
// state comes back from its last file.
TEST(History, AnyMixOfStepsBatchesUndosRedosAndJumpsShowsWhatTheEntryReachedLeft) {
    for (const std::uint32_t seed : {5u, 6u}) {
        SCOPED_TRACE(seed);
        test::TempDir dir;
        const QString photo = dir.file(QStringLiteral("photo.bmp"));
        writeImage(blobs(23, 15, seed), photo);
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << dir.file(QStringLiteral("in%1.bmp").arg(i));
            writeImage(blobs(13 + 3 * i, 9 + i, seed * 10 + i), files.back());
        }
        constexpr BatchKind batchKinds[] = {BatchKind::Gray, BatchKind::Otsu, BatchKind::Thinning};

        CountingHost host;
        Workbench bench(host, Cores::One, Workbench::Undo::On);
        ASSERT_TRUE(bench.open(photo));
        std::vector<Seen> recorded{see(bench, dir)};
        std::mt19937 random(seed);
        for (int action = 0; action < 60; ++action) {
            SCOPED_TRACE(testing::Message() << "action " << action);
            const std::size_t at = bench.history().position();
            const std::size_t size = bench.history().size();
            const unsigned what = random() % 10;
            if (what < 4) {
                if (bench.apply(randomStep(random)).done) {
                    recorded.resize(at + 1);
                    recorded.push_back(see(bench, dir));
                }
            } else if (what < 5) {
                const BatchKind kind = batchKinds[random() % std::size(batchKinds)];
                // mid takes a contiguous run of files starting at first, of length 1 to
                // files.size() - first, e.g. first = 1 picks one or two files.
                const qsizetype first = random() % files.size();
                bench.runBatch(kind, files.mid(first, 1 + random() % (files.size() - first)));
                // A batch always becomes one new entry, dropping any redo entries, so recorded is
                // truncated the same way.
                ASSERT_EQ(bench.history().position(), at + 1);
                ASSERT_TRUE(bench.history().entry(at + 1).batch);
                recorded.resize(at + 1);
                recorded.push_back(see(bench, dir));
            } else {
                if (what < 7)
                    bench.undo();
                else if (what < 9)
                    bench.redo();
                else
                    bench.goTo(random() % size);
                ASSERT_EQ(bench.history().size(), size);
                EXPECT_EQ(see(bench, dir), recorded[bench.history().position()])
                    << "at " << bench.history().position() << " from " << at;
            }
        }
    }
}

// A workbench that keeps its history, with photo.bmp opened.
class PhotoHistory : public testing::Test {
protected:
    // Writes a fresh 20x12 picture for the seed, then opens it.
    void open(std::uint32_t seed) {
        writeImage(blobs(20, 12, seed), photo);
        ASSERT_TRUE(bench.open(photo));
    }

    test::TempDir dir;
    const QString photo = dir.file(QStringLiteral("photo.bmp"));
    CountingHost host;
    // Declared after host, so bench is destroyed before the host it reports to.
    Workbench bench{host, Cores::One, Workbench::Undo::On};
};

TEST_F(PhotoHistory, EntriesNameTheirStepsAndTheStepsAreThoseUpToTheOneShown) {
    open(7);
    using K = Step::Kind;
    bench.apply({K::GrayWeighted});
    // The threshold that Otsu found appears in its entry's label and in its step.
    const std::optional<std::int32_t> found = bench.apply({K::Otsu}).threshold;
    ASSERT_TRUE(found);
    bench.apply({K::Threshold, 120});
    bench.apply({K::Thinning});
    bench.apply({K::Revert});
    const QString labels[] = {
        "開く photo.bmp", "RGB重み付け", QStringLiteral("判別分析法（しきい値 %1）").arg(*found),
        "指定値 120",     "細線化",      "画像を戻す"};
    // Six entries: the open plus five steps.
    ASSERT_EQ(bench.history().size(), std::size(labels));
    for (std::size_t i = 0; i < std::size(labels); ++i)
        EXPECT_EQ(bench.history().label(i), labels[i]);

    ASSERT_TRUE(bench.goTo(2));
    // steps() lists the steps from the open up to the entry shown, excluding the open. Otsu's step
    // carries the threshold it found.
    EXPECT_EQ(bench.history().steps(), (std::vector<Step>{{K::GrayWeighted}, {K::Otsu, *found}}));
    // A new step drops the ones undone.
    bench.apply({K::MovingAverage});
    // From position 2 the new step drops three redo entries and adds itself: size 4.
    EXPECT_EQ(bench.history().size(), 4u);
    EXPECT_FALSE(bench.history().canRedo());
    EXPECT_EQ(bench.history().label(3), QStringLiteral("移動平均"));
    EXPECT_FALSE(bench.redo());
}

TEST_F(PhotoHistory, UndoingTheLastStepAndRedoingItExchangesPixelsWithTheCheckpoint) {
    open(9);
    bench.convertToGray(GrayMethod::Average);
    bench.binarize(100);
    bench.thinning();
    const Bitmap* thinned = bench.store().bitmap();
    // The last held picture is the binarised one that the thinning replaced.
    const Bitmap* binarized = bench.history().heldPictures().back().get();
    ASSERT_TRUE(bench.undo());
    // After undo, the store holds that very bitmap object, not a copy; after redo it holds the
    // thinned object again.
    EXPECT_EQ(bench.store().bitmap(), binarized);
    ASSERT_TRUE(bench.redo());
    EXPECT_EQ(bench.store().bitmap(), thinned);
}

// A batch is one entry: undoing it shows and saves what was there before,
// redoing it what the batch left (its last file processed), and the steps
// after it go on from there. 細線化 shows its last file on the left, of its
// own size; the others keep the left picture.
TEST_F(PhotoHistory, ABatchIsOneEntryThatUndoRedoAndTheStepsAfterItGoAcross) {
    using K = Step::Kind;
    // For each batch kind: the label its entry must get, and the steps to apply after it.
    const struct {
        BatchKind kind;
        const char* label;
        std::vector<Step> after;
    } kinds[] = {
        {BatchKind::Gray, "一括処理 明度画像作成（2 ファイル）", {{K::Otsu}, {K::Thinning}}},
        {BatchKind::Otsu,
         "一括処理 2値画像作成(判別分析)（2 ファイル）",
         {{K::Thinning}, {K::Revert}, {K::GrayAverage}, {K::Otsu}}},
        {BatchKind::Thinning,
         "一括処理 細線化（2 ファイル）",
         {{K::GrayWeighted}, {K::Revert}, {K::Otsu}, {K::MovingAverage}}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.label);
        open(4);
        bench.apply({K::GrayWeighted});
        bench.apply({K::Threshold, 110});
        bench.apply({K::Contour});
        // With Contour undone, the batch replaces it, leaving open, gray, threshold and batch:
        // size 4.
        ASSERT_TRUE(bench.undo()); // the batch drops the step undone
        const Seen before = see(bench, dir);
        const QStringList files = {dir.file(QStringLiteral("a.bmp")),
                                   dir.file(QStringLiteral("b.bmp"))};
        writeImage(blobs(14, 9, 21), files[0]);
        writeImage(blobs(16, 13, 22), files[1]);

        const BatchReport report = bench.runBatch(k.kind, files);
        ASSERT_EQ(report.written.size(), 2);
        ASSERT_EQ(bench.history().size(), 4u);
        EXPECT_EQ(bench.history().position(), 3u);
        EXPECT_EQ(bench.history().label(3), QString::fromUtf8(k.label));
        // The batch leaves the workbench's file name on the opened photo.
        EXPECT_EQ(bench.fileName(), photo);
        // No command line starts from a batch's end state.
        EXPECT_TRUE(bench.history().steps().empty());
        // recorded[k] is the state at position k + 2: the entry before the batch, the batch, then
        // each later step.
        std::vector<Seen> recorded{before, see(bench, dir)};
        EXPECT_NE(recorded[1], before);
        // Only a 細線化 batch changes the left picture.
        EXPECT_EQ(recorded[1].left == before.left, k.kind != BatchKind::Thinning);

        ASSERT_TRUE(bench.undo());
        EXPECT_EQ(see(bench, dir), before);
        EXPECT_EQ(bench.history().steps(),
                  (std::vector<Step>{{K::GrayWeighted}, {K::Threshold, 110}}));
        ASSERT_TRUE(bench.redo());
        EXPECT_EQ(see(bench, dir), recorded[1]);

        for (const Step& step : k.after) {
            SCOPED_TRACE(stepWord(step).toStdString());
            ASSERT_TRUE(bench.apply(step).done);
            recorded.push_back(see(bench, dir));
        }
        const std::size_t last = bench.history().size() - 1;
        // last is 3 + after.size(): open, gray, threshold, the batch, then the later steps.
        ASSERT_EQ(last, 2 + k.after.size() + 1);
        // Undoing after.size() + 1 times goes back past the batch to position 2.
        for (std::size_t i = 0; i < k.after.size() + 1; ++i)
            ASSERT_TRUE(bench.undo());
        EXPECT_EQ(see(bench, dir), before);
        for (std::size_t i = 1; i < recorded.size(); ++i) {
            ASSERT_TRUE(bench.redo());
            EXPECT_EQ(see(bench, dir), recorded[i]) << "redo to " << i;
        }
        // Jumps rebuild any entry from the batch or from the open.
        for (const std::size_t target : {std::size_t{3}, last, std::size_t{0}, last - 1,
                                         std::size_t{2}, std::size_t{4}, last}) {
            // The states at positions 0 and 1 were never recorded, so those jumps are checked only
            // for success.
            ASSERT_TRUE(bench.goTo(target));
            const Seen seen = see(bench, dir);
            if (target >= 2) {
                EXPECT_EQ(seen, recorded[target - 2]) << "jump to " << target;
            }
        }
        // Beyond today's: the checkpoint, and the left picture a 細線化 batch
        // replaced.
        EXPECT_LE(ownPicturesOf(bench), k.kind == BatchKind::Thinning ? 2 : 1);
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(u'\n').toStdString();
    }
}

// A batch refused, or cancelled before any file was done, leaves the
// history, and everything shown, as it was; one that did a file is one entry
// in place of the steps undone.
TEST_F(PhotoHistory, ABatchIsAnEntryOnceItDidAFile) {
    open(5);
    bench.apply({Step::Kind::GrayAverage});
    bench.apply({Step::Kind::Otsu});
    ASSERT_TRUE(bench.undo());
    const Seen before = see(bench, dir);
    const HistoryView history = bench.history().view();
    const QString other = dir.file(QStringLiteral("other.bmp"));
    writeImage(blobs(10, 8, 6), other);

    const std::atomic<bool> canceled = true;
    // The flag is already set when the batch starts, so no file gets done.
    const BatchReport cancel = bench.runBatch(BatchKind::Thinning, {other}, 1, &canceled);
    EXPECT_TRUE(cancel.canceled);
    // 明度0.bmp would replace the file chosen.
    const QString clash = dir.file(QStringLiteral("明度0.bmp"));
    writeImage(blobs(10, 8, 7), clash);
    // A gray batch would write 明度0.bmp, the same file as its input, so it is refused.
    const BatchReport refused = bench.runBatch(BatchKind::Gray, {clash});
    EXPECT_TRUE(refused.refused);
    // Neither the cancelled batch nor the refused one changed the history or anything shown.
    EXPECT_EQ(bench.history().view(), history);
    EXPECT_EQ(see(bench, dir), before);

    bench.runBatch(BatchKind::Thinning, {other});
    // The undone Otsu entry is replaced by the batch, so the size stays the same and the position
    // moves one on.
    EXPECT_EQ(bench.history().size(), history.labels.size());
    EXPECT_EQ(bench.history().position(), history.position + 1);
    EXPECT_EQ(bench.history().label(history.position + 1),
              QStringLiteral("一括処理 細線化（1 ファイル）"));
}

// Redoing a batch reads its last file again: gone, it says so, and the
// session stays where it was.
TEST_F(PhotoHistory, RedoingABatchWhoseLastFileIsGoneSaysSoAndStays) {
    open(6);
    bench.apply({Step::Kind::GrayWeighted});
    const QString other = dir.file(QStringLiteral("other.bmp"));
    writeImage(blobs(10, 8, 8), other);
    // The history becomes open, gray, batch, thinning; goTo(1) then shows the gray entry.
    bench.runBatch(BatchKind::Otsu, {other});
    bench.apply({Step::Kind::Thinning});
    ASSERT_TRUE(bench.goTo(1));
    const Seen before = see(bench, dir);
    ASSERT_TRUE(QFile::remove(other));

    for (const bool byRedo : {true, false}) {
        host.messages.clear();
        // A redo and a jump to the batch both need other.bmp read again, so both fail and say why
        // once.
        EXPECT_FALSE(byRedo ? bench.redo() : bench.goTo(2));
        ASSERT_EQ(host.messages.size(), 1);
        EXPECT_EQ(host.messages[0], unreadableMessage(other, LoadFailure::Missing));
        EXPECT_EQ(bench.history().position(), 1u);
        EXPECT_EQ(see(bench, dir), before);
    }
    EXPECT_EQ(bench.history().size(), 4u);
}

// The window reads the history only from the updates: each must carry the
// history as the command leaves it, and arrive only once the history has
// taken the command in, since the window reads it as soon as it arrives.
TEST(HistoryUpdates, EveryUpdateComesAfterTheHistoryTookTheCommandAndCarriesIt) {
    // At each update, compares the history the update carries with the workbench's live history,
    // and the update's storeIsRight with the workbench's.
    struct WatchingHost : CountingHost {
        void changed(const ViewUpdate& update) override {
            ++updates;
            carried.push_back(update.history);
            live.push_back(bench->history().view());
            storeIsRight.push_back(update.storeIsRight == bench->storeIsRight());
        }
        const Workbench* bench = nullptr;
        int updates = 0;
        std::vector<HistoryView> carried, live;
        std::vector<bool> storeIsRight;
    } host;
    test::TempDir dir;
    const QString photo = dir.file(QStringLiteral("photo.bmp"));
    writeImage(blobs(20, 12, 5), photo);
    Workbench bench(host, Cores::One, Workbench::Undo::On);
    // Set before any command runs, so every update can read the live history.
    host.bench = &bench;

    using K = Step::Kind;
    const auto expectCarried = [&](std::size_t size, std::size_t position, const char* what) {
        ASSERT_FALSE(host.carried.empty()) << what;
        EXPECT_EQ(host.carried.back().labels.size(), size) << what;
        EXPECT_EQ(host.carried.back().position, position) << what;
        EXPECT_EQ(host.carried.back(), bench.history().view()) << what;
    };
    ASSERT_TRUE(bench.open(photo));
    expectCarried(1, 0, "open");
    bench.apply({K::GrayWeighted});
    expectCarried(2, 1, "gray");
    const int before = host.updates;
    // An Otsu step triggers exactly one update.
    bench.apply({K::Otsu}); // draws nothing new, binarises: one update
    EXPECT_EQ(host.updates, before + 1);
    expectCarried(3, 2, "otsu");
    EXPECT_EQ(host.carried.back().steps.back().kind, K::Otsu);
    bench.apply({K::Revert});
    expectCarried(4, 3, "revert");
    ASSERT_TRUE(bench.undo());
    expectCarried(4, 2, "undo");
    // The batch uses the photo itself as input and replaces the undone Revert, so the size stays 4
    // and the position is 3.
    bench.runBatch(BatchKind::Gray, {photo});
    expectCarried(4, 3, "batch");
    // Every update carried the history exactly as it stood when the update arrived.
    EXPECT_EQ(host.carried, host.live);
    for (bool same : host.storeIsRight)
        EXPECT_TRUE(same);
}

} // namespace
} // namespace vistrel
