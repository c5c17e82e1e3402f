#include "figures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "detail/pixel_kernels.h"

namespace vistrel {

namespace {

using Word = std::uint64_t;
// blackBitsOfRow writes the bits of a word byte by byte.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint32_t kNoLabel = std::numeric_limits<std::uint32_t>::max();

// A row of black pixels, a bit each (bit x % 64 of word x / 64), in whole
// words; the bits past the last column are clear, so the outside reads white.
struct RowBits {
    std::uint32_t width = 0;
    std::size_t words = 0;
};

// What a provisional label gathers from its runs, added up per figure at
// the end. Only whole numbers, so that the sums are the same in any order
// and on any number of bands.
struct Tally {
    std::uint64_t area = 0;
    std::uint64_t sumX = 0;
    std::uint64_t sumY = 0;
    std::uint32_t left = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t right = 0;
    std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t bottom = 0;
    // Runs less the pairs of 8-adjacent runs in neighbouring rows. Runs are
    // intervals, two of them meet in a segment or a corner, and no three
    // meet, so this is the Euler number of the figure's pixels taken as
    // closed squares: its 8-connected parts less its 4-connected holes.
    std::int64_t euler = 0;
    // Border pixels weighing 1, sqrt(2) and (1 + sqrt(2)) / 2.
    std::uint64_t straight = 0;
    std::uint64_t diagonal = 0;
    std::uint64_t corner = 0;

    void add(const Tally& other) {
        area += other.area;
        sumX += other.sumX;
        sumY += other.sumY;
        left = std::min(left, other.left);
        right = std::max(right, other.right);
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
        euler += other.euler;
        straight += other.straight;
        diagonal += other.diagonal;
        corner += other.corner;
    }
};

// Black pixels [start, end) of a row.
struct Run {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t label;
};

// Union-find over provisional labels; a set's root is its smallest label,
// the one its first run in raster order took.
std::uint32_t rootOf(std::vector<std::uint32_t>& parent, std::uint32_t label) {
    std::uint32_t root = label;
    while (parent[root] != root)
        root = parent[root];
    while (parent[label] != root) {
        const std::uint32_t next = parent[label];
        parent[label] = root;
        label = next;
    }
    return root;
}

std::uint32_t unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    if (a < b)
        parent[b] = a;
    else
        parent[a] = b;
    return std::min(a, b);
}

std::size_t nextSet(const Word* bits, std::size_t words, std::size_t from, bool set) {
    std::size_t w = from / 64;
    if (w >= words)
        return words * 64;
    const Word flip = set ? 0 : ~Word{0};
    Word v = (bits[w] ^ flip) & (~Word{0} << (from % 64));
    while (v == 0) {
        if (++w == words)
            return words * 64;
        v = bits[w] ^ flip;
    }
    return w * 64 + static_cast<std::size_t>(std::countr_zero(v));
}

void runsOfRow(const Word* bits, const RowBits& row, std::vector<Run>& runs) {
    runs.clear();
    const std::size_t end = row.width;
    for (std::size_t x = nextSet(bits, row.words, 0, true); x < end;) {
        const std::size_t stop = std::min(nextSet(bits, row.words, x, false), end);
        runs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(stop), kNoLabel});
        x = nextSet(bits, row.words, stop, true);
    }
}

// Set bits of mask in [start, end), end > start.
std::uint64_t bitsIn(const Word* mask, std::size_t start, std::size_t end) {
    const std::size_t first = start / 64;
    const std::size_t last = (end - 1) / 64;
    const Word head = ~Word{0} << (start % 64);
    const Word tail = ~Word{0} >> (63 - (end - 1) % 64);
    if (first == last)
        return static_cast<std::uint64_t>(std::popcount(mask[first] & head & tail));
    std::uint64_t n = static_cast<std::uint64_t>(std::popcount(mask[first] & head));
    for (std::size_t w = first + 1; w < last; ++w)
        n += static_cast<std::uint64_t>(std::popcount(mask[w]));
    return n + static_cast<std::uint64_t>(std::popcount(mask[last] & tail));
}

// Bit x of the result is bit x - 1 (x + 1) of the row.
Word fromLeft(const Word* row, std::size_t w) {
    return (row[w] << 1) | (w > 0 ? row[w - 1] >> 63 : 0);
}
Word fromRight(const Word* row, std::size_t words, std::size_t w) {
    return (row[w] >> 1) | (w + 1 < words ? row[w + 1] << 63 : 0);
}

// How many of four bits are set, bit by bit: ones, twos and fours.
struct Count {
    Word ones, twos, fours;
};
Count countOf(Word a, Word b, Word c, Word d) {
    const Word ab = a ^ b;
    const Word cd = c ^ d;
    const Word carry = ab & cd;
    const Word abCarry = a & b;
    const Word cdCarry = c & d;
    return {ab ^ cd, abCarry ^ cdCarry ^ carry,
            (abCarry & cdCarry) | (carry & (abCarry ^ cdCarry))};
}

// The rows of a band labelled on their own: its provisional labels and
// what each gathered, and its first and last rows' runs for the seams.
struct Band {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::vector<std::uint32_t> parent;
    std::vector<Tally> tallies;
    std::vector<Run> firstRuns;
    std::vector<Run> lastRuns;
};

// Labels a band's rows, reading the picture's rows from two above the band
// to two below it: a border pixel's weight looks at the border pixels
// around it, and whether those are border pixels at their neighbours.
class BandLabeller {
public:
    explicit BandLabeller(const Bitmap& picture)
        : picture_(picture), row_{picture.width(), (std::size_t{picture.width()} + 63) / 64},
          above_(row_.words), here_(row_.words), below_(row_.words), straight_(row_.words),
          diagonal_(row_.words), corner_(row_.words) {
        for (std::vector<Word>& black : black_)
            black.resize(row_.words);
    }

    // False, leaving the band unfinished, when a row it read is not binary.
    bool label(Band& band) {
        const std::int64_t top = band.top;
        for (std::int64_t y = top - 2; y <= top + 1; ++y) {
            if (!read(y))
                return false;
            if (y == top)
                border(top - 1, above_.data());
        }
        border(top, here_.data());
        std::vector<Run> previous;
        std::vector<Run> current;
        for (std::uint32_t y = band.top; y < band.bottom; ++y) {
            if (!read(std::int64_t{y} + 2))
                return false;
            border(std::int64_t{y} + 1, below_.data());
            weigh();
            runsOfRow(black(y), row_, current);
            std::size_t j = 0;
            for (Run& run : current) {
                // Runs of the row above that touch this one, corners too.
                while (j < previous.size() && previous[j].end < run.start)
                    ++j;
                std::uint32_t label = kNoLabel;
                std::int64_t touching = 0;
                for (std::size_t k = j; k < previous.size() && previous[k].start <= run.end; ++k) {
                    ++touching;
                    label = label == kNoLabel ? rootOf(band.parent, previous[k].label)
                                              : unite(band.parent, label, previous[k].label);
                }
                if (label == kNoLabel) {
                    label = static_cast<std::uint32_t>(band.parent.size());
                    band.parent.push_back(label);
                    band.tallies.emplace_back();
                }
                run.label = label;
                tally(band.tallies[label], run, y, touching);
            }
            if (y == band.top)
                band.firstRuns = current;
            std::swap(previous, current);
            std::swap(above_, here_);
            std::swap(here_, below_);
        }
        band.lastRuns = std::move(previous);
        return true;
    }

private:
    // Rows y - 1 to y + 2 are at hand while row y is labelled.
    std::vector<Word>& slot(std::int64_t y) {
        return black_[static_cast<std::size_t>((y + 4) & 3)];
    }
    const Word* black(std::int64_t y) { return slot(y).data(); }

    // Reads row y into its slot: clear outside the picture. False when it
    // is not binary.
    bool read(std::int64_t y) {
        std::vector<Word>& bits = slot(y);
        std::fill(bits.begin(), bits.end(), Word{0});
        if (y < 0 || y >= picture_.height())
            return true;
        return detail::blackBitsOfRow(picture_.row(static_cast<std::uint32_t>(y)), row_.width,
                                      reinterpret_cast<std::uint8_t*>(bits.data()));
    }

    // Row y's border pixels: black with a 4-neighbour white or outside.
    void border(std::int64_t y, Word* out) {
        if (y < 0 || y >= picture_.height()) {
            std::fill_n(out, row_.words, Word{0});
            return;
        }
        const Word* row = black(y);
        const Word* up = black(y - 1);
        const Word* down = black(y + 1);
        for (std::size_t w = 0; w < row_.words; ++w) {
            const Word inside = up[w] & down[w] & fromLeft(row, w) & fromRight(row, row_.words, w);
            out[w] = row[w] & ~inside;
        }
    }

    // The weight of each border pixel of the row, from the border pixels
    // around it.
    void weigh() {
        const std::size_t words = row_.words;
        for (std::size_t w = 0; w < words; ++w) {
            const Word self = here_[w];
            if (self == 0) {
                straight_[w] = diagonal_[w] = corner_[w] = 0;
                continue;
            }
            const Count n4 = countOf(above_[w], below_[w], fromLeft(here_.data(), w),
                                     fromRight(here_.data(), words, w));
            const Count nd =
                countOf(fromLeft(above_.data(), w), fromRight(above_.data(), words, w),
                        fromLeft(below_.data(), w), fromRight(below_.data(), words, w));
            const Word n4is0 = ~(n4.ones | n4.twos | n4.fours);
            const Word n4is1 = n4.ones & ~n4.twos & ~n4.fours;
            const Word n4is2or3 = n4.twos & ~n4.fours;
            const Word ndAtMost2 = ~nd.fours & ~(nd.ones & nd.twos);
            const Word ndIs2 = ~nd.ones & nd.twos & ~nd.fours;
            const Word ndIs3 = nd.ones & nd.twos;
            const Word ndIs1or2 = ~nd.fours & (nd.ones ^ nd.twos);
            straight_[w] = self & n4is2or3 & ndAtMost2;
            diagonal_[w] = self & ((n4is0 & ndIs2) | (n4is1 & ndIs3));
            corner_[w] = self & n4is1 & ndIs1or2;
        }
    }

    void tally(Tally& t, const Run& run, std::uint32_t y, std::int64_t touching) const {
        const std::uint64_t length = run.end - run.start;
        t.area += length;
        // start + ... + end - 1; one of the two factors is even.
        t.sumX += (std::uint64_t{run.start} + run.end - 1) * length / 2;
        t.sumY += std::uint64_t{y} * length;
        t.left = std::min(t.left, run.start);
        t.right = std::max(t.right, run.end - 1);
        t.top = std::min(t.top, y);
        t.bottom = std::max(t.bottom, y);
        t.euler += 1 - touching;
        t.straight += bitsIn(straight_.data(), run.start, run.end);
        t.diagonal += bitsIn(diagonal_.data(), run.start, run.end);
        t.corner += bitsIn(corner_.data(), run.start, run.end);
    }

    const Bitmap& picture_;
    RowBits row_;
    std::vector<Word> black_[4];
    // Border pixels of the rows above, at and below the one labelled.
    std::vector<Word> above_;
    std::vector<Word> here_;
    std::vector<Word> below_;
    std::vector<Word> straight_;
    std::vector<Word> diagonal_;
    std::vector<Word> corner_;
};

// Runs work(i) for i in [0, count), each on a thread of its own but the
// last, which the caller runs; then rethrows the first exception by i.
template <typename Work> void onThreads(int count, Work&& work) {
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    const auto guarded = [&](int i) {
        try {
            work(i);
        } catch (...) {
            errors[static_cast<std::size_t>(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 0; i + 1 < count; ++i) {
        try {
            helpers.emplace_back(guarded, i);
        } catch (...) {
            guarded(i); // no thread to be had: on this one
        }
    }
    guarded(count - 1);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

Figure figureOf(const Tally& t, std::uint32_t id) {
    const double area = static_cast<double>(t.area);
    Figure figure;
    figure.id = id;
    figure.area = t.area;
    figure.left = t.left;
    figure.top = t.top;
    figure.width = t.right - t.left + 1;
    figure.height = t.bottom - t.top + 1;
    figure.cx = static_cast<double>(t.sumX) / area;
    figure.cy = static_cast<double>(t.sumY) / area;
    figure.holes = static_cast<std::uint32_t>(1 - t.euler);
    const double root2 = std::sqrt(2.0);
    figure.perimeter = static_cast<double>(t.straight) + root2 * static_cast<double>(t.diagonal) +
                       (1 + root2) / 2 * static_cast<double>(t.corner);
    return figure;
}

} // namespace

std::optional<std::vector<Figure>>
measureFiguresInBands(const Bitmap& picture, const FigureOptions& options, int threads) {
    const std::uint32_t width = picture.width();
    const std::uint32_t height = picture.height();
    const int bandCount = static_cast<int>(std::clamp<std::uint32_t>(
        static_cast<std::uint32_t>(std::max(threads, 1)), 1, std::max(height, 1u)));
    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        Band& band = bands[static_cast<std::size_t>(i)];
        band.top = static_cast<std::uint32_t>(std::uint64_t{height} * i / bandCount);
        band.bottom = static_cast<std::uint32_t>(std::uint64_t{height} * (i + 1) / bandCount);
    }
    std::vector<char> twoLevels(bands.size(), 1);
    onThreads(bandCount, [&](int i) {
        const auto b = static_cast<std::size_t>(i);
        twoLevels[b] = BandLabeller(picture).label(bands[b]);
    });
    if (std::find(twoLevels.begin(), twoLevels.end(), 0) != twoLevels.end())
        return std::nullopt;

    // One numbering for every band, bands in order, and the seams joined;
    // the tallies stay where their bands left them.
    std::vector<std::uint32_t> parent = std::move(bands[0].parent);
    std::vector<std::uint32_t> offsets{0};
    for (std::size_t b = 1; b < bands.size(); ++b) {
        const auto offset = static_cast<std::uint32_t>(parent.size());
        offsets.push_back(offset);
        for (const std::uint32_t p : bands[b].parent)
            parent.push_back(p + offset);
    }
    const auto tallyOf = [&](std::uint32_t label) -> Tally& {
        std::size_t b = bands.size() - 1;
        while (offsets[b] > label)
            --b;
        return bands[b].tallies[label - offsets[b]];
    };
    for (std::size_t b = 1; b < bands.size(); ++b) {
        const std::vector<Run>& above = bands[b - 1].lastRuns;
        std::size_t j = 0;
        for (const Run& run : bands[b].firstRuns) {
            while (j < above.size() && above[j].end < run.start)
                ++j;
            for (std::size_t k = j; k < above.size() && above[k].start <= run.end; ++k) {
                unite(parent, run.label + offsets[b], above[k].label + offsets[b - 1]);
                bands[b].tallies[run.label].euler -= 1;
            }
        }
    }

    std::vector<std::uint32_t> roots;
    for (std::uint32_t label = 0; label < parent.size(); ++label) {
        const std::uint32_t root = rootOf(parent, label);
        if (root == label)
            roots.push_back(label);
        else
            tallyOf(root).add(tallyOf(label));
    }
    std::vector<Figure> figures;
    figures.reserve(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const Tally& t = tallyOf(roots[i]);
        const bool onEdge =
            t.left == 0 || t.top == 0 || t.right + 1 == width || t.bottom + 1 == height;
        if (t.area < options.minArea || (options.excludeEdges && onEdge))
            continue;
        figures.push_back(figureOf(t, static_cast<std::uint32_t>(i + 1)));
    }
    return figures;
}

std::optional<std::vector<Figure>> measureFigures(const Bitmap& picture,
                                                  const FigureOptions& options, Cores cores) {
    const std::size_t pixels = std::size_t{picture.width()} * picture.height();
    return measureFiguresInBands(picture, options,
                                 pixels >= kTwoThreadsFrom ? threadsFor(cores) : 1);
}

} // namespace vistrel
