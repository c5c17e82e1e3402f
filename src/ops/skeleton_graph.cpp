#include "skeleton_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include <hwy/base.h>

#include "binary.h"
#include "detail/pixel_kernels.h"
#include "image/pixel_memory.h"
#include "neighbours.h"

namespace vistrel {

namespace {

// A neighbourhood (bit d set where neighbour d of kEightNeighbours is black)
// to the neighbours m-adjacent to its centre: the four edge neighbours, and
// a diagonal one unless one of the two edge neighbours beside it is black.
constexpr std::array<std::uint8_t, 256> kAdjacent = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned adjacent = n & 0x55u;
        for (unsigned d = 1; d < 8; d += 2) {
            if ((n >> d & 1u) != 0 && (n >> ((d + 7) % 8) & 1u) == 0 &&
                (n >> ((d + 1) % 8) & 1u) == 0)
                adjacent |= 1u << d;
        }
        table[n] = static_cast<std::uint8_t>(adjacent);
    }
    return table;
}();

constexpr std::array<std::uint8_t, 256> kDegree = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        for (unsigned bits = n; bits != 0; bits &= bits - 1)
            ++table[n];
    }
    return table;
}();

// A pixel's 3 x 3 neighbourhood (bits 0 to 2 the row above, west to east,
// 3 to 5 its own row, 6 to 8 the row below) to its m-adjacent neighbours,
// as kAdjacent gives them.
constexpr std::array<std::uint8_t, 512> kAdjacentAround = [] {
    std::array<std::uint8_t, 512> table{};
    // Direction d's bit in the neighbourhood: E, NE, N, NW, W, SW, S, SE.
    constexpr unsigned kBitOf[8] = {5, 2, 1, 0, 3, 6, 7, 8};
    for (unsigned around = 0; around < 512; ++around) {
        unsigned n = 0;
        for (unsigned d = 0; d < 8; ++d)
            n |= (around >> kBitOf[d] & 1u) << d;
        table[around] = kAdjacent[n];
    }
    return table;
}();

constexpr bool isNode(unsigned adjacent) noexcept {
    return kDegree[adjacent] != 2;
}

// Planes of bits, one per pixel, with white all around, so that every
// neighbour of a pixel is read without testing the border: bit pos holds
// pixel (x, y) for pos = 64 + (y + 1) * pitch + x. The bits of a row past
// the width, and at least one, are white, so the left neighbour of a pixel
// in column 0 is a white bit of the row before. Positions in raster order
// are pixels in raster order.
class Plane {
public:
    explicit Plane(std::vector<std::uint64_t>& words) : kept_(words) {}

    // All white, in `words` words, reusing the memory there is.
    void clear(std::size_t words) {
        kept_.assign(words, 0);
        words_ = kept_.data();
    }
    // In `words` words, only those outside [first, end) made white, for a
    // caller about to write every word inside.
    void clearOutside(std::size_t words, std::size_t first, std::size_t end) {
        kept_.resize(words);
        words_ = kept_.data();
        std::fill(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(first), 0);
        std::fill(kept_.begin() + static_cast<std::ptrdiff_t>(end), kept_.end(), 0);
    }
    bool test(std::uint64_t pos) const noexcept {
        return (words_[pos >> 6] >> (pos & 63) & 1u) != 0;
    }
    void set(std::uint64_t pos) noexcept { words_[pos >> 6] |= std::uint64_t{1} << (pos & 63); }
    std::uint64_t* words() noexcept { return words_; }
    const std::uint64_t* words() const noexcept { return words_; }
    std::size_t size() const noexcept { return kept_.size(); }

private:
    std::vector<std::uint64_t>& kept_;
    std::uint64_t* words_ = nullptr;
};

// The skeleton pixels of a picture, the black ones.
class SkeletonPixels {
public:
    explicit SkeletonPixels(std::vector<std::uint64_t>& words) : black_(words) {}

    // What wayOn() gives where the pixel is a node.
    static constexpr std::int64_t kNodeAhead = 8;

    // False when the picture is not binary.
    bool read(const Bitmap& picture) {
        if (!start(picture))
            return false;
        for (std::uint32_t y = 0; y < picture.height(); ++y) {
            if (!readRow(picture, y))
                return false;
        }
        return true;
    }

    // Makes a plane of the same layout, all white.
    void clear(Plane& plane) const { plane.clear(planeWords()); }

    // Reads the picture as read() does, and marks in nodes the black pixels
    // whose degree is not 2, 64 to a word, each row as soon as the row below
    // it is read, while the three are in the cache; the plane's white border
    // and row ends make every word's neighbours readable. counts, unless
    // null, is left holding the number of node pixels of each word.
    bool readWithNodes(const Bitmap& picture, Plane& nodes, std::vector<std::uint32_t>* counts) {
        if (!start(picture))
            return false;
        const std::size_t first = 1 + wordsPerRow_;
        const std::size_t end = 1 + (rowsWithBorder_ - 1) * wordsPerRow_;
        nodes.clearOutside(planeWords(), first, end);
        if (counts != nullptr)
            counts->assign(planeWords(), 0);
        const auto nodesOfRow = [&](std::uint32_t y) {
            const std::size_t from = 1 + (std::size_t{y} + 1) * wordsPerRow_;
            detail::skeletonNodeWords(black_.words(), from, from + wordsPerRow_, wordsPerRow_,
                                      nodes.words());
            if (counts != nullptr)
                detail::bitCountsOfWords(nodes.words() + from, wordsPerRow_, counts->data() + from);
        };
        for (std::uint32_t y = 0; y < picture.height(); ++y) {
            if (!readRow(picture, y))
                return false;
            if (y > 0)
                nodesOfRow(y - 1);
        }
        if (picture.height() > 0)
            nodesOfRow(picture.height() - 1);
        return true;
    }

    // The pixels of a plane of this layout in raster order, as positions.
    template <typename F> static void forEachIn(const Plane& plane, F&& f) {
        const std::uint64_t* words = plane.words();
        for (std::size_t w = 0; w < plane.size(); ++w) {
            for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
        }
    }

    const std::uint64_t* words() const noexcept { return black_.words(); }
    std::uint64_t neighbour(std::uint64_t pos, unsigned d) const noexcept { return pos + step_[d]; }
    // Asks for the memory a walk heading d from pos reads a few steps on,
    // here and in another plane of the layout, while it reads what is near.
    void prefetchAhead(std::uint64_t pos, unsigned d, const Plane& other) const noexcept {
        const std::uint64_t ahead = pos + 3 * step_[d];
        __builtin_prefetch(black_.words() + (ahead >> 6));
        __builtin_prefetch(other.words() + (ahead >> 6));
    }
    // The way on of a walk that came heading d to a pixel of this
    // neighbourhood (around()): the step to the next pixel times 16 plus its
    // direction, so that one read gives both, or kNodeAhead at a node.
    [[gnu::always_inline]] std::int64_t wayOn(unsigned around, unsigned d) const noexcept {
        return wayOn_[((d + 4) & 7u) << 9 | around];
    }
    // The neighbours adjacent to the black pixel at pos, as bits by
    // direction.
    [[gnu::always_inline]] unsigned adjacent(std::uint64_t pos) const noexcept {
        return kAdjacentAround[around(pos)];
    }
    // The 3 x 3 neighbourhood of pos, as kAdjacentAround takes it.
    [[gnu::always_inline]] unsigned around(std::uint64_t pos) const noexcept {
        // Bits pos - 1 to pos + 1 of each row, read as the little-endian
        // bytes they lie in, which a plane ends a word after; the three
        // rows' bits lie at the same place in their bytes.
        const std::uint64_t first = pos - 1;
        const unsigned char* here =
            reinterpret_cast<const unsigned char*>(black_.words()) + (first >> 3);
        const unsigned shift = static_cast<unsigned>(first & 7);
        const auto three = [shift](const unsigned char* bytes) {
            std::uint32_t word;
            std::memcpy(&word, bytes, sizeof word);
            return static_cast<unsigned>(word >> shift) & 7u;
        };
        return three(here - pitchBytes_) | three(here) << 3 | three(here + pitchBytes_) << 6;
    }
    SkeletonPoint point(std::uint64_t pos) const noexcept {
        const std::uint64_t inRows = pos - 64;
        return {static_cast<std::uint32_t>(inRows % pitch_),
                static_cast<std::uint32_t>(inRows / pitch_ - 1)};
    }
    // The position of a pixel of the picture.
    std::uint64_t position(SkeletonPoint p) const noexcept {
        return 64 + (std::uint64_t{p.y} + 1) * pitch_ + p.x;
    }
    bool black(std::uint64_t pos) const noexcept { return black_.test(pos); }

private:
    // The layout for the picture, its tables and its border: everything
    // but the rows.
    bool start(const Bitmap& picture) {
        const std::uint32_t width = picture.width();
        const std::uint32_t height = picture.height();
        wordsPerRow_ = (std::size_t{width} + 1 + 63) / 64;
        pitch_ = wordsPerRow_ * 64;
        pitchBytes_ = wordsPerRow_ * 8;
        rowsWithBorder_ = std::size_t{height} + 2;
        black_.clearOutside(planeWords(), 1 + wordsPerRow_,
                            1 + (rowsWithBorder_ - 1) * wordsPerRow_);
        for (unsigned d = 0; d < 8; ++d) {
            step_[d] = static_cast<std::uint64_t>(kEightNeighbours[d].dx +
                                                  kEightNeighbours[d].dy *
                                                      static_cast<std::int64_t>(pitch_));
        }
        for (unsigned back = 0; back < 8; ++back) {
            for (unsigned around = 0; around < 512; ++around) {
                const unsigned adjacent = kAdjacentAround[around];
                const unsigned others = adjacent & ~(1u << back);
                std::int64_t way = kNodeAhead;
                if (kDegree[adjacent] == 2 && others != adjacent) {
                    const auto d = static_cast<unsigned>(std::countr_zero(others));
                    way = static_cast<std::int64_t>(step_[d]) * 16 + d;
                }
                wayOn_[back << 9 | around] = way;
            }
        }
        return true;
    }
    // Row y, cleared as it is read, while it is in the cache. False when it
    // is not binary.
    bool readRow(const Bitmap& picture, std::uint32_t y) {
        std::uint64_t* words = black_.words() + 1 + (std::size_t{y} + 1) * wordsPerRow_;
        std::fill_n(words, wordsPerRow_, 0);
        return detail::blackBitsOfRow(picture.row(y), picture.width(),
                                      reinterpret_cast<std::uint8_t*>(words));
    }
    std::size_t planeWords() const noexcept {
        // A word before the first row, the rows with one white above and
        // below, and a word after the last.
        return 1 + wordsPerRow_ * rowsWithBorder_ + 1;
    }
    std::size_t wordsPerRow_ = 0;
    std::size_t rowsWithBorder_ = 0;
    std::uint64_t pitch_ = 0;
    std::size_t pitchBytes_ = 0;
    Plane black_;
    std::array<std::uint64_t, 8> step_{};
    // By the direction back and the neighbourhood.
    std::array<std::int64_t, 8 * 512> wayOn_{};
};

// A branch as found: its ends as positions, first the one it was found
// from.
struct Found {
    std::uint64_t first;
    std::uint64_t last;
    BranchKind kind;
    std::uint32_t straightSteps;
    std::uint32_t diagonalSteps;
    std::uint64_t lowest = 0; // its pixel first in raster order
    std::uint32_t node = 0;   // the number of the node it was found from
};

BranchKind kindOf(unsigned firstAdjacent, unsigned lastAdjacent) {
    const bool firstEnd = kDegree[firstAdjacent] == 1;
    const bool lastEnd = kDegree[lastAdjacent] == 1;
    if (firstEnd && lastEnd)
        return BranchKind::EndEnd;
    return firstEnd || lastEnd ? BranchKind::EndJunction : BranchKind::JunctionJunction;
}

// Finds each branch once. A branch through degree-2 pixels is taken from
// whichever end is asked first, and its inner pixels are marked, so that
// its other end finds them taken; a one-step branch is taken from its end
// first in raster order. Degree-2 pixels left unmarked once every node has
// been asked are cycles.
class BranchTracer {
public:
    BranchTracer(const SkeletonPixels& pixels, Plane& taken, std::vector<std::uint64_t>& inner,
                 bool keepInner)
        : pixels_(pixels), taken_(taken), inner_(inner), keepInner_(keepInner) {}

    // Calls found(const Found&, const std::vector<std::uint64_t>& inner)
    // for each branch at the node pixel at pos; inner, its degree-2 pixels
    // from the node, is kept only when keepInner.
    template <typename F> void fromNode(std::uint64_t pos, unsigned adjacent, F&& found) {
        for (unsigned left = adjacent; left != 0; left &= left - 1) {
            const unsigned d = static_cast<unsigned>(std::countr_zero(left));
            std::uint64_t next = pixels_.neighbour(pos, d);
            unsigned around = pixels_.around(next);
            unsigned nextAdjacent = kAdjacentAround[around];
            if (isNode(nextAdjacent)) {
                // Adjacent junction pixels are one junction.
                if (next > pos && !(kDegree[adjacent] >= 3 && kDegree[nextAdjacent] >= 3)) {
                    inner_.clear();
                    found(Found{pos, next, kindOf(adjacent, nextAdjacent), (d & 1u) == 0 ? 1u : 0u,
                                (d & 1u) != 0 ? 1u : 0u, pos},
                          inner_);
                }
                continue;
            }
            if (taken_.test(next))
                continue;
            std::uint32_t steps = 0;
            std::uint32_t diagonal = 0;
            std::uint64_t lowest = pos;
            inner_.clear();
            unsigned heading = d;
            // Every pixel of the walk but its last has degree 2, and
            // m-adjacency is symmetric, so each has a way on other than
            // back, and the walk ends at a node.
            for (;;) {
                ++steps;
                diagonal += heading & 1u;
                const std::int64_t way = pixels_.wayOn(around, heading);
                if (way == SkeletonPixels::kNodeAhead)
                    break;
                lowest = std::min(lowest, next);
                taken_.set(next);
                if (keepInner_)
                    inner_.push_back(next);
                heading = static_cast<unsigned>(way & 15);
                next += static_cast<std::uint64_t>(way >> 4);
                pixels_.prefetchAhead(next, heading, taken_);
                around = pixels_.around(next);
            }
            nextAdjacent = kAdjacentAround[around];
            found(Found{pos, next, kindOf(adjacent, nextAdjacent), steps - diagonal, diagonal,
                        std::min(lowest, next)},
                  inner_);
        }
    }

    // The cycle through the degree-2 pixel at pos, unless taken already.
    template <typename F> void cycleFrom(std::uint64_t pos, unsigned adjacent, F&& found) {
        if (taken_.test(pos))
            return;
        std::uint32_t straight = 0;
        std::uint32_t diagonal = 0;
        inner_.clear();
        taken_.set(pos);
        if (keepInner_)
            inner_.push_back(pos);
        unsigned heading = static_cast<unsigned>(std::countr_zero(adjacent));
        std::uint64_t next = pixels_.neighbour(pos, heading);
        while (next != pos) {
            ++((heading & 1u) != 0 ? diagonal : straight);
            taken_.set(next);
            if (keepInner_)
                inner_.push_back(next);
            const unsigned back = (heading + 4) & 7u;
            heading =
                static_cast<unsigned>(std::countr_zero(pixels_.adjacent(next) & ~(1u << back)));
            next = pixels_.neighbour(next, heading);
        }
        ++((heading & 1u) != 0 ? diagonal : straight);
        found(Found{pos, pos, BranchKind::Cycle, straight, diagonal, pos}, inner_);
    }

private:
    const SkeletonPixels& pixels_;
    Plane& taken_;
    std::vector<std::uint64_t>& inner_;
    bool keepInner_;
};

// A skeleton's first pixel, and the node its set goes under.
struct SkeletonStart {
    std::uint64_t pos = 0;
    std::uint32_t root = 0;

    bool operator<(const SkeletonStart& other) const noexcept { return pos < other.pos; }
};

// The work memory, kept from call to call on each thread, so that the next
// picture of the size costs no fresh memory: three planes of a bit a pixel
// (0.38 bytes a pixel on a 6000-pixel row), a count a word of one, and lists
// as long as the nodes and the branches. Kept memory as pixel_memory.h
// describes it.
struct Work final : KeptMemory {
    std::vector<std::uint64_t> black;
    std::vector<std::uint64_t> nodes;
    std::vector<std::uint64_t> taken;
    std::vector<std::uint32_t> nodesBefore;
    std::vector<std::uint64_t> nodePos;
    std::vector<SkeletonStart> atNode;
    std::vector<SkeletonStart> onBranch;
    std::vector<SkeletonStart> skeletonStarts;
    std::vector<std::uint32_t> cycleNumber;
    std::vector<std::uint32_t> parent;
    std::vector<std::uint64_t> lowest;
    std::vector<std::uint32_t> number;
    std::vector<std::uint8_t> degree;
    std::vector<std::uint32_t> junctionParent;
    std::vector<std::uint64_t> open;
    std::vector<std::uint64_t> inner;
    std::vector<Found> found;
    std::vector<Found> cycles;
    std::vector<std::uint32_t> next;
    // Held by the thread's run while it uses the memory, so that a release
    // from another thread leaves it alone.
    std::mutex inUse;
    KeptMemoryEntry entry{*this}; // last, so that it goes first

    template <typename F> void eachList(F&& f) {
        f(black);
        f(nodes);
        f(taken);
        f(nodesBefore);
        f(nodePos);
        f(atNode);
        f(onBranch);
        f(skeletonStarts);
        f(cycleNumber);
        f(parent);
        f(lowest);
        f(number);
        f(degree);
        f(junctionParent);
        f(open);
        f(inner);
        f(found);
        f(cycles);
        f(next);
    }
    void release() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        if (lock.owns_lock())
            eachList([](auto& list) { std::remove_reference_t<decltype(list)>().swap(list); });
    }
    std::size_t keptBytes() noexcept override {
        const std::unique_lock lock(inUse, std::try_to_lock);
        std::size_t bytes = 0;
        if (lock.owns_lock())
            eachList([&](auto& list) { bytes += list.capacity() * sizeof(list[0]); });
        return bytes;
    }
};

// The number of set bits of a plane before each position: a count per word
// of those before it.
class Ranks {
public:
    // before holds the number of set bits of each word of the plane, as
    // SkeletonPixels::readWithNodes leaves them, and is turned into the
    // number before each word.
    Ranks(const Plane& plane, std::vector<std::uint32_t>& before) : words_(plane.words()) {
        std::uint32_t count = 0;
        for (std::uint32_t& b : before)
            count += std::exchange(b, count);
        before_ = before.data();
        total_ = count;
    }
    std::uint32_t before(std::uint64_t pos) const noexcept {
        const std::uint64_t below = (std::uint64_t{1} << (pos & 63)) - 1;
        return before_[pos >> 6] +
               static_cast<std::uint32_t>(hwy::PopCount(words_[pos >> 6] & below));
    }
    std::uint32_t total() const noexcept { return total_; }

private:
    const std::uint64_t* words_;
    const std::uint32_t* before_ = nullptr;
    std::uint32_t total_ = 0;
};

// The node pixels, numbered in raster order, as disjoint sets. A set goes
// under its smallest number, so every node's parent is a number below its
// own.
class NodeForest {
public:
    NodeForest(std::uint32_t count, std::vector<std::uint32_t>& parent) : parent_(parent) {
        parent_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            parent_[i] = i;
    }
    std::uint32_t find(std::uint32_t i) noexcept {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    // The root of the joined set, and the one it took in, or nothing when
    // they were one already.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> join(std::uint32_t a,
                                                                std::uint32_t b) noexcept {
        a = find(a);
        b = find(b);
        if (a == b)
            return std::nullopt;
        if (b < a)
            std::swap(a, b);
        parent_[b] = a;
        return std::pair{a, b};
    }
    bool isRoot(std::uint32_t i) const noexcept { return parent_[i] == i; }
    std::uint32_t parent(std::uint32_t i) const noexcept { return parent_[i]; }

private:
    std::vector<std::uint32_t>& parent_;
};

// The nodes as sets joined by branches and by the steps within junctions:
// one set a skeleton in the end, keeping the raster-first pixel it has been
// told of.
class NodeSets {
public:
    NodeSets(std::uint32_t count, std::vector<std::uint32_t>& parent,
             std::vector<std::uint64_t>& lowest)
        : forest_(count, parent), lowest_(lowest) {
        lowest_.assign(count, UINT64_MAX);
    }
    void join(std::uint32_t a, std::uint32_t b) noexcept {
        if (const auto joined = forest_.join(a, b))
            lowest_[joined->first] = std::min(lowest_[joined->first], lowest_[joined->second]);
    }
    void lower(std::uint32_t i, std::uint64_t pos) noexcept {
        i = forest_.find(i);
        lowest_[i] = std::min(lowest_[i], pos);
    }
    bool isRoot(std::uint32_t i) const noexcept { return forest_.isRoot(i); }
    std::uint32_t parent(std::uint32_t i) const noexcept { return forest_.parent(i); }
    std::uint64_t lowest(std::uint32_t i) const noexcept { return lowest_[i]; }

private:
    NodeForest forest_;
    std::vector<std::uint64_t>& lowest_;
};

Work& work() {
    static thread_local Work kept;
    return kept;
}

} // namespace

std::optional<SkeletonGraph> skeletonGraph(const Bitmap& picture) {
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    Plane nodes(kept.nodes);
    if (!pixels.readWithNodes(picture, nodes, &kept.nodesBefore))
        return std::nullopt;
    // Only node pixels are visited in raster order; the degree-2 pixels are
    // walked through, each once, as branches from the node first in raster
    // order, which is therefore every branch's start. One plane marks both
    // the degree-2 pixels walked and the junction pixels gathered, since
    // junction pixels are never walked through. A skeleton is the set of
    // nodes its branches and junctions join, or a loop with no node, found
    // among the degree-2 pixels no walk took.
    Plane taken(kept.taken);
    pixels.clear(taken);
    const Ranks nodeNumbers(nodes, kept.nodesBefore);
    const std::uint32_t nodeCount = nodeNumbers.total();
    NodeSets sets(nodeCount, kept.parent, kept.lowest);
    // The junction pixels as junctions.
    NodeForest junctionSets(nodeCount, kept.junctionParent);
    std::vector<std::uint8_t>& degree = kept.degree;
    degree.resize(nodeCount);
    std::vector<std::uint64_t>& nodePos = kept.nodePos;
    nodePos.resize(nodeCount);
    std::vector<Found>& found = kept.found;
    std::vector<Found>& cycles = kept.cycles;
    found.clear();
    cycles.clear();
    BranchTracer tracer(pixels, taken, kept.inner, false);

    std::uint32_t index = 0;
    SkeletonPixels::forEachIn(nodes, [&](std::uint64_t pos) {
        const std::uint32_t i = index++;
        const unsigned adjacent = pixels.adjacent(pos);
        degree[i] = kDegree[adjacent];
        nodePos[i] = pos;
        sets.lower(i, pos);
        if (degree[i] >= 3) {
            // Joined to the junction pixels adjacent to it that came
            // before, so that a junction is a set of them.
            constexpr unsigned kEarlier = 0x1E; // NE, N, NW, W
            for (unsigned left = adjacent & kEarlier; left != 0; left &= left - 1) {
                const std::uint64_t next =
                    pixels.neighbour(pos, static_cast<unsigned>(std::countr_zero(left)));
                if (kDegree[pixels.adjacent(next)] >= 3) {
                    const std::uint32_t j = nodeNumbers.before(next);
                    junctionSets.join(i, j);
                    sets.join(i, j);
                }
            }
        }
        const std::size_t fromHere = found.size();
        tracer.fromNode(pos, adjacent, [&](const Found& f, const std::vector<std::uint64_t>&) {
            found.push_back(f);
            found.back().node = i;
            sets.join(i, nodeNumbers.before(f.last));
            if (f.lowest < pos)
                sets.lower(i, f.lowest);
        });
        // Those from one start by end, then length: at most four.
        for (std::size_t k = fromHere + 1; k < found.size(); ++k) {
            for (std::size_t j = k; j > fromHere; --j) {
                const Found& a = found[j - 1];
                const Found& b = found[j];
                if (a.last < b.last ||
                    (a.last == b.last && !(pathLength(b.straightSteps, b.diagonalSteps) <
                                           pathLength(a.straightSteps, a.diagonalSteps))))
                    break;
                std::swap(found[j - 1], found[j]);
            }
        }
    });
    {
        // A word the scan stops at may hold more than one loop.
        const std::uint64_t* black = pixels.words();
        const std::uint64_t* node = nodes.words();
        const std::uint64_t* walked = taken.words();
        const std::size_t words = taken.size();
        for (std::size_t w = detail::firstWordOnlyIn(black, node, walked, 0, words); w < words;
             w = detail::firstWordOnlyIn(black, node, walked, w + 1, words)) {
            for (std::uint64_t left = black[w] & ~node[w] & ~walked[w]; left != 0;
                 left = black[w] & ~node[w] & ~walked[w]) {
                const std::uint64_t pos = w * 64 + static_cast<unsigned>(std::countr_zero(left));
                tracer.cycleFrom(pos, pixels.adjacent(pos),
                                 [&](const Found& f, const std::vector<std::uint64_t>&) {
                                     cycles.push_back(f);
                                 });
            }
        }
    }

    // Skeletons numbered in raster order of their first pixels. A set whose
    // first pixel is its first node comes in node order, and the loops with
    // no node come in raster order; the sets whose first pixel lies on a
    // branch above their first node, fewer, are sorted, and the three lists
    // merged. A node's parent comes before it, so one pass in node order
    // numbers every node.
    std::vector<SkeletonStart>& atNode = kept.atNode;
    std::vector<SkeletonStart>& onBranch = kept.onBranch;
    std::vector<SkeletonStart>& starts = kept.skeletonStarts;
    atNode.clear();
    onBranch.clear();
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        if (sets.isRoot(i))
            (sets.lowest(i) == nodePos[i] ? atNode : onBranch).push_back({sets.lowest(i), i});
    }
    std::sort(onBranch.begin(), onBranch.end());
    starts.resize(atNode.size() + onBranch.size());
    std::merge(atNode.begin(), atNode.end(), onBranch.begin(), onBranch.end(), starts.begin());
    std::vector<std::uint32_t>& number = kept.number; // from 0
    number.resize(nodeCount);
    std::vector<std::uint32_t>& cycleNumber = kept.cycleNumber;
    cycleNumber.resize(cycles.size());
    std::uint32_t numbered = 0;
    {
        std::size_t c = 0;
        for (const SkeletonStart& start : starts) {
            for (; c < cycles.size() && cycles[c].first < start.pos; ++c)
                cycleNumber[c] = numbered++;
            number[start.root] = numbered++;
        }
        for (; c < cycles.size(); ++c)
            cycleNumber[c] = numbered++;
    }
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        if (!sets.isRoot(i))
            number[i] = number[sets.parent(i)];
    }

    SkeletonGraph graph;
    graph.skeletons.resize(numbered);
    std::vector<Skeleton>& skeletons = graph.skeletons;
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        Skeleton& skeleton = skeletons[number[i]];
        skeleton.isolated += degree[i] == 0 ? 1 : 0;
        skeleton.endpoints += degree[i] == 1 ? 1 : 0;
        skeleton.junctions += degree[i] >= 3 && junctionSets.isRoot(i) ? 1 : 0;
    }
    const auto count = [&](const Found& f, std::uint32_t s) {
        Skeleton& skeleton = skeletons[s];
        ++skeleton.branches;
        skeleton.straightSteps += f.straightSteps;
        skeleton.diagonalSteps += f.diagonalSteps;
    };
    for (const Found& f : found)
        count(f, number[f.node]);
    for (std::size_t c = 0; c < cycles.size(); ++c)
        count(cycles[c], cycleNumber[c]);

    // Found in raster order of their starts, so placed skeleton by skeleton
    // in the order found.
    std::vector<std::uint32_t>& next = kept.next;
    next.resize(skeletons.size());
    std::uint32_t placed = 0;
    for (std::size_t s = 0; s < skeletons.size(); ++s) {
        next[s] = placed;
        placed += skeletons[s].branches;
    }
    graph.branches.resize(placed);
    const auto place = [&](const Found& f, std::uint32_t s) {
        graph.branches[next[s]++] = {.skeleton = s + 1,
                                     .kind = f.kind,
                                     .start = pixels.point(f.first),
                                     .end = pixels.point(f.last),
                                     .straightSteps = f.straightSteps,
                                     .diagonalSteps = f.diagonalSteps};
    };
    for (const Found& f : found)
        place(f, number[f.node]);
    for (std::size_t c = 0; c < cycles.size(); ++c)
        place(cycles[c], cycleNumber[c]);
    return graph;
}

std::optional<std::vector<SkeletonPoint>> spurPixels(const Bitmap& picture, double minLength) {
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    Plane nodes(kept.nodes);
    if (!pixels.readWithNodes(picture, nodes, nullptr))
        return std::nullopt;
    Plane taken(kept.taken);
    pixels.clear(taken);
    BranchTracer tracer(pixels, taken, kept.inner, true);
    std::vector<std::uint64_t>& cut = kept.open;
    cut.clear();
    SkeletonPixels::forEachIn(nodes, [&](std::uint64_t pos) {
        const unsigned adjacent = pixels.adjacent(pos);
        tracer.fromNode(
            pos, adjacent, [&](const Found& f, const std::vector<std::uint64_t>& inner) {
                if (f.kind != BranchKind::EndJunction ||
                    !(pathLength(f.straightSteps, f.diagonalSteps) < minLength))
                    return;
                cut.push_back(kDegree[pixels.adjacent(f.first)] == 1 ? f.first : f.last);
                cut.insert(cut.end(), inner.begin(), inner.end());
            });
    });
    std::sort(cut.begin(), cut.end());
    std::vector<SkeletonPoint> points;
    points.reserve(cut.size());
    for (const std::uint64_t pos : cut)
        points.push_back(pixels.point(pos));
    return points;
}

void whitenPixels(Cimg& img, const std::vector<SkeletonPoint>& pixels) {
    if (pixels.empty())
        return;
    const PixelRows rows = img.rows();
    for (const SkeletonPoint& p : pixels) {
        if (p.x >= rows.width || p.y >= rows.height)
            continue;
        std::uint8_t* pixel = rows.row(p.y) + std::size_t{p.x} * 3;
        pixel[0] = pixel[1] = pixel[2] = binary::kWhite;
    }
}

bool pruneSpurs(Cimg& img, double minLength) {
    if (img.bitmap() == nullptr)
        return true;
    const std::optional<std::vector<SkeletonPoint>> cut = spurPixels(*img.bitmap(), minLength);
    if (!cut)
        return false;
    whitenPixels(img, *cut);
    return true;
}

std::optional<SkeletonNodes> skeletonNodes(const Bitmap& picture) {
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    Plane nodePixels(kept.nodes);
    if (!pixels.readWithNodes(picture, nodePixels, nullptr))
        return std::nullopt;
    SkeletonNodes nodes;
    SkeletonPixels::forEachIn(nodePixels, [&](std::uint64_t pos) {
        const unsigned degree = kDegree[pixels.adjacent(pos)];
        if (degree == 1)
            nodes.endpoints.push_back(pixels.point(pos));
        else if (degree >= 3)
            nodes.junctionPixels.push_back(pixels.point(pos));
    });
    return nodes;
}

namespace {

// Walks the loop through the degree-2 pixel at start as the graph walks a
// cycle, into path, start at both ends; false as soon as the walk meets a
// node, a pixel before start in raster order, or more steps than these.
bool walkCycle(const SkeletonPixels& pixels, std::uint64_t start, std::uint32_t straightSteps,
               std::uint32_t diagonalSteps, std::vector<std::uint64_t>& path) {
    path.assign(1, start);
    std::uint32_t straight = 0;
    std::uint32_t diagonal = 0;
    unsigned heading = static_cast<unsigned>(std::countr_zero(pixels.adjacent(start)));
    std::uint64_t next = pixels.neighbour(start, heading);
    for (;;) {
        ++((heading & 1u) != 0 ? diagonal : straight);
        if (straight > straightSteps || diagonal > diagonalSteps)
            return false;
        path.push_back(next);
        if (next == start)
            return straight == straightSteps && diagonal == diagonalSteps;
        const unsigned adjacent = pixels.adjacent(next);
        if (kDegree[adjacent] != 2 || next < start)
            return false;
        const unsigned back = (heading + 4) & 7u;
        heading = static_cast<unsigned>(std::countr_zero(adjacent & ~(1u << back)));
        next = pixels.neighbour(next, heading);
    }
}

} // namespace

std::vector<SkeletonPoint> branchPixels(const Bitmap& picture, const SkeletonBranch& branch) {
    std::vector<SkeletonPoint> points;
    const auto inside = [&](SkeletonPoint p) {
        return p.x < picture.width() && p.y < picture.height();
    };
    if (!inside(branch.start) || !inside(branch.end))
        return points;
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    if (!pixels.read(picture))
        return points;
    const std::uint64_t start = pixels.position(branch.start);
    const std::uint64_t end = pixels.position(branch.end);
    if (!pixels.black(start) || !pixels.black(end) || end < start)
        return points;
    std::vector<std::uint64_t>& path = kept.open;
    bool matched = false;
    const unsigned adjacent = pixels.adjacent(start);
    if (branch.kind == BranchKind::Cycle) {
        matched = end == start && kDegree[adjacent] == 2 &&
                  walkCycle(pixels, start, branch.straightSteps, branch.diagonalSteps, path);
    } else if (isNode(adjacent)) {
        // Every branch from start, found as the graph finds them, so that
        // the same pixels make the same branches; the first that fits is
        // taken.
        Plane taken(kept.taken);
        pixels.clear(taken);
        BranchTracer tracer(pixels, taken, kept.inner, true);
        tracer.fromNode(start, adjacent,
                        [&](const Found& f, const std::vector<std::uint64_t>& inner) {
                            if (matched || f.last != end || f.kind != branch.kind ||
                                f.straightSteps != branch.straightSteps ||
                                f.diagonalSteps != branch.diagonalSteps)
                                return;
                            matched = true;
                            path.assign(1, start);
                            path.insert(path.end(), inner.begin(), inner.end());
                            path.push_back(end);
                        });
    }
    if (!matched)
        return points;
    points.reserve(path.size());
    for (const std::uint64_t pos : path)
        points.push_back(pixels.point(pos));
    return points;
}

} // namespace vistrel
