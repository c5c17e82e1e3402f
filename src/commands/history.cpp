#include "history.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vistrel {

std::vector<Step> History::steps() const {
    std::vector<Step> steps;
    for (std::size_t i = 1; i <= position_ && i < entries_.size(); ++i)
        steps.push_back(*entries_[i].step);
    return steps;
}

QString History::label(std::size_t i) const {
    const HistoryEntry& e = entries_.at(i);
    if (e.step)
        return stepLabel(*e.step);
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

void History::start(const QString& file, Picture before, SessionState opened) {
    clear();
    openedFile_ = file;
    before_ = std::move(before);
    entries_.push_back({std::nullopt, std::move(opened)});
}

void History::clear() {
    entries_.clear();
    position_ = 0;
    openedFile_.clear();
    before_.reset();
    takeCheckpoint();
}

void History::append(const Step& step, SessionState after) {
    entries_.resize(position_ + 1);
    entries_.push_back({step, std::move(after)});
    position_ = entries_.size() - 1;
}

std::vector<Picture> History::heldPictures() const {
    std::vector<Picture> held;
    for (const Picture& picture : {before_, checkpoint_}) {
        if (picture)
            held.push_back(picture);
    }
    return held;
}

} // namespace vistrel
