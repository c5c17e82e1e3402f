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
    for (const Named& named : kNamed) {
        if (named.kind != Step::Kind::Threshold && word == QLatin1String(named.word))
            return Step{named.kind};
    }
    why = QCoreApplication::translate("Commands", "知らない処理です: %1").arg(word);
    return std::nullopt;
}

QString stepWord(const Step& step) {
    if (step.kind == Step::Kind::Threshold)
        return kThresholdPrefix + QString::number(step.threshold);
    return QLatin1String(namedOf(step.kind).word);
}

QString stepLabel(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Threshold:
        return QCoreApplication::translate("Commands", "指定値 %1").arg(step.threshold);
    case Step::Kind::Otsu:
        return QCoreApplication::translate("Commands", "判別分析法（しきい値 %1）")
            .arg(step.threshold);
    default:
        return QCoreApplication::translate("Commands", namedOf(step.kind).label);
    }
}

} // namespace vistrel
