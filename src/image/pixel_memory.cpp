#include "pixel_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <sys/mman.h>

namespace vistrel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Below this the heap serves; a picture of a few hundred kilobytes gains
// nothing from a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

constexpr std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// The blocks a thread keeps while a PixelMemoryReuse lives on it. Plain
// data, so that it needs no destructor and a block released during the
// thread's exit still finds it. A batch worker frees a file's bytes, a
// picture and a gray plane per file.
struct FreedBlocks {
    struct Block {
        std::uint8_t* start;
        std::size_t bytes;
    };
    static constexpr int kMax = 4;
    int scopes = 0;
    int count = 0;
    Block blocks[kMax];
};
thread_local FreedBlocks freed;

// Blocks let go outside any PixelMemoryReuse, from any thread: the old
// picture and gray plane an open or a revert replaces, which the next one
// of the same size takes.
struct KeptBlocks {
    std::mutex mutex;
    FreedBlocks blocks;
};
KeptBlocks kept;

// The caches kept elsewhere, linked through their entries. Plain data, as
// kept is, so that an entry whose thread ends after the program's static
// objects are gone still finds it.
struct Elsewhere {
    std::mutex mutex;
    KeptMemoryEntry* first = nullptr;
};
Elsewhere elsewhere;

// The smallest kept block of at least bytes, and at most a quarter more:
// files read whole differ a little in size from one to the next.
FreedBlocks::Block takeFreed(FreedBlocks& from, std::size_t bytes) noexcept {
    int best = -1;
    for (int i = 0; i < from.count; ++i) {
        const std::size_t size = from.blocks[i].bytes;
        if (size >= bytes && size - bytes <= bytes / 4 &&
            (best < 0 || size < from.blocks[best].bytes))
            best = i;
    }
    if (best < 0)
        return {nullptr, 0};
    const FreedBlocks::Block block = from.blocks[best];
    from.blocks[best] = from.blocks[--from.count];
    return block;
}

void unmapAll(FreedBlocks& from) noexcept {
    for (int i = 0; i < from.count; ++i)
        ::munmap(from.blocks[i].start, from.blocks[i].bytes);
    from.count = 0;
}

// A thread's own freed block first; then a kept one. Kept blocks that do not fit
// go back to the system before new memory is mapped, so that keeping them
// never adds to the memory a process needs at its peak.
FreedBlocks::Block takeReusable(std::size_t bytes) noexcept {
    if (const FreedBlocks::Block own = takeFreed(freed, bytes); own.start != nullptr)
        return own;
    const std::lock_guard lock(kept.mutex);
    const FreedBlocks::Block block = takeFreed(kept.blocks, bytes);
    if (block.start == nullptr)
        unmapAll(kept.blocks);
    return block;
}

// Keeps the block for the next allocation, giving back the oldest kept one
// when there is no room.
void keep(std::uint8_t* start, std::size_t bytes) noexcept {
    const std::lock_guard lock(kept.mutex);
    FreedBlocks& blocks = kept.blocks;
    if (blocks.count == FreedBlocks::kMax) {
        ::munmap(blocks.blocks[0].start, blocks.blocks[0].bytes);
        std::move(blocks.blocks + 1, blocks.blocks + blocks.count, blocks.blocks);
        --blocks.count;
    }
    blocks.blocks[blocks.count++] = {start, bytes};
}

} // namespace

KeptMemoryEntry::KeptMemoryEntry(KeptMemory& memory) noexcept : memory_(memory) {
    const std::lock_guard lock(elsewhere.mutex);
    next_ = elsewhere.first;
    if (next_ != nullptr)
        next_->previous_ = this;
    elsewhere.first = this;
}

KeptMemoryEntry::~KeptMemoryEntry() {
    const std::lock_guard lock(elsewhere.mutex);
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else
        elsewhere.first = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
}

void releaseKeptPixelMemory() noexcept {
    {
        const std::lock_guard lock(kept.mutex);
        unmapAll(kept.blocks);
    }
    const std::lock_guard lock(elsewhere.mutex);
    for (KeptMemoryEntry* entry = elsewhere.first; entry != nullptr; entry = entry->next_)
        entry->memory_.release();
}

std::size_t keptPixelMemoryBytes() noexcept {
    std::size_t bytes = 0;
    {
        const std::lock_guard lock(kept.mutex);
        for (int i = 0; i < kept.blocks.count; ++i)
            bytes += kept.blocks.blocks[i].bytes;
    }
    const std::lock_guard lock(elsewhere.mutex);
    for (KeptMemoryEntry* entry = elsewhere.first; entry != nullptr; entry = entry->next_)
        bytes += entry->memory_.keptBytes();
    return bytes;
}

PixelMemoryReuse::PixelMemoryReuse() noexcept {
    ++freed.scopes;
}

bool PixelMemoryReuse::active() noexcept {
    return freed.scopes != 0;
}

PixelMemoryReuse::~PixelMemoryReuse() {
    if (--freed.scopes == 0)
        unmapAll(freed);
}

struct PixelMemoryFaulting {
    std::atomic<bool> stop{false};
    std::thread thread;
};

namespace {

// Below this a helper thread costs more than it saves.
constexpr std::size_t kFaultedAside = std::size_t{16} << 20;
constexpr std::size_t kFaultStep = std::size_t{4} << 20;

// Faults the block's pages in, writable, from the end backwards, without
// touching what they hold; pages the caller reached first are left alone.
PixelMemoryFaulting* faultAside(std::uint8_t* start, std::size_t bytes) noexcept {
    auto* faulting = new (std::nothrow) PixelMemoryFaulting;
    if (faulting == nullptr)
        return nullptr;
    try {
        faulting->thread = std::thread([faulting, start, bytes] {
            for (std::size_t end = bytes; end > 0 && !faulting->stop.load();) {
                const std::size_t step = std::min(end, kFaultStep);
                end -= step;
                if (::madvise(start + end, step, MADV_POPULATE_WRITE) != 0)
                    return; // an older kernel, or no memory: the caller faults them
            }
        });
    } catch (...) {
        delete faulting;
        return nullptr;
    }
    return faulting;
}

} // namespace

void PixelMemoryRelease::operator()(std::uint8_t* p) const noexcept {
    if (faulting != nullptr) {
        faulting->stop = true;
        faulting->thread.join();
        delete faulting;
    }
    if (mappedBytes == 0) {
        delete[] p;
    } else if (freed.scopes == 0) {
        keep(p, mappedBytes);
    } else if (freed.count < FreedBlocks::kMax) {
        freed.blocks[freed.count++] = {p, mappedBytes};
    } else {
        ::munmap(p, mappedBytes);
    }
}

PixelMemory allocatePixelMemory(std::size_t size, Contents contents, Cores cores) {
    if (size < kMappedFrom)
        return PixelMemory(new std::uint8_t[size == 0 ? 1 : size](), PixelMemoryRelease{});
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    // The mapping starts on a huge page but ends with the block: a last,
    // partial huge page would count in full against the process's memory.
    const std::size_t length = roundUp(size, kPage);
    if (const FreedBlocks::Block reused = takeReusable(length); reused.start != nullptr) {
        if (contents == Contents::Zero)
            std::memset(reused.start, 0, size);
        return PixelMemory(reused.start, PixelMemoryRelease{reused.bytes});
    }
    const std::size_t mapped = length + kHugePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    // Keep the huge-page-aligned stretch and give back what lies around it.
    auto* start = static_cast<std::uint8_t*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = roundUp(address, kHugePage) - address;
    if (head != 0)
        ::munmap(start, head);
    if (mapped - head - length != 0)
        ::munmap(start + head + length, mapped - head - length);
    start += head;
    ::madvise(start, length, MADV_HUGEPAGE); // only advice: fine if refused
    PixelMemoryFaulting* faulting = nullptr;
    if (contents == Contents::Unset && length >= kFaultedAside && cores == Cores::All)
        faulting = faultAside(start, length);
    return PixelMemory(start, PixelMemoryRelease{length, faulting});
}

} // namespace vistrel
