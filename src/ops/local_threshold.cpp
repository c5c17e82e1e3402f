#include "local_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vistrel {

namespace {

// Index i mirrored into [0, n), the edge not repeated, as often as a window
// wider than the image needs.
std::int64_t mirrored(std::int64_t i, std::int64_t n) {
    if (n == 1)
        return 0;
    const std::int64_t period = 2 * (n - 1);
    std::int64_t m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - m;
}

// Rows [first, last) of the result, from running column sums over the
// window's rows and prefix sums along each row. The blue bytes of the
// window's rows are kept aside, so that writing a finished row in place
// cannot disturb the rows below it: each row is read once, before any row
// at or below it is written.
class Windows {
public:
    // Takes all its memory.
    Windows(std::int64_t width, std::int64_t height, const LocalThreshold& params)
        : params_(params), width_(width), height_(height), radius_(params.window / 2),
          ringRows_(std::min<std::int64_t>(height_, params.window + 1)),
          ring_(static_cast<std::size_t>(ringRows_ * width_)),
          sums_(static_cast<std::size_t>(width_)), squares_(static_cast<std::size_t>(width_)),
          prefix_(static_cast<std::size_t>(width_ + 2 * radius_ + 1)),
          prefixSquares_(prefix_.size()),
          columnOf_(static_cast<std::size_t>(width_ + 2 * radius_)) {
        for (std::int64_t i = 0; i < width_ + 2 * radius_; ++i)
            columnOf_[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>(mirrored(i - radius_, width_));
    }

    void run(const PixelsChange& change, std::int64_t first, std::int64_t last) {
        change_ = &change;
        loaded_ = std::max<std::int64_t>(0, first - radius_) - 1;
        // The column sums of the first row's window.
        for (std::int64_t i = -radius_; i <= radius_; ++i)
            add(mirrored(first + i, height_), 1);
        for (std::int64_t y = first; y < last; ++y) {
            writeRow(y);
            if (y + 1 < last) {
                add(mirrored(y + radius_ + 1, height_), 1);
                add(mirrored(y - radius_, height_), -1);
            }
        }
    }

private:
    // The blue bytes of row y, read from the image the first time.
    const std::uint8_t* blue(std::int64_t y) {
        while (loaded_ < y) {
            ++loaded_;
            std::uint8_t* out = slot(loaded_);
            const std::uint8_t* in = change_->from(static_cast<std::uint32_t>(loaded_));
            for (std::int64_t x = 0; x < width_; ++x)
                out[x] = in[3 * x];
        }
        return slot(y);
    }

    std::uint8_t* slot(std::int64_t y) { return ring_.data() + (y % ringRows_) * width_; }

    void add(std::int64_t y, std::int32_t sign) {
        const std::uint8_t* row = blue(y);
        for (std::int64_t x = 0; x < width_; ++x) {
            const std::int32_t v = row[x];
            sums_[static_cast<std::size_t>(x)] += sign * v;
            squares_[static_cast<std::size_t>(x)] += sign * v * v;
        }
    }

    void writeRow(std::int64_t y) {
        std::int64_t s = 0;
        std::int64_t q = 0;
        prefix_[0] = 0;
        prefixSquares_[0] = 0;
        for (std::size_t i = 0; i < columnOf_.size(); ++i) {
            s += sums_[columnOf_[i]];
            q += squares_[columnOf_[i]];
            prefix_[i + 1] = s;
            prefixSquares_[i + 1] = q;
        }
        const std::uint8_t* row = blue(y);
        std::uint8_t* out = change_->to.row(static_cast<std::uint32_t>(y));
        const double n = static_cast<double>(params_.window) * params_.window;
        const std::size_t w = static_cast<std::size_t>(params_.window);
        const double k = params_.k;
        for (std::int64_t x = 0; x < width_; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const double m = static_cast<double>(prefix_[i + w] - prefix_[i]) / n;
            const double g2 = static_cast<double>(prefixSquares_[i + w] - prefixSquares_[i]) / n;
            const double sd = std::sqrt(std::max(g2 - m * m, 0.0));
            const double t = params_.method == LocalMethod::Sauvola
                                 ? m * (1 + k * ((sd / 127.5) - 1))
                                 : m - k * sd;
            const std::uint8_t v = static_cast<double>(row[x]) > t ? 255 : 0;
            out[3 * x] = v;
            out[3 * x + 1] = v;
            out[3 * x + 2] = v;
        }
    }

    const PixelsChange* change_ = nullptr;
    LocalThreshold params_;
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t radius_;
    std::int64_t ringRows_;
    std::vector<std::uint8_t> ring_;
    std::vector<std::int32_t> sums_;
    std::vector<std::int32_t> squares_;
    std::vector<std::int64_t> prefix_;
    std::vector<std::int64_t> prefixSquares_;
    std::vector<std::uint32_t> columnOf_; // padded column -> image column
    std::int64_t loaded_ = -1;            // the last row read into the ring
};

} // namespace

void localThreshold(Cimg& img, const LocalThreshold& params, Cores cores) {
    const std::int64_t width = img.GetWidth();
    const std::int64_t height = img.GetHeight();
    if (width == 0 || height == 0)
        return;
    Windows upper(width, height, params);
    Windows lower(width, height, params);
    // Pixels someone else holds are read where they are, the result going
    // to new memory, and the halves can run at once; in place, the lower
    // half's window would reach rows the upper half has written.
    const PixelsChange change = img.rowsToReplace();
    const bool halves = !change.inPlace() && cores == Cores::All &&
                        std::size_t(width) * std::size_t(height) >= kTwoThreadsFrom;
    if (!halves) {
        upper.run(change, 0, height);
        return;
    }
    onTwoThreads(2, true, cores, [&](std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part) {
            if (part == 0)
                upper.run(change, 0, height / 2);
            else
                lower.run(change, height / 2, height);
        }
    });
}

} // namespace vistrel
