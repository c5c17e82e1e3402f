#include "thinning.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "detail/pixel_kernels.h"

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

// What the conditions need to know of a pixel, as bits of one byte. White
// is also background; the outside is background only, other levels none.
constexpr std::uint8_t kIsBlack = 1;
constexpr std::uint8_t kIsMark = 2;
constexpr std::uint8_t kIsWhite = 4;
constexpr std::uint8_t kIsBackground = 8;

static_assert(detail::kThinningBlack == kIsBlack && detail::kThinningMark == kIsMark &&
              detail::kThinningWhite == (kIsWhite | kIsBackground));

// A set of cells, one bit each, with one summary bit per word of the set
// so that a sparse set is walked without reading its empty words.
class BitPlane {
public:
    void reset(std::size_t cells) {
        words_.assign((cells + 63) / 64, 0);
        summary_.assign((words_.size() + 63) / 64, 0);
    }

    void set(std::size_t cell) {
        const std::size_t word = cell / 64;
        words_[word] |= std::uint64_t{1} << (cell % 64);
        summary_[word / 64] |= std::uint64_t{1} << (word % 64);
    }

    // Calls f on every cell of the set in increasing order and empties the
    // set. f may add cells after the one it was given; they are reached too.
    template <typename F> void drain(F&& f) {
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
            }
        }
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
// second image of the same size costs no fresh memory. One byte per cell
// of the extent with a frame of outside cells, and three bit planes over
// the cells: 1.375 bytes a pixel whatever the image holds.
struct Planes {
    std::vector<std::uint8_t> cells;
    BitPlane now;   // cells to evaluate in this pass
    BitPlane next;  // cells to evaluate in the next one
    BitPlane marks; // cells this pass has marked
};

// The passes on a copy of the extent with a frame of outside cells,
// evaluating only pixels whose answer can differ from a full scan's
// failure. A pixel's answer depends on it and its eight neighbours as they
// stand when the scan reaches it; between passes pixels change only by
// deletion, and within a pass only from black to marked (condition 6 puts
// marks back as it found them). So once a pixel has failed, or was never
// black with a white edge neighbour, it needs another look only when a
// neighbour was deleted by the last pass or a neighbour before it in
// raster order has been marked earlier in this pass. The image itself is
// written once, at the end.
class FastThinning {
public:
    // Takes all its memory before it reads a pixel; throws std::bad_alloc
    // when there is not enough.
    FastThinning(Planes& planes, const PixelRows& rows, int width, int height)
        : width_(width), height_(height), stride_(static_cast<std::ptrdiff_t>(width) + 2),
          planes_(planes), offsets_{1,  1 - stride_, -stride_, -1 - stride_,
                                    -1, stride_ - 1, stride_,  stride_ + 1} {
        const std::size_t cellCount =
            static_cast<std::size_t>(stride_) * (static_cast<std::size_t>(height) + 2);
        planes_.cells.assign(cellCount, kIsBackground);
        planes_.now.reset(cellCount);
        planes_.next.reset(cellCount);
        planes_.marks.reset(cellCount);
        cells_ = planes_.cells.data();
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* cell = cells_ + cellOf(0, y);
            detail::thinningFlagsOfRow(rows.row(static_cast<std::uint32_t>(y)), cell,
                                       static_cast<std::size_t>(width_));
            // Marks that were in the image before the first pass go with its deletions.
            for (auto* m = cell; (m = static_cast<std::uint8_t*>(
                                      std::memchr(m, kIsMark, std::size_t(cell + width_ - m))));
                 ++m)
                planes_.marks.set(std::size_t(m - cells_));
        }
    }

    int run() {
        scheduleBorderPixels();
        for (int passes = 1;; ++passes) {
            const bool marked = scanScheduled();
            deleteMarks();
            if (!marked)
                return passes;
            swap(planes_.now, planes_.next);
        }
    }

    // Whitens in the image the pixels the passes deleted.
    void writeTo(const PixelRows& rows) const {
        for (int y = 0; y < height_; ++y)
            detail::whitenDeletedInRow(rows.row(static_cast<std::uint32_t>(y)),
                                       cells_ + cellOf(0, y), static_cast<std::size_t>(width_));
    }

private:
    std::size_t cellOf(int x, int y) const {
        return static_cast<std::size_t>((y + 1) * stride_ + x + 1);
    }

    std::size_t neighbour(std::size_t cell, int k) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cell) + offsets_[k]);
    }

    // Pixels only ever go from black to marked to white, and only a black
    // pixel can be deleted, so no other one needs a look.
    void scheduleIfBlack(BitPlane& plane, std::size_t cell) {
        if (cells_[cell] == kIsBlack)
            plane.set(cell);
    }

    void scheduleBorderPixels() {
        for (int y = 0; y < height_; ++y) {
            for (std::size_t cell = cellOf(0, y), end = cell + std::size_t(width_); cell < end;
                 ++cell) {
                const std::uint8_t* c = cells_ + cell;
                if (*c == kIsBlack && ((c[1] | c[-1] | c[-stride_] | c[stride_]) & kIsWhite))
                    planes_.now.set(cell);
            }
        }
    }

    // Takes the scheduled cells in raster order; a mark schedules the
    // neighbours after it, which this same scan then reaches.
    bool scanScheduled() {
        bool marked = false;
        planes_.now.drain([&](std::size_t cell) {
            if (!deletable(cell))
                return;
            cells_[cell] = kIsMark;
            planes_.marks.set(cell);
            marked = true;
            for (int k : {0, 5, 6, 7})
                scheduleIfBlack(planes_.now, neighbour(cell, k));
        });
        return marked;
    }

    void deleteMarks() {
        planes_.marks.drain([&](std::size_t cell) {
            cells_[cell] = kIsWhite | kIsBackground;
            for (int k = 0; k < 8; ++k)
                scheduleIfBlack(planes_.next, neighbour(cell, k));
        });
    }

    // The six conditions of a pass on bit sets of the neighbours (bit k for
    // neighbour k); same answers, same order.
    bool deletable(std::size_t cell) const {
        const std::uint8_t* c = cells_ + cell;
        if (*c != kIsBlack)
            return false;
        unsigned black = 0;
        unsigned marked = 0;
        unsigned white = 0;
        unsigned background = 0;
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned f = c[offsets_[k]];
            black |= (f & 1u) << k;
            marked |= (f >> 1 & 1u) << k;
            white |= (f >> 2 & 1u) << k;
            background |= (f >> 3 & 1u) << k;
        }
        if ((white & kEdgeNeighbours) == 0)
            return false;
        const unsigned figure = black | marked;
        if ((figure & (figure - 1)) == 0) // fewer than two
            return false;
        if (black == 0)
            return false;
        if (kConnectivity[background] != 1)
            return false;
        for (unsigned m = marked; m != 0; m &= m - 1)
            if (kConnectivity[background | (m & (~m + 1))] != 1)
                return false;
        return true;
    }

    int width_;
    int height_;
    std::ptrdiff_t stride_;
    Planes& planes_;
    std::uint8_t* cells_ = nullptr;
    std::array<std::ptrdiff_t, 8> offsets_;
};

} // namespace

Thinning::Thinning(Cimg& img, std::uint32_t width, std::uint32_t height)
    : img_(img), width_(static_cast<int>(std::min(width, img.GetWidth()))),
      height_(static_cast<int>(std::min(height, img.GetHeight()))) {}

int Thinning::run() {
    if (width_ == 0 || height_ == 0)
        return 1;
    static thread_local Planes planes;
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
