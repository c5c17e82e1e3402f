#include "step.h"

#include <algorithm>

#include <QCoreApplication>

namespace vistrel {

namespace {

struct Named {
    const char* word;
    Step::Kind kind;
    const char* label;
};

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

const QLatin1String kThresholdPrefix("threshold=");
const QLatin1String kAutoPrefix("auto=");
const QLatin1String kSauvolaPrefix("sauvola=");
const QLatin1String kNiblackPrefix("niblack=");

// "WINDOW,K": an odd window of 3 to 255 and a k of -10 to 10.
std::optional<vistrel::LocalThreshold> localOf(LocalMethod method, const QString& text,
                                               QString& why) {
    const QStringList parts = text.split(u',');
    bool windowOk = false;
    bool kOk = false;
    const int window = parts.size() == 2 ? parts[0].toInt(&windowOk) : 0;
    const double k = parts.size() == 2 ? parts[1].toDouble(&kOk) : 0;
    if (windowOk && kOk && window >= kMinLocalWindow && window <= kMaxLocalWindow &&
        window % 2 == 1 && k >= -10 && k <= 10)
        return vistrel::LocalThreshold{method, window, k};
    why = QCoreApplication::translate(
              "Commands", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: %1")
              .arg(text);
    return std::nullopt;
}

const Named& namedOf(Step::Kind kind) {
    return *std::find_if(std::begin(kNamed), std::end(kNamed),
                         [kind](const Named& named) { return named.kind == kind; });
}

} // namespace

std::optional<Step> parseStep(const QString& word, QString& why) {
    if (word.startsWith(kThresholdPrefix)) {
        const QString digits = word.mid(kThresholdPrefix.size());
        bool ok = false;
        const int value = digits.toInt(&ok);
        const bool plainDigits =
            !digits.isEmpty() && digits.size() <= 3 &&
            std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        if (ok && plainDigits && value >= 0 && value <= 255)
            return Step{Step::Kind::Threshold, value};
        why = QCoreApplication::translate("Commands", "threshold は 0 から 255 の整数です: %1")
                  .arg(digits);
        return std::nullopt;
    }
    if (word.startsWith(kAutoPrefix)) {
        const QString name = word.mid(kAutoPrefix.size());
        const std::optional<ThresholdMethod> method = thresholdMethodOf(name.toStdString());
        if (method) {
            Step step{Step::Kind::AutoThreshold};
            step.method = *method;
            return step;
        }
        why = QCoreApplication::translate("Commands", "知らない自動しきい値です: %1").arg(name);
        return std::nullopt;
    }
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
        if (named.kind != Step::Kind::Threshold && word == QLatin1String(named.word))
            return Step{named.kind};
    }
    why = QCoreApplication::translate("Commands", "知らない処理です: %1").arg(word);
    return std::nullopt;
}

QString stepWord(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Threshold:
        return kThresholdPrefix + QString::number(step.threshold);
    case Step::Kind::AutoThreshold:
        return kAutoPrefix + QString::fromStdString(std::string(thresholdMethodWord(step.method)));
    case Step::Kind::LocalThreshold:
        return (step.local.method == LocalMethod::Sauvola ? kSauvolaPrefix : kNiblackPrefix) +
               QString::number(step.local.window) + u',' + QString::number(step.local.k, 'g', 15);
    default:
        return QLatin1String(namedOf(step.kind).word);
    }
}

QString methodName(ThresholdMethod method) {
    const std::string_view name = thresholdMethodName(method);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString methodName(LocalMethod method) {
    return method == LocalMethod::Sauvola ? QStringLiteral("Sauvola") : QStringLiteral("Niblack");
}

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
    default:
        return QCoreApplication::translate("Commands", namedOf(step.kind).label);
    }
}

} // namespace vistrel
