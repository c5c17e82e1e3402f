#include "skeleton_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "binary.h"
#include "detail/pixel_kernels.h"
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

// Union-find whose roots are the smallest members, so that a forward pass
// turns it into labels in order of first members.
class SmallestRoots {
public:
    explicit SmallestRoots(std::size_t count) : parent_(count) {
        for (std::size_t i = 0; i < count; ++i)
            parent_[i] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t find(std::uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void unite(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }
    // Each member's root; parents point to smaller members, so one pass in
    // order finds every root.
    std::vector<std::uint32_t> roots() && {
        for (std::size_t i = 0; i < parent_.size(); ++i)
            parent_[i] = parent_[parent_[i]];
        return std::move(parent_);
    }

private:
    std::vector<std::uint32_t> parent_;
};

// The black pixels as a plane of bits with white all around, so that every
// neighbour of a pixel can be read without testing the border, and each
// black pixel's number in raster order (its rank among the set bits). Bit
// pos holds pixel (x, y) for pos = 64 + (y + 1) * pitch + x; the bits of a
// row past the width, and at least one, are white, so that the left
// neighbour of a pixel in column 0 is a white bit of the row before.
class SkeletonPixels {
public:
    // False when the picture is not binary.
    bool read(const Bitmap& picture) {
        width_ = picture.width();
        height_ = picture.height();
        wordsPerRow_ = (std::size_t{width_} + 1 + 63) / 64;
        pitch_ = wordsPerRow_ * 64;
        words_.assign(1 + (std::size_t{height_} + 2) * wordsPerRow_ + 1, 0);
        for (std::uint32_t y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(&words_[1 + (y + 1) * wordsPerRow_]);
            if (!detail::skeletonBitsOfRow(picture.row(y), width_, row))
                return false;
        }
        ranks_.resize(words_.size());
        std::uint32_t count = 0;
        for (std::size_t w = 0; w < words_.size(); ++w) {
            ranks_[w] = count;
            count += static_cast<std::uint32_t>(std::popcount(words_[w]));
        }
        count_ = count;
        adjacent_.resize(count_);
        for (int d = 0; d < 8; ++d)
            step_[d] =
                kEightNeighbours[d].dx + kEightNeighbours[d].dy * static_cast<std::int64_t>(pitch_);
        std::uint32_t i = 0;
        forEach([&](std::uint64_t pos) { adjacent_[i++] = kAdjacent[neighbourhood(pos)]; });
        return true;
    }

    std::uint32_t count() const noexcept { return count_; }
    // The black pixels in raster order, as positions; the k-th call has
    // number k.
    template <typename F> void forEach(F&& f) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
        }
    }
    // The number of the black pixel at pos.
    std::uint32_t numberAt(std::uint64_t pos) const noexcept {
        const std::size_t w = pos >> 6;
        const std::uint64_t before = (std::uint64_t{1} << (pos & 63)) - 1;
        return ranks_[w] + static_cast<std::uint32_t>(std::popcount(words_[w] & before));
    }
    std::uint64_t neighbour(std::uint64_t pos, unsigned d) const noexcept {
        return pos + static_cast<std::uint64_t>(step_[d]);
    }
    // Pixel i's adjacent neighbours, as bits by direction.
    unsigned adjacent(std::uint32_t i) const noexcept { return adjacent_[i]; }
    int degree(std::uint32_t i) const noexcept { return std::popcount(adjacent_[i]); }
    SkeletonPoint point(std::uint64_t pos) const noexcept {
        const std::uint64_t inRows = pos - 64;
        return {static_cast<std::uint32_t>(inRows % pitch_),
                static_cast<std::uint32_t>(inRows / pitch_ - 1)};
    }

private:
    // Bits pos - 1, pos and pos + 1 as bits 0, 1 and 2.
    unsigned threeAround(std::uint64_t pos) const noexcept {
        const std::uint64_t first = pos - 1;
        const std::size_t w = first >> 6;
        const unsigned shift = first & 63;
        std::uint64_t bits = words_[w] >> shift;
        if (shift > 61)
            bits |= words_[w + 1] << (64 - shift);
        return static_cast<unsigned>(bits & 7);
    }
    unsigned neighbourhood(std::uint64_t pos) const noexcept {
        const unsigned above = threeAround(pos - pitch_);
        const unsigned here = threeAround(pos);
        const unsigned below = threeAround(pos + pitch_);
        // E, NE, N, NW, W, SW, S, SE.
        return (here >> 2 & 1u) | (above >> 2 & 1u) << 1 | (above >> 1 & 1u) << 2 |
               (above & 1u) << 3 | (here & 1u) << 4 | (below & 1u) << 5 | (below >> 1 & 1u) << 6 |
               (below >> 2 & 1u) << 7;
    }

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t wordsPerRow_ = 0;
    std::uint64_t pitch_ = 0;
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint8_t> adjacent_;
    std::uint32_t count_ = 0;
    std::array<std::int64_t, 8> step_{};
};

// A branch as found: its ends as pixel numbers and positions.
struct Found {
    std::uint32_t first;
    std::uint32_t last;
    std::uint64_t firstPos;
    std::uint64_t lastPos;
    BranchKind kind;
    std::uint32_t straightSteps;
    std::uint32_t diagonalSteps;
};

// Finds every branch once. A branch through degree-2 pixels is taken from
// the first of its ends met in raster order, and its inner pixels are
// marked, so that its other end finds them taken; a one-step branch from
// its first end; what is left unmarked of degree 2 are the cycles.
class BranchTracer {
public:
    explicit BranchTracer(const SkeletonPixels& pixels)
        : pixels_(pixels), taken_(pixels.count(), 0) {}

    // Calls found(const Found&, const std::vector<std::uint64_t>& inner)
    // for each branch; inner, its degree-2 pixels from its first end, is
    // kept only when keepInner.
    template <typename F> void trace(bool keepInner, F&& found) {
        keepInner_ = keepInner;
        std::uint32_t i = 0;
        pixels_.forEach([&](std::uint64_t pos) {
            const int degree = pixels_.degree(i);
            if (degree == 1 || degree >= 3)
                fromNode(i, pos, degree, found);
            ++i;
        });
        i = 0;
        pixels_.forEach([&](std::uint64_t pos) {
            if (pixels_.degree(i) == 2 && taken_[i] == 0)
                cycleFrom(i, pos, found);
            ++i;
        });
    }

private:
    static BranchKind kindOf(int firstDegree, int lastDegree) {
        const bool firstEnd = firstDegree == 1;
        const bool lastEnd = lastDegree == 1;
        if (firstEnd && lastEnd)
            return BranchKind::EndEnd;
        return firstEnd || lastEnd ? BranchKind::EndJunction : BranchKind::JunctionJunction;
    }

    template <typename F> void fromNode(std::uint32_t i, std::uint64_t pos, int degree, F& found) {
        for (unsigned adjacent = pixels_.adjacent(i); adjacent != 0; adjacent &= adjacent - 1) {
            const unsigned d = static_cast<unsigned>(std::countr_zero(adjacent));
            std::uint64_t next = pixels_.neighbour(pos, d);
            std::uint32_t j = pixels_.numberAt(next);
            const int nextDegree = pixels_.degree(j);
            if (nextDegree != 2) {
                // Adjacent junction pixels are one junction.
                if (j > i && !(degree >= 3 && nextDegree >= 3)) {
                    inner_.clear();
                    found(Found{i, j, pos, next, kindOf(degree, nextDegree),
                                (d & 1u) == 0 ? 1u : 0u, (d & 1u) != 0 ? 1u : 0u},
                          inner_);
                }
                continue;
            }
            if (taken_[j] != 0)
                continue;
            std::uint32_t straight = 0;
            std::uint32_t diagonal = 0;
            inner_.clear();
            unsigned heading = d;
            // Every pixel of the walk but its last has degree 2, and
            // m-adjacency is symmetric, so each has a way on other than
            // back; the walk ends at a node within count() steps.
            for (std::uint32_t steps = 0;; ++steps) {
                ++((heading & 1u) != 0 ? diagonal : straight);
                if (pixels_.degree(j) != 2 || steps > pixels_.count())
                    break;
                taken_[j] = 1;
                if (keepInner_)
                    inner_.push_back(next);
                const unsigned back = (heading + 4) & 7u;
                heading = static_cast<unsigned>(
                    std::countr_zero(pixels_.adjacent(j) & ~(1u << back) & 0xffu));
                next = pixels_.neighbour(next, heading);
                j = pixels_.numberAt(next);
            }
            found(Found{i, j, pos, next, kindOf(degree, pixels_.degree(j)), straight, diagonal},
                  inner_);
        }
    }

    template <typename F> void cycleFrom(std::uint32_t i, std::uint64_t pos, F& found) {
        std::uint32_t straight = 0;
        std::uint32_t diagonal = 0;
        inner_.clear();
        taken_[i] = 1;
        if (keepInner_)
            inner_.push_back(pos);
        unsigned heading = static_cast<unsigned>(std::countr_zero(pixels_.adjacent(i)));
        std::uint64_t next = pixels_.neighbour(pos, heading);
        for (std::uint32_t steps = 0;; ++steps) {
            ++((heading & 1u) != 0 ? diagonal : straight);
            const std::uint32_t j = pixels_.numberAt(next);
            if (j == i || steps > pixels_.count())
                break;
            taken_[j] = 1;
            if (keepInner_)
                inner_.push_back(next);
            const unsigned back = (heading + 4) & 7u;
            heading = static_cast<unsigned>(
                std::countr_zero(pixels_.adjacent(j) & ~(1u << back) & 0xffu));
            next = pixels_.neighbour(next, heading);
        }
        found(Found{i, i, pos, pos, BranchKind::Cycle, straight, diagonal}, inner_);
    }

    const SkeletonPixels& pixels_;
    std::vector<std::uint8_t> taken_;
    std::vector<std::uint64_t> inner_;
    bool keepInner_ = false;
};

} // namespace

std::optional<SkeletonGraph> skeletonGraph(const Bitmap& picture) {
    SkeletonPixels pixels;
    if (!pixels.read(picture))
        return std::nullopt;
    const std::uint32_t count = pixels.count();

    // Skeletons: 8-connected, which m-adjacency connects alike; and the
    // junctions, among the junction pixels alone.
    SmallestRoots skeletonRoots(count);
    std::vector<std::uint32_t> junctionPixels;
    {
        std::uint32_t i = 0;
        pixels.forEach([&](std::uint64_t pos) {
            // The neighbours met before in raster order: NE, N, NW, W.
            const unsigned earlier = pixels.adjacent(i) & 0x1eu;
            for (unsigned bits = earlier; bits != 0; bits &= bits - 1) {
                const unsigned d = static_cast<unsigned>(std::countr_zero(bits));
                skeletonRoots.unite(i, pixels.numberAt(pixels.neighbour(pos, d)));
            }
            if (pixels.degree(i) >= 3)
                junctionPixels.push_back(i);
            ++i;
        });
    }
    const std::vector<std::uint32_t> skeletonOf = std::move(skeletonRoots).roots();
    const auto junctionIndex = [&](std::uint32_t i) {
        return static_cast<std::uint32_t>(
            std::lower_bound(junctionPixels.begin(), junctionPixels.end(), i) -
            junctionPixels.begin());
    };
    SmallestRoots junctionRoots(junctionPixels.size());
    {
        std::uint32_t i = 0;
        pixels.forEach([&](std::uint64_t pos) {
            if (pixels.degree(i) >= 3) {
                const unsigned earlier = pixels.adjacent(i) & 0x1eu;
                for (unsigned bits = earlier; bits != 0; bits &= bits - 1) {
                    const std::uint32_t j = pixels.numberAt(
                        pixels.neighbour(pos, static_cast<unsigned>(std::countr_zero(bits))));
                    if (pixels.degree(j) >= 3)
                        junctionRoots.unite(junctionIndex(i), junctionIndex(j));
                }
            }
            ++i;
        });
    }
    const std::vector<std::uint32_t> junctionOf = std::move(junctionRoots).roots();

    SkeletonGraph graph;
    // Numbers from 1 for the roots, the first pixels of their skeletons,
    // in raster order.
    std::vector<std::uint32_t> numberOfRoot;
    std::vector<std::uint32_t> skeletonNumber(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (skeletonOf[i] == i) {
            graph.skeletons.emplace_back();
            skeletonNumber[i] = static_cast<std::uint32_t>(graph.skeletons.size());
        } else {
            skeletonNumber[i] = skeletonNumber[skeletonOf[i]];
        }
        Skeleton& skeleton = graph.skeletons[skeletonNumber[i] - 1];
        const int degree = pixels.degree(i);
        skeleton.isolated += degree == 0 ? 1 : 0;
        skeleton.endpoints += degree == 1 ? 1 : 0;
    }
    for (std::size_t k = 0; k < junctionPixels.size(); ++k) {
        if (junctionOf[k] == k)
            ++graph.skeletons[skeletonNumber[junctionPixels[k]] - 1].junctions;
    }

    struct Keyed {
        SkeletonBranch branch;
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<Keyed> found;
    BranchTracer(pixels).trace(false, [&](const Found& f, const std::vector<std::uint64_t>&) {
        const bool inOrder = f.first <= f.last;
        const std::uint32_t first = inOrder ? f.first : f.last;
        const std::uint32_t last = inOrder ? f.last : f.first;
        SkeletonBranch branch{.skeleton = skeletonNumber[first],
                              .kind = f.kind,
                              .start = pixels.point(inOrder ? f.firstPos : f.lastPos),
                              .end = pixels.point(inOrder ? f.lastPos : f.firstPos),
                              .straightSteps = f.straightSteps,
                              .diagonalSteps = f.diagonalSteps};
        Skeleton& skeleton = graph.skeletons[branch.skeleton - 1];
        ++skeleton.branches;
        skeleton.straightSteps += branch.straightSteps;
        skeleton.diagonalSteps += branch.diagonalSteps;
        found.push_back({branch, first, last});
    });
    std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
        if (a.branch.skeleton != b.branch.skeleton)
            return a.branch.skeleton < b.branch.skeleton;
        if (a.first != b.first)
            return a.first < b.first;
        if (a.last != b.last)
            return a.last < b.last;
        return a.branch.length() < b.branch.length();
    });
    graph.branches.reserve(found.size());
    for (const Keyed& keyed : found)
        graph.branches.push_back(keyed.branch);
    return graph;
}

std::optional<std::vector<SkeletonPoint>> spurPixels(const Bitmap& picture, double minLength) {
    SkeletonPixels pixels;
    if (!pixels.read(picture))
        return std::nullopt;
    std::vector<std::uint64_t> cut;
    BranchTracer(pixels).trace(true, [&](const Found& f, const std::vector<std::uint64_t>& inner) {
        if (f.kind != BranchKind::EndJunction ||
            !(pathLength(f.straightSteps, f.diagonalSteps) < minLength))
            return;
        cut.push_back(pixels.degree(f.first) == 1 ? f.firstPos : f.lastPos);
        cut.insert(cut.end(), inner.begin(), inner.end());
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

} // namespace vistrel
