// The engine context and its arena: the split of a block into segments, creation over the
// smallest block and what creation leaves in the context and the language engine, the call
// context, and the texts of error numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/compiler.h"
#include "mv/mv.h"
#include "mv/name_table.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// The segments start this many bytes into a block, directly after the context.
constexpr size_t S = sizeof(MVEngineContext);

TEST(ArenaSplit, SmallestAndEightMegabyteBlocks) {
    int32_t sizes[kSegmentCount];
    // The context and the 8 bytes taken off fit in one 2048-byte step, so 3 * 2048 = 6144 of the
    // 8192 bytes remain. The shares are 3/8, 3/8, 1/32, 1/32 and 3/16, which add up to the whole.
    EXPECT_EQ(mv_split_arena(8192, sizes), 6144u);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 5),
              (std::vector<int32_t>{2304, 2304, 192, 192, 1152}));

    const size_t a = mv_split_arena(0x800000, sizes);
    EXPECT_EQ(a, 0x800000u - 2048);
    const auto sa = static_cast<int32_t>(a);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 5),
              (std::vector<int32_t>{3 * sa / 8, 3 * sa / 8, sa / 32, sa / 32, 3 * sa / 16}));
    // The rounding clears the low 11 bits after the context and 8 bytes are taken off.
    EXPECT_EQ(mv_split_arena(S + 8 + 4095, sizes), 2048u);
    // With 4095 bytes left the arena drops to 2048; one byte more reaches the next step, 4096.
    EXPECT_EQ(mv_split_arena(S + 8 + 4096, sizes), 4096u);
    // The smallest share is 1/32, and 2048 / 32 = 64, so an arena in steps of 2048 splits into
    // multiples of 64 without remainder.
    for (int32_t s : sizes) {
        EXPECT_EQ(s % 64, 0);
    }
}

TEST(MVCreate, RefusesArenasBelowTheSmallestUntouched) {
    // The last size leaves 63487 bytes, one short of 31 * 2048 = 63488, so rounding brings the
    // arena down to 61440.
    for (size_t size : {size_t{8191}, size_t{8192}, S + 8 + 63487}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> block(size, 0xA5);
        // Starts as a non-null address, which is not used as an engine, so that the test can see
        // the refusal set the holder to null.
        MVEngineContext* holder = reinterpret_cast<MVEngineContext*>(&block);
        EXPECT_EQ(mv_create(&holder, block.data(), size, nullptr, 2), 10004);
        EXPECT_EQ(holder, nullptr);
        for (unsigned char b : block) {
            ASSERT_EQ(b, 0xA5);
        }
    }
}

// Creates an engine over the smallest block without a test host, so its fields show what mv_create
// alone leaves. The constructor cannot stop a test, so each test asserts status before it uses
// holder. The engine keeps the address of holder, which therefore has to live as long as the
// engine is used.
class SmallestEngine : public ::testing::Test {
protected:
    SmallestEngine() { status = mv_create(&holder, storage.data(), kMinimumMVBlock, "utf-8", 2); }
    // Words of 64 bits give the block 8-byte alignment. As a member initializer this runs before
    // the constructor body, which needs the storage.
    std::vector<uint64_t> storage = std::vector<uint64_t>(kMinimumMVBlock / 8 + 1);
    MVEngineContext* holder = nullptr;
    int status = -1;
};

TEST_F(SmallestEngine, CreationState) {
    ASSERT_EQ(status, err::ok);
    MVEngineContext* ctx = holder;
    ASSERT_EQ(static_cast<void*>(ctx), storage.data());
    // The shares of a 65536-byte arena: 3/8 is 24576, 1/32 is 2048 and 3/16 is 12288.
    EXPECT_EQ(std::vector<int32_t>(ctx->segment_size, ctx->segment_size + 5),
              (std::vector<int32_t>{24576, 24576, 2048, 2048, 12288}));

    auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx, kNameSegment));
    EXPECT_EQ(names->capacity, 63);
    // Creation enters 47 names itself, which leaves 63 - 47 = 16 places.
    EXPECT_EQ(names->count, 47);

    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx, kPlotSegment));
    EXPECT_EQ(store->capacity, 48);
    EXPECT_EQ(display_store_area(store)[0], -48.0);  // one free run

    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx, kHistorySegment));
    EXPECT_EQ(history->size, 12288);
    EXPECT_EQ(history->capacity, 382);
    // In units of 8 bytes the heap runs to the end of the segment: 196 + 1340 = 1536 = 12288 / 8.
    EXPECT_EQ(history->heap_size, 1340);
    EXPECT_EQ(history->heap_start, 196);

    int32_t record_id = -1;
    std::memcpy(&record_id, instance_record(ctx, 0), sizeof record_id);
    EXPECT_EQ(record_id, 0);
    EXPECT_EQ(ctx->instance_count, 1);
    EXPECT_EQ(ctx->next_instance_id, 1);
    EXPECT_EQ(ctx->current_instance, 0);
    EXPECT_EQ(ctx->record_words, 0);
    EXPECT_EQ(ctx->interaction_mode, 1);
    EXPECT_EQ(ctx->interactive_highlight, 1);
    EXPECT_EQ(ctx->default_restricted, 0);
    EXPECT_EQ(ctx->command_line_subplot, 0);
    EXPECT_EQ(ctx->mouse_interval, 0.0);
    EXPECT_EQ(ctx->open_list_instance, -1);
    EXPECT_EQ(ctx->current_subplot, -1);
    EXPECT_EQ(ctx->dragged_subplot, -1);
    EXPECT_EQ(ctx->line_end_mode, 2);
    EXPECT_STREQ(ctx->charset_name, "utf-8");

    const PlotStyle first{0, 0, '_', 0, 1, 0, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
    PlotStyle second = first;
    second.line_colour = 0xFFCCCCCCu;
    const PlotStyle expected[3] = {first, second, second};
    EXPECT_EQ(std::memcmp(ctx->styles, expected, sizeof expected), 0);

    EXPECT_EQ(ctx->variables_changed, nullptr);
    EXPECT_EQ(ctx->variables_changed_user, nullptr);
    EXPECT_EQ(ctx->clock, nullptr);
    EXPECT_EQ(ctx->break_callback, nullptr);
    EXPECT_EQ(ctx->window_create, nullptr);
    EXPECT_EQ(ctx->window_command, nullptr);
    EXPECT_EQ(ctx->window_user, nullptr);
    EXPECT_EQ(ctx->status_callback, nullptr);
    EXPECT_EQ(ctx->dialog_callback, nullptr);
    EXPECT_EQ(ctx->busy_callback, nullptr);

    // Without a host there is still a driver to read metrics from, but the drawing functions
    // checked here are null.
    const GraphicsDriver& d = *ctx->driver;
    EXPECT_EQ(d.draw_polyline, nullptr);
    EXPECT_EQ(d.draw_marker, nullptr);
    EXPECT_EQ(d.fill_rect, nullptr);
    const double metrics[9] = {d.margin_left, d.margin_right, d.margin_top, d.margin_bottom,
                               d.width_scale, d.height_scale, d.spacing_x, d.spacing_y,
                               d.hit_tolerance};
    EXPECT_EQ(std::vector<double>(metrics, metrics + 9),
              (std::vector<double>{0, 0, 0, 0, 1, 1, 8, 8, 20}));
    EXPECT_EQ(d.y_up, 0);
    EXPECT_EQ(d.polyline_draws_markers, 0);
}

TEST_F(SmallestEngine, LanguageEngineOverSegmentZero) {
    ASSERT_EQ(status, err::ok);
    MVEngineContext* ctx = holder;
    EngineContext* lang = mv_language(ctx);
    EXPECT_EQ(static_cast<void*>(lang), reinterpret_cast<char*>(ctx) + S);
    ASSERT_GE(lang->table_count, 1);
    EXPECT_EQ(lang->table_refs[0].entries, mv_engine_extension_table());
    // The way from the language engine back to its owner: the host object is the call context, and
    // that points to the engine context.
    EXPECT_EQ(lang->host_object, &ctx->call);
    EXPECT_EQ(ctx->call.context, ctx);
    EXPECT_EQ(ctx->call.instance, 0);
    EXPECT_EQ(ctx->call.command_line, 0);
    EXPECT_EQ(lang->table_refs[0].section_flag, 1);  // "!Mervato"
    EXPECT_EQ(get_optimisation_level(lang), 4);
    EXPECT_FALSE(get_discard_assertions(lang));
    EXPECT_EQ(lang->profiling_support, 1);
    EXPECT_EQ(reinterpret_cast<DeferredResolver>(lang->deferred_resolver),
              &mv_resolve_language_context);
    // The deferred data is the address of the holder, not of the context, and the resolver goes
    // from there to the language engine.
    EXPECT_EQ(lang->deferred_data, &holder);
    EXPECT_EQ(mv_resolve_language_context(&holder), lang);
    EXPECT_EQ(lang->descriptor_top, kBaseFrameTop);
    EXPECT_EQ(function_row_count(lang), 0);
}

TEST(CallContext, FlagsAndCancel) {
    BuiltinCallContext call{};
    // Non-zero values show that call_context_init clears both fields.
    call.flags = 7;
    call.reserved = 9;
    auto* ctx = reinterpret_cast<MVEngineContext*>(&call);
    call_context_init(&call, ctx, 3, 1);
    EXPECT_EQ(call.context, ctx);
    EXPECT_EQ(call.instance, 3);
    EXPECT_EQ(call.command_line, 1);
    EXPECT_EQ(call.flags, 0);
    EXPECT_EQ(call.reserved, 0);

    struct Case {
        int32_t flags;
        int code;
        bool keeps;
    };
    // Changes are kept if the bit of value 4 is set and the code is 402: 7 contains that bit, 3 =
    // 1 + 2 does not, and code 401 fails even with it.
    for (const Case& c : {Case{4, 402, true}, Case{7, 402, true}, Case{3, 402, false},
                          Case{4, 401, false}}) {
        call.flags = c.flags;
        EXPECT_EQ(mv_cancel_keeps_changes(&call, c.code), c.keeps) << c.flags << " " << c.code;
    }
    call.flags = 1;
    EXPECT_TRUE(call_context_figure_changed(&call));
    EXPECT_FALSE(call_context_redraw_requested(&call));
    call.flags = 2;
    EXPECT_FALSE(call_context_figure_changed(&call));
    EXPECT_TRUE(call_context_redraw_requested(&call));
    call_context_clear_flags(&call);
    EXPECT_EQ(call.flags, 0);
    call_context_set_reserved(&call, 5);
    EXPECT_EQ(call.reserved, 5);
}

TEST(ErrorText, EngineAndLanguageCodes) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{10059, "Cannot undo"}, Case{10005, "Too small Undo buffer"},
                          Case{10001, "Plot memory overflow"}, Case{12345, "Error 12345"},
                          Case{600, "Initialization error"}}) {
        EXPECT_STREQ(mv_error_text(host.ctx(), c.code), c.text);
    }
    // Without a context there is no language engine to ask for the text, so the number alone is
    // reported.
    EXPECT_STREQ(mv_error_text(nullptr, 20), "VRK error 20");
    char language[256];
    get_error_message_text(host.lang(), 20, true, language, sizeof language, nullptr);
    EXPECT_STREQ(mv_error_text(host.ctx(), 20), language);

    set_last_error(host.lang(), 10013, 7);
    EXPECT_STREQ(mv_error_text(host.ctx(), 10013), "Syntax error in MV file (line 7)");
}

TEST(ErrorText, LongLanguageMessageIsCut) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    // At 400 characters the message is longer than what mv_error_text returns. The first 252 are
    // kept as they are, with no mark at the cut.
    const std::string message(400, 'm');
    set_error_message(host.lang(), 1234, message.c_str(), -1, false);
    const char* text = mv_error_text(host.ctx(), 1234);
    EXPECT_EQ(std::strlen(text), 252u);
    EXPECT_EQ(std::string(text), message.substr(0, std::strlen(text)));
}

}  // namespace
}  // namespace mervato
