// Times what a view does while the user looks around a 24-megapixel photo:
// each wheel step from the fitted view up to 3200 %, a pan at each zoom,
// the threshold preview following the scroll bar; against the time of
// copying the image once (M) and of today's only repaint, the fitted one.
// A frame is 16 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>

#include "app/image_view.h"

#include "bench_support.h"

namespace {

using vistrel::Bitmap;
using vistrel::ImageView;

using vistrel::bench::kHeight;
using vistrel::bench::kWidth;
constexpr int kRuns = 9;

using vistrel::bench::median;
using vistrel::bench::photo;
using vistrel::bench::wallMilliseconds;

double medianOf(int runs, const std::function<void()>& setUp, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        setUp();
        ms.push_back(wallMilliseconds(run));
    }
    return median(ms);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<std::uint8_t> source(Bitmap::strideFor(kWidth) * kHeight, 1);
    std::vector<std::uint8_t> target(source.size(), 2);
    const double m = medianOf(
        3 * kRuns, [] {}, [&] { std::memcpy(target.data(), source.data(), source.size()); });
    const auto print = [m](const char* what, double ms) {
        std::printf("%-34s %8.2f ms %7.3f M\n", what, ms, ms / m);
    };
    std::printf("%u x %u photo in a 517 x 361 view; median of %d runs; M = copy of the image\n",
                kWidth, kHeight, kRuns);
    print("M (memcpy 72 MB)", m);

    const auto picture = std::make_shared<const Bitmap>(photo());
    ImageView view;
    view.setProportional(true);
    view.resize(517, 361);
    view.show();
    QApplication::processEvents();

    print("new picture: display copy", medianOf(
                                           kRuns, [] {}, [&] { view.setPicture(picture); }));
    // The first zoom below the fitted size makes the pyramid level it shows.
    const QPointF centre(517 / 2.0, 361 / 2.0);
    const auto newPicture = [&] {
        view.setPicture(picture);
        QApplication::processEvents();
    };
    const auto firstStep = [&] {
        view.zoomIn(centre);
        view.repaint();
    };
    print("new picture: first zoom step", medianOf(kRuns, newPicture, firstStep));
    print("repaint fitted (as before)", medianOf(
                                            kRuns, [] {}, [&] { view.repaint(); }));

    std::printf("\n%-10s %14s %14s %14s\n", "zoom", "wheel step ms", "pan ms", "preview ms");
    double worst = 0;
    std::vector<double> zooms;
    view.fitToView();
    for (view.zoomIn(centre); !view.fitted(); view.zoomIn(centre)) {
        const double zoom = view.zoom();
        if (!zooms.empty() && zoom == zooms.back())
            break;
        zooms.push_back(zoom);
    }
    for (const double zoom : zooms) {
        // Anchors a few pixels apart, so no step finds the last one's
        // scaled part to paint again.
        QPointF anchor = centre;
        const double step = medianOf(
            kRuns,
            [&] {
                anchor.rx() = 2 * centre.x() - anchor.x() + 25;
                view.fitToView();
                view.zoomTo(zoom, anchor);
                view.zoomOut(anchor);
                view.repaint();
            },
            [&] {
                view.zoomIn(anchor);
                view.repaint();
            });
        int sign = 1;
        const double pan = medianOf(
            3 * kRuns, [&] { sign = -sign; },
            [&] {
                view.panBy(QPoint(37, 23) * sign);
                view.repaint();
            });
        int level = 100;
        const double preview = medianOf(
            kRuns, [&] { ++level; },
            [&] {
                view.setThresholdPreview(level);
                view.repaint();
            });
        view.setThresholdPreview(std::nullopt);
        worst = std::max({worst, step, pan, preview});
        std::printf("%9.1f%% %14.2f %14.2f %14.2f\n", zoom * 100, step, pan, preview);
    }
    std::printf("\nslowest frame %.2f ms (%.3f M)\n", worst, worst / m);
    return 0;
}
