#include "workbench.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "ops/binarize.h"
#include "ops/contour.h"
#include "ops/discriminant.h"
#include "ops/moving_average.h"
#include "ops/thinning.h"

namespace vistrel {

namespace {

// Threshold for a histogram with a single occupied level, where no split
// scores above zero: the middle of the range keeps a uniform image's look
// (light levels turn white, dark ones black) instead of forcing it to one
// colour whatever its level.
constexpr std::int32_t kUniformThreshold = 127;

// The same file on disk for an existing path, the absolute path otherwise.
QString fileIdentity(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

class BusyScope {
public:
    explicit BusyScope(WorkbenchHost& host) : host_(host) { host_.beginBusy(); }
    ~BusyScope() { host_.endBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    WorkbenchHost& host_;
};

} // namespace

bool Workbench::open(const QString& path) {
    if (!store_.Load(path)) {
        host_.inform(unreadableMessage(path, store_.lastFailure()));
        return false;
    }
    fileName_ = path;
    // The old histogram describes another image; keeping it would let
    // discriminant analysis binarise the new one at the old threshold.
    histHeights_.fill(0);
    histMax_ = 0;
    canvas_ = HistogramCanvas();
    if (!store_.Is24Bit())
        host_.inform(kNot24BitWarning);
    showStoreOnLeft();
    return true;
}

bool Workbench::revert() {
    // Before any open there is nothing to reload; the right view still
    // takes the left picture, as after a reload.
    if (!fileName_.isEmpty() && !store_.Load(fileName_)) {
        host_.inform(unreadableMessage(fileName_, store_.lastFailure()));
        return false;
    }
    right_ = left_;
    host_.viewsChanged();
    return true;
}

void Workbench::save(const QString& path) const {
    writeBmp(right_ ? *right_ : Bitmap(), path);
}

bool Workbench::convertToGray(GrayMethod method) {
    bool done = false;
    if (leftHeight() == 0) {
        host_.inform(kNoImageMessage);
    } else {
        vistrel::convertToGray(store_, leftWidth(), leftHeight(), method);
        done = true;
    }
    drawHistogram();
    showStoreOnRight();
    return done;
}

void Workbench::drawHistogram() {
    histMax_ = store_.GetHistMax();
    histHeights_ = histogramHeights(store_, HistogramCanvas::kHeight);
    canvas_.drawBars(histHeights_);
    host_.viewsChanged();
}

void Workbench::binarize(std::int32_t threshold) {
    vistrel::binarize(store_, threshold);
    canvas_.drawMarker(threshold);
    showStoreOnRight();
}

std::optional<std::int32_t> Workbench::discriminantAnalysis() {
    if (histSum(histHeights_, 256) == 0) {
        host_.inform(kNoHistogramMessage);
        return std::nullopt;
    }
    std::int32_t threshold = discriminantThreshold(histHeights_);
    if (threshold == kNoThreshold)
        threshold = kUniformThreshold;
    binarize(threshold);
    return threshold;
}

void Workbench::traceContours() {
    vistrel::traceContours(store_, leftWidth(), leftHeight());
    showStoreOnRight();
}

void Workbench::thinning() {
    Thinning(store_, leftWidth(), leftHeight()).run();
    showStoreOnRight();
}

void Workbench::movingAverage() {
    vistrel::movingAverage(store_, leftWidth(), leftHeight());
    showStoreOnRight();
}

BatchReport Workbench::runBatch(BatchKind kind, const QStringList& files) {
    BatchReport report;
    const qsizetype count = files.size();
    QSet<QString> chosen;
    for (const QString& file : files)
        chosen.insert(fileIdentity(file));
    QStringList clashes;
    for (qsizetype i = 0; i < count; ++i) {
        const QString output = batchOutputPath(kind, files[i], static_cast<int>(i));
        if (chosen.contains(fileIdentity(output)))
            clashes << QDir::toNativeSeparators(output);
    }
    if (!clashes.isEmpty()) {
        host_.inform(QStringLiteral("出力ファイル %1 が選択されたファイルと同じです。"
                                    "一括処理を中止しました")
                         .arg(clashes.join(QStringLiteral("、"))));
        report.refused = true;
        return report;
    }

    BusyScope busy(host_);
    host_.batchStarted(files);
    for (qsizetype i = 0; i < count; ++i) {
        const QString& file = files[i];
        // A file that is not read gets no output; the numbering still
        // follows the selection, so output i always belongs to file i.
        if (!store_.Load(file)) {
            report.unread.append({file, store_.lastFailure()});
            continue;
        }
        switch (kind) {
        case BatchKind::Gray:
            convertStoreToWeightedGray();
            break;
        case BatchKind::Otsu:
            convertStoreToWeightedGray();
            drawHistogram();
            discriminantAnalysis();
            break;
        case BatchKind::Thinning:
            // The thinning takes its extent from the left picture, so the
            // file must be shown there first.
            showStoreOnLeft();
            Thinning(store_, leftWidth(), leftHeight()).run();
            break;
        }
        showStoreOnRight();
        const QString output = batchOutputPath(kind, file, static_cast<int>(i));
        writeBmp(*right_, output);
        report.written << output;
        host_.batchWrote(output);
    }
    return report;
}

QString Workbench::unreadableMessage(const QString& path, LoadFailure why) {
    return QStringLiteral("ファイル %1 を読み込めません（%2）").arg(path, describe(why));
}

QString Workbench::batchOutputName(BatchKind kind, int index) {
    QString prefix;
    switch (kind) {
    case BatchKind::Gray:
        prefix = QStringLiteral("明度");
        break;
    case BatchKind::Otsu:
        prefix = QStringLiteral("二値");
        break;
    case BatchKind::Thinning:
        prefix = QStringLiteral("細線化");
        break;
    }
    return prefix + QString::number(index) + QStringLiteral(".bmp");
}

QString Workbench::batchOutputPath(BatchKind kind, const QString& file, int index) {
    return QDir::cleanPath(
        QDir(QFileInfo(file).absolutePath()).filePath(batchOutputName(kind, index)));
}

void Workbench::showStoreOnRight() {
    right_ = copyOfStore();
    host_.viewsChanged();
}

void Workbench::showStoreOnLeft() {
    left_ = copyOfStore();
    host_.viewsChanged();
}

Picture Workbench::copyOfStore() const {
    const Bitmap* bitmap = store_.bitmap();
    if (!bitmap)
        return nullptr;
    return std::make_shared<const Bitmap>(*bitmap);
}

void Workbench::convertStoreToWeightedGray() {
    vistrel::convertToGray(store_, store_.GetWidth(), store_.GetHeight(), GrayMethod::Weighted);
}

} // namespace vistrel
