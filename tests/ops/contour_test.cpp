/*
 * Checks traceContours, which reduces each black figure to its outline, and traceContour, one
 * boundary walk that leaves gray 128 marks ('+'). Hand-worked tables fix the expected results, and
 * further tests cover empty stores and extents larger or smaller than the store. The row-pointer
 * version is then compared with a plain reference built on checked accessors, over random
 * pictures, every 4x4 binary picture and each SIMD target.
 */
#include "ops/contour.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

using Rows = std::vector<std::string>;

// The extent is the whole picture.
Rows traced(const Rows& rows) {
    Cimg img;
    test::fill(img, test::picture(rows));
    traceContours(img, img.GetWidth(), img.GetHeight());
    return test::rowsOf(img);
}

struct ContourCase {
    std::string name;
    Rows before;
    Rows after;
};

// gtest prints just the case name when a case fails, instead of dumping its bytes.
void PrintTo(const ContourCase& c, std::ostream* os) {
    *os << c.name;
}

// '#' is black, '.' is white, '+' is a 128 mark and digits are other levels, as the case names use
// them.
const ContourCase kCases[] = {
    {"AllWhite", {"....", "....", "...."}, {"....", "....", "...."}},
    {"SinglePixel", {"...", ".#.", "..."}, {"...", ".#.", "..."}},
    {"AllBlackBecomesFrame",
     {"#####", "#####", "#####", "#####"},
     {"#####", "#...#", "#...#", "#####"}},
    {"AllBlackOneHigh", {"#####"}, {"#####"}},
    {"AllBlackOneWide", {"#", "#", "#"}, {"#", "#", "#"}},
    {"LineTwoThick",
     {".......", ".#####.", ".#####.", "......."},
     {".......", ".#####.", ".#####.", "......."}},
    {"FilledRectangle",
     {".......", ".#####.", ".#####.", ".#####.", ".#####.", "......."},
     {".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."}},
    {"RectangleInTopLeftCorner",
     {"####..", "####..", "####..", "####..", "......"},
     {"####..", "#..#..", "#..#..", "####..", "......"}},
    // The hole's outline is 8-connected, so the ring pixels that touch the
    // hole only at a corner are on no outline.
    {"RingAroundHole",
     {"..........", ".########.", ".########.", ".##....##.", ".##....##.", ".##....##.",
      ".########.", ".########.", ".........."},
     {"..........", ".########.", ".#.####.#.", ".##....##.", ".##....##.", ".##....##.",
      ".#.####.#.", ".########.", ".........."}},
    // The trace returns to its start from the lower pixel and ends; the scan
    // then skips the rest of the run.
    {"RunWithPixelBelowLeft",
     {"........", "..####..", ".#......", "........"},
     {"........", "..#.....", ".#......", "........"}},
    {"Caret",
     {".......", "...#...", "..#.#..", ".#...#.", "......."},
     {".......", "...#...", "..#.#..", ".#...#.", "......."}},
    // A mark already in the image starts a skip over the pixels behind it.
    {"PresetMarkSkipsFigure", {".......", ".+###..", "......."}, {".......", ".#.....", "......."}},
    {"PresetMarkOnOutlineEndsBlack",
     {".....", ".##+.", ".###.", "....."},
     {".....", ".###.", ".###.", "....."}},
    {"OtherLevelsNoTraceReachesStay", {".....", ".5.7.", "....."}, {".....", ".5.7.", "....."}},
    // A gray pixel starts no trace but lets the scan examine the pixel after
    // it; the trace takes the lower gray pixel and never reaches the other.
    {"OtherLevelsEndBlackWhereTraced",
     {"......", ".5#...", "...3..", "......"},
     {"......", ".5#...", "...#..", "......"}},
};

class ContourTable : public ::testing::TestWithParam<ContourCase> {};

TEST_P(ContourTable, GivesTheOutlines) {
    EXPECT_EQ(traced(GetParam().before), GetParam().after);
}

// Each case name becomes the test name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Figures, ContourTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Single traces, with the marks they leave.
struct TraceCase {
    std::string name;
    Rows before;
    // startDir is the direction the walk is taken to have arrived from, and (x, y) is the starting
    // pixel.
    int startDir, x, y;
    Rows after;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

// The expected rows keep the 128 marks, because a single trace does not repaint them black or turn
// the interior white.
const TraceCase kTraceCases[] = {
    {"IsolatedPixel", {"...", ".#.", "..."}, 0, 1, 1, {"...", ".+.", "..."}},
    {"CaretFirstTraceTakesTopAndLeftLeg",
     {".......", "...#...", "..#.#..", ".#...#.", "......."},
     0,
     3,
     1,
     {".......", "...+...", "..+.#..", ".+...#.", "......."}},
    {"CaretRightLeg",
     {".......", "...+...", "..+.#..", ".+...#.", "......."},
     0,
     4,
     2,
     {".......", "...+...", "..+.+..", ".+...+.", "......."}},
    {"RunWithPixelBelowLeft",
     {"........", "..####..", ".#......", "........"},
     0,
     2,
     1,
     {"........", "..+###..", ".+......", "........"}},
    // Entered going north, the search starts south-east and finds the run
    // before the pixel below-left.
    {"EnteredGoingNorth",
     {"........", "..####..", ".#......", "........"},
     2,
     2,
     1,
     {"........", "..++++..", ".#......", "........"}},
    {"DirectionTakenModuloEight",
     {"........", "..####..", ".#......", "........"},
     -6,
     2,
     1,
     {"........", "..++++..", ".#......", "........"}},
    {"StartOutsideExtentTracesNothing", {"##", "##"}, 0, -1, 0, {"##", "##"}},
};

class SingleTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(SingleTrace, MarksItsOutline) {
    const TraceCase& c = GetParam();
    Cimg img;
    test::fill(img, test::picture(c.before));
    traceContour(img, img.GetWidth(), img.GetHeight(), c.startDir, c.x, c.y);
    EXPECT_EQ(test::rowsOf(img), c.after);
}

INSTANTIATE_TEST_SUITE_P(Traces, SingleTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) { return info.param.name; });

// x = 2 lies inside the 3-wide store but outside the extent of width 2, so no trace may start
// there.
TEST(SingleTrace, StartInsideStoreButOutsideExtentTracesNothing) {
    Cimg img;
    test::fill(img, test::picture({"###", "###"}));
    traceContour(img, 2, 2, 0, 2, 0);
    EXPECT_EQ(test::rowsOf(img), (Rows{"###", "###"}));
}

TEST(Contours, EmptyStoreDoesNothing) {
    Cimg img;
    traceContours(img, 5, 5);
    traceContour(img, 5, 5, 0, 0, 0);
    // Neither call creates a bitmap, so the width stays 0.
    EXPECT_EQ(img.GetWidth(), 0u);
}

TEST(Contours, ExtentLargerThanStoreIsClippedToIt) {
    const Rows before{"######", "######", "######", "##..##", "######"};
    Cimg img;
    test::fill(img, test::picture(before));
    // An extent far larger than the 6x5 store must give the same result as tracing the whole
    // store.
    traceContours(img, 4000, 3000);
    EXPECT_EQ(test::rowsOf(img), traced(before));
}

TEST(Contours, ExtentSmallerThanStoreTouchesOnlyItsPart) {
    Cimg img;
    // The store is 6x5 but the extent is 5x4. The last column and the last row must come back
    // unchanged, including the '+' mark and the '5' there.
    test::fill(img, test::picture({"#####+", "######", "######", "#####.", "#+#5##"}));
    traceContours(img, 5, 4);
    // The expected rows are the outline of a 5x4 black block, with the untouched column 5 appended
    // to each row and the untouched row 4 added at the end.
    Rows expected = traced({"#####", "#####", "#####", "#####"});
    const Rows before{"#####+", "######", "######", "#####.", "#+#5##"};
    for (std::size_t y = 0; y < expected.size(); ++y)
        expected[y] += before[y][5];
    expected.push_back(before[4]);
    EXPECT_EQ(test::rowsOf(img), expected);
}

// The plain walk through the store's checked accessors, read the way the
// algorithm is told: the oracle for the row-pointer version.
void referenceTrace(Cimg& img, int w, int h, int sx, int sy) {
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    // The start pixel is marked before the walk, so returning to it ends the loop. An isolated
    // pixel finds no neighbour, never moves and ends at once.
    img.SetGray(sx, sy, 128);
    int x = sx;
    int y = sy;
    // The reference always starts with direction 0; it takes no start direction.
    int d = 0;
    do {
        // The search begins at (d + 5) mod 8, which is 5 when d = 0, and then tries all eight
        // directions in turn. The first pixel it accepts becomes the next step, and its direction
        // becomes the new d.
        const int s = (d + 5) % 8;
        for (int i = 0; i < 8; ++i) {
            const int k = (s + i) % 8;
            const int nx = x + TraceDirs[k].dx;
            const int ny = y + TraceDirs[k].dy;
            // Only white (255) pixels and pixels outside the extent are passed over, so 128 marks
            // and other levels can be stepped onto.
            if (!inside(nx, ny) || img.GetR(nx, ny) == 255)
                continue;
            x = nx;
            y = ny;
            img.SetGray(x, y, 128);
            d = k;
            break;
        }
    } while (x != sx || y != sy);
}

// The first pass starts a trace at every pixel that is still 0. Once a trace has run, its start
// pixel is 128, so the inner loop moves x on to the next white pixel of the row and the rest of
// the run is not traced again.
void referenceContours(Cimg& img, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (img.GetR(x, y) == 0)
                referenceTrace(img, w, h, x, y);
            if (img.GetR(x, y) == 128)
                while (img.GetR(x, y) != 255 && x < w)
                    ++x;
        }
    }
    // The second pass turns untraced black pixels white and 128 marks black, and leaves other
    // levels alone; a solid 4x5 block becomes a one-pixel frame.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (img.GetR(x, y) == 0)
                img.SetGray(x, y, 255);
            else if (img.GetR(x, y) == 128)
                img.SetGray(x, y, 0);
        }
    }
}

// Binary pictures with a sprinkle of marks and other levels, and an
// extent that is sometimes smaller than the picture.
void expectRandomPicturesMatch(unsigned seeds, int maxWidth, int maxHeight) {
    // Each seed has its own generator, so a failing seed can be run again on its own.
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        const int w = uniform(1, maxWidth);
        const int h = uniform(1, maxHeight);
        // Between 10 and 90 percent of pixels start black, in steps of 10.
        const int black = uniform(1, 9);
        // Odd seeds use only black and white. For even seeds, up to 3 of the 33 residues of the
        // roll replace the red byte, with a 128 mark one time in four and otherwise a level from 1
        // to 254.
        const int other = seed % 2 ? 0 : uniform(0, 3);
        Bitmap picture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int roll = uniform(0, 99);
                std::uint8_t r = roll < black * 10 ? 0 : 255;
                if (roll % 33 < other)
                    r = static_cast<std::uint8_t>(uniform(0, 3) == 0 ? 128 : uniform(1, 254));
                // The reference reads only the red byte, so the random green byte and the constant
                // blue byte must not change what the traced version does.
                test::setPixel(picture, x, y, r, static_cast<std::uint8_t>(uniform(0, 255)), 7);
            }
        }
        // On every fourth seed the extent shrinks, possibly to zero in either direction.
        const int ew = seed % 4 == 0 ? uniform(0, w) : w;
        const int eh = seed % 4 == 0 ? uniform(0, h) : h;
        ASSERT_TRUE(test::sameAsReference(
            picture, [&](Cimg& img) { traceContours(img, ew, eh); },
            [&](Cimg& img) { referenceContours(img, ew, eh); }))
            << "seed " << seed;
    }
}

TEST(ContoursRowAccess, MatchesCheckedAccessorsOnRandomPictures) {
    expectRandomPicturesMatch(300, 40, 40);
}

// Rows longer than every vector, of lengths that are not multiples of one,
// and single rows and columns, on each vector target.
TEST(ContoursRowAccess, MatchesCheckedAccessorsOnWidePicturesForEveryVectorWidth) {
    // Each target runs wide rows of up to 300 pixels, single columns and single rows.
    test::forEachSimdTarget([] {
        expectRandomPicturesMatch(40, 300, 12);
        expectRandomPicturesMatch(10, 1, 50);
        expectRandomPicturesMatch(10, 200, 1);
    });
}

TEST(ContoursRowAccess, MatchesCheckedAccessorsOnEveryFourByFourBinaryPicture) {
    // The 16 bits select the black pixels, so all 65536 pictures of 4x4 pixels are tried.
    for (unsigned bits = 0; bits < (1u << 16); ++bits) {
        ASSERT_TRUE(test::sameAsReference(
            test::blackWhereBitsSet(bits, 4, 4), [](Cimg& img) { traceContours(img, 4, 4); },
            [](Cimg& img) { referenceContours(img, 4, 4); }))
            << bits;
    }
}

} // namespace
} // namespace vistrel
