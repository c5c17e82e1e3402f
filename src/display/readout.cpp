/*
 * Builds the ascending zoom ladder once and formats the status-bar text for one pixel and for a
 * zoom.
 */
#include "readout.h"

#include <iterator>

namespace vistrel {

const std::vector<double>& zoomSteps() {
    // Built once on first call in ascending order: the reciprocals of smaller from 1/128 up to
    // 1/1.25, then 1, then larger up to 32.
    static const std::vector<double> steps = [] {
        const double larger[] = {1.25, 1.6, 2, 2.5, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32};
        const double smaller[] = {1.25, 1.6, 2,  2.5, 3,  4,  5,  6,  8,   10, 12,
                                  16,   20,  24, 32,  40, 50, 64, 80, 100, 128};
        std::vector<double> result;
        for (auto it = std::rbegin(smaller); it != std::rend(smaller); ++it)
            result.push_back(1 / *it);
        result.push_back(1);
        result.insert(result.end(), std::begin(larger), std::end(larger));
        return result;
    }();
    return steps;
}

QString pixelReadout(const Bitmap& picture, QPoint pixel) {
    const std::uint8_t* p =
        picture.row(static_cast<std::uint32_t>(pixel.y())) + 3 * std::size_t(pixel.x());
    const QString at = QStringLiteral("X %1  Y %2    ").arg(pixel.x()).arg(pixel.y());
    // Bytes are in B, G, R order, so p[2] is red; three equal bytes print as one value.
    if (p[0] == p[1] && p[1] == p[2])
        return at + QString::number(p[0]);
    return at + QStringLiteral("R %1  G %2  B %3").arg(p[2]).arg(p[1]).arg(p[0]);
}

QString zoomReadout(double zoom) {
    const double percent = zoom * 100;
    // For example, 1/128 gives 0.78125 percent, shown as "0.8%"; 0.5 gives "50%".
    return QString::number(percent, 'f', percent < 10 ? 1 : 0) + u'%';
}

} // namespace vistrel
