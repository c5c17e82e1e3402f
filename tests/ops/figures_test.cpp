/*
 * Checks measureFigures and measureFiguresInBands. Both label the black figures of a binary
 * picture and report each figure's id, area, bounding box, centre, holes and perimeter, and they
 * refuse a picture that is not binary by returning an empty optional. Hand-worked tables fix the
 * numbers, and options are checked to filter figures while keeping their ids. Random pictures on
 * each SIMD target must match a plain reference, and any split into bands must give the same table
 * as one band.
 */
#include "ops/figures.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/references.h"
#include "support/pictures.h"
#include "support/simd_targets.h"

namespace vistrel {
namespace {

const double kRoot2 = std::sqrt(2.0);

// A refused picture fails the test and yields an empty list, so the comparison that follows
// reports it as well.
std::vector<Figure> figuresOf(const Bitmap& picture, const FigureOptions& options = {}) {
    const std::optional<std::vector<Figure>> figures = measureFigures(picture, options);
    EXPECT_TRUE(figures.has_value());
    return figures.value_or(std::vector<Figure>{});
}

std::string described(const Figure& f) {
    return "id " + std::to_string(f.id) + " area " + std::to_string(f.area) + " box " +
           std::to_string(f.left) + "," + std::to_string(f.top) + " " + std::to_string(f.width) +
           "x" + std::to_string(f.height) + " centre " + std::to_string(f.cx) + "," +
           std::to_string(f.cy) + " holes " + std::to_string(f.holes) + " perimeter " +
           std::to_string(f.perimeter);
}

// Integer fields must match exactly, and the centre and perimeter must match within 1e-9. The
// first figure that differs is reported.
testing::AssertionResult sameFigures(const std::vector<Figure>& found,
                                     const std::vector<Figure>& expected) {
    if (found.size() != expected.size())
        return testing::AssertionFailure()
               << found.size() << " figures, expected " << expected.size();
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Figure& f = found[i];
        const Figure& e = expected[i];
        if (f.id != e.id || f.area != e.area || f.left != e.left || f.top != e.top ||
            f.width != e.width || f.height != e.height || f.holes != e.holes ||
            std::abs(f.cx - e.cx) > 1e-9 || std::abs(f.cy - e.cy) > 1e-9 ||
            std::abs(f.perimeter - e.perimeter) > 1e-9)
            return testing::AssertionFailure()
                   << "figure " << i << ": " << described(f) << ", expected " << described(e);
    }
    return testing::AssertionSuccess();
}

// Black with the given share of pixels, the same for the same seed.
Bitmap randomBinary(std::uint32_t width, std::uint32_t height, std::uint32_t seed, double black) {
    // Each pixel is black with probability black, drawn in row order, so the same seed always
    // gives the same picture.
    std::mt19937 random(seed);
    std::bernoulli_distribution isBlack(black);
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t level = isBlack(random) ? 0 : 255;
            std::uint8_t* p = bitmap.row(y) + 3 * x;
            p[0] = p[1] = p[2] = level;
        }
    }
    return bitmap;
}

TEST(FigureTable, MeasuresAsWorkedByHand) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<Figure> figures;
    };
    // The figure values read as id, area, left, top, width, height, cx, cy, holes and perimeter,
    // as the worked cases bear out. For example, the ring has area 8, a 3x3 box at (1, 1), its
    // centre at (2, 2), one hole and a perimeter of 8.
    const Case cases[] = {
        {"a single pixel", {"...", ".#.", "..."}, {{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}}},
        {"a diagonal chain: the middle pixel weighs sqrt(2), the ends nothing",
         {"#...", ".#..", "..#.", "...."},
         {{1, 3, 0, 0, 3, 3, 1, 1, 0, kRoot2}}},
        {"a ring with one hole",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         {{1, 8, 1, 1, 3, 3, 2, 2, 1, 8}}},
        {"a figure inside another's hole, which still counts",
         {".......", ".#####.", ".#...#.", ".#.#.#.", ".#...#.", ".#####.", "......."},
         {{1, 16, 1, 1, 5, 5, 3, 3, 1, 16}, {2, 1, 3, 3, 1, 1, 3, 3, 0, 0}}},
        {"figures touching each edge, numbered by their first pixels",
         {".#.....", ".....##", "#..#...", ".......", "....#.."},
         {{1, 1, 1, 0, 1, 1, 1, 0, 0, 0},
          {2, 2, 5, 1, 2, 1, 5.5, 1, 0, 0},
          {3, 1, 0, 2, 1, 1, 0, 2, 0, 0},
          {4, 1, 3, 2, 1, 1, 3, 2, 0, 0},
          {5, 1, 4, 4, 1, 1, 4, 4, 0, 0}}},
        {"two squares meeting at a corner: one figure, no hole",
         {"##..", "##..", "..##", "..##"},
         {{1, 8, 0, 0, 4, 4, 1.5, 1.5, 0, 8}}},
        {"a diamond of diagonal steps encloses its 4-connected centre",
         {".#.", "#.#", ".#."},
         {{1, 4, 0, 0, 3, 3, 1, 1, 1, 4 * kRoot2}}},
        {"a solid block: its centre is no border pixel",
         {"###", "###", "###"},
         {{1, 9, 0, 0, 3, 3, 1, 1, 0, 8}}},
        {"no black at all", {"....", "...."}, {}},
    };
    // The edge case numbers its figures in row-scan order of their first pixels: (1,0), the pair
    // at (5,1) and (6,1) with centre x 5.5, then (0,2), (3,2) and (4,4).
    for (const Case& c : cases)
        EXPECT_TRUE(sameFigures(figuresOf(test::picture(c.rows)), c.figures)) << c.what;
}

// The results fit a first option that sets a minimum area, so only figure 2 (area 2) passes at 2
// and every figure passes at 1. They fit a second option that drops figures touching the border,
// so only figure 4 at (3,2) is left.
TEST(FigureTable, FiguresLeftOutKeepTheirPlaceInTheNumbering) {
    const Bitmap picture = test::picture({".#.....", ".....##", "#..#...", ".......", "....#.."});
    const auto idsOf = [&](FigureOptions options) {
        std::vector<std::uint32_t> ids;
        for (const Figure& figure : figuresOf(picture, options))
            ids.push_back(figure.id);
        return ids;
    };
    EXPECT_EQ(idsOf({}), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(idsOf({2, false}), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(idsOf({0, true}), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(idsOf({2, true}), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(idsOf({1, false}), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST(FigureTable, APictureNotBinaryIsRefused) {
    struct Case {
        const char* what;
        std::uint32_t x, y;
        std::uint8_t b, g, r;
    };
    // 70 columns: the first pixels go through whole vectors, the last one
    // by one.
    const Case cases[] = {
        {"a gray pixel", 3, 1, 100, 100, 100},
        {"a mark left by tracing", 40, 0, 128, 128, 128},
        {"black blue under white red", 69, 2, 0, 0, 255},
        {"white blue over black green", 0, 2, 255, 0, 255},
    };
    // Each case takes a fresh random binary picture and makes one pixel non-binary; both the
    // single call and the banded call must refuse it.
    test::forEachSimdTarget([&] {
        for (const Case& c : cases) {
            Bitmap picture = randomBinary(70, 3, 1, 0.5);
            test::setPixel(picture, c.x, c.y, c.r, c.g, c.b);
            EXPECT_FALSE(measureFigures(picture).has_value()) << c.what;
            EXPECT_FALSE(measureFiguresInBands(picture, {}, 3).has_value()) << c.what;
        }
    });
    // A picture with no pixels is accepted, and its table is empty.
    EXPECT_TRUE(measureFigures(Bitmap{}).has_value());
}

TEST(FigureTable, AgreeWithThePlainReferenceOnRandomPictures) {
    struct Size {
        std::uint32_t width, height;
    };
    // Widths around the 64-pixel words and the vectors' lanes.
    const Size sizes[] = {{1, 1}, {1, 40}, {40, 1}, {63, 17}, {64, 9}, {65, 12}, {130, 31}};
    test::forEachSimdTarget([&] {
        std::uint32_t seed = 0;
        for (const Size size : sizes) {
            // The shares of black run from sparse pictures to mostly black ones, giving holes,
            // merged figures and long perimeters.
            for (const double black : {0.3, 0.5, 0.62, 0.8}) {
                const Bitmap picture = randomBinary(size.width, size.height, ++seed, black);
                EXPECT_TRUE(sameFigures(figuresOf(picture), test::measureFiguresReference(picture)))
                    << size.width << " x " << size.height << ", seed " << seed;
            }
        }
    });
}

TEST(FigureTable, BandsJoinedAtTheSeamsGiveTheOneBandTable) {
    std::uint32_t seed = 100;
    for (const std::uint32_t height : {2u, 7u, 40u}) {
        for (const double black : {0.4, 0.6, 0.75}) {
            const Bitmap picture = randomBinary(97, height, ++seed, black);
            const std::optional<std::vector<Figure>> one = measureFiguresInBands(picture, {}, 1);
            ASSERT_TRUE(one.has_value());
            // Seven bands on two rows means more bands than rows, and the joined tables must still
            // equal the one-band table exactly.
            for (const int bands : {2, 3, 7}) {
                EXPECT_EQ(measureFiguresInBands(picture, {}, bands), one)
                    << height << " rows, seed " << seed << ", " << bands << " bands";
            }
        }
    }
    // Holes and rings that cross every seam.
    const Bitmap rings =
        test::picture({".........", ".#######.", ".#.....#.", ".#.###.#.", ".#.#.#.#.", ".#.###.#.",
                       ".#.....#.", ".#######.", "........."});
    // Nine bands on nine rows puts every row in a band of its own, so every seam cuts the rings
    // and the hole between them.
    EXPECT_EQ(measureFiguresInBands(rings, {}, 9), measureFiguresInBands(rings, {}, 1));
    EXPECT_TRUE(
        sameFigures(*measureFiguresInBands(rings, {}, 4), test::measureFiguresReference(rings)));
}

} // namespace
} // namespace vistrel
