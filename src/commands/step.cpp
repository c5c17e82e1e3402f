/*
 * Reads and writes the command-line words of steps, names steps for the menus, and builds shell
 * lines and batch names. parseStep tries the prefixed words first (threshold=, auto=, prune=,
 * sauvola=, niblack=) and then the plain words of kNamed. stepWord writes the same forms back from
 * the same table and prefix constants, so the reader and the writer must change together. Numbers
 * pass a character check in wholeNumberOf or decimalOf before Qt converts them. commandLineOf
 * joins shellQuoted words for the program, the input and the output, then adds each step's word.
 */
#include "step.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "commands/messages.h"

namespace vistrel {

namespace {

// label is a translation key, passed to translate when shown; it is null for kinds whose label
// stepLabel builds itself.
struct Named {
    const char* word;
    Step::Kind kind;
    const char* label;
};

// Threshold's word is a prefix, so the exact match in parseStep skips it, and the list of known
// words writes it as threshold=N. AutoThreshold, LocalThreshold and PruneSpurs are absent;
// stepWord and stepLabel give them their own cases.
constexpr Named kNamed[] = {
    {"revert", Step::Kind::Revert, QT_TRANSLATE_NOOP("Commands", "画像を戻す")},
    {"gray-average", Step::Kind::GrayAverage, QT_TRANSLATE_NOOP("Commands", "RGB平均")},
    {"gray-weighted", Step::Kind::GrayWeighted, QT_TRANSLATE_NOOP("Commands", "RGB重み付け")},
    {"threshold=", Step::Kind::Threshold, nullptr},
    {"otsu", Step::Kind::Otsu, nullptr},
    {"contour", Step::Kind::Contour, QT_TRANSLATE_NOOP("Commands", "輪郭線追跡")},
    {"thinning", Step::Kind::Thinning, QT_TRANSLATE_NOOP("Commands", "細線化")},
    {"moving-average", Step::Kind::MovingAverage, QT_TRANSLATE_NOOP("Commands", "移動平均")},
};

// A fixed batch kind: its word on the command line, its item in the menu,
// and what its outputs' names start with.
struct NamedBatch {
    BatchKind kind;
    const char* word;
    const char* name;
    const char* outputPrefix;
};

// Each BatchKind has one row here, which namedOf(BatchKind) relies on. name is a translation key,
// and outputPrefix is read as UTF-8 by batchOutputPrefix.
constexpr NamedBatch kNamedBatches[] = {
    {BatchKind::Gray, "gray", QT_TRANSLATE_NOOP("Commands", "明度画像作成"), "明度"},
    {BatchKind::Otsu, "otsu", QT_TRANSLATE_NOOP("Commands", "2値画像作成(判別分析)"), "二値"},
    {BatchKind::Thinning, "thinning", QT_TRANSLATE_NOOP("Commands", "細線化"), "細線化"},
};

// find_if's result is dereferenced without a check, so every BatchKind needs a row in
// kNamedBatches.
const NamedBatch& namedOf(BatchKind kind) {
    return *std::find_if(std::begin(kNamedBatches), std::end(kNamedBatches),
                         [kind](const NamedBatch& named) { return named.kind == kind; });
}

// The kinds after which refusalOf counts a histogram as drawn.
bool isGray(const Step& step) {
    return step.kind == Step::Kind::GrayAverage || step.kind == Step::Kind::GrayWeighted;
}

const QLatin1String kThresholdPrefix("threshold=");
const QLatin1String kAutoPrefix("auto=");
const QLatin1String kSauvolaPrefix("sauvola=");
const QLatin1String kNiblackPrefix("niblack=");
const QLatin1String kPrunePrefix("prune=");

// The numbers of a word are read one way for every step: a whole number is
// ASCII digits alone, with no sign or space, and a k an optional '-', digits
// and optionally a '.' and digits. Longer ones than any value in range
// needs are refused before they are read.
constexpr qsizetype kMaxWholeDigits = 9;
// Nine digits keep a whole number below one billion, within int, so toInt cannot overflow.
// Twenty-four characters bound a decimal in the same way.
constexpr qsizetype kMaxDecimalLength = 24;

// Empty text is not digits, so "threshold=" with nothing after it is refused.
bool allDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Leading zeros are allowed: "007" reads as 7. A sign is never accepted, so the value is never
// negative.
std::optional<int> wholeNumberOf(QStringView text) {
    if (text.size() > kMaxWholeDigits || !allDigits(text))
        return std::nullopt;
    return text.toInt();
}

// Only a leading '-' is taken as a sign, and any point needs digits on both sides. "-0.2" is read;
// ".5", "5.", "+1" and "1e3" are refused.
std::optional<double> decimalOf(QStringView text) {
    if (text.size() > kMaxDecimalLength)
        return std::nullopt;
    const QStringView unsignedPart = text.startsWith(u'-') ? text.mid(1) : text;
    const qsizetype point = unsignedPart.indexOf(u'.');
    if (!allDigits(point < 0 ? unsignedPart : unsignedPart.left(point)) ||
        (point >= 0 && !allDigits(unsignedPart.mid(point + 1))))
        return std::nullopt;
    return text.toDouble();
}

// What a message quotes of a word: the start of a long one, never so much
// that it hides the message.
QString excerpt(const QString& text) {
    constexpr qsizetype kShown = 40;
    if (text.size() <= kShown)
        return text;
    // The cut falls before a high surrogate at the 40th position, so a surrogate pair is never
    // split before the ellipsis.
    const qsizetype cut = text.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return text.left(cut) + u'…';
}

// k as a word decimalOf reads back: Qt writes a small k with an exponent.
QString decimalWord(double k) {
    // Fifteen significant digits are tried first. If they give an exponent form, such as 1e-05,
    // the value is rewritten fixed with 17 decimals, and the trailing zeros and a bare point are
    // stripped, giving 0.00001.
    QString word = QString::number(k, 'g', 15);
    if (!word.contains(u'e'))
        return word;
    word = QString::number(k, 'f', 17);
    while (word.endsWith(u'0'))
        word.chop(1);
    if (word.endsWith(u'.'))
        word.chop(1);
    return word;
}

// "WINDOW,K": an odd window and a k, each within the dialog's range.
std::optional<vistrel::LocalThreshold> localOf(LocalMethod method, const QString& text,
                                               QString& why) {
    // Text without a comma yields neither part, so it falls through to the message. why is set
    // only when nothing is returned.
    const qsizetype comma = text.indexOf(u',');
    const std::optional<int> window =
        comma < 0 ? std::nullopt : wholeNumberOf(QStringView(text).left(comma));
    const std::optional<double> k =
        comma < 0 ? std::nullopt : decimalOf(QStringView(text).mid(comma + 1));
    if (window && k && *window >= kMinLocalWindow && *window <= kMaxLocalWindow &&
        *window % 2 == 1 && *k >= kMinLocalK && *k <= kMaxLocalK)
        return vistrel::LocalThreshold{method, *window, *k};
    why = QCoreApplication::translate(
              "Commands", "窓は %1 から %2 の奇数、k は %3 から %4 の数です（窓,k）: %5")
              .arg(kMinLocalWindow)
              .arg(kMaxLocalWindow)
              .arg(kMinLocalK)
              .arg(kMaxLocalK)
              .arg(excerpt(text));
    return std::nullopt;
}

const Named& namedOf(Step::Kind kind) {
    return *std::find_if(std::begin(kNamed), std::end(kNamed),
                         [kind](const Named& named) { return named.kind == kind; });
}

} // namespace

// A word matching a prefix never falls through to the plain words: a bad prefixed word gets its
// own message. why is written only on refusal.
std::optional<Step> parseStep(const QString& word, QString& why) {
    if (word.startsWith(kThresholdPrefix)) {
        const QString digits = word.mid(kThresholdPrefix.size());
        const std::optional<int> value = wholeNumberOf(digits);
        // The value cannot be negative, since wholeNumberOf takes no sign, so only the upper bound
        // is checked.
        if (value && *value <= 255)
            return Step{Step::Kind::Threshold, *value};
        why = QCoreApplication::translate("Commands", "threshold は 0 から 255 の整数です: %1")
                  .arg(excerpt(digits));
        return std::nullopt;
    }
    if (word.startsWith(kAutoPrefix)) {
        const QString name = word.mid(kAutoPrefix.size());
        const std::optional<ThresholdMethod> method = thresholdMethodOf(name.toStdString());
        if (method) {
            // The other fields keep their defaults. threshold stays 0 until the step is taken and
            // finds its level.
            Step step{Step::Kind::AutoThreshold};
            step.method = *method;
            return step;
        }
        // The message lists the word of every method in kThresholdMethods, in that order.
        QStringList known;
        for (const ThresholdMethod each : kThresholdMethods)
            known << QString::fromStdString(std::string(thresholdMethodWord(each)));
        why = QCoreApplication::translate("Commands",
                                          "知らない自動しきい値です: %1（%2 のどれかです）")
                  .arg(excerpt(name), known.join(u' '));
        return std::nullopt;
    }
    if (word.startsWith(kPrunePrefix)) {
        const QString digits = word.mid(kPrunePrefix.size());
        const std::optional<int> length = wholeNumberOf(digits);
        // The bounds are 1 and kMaxSpurLength.
        if (length && *length >= 1 && *length <= kMaxSpurLength) {
            Step step{Step::Kind::PruneSpurs};
            step.spurLength = *length;
            return step;
        }
        why = QCoreApplication::translate("Commands", "prune は 1 から 10000 の整数です: %1")
                  .arg(excerpt(digits));
        return std::nullopt;
    }
    // Sauvola and Niblack share localOf, which writes why when it refuses.
    for (const auto& [prefix, method] : {std::pair{kSauvolaPrefix, LocalMethod::Sauvola},
                                         std::pair{kNiblackPrefix, LocalMethod::Niblack}}) {
        if (!word.startsWith(prefix))
            continue;
        const std::optional<vistrel::LocalThreshold> local =
            localOf(method, word.mid(prefix.size()), why);
        if (!local)
            return std::nullopt;
        Step step{Step::Kind::LocalThreshold};
        step.local = *local;
        return step;
    }
    for (const Named& named : kNamed) {
        // Threshold's entry is skipped because its word is the prefix read above.
        if (named.kind != Step::Kind::Threshold && word == QLatin1String(named.word))
            return Step{named.kind};
    }
    // The help list gives kNamed's words in table order, with Threshold as threshold=N, then the
    // four parameter forms.
    QStringList known;
    for (const Named& named : kNamed)
        known << (named.kind == Step::Kind::Threshold ? QStringLiteral("threshold=N")
                                                      : QLatin1String(named.word));
    known << QStringLiteral("auto=METHOD") << QStringLiteral("sauvola=W,K")
          << QStringLiteral("niblack=W,K") << QStringLiteral("prune=L");
    why = QCoreApplication::translate("Commands", "知らない処理です: %1（%2 のどれかです）")
              .arg(excerpt(word), known.join(u' '));
    return std::nullopt;
}

// The output is meant to go back through parseStep. Otsu's found level is not written, since
// default takes its plain word from kNamed.
QString stepWord(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Threshold:
        return kThresholdPrefix + QString::number(step.threshold);
    case Step::Kind::AutoThreshold:
        return kAutoPrefix + QString::fromStdString(std::string(thresholdMethodWord(step.method)));
    case Step::Kind::LocalThreshold:
        // k goes through decimalWord, so the text never holds an exponent, which decimalOf would
        // refuse.
        return (step.local.method == LocalMethod::Sauvola ? kSauvolaPrefix : kNiblackPrefix) +
               QString::number(step.local.window) + u',' + decimalWord(step.local.k);
    case Step::Kind::PruneSpurs:
        return kPrunePrefix + QString::number(step.spurLength);
    default:
        return QLatin1String(namedOf(step.kind).word);
    }
}

QString methodName(ThresholdMethod method) {
    // 判別分析法 is Otsu's method too, on the drawn bars: this one is named
    // by what it reads, so the two are told apart in every language.
    if (method == ThresholdMethod::OtsuFull)
        return QCoreApplication::translate("Commands", "大津（全ヒストグラム）");
    // The library name is read as Latin-1.
    const std::string_view name = thresholdMethodName(method);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString methodName(LocalMethod method) {
    return method == LocalMethod::Sauvola ? QStringLiteral("Sauvola") : QStringLiteral("Niblack");
}

// Otsu and AutoThreshold show step.threshold, the level the step found when it was taken. k uses
// 15 significant digits and may show an exponent, since a label is never read back.
QString stepLabel(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Threshold:
        return QCoreApplication::translate("Commands", "指定値 %1").arg(step.threshold);
    case Step::Kind::Otsu:
        return QCoreApplication::translate("Commands", "判別分析法（しきい値 %1）")
            .arg(step.threshold);
    case Step::Kind::AutoThreshold:
        return QCoreApplication::translate("Commands", "自動しきい値 %1（しきい値 %2）")
            .arg(methodName(step.method))
            .arg(step.threshold);
    case Step::Kind::LocalThreshold:
        return QCoreApplication::translate("Commands", "局所しきい値 %1（窓 %2、k %3）")
            .arg(methodName(step.local.method))
            .arg(step.local.window)
            .arg(QString::number(step.local.k, 'g', 15));
    case Step::Kind::PruneSpurs:
        return QCoreApplication::translate("Commands", "ひげ除去 %1").arg(step.spurLength);
    default:
        return QCoreApplication::translate("Commands", namedOf(step.kind).label);
    }
}

// Steps are walked in order, and drawn stays true once set. [otsu] is refused, while
// [gray-average, otsu] and [gray-weighted, thinning, otsu] are not. Only the Otsu kind is checked.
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
    // C0 controls and DEL count as control characters.
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    // A NUL, which no name holds, is lost from a command's output as well.
    if (word.contains(u'\n') || word.contains(QChar(0)))
        return std::nullopt;
    // An empty word is not plain, so it becomes '' below.
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), plain))
        return word;
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    const auto singleQuoted = [](QStringView text) {
        QString quoted = text.toString();
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        return u'\'' + quoted + u'\'';
    };
    if (!std::any_of(word.begin(), word.end(), control))
        return singleQuoted(word);
    // The word is split into runs of control and non-control characters. A control run becomes
    // "$(printf '\NNN')" with three-digit octal codes, so a tab becomes "$(printf '\011')". The
    // other runs are single-quoted, and the adjacent pieces join into one shell word.
    QString quoted;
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
    // completeBaseName drops only the last suffix, so a.b.png gives a.b-vistrel.bmp in the same
    // folder, made absolute.
    return QFileInfo(
               input.dir().filePath(input.completeBaseName() + QStringLiteral("-vistrel.bmp")))
        .absoluteFilePath();
}

std::optional<QString> commandLineOf(const QString& file, const std::vector<Step>& steps,
                                     QString& why, const QString& program) {
    const std::optional<QString> quotedProgram = shellQuoted(program);
    const std::optional<QString> quotedInput = shellQuoted(QFileInfo(file).absoluteFilePath());
    const std::optional<QString> quotedOutput = shellQuoted(vistrelOutputPath(file));
    // The output name comes from the file, so when the program quotes fine, the failing name is
    // the file's; otherwise the message names the program.
    if (!quotedProgram || !quotedInput || !quotedOutput) {
        why = lineFeedInNameMessage(quotedProgram ? file : program);
        return std::nullopt;
    }
    // The step words are not quoted, since stepWord only writes plain shell characters.
    QStringList words{*quotedProgram, QStringLiteral("run"), *quotedInput, QStringLiteral("-o"),
                      *quotedOutput};
    for (const Step& step : steps)
        words << stepWord(step);
    return words.join(u' ');
}

QString batchKindName(BatchKind kind) {
    return QCoreApplication::translate("Commands", namedOf(kind).name);
}

// Only the exact words of kNamedBatches match. Case and spacing must match too.
std::optional<BatchKind> batchKindOf(const QString& word) {
    for (const NamedBatch& named : kNamedBatches) {
        if (word == QLatin1String(named.word))
            return named.kind;
    }
    return std::nullopt;
}

QString batchOutputPrefix(BatchKind kind) {
    return QString::fromUtf8(namedOf(kind).outputPrefix);
}

// A steps batch has no BatchKind, so its prefix is kept outside kNamedBatches.
QString stepsOutputPrefix() {
    return QStringLiteral("手順");
}

} // namespace vistrel
