#include "local_threshold.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "detail/pixel_kernels.h"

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

// Rows of the result from running column sums over the window's rows and
// prefix sums along each row. The blue bytes of the
// window's rows are kept aside, so that writing a finished row in place
// cannot disturb the rows below it: each row is read once, before any row
// at or below it is written.
class Windows {
public:
    // Takes all its memory.
    Windows(std::int64_t width, std::int64_t height, const LocalThreshold& params)
        : params_(params), width_(width), height_(height), radius_(params.window / 2),
          ringRows_(std::min<std::int64_t>(height_, params.window + 1)),
          ring_(static_cast<std::size_t>(ringRows_ * width_) + detail::kLocalThresholdPadding),
          sums_(static_cast<std::size_t>(width_)), squares_(static_cast<std::size_t>(width_)),
          prefix_(static_cast<std::size_t>(width_ + 2 * radius_ + 1) +
                  detail::kLocalThresholdPadding),
          prefixSquares_(prefix_.size()),
          levels_(static_cast<std::size_t>(width_) + detail::kLocalThresholdPadding),
          columnOf_(static_cast<std::size_t>(width_ + 2 * radius_)) {
        for (std::int64_t i = 0; i < width_ + 2 * radius_; ++i)
            columnOf_[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>(mirrored(i - radius_, width_));
    }

    // Rows [first, last) of the result. Rows of the seam, from seamFirst on,
    // are read from there: the blue bytes as they were before any thread
    // wrote a row.
    void run(const PixelsChange& change, std::int64_t first, std::int64_t last,
             const std::vector<std::uint8_t>* seam = nullptr, std::int64_t seamFirst = 0) {
        change_ = &change;
        seam_ = seam;
        seamFirst_ = seamFirst;
        loaded_ = std::max<std::int64_t>(0, first - radius_) - 1;
        // The column sums of the first row's window.
        for (std::int64_t i = -radius_; i <= radius_; ++i)
            add(mirrored(first + i, height_));
        for (std::int64_t y = first; y < last; ++y) {
            writeRow(y);
            if (y + 1 < last)
                slide(mirrored(y + radius_ + 1, height_), mirrored(y - radius_, height_));
        }
    }

private:
    // The blue bytes of row y, read from the image the first time.
    const std::uint8_t* blue(std::int64_t y) {
        while (loaded_ < y) {
            ++loaded_;
            std::uint8_t* out = slot(loaded_);
            const std::int64_t seamRow = loaded_ - seamFirst_;
            if (seam_ != nullptr && seamRow >= 0 &&
                (seamRow + 1) * width_ <= static_cast<std::int64_t>(seam_->size())) {
                std::memcpy(out, seam_->data() + seamRow * width_,
                            static_cast<std::size_t>(width_));
                continue;
            }
            detail::blueOfRow(change_->from(static_cast<std::uint32_t>(loaded_)), out,
                              static_cast<std::size_t>(width_));
        }
        return slot(y);
    }

    std::uint8_t* slot(std::int64_t y) { return ring_.data() + (y % ringRows_) * width_; }

    // Row y comes into the column sums.
    void add(std::int64_t y) {
        const std::uint8_t* row = blue(y);
        std::int32_t* sums = sums_.data();
        std::int32_t* squares = squares_.data();
        const std::int64_t width = width_;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int32_t v = row[x];
            sums[x] += v;
            squares[x] += v * v;
        }
    }

    // Row in comes into the column sums and row out leaves them.
    void slide(std::int64_t in, std::int64_t out) {
        const std::uint8_t* entering = blue(in);
        const std::uint8_t* leaving = blue(out);
        std::int32_t* sums = sums_.data();
        std::int32_t* squares = squares_.data();
        const std::int64_t width = width_;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int32_t a = entering[x];
            const std::int32_t b = leaving[x];
            sums[x] += a - b;
            squares[x] += a * a - b * b;
        }
    }

    void writeRow(std::int64_t y) {
        // Prefix sums along the padded row, as doubles: integers below 2^53,
        // so the window sums taken from them are exact.
        std::int64_t s = 0;
        std::int64_t q = 0;
        double* prefix = prefix_.data();
        double* prefixSquares = prefixSquares_.data();
        const std::int32_t* sums = sums_.data();
        const std::int32_t* squares = squares_.data();
        const std::uint32_t* columnOf = columnOf_.data();
        prefix[0] = 0;
        prefixSquares[0] = 0;
        const std::size_t padded = columnOf_.size();
        for (std::size_t i = 0; i < padded; ++i) {
            s += sums[columnOf[i]];
            q += squares[columnOf[i]];
            prefix[i + 1] = static_cast<double>(s);
            prefixSquares[i + 1] = static_cast<double>(q);
        }
        // The padding past the row repeats its last sums.
        std::fill(prefix + padded + 1, prefix + prefix_.size(), prefix[padded]);
        std::fill(prefixSquares + padded + 1, prefixSquares + prefixSquares_.size(),
                  prefixSquares[padded]);
        // The kernel reads whole vectors of blue bytes: past the row's end
        // into the ring's next row, or its padding.
        detail::localThresholdsOfRow(prefix, prefixSquares, blue(y), levels_.data(),
                                     static_cast<std::size_t>(width_),
                                     static_cast<std::size_t>(params_.window), params_.k,
                                     params_.method == LocalMethod::Sauvola);
        detail::tripleRow(levels_.data(), change_->to.row(static_cast<std::uint32_t>(y)),
                          static_cast<std::size_t>(width_));
    }

    const PixelsChange* change_ = nullptr;
    const std::vector<std::uint8_t>* seam_ = nullptr;
    std::int64_t seamFirst_ = 0;
    LocalThreshold params_;
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t radius_;
    std::int64_t ringRows_;
    std::vector<std::uint8_t> ring_;
    std::vector<std::int32_t> sums_;
    std::vector<std::int32_t> squares_;
    std::vector<double> prefix_;
    std::vector<double> prefixSquares_;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint32_t> columnOf_; // padded column -> image column
    std::int64_t loaded_ = -1;            // the last row read into the ring
};

} // namespace

void localThreshold(Cimg& img, const LocalThreshold& params, Cores cores) {
    const std::int64_t width = img.GetWidth();
    const std::int64_t height = img.GetHeight();
    if (width == 0 || height == 0)
        return;
    // The halves of the rows run at once when the picture is large and
    // each half taller than the window.
    const std::int64_t radius = params.window / 2;
    const bool halves = cores == Cores::All &&
                        std::size_t(width) * std::size_t(height) >= kTwoThreadsFrom &&
                        height >= 4 * (radius + 1);
    Windows upper(width, height, params);
    std::optional<Windows> lower;
    if (halves)
        lower.emplace(width, height, params);
    // Each half's windows reach the rows next to the middle that the other
    // half writes, in place: their blue bytes are kept aside first.
    const std::int64_t middle = height / 2;
    const std::int64_t seamFirst = middle - radius;
    std::vector<std::uint8_t> seam(halves ? static_cast<std::size_t>((2 * radius + 1) * width) : 0);
    const PixelsChange change = img.rowsToReplace();
    if (!halves) {
        upper.run(change, 0, height);
        return;
    }
    for (std::int64_t y = seamFirst; y <= middle + radius; ++y)
        detail::blueOfRow(change.from(static_cast<std::uint32_t>(y)),
                          seam.data() + (y - seamFirst) * width, static_cast<std::size_t>(width));
    onTwoThreads(2, true, cores, [&](std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part) {
            if (part == 0)
                upper.run(change, 0, middle, &seam, seamFirst);
            else
                lower->run(change, middle, height, &seam, seamFirst);
        }
    });
}

} // namespace vistrel
