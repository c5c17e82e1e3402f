#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/bitmap.h"
#include "image/two_threads.h"

namespace vistrel {

// The figures of a binary picture (binary::isBinary) and their measures.
// A figure is an 8-connected set of black pixels; white is taken
// 4-connected, and the outside of the picture is white. Coordinates are in
// pixels, x to the right and y down, (0, 0) the centre of the top-left
// pixel. The measures agree with scikit-image 0.19's
// measure.label(black, connectivity=2) and regionprops:
struct Figure {
    // 1, 2, ... in raster order of each figure's first pixel (top row
    // first, left to right); regionprops' label.
    std::uint32_t id = 0;
    // Its pixels; area.
    std::uint64_t area = 0;
    // The smallest rectangle holding it: its first column and row, and how
    // many columns and rows it spans; bbox.
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The mean x and y of its pixels; centroid (as (cy, cx)).
    double cx = 0;
    double cy = 0;
    // The white regions it encloses taken by itself, other figures inside
    // them counting as white: 1 - euler_number.
    std::uint32_t holes = 0;
    // perimeter: measure.perimeter(image, 4) of the figure alone. Its
    // border pixels are those with a 4-neighbour outside it; each border
    // pixel counts by how many of its 4-neighbours (n4) and diagonal
    // neighbours (nd) are border pixels too: 1 where n4 is 2 or 3 and nd at
    // most 2, sqrt(2) where (n4, nd) is (0, 2) or (1, 3), (1 + sqrt(2)) / 2
    // where it is (1, 1) or (1, 2), and 0 otherwise (a lone pixel is 0).
    double perimeter = 0;

    bool operator==(const Figure&) const = default;
};

struct FigureOptions {
    // Figures of fewer pixels are left out of the table.
    std::uint64_t minArea = 0;
    // Figures with a pixel in the first or last row or column are left out.
    bool excludeEdges = false;
};

// The figures of picture in id order, those the options leave out missing
// from the list but keeping their place in the numbering; nothing, when the
// picture is not binary. The picture is only read. With Cores::All, a large
// picture is labelled in bands of rows on every core, joined at the seams;
// the table is the same for any number of threads. Besides the picture and
// the table, it takes a few rows of bits and a tally for each run of black
// that touches none in the row above.
std::optional<std::vector<Figure>>
measureFigures(const Bitmap& picture, const FigureOptions& options = {}, Cores cores = Cores::One);

// The same on exactly `threads` bands (at least one), whatever the
// picture's size: for the tests, which hold the seams to the one-band table.
std::optional<std::vector<Figure>> measureFiguresInBands(const Bitmap& picture,
                                                         const FigureOptions& options, int threads);

} // namespace vistrel
