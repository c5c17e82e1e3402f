/*
 * Builds a binary picture's skeleton graph by reading pixels one at a time. Pixels defines
 * adjacency: 4-neighbours always, diagonal neighbours only when both pixels they share as
 * 4-neighbours are white. It defines a pixel's degree as its count of adjacent pixels.
 * skeletonGraphReference uses these in passes: it numbers the 8-connected skeletons, groups
 * junction pixels, walks a branch from every node pixel, then walks the loops that have no node,
 * and sorts the branches. skeletonNodesReference and prunedReference rest on the same degree rule,
 * and prunedReference takes the whole graph before it whitens anything.
 */
#include "skeleton_reference.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <tuple>
#include <utility>

namespace vistrel::test {

namespace {

using Point = std::pair<int, int>; // (y, x): ordered as raster order

class Pixels {
public:
    explicit Pixels(const Bitmap& picture)
        : width_(static_cast<int>(picture.width())), height_(static_cast<int>(picture.height())),
          picture_(picture) {}

    int width() const { return width_; }
    int height() const { return height_; }

    // Coordinates outside the picture count as white, so callers may probe all eight neighbours of
    // a border pixel without checking bounds. Only the first of a pixel's three bytes is read.
    bool black(int x, int y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_ &&
               picture_.row(static_cast<std::uint32_t>(y))[3 * x] == 0;
    }
    bool black(Point p) const { return black(p.second, p.first); }

    // Symmetric in p and q. Take black pixels at x,y (1,1), (1,2) and (2,2). The diagonal pair
    // (1,1)-(2,2) is not adjacent, because (1,2) is black. The corner (1,2) then has degree 2, and
    // no triangle forms.
    bool adjacent(Point p, Point q) const {
        const int dy = std::abs(p.first - q.first);
        const int dx = std::abs(p.second - q.second);
        // dx + dy == 0 rejects p itself.
        if (dx > 1 || dy > 1 || dx + dy == 0 || !black(p) || !black(q))
            return false;
        if (dx + dy == 1)
            return true;
        return !black(q.second, p.first) && !black(p.second, q.first);
    }

    // The result is in raster order of the 3 x 3 window, so a walk that starts on neighbours(s)[0]
    // goes the same way each time.
    std::vector<Point> neighbours(Point p) const {
        std::vector<Point> found;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const Point q{p.first + dy, p.second + dx};
                if (adjacent(p, q))
                    found.push_back(q);
            }
        }
        return found;
    }
    // The passes below read 0 as isolated, 1 as an end, 2 as a pixel inside a branch or loop, and
    // 3 or more as a junction pixel. The degree is recomputed at each call; nothing is cached.
    int degree(Point p) const { return static_cast<int>(neighbours(p).size()); }

private:
    int width_;
    int height_;
    // Only a reference is held, so the bitmap must outlive the Pixels.
    const Bitmap& picture_;
};

// Point is (y, x) and SkeletonPoint is {x, y}, so the coordinates are swapped back here.
SkeletonPoint pointOf(Point p) {
    return {static_cast<std::uint32_t>(p.second), static_cast<std::uint32_t>(p.first)};
}

} // namespace

ReferenceGraph skeletonGraphReference(const Bitmap& picture) {
    const Pixels pixels(picture);
    const int w = pixels.width();
    const int h = pixels.height();
    // skeleton holds each black pixel's skeleton number, from 1, and 0 for white. junction only
    // marks the pixels already grouped into a junction.
    std::vector<std::vector<int>> skeleton(h, std::vector<int>(w, 0));
    std::vector<std::vector<int>> junction(h, std::vector<int>(w, 0));
    ReferenceGraph graph;

    // Skeletons, 8-connected, numbered as their first pixels come.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!pixels.black(x, y) || skeleton[y][x] != 0)
                continue;
            graph.skeletons.emplace_back();
            const int number = static_cast<int>(graph.skeletons.size());
            std::deque<Point> open{{y, x}};
            skeleton[y][x] = number;
            while (!open.empty()) {
                const Point p = open.front();
                open.pop_front();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qy = p.first + dy;
                        const int qx = p.second + dx;
                        // black() checks bounds first, so the indexing runs only inside the
                        // picture. This uses the plain 8-neighbourhood, not adjacent(). The two
                        // agree on what is connected, because a blocked diagonal pair is always
                        // joined through its black shared 4-neighbour.
                        if (pixels.black(qx, qy) && skeleton[qy][qx] == 0) {
                            skeleton[qy][qx] = number;
                            open.push_back({qy, qx});
                        }
                    }
                }
            }
        }
    }
    // Junctions: junction pixels joined through adjacent junction pixels.
    int junctions = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A junction is a maximal group of degree-3-or-more pixels linked through adjacent
            // pixels of the same kind. It is counted once, in the skeleton of its first pixel in
            // raster order. In Block3x3 the middle and the four edge pixels make one junction.
            if (!pixels.black(x, y) || junction[y][x] != 0 || pixels.degree({y, x}) < 3)
                continue;
            ++junctions;
            ++graph.skeletons[skeleton[y][x] - 1].junctions;
            std::deque<Point> open{{y, x}};
            junction[y][x] = junctions;
            while (!open.empty()) {
                const Point p = open.front();
                open.pop_front();
                for (const Point& q : pixels.neighbours(p)) {
                    if (pixels.degree(q) >= 3 && junction[q.first][q.second] == 0) {
                        junction[q.first][q.second] = junctions;
                        open.push_back(q);
                    }
                }
            }
        }
    }

    // A walk passes only through degree-2 pixels; a pixel of any other degree ends it.
    const auto isNode = [&](Point p) { return pixels.degree(p) != 2; };
    // A step where both coordinates change counts as diagonal, any other as straight. A cycle's
    // path ends on its start again, so that copy is dropped. Other paths are turned so the start
    // comes before the end in raster order, which gives the same orientation whichever end the
    // branch was found from. The branch's skeleton is taken from its start pixel, and its steps
    // are added to that skeleton's totals.
    const auto record = [&](std::vector<Point> path, BranchKind kind) {
        ReferenceBranch branch;
        for (std::size_t i = 1; i < path.size(); ++i) {
            const bool diagonal =
                path[i].first != path[i - 1].first && path[i].second != path[i - 1].second;
            ++(diagonal ? branch.branch.diagonalSteps : branch.branch.straightSteps);
        }
        if (kind == BranchKind::Cycle) {
            path.pop_back();
        } else if (path.back() < path.front()) {
            std::reverse(path.begin(), path.end());
        }
        branch.branch.kind = kind;
        branch.branch.start = pointOf(path.front());
        branch.branch.end = pointOf(kind == BranchKind::Cycle ? path.front() : path.back());
        branch.branch.skeleton =
            static_cast<std::uint32_t>(skeleton[path.front().first][path.front().second]);
        for (const Point& p : path)
            branch.pixels.push_back(pointOf(p));
        Skeleton& of = graph.skeletons[branch.branch.skeleton - 1];
        ++of.branches;
        of.straightSteps += branch.branch.straightSteps;
        of.diagonalSteps += branch.branch.diagonalSteps;
        graph.branches.push_back(std::move(branch));
    };

    // Branches from every node pixel, each once however often it is met:
    // a branch is known by its pixels.
    std::set<std::vector<Point>> seen;
    // Every pixel of a recorded branch is marked, so the loop pass can skip it.
    std::vector<std::vector<bool>> onBranch(h, std::vector<bool>(w, false));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Point n{y, x};
            if (!pixels.black(x, y))
                continue;
            const int degree = pixels.degree(n);
            // An isolated pixel adds only to isolated. An end pixel is counted once here and then
            // traced like a junction pixel.
            if (degree == 0) {
                ++graph.skeletons[skeleton[y][x] - 1].isolated;
                continue;
            }
            if (degree == 1)
                ++graph.skeletons[skeleton[y][x] - 1].endpoints;
            if (degree == 2)
                continue;
            for (const Point& q : pixels.neighbours(n)) {
                // A junction pixel still walks towards ends and degree-2 pixels, and an end pixel
                // next to a junction gives a one-step branch.
                if (degree >= 3 && pixels.degree(q) >= 3)
                    continue; // one junction
                std::vector<Point> path{n, q};
                Point previous = n;
                while (!isNode(path.back())) {
                    const std::vector<Point> around = pixels.neighbours(path.back());
                    // A degree-2 pixel has exactly two neighbours, so the next pixel is whichever
                    // one is not the pixel just left.
                    const Point next = around[0] == previous ? around[1] : around[0];
                    previous = path.back();
                    path.push_back(next);
                }
                // The key is the sorted pixels, so walking the same branch from its other end
                // gives the same key and is dropped. Two branches with the same ends but different
                // pixels are both kept.
                std::vector<Point> key = path;
                std::sort(key.begin(), key.end());
                if (!seen.insert(key).second)
                    continue;
                for (const Point& p : path)
                    onBranch[p.first][p.second] = true;
                const int first = pixels.degree(path.front());
                const int last = pixels.degree(path.back());
                // A walk that comes back to the junction it left has two degree-3-or-more ends. It
                // becomes JunctionJunction with its start equal to its end, as the loop of
                // RingWithTail does.
                record(path, first == 1 && last == 1   ? BranchKind::EndEnd
                             : first == 1 || last == 1 ? BranchKind::EndJunction
                                                       : BranchKind::JunctionJunction);
            }
        }
    }
    // What is left of degree 2 are loops with no node.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Point s{y, x};
            // The scan meets a nodeless loop first at its raster-first pixel, because all of its
            // pixels are still unmarked. That pixel becomes the cycle's start.
            if (!pixels.black(x, y) || onBranch[y][x] || pixels.degree(s) != 2)
                continue;
            // The walk stops on returning to s, so the path holds s twice, as record expects for a
            // cycle.
            std::vector<Point> path{s, pixels.neighbours(s)[0]};
            Point previous = s;
            while (path.back() != s) {
                const std::vector<Point> around = pixels.neighbours(path.back());
                const Point next = around[0] == previous ? around[1] : around[0];
                previous = path.back();
                path.push_back(next);
            }
            for (const Point& p : path)
                onBranch[p.first][p.second] = true;
            record(path, BranchKind::Cycle);
        }
    }
    const auto raster = [](SkeletonPoint p) { return std::pair{p.y, p.x}; };
    // Branches are ordered by skeleton, then start and end in raster order (y before x), then
    // length. The sort is stable, so exact ties such as twin branches keep the order in which they
    // were found. In PlusSign the arms starting at {3,1} and {1,3} come first. The two that start
    // at {3,3} are ordered by their ends, {5,3} before {3,5}.
    std::stable_sort(graph.branches.begin(), graph.branches.end(),
                     [&](const ReferenceBranch& a, const ReferenceBranch& b) {
                         return std::tuple{a.branch.skeleton, raster(a.branch.start),
                                           raster(a.branch.end), a.branch.length()} <
                                std::tuple{b.branch.skeleton, raster(b.branch.start),
                                           raster(b.branch.end), b.branch.length()};
                     });
    return graph;
}

// Degree-0 and degree-2 pixels go in neither list. The raster scan gives both lists their raster
// order.
SkeletonNodes skeletonNodesReference(const Bitmap& picture) {
    const Pixels pixels(picture);
    SkeletonNodes nodes;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (!pixels.black(x, y))
                continue;
            const int degree = pixels.degree({y, x});
            if (degree == 1)
                nodes.endpoints.push_back(pointOf({y, x}));
            else if (degree >= 3)
                nodes.junctionPixels.push_back(pointOf({y, x}));
        }
    }
    return nodes;
}

// The graph and the degrees are both taken from the picture before pruning. So each spur is
// measured as it was, and a junction pixel keeps its degree and stays black even after its
// neighbours are cut.
Bitmap prunedReference(const Bitmap& picture, double minLength) {
    const ReferenceGraph graph = skeletonGraphReference(picture);
    const Pixels pixels(picture);
    Bitmap pruned = picture;
    for (const ReferenceBranch& branch : graph.branches) {
        if (branch.branch.kind != BranchKind::EndJunction || branch.branch.length() >= minLength)
            continue;
        for (const SkeletonPoint p : branch.pixels) {
            if (pixels.degree({static_cast<int>(p.y), static_cast<int>(p.x)}) >= 3)
                continue;
            // Three bytes per pixel; setting all three to 255 whitens the pixel.
            std::uint8_t* pixel = pruned.row(p.y) + std::size_t{p.x} * 3;
            pixel[0] = pixel[1] = pixel[2] = 255;
        }
    }
    return pruned;
}

} // namespace vistrel::test
