#include "file_table.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/measure_table.h"

namespace vistrel {

namespace {

struct Said {
    Notice kind;
    QString text;
};

// Keeps what a lane's workbench says, to be said in file order.
class KeepingHost : public WorkbenchHost {
public:
    void inform(Notice kind, const QString& text) override { said.push_back({kind, text}); }
    bool showsPictures() const override { return false; }

    std::vector<Said> said;
};

struct FileRows {
    std::vector<Said> said;
    std::optional<QByteArray> lines;
    std::exception_ptr error;
};

FileRows rowsOfFile(Workbench& bench, KeepingHost& host, const std::vector<Step>& steps,
                    const QString& file, Cores cores, const RowsOfPicture& rowsOf) {
    host.said.clear();
    FileRows result;
    // The unreadable message names the file already; what comes after the
    // open is said of it.
    const bool read = bench.open(file);
    const std::size_t named = read ? 0 : host.said.size();
    bool done = read;
    for (std::size_t s = 0; done && s < steps.size(); ++s)
        done = bench.apply(steps[s]).done;
    if (done) {
        QString why;
        result.lines = rowsOf(*bench.store().bitmap(), cores, why);
        if (!result.lines)
            host.said.push_back({Notice::Warning, why});
    }
    for (std::size_t i = named; i < host.said.size(); ++i) {
        host.said[i].text =
            QCoreApplication::translate("Commands", "ファイル %1: %2").arg(file, host.said[i].text);
    }
    result.said = std::move(host.said);
    host.said = {};
    return result;
}

std::function<void()>& beforeEachFile() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setBeforeEachTableFileHook(std::function<void()> hook) {
    beforeEachFile() = std::move(hook);
}

qsizetype writeFileTable(WorkbenchHost& host, const std::vector<Step>& steps,
                         const QStringList& files, int jobs, const RowsOfPicture& rowsOf,
                         const std::function<void(const QByteArray&)>& write,
                         const std::atomic<bool>* cancel) {
    const qsizetype count = files.size();
    const int lanes =
        static_cast<int>(std::clamp<qsizetype>(jobs, 1, std::max<qsizetype>(count, 1)));
    const Cores cores = lanes == 1 ? Cores::All : Cores::One;

    // Guards all below, and every call of host and write.
    std::mutex mutex;
    std::vector<std::optional<FileRows>> results(static_cast<std::size_t>(count));
    qsizetype next = 0;
    qsizetype written = 0;
    qsizetype leftOut = 0;
    bool failed = false;
    std::exception_ptr firstError;
    qsizetype firstErrorAt = count;

    const auto work = [&] {
        KeepingHost laneHost;
        std::optional<Workbench> bench;
        for (;;) {
            if (beforeEachFile())
                beforeEachFile()();
            qsizetype i;
            {
                const std::lock_guard lock(mutex);
                if (next == count || failed || (cancel && *cancel))
                    return;
                i = next++;
                host.batchProgress(static_cast<int>(written), static_cast<int>(count), files[i]);
            }
            FileRows rows;
            try {
                if (!bench)
                    bench.emplace(laneHost, cores);
                rows = rowsOfFile(*bench, laneHost, steps, files[i], cores, rowsOf);
            } catch (...) {
                rows.error = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (rows.error) {
                failed = true;
                if (i < firstErrorAt) {
                    firstErrorAt = i;
                    firstError = rows.error;
                }
                return;
            }
            results[static_cast<std::size_t>(i)] = std::move(rows);
            // Files after one that failed are not written, as in a run one
            // file at a time that stopped there.
            while (written < count && written < firstErrorAt &&
                   results[static_cast<std::size_t>(written)]) {
                FileRows& turn = *results[static_cast<std::size_t>(written)];
                for (const Said& said : turn.said)
                    host.inform(said.kind, said.text);
                if (turn.lines) {
                    const QByteArray field = csvField(files[written]) + ',';
                    QByteArray prefixed;
                    for (qsizetype start = 0; start < turn.lines->size();) {
                        qsizetype end = turn.lines->indexOf('\n', start);
                        end = end < 0 ? turn.lines->size() : end + 1;
                        prefixed += field + turn.lines->mid(start, end - start);
                        start = end;
                    }
                    if (!prefixed.isEmpty())
                        write(prefixed);
                } else {
                    ++leftOut;
                }
                results[static_cast<std::size_t>(written)].reset();
                ++written;
                host.batchProgress(static_cast<int>(written), static_cast<int>(count),
                                   files[written - 1]);
            }
        }
    };

    host.batchStarted(files);
    std::vector<std::thread> helpers;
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
    if (firstError)
        std::rethrow_exception(firstError);
    return leftOut;
}

} // namespace vistrel
