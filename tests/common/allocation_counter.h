// Replaces the global operator new of a test program with one that counts its calls, so that a
// test can show a piece of code allocates nothing. Include it from exactly one file of a program.
#pragma once

// GCC cannot see that the replaced operator delete pairs with the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

namespace mervato::testing {
/// Calls of the global operator new so far.
inline std::atomic<long> allocations{0};
}  // namespace mervato::testing

void* operator new(std::size_t size) {
    mervato::testing::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
