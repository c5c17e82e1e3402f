#include "batch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "commands/messages.h"
#include "ops/binarize.h"
#include "ops/discriminant.h"
#include "ops/gray.h"
#include "ops/thinning.h"

namespace vistrel {

namespace {

QString outputName(const QString& prefix, int index) {
    return prefix + QString::number(index) + QStringLiteral(".bmp");
}

QString outputPath(const QString& prefix, const QString& file, int index) {
    return QDir::cleanPath(
        QDir(QFileInfo(file).absolutePath()).filePath(outputName(prefix, index)));
}

} // namespace

QString batchOutputName(BatchKind kind, int index) {
    return outputName(batchOutputPrefix(kind), index);
}

QString batchOutputPath(BatchKind kind, const QString& file, int index) {
    return outputPath(batchOutputPrefix(kind), file, index);
}

QString stepsOutputPath(const QString& file, int index) {
    return outputPath(stepsOutputPrefix(), file, index);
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
        processed.histogram = HistogramView::drawing(store);
        processed.threshold = otsuThresholdOf(processed.histogram.heights);
        if (processed.threshold) {
            binarize(store, *processed.threshold);
            processed.histogram.mark(*processed.threshold);
        }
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
            clashes << output;
    }
    if (clashes.isEmpty())
        return std::nullopt;
    return outputsClashMessage(clashes);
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
            return folderBusyMessage(folder);
        }
        folders_.push_back(fd);
    }
    return std::nullopt;
}

namespace {

// Fills the report from the run's outcomes (outputs[i] belongs to
// files[i]). Returns the first error in file order.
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

// The pool's events as a batch reports them to its host: progress by file,
// and each output (outputs[i] for files[i]) once on disk.
OrderedBatch::Events hostEvents(WorkbenchHost& host, const QStringList& files,
                                const QStringList& outputs) {
    return {
        .progress =
            [&host, &files](int done, qsizetype current) {
                host.batchProgress(done, static_cast<int>(files.size()), files[current]);
            },
        .inPlace = [&host, &outputs](qsizetype i) { host.batchWrote(outputs[i]); },
    };
}

} // namespace

BatchReport runBatchFrame(WorkbenchHost& host, const QStringList& files,
                          const QString& outputPrefix, std::optional<QString> refusal,
                          BatchLanes& lanes, int jobs, const std::atomic<bool>* cancel) {
    BatchReport report;
    QStringList outputs;
    for (qsizetype i = 0; i < files.size(); ++i)
        outputs << outputPath(outputPrefix, files[i], static_cast<int>(i));
    OutputFolderLocks locks;
    if (std::optional<QString> clash = clashMessage(files, outputs))
        refusal = std::move(clash);
    if (!refusal)
        refusal = locks.lock(outputs);
    if (refusal) {
        host.inform(Notice::Warning, *refusal);
        report.refused = true;
        return report;
    }
    host.batchStarted(files);

    OrderedBatch run(files.size(), static_cast<std::size_t>(std::max(jobs, 1)), cancel);
    lanes.start(run);
    const std::vector<FileOutcome> outcomes =
        run.run([&](std::size_t lane, qsizetype i,
                    LoadFailure& why) { return lanes.process(lane, i, outputs[i], why); },
                hostEvents(host, files, outputs));
    report.canceled = run.canceled();
    std::exception_ptr error = reportOutcomes(outcomes, files, outputs, report);
    lanes.finish(error);
    if (error)
        std::rethrow_exception(error);
    return report;
}

namespace {

// A thread's store, and what the last file it read left there. The store
// lets a file's result go when the next file starts, so that file reuses
// its memory; the last file's state is kept all the same.
struct FixedLane {
    Cimg* store = nullptr;
    std::unique_ptr<Cimg> own;
    qsizetype lastRead = -1;
    bool holdsLastRead = false;
    ProcessedFile last;

    // Reads file i and runs the pipeline on it; false when it was not read.
    bool process(BatchKind kind, const QStringList& files, qsizetype i, bool keepAsRead) {
        if (!store) {
            own = std::make_unique<Cimg>();
            store = own.get();
        }
        // The previous file's result goes, so this file's picture and gray
        // plane reuse its memory; a lane's first file replaces the store's
        // picture only once read, as an open does.
        if (holdsLastRead) {
            Cimg emptied;
            store->swap(emptied);
            holdsLastRead = false;
        }
        // The workers keep every core busy.
        if (!processFile(kind, files[i], *store, keepAsRead, last, Cores::One))
            return false;
        lastRead = i;
        holdsLastRead = true;
        return true;
    }

    // Puts the last file read, processed, into the session's store. A lane
    // that went on to a file it could not read let the result go: it is
    // made again, as it was.
    void handOver(BatchKind kind, const QStringList& files, bool keepAsRead, Cimg& session) {
        if (holdsLastRead) {
            if (store != &session)
                session.swap(*store);
            return;
        }
        // Alone after the workers: on every core.
        Cimg again;
        ProcessedFile processed;
        if (processFile(kind, files[lastRead], again, keepAsRead, processed, Cores::All)) {
            session.swap(again);
            last = std::move(processed);
        }
    }
};

// The fixed kinds' lanes: the first works in the session's store, and the
// last file read, processed, ends up there.
class FixedLanes : public BatchLanes {
public:
    FixedLanes(WorkbenchHost& host, BatchKind kind, const QStringList& files,
               const BatchSession& session)
        : host_(host), kind_(kind), files_(files), session_(session),
          keepAsRead_(kind == BatchKind::Thinning && host.showsPictures()) {}

    void start(OrderedBatch& run) override {
        run_ = &run;
        if (session_.accepted)
            session_.accepted();
        lanes_.resize(run.lanes());
        lanes_[0].store = &session_.store;
    }

    std::optional<WrittenImage> process(std::size_t l, qsizetype i, const QString& output,
                                        LoadFailure& why) override {
        FixedLane& lane = lanes_[l];
        // A file that is not read gets no output; the numbering still
        // follows the selection, so output i always belongs to file i.
        if (!lane.process(kind_, files_, i, keepAsRead_)) {
            why = lane.store->lastFailure();
            return std::nullopt;
        }
        if (kind_ == BatchKind::Otsu && !lane.last.threshold)
            run_->serialized([&] { host_.inform(Notice::Warning, noHistogramMessage()); });
        return writeImageUncommitted(*std::as_const(*lane.store).bitmap(), output);
    }

    // What a run one file at a time leaves: the last file read, processed.
    void finish(std::exception_ptr& error) override {
        FixedLane& last = *std::max_element(
            lanes_.begin(), lanes_.end(),
            [](const FixedLane& a, const FixedLane& b) { return a.lastRead < b.lastRead; });
        if (last.lastRead < 0)
            return;
        try {
            last.handOver(kind_, files_, keepAsRead_, session_.store);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
        if (session_.adoptLast)
            session_.adoptLast(last.last, files_[last.lastRead]);
    }

private:
    WorkbenchHost& host_;
    BatchKind kind_;
    const QStringList& files_;
    const BatchSession& session_;
    bool keepAsRead_;
    OrderedBatch* run_ = nullptr;
    std::vector<FixedLane> lanes_;
};

} // namespace

BatchReport runFixedBatch(WorkbenchHost& host, BatchKind kind, const QStringList& files,
                          const BatchSession& session, int jobs, const std::atomic<bool>* cancel) {
    FixedLanes lanes(host, kind, files, session);
    return runBatchFrame(host, files, batchOutputPrefix(kind), std::nullopt, lanes, jobs, cancel);
}

} // namespace vistrel
