// The run-time's start-up against recording steps and a recording engine host: the order of
// every step with the values it hands on, the two ways start-up stops, the exit step's rule
// for the host files, and the window placement rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/startup.h"
#include "host/support/fake_settings.h"

namespace mervato {
namespace {

using Log = std::vector<std::string>;

// An engine host without engine whose start-up calls are logged with their arguments.
struct RecordingHost : MVEngineHost {
    // Not owned: it points at the log of the RecordingSteps that holds this host, so steps and
    // engine calls share one sequence.
    Log* log;
    explicit RecordingHost(Log* l) : MVEngineHost(0, 0, nullptr, 2), log(l) {}
    // Logs whether the pointer is this host rather than its address, which would differ from run
    // to run. RecordingSteps::instance_handle hands out the same address, so app means that it
    // arrived unchanged.
    void mv_register_host_pointer(const char* name, void* pointer) override {
        log->push_back(std::string("pointer ") + name + (pointer == this ? " app" : " other"));
    }
    // The callback is called, not just compared: break_answer returns 7, so a 7 in the log shows
    // that the function from break_poll arrived. A null callback is logged as -1.
    void mv_set_break_callback(MVBreakCallback callback, intptr_t user) override {
        log->push_back("break " + std::to_string(callback != nullptr ? callback(0) : -1) + " " +
                       std::to_string(user));
    }
    void mv_set_trust_options(int32_t word, bool flag) override {
        log->push_back("trust " + std::to_string(word) + " " + std::to_string(flag));
    }
    void mv_set_clock_callback(MVClockCallback clock, void* timers, int32_t stride) override {
        // Kept outside the log because an address cannot stand in a fixed expected text; the test
        // compares it with the state's slots afterwards.
        clock_slots = timers;
        log->push_back(std::string("clock ") + (clock == host_clock ? "host_clock" : "other") +
                       " " + std::to_string(stride));
    }
    void set_interactive_highlight(bool on) override {
        log->push_back("highlight " + std::to_string(on));
    }
    void mv_set_display_options(char format, int32_t digits, char imaginary, bool loose,
                                int32_t width, bool limit_on) override {
        log->push_back(std::string("display ") + format + " " + std::to_string(digits) + " " +
                       imaginary + " " + std::to_string(loose) + " " + std::to_string(width) +
                       " " + std::to_string(limit_on));
    }
    void set_image_text(std::u16string text) override {
        log->push_back("image text '" + utf16_to_utf8(text) + "'");
    }
    void* clock_slots = nullptr;
};

int break_answer(intptr_t) {
    return 7;
}

// Steps that log their calls and answer from fields a test sets before run_startup. The log is
// declared before the host, so it is built first and outlives the host that writes to it. The
// state must be set as well, because create_windows and load_app_image read through it.
struct RecordingSteps : StartupSteps {
    Log log;
    testing::FakeSettings store;
    RecordingHost host{&log};
    // 0 lets start-up go on; the stopping test uses 10004 to make it end right after the hooks.
    int install_status = 0;
    bool windows_made = true;
    AppStartState* state = nullptr;

    void register_file_types() override { log.push_back("file types"); }
    SettingsStore* settings() override {
        log.push_back("settings");
        return &store;
    }
    void set_background(int32_t colour) override {
        log.push_back("background " + std::to_string(colour));
    }
    void set_thick_lines(bool on) override { log.push_back("thick " + std::to_string(on)); }
    EngineHost* create_host(int32_t mem_min, int32_t mem_max) override {
        log.push_back("host " + std::to_string(mem_min) + " " + std::to_string(mem_max));
        return &host;
    }
    // Notes a host other than the one create_host answered, so a mix-up would make the log differ
    // from the expected text.
    int install_hooks(EngineHost* h) override {
        log.push_back(std::string("hooks") + (h == &host ? "" : " wrong host"));
        return install_status;
    }
    void* instance_handle() override { return &host; }
    MVBreakCallback break_poll() override { return break_answer; }
    void clear_host_files() override { log.push_back("clear files"); }
    void close_host_files() override { log.push_back("close files"); }
    void set_path_separator(char separator) override {
        log.push_back(std::string("separator ") + separator);
    }
    // Logs the starting flag as it is during the call, since its value after run_startup would not
    // show when it changed.
    bool create_windows() override {
        log.push_back("windows starting=" + std::to_string(state->starting));
        return windows_made;
    }
    int load_app_image() override {
        log.push_back("load starting=" + std::to_string(state->starting));
        return 0;  // a failed load: start-up goes on regardless
    }
};

TEST(Startup, RunsEveryStepInOrderWithTheDefaultSettings) {
    // The recording host has no engine (its creation failed) and the image load fails: start-up
    // still makes the windows and answers true.
    RecordingSteps steps;
    AppStartState state;
    steps.state = &state;
    ASSERT_TRUE(run_startup(&steps, &state));
    // The whole log is compared, so a missing, extra or moved step fails. The starting flag is
    // still 1 while the windows are made and 0 by the time the image is loaded, so it is cleared
    // between those two steps. The image text is set only once the windows exist.
    const Log expected = {
        "file types",
        "settings",
        "background 15066597",
        "host 8388608 " + std::to_string(std::min<int64_t>(
                              static_cast<int64_t>(default_memory_limit()), kMemLimit)),
        "hooks",
        "pointer winInstanceHandle app",
        "break 7 0",
        "trust 4 0",
        "clock host_clock 8",
        "highlight 1",
        "thick 0",
        "display g 4 j 0 24 0",
        "clear files",
        "separator /",
        "windows starting=1",
        "image text ''",
        "load starting=0",
    };
    EXPECT_EQ(steps.log, expected);
    // The host is given the address of the array inside the state, not a copy, so the state must
    // stay in place for as long as the clock callback uses the slots.
    EXPECT_EQ(steps.host.clock_slots, static_cast<void*>(state.clock_slots));
    EXPECT_EQ(sizeof state.clock_slots, size_t{kClockSlots * kClockSlotBytes});
    EXPECT_EQ(state.starting, 0);
    // Start-up has completed and starting is 0, so the exit step closes the host files as its last
    // logged step.
    EXPECT_EQ(run_exit(&steps, state), 0);
    EXPECT_EQ(steps.log.back(), "close files");
}

// Checks that the values reach the steps after clamping and conversion. MemMin 1000 is raised to
// 8388608 and MemMax -1 follows it; the low byte of 257 turns the trust flag on, and that of 256
// turns the highlight off. Background 3368652 is 0x3366CC.
TEST(Startup, HandsTheProfileValuesOn) {
    RecordingSteps steps;
    AppStartState state;
    steps.state = &state;
    steps.store.put("MemMin", "1000");
    steps.store.put("MemMax", "-1");
    steps.store.put("CodeOptimization", "0");
    steps.store.put("DiscardAssert", "257");
    steps.store.put("InteractiveHilight", "256");
    steps.store.put("ThickLines", "1");
    steps.store.put("BkColor", "3368652");
    steps.store.put("FormatType", "Lx");
    steps.store.put("FormatImagSymbol", "ix");
    steps.store.put("FormatLoose", "1");
    steps.store.put("FormatNDigits", "9");
    ASSERT_TRUE(run_startup(&steps, &state));
    // Only the presence of each line is checked here; the order is fixed by the test with the
    // default settings.
    for (const char* line : {"background 3368652", "host 8388608 8388608", "trust 0 1",
                             "highlight 0", "thick 1", "display L 9 i 1 24 0"})
        EXPECT_NE(std::find(steps.log.begin(), steps.log.end(), line), steps.log.end()) << line;
}

// Both failures make run_startup answer false with starting still 1. The exit step then still
// answers 0 but logs no closing of the files.
TEST(Startup, StopsWithoutHooksOrWindowsAndThenLeavesTheHostFilesAlone) {
    struct Case {
        const char* what;
        int install_status;
        bool windows_made;
        const char* last_step;
    };
    // Each row lets the other condition succeed, so only the named failure can end start-up.
    const Case cases[] = {
        {"hooks fail", 10004, true, "hooks"},
        {"windows fail", 0, false, "windows starting=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSteps steps;
        AppStartState state;
        steps.state = &state;
        steps.install_status = c.install_status;
        steps.windows_made = c.windows_made;
        EXPECT_FALSE(run_startup(&steps, &state));
        EXPECT_EQ(steps.log.back(), c.last_step);
        EXPECT_EQ(state.starting, 1);
        EXPECT_EQ(run_exit(&steps, state), 0);
        // The last entry is the same as before run_exit, so no close files line was added.
        EXPECT_EQ(steps.log.back(), c.last_step);
    }
}

// The answer is the path of Doc/index.htm in the executable's folder, and it is empty until that
// file exists. The executable itself is never created here, so only its path matters.
TEST(Startup, FindsTheHelpDocumentBesideTheExecutable) {
    // A folder of this process's own: the file made below must not exist at the start.
    const std::string folder =
        ::testing::TempDir() + "startup_help_" + std::to_string(::getpid());
    // Process numbers are reused, and a failed ASSERT leaves the test before the removal at its
    // end, so an old folder of this name may still be there.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/Doc");
    const std::u16string exe = utf8_to_utf16((folder + "/app").c_str(), -1);
    EXPECT_EQ(find_help_document(exe), u"");
    std::FILE* f = std::fopen((folder + "/Doc/index.htm").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(find_help_document(exe), utf8_to_utf16((folder + "/Doc/index.htm").c_str(), -1));
    // A bare name has no folder part to search from, so the answer is empty.
    EXPECT_EQ(find_help_document(u"app"), u"");
    std::filesystem::remove_all(folder);
}

// A saved rectangle is refused when a coordinate is negative, when left exceeds right or top
// exceeds bottom, or when right or bottom exceeds 1000; exactly 1000 is accepted. An accepted one
// has left and top limited to the screen size less the 32 of the metrics: 800 - 32 = 768 and 600 -
// 32 = 568. Right and bottom stay as saved, so 990 to 1000 becomes 768 to 1000.
TEST(Placement, RestoresOnlyUsableRectanglesAndKeepsThemOnTheScreen) {
    const ScreenMetrics screen{800, 600, 32, 32};
    const WindowPlacement current{0, kShowNormal, 10, 20, 330, 260};
    struct Case {
        const char* what;
        int32_t left, top, right, bottom;
        bool restored;
        WindowPlacement result;
    };
    const Case cases[] = {
        {"usable", 100, 100, 1000, 700, true, {2, kShowMaximized, 100, 100, 1000, 700}},
        {"right beyond 1000", 100, 100, 1001, 700, false, current},
        {"bottom beyond 1000", 100, 100, 700, 1001, false, current},
        {"left beyond the screen", 990, 100, 1000, 700, true, {2, kShowMaximized, 768, 100, 1000, 700}},
        {"top beyond the screen", 100, 590, 700, 1000, true, {2, kShowMaximized, 100, 568, 700, 1000}},
        {"left after right", 500, 100, 400, 700, false, current},
        {"top after bottom", 100, 500, 700, 400, false, current},
        {"negative left", -1, 100, 700, 700, false, current},
        {"negative top", 100, -5, 700, 700, false, current},
        {"negative right", 0, 0, -1, 700, false, current},
        {"negative bottom", 0, 0, 700, -1, false, current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeSettings store;
        // Flags and show command differ from those of the current placement, so a refused
        // rectangle that still changed either of them would be noticed.
        store.put("WindowFlags", "2");
        store.put("WindowShowCmd", std::to_string(kShowMaximized));
        store.put("WindowLeft", std::to_string(c.left));
        store.put("WindowTop", std::to_string(c.top));
        store.put("WindowRight", std::to_string(c.right));
        store.put("WindowBottom", std::to_string(c.bottom));
        // Starts from the current placement, because a refusal must leave every field of it as it
        // was.
        WindowPlacement p = current;
        EXPECT_EQ(restore_placement(&store, screen, &p), c.restored);
        EXPECT_EQ(p.flags, c.result.flags);
        EXPECT_EQ(p.show_command, c.result.show_command);
        EXPECT_EQ(p.left, c.result.left);
        EXPECT_EQ(p.top, c.result.top);
        EXPECT_EQ(p.right, c.result.right);
        EXPECT_EQ(p.bottom, c.result.bottom);
    }
}

// An empty store counts as nothing to restore, so the placement passed in survives. Saving writes
// right before top, unlike the field order of WindowPlacement, and the comparison of the writes
// depends on that order.
TEST(Placement, WithoutSavedKeysKeepsTheCurrentPlacementAndSavesTheSixKeysInOrder) {
    testing::FakeSettings store;
    WindowPlacement p{0, kShowNormal, 10, 20, 330, 260};
    EXPECT_FALSE(restore_placement(&store, {800, 600, 32, 32}, &p));
    EXPECT_EQ(p.left, 10);
    save_placement(&store, p);
    const std::vector<std::string> expected = {
        "1.0/WindowFlags=0",   "1.0/WindowShowCmd=1", "1.0/WindowLeft=10",
        "1.0/WindowRight=330", "1.0/WindowTop=20",    "1.0/WindowBottom=260"};
    EXPECT_EQ(store.writes, expected);
}

}  // namespace
}  // namespace mervato
