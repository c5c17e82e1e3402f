/*
 * Tests onTwoThreads by recording each half-open range its callback receives and whether the
 * callback ran on the calling thread. The split happens only when the work is worth it, Cores::All
 * is passed and count is at least 2. Then the lower half, count / 2, goes to another thread and
 * the upper half runs on the caller. In every other case the whole range, even an empty one, runs
 * once on the caller.
 */
#include "image/two_threads.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

struct Part {
    std::size_t first;
    std::size_t last;
    bool onCaller;
    bool operator==(const Part&) const = default;
};

// The parts work was called on, the caller's last.
std::vector<Part> partsOf(std::size_t count, bool worthIt, Cores cores) {
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<Part> parts;
    onTwoThreads(count, worthIt, cores, [&](std::size_t first, std::size_t last) {
        const bool onCaller = std::this_thread::get_id() == caller;
        // The two parts may run at the same time, so appends to the shared vector are serialised.
        const std::lock_guard lock(mutex);
        parts.push_back({first, last, onCaller});
    });
    // The two callbacks may finish in either order, so the caller's part is moved last to match
    // the fixed expected lists.
    if (parts.size() == 2 && parts[0].onCaller)
        std::swap(parts[0], parts[1]);
    return parts;
}

TEST(OnTwoThreads, SplitsOnlyWhenWorthItAndTheCallerMayTakeTwoCores) {
    const struct {
        std::size_t count;
        bool worthIt;
        Cores cores;
        std::vector<Part> parts;
    } cases[] = {
        {7, true, Cores::All, {{0, 3, false}, {3, 7, true}}},
        {2, true, Cores::All, {{0, 1, false}, {1, 2, true}}},
        {7, true, Cores::One, {{0, 7, true}}},
        {7, false, Cores::All, {{0, 7, true}}},
        {1, true, Cores::All, {{0, 1, true}}},
        {0, true, Cores::All, {{0, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.worthIt ? " worth it " : " not worth it ")
                                        << (c.cores == Cores::All ? "two" : "one"));
        EXPECT_EQ(partsOf(c.count, c.worthIt, c.cores), c.parts);
    }
}

} // namespace
} // namespace vistrel
