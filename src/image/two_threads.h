#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

namespace vistrel {

// How many cores a step may take: with All it may start helper threads for
// part of its work, with One it stays on the calling thread. The caller
// knows which: a window's command has the machine to itself, while the
// threads of a batch keep every core busy already and say One.
enum class Cores : bool { One, All };

// The threads a step whose work splits any number of ways takes.
inline int threadsFor(Cores cores) {
    if (cores == Cores::One)
        return 1;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
}

// Pictures from this many pixels up are worth a helper thread.
inline constexpr std::size_t kTwoThreadsFrom = std::size_t{4} << 20;

// Runs work(first, last) over [0, count): in two parts at once, the first
// on a helper thread, when worthIt and cores is All; otherwise, or when no
// thread can be started, in one go on this thread. work must not throw.
template <typename Work>
void onTwoThreads(std::size_t count, bool worthIt, Cores cores, Work&& work) {
    if (!worthIt || count < 2 || cores == Cores::One) {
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

} // namespace vistrel
