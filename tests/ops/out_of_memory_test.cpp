// The operations that need memory of their own take it before they write a
// pixel: when it is not there they throw std::bad_alloc and the image is
// as it was.

#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "ops/moving_average.h"
#include "ops/thinning.h"
#include "support/pictures.h"
#include "support/refused_allocations.h"

namespace vistrel {
namespace {

TEST(OutOfMemory, OperationsThrowAndLeaveTheImageAsItWas) {
    struct Case {
        const char* name;
        std::function<void(Cimg&)> op;
    };
    // Larger than any picture thinned before in this process, so that the
    // thread's kept work planes must grow.
    const Case kCases[] = {
        {"thinning", [](Cimg& img) { Thinning(img, 1000, 1000).run(); }},
        {"moving average", [](Cimg& img) { movingAverage(img, 1000, 1000); }},
    };
    const Bitmap picture = test::randomPicture(640, 480, 3);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Cimg img;
        test::fill(img, picture);
        bool threw = false;
        test::refuseAllocations = true;
        try {
            c.op(img);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        test::refuseAllocations = false;
        EXPECT_TRUE(threw);
        EXPECT_TRUE(img.bitmap()->samePixels(picture));
    }
}

} // namespace
} // namespace vistrel
