#include "batch.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "ops/binarize.h"
#include "ops/discriminant.h"
#include "ops/gray.h"
#include "ops/thinning.h"

namespace vistrel {

namespace {

std::function<void()>& beforeEachFile() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

QString batchOutputName(BatchKind kind, int index) {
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

QString batchOutputPath(BatchKind kind, const QString& file, int index) {
    return QDir::cleanPath(
        QDir(QFileInfo(file).absolutePath()).filePath(batchOutputName(kind, index)));
}

std::optional<std::int32_t> otsuThresholdOf(const HistogramHeights& heights) {
    constexpr std::int32_t uniform = 127;
    if (histSum(heights, 256) == 0)
        return std::nullopt;
    const std::int32_t threshold = discriminantThreshold(heights);
    return threshold == kNoThreshold ? uniform : threshold;
}

bool processFile(BatchKind kind, const QString& file, Cimg& store, bool keepAsRead,
                 ProcessedFile& processed, Cores cores) {
    if (!store.Load(file, cores))
        return false;
    switch (kind) {
    case BatchKind::Gray:
        convertToGray(store, store.GetWidth(), store.GetHeight(), GrayMethod::Weighted);
        break;
    case BatchKind::Otsu:
        convertToGray(store, store.GetWidth(), store.GetHeight(), GrayMethod::Weighted);
        processed.histMax = store.GetHistMax();
        processed.heights = histogramHeights(store, kHistogramViewHeight);
        processed.threshold = otsuThresholdOf(processed.heights);
        if (processed.threshold)
            binarize(store, *processed.threshold);
        break;
    case BatchKind::Thinning:
        if (keepAsRead) {
            const Bitmap& read = *std::as_const(store).bitmap();
            if (processed.asRead.width() != read.width() ||
                processed.asRead.height() != read.height())
                processed.asRead =
                    Bitmap::forOverwrite(read.width(), read.height(), read.pixelFormat(), cores);
            processed.asRead = read;
        }
        thin(store, store.GetWidth(), store.GetHeight(), cores);
        break;
    }
    return true;
}

namespace {

// The same file on disk for an existing path, the absolute path otherwise.
QString fileIdentity(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

std::optional<QString> clashMessage(const QStringList& files, const QStringList& outputs) {
    QSet<QString> chosen;
    for (const QString& file : files)
        chosen.insert(fileIdentity(file));
    QStringList clashes;
    for (const QString& output : outputs) {
        if (chosen.contains(fileIdentity(output)))
            clashes << QDir::toNativeSeparators(output);
    }
    if (clashes.isEmpty())
        return std::nullopt;
    return QCoreApplication::translate(
               "Commands", "出力ファイル %1 が選択されたファイルと同じです。一括処理を中止しました")
        .arg(clashes.join(QCoreApplication::translate("Commands", "、")));
}

std::exception_ptr reportOutcomes(const std::vector<FileOutcome>& outcomes,
                                  const QStringList& files, const QStringList& outputs,
                                  BatchReport& report) {
    std::exception_ptr error;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
        if (outcome.status == FileOutcome::Status::Written)
            report.written << outputs[i];
        else if (outcome.status == FileOutcome::Status::Unread)
            report.unread.append({files[i], outcome.why});
        else if (outcome.status == FileOutcome::Status::Failed && !error)
            error = outcome.error;
    }
    QSet<QString> synced;
    for (const QString& output : std::as_const(report.written)) {
        const QString folder = QFileInfo(output).path();
        if (synced.contains(folder))
            continue;
        synced.insert(folder);
        try {
            syncFolderOf(output);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    return error;
}

OrderedBatch::OrderedBatch(qsizetype count, std::size_t lanes, const std::atomic<bool>* cancel)
    : count_(count), lanes_(std::clamp<std::size_t>(
                         lanes, 1, static_cast<std::size_t>(std::max<qsizetype>(count, 1)))),
      cancel_(cancel) {}

void OrderedBatch::setBeforeEachFileHook(std::function<void()> hook) {
    beforeEachFile() = std::move(hook);
}

void OrderedBatch::serialized(const std::function<void()>& f) {
    const std::lock_guard lock(mutex_);
    f();
}

std::vector<FileOutcome> OrderedBatch::run(const Process& process, const Events& events) {
    outcomes_.assign(static_cast<std::size_t>(count_), FileOutcome());
    {
        std::jthread committer([&] { commitInTurn(events); });
        {
            std::vector<std::jthread> threads;
            for (std::size_t lane = 1; lane < lanes_; ++lane)
                threads.emplace_back([&, lane] { work(lane, process, events); });
            work(0, process, events);
        }
        const std::lock_guard lock(mutex_);
        workersDone_ = true;
        changed_.notify_all();
    }
    canceled_ = next_ < count_ && !failed_;
    return std::move(outcomes_);
}

// Call with the mutex held.
bool OrderedBatch::stopped() const {
    return failed_ || (cancel_ && cancel_->load());
}

// Call with the mutex held: passes over the files that have no output to
// put in place.
void OrderedBatch::passOver() {
    while (committed_ < count_) {
        const FileOutcome::Status status = outcomes_[static_cast<std::size_t>(committed_)].status;
        if (status != FileOutcome::Status::Unread && status != FileOutcome::Status::Failed)
            break;
        ++committed_;
    }
}

void OrderedBatch::work(std::size_t lane, const Process& process, const Events& events) {
    const PixelMemoryReuse reuse;
    for (;;) {
        if (beforeEachFile())
            beforeEachFile()();
        qsizetype i;
        {
            const std::lock_guard lock(mutex_);
            if (stopped() || next_ == count_)
                return;
            i = next_++;
            if (events.progress)
                events.progress(done_, i);
        }
        FileOutcome outcome;
        std::optional<WrittenImage> written;
        try {
            written = process(lane, i, outcome.why);
            if (!written)
                outcome.status = FileOutcome::Status::Unread;
        } catch (...) {
            outcome.status = FileOutcome::Status::Failed;
            outcome.error = std::current_exception();
        }
        std::unique_lock lock(mutex_);
        if (written) {
            // At most one output waits per worker, so the disk never falls
            // far behind; the next one in file order always gets in, or the
            // committing thread would wait for it forever.
            changed_.wait(lock, [&] {
                passOver();
                return waiting_.size() < lanes_ || i == committed_;
            });
            waiting_.emplace(i, std::move(*written));
        } else {
            failed_ = failed_ || outcome.status == FileOutcome::Status::Failed;
            outcomes_[static_cast<std::size_t>(i)] = std::move(outcome);
        }
        changed_.notify_all();
        ++done_;
        if (events.progress)
            events.progress(done_, i);
    }
}

void OrderedBatch::commitInTurn(const Events& events) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            passOver();
            return waiting_.contains(committed_) || workersDone_;
        });
        const auto found = waiting_.find(committed_);
        if (found == waiting_.end())
            return; // the workers are done and nothing is left to put in place
        const qsizetype i = committed_;
        WrittenImage file = std::move(found->second);
        waiting_.erase(found);
        changed_.notify_all(); // room for a waiting worker
        lock.unlock();
        FileOutcome outcome;
        try {
            file.commit(FolderSync::Later);
            outcome.status = FileOutcome::Status::Written;
        } catch (...) {
            outcome.status = FileOutcome::Status::Failed;
            outcome.error = std::current_exception();
        }
        lock.lock();
        failed_ = failed_ || outcome.status == FileOutcome::Status::Failed;
        const bool written = outcome.status == FileOutcome::Status::Written;
        outcomes_[static_cast<std::size_t>(i)] = std::move(outcome);
        ++committed_;
        changed_.notify_all(); // the worker holding the next output in turn
        if (written && events.inPlace)
            events.inPlace(i);
    }
}

} // namespace vistrel
