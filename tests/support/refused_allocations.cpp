#include "refused_allocations.h"

#include <cstdlib>
#include <new>

namespace vistrel::test {
thread_local bool refuseAllocations = false;
} // namespace vistrel::test

void* operator new(std::size_t size) {
    if (!vistrel::test::refuseAllocations)
        if (void* p = std::malloc(size ? size : 1))
            return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The no-throw forms too (std::stable_sort's buffer takes one): each new
// must meet the delete of the same family, or a sanitizer sees memory from
// its own allocator given back to malloc's.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return vistrel::test::refuseAllocations ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
