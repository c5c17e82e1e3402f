#pragma once

#include <array>
#include <cstdint>

#include "image/cimg.h"
#include "neighbours.h"

namespace vistrel {

inline constexpr std::array<Offset, 8> TraceDirs = kEightNeighbours;

// Reduces the black figures of a binary image to their outlines, reading
// only the red byte (0 figure, 255 background; 128 is the trace's own mark
// and is left nowhere). Raster scan; each unmarked black pixel that the
// scan examines starts an 8-connected trace that ends at its first return
// to the start. Positions outside the image are never part of a figure.
// The walk covers width x height clipped to the store, so it always ends.
void traceContours(Cimg& img, std::uint32_t width, std::uint32_t height);

// One trace from (x, y), entered in direction startDir (taken modulo 8);
// marks every pixel it visits with 128. A start outside the clipped
// extent could never be returned to, so it traces nothing.
void traceContour(Cimg& img, std::uint32_t width, std::uint32_t height, int startDir, int x, int y);

} // namespace vistrel
