#include "thinning.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "binary.h"
#include "detail/pixel_kernels.h"
#include "image/pixel_memory.h"

namespace vistrel {

namespace {

using binary::kBlack;
using binary::kMark;
using binary::kWhite;

// The row kernels fill the planes byte by byte, bit x of a row in byte x / 8.
static_assert(std::endian::native == std::endian::little);

// A set of words, one bit each, so that a sparse set is walked without
// reading the words it does not hold. A walk takes only the words of a
// range, so sets over the same words can split them between threads.
class WordSet {
public:
    void reset(std::size_t count) { bits_.assign((count + 63) / 64, 0); }

    void add(std::size_t word) { bits_[word / 64] |= std::uint64_t{1} << (word % 64); }

    // Calls f(word) on every word of [from, to) in the set, in increasing
    // order, and takes it out. f may add later words; those before to are
    // reached too.
    template <typename F> void drain(std::size_t from, std::size_t to, F&& f) {
        const std::size_t first = from / 64;
        const std::size_t last = (to - 1) / 64;
        for (std::size_t s = first; s <= last; ++s) {
            if (bits_[s] == 0)
                continue;
            const std::uint64_t range =
                s == first || s == last ? rangeOf(s, from, to) : ~std::uint64_t{0};
            for (std::uint64_t m = bits_[s] & range; m != 0; m = bits_[s] & range) {
                const std::size_t word = s * 64 + std::size_t(std::countr_zero(m));
                bits_[s] &= ~(std::uint64_t{1} << (word % 64));
                f(word);
            }
        }
    }

private:
    // The bits of bits_[s] that stand for words in [from, to).
    static std::uint64_t rangeOf(std::size_t s, std::size_t from, std::size_t to) {
        const std::size_t base = s * 64;
        const std::size_t lo = std::max(from, base) - base;
        const std::size_t hi = std::min(to, base + 64) - base;
        const std::uint64_t below = hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
        return below & ~std::uint64_t{0} << lo;
    }

    std::vector<std::uint64_t> bits_;
};

// A set of cells, one bit each in words that several sets may share, with
// the set of the words it holds cells in.
class SparseCells {
public:
    void reset(std::uint64_t* words, std::size_t count) {
        words_ = words;
        held_.reset(count);
    }

    // Adds the set bits of word to the set.
    void add(std::size_t word, std::uint64_t bits) {
        words_[word] |= bits;
        held_.add(word);
    }

    // Calls f(word, bits) on every word of [from, to) that holds cells, in
    // increasing order, and empties those words.
    template <typename F> void drain(std::size_t from, std::size_t to, F&& f) {
        held_.drain(from, to, [&](std::size_t word) {
            const std::uint64_t bits = words_[word];
            words_[word] = 0;
            if (bits != 0)
                f(word, bits);
        });
    }

private:
    std::uint64_t* words_ = nullptr;
    WordSet held_;
};

// The work planes, kept from call to call on each thread, so that a
// second image of the same size costs no fresh memory: one bit per cell
// for each of black and marked, and for other levels only when the image
// holds one; black-and-white images, the usual ones to thin, never do.
// White is what lies inside the extent and is none of the others, so it
// needs no plane. Rows are padded to whole words: 0.25 bytes a pixel on a
// 6000-pixel row (0.38 with other levels), 0.5 at 128. Kept memory as
// pixel_memory.h describes it.
struct Planes final : KeptMemory {
    std::vector<std::uint64_t> black;
    std::vector<std::uint64_t> other; // empty when the image has no other level
    std::vector<std::uint64_t> marks; // marked since the last deletion
    // Held by the thread's run while it uses the planes, so that a release
    // from another thread leaves them alone.
    std::mutex inUse;
    KeptMemoryEntry entry{*this}; // last, so that it goes first

    void release() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        std::vector<std::uint64_t>().swap(black);
        std::vector<std::uint64_t>().swap(other);
        std::vector<std::uint64_t>().swap(marks);
    }

    std::size_t keptBytes() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        return (black.capacity() + other.capacity() + marks.capacity()) * sizeof(std::uint64_t);
    }
};

// Whole rows whose passes run one at a time, each on whichever thread takes
// it. A pass reads only the rows next to a pixel, so a band can run a pass
// once the band above has run it and the band below has run the one
// before: bands two apart run at once, each on its own pass. The marks of a
// band's last row are read by the band below's first row in the same
// pass, so the band below deletes them. What one band schedules in
// another's rows goes through an inbox that the other takes in when its
// pass starts.
struct Band {
    std::size_t first = 0; // the frame word of the band's first row
    std::size_t end = 0;   // one past the words of its last row
    // The words to look at in this pass; a pass's deletions schedule the
    // next pass's after the scan has emptied it.
    WordSet now;
    SparseCells marks; // the cells it marked, over the shared plane
    // Cells of this band's first row, scheduled by the band above's marks
    // in its pass, and of its last two rows, scheduled by the band below's
    // deletions at the end of its pass.
    std::vector<std::uint64_t> fromAbove;
    std::vector<std::uint64_t> fromBelow;
    bool hasFromAbove = false;
    bool hasFromBelow = false;
    alignas(64) std::atomic<int> passesDone{0};
    std::atomic<int> taken{0};              // the pass a thread took last
    std::atomic<std::uint64_t> markedIn{0}; // bit p % 64: marked in pass p
};

// A band runs at most one pass ahead of the band below it, so with this
// many bands at most the bits of markedIn outlast their spread.
constexpr int kMaxBands = 64;

// The passes on bit planes of the extent with a frame of outside cells
// (in none of the planes), evaluating only pixels whose answer can differ
// from a full scan's failure. A pixel's answer depends on it and its eight
// neighbours as they stand when the scan reaches it; between passes pixels
// change only by deletion, and within a pass only from black to marked
// (condition 6 puts marks back as it found them). So once a pixel has
// failed, or was never black with a white edge neighbour, it needs
// another look only when a neighbour was deleted by the last pass or a
// neighbour before it in raster order has been marked earlier in this
// pass; and only a black pixel ever needs one. A pass looks at the words
// of 64 cells holding such pixels, all 64 at once, since that costs no
// more than one. The image itself is written once, at the end.
class FastThinning {
public:
    // Takes all its memory before it writes a pixel; throws std::bad_alloc
    // when there is not enough.
    // Reads the planes on `threads` threads, rows split between them.
    FastThinning(Planes& planes, const PixelRows& rows, int width, int height, int threads,
                 ThreadTeam* team)
        : width_(width), height_(height),
          // A whole word of frame before each row keeps rows word-aligned.
          stride_(64 + (static_cast<std::size_t>(width) + 1 + 63) / 64 * 64),
          rowWords_(stride_ / 64), parts_(std::clamp(threads, 1, height)), planes_(planes),
          team_(team) {
        // One spare word at the end for the unaligned reads of the last row.
        words_ = rowWords_ * (static_cast<std::size_t>(height) + 2) + 1;
        planes_.black.assign(words_, 0);
        std::vector<std::uint64_t>().swap(planes_.other);
        planes_.marks.assign(words_, 0);
        // For each part, one row of white, thrown away here and used again
        // by writeTo, and one of other levels, which go to their plane only
        // once a row holds one.
        rows_.assign(static_cast<std::size_t>(parts_), std::vector<std::uint64_t>(rowWords_));
        inside_.assign(rowWords_ + 1, 0);
        for (std::size_t j = 0; j < rowWords_; ++j)
            inside_[j] = insideOfWord(j);
        std::vector<std::vector<std::uint64_t>> otherRows(static_cast<std::size_t>(parts_),
                                                          std::vector<std::uint64_t>(rowWords_));
        const std::size_t rowBytes = (static_cast<std::size_t>(width_) + 7) / 8;
        std::mutex otherMutex;
        onThreads(height_, [&](int part, int from, int to) {
            std::vector<std::uint64_t>& white = rows_[static_cast<std::size_t>(part)];
            std::vector<std::uint64_t>& otherRow = otherRows[static_cast<std::size_t>(part)];
            bool otherHere = false;
            for (int y = from; y < to; ++y) {
                const std::size_t first = cellOf(0, y) / 8;
                std::fill(otherRow.begin(), otherRow.end(), std::uint64_t{0});
                if (!detail::thinningPlanesOfRow(
                        rows.row(static_cast<std::uint32_t>(y)), static_cast<std::size_t>(width_),
                        bytes(planes_.black) + first, bytes(planes_.marks) + first, bytes(white),
                        bytes(otherRow)))
                    continue;
                if (!otherHere) {
                    const std::lock_guard lock(otherMutex);
                    if (!hasOther_)
                        planes_.other.assign(words_, 0);
                    hasOther_ = true;
                    otherHere = true;
                }
                std::memcpy(bytes(planes_.other) + first, otherRow.data(), rowBytes);
            }
        });
        hasMarks_ = std::any_of(planes_.marks.begin(), planes_.marks.end(),
                                [](std::uint64_t w) { return w != 0; });
    }

    // Runs the passes on up to `threads` threads, in bands of about
    // rowsPerBand rows; returns the number of passes.
    int run(int threads, int rowsPerBand) {
        // Marks that were in the image before the first pass go with its
        // deletions, even when it marks nothing and no band may run a second
        // pass: they keep to one band.
        const int count = hasMarks_ || threads <= 1 ? 1 : bandsFor(threads, rowsPerBand);
        setUpBands(count);
        if (count == 1) {
            work(0);
            return lastPass_;
        }
        // A thread that cannot start leaves its bands to the others.
        threads_ = parts_;
        onThreads(parts_, [this](int part, int, int) { work(part); });
        return lastPass_;
    }

    // Whitens in the image the pixels the passes deleted. Nothing is
    // marked any more, so white is what is neither black nor another level.
    void writeTo(const PixelRows& rows) {
        onThreads(height_, [&](int part, int from, int to) {
            std::vector<std::uint64_t>& white = rows_[static_cast<std::size_t>(part)];
            for (int y = from; y < to; ++y) {
                const std::size_t first = cellOf(0, y) / 64;
                for (std::size_t j = 0; j + 1 < rowWords_; ++j) {
                    std::uint64_t filled = planes_.black[first + j];
                    if (hasOther_)
                        filled |= planes_.other[first + j];
                    white[j] = ~filled;
                }
                detail::whitenDeletedInRow(rows.row(static_cast<std::uint32_t>(y)), bytes(white),
                                           static_cast<std::size_t>(width_));
            }
        });
    }

private:
    static std::uint8_t* bytes(std::vector<std::uint64_t>& v) {
        return reinterpret_cast<std::uint8_t*>(v.data());
    }

    // Runs work(part, from, to) on parts_ runs of [0, count) at once, part 0
    // on this thread, and a part whose thread cannot start after it;
    // rethrows what a part threw once all are done.
    template <typename Work> void onThreads(int count, Work&& work) {
        std::vector<std::exception_ptr> failed(static_cast<std::size_t>(parts_));
        const auto runPart = [&](int part) {
            try {
                work(part, count * part / parts_, count * (part + 1) / parts_);
            } catch (...) {
                failed[static_cast<std::size_t>(part)] = std::current_exception();
            }
        };
        if (team_ && parts_ > 1 && team_->size() >= parts_) {
            team_->run(parts_, runPart);
            for (const std::exception_ptr& e : failed)
                if (e)
                    std::rethrow_exception(e);
            return;
        }
        std::vector<std::thread> helpers;
        std::vector<int> here{0};
        for (int part = 1; part < parts_; ++part) {
            try {
                helpers.emplace_back(runPart, part);
            } catch (const std::system_error&) {
                here.push_back(part);
            }
        }
        for (int part : here)
            runPart(part);
        for (std::thread& helper : helpers)
            helper.join();
        for (const std::exception_ptr& e : failed)
            if (e)
                std::rethrow_exception(e);
    }

    // Bands many enough that a large figure spans several, whose passes
    // then run at once, and few enough that waiting costs little beside
    // their work; at least two rows each.
    int bandsFor(int threads, int rowsPerBand) const {
        constexpr int kBandsPerThread = 16;
        const int bands = std::min(height_ / std::max(rowsPerBand, 2), kBandsPerThread * threads);
        return std::clamp(bands, 1, kMaxBands);
    }

    // Splits the rows into count bands of about as many rows each.
    void setUpBands(int count) {
        bandCount_ = count;
        bands_ = std::make_unique<Band[]>(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            const int from = height_ * k / count;
            const int to = height_ * (k + 1) / count;
            Band& band = bands_[static_cast<std::size_t>(k)];
            band.first = static_cast<std::size_t>(from + 1) * rowWords_;
            band.end = static_cast<std::size_t>(to + 1) * rowWords_;
            band.now.reset(words_);
            band.marks.reset(planes_.marks.data(), words_);
            if (k > 0)
                band.fromAbove.assign(rowWords_, 0);
            if (k + 1 < count)
                band.fromBelow.assign(2 * rowWords_, 0);
        }
        onThreads(count, [&](int, int fromBand, int toBand) {
            for (int k = fromBand; k < toBand; ++k)
                scheduleBorderPixels(bands_[static_cast<std::size_t>(k)], height_ * k / count,
                                     height_ * (k + 1) / count);
        });
        if (hasMarks_)
            for (std::size_t w = 0; w < words_; ++w)
                if (planes_.marks[w] != 0)
                    bands_[0].marks.add(w, planes_.marks[w]);
    }

    // Runs whichever band's next pass is free to run until the last pass is
    // known.
    void work(int thread) {
        int next = 0;
        for (int idle = 0; lastPass_.load(std::memory_order_acquire) == 0;) {
            if (runReadyPass(thread, next, idle))
                idle = 0;
            else if (++idle > kYieldAfter)
                std::this_thread::yield();
        }
    }

    // A band's rows stay in the cache of the thread that ran its last
    // pass, so each thread keeps to bands of its own, in stripes of two
    // so that the threads share every large figure, and takes another's
    // only after it has found none of its own ready for a while.
    static constexpr int kStripe = 2;
    static constexpr int kTakeOthersAfter = 8; // failed rounds
    static constexpr int kYieldAfter = 64;

    int ownerOf(int k) const { return k / kStripe % threads_; }

    // Runs a band's next pass if the band above has run it and the band
    // below the pass before it, and no other thread has taken it: first the
    // band below the one this thread ran last, as a pass walks down the
    // image, then bands further down, whose passes are further behind.
    // False when no pass could be taken.
    bool runReadyPass(int thread, int& next, int idle) {
        if (next < bandCount_ && ownerOf(next) == thread && tryPass(next)) {
            ++next;
            return true;
        }
        const bool any = idle >= kTakeOthersAfter;
        for (int k = bandCount_ - 1; k >= 0; --k) {
            if ((any || ownerOf(k) == thread) && tryPass(k)) {
                next = k + 1;
                return true;
            }
        }
        return false;
    }

    bool tryPass(int k) {
        Band& band = bands_[static_cast<std::size_t>(k)];
        int done = band.passesDone.load(std::memory_order_acquire);
        if (band.taken.load(std::memory_order_relaxed) != done)
            return false;
        const int pass = done + 1;
        if (k > 0 && bands_[static_cast<std::size_t>(k) - 1].passesDone.load(
                         std::memory_order_acquire) < pass)
            return false;
        if (k + 1 < bandCount_ && bands_[static_cast<std::size_t>(k) + 1].passesDone.load(
                                      std::memory_order_acquire) < done)
            return false;
        if (!band.taken.compare_exchange_strong(done, pass, std::memory_order_acq_rel))
            return false;
        runPass(k, pass);
        return true;
    }

    // One pass over one band. The band above has run this pass and the
    // band below the one before, and neither runs while this does: bands
    // two apart touch no common word.
    void runPass(int k, int pass) {
        Band& band = bands_[static_cast<std::size_t>(k)];
        Band* above = k > 0 ? &bands_[static_cast<std::size_t>(k) - 1] : nullptr;
        Band* below = k + 1 < bandCount_ ? &bands_[static_cast<std::size_t>(k) + 1] : nullptr;
        if (band.hasFromAbove) {
            takeIn(band, band.first, band.fromAbove);
            band.hasFromAbove = false;
        }
        if (band.hasFromBelow) {
            takeIn(band, band.end - 2 * rowWords_, band.fromBelow);
            band.hasFromBelow = false;
        }
        const bool marked = scan(band, below);
        deleteMarks(band, above, below);
        const std::uint64_t bit = std::uint64_t{1} << (pass % 64);
        const std::uint64_t markedIn = band.markedIn.load(std::memory_order_relaxed);
        band.markedIn.store(marked ? markedIn | bit : markedIn & ~bit, std::memory_order_relaxed);
        band.passesDone.store(pass, std::memory_order_release);
        if (below == nullptr)
            findLastPass(pass);
    }

    // The bottom band is the furthest behind: once it has run a pass, every
    // band has, and the first pass no band marked in is the last; the
    // passes after it find nothing to look at. A band runs at most one pass
    // ahead of the band below it, so with no more than 64 bands the bits of
    // this pass are still there.
    void findLastPass(int pass) {
        for (int k = 0; k < bandCount_; ++k) {
            const Band& band = bands_[static_cast<std::size_t>(k)];
            // Acquires the band's bits as they were when it ran the pass.
            band.passesDone.load(std::memory_order_acquire);
            if ((band.markedIn.load(std::memory_order_relaxed) >> (pass % 64) & 1) != 0)
                return;
        }
        // Another thread may have run the bottom band's next pass, found it
        // unmarked too and got here first: the earliest holds.
        int known = lastPass_.load(std::memory_order_relaxed);
        while ((known == 0 || pass < known) &&
               !lastPass_.compare_exchange_weak(known, pass, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        }
    }

    void takeIn(Band& band, std::size_t first, std::vector<std::uint64_t>& inbox) {
        for (std::size_t j = 0; j < inbox.size(); ++j) {
            if (inbox[j] != 0) {
                band.now.add(first + j);
                inbox[j] = 0;
            }
        }
    }

    // The cells of word j (0 is the frame) of a row that lie inside the
    // extent.
    std::uint64_t insideOfWord(std::size_t j) const {
        if (j == 0)
            return 0;
        const std::size_t from = (j - 1) * 64; // the column of bit 0
        const auto width = static_cast<std::size_t>(width_);
        if (from >= width)
            return 0;
        return width - from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (width - from)) - 1;
    }

    // The white cells of word j of row y: inside the extent, and neither
    // black, marked nor another level. Rows outside the extent hold none.
    std::uint64_t whiteWord(int y, std::size_t j) const {
        if (y < 0 || y >= height_ || j >= rowWords_)
            return 0;
        const std::size_t w = static_cast<std::size_t>(y + 1) * rowWords_ + j;
        std::uint64_t filled = planes_.black[w] | planes_.marks[w];
        if (hasOther_)
            filled |= planes_.other[w];
        return ~filled & insideOfWord(j);
    }

    std::size_t cellOf(int x, int y) const {
        return static_cast<std::size_t>(y + 1) * stride_ + 64 + static_cast<std::size_t>(x);
    }

    // Black pixels of rows [from, to) with a white edge neighbour, a word of
    // cells at a time.
    void scheduleBorderPixels(Band& band, int from, int to) {
        const std::uint64_t* black = planes_.black.data();
        for (int y = from; y < to; ++y) {
            const std::size_t frame = static_cast<std::size_t>(y + 1) * rowWords_;
            for (std::size_t j = 1; j < rowWords_; ++j) {
                const std::size_t w = frame + j;
                if (black[w] == 0)
                    continue;
                const std::uint64_t white = whiteWord(y, j);
                const std::uint64_t west = white << 1 | whiteWord(y, j - 1) >> 63;
                const std::uint64_t east = white >> 1 | whiteWord(y, j + 1) << 63;
                const std::uint64_t border =
                    black[w] & (west | east | whiteWord(y - 1, j) | whiteWord(y + 1, j));
                if (border != 0)
                    band.now.add(w);
            }
        }
    }

    // Takes the band's words with scheduled cells in raster order and marks
    // what each deletes; a mark schedules its neighbours in later words,
    // which the scan then reaches, or the band below once it runs this pass.
    bool scan(Band& band, Band* below) {
        if (hasMarks_)
            return hasOther_ ? scanScheduled<true, true>(band, below)
                             : scanScheduled<false, true>(band, below);
        return hasOther_ ? scanScheduled<true, false>(band, below)
                         : scanScheduled<false, false>(band, below);
    }

    template <bool kHasOther, bool kMarksAnywhere> bool scanScheduled(Band& band, Band* below) {
        bool marked = false;
        const std::uint64_t* black = planes_.black.data();
        const auto schedule = [&](std::size_t word, std::uint64_t cells) {
            cells &= black[word];
            if (cells == 0)
                return;
            // Only the band's last row schedules the next band's first.
            if (word >= band.end) {
                below->fromAbove[word - band.end] |= cells;
                below->hasFromAbove = true;
            } else
                band.now.add(word);
        };
        // The scan goes in raster order, so the row is followed as it goes.
        int y = static_cast<int>(band.first / rowWords_) - 1;
        std::size_t rowEnd = band.first + rowWords_;
        band.now.drain(band.first, band.end, [&](std::size_t word) {
            while (word >= rowEnd) {
                rowEnd += rowWords_;
                ++y;
            }
            const std::uint64_t m =
                marksOf<kHasOther, kMarksAnywhere>(word, word + rowWords_ - rowEnd, y);
            if (m == 0)
                return;
            planes_.black[word] &= ~m;
            band.marks.add(word, m);
            marked = true;
            // The neighbours after the marks: east across the word's end,
            // and south-west, south and south-east in the row below.
            schedule(word + 1, m >> 63);
            schedule(word + rowWords_ - 1, m << 63);
            schedule(word + rowWords_, m | m << 1 | m >> 1);
            schedule(word + rowWords_ + 1, m >> 63);
        });
        return marked;
    }

    // Whitens the marked cells (unmarked, they count as white) and
    // schedules their black neighbours for the next pass, a word of cells at
    // a time: the band's own marks but those of its last row, which the band
    // below deletes, and the marks of the last row of the band above.
    void deleteMarks(Band& band, Band* above, Band* below) {
        const std::uint64_t* black = planes_.black.data();
        const auto schedule = [&](std::size_t word, std::uint64_t cells) {
            cells &= black[word];
            if (cells == 0)
                return;
            if (word < band.first) {
                above->fromBelow[word + 2 * rowWords_ - band.first] |= cells;
                above->hasFromBelow = true;
            } else
                band.now.add(word);
        };
        const auto rowWords = static_cast<std::ptrdiff_t>(rowWords_);
        const auto deleted = [&](std::size_t word, std::uint64_t bits) {
            const std::uint64_t around = bits | bits << 1 | bits >> 1;
            for (std::ptrdiff_t r : {-rowWords, std::ptrdiff_t{0}, rowWords}) {
                const std::size_t w = word + static_cast<std::size_t>(r);
                schedule(w - 1, bits << 63); // west of bit 0
                schedule(w, around);
                schedule(w + 1, bits >> 63); // east of bit 63
            }
        };
        if (above) {
            for (std::size_t w = band.first - rowWords_; w < band.first; ++w) {
                const std::uint64_t bits = planes_.marks[w];
                if (bits != 0) {
                    planes_.marks[w] = 0;
                    deleted(w, bits);
                }
            }
        }
        band.marks.drain(band.first, below ? band.end - rowWords_ : band.end, deleted);
    }

    // A plane's cells around each of the 64 cells of a word: bit x of
    // each member is that neighbour of cell x.
    struct Around {
        std::uint64_t e, ne, n, nw, w, sw, s, se;

        Around operator|(const Around& o) const {
            return {e | o.e, ne | o.ne, n | o.n, nw | o.nw, w | o.w, sw | o.sw, s | o.s, se | o.se};
        }
    };

    // The neighbours in three words of a row, before, at and after word.
    struct Row {
        std::uint64_t west, at, east;
    };
    static Row rowAt(const std::uint64_t* plane, std::size_t word) {
        const std::uint64_t before = plane[word - 1];
        const std::uint64_t at = plane[word];
        const std::uint64_t after = plane[word + 1];
        return {at << 1 | before >> 63, at, at >> 1 | after << 63};
    }
    static Around around(const Row& above, const Row& row, const Row& below) {
        return {row.east, above.east, above.at, above.west,
                row.west, below.west, below.at, below.east};
    }
    Around aroundOf(const std::uint64_t* plane, std::size_t word) const {
        return around(rowAt(plane, word - rowWords_), rowAt(plane, word),
                      rowAt(plane, word + rowWords_));
    }

    // 1 in the cells whose 8-connectivity number is 1, of the neighbours
    // that are not background, f.
    static std::uint64_t connectedOnce(const Around& f) {
        // Neighbour k is background and not both the next two are.
        const std::uint64_t t0 = (f.ne | f.n) & ~f.e;
        const std::uint64_t t2 = (f.nw | f.w) & ~f.n;
        const std::uint64_t t4 = (f.sw | f.s) & ~f.w;
        const std::uint64_t t6 = (f.se | f.e) & ~f.s;
        return (t0 ^ t2 ^ t4 ^ t6) & ~((t0 & t2) | (t4 & t6));
    }

    // 1 in the cells with two or more of the neighbours in f.
    static std::uint64_t twoOrMore(const Around& f) {
        const std::uint64_t a = f.e | f.ne;
        const std::uint64_t b = f.n | f.nw;
        const std::uint64_t c = f.w | f.sw;
        const std::uint64_t d = f.s | f.se;
        return (f.e & f.ne) | (f.n & f.nw) | (f.w & f.sw) | (f.s & f.se) | (a & b) | (c & d) |
               ((a | b) & (c | d));
    }

    // The cells of word (word j of row y) that the pass marks, all 64 at
    // once: the six conditions on bit sets of the neighbours, the same
    // answers as one cell at a time. Within the word a mark changes only the
    // cell east of it, whose west neighbour it was black and is now marked;
    // that can only take its deletion away (it has one black neighbour less
    // and one more marked neighbour to keep connected), so each cell is
    // worked out both ways and the marks are settled west to east. Marks
    // of this pass lie before the cell in raster order; others only in an
    // image that held marks before the first pass (kMarksAnywhere).
    template <bool kHasOther, bool kMarksAnywhere>
    std::uint64_t marksOf(std::size_t word, std::size_t j, int y) const {
        const std::uint64_t* blackPlane = planes_.black.data();
        const std::uint64_t* marksPlane = planes_.marks.data();
        const Around black = aroundOf(blackPlane, word);
        Around marked{};
        if constexpr (kMarksAnywhere) {
            marked = aroundOf(marksPlane, word);
        } else {
            const Row above = rowAt(marksPlane, word - rowWords_);
            marked.ne = above.east;
            marked.n = above.at;
            marked.nw = above.west;
            marked.w = marksPlane[word - 1] >> 63;
        }
        const Around figure = black | marked;
        // Neither white nor background: the figure and other levels.
        Around filled = figure;
        if constexpr (kHasOther)
            filled = filled | aroundOf(planes_.other.data(), word);
        // Outside the extent is no white, but it is background.
        const Row inside = rowAt(inside_.data(), j);
        const std::uint64_t whiteEdge = (inside.east & ~filled.e) | (inside.west & ~filled.w) |
                                        (y > 0 ? inside.at & ~filled.n : 0) |
                                        (y + 1 < height_ ? inside.at & ~filled.s : 0);
        std::uint64_t cells = blackPlane[word] & whiteEdge;
        if (cells == 0)
            return 0;
        cells &= twoOrMore(figure) & connectedOnce(filled);
        if (cells == 0)
            return 0;
        // Every marked neighbour, taken as background, keeps the number 1.
        const auto keepsConnectedWithout = [&](std::uint64_t Around::*k) {
            Around f = filled;
            f.*k = 0;
            return connectedOnce(f);
        };
        const auto keepConnected = [&](std::uint64_t Around::*k) {
            if ((marked.*k & cells) != 0)
                cells &= ~(marked.*k) | keepsConnectedWithout(k);
        };
        keepConnected(&Around::n);
        keepConnected(&Around::nw);
        keepConnected(&Around::ne);
        keepConnected(&Around::w);
        if constexpr (kMarksAnywhere) {
            keepConnected(&Around::e);
            keepConnected(&Around::sw);
            keepConnected(&Around::s);
            keepConnected(&Around::se);
        }
        if (cells == 0)
            return 0;
        const std::uint64_t blackBesidesWest =
            black.e | black.ne | black.n | black.nw | black.sw | black.s | black.se;
        // With its west neighbour marked, as it is once that neighbour goes.
        std::uint64_t westMarked = cells & blackBesidesWest;
        if ((black.w & westMarked) != 0)
            westMarked &= ~black.w | keepsConnectedWithout(&Around::w);
        const std::uint64_t westBlack = cells & (blackBesidesWest | black.w);
        std::uint64_t marks = westBlack & westMarked;
        // The cells deleted only while their west neighbour stays, whose west
        // neighbour in this word is black: that neighbour is settled first.
        for (std::uint64_t only = westBlack & ~westMarked; only != 0; only &= only - 1) {
            const std::uint64_t bit = only & (~only + 1);
            if ((marks & bit >> 1) == 0)
                marks |= bit;
        }
        return marks;
    }

    int width_;
    int height_;
    std::size_t stride_;   // cells per row, frame included; a multiple of 64
    std::size_t rowWords_; // words per row
    std::size_t words_ = 0;
    int parts_; // runs of rows read and written at once
    Planes& planes_;
    // A row of cells per part, frame word first.
    std::vector<std::vector<std::uint64_t>> rows_;
    // The cells of each word of a row inside the extent, and one word of
    // none after the row.
    std::vector<std::uint64_t> inside_;
    bool hasOther_ = false;
    bool hasMarks_ = false;
    std::unique_ptr<Band[]> bands_;
    int bandCount_ = 0;
    std::atomic<int> lastPass_{0}; // 0 until known
    int threads_ = 1;
    ThreadTeam* team_ = nullptr;
};

} // namespace

Thinning::Thinning(Cimg& img, std::uint32_t width, std::uint32_t height)
    : img_(img), width_(static_cast<int>(std::min(width, img.GetWidth()))),
      height_(static_cast<int>(std::min(height, img.GetHeight()))) {}

int Thinning::run(int threads, int rowsPerBand, ThreadTeam* team) {
    if (width_ == 0 || height_ == 0)
        return 1;
    static thread_local Planes planes;
    const std::lock_guard inUse(planes.inUse);
    const PixelRows rows = img_.rows();
    FastThinning fast(planes, rows, width_, height_, threads, team);
    const int passes = fast.run(threads, rowsPerBand);
    fast.writeTo(rows);
    return passes;
}

int thin(Cimg& img, std::uint32_t width, std::uint32_t height, Cores cores) {
    // Below this many pixels a thread costs more than its bands save.
    constexpr std::uint64_t kThreadsFrom = std::uint64_t{1} << 18;
    const bool worthIt = std::uint64_t{width} * height >= kThreadsFrom;
    return Thinning(img, width, height).run(worthIt ? threadsFor(cores) : 1);
}

bool Thinning::isBlack(int x, int y) const {
    return inside(x, y) && red(x, y) == kBlack;
}

bool Thinning::isBorder(int x, int y) const {
    for (int k = 0; k < 8; k += 2) {
        const int nx = x + NeighbourOffsets[k].dx;
        const int ny = y + NeighbourOffsets[k].dy;
        if (inside(nx, ny) && red(nx, ny) == kWhite)
            return true;
    }
    return false;
}

bool Thinning::isNotEndPoint(int x, int y) const {
    int figure = 0;
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (inside(nx, ny) && (red(nx, ny) == kBlack || red(nx, ny) == kMark))
            ++figure;
    }
    return figure >= 2;
}

bool Thinning::hasUnmarkedNeighbour(int x, int y) const {
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (inside(nx, ny) && red(nx, ny) == kBlack)
            return true;
    }
    return false;
}

bool Thinning::keepsConnectivity(int x, int y) const {
    return connectivityNumber(x, y) == 1;
}

bool Thinning::keepsWidthTwoLines(int x, int y) {
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (!inside(nx, ny) || red(nx, ny) != kMark)
            continue;
        const auto ux = static_cast<std::uint32_t>(nx);
        const auto uy = static_cast<std::uint32_t>(ny);
        img_.SetGray(ux, uy, kWhite);
        const int number = connectivityNumber(x, y);
        img_.SetGray(ux, uy, kMark);
        if (number != 1)
            return false;
    }
    return true;
}

int Thinning::connectivityNumber(int x, int y) const {
    std::array<int, 8> w{};
    for (int k = 0; k < 8; ++k) {
        const int nx = x + NeighbourOffsets[k].dx;
        const int ny = y + NeighbourOffsets[k].dy;
        // The outside counts as background here. Counted as figure, it would
        // make every edge pixel of a figure along the image edge a joint, and
        // such a figure would fall apart into its corner pixels instead of
        // thinning to a line along the edge.
        w[k] = !inside(nx, ny) || red(nx, ny) == kWhite ? 1 : 0;
    }
    int sum = 0;
    for (int k = 0; k < 8; k += 2)
        sum += w[k] - w[k] * w[k + 1] * w[(k + 2) % 8];
    return sum;
}

void Thinning::deleteMarked() {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (red(x, y) == kMark)
                img_.SetGray(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kWhite);
}

} // namespace vistrel
