#pragma once

#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "image/bitmap.h"
#include "image/cimg.h"

namespace vistrel {

// The skeletons of a binary picture as graphs. Skeleton pixels are its
// black pixels (binary::isBinary pictures only). Two of them are adjacent
// when they are 8-neighbours, except two diagonal neighbours that share a
// black 4-neighbour (m-adjacency: a staircase or an L-corner makes no
// triangle, a 2 x 2 block is a cycle of four steps). Outside the picture is
// white. (0, 0) is the top left pixel; raster order is by row, then column.
//
// A pixel's degree is its number of adjacent pixels: 0 an isolated point,
// 1 an endpoint, 3 or more a junction pixel. Junction pixels adjacent to
// one another form one junction. A branch runs from a node pixel (endpoint
// or junction pixel) through pixels of degree 2 to a node pixel, or is a
// closed loop of degree-2 pixels with no node; two adjacent pixels of
// different nodes make a branch of one step. Steps between pixels of one
// junction belong to no branch.

struct SkeletonPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    bool operator==(const SkeletonPoint&) const = default;
};

enum class BranchKind : std::uint8_t {
    EndEnd,           // a whole skeleton: a line between two endpoints
    EndJunction,      // a spur or an arm
    JunctionJunction, // between two junctions, or from one back to itself
    Cycle,            // a closed loop with no node
};

// The length of a path of steps: 1 for an orthogonal step, sqrt(2) for a
// diagonal one.
inline double pathLength(std::uint64_t straightSteps, std::uint64_t diagonalSteps) noexcept {
    return static_cast<double>(straightSteps) +
           static_cast<double>(diagonalSteps) * std::numbers::sqrt2;
}

struct SkeletonBranch {
    std::uint32_t skeleton = 0; // the skeleton it belongs to, from 1
    BranchKind kind = BranchKind::EndEnd;
    // Its two end pixels, the first in raster order as the start; a
    // cycle's are both its first pixel in raster order.
    SkeletonPoint start;
    SkeletonPoint end;
    std::uint32_t straightSteps = 0;
    std::uint32_t diagonalSteps = 0;

    double length() const noexcept { return pathLength(straightSteps, diagonalSteps); }
    bool operator==(const SkeletonBranch&) const = default;
};

// An 8-connected set of skeleton pixels.
struct Skeleton {
    std::uint32_t branches = 0;
    std::uint32_t endpoints = 0;
    std::uint32_t junctions = 0; // junctions, not junction pixels
    std::uint32_t isolated = 0;  // 1 for a lone pixel, else 0
    // The steps of all its branches.
    std::uint64_t straightSteps = 0;
    std::uint64_t diagonalSteps = 0;

    double length() const noexcept { return pathLength(straightSteps, diagonalSteps); }
    bool operator==(const Skeleton&) const = default;
};

struct SkeletonGraph {
    // Skeleton i + 1 is skeletons[i]; numbered in raster order of their
    // first pixels.
    std::vector<Skeleton> skeletons;
    // Ordered by skeleton, then start, then end in raster order, then
    // length.
    std::vector<SkeletonBranch> branches;
};

// The graph of the picture's skeletons; nothing when the picture is not
// binary. The picture is only read. Throws std::bad_alloc.
std::optional<SkeletonGraph> skeletonGraph(const Bitmap& picture);

// The pixels pruning spurs shorter than minLength takes away: those of
// every end-junction branch shorter than minLength but its junction pixel,
// all from the branches of the picture as it is (one pass, so a branch
// that becomes a spur once another is cut stays). End-end branches, whole
// skeletons, are kept. In raster order; nothing when the picture is not
// binary.
std::optional<std::vector<SkeletonPoint>> spurPixels(const Bitmap& picture, double minLength);

// Whitens these pixels of the store, which copies its pixels first when
// someone else holds them (std::bad_alloc, the store unchanged, when it
// cannot). Pixels outside it are left.
void whitenPixels(Cimg& img, const std::vector<SkeletonPoint>& pixels);

// Both: prunes the store's picture; false, the store unchanged, when it is
// not binary.
bool pruneSpurs(Cimg& img, double minLength);

// The node pixels of a binary picture's skeletons, each list in raster
// order.
struct SkeletonNodes {
    std::vector<SkeletonPoint> endpoints;      // degree 1
    std::vector<SkeletonPoint> junctionPixels; // degree 3 or more
};

// Nothing when the picture is not binary. The picture is only read.
std::optional<SkeletonNodes> skeletonNodes(const Bitmap& picture);

// The pixels of a branch of the picture's graph, in order along it from its
// start to its end, both included: a branch back to its start (a cycle, or
// a loop from a junction pixel) ends with its start again, so that the
// pixels close on themselves. The branch is found again by walking from its
// start until the walk ends at its end with its kind and steps (its
// skeleton number is not checked); of two such branches, the same ends and
// steps by different pixels, either is given, as is either way round a
// loop. Empty when the picture has no such branch or is not binary.
std::vector<SkeletonPoint> branchPixels(const Bitmap& picture, const SkeletonBranch& branch);

} // namespace vistrel
