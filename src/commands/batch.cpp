#include "batch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

QString batchKindName(BatchKind kind) {
    switch (kind) {
    case BatchKind::Gray:
        return QCoreApplication::translate("Commands", "明度画像作成");
    case BatchKind::Otsu:
        return QCoreApplication::translate("Commands", "2値画像作成(判別分析)");
    case BatchKind::Thinning:
        break;
    }
    return QCoreApplication::translate("Commands", "細線化");
}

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

OutputFolderLocks::~OutputFolderLocks() {
    release();
}

void OutputFolderLocks::release() noexcept {
    for (const int fd : folders_)
        ::close(fd); // lets go of its lock
    folders_.clear();
}

std::optional<QString> OutputFolderLocks::lock(const QStringList& outputs) {
    // A folder named twice, or by two paths, is locked once: a second lock
    // through another descriptor would be refused by the first.
    std::set<std::pair<dev_t, ino_t>> locked;
    QSet<QString> seen;
    for (const QString& output : outputs) {
        const QString folder = QFileInfo(output).absolutePath();
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !locked.insert({status.st_dev, status.st_ino}).second) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK)
                continue; // a file system without locks: nothing to be had
            release();
            return QCoreApplication::translate(
                       "Commands",
                       "フォルダ %1 には別の一括処理が書き込んでいます。一括処理を中止しました")
                .arg(QDir::toNativeSeparators(folder));
        }
        folders_.push_back(fd);
    }
    return std::nullopt;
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
    return error;
}

OrderedBatch::OrderedBatch(qsizetype count, std::size_t lanes, const std::atomic<bool>* cancel)
    : count_(count), lanes_(std::clamp<std::size_t>(
                         lanes, 1, static_cast<std::size_t>(std::max<qsizetype>(count, 1)))),
      cancel_(cancel), firstFailed_(count) {}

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
    canceled_ = next_ < count_ && firstFailed_ == count_;
    return std::move(outcomes_);
}

// Call with the mutex held.
bool OrderedBatch::stopped() const {
    return firstFailed_ < count_ || (cancel_ && cancel_->load());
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
        // Released before written, so an output dropped is discarded
        // without holding up the others.
        std::unique_lock lock(mutex_);
        if (written) {
            // At most one output waits per worker, so the disk never falls
            // far behind; the next one in file order always gets in, or the
            // committing thread would wait for it forever. One after a
            // failure is dropped.
            changed_.wait(lock, [&] {
                passOver();
                return waiting_.size() < lanes_ || i == committed_ || i > firstFailed_;
            });
            if (i < firstFailed_)
                waiting_.emplace(i, std::move(*written));
        } else {
            if (outcome.status == FileOutcome::Status::Failed)
                firstFailed_ = std::min(firstFailed_, i);
            outcomes_[static_cast<std::size_t>(i)] = std::move(outcome);
        }
        changed_.notify_all();
        ++done_;
        if (events.progress)
            events.progress(done_, i);
    }
}

// Call with the mutex held: discards the outputs waiting after a failure.
void OrderedBatch::dropAfterFailure(std::unique_lock<std::mutex>& lock) {
    std::vector<WrittenImage> dropped;
    for (auto it = waiting_.upper_bound(firstFailed_); it != waiting_.end();) {
        dropped.push_back(std::move(it->second));
        it = waiting_.erase(it);
    }
    if (dropped.empty())
        return;
    changed_.notify_all(); // room for a waiting worker
    lock.unlock();
    dropped.clear();
    lock.lock();
}

void OrderedBatch::commitInTurn(const Events& events) {
    // The outputs put in place since their folder was last synced, in file
    // order, all in one folder.
    std::vector<qsizetype> unsynced;
    QString unsyncedFolder;
    QString firstUnsynced;
    std::unique_lock lock(mutex_);
    for (;;) {
        passOver();
        dropAfterFailure(lock);
        const auto next = waiting_.find(committed_);
        const bool ready = next != waiting_.end() && committed_ < firstFailed_;
        if (!unsynced.empty() &&
            (!ready || QFileInfo(next->second.path()).path() != unsyncedFolder)) {
            lock.unlock();
            std::exception_ptr error;
            try {
                syncFolderOf(firstUnsynced);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            for (const qsizetype i : unsynced) {
                FileOutcome& outcome = outcomes_[static_cast<std::size_t>(i)];
                outcome.status = error ? FileOutcome::Status::Failed : FileOutcome::Status::Written;
                outcome.error = error;
                if (!error && events.inPlace)
                    events.inPlace(i);
            }
            if (error)
                firstFailed_ = std::min(firstFailed_, unsynced.front());
            unsynced.clear();
            changed_.notify_all();
            continue;
        }
        if (!ready) {
            if (workersDone_)
                return; // nothing is left to put in place
            changed_.wait(lock);
            continue;
        }
        const qsizetype i = committed_;
        WrittenImage file = std::move(next->second);
        waiting_.erase(next);
        changed_.notify_all(); // room for a waiting worker
        lock.unlock();
        std::exception_ptr error;
        try {
            file.commit(FolderSync::Later);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        ++committed_;
        if (error) {
            FileOutcome& outcome = outcomes_[static_cast<std::size_t>(i)];
            outcome.status = FileOutcome::Status::Failed;
            outcome.error = error;
            firstFailed_ = std::min(firstFailed_, i);
        } else {
            if (unsynced.empty()) {
                unsyncedFolder = QFileInfo(file.path()).path();
                firstUnsynced = file.path();
            }
            unsynced.push_back(i);
        }
        changed_.notify_all(); // the worker holding the next output in turn
    }
}

} // namespace vistrel
