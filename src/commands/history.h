#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "commands/histogram_view.h"
#include "commands/picture.h"
#include "commands/step.h"
#include "image/cimg.h"

namespace vistrel {

// Everything a step leaves that the user can see or save, but the pixels.
struct SessionState {
    HistogramView histogram;
    std::optional<std::int32_t> threshold;
    bool storeIsRight = false;
    // What the right view shows: the store's pixels, the picture as opened
    // (after 画像を戻す), or what the open found there.
    enum class Right : std::uint8_t { Store, Opened, Before };
    Right right = Right::Store;
    // The file the left picture was read from: the open's, or a 細線化
    // batch's last file.
    QString leftFile;

    bool operator==(const SessionState&) const = default;
};

// A fixed batch command as an entry of the history. Its end state is made
// again by processing its last file again; the state before it by replaying
// from the open or the 画像を戻す before it, as for any step.
struct BatchEntry {
    BatchKind kind = BatchKind::Gray;
    qsizetype files = 0;
    QString lastFile;
    // What the load of the last file counted, which later gray conversions
    // draw.
    Cimg::LevelCounts counts{};
    // 細線化, which shows its last file as read on the left: the left
    // picture it replaced, which no file read again could give back.
    Picture leftBefore;
};

// One entry of the history: the open, a batch, or a step taken after them.
struct HistoryEntry {
    std::optional<Step> step; // nothing for the open and a batch
    std::optional<BatchEntry> batch;
    SessionState state; // right after it
};

// What a window shows of a history: a copy taken on the thread that runs
// the commands once the history has changed, which travels with the
// command's result, so that the window never reads a history that a
// command may be changing.
struct HistoryView {
    std::vector<QString> labels; // History::label of each entry
    std::size_t position = 0;
    // From the open to the position; none while a batch is at or before
    // it, since no command line starts from a batch's end state.
    std::vector<Step> steps;
    QString openedFile;

    bool empty() const noexcept { return labels.empty(); }
    bool canUndo() const noexcept { return !empty() && position > 0; }
    bool canRedo() const noexcept { return position + 1 < labels.size(); }

    bool operator==(const HistoryView&) const = default;
};

// The history of the picture opened last: the open, the steps and batches
// since, and which of them the workbench shows now. It keeps no picture per
// step: the workbench rebuilds any step's pixels by replaying the steps
// from the nearest base before it (isBase): the picture as opened (which
// the left view keeps anyway), or a batch's last file processed again.
// What it does keep:
//
// - the picture the open found on the right, which is shown and saved
//   again when the open is undone;
// - one checkpoint, the store's pixels at one position, usually the one
//   before the step taken last, so that undoing it, and redoing it again,
//   is an exchange of pixels;
// - for each 細線化 batch, the left picture it replaced.
class History {
public:
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    std::size_t position() const noexcept { return position_; }
    const HistoryEntry& entry(std::size_t i) const { return entries_.at(i); }
    const HistoryEntry& current() const { return entries_.at(position_); }
    const QString& openedFile() const noexcept { return openedFile_; }

    bool canUndo() const noexcept { return !empty() && position_ > 0; }
    bool canRedo() const noexcept { return position_ + 1 < entries_.size(); }
    // The steps from the open to the position, in order; none while a batch
    // is at or before the position.
    std::vector<Step> steps() const;
    // An entry in the words of the panel: "開く photo.jpg", "細線化", ...
    QString label(std::size_t i) const;
    HistoryView view() const;

    // A new history, whose first entry is the open of `file`; `before` is
    // the picture the right view shows, `counts` what its load counted.
    void start(const QString& file, Picture before, SessionState opened,
               const Cimg::LevelCounts& counts);
    // Forgets everything, pictures included.
    void clear();
    // Drops the steps after the position, then appends this one as current.
    void append(const Step& step, SessionState after);
    // The same for a batch.
    void appendBatch(BatchEntry batch, SessionState after);
    void moveTo(std::size_t position) { position_ = position; }

    Picture before() const noexcept { return before_; }

    // Whether entry i is one replays start from: the open, a 画像を戻す or
    // a batch.
    bool isBase(std::size_t i) const;
    // The last base at or before entry i.
    std::size_t baseOf(std::size_t i) const;
    // What the store's load had counted right after entry i: the open's
    // file (which 画像を戻す reads again) or the batch's last file.
    const Cimg::LevelCounts& loadedCountsAt(std::size_t i) const;
    // Where entry i's left picture comes from: the last 細線化 batch at or
    // before it, or else the open (0).
    std::size_t leftOriginOf(std::size_t i) const;
    // The left picture from that origin, when the history keeps it: as
    // the picture replaced by the next 細線化 batch after it. Null when
    // there is none.
    Picture keptLeft(std::size_t origin) const;

    // The checkpoint: pixels as they were at checkpointAt().
    bool hasCheckpoint() const noexcept { return checkpoint_ != nullptr; }
    std::size_t checkpointAt() const noexcept { return checkpointAt_; }
    void setCheckpoint(Picture pixels, std::size_t at) {
        checkpoint_ = std::move(pixels);
        checkpointAt_ = at;
    }
    // Lets go of the checkpoint, returning it (for its memory, say).
    Picture takeCheckpoint() noexcept {
        checkpointAt_ = 0;
        return std::move(checkpoint_);
    }

    // The pictures the history keeps alive: the checkpoint and the picture
    // the open found, where they are.
    std::vector<Picture> heldPictures() const;

private:
    std::vector<HistoryEntry> entries_;
    std::size_t position_ = 0;
    QString openedFile_;
    Cimg::LevelCounts openedCounts_{};
    Picture before_;
    Picture checkpoint_;
    std::size_t checkpointAt_ = 0;
};

} // namespace vistrel
