#include "step.h"

#include <algorithm>

namespace vistrel {

namespace {

struct Named {
    const char* word;
    Step::Kind kind;
    const char16_t* label;
};

constexpr Named kNamed[] = {
    {"revert", Step::Kind::Revert, u"画像を戻す"},
    {"gray-average", Step::Kind::GrayAverage, u"RGB平均"},
    {"gray-weighted", Step::Kind::GrayWeighted, u"RGB重み付け"},
    {"threshold=", Step::Kind::Threshold, u"指定値"},
    {"otsu", Step::Kind::Otsu, u"判別分析法"},
    {"contour", Step::Kind::Contour, u"輪郭線追跡"},
    {"thinning", Step::Kind::Thinning, u"細線化"},
    {"moving-average", Step::Kind::MovingAverage, u"移動平均"},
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
        why = QStringLiteral("threshold は 0 から 255 の整数です: ") + digits;
        return std::nullopt;
    }
    for (const Named& named : kNamed) {
        if (named.kind != Step::Kind::Threshold && word == QLatin1String(named.word))
            return Step{named.kind};
    }
    why = QStringLiteral("知らない処理です: ") + word;
    return std::nullopt;
}

QString stepWord(const Step& step) {
    if (step.kind == Step::Kind::Threshold)
        return kThresholdPrefix + QString::number(step.threshold);
    return QLatin1String(namedOf(step.kind).word);
}

QString stepLabel(const Step& step) {
    const QString name = QString::fromUtf16(namedOf(step.kind).label);
    switch (step.kind) {
    case Step::Kind::Threshold:
        return name + QStringLiteral(" %1").arg(step.threshold);
    case Step::Kind::Otsu:
        return name + QStringLiteral("（しきい値 %1）").arg(step.threshold);
    default:
        return name;
    }
}

} // namespace vistrel
