// Replaces the global operator new of the test binary with one that counts its calls.
#include "alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
// Counts every call of the four operator new forms below. The array forms forward to the
// single-object ones, so a request is counted once. Memory comes from malloc throughout, which is
// why each delete form can pass its pointer to free.
long allocations = 0;
}

long AllocationCount() { return allocations; }

void *operator new(std::size_t size) {
    allocations++;
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    allocations++;
    return std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept { return operator new(size, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
