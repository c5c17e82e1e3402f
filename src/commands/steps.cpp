/*
 * Gathers what surrounds a list of steps: the refusal of a list that runs 判別分析法 too early, the
 * quoting of words for a POSIX shell, the output paths, the copied command line and the batch over
 * many files. runStepsBatch first works out every output path and checks, in turn, for a clash
 * with the inputs, a refusal of the steps and another run's lock on an output folder. It then
 * hands an OrderedBatch a lambda that each lane runs with its own Workbench. That Workbench speaks
 * through a LaneHost, which sends notices through the run one at a time and drops them while a
 * file is opening.
 */
#include "steps.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "image/error.h"
#include "image/image_file.h"

namespace vistrel {

namespace {

bool isGray(const Step& step) {
    return step.kind == Step::Kind::GrayAverage || step.kind == Step::Kind::GrayWeighted;
}

// What a lane's workbench says reaches the batch's host one at a time;
// nothing while it opens a file, since a file not read is listed at the
// end, as in every batch. It shows no pictures.
class LaneHost : public WorkbenchHost {
public:
    LaneHost(OrderedBatch& run, WorkbenchHost& host) : run_(run), host_(host) {}

    void inform(Notice kind, const QString& text) override {
        if (!opening)
            run_.serialized([&] { host_.inform(kind, text); });
    }
    bool showsPictures() const override { return false; }

    bool opening = false;

private:
    OrderedBatch& run_;
    WorkbenchHost& host_;
};

} // namespace

// drawn turns true at the first gray step, and only later steps see it: [GrayAverage, Otsu]
// passes, while [Otsu, GrayAverage] is refused at its first step.
std::optional<QString> refusalOf(const std::vector<Step>& steps) {
    bool drawn = false;
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::Otsu && !drawn)
            return noHistogramMessage();
        drawn = drawn || isGray(step);
    }
    return std::nullopt;
}

std::optional<QString> shellQuoted(const QString& word) {
    const auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"_-+=,./:@%").contains(c);
    };
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    // A NUL, which no name holds, is lost from a command's output as well.
    if (word.contains(u'\n') || word.contains(QChar(0)))
        return std::nullopt;
    // An empty word fails the isEmpty guard and comes out as '', so it still stands as an
    // argument.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), plain))
        return word;
    const auto singleQuoted = [](QStringView text) {
        QString quoted = text.toString();
        // Each quote closes the quoted run, adds an escaped quote and opens a new run, so it's
        // becomes 'it'\''s'.
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        return u'\'' + quoted + u'\'';
    };
    if (!std::any_of(word.begin(), word.end(), control))
        return singleQuoted(word);
    QString quoted;
    // Splits the word into runs that are all control characters or all other characters, and
    // quotes each run on its own. For example a, tab, b becomes 'a'"$(printf '\011')"'b'.
    for (qsizetype i = 0; i < word.size();) {
        const bool controls = control(word[i]);
        qsizetype end = i;
        while (end < word.size() && control(word[end]) == controls)
            ++end;
        const QStringView piece = QStringView(word).mid(i, end - i);
        if (controls) {
            quoted += QStringLiteral("\"$(printf '");
            for (const QChar c : piece)
                quoted += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QChar(u'0'));
            quoted += QStringLiteral("')\"");
        } else {
            quoted += singleQuoted(piece);
        }
        i = end;
    }
    return quoted;
}

QString vistrelOutputPath(const QString& file) {
    const QFileInfo input(file);
    return QFileInfo(
               input.dir().filePath(input.completeBaseName() + QStringLiteral("-vistrel.bmp")))
        .absoluteFilePath();
}

std::optional<QString> commandLineOf(const QString& file, const std::vector<Step>& steps,
                                     QString& why, const QString& program) {
    const std::optional<QString> quotedProgram = shellQuoted(program);
    const std::optional<QString> quotedInput = shellQuoted(QFileInfo(file).absoluteFilePath());
    const std::optional<QString> quotedOutput = shellQuoted(vistrelOutputPath(file));
    // When the program quoted, the failure came from the file's paths, so the message names the
    // file; otherwise it names the program.
    if (!quotedProgram || !quotedInput || !quotedOutput) {
        why = QCoreApplication::translate(
                  "Commands", "ファイル %1 の名前には改行があり、コマンドの行には書けないため、"
                              "コピーしませんでした")
                  .arg(quotedProgram ? file : program);
        return std::nullopt;
    }
    QStringList words{*quotedProgram, QStringLiteral("run"), *quotedInput, QStringLiteral("-o"),
                      *quotedOutput};
    for (const Step& step : steps)
        words << stepWord(step);
    return words.join(u' ');
}

// The index is the file's place in the batch, so two files in one folder get different names.
QString stepsOutputPath(const QString& file, int index) {
    return QDir::cleanPath(
        QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("手順%1.bmp").arg(index)));
}

BatchReport runStepsBatch(WorkbenchHost& host, const std::vector<Step>& steps,
                          const QStringList& files, int jobs, const std::atomic<bool>* cancel) {
    BatchReport report;
    QStringList outputs;
    for (qsizetype i = 0; i < files.size(); ++i)
        outputs << stepsOutputPath(files[i], static_cast<int>(i));
    OutputFolderLocks locks;
    // The steps and the folder locks are checked only when there is no clash, so a refused run
    // takes no locks. The locks are held until this function returns.
    std::optional<QString> refusal = clashMessage(files, outputs);
    if (!refusal)
        refusal = refusalOf(steps);
    if (!refusal)
        refusal = locks.lock(outputs);
    if (refusal) {
        host.inform(Notice::Warning, *refusal);
        report.refused = true;
        return report;
    }
    host.batchStarted(files);

    // A jobs value of zero or less still gives one lane.
    OrderedBatch run(files.size(), static_cast<std::size_t>(std::max(jobs, 1)), cancel);
    // Each thread a workbench of its own, which reuses its memory from file
    // to file; several workers keep every core busy, a lone one takes them
    // all for itself.
    struct Lane {
        std::unique_ptr<LaneHost> host;
        std::unique_ptr<Workbench> workbench;
    };
    std::vector<Lane> lanes(run.lanes());
    const auto process = [&](std::size_t l, qsizetype i,
                             LoadFailure& why) -> std::optional<WrittenImage> {
        Lane& lane = lanes[l];
        // A lane's workbench is made the first time that lane gets a file. It takes every core
        // only when the batch has a single lane.
        if (!lane.workbench) {
            lane.host = std::make_unique<LaneHost>(run, host);
            lane.workbench =
                std::make_unique<Workbench>(*lane.host, run.lanes() == 1 ? Cores::All : Cores::One);
        }
        std::unique_ptr<Workbench>& workbench = lane.workbench;
        // The open's own unreadable notice is held back here; the failure goes back through why
        // instead, and the file is listed as unread.
        lane.host->opening = true;
        const bool read = workbench->open(files[i]);
        lane.host->opening = false;
        if (!read) {
            why = workbench->store().lastFailure();
            return std::nullopt;
        }
        for (const Step& step : steps) {
            // A step that is not done, such as 判別分析法 with no histogram, stops the file with an
            // error naming the file and the step.
            if (!workbench->apply(step).done)
                throw Error(QCoreApplication::translate(
                                "Commands", "ファイル %1 の処理 %2 が行われませんでした")
                                .arg(files[i], stepWord(step)));
        }
        return writeImageUncommitted(*workbench->store().bitmap(), outputs[i]);
    };
    const std::vector<FileOutcome> outcomes = run.run(process, hostEvents(host, files, outputs));
    report.canceled = run.canceled();
    // The canceled flag is set before the first error in file order is rethrown, so the report is
    // complete even when this throws.
    if (const std::exception_ptr error = reportOutcomes(outcomes, files, outputs, report))
        std::rethrow_exception(error);
    return report;
}

} // namespace vistrel
