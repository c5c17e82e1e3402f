/*
 * Builds one table over many files on up to jobs threads. Each lane opens a file on its own
 * workbench, applies the steps, asks rowsOf for the picture's CSV lines, and holds back what the
 * workbench said. Outcomes are stored by file index under one mutex. Whichever lane completes the
 * next file in order hands it, and any ready files after it, to take, so take and the host see
 * files in file order. writeFileTable puts the file's field before each row, and the first error
 * by file index is thrown again once every thread has joined.
 */
#include "file_table.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/measure_table.h"

namespace vistrel {

namespace {

// Keeps what a lane's workbench says, to be said in file order.
class KeepingHost : public WorkbenchHost {
public:
    // Only records: a lane's messages wait for its file's turn and are then said by take.
    void inform(Notice kind, const QString& text) override { said.push_back({kind, text}); }
    bool showsPictures() const override { return false; }

    // Hands back what was said and empties the list, so each call splits the messages between
    // stages.
    std::vector<Said> taken() { return std::exchange(said, {}); }

    std::vector<Said> said;
};

FileRows rowsOfFile(Workbench& bench, KeepingHost& host, const std::vector<Step>& steps,
                    const QString& file, Cores cores, const RowsOfPicture& rowsOf) {
    // Clearing first means opening holds only what this file's open said.
    host.said.clear();
    FileRows result;
    const bool read = bench.open(file);
    result.opening = host.taken();
    if (!read) {
        result.status = FileRows::Status::Unread;
        return result;
    }
    bool done = true;
    // Stops at the first step that is not done; later steps are skipped.
    for (std::size_t s = 0; done && s < steps.size(); ++s)
        done = bench.apply(steps[s]).done;
    result.steps = host.taken();
    if (!done) {
        result.status = FileRows::Status::StepRefused;
        return result;
    }
    // rowsOf fills result.refusal when it gives no lines; the status is then PictureRefused.
    if (std::optional<QByteArray> lines = rowsOf(*bench.store().bitmap(), cores, result.refusal))
        result.lines = std::move(*lines);
    else
        result.status = FileRows::Status::PictureRefused;
    return result;
}

// A function-local static: one hook shared by every run and lane; an empty function means none.
std::function<void()>& beforeEachFile() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setBeforeEachTableFileHook(std::function<void()> hook) {
    beforeEachFile() = std::move(hook);
}

QByteArray linesBehind(const QByteArray& lines, const std::function<QByteArray()>& start) {
    QByteArray behind;
    for (qsizetype from = 0; from < lines.size();) {
        qsizetype end = lines.indexOf('\n', from);
        end = end < 0 ? lines.size() : end + 1;
        behind += start() + lines.mid(from, end - from);
        from = end;
    }
    return behind;
}

qsizetype runFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                       const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                       const std::function<void(qsizetype i, FileRows& outcome)>& take,
                       const std::atomic<bool>* cancel) {
    const qsizetype count = files.size();
    // jobs 8 over 3 files gives 3 lanes; 0 files, or jobs 0 or less, gives 1.
    const int lanes =
        static_cast<int>(std::clamp<qsizetype>(jobs, 1, std::max<qsizetype>(count, 1)));
    // A lone lane uses every core; several lanes take one each so they do not compete.
    const Cores cores = lanes == 1 ? Cores::All : Cores::One;

    // Guards all below, and every call of host and take.
    std::mutex mutex;
    std::vector<std::optional<FileRows>> results(static_cast<std::size_t>(count));
    qsizetype next = 0;
    qsizetype taken = 0;
    qsizetype leftOut = 0;
    bool failed = false;
    std::exception_ptr firstError;
    // count means no error yet; fail keeps the lowest index, so errors at file 5 then file 2 keep
    // file 2's.
    qsizetype firstErrorAt = count;
    const auto fail = [&](qsizetype i, std::exception_ptr error) {
        failed = true;
        if (i < firstErrorAt) {
            firstErrorAt = i;
            firstError = std::move(error);
        }
    };

    const auto work = [&] {
        KeepingHost laneHost;
        std::optional<Workbench> bench;
        for (;;) {
            if (beforeEachFile())
                beforeEachFile()();
            qsizetype i;
            {
                const std::lock_guard lock(mutex);
                // Files already claimed still finish, but none is claimed after a failure or a
                // cancel.
                if (next == count || failed || (cancel && *cancel))
                    return;
                i = next++;
                host.batchProgress(static_cast<int>(taken), static_cast<int>(count), files[i]);
            }
            FileRows outcome;
            std::exception_ptr error;
            try {
                // Built inside the try, so a throw while building counts as this file's error.
                if (!bench)
                    bench.emplace(laneHost, cores);
                outcome = rowsOfFile(*bench, laneHost, steps, files[i], cores, rowsOf);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            // The failing lane ends; results stored for files after it are never taken.
            if (error) {
                fail(i, error);
                return;
            }
            results[static_cast<std::size_t>(i)] = std::move(outcome);
            // Files after one that failed are not taken, as in a run one
            // file at a time that stopped there.
            while (taken < count && taken < firstErrorAt &&
                   results[static_cast<std::size_t>(taken)]) {
                FileRows turn = std::move(*results[static_cast<std::size_t>(taken)]);
                results[static_cast<std::size_t>(taken)].reset();
                try {
                    take(taken, turn);
                } catch (...) {
                    fail(taken, std::current_exception());
                    return;
                }
                // leftOut counts files that gave no rows: unread, step refused or picture refused.
                if (turn.status != FileRows::Status::Rows)
                    ++leftOut;
                ++taken;
                host.batchProgress(static_cast<int>(taken), static_cast<int>(count),
                                   files[taken - 1]);
            }
        }
    };

    host.batchStarted(files);
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread is a lane itself.
    for (int l = 1; l < lanes; ++l) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break; // fewer threads, the same table
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    // Thrown only after every helper has joined, so no lane is still calling take.
    if (firstError)
        std::rethrow_exception(firstError);
    return leftOut;
}

qsizetype writeFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                         const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                         const std::function<void(const QByteArray&)>& write,
                         const std::atomic<bool>* cancel) {
    const auto take = [&](qsizetype i, FileRows& outcome) {
        // The unreadable message names the file already; what comes after
        // the open is said of it.
        if (outcome.status == FileRows::Status::Unread) {
            // The open's own message names the file, so it is passed on unchanged.
            for (const Said& said : outcome.opening)
                host.inform(said.kind, said.text);
            return;
        }
        const auto sayOfFile = [&](Notice kind, const QString& text) {
            host.inform(
                kind,
                QCoreApplication::translate("Commands", "ファイル %1: %2").arg(files[i], text));
        };
        for (const std::vector<Said>* said : {&outcome.opening, &outcome.steps}) {
            for (const Said& each : *said)
                sayOfFile(each.kind, each.text);
        }
        if (outcome.status == FileRows::Status::PictureRefused)
            sayOfFile(Notice::Warning, outcome.refusal);
        if (outcome.status != FileRows::Status::Rows)
            return;
        // Each row of the picture starts with the file's field and a comma.
        const QByteArray field = csvField(files[i]) + ',';
        const QByteArray prefixed = linesBehind(outcome.lines, [&field] { return field; });
        // A picture without rows writes nothing.
        if (!prefixed.isEmpty())
            write(prefixed);
    };
    return runFileTable(host, steps, files, jobs, rowsOf, take, cancel);
}

} // namespace vistrel
