/*
 * Replaces the program's global operator new and delete with versions built on malloc and free,
 * which count allocations while a scope is open. The flag and the running total are per thread, so
 * other threads' allocations don't disturb a measurement.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local uint64_t allocations = 0;

#if defined(__SANITIZE_ADDRESS__)
// Qt's strings and containers allocate with malloc, not operator new. Under the address sanitizer
// its allocator reports every allocation (operator new below ends in malloc too), so all count.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
void onMalloc(const volatile void*, std::size_t) {
    if (counting) ++allocations;
}
void onFree(const volatile void*) {}
// If the hooks can't be installed this is false, and operator new does the counting instead.
const bool mallocCounted = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#else
constexpr bool mallocCounted = false;
#endif

void* allocateUnchecked(std::size_t size) noexcept {
    // With the hooks active, the malloc below is counted by onMalloc; counting here too would make
    // one new count as two.
    if (counting && !mallocCounted) ++allocations;
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // asks for one byte.
    return std::malloc(size ? size : 1);
}

void* allocate(std::size_t size) {
    if (void* p = allocateUnchecked(size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateUnchecked(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateUnchecked(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace ombrelo::test {

// The total is never reset: a scope that starts at 7 and reads 10 reports 3.
AllocationScope::AllocationScope() : m_start(allocations) { counting = true; }
// Closing a scope stops counting for the whole thread, so scopes must not be nested.
AllocationScope::~AllocationScope() { counting = false; }
uint64_t AllocationScope::count() const { return allocations - m_start; }

} // namespace ombrelo::test
