// Times contour tracing and thinning on a generated text page (about
// 8,000 glyphs of strokes 3 to 9 pixels thick) and a page of about 200
// large filled figures with holes, as medians and ratios to a memcpy of
// the image in the same run; thinning also on every core.
//   bench_trace [runs [part of a row name]]

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "ops/contour.h"
#include "ops/thinning.h"

using namespace vistrel;
using namespace vistrel::bench;

namespace {

std::size_t blackPixels(const Cimg& img) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            n += img.GetR(x, y) == 0;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Bitmap text = textPage();
    const Bitmap blobs = blobPage();
    Table table(argc > 2 ? argv[2] : "");

    table.storeRow("contour tracing, text page", text, runs,
                   [](Cimg& img) { traceContours(img, kWidth, kHeight); });
    table.storeRow("contour tracing, blob page", blobs, runs,
                   [](Cimg& img) { traceContours(img, kWidth, kHeight); });
    int textPasses = 0;
    table.storeRow("Hilditch thinning, text page", text, runs,
                   [&](Cimg& img) { textPasses = Thinning(img, kWidth, kHeight).run(); });
    int blobPasses = 0;
    table.storeRow("Hilditch thinning, blob page", blobs, runs,
                   [&](Cimg& img) { blobPasses = Thinning(img, kWidth, kHeight).run(); });
    // On every core, in wall time: the other threads' work is not this one's.
    const int threads = threadsFor(Cores::All);
    table.storeRow(
        "Hilditch thinning, text page, all cores", text, runs,
        [&](Cimg& img) { Thinning(img, kWidth, kHeight).run(threads); }, Table::Clock::Wall);
    table.storeRow(
        "Hilditch thinning, blob page, all cores", blobs, runs,
        [&](Cimg& img) { Thinning(img, kWidth, kHeight).run(threads); }, Table::Clock::Wall);

    Cimg img;
    img.Adopt(text);
    const std::size_t textBlack = blackPixels(img);
    img.Adopt(blobs);
    const std::size_t blobBlack = blackPixels(img);
    std::printf(
        "(text page: %zu black pixels, %d passes; blob page: %zu black pixels, %d passes)\n",
        textBlack, textPasses, blobBlack, blobPasses);
    return 0;
}
