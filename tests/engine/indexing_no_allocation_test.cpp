// Indexing allocates nothing outside the engine block: this program counts every call of the
// global operator new while a chain grows a structure inside a struct array, elements are read
// through a Reference, a vector grows and shrinks, and a cell element is assigned.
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

TEST(IndexingNoAllocation, ReadsAssignmentsAndChains) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    SymbolId a = 0, b = 0;
    ASSERT_EQ(name_pool_intern(ctx, "a", 1, 32, &a), 0);
    ASSERT_EQ(name_pool_intern(ctx, "b", 1, 32, &b), 0);
    const long before = allocations.load();

    // x(5) = 9 on an undefined x, x(2) = [], a read of x([2 1]) through a Reference.
    ASSERT_EQ(push_real(ctx, 9), 0);
    ASSERT_EQ(reference_variable(ctx, 1, true), 0);
    ASSERT_EQ(push_real(ctx, 5), 0);
    ASSERT_EQ(indexed_assign_through_ref(ctx, 1, 0), 0);
    ASSERT_EQ(push_empty(ctx), 0);
    ASSERT_EQ(reference_variable(ctx, 1, true), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(indexed_assign_through_ref(ctx, 1, 0), 0);
    ASSERT_EQ(reference_variable(ctx, 1, false), 0);
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, 2, &re, nullptr), 0);
    re[0] = 2;
    re[1] = 1;
    ASSERT_EQ(index_through_ref(ctx, 0, 1, 0, 1), 0);
    drop_below(ctx, 0, 1);

    // s.a(3).b = 1 on an undefined s, then c{2} = s.
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(reference_variable(ctx, 2, true), 0);
    ASSERT_EQ(select_field(ctx, a, 0), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    ASSERT_EQ(select_list_element(ctx, true, 1, 0, b), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    ASSERT_EQ(load_variable(ctx, 2), 0);
    ASSERT_EQ(reference_variable(ctx, 3, true), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(select_list_element(ctx, false, 1, 0, 0), 0);
    ASSERT_EQ(store_slice_through_ref(ctx), 0);
    ASSERT_EQ(reference_variable(ctx, 2, false), 0);
    ASSERT_EQ(index_keyword_value(ctx, 0, 1, 1, true), 0);  // end of s
    drop_below(ctx, 0, 2);

    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace mervato
