#include "thinning.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "detail/pixel_kernels.h"
#include "image/pixel_memory.h"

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
    }

    std::size_t keptBytes() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        return (black.capacity() + other.capacity()) * sizeof(std::uint64_t) + marks.bytes() +
               now.bytes();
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

    int run() {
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
        const unsigned blackWindow = window(planes_.black.data(), cell);
        if ((blackWindow & kCentre) == 0)
            return false;
        black = kNeighbours[blackWindow];
        // White is never black: most pixels inside a figure fail here,
        // before the other planes are read.
        if ((kNeighbours[~blackWindow & inside] & kEdgeNeighbours) == 0)
            return false;
        const unsigned markWindow = window(planes_.marks.words(), cell);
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

int Thinning::run() {
    if (width_ == 0 || height_ == 0)
        return 1;
    static thread_local Planes planes;
    const std::lock_guard inUse(planes.inUse);
    const PixelRows rows = img_.rows();
    FastThinning fast(planes, rows, width_, height_);
    const int passes = fast.run();
    fast.writeTo(rows);
    return passes;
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
