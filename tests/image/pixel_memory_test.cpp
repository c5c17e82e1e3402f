#include "image/pixel_memory.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

bool allEqual(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    return std::all_of(bytes, bytes + size, [value](std::uint8_t b) { return b == value; });
}

// Large blocks come from their own mappings: the only kind kept for reuse.
constexpr std::size_t kLarge = std::size_t{3} << 20;

TEST(PixelMemoryReuse, KeepsReleasedMemoryForTheNextAllocationOfItsSize) {
    // A block an earlier test let go could serve the allocations below that
    // must come fresh.
    releaseKeptPixelMemory();
    {
        const PixelMemoryReuse reuse;
        PixelMemory first = allocatePixelMemory(kLarge);
        std::memset(first.get(), 7, kLarge);
        first.reset();
        // Unset memory shows it is the same block; zero is cleared by hand.
        PixelMemory again = allocatePixelMemory(kLarge, Contents::Unset);
        EXPECT_TRUE(allEqual(again.get(), kLarge, 7));
        again.reset();
        PixelMemory cleared = allocatePixelMemory(kLarge);
        EXPECT_TRUE(allEqual(cleared.get(), kLarge, 0));
        std::memset(cleared.get(), 7, kLarge);
        cleared.reset();
        // A file a little smaller fits; one far smaller or larger does not.
        PixelMemory smaller = allocatePixelMemory(kLarge - 3 * 4096, Contents::Unset);
        EXPECT_TRUE(allEqual(smaller.get(), kLarge - 3 * 4096, 7));
        smaller.reset();
        PixelMemory half = allocatePixelMemory(kLarge / 2, Contents::Unset);
        EXPECT_TRUE(allEqual(half.get(), kLarge / 2, 0));
        PixelMemory larger = allocatePixelMemory(2 * kLarge, Contents::Unset);
        EXPECT_TRUE(allEqual(larger.get(), 2 * kLarge, 0));
    }
    // The scope's spares went back to the system as it ended.
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
}

TEST(PixelMemoryKept, ReleasedMemoryServesTheNextAllocationItFitsUntilGivenBack) {
    releaseKeptPixelMemory();
    PixelMemory first = allocatePixelMemory(kLarge);
    std::memset(first.get(), 7, kLarge);
    first.reset();
    EXPECT_EQ(keptPixelMemoryBytes(), kLarge);
    PixelMemory again = allocatePixelMemory(kLarge, Contents::Unset);
    EXPECT_TRUE(allEqual(again.get(), kLarge, 7));
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
    again.reset();
    // A block that does not fit goes back before new memory is mapped.
    PixelMemory larger = allocatePixelMemory(2 * kLarge, Contents::Unset);
    EXPECT_TRUE(allEqual(larger.get(), 2 * kLarge, 0));
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
    larger.reset();
    EXPECT_EQ(keptPixelMemoryBytes(), 2 * kLarge);
    releaseKeptPixelMemory();
    EXPECT_EQ(keptPixelMemoryBytes(), 0u);
    PixelMemory fresh = allocatePixelMemory(2 * kLarge, Contents::Unset);
    EXPECT_TRUE(allEqual(fresh.get(), 2 * kLarge, 0));
}

} // namespace
} // namespace vistrel
