// Pixels someone else holds (a view, the history's checkpoint) are read
// where they are and the result written to new memory: it must be what the
// same change makes in place, and leave the pixels held as they were.

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "image/cimg.h"
#include "ops/binarize.h"
#include "ops/gray.h"
#include "ops/moving_average.h"
#include "support/pictures.h"

namespace vistrel {
namespace {

// Sizes are compared first, so memcmp covers the same sizeInBytes on both sides. Every byte must
// then match, not only the pixels' values.
bool sameBytes(const Bitmap& a, const Bitmap& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.bits(), b.bits(), a.sizeInBytes()) == 0;
}

// Runs each operation twice on the same picture: once in place and once while the original pixels
// are shared elsewhere. The second run must give the same bytes and leave the shared pixels
// untouched. Binarize takes no extent, so its lambdas ignore w and h.
TEST(OutOfPlace, AChangeOfPixelsHeldElsewhereGivesWhatItGivesInPlace) {
    struct Op {
        const char* name;
        std::function<void(Cimg&, std::uint32_t, std::uint32_t)> run;
    };
    const Op ops[] = {
        {"gray average", [](Cimg& img, std::uint32_t w,
                            std::uint32_t h) { convertToGray(img, w, h, GrayMethod::Average); }},
        {"gray weighted", [](Cimg& img, std::uint32_t w,
                             std::uint32_t h) { convertToGray(img, w, h, GrayMethod::Weighted); }},
        {"threshold -1", [](Cimg& img, std::uint32_t, std::uint32_t) { binarize(img, -1); }},
        {"threshold 0", [](Cimg& img, std::uint32_t, std::uint32_t) { binarize(img, 0); }},
        {"threshold 97", [](Cimg& img, std::uint32_t, std::uint32_t) { binarize(img, 97); }},
        {"threshold 255", [](Cimg& img, std::uint32_t, std::uint32_t) { binarize(img, 255); }},
        {"moving average",
         [](Cimg& img, std::uint32_t w, std::uint32_t h) { movingAverage(img, w, h); }}};
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{1, 1}, {3, 2}, {5, 5}, {7, 6}, {37, 23}, {64, 3}};
    std::uint32_t seed = 1;
    for (const auto& size : sizes) {
        const Bitmap picture = test::randomPicture(size.width, size.height, seed++);
        // The extent: the store's, smaller, larger, and none.
        const std::pair<std::uint32_t, std::uint32_t> extents[] = {
            {size.width, size.height},
            {size.width / 2, size.height - 1},
            {size.width + 4, size.height + 3},
            {0, 0}};
        for (const Op& op : ops) {
            for (const auto& [w, h] : extents) {
                for (const bool spare : {false, true}) {
                    SCOPED_TRACE(testing::Message() << op.name << " on " << size.width << "x"
                                                    << size.height << ", extent " << w << "x" << h
                                                    << (spare ? ", into a spare" : ""));
                    Cimg inPlace;
                    test::fill(inPlace, picture);
                    op.run(inPlace, w, h);

                    Cimg outOfPlace;
                    test::fill(outOfPlace, picture);
                    // Holding this shared pointer keeps the original pixels alive and stops the
                    // operation from writing over them.
                    const std::shared_ptr<const Bitmap> held = outOfPlace.sharedBitmap();
                    // The spare has the store's size but random content. None of that content may
                    // show in the result.
                    if (spare)
                        outOfPlace.offerSpare(std::make_shared<const Bitmap>(
                            test::randomPicture(size.width, size.height, seed + 100)));
                    op.run(outOfPlace, w, h);
                    // The bytes written to new memory must equal those the in-place run wrote.
                    EXPECT_TRUE(sameBytes(*outOfPlace.bitmap(), *inPlace.bitmap()));
                    // The held pixels must be exactly the picture that was filled in.
                    EXPECT_TRUE(sameBytes(*held, picture));
                }
            }
        }
    }
}

} // namespace
} // namespace vistrel
