// The re-split for a noted request: the area that filled gets what the request lacks in one
// step, or nothing moves when the block cannot hold it; and the hand-over of the DataStack's top
// value to the heap, which keeps every block in use where its index says.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/area_room.h"
#include "engine/engine.h"
#include "engine/value_stack.h"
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

}  // namespace
}  // namespace mervato
