#include "command_line.h"

#include <optional>
#include <variant>
#include <vector>

#include <QTextStream>
#include <QThread>

#include "app/workbench.h"
#include "image/image_file.h"

namespace vistrel {

namespace {

const char kUsage[] = R"(Usage:
  vistrel-cli run INPUT -o OUTPUT [STEP ...]
  vistrel-cli histogram INPUT
  vistrel-cli batch [--jobs N] gray|otsu|thinning FILE ...
  vistrel-cli --help

run        Opens INPUT (.bmp, .jpg, .jpeg, .png, .tif or .tiff) as the
           window's open command does, applies the steps in order as the menu
           commands do, and writes the working image after the last step
           (with no steps: the opened image) to OUTPUT in the format its
           extension names (.bmp when it has none).
histogram  Prints 256 lines "LEVEL COUNT": the weighted gray-level histogram
           of INPUT as loaded.
batch      Runs a batch command over the files: gray (weighted gray), otsu
           (weighted gray, then discriminant-analysis binarisation) or
           thinning. Output i is written beside file i as 明度i.bmp,
           二値i.bmp or 細線化i.bmp; each written path is printed, in the
           order of the FILEs. When an output would replace one of the FILEs,
           nothing is read or written. --jobs N processes up to N files at
           once (default: one per processor core); the outputs are the same.

Steps:
  revert          reload INPUT from disk
  gray-average    (R + G + B) / 3
  gray-weighted   (30 R + 59 G + 11 B) / 100
  threshold=N     binarise: blue above N white, else black (N = 0 .. 255);
                  prints "threshold N"
  otsu            binarise at the discriminant-analysis threshold of the
                  histogram drawn by a gray step; prints "threshold N"
  contour         reduce black figures to their outlines
  thinning        thin black figures to lines one pixel wide
  moving-average  5 x 5 moving average of the red channel

Messages go to standard error. The file's warnings (not 24-bit) do not stop
a run.

Exit status: 0 done; 1 a step was refused with a message (nothing written),
or a batch file could not be read (the others were written); 2 bad
arguments, an unreadable INPUT, an OUTPUT that cannot be written, or a batch
whose output would replace one of its FILEs.
)";

class ConsoleHost : public WorkbenchHost {
public:
    ConsoleHost(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    void inform(const QString& text) override { print(err_, text); }
    bool showsPictures() const override { return false; }
    void batchWrote(const QString& path) override { print(out_, path); }

    static void print(std::FILE* stream, const QString& line) {
        std::fputs(line.toLocal8Bit().constData(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }

private:
    std::FILE* out_;
    std::FILE* err_;
};

enum class SimpleStep { Revert, GrayAverage, GrayWeighted, Otsu, Contour, Thinning, MovingAverage };
struct Threshold {
    std::int32_t value;
};
using Step = std::variant<SimpleStep, Threshold>;

std::optional<Step> parseStep(const QString& word) {
    static const std::pair<const char*, SimpleStep> simple[] = {
        {"revert", SimpleStep::Revert},
        {"gray-average", SimpleStep::GrayAverage},
        {"gray-weighted", SimpleStep::GrayWeighted},
        {"otsu", SimpleStep::Otsu},
        {"contour", SimpleStep::Contour},
        {"thinning", SimpleStep::Thinning},
        {"moving-average", SimpleStep::MovingAverage},
    };
    for (const auto& [name, step] : simple) {
        if (word == QLatin1String(name))
            return step;
    }
    const QLatin1String prefix("threshold=");
    if (word.startsWith(prefix)) {
        const QString digits = word.mid(prefix.size());
        bool ok = false;
        const int value = digits.toInt(&ok);
        const bool plainDigits =
            !digits.isEmpty() && digits.size() <= 3 &&
            std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        if (ok && plainDigits && value >= 0 && value <= 255)
            return Threshold{value};
    }
    return std::nullopt;
}

int usageError(std::FILE* err, const QString& why) {
    ConsoleHost::print(err, QStringLiteral("vistrel-cli: ") + why);
    std::fputs(kUsage, err);
    return kExitFailure;
}

// Applies one step; false when the command refused with a message.
bool apply(Workbench& bench, const Step& step, std::FILE* out) {
    if (const auto* threshold = std::get_if<Threshold>(&step)) {
        bench.binarize(threshold->value);
        ConsoleHost::print(out, QStringLiteral("threshold %1").arg(threshold->value));
        return true;
    }
    switch (std::get<SimpleStep>(step)) {
    case SimpleStep::Revert:
        return bench.revert();
    case SimpleStep::GrayAverage:
        return bench.convertToGray(GrayMethod::Average);
    case SimpleStep::GrayWeighted:
        return bench.convertToGray(GrayMethod::Weighted);
    case SimpleStep::Otsu: {
        const std::optional<std::int32_t> threshold = bench.discriminantAnalysis();
        if (threshold)
            ConsoleHost::print(out, QStringLiteral("threshold %1").arg(*threshold));
        return threshold.has_value();
    }
    case SimpleStep::Contour:
        bench.traceContours();
        return true;
    case SimpleStep::Thinning:
        bench.thinning();
        return true;
    case SimpleStep::MovingAverage:
        bench.movingAverage();
        return true;
    }
    return true;
}

int run(const QStringList& args, std::FILE* out, std::FILE* err) {
    QString input;
    QString output;
    std::vector<Step> steps;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        if (word == QLatin1String("-o")) {
            if (++i == args.size() || !output.isEmpty())
                return usageError(err, QStringLiteral("-o takes one OUTPUT"));
            output = args[i];
        } else if (input.isEmpty()) {
            input = word;
        } else if (std::optional<Step> step = parseStep(word)) {
            steps.push_back(*step);
        } else {
            return usageError(err, QStringLiteral("unknown step: ") + word);
        }
    }
    if (input.isEmpty() || output.isEmpty())
        return usageError(err, QStringLiteral("run needs INPUT and -o OUTPUT"));
    output = withImageExtension(output);
    if (imageTypeOf(output) == ImageType::None)
        return usageError(err, QStringLiteral("OUTPUT must end in .bmp, .jpg, .jpeg, .png, .tif "
                                              "or .tiff: ") +
                                   output);

    ConsoleHost host(out, err);
    Workbench bench(host);
    if (!bench.open(input))
        return kExitFailure;
    for (const Step& step : steps) {
        if (!apply(bench, step, out))
            return kExitRefused;
    }
    writeImage(*bench.store().bitmap(), output);
    return kExitOk;
}

int histogram(const QStringList& args, std::FILE* out, std::FILE* err) {
    if (args.size() != 1)
        return usageError(err, QStringLiteral("histogram takes one INPUT"));
    ConsoleHost host(out, err);
    Workbench bench(host);
    if (!bench.open(args[0]))
        return kExitFailure;
    for (int level = 0; level < 256; ++level) {
        ConsoleHost::print(out, QStringLiteral("%1 %2").arg(level).arg(
                                    bench.store().GetHist(static_cast<std::uint8_t>(level))));
    }
    return kExitOk;
}

int batch(QStringList args, std::FILE* out, std::FILE* err) {
    int jobs = QThread::idealThreadCount();
    if (!args.isEmpty() && args[0] == QLatin1String("--jobs")) {
        bool ok = false;
        jobs = args.size() > 1 ? args[1].toInt(&ok) : 0;
        if (!ok || jobs < 1)
            return usageError(err, QStringLiteral("--jobs takes a number of at least 1"));
        args = args.mid(2);
    }
    if (args.size() < 2)
        return usageError(err, QStringLiteral("batch takes a pipeline and at least one FILE"));
    BatchKind kind;
    if (args[0] == QLatin1String("gray"))
        kind = BatchKind::Gray;
    else if (args[0] == QLatin1String("otsu"))
        kind = BatchKind::Otsu;
    else if (args[0] == QLatin1String("thinning"))
        kind = BatchKind::Thinning;
    else
        return usageError(err, QStringLiteral("unknown batch pipeline: ") + args[0]);

    ConsoleHost host(out, err);
    Workbench bench(host);
    const BatchReport report = bench.runBatch(kind, args.mid(1), jobs);
    if (report.refused)
        return kExitFailure;
    for (const BatchReport::Unread& unread : report.unread)
        host.inform(Workbench::unreadableMessage(unread.file, unread.why));
    return report.unread.isEmpty() ? kExitOk : kExitRefused;
}

} // namespace

int runCommandLine(const QStringList& args, std::FILE* out, std::FILE* err) {
    if (args.isEmpty())
        return usageError(err, QStringLiteral("no command"));
    const QString& command = args[0];
    const QStringList rest = args.mid(1);
    try {
        if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
            std::fputs(kUsage, out);
            return kExitOk;
        }
        if (command == QLatin1String("run"))
            return run(rest, out, err);
        if (command == QLatin1String("histogram"))
            return histogram(rest, out, err);
        if (command == QLatin1String("batch"))
            return batch(rest, out, err);
    } catch (const Error& e) {
        ConsoleHost::print(err, e.message());
        return kExitFailure;
    } catch (const std::exception& e) {
        ConsoleHost::print(err, QString::fromLocal8Bit(e.what()));
        return kExitFailure;
    }
    return usageError(err, QStringLiteral("unknown command: ") + command);
}

} // namespace vistrel
