#pragma once

#include <cstddef>
#include <thread>

#include "bitmap.h"

namespace vistrel {

// Runs work(first, last) over [0, count): in two parts at once, the first
// on a helper thread, when worthIt and outside a PixelMemoryReuse (whose
// batch threads keep every core busy already); otherwise in one go on this
// thread. work must not throw.
template <typename Work> void onTwoThreads(std::size_t count, bool worthIt, Work&& work) {
    if (!worthIt || count < 2 || PixelMemoryReuse::active()) {
        work(std::size_t{0}, count);
        return;
    }
    const std::size_t middle = count / 2;
    std::thread helper;
    try {
        helper = std::thread([&work, middle] { work(std::size_t{0}, middle); });
    } catch (...) {
        work(std::size_t{0}, count);
        return;
    }
    work(middle, count);
    helper.join();
}

// Pictures from this many pixels up are worth a helper thread.
inline constexpr std::size_t kTwoThreadsFrom = std::size_t{4} << 20;

} // namespace vistrel
