// Times the pixel operations on generated 6000 x 4000 pictures, as medians
// and as ratios to a memcpy of the image in the same run.
//   bench_ops [runs [part of a row name]]

#include <cstdlib>

#include "bench_support.h"
#include "image/gray_plane.h"
#include "ops/binarize.h"
#include "ops/discriminant.h"
#include "ops/gray.h"
#include "ops/histogram.h"
#include "ops/moving_average.h"

using namespace vistrel;
using namespace vistrel::bench;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const Bitmap colour = photo();
    const Bitmap gray = grayOf(colour);
    Table table(argc > 2 ? argv[2] : "");

    table.storeRow("gray, weighted, in place (photo)", colour, runs,
                   [](Cimg& img) { convertToGray(img, kWidth, kHeight, GrayMethod::Weighted); });
    table.storeRow("gray, average, in place (photo)", colour, runs,
                   [](Cimg& img) { convertToGray(img, kWidth, kHeight, GrayMethod::Average); });
    if (table.wanted("gray plane + histogram at load (photo)")) {
        std::vector<std::uint8_t> plane(std::size_t{kWidth} * kHeight, 1);
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            ms.push_back(milliseconds([&] {
                std::array<std::uint32_t, 256> hist{};
                fillGrayPlane(colour, plane.data());
                countLevels(hist, plane.data(), plane.size());
            }));
        }
        table.row("gray plane + histogram at load (photo)", ms);
    }
    table.storeRow("binarise at 127 (gray photo)", gray, runs,
                   [](Cimg& img) { binarize(img, 127); });
    std::int32_t threshold = kNoThreshold;
    table.storeRow("Otsu: heights, threshold, binarise (gray)", gray, runs, [&](Cimg& img) {
        threshold = discriminantThreshold(histogramHeights(img, 185));
        binarize(img, threshold);
    });
    table.storeRow("5 x 5 moving average (photo)", colour, runs,
                   [](Cimg& img) { movingAverage(img, kWidth, kHeight); });
    std::printf("(Otsu threshold %d)\n", threshold);
    return 0;
}
