#include "thinning.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "detail/pixel_kernels.h"
#include "image/pixel_memory.h"
#include "image/two_threads.h"

namespace vistrel {

namespace {

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kMark = 128;
constexpr std::uint8_t kWhite = 255;

constexpr unsigned kEdgeNeighbours = 0x55; // bits 0, 2, 4, 6

// The connectivity number of a neighbourhood whose background neighbours
// are the set bits of w (bit k for neighbour k).
constexpr int connectivityOf(unsigned w) {
    int sum = 0;
    for (int k = 0; k < 8; k += 2) {
        const int a = (w >> k) & 1;
        const int b = (w >> (k + 1)) & 1;
        const int c = (w >> ((k + 2) & 7)) & 1;
        sum += a - a * b * c;
    }
    return sum;
}

constexpr std::array<std::uint8_t, 256> kConnectivity = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned w = 0; w < 256; ++w)
        table[w] = static_cast<std::uint8_t>(connectivityOf(w));
    return table;
}();

// Bit k of kNeighbours[w] is neighbour k of the 3 x 3 window w, whose bits
// 0-2 are the row above (west to east), 3-5 the pixel's own row, 6-8 the
// row below.
constexpr std::array<std::uint8_t, 512> kNeighbours = [] {
    constexpr int kWindowBit[8] = {5, 2, 1, 0, 3, 6, 7, 8}; // E NE N NW W SW S SE
    std::array<std::uint8_t, 512> table{};
    for (unsigned w = 0; w < 512; ++w)
        for (int k = 0; k < 8; ++k)
            table[w] |= static_cast<std::uint8_t>(((w >> kWindowBit[k]) & 1) << k);
    return table;
}();
constexpr unsigned kCentre = 1u << 4;

// The row kernels fill the planes byte by byte, bit x of a row in byte x / 8.
static_assert(std::endian::native == std::endian::little);

// A set of cells, one bit each, with one summary bit per word of the set
// so that a sparse set is walked without reading its empty words.
class BitPlane {
public:
    void reset(std::size_t words) {
        words_.assign(words, 0);
        summary_.assign((words + 63) / 64, 0);
    }

    void set(std::size_t cell) {
        const std::size_t word = cell / 64;
        words_[word] |= std::uint64_t{1} << (cell % 64);
        summary_[word / 64] |= std::uint64_t{1} << (word % 64);
    }

    // Calls f on every cell of the set in increasing order, and then
    // wordDone(word), and empties the set. f may add cells after the one it
    // was given, wordDone cells in later words; they are reached too.
    template <typename F, typename G> void drain(F&& f, G&& wordDone) {
        for (std::size_t s = 0; s < summary_.size(); ++s) {
            while (summary_[s] != 0) {
                const std::size_t word = s * 64 + std::size_t(std::countr_zero(summary_[s]));
                summary_[s] &= summary_[s] - 1;
                while (words_[word] != 0) {
                    const std::size_t cell =
                        word * 64 + std::size_t(std::countr_zero(words_[word]));
                    words_[word] &= words_[word] - 1;
                    f(cell);
                }
                wordDone(word);
            }
        }
    }

    // Adds the set bits of word to the set.
    void add(std::size_t word, std::uint64_t bits) {
        words_[word] |= bits;
        summary_[word / 64] |= std::uint64_t{1} << (word % 64);
    }

    // Calls f(word, bits) on every word that holds cells, in increasing
    // order, and empties the set.
    template <typename F> void drainWords(F&& f) {
        for (std::size_t s = 0; s < summary_.size(); ++s) {
            for (std::uint64_t m = summary_[s]; m != 0; m &= m - 1) {
                const std::size_t word = s * 64 + std::size_t(std::countr_zero(m));
                const std::uint64_t bits = words_[word];
                words_[word] = 0;
                if (bits != 0)
                    f(word, bits);
            }
            summary_[s] = 0;
        }
    }

    std::uint64_t* words() noexcept { return words_.data(); }
    const std::uint64_t* words() const noexcept { return words_.data(); }

    void release() noexcept {
        std::vector<std::uint64_t>().swap(words_);
        std::vector<std::uint64_t>().swap(summary_);
    }
    std::size_t bytes() const noexcept {
        return (words_.capacity() + summary_.capacity()) * sizeof(std::uint64_t);
    }

    friend void swap(BitPlane& a, BitPlane& b) noexcept {
        a.words_.swap(b.words_);
        a.summary_.swap(b.summary_);
    }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> summary_;
};

// The work planes, kept from call to call on each thread, so that a
// second image of the same size costs no fresh memory: one bit per cell
// for each of black, marked and the cells to look at, and for other levels
// only when the image holds one; black-and-white images, the usual ones to
// thin, never do. White is what lies inside the extent and is none of the
// others, so it needs no plane. Rows are padded to whole words: 0.38 bytes
// a pixel on a 6000-pixel row (0.51 with other levels), 1 at 128. Kept
// memory as pixel_memory.h describes it.
struct Planes final : KeptMemory {
    std::vector<std::uint64_t> black;
    std::vector<std::uint64_t> other; // empty when the image has no other level
    BitPlane marks;                   // marked since the last deletion
    // The cells to look at in this pass; a pass's deletions schedule the
    // next pass's after the scan has emptied it.
    BitPlane now;
    // The marks of the passes after the first when they run on several
    // threads at once, a plane for each pass in flight but the first's
    // (which is marks), with a summary of each row's words that hold one.
    std::vector<std::vector<std::uint64_t>> passMarks;
    std::vector<std::vector<std::uint64_t>> rowSummaries;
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
        marks.release();
        now.release();
        std::vector<std::vector<std::uint64_t>>().swap(passMarks);
        std::vector<std::vector<std::uint64_t>>().swap(rowSummaries);
    }

    std::size_t keptBytes() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        std::size_t passes = 0;
        for (const auto& planes : {&passMarks, &rowSummaries})
            for (const std::vector<std::uint64_t>& plane : *planes)
                passes += plane.capacity() * sizeof(std::uint64_t);
        return (black.capacity() + other.capacity()) * sizeof(std::uint64_t) + marks.bytes() +
               now.bytes() + passes;
    }
};

// The passes on bit planes of the extent with a frame of outside cells
// (in none of the planes), evaluating only pixels whose answer can differ
// from a full scan's failure. A pixel's answer depends on it and its eight
// neighbours as they stand when the scan reaches it; between passes pixels
// change only by deletion, and within a pass only from black to marked
// (condition 6 puts marks back as it found them). So once a pixel has
// failed, or was never black with a white edge neighbour, it needs
// another look only when a neighbour was deleted by the last pass or a
// neighbour before it in raster order has been marked earlier in this
// pass; and only a black pixel ever needs one. The image itself is written
// once, at the end.
class FastThinning {
public:
    // Takes all its memory before it writes a pixel; throws std::bad_alloc
    // when there is not enough.
    FastThinning(Planes& planes, const PixelRows& rows, int width, int height)
        : width_(width), height_(height),
          // A whole word of frame before each row keeps rows word-aligned.
          stride_(64 + (static_cast<std::size_t>(width) + 1 + 63) / 64 * 64), planes_(planes) {
        const auto s = static_cast<std::ptrdiff_t>(stride_);
        offsets_ = {1, 1 - s, -s, -1 - s, -1, s - 1, s, s + 1};
        // One spare word at the end for the unaligned reads of the last row.
        const std::size_t words = stride_ / 64 * (static_cast<std::size_t>(height) + 2) + 1;
        planes_.black.assign(words, 0);
        std::vector<std::uint64_t>().swap(planes_.other);
        planes_.marks.reset(words);
        planes_.now.reset(words);
        // One row of white, thrown away here and used again by writeTo,
        // and one of other levels, which go to their plane only once a row
        // holds one.
        row_.assign(stride_ / 64, 0);
        std::vector<std::uint64_t> otherRow(stride_ / 64);
        const std::size_t rowBytes = (static_cast<std::size_t>(width_) + 7) / 8;
        for (int y = 0; y < height_; ++y) {
            const std::size_t first = cellOf(0, y) / 8;
            std::fill(otherRow.begin(), otherRow.end(), std::uint64_t{0});
            if (!detail::thinningPlanesOfRow(
                    rows.row(static_cast<std::uint32_t>(y)), static_cast<std::size_t>(width_),
                    bytes(planes_.black) + first, bytes(planes_.marks.words()) + first, bytes(row_),
                    bytes(otherRow)))
                continue;
            if (!hasOther_)
                planes_.other.assign(words, 0);
            hasOther_ = true;
            std::memcpy(bytes(planes_.other) + first, otherRow.data(), rowBytes);
        }
        // Marks that were in the image before the first pass go with its
        // deletions: give them their summary bits.
        const std::uint64_t* marks = planes_.marks.words();
        for (std::size_t w = 0; w < words; ++w)
            if (marks[w] != 0)
                planes_.marks.add(w, marks[w]);
    }

    // On `threads` threads: the first pass alone, then passes in flight at
    // once, each following the one before it a few rows behind.
    int run(int threads) {
        if (threads > 1 && height_ > 1)
            return hasOther_ ? runInFlight<true>(threads) : runInFlight<false>(threads);
        return runOneByOne();
    }

    int runOneByOne() {
        scheduleBorderPixels();
        for (int passes = 1;; ++passes) {
            const bool marked = hasOther_ ? scanScheduled<true>() : scanScheduled<false>();
            deleteMarks();
            if (!marked)
                return passes;
        }
    }

    // Whitens in the image the pixels the passes deleted. Nothing is
    // marked any more, so white is what is neither black nor another level.
    void writeTo(const PixelRows& rows) {
        const std::size_t rowWords = stride_ / 64;
        for (int y = 0; y < height_; ++y) {
            const std::size_t first = cellOf(0, y) / 64;
            for (std::size_t j = 0; j + 1 < rowWords; ++j) {
                std::uint64_t filled = planes_.black[first + j];
                if (hasOther_)
                    filled |= planes_.other[first + j];
                row_[j] = ~filled;
            }
            detail::whitenDeletedInRow(rows.row(static_cast<std::uint32_t>(y)), bytes(row_),
                                       static_cast<std::size_t>(width_));
        }
    }

private:
    static std::uint8_t* bytes(std::vector<std::uint64_t>& v) {
        return reinterpret_cast<std::uint8_t*>(v.data());
    }
    static const std::uint8_t* bytes(const std::vector<std::uint64_t>& v) {
        return reinterpret_cast<const std::uint8_t*>(v.data());
    }
    static std::uint8_t* bytes(std::uint64_t* v) { return reinterpret_cast<std::uint8_t*>(v); }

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
        const std::size_t rowWords = stride_ / 64;
        if (y < 0 || y >= height_ || j >= rowWords)
            return 0;
        const std::size_t w = static_cast<std::size_t>(y + 1) * rowWords + j;
        std::uint64_t filled = planes_.black[w] | planes_.marks.words()[w];
        if (hasOther_)
            filled |= planes_.other[w];
        return ~filled & insideOfWord(j);
    }

    // The 3 x 3 window, as kNeighbours reads it, of the cells inside the
    // extent around (x, y), itself inside.
    unsigned insideWindow(int x, int y) const {
        if (x > 0 && y > 0 && x + 1 < width_ && y + 1 < height_)
            return 0x1FFu;
        unsigned columns = 7u;
        if (x == 0)
            columns &= ~1u;
        if (x + 1 == width_)
            columns &= ~4u;
        return (y > 0 ? columns : 0u) | columns << 3 | (y + 1 < height_ ? columns << 6 : 0u);
    }

    std::size_t cellOf(int x, int y) const {
        return static_cast<std::size_t>(y + 1) * stride_ + 64 + static_cast<std::size_t>(x);
    }

    static void clear(std::vector<std::uint64_t>& plane, std::size_t cell) {
        plane[cell / 64] &= ~(std::uint64_t{1} << (cell % 64));
    }

    // The three bits of a plane from cell - 1 to cell + 1.
    static unsigned three(const std::uint64_t* plane, std::size_t cell) {
        const std::size_t bit = cell - 1;
        std::uint64_t v;
        std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(plane) + bit / 8, sizeof v);
        return static_cast<unsigned>(v >> (bit % 8)) & 7u;
    }

    // The 3 x 3 window of a plane around cell, as kNeighbours reads it.
    unsigned window(const std::uint64_t* plane, std::size_t cell) const {
        return three(plane, cell - stride_) | three(plane, cell) << 3 |
               three(plane, cell + stride_) << 6;
    }

    // Black pixels with a white edge neighbour, a word of cells at a time.
    void scheduleBorderPixels() {
        const std::uint64_t* black = planes_.black.data();
        const std::size_t rowWords = stride_ / 64;
        for (int y = 0; y < height_; ++y) {
            const std::size_t frame = static_cast<std::size_t>(y + 1) * rowWords;
            for (std::size_t j = 1; j < rowWords; ++j) {
                const std::size_t w = frame + j;
                if (black[w] == 0)
                    continue;
                const std::uint64_t white = whiteWord(y, j);
                const std::uint64_t west = white << 1 | whiteWord(y, j - 1) >> 63;
                const std::uint64_t east = white >> 1 | whiteWord(y, j + 1) << 63;
                const std::uint64_t border =
                    black[w] & (west | east | whiteWord(y - 1, j) | whiteWord(y + 1, j));
                if (border != 0)
                    planes_.now.add(w, border);
            }
        }
    }

    // Takes the scheduled cells in raster order; a mark schedules the
    // neighbours after it, which this same scan then reaches.
    template <bool kHasOther> bool scanScheduled() {
        bool marked = false;
        std::uint64_t markedInWord = 0;
        const std::size_t rowWords = stride_ / 64;
        const std::uint64_t* black = planes_.black.data();
        const auto schedule = [&](std::size_t word, std::uint64_t cells) {
            cells &= black[word];
            if (cells != 0)
                planes_.now.add(word, cells);
        };
        // The scan goes in raster order, so the row is followed as it goes.
        int y = 0;
        std::size_t rowStart = stride_;
        planes_.now.drain(
            [&](std::size_t cell) {
                while (cell >= rowStart + stride_) {
                    rowStart += stride_;
                    ++y;
                }
                const int x = static_cast<int>(cell - rowStart) - 64;
                unsigned around = 0;
                if (!deletable<kHasOther>(cell, insideWindow(x, y), around))
                    return;
                clear(planes_.black, cell);
                planes_.marks.set(cell);
                markedInWord |= std::uint64_t{1} << (cell % 64);
                if (around & 1u) // east, in the word being walked
                    planes_.now.set(cell + 1);
            },
            [&](std::size_t word) {
                // The rest of the neighbours after a mark (east across the
                // word's end, south-west, south, south-east) lie in later words.
                const std::uint64_t m = markedInWord;
                if (m == 0)
                    return;
                markedInWord = 0;
                marked = true;
                schedule(word + 1, m >> 63);
                schedule(word + rowWords - 1, m << 63);
                schedule(word + rowWords, m | m << 1 | m >> 1);
                schedule(word + rowWords + 1, m >> 63);
            });
        return marked;
    }

    // Whitens the marked cells (unmarked, they count as white) and
    // schedules their black neighbours for the next pass, a word of cells at
    // a time.
    void deleteMarks() {
        const auto rowWords = static_cast<std::ptrdiff_t>(stride_ / 64);
        const std::uint64_t* black = planes_.black.data();
        const auto schedule = [&](std::size_t word, std::uint64_t cells) {
            cells &= black[word];
            if (cells != 0)
                planes_.now.add(word, cells);
        };
        planes_.marks.drainWords([&](std::size_t word, std::uint64_t deleted) {
            const std::uint64_t around = deleted | deleted << 1 | deleted >> 1;
            for (std::ptrdiff_t r : {-rowWords, std::ptrdiff_t{0}, rowWords}) {
                const std::size_t w = word + static_cast<std::size_t>(r);
                schedule(w - 1, deleted << 63); // west of bit 0
                schedule(w, around);
                schedule(w + 1, deleted >> 63); // east of bit 63
            }
        });
    }

    std::size_t neighbour(std::size_t cell, int k) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cell) + offsets_[k]);
    }

    // The six conditions of a pass on bit sets of the neighbours (bit k for
    // neighbour k); the same answers. inside is the window of the cells
    // inside the extent. Sets black to the black neighbours.
    template <bool kHasOther>
    bool deletable(std::size_t cell, unsigned inside, unsigned& black) const {
        return deletable<kHasOther>(cell, inside, black, planes_.marks.words());
    }
    // The same with the marks of the pass in the given plane.
    template <bool kHasOther>
    bool deletable(std::size_t cell, unsigned inside, unsigned& black,
                   const std::uint64_t* marks) const {
        const unsigned blackWindow = window(planes_.black.data(), cell);
        if ((blackWindow & kCentre) == 0)
            return false;
        black = kNeighbours[blackWindow];
        // White is never black: most pixels inside a figure fail here,
        // before the other planes are read.
        if ((kNeighbours[~blackWindow & inside] & kEdgeNeighbours) == 0)
            return false;
        const unsigned markWindow = window(marks, cell);
        unsigned otherWindow = 0;
        if constexpr (kHasOther)
            otherWindow = window(planes_.other.data(), cell);
        const unsigned white = kNeighbours[~(blackWindow | markWindow | otherWindow) & inside];
        if ((white & kEdgeNeighbours) == 0)
            return false;
        const unsigned marked = kNeighbours[markWindow];
        const unsigned figure = black | marked;
        if ((figure & (figure - 1)) == 0) // fewer than two
            return false;
        if (black == 0)
            return false;
        unsigned notBackground = figure;
        if constexpr (kHasOther)
            notBackground |= kNeighbours[otherWindow];
        const unsigned background = ~notBackground & 0xFFu;
        if (kConnectivity[background] != 1)
            return false;
        for (unsigned m = marked; m != 0; m &= m - 1)
            if (kConnectivity[background | (m & (~m + 1))] != 1)
                return false;
        return true;
    }

    // Passes on several threads at once, each thread taking a band of rows
    // through every pass, so that each keeps its own rows in its cache. A
    // pass decides the pixels of row y from rows y - 1 to y + 1 and changes
    // only row y; so a band starts pass q once the band above has finished
    // it, and takes its last rows only once the band below has finished
    // pass q - 1 two rows past them. The band above meanwhile goes on with
    // pass q + 1. A pass looks at the black neighbours of the marks of the
    // pass before (its deletions), at those after its own marks, and, first
    // of all, at every black pixel with a white edge neighbour, as the
    // passes on one thread do; it skips rows with none of them. Each band
    // clears the marks of the pass before behind it, so that their plane is
    // empty again when a later pass takes it. The passes end after the
    // first that marks nothing in any band, whose number is returned. Every
    // pixel sees the neighbours it sees on one thread, so the answer is the
    // same.
    template <bool kHasOther> int runInFlight(int threads) {
        const std::size_t rowWords = stride_ / 64;
        // One bit a word of a row, the word after the row's last included.
        const std::size_t sumWords = rowWords / 64 + 1;
        const std::size_t rows = static_cast<std::size_t>(height_) + 2;
        const std::size_t words = rowWords * rows + 1;
        // Bands of at least three rows.
        const int bands = std::min(threads, height_ / 3);
        if (bands < 2)
            return runOneByOne();
        // A plane for each pass in flight, and one for the pass before them.
        const auto planeCount = static_cast<std::size_t>(bands + 1);
        // All memory first: a pass allocates nothing.
        planes_.passMarks.resize(planeCount - 1);
        for (std::vector<std::uint64_t>& plane : planes_.passMarks)
            plane.assign(words, 0);
        planes_.rowSummaries.resize(planeCount);
        for (std::vector<std::uint64_t>& summary : planes_.rowSummaries)
            summary.assign(rows * sumWords, 0);
        struct Pending {
            std::vector<std::uint64_t> now, next, nowSum, nextSum, todo;
        };
        std::vector<Pending> pending(static_cast<std::size_t>(bands));
        for (Pending& p : pending) {
            p.now.assign(rowWords + 1, 0);
            p.next.assign(rowWords + 1, 0);
            p.nowSum.assign(sumWords, 0);
            p.nextSum.assign(sumWords, 0);
            p.todo.assign(sumWords, 0);
        }
        // Each on a cache line of its own: every band writes its own. done
        // is the pass and the rows before which the band has finished it;
        // ended, by pass, how many bands have finished it and marked in it.
        struct alignas(64) Band {
            int first = 0;
            int end = 0;
            std::atomic<std::int64_t> done{0};
        };
        struct alignas(64) Ended {
            std::atomic<std::int64_t> count{0};
        };
        std::vector<Band> band(static_cast<std::size_t>(bands));
        std::vector<Ended> ended(planeCount);
        std::atomic<int> stopAt{std::numeric_limits<int>::max()};
        std::atomic<int> running{0};
        bool imageMarks = false; // pixels marked before the first pass
        // What each row cost in the passes since the bands were last drawn:
        // the work moves as figures thin, and the bands follow it.
        std::vector<std::uint32_t> rowWork(static_cast<std::size_t>(height_), 0);
        std::atomic<int> arrived{0};
        std::atomic<int> released{0};

        std::vector<std::uint64_t*> planeOf(planeCount);
        for (std::size_t i = 0, extra = 0; i < planeCount; ++i)
            planeOf[i] = i == 1 ? planes_.marks.words() : planes_.passMarks[extra++].data();
        // A bit a row of each plane, set while it holds marks in that row:
        // what lets a pass skip rows without work. The words are shared by
        // neighbouring rows, so they are atomic.
        const std::size_t rowBitWords = (rows + 63) / 64;
        std::vector<std::unique_ptr<std::atomic<std::uint64_t>[]>> rowBits(planeCount);
        for (auto& bits : rowBits)
            bits = std::make_unique<std::atomic<std::uint64_t>[]>(rowBitWords);
        const auto markRow = [&](std::size_t plane, int y) {
            const auto i = static_cast<std::size_t>(y + 1);
            rowBits[plane][i / 64].fetch_or(std::uint64_t{1} << (i % 64),
                                            std::memory_order_relaxed);
        };
        // The first row from `from` on whose plane holds marks; past the
        // last row when none does.
        const auto firstMarkedRow = [&](std::size_t plane, int from) {
            const auto i = static_cast<std::size_t>(from + 1);
            for (std::size_t k = i / 64; k < rowBitWords; ++k) {
                std::uint64_t bits = rowBits[plane][k].load(std::memory_order_relaxed);
                if (k == i / 64)
                    bits &= ~std::uint64_t{0} << (i % 64);
                if (bits != 0)
                    return static_cast<int>(k * 64 +
                                            static_cast<std::size_t>(std::countr_zero(bits))) -
                           1;
            }
            return height_ + 1;
        };
        const auto byRow = [&](std::size_t plane, int y) {
            return planes_.rowSummaries[plane].data() + static_cast<std::size_t>(y + 1) * sumWords;
        };
        const auto clearRow = [&](std::size_t plane, int y) {
            const auto i = static_cast<std::size_t>(y + 1);
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            if ((rowBits[plane][i / 64].load(std::memory_order_relaxed) & bit) == 0)
                return;
            rowBits[plane][i / 64].fetch_and(~bit, std::memory_order_relaxed);
            std::uint64_t* summary = byRow(plane, y);
            std::uint64_t* row = planeOf[plane] + static_cast<std::size_t>(y + 1) * rowWords;
            for (std::size_t k = 0; k < sumWords; ++k) {
                for (std::uint64_t m = summary[k]; m != 0; m &= m - 1)
                    row[k * 64 + static_cast<std::size_t>(std::countr_zero(m))] = 0;
                summary[k] = 0;
            }
        };
        // Whether band b has finished pass q up to row rowsDone; false when
        // the passes ended before q. seen keeps what was last read, so that
        // the shared line is read again only when that falls short.
        const auto waitFor = [&](int b, int q, int rowsDone, std::int64_t& seen) {
            const std::int64_t needed = std::int64_t{q} << 32 | rowsDone;
            if (seen >= needed)
                return true;
            std::atomic<std::int64_t>& done = band[static_cast<std::size_t>(b)].done;
            for (int spins = 0; (seen = done.load(std::memory_order_acquire)) < needed; ++spins) {
                if (stopAt.load(std::memory_order_acquire) < q)
                    return false;
                if (spins > 64)
                    std::this_thread::yield();
            }
            return true;
        };
        std::uint64_t* const black = planes_.black.data();

        // Pass q over band b's rows; whether it marked any.
        const auto pass = [&](int q, int b) {
            Pending& p = pending[static_cast<std::size_t>(b)];
            Band& mine = band[static_cast<std::size_t>(b)];
            const bool last = b + 1 == bands;
            const auto ownIndex = static_cast<std::size_t>(q) % planeCount;
            const auto predIndex = static_cast<std::size_t>(q - 1) % planeCount;
            std::uint64_t* own = planeOf[ownIndex];
            const std::uint64_t* pred = planeOf[predIndex];
            const std::int64_t base = std::int64_t{q} << 32;
            const auto finish = [&](bool marked) {
                std::fill(p.now.begin(), p.now.end(), std::uint64_t{0});
                std::fill(p.nowSum.begin(), p.nowSum.end(), std::uint64_t{0});
                mine.done.store(base | mine.end, std::memory_order_release);
                return marked;
            };
            std::int64_t above = 0;
            std::int64_t below = 0;
            // The rows above, this pass, first.
            if (b > 0 && !waitFor(b - 1, q, band[static_cast<std::size_t>(b - 1)].end, above))
                return finish(false);
            bool markedAny = false;
            bool pendingNow = false;
            // The band above's marks in its last row put their south-west,
            // south and south-east neighbours up for this band's first.
            if (b > 0) {
                const int above = mine.first - 1;
                const std::uint64_t* summary = byRow(ownIndex, above);
                const std::uint64_t* row = own + static_cast<std::size_t>(above + 1) * rowWords;
                for (std::size_t k = 0; k < sumWords; ++k) {
                    for (std::uint64_t words = summary[k]; words != 0; words &= words - 1) {
                        const std::size_t j =
                            k * 64 + static_cast<std::size_t>(std::countr_zero(words));
                        const std::uint64_t m = row[j];
                        if (m == 0 || j == 0 || j >= rowWords)
                            continue;
                        p.now[j - 1] |= m << 63;
                        p.now[j] |= m | m << 1 | m >> 1;
                        p.now[j + 1] |= m >> 63;
                        for (std::size_t i : {j - 1, j, j + 1})
                            p.nowSum[i / 64] |= std::uint64_t{1} << (i % 64);
                        pendingNow = true;
                    }
                }
            }
            for (int y = mine.first; y < mine.end;) {
                // The rows below, the pass before, two rows past this one.
                if (!last && y + 2 >= mine.end &&
                    !waitFor(b + 1, q - 1, std::min(y + 3, height_), below))
                    return finish(markedAny);
                // Rows with no mark of the pass before next to them and
                // nothing pending are skipped, as far as that pass has
                // finished their neighbours: most rows of most passes.
                if (q > 1 && !pendingNow) {
                    // This band's rows and those above have finished the
                    // pass before; the band below is read only for the last
                    // two rows, which are taken one by one.
                    const int final = last ? height_ : mine.end - 2;
                    const int next = std::max(y, firstMarkedRow(predIndex, y - 1) - 1);
                    const int to = std::min(next, final);
                    if (to > y) {
                        y = to;
                        mine.done.store(base | y, std::memory_order_release);
                        continue;
                    }
                }
                std::uint32_t rowCost = 1;
                bool rowMarked = false;
                // The words to look at: around the last pass's marks in
                // rows y - 1 to y + 1, and those after this pass's marks.
                const std::uint64_t* above = byRow(predIndex, y - 1);
                const std::uint64_t* level = byRow(predIndex, y);
                const std::uint64_t* below = byRow(predIndex, y + 1);
                bool any = false;
                for (std::size_t k = 0; k < sumWords; ++k) {
                    const auto at = [&](std::size_t i) { return above[i] | level[i] | below[i]; };
                    const std::uint64_t m = at(k);
                    std::uint64_t around = m | m << 1 | m >> 1;
                    if (k > 0)
                        around |= at(k - 1) >> 63;
                    if (k + 1 < sumWords)
                        around |= at(k + 1) << 63;
                    p.todo[k] = around | p.nowSum[k];
                    p.nowSum[k] = 0;
                    if (q == 1) // every black pixel with a white edge neighbour
                        p.todo[k] = ~std::uint64_t{0};
                    any = any || p.todo[k] != 0;
                }
                const std::size_t rowStart = static_cast<std::size_t>(y + 1) * rowWords;
                for (std::size_t k = 0; any && k < sumWords; ++k) {
                    while (p.todo[k] != 0) {
                        const std::size_t j =
                            k * 64 + static_cast<std::size_t>(std::countr_zero(p.todo[k]));
                        p.todo[k] &= p.todo[k] - 1;
                        if (j >= rowWords)
                            break; // the next row's frame: no cells, nor after it
                        std::uint64_t look = p.now[j];
                        p.now[j] = 0;
                        if (j == 0)
                            continue; // the frame: no cells
                        const std::size_t w = rowStart + j;
                        if (q == 1 && black[w] != 0) {
                            const std::uint64_t white = whiteWord(y, j);
                            look |= black[w] & (white << 1 | whiteWord(y, j - 1) >> 63 |
                                                white >> 1 | whiteWord(y, j + 1) << 63 |
                                                whiteWord(y - 1, j) | whiteWord(y + 1, j));
                        }
                        for (std::size_t r : {rowStart - rowWords, rowStart, rowStart + rowWords}) {
                            const std::uint64_t m = pred[r + j];
                            look |=
                                m | m << 1 | m >> 1 | pred[r + j - 1] >> 63 | pred[r + j + 1] << 63;
                        }
                        look &= black[w];
                        rowCost += look != 0 ? 2 : 1;
                        std::uint64_t markedInWord = 0;
                        while (look != 0) {
                            const int b = std::countr_zero(look);
                            look &= look - 1;
                            const std::size_t cell = w * 64 + static_cast<std::size_t>(b);
                            const int x = static_cast<int>((j - 1) * 64) + b;
                            unsigned around = 0;
                            if (!deletable<kHasOther>(cell, insideWindow(x, y), around, own))
                                continue;
                            const std::uint64_t bit = std::uint64_t{1} << b;
                            black[w] &= ~bit;
                            own[w] |= bit;
                            markedInWord |= bit;
                            if (around & 1u) { // east
                                if (b < 63) {
                                    look |= bit << 1;
                                } else {
                                    p.now[j + 1] |= 1;
                                    p.todo[(j + 1) / 64] |= std::uint64_t{1} << ((j + 1) % 64);
                                }
                            }
                        }
                        if (markedInWord == 0)
                            continue;
                        markedAny = true;
                        byRow(ownIndex, y)[j / 64] |= std::uint64_t{1} << (j % 64);
                        if (!rowMarked)
                            markRow(ownIndex, y);
                        rowMarked = true;
                        // South-west, south and south-east, in the next row.
                        const std::uint64_t m = markedInWord;
                        p.next[j - 1] |= m << 63;
                        p.next[j] |= m | m << 1 | m >> 1;
                        p.next[j + 1] |= m >> 63;
                        for (std::size_t i : {j - 1, j, j + 1})
                            p.nextSum[i / 64] |= std::uint64_t{1} << (i % 64);
                    }
                }
                // The last pass's marks of row y - 1 are whitened for good:
                // nobody reads them any more.
                if (y > 0)
                    clearRow(predIndex, y - 1);
                rowWork[static_cast<std::size_t>(y)] += rowCost;
                p.now.swap(p.next);
                p.nowSum.swap(p.nextSum);
                pendingNow = std::any_of(p.nowSum.begin(), p.nowSum.end(),
                                         [](std::uint64_t m) { return m != 0; });
                ++y;
                // Every few rows: each store sends the line to the band above.
                if (y % 8 == 0)
                    mine.done.store(base | y, std::memory_order_release);
            }
            // The band below clears this band's last row once past it.
            if (last)
                clearRow(predIndex, height_ - 1);
            return finish(markedAny);
        };
        // Counts band b out of pass q; the last band out of a pass nobody
        // marked in ends the passes.
        const auto endPass = [&](int q, bool marked) {
            std::atomic<std::int64_t>& count =
                ended[static_cast<std::size_t>(q) % planeCount].count;
            std::int64_t seen = count.load(std::memory_order_relaxed);
            std::int64_t now = 0;
            do {
                const bool same = (seen >> 32) == q;
                const std::int64_t bandsOut = same ? (seen >> 16 & 0xFFFF) + 1 : 1;
                const std::int64_t marking = (same ? seen & 0xFFFF : 0) + (marked ? 1 : 0);
                now = std::int64_t{q} << 32 | bandsOut << 16 | marking;
            } while (!count.compare_exchange_weak(seen, now, std::memory_order_acq_rel));
            if ((now >> 16 & 0xFFFF) == bands && (now & 0xFFFF) == 0) {
                int stop = stopAt.load(std::memory_order_relaxed);
                while (q < stop && !stopAt.compare_exchange_weak(stop, q))
                    ;
            }
        };
        // Bands of about equal cost, cost[y] for row y, each of three rows
        // at least; each band has finished pass q.
        const auto drawBands = [&](const auto& costBefore, int q) {
            const auto total = costBefore(height_);
            for (int b = 0, y = 0; b < bands; ++b) {
                Band& it = band[static_cast<std::size_t>(b)];
                it.first = y;
                const auto share =
                    total * static_cast<std::uint64_t>(b + 1) / static_cast<std::uint64_t>(bands);
                int end = b + 1 == bands ? height_ : y + 3;
                while (end < height_ - 3 * (bands - b - 1) && costBefore(end) < share)
                    ++end;
                it.end = end;
                it.done.store(std::int64_t{q} << 32 | end, std::memory_order_relaxed);
                y = end;
            }
        };
        std::vector<std::uint64_t> before(static_cast<std::size_t>(height_) + 1, 0);
        // Once every band has finished pass q, the last one there draws the
        // bands again by what the rows cost since the last drawing.
        const auto redraw = [&](int q) {
            if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
                for (int y = 0; y < height_; ++y) {
                    before[static_cast<std::size_t>(y) + 1] =
                        before[static_cast<std::size_t>(y)] + rowWork[static_cast<std::size_t>(y)];
                    rowWork[static_cast<std::size_t>(y)] = 0;
                }
                if (before.back() != 0)
                    drawBands([&](int y) { return before[static_cast<std::size_t>(y)]; }, q);
                arrived.store(0, std::memory_order_relaxed);
                released.store(q, std::memory_order_release);
                return;
            }
            while (released.load(std::memory_order_acquire) < q &&
                   stopAt.load(std::memory_order_acquire) >= q)
                std::this_thread::yield();
        };
        const auto worker = [&](int b) {
            int ready = 0;
            while ((ready = running.load(std::memory_order_acquire)) == 0)
                std::this_thread::yield();
            if (ready < 0)
                return;
            int epochLength = 4;
            int epochEnd = epochLength;
            for (int q = 1; q <= stopAt.load(std::memory_order_acquire); ++q) {
                // The image's own marks are deleted by pass 1 even when it
                // marks nothing, and then there is no pass 2: it waits to
                // know.
                if (q == 2 && imageMarks) {
                    const std::atomic<std::int64_t>& first = ended[1].count;
                    while (stopAt.load(std::memory_order_acquire) > 1 &&
                           (first.load(std::memory_order_acquire) >> 16 & 0xFFFF) <
                               static_cast<std::int64_t>(bands))
                        std::this_thread::yield();
                    if (stopAt.load(std::memory_order_acquire) <= 1 ||
                        (first.load(std::memory_order_acquire) & 0xFFFF) == 0)
                        return;
                }
                endPass(q, pass(q, b));
                if (q == epochEnd) {
                    redraw(q);
                    epochLength = std::min(2 * epochLength, 64);
                    epochEnd += epochLength;
                }
            }
        };

        // At first, bands of about equal black pixels.
        for (int y = 0; y < height_; ++y) {
            const std::uint64_t* row = black + static_cast<std::size_t>(y + 1) * rowWords;
            std::uint64_t count = 0;
            for (std::size_t j = 0; j < rowWords; ++j)
                count += static_cast<std::uint64_t>(std::popcount(row[j]));
            before[static_cast<std::size_t>(y) + 1] = before[static_cast<std::size_t>(y)] + count;
        }
        drawBands([&](int y) { return before[static_cast<std::size_t>(y)]; }, 0);
        // Pass 1's plane holds the image's own marks already.
        for (int y = 0; y < height_; ++y) {
            const std::uint64_t* row = planeOf[1] + static_cast<std::size_t>(y + 1) * rowWords;
            std::uint64_t* summary = byRow(1, y);
            for (std::size_t j = 0; j < rowWords; ++j) {
                if (row[j] != 0) {
                    summary[j / 64] |= std::uint64_t{1} << (j % 64);
                    markRow(1, y);
                    imageMarks = true;
                }
            }
        }

        std::vector<std::thread> helpers;
        for (int b = 1; b < bands; ++b) {
            try {
                helpers.emplace_back(worker, b);
            } catch (...) {
                break;
            }
        }
        if (static_cast<int>(helpers.size()) + 1 < bands) {
            // Not every band has its thread: the passes one after another.
            running.store(-1, std::memory_order_release);
            for (std::thread& helper : helpers)
                helper.join();
            return runOneByOne();
        }
        running.store(bands, std::memory_order_release);
        worker(0);
        for (std::thread& helper : helpers)
            helper.join();
        return stopAt.load();
    }

    int width_;
    int height_;
    std::size_t stride_; // cells per row, frame included; a multiple of 64
    Planes& planes_;
    std::array<std::ptrdiff_t, 8> offsets_{};
    std::vector<std::uint64_t> row_; // a row of cells, frame word first
    bool hasOther_ = false;
};

} // namespace

Thinning::Thinning(Cimg& img, std::uint32_t width, std::uint32_t height)
    : img_(img), width_(static_cast<int>(std::min(width, img.GetWidth()))),
      height_(static_cast<int>(std::min(height, img.GetHeight()))) {}

int Thinning::run(int threads) {
    if (width_ == 0 || height_ == 0)
        return 1;
    static thread_local Planes planes;
    const std::lock_guard inUse(planes.inUse);
    const PixelRows rows = img_.rows();
    FastThinning fast(planes, rows, width_, height_);
    const int passes = fast.run(threads);
    fast.writeTo(rows);
    return passes;
}

int Thinning::threadsFor(std::size_t pixels, Cores cores) {
    if (cores == Cores::One || pixels < kTwoThreadsFrom)
        return 1;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
