// The engine allocates nothing: this program counts every call of the global operator new
// while the engine creates, interns, allocates heap blocks, resets and runs the text helpers.
// GCC cannot see that the replaced operator delete pairs with the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/engine.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace mervato {
namespace {

alignas(8) uint8_t block[sizeof(EngineContext) + 65536];

TEST(NoAllocation, EngineOperations) {
    const long before = allocations.load();

    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    SymbolId id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "name", 4, 32, &id), 0);
    (void)name_pool_find(ctx, "name", 4);
    int32_t a = 0, b = 0;
    ASSERT_EQ(heap_alloc(ctx, 10, &a), 0);
    ASSERT_EQ(heap_alloc(ctx, 20, &b), 0);
    shrink_heap_block(heap_data(ctx, b), 5);
    heap_free(ctx, a);
    (void)heap_used_units(ctx);
    reset_engine_full(ctx, true);
    reset_thread_start(ctx);
    reset_engine(ctx);

    char text[32];
    int p = 0;
    append_cstr(text, &p, "abc", sizeof text);
    utf8_put_char(text, &p, 0x20AC, sizeof text);
    double x = 0;
    (void)parse_decimal("1.5e3", -1, nullptr, &x);
    (void)str_equal("a", 1, "A", 1, true);

    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace mervato
