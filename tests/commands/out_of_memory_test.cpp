// A command that runs out of memory halfway leaves the pictures as they
// were: the right one shows, and save writes, what it did before.

#include <new>

#include <gtest/gtest.h>

#include "commands/workbench.h"
#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/refused_allocations.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

struct QuietHost : WorkbenchHost {
    void inform(Notice, const QString&) override {}
};

TEST(OutOfMemory, ACommandThatFailsLeavesTheRightPictureAsItWas) {
    test::TempDir dir;
    // Larger than any picture thinned before on this thread, so that the
    // thread's kept work planes must grow.
    const Bitmap pictures[] = {test::randomPicture(1500, 1100, 1),
                               test::randomPicture(1500, 1100, 2)};
    const QString files[] = {dir.file("a.bmp"), dir.file("b.bmp")};
    for (int i = 0; i < 2; ++i)
        test::writeFile(files[i], encodeBmp(pictures[i]));
    for (const Workbench::Undo undo : {Workbench::Undo::Off, Workbench::Undo::On}) {
        SCOPED_TRACE(undo == Workbench::Undo::On ? "with history" : "without");
        QuietHost host;
        Workbench bench(host, Cores::All, undo);
        ASSERT_TRUE(bench.open(files[0]));
        bench.convertToGray(GrayMethod::Weighted);
        const Bitmap gray = *bench.rightPicture();

        // The right picture is the store's own bitmap; then an older result
        // while the store holds the file just opened.
        for (const bool openedSince : {false, true}) {
            SCOPED_TRACE(openedSince ? "after another open" : "right after the result");
            if (openedSince) {
                ASSERT_TRUE(bench.open(files[1]));
            }
            const Bitmap store = *bench.store().bitmap();
            const std::size_t steps = bench.history().size();
            test::refuseAllocations = true;
            EXPECT_THROW(bench.thinning(), std::bad_alloc);
            test::refuseAllocations = false;
            ASSERT_TRUE(bench.rightPicture());
            EXPECT_TRUE(bench.rightPicture()->samePixels(gray));
            EXPECT_TRUE(bench.store().bitmap()->samePixels(store));
            const QString saved = dir.file(openedSince ? "saved1.bmp" : "saved0.bmp");
            bench.save(saved);
            EXPECT_EQ(test::readFile(saved), encodeBmp(gray));
            // No step was taken, and the one before can still be undone.
            EXPECT_EQ(bench.history().size(), steps);
            if (undo == Workbench::Undo::On && !openedSince) {
                ASSERT_TRUE(bench.undo());
                EXPECT_TRUE(bench.store().bitmap()->samePixels(pictures[0]));
                ASSERT_TRUE(bench.redo());
            }
        }
    }
}

} // namespace
} // namespace vistrel
