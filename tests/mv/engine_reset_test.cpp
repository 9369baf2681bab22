// The reset of the application state: the name table refilled with the standard variables, the
// counters, the display store's room and the function table on request.
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "mv/mv.h"
#include "mv/name_table.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// The segment address is looked up on each call, so a table pointer fetched after a reset reflects
// the segment layout at that moment.
MVNameTable* names_of(MVEngineContext* ctx) {
    return reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
}

TEST(ResetState, StandardVariablesAndCounters) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    MVEngineContext* ctx = host.ctx();
    int32_t id = -1;
    // Added so that the lookup after the reset can show the table was emptied, not merely topped
    // up.
    ASSERT_EQ(name_table_add(names_of(ctx), "before", -1, &id), 0);
    ctx->record_words = 12;
    ctx->next_instance_id = 9;
    ctx->handler_running = 1;
    ctx->dragged_subplot = 3;

    ASSERT_EQ(mv_reset_state(ctx, false), 0);
    struct Case {
        const char* name;
        int32_t id;
    };
    for (const Case& c : {Case{"_z", 2}, Case{"_x", 5}, Case{"_idleamount", 42}, Case{"_pl", 100},
                          Case{"_help", 105}}) {
        EXPECT_EQ(name_table_find(names_of(ctx), c.name, -1, &id), 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // 10010 is the status for a name the table does not hold.
    EXPECT_EQ(name_table_find(names_of(ctx), "before", -1, &id), 10010);
    EXPECT_EQ(names_of(ctx)->count, 47);
    EXPECT_EQ(name_table_add(names_of(ctx), "first", -1, &id), 0);
    // Numbering follows on from the 105 of _help and not from the count: 47 names are present, yet
    // the next id is 106.
    EXPECT_EQ(id, 106);
    EXPECT_EQ(ctx->record_words, 0);
    EXPECT_EQ(ctx->instance_count, 1);
    EXPECT_EQ(ctx->next_instance_id, 1);
    EXPECT_EQ(ctx->current_instance, 0);
    EXPECT_EQ(ctx->handler_running, 0);
    EXPECT_EQ(ctx->dragged_subplot, -1);
}

TEST(ResetState, StoreLeavesTheRoomOfTheRecordsThatExisted) {
    constexpr size_t kBlock = sizeof(MVEngineContext) + 8 + 3 * 65536;
    MVTestHost host(kBlock);
    ASSERT_EQ(host.create_status(), 0);
    MVEngineContext* ctx = host.ctx();
    // Only the count is raised; the reset must size the store from this old value although it
    // leaves the count at 1.
    ctx->instance_count = 3;
    ASSERT_EQ(mv_reset_state(ctx, false), 0);
    const auto* store = reinterpret_cast<const DisplayStore*>(mv_segment(ctx, kPlotSegment));
    // Capacity is in units of 8 bytes: the room of three instance records comes off the segment
    // first, then four units are held back.
    EXPECT_EQ(store->capacity,
              (ctx->segment_size[kPlotSegment] - 3 * kInstanceRecordBytes) / 8 - 4);
    EXPECT_EQ(ctx->instance_count, 1);
}

TEST(ResetState, FunctionTableOnlyOnRequest) {
    for (bool reset_functions : {false, true}) {
        SCOPED_TRACE(reset_functions);
        // A fresh host for each pass, so the function table cleared in one cannot affect the
        // other.
        MVTestHost host(kMinimumMVBlock);
        ASSERT_EQ(host.create_status(), 0);
        ASSERT_EQ(host.run("x = 1;\nfunction y = twice(a)\n y = 2 * a;\n"), 0);
        ASSERT_EQ(host.run("disp(twice(2))"), 0);
        // Takes away the output of the first call, so that the comparison below sees only what the
        // second call prints.
        host.take_output(1);
        ASSERT_EQ(mv_reset_state(host.ctx(), reset_functions), 0);
        const int status = host.run("disp(twice(2))");
        if (reset_functions) {
            EXPECT_EQ(status, err::undefFunOrVar);
        } else {
            EXPECT_EQ(status, err::ok);
            EXPECT_EQ(host.take_output(1), "         4\r\n");
        }
    }
}

TEST(ResetState, SmallNameSegmentStillInitialisesTheHistory) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    MVEngineContext* ctx = host.ctx();
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
    ASSERT_EQ(history_add_set(history, 0), 0);
    ASSERT_EQ(history->set_count, 1);
    // The name segment shrinks below 256 bytes; the history segment after it starts earlier.
    ctx->segment_size[kNameSegment] = 248;
    // The reset reports the name segment as too small with 10002, but must not return before the
    // history is set up.
    EXPECT_EQ(mv_reset_state(ctx, false), 10002);
    // Fetched again because the shrunken name segment moves the start of the history; the earlier
    // pointer no longer marks it.
    history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
    EXPECT_EQ(history->size, ctx->segment_size[kHistorySegment]);
    EXPECT_EQ(history->set_count, 0);
}

}  // namespace
}  // namespace mervato
