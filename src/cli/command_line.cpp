/*
 * Runs the command-line tool: runCommandLine picks a command by its first word, each command
 * splits its words with Arguments into options and operands, turns step words into Steps with
 * parseStep, and drives a Workbench through a ConsoleHost that prints messages. Single-file
 * commands open one input, apply the steps in order and then write an image or print a table.
 * Many-file commands check the steps once, take a job count from jobsOf, and hand the file list to
 * the batch or file-table helpers. Mistakes in the arguments are thrown as ArgumentError and
 * caught at the top, where they become one usage line with status 2. Other exceptions become a
 * prefixed message, also with status 2.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <variant>
#include <vector>

#include <QCoreApplication>
#include <QMap>
#include <QTextStream>
#include <QThread>

#include "commands/arguments.h"
#include "commands/csv.h"
#include "commands/file_table.h"
#include "commands/measure_table.h"
#include "commands/messages.h"
#include "commands/skeleton_table.h"
#include "commands/step.h"
#include "commands/step_batch.h"
#include "commands/version.h"
#include "commands/workbench.h"
#include "image/image_file.h"

namespace vistrel {

namespace {

// The help text is marked with QT_TRANSLATE_NOOP, so here it stays a plain char literal; it is
// looked up under the "Cli" context only when runCommandLine prints it. The raw string keeps its
// line breaks and alignment exactly as written.
const char* const kUsage = QT_TRANSLATE_NOOP("Cli", R"(使い方:
  vistrel-cli run 入力ファイル -o 出力ファイル [処理 ...]
  vistrel-cli histogram 入力ファイル
  vistrel-cli batch [--jobs N] gray|otsu|thinning ファイル ...
  vistrel-cli batch [--jobs N] steps 処理 ... -- ファイル ...
  vistrel-cli measure [--min-area N] [--exclude-edges] 入力ファイル [処理 ...]
  vistrel-cli measure [--jobs N] [--min-area N] [--exclude-edges] [処理 ...] -- ファイル ...
  vistrel-cli skeleton [--summary] 入力ファイル [処理 ...]
  vistrel-cli skeleton [--summary] [--jobs N] [処理 ...] -- ファイル ...
  vistrel-cli --help | --version

run        入力ファイル (.bmp .jpg .jpeg .png .tif .tiff) をウィンドウの「開く」と
           同じく開き、処理を順にメニューのコマンドと同じく行って、最後の処理の
           後の画像（処理がなければ開いた画像）を出力ファイルに書きます。形式は
           出力ファイルの拡張子で決まり、拡張子がなければ .bmp を付けます。
histogram  入力ファイルを読み込んだときの重み付け明度のヒストグラムを
           「明度 画素数」の 256 行で表示します。
batch      一括処理をファイルに行います: gray（重み付け明度）、otsu（重み付け
           明度の後、判別分析法で二値化）、thinning（細線化）。i 番目の結果は
           i 番目のファイルと同じフォルダに 明度i.bmp、二値i.bmp、細線化i.bmp
           として書かれ、そのパスを表示します。結果が選んだファイルのどれかを
           置き換えることになるときは、何も読み書きしません。パスはファイルの
           順に表示します。--jobs N で最大 N 個のファイルを同時に処理します
           （省略時はプロセッサのコア数、最大はその 2 倍）。結果は同じです。
           steps 処理 ... -- ファイル ... は、-- より前の処理を run と同じく
           各ファイルに行い、i 番目の結果を 手順i.bmp として書きます。
measure    入力ファイルを run と同じく開いて処理を行い、その後の二値画像の図形
           （8 連結の黒画素の集まり）を測って、CSV で標準出力に表示します。列は
           id,area,left,top,width,height,cx,cy,holes,perimeter: 番号（最初の画素の
           ラスター順）、画素数、外接矩形の左・上・幅・高さ、重心 x・y（左上の
           画素の中心から右・下へ）、穴の数、周囲長（scikit-image の perimeter）。
           処理の「threshold N」は標準エラー出力に出ます。二値画像でなければ何も
           表示しません。--min-area N は N 画素未満の図形を、--exclude-edges は
           画像の最初か最後の行か列に画素のある図形を表から除きます（番号は
           変わりません）。処理 ... -- ファイル ... は、処理を各ファイルに行い、
           先頭の列 file にパスを入れた一つの CSV にします（ファイルの順、
           --jobs N は batch と同じ）。読めないファイルや二値画像にならない
           ファイルは表から除き、標準エラー出力に書きます。
skeleton   入力ファイルを run と同じく開いて処理を行い、二値画像の黒い画素を
           骨格としてその枝を CSV で表示します（列 id,skeleton,kind,x0,y0,
           x1,y1,length。kind は end-end end-junction junction-junction
           cycle のどれか）。--summary では骨格ごとに 1 行（列 skeleton,
           branches,endpoints,junctions,isolated,length）。処理の後の画像が
           二値でなければ何も表示しません。-- の後に多くのファイルを指定
           すると、先頭に file の列を付けてファイルの順に表示します。

処理:
  revert          入力ファイルを読み直す
  gray-average    (R + G + B) / 3
  gray-weighted   (30 R + 59 G + 11 B) / 100
  threshold=N     二値化: 青が N より大きければ白、そうでなければ黒
                  (N は 0 から 255 の整数)。「threshold N」を表示
  otsu            明度変換で描いたヒストグラムの棒から判別分析法（大津の方法）で
                  求めたしきい値で二値化。「threshold N」を表示
  contour         黒い図形を輪郭線にする
  thinning        黒い図形を幅 1 画素の線に細線化する
  moving-average  赤の 5 x 5 移動平均
  auto=METHOD     青のヒストグラムから自動で求めたしきい値で二値化。
                  「threshold N」を表示。METHOD: isodata li mean minimum
                  intermodes triangle yen huang maxentropy moments minerror
                  percentile otsu-full。otsu-full はウィンドウの自動しきい値の
                  「大津（全ヒストグラム）」で、256 段階の画素数すべてから
                  大津の方法で求めるので、otsu とはしきい値が違うことがあります
  sauvola=W,K     Sauvola の局所しきい値で二値化（W は 3 から 255 の奇数の
                  窓、K は -10 から 10）
  niblack=W,K     Niblack の局所しきい値で二値化（同上）
  prune=L         二値画像の骨格から長さ L より短いひげ（端点から分岐点までの枝）を
                  除く（L は 1 から 10000 の整数）

オプション（-o、--jobs、--min-area、--exclude-edges、--summary、--help）は -- より前ならどこに置いてもかまいません。
-- より後はすべてファイルや処理として読みます（- で始まるファイル名に）。
batch steps、measure と skeleton では -- が処理とファイルの区切りです。
--jobs N は --jobs=N とも書けます（--min-area N も同じ）。

メッセージは標準エラー出力に出ます（measure と skeleton では「threshold N」も）。ファイル
についての警告（24 ビットでない）では処理を止めません。

終了ステータス: 0 完了。1 処理がメッセージを出して行われなかった（何も書かない）、
一括処理で読めないファイルがあった（ほかは書いた）、measure や skeleton の画像が
二値画像でなかった、またはそれらで表から除いたファイルがあった。2 引数の誤り、
入力ファイルが読めない、出力ファイルが書けない、一括処理の結果が選んだ
ファイルを置き換えることになる、または結果のフォルダに別の一括処理が
書き込んでいる（一括処理では何も読み書きしない）。
)");

// Every message of the tool starts so, whichever layer it comes from.
const QString kPrefix = QStringLiteral("vistrel-cli: ");

// Messages go to err with the tool prefix, and each path a batch writes goes to out. It reports
// that it shows no pictures. measure and skeleton build it with err for both streams, so their
// standard output holds only the table.
class ConsoleHost : public WorkbenchHost {
public:
    ConsoleHost(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    // Every notice kind is printed the same way and returns at once; nothing waits for a user to
    // close it.
    void inform(Notice, const QString& text) override { print(err_, kPrefix + text); }
    bool showsPictures() const override { return false; }
    void batchWrote(const QString& path) override { print(out_, path); }

    // The line is converted to the local 8-bit encoding, given a newline and flushed at once, so
    // lines written to out and err keep their order when both streams go to one terminal or file.
    static void print(std::FILE* stream, const QString& line) {
        std::fputs(line.toLocal8Bit().constData(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }

private:
    // Neither stream is owned or closed here.
    std::FILE* out_;
    std::FILE* err_;
};

// A mistake in the arguments: said in one line, with a pointer to --help.
struct ArgumentError {
    // The text is already translated; usageError wraps it with the prefix and the pointer to
    // --help.
    QString what;
};

// A bad step word becomes an ArgumentError carrying parseStep's reason. Every command parses its
// steps before opening any file, so a typo in a step costs no read and writes nothing.
Step parsedStep(const QString& word) {
    QString why;
    if (const std::optional<Step> step = parseStep(word, why))
        return *step;
    throw ArgumentError(why);
}

// The reason is placed inside a translated template that points to --help. The function always
// returns kExitFailure (2).
int usageError(std::FILE* err, const QString& why) {
    ConsoleHost::print(
        err,
        kPrefix + QCoreApplication::translate("Cli", "%1（使い方は vistrel-cli --help）").arg(why));
    return kExitFailure;
}

// name is compared exactly with the part of a word before any '='. takesValue decides whether that
// part after '=' or the next word is taken as the value.
struct Option {
    QLatin1String name;
    bool takesValue;
};

// A command's words: its options, taken anywhere before a "--" as GNU
// tools take them ("--jobs 2" or "--jobs=2"), and the rest in order. After
// "--" every word is an operand, so a file may start with '-'; "-" alone
// is one too. A word that looks like an option but is none of the
// command's is a mistake, never a file.
struct Arguments {
    // Keys are option names as written, such as "--jobs". A flag maps to an empty string, so
    // callers test whether a flag is present with contains rather than by its value.
    QMap<QString, QString> options;
    QStringList operands;
    // How many operands came before a "--"; -1 without one.
    qsizetype beforeDashes = -1;

    // Example: the words {"a", "--jobs", "2", "b", "--", "-c"}, with --jobs taking a value, give
    // operands {"a", "b", "-c"}, options {"--jobs": "2"} and beforeDashes 2.
    Arguments(const QStringList& words, std::initializer_list<Option> known) {
        bool onlyOperands = false;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString& word = words[i];
            // Once a "--" has been seen, onlyOperands short-circuits this test. Any later "--" is
            // therefore an operand, and only the first one is recorded.
            if (onlyOperands || word == u'-' || !word.startsWith(u'-')) {
                operands << word;
                continue;
            }
            // beforeDashes records how many operands came before this point. The commands use it
            // to split step words from file names.
            if (word == QLatin1String("--")) {
                onlyOperands = true;
                beforeDashes = operands.size();
                continue;
            }
            // Only words starting with "--" are split at '='. "-o=x" is looked up whole as the
            // name "-o=x" and so fails as an unknown option.
            const qsizetype equals = word.startsWith(QLatin1String("--")) ? word.indexOf(u'=') : -1;
            const QString name = equals < 0 ? word : word.left(equals);
            const auto option = std::find_if(known.begin(), known.end(),
                                             [&](const Option& o) { return o.name == name; });
            // A flag given a value with '=', such as "--summary=1", is rejected just like an
            // unknown name, and the message quotes the whole word.
            if (option == known.end() || (equals >= 0 && !option->takesValue))
                throw ArgumentError(
                    QCoreApplication::translate("Cli", "知らないオプションです: %1").arg(word));
            // Without '=', a value option takes the next word as it is, even one starting with
            // '-'. For example, "-o --" takes "--" as the output name. At the end of the words the
            // value is missing, which is an error.
            QString value;
            if (equals >= 0)
                value = word.mid(equals + 1);
            else if (option->takesValue && ++i < words.size())
                value = words[i];
            else if (option->takesValue)
                throw ArgumentError(
                    QCoreApplication::translate("Cli", "%1 の後に値が要ります").arg(name));
            // Giving an option a second time is an error, even when the value is the same.
            if (options.contains(name))
                throw ArgumentError(
                    QCoreApplication::translate("Cli", "%1 は一度だけ指定してください").arg(name));
            options.insert(name, value);
        }
    }
};

// Applies one step, printing the threshold a binarisation applied; false
// when the command refused with a message.
bool apply(Workbench& workbench, const Step& step, std::FILE* out) {
    // The workbench step reports whether it ran and, for binarising steps, the threshold it used.
    // That threshold is printed to out; measure and skeleton pass err here to keep standard output
    // for the table.
    const StepOutcome outcome = workbench.apply(step);
    if (outcome.threshold)
        ConsoleHost::print(out, QStringLiteral("threshold %1").arg(*outcome.threshold));
    return outcome.done;
}

// Opens input and applies the steps as run does, their thresholds to out;
// the exit status when the file was not read or a step refused.
std::optional<int> openAndApply(Workbench& bench, const QString& input,
                                const std::vector<Step>& steps, std::FILE* out) {
    // A file that is not read gives 2, and a refused step gives 1; the steps after a refused one
    // are not applied. nullopt means every step ran and the store holds the result.
    if (!bench.open(input))
        return kExitFailure;
    for (const Step& step : steps) {
        if (!apply(bench, step, out))
            return kExitRefused;
    }
    return std::nullopt;
}

// The first operand is the input, and the later operands are steps in order. The output's type is
// checked before anything is opened, so a bad extension reads no file.
int run(const QStringList& args, std::FILE* out, std::FILE* err) {
    const Arguments arguments(args, {{QLatin1String("-o"), true}});
    const QStringList& words = arguments.operands;
    if (words.isEmpty() || !arguments.options.contains(QStringLiteral("-o")))
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "run には入力ファイルと -o 出力ファイルが要ります"));
    const QString input = words[0];
    std::vector<Step> steps;
    for (const QString& word : words.mid(1))
        steps.push_back(parsedStep(word));
    const QString output = outputPath(arguments.options.value(QStringLiteral("-o")));
    // An output path whose extension names no image type is a usage error with status 2.
    if (imageTypeOf(output) == ImageType::None)
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "出力ファイルの拡張子は .bmp .jpg .jpeg .png .tif "
                                          ".tiff のどれかです: %1")
                                   .arg(output));

    ConsoleHost host(out, err);
    Workbench bench(host);
    if (const std::optional<int> failed = openAndApply(bench, input, steps, out))
        return *failed;
    // The store's bitmap is written, which is the image after the last step or the image as opened
    // when there are no steps.
    writeImage(*bench.store().bitmap(), output);
    return kExitOk;
}

// No options are known here, so any word starting with '-' is an unknown option, except "-" alone,
// which is taken as a file name.
int histogram(const QStringList& words, std::FILE* out, std::FILE* err) {
    const QStringList args = Arguments(words, {}).operands;
    if (args.size() != 1)
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "histogram には入力ファイルを一つ指定してください"));
    ConsoleHost host(out, err);
    Workbench bench(host);
    if (!bench.open(args[0]))
        return kExitFailure;
    // One line per level from 0 to 255 inclusive, each as "level count", taken from the store
    // right after the file was opened.
    for (int level = 0; level < 256; ++level) {
        ConsoleHost::print(out, QStringLiteral("%1 %2").arg(level).arg(
                                    bench.store().GetHist(static_cast<std::uint8_t>(level))));
    }
    return kExitOk;
}

// Names the files a batch could not read; the exit status of its report.
int batchStatus(ConsoleHost& host, const BatchReport& report) {
    // A refused run gives 2 and names no files. Otherwise each file that was not read is named as
    // an error, and any of them gives 1.
    if (report.refused)
        return kExitFailure;
    for (const BatchReport::Unread& unread : report.unread)
        host.inform(Notice::Error, unreadableMessage(unread.file, unread.why));
    return report.unread.isEmpty() ? kExitOk : kExitRefused;
}

// batch steps STEP... -- FILE...: the steps of a run, over every file.
int stepsBatch(const Arguments& arguments, int jobs, std::FILE* out, std::FILE* err) {
    // The operands are "steps", then the step words, then the files after "--". beforeDashes below
    // 2 means no "--" at all (-1) or no step word before it; beforeDashes equal to the operand
    // count means no file. Example: "steps gray-weighted otsu -- a.bmp" has beforeDashes 3, so
    // mid(1, 2) yields the two steps.
    const QStringList& words = arguments.operands;
    if (arguments.beforeDashes < 2 || arguments.beforeDashes == words.size())
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "batch steps には処理と -- とファイルが要ります"));
    std::vector<Step> steps;
    for (const QString& word : words.mid(1, arguments.beforeDashes - 1))
        steps.push_back(parsedStep(word));
    ConsoleHost host(out, err);
    // A step refused on one file is refused on every file, as run refuses it.
    if (const std::optional<QString> refusal = refusalOf(steps)) {
        host.inform(Notice::Warning, *refusal);
        return kExitRefused;
    }
    return batchStatus(host, runStepsBatch(host, steps, words.mid(arguments.beforeDashes), jobs));
}

// The files a command runs at once: --jobs N, at most twice the cores, or
// the cores.
int jobsOf(const Arguments& arguments, std::FILE* err) {
    // The default is the core count and is not capped. A value given with --jobs must parse as an
    // integer of at least 1. Above twice the cores it is lowered with a message; for example, 8
    // cores and --jobs 20 give 16.
    int jobs = QThread::idealThreadCount();
    if (arguments.options.contains(QStringLiteral("--jobs"))) {
        bool ok = false;
        jobs = arguments.options.value(QStringLiteral("--jobs")).toInt(&ok);
        if (!ok || jobs < 1)
            throw ArgumentError(QCoreApplication::translate("Cli", "--jobs は 1 以上の整数です"));
        // Each lane holds a few pictures of its file: more lanes than this
        // fill the memory with 24-megapixel photos and only wait for one
        // another.
        const int cap = QThread::idealThreadCount() * 2;
        if (jobs > cap) {
            ConsoleHost::print(err, kPrefix + QCoreApplication::translate(
                                                  "Cli", "--jobs %1 は多すぎるため、コア数の 2 "
                                                         "倍の %2 にします")
                                                  .arg(jobs)
                                                  .arg(cap));
            jobs = cap;
        }
    }
    return jobs;
}

// jobsOf runs before the kind is looked at, so a bad --jobs is reported for every form of batch.
// "steps" is recognised only as the first operand.
int batch(const QStringList& words, std::FILE* out, std::FILE* err) {
    const Arguments arguments(words, {{QLatin1String("--jobs"), true}});
    const QStringList& args = arguments.operands;
    const int jobs = jobsOf(arguments, err);
    if (!args.isEmpty() && args[0] == QLatin1String("steps"))
        return stepsBatch(arguments, jobs, out, err);
    // A kind word needs at least one file after it.
    if (args.size() < 2)
        return usageError(
            err, QCoreApplication::translate(
                     "Cli", "batch には gray、otsu、thinning、steps のどれかとファイルが要ります"));
    // batchKindOf maps the kind word; a word it does not know is a usage error with status 2.
    const std::optional<BatchKind> kind = batchKindOf(args[0]);
    if (!kind)
        return usageError(
            err, QCoreApplication::translate("Cli", "知らない一括処理です: %1").arg(args[0]));

    ConsoleHost host(out, err);
    Workbench bench(host);
    return batchStatus(host, bench.runBatch(*kind, args.mid(1), jobs));
}

// The figure table of one picture after its steps, or of many files' as
// one table with a column for the file.
int measure(const QStringList& words, std::FILE* out, std::FILE* err) {
    const Arguments arguments(words, {{QLatin1String("--jobs"), true},
                                      {QLatin1String("--min-area"), true},
                                      {QLatin1String("--exclude-edges"), false}});
    const QStringList& operands = arguments.operands;
    FigureOptions options;
    options.excludeEdges = arguments.options.contains(QStringLiteral("--exclude-edges"));
    if (arguments.options.contains(QStringLiteral("--min-area"))) {
        const QString value = arguments.options.value(QStringLiteral("--min-area"));
        // The value must be 1 to 18 ASCII digits. 18 digits stay below 10^18, which fits in
        // unsigned long long, so toULongLong cannot overflow. Signs, spaces and an empty
        // "--min-area=" are rejected.
        bool ok =
            value.size() <= 18 && !value.isEmpty() &&
            std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        options.minArea = ok ? value.toULongLong(&ok) : 0;
        if (!ok)
            return usageError(err,
                              QCoreApplication::translate("Cli", "--min-area は 0 以上の整数です"));
    }
    // The presence of a "--" alone selects many-file mode. All operands before it are steps,
    // possibly none, and at least one file must follow it. Without "--", the first operand is the
    // input and the rest are steps.
    const bool manyFiles = arguments.beforeDashes >= 0;
    if (manyFiles ? arguments.beforeDashes == operands.size() : operands.isEmpty())
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "measure には入力ファイルか、-- とファイルが要ります"));
    // --jobs is meaningful only in many-file mode and is a usage error otherwise.
    if (!manyFiles && arguments.options.contains(QStringLiteral("--jobs")))
        return usageError(err, QCoreApplication::translate(
                                   "Cli", "--jobs は -- の後にファイルを並べるときに使います"));
    std::vector<Step> steps;
    for (const QString& word :
         manyFiles ? operands.mid(0, arguments.beforeDashes) : operands.mid(1))
        steps.push_back(parsedStep(word));
    // Only the table goes to standard output.
    ConsoleHost host(err, err);

    // In single-file mode the thresholds go to err. A nullopt from measureFigures means the
    // picture is not binary, which gives a warning and 1 with nothing printed. The header has no
    // file column.
    if (!manyFiles) {
        Workbench bench(host);
        if (const std::optional<int> failed = openAndApply(bench, operands[0], steps, err))
            return *failed;
        const std::optional<std::vector<Figure>> figures =
            measureFigures(*bench.store().bitmap(), options, Cores::All);
        if (!figures) {
            host.inform(Notice::Warning, notBinaryMessage());
            return kExitRefused;
        }
        const QByteArray table = figureTableHeader(false) + figureTableRows(*figures);
        std::fwrite(table.constData(), 1, static_cast<std::size_t>(table.size()), out);
        std::fflush(out);
        return kExitOk;
    }

    // The job count is read only in many-file mode, after the check above.
    const int jobs = jobsOf(arguments, err);
    // A step refused on one file is refused on every file, as run refuses it.
    if (const std::optional<QString> refusal = refusalOf(steps)) {
        host.inform(Notice::Warning, *refusal);
        return kExitRefused;
    }
    // Each chunk is flushed as soon as it is written, so the table grows on standard output as
    // files finish.
    const auto write = [out](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
        std::fflush(out);
    };
    // The header with the file column is written before any file is processed, so it appears even
    // when every file is left out.
    write(figureTableHeader(true));
    // This is called once for each picture that writeFileTable hands it, with the Cores value it
    // is given. A non-binary picture fills in why and yields no rows.
    const auto rowsOf = [&options](const Bitmap& picture, Cores cores,
                                   QString& why) -> std::optional<QByteArray> {
        const std::optional<std::vector<Figure>> figures = measureFigures(picture, options, cores);
        if (!figures) {
            why = notBinaryMessage();
            return std::nullopt;
        }
        return figureTableRows(*figures);
    };
    // writeFileTable returns how many files were left out of the table; any such file gives status
    // 1.
    const qsizetype leftOut =
        writeFileTable(host, steps, operands.mid(arguments.beforeDashes), jobs, rowsOf, write);
    return leftOut == 0 ? kExitOk : kExitRefused;
}

// Fields are formatted by csv::record and written as UTF-8, unlike print, which uses the local
// encoding. Nothing is flushed here; callers flush after the rows.
void printRecord(std::FILE* out, const QStringList& fields) {
    const QByteArray line = csv::record(fields).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    std::fputc('\n', out);
}

// skeleton [--summary] INPUT [STEP...], or [--jobs N] [STEP...] -- FILE...:
// the picture's skeletons as CSV, stdout holding the table alone.
int skeleton(const QStringList& words, std::FILE* out, std::FILE* err) {
    // Both the row function and the header are chosen once by --summary. The conditional can pick
    // between the two functions only because they have the same type.
    const Arguments arguments(
        words, {{QLatin1String("--summary"), false}, {QLatin1String("--jobs"), true}});
    const bool summary = arguments.options.contains(QStringLiteral("--summary"));
    const auto rowsOf = summary ? skeletonSummaryRows : skeletonBranchRows;
    QStringList header = summary ? skeletonSummaryHeader() : skeletonBranchHeader();
    const QStringList& operands = arguments.operands;
    const bool manyFiles = arguments.beforeDashes >= 0;
    if (manyFiles ? arguments.beforeDashes == operands.size() : operands.isEmpty())
        return usageError(
            err, QCoreApplication::translate("Cli", "skeleton には入力ファイル、または処理と -- と"
                                                    "ファイルが要ります"));
    std::vector<Step> steps;
    for (const QString& word :
         manyFiles ? operands.mid(0, arguments.beforeDashes) : operands.mid(1))
        steps.push_back(parsedStep(word));
    // Branch ids run over the whole table.
    qsizetype id = 0;
    // In branch mode the next id is appended after the given leading cells; in summary mode the
    // cells are returned unchanged. id is captured by reference, so every call advances the same
    // counter.
    const auto leading = [&](QStringList first) {
        if (!summary)
            first << QString::number(++id);
        return first;
    };
    ConsoleHost host(err, err);

    // The header is printed only after the picture yields rows, so a refusal leaves standard
    // output empty and gives 1.
    if (!manyFiles) {
        Workbench bench(host);
        if (const std::optional<int> failed = openAndApply(bench, operands[0], steps, err))
            return *failed;
        const PictureRows rows = rowsOf(*bench.store().bitmap());
        if (rows.refusal) {
            host.inform(Notice::Warning, *rows.refusal);
            return kExitRefused;
        }
        printRecord(out, header);
        for (const QStringList& row : rows.rows)
            printRecord(out, leading({}) + row);
        std::fflush(out);
        return kExitOk;
    }

    const int jobs = jobsOf(arguments, err);
    if (const std::optional<QString> refusal = refusalOf(steps)) {
        host.inform(Notice::Warning, *refusal);
        return kExitRefused;
    }
    const QStringList files = operands.mid(arguments.beforeDashes);
    // The file column leads the header and is written before any file is processed.
    printRecord(out, QStringList{QStringLiteral("file")} + header);
    // A picture's rows become CSV lines without a file cell or an id, and the Cores value is
    // ignored. Those leading cells are added later, in take.
    const auto linesOf = [rowsOf](const Bitmap& picture, Cores,
                                  QString& why) -> std::optional<QByteArray> {
        const PictureRows rows = rowsOf(picture);
        if (rows.refusal) {
            why = *rows.refusal;
            return std::nullopt;
        }
        QByteArray lines;
        for (const QStringList& row : rows.rows)
            lines += csv::record(row).toUtf8() + '\n';
        return lines;
    };
    // take receives each file's index into files together with its outcome, and prints that file's
    // messages and lines.
    const auto take = [&](qsizetype i, FileRows& outcome) {
        // The unreadable message names the file; a file read says nothing
        // of its opening here, and its steps' messages stand as run says them.
        if (outcome.status == FileRows::Status::Unread) {
            for (const Said& said : outcome.opening)
                host.inform(said.kind, said.text);
            return;
        }
        for (const Said& said : outcome.steps)
            host.inform(said.kind, said.text);
        // A picture that yields no rows is reported with the file's path in front of the reason.
        if (outcome.status == FileRows::Status::PictureRefused)
            host.inform(Notice::Warning, files[i] + QStringLiteral(": ") + outcome.refusal);
        if (outcome.status != FileRows::Status::Rows)
            return;
        // The callback builds the leading cells, meaning the path plus the next id in branch mode,
        // as CSV followed by a comma. Joined with a row's own cells, they give one complete
        // record.
        const QByteArray lines = linesBehind(
            outcome.lines, [&] { return (csv::record(leading({files[i]})) + u',').toUtf8(); });
        std::fwrite(lines.constData(), 1, static_cast<std::size_t>(lines.size()), out);
        std::fflush(out);
    };
    // A nonzero count from runFileTable gives 1.
    return runFileTable(host, steps, files, jobs, linesOf, take) == 0 ? kExitOk : kExitRefused;
}

} // namespace

// Without any word there is no command, which is a usage error with status 2.
int runCommandLine(const QStringList& args, std::FILE* out, std::FILE* err) {
    if (args.isEmpty())
        return usageError(err, QCoreApplication::translate("Cli", "コマンドがありません"));
    // Every command takes --help before a "--", as GNU tools do.
    const QString& command = args[0];
    const QStringList rest = args.mid(1);
    try {
        const auto isHelp = [](const QString& word) {
            return word == QLatin1String("--help") || word == QLatin1String("-h");
        };
        // The search for --help covers the command word too, so "--help" or "-h" anywhere before
        // the first "--" prints the help with status 0, even after an unknown command.
        const qsizetype end = args.indexOf(QStringLiteral("--"));
        if (std::any_of(args.begin(), end < 0 ? args.end() : args.begin() + end, isHelp)) {
            std::fputs(QCoreApplication::translate("Cli", kUsage).toLocal8Bit().constData(), out);
            return kExitOk;
        }
        // --version is recognised only as the command word itself.
        if (command == QLatin1String("--version")) {
            std::fprintf(out, "vistrel-cli %s\n", kVersion);
            return kExitOk;
        }
        if (command == QLatin1String("run"))
            return run(rest, out, err);
        if (command == QLatin1String("histogram"))
            return histogram(rest, out, err);
        if (command == QLatin1String("batch"))
            return batch(rest, out, err);
        if (command == QLatin1String("measure"))
            return measure(rest, out, err);
        if (command == QLatin1String("skeleton"))
            return skeleton(rest, out, err);
    } catch (const ArgumentError& e) {
        return usageError(err, e.what);
    } catch (const Error& e) {
        ConsoleHost::print(err, kPrefix + e.message());
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        ConsoleHost::print(err, kPrefix + QCoreApplication::translate("Cli", "メモリが足りません"));
        return kExitFailure;
    } catch (const std::exception& e) {
        ConsoleHost::print(err, kPrefix + QString::fromLocal8Bit(e.what()));
        return kExitFailure;
    }
    // This is reached only when no command matched; every matched command returns from inside the
    // try.
    return usageError(err,
                      QCoreApplication::translate("Cli", "知らないコマンドです: %1").arg(command));
}

// Every argument is converted before any command runs. The first one that does not convert back to
// the same bytes stops the tool with status 2.
int runCommandLine(const QList<QByteArray>& args, std::FILE* out, std::FILE* err) {
    QStringList texts;
    for (const QByteArray& arg : args) {
        QString why;
        const std::optional<QString> text = argumentText(arg, why);
        if (!text) {
            ConsoleHost::print(err, kPrefix + why);
            return kExitFailure;
        }
        texts << *text;
    }
    return runCommandLine(texts, out, err);
}

} // namespace vistrel
