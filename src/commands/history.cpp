/*
 * Keeps the entries of one opened picture's history, each with the state right after it, and a
 * position that undo and redo move along them. The queries walk the entries from that position:
 * steps() lists what to replay from the open, baseOf and loadedCountsAt find where a replay starts
 * and what its load counted, and leftOriginOf with keptLeft find where the left picture comes
 * from. Call start before any append, since these queries treat entry 0 as the open.
 */
#include "history.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vistrel {

std::vector<Step> History::steps() const {
    std::vector<Step> steps;
    // Entry 0 is the open, which has no step. The bound on size stops a position past the end
    // (moveTo does not check it) from reading outside the entries.
    for (std::size_t i = 1; i <= position_ && i < entries_.size(); ++i) {
        // A single batch at or before the position empties the whole list, not just the steps
        // before the batch.
        if (entries_[i].batch)
            return {};
        steps.push_back(*entries_[i].step);
    }
    return steps;
}

QString History::label(std::size_t i) const {
    const HistoryEntry& e = entries_.at(i);
    if (e.step)
        return stepLabel(*e.step);
    if (e.batch)
        return QCoreApplication::translate("Commands", "一括処理 %1（%2 ファイル）")
            .arg(batchKindName(e.batch->kind))
            .arg(e.batch->files);
    return QCoreApplication::translate("Commands", "開く %1")
        .arg(QFileInfo(openedFile_).fileName());
}

HistoryView History::view() const {
    HistoryView view;
    view.position = position_;
    view.steps = steps();
    view.openedFile = openedFile_;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        view.labels.push_back(label(i));
    return view;
}

void History::start(const QString& file, Picture before, SessionState opened,
                    const Cimg::LevelCounts& counts) {
    clear();
    openedFile_ = file;
    openedCounts_ = counts;
    before_ = std::move(before);
    entries_.push_back({std::nullopt, std::nullopt, std::move(opened)});
}

void History::clear() {
    entries_.clear();
    position_ = 0;
    openedFile_.clear();
    before_.reset();
    takeCheckpoint();
}

void History::append(const Step& step, SessionState after) {
    // The resize drops the redo entries after the position. For example, 5 entries at position 2
    // keep 3, and the new step becomes entry 3 and current.
    entries_.resize(position_ + 1);
    entries_.push_back({step, std::nullopt, std::move(after)});
    position_ = entries_.size() - 1;
}

void History::appendBatch(BatchEntry batch, SessionState after) {
    entries_.resize(position_ + 1);
    entries_.push_back({std::nullopt, std::move(batch), std::move(after)});
    position_ = entries_.size() - 1;
}

bool History::isBase(std::size_t i) const {
    const HistoryEntry& e = entries_.at(i);
    return !e.step || e.step->kind == Step::Kind::Revert;
}

std::size_t History::baseOf(std::size_t i) const {
    // The loop stops at the open at the latest, since entry 0 has no step. A batch entry has no
    // step either, so it counts as a base too.
    while (!isBase(i))
        --i;
    return i;
}

const Cimg::LevelCounts& History::loadedCountsAt(std::size_t i) const {
    const HistoryEntry& base = entries_.at(baseOf(i));
    return base.batch ? base.batch->counts : openedCounts_;
}

std::size_t History::leftOriginOf(std::size_t i) const {
    // Entry 0 is never checked, so the open is the origin when no thinning batch comes before.
    for (; i > 0; --i) {
        const HistoryEntry& e = entries_.at(i);
        if (e.batch && e.batch->kind == BatchKind::Thinning)
            return i;
    }
    return 0;
}

Picture History::keptLeft(std::size_t origin) const {
    // The first thinning batch after the origin replaced the origin's left picture, so its
    // leftBefore is that picture.
    for (std::size_t i = origin + 1; i < entries_.size(); ++i) {
        const HistoryEntry& e = entries_[i];
        if (e.batch && e.batch->kind == BatchKind::Thinning)
            return e.batch->leftBefore;
    }
    return nullptr;
}

std::vector<Picture> History::heldPictures() const {
    std::vector<Picture> held;
    for (const Picture& picture : {before_, checkpoint_}) {
        if (picture)
            held.push_back(picture);
    }
    for (const HistoryEntry& e : entries_) {
        if (e.batch && e.batch->leftBefore)
            held.push_back(e.batch->leftBefore);
    }
    return held;
}

} // namespace vistrel
