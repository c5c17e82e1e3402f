#include "skeleton_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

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

    // False when the picture is not binary.
    bool read(const Bitmap& picture) {
        const std::uint32_t width = picture.width();
        const std::uint32_t height = picture.height();
        wordsPerRow_ = (std::size_t{width} + 1 + 63) / 64;
        pitch_ = wordsPerRow_ * 64;
        rowsWithBorder_ = std::size_t{height} + 2;
        black_.clear(planeWords());
        for (std::uint32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(black_.words() + 1 +
                                                        (std::size_t{y} + 1) * wordsPerRow_);
            if (!detail::skeletonBitsOfRow(picture.row(y), width, row))
                return false;
        }
        for (unsigned d = 0; d < 8; ++d) {
            step_[d] = static_cast<std::uint64_t>(kEightNeighbours[d].dx +
                                                  kEightNeighbours[d].dy *
                                                      static_cast<std::int64_t>(pitch_));
        }
        return true;
    }

    // Makes a plane of the same layout, all white.
    void clear(Plane& plane) const { plane.clear(planeWords()); }

    // The black pixels in raster order, as positions.
    template <typename F> void forEach(F&& f) const {
        const std::uint64_t* words = black_.words();
        for (std::size_t w = 0; w < black_.size(); ++w) {
            for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
        }
    }
    std::uint64_t neighbour(std::uint64_t pos, unsigned d) const noexcept { return pos + step_[d]; }
    // The neighbours adjacent to the black pixel at pos, as bits by
    // direction.
    [[gnu::always_inline]] unsigned adjacent(std::uint64_t pos) const noexcept {
        const unsigned above = threeAround(pos - pitch_);
        const unsigned here = threeAround(pos);
        const unsigned below = threeAround(pos + pitch_);
        // E, NE, N, NW, W, SW, S, SE.
        return kAdjacent[(here >> 2 & 1u) | (above >> 2 & 1u) << 1 | (above >> 1 & 1u) << 2 |
                         (above & 1u) << 3 | (here & 1u) << 4 | (below & 1u) << 5 |
                         (below >> 1 & 1u) << 6 | (below >> 2 & 1u) << 7];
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
    std::size_t planeWords() const noexcept {
        // A word before the first row, the rows with one white above and
        // below, and a word after the last.
        return 1 + wordsPerRow_ * rowsWithBorder_ + 1;
    }
    // Bits pos - 1, pos and pos + 1 as bits 0, 1 and 2: read as the
    // little-endian bytes they lie in, which a plane ends a word after.
    [[gnu::always_inline]] unsigned threeAround(std::uint64_t pos) const noexcept {
        const std::uint64_t first = pos - 1;
        std::uint32_t bytes;
        std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(black_.words()) + (first >> 3),
                    sizeof bytes);
        return static_cast<unsigned>(bytes >> (first & 7)) & 7u;
    }

    std::size_t wordsPerRow_ = 0;
    std::size_t rowsWithBorder_ = 0;
    std::uint64_t pitch_ = 0;
    Plane black_;
    std::array<std::uint64_t, 8> step_{};
};

// A pixel of the skeleton being gathered: its position, and its adjacent
// neighbours in the top byte (positions stay far below 2^56), so that a
// skeleton of every pixel of a large picture takes 8 bytes a pixel.
class Member {
public:
    Member(std::uint64_t pos, unsigned adjacent) : packed_(pos | std::uint64_t{adjacent} << 56) {}
    std::uint64_t pos() const noexcept { return packed_ & ((std::uint64_t{1} << 56) - 1); }
    unsigned adjacent() const noexcept { return static_cast<unsigned>(packed_ >> 56); }

private:
    std::uint64_t packed_;
};

// A branch as found: its ends as positions, first the one it was found
// from.
struct Found {
    std::uint64_t first;
    std::uint64_t last;
    BranchKind kind;
    std::uint32_t straightSteps;
    std::uint32_t diagonalSteps;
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
            unsigned nextAdjacent = pixels_.adjacent(next);
            if (isNode(nextAdjacent)) {
                // Adjacent junction pixels are one junction.
                if (next > pos && !(kDegree[adjacent] >= 3 && kDegree[nextAdjacent] >= 3)) {
                    inner_.clear();
                    found(Found{pos, next, kindOf(adjacent, nextAdjacent), (d & 1u) == 0 ? 1u : 0u,
                                (d & 1u) != 0 ? 1u : 0u},
                          inner_);
                }
                continue;
            }
            if (taken_.test(next))
                continue;
            std::uint32_t straight = 0;
            std::uint32_t diagonal = 0;
            inner_.clear();
            unsigned heading = d;
            // Every pixel of the walk but its last has degree 2, and
            // m-adjacency is symmetric, so each has a way on other than
            // back, and the walk ends at a node.
            for (;;) {
                ++((heading & 1u) != 0 ? diagonal : straight);
                if (isNode(nextAdjacent))
                    break;
                taken_.set(next);
                if (keepInner_)
                    inner_.push_back(next);
                const unsigned back = (heading + 4) & 7u;
                heading = static_cast<unsigned>(std::countr_zero(nextAdjacent & ~(1u << back)));
                next = pixels_.neighbour(next, heading);
                nextAdjacent = pixels_.adjacent(next);
            }
            found(Found{pos, next, kindOf(adjacent, nextAdjacent), straight, diagonal}, inner_);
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
        found(Found{pos, pos, BranchKind::Cycle, straight, diagonal}, inner_);
    }

private:
    const SkeletonPixels& pixels_;
    Plane& taken_;
    std::vector<std::uint64_t>& inner_;
    bool keepInner_;
};

// The work memory, kept from call to call on each thread, so that the next
// picture of the size costs no fresh memory: three planes of a bit a pixel
// (0.38 bytes a pixel on a 6000-pixel row) and lists as long as the largest
// skeleton and the branches. Kept memory as pixel_memory.h describes it.
struct Work final : KeptMemory {
    std::vector<std::uint64_t> black;
    std::vector<std::uint64_t> gathered;
    std::vector<std::uint64_t> taken;
    std::vector<Member> members;
    std::vector<std::uint64_t> open;
    std::vector<std::uint64_t> inner;
    std::vector<Found> found;
    std::vector<SkeletonBranch> branches;
    std::vector<Skeleton> skeletons;
    // Held by the thread's run while it uses the memory, so that a release
    // from another thread leaves it alone.
    std::mutex inUse;
    KeptMemoryEntry entry{*this}; // last, so that it goes first

    template <typename F> void eachList(F&& f) {
        f(black);
        f(gathered);
        f(taken);
        f(members);
        f(open);
        f(inner);
        f(found);
        f(branches);
        f(skeletons);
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

Work& work() {
    static thread_local Work kept;
    return kept;
}

} // namespace

std::optional<SkeletonGraph> skeletonGraph(const Bitmap& picture) {
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    if (!pixels.read(picture))
        return std::nullopt;
    // Skeleton by skeleton, in raster order of their first pixels: each is
    // gathered from its first pixel through adjacent pixels (8-connected
    // sets are m-connected alike), its junctions from their first pixels
    // through adjacent junction pixels, and its branches from its node
    // pixels. Junction pixels are never walked through, so one plane marks
    // both the degree-2 pixels walked and the junction pixels gathered.
    Plane gathered(kept.gathered);
    Plane taken(kept.taken);
    pixels.clear(gathered);
    pixels.clear(taken);
    BranchTracer tracer(pixels, taken, kept.inner, false);
    std::vector<Member>& members = kept.members;
    std::vector<std::uint64_t>& open = kept.open;
    std::vector<Found>& found = kept.found;
    std::vector<SkeletonBranch>& branches = kept.branches;
    std::vector<Skeleton>& skeletons = kept.skeletons;
    branches.clear();
    skeletons.clear();
    const auto take = [&](const Found& f, const std::vector<std::uint64_t>&) {
        found.push_back(f);
    };
    pixels.forEach([&](std::uint64_t first) {
        if (gathered.test(first))
            return;
        // Gathered breadth first; each member's adjacent pixels are read
        // once, as it joins.
        members.clear();
        members.emplace_back(first, pixels.adjacent(first));
        gathered.set(first);
        for (std::size_t k = 0; k < members.size(); ++k) {
            const Member m = members[k];
            for (unsigned left = m.adjacent(); left != 0; left &= left - 1) {
                const std::uint64_t next =
                    pixels.neighbour(m.pos(), static_cast<unsigned>(std::countr_zero(left)));
                if (!gathered.test(next)) {
                    gathered.set(next);
                    members.emplace_back(next, pixels.adjacent(next));
                }
            }
        }

        Skeleton skeleton;
        found.clear();
        bool anyNode = false;
        for (const Member& m : members) {
            const unsigned degree = kDegree[m.adjacent()];
            anyNode = anyNode || degree != 2;
            skeleton.isolated += degree == 0 ? 1 : 0;
            skeleton.endpoints += degree == 1 ? 1 : 0;
            if (degree >= 3 && !taken.test(m.pos())) {
                ++skeleton.junctions;
                open.assign(1, m.pos());
                taken.set(m.pos());
                while (!open.empty()) {
                    const std::uint64_t pos = open.back();
                    open.pop_back();
                    for (unsigned left = pixels.adjacent(pos); left != 0; left &= left - 1) {
                        const std::uint64_t next =
                            pixels.neighbour(pos, static_cast<unsigned>(std::countr_zero(left)));
                        if (kDegree[pixels.adjacent(next)] >= 3 && !taken.test(next)) {
                            taken.set(next);
                            open.push_back(next);
                        }
                    }
                }
            }
            if (degree == 1 || degree >= 3)
                tracer.fromNode(m.pos(), m.adjacent(), take);
        }
        // A loop with no node is a skeleton of its own; its first pixel,
        // where the gathering started, is where it starts.
        if (!anyNode)
            tracer.cycleFrom(first, members.front().adjacent(), take);

        // Both ends in raster order; ordered by start, end, length.
        for (Found& f : found) {
            if (f.last < f.first)
                std::swap(f.first, f.last);
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            if (a.first != b.first)
                return a.first < b.first;
            if (a.last != b.last)
                return a.last < b.last;
            return pathLength(a.straightSteps, a.diagonalSteps) <
                   pathLength(b.straightSteps, b.diagonalSteps);
        });
        const auto number = static_cast<std::uint32_t>(skeletons.size() + 1);
        for (const Found& f : found) {
            branches.push_back({.skeleton = number,
                                .kind = f.kind,
                                .start = pixels.point(f.first),
                                .end = pixels.point(f.last),
                                .straightSteps = f.straightSteps,
                                .diagonalSteps = f.diagonalSteps});
            ++skeleton.branches;
            skeleton.straightSteps += f.straightSteps;
            skeleton.diagonalSteps += f.diagonalSteps;
        }
        skeletons.push_back(skeleton);
    });
    // Copied out at their size, the lists staying for the next call.
    return SkeletonGraph{.skeletons = {skeletons.begin(), skeletons.end()},
                         .branches = {branches.begin(), branches.end()}};
}

std::optional<std::vector<SkeletonPoint>> spurPixels(const Bitmap& picture, double minLength) {
    Work& kept = work();
    const std::lock_guard inUse(kept.inUse);
    SkeletonPixels pixels(kept.black);
    if (!pixels.read(picture))
        return std::nullopt;
    Plane taken(kept.taken);
    pixels.clear(taken);
    BranchTracer tracer(pixels, taken, kept.inner, true);
    std::vector<std::uint64_t>& cut = kept.open;
    cut.clear();
    pixels.forEach([&](std::uint64_t pos) {
        const unsigned adjacent = pixels.adjacent(pos);
        if (!isNode(adjacent))
            return;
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
    if (!pixels.read(picture))
        return std::nullopt;
    SkeletonNodes nodes;
    pixels.forEach([&](std::uint64_t pos) {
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
