#pragma once

#include <array>
#include <cstdint>

#include "image/cimg.h"
#include "image/thread_team.h"
#include "image/two_threads.h"
#include "neighbours.h"

namespace vistrel {

inline constexpr std::array<Offset, 8> NeighbourOffsets = kEightNeighbours;

// Hilditch's sequential thinning of the black figures of a binary image
// (red byte 0 figure, 255 background; 128 marks a pixel to delete within a
// pass). Passes scan in raster order and mark at once, so later pixels of
// a pass see earlier marks; marked pixels turn white at the end of each
// pass; the passes stop after the first that marks nothing. The outside
// of the image is never white for the border test, but it is background
// for the connectivity number, so figures on the edge thin to lines along
// it. The walk covers width x height clipped to the store, so the passes
// always end.
class Thinning {
public:
    Thinning(Cimg& img, std::uint32_t width, std::uint32_t height);

    // Runs passes until the image is stable; returns the number of passes,
    // the last one included. Works on a compact copy, 64 pixels at a time,
    // and looks again only at pixels next to a change; its extra memory (a quarter of a byte a
    // pixel on a 6000-pixel row, half a byte at 128 pixels, more when the image holds levels other
    // than black and white) stays with the thread for the next call, until
    // releaseKeptPixelMemory(). Throws std::bad_alloc, the image unchanged, when that memory is not
    // there. With more than one thread, the rows go in bands of about rowsPerBand (2 or more), each
    // running a pass once the band above has run it; the result and the count are the same for any
    // number of threads and any height of band. A team, when given, lends its threads instead of
    // new ones (for many small pictures); it must have room for `threads`.
    int run(int threads = 1, int rowsPerBand = 64, ThreadTeam* team = nullptr);

    // The six conditions, in the order a pass evaluates them for each pixel
    // (a pixel meeting all six is marked at once). A pixel outside the
    // walked extent is never black.
    bool isBlack(int x, int y) const;
    bool isBorder(int x, int y) const;
    bool isNotEndPoint(int x, int y) const;
    bool hasUnmarkedNeighbour(int x, int y) const;
    bool keepsConnectivity(int x, int y) const;
    bool keepsWidthTwoLines(int x, int y); // toggles marked neighbours, restores them

    // 8-connectivity number, 0 .. 4, marked pixels counted as figure.
    int connectivityNumber(int x, int y) const;
    void deleteMarked();

    // The walked extent: the requested size clipped to the store.
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

private:
    bool inside(int x, int y) const noexcept {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    std::uint8_t red(int x, int y) const {
        return img_.GetR(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }

    Cimg& img_;
    int width_;
    int height_;
};

// Thins width x height of img on the threads cores allows, when the extent
// is large enough to pay for starting them; returns the number of passes.
int thin(Cimg& img, std::uint32_t width, std::uint32_t height, Cores cores);

} // namespace vistrel
