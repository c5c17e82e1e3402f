#pragma once

#include <array>

namespace vistrel {

struct Offset {
    int dx;
    int dy;
};

// The eight neighbours, numbered counter-clockwise on screen from east
// (y grows downward): E, NE, N, NW, W, SW, S, SE. Even numbers are the four
// edge neighbours; (d + 4) % 8 points back against d.
inline constexpr std::array<Offset, 8> kEightNeighbours{{
    {1, 0},
    {1, -1},
    {0, -1},
    {-1, -1},
    {-1, 0},
    {-1, 1},
    {0, 1},
    {1, 1},
}};

} // namespace vistrel
