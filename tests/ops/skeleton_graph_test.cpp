/*
 * Checks skeletonGraph, skeletonNodes, branchPixels and the spur pruning in two ways. The first
 * uses small pictures worked by hand, given as rows in which '#' is black. The second compares
 * against the plain versions in skeleton_reference, over every 4 x 3 picture and over seeded
 * random pictures, both as drawn and after thin. Each table of cases feeds a value-parameterized
 * suite named after its cases. The AssertionResult helpers stop at the first difference and name
 * it. The graph, the nodes and the branch paths are all swept over the same pictures with the same
 * seeds.
 */
#include "ops/skeleton_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/reference/skeleton_reference.h"
#include "ops/thinning.h"
#include "support/pictures.h"

namespace vistrel {

// These overloads live in vistrel so that gtest finds them by argument-dependent lookup. Failing
// points, branches and skeletons then print readably, with steps shown as straight+diagonal
// followed by "d".
void PrintTo(const SkeletonPoint& p, std::ostream* os) {
    *os << "(" << p.x << "," << p.y << ")";
}
void PrintTo(const SkeletonBranch& b, std::ostream* os) {
    *os << "{skeleton " << b.skeleton << ", kind " << static_cast<int>(b.kind) << ", (" << b.start.x
        << "," << b.start.y << ")-(" << b.end.x << "," << b.end.y << "), " << b.straightSteps << "+"
        << b.diagonalSteps << "d}";
}
void PrintTo(const Skeleton& s, std::ostream* os) {
    *os << "{branches " << s.branches << ", endpoints " << s.endpoints << ", junctions "
        << s.junctions << ", isolated " << s.isolated << ", steps " << s.straightSteps << "+"
        << s.diagonalSteps << "d}";
}

namespace {

using Rows = std::vector<std::string>;
constexpr auto EE = BranchKind::EndEnd;
constexpr auto EJ = BranchKind::EndJunction;
constexpr auto JJ = BranchKind::JunctionJunction;
constexpr auto CY = BranchKind::Cycle;

// Fields are in aggregate order: skeleton number from 1, kind, start, end, straight steps,
// diagonal steps. Points are {x, y}.
SkeletonBranch branch(std::uint32_t skeleton, BranchKind kind, SkeletonPoint start,
                      SkeletonPoint end, std::uint32_t straight, std::uint32_t diagonal = 0) {
    return {skeleton, kind, start, end, straight, diagonal};
}

// Fields in order: branches, endpoints, junctions, isolated pixels, straight steps, diagonal
// steps.
Skeleton skeleton(std::uint32_t branches, std::uint32_t endpoints, std::uint32_t junctions,
                  std::uint32_t isolated, std::uint64_t straight, std::uint64_t diagonal = 0) {
    return {branches, endpoints, junctions, isolated, straight, diagonal};
}

// One picture with its skeletons and its branches, worked out by hand, with the branches in the
// graph's order.
struct GraphCase {
    std::string name;
    Rows picture;
    std::vector<Skeleton> skeletons;
    std::vector<SkeletonBranch> branches;
};

void PrintTo(const GraphCase& c, std::ostream* os) {
    *os << c.name;
}

// PlusSign: the middle pixel has four adjacent pixels and is one junction, and each arm is an
// EndJunction branch of two straight steps, eight in all. Staircase: every diagonal pair has a
// black shared 4-neighbour, so the line turns through the corners in five straight steps.
// RingWithTail: a loop of eight steps through the junction plus a tail of two, ten in total.
// Block2x2: four pixels of degree 2 make a cycle of four steps.
const GraphCase kCases[] = {
    {"AllWhite", {"....", "...."}, {}, {}},
    {"StraightLine",
     {".....", ".###.", "....."},
     {skeleton(1, 2, 0, 0, 2)},
     {branch(1, EE, {1, 1}, {3, 1}, 2)}},
    {"DiagonalLine",
     {"#..", ".#.", "..#"},
     {skeleton(1, 2, 0, 0, 0, 2)},
     {branch(1, EE, {0, 0}, {2, 2}, 0, 2)}},
    {"PlusSign",
     {".......", "...#...", "...#...", ".#####.", "...#...", "...#...", "......."},
     {skeleton(4, 4, 1, 0, 8)},
     {branch(1, EJ, {3, 1}, {3, 3}, 2), branch(1, EJ, {1, 3}, {3, 3}, 2),
      branch(1, EJ, {3, 3}, {5, 3}, 2), branch(1, EJ, {3, 3}, {3, 5}, 2)}},
    {"T",
     {".......", ".#####.", "...#...", "...#...", "......."},
     {skeleton(3, 3, 1, 0, 6)},
     {branch(1, EJ, {1, 1}, {3, 1}, 2), branch(1, EJ, {3, 1}, {5, 1}, 2),
      branch(1, EJ, {3, 1}, {3, 3}, 2)}},
    {"LCorner",
     {".....", ".#...", ".#...", ".###.", "....."},
     {skeleton(1, 2, 0, 0, 4)},
     {branch(1, EE, {1, 1}, {3, 3}, 4)}},
    {"Staircase",
     {"......", ".#....", ".##...", "..##..", "...#..", "......"},
     {skeleton(1, 2, 0, 0, 5)},
     {branch(1, EE, {1, 1}, {3, 4}, 5)}},
    {"TwoJunctionsJoinedByABranch",
     {".......", ".#...#.", ".#...#.", ".#####.", ".#...#.", ".#...#.", "......."},
     {skeleton(5, 4, 2, 0, 12)},
     {branch(1, EJ, {1, 1}, {1, 3}, 2), branch(1, EJ, {5, 1}, {5, 3}, 2),
      branch(1, JJ, {1, 3}, {5, 3}, 4), branch(1, EJ, {1, 3}, {1, 5}, 2),
      branch(1, EJ, {5, 3}, {5, 5}, 2)}},
    // The two junction pixels are diagonal neighbours whose shared black
    // 4-neighbour has degree 2: two junctions, two steps apart.
    {"DiagonalJunctionPixelsApart",
     {".......", "..#....", ".###...", "...##..", "...#...", "......."},
     {skeleton(5, 4, 2, 0, 6)},
     {branch(1, EJ, {2, 1}, {2, 2}, 1), branch(1, EJ, {1, 2}, {2, 2}, 1),
      branch(1, JJ, {2, 2}, {3, 3}, 2), branch(1, EJ, {3, 3}, {4, 3}, 1),
      branch(1, EJ, {3, 3}, {3, 4}, 1)}},
    {"Ring",
     {".....", ".###.", ".#.#.", ".###.", "....."},
     {skeleton(1, 0, 0, 0, 8)},
     {branch(1, CY, {1, 1}, {1, 1}, 8)}},
    {"DiamondRing",
     {".....", "..#..", ".#.#.", "..#..", "....."},
     {skeleton(1, 0, 0, 0, 0, 4)},
     {branch(1, CY, {2, 1}, {2, 1}, 0, 4)}},
    {"RingWithTail",
     {".......", ".###...", ".#.#...", ".###...", "...#...", "...#...", "......."},
     {skeleton(2, 1, 1, 0, 10)},
     {branch(1, JJ, {3, 3}, {3, 3}, 8), branch(1, EJ, {3, 3}, {3, 5}, 2)}},
    {"IsolatedPixel", {"...", ".#.", "..."}, {skeleton(0, 0, 0, 1, 0)}, {}},
    {"Block2x2",
     {"....", ".##.", ".##.", "...."},
     {skeleton(1, 0, 0, 0, 4)},
     {branch(1, CY, {1, 1}, {1, 1}, 4)}},
    // The middle and the four edge pixels are one junction; each corner is
    // a branch of two steps from it back to it.
    {"Block3x3",
     {".....", ".###.", ".###.", ".###.", "....."},
     {skeleton(4, 0, 1, 0, 8)},
     {branch(1, JJ, {2, 1}, {1, 2}, 2), branch(1, JJ, {2, 1}, {3, 2}, 2),
      branch(1, JJ, {1, 2}, {2, 3}, 2), branch(1, JJ, {3, 2}, {2, 3}, 2)}},
    {"TwoPixels", {"##"}, {skeleton(1, 2, 0, 0, 1)}, {branch(1, EE, {0, 0}, {1, 0}, 1)}},
    // Numbered in raster order of their first pixels; a later skeleton's
    // branches come after, wherever they start.
    {"SkeletonsInRasterOrder",
     {"....#", "#...#", "#..#.", "#....", "#.#.."},
     {skeleton(1, 2, 0, 0, 1, 1), skeleton(1, 2, 0, 0, 3), skeleton(0, 0, 0, 1, 0)},
     {branch(1, EE, {4, 0}, {3, 2}, 1, 1), branch(2, EE, {0, 1}, {0, 4}, 3)}},
    {"OnTheBorder",
     {"#..", "#..", "###"},
     {skeleton(1, 2, 0, 0, 4)},
     {branch(1, EE, {0, 0}, {2, 2}, 4)}},
};

class SkeletonGraphCases : public testing::TestWithParam<GraphCase> {};

// The fast skeletonGraph against the answers worked by hand.
TEST_P(SkeletonGraphCases, WorkedByHand) {
    const GraphCase& c = GetParam();
    const std::optional<SkeletonGraph> graph = skeletonGraph(test::picture(c.picture));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->skeletons, c.skeletons);
    EXPECT_EQ(graph->branches, c.branches);
}

// The reference is held to the same answers, so each version is checked on its own and not only
// against the other.
TEST_P(SkeletonGraphCases, ReferenceAgrees) {
    const GraphCase& c = GetParam();
    const test::ReferenceGraph reference = test::skeletonGraphReference(test::picture(c.picture));
    EXPECT_EQ(reference.skeletons, c.skeletons);
    std::vector<SkeletonBranch> branches;
    for (const test::ReferenceBranch& b : reference.branches)
        branches.push_back(b.branch);
    EXPECT_EQ(branches, c.branches);
}

// Each case is named after its name field, which must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Pictures, SkeletonGraphCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The result is 3 + 2√2 ≈ 5.83: a straight step counts 1 and a diagonal step √2. Start and end are
// equal here, and the length comes from the step counts alone.
TEST(SkeletonGraph, LengthsAreStepsWithDiagonalsOfRootTwo) {
    const SkeletonBranch b = branch(1, EE, {0, 0}, {0, 0}, 3, 2);
    EXPECT_DOUBLE_EQ(b.length(), 3 + 2 * std::sqrt(2.0));
}

// A default Bitmap gives an empty graph, not a refusal.
TEST(SkeletonGraph, EmptyBitmapHasNoSkeletons) {
    const std::optional<SkeletonGraph> graph = skeletonGraph(Bitmap());
    ASSERT_TRUE(graph);
    EXPECT_TRUE(graph->skeletons.empty());
    EXPECT_TRUE(graph->branches.empty());
}

// Each picture here has at least one pixel that is not pure black or white: other characters in
// the rows, a pixel of 255, 255, 0, or a pixel of 0, 0, 1 at x = 150 of a 200-wide row.
TEST(SkeletonGraph, RefusesPicturesThatAreNotBinary) {
    EXPECT_FALSE(skeletonGraph(test::picture({"#+", ".."})));
    EXPECT_FALSE(skeletonGraph(test::picture({"#5", ".."})));
    Bitmap unequal = test::picture({"#.", ".."});
    test::setPixel(unequal, 1, 1, 255, 255, 0);
    EXPECT_FALSE(skeletonGraph(unequal));
    // spurPixels refuses the same picture.
    EXPECT_FALSE(spurPixels(unequal, 5));
    // Past the first vector's worth of pixels too.
    Bitmap wide = test::solid(200, 3, 255, 255, 255);
    test::setPixel(wide, 150, 2, 0, 0, 1);
    EXPECT_FALSE(skeletonGraph(wide));
}

// Seeded mt19937, so a seed always gives the same picture and a failure can be rerun. A pixel is
// black when the next draw mod 100 is below blackPercent.
Bitmap randomBinary(std::uint32_t width, std::uint32_t height, int blackPercent,
                    std::uint32_t seed) {
    std::mt19937 random(seed);
    Bitmap bitmap = test::solid(width, height, 255, 255, 255);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (static_cast<int>(random() % 100) < blackPercent)
                test::setPixel(bitmap, x, y, 0, 0, 0);
        }
    }
    return bitmap;
}

// Checks in order: refusal, skeleton totals, branch count, then each branch by index. It returns
// at the first difference, with a message that names it.
testing::AssertionResult sameAsReference(const Bitmap& picture) {
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    if (!graph)
        return testing::AssertionFailure() << "refused";
    const test::ReferenceGraph reference = test::skeletonGraphReference(picture);
    if (graph->skeletons != reference.skeletons)
        return testing::AssertionFailure() << "skeletons differ";
    if (graph->branches.size() != reference.branches.size())
        return testing::AssertionFailure()
               << graph->branches.size() << " branches, not " << reference.branches.size();
    for (std::size_t i = 0; i < graph->branches.size(); ++i) {
        if (!(graph->branches[i] == reference.branches[i].branch))
            return testing::AssertionFailure()
                   << "branch " << i << ": " << testing::PrintToString(graph->branches[i])
                   << " not " << testing::PrintToString(reference.branches[i].branch);
    }
    return testing::AssertionSuccess();
}

TEST(SkeletonGraph, SameAsReferenceOnEverySmallPicture) {
    // 1 << 12 = 4096 patterns, one for each way of choosing the black pixels of a 4 x 3 picture.
    for (std::uint32_t bits = 0; bits < (1u << 12); ++bits) {
        const Bitmap picture = test::blackWhereBitsSet(bits, 4, 3);
        ASSERT_TRUE(sameAsReference(picture)) << "bits " << bits;
    }
}

// Widths about the 64 pixels of a word of the plane, densities from sparse
// dots to nearly solid, and the same pictures thinned into skeletons.
TEST(SkeletonGraph, SameAsReferenceOnRandomPictures) {
    // Seeds run from 1 to 24, one per width and density; forEachTestPicture repeats them, so the
    // node and path sweeps see the same pictures.
    std::uint32_t seed = 1;
    for (const std::uint32_t width : {1u, 7u, 63u, 64u, 65u, 130u}) {
        for (const int percent : {10, 35, 60, 90}) {
            // Height is 40 for the narrow widths 1 and 7, and 25 for the others.
            const std::uint32_t height = width < 8 ? 40 : 25;
            const Bitmap picture = randomBinary(width, height, percent, seed++);
            ASSERT_TRUE(sameAsReference(picture)) << width << " wide, " << percent << "%";
            Cimg img;
            test::fill(img, picture);
            // Thinned in place on one core; the thinned bitmap is then compared again.
            thin(img, width, height, Cores::One);
            ASSERT_TRUE(sameAsReference(*img.bitmap()))
                << width << " wide, " << percent << "%, thinned";
        }
    }
}

struct PruneCase {
    std::string name;
    double minLength;
    Rows before;
    Rows after;
};

void PrintTo(const PruneCase& c, std::ostream* os) {
    *os << c.name;
}

// A line with a spur of one step above it and one of three below, and
// arms of two and three steps: each length cuts the branches shorter
// than it, all measured before any is cut.
const Rows kSpurs{"...........", "...#.......", ".#########.", "......#....",
                  "......#....", "......#....", "..........."};

// In kSpurs the junctions are at {3,2} and {6,2}. The spur above is 1 step, the left arm 2, and
// the right arm and the spur below 3 each. Length 2 cuts only the 1. Length 3 cuts the left arm
// too but keeps {3,2}. Length 4 cuts all four and leaves the middle {3,2}-{6,2}, which joins two
// junctions. DiagonalStepIsRootTwo: the spur is one diagonal, √2 ≈ 1.41 < 1.5, so it is cut, while
// the arms of 2 stay. Lines with two ends, isolated pixels and loops are not end-junction branches
// and are never cut.
const PruneCase kPruneCases[] = {
    {"OneRemovesNothing", 1, kSpurs, kSpurs},
    {"TwoCutsTheOneStepSpur",
     2,
     kSpurs,
     {"...........", "...........", ".#########.", "......#....", "......#....", "......#....",
      "..........."}},
    {"ThreeCutsTheShortArmToo",
     3,
     kSpurs,
     {"...........", "...........", "...#######.", "......#....", "......#....", "......#....",
      "..........."}},
    {"FourCutsEverySpurButKeepsTheJunctions",
     4,
     kSpurs,
     {"...........", "...........", "...####....", "...........", "...........", "...........",
      "..........."}},
    {"KeepsALineOfItsOwn",
     100,
     {".......", ".#####.", ".......", "..#....", "......."},
     {".......", ".#####.", ".......", "..#....", "......."}},
    {"KeepsCyclesAndTheirJunctions",
     100,
     {".......", ".###...", ".#.#...", ".###...", "...#...", "...#...", "......."},
     {".......", ".###...", ".#.#...", ".###...", ".......", ".......", "......."}},
    {"DiagonalStepIsRootTwo",
     1.5,
     {".....", ".#...", "..###", "..#..", "..#..", "....."},
     {".....", ".....", "..###", "..#..", "..#..", "....."}},
};

class PruneCases : public testing::TestWithParam<PruneCase> {};

// pruneSpurs works in place and must succeed, and prunedReference is held to the same rows.
TEST_P(PruneCases, CutsSpursShorterThanTheLength) {
    const PruneCase& c = GetParam();
    Cimg img;
    test::fill(img, test::picture(c.before));
    ASSERT_TRUE(pruneSpurs(img, c.minLength));
    EXPECT_EQ(test::rowsOf(img), c.after);
    Cimg reference;
    test::fill(reference, test::prunedReference(test::picture(c.before), c.minLength));
    EXPECT_EQ(test::rowsOf(reference), c.after);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PruneCases, testing::ValuesIn(kPruneCases),
                         [](const auto& info) { return info.param.name; });

// A refusal leaves the image exactly as it was.
TEST(PruneSpurs, RefusesPicturesThatAreNotBinaryAndLeavesThem) {
    Cimg img;
    test::fill(img, test::picture({"#+#", "###"}));
    EXPECT_FALSE(pruneSpurs(img, 10));
    EXPECT_EQ(test::rowsOf(img), (Rows{"#+#", "###"}));
}

TEST(PruneSpurs, SameAsReferenceOnRandomSkeletons) {
    // There are 18 skeletons (3 widths, 2 densities, 3 lengths) from seeds 100 to 117, each 30
    // high and thinned first.
    std::uint32_t seed = 100;
    for (const std::uint32_t width : {9u, 64u, 97u}) {
        for (const int percent : {40, 70}) {
            for (const double length : {2.0, 5.0, 12.0}) {
                Cimg img;
                test::fill(img, randomBinary(width, 30, percent, seed++));
                thin(img, width, 30, Cores::One);
                // expected is taken from img before pruneSpurs changes img in place.
                const Bitmap expected = test::prunedReference(*img.bitmap(), length);
                ASSERT_TRUE(pruneSpurs(img, length));
                ASSERT_TRUE(img.bitmap()->samePixels(expected))
                    << width << " wide, " << percent << "%, length " << length;
            }
        }
    }
}

using Points = std::vector<SkeletonPoint>;

struct NodesCase {
    std::string name;
    Rows picture;
    Points endpoints;
    Points junctionPixels;
};

void PrintTo(const NodesCase& c, std::ostream* os) {
    *os << c.name;
}

// IsolatedPixelAndRing: the lone pixel has degree 0 and every ring pixel degree 2, so both lists
// are empty. Block3x3: the five pixels of its one junction, in raster order.
const NodesCase kNodesCases[] = {
    {"AllWhite", {"...", "..."}, {}, {}},
    {"PlusSign",
     {".......", "...#...", "...#...", ".#####.", "...#...", "...#...", "......."},
     {{3, 1}, {1, 3}, {5, 3}, {3, 5}},
     {{3, 3}}},
    // No triangle at the corner: a line with two ends and no junction.
    {"LCorner", {".....", ".#...", ".#...", ".###.", "....."}, {{1, 1}, {3, 3}}, {}},
    {"Block3x3",
     {".....", ".###.", ".###.", ".###.", "....."},
     {},
     {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}},
    {"IsolatedPixelAndRing", {"#.....", "...###", "...#.#", "...###"}, {}, {}},
    {"OnTheBorder", {"#..", "#..", "###"}, {{0, 0}, {2, 2}}, {}},
};

class SkeletonNodesCases : public testing::TestWithParam<NodesCase> {};

TEST_P(SkeletonNodesCases, EndpointsAndJunctionPixelsInRasterOrder) {
    const NodesCase& c = GetParam();
    const std::optional<SkeletonNodes> nodes = skeletonNodes(test::picture(c.picture));
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->endpoints, c.endpoints);
    EXPECT_EQ(nodes->junctionPixels, c.junctionPixels);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SkeletonNodesCases, testing::ValuesIn(kNodesCases),
                         [](const auto& info) { return info.param.name; });

TEST(SkeletonNodes, RefusesPicturesThatAreNotBinary) {
    EXPECT_FALSE(skeletonNodes(test::picture({"#+", ".."})));
    EXPECT_FALSE(skeletonNodes(test::picture({"#5", ".."})));
}

// The 8-connected set of each black pixel, numbered as skeletonGraph
// numbers them, from 1; 0 for white.
std::vector<std::uint32_t> skeletonNumbers(const Bitmap& picture) {
    // This fill is depth-first, with a stack in place of the reference's queue. The numbers still
    // match, because each set is numbered when the scan first reaches one of its pixels, whatever
    // order it is then filled in.
    const std::uint32_t w = picture.width();
    const std::uint32_t h = picture.height();
    const auto black = [&](std::uint32_t x, std::uint32_t y) {
        return x < w && y < h && picture.row(y)[3 * x] == 0;
    };
    std::vector<std::uint32_t> number(std::size_t{w} * h, 0);
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (!black(x, y) || number[std::size_t{y} * w + x] != 0)
                continue;
            ++count;
            std::vector<SkeletonPoint> open{{x, y}};
            number[std::size_t{y} * w + x] = count;
            while (!open.empty()) {
                const SkeletonPoint p = open.back();
                open.pop_back();
                // The unsigned wrap is deliberate. At y = 0, p.y - 1 is the largest uint32, which
                // black() rejects, and incrementing it wraps to 0. The loop stops at p.y + 2 after
                // three rows, and x works the same way.
                for (std::uint32_t qy = p.y - 1; qy != p.y + 2; ++qy) {
                    for (std::uint32_t qx = p.x - 1; qx != p.x + 2; ++qx) {
                        if (black(qx, qy) && number[std::size_t{qy} * w + qx] == 0) {
                            number[std::size_t{qy} * w + qx] = count;
                            open.push_back({qx, qy});
                        }
                    }
                }
            }
        }
    }
    return number;
}

// The nodes are the plain count's, and each skeleton has as many endpoints
// as the graph says.
testing::AssertionResult nodesAsReference(const Bitmap& picture) {
    // Both fast calls must succeed before anything is compared.
    const std::optional<SkeletonNodes> nodes = skeletonNodes(picture);
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    if (!nodes || !graph)
        return testing::AssertionFailure() << "refused";
    const SkeletonNodes reference = test::skeletonNodesReference(picture);
    if (nodes->endpoints != reference.endpoints)
        return testing::AssertionFailure() << "endpoints differ";
    if (nodes->junctionPixels != reference.junctionPixels)
        return testing::AssertionFailure() << "junction pixels differ";
    // Each endpoint is counted against the skeleton its pixel belongs to, and the totals must
    // equal the graph's per-skeleton endpoints. Endpoints are black, so their number is at least 1
    // and number - 1 is a valid index.
    const std::vector<std::uint32_t> number = skeletonNumbers(picture);
    std::vector<std::uint32_t> endpoints(graph->skeletons.size(), 0);
    for (const SkeletonPoint& p : nodes->endpoints)
        ++endpoints.at(number[std::size_t{p.y} * picture.width() + p.x] - 1);
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        if (endpoints[i] != graph->skeletons[i].endpoints)
            return testing::AssertionFailure()
                   << "skeleton " << i + 1 << " has " << endpoints[i] << " endpoints, not "
                   << graph->skeletons[i].endpoints;
    }
    return testing::AssertionSuccess();
}

// The pictures of the graph's tests: every 4 x 3 picture, and random
// pictures as they are and thinned; until a check fails.
void forEachTestPicture(const std::function<bool(const Bitmap&, const std::string&)>& check) {
    // A check that returns false ends the whole sweep.
    for (std::uint32_t bits = 0; bits < (1u << 12); ++bits)
        if (!check(test::blackWhereBitsSet(bits, 4, 3), "bits " + std::to_string(bits)))
            return;
    // These are the widths, densities, heights and seeds of SameAsReferenceOnRandomPictures, so
    // the same pictures are produced.
    std::uint32_t seed = 1;
    for (const std::uint32_t width : {1u, 7u, 63u, 64u, 65u, 130u}) {
        for (const int percent : {10, 35, 60, 90}) {
            const std::uint32_t height = width < 8 ? 40 : 25;
            const Bitmap picture = randomBinary(width, height, percent, seed++);
            const std::string what =
                std::to_string(width) + " wide, " + std::to_string(percent) + "%";
            if (!check(picture, what))
                return;
            Cimg img;
            test::fill(img, picture);
            thin(img, width, height, Cores::One);
            if (!check(*img.bitmap(), what + ", thinned"))
                return;
        }
    }
}

TEST(SkeletonNodes, SameAsAPlainCountAndTheGraph) {
    // Returning whether this picture passed stops the sweep at the first failure, which
    // EXPECT_TRUE reports with the picture's description.
    forEachTestPicture([](const Bitmap& picture, const std::string& what) {
        const testing::AssertionResult same = nodesAsReference(picture);
        EXPECT_TRUE(same) << what;
        return bool(same);
    });
}

struct PathCase {
    std::string name;
    Rows picture;
    // Each branch's pixels, in the graph's order of branches.
    std::vector<Points> paths;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// Arch: the ends {0,2} and {4,2} are level, so {0,2}, earlier in its row, is the start. The path
// climbs by a diagonal, crosses the top and comes down: 4 straight and 2 diagonal steps. A closed
// path repeats its start at the end, so the Ring has nine pixels for eight steps.
const PathCase kPathCases[] = {
    {"LCorner",
     {".....", ".#...", ".#...", ".###.", "....."},
     {{{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}}}},
    // Its ends level with each other, the branch arching above them.
    {"Arch",
     {".###.", "#...#", "#...#"},
     {{{0, 2}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {4, 2}}}},
    {"Staircase",
     {"......", ".#....", ".##...", "..##..", "...#..", "......"},
     {{{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}}}},
    {"ArmsOfAJunction",
     {".......", ".#####.", "...#...", "...#...", "......."},
     {{{1, 1}, {2, 1}, {3, 1}}, {{3, 1}, {4, 1}, {5, 1}}, {{3, 1}, {3, 2}, {3, 3}}}},
    {"OneStepBranches",
     {".......", "..#....", ".###...", "...##..", "...#...", "......."},
     {{{2, 1}, {2, 2}},
      {{1, 2}, {2, 2}},
      {{2, 2}, {3, 2}, {3, 3}},
      {{3, 3}, {4, 3}},
      {{3, 3}, {3, 4}}}},
    {"TwoPixels", {"##"}, {{{0, 0}, {1, 0}}}},
    // From one pixel of a junction round a corner to another.
    {"Block3x3",
     {".....", ".###.", ".###.", ".###.", "....."},
     {{{2, 1}, {1, 1}, {1, 2}},
      {{2, 1}, {3, 1}, {3, 2}},
      {{1, 2}, {1, 3}, {2, 3}},
      {{3, 2}, {3, 3}, {2, 3}}}},
    // Loops come back to their start; either way round is theirs.
    {"Ring",
     {".....", ".###.", ".#.#.", ".###.", "....."},
     {{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {1, 1}}}},
    {"DiamondRing",
     {".....", "..#..", ".#.#.", "..#..", "....."},
     {{{2, 1}, {3, 2}, {2, 3}, {1, 2}, {2, 1}}}},
    {"RingWithTail",
     {".......", ".###...", ".#.#...", ".###...", "...#...", "...#...", "......."},
     {{{3, 3}, {2, 3}, {1, 3}, {1, 2}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}},
      {{3, 3}, {3, 4}, {3, 5}}}},
};

// Loops may be walked either way round. Other branches must match pixel for pixel from start to
// end.
bool sameWayOrBack(const Points& seen, const Points& expected, bool loop) {
    return seen == expected || (loop && seen == Points(expected.rbegin(), expected.rend()));
}

class BranchPixelsCases : public testing::TestWithParam<PathCase> {};

TEST_P(BranchPixelsCases, FromStartToEndAlongTheBranch) {
    const PathCase& c = GetParam();
    const Bitmap picture = test::picture(c.picture);
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->branches.size(), c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        const SkeletonBranch& b = graph->branches[i];
        // loop is start == end, which also covers RingWithTail's loop through its junction, a
        // JunctionJunction branch.
        EXPECT_PRED3(sameWayOrBack, branchPixels(picture, b), c.paths[i], b.start == b.end)
            << "branch " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, BranchPixelsCases, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return info.param.name; });

// Two branches between the same junctions with the same steps, one above
// and one below: either path will do for both.
TEST(BranchPixels, TwinBranchesGiveOneOfTheirPaths) {
    // {1,1} and {5,1} are junction pixels: each has its outer pixel and two diagonal neighbours
    // whose shared 4-neighbours are white. The two branches between them have equal fields, so
    // branchPixels, given only the fields, cannot tell them apart.
    const Bitmap picture = test::picture({"..###..", "##...##", "..###.."});
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    ASSERT_TRUE(graph);
    const SkeletonBranch twin = branch(1, JJ, {1, 1}, {5, 1}, 2, 2);
    ASSERT_EQ(std::count(graph->branches.begin(), graph->branches.end(), twin), 2);
    const Points above{{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};
    const Points below{{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 1}};
    const Points seen = branchPixels(picture, twin);
    EXPECT_TRUE(seen == above || seen == below) << testing::PrintToString(seen);
}

// The Arch's branch is 4 + 2d from (0, 2) to (4, 2); the Ring's a cycle
// from (1, 1).
TEST(BranchPixels, NothingForABranchThePictureDoesNotHave) {
    const Bitmap arch = test::picture({".###.", "#...#", "#...#"});
    const Bitmap ring = test::picture({".....", ".###.", ".#.#.", ".###.", "....."});
    const Bitmap block = test::picture({".....", ".###.", ".###.", ".###.", "....."});
    // Only the branch exactly as the graph holds it yields pixels. Every other case here must give
    // an empty list: wrong steps, kind, end or order of ends, a start that is not a node, a white
    // or out-of-range pixel, a cycle not started from its raster-first pixel, or two adjacent
    // pixels of one junction.
    const struct {
        const char* what;
        const Bitmap& picture;
        SkeletonBranch branch;
    } cases[] = {
        {"as found", arch, branch(1, EE, {0, 2}, {4, 2}, 4, 2)}, // the one that is there
        {"other steps", arch, branch(1, EE, {0, 2}, {4, 2}, 6, 0)},
        {"other kind", arch, branch(1, EJ, {0, 2}, {4, 2}, 4, 2)},
        {"other end", arch, branch(1, EE, {0, 2}, {4, 1}, 4, 2)},
        {"ends swapped", arch, branch(1, EE, {4, 2}, {0, 2}, 4, 2)},
        {"from an inner pixel", arch, branch(1, EE, {2, 0}, {4, 2}, 2, 1)},
        {"from a white pixel", arch, branch(1, EE, {2, 1}, {4, 2}, 2, 1)},
        {"outside", arch, branch(1, EE, {0, 2}, {4, 3}, 4, 3)},
        {"far outside", arch, branch(1, EE, {0, 2}, {4'000'000'000u, 2}, 4, 2)},
        {"a cycle there is not", arch, branch(1, CY, {2, 0}, {2, 0}, 4, 2)},
        {"a cycle with other steps", ring, branch(1, CY, {1, 1}, {1, 1}, 6)},
        {"a cycle from its second pixel", ring, branch(1, CY, {2, 1}, {2, 1}, 8)},
        {"pixels of one junction", block, branch(1, JJ, {2, 1}, {2, 2}, 1)},
    };
    // Each case must be empty exactly when it is not "as found".
    for (const auto& c : cases)
        EXPECT_EQ(branchPixels(c.picture, c.branch).empty(), std::string(c.what) != "as found")
            << c.what;
    // A picture that is not binary, and an empty one, give no pixels either.
    EXPECT_TRUE(branchPixels(test::picture({"##+"}), branch(1, EE, {0, 0}, {1, 0}, 1)).empty());
    EXPECT_TRUE(branchPixels(Bitmap(), branch(1, EE, {0, 0}, {1, 0}, 1)).empty());
}

// Every branch goes along the pixels the plain graph found for it, or for a
// twin of it.
testing::AssertionResult pathsAsReference(const Bitmap& picture) {
    // Each reference branch is looked up by its fields alone, as branchPixels receives it.
    const test::ReferenceGraph reference = test::skeletonGraphReference(picture);
    for (const test::ReferenceBranch& b : reference.branches) {
        const bool loop = b.branch.start == b.branch.end;
        const Points seen = branchPixels(picture, b.branch);
        // A twin is any reference branch whose fields equal b's, b itself included. A cycle's
        // reference pixels hold its start once, so the start is appended again to match the closed
        // path that branchPixels returns.
        const auto along = [&](const test::ReferenceBranch& twin) {
            if (!(twin.branch == b.branch))
                return false;
            Points pixels = twin.pixels;
            if (b.branch.kind == BranchKind::Cycle)
                pixels.push_back(pixels.front());
            return sameWayOrBack(seen, pixels, loop);
        };
        if (std::none_of(reference.branches.begin(), reference.branches.end(), along))
            return testing::AssertionFailure() << "branch " << testing::PrintToString(b.branch)
                                               << ": " << testing::PrintToString(seen);
    }
    return testing::AssertionSuccess();
}

TEST(BranchPixels, SameAsReference) {
    forEachTestPicture([](const Bitmap& picture, const std::string& what) {
        const testing::AssertionResult same = pathsAsReference(picture);
        EXPECT_TRUE(same) << what;
        return bool(same);
    });
}

} // namespace
} // namespace vistrel
