// The re-split for a noted request: the area that filled gets what the request lacks in one
// step, or nothing moves when the block cannot hold it; the hand-over of the DataStack's top
// value to the heap, which keeps every block in use where its index says; and the heap's holes
// closed, its blocks moved down with every holder given the new index.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/area_room.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "engine/value_stack.h"
#include "engine/variables.h"
#include "support/engine_fixture.h"

namespace mervato {
namespace {

using testing::EngineBlock;

constexpr size_t kRoom = size_t{1} << 20;

struct Capacities {
    int32_t data, heap, descriptors, code;
    bool operator==(const Capacities&) const = default;
};
Capacities capacities(const EngineContext* ctx) {
    return {ctx->data_capacity, ctx->heap_capacity, ctx->descriptor_capacity, ctx->code_size};
}

TEST(AreaRoom, NotedRequestIsMetInOneStepOrNotAtAll) {
    struct Case {
        const char* what;
        int64_t fraction_of_room;  // the request, in 1/64 of the block's room
        bool met;
    };
    const Case cases[] = {
        {"within half of what the others spare", 16, true},
        {"most of what the others spare", 50, true},
        {"more than the block holds", 62, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineBlock block(kRoom);
        EngineContext* ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        const int64_t units = static_cast<int64_t>(kRoom) / 64 * c.fraction_of_room / 8;
        ASSERT_FALSE(data_fits(ctx, units));
        const Capacities before = capacities(ctx);
        EXPECT_EQ(make_area_room(ctx, err::dataOverflow), c.met);
        if (c.met) {
            EXPECT_TRUE(data_fits(ctx, units));
        } else {
            EXPECT_EQ(capacities(ctx), before);
            char figures[kAreaFiguresBytes];
            EXPECT_GT(area_request_figures(ctx, err::dataOverflow, figures, sizeof figures), 0);
            EXPECT_NE(std::strstr(figures, " asked, "), nullptr) << figures;
            EXPECT_EQ(area_request_figures(ctx, err::varOverflow, figures, sizeof figures), 0);
        }
    }
}

TEST(AreaRoom, HandedOverValueBecomesTheBlockBehindTheHeapsBlocks) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // Two blocks with a freed one between them, each filled with its own pattern.
    int32_t kept[3] = {};
    for (int32_t& b : kept) {
        ASSERT_EQ(heap_alloc(ctx, 100, &b), 0);
        for (int k = 0; k < 100; ++k)
            heap_data(ctx, b)[k] = static_cast<uint64_t>(b) * 1000 + k;
    }
    heap_free(ctx, kept[1]);
    // A value larger than any room a copy could have beside it.
    const int64_t bytes = static_cast<int64_t>(kRoom) * 5 / 8;
    const int32_t cols = static_cast<int32_t>(bytes / 8);
    while (!data_fits(ctx, cols + 8)) ASSERT_TRUE(make_area_room(ctx, err::dataOverflow));
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, cols, &re, nullptr), 0);
    for (int32_t k = 0; k < cols; ++k)
        re[k] = k;
    const int32_t data_before = ctx->data_used - value_descriptor(ctx, 0)->size;
    const int32_t units = value_descriptor(ctx, 0)->size + 2;

    int32_t copy = 0;
    ASSERT_EQ(heap_alloc(ctx, units, &copy), err::varOverflow);
    // Not allowed before the re-split grants it, nor at other stack tops.
    EXPECT_EQ(hand_top_to_heap(ctx, units), 0);
    note_area_request(err::varOverflow, 8 * (int64_t{units} + 1), 8 * int64_t{units - 2});
    ASSERT_TRUE(make_area_room(ctx, err::varOverflow));
    const int32_t handed = hand_top_to_heap(ctx, units);
    ASSERT_GT(handed, 0);

    EXPECT_EQ(ctx->data_used, data_before);
    EXPECT_LE(ctx->data_used, ctx->data_capacity);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(ctx->heap_base), ctx->data_base + ctx->data_capacity);
    for (int32_t b : {kept[0], kept[2]}) {
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(heap_data(ctx, b)[k], static_cast<uint64_t>(b) * 1000 + k) << b;
    }
    const auto* moved = reinterpret_cast<const double*>(heap_data(ctx, handed) + 2);
    EXPECT_EQ(moved[0], 0.0);
    EXPECT_EQ(moved[cols - 1], cols - 1.0);
    // The freed block is taken again where it was, and the heap still tiles its capacity.
    int32_t again = 0;
    ASSERT_EQ(heap_alloc(ctx, 100, &again), 0);
    EXPECT_EQ(again, kept[1]);
    EXPECT_EQ(heap_used_units(ctx), 3 * 101 + units + 1);
}

// A variable block of `units` data units holding a row of doubles seed * 1000 + k.
int32_t pattern_block(EngineContext* ctx, int32_t units, int seed) {
    int32_t b = 0;
    EXPECT_EQ(heap_alloc(ctx, units, &b), 0);
    const int32_t n = units - kVariableHeaderUnits;
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, b)) = {0, n, n, 0};
    auto* x = reinterpret_cast<double*>(heap_data(ctx, b) + kVariableHeaderUnits);
    for (int32_t k = 0; k < n; ++k)
        x[k] = seed * 1000.0 + k;
    return b;
}
bool holds_pattern(EngineContext* ctx, int32_t b, int32_t units, int seed) {
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, b));
    const int32_t n = units - kVariableHeaderUnits;
    if (h->kind != 0 || h->size != n || h->extra != n) return false;
    const auto* x = reinterpret_cast<const double*>(heap_data(ctx, b) + kVariableHeaderUnits);
    for (int32_t k = 0; k < n; ++k)
        if (x[k] != seed * 1000.0 + k) return false;
    return true;
}

TEST(AreaRoom, ClosedHolesMoveBlocksDownAndTheirHoldersWithThem) {
    EngineBlock block(kRoom);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // Kept and freed blocks in turn: slots of the base frame, a message block and a borrowed
    // operand on the stack hold the kept ones.
    const int32_t units[] = {40, 300, 50, 200, 7, 1, 2000};
    int32_t b[7] = {};
    for (int k = 0; k < 7; ++k)
        b[k] = pattern_block(ctx, units[k] + kVariableHeaderUnits, k + 1);
    int32_t* slots = frame_slots(ctx, 0);
    slots[1] = b[0];
    slots[2] = b[2];
    slots[3] = b[6];
    ctx->last_message_block = b[4];
    heap_free(ctx, b[1]);
    heap_free(ctx, b[3]);
    heap_free(ctx, b[5]);
    ASSERT_EQ(push_borrowed_operand(ctx, b[6], 3), 0);
    const int64_t used = heap_used_units(ctx);
    // Each freed block: its data, the value's two header units and the block's header unit.
    const int64_t holes = 303 + 203 + 4;
    ASSERT_EQ(heap_spread(ctx).holes, holes);

    bool halted = true;
    EXPECT_EQ(close_heap_holes(ctx, &halted), holes);
    EXPECT_FALSE(halted);
    EXPECT_EQ(heap_spread(ctx).holes, 0);
    EXPECT_EQ(heap_spread(ctx).extent, used);
    EXPECT_EQ(heap_used_units(ctx), used);
    // The block below the first hole keeps its index; the others lie lower by the holes below.
    EXPECT_EQ(slots[1], b[0]);
    EXPECT_EQ(slots[2], b[2] - 303);
    EXPECT_EQ(ctx->last_message_block, b[4] - 506);
    EXPECT_EQ(slots[3], b[6] - holes);
    const auto* r = reinterpret_cast<const ReferenceData*>(ctx->data_base + ctx->data_used -
                                                           kReferenceUnits);
    EXPECT_EQ(r->block, slots[3]);
    EXPECT_TRUE(holds_pattern(ctx, slots[1], units[0] + kVariableHeaderUnits, 1));
    EXPECT_TRUE(holds_pattern(ctx, slots[2], units[2] + kVariableHeaderUnits, 3));
    EXPECT_TRUE(holds_pattern(ctx, ctx->last_message_block, units[4] + kVariableHeaderUnits, 5));
    EXPECT_TRUE(holds_pattern(ctx, slots[3], units[6] + kVariableHeaderUnits, 7));
    // The rest of the heap is one free block, and a heap without holes stays as it is.
    EXPECT_EQ(heap_header(ctx, static_cast<int32_t>(used)).word,
              static_cast<uint32_t>(ctx->heap_capacity - used - 1));
    EXPECT_EQ(close_heap_holes(ctx, &halted), 0);
    EXPECT_EQ(slots[3], b[6] - holes);
}

TEST(AreaRoom, ARequestThatTheHeapsHolesMakeFitClosesThemFirst) {
    struct Case {
        const char* what;
        int64_t beyond_free;  // bytes the request asks beyond the block's free room
        bool met;
    };
    const Case cases[] = {
        {"within the free room, the holes counted", -4096, true},
        {"beyond it", 64 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineBlock block(kRoom);
        EngineContext* ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        // A large hole between two small blocks at the heap's end: its room is free only once
        // the block after it moves down.
        const int32_t small = 10 + kVariableHeaderUnits;
        int32_t* slots = frame_slots(ctx, 0);
        slots[1] = pattern_block(ctx, small, 1);
        const int32_t large = ctx->heap_capacity - 2 * (small + 1) - 2;
        const int32_t hole = pattern_block(ctx, large, 2);
        slots[2] = pattern_block(ctx, small, 3);
        heap_free(ctx, hole);
        const Capacities before = capacities(ctx);
        const int64_t bytes = block_room(ctx).free + c.beyond_free;
        ASSERT_FALSE(data_fits(ctx, bytes / 8));

        EXPECT_EQ(make_area_room(ctx, err::dataOverflow), c.met);
        EXPECT_TRUE(holds_pattern(ctx, slots[1], small, 1));
        EXPECT_TRUE(holds_pattern(ctx, slots[2], small, 3));
        if (c.met) {
            EXPECT_TRUE(data_fits(ctx, bytes / 8));
            EXPECT_EQ(slots[2], slots[1] + small + 1);
        } else {
            // Refused at once: nothing moved.
            EXPECT_EQ(capacities(ctx), before);
            EXPECT_EQ(slots[2], hole + large + 1);
            EXPECT_FALSE(area_room_halted());
        }
    }
}

int g_breaks = 0;
int break_always(intptr_t) {
    ++g_breaks;
    return 1;
}

TEST(AreaRoom, ABreakBetweenBatchesKeepsWhatMovedAndAHeapThatTilesItsRoom) {
    EngineBlock block(size_t{100} << 20);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    set_interrupt_callback(ctx, reinterpret_cast<GenericCallback>(break_always), 0);
    // A block of more than a batch between two holes, and a small one after it.
    int32_t* slots = frame_slots(ctx, 0);
    slots[1] = pattern_block(ctx, 12, 1);
    const int32_t hole = pattern_block(ctx, 12, 2);
    const int32_t large = (int32_t{33} << 20) / 8;
    slots[2] = pattern_block(ctx, large, 3);
    const int32_t second_hole = pattern_block(ctx, 12, 4);
    slots[3] = pattern_block(ctx, 12, 5);
    heap_free(ctx, hole);
    heap_free(ctx, second_hole);
    const int32_t large_at = slots[2];
    const int32_t last_at = slots[3];
    const int64_t used = heap_used_units(ctx);

    g_breaks = 0;
    bool halted = false;
    EXPECT_EQ(close_heap_holes(ctx, &halted), 13);
    EXPECT_TRUE(halted);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(slots[2], large_at - 13);
    EXPECT_EQ(slots[3], last_at);
    EXPECT_TRUE(holds_pattern(ctx, slots[1], 12, 1));
    EXPECT_TRUE(holds_pattern(ctx, slots[2], large, 3));
    EXPECT_TRUE(holds_pattern(ctx, slots[3], 12, 5));
    // The first batch's room is one free block in front of the second hole.
    EXPECT_EQ(heap_header(ctx, slots[2] + large).word, 12u);
    EXPECT_EQ(heap_spread(ctx).holes, 26);
    EXPECT_EQ(heap_used_units(ctx), used);
    set_interrupt_callback(ctx, nullptr, 0);
}

}  // namespace
}  // namespace mervato
