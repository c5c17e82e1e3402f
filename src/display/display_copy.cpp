#include "display_copy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ops/detail/pixel_kernels.h"
#include "rows.h"

namespace vistrel {

namespace {

// How the source pixels [first, last) of one axis fall into one target
// pixel: the inner ones whole, the two at the ends possibly in part. With
// both axes scaled by the other's length the shares are integers, and the
// shares of one target pixel add up to the source length.
struct Span {
    std::uint32_t first;
    std::uint32_t last;
    std::uint64_t firstShare;
    std::uint64_t lastShare; // of pixel last - 1, when last - 1 > first
};

std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> result(target);
    for (std::uint32_t t = 0; t < target; ++t) {
        const std::uint64_t begin = std::uint64_t{t} * source;
        const std::uint64_t end = begin + source;
        Span& s = result[t];
        s.first = static_cast<std::uint32_t>(begin / target);
        s.last = static_cast<std::uint32_t>((end + target - 1) / target);
        const std::uint64_t firstEnd = std::min<std::uint64_t>((s.first + 1ull) * target, end);
        s.firstShare = firstEnd - begin;
        s.lastShare = s.last - 1 > s.first ? end - std::uint64_t{s.last - 1} * target : 0;
    }
    return result;
}

} // namespace

QImage displayCopy(const Bitmap& bitmap, QSize size, Cores cores) {
    const std::uint32_t sw = bitmap.width();
    const std::uint32_t sh = bitmap.height();
    const auto tw = static_cast<std::uint32_t>(size.width());
    const auto th = static_cast<std::uint32_t>(size.height());
    if (bitmap.isEmpty() || tw == 0 || th == 0)
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (tw == sw && th == sh) {
        for (std::uint32_t y = 0; y < sh; ++y) {
            const std::uint8_t* in = bitmap.row(y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (std::uint32_t x = 0; x < sw; ++x, in += 3)
                out[x] = qRgb(in[2], in[1], in[0]);
        }
        return image;
    }

    const std::vector<Span> columns = spans(sw, tw);
    const std::vector<Span> rows = spans(sh, th);
    // First down: each byte column of a target row's source rows, weighted
    // by their shares (at most 255 * sh). Then across, in 64 bits (at most
    // 255 * sw * sh), and divided by the whole area.
    const std::uint64_t whole = std::uint64_t{sw} * sh;
    const auto level = [whole](std::uint64_t sum) {
        return static_cast<int>((sum + whole / 2) / whole);
    };
    const auto copyRows = [&](uchar* base, qsizetype bytesPerLine, std::size_t firstRow,
                              std::size_t lastRow) {
        std::vector<std::uint32_t> down(std::size_t{sw} * 3);
        for (auto ty = static_cast<std::uint32_t>(firstRow); ty < lastRow; ++ty) {
            std::fill(down.begin(), down.end(), 0);
            const Span& r = rows[ty];
            // The whole rows inside are summed plainly, the shares applied after.
            const std::size_t n = down.size();
            std::uint32_t* d = down.data();
            const std::uint32_t innerEnd = r.lastShare ? r.last - 1 : r.last;
            for (std::uint32_t sy = r.first + 1; sy < innerEnd; ++sy)
                detail::addToColumnSums(d, bitmap.row(sy), n);
            detail::scaleAndAddToColumnSums(d, th, bitmap.row(r.first),
                                            static_cast<std::uint32_t>(r.firstShare), n);
            if (r.lastShare)
                detail::scaleAndAddToColumnSums(d, 1, bitmap.row(r.last - 1),
                                                static_cast<std::uint32_t>(r.lastShare), n);
            auto* out = reinterpret_cast<QRgb*>(base + ty * bytesPerLine);
            for (std::uint32_t tx = 0; tx < tw; ++tx) {
                const Span& c = columns[tx];
                const std::uint32_t* p = &down[std::size_t{c.first} * 3];
                std::uint64_t sum[3] = {c.firstShare * p[0], c.firstShare * p[1],
                                        c.firstShare * p[2]};
                const std::uint32_t innerEnd = c.lastShare ? c.last - 1 : c.last;
                std::uint64_t inner[3] = {0, 0, 0};
                for (std::uint32_t sx = c.first + 1; sx < innerEnd; ++sx) {
                    p += 3;
                    inner[0] += p[0];
                    inner[1] += p[1];
                    inner[2] += p[2];
                }
                for (int k = 0; k < 3; ++k)
                    sum[k] += inner[k] * tw;
                if (c.lastShare) {
                    const std::uint32_t* q = &down[std::size_t{c.last - 1} * 3];
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c.lastShare * q[k];
                }
                out[tx] = qRgb(level(sum[2]), level(sum[1]), level(sum[0]));
            }
        }
    };
    detail::rowsOnTwoThreads(image, whole, cores, copyRows);
    return image;
}

QSize fittedSize(QSize picture, QSize view, bool proportional) {
    if (!proportional || (picture.width() <= view.width() && picture.height() <= view.height()))
        return picture;
    return picture.scaled(view, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace vistrel
