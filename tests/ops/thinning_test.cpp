/*
 * Tests the Thinning operation four ways: against hand-worked before-and-after tables, through its
 * per-pixel predicates, on extents that differ from the stored picture, and against
 * test::thinningReference on random pictures. Each picture is written as rows of characters.
 * test::fill and test::picture load it into a Cimg, the picture is thinned in place, and
 * test::rowsOf reads it back, so a case compares the resulting rows and the pass count the run
 * returns. The fast tests require Thinning::run, split over several threads and row bands, to
 * match the reference pixel for pixel and pass for pass. The memory tests call
 * releaseKeptPixelMemory before reading keptPixelMemoryBytes, so each check sees only what the
 * runs since then left behind.
 */
#include "ops/thinning.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ops/reference/references.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

using Rows = std::vector<std::string>;

// A plus sign centred in a square with a one-pixel white margin: arms
// `thickness` pixels thick (odd) reaching `reach` pixels from the centre.
Rows plusSign(int reach, int thickness, int canvasReach) {
    // The centre pixel, canvasReach pixels on each side and one white pixel beyond each edge; for
    // canvasReach 4 the size is 11 and the centre is 5, so arms reach at most columns 1 to 9 and
    // rows and columns 0 and 10 stay white.
    const int size = 2 * canvasReach + 3;
    const int centre = size / 2;
    Rows rows(size, std::string(size, '.'));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = std::abs(x - centre);
            const int dy = std::abs(y - centre);
            // 2 * d < thickness keeps each arm symmetric about the centre line: thickness 3 admits
            // d of 0 and 1 (three rows), thickness 1 only d of 0, so plusSign(0, 1, r) is the lone
            // centre pixel.
            if ((2 * dy < thickness && dx <= reach) || (2 * dx < thickness && dy <= reach))
                rows[y][x] = '#';
        }
    }
    return rows;
}

// Runs either the reference or the fast thinning over the whole picture and returns the result as
// rows; passes receives the count the chosen run returned.
Rows thinned(Rows rows, int& passes, bool reference) {
    Cimg img;
    test::fill(img, test::picture(rows));
    // The extent is the picture's own size here, so nothing is clipped.
    passes = reference ? test::thinningReference(img, img.GetWidth(), img.GetHeight())
                       : Thinning(img, img.GetWidth(), img.GetHeight()).run();
    return test::rowsOf(img);
}

// One table row: the name labels the test instance, and both the fast and the reference run must
// turn before into after in exactly passes passes.
struct ThinningCase {
    std::string name;
    Rows before;
    Rows after;
    int passes;
};

// Lets gtest print only the case name when a parameterised test fails.
void PrintTo(const ThinningCase& c, std::ostream* os) {
    *os << c.name;
}

// Pictures that come out unchanged (AllWhite, SinglePixel, AllBlack, the one-pixel lines) still
// report one pass, so no run reports fewer than one.
const ThinningCase kCases[] = {
    {"AllWhite", {"....", "....", "...."}, {"....", "....", "...."}, 1},
    {"SinglePixel", {"...", ".#.", "..."}, {"...", ".#.", "..."}, 1},
    {"AllBlack", {"####", "####", "####"}, {"####", "####", "####"}, 1},
    {"HorizontalLineOneThick", {".....", ".###.", "....."}, {".....", ".###.", "....."}, 1},
    {"VerticalLineOneThick",
     {"...", ".#.", ".#.", ".#.", "..."},
     {"...", ".#.", ".#.", ".#.", "..."},
     1},
    {"HorizontalLineTwoThick",
     {".......", ".#####.", ".#####.", "......."},
     {".......", ".......", "..###..", "......."},
     2},
    {"VerticalLineTwoThick",
     {"....", ".##.", ".##.", ".##.", ".##.", "...."},
     {"....", "....", "..#.", "..#.", "....", "...."},
     2},
    {"Block2x2", {"....", ".##.", ".##.", "...."}, {"....", "....", "..#.", "...."}, 2},
    {"Square3x3",
     {".....", ".###.", ".###.", ".###.", "....."},
     {".....", ".....", "..#..", ".....", "....."},
     2},
    {"Square5x5",
     {".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."},
     {".......", ".......", ".......", "...#...", ".......", ".......", "......."},
     3},
    {"Rectangle9x3",
     {"...........", ".#########.", ".#########.", ".#########.", "..........."},
     {"...........", "...........", "..#######..", "...........", "..........."},
     2},
    {"Rectangle7x5",
     {".........", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", "........."},
     {".........", ".........", ".........", "...###...", ".........", ".........", "........."},
     3},
    {"PlusReach4", plusSign(4, 3, 4), plusSign(3, 1, 4), 3},
    {"PlusReach5", plusSign(5, 3, 5), plusSign(4, 1, 5), 3},
    {"PlusReach3ShrinksToCentre", plusSign(3, 3, 3), plusSign(0, 1, 3), 4},
    {"PlusReach2ShrinksToCentre", plusSign(2, 3, 2), plusSign(0, 1, 2), 3},
    {"RingAroundHole",
     {"..........", ".########.", ".########.", ".##....##.", ".##....##.", ".##....##.",
      ".########.", ".########.", ".........."},
     {"..........", "..........", "...#####..", "..#.....#.", "..#.....#.", "..#.....#.",
      "..#....#..", "...####...", ".........."},
     3},
    // The outside is background for the connectivity number, so a figure on
    // the edge keeps a line along it.
    {"BlockOnLeftEdge",
     {"####......", "####......", "####......", "####......", "####......", "####......",
      "####......"},
     {"#.........", "#.........", "#.........", "#.........", "#.........", "#.........",
      "#........."},
     4},
    // Top-row pixels with no white edge neighbour inside the image stay;
    // away from the edge the same line thins to its lower row.
    {"LineTwoThickOnTopEdge",
     {".#####.", ".#####.", "......."},
     {"..###..", ".......", "......."},
     2},
    {"BlockInCorner",
     {"###..", "###..", "###..", "....."},
     {"#....", ".....", ".....", "....."},
     3},
    {"PresetMarkActsAsMarkAndEndsWhite", {"....", ".+#.", "...."}, {"....", "..#.", "...."}, 1},
    {"PresetMarkBetweenPixels", {".....", ".#+#.", "....."}, {".....", ".#.#.", "....."}, 1},
    {"OtherLevelsStay",
     {".....", ".#5#.", ".###.", "....."},
     {".....", "..5..", "...#.", "....."},
     2},
    {"OtherLevelsAlone", {"....", ".37.", ".9..", "...."}, {"....", ".37.", ".9..", "...."}, 1},
};

// GetParam in the TEST_P bodies below yields one kCases entry per instance.
class ThinningTable : public ::testing::TestWithParam<ThinningCase> {};

TEST_P(ThinningTable, FastRunGivesTheResultAndPassCount) {
    int passes = 0;
    EXPECT_EQ(thinned(GetParam().before, passes, false), GetParam().after);
    EXPECT_EQ(passes, GetParam().passes);
}

TEST_P(ThinningTable, ReferenceRunGivesTheResultAndPassCount) {
    int passes = 0;
    EXPECT_EQ(thinned(GetParam().before, passes, true), GetParam().after);
    EXPECT_EQ(passes, GetParam().passes);
}

// Each instance is named after its case, so names must stay valid gtest identifiers, with no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Figures, ThinningTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Neighbourhoods of (x, y), worked out by hand.
struct ConditionCase {
    std::string name;
    Rows picture;
    int x, y;
    // Expected results of isBorder, isNotEndPoint and hasUnmarkedNeighbour at (x, y).
    bool border, notEndPoint, unmarkedNeighbour;
    // Expected connectivityNumber; keepsConnectivity is required to be true exactly when this is
    // 1.
    int connectivity;
    // Expected result of keepsWidthTwoLines at (x, y).
    bool widthTwo;
};

void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << c.name;
}

// Every picture holds a black pixel at (x, y), checked first with isBlack, so each row tests the
// predicates on a figure pixel.
const ConditionCase kConditionCases[] = {
    {"LineEnd", {"...", ".##", "..."}, 1, 1, true, false, true, 1, true},
    {"LineMiddle", {"...", "###", "..."}, 1, 1, true, true, true, 2, true},
    {"Interior", {"###", "###", "###"}, 1, 1, false, true, true, 0, true},
    {"MarkOnCornerKeepsLine", {"+#.", "##.", "..."}, 1, 1, true, true, true, 1, true},
    {"MarkAloneNeighbour", {"...", "+#.", "..."}, 1, 1, true, false, false, 1, false},
    {"MarkBridgesTwoPixels", {"#+#", ".#.", "..."}, 1, 1, true, true, true, 1, false},
    {"OtherLevelIsNeitherFigureNorWhite",
     {".5.", "5#5", ".5."},
     1,
     1,
     false,
     false,
     false,
     0,
     true},
    // The outside is not white for the border test, but it is for the
    // connectivity number.
    {"TopEdgeInsideBlack", {"###", "###"}, 1, 0, false, true, true, 1, true},
    {"CornerPixel", {"#.", ".."}, 0, 0, true, false, false, 0, true},
};

class ThinningConditions : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ThinningConditions, MatchHandWorkedValues) {
    const ConditionCase& c = GetParam();
    Cimg img;
    test::fill(img, test::picture(c.picture));
    // The object is built but never run, so all queries read the untouched picture.
    Thinning thinning(img, img.GetWidth(), img.GetHeight());
    EXPECT_TRUE(thinning.isBlack(c.x, c.y));
    EXPECT_EQ(thinning.isBorder(c.x, c.y), c.border);
    EXPECT_EQ(thinning.isNotEndPoint(c.x, c.y), c.notEndPoint);
    EXPECT_EQ(thinning.hasUnmarkedNeighbour(c.x, c.y), c.unmarkedNeighbour);
    EXPECT_EQ(thinning.connectivityNumber(c.x, c.y), c.connectivity);
    EXPECT_EQ(thinning.keepsConnectivity(c.x, c.y), c.connectivity == 1);
    EXPECT_EQ(thinning.keepsWidthTwoLines(c.x, c.y), c.widthTwo);
    // This runs after all seven queries, so any query that leaves the picture changed fails here.
    EXPECT_EQ(test::rowsOf(img), c.picture) << "marks must be put back";
}

INSTANTIATE_TEST_SUITE_P(Neighbourhoods, ThinningConditions, ::testing::ValuesIn(kConditionCases),
                         [](const auto& info) { return info.param.name; });

TEST(ThinningConditions, MarkedAndOutsidePixelsAreNotBlack) {
    Cimg img;
    test::fill(img, test::picture({"#+", "5."}));
    // A 1 x 2 extent on a 2 x 2 picture: column 1 lies outside it although the store holds it, and
    // (0, 1) holds level 5, which is not figure.
    Thinning thinning(img, 1, 2);
    EXPECT_TRUE(thinning.isBlack(0, 0));
    EXPECT_FALSE(thinning.isBlack(1, 0)); // marked, and outside the extent
    EXPECT_FALSE(thinning.isBlack(0, 1));
    // Coordinates beyond both the store and the extent on either side also read as not black.
    EXPECT_FALSE(thinning.isBlack(-1, 0));
    EXPECT_FALSE(thinning.isBlack(0, 2));
}

TEST(Thinning, DeleteMarkedWhitensOnlyMarksInsideTheExtent) {
    Cimg img;
    test::fill(img, test::picture({"+#5+", "#+.+"}));
    // With a 3 x 2 extent the marks in column 3 lie outside and stay, the marks at (0, 0) and (1,
    // 1) turn white, and the black and level-5 pixels keep their values.
    Thinning thinning(img, 3, 2);
    thinning.deleteMarked();
    EXPECT_EQ(test::rowsOf(img), (Rows{".#5+", "#..+"}));
}

TEST(Thinning, EmptyStoreTakesOnePass) {
    Cimg img;
    // img was never filled, so width() reports 0 although 10 x 10 was asked: the extent is clipped
    // to the empty store, and both paths still report one pass.
    Thinning thinning(img, 10, 10);
    EXPECT_EQ(thinning.width(), 0);
    EXPECT_EQ(thinning.run(), 1);
    EXPECT_EQ(test::thinningReference(img, 10, 10), 1);
}

// The planes stay with the thread for its next run until kept memory is
// given back; a run after that makes them afresh and thins as before.
TEST(Thinning, KeepsItsPlanesUntilKeptMemoryIsGivenBack) {
    // A 51 x 51 picture with arms five pixels thick.
    const Rows plus = plusSign(20, 5, 24);
    int referencePasses = 0;
    // The reference run supplies the expected rows and pass count for both fast runs.
    const Rows expected = thinned(plus, referencePasses, true);
    releaseKeptPixelMemory();
    // Starting from zero means the next check sees only memory kept by the following run.
    ASSERT_EQ(keptPixelMemoryBytes(), 0u);
    int passes = 0;
    EXPECT_EQ(thinned(plus, passes, false), expected);
    // The fast run leaves memory kept on this thread after it returns.
    EXPECT_GT(keptPixelMemoryBytes(), 0u);
    releaseKeptPixelMemory();
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
    // After the release the next fast run must build its planes again and give the same rows and
    // pass count.
    EXPECT_EQ(thinned(plus, passes, false), expected);
    EXPECT_EQ(passes, referencePasses);
}

// A thread's planes go with the thread.
TEST(Thinning, PlanesOfAThreadThatEndedAreNotKept) {
    releaseKeptPixelMemory();
    // The worker sees memory kept while it is alive; after the join the count read on this thread
    // must be zero.
    std::thread([] {
        int passes = 0;
        thinned(plusSign(20, 5, 24), passes, false);
        EXPECT_GT(keptPixelMemoryBytes(), 0u);
    }).join();
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
}

// The picture's own size, larger or smaller than the store, as the left view
// may have after a batch run.
class ThinningExtent : public ::testing::TestWithParam<bool> {
protected:
    int run(Cimg& img, std::uint32_t width, std::uint32_t height) {
        // The parameter picks the path: true runs the reference, false the fast operation.
        return GetParam() ? test::thinningReference(img, width, height)
                          : Thinning(img, width, height).run();
    }
};

TEST_P(ThinningExtent, LargerThanStoreIsClippedToIt) {
    const Rows before{".......", ".#####.", ".#####.", ".#####.", "......."};
    Cimg exact;
    test::fill(exact, test::picture(before));
    // The run over the picture's exact size is the baseline for pass count and pixels.
    const int passes = run(exact, exact.GetWidth(), exact.GetHeight());

    Cimg img;
    test::fill(img, test::picture(before));
    // A 1000 x 1000 extent is reported as the 7 x 5 store.
    EXPECT_EQ(Thinning(img, 1000, 1000).width(), 7);
    EXPECT_EQ(Thinning(img, 1000, 1000).height(), 5);
    EXPECT_EQ(run(img, 1000, 1000), passes);
    EXPECT_EQ(test::rowsOf(img), test::rowsOf(exact));
}

TEST_P(ThinningExtent, SmallerThanStoreTouchesOnlyItsPart) {
    // The part inside the 6 x 4 extent thins as an image of that size would;
    // the figure and the mark beyond it stay as they are.
    Cimg img;
    // A 7 x 5 picture under a 6 x 4 extent: column 6 holds black and a mark, row 4 a black strip,
    // and the part inside the extent equals cropped.
    test::fill(img, test::picture({"......#", ".######", ".######", ".#####+", "######."}));
    Cimg cropped;
    test::fill(cropped, test::picture({"......", ".#####", ".#####", ".#####"}));
    const int passes = run(cropped, 6, 4);

    EXPECT_EQ(run(img, 6, 4), passes);
    Rows expected = test::rowsOf(cropped);
    const Rows before{"......#", ".######", ".######", ".#####+", "######."};
    // The expected rows are the thinned cropped rows with column 6 appended unchanged, followed by
    // row 4 unchanged.
    for (std::size_t y = 0; y < expected.size(); ++y)
        expected[y] += before[y][6];
    expected.push_back(before[4]);
    EXPECT_EQ(test::rowsOf(img), expected);
}

INSTANTIATE_TEST_SUITE_P(FastAndReference, ThinningExtent, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Reference" : "Fast"; });

// Random pictures for comparing the fast passes with the literal ones.
class RandomPicture {
public:
    // Seeding makes each seed give the same pictures on every run with one standard library.
    explicit RandomPicture(unsigned seed) : rng_(seed) {}

    // Both bounds are inclusive, so uniform(0, 3) has four outcomes.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // Each pixel turns black independently with probability black.
    Bitmap noise(std::uint32_t w, std::uint32_t h, double black) {
        Bitmap b = test::solid(w, h, 255, 255, 255);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (chance(black))
                    test::setPixel(b, x, y, 0, 0, 0);
        return b;
    }

    // Filled rectangles and discs, some of them white to cut holes.
    Bitmap blobs(std::uint32_t w, std::uint32_t h, int count, int maxRadius) {
        Bitmap b = test::solid(w, h, 255, 255, 255);
        for (int i = 0; i < count; ++i) {
            // Three shapes in four are black; the white ones cut holes in shapes drawn before
            // them, since later shapes overwrite earlier ones.
            const std::uint8_t v = chance(0.75) ? 0 : 255;
            // Centres may lie up to two pixels outside the picture, so some shapes are clipped by
            // the edges.
            const int cx = uniform(-2, static_cast<int>(w) + 1);
            const int cy = uniform(-2, static_cast<int>(h) + 1);
            const int rx = uniform(0, maxRadius);
            // Half the shapes have equal radii, giving squares and circles.
            const int ry = chance(0.5) ? rx : uniform(0, maxRadius);
            const bool disc = chance(0.5);
            for (int y = cy - ry; y <= cy + ry; ++y) {
                for (int x = cx - rx; x <= cx + rx; ++x) {
                    if (x < 0 || y < 0 || x >= static_cast<int>(w) || y >= static_cast<int>(h))
                        continue;
                    const long dx = x - cx;
                    const long dy = y - cy;
                    // The ellipse test dx²/(rx+1)² + dy²/(ry+1)² > 1, multiplied through to stay
                    // in integers. For rx = ry = 3 the corner dx = dy = 3 gives 288 > 256 and is
                    // skipped; for rx = ry = 2 the corner gives 72 ≤ 81 and is drawn. Rectangles
                    // skip this test.
                    if (disc && dx * dx * (ry + 1) * (ry + 1) + dy * dy * (rx + 1) * (rx + 1) >
                                    long(rx + 1) * (rx + 1) * (ry + 1) * (ry + 1))
                        continue;
                    test::setPixel(b, x, y, v, v, v);
                }
            }
        }
        return b;
    }

    // Short strokes 1 to 4 pixels thick, as the letters of a page are.
    Bitmap strokes(std::uint32_t w, std::uint32_t h, int count) {
        Bitmap b = test::solid(w, h, 255, 255, 255);
        for (int i = 0; i < count; ++i) {
            // Strokes start inside the picture and end up to 12 pixels away on each axis.
            const int x0 = uniform(0, static_cast<int>(w) - 1);
            const int y0 = uniform(0, static_cast<int>(h) - 1);
            const int dx = uniform(-12, 12);
            const int dy = uniform(-12, 12);
            const int thickness = uniform(1, 4);
            // Using the larger offset as the step count moves each point at most one pixel per
            // axis. For dx 6 and dy -3, t = 1 gives (x0+1, y0), since -3/6 truncates to 0, and t =
            // 2 gives (x0+2, y0-1); steps 0 draws one square.
            const int steps = std::max(std::abs(dx), std::abs(dy));
            for (int t = 0; t <= steps; ++t) {
                const int cx = x0 + (steps == 0 ? 0 : dx * t / steps);
                const int cy = y0 + (steps == 0 ? 0 : dy * t / steps);
                // A thickness-square brush with its top-left corner on the point, clipped to the
                // picture.
                for (int y = cy; y < cy + thickness; ++y)
                    for (int x = cx; x < cx + thickness; ++x)
                        if (x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h))
                            test::setPixel(b, static_cast<std::uint32_t>(x),
                                           static_cast<std::uint32_t>(y), 0, 0, 0);
            }
        }
        return b;
    }

    // Marks, other gray levels and pixels whose green and blue bytes differ
    // from red, which the operation must not read.
    void sprinkle(Bitmap& b, double rate) {
        for (std::uint32_t y = 0; y < b.height(); ++y) {
            for (std::uint32_t x = 0; x < b.width(); ++x) {
                if (!chance(rate))
                    continue;
                // Four kinds, chosen with equal chance, for each sprinkled pixel.
                switch (uniform(0, 3)) {
                case 0:
                    test::setPixel(b, x, y, 128, 128, 128);
                    break;
                case 1: {
                    // The range 1 to 254 never gives pure black or pure white.
                    const auto v = static_cast<std::uint8_t>(uniform(1, 254));
                    test::setPixel(b, x, y, v, v, v);
                    break;
                }
                case 2:
                    // Red 0 as in black, but green and blue differ from it.
                    test::setPixel(b, x, y, 0, static_cast<std::uint8_t>(uniform(0, 255)), 255);
                    break;
                default:
                    // Red 255 as in white, but green and blue differ from it.
                    test::setPixel(b, x, y, 255, 0, static_cast<std::uint8_t>(uniform(0, 255)));
                    break;
                }
            }
        }
    }

    Bitmap any(unsigned seed) {
        // Each side lies between 1 and 48 pixels.
        const auto w = static_cast<std::uint32_t>(uniform(1, 48));
        const auto h = static_cast<std::uint32_t>(uniform(1, 48));
        // Seeds divisible by 3 give noise with density 0.1 to 0.9; the others give 1 to 12 blobs
        // of radius up to 16.
        Bitmap b = seed % 3 == 0 ? noise(w, h, uniform(1, 9) / 10.0)
                                 : blobs(w, h, uniform(1, 12), uniform(1, 16));
        // Even seeds add sprinkled pixels at a rate of 0.001 to 0.030.
        if (seed % 2 == 0)
            sprinkle(b, uniform(1, 30) / 1000.0);
        return b;
    }

private:
    std::mt19937 rng_;
};

// On one thread, and on two to four in bands of a few rows, so that small
// pictures have many seams between bands.
void expectFastMatchesReference(const Bitmap& picture, std::uint32_t width, std::uint32_t height,
                                const std::string& what) {
    Cimg reference;
    test::fill(reference, picture);
    // The reference runs once per picture; each split below starts from a fresh copy of the
    // picture.
    const int referencePasses = test::thinningReference(reference, width, height);
    struct Split {
        int threads;
        int rowsPerBand;
    };
    // Split{1, 64} is the single-threaded run; the others use bands of 2, 3 or 7 rows.
    for (const Split split : {Split{1, 64}, Split{2, 2}, Split{3, 3}, Split{4, 2}, Split{2, 7}}) {
        Cimg fast;
        test::fill(fast, picture);
        const int fastPasses = Thinning(fast, width, height).run(split.threads, split.rowsPerBand);
        const std::string on = what + ", " + std::to_string(split.threads) + " threads, bands of " +
                               std::to_string(split.rowsPerBand);
        EXPECT_EQ(fastPasses, referencePasses) << on;
        // samePixels compares whole bitmaps, so pixels outside the extent must match too.
        EXPECT_TRUE(fast.bitmap()->samePixels(*reference.bitmap())) << on;
    }
}

TEST(ThinningFastPath, MatchesReferenceOnRandomPictures) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomPicture random(seed);
        const Bitmap picture = random.any(seed);
        std::uint32_t width = picture.width();
        std::uint32_t height = picture.height();
        // Every fifth seed shrinks the extent to a random size that may be zero; multiples of 7
        // that are not multiples of 5 grow it past the store by 5 and 3, to be clipped. Seed 35
        // takes the shrinking branch.
        if (seed % 5 == 0) {
            width = static_cast<std::uint32_t>(random.uniform(0, static_cast<int>(width)));
            height = static_cast<std::uint32_t>(random.uniform(0, static_cast<int>(height)));
        } else if (seed % 7 == 0) {
            width += 5;
            height += 3;
        }
        expectFastMatchesReference(picture, width, height, "seed " + std::to_string(seed));
    }
}

TEST(ThinningFastPath, MatchesReferenceOnThickFigures) {
    // test::forEachSimdTarget runs the body, so these pictures are checked for each target it
    // selects.
    test::forEachSimdTarget([] {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            RandomPicture random(seed);
            // Eight blobs of radius up to 40 on 160 x 120 give thick figures that need several
            // passes.
            Bitmap picture = random.blobs(160, 120, 8, 40);
            if (seed % 2 == 0)
                random.sprinkle(picture, 0.002);
            // An extent of 120 - seed rows leaves the bottom seed rows outside it.
            expectFastMatchesReference(picture, 160, 120 - seed, "seed " + std::to_string(seed));
        }
    });
}

TEST(ThinningFastPath, MatchesReferenceOnTextLikePages) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RandomPicture random(seed);
        // Heights 91 to 96 move the band seams from seed to seed.
        Bitmap picture = random.strokes(200, 90 + seed, 150);
        if (seed % 3 == 0)
            random.sprinkle(picture, 0.001);
        expectFastMatchesReference(picture, picture.width(), picture.height(),
                                   "seed " + std::to_string(seed));
    }
}

TEST(ThinningFastPath, MatchesReferenceOnSingleRowsAndColumns) {
    test::forEachSimdTarget([] {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            RandomPicture random(seed);
            // A one-pixel-high row, a one-pixel-wide column and a three-row strip.
            expectFastMatchesReference(random.noise(150, 1, 0.7), 150, 1, "row");
            expectFastMatchesReference(random.noise(1, 150, 0.7), 1, 150, "column");
            expectFastMatchesReference(random.noise(133, 3, 0.6), 133, 3, "three rows");
        }
    });
}

// Two threads split four rows into two bands of two, each row next to the
// seam. One team of threads serves every picture: starting threads for
// each would make this the slowest test on a busy machine.
TEST(ThinningFastPath, MatchesReferenceOnEveryFourByFourBinaryPicture) {
    // One ThreadTeam serves every picture and both thread counts.
    ThreadTeam team(1);
    // The 65536 values of bits cover every black-and-white 4 x 4 picture.
    for (unsigned bits = 0; bits < (1u << 16); ++bits) {
        Bitmap picture = test::blackWhereBitsSet(bits, 4, 4);
        Cimg reference;
        test::fill(reference, picture);
        const int referencePasses = test::thinningReference(reference, 4, 4);
        for (int threads : {1, 2}) {
            Cimg fast;
            test::fill(fast, picture);
            // ASSERT ends the test at the first mismatch, and the printed bits identify the
            // picture that failed.
            ASSERT_EQ(Thinning(fast, 4, 4).run(threads, 2, &team), referencePasses) << bits;
            ASSERT_TRUE(fast.bitmap()->samePixels(*reference.bitmap())) << bits;
        }
    }
}

} // namespace
} // namespace vistrel
