// The first-fit variable heap at R = 6144 (capacity 288 units).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/engine.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

uint32_t header(EngineContext* ctx, int32_t unit) {
    return ctx->heap_base[unit].word;
}

TEST(VariableHeap, WholeAndNearlyWholeBlocks) {
    {
        EngineBlock block(6144);
        EngineContext* ctx = block.create();
        ASSERT_EQ(ctx->heap_capacity, 288);
        int32_t index = -1;
        EXPECT_EQ(heap_alloc(ctx, 0, &index), 0);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(heap_used_units(ctx), 0);
        EXPECT_EQ(heap_alloc(ctx, 287, &index), 0);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(header(ctx, 0), 287u | kHeapInUse);
        EXPECT_EQ(heap_used_units(ctx), 288);
        EXPECT_EQ(heap_alloc(ctx, 1, &index), err::varOverflow);
    }
    {
        EngineBlock block(6144);
        EngineContext* ctx = block.create();
        int32_t index = -1;
        EXPECT_EQ(heap_alloc(ctx, 286, &index), 0);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(header(ctx, 287), 0u);  // free block of size 0
        EXPECT_EQ(heap_used_units(ctx), 287);
        EXPECT_EQ(heap_alloc(ctx, 288, &index), err::varOverflow);
        EXPECT_EQ(heap_alloc(ctx, 0x40000000, &index), err::varOverflow);
    }
}

TEST(VariableHeap, FirstFitMergesOnlyWhatTheScanPasses) {
    struct Case {
        int32_t units;
        int expected;
        int32_t index;
    };
    // A(10) at 1, B(20) at 12 and C(5) at 33, with A and B freed: 280 units are free in all.
    const Case cases[] = {
        {31, 0, 1},                  // A and B merged exactly
        {32, 0, 39},                 // does not fit in A+B, taken after C
        {250, err::varOverflow, 0},  // the largest run is A+B (31) or the rest (249)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EngineBlock block(6144);
        EngineContext* ctx = block.create();
        int32_t a = 0, b = 0, cc = 0;
        ASSERT_EQ(heap_alloc(ctx, 10, &a), 0);
        ASSERT_EQ(heap_alloc(ctx, 20, &b), 0);
        ASSERT_EQ(heap_alloc(ctx, 5, &cc), 0);
        ASSERT_EQ(a, 1);
        ASSERT_EQ(b, 12);
        ASSERT_EQ(cc, 33);
        heap_free(ctx, a);
        heap_free(ctx, b);
        EXPECT_EQ(heap_used_units(ctx), 6);
        int32_t index = 0;
        EXPECT_EQ(heap_alloc(ctx, c.units, &index), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST(VariableHeap, MarkBit) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    int32_t a = 0, b = 0;
    ASSERT_EQ(heap_alloc(ctx, 4, &a), 0);
    ASSERT_EQ(heap_alloc(ctx, 4, &b), 0);
    ctx->heap_base[a - 1].word |= kHeapMark;
    heap_free(ctx, a);  // freeing leaves the mark
    EXPECT_EQ(header(ctx, a - 1), 4u | kHeapMark);
    int32_t again = 0;
    ASSERT_EQ(heap_alloc(ctx, 4, &again), 0);  // allocation clears it
    EXPECT_EQ(again, a);
    EXPECT_EQ(header(ctx, a - 1), 4u | kHeapInUse);

    ctx->heap_base[a - 1].word |= kHeapMark;
    heap_free(ctx, a);
    heap_free(ctx, b);
    ASSERT_EQ(heap_alloc(ctx, 9, &again), 0);  // merging drops it
    EXPECT_EQ(header(ctx, a - 1), 9u | kHeapInUse);
}

TEST(VariableHeap, ShrinkGivesTheEndBack) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    int32_t index = 0;
    ASSERT_EQ(heap_alloc(ctx, 20, &index), 0);
    const int32_t used = heap_used_units(ctx);
    shrink_heap_block(ctx, heap_data(ctx, index), 5);
    EXPECT_EQ(header(ctx, index - 1), 5u | kHeapInUse);
    EXPECT_EQ(header(ctx, index + 5), 14u);
    EXPECT_EQ(heap_used_units(ctx), used - 15);
    shrink_heap_block(ctx, heap_data(ctx, index), 5);  // no change at or above the size
    shrink_heap_block(ctx, heap_data(ctx, index), 9);
    EXPECT_EQ(header(ctx, index - 1), 5u | kHeapInUse);
}

TEST(VariableHeap, MoveToALargerCapacity) {
    std::vector<HeapBlockHeader> old_heap(20), new_heap(30);
    old_heap[0].word = 9 | kHeapInUse;
    old_heap[5].word = 0xBEEF;  // data unit
    old_heap[10].word = 9;      // free last block
    move_heap(old_heap.data(), 20, new_heap.data(), 30);
    EXPECT_EQ(new_heap[0].word, 9u | kHeapInUse);
    EXPECT_EQ(new_heap[5].word, 0xBEEFu);
    EXPECT_EQ(new_heap[10].word, 9u);
    EXPECT_EQ(new_heap[20].word, 9u);

    // In place, inside an engine: the added room merges with a free last old block.
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    int32_t first = 0, last = 0;
    ASSERT_EQ(heap_alloc(ctx, 200, &first), 0);
    ctx->heap_capacity = 250;  // pretend the heap was smaller, with a free block at its end
    ctx->heap_base[201].word = 48;
    move_heap(ctx->heap_base, 250, ctx->heap_base, 288);
    ctx->heap_capacity = 288;
    EXPECT_EQ(header(ctx, 250), 37u);
    ASSERT_EQ(heap_alloc(ctx, 80, &last), 0);
    EXPECT_EQ(last, 202);
}

// The blocks in use, as (header unit, header word), walking the heap from unit 0.
std::vector<std::pair<int32_t, uint32_t>> blocks_in_use(EngineContext* ctx) {
    std::vector<std::pair<int32_t, uint32_t>> in_use;
    for (int32_t u = 0; u < ctx->heap_capacity;
         u += static_cast<int32_t>(header(ctx, u) & kHeapSizeMask) + 1)
        if ((header(ctx, u) & kHeapInUse) != 0) in_use.emplace_back(u, header(ctx, u));
    return in_use;
}

// The first-free hint and the allocation at it only shorten the search: over a random run of
// allocations, frees and shrinks, an engine using them picks the same blocks and keeps the same
// blocks in use as one where every allocation is the search from unit 0 (hint reset first).
// Only the free blocks may lie apart where the search would have merged them.
TEST(VariableHeap, HintKeepsFirstFitChoices) {
    EngineBlock hinted_block(16384), plain_block(16384);
    EngineContext* hinted = hinted_block.create();
    EngineContext* plain = plain_block.create();
    std::mt19937 random(23);
    std::vector<int32_t> live;
    int32_t overflows = 0, reuses_below_top = 0, top = 0;
    for (int step = 0; step < 4000; ++step) {
        const uint32_t pick = random() % 10;
        if (pick < 5 || live.empty()) {
            const int32_t units = static_cast<int32_t>(random() % (pick == 0 ? 40 : 6));
            int32_t a = -1, b = -1;
            set_heap_hint(plain, 0);
            const int ea = heap_alloc(hinted, units, &a);
            const int eb = heap_alloc_search(plain, units, &b);
            ASSERT_EQ(ea, eb) << "step " << step;
            if (ea != 0) {
                ++overflows;
                continue;
            }
            ASSERT_EQ(a, b) << "step " << step;
            if (a > 0) {
                if (a < top) ++reuses_below_top;
                top = std::max(top, a);
                live.push_back(a);
            }
        } else {
            const size_t k = random() % live.size();
            const int32_t index = live[k];
            if (pick < 8) {
                heap_free(hinted, index);
                heap_free(plain, index);
                live[k] = live.back();
                live.pop_back();
            } else {
                const int32_t units = static_cast<int32_t>(random() % 3);
                shrink_heap_block(hinted, heap_data(hinted, index), units);
                shrink_heap_block(plain, heap_data(plain, index), units);
            }
        }
        ASSERT_EQ(blocks_in_use(hinted), blocks_in_use(plain)) << "step " << step;
    }
    // The run exercised both a full heap and reuse of freed room low in the heap.
    EXPECT_GT(overflows, 0);
    EXPECT_GT(reuses_below_top, 100);
}

// A frame's blocks freed together are taken again one by one: a free block at the hint of
// exactly the size asked for is taken as it is, the ones after it staying apart, and a later
// request that needs them merged finds them merged then, at the place the search gives.
TEST(VariableHeap, ExactFitAtTheHintLeavesTheRestForTheSearch) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    int32_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(heap_alloc(ctx, 2, &a), 0);
    ASSERT_EQ(heap_alloc(ctx, 2, &b), 0);
    ASSERT_EQ(heap_alloc(ctx, 2, &c), 0);
    ASSERT_EQ(heap_alloc(ctx, 2, &d), 0);
    heap_free(ctx, c);
    heap_free(ctx, b);
    heap_free(ctx, a);
    int32_t again = 0;
    ASSERT_EQ(heap_alloc(ctx, 2, &again), 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(header(ctx, b - 1), 2u);  // b and c still apart
    EXPECT_EQ(header(ctx, c - 1), 2u);
    int32_t merged = 0;
    ASSERT_EQ(heap_alloc(ctx, 5, &merged), 0);
    EXPECT_EQ(merged, b);
    EXPECT_EQ(header(ctx, b - 1), 5u | kHeapInUse);
    EXPECT_EQ(header(ctx, d - 1), 2u | kHeapInUse);
}

// A detached context keeps 0 as the hint, so a saved block has the bytes it had before; an
// attached one ignores whatever a block from elsewhere holds there.
TEST(VariableHeap, HintIsNotPartOfADetachedBlock) {
    EngineBlock block(6144);
    EngineContext* ctx = block.create();
    int32_t a = 0, b = 0;
    ASSERT_EQ(heap_alloc(ctx, 10, &a), 0);
    ASSERT_EQ(heap_alloc(ctx, 10, &b), 0);
    EXPECT_EQ(heap_hint(ctx), 22u);
    heap_free(ctx, a);
    make_context_relative(ctx);
    auto* detached = reinterpret_cast<HeapBlockHeader*>(
        block_bytes(ctx) + reinterpret_cast<uintptr_t>(ctx->heap_base));
    EXPECT_EQ(detached[0].unused, 0u);
    detached[0].unused = 100;  // stale, as a block from elsewhere could hold
    make_context_absolute(ctx, 0, 0);
    int32_t c = 0;
    ASSERT_EQ(heap_alloc(ctx, 10, &c), 0);
    EXPECT_EQ(c, a);
}

}  // namespace
}  // namespace mervato
