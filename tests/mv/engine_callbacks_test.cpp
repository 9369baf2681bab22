// The host-callback setters and the forwarders to the language engine: what each stores or
// passes on, on a fresh engine and after its areas were re-split in place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/mv_test_host.h"
#include "support/recording_driver.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// The setter test only stores and compares the addresses of these empty functions; it runs no
// program that could call them.
void fake_status(MVEngineContext*, int32_t, const char*, void*) {}
uint8_t fake_dialog(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*, uint8_t,
                    uint8_t, void*) {
    return 0;
}
void fake_busy(int32_t, double, void*) {}
void fake_handler_end(MVEngineContext*, int32_t, const char*, int, void*) {}
void fake_variables_changed(MVEngineContext**, int32_t, void*) {}
int fake_create(MVEngineContext*, int32_t, int32_t*, void*) {
    return 1;
}

// One case of the setter test, split in two so that every set runs before the first check. A
// setter that overwrote another's field would then fail that other's check, and a re-split can
// happen between the halves.
struct Setter {
    const char* name;
    std::function<void(MVTestHost&)> set;
    std::function<void(MVTestHost&)> check;
};

TEST(Setters, StoreOrForwardAcrossAReSplit) {
    int user[7] = {};
    testing::Recording recording;
    const GraphicsDriver driver = testing::recording_driver();
    int32_t first_fd = 0;
    int host_value = 0;

    // The lambdas capture by reference and the engine keeps the address of driver, so the locals
    // above must outlive each host made below.
    const std::vector<Setter> setters = {
        {"variables changed",
         [&](MVTestHost& h) {
             mv_set_variables_changed_callback(h.ctx(), &fake_variables_changed, &user[0]);
         },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->variables_changed, &fake_variables_changed);
             EXPECT_EQ(h.ctx()->variables_changed_user, &user[0]);
         }},
        {"status", [&](MVTestHost& h) { mv_set_status_callback(h.ctx(), &fake_status, &user[1]); },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->status_callback, &fake_status);
             EXPECT_EQ(h.ctx()->status_user, &user[1]);
         }},
        {"dialog", [&](MVTestHost& h) { mv_set_dialog_callback(h.ctx(), &fake_dialog, &user[2]); },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->dialog_callback, &fake_dialog);
             EXPECT_EQ(h.ctx()->dialog_user, &user[2]);
         }},
        {"busy", [&](MVTestHost& h) { mv_set_busy_callback(h.ctx(), &fake_busy, &user[3]); },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->busy_callback, &fake_busy);
             EXPECT_EQ(h.ctx()->busy_user, &user[3]);
         }},
        {"handler end",
         [&](MVTestHost& h) { mv_set_handler_end_callback(h.ctx(), &fake_handler_end, &user[4]); },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->handler_end_callback, &fake_handler_end);
             EXPECT_EQ(h.ctx()->handler_end_user, &user[4]);
         }},
        {"graphics driver and user",
         [&](MVTestHost& h) {
             mv_set_graphics_driver(h.ctx(), &driver);
             mv_set_graphics_user(h.ctx(), &recording);
         },
         [&](MVTestHost& h) {
             EXPECT_EQ(h.ctx()->driver, &driver);
             EXPECT_EQ(mv_get_graphics_user(h.ctx()), &recording);
         }},
        {"source charset", [&](MVTestHost& h) { mv_set_source_charset(h.ctx(), 's'); },
         [&](MVTestHost& h) { EXPECT_EQ(get_source_charset(h.lang()), 's'); }},
        {"trust options", [&](MVTestHost& h) { mv_set_trust_options(h.ctx(), 2, true); },
         [&](MVTestHost& h) {
             // These are read back from the language engine, to which the call forwards them. A
             // plain mv_create leaves level 4 and false there, so 2 and true show that the setter
             // took effect.
             EXPECT_EQ(get_optimisation_level(h.lang()), 2);
             EXPECT_TRUE(get_discard_assertions(h.lang()));
         }},
        {"private lookup", [&](MVTestHost& h) { mv_set_private_lookup(h.ctx(), true); },
         [&](MVTestHost& h) { EXPECT_EQ(h.lang()->private_lookup, 1); }},
        {"display options",
         [&](MVTestHost& h) { mv_set_display_options(h.ctx(), 'e', 7, 'j', true, 60, false); },
         [&](MVTestHost& h) {
             // Both flags start opposite to the expected values, and the characters and numbers at
             // 0, so an output that the getter leaves unwritten fails its check.
             char format = 0, imaginary = 0;
             int32_t digits = 0, width = 0;
             bool loose = false, limit = true;
             mv_get_display_options(h.ctx(), &format, &digits, &imaginary, &loose, &width, &limit);
             EXPECT_EQ(format, 'e');
             EXPECT_EQ(digits, 7);
             EXPECT_EQ(imaginary, 'j');
             EXPECT_TRUE(loose);
             EXPECT_EQ(width, 60);
             EXPECT_FALSE(limit);
         }},
        {"descriptor numbers", [&](MVTestHost& h) { first_fd = mv_allocate_fd_numbers(h.ctx(), 3); },
         [&](MVTestHost& h) {
             // Three numbers from 1024 are 1024, 1025 and 1026, so the next request gets 1027.
             // This check takes a number itself and would fail if repeated on the same engine.
             EXPECT_EQ(first_fd, 1024);
             EXPECT_EQ(mv_allocate_fd_numbers(h.ctx(), 1), 1027);
         }},
        {"host pointer",
         [&](MVTestHost& h) {
             EXPECT_EQ(mv_register_host_pointer(h.ctx(), "winInstanceHandle", &host_value), 0);
         },
         [&](MVTestHost& h) {
             EXPECT_EQ(mv_find_host_pointer(h.ctx(), "winInstanceHandle"), &host_value);
             EXPECT_EQ(mv_find_host_pointer(h.ctx(), "other"), nullptr);
         }},
        {"default restricted", [&](MVTestHost& h) { mv_set_default_restricted(h.ctx(), true); },
         [&](MVTestHost& h) { EXPECT_TRUE(mv_get_default_restricted(h.ctx())); }},
        {"mouse interval", [&](MVTestHost& h) { mv_set_mouse_rate_interval(h.ctx(), 0.25); },
         [&](MVTestHost& h) { EXPECT_EQ(h.ctx()->mouse_interval, 0.25); }},
    };

    for (bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "after a re-split" : "fresh");
        MVTestHost host(kMinimumMVBlock, 4 * kMinimumMVBlock);
        ASSERT_EQ(host.create_status(), 0);
        // Cleared so that the second pass cannot succeed on the number left by the first.
        first_fd = 0;
        for (const Setter& s : setters) s.set(host);
        if (grown) {
            const MVEngineContext* before = host.ctx();
            // Code 3 asks for room in the data stack, which re-splits the language engine's areas
            // inside the block. The forwarded settings must survive this, and the context must
            // keep its address.
            ASSERT_TRUE(mv_grow(host.holder(), 3));
            ASSERT_EQ(host.ctx(), before);
        }
        for (const Setter& s : setters) {
            SCOPED_TRACE(s.name);
            s.check(host);
        }
    }
}

TEST(Forwarders, DumpErrorLocationAndDocumentation) {
    for (bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "after a re-split" : "fresh");
        MVTestHost host(kMinimumMVBlock, 4 * kMinimumMVBlock);
        ASSERT_EQ(host.create_status(), 0);
        if (grown) {
            ASSERT_TRUE(mv_grow(host.holder(), 3));
        }
        // Drops what stream 2 has collected so far, so that the comparison below sees the dump
        // alone.
        host.take_output(2);

        ASSERT_EQ(host.run("x = 42;"), 0);
        EXPECT_EQ(mv_dump_variables(host.ctx(), 2, false, false), 0);
        EXPECT_EQ(host.take_output(2), "x = 42;\r\n");

        EXPECT_NE(host.run("y = 1;\nfunction r = f()\n r = 1;\n r = (;\n"), 0);
        char where[64], name[64];
        // The language engine is asked directly for reference texts, and nothing runs in between
        // that could replace the last error. The fixed values below catch the case where both
        // calls agree on a wrong answer.
        const int line = format_error_location(host.lang(), where, 64, name, 64);
        char mv_where[64], mv_name[64];
        EXPECT_EQ(mv_error_location(host.ctx(), mv_where, 64, mv_name, 64), line);
        EXPECT_EQ(line, 4);
        EXPECT_STREQ(mv_where, "_cli/f");
        EXPECT_STREQ(mv_where, where);
        EXPECT_STREQ(mv_name, name);

        host.take_output(1);
        EXPECT_EQ(mv_write_documentation_pointer(host.ctx()), 0);
        EXPECT_EQ(host.take_output(1), "Please read the online documentation.\r\n");
    }
}

TEST(ClockCallback, ForwardedAndEngineSlotsRestarted) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    // Clears any calls recorded while the host was created, so that the lists hold just those made
    // by the setter below.
    host.clock_slots.clear();
    host.clock_flags.clear();
    host.timers = {1, 2, 3, 4, 5, 6, 7, 8};
    // The constructor's setter is repeated here with the same array.
    MVClockCallback clock = host.ctx()->clock;
    mv_set_clock_callback(host.ctx(), clock, host.timers.data(), sizeof(double));
    EXPECT_EQ(reinterpret_cast<MVClockCallback>(host.lang()->clock), clock);
    EXPECT_EQ(reinterpret_cast<void*>(host.lang()->clock_data), host.timers.data());
    EXPECT_EQ(host.lang()->clock_state_size, 8);
    // The language engine's data starts at slot 0, but the slots restarted by the call are 3, 4
    // and 5, once each and in this order. The context's own slots thus begin 3 * 8 = 24 bytes into
    // the array.
    EXPECT_EQ(host.clock_slots, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(host.clock_flags, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {0, 1}}));
    EXPECT_EQ(host.ctx()->timer_slots, reinterpret_cast<char*>(&host.timers[3]));
    EXPECT_EQ(host.ctx()->timer_stride, 8);
}

// Counts the extension rows named figure. Each search continues after the row passed in, a null
// row starts at the beginning, and a null result ends the count, so 0 means that the name is
// unknown.
int32_t figure_rows(EngineContext* lang) {
    int32_t n = 0;
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(lang, "figure", row, 0, nullptr)) != nullptr) ++n;
    return n;
}

TEST(WindowCallbacks, FigureTableInstalledOnce) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    const int32_t tables = host.lang()->table_count;
    EXPECT_EQ(figure_rows(host.lang()), 0);
    // The second round repeats the call with the same null callbacks: the table goes in on the
    // first call, and the count, its place at index 0 and the single figure row must then stay as
    // they are.
    for (int k = 0; k < 2; ++k) {
        mv_set_window_callbacks(host.ctx(), nullptr, nullptr, nullptr);
        EXPECT_EQ(host.lang()->table_count, tables + 1);
        EXPECT_EQ(host.lang()->table_refs[0].entries, mv_figure_window_table());
        EXPECT_EQ(figure_rows(host.lang()), 1);
    }
    const ExtensionEntry* header = get_extension_entry(host.lang(), 0);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->name, "!Mervato");
    // Without a creation callback no figure window is made; the engine's first instance, a
    // figure window without application, takes the other calls and no command is sent.
    const struct {
        const char* call;
        int status;
    } calls[] = {{"figure", err::notSupported},
                 {"drawnow", 0},
                 {"currentfigure", 0},
                 {"figuretitle('t')", 0}};
    for (const auto& c : calls)
        EXPECT_EQ(host.run(c.call), c.status) << c.call;
}

TEST(WindowCallbacks, NothingInstalledAfterACreationCallback) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    const int32_t tables = host.lang()->table_count;
    int user = 0;
    // Written straight into the context, because going through the setter would install the figure
    // table. The setter decides by the creation callback it finds in place, not by the new one: in
    // the test above null replaces null and the table is installed, here null replaces fake_create
    // and it is not.
    host.ctx()->window_create = &fake_create;
    mv_set_window_callbacks(host.ctx(), nullptr, nullptr, &user);
    EXPECT_EQ(host.lang()->table_count, tables);
    EXPECT_EQ(figure_rows(host.lang()), 0);
    EXPECT_EQ(host.ctx()->window_create, nullptr);
    EXPECT_EQ(host.ctx()->window_user, &user);
}

TEST(BreakCallback, StopsAnEndlessLoop) {
    MVTestHost host(kMinimumMVBlock);
    ASSERT_EQ(host.create_status(), 0);
    // Requested before the run, since the loop has no exit of its own: if the request were not
    // noticed, the test would hang instead of failing.
    host.break_requested = true;
    EXPECT_EQ(host.run("while true, end"), err::halted);
}

}  // namespace
}  // namespace mervato
