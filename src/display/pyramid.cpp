#include "pyramid.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ops/detail/pixel_kernels.h"
#include "rows.h"

namespace vistrel {

namespace {

// One row of a halved level from two rows of the level above, of width
// source pixels.
void halveRows(const std::uint8_t* a, const std::uint8_t* b, int width, QRgb* out) {
    detail::halveBgrRows(a, b, static_cast<std::size_t>(width), out);
}

void halveRows(const QRgb* a, const QRgb* b, int width, QRgb* out) {
    detail::halveRgb32Rows(a, b, static_cast<std::size_t>(width), out);
}

// The levels between a source and the one wanted are made a row at a time
// into two scratch rows each, as the level below asks for them: only the
// wanted level is ever whole in memory.
template <typename Source> class Halvings {
public:
    Halvings(const Source& source, int times) : source_(source), sizes_{sizeOf(source)} {
        for (int i = 1; i <= times; ++i)
            sizes_.push_back({(sizes_.back().width() + 1) / 2, (sizes_.back().height() + 1) / 2});
        for (int i = 1; i < times; ++i) {
            const auto width =
                static_cast<std::size_t>(sizes_[static_cast<std::size_t>(i)].width());
            scratch_.emplace_back(2 * width);
        }
    }

    QSize size() const { return sizes_.back(); }

    // Rows [first, last) of the wanted level, row y at base + y * bytesPerLine.
    void make(uchar* base, qsizetype bytesPerLine, std::size_t first, std::size_t last) {
        const int wanted = static_cast<int>(sizes_.size()) - 1;
        for (auto y = static_cast<int>(first); y < static_cast<int>(last); ++y)
            row(wanted, y, reinterpret_cast<QRgb*>(base + y * bytesPerLine));
    }

private:
    static QSize sizeOf(const Bitmap& bitmap) {
        return {static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height())};
    }
    static QSize sizeOf(const QImage& image) { return image.size(); }
    const auto* sourceRow(int y) const {
        if constexpr (std::is_same_v<Source, Bitmap>)
            return source_.row(static_cast<std::uint32_t>(y));
        else
            return reinterpret_cast<const QRgb*>(source_.constScanLine(y));
    }

    // Row y of the level `level` halvings below the source, into out.
    void row(int level, int y, QRgb* out) {
        const QSize above = sizes_[static_cast<std::size_t>(level - 1)];
        const int first = 2 * y;
        const int second = std::min(first + 1, above.height() - 1);
        if (level == 1)
            return halveRows(sourceRow(first), sourceRow(second), above.width(), out);
        std::vector<QRgb>& scratch = scratch_[static_cast<std::size_t>(level - 2)];
        QRgb* a = scratch.data();
        QRgb* b = a + scratch.size() / 2;
        row(level - 1, first, a);
        if (second != first)
            row(level - 1, second, b);
        halveRows(a, second != first ? b : a, above.width(), out);
    }

    const Source& source_;
    std::vector<QSize> sizes_;               // of the source and each level below it
    std::vector<std::vector<QRgb>> scratch_; // two rows of each level in between
};

// Each half of a large picture's rows with scratch rows of its own.
template <typename Source> QImage halvedTimes(const Source& source, int times, std::size_t pixels) {
    QImage out(Halvings<Source>(source, times).size(), QImage::Format_RGB32);
    detail::rowsOnTwoThreads(
        out, pixels, Cores::All,
        [&](uchar* base, qsizetype bytesPerLine, std::size_t first, std::size_t last) {
            Halvings<Source>(source, times).make(base, bytesPerLine, first, last);
        });
    return out;
}

} // namespace

QImage halved(const Bitmap& bitmap, int times) {
    return halvedTimes(bitmap, times, std::size_t{bitmap.width()} * bitmap.height());
}

QImage halved(const QImage& image, int times) {
    return halvedTimes(image, times, static_cast<std::size_t>(image.width()) * image.height());
}

} // namespace vistrel
