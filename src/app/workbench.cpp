#include "workbench.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "image/image_file.h"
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
    histDrawn_ = false;
    markers_.clear();
    if (!store_.Is24Bit())
        host_.inform(kNot24BitWarning);
    loaded();
    publish({.left = true, .histogram = true});
    return true;
}

bool Workbench::revert() {
    // Before any open there is nothing to reload; the right view still
    // takes the left picture, as after a reload.
    if (!fileName_.isEmpty() && !store_.Load(fileName_)) {
        host_.inform(unreadableMessage(fileName_, store_.lastFailure()));
        return false;
    }
    rightIsLeft_ = true;
    storeIsRight_ = true;
    publish({.right = true});
    return true;
}

bool Workbench::canSave() const noexcept {
    const Picture picture = rightPicture();
    return picture && !picture->isEmpty();
}

void Workbench::save(const QString& path) const {
    if (!canSave())
        throw Error(kNothingToSaveMessage);
    writeImage(*rightPicture(), withImageExtension(path));
}

bool Workbench::convertToGray(GrayMethod method) {
    bool done = false;
    if (height_ == 0) {
        host_.inform(kNoImageMessage);
    } else {
        vistrel::convertToGray(store_, width_, height_, method);
        done = true;
    }
    drawHistogramQuietly();
    storeChanged();
    publish({.right = true, .histogram = true});
    return done;
}

void Workbench::drawHistogram() {
    drawHistogramQuietly();
    publish({.histogram = true});
}

void Workbench::binarize(std::int32_t threshold) {
    binarizeQuietly(threshold);
    storeChanged();
    publish({.right = true, .histogram = true}, threshold);
}

std::optional<std::int32_t> Workbench::discriminantAnalysis() {
    const std::optional<std::int32_t> threshold = otsuThreshold();
    if (threshold)
        binarize(*threshold);
    return threshold;
}

void Workbench::traceContours() {
    vistrel::traceContours(store_, width_, height_);
    storeChanged();
    publish({.right = true});
}

void Workbench::thinning() {
    thinningOfImage().run();
    storeChanged();
    publish({.right = true});
}

void Workbench::movingAverage() {
    vistrel::movingAverage(store_, width_, height_);
    storeChanged();
    publish({.right = true});
}

void Workbench::traceContour(int startDir, int x, int y) {
    vistrel::traceContour(store_, width_, height_, startDir, x, y);
}

Thinning Workbench::thinningOfImage() {
    return Thinning(store_, width_, height_);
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
    ViewChanges changes;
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
            drawHistogramQuietly();
            if (const std::optional<std::int32_t> threshold = otsuThreshold())
                binarizeQuietly(*threshold);
            changes.histogram = true;
            break;
        case BatchKind::Thinning:
            // Each file is thinned over its own size, as if it had been
            // opened; the left view shows the last one as read.
            loaded();
            changes.left = true;
            thinningOfImage().run();
            break;
        }
        changes.right = true;
        const QString output = batchOutputPath(kind, file, static_cast<int>(i));
        writeImage(*std::as_const(store_).bitmap(), output);
        report.written << output;
        host_.batchWrote(output);
    }
    if (changes.right)
        storeChanged();
    publish(changes);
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

void Workbench::storeChanged() {
    if (host_.showsPictures()) {
        copyStoreInto(right_);
        rightIsLeft_ = false;
    }
    storeIsRight_ = true;
}

void Workbench::loaded() {
    width_ = store_.GetWidth();
    height_ = store_.GetHeight();
    storeIsRight_ = false;
    if (!host_.showsPictures())
        return;
    if (rightIsLeft_) {
        // The right view goes on showing the old image, now as pixels of its
        // own; its former buffer may serve the new left picture.
        std::swap(left_, right_);
        rightIsLeft_ = false;
    }
    copyStoreInto(left_);
}

void Workbench::drawHistogramQuietly() {
    histMax_ = store_.GetHistMax();
    histHeights_ = histogramHeights(store_, kHistogramViewHeight);
    histDrawn_ = true;
    markers_.clear();
}

void Workbench::binarizeQuietly(std::int32_t threshold) {
    vistrel::binarize(store_, threshold);
    if (std::find(markers_.begin(), markers_.end(), threshold) == markers_.end())
        markers_.push_back(threshold);
    // A marker before any drawing lands on a blank histogram.
    histDrawn_ = true;
}

std::optional<std::int32_t> Workbench::otsuThreshold() {
    if (histSum(histHeights_, 256) == 0) {
        host_.inform(kNoHistogramMessage);
        return std::nullopt;
    }
    const std::int32_t threshold = discriminantThreshold(histHeights_);
    return threshold == kNoThreshold ? kUniformThreshold : threshold;
}

void Workbench::convertStoreToWeightedGray() {
    vistrel::convertToGray(store_, store_.GetWidth(), store_.GetHeight(), GrayMethod::Weighted);
}

// Pixels no one else holds are overwritten in place: a copy into memory
// already in use is many times cheaper than one into fresh pages.
void Workbench::copyStoreInto(std::shared_ptr<Bitmap>& picture) {
    const Bitmap* from = std::as_const(store_).bitmap();
    if (!from) {
        picture.reset();
        return;
    }
    const bool reusable = picture && picture.use_count() == 1 &&
                          picture->width() == from->width() && picture->height() == from->height();
    if (!reusable) {
        if (picture.use_count() == 1)
            picture.reset(); // before the new one, so both never coexist
        picture = std::make_shared<Bitmap>(*from);
        return;
    }
    std::memcpy(picture->bits(), from->bits(), from->sizeInBytes());
    picture->setPixelFormat(from->pixelFormat());
}

void Workbench::publish(ViewChanges changes, std::optional<std::int32_t> threshold) {
    if (changes.left || changes.right)
        appliedThreshold_ = threshold;
    host_.viewsChanged(changes);
}

} // namespace vistrel
