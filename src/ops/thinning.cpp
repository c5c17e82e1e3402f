#include "thinning.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <vector>

namespace vistrel {

namespace {

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kMark = 128;
constexpr std::uint8_t kWhite = 255;

constexpr unsigned kEdgeNeighbours = 0x55; // bits 0, 2, 4, 6

// The connectivity number of a neighbourhood whose background neighbours
// are the set bits of w (bit k for neighbour k).
constexpr int connectivityOf(unsigned w) {
    int sum = 0;
    for (int k = 0; k < 8; k += 2) {
        const int a = (w >> k) & 1;
        const int b = (w >> (k + 1)) & 1;
        const int c = (w >> ((k + 2) & 7)) & 1;
        sum += a - a * b * c;
    }
    return sum;
}

constexpr std::array<std::uint8_t, 256> kConnectivity = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned w = 0; w < 256; ++w)
        table[w] = static_cast<std::uint8_t>(connectivityOf(w));
    return table;
}();

// The eight neighbours of a pixel as bit sets. Background is what the
// connectivity number takes for white: white pixels and the outside.
struct Neighbourhood {
    unsigned black = 0;
    unsigned marked = 0;
    unsigned white = 0;
    unsigned background = 0;

    void add(unsigned k, std::uint8_t v) {
        black |= unsigned{v == kBlack} << k;
        marked |= unsigned{v == kMark} << k;
        white |= unsigned{v == kWhite} << k;
    }
};

// A candidate's position, y in the high half, so that sorted keys are in
// raster order.
using Key = std::uint64_t;

Key keyOf(int x, int y) {
    return (Key{static_cast<std::uint32_t>(y)} << 32) | static_cast<std::uint32_t>(x);
}
int xOf(Key key) {
    return static_cast<int>(key & 0xffffffffu);
}
int yOf(Key key) {
    return static_cast<int>(key >> 32);
}

// The passes, evaluated only on the pixels that can pass the border test.
// Within a pass pixels change only from black to marked (condition 6 puts
// marks back as it found them), so whether a pixel is black and has a
// white edge neighbour is fixed at the start of the pass; the border
// pixels, taken in raster order, see exactly the marks a full scan would
// show them. Between passes a pixel can only join them through a deleted
// edge neighbour.
class FastThinning {
public:
    FastThinning(Bitmap& bitmap, int width, int height)
        : bitmap_(bitmap), width_(width), height_(height) {}

    int run() {
        std::vector<Key> candidates;
        std::vector<Key> deleted;
        std::vector<Key> fresh;
        std::vector<Key> merged;
        collectBorderPixels(candidates);
        for (int passes = 1;; ++passes) {
            deleted.clear();
            for (Key key : candidates) {
                const int x = xOf(key);
                const int y = yOf(key);
                if (deletable(x, y)) {
                    set(x, y, kMark);
                    deleted.push_back(key);
                }
            }
            if (passes == 1) {
                // Marks that were in the image before the first pass go too.
                whitenAllMarks();
            } else {
                for (Key key : deleted)
                    set(xOf(key), yOf(key), kWhite);
            }
            if (deleted.empty())
                return passes;

            if (passes == 1) {
                collectBorderPixels(candidates);
                continue;
            }
            std::erase_if(candidates,
                          [this](Key key) { return red(xOf(key), yOf(key)) != kBlack; });
            fresh.clear();
            for (Key key : deleted)
                addBlackEdgeNeighbours(xOf(key), yOf(key), fresh);
            std::sort(fresh.begin(), fresh.end());
            fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
            merged.clear();
            std::set_union(candidates.begin(), candidates.end(), fresh.begin(), fresh.end(),
                           std::back_inserter(merged));
            candidates.swap(merged);
        }
    }

private:
    std::uint8_t* at(int x, int y) {
        return bitmap_.row(static_cast<std::uint32_t>(y)) + std::size_t(x) * 3;
    }
    std::uint8_t red(int x, int y) { return at(x, y)[2]; }
    void set(int x, int y, std::uint8_t v) {
        std::uint8_t* p = at(x, y);
        p[0] = v;
        p[1] = v;
        p[2] = v;
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    bool isBorderBlack(int x, int y) {
        if (red(x, y) != kBlack)
            return false;
        return (x + 1 < width_ && red(x + 1, y) == kWhite) || (y > 0 && red(x, y - 1) == kWhite) ||
               (x > 0 && red(x - 1, y) == kWhite) || (y + 1 < height_ && red(x, y + 1) == kWhite);
    }

    void collectBorderPixels(std::vector<Key>& out) {
        out.clear();
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (isBorderBlack(x, y))
                    out.push_back(keyOf(x, y));
    }

    void addBlackEdgeNeighbours(int x, int y, std::vector<Key>& out) {
        for (int k = 0; k < 8; k += 2) {
            const int nx = x + NeighbourOffsets[k].dx;
            const int ny = y + NeighbourOffsets[k].dy;
            if (inside(nx, ny) && red(nx, ny) == kBlack)
                out.push_back(keyOf(nx, ny));
        }
    }

    void whitenAllMarks() {
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* p = at(0, y);
            for (int x = 0; x < width_; ++x, p += 3)
                if (p[2] == kMark)
                    p[0] = p[1] = p[2] = kWhite;
        }
    }

    Neighbourhood neighbourhood(int x, int y) {
        Neighbourhood n;
        if (x > 0 && y > 0 && x + 1 < width_ && y + 1 < height_) {
            const std::uint8_t* up = at(x, y - 1) + 2;
            const std::uint8_t* mid = at(x, y) + 2;
            const std::uint8_t* down = at(x, y + 1) + 2;
            n.add(0, mid[3]);
            n.add(1, up[3]);
            n.add(2, up[0]);
            n.add(3, up[-3]);
            n.add(4, mid[-3]);
            n.add(5, down[-3]);
            n.add(6, down[0]);
            n.add(7, down[3]);
        } else {
            for (unsigned k = 0; k < 8; ++k) {
                const int nx = x + NeighbourOffsets[k].dx;
                const int ny = y + NeighbourOffsets[k].dy;
                if (inside(nx, ny))
                    n.add(k, red(nx, ny));
                else
                    n.background |= 1u << k;
            }
        }
        n.background |= n.white;
        return n;
    }

    // The six conditions of a pass on bit sets; same answers, same order.
    bool deletable(int x, int y) {
        if (red(x, y) != kBlack)
            return false;
        const Neighbourhood n = neighbourhood(x, y);
        if ((n.white & kEdgeNeighbours) == 0)
            return false;
        if (std::popcount(n.black | n.marked) < 2)
            return false;
        if (n.black == 0)
            return false;
        if (kConnectivity[n.background] != 1)
            return false;
        for (unsigned m = n.marked; m != 0; m &= m - 1)
            if (kConnectivity[n.background | (m & (~m + 1))] != 1)
                return false;
        return true;
    }

    Bitmap& bitmap_;
    int width_;
    int height_;
};

} // namespace

Thinning::Thinning(Cimg& img, std::uint32_t width, std::uint32_t height)
    : img_(img), width_(static_cast<int>(std::min(width, img.GetWidth()))),
      height_(static_cast<int>(std::min(height, img.GetHeight()))) {}

int Thinning::run() {
    if (width_ == 0 || height_ == 0)
        return 1;
    return FastThinning(*img_.bitmap(), width_, height_).run();
}

int Thinning::runReference() {
    int passes = 1;
    while (pass())
        ++passes;
    return passes;
}

bool Thinning::pass() {
    bool marked = false;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (isBlack(x, y) && isBorder(x, y) && isNotEndPoint(x, y) &&
                hasUnmarkedNeighbour(x, y) && keepsConnectivity(x, y) && keepsWidthTwoLines(x, y)) {
                img_.SetGray(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kMark);
                marked = true;
            }
        }
    }
    deleteMarked();
    return marked;
}

bool Thinning::isBlack(int x, int y) const {
    return inside(x, y) && red(x, y) == kBlack;
}

bool Thinning::isBorder(int x, int y) const {
    for (int k = 0; k < 8; k += 2) {
        const int nx = x + NeighbourOffsets[k].dx;
        const int ny = y + NeighbourOffsets[k].dy;
        if (inside(nx, ny) && red(nx, ny) == kWhite)
            return true;
    }
    return false;
}

bool Thinning::isNotEndPoint(int x, int y) const {
    int figure = 0;
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (inside(nx, ny) && (red(nx, ny) == kBlack || red(nx, ny) == kMark))
            ++figure;
    }
    return figure >= 2;
}

bool Thinning::hasUnmarkedNeighbour(int x, int y) const {
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (inside(nx, ny) && red(nx, ny) == kBlack)
            return true;
    }
    return false;
}

bool Thinning::keepsConnectivity(int x, int y) const {
    return connectivityNumber(x, y) == 1;
}

bool Thinning::keepsWidthTwoLines(int x, int y) {
    for (const Offset& o : NeighbourOffsets) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        if (!inside(nx, ny) || red(nx, ny) != kMark)
            continue;
        const auto ux = static_cast<std::uint32_t>(nx);
        const auto uy = static_cast<std::uint32_t>(ny);
        img_.SetGray(ux, uy, kWhite);
        const int number = connectivityNumber(x, y);
        img_.SetGray(ux, uy, kMark);
        if (number != 1)
            return false;
    }
    return true;
}

int Thinning::connectivityNumber(int x, int y) const {
    std::array<int, 8> w{};
    for (int k = 0; k < 8; ++k) {
        const int nx = x + NeighbourOffsets[k].dx;
        const int ny = y + NeighbourOffsets[k].dy;
        // The outside counts as background here. Counted as figure, it would
        // make every edge pixel of a figure along the image edge a joint, and
        // such a figure would fall apart into its corner pixels instead of
        // thinning to a line along the edge.
        w[k] = !inside(nx, ny) || red(nx, ny) == kWhite ? 1 : 0;
    }
    int sum = 0;
    for (int k = 0; k < 8; k += 2)
        sum += w[k] - w[k] * w[k + 1] * w[(k + 2) % 8];
    return sum;
}

void Thinning::deleteMarked() {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (red(x, y) == kMark)
                img_.SetGray(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kWhite);
}

} // namespace vistrel
