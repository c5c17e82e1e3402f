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
