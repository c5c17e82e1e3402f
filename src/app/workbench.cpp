#include "workbench.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "image/image_file.h"
#include "ops/binarize.h"
#include "ops/contour.h"
#include "ops/discriminant.h"
#include "ops/moving_average.h"
#include "ops/thinning.h"

namespace vistrel {

namespace {

// Threshold for a histogram with a single occupied level, where no split
// scores above zero: the middle of the range keeps a uniform image's look
// (light levels turn white, dark ones black) instead of forcing it to one
// colour whatever its level.
constexpr std::int32_t kUniformThreshold = 127;

// The same file on disk for an existing path, the absolute path otherwise.
QString fileIdentity(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

class BusyScope {
public:
    explicit BusyScope(WorkbenchHost& host) : host_(host) { host_.beginBusy(); }
    ~BusyScope() { host_.endBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    WorkbenchHost& host_;
};

} // namespace

// The right picture, when it is the store's own bitmap, is let go for the
// time of the change, so the pixels change in place without a copy: the
// view keeps what it has drawn until the result is shown. Pixels someone
// else still holds (the left picture after an open) are copied first, into
// the right picture's memory when nothing else holds it and the change
// cannot fail halfway; otherwise the right picture stays intact until the
// change has ended, and is shown again when it throws.
template <typename Change> void Workbench::changeStore(Failing failing, Change&& change) {
    if (!host_.showsPictures()) {
        change();
        return;
    }
    Picture shown = std::move(right_);
    const bool hadPicture = shown != nullptr;
    const bool shownIsStore = hadPicture && shown == store_.sharedBitmap();
    if (shownIsStore)
        shown.reset();
    try {
        if (failing == Failing::Never)
            store_.Unshare(std::move(shown));
        change();
    } catch (...) {
        // A picture taken for the copy holds the store's pixels, which are
        // as they were.
        if (shown || !hadPicture)
            right_ = std::move(shown);
        else
            right_ = store_.sharedBitmap();
        throw;
    }
}

bool Workbench::open(const QString& path) {
    if (!store_.Load(path)) {
        host_.inform(unreadableMessage(path, store_.lastFailure()));
        return false;
    }
    fileName_ = path;
    // The old histogram describes another image; keeping it would let
    // discriminant analysis binarise the new one at the old threshold.
    histHeights_.fill(0);
    histMax_ = 0;
    histDrawn_ = false;
    markers_.clear();
    if (!store_.Is24Bit())
        host_.inform(kNot24BitWarning);
    loaded();
    publish({.left = true, .histogram = true});
    return true;
}

bool Workbench::revert() {
    // Before any open there is nothing to reload; the right view still
    // takes the left picture, as after a reload.
    if (!fileName_.isEmpty() && !store_.Load(fileName_)) {
        host_.inform(unreadableMessage(fileName_, store_.lastFailure()));
        return false;
    }
    right_ = left_;
    storeIsRight_ = true;
    publish({.right = true});
    return true;
}

bool Workbench::canSave() const noexcept {
    const Picture picture = rightPicture();
    return picture && !picture->isEmpty();
}

void Workbench::save(const QString& path) const {
    if (!canSave())
        throw Error(kNothingToSaveMessage);
    writeImage(*rightPicture(), outputPath(path));
}

bool Workbench::convertToGray(GrayMethod method) {
    bool done = false;
    if (height_ == 0) {
        host_.inform(kNoImageMessage);
    } else {
        changeStore(Failing::Never,
                    [&] { vistrel::convertToGray(store_, width_, height_, method); });
        done = true;
    }
    drawHistogramQuietly();
    storeChanged();
    publish({.right = true, .histogram = true});
    return done;
}

void Workbench::drawHistogram() {
    drawHistogramQuietly();
    publish({.histogram = true});
}

void Workbench::binarize(std::int32_t threshold) {
    binarizeQuietly(threshold);
    storeChanged();
    publish({.right = true, .histogram = true}, threshold);
}

std::optional<std::int32_t> Workbench::discriminantAnalysis() {
    const std::optional<std::int32_t> threshold = otsuThreshold();
    if (threshold)
        binarize(*threshold);
    return threshold;
}

void Workbench::traceContours() {
    changeStore(Failing::Never, [&] { vistrel::traceContours(store_, width_, height_); });
    storeChanged();
    publish({.right = true});
}

void Workbench::thinning() {
    changeStore(Failing::Possibly, [&] { thinningOfImage().run(); });
    storeChanged();
    publish({.right = true});
}

void Workbench::movingAverage() {
    changeStore(Failing::Possibly, [&] { vistrel::movingAverage(store_, width_, height_); });
    storeChanged();
    publish({.right = true});
}

void Workbench::traceContour(int startDir, int x, int y) {
    vistrel::traceContour(store_, width_, height_, startDir, x, y);
}

Thinning Workbench::thinningOfImage() {
    return Thinning(store_, width_, height_);
}

BatchReport Workbench::runBatch(BatchKind kind, const QStringList& files, int jobs,
                                const std::atomic<bool>* cancel) {
    BatchReport report;
    const qsizetype count = files.size();
    QSet<QString> chosen;
    for (const QString& file : files)
        chosen.insert(fileIdentity(file));
    QStringList clashes;
    for (qsizetype i = 0; i < count; ++i) {
        const QString output = batchOutputPath(kind, files[i], static_cast<int>(i));
        if (chosen.contains(fileIdentity(output)))
            clashes << QDir::toNativeSeparators(output);
    }
    if (!clashes.isEmpty()) {
        host_.inform(QStringLiteral("出力ファイル %1 が選択されたファイルと同じです。"
                                    "一括処理を中止しました")
                         .arg(clashes.join(QStringLiteral("、"))));
        report.refused = true;
        return report;
    }

    BusyScope busy(host_);
    host_.batchStarted(files);

    struct Outcome {
        enum class Status { Pending, Unread, Written, Failed } status = Status::Pending;
        LoadFailure why = LoadFailure::None;
        std::exception_ptr error;
        // Written in full, to be put in place.
        std::optional<WrittenImage> written;
    };
    // One per thread: its store and what the last file it read left there.
    // The store lets a file's result go when the next file starts, so that
    // file reuses its memory; lastRead's heights, threshold and picture as
    // read are kept all the same.
    struct Lane {
        Cimg* store = nullptr;
        std::unique_ptr<Cimg> own;
        qsizetype lastRead = -1;
        bool holdsLastRead = false;
        HistogramHeights heights{};
        std::uint32_t histMax = 0;
        std::optional<std::int32_t> threshold;
        Bitmap asRead;
    };
    const bool keepAsRead = kind == BatchKind::Thinning && host_.showsPictures();
    const qsizetype laneCount = std::clamp<qsizetype>(jobs, 1, std::max<qsizetype>(count, 1));
    std::vector<Lane> lanes(static_cast<std::size_t>(laneCount));
    lanes[0].store = &store_;
    std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
    std::mutex mutex; // guards the counters, the outcomes and every host call
    qsizetype next = 0;
    qsizetype reported = 0;
    int done = 0;
    bool failed = false;
    QString current;
    const auto canceled = [cancel] { return cancel && cancel->load(); };

    // Reads file i into the lane's store and runs the pipeline on it;
    // returns whether the file was read. A quiet run shows no message.
    const auto run = [&](Lane& lane, qsizetype i, bool quiet) {
        Cimg& store = *lane.store;
        if (lane.holdsLastRead) {
            Cimg emptied;
            store.swap(emptied);
            lane.holdsLastRead = false;
        }
        // The workers keep every core busy; the quiet read after them runs alone.
        if (!store.Load(files[i], quiet ? Cores::Two : Cores::One))
            return false;
        lane.lastRead = i;
        lane.holdsLastRead = true;
        switch (kind) {
        case BatchKind::Gray:
            vistrel::convertToGray(store, store.GetWidth(), store.GetHeight(),
                                   GrayMethod::Weighted);
            break;
        case BatchKind::Otsu:
            vistrel::convertToGray(store, store.GetWidth(), store.GetHeight(),
                                   GrayMethod::Weighted);
            lane.histMax = store.GetHistMax();
            lane.heights = histogramHeights(store, kHistogramViewHeight);
            lane.threshold = thresholdOf(lane.heights);
            if (lane.threshold) {
                vistrel::binarize(store, *lane.threshold);
            } else if (!quiet) {
                const std::lock_guard lock(mutex);
                host_.inform(kNoHistogramMessage);
            }
            break;
        case BatchKind::Thinning:
            // Each file is thinned over its own size, as if it had been
            // opened; the left view shows the last one as read.
            if (keepAsRead) {
                const Bitmap& read = *std::as_const(store).bitmap();
                lane.asRead = read;
            }
            vistrel::Thinning(store, store.GetWidth(), store.GetHeight()).run();
            break;
        }
        return true;
    };

    const auto process = [&](Lane& lane, qsizetype i) {
        Outcome outcome;
        try {
            // A file that is not read gets no output; the numbering still
            // follows the selection, so output i always belongs to file i.
            if (!run(lane, i, false)) {
                outcome.status = Outcome::Status::Unread;
                outcome.why = lane.store->lastFailure();
                return outcome;
            }
            outcome.written.emplace(
                writeImageUncommitted(*std::as_const(*lane.store).bitmap(),
                                      batchOutputPath(kind, files[i], static_cast<int>(i))));
        } catch (...) {
            outcome.status = Outcome::Status::Failed;
            outcome.error = std::current_exception();
        }
        return outcome;
    };

    // Outputs written in full are synced and put in place by a thread of
    // their own, in the order written, while the workers go on: that is
    // mostly waiting for the disk, which would otherwise leave a worker's
    // core idle. A file counts as done once written, and its output as
    // written once in place; the command ends when every output is.
    // Call with the mutex held.
    const auto reportInOrder = [&] {
        for (; reported < count &&
               outcomes[static_cast<std::size_t>(reported)].status != Outcome::Status::Pending;
             ++reported) {
            if (outcomes[static_cast<std::size_t>(reported)].status == Outcome::Status::Written)
                host_.batchWrote(
                    batchOutputPath(kind, files[reported], static_cast<int>(reported)));
        }
    };
    struct Commit {
        qsizetype index;
        WrittenImage file;
    };
    std::deque<Commit> commits;
    std::condition_variable commitsChanged;
    bool workersDone = false;
    const auto commitInTurn = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            commitsChanged.wait(lock, [&] { return !commits.empty() || workersDone; });
            if (commits.empty())
                return;
            Commit commit = std::move(commits.front());
            commits.pop_front();
            commitsChanged.notify_all(); // room for a waiting worker
            lock.unlock();
            Outcome outcome;
            try {
                commit.file.commit(FolderSync::Later); // each folder once, at the end
                outcome.status = Outcome::Status::Written;
            } catch (...) {
                outcome.status = Outcome::Status::Failed;
                outcome.error = std::current_exception();
            }
            lock.lock();
            failed = failed || outcome.status == Outcome::Status::Failed;
            outcomes[static_cast<std::size_t>(commit.index)] = std::move(outcome);
            reportInOrder();
        }
    };

    const auto work = [&](Lane& lane) {
        // Each file's picture and gray plane go into the memory the lane's
        // previous file let go.
        const PixelMemoryReuse reuse;
        for (;;) {
            qsizetype i;
            {
                const std::lock_guard lock(mutex);
                if (failed || canceled() || next == count)
                    return;
                i = next++;
                current = files[i];
                host_.batchProgress(done, static_cast<int>(count), current);
            }
            if (!lane.store) {
                lane.own = std::make_unique<Cimg>();
                lane.store = lane.own.get();
            }
            Outcome outcome = process(lane, i);
            std::unique_lock lock(mutex);
            if (outcome.written) {
                // At most one output waits per worker, so the disk never
                // falls far behind.
                commitsChanged.wait(lock, [&] { return commits.size() < lanes.size(); });
                commits.push_back({i, std::move(*outcome.written)});
                commitsChanged.notify_all();
            } else {
                failed = failed || outcome.status == Outcome::Status::Failed;
                outcomes[static_cast<std::size_t>(i)] = std::move(outcome);
                reportInOrder();
            }
            ++done;
            host_.batchProgress(done, static_cast<int>(count), current);
        }
    };

    {
        std::jthread committer(commitInTurn);
        {
            std::vector<std::jthread> threads;
            for (std::size_t l = 1; l < lanes.size(); ++l)
                threads.emplace_back(work, std::ref(lanes[l]));
            work(lanes[0]);
        }
        const std::lock_guard lock(mutex);
        workersDone = true;
        commitsChanged.notify_all();
    }
    report.canceled = next < count && !failed;

    std::exception_ptr error;
    for (qsizetype i = 0; i < count; ++i) {
        Outcome& outcome = outcomes[static_cast<std::size_t>(i)];
        if (outcome.status == Outcome::Status::Written)
            report.written << batchOutputPath(kind, files[i], static_cast<int>(i));
        else if (outcome.status == Outcome::Status::Unread)
            report.unread.append({files[i], outcome.why});
        else if (outcome.status == Outcome::Status::Failed && !error)
            error = outcome.error;
    }
    // The outputs' names reach the disk before the command reports them written.
    QSet<QString> syncedFolders;
    for (const QString& output : std::as_const(report.written)) {
        const QString folder = QFileInfo(output).path();
        if (syncedFolders.contains(folder))
            continue;
        syncedFolders.insert(folder);
        try {
            syncFolderOf(output);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }

    // What a run one file at a time leaves: the last file read, processed.
    const auto last =
        std::max_element(lanes.begin(), lanes.end(),
                         [](const Lane& a, const Lane& b) { return a.lastRead < b.lastRead; });
    if (last->lastRead >= 0) {
        if (!last->holdsLastRead) {
            // Its lane went on to a file it could not read, letting the
            // result go: it is made again, as it was.
            Lane again;
            again.own = std::make_unique<Cimg>();
            again.store = again.own.get();
            try {
                if (run(again, last->lastRead, true))
                    store_.swap(*again.store);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        } else if (last->store != &store_) {
            store_.swap(*last->store);
        }
        ViewChanges changes{.right = true};
        switch (kind) {
        case BatchKind::Gray:
            break;
        case BatchKind::Otsu:
            histHeights_ = last->heights;
            histMax_ = last->histMax;
            histDrawn_ = true;
            markers_.clear();
            if (last->threshold)
                markers_.push_back(*last->threshold);
            changes.histogram = true;
            break;
        case BatchKind::Thinning:
            width_ = store_.GetWidth();
            height_ = store_.GetHeight();
            if (keepAsRead)
                left_ = std::make_shared<const Bitmap>(std::move(last->asRead));
            changes.left = true;
            break;
        }
        storeChanged();
        publish(changes);
    }
    if (error)
        std::rethrow_exception(error);
    return report;
}

QString Workbench::unreadableMessage(const QString& path, LoadFailure why) {
    return QStringLiteral("ファイル %1 を読み込めません（%2）").arg(path, describe(why));
}

QString Workbench::batchOutputName(BatchKind kind, int index) {
    QString prefix;
    switch (kind) {
    case BatchKind::Gray:
        prefix = QStringLiteral("明度");
        break;
    case BatchKind::Otsu:
        prefix = QStringLiteral("二値");
        break;
    case BatchKind::Thinning:
        prefix = QStringLiteral("細線化");
        break;
    }
    return prefix + QString::number(index) + QStringLiteral(".bmp");
}

QString Workbench::batchOutputPath(BatchKind kind, const QString& file, int index) {
    return QDir::cleanPath(
        QDir(QFileInfo(file).absolutePath()).filePath(batchOutputName(kind, index)));
}

void Workbench::storeChanged() {
    if (host_.showsPictures())
        right_ = store_.sharedBitmap();
    storeIsRight_ = true;
}

void Workbench::loaded() {
    width_ = store_.GetWidth();
    height_ = store_.GetHeight();
    storeIsRight_ = false;
    if (host_.showsPictures())
        left_ = store_.sharedBitmap();
}

void Workbench::drawHistogramQuietly() {
    histMax_ = store_.GetHistMax();
    histHeights_ = histogramHeights(store_, kHistogramViewHeight);
    histDrawn_ = true;
    markers_.clear();
}

void Workbench::binarizeQuietly(std::int32_t threshold) {
    changeStore(Failing::Never, [&] { vistrel::binarize(store_, threshold); });
    if (std::find(markers_.begin(), markers_.end(), threshold) == markers_.end())
        markers_.push_back(threshold);
    // A marker before any drawing lands on a blank histogram.
    histDrawn_ = true;
}

std::optional<std::int32_t> Workbench::otsuThreshold() {
    const std::optional<std::int32_t> threshold = thresholdOf(histHeights_);
    if (!threshold)
        host_.inform(kNoHistogramMessage);
    return threshold;
}

// Nothing when no histogram was drawn.
std::optional<std::int32_t> Workbench::thresholdOf(const HistogramHeights& heights) {
    if (histSum(heights, 256) == 0)
        return std::nullopt;
    const std::int32_t threshold = discriminantThreshold(heights);
    return threshold == kNoThreshold ? kUniformThreshold : threshold;
}

void Workbench::publish(ViewChanges changes, std::optional<std::int32_t> threshold) {
    if (changes.left || changes.right)
        appliedThreshold_ = threshold;
    host_.viewsChanged(changes);
}

} // namespace vistrel
