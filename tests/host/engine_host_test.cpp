// The engine host: the block reserved at the limit, obtained by halving a refused request and
// never grown, the fixed answers without an engine, the callbacks it installs, the image text of
// an undump and the extension folder handed to the loader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "mv/support/image_store.h"

namespace mervato::testing {
namespace {

// An allocator that refuses requests from a threshold up and records every request and release.
struct FakeAllocator {
    // The bound is inclusive: a request of exactly refuse_from bytes is refused. SIZE_MAX lets
    // through every size the tests ask for.
    static inline size_t refuse_from = SIZE_MAX;
    // Static because HostAllocator holds plain functions without a user pointer. The lists
    // therefore outlive a test and have to be cleared between tests and between table cases.
    static inline std::vector<size_t> requests;
    static inline std::vector<size_t> releases;

    static void* allocate(size_t bytes) {
        // Recorded before the decision, so refused requests show up in the list as well and a test
        // can check the whole halving sequence.
        requests.push_back(bytes);
        return bytes >= refuse_from ? nullptr : std::malloc(bytes);
    }
    static void release(void* block, size_t bytes) {
        // The size is noted because std::free does not need it. This lets a test check that the
        // host hands back the size it was granted, not the size it first asked for.
        releases.push_back(bytes);
        std::free(block);
    }
    static void reset() {
        refuse_from = SIZE_MAX;
        requests.clear();
        releases.clear();
    }
};
const HostAllocator kFake = {FakeAllocator::allocate, FakeAllocator::release};

class EngineHostTest : public ::testing::Test {
  protected:
    void SetUp() override { FakeAllocator::reset(); }
    // The executable path is set through a free function, not on a host, so a path left by one
    // test would reach the hosts of the next.
    void TearDown() override {
        FakeAllocator::reset();
        set_host_executable_path(u"");
    }
};

// Runs each case with a fresh allocator record, inspects the host while it lives, and checks the
// release after its scope has closed.
TEST_F(EngineHostTest, BlockReservedAtTheLimitHalvedUntilHad) {
    struct Case {
        int32_t initial, limit;
        size_t refuse_from;
        std::vector<size_t> requests;
        int32_t block;
    };
    // The first request is the larger of the two sizes. In the last case 16 MB is refused, 8 MB is
    // refused too because the threshold is inclusive, and 4 MB is granted. Halving may thus end
    // below the initial size of 8 MB.
    const Case cases[] = {
        {8 << 20, 16 << 20, SIZE_MAX, {16 << 20}, 16 << 20},  // the limit, not the initial size
        {16 << 20, 8 << 20, SIZE_MAX, {16 << 20}, 16 << 20},  // never below the initial size
        {8 << 20, 16 << 20, 8 << 20, {16 << 20, 8 << 20, 4 << 20}, 4 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuse_from);
        // The request and release lists would otherwise still hold the previous case's entries and
        // the comparisons with c.requests and the single release would fail.
        FakeAllocator::reset();
        FakeAllocator::refuse_from = c.refuse_from;
        {
            // The host lives in a block of its own so that its destructor has run, and has
            // released the memory, before the releases are compared below.
            MVEngineHost host(c.initial, c.limit, nullptr, 2, &kFake);
            EXPECT_EQ(FakeAllocator::requests, c.requests);
            // Fatal, like the engine check below: the rest of the block reads through
            // host.engine(), which is null when creation failed.
            ASSERT_EQ(host.creation_status(), 0);
            EXPECT_EQ(host.block_size(), c.block);
            ASSERT_NE(host.engine(), nullptr);
            // The engine context lies at the very start of the block, so both pointers must be the
            // same address. The segments share the rest of that block.
            EXPECT_EQ(static_cast<void*>(host.engine()), host.block());
            // The engine splits exactly the block it was given: its arena is the block less the
            // context and 8 bytes, rounded down to 2048.
            int32_t sizes[kSegmentCount];
            // The arena size is the return value. Rounding down to 2048 can leave up to 2047 bytes
            // of the block unused, so the segments need not add up to the block less its header.
            const size_t arena = mv_split_arena(static_cast<size_t>(c.block), sizes);
            int64_t total = 0;
            for (int32_t s : host.engine()->segment_size)
                total += s;
            // If a segment were left out of the split, or the split used the limit instead of the
            // granted size, this sum would differ. For the last case it must follow from 4 MB, not
            // 16 MB.
            EXPECT_EQ(total, static_cast<int64_t>(arena));
            // A re-split stays inside the block.
            MVEngineContext* holder = host.engine();
            // mv_grow takes the address of the pointer and so could hand back another context.
            // Here it must make room by dividing the same block anew, which the two checks after
            // it confirm.
            EXPECT_TRUE(mv_grow(&holder, err::dataOverflow));
            EXPECT_EQ(host.block(), static_cast<void*>(holder));
            EXPECT_EQ(host.block_size(), c.block);
        }
        // Exactly one release, of the granted size. Refused requests gave no block, so the last
        // case expects 4 MB alone although three sizes were asked for.
        EXPECT_EQ(FakeAllocator::releases, std::vector<size_t>{static_cast<size_t>(c.block)});
    }
}

// Resident bytes of this process.
size_t resident_bytes() {
    // The kernel gives the figures in statm as page counts, total size first and resident size
    // second. The first is read only to reach the second: 500 resident pages of 4096 bytes make
    // 2048000 bytes.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    // Both numbers must have been read; otherwise the answer is 0, the same as when the file
    // cannot be opened.
    return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST_F(EngineHostTest, SystemBlockIsReservedNotCommitted) {
    // A block of a gigabyte costs only the pages the engine writes.
    const size_t before = resident_bytes();
    // No allocator is passed, so this host uses its default one, whose treatment of untouched
    // pages is what the test measures. The fake one takes its memory from malloc.
    MVEngineHost host(8 << 20, 1 << 30, nullptr, 2);
    ASSERT_EQ(host.creation_status(), 0);
    EXPECT_EQ(host.block_size(), 1 << 30);
    // The bound of 64 MB is a sixteenth of the block. It leaves room for the pages that creating
    // the engine writes, yet fails if the whole gigabyte were touched, for example by clearing it.
    EXPECT_LT(resident_bytes() - before, size_t{64} << 20);
}

// Every forwarding method with the answer it gives without an engine. Outputs start at 77 (or
// true), so that those the table does not name must stay so.
TEST_F(EngineHostTest, FixedAnswersWithoutAnEngine) {
    // Two ways to end without an engine. With 0 the allocator refuses every request of a byte or
    // more, so halving from 8 MB finds nothing. With 4096 the allocator refuses nothing, but the
    // host still ends with no engine and no block.
    for (int32_t size : {0, 4096}) {
        FakeAllocator::refuse_from = size == 0 ? 1 : SIZE_MAX;
        MVEngineHost host(size == 0 ? 8 << 20 : size, size, nullptr, 2, &kFake);
        // Kept in a variable because many rows of the table expect the creation status itself as
        // their answer. Both ways of failing must give the same one.
        const int status = host.creation_status();
        ASSERT_EQ(status, 10004);
        EXPECT_EQ(host.engine(), nullptr);
        EXPECT_EQ(host.block(), nullptr);

        // These variables are shared by the actions and the rows, so one check after both loops
        // covers all the calls that receive them.
        int32_t i1 = 77, i2 = 77;
        uint32_t u1 = 77, u2 = 77, u3 = 77;
        double d[4] = {77, 77, 77, 77};
        bool b[8] = {true, true, true, true, true, true, true, true};
        const char* text = "untouched";
        int32_t length = 77;
        uint8_t byte1 = 77, byte2 = 77;
        char letter = 'x';
        char* buffer = nullptr;
        // The calls are stored as lambdas capturing by reference and run only in the loop further
        // down. Calls that report a status answer the creation status, the mouse calls for
        // pressing, moving and releasing answer 10200, and queries answer a neutral value such as
        // 0, -1 or an interaction mode of 1.
        const struct {
            const char* name;
            std::function<int64_t()> call;
            int64_t answer;
        } rows[] = {
            {"mv_init_instance", [&] { return host.mv_init_instance(0); }, status},
            {"mv_close_instance", [&] { return host.mv_close_instance(0); }, status},
            {"mv_redraw", [&] { return host.mv_redraw(0); }, status},
            {"mv_show_figure", [&] { return host.mv_show_figure(0, 1); }, status},
            {"mv_set_language", [&] { return host.mv_set_language(0, 1); }, status},
            {"mv_run_menu", [&] { return host.mv_run_menu(0, 1); }, status},
            {"mv_import", [&] { return host.mv_import(0, 1, "x", 1); }, status},
            {"mv_export", [&] { return host.mv_export(0, 1, 0, &buffer, &length); }, status},
            {"figure_mouse_down", [&] { return host.figure_mouse_down(0, 1, 2, false); }, 10200},
            {"figure_mouse_drag", [&] { return host.figure_mouse_drag(0, 1, 2, false); }, 10200},
            {"figure_mouse_over", [&] { return host.figure_mouse_over(0, 1, 2, false); }, 10200},
            {"figure_mouse_double_click",
             [&] { return host.figure_mouse_double_click(0, 1, 2, false); }, 10200},
            {"figure_mouse_up", [&] { return host.figure_mouse_up(0, false); }, 10200},
            {"figure_mouse_scroll", [&] { return host.figure_mouse_scroll(0, 1, 2, 0, 1, false); },
             0},
            {"figure_context_click", [&] { return host.figure_context_click(0, 1, 2); }, 0},
            {"subplot_set_rect", [&] { return host.subplot_set_rect(0, 0, 1, 0, 1); }, status},
            {"mv_undo", [&] { return host.mv_undo(0); }, status},
            {"mv_redo", [&] { return host.mv_redo(0); }, status},
            {"mv_key_down", [&] { return host.mv_key_down(0, 'm'); }, status},
            {"mv_idle_if_allowed", [&] { return host.mv_idle_if_allowed(0); }, status},
            {"mv_menu_state", [&] { return host.mv_menu_state(0, 1, 0, nullptr, 0); }, 0},
            {"instance_redraw_requested", [&] { return host.instance_redraw_requested(0); }, 0},
            {"mv_get_title_text", [&] { return host.mv_get_title_text(0, &text, &length); },
             status},
            {"mv_get_version_text",
             [&] { return host.mv_get_version_text(0, 'p', 0, &text, &length); }, status},
            {"mv_get_help_text", [&] { return host.mv_get_help_text(0, 'p', 0, &text, &length); },
             status},
            {"instance_has_file", [&] { return host.instance_has_file(0); }, 0},
            {"current_subplot", [&] { return host.current_subplot(0); }, -1},
            {"get_interaction_mode", [&] { return host.get_interaction_mode(); }, 1},
            {"instance_has_figures", [&] { return host.instance_has_figures(0); }, 0},
            {"subplot_get_locked_scale", [&] { return host.subplot_get_locked_scale(0, &b[0]); },
             0},
            {"subplot_can_lock_scale", [&] { return host.subplot_can_lock_scale(0); }, 0},
            {"instance_get_restricted", [&] { return host.instance_get_restricted(0); }, 0},
            {"instance_idle_active", [&] { return host.instance_idle_active(0); }, 0},
            {"instance_has_idle_handler", [&] { return host.instance_has_idle_handler(0); }, 0},
            {"instance_idle_delay", [&] { return int64_t(host.instance_idle_delay(0)); }, -1},
            {"mv_work_pending", [&] { return host.mv_work_pending(); }, 0},
            {"instance_layout_state", [&] { return host.instance_layout_state(0, &b[0], &b[1]); },
             0},
            {"instance_has_figure_choice", [&] { return host.instance_has_figure_choice(0); }, 0},
            {"mv_next_entry",
             [&] { return host.mv_next_entry(0, 'm', &i1, &text, &length, &byte1, &byte2); },
             status},
            {"mv_next_entry (figures)",
             [&] { return host.mv_next_entry(0, &i1, &text, &length, &byte1); }, status},
            {"mv_next_language",
             [&] { return host.mv_next_language(0, &i1, &text, &length, &text, &i2); }, status},
            {"subplot_select_state", [&] { return host.subplot_select_state(0, 1); }, 0},
            {"instance_ui_option", [&] { return host.instance_ui_option(0, 1); }, 0},
            {"subplot_figure_index", [&] { return host.subplot_figure_index(0, 0, 0); }, -1},
            {"mv_select_all_subplots", [&] { return host.mv_select_all_subplots(0, true); },
             status},
            {"mv_can_undo", [&] { return host.mv_can_undo(0); }, 0},
            {"mv_can_redo", [&] { return host.mv_can_redo(0); }, 0},
            {"figure_cursor_at", [&] { return host.figure_cursor_at(0, 1, 2, false); }, 0},
            {"mv_undump_with_text",
             [&] { return host.mv_undump_with_text(nullptr, nullptr, nullptr); }, status},
        };
        // Actions: nothing to answer, nothing touched.
        const std::pair<const char*, std::function<void()>> actions[] = {
            {"mv_resize", [&] { host.mv_resize(0, 0, 1, 0, 1); }},
            {"mv_set_subplot_grid", [&] { host.mv_set_subplot_grid(0, 2, 2); }},
            {"set_interaction_mode", [&] { host.set_interaction_mode(2); }},
            {"subplot_toggle_locked_scale", [&] { host.subplot_toggle_locked_scale(0); }},
            {"subplot_set_scale_flags", [&] { host.subplot_set_scale_flags(0, 1, 1); }},
            {"subplot_set_camtarget_auto", [&] { host.subplot_set_camtarget_auto(0, true); }},
            {"subplot_set_campos_auto", [&] { host.subplot_set_campos_auto(0, true); }},
            {"subplot_set_camup_auto", [&] { host.subplot_set_camup_auto(0, true); }},
            {"subplot_set_perspective", [&] { host.subplot_set_perspective(0, true); }},
            {"instance_set_view", [&] { host.instance_set_view(0, 5); }},
            {"subplot_set_option_flags", [&] { host.subplot_set_option_flags(0, 1, 1); }},
            {"instance_set_restricted", [&] { host.instance_set_restricted(0, true); }},
            {"instance_set_idle_processing", [&] { host.instance_set_idle_processing(0, true); }},
            {"instance_free_layout", [&] { host.instance_free_layout(0, true); }},
            {"instance_subplot_grid", [&] { host.instance_subplot_grid(0, &i1, &i2); }},
            {"instance_invalidate_frames", [&] { host.instance_invalidate_frames(0); }},
            {"mv_draw", [&] { host.mv_draw(0); }},
            {"mv_execute", [&] { host.mv_execute(); }},
            {"mv_set_graphics_driver", [&] { host.mv_set_graphics_driver(nullptr); }},
            {"mv_set_graphics_user", [&] { host.mv_set_graphics_user(&i1); }},
            {"mv_set_status_callback", [&] { host.mv_set_status_callback(nullptr, nullptr); }},
            {"mv_set_handler_end_callback",
             [&] { host.mv_set_handler_end_callback(nullptr, nullptr); }},
            {"mv_set_break_callback", [&] { host.mv_set_break_callback(nullptr, 0); }},
            {"mv_set_clock_callback", [&] { host.mv_set_clock_callback(host_clock, d, 8); }},
            {"mv_register_host_pointer",
             [&] { host.mv_register_host_pointer("winInstanceHandle", &host); }},
            {"mv_set_trust_options", [&] { host.mv_set_trust_options(4, false); }},
            {"mv_set_display_options",
             [&] { host.mv_set_display_options('g', 4, 'j', false, 24, false); }},
            {"mv_set_source_charset", [&] { host.mv_set_source_charset('u'); }},
            {"set_interactive_highlight", [&] { host.set_interactive_highlight(true); }},
        };
        // The actions run before the rows, so a setter that did store something, such as
        // set_interaction_mode(2), would be noticed when the matching query no longer gave its
        // fixed answer of 1.
        for (const auto& [name, action] : actions) {
            SCOPED_TRACE(name);
            action();
        }
        // The failure text carries the method name because the rows differ only in their lambdas,
        // which cannot be printed.
        for (const auto& r : rows)
            EXPECT_EQ(r.call(), r.answer) << r.name;
        // The pointer itself was handed to the text getters, so this also shows that none of them
        // replaced it with an empty text or null.
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(length, 77);
        EXPECT_EQ(i1, 77);
        EXPECT_EQ(i2, 77);
        EXPECT_EQ(byte1, 77);
        EXPECT_EQ(byte2, 77);
        EXPECT_EQ(buffer, nullptr);
        // Only the first two flags were passed to rows of the table. They must still be true here,
        // which also makes the later check of all eight flags meaningful.
        EXPECT_TRUE(b[0] && b[1]);
        // The array served as the user pointer of the clock callback; registering it without an
        // engine must not write the time into it.
        EXPECT_EQ(d[0], 77);
        // The answer is an empty text and not a null pointer: EXPECT_STREQ tells the two apart.
        // Callers can therefore print it without a check.
        EXPECT_STREQ(host.mv_error_text(3), "");

        // Outputs the table names are written; the others keep their values.
        int32_t digits = 77, width = 77;
        char imaginary = 'x';
        bool loose = true, limit = true;
        // Three of the six outputs are written. The earlier mv_set_display_options action passed
        // 'j' and 24, and neither comes back here: imaginary stays 'x' and width stays 77.
        host.mv_get_display_options(&letter, &digits, &imaginary, &loose, &width, &limit);
        EXPECT_EQ(letter, 'g');
        EXPECT_EQ(digits, 4);
        EXPECT_FALSE(loose);
        EXPECT_EQ(imaginary, 'x');
        EXPECT_EQ(width, 77);
        EXPECT_TRUE(limit);
        // The first two values are cleared and the third is left alone, so a caller has to give
        // the third a value of its own beforehand.
        host.subplot_get_scale_flags(0, &u1, &u2, &u3);
        EXPECT_EQ(u1, 0u);
        EXPECT_EQ(u2, 0u);
        EXPECT_EQ(u3, 77u);
        // Set again so that the zeros expected next must come from subplot_get_option_flags and
        // cannot be left over from the call before.
        u1 = u2 = u3 = 77;
        host.subplot_get_option_flags(0, &u1, &u2, &u3);
        EXPECT_EQ(u1, 0u);
        EXPECT_EQ(u2, 0u);
        EXPECT_EQ(u3, 77u);
        // Unlike the getters above, this one writes all its outputs, clearing each flag in
        // addition to answering false.
        EXPECT_FALSE(host.subplot_get_camera_options(0, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                                     &b[6], &b[7]));
        for (bool v : b)
            EXPECT_FALSE(v);
        // Without an engine the rectangle is 0 to 100 in both directions. All four values were 77
        // before the call, so the zeros are written too.
        host.subplot_get_rect(0, &d[0], &d[1], &d[2], &d[3]);
        EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 100, 0, 100}));
    }
}

// A host whose dialog records the arguments it was handed.
struct RecordingHost : MVEngineHost {
    // Initial size and limit are equal, so the first request is for 1 MB.
    RecordingHost() : MVEngineHost(1 << 20, 1 << 20, nullptr, 2) {}
    std::vector<std::string> seen;
    bool dialog(const char* title, int32_t title_length, const char* text, int32_t text_length,
                char* buffer, int32_t capacity, int32_t* length, uint8_t question,
                uint8_t flag) override {
        // The texts are copied by their lengths and do not depend on a closing zero. The length
        // pointer is read for the buffer's present content, so this override must be called with a
        // valid buffer and length, which the base host does not need.
        seen = {std::string(title, static_cast<size_t>(title_length)),
                std::string(text, static_cast<size_t>(text_length)),
                std::string(buffer, static_cast<size_t>(*length)),
                std::to_string(capacity),
                std::to_string(question),
                std::to_string(flag)};
        return true;
    }
};

// The engine keeps a plain function and a user pointer for each callback. The trampoline turns the
// user pointer back into the host and calls its virtual method, so the pointer must be the host
// itself for an override to be reached.
TEST_F(EngineHostTest, CallbacksCarryTheHost) {
    RecordingHost host;
    MVEngineContext* ctx = host.engine();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->dialog_callback, host_dialog_trampoline);
    EXPECT_EQ(ctx->dialog_user, &host);
    EXPECT_EQ(ctx->busy_callback, host_busy_trampoline);
    EXPECT_EQ(ctx->busy_user, &host);

    // The buffer is both input and output: three of its eight bytes are in use, and the dialog is
    // told the capacity and the used length separately.
    char buffer[8] = "abc";
    int32_t length = 3;
    // Called just as the engine would call it, through the pointers in the context. The override's
    // true must arrive as 1.
    EXPECT_EQ(
        ctx->dialog_callback("Title", 5, "Prompt", 6, buffer, 8, &length, 1, 1, ctx->dialog_user),
        1);
    // Each argument has its own place in this list, so an exchanged pair such as title and prompt,
    // or capacity and length, would show.
    EXPECT_EQ(host.seen, (std::vector<std::string>{"Title", "Prompt", "abc", "8", "1", "1"}));

    // The base host shows nothing and answers false; its busy does nothing.
    MVEngineHost base(1 << 20, 1 << 20, nullptr, 2);
    // A second host beside the first one: its context must lead to its own object and not to the
    // recording host.
    MVEngineContext* base_ctx = base.engine();
    EXPECT_EQ(
        base_ctx->dialog_callback("T", 1, "P", 1, nullptr, 0, nullptr, 1, 0, base_ctx->dialog_user),
        0);
    // There is no result to check; the call must simply return without a status bar or an override
    // behind it.
    base_ctx->busy_callback(1, 0.5, base_ctx->busy_user);
    EXPECT_NE(get_source_charset(mv_language(base_ctx)), 'u') << "only the run-time's host";
}

// Stores a copy of each text with its pane number, in the order of the calls, so that a test can
// compare the whole sequence at once.
struct RecordingStatusBar : HostStatusBar {
    std::vector<std::pair<int, std::u16string>> texts;
    void show_pane_text(int pane, const std::u16string& text) override {
        texts.emplace_back(pane, text);
    }
};

TEST_F(EngineHostTest, BusyShowsRunningInPaneOne) {
    MVAppHost host(1 << 20, 1 << 20);
    MVEngineContext* ctx = host.engine();
    // The context is read directly from here on, so a host without an engine has to end the test
    // at this line.
    ASSERT_NE(ctx, nullptr);
    // The run-time's host: CR LF line ends, source text (and so dialog text) in UTF-8.
    EXPECT_EQ(ctx->line_end_mode, 2);
    // The UTF-8 setting is held in the language state and not as a name in the context, so the one
    // is null while the other is 'u'.
    EXPECT_EQ(ctx->charset_name, nullptr);
    EXPECT_EQ(get_source_charset(mv_language(ctx)), 'u');
    // Before the frame made its status bar nothing happens.
    ctx->busy_callback(1, 0.0, ctx->busy_user);
    RecordingStatusBar bar;
    // The host is given only a pointer to the bar. The busy call made before this line is not
    // saved up and shown later.
    host.set_status_bar(&bar);
    ctx->busy_callback(1, 1.5, ctx->busy_user);
    ctx->busy_callback(0, 1.5, ctx->busy_user);
    // Two entries for two calls: a busy flag of 1 writes the word and 0 clears the pane with an
    // empty text. The 1.5 passed along does not appear in either.
    EXPECT_EQ(bar.texts, (std::vector<std::pair<int, std::u16string>>{{1, u"Running"}, {1, u""}}));
    // Without dialogs the app host's dialog answers false.
    EXPECT_EQ(ctx->dialog_callback("T", 1, "P", 1, nullptr, 0, nullptr, 1, 0, ctx->dialog_user), 0);
}

// Folder and name are owned strings, since the pointers a loader receives need not outlive its
// call.
struct LoaderCall {
    int32_t mode;
    std::string folder;
    std::string name;
    int32_t flags;
};
// Global because the loader is a plain function and its user pointer belongs to the notification.
// Each test clears the list before the load it wants to examine.
std::vector<LoaderCall> g_loads;

// Records the call and reports one library loaded.
int recording_loader(MVEngineContext*, int32_t mode, const char* folder, uint8_t flags,
                     const char* name, int32_t length, ExtensionNotify notify, void* user) {
    // The name comes with a length and is cut there, while the folder is read up to its closing
    // zero.
    g_loads.push_back({mode, folder, std::string(name, static_cast<size_t>(length)), flags});
    // The notification gets the user pointer that came with the call, unchanged, and may be
    // absent.
    if (notify != nullptr) notify(folder, user);
    return 12;  // ignored
}

TEST_F(EngineHostTest, ExtensionFolderBesideTheExecutable) {
    MVEngineHost host(1 << 20, 1 << 20, nullptr, 2);
    host.set_extension_loader(recording_loader);
    std::u16string long_folder(1, u'/');  // "/", 1017 letters, a two-byte character
    // The slash and the letters take 1018 bytes. The last character needs two more in UTF-8, which
    // makes 1020 and is one over the limit of 1019.
    long_folder.append(1017, u'a');
    long_folder += u"\u00E9";
    // The folder ends at the last slash or backslash, and the extension folder is always joined
    // with a slash, hence the mixed separators in the third case. A bare file name has an empty
    // folder, which leaves a path that starts at the root.
    const struct {
        std::u16string executable;
        std::string folder;
    } cases[] = {
        {u"/opt/m\u00E9rvato/bin/app", "/opt/m\xC3\xA9rvato/bin/MVRuntimeExt"},
        {u"app", "/MVRuntimeExt"},
        {u"C:\\apps\\app.exe", "C:\\apps/MVRuntimeExt"},
        // 1019 bytes and a zero at most, whole characters only: after 1018 bytes the
        // two-byte character does not fit, and nothing after it is written.
        {long_folder + u"/app", "/" + std::string(1017, 'a')},
    };
    for (const auto& c : cases) {
        g_loads.clear();
        set_host_executable_path(c.executable);
        // Only the first 6 bytes of the names belong to the call, so the loader must see "extone"
        // and not the words after it. The loader's own 12 is not passed on: the result is 0.
        EXPECT_EQ(load_image_extensions(host.engine(), "extone and more", 6, &host), 0);
        // Exactly one call, and fatal if not, because the checks below read the first element.
        ASSERT_EQ(g_loads.size(), 1u);
        EXPECT_EQ(g_loads[0].mode, 97);
        EXPECT_EQ(g_loads[0].folder, c.folder);
        EXPECT_LE(g_loads[0].folder.size(), 1019u);
        EXPECT_EQ(g_loads[0].name, "extone");
        EXPECT_EQ(g_loads[0].flags, 0);
    }
    // The real executable's folder.
    set_host_executable_path(u"");
    // With no path set, the host finds the path of the running test program, which the expected
    // folder is then derived from.
    const std::string exe = utf16_to_utf8(host_executable_path());
    ASSERT_FALSE(exe.empty());
    g_loads.clear();
    load_image_extensions(host.engine(), "x", 1, &host);
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0].folder, exe.substr(0, exe.rfind('/')) + "/MVRuntimeExt");
}

TEST_F(EngineHostTest, UndumpKeepsTheTrailingText) {
    // Declared outside the inner block so that the image outlives the host that wrote it.
    // Everything the second host knows must then have come through the store.
    ImageStore store;
    {
        MVEngineHost source(1 << 20, 1 << 20, nullptr, 2);
        MVEngineContext* holder = source.engine();
        // In UTF-8 the text is 15 bytes long: nine for the word and its space, two for the first
        // accented letter, one space and three for the euro sign. In UTF-16 it becomes 12 units,
        // so a mix-up of the two lengths would cut or extend it.
        const char text[] = "Trailing \xC3\xA9 \xE2\x82\xAC";
        // The closing zero is left out of the length. The maximum memory of 3 MB differs from the
        // 1 MB of both hosts, so the value read back later can only come from the image.
        ASSERT_EQ(mv_dump(&holder, 3 << 20, text, static_cast<int32_t>(sizeof text - 1), true,
                          ImageStore::write, ImageStore::report_position, &store),
                  0);
    }
    MVAppHost host(1 << 20, 1 << 20);
    host.set_extension_loader(recording_loader);
    g_loads.clear();
    // A text set beforehand shows that a successful undump replaces it instead of adding to it.
    host.set_image_text(u"before");
    ASSERT_EQ(host.mv_undump_with_text(ImageStore::read, ImageStore::restart, &store), 0);
    EXPECT_EQ(host.image_text(), u"Trailing \u00E9 \u20AC");
    EXPECT_EQ(host.image_memory(), 3 << 20) << "the image's maximum memory";
    EXPECT_TRUE(g_loads.empty()) << "an image without extension names loads none";

    // A failing read leaves the image text.
    host.set_image_text(u"kept");
    // The store is put back to its beginning and its read count cleared, so that fail_read_at
    // counts the reads of this undump and not those of the one before.
    store.next = 0;
    store.reads = 0;
    store.fail_read_at = 1;
    EXPECT_NE(host.mv_undump_with_text(ImageStore::read, ImageStore::restart, &store), 0);
    // The text is taken over only when the undump succeeds, so a caller still has the previous
    // text after an error.
    EXPECT_EQ(host.image_text(), u"kept");
}

}  // namespace
}  // namespace mervato::testing
