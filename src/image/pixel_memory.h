#pragma once

// Memory for pixels, and what is kept of it for reuse.
//
// A picture of 24 megapixels takes 72 MB and its gray plane 24 MB, and
// most of the time of writing either into fresh memory goes to the
// kernel's faulting in and clearing of its pages. So blocks from 1 MB up
// come straight from the system, already zero and aligned for transparent
// huge pages (a few hundred page faults instead of tens of thousands, and
// never cleared by hand), and once let go they are kept, already mapped,
// for the next allocation they fit (at least its size and at most a
// quarter more, as files read whole differ a little from one to the next),
// instead of going back to the system at once. Smaller blocks come from
// the heap and are never kept here. Where a block released on a thread is
// kept:
//
// - Outside any PixelMemoryReuse, for the whole process: a few blocks
//   (four; the oldest goes back to make room) that the next allocation on
//   any thread takes. The picture and gray plane an open or a revert lets
//   go serve the next picture of that size, which the decoder then writes
//   at the speed of a copy. An allocation that fits none of them gives
//   them all back before it maps new memory, so keeping them never adds to
//   the memory the process needs at its peak. Otherwise they stay until
//   releaseKeptPixelMemory().
// - Inside a PixelMemoryReuse, for that thread alone: up to four blocks,
//   which only the thread's own allocations take and which go back to the
//   system when its last scope ends (a block beyond the four goes back at
//   once). A batch worker holds one for its whole run: each file's bytes,
//   picture and gray plane then go into what its previous file let go, and
//   the workers do not queue for the kernel's clearing of fresh pages.
//   Within a scope a whole file is also read into pixel memory rather than
//   the heap (readWholeFile), so that it is kept too.
//
// Operations may also keep memory for their next call in a cache of their
// own (a KeptMemory): thinning keeps its bit planes, about 0.25 bytes a
// pixel, on each thread that ran it, for the next image of that size.
// Such a cache goes with its thread, and otherwise stays until
// releaseKeptPixelMemory(), which empties every cache not in use at that
// moment; a PixelMemoryReuse does not cover it.
//
// Whoever lets pictures go or thins outside a batch therefore calls
// releaseKeptPixelMemory() once it is idle (the window does after a while
// without a command; a program about to end need not);
// keptPixelMemoryBytes() says how much is kept until then.
//
// Which threads do the work is no part of this. A scope says only what is
// kept: whether a step may start a helper thread, as the allocator does to
// fault in fresh memory, is said by its caller with Cores (two_threads.h).
//
// Memory a bitmap already holds is reused without the allocator:
// assigning a bitmap to one of the same size copies into its memory, and
// Cimg::Unshare copies into a spare picture that no one shows any more.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "two_threads.h"

namespace vistrel {

struct PixelMemoryFaulting;
// Keeps a released block as described above, or gives it back.
struct PixelMemoryRelease {
    std::size_t mappedBytes = 0; // 0 for blocks from the heap
    // A thread still faulting the block's pages in, stopped before release.
    PixelMemoryFaulting* faulting = nullptr;
    void operator()(std::uint8_t* p) const noexcept;
};
using PixelMemory = std::unique_ptr<std::uint8_t, PixelMemoryRelease>;

// What new pixel memory holds: zero bytes, or whatever it held before,
// for a caller that writes every byte it will read.
enum class Contents : std::uint8_t { Zero, Unset };

// size bytes; throws std::bad_alloc when memory runs out. Fresh memory of
// 16 MB or more asked for as Unset, when cores is All, is faulted in by a
// helper thread from its far end while the caller writes from the start:
// the kernel's clearing of new pages, the larger part of a first write
// here, then runs on another core. Kept memory is mapped already and needs
// no helper.
PixelMemory allocatePixelMemory(std::size_t size, Contents contents = Contents::Zero,
                                Cores cores = Cores::All);

// A cache of memory an operation keeps for its next call, made known to
// the two functions below by a KeptMemoryEntry.
class KeptMemory {
public:
    // Gives back what is kept, unless it is in use at the moment. Called
    // from any thread.
    virtual void release() noexcept = 0;
    // What is kept, in bytes; 0 while it is in use.
    virtual std::size_t keptBytes() noexcept = 0;

protected:
    KeptMemory() = default;
    ~KeptMemory() = default;
    KeptMemory(const KeptMemory&) = delete;
    KeptMemory& operator=(const KeptMemory&) = delete;
};

// Makes a cache known for as long as it lives. A member of the cache,
// declared after everything its release() touches, so that it goes first.
class KeptMemoryEntry {
public:
    explicit KeptMemoryEntry(KeptMemory& memory) noexcept;
    ~KeptMemoryEntry();
    KeptMemoryEntry(const KeptMemoryEntry&) = delete;
    KeptMemoryEntry& operator=(const KeptMemoryEntry&) = delete;

private:
    friend void releaseKeptPixelMemory() noexcept;
    friend std::size_t keptPixelMemoryBytes() noexcept;
    KeptMemory& memory_;
    KeptMemoryEntry* previous_ = nullptr;
    KeptMemoryEntry* next_ = nullptr;
};

// Gives back every block kept for the process, and empties every cache
// kept elsewhere that is not in use.
void releaseKeptPixelMemory() noexcept;
// What both keep, in bytes.
std::size_t keptPixelMemoryBytes() noexcept;

// While one lives on a thread, large pixel memory released on that thread
// is kept for that thread, until the last one on it ends; see above.
class PixelMemoryReuse {
public:
    PixelMemoryReuse() noexcept;
    ~PixelMemoryReuse();
    PixelMemoryReuse(const PixelMemoryReuse&) = delete;
    PixelMemoryReuse& operator=(const PixelMemoryReuse&) = delete;

    // Whether one lives on the calling thread, so that memory released
    // here is kept for it. Whether a step may take a second core is not
    // asked of the scope: its caller says so with Cores.
    static bool active() noexcept;
};

} // namespace vistrel
