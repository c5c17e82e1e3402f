#include "workbench.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "image/image_file.h"
#include "ops/auto_threshold.h"
#include "ops/binarize.h"
#include "ops/contour.h"
#include "ops/discriminant.h"
#include "ops/local_threshold.h"
#include "ops/moving_average.h"
#include "ops/skeleton_graph.h"
#include "ops/thinning.h"

namespace vistrel {

// The right picture, when it is the store's own bitmap, is let go for the
// time of the change, so the pixels change in place without a copy: the
// view keeps what it has drawn until the result is shown. When someone
// else still holds the pixels (the left picture after an open), the result
// goes into the right picture's memory, read from where the pixels are (or
// from a copy made there first, for a change that works in place), when
// nothing else holds it and the change cannot fail halfway; otherwise the
// right picture stays intact until the change has ended, and is shown
// again when it throws.
template <typename Change>
void Workbench::changeStore(Failing failing, std::optional<std::size_t> keepBefore,
                            Change&& change) {
    if (!host_.showsPictures()) {
        change();
        return;
    }
    if (keepBefore) {
        changeKeepingBefore(*keepBefore, std::forward<Change>(change));
        return;
    }
    Picture shown = std::move(right_);
    const bool hadPicture = shown != nullptr;
    const bool shownIsStore = hadPicture && shown == store_.sharedBitmap();
    if (shownIsStore)
        shown.reset();
    try {
        if (failing == Failing::Never)
            store_.offerSpare(std::move(shown));
        change();
        store_.offerSpare(nullptr);
    } catch (...) {
        if (!shown)
            shown = store_.offerSpare(nullptr); // not taken
        // A picture taken for the copy holds the store's pixels, which are
        // as they were.
        if (shown || !hadPicture)
            right_ = std::move(shown);
        else
            right_ = store_.sharedBitmap();
        throw;
    }
}

// A step the history can undo: the pixels before it stay as they are, as
// the checkpoint, and the change writes its result into the memory of the
// checkpoint it replaces (reading the pixels where they are, or from a
// copy made there first). A change that throws puts them back.
template <typename Change> void Workbench::changeKeepingBefore(std::size_t at, Change&& change) {
    Picture shown = std::move(right_);
    Picture spare = history_.takeCheckpoint();
    history_.setCheckpoint(store_.sharedBitmap(), at);
    try {
        store_.offerSpare(std::move(spare));
        change();
        store_.offerSpare(nullptr);
    } catch (...) {
        store_.offerSpare(nullptr);
        store_.setPixels(history_.takeCheckpoint());
        right_ = std::move(shown);
        throw;
    }
}

class Workbench::HeldUpdates {
public:
    explicit HeldUpdates(Workbench& bench)
        : bench_(bench), exceptions_(std::uncaught_exceptions()) {
        ++bench_.holding_;
    }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;
    // What a command changed before it threw is shown all the same; a
    // failure to show it then must not replace the command's own.
    ~HeldUpdates() noexcept(false) {
        if (--bench_.holding_ > 0 || !bench_.held_)
            return;
        const ViewChanges changes = *std::exchange(bench_.held_, std::nullopt);
        if (std::uncaught_exceptions() == exceptions_) {
            bench_.send(changes);
            return;
        }
        try {
            bench_.send(changes);
        } catch (...) {
        }
    }

private:
    Workbench& bench_;
    int exceptions_;
};

bool Workbench::open(const QString& path) {
    return openFrom(path, nullptr);
}

bool Workbench::open(const QString& name, std::function<Bitmap()> read) {
    return openFrom(name, std::move(read));
}

bool Workbench::load(const QString& path, const std::function<Bitmap()>& read) {
    if (!read ? store_.Load(path, cores_) : store_.Adopt(read(), cores_))
        return true;
    host_.inform(Notice::Error,
                 unreadableMessage(path, read ? LoadFailure::TooLarge : store_.lastFailure()));
    return false;
}

bool Workbench::openFrom(const QString& path, std::function<Bitmap()> read) {
    const HeldUpdates held(*this);
    if (!load(path, read))
        return false;
    fileName_ = path;
    read_ = std::move(read);
    leftFile_ = path;
    // The old histogram describes another image; keeping it would let
    // discriminant analysis binarise the new one at the old threshold.
    histogram_ = HistogramView();
    if (!store_.Is24Bit())
        host_.inform(Notice::Warning, not24BitWarning());
    loaded();
    publish({.left = true, .histogram = true});
    if (undo_ == Undo::On)
        history_.start(path, right_, state(), store_.loadedCounts());
    return true;
}

StepOutcome Workbench::apply(const Step& step) {
    const HeldUpdates held(*this);
    const bool recording = !history_.empty();
    const StepOutcome outcome =
        run(step, {false, recording ? std::optional(history_.position()) : std::nullopt});
    if (recording && outcome.done) {
        Step recorded = step;
        if (outcome.threshold)
            recorded.threshold = *outcome.threshold;
        history_.append(recorded, state());
    }
    return outcome;
}

StepOutcome Workbench::run(const Step& step, const Taking& taking) {
    switch (step.kind) {
    case Step::Kind::Revert:
        return {reload(taking), std::nullopt};
    case Step::Kind::GrayAverage:
        return {convertToGrayShown(GrayMethod::Average, taking), std::nullopt};
    case Step::Kind::GrayWeighted:
        return {convertToGrayShown(GrayMethod::Weighted, taking), std::nullopt};
    case Step::Kind::Threshold:
        binarizeShown(step.threshold, taking);
        return {true, step.threshold};
    case Step::Kind::Otsu: {
        const std::optional<std::int32_t> threshold = otsuThreshold();
        if (threshold)
            binarizeShown(*threshold, taking);
        return {threshold.has_value(), threshold};
    }
    case Step::Kind::AutoThreshold: {
        const std::optional<std::int32_t> threshold =
            autoThreshold(step.method, blueLevelCounts(store_, cores_));
        if (!threshold) {
            host_.inform(Notice::Warning, noAutoThresholdMessage(step.method));
            return {false, std::nullopt};
        }
        binarizeShown(*threshold, taking);
        return {true, threshold};
    }
    case Step::Kind::LocalThreshold:
        changeStore(Failing::Possibly, taking.keepBefore,
                    [&] { localThreshold(store_, step.local, cores_); });
        break;
    case Step::Kind::Contour:
        changeStore(Failing::Never, taking.keepBefore,
                    [&] { vistrel::traceContours(store_, width_, height_); });
        break;
    case Step::Kind::Thinning:
        changeStore(Failing::Possibly, taking.keepBefore,
                    [&] { thin(store_, width_, height_, cores_); });
        break;
    case Step::Kind::MovingAverage:
        changeStore(Failing::Possibly, taking.keepBefore,
                    [&] { vistrel::movingAverage(store_, width_, height_); });
        break;
    case Step::Kind::PruneSpurs: {
        // Read before the change begins, so that a refusal leaves the
        // history and the pictures as they are.
        std::optional<std::vector<SkeletonPoint>> spurs;
        if (const Bitmap* picture = store_.bitmap())
            spurs = spurPixels(*picture, step.spurLength);
        else
            spurs.emplace();
        if (!spurs) {
            host_.inform(Notice::Warning, notBinaryMessage());
            return {false, std::nullopt};
        }
        changeStore(Failing::Possibly, taking.keepBefore, [&] { whitenPixels(store_, *spurs); });
        break;
    }
    }
    storeChanged();
    publish({.right = true}, std::nullopt, taking);
    return {};
}

bool Workbench::reload(const Taking& taking) {
    // The picture replaced is the checkpoint as it is.
    Picture before;
    if (taking.replaying) {
        // A replay takes the picture as opened, which the left view keeps
        // (or a 細線化 batch that replaced it), rather than read the file
        // again.
        before = store_.setPixels(openedLeft());
        store_.setLoadedCounts(history_.loadedCountsAt(0));
    } else {
        // The checkpoint before goes first, so the reading may reuse its
        // memory.
        if (taking.keepBefore) {
            history_.takeCheckpoint();
            before = store_.sharedBitmap();
        }
        // Before any open there is nothing to reload; the right view still
        // takes the left picture, as after a reload.
        if (!fileName_.isEmpty() && !load(fileName_, read_))
            return false;
    }
    if (taking.keepBefore)
        history_.setCheckpoint(std::move(before), *taking.keepBefore);
    right_ = left_;
    storeIsRight_ = true;
    publish({.right = true}, std::nullopt, taking);
    return true;
}

bool Workbench::canSave() const noexcept {
    const Picture picture = rightPicture();
    return picture && !picture->isEmpty();
}

void Workbench::save(const QString& path) const {
    if (!canSave())
        throw Error(nothingToSaveMessage());
    writeImage(*rightPicture(), outputPath(path));
}

bool Workbench::convertToGrayShown(GrayMethod method, const Taking& taking) {
    bool done = false;
    if (height_ == 0) {
        host_.inform(Notice::Warning, noImageMessage());
    } else {
        changeStore(Failing::Never, taking.keepBefore,
                    [&] { vistrel::convertToGray(store_, width_, height_, method); });
        done = true;
    }
    drawHistogramQuietly();
    storeChanged();
    publish({.right = true, .histogram = true}, std::nullopt, taking);
    return done;
}

void Workbench::binarizeShown(std::int32_t threshold, const Taking& taking) {
    binarizeQuietly(threshold, taking.keepBefore);
    storeChanged();
    publish({.right = true, .histogram = true}, threshold, taking);
}

SessionState Workbench::state() const {
    SessionState::Right right = SessionState::Right::Store;
    if (!storeIsRight_)
        right = SessionState::Right::Before;
    else if (right_ == left_)
        right = SessionState::Right::Opened;
    return {.histogram = histogram_,
            .threshold = appliedThreshold_,
            .storeIsRight = storeIsRight_,
            .right = right,
            .leftFile = leftFile_};
}

void Workbench::restore(const SessionState& state) {
    histogram_ = state.histogram;
    appliedThreshold_ = state.threshold;
    storeIsRight_ = state.storeIsRight;
    leftFile_ = state.leftFile;
    switch (state.right) {
    case SessionState::Right::Store:
        right_ = store_.sharedBitmap();
        break;
    case SessionState::Right::Opened:
        right_ = left_;
        break;
    case SessionState::Right::Before:
        right_ = history_.before();
        break;
    }
}

bool Workbench::goTo(std::size_t target) {
    const HeldUpdates held(*this);
    const std::size_t from = history_.position();
    if (target >= history_.size() || target == from)
        return false;
    // The left picture of the entry reached: the one shown, or one the
    // history keeps; else a 細線化 batch's file as read, read again.
    const std::size_t origin = history_.leftOriginOf(target);
    Picture left = origin == history_.leftOriginOf(from) ? left_ : history_.keptLeft(origin);
    // A batch entry reached is made again from its file, so that redoing it
    // is what the batch left of the file as it is now.
    const bool exchange = !history_.entry(target).batch && history_.hasCheckpoint() &&
                          history_.checkpointAt() == target;
    std::size_t start = history_.baseOf(target);
    bool fromCheckpoint = false;
    if (!exchange && history_.hasCheckpoint() && history_.checkpointAt() < target &&
        history_.checkpointAt() >= start) {
        start = history_.checkpointAt();
        fromCheckpoint = true;
    }
    // The files go first: when one cannot be read, nothing has changed.
    const auto unreadable = [this](const QString& file, const Cimg& store) {
        host_.inform(Notice::Error, unreadableMessage(file, store.lastFailure()));
        return false;
    };
    Cimg remade;
    const bool remaking = !exchange && !fromCheckpoint && history_.entry(start).batch;
    if (!left && !(remaking && start == origin)) {
        const QString& file = history_.entry(origin).batch->lastFile;
        Cimg read;
        if (!read.Load(file, cores_))
            return unreadable(file, read);
        left = read.sharedBitmap();
    }
    if (remaking) {
        const BatchEntry& batch = *history_.entry(start).batch;
        ProcessedFile processed;
        if (!processFile(batch.kind, batch.lastFile, remade, !left, processed, cores_))
            return unreadable(batch.lastFile, remade);
        if (!left)
            left = std::make_shared<const Bitmap>(std::move(processed.asRead));
    }
    const bool leftChanged = left != left_;
    // Nothing holds the store's pixels but the store and the history now.
    right_.reset();
    try {
        showLeft(std::move(left));
        if (exchange) {
            Picture pixels = history_.takeCheckpoint();
            history_.setCheckpoint(store_.setPixels(std::move(pixels)), from);
            store_.setLoadedCounts(history_.loadedCountsAt(target));
        } else {
            replay(from, target, start, fromCheckpoint, remade);
        }
    } catch (...) {
        // A step that cannot be rebuilt for want of memory leaves the
        // picture as opened, its redo steps all there.
        history_.takeCheckpoint();
        showLeft(openedLeft());
        store_.setPixels(left_);
        store_.setLoadedCounts(history_.loadedCountsAt(0));
        history_.moveTo(0);
        restore(history_.entry(0).state);
        publish({.left = true, .right = true, .histogram = true}, appliedThreshold_);
        throw;
    }
    history_.moveTo(target);
    restore(history_.entry(target).state);
    publish({.left = leftChanged, .right = true, .histogram = true}, appliedThreshold_);
    return true;
}

Picture Workbench::openedLeft() const {
    Picture kept = history_.keptLeft(0);
    return kept ? kept : left_;
}

void Workbench::showLeft(Picture left) {
    if (left == left_)
        return;
    left_ = std::move(left);
    width_ = left_->width();
    height_ = left_->height();
}

// Rebuilds entry `target` from entry `start`, a base (the open, the last
// 画像を戻す, both the picture as opened, which the left view keeps; a batch,
// its file processed again into `remade`) or the checkpoint. Only the last
// step keeps the pixels before it, as the checkpoint, so undoing the entry
// reached is an exchange again.
void Workbench::replay(std::size_t from, std::size_t target, std::size_t start, bool fromCheckpoint,
                       Cimg& remade) {
    // The pixels replaced keep their memory for the copy the last step
    // makes, as the checkpoint does when a step is taken.
    if (fromCheckpoint) {
        Picture replaced = store_.setPixels(history_.takeCheckpoint());
        history_.setCheckpoint(std::move(replaced), from);
    } else if (history_.entry(start).batch) {
        store_.swap(remade);
        Picture replaced = remade.sharedBitmap();
        Cimg().swap(remade);
        // The store holds the batch's pixels alone: steps change them in
        // place.
        if (target == start)
            history_.setCheckpoint(std::move(replaced), from);
    } else {
        Picture replaced = store_.setPixels(openedLeft());
        if (target > start + 1)
            store_.Unshare(std::move(replaced)); // steps before the last change it in place
        else
            history_.setCheckpoint(std::move(replaced), from);
    }
    // The gray conversions draw what the load before them counted.
    store_.setLoadedCounts(history_.loadedCountsAt(start));
    restore(history_.entry(start).state);
    for (std::size_t i = start + 1; i <= target; ++i)
        run(*history_.entry(i).step, {true, i == target ? std::optional(i - 1) : std::nullopt});
}

BatchReport Workbench::runBatch(BatchKind kind, const QStringList& files, int jobs,
                                const std::atomic<bool>* cancel) {
    const BatchSession session{
        .store = store_,
        // Only a speed-up for undo: its memory serves the batch instead.
        .accepted = [this] { history_.takeCheckpoint(); },
        .adoptLast =
            [&](ProcessedFile& last, const QString& lastFile) {
                adoptLastFile(kind, last, files.size(), lastFile);
            },
    };
    return runFixedBatch(host_, kind, files, session, jobs, cancel);
}

// The session takes over the last file's state, as after the same commands
// on it, and the history takes the batch as one entry.
void Workbench::adoptLastFile(BatchKind kind, ProcessedFile& last, qsizetype files,
                              const QString& lastFile) {
    const HeldUpdates held(*this);
    Picture leftBefore = left_;
    ViewChanges changes{.right = true};
    switch (kind) {
    case BatchKind::Gray:
        break;
    case BatchKind::Otsu:
        histogram_ = std::move(last.histogram);
        changes.histogram = true;
        break;
    case BatchKind::Thinning:
        width_ = store_.GetWidth();
        height_ = store_.GetHeight();
        if (host_.showsPictures())
            left_ = std::make_shared<const Bitmap>(std::move(last.asRead));
        leftFile_ = lastFile;
        changes.left = true;
        break;
    }
    storeChanged();
    publish(changes);
    if (!history_.empty()) {
        history_.appendBatch(
            {.kind = kind,
             .files = files,
             .lastFile = lastFile,
             .counts = store_.loadedCounts(),
             .leftBefore = kind == BatchKind::Thinning ? std::move(leftBefore) : nullptr},
            state());
    }
}

void Workbench::storeChanged() {
    if (host_.showsPictures())
        right_ = store_.sharedBitmap();
    storeIsRight_ = true;
}

void Workbench::loaded() {
    width_ = store_.GetWidth();
    height_ = store_.GetHeight();
    storeIsRight_ = false;
    if (host_.showsPictures())
        left_ = store_.sharedBitmap();
}

void Workbench::drawHistogramQuietly() {
    histogram_ = HistogramView::drawing(store_);
}

void Workbench::binarizeQuietly(std::int32_t threshold, std::optional<std::size_t> keepBefore) {
    changeStore(Failing::Never, keepBefore, [&] { vistrel::binarize(store_, threshold, cores_); });
    histogram_.mark(threshold);
}

std::optional<std::int32_t> Workbench::otsuThreshold() {
    const std::optional<std::int32_t> threshold = otsuThresholdOf(histogram_.heights);
    if (!threshold)
        host_.inform(Notice::Warning, noHistogramMessage());
    return threshold;
}

void Workbench::publish(ViewChanges changes, std::optional<std::int32_t> threshold,
                        const Taking& taking) {
    if (changes.left || changes.right)
        appliedThreshold_ = threshold;
    if (taking.replaying)
        return;
    if (holding_ > 0) {
        const ViewChanges before = held_.value_or(ViewChanges{});
        held_ = ViewChanges{.left = before.left || changes.left,
                            .right = before.right || changes.right,
                            .histogram = before.histogram || changes.histogram};
        return;
    }
    send(changes);
}

void Workbench::send(ViewChanges changes) {
    host_.changed({.changes = changes,
                   .left = left_,
                   .right = right_,
                   .leftFile = leftFile_,
                   .histogram = histogram_,
                   .threshold = appliedThreshold_,
                   .history = history_.view(),
                   .storeIsRight = storeIsRight_});
}

} // namespace vistrel
