// Times the pixel operations on generated 6000 x 4000 pictures, as medians
// and as ratios to a memcpy of the image in the same run.
//   bench_ops [runs [part of a row name]]

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "bench_support.h"
#include "image/gray_plane.h"
#include "ops/auto_threshold.h"
#include "ops/binarize.h"
#include "ops/discriminant.h"
#include "ops/figures.h"
#include "ops/gray.h"
#include "ops/histogram.h"
#include "ops/local_threshold.h"
#include "ops/moving_average.h"
#include "ops/skeleton_graph.h"
#include "ops/thinning.h"

#if VISTREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace vistrel;
using namespace vistrel::bench;

namespace {

// The figures' rows on one page: OpenCV's labelling with area, box and
// centroid (on a one-byte mask made beforehand, black as 255) on one
// thread, and the whole table on one thread and on every core.
void figureRows(Table& table, const char* page, const Bitmap& picture, int runs) {
    const std::string on = std::string(", ") + page;
    std::size_t found = 0;
#if VISTREL_BENCH_OPENCV
    const std::string opencv = "OpenCV labels + stats, 1 thread" + on;
    if (table.wanted(opencv.c_str())) {
        cv::setNumThreads(1);
        cv::Mat mask(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC1);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                mask.at<std::uint8_t>(static_cast<int>(y), static_cast<int>(x)) =
                    picture.row(y)[3 * x] == 0 ? 255 : 0;
        cv::Mat labels, stats, centroids;
        std::vector<double> ms;
        int count = 0;
        for (int i = 0; i < runs; ++i) {
            ms.push_back(milliseconds([&] {
                count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
            }));
        }
        table.row(opencv.c_str(), ms);
        std::printf("(%d figures)\n", count - 1);
    }
#else
    std::printf("(OpenCV rows left out: built without OpenCV)\n");
#endif
    const std::string one = "figure table, 1 thread" + on;
    if (table.wanted(one.c_str())) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i)
            ms.push_back(milliseconds([&] { found = measureFigures(picture)->size(); }));
        table.row(one.c_str(), ms);
        std::printf("(%zu figures)\n", found);
    }
    // Wall time, against the same on one thread in wall time, since the
    // work takes other threads.
    for (const Cores cores : {Cores::One, Cores::All}) {
        const std::string name = std::string("figure table, ") +
                                 (cores == Cores::One ? "1 thread" : "all cores") + ", wall" + on;
        if (!table.wanted(name.c_str()))
            continue;
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i)
            ms.push_back(
                wallMilliseconds([&] { found = measureFigures(picture, {}, cores)->size(); }));
        table.row(name.c_str(), ms);
    }
}

} // namespace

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

    LevelCounts counted{};
    table.storeRow("blue level counts, one core (gray photo)", gray, runs,
                   [&](Cimg& img) { counted = blueLevelCounts(img, Cores::One); });
    // The automatic thresholds as the command runs them: the counts of the
    // image as it is now, the method, the binarisation, on both cores. In
    // wall time, since the work takes a second thread.
    for (const ThresholdMethod method : kThresholdMethods) {
        const std::string name = "auto " + std::string(thresholdMethodName(method)) + " (gray)";
        std::optional<std::int32_t> found;
        table.storeRow(
            name.c_str(), gray, runs,
            [&](Cimg& img) {
                found = autoThreshold(method, blueLevelCounts(img));
                if (found)
                    binarize(img, *found, Cores::All);
            },
            Table::Clock::Wall);
        std::printf("(threshold %d)\n", found ? *found : -1);
    }
    for (const LocalMethod method : {LocalMethod::Sauvola, LocalMethod::Niblack}) {
        for (const int window : {25, 101}) {
            const std::string name =
                std::string(method == LocalMethod::Sauvola ? "Sauvola" : "Niblack") + ", window " +
                std::to_string(window) + " (gray)";
            table.storeRow(
                name.c_str(), gray, runs,
                [&](Cimg& img) {
                    localThreshold(img, {method, window, 0.2});
                },
                Table::Clock::Wall);
        }
    }
    const Bitmap text = textPage();
    figureRows(table, "text page", text, runs);
    const Bitmap blobs = blobPage();
    figureRows(table, "blob page", blobs, runs);

    // The skeleton graph with its lengths, and pruning (the graph, then the
    // spurs whitened), on thinned pictures: the photo binarised at 127, a
    // page of text and one of blobs.
    const std::pair<const char*, std::function<Bitmap()>> skeletons[] = {
        {"photo",
         [&] {
             Cimg binarised;
             binarised.Adopt(gray);
             binarize(binarised, 127);
             return *binarised.bitmap();
         }},
        {"text page", textPage},
        {"blob page", blobPage},
    };
    for (const auto& [name, make] : skeletons) {
        const std::string graphRow = "skeleton graph (thinned " + std::string(name) + ")";
        const std::string pruneRow = "prune spurs < 10 (thinned " + std::string(name) + ")";
        if (!table.wanted(graphRow.c_str()) && !table.wanted(pruneRow.c_str()))
            continue;
        Cimg thinned;
        thinned.Adopt(make());
        thin(thinned, kWidth, kHeight, Cores::All);
        const Bitmap& picture = *thinned.bitmap();
        std::size_t branches = 0;
        table.storeRow(graphRow.c_str(), picture, runs, [&](Cimg& img) {
            branches = skeletonGraph(*img.bitmap())->branches.size();
        });
        table.storeRow(pruneRow.c_str(), picture, runs, [](Cimg& img) { pruneSpurs(img, 10); });
        std::size_t black = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                black += picture.row(y)[3 * x] == 0 ? 1 : 0;
        const auto graph = skeletonGraph(picture);
        std::printf("(%zu branches, %zu skeletons, %zu skeleton pixels)\n", branches,
                    graph->skeletons.size(), black);
    }
    return 0;
}
