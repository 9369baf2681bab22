// The debugger and the line profiler driven as a console drives them: lines typed at the command
// line (execute_command_line, then vm_run) over functions of a library served by a fake
// "+readlib" row, the debugger built-ins named by a table of this test; the breakpoint list, the
// descriptions and the report checked through their own operations.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/evaluation.h"
#include "engine/call_paths.h"
#include "engine/debugger.h"
#include "support/run_text.h"
#include "vm/scalar_runs.h"

namespace mervato {
namespace {

using testing::BreakCounter;
using testing::FakeClock;
using testing::ProbeTable;

// Line numbers matter: the tests stop at and list them.
const char kLib[] =
    "function r = f(x)\n"  // 1
    "a = x + 1;\n"         // 2
    "b = g(a);\n"          // 3
    "c = b * 2;\n"         // 4
    "r = c + 1;\n"         // 5
    "r = r + 0;\n"         // 6
    "function r = g(y)\n"  // 7
    "r = y * 10;\n"        // 8
    "function r = h()\n"   // 9
    "r = 1;\n"             // 10
    "dbhalt;\n"            // 11
    "r = 2;\n";            // 12
const char kRep[] = "function pr()\nx = 1;\ny = 2;\n";

std::map<std::string, std::string> g_libraries;

int read_library(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                 int32_t size, int32_t* length, int32_t* first_line, uint8_t*, void*) {
    if (suffix == nullptr || std::strcmp(suffix, "vrl") != 0) return err::fileNotFound;
    const auto it = g_libraries.find(name);
    if (it == g_libraries.end()) return err::fileNotFound;
    if (first_line) *first_line = 1;
    if (buffer == nullptr) return 0;
    *length = static_cast<int32_t>(it->second.size());
    if (*length > size) return err::dataOverflow;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return 0;
}

// Buffered sections as "1+" and "1-" in the order begun and ended.
std::string g_sections;
int note_buffering(EngineContext*, int fd, int on, void*) {
    g_sections += std::to_string(fd) + (on ? "+" : "-");
    return 0;
}

template <int (*handler)(EngineContext*, int, int, void*)>
int call(EngineContext* ctx, int nargin, int nargout) {
    return handler(ctx, nargin, nargout, nullptr);
}

class DebuggerTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        set_profiler_enabled(ctx, true);
        g_libraries = {{"lib", kLib}, {"rep", kRep}};
        g_sections.clear();
        rows.add_row({as_handler(read_library), nullptr, 0, "+readlib", 0, 0, 0, 0});
        rows.add_row({as_handler(note_buffering), nullptr, 0, "+iocbuffering", 0, 0, 0, 0});
        rows.add_header("!debugger");
        rows.add("dbhalt", call<debug_stop_here>);
        rows.add("dbstop", call<debug_set_breakpoint>);
        rows.add("dbclear", call<debug_clear_breakpoints>);
        rows.add("dbstatus", call<debug_status>);
        rows.add("dbcont", call<debug_continue_builtin>);
        rows.add("dbstep", call<debug_step>);
        rows.add("dbquit", call<debug_quit>);
        rows.add("dbtype", call<debug_list_source>);
        rows.add("dbtrace", call<debug_trace>);
        rows.add("profile", call<profile>);
        install(rows);
        ASSERT_EQ(type("use lib, rep"), 0);
    }

    // One line typed at the console: compiled, then run. The status of the run, or the
    // compile error.
    int type(const std::string& line) {
        out[1].clear();
        out[2].clear();
        const int e =
            execute_command_line(ctx, line.data(), static_cast<int32_t>(line.size()), false);
        if (e != err::suspended) return e;
        const int r = vm_run(ctx, 0);
        // After an error the console goes back to the pending stop, or to the base frame.
        if (r != err::ok && r != err::debugging) unwind_frames(ctx, -1);
        return r;
    }
    int32_t row(const char* name) {
        int32_t r = -1;
        EXPECT_EQ(find_function_qualified(ctx, name, -1, 0, &r), 0);
        return r;
    }
    // The transcripts that session writes with scalar runs taken ([true]) and without, under a
    // clock that steps a millisecond a reading.
    template <class Session>
    std::array<std::string, 2> with_and_without_runs(Session session) {
        FakeClock clock;
        clock.step = 0.001;
        clock.install(ctx);
        std::array<std::string, 2> transcript;
        for (const bool runs : {true, false}) {
            g_scalar_runs = runs;
            session(transcript[runs]);
        }
        g_scalar_runs = true;
        return transcript;
    }
    // The trace lines of traced on text, then the per-line times of profiled on profiled_text,
    // as one transcript.
    std::string trace_and_times(const std::string& traced, const std::string& text,
                                const std::string& profiled, const std::string& profiled_text) {
        EXPECT_EQ(type("dbtrace('on', '" + traced + "', 1)"), 0);
        EXPECT_EQ(type(text), 0);
        std::string t = out[1];
        EXPECT_EQ(type("dbtrace(false)"), 0);
        EXPECT_EQ(type("profile function " + profiled), 0);
        EXPECT_EQ(type(profiled_text), 0);
        const auto* times = reinterpret_cast<const double*>(heap_data(ctx, ctx->profile_counters));
        for (int k = 0; k < ctx->profile_line_count; ++k)
            t += std::to_string(times[k]) + " ";
        EXPECT_EQ(type("profile('done')"), 0);
        return t;
    }
    // The innermost frame that runs a function, and its line.
    std::pair<int32_t, int32_t> position() {
        for (int32_t k = ctx->innermost_frame; k >= 0; k = previous_frame(ctx, k))
            if (frame_at(ctx, k)->function_id > 0)
                return {frame_at(ctx, k)->function_id, frame_at(ctx, k)->line};
        return {-1, 0};
    }
    std::string description(int32_t n, int capacity = 64) {
        char text[64] = {};
        int32_t line = 0;
        const int e = breakpoint_description(ctx, n, true, text, capacity, &line);
        return e != 0 ? "error " + std::to_string(e) : std::string(text);
    }
    int32_t list_capacity() {
        return static_cast<int32_t>(ctx->heap_base[ctx->breakpoint_list - 1].word & kHeapSizeMask);
    }

    ProbeTable rows;
};

TEST_F(DebuggerTest, BreakpointListAddsRemovesAndGrows) {
    const int32_t f = row("f");
    const int32_t g = row("g");
    ASSERT_EQ(add_breakpoint(ctx, "f", -1, 3), 0);
    ASSERT_EQ(add_breakpoint(ctx, "f", -1, 5), 0);
    ASSERT_EQ(add_breakpoint(ctx, "g", -1, 8), 0);
    EXPECT_EQ(breakpoint_count(ctx), 3);
    EXPECT_EQ(description(0), "lib/f;3");
    EXPECT_EQ(description(0, 32), "f;3") << "a small room holds the plain name";
    EXPECT_EQ(description(3), "error 103");
    EXPECT_EQ(description(-1), "error 107") << "nothing is stopped";

    // Removing f's line 3 keeps the others in order.
    ASSERT_EQ(remove_breakpoints(ctx, "f", -1, 3), 0);
    const auto* pairs = reinterpret_cast<const int32_t*>(heap_data(ctx, ctx->breakpoint_list));
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 4), (std::vector<int32_t>{f, 5, g, 8}));
    EXPECT_EQ(remove_breakpoints(ctx, nullptr, 0, 2), err::outOfRangeArg);
    EXPECT_EQ(remove_breakpoints(ctx, "nosuch", -1, 1), err::undefFun);
    EXPECT_EQ(message(), "Undefined function 'nosuch'");
    // Line -1 removes every one of f's; removing the last frees the list.
    ASSERT_EQ(remove_breakpoints(ctx, "f", -1, -1), 0);
    EXPECT_EQ(breakpoint_count(ctx), 1);
    EXPECT_EQ(description(0), "lib/g;8");
    ASSERT_EQ(remove_breakpoints(ctx, nullptr, 0, 0), 0);
    EXPECT_EQ(breakpoint_count(ctx), 0);
    EXPECT_EQ(ctx->breakpoint_list, -1);
    EXPECT_EQ(add_breakpoint(ctx, "nosuch", -1, 1), err::undefFun);

    // The ninth grows the list from 8 pairs to 16; the old block goes back to the heap.
    for (int32_t line = 1; line <= 8; ++line)
        ASSERT_EQ(add_breakpoint(ctx, "f", -1, line), 0);
    const int32_t first_block = ctx->breakpoint_list;
    EXPECT_EQ(list_capacity(), 8);
    ASSERT_EQ(add_breakpoint(ctx, "g", -1, 0), 0);
    EXPECT_EQ(list_capacity(), 16);
    EXPECT_EQ(ctx->heap_base[first_block - 1].word & kHeapInUse, 0u);
    EXPECT_EQ(description(8), "lib/g") << "a line of 0 is left out";
    ASSERT_EQ(remove_breakpoints(ctx, nullptr, 0, -1), 0);
    EXPECT_EQ(ctx->breakpoint_list, -1);
}

TEST_F(DebuggerTest, SettingBreakpointsAndTheInterruptFlag) {
    struct Case {
        const char* line;
        int status;
        int32_t count;
        bool interrupt;
    };
    const Case cases[] = {
        {"dbstop('f', '5')", 0, 1, false},
        {"dbstop('g', 8)", 0, 2, false},
        {"dbstop('f', '12a')", err::badArg, 2, false},
        {"dbstop('-interrupt')", 0, 2, true},
        {"dbstop('-interrupt', 3)", err::tooManyArgin, 2, true},
        {"dbclear('-interrupt', 3)", err::tooManyArgin, 2, true},
        {"dbclear('-interrupt')", 0, 2, false},
        {"dbclear('f', 4)", 0, 2, false},
        {"dbclear('f', '5')", 0, 1, false},
        {"dbclear('nosuch')", err::undefFun, 1, false},
        {"dbclear", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(type(c.line), c.status);
        EXPECT_EQ(breakpoint_count(ctx), c.count);
        EXPECT_EQ(interrupt_enters_debugger(ctx), c.interrupt);
    }
}

TEST_F(DebuggerTest, AUserBreakStopsForDebuggingWhenTheFlagIsSet) {
    BreakCounter poll;
    poll.stop = true;
    poll.install(ctx);
    EXPECT_EQ(run_text("while true, end", 1, 1), err::halted);
    unwind_frames(ctx, 0);
    ctx->poll_toggle = 1;
    set_interrupt_enters_debugger(ctx, true);
    EXPECT_EQ(ctx->poll_toggle, 0) << "setting the flag clears the poll toggle";
    EXPECT_EQ(run_text("while true, end", 1, 1), err::debugging);
    EXPECT_TRUE(frame_is_debug_stopped(ctx));
    unwind_frames(ctx, 0);
}

TEST_F(DebuggerTest, BreakpointStopsAndContinueRunsToTheEnd) {
    ASSERT_EQ(type("dbstop('f', 5)"), 0);
    EXPECT_EQ(type("y = f(1);"), err::debugging);
    EXPECT_TRUE(frame_is_debug_stopped(ctx));
    EXPECT_EQ(position(), std::make_pair(row("f"), 5));
    EXPECT_EQ(out[2], "<f:5> r = c + 1;\n");
    EXPECT_EQ(description(-1), "lib/f;5");
    EXPECT_EQ(vm_run(ctx, 0), err::debugging) << "a stopped run stays stopped";
    // Lines typed in the stop read the stopped function's variables.
    EXPECT_EQ(type("disp(c)"), 0);
    EXPECT_EQ(out[1], "        40\n");
    EXPECT_EQ(type("dbcont"), 0);
    EXPECT_EQ(variable("y"), "41");
    EXPECT_FALSE(frame_is_debug_stopped(ctx));
    EXPECT_EQ(type("dbcont"), err::badContext) << "nothing is suspended";
    unwind_frames(ctx, 0);
}

// A breakpoint at line 0 stops a function at entry, also when running code calls it (g from
// f's line 3) and when it is called again from the same place after the stop was left.
TEST_F(DebuggerTest, ABreakpointAtEntryStopsCallsFromRunningCode) {
    ASSERT_EQ(add_breakpoint(ctx, "g", -1, 0), 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(type("y = f(1);"), err::debugging);
        EXPECT_EQ(position(), std::make_pair(row("g"), 8));
        EXPECT_EQ(type("dbcont"), 0);
        EXPECT_EQ(variable("y"), "41");
    }
    ASSERT_EQ(remove_breakpoints(ctx, "g", -1, -1), 0);
    EXPECT_EQ(type("y = f(2);"), 0);
    EXPECT_EQ(variable("y"), "61");
}

TEST_F(DebuggerTest, SteppingLineByLineIntoAndOutOf) {
    const int32_t f = row("f");
    const int32_t g = row("g");
    ASSERT_EQ(add_breakpoint(ctx, "f", -1, 3), 0);
    ASSERT_EQ(type("y = f(1);"), err::debugging);
    struct Step {
        const char* line;
        int status;
        int32_t function;
        int32_t at;
    };
    const Step steps[] = {
        {"dbstep('in')", err::debugging, g, 8},   // into the call of g on line 3
        {"dbstep('out')", err::debugging, f, 4},  // back in f after g returns
        {"dbstep", err::debugging, f, 5},
        {"", err::debugging, f, 6},  // an empty line steps
        {"dbstep('x')", err::unknownOpt, f, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(type(s.line), s.status);
        EXPECT_EQ(position(), std::make_pair(s.function, s.at));
    }
    ASSERT_TRUE(frame_is_debug_stopped(ctx));
    EXPECT_EQ(type("dbcont"), 0);
    EXPECT_EQ(variable("y"), "41");
}

TEST_F(DebuggerTest, QuitUnwindsEveryFrame) {
    ASSERT_EQ(add_breakpoint(ctx, "g", -1, 8), 0);
    ASSERT_EQ(type("y = f(1);"), err::debugging);
    EXPECT_EQ(position().first, row("g"));
    EXPECT_EQ(type("dbquit"), 0);
    EXPECT_TRUE(is_base_frame(frame_at(ctx, ctx->innermost_frame)));
    EXPECT_EQ(variable("y"), "<none>");
}

TEST_F(DebuggerTest, StopHereKeepsThePositionAsAPendingStop) {
    EXPECT_EQ(type("z = h();"), err::debugging);
    EXPECT_EQ(position(), std::make_pair(row("h"), 11));
    EXPECT_TRUE(frame_is_debug_stopped(ctx));
    EXPECT_EQ(type("dbcont"), 0);
    EXPECT_EQ(variable("z"), "2");
}

TEST_F(DebuggerTest, StatusListsTheFlagAndEachBreakpoint) {
    ASSERT_EQ(type("dbstop('f', 5); dbstop('g', '8');"), 0);
    EXPECT_EQ(type("dbstatus"), 0);
    EXPECT_EQ(out[1], "lib/f;5\nlib/g;8\n");
    set_interrupt_enters_debugger(ctx, true);
    EXPECT_EQ(type("dbstatus"), 0);
    EXPECT_EQ(out[1], "Interrupt key enters debugging mode\nlib/f;5\nlib/g;8\n");
    EXPECT_EQ(type("dbstatus('g')"), 0);
    EXPECT_EQ(out[1], "lib/g;8\n");
    EXPECT_EQ(type("dbstatus('nosuch')"), err::undefFun);
}

TEST_F(DebuggerTest, ListingMarksTheCurrentLineAndBreakpoints) {
    ASSERT_EQ(add_breakpoint(ctx, "f", -1, 5), 0);
    ASSERT_EQ(add_breakpoint(ctx, "f", -1, 6), 0);
    ASSERT_EQ(type("y = f(1);"), err::debugging);
    EXPECT_EQ(type("dbtype"), 0);
    EXPECT_EQ(out[1],
              "     1 function r = f(x)\n"
              "     2 a = x + 1;\n"
              "     3 b = g(a);\n"
              "     4 c = b * 2;\n"
              ">#   5 r = c + 1;\n"
              " #   6 r = r + 0;\n");
    EXPECT_EQ(g_sections, "1+1-") << "the listing is one buffered section";
    // Another function: no current line; a breakpoint at line 0 marks its first line.
    ASSERT_EQ(add_breakpoint(ctx, "g", -1, 0), 0);
    EXPECT_EQ(type("dbtype('g')"), 0);
    EXPECT_EQ(out[1], " #   7 function r = g(y)\n     8 r = y * 10;\n");
    EXPECT_EQ(type("dbtype('nosuch')"), err::undefFun);
    unwind_frames(ctx, 0);
}

TEST_F(DebuggerTest, TracingEveryFunctionOrOne) {
    EXPECT_EQ(type("dbtrace('on')"), 0);
    EXPECT_EQ(type("y = g(1);"), 0);
    EXPECT_EQ(out[2], "g                   8 r = y * 10;\n");
    EXPECT_EQ(type("dbtrace('ON', 'g', 1)"), 0);
    EXPECT_EQ(type("y = f(1);"), 0);
    EXPECT_EQ(out[1], "g                   8 r = y * 10;\n");
    EXPECT_EQ(out[2], "");
    EXPECT_EQ(type("dbtrace(false)"), 0);
    EXPECT_EQ(ctx->trace_function, -1);
    EXPECT_EQ(type("dbtrace('maybe')"), err::unknownOpt);
    EXPECT_EQ(type("dbtrace('on', 'nosuch')"), err::undefFun);
}

TEST_F(DebuggerTest, ProfilerCountsTheLinesOfOneFunction) {
    EXPECT_EQ(type("profile('f')"), err::init) << "no clock";
    FakeClock clock;
    clock.step = 0.001;
    clock.install(ctx);
    set_profiler_enabled(ctx, false);
    EXPECT_EQ(type("profile('f')"), err::init) << "no profiling support";
    set_profiler_enabled(ctx, true);
    EXPECT_EQ(type("profile('nosuch')"), err::undefFun);

    // f's lines stop before g's header.
    int32_t first = 0;
    int32_t count = 0;
    ASSERT_EQ(profiler_count_lines(ctx, row("f"), &first, &count), 0);
    EXPECT_EQ(std::make_pair(first, count), std::make_pair(1, 6));
    // A function without a readable source.
    const int32_t bare = define("bare", testing::Assembler::function({}, {}, 0));
    out[2].clear();
    ASSERT_EQ(profiler_count_lines(ctx, bare, &first, &count), 0);
    EXPECT_EQ(std::make_pair(first, count), std::make_pair(1, 200));
    EXPECT_EQ(out[2], "Source code not available.\n");

    ASSERT_EQ(type("profile function f"), 0);
    EXPECT_EQ(ctx->profile_line_count, 6);
    ASSERT_EQ(type("y = f(1);"), 0);
    const auto* times = reinterpret_cast<const double*>(heap_data(ctx, ctx->profile_counters));
    EXPECT_EQ(times[0], 0.0) << "the header runs no line";
    for (int k = 1; k < 6; ++k)
        EXPECT_DOUBLE_EQ(times[k], 0.001) << "line " << k + 1;
    ASSERT_EQ(type("profile('reset')"), 0);
    EXPECT_DOUBLE_EQ(times[1], 0.0);
    ASSERT_EQ(type("profile('done')"), 0);
    EXPECT_EQ(ctx->profile_counters, -1);
    EXPECT_EQ(ctx->profiled_function, -1);
}

// A profiled function with a loop, then a call of an unprofiled function. With nothing else
// listening to line markers the loop counts its lines on its short road and in scalar runs; a
// breakpoint that is never reached makes every marker take the full road. All give every line
// a reading per run of it, and the callee's lines none.
const char kProfiledLoop[] =
    "function s = pl(n)\n"  // 1
    "s = 0;\n"              // 2
    "for i = 1:n\n"         // 3
    "  s = s + i;\n"        // 4
    "  if s > 6\n"          // 5
    "    s = s - 1;\n"      // 6
    "  end\n"               // 7
    "end\n"                 // 8
    "s = ph(s);\n"          // 9
    "function r = ph(x)\n"  // 10
    "r = x .* 2;\n";        // 11

TEST_F(DebuggerTest, ProfiledLoopCountsTheSameOnEveryRoad) {
    g_libraries["profiled"] = kProfiledLoop;
    ASSERT_EQ(type("use profiled"), 0);
    FakeClock clock;
    clock.step = 0.001;
    clock.install(ctx);
    struct Road {
        bool runs;
        bool breakpoint;
        std::vector<double> times = {};
        int readings = 0;
    };
    Road roads[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (Road& road : roads) {
        SCOPED_TRACE(std::string("runs ") + (road.runs ? "on" : "off") +
                     (road.breakpoint ? ", a breakpoint" : ""));
        g_scalar_runs = road.runs;
        if (road.breakpoint) {
            ASSERT_EQ(type("dbstop('g', 8)"), 0);
        }
        clock.calls = 0;
        ASSERT_EQ(type("profile function pl"), 0);
        ASSERT_EQ(type("y = pl(5);"), 0);
        EXPECT_EQ(variable("y"), "26");
        const auto* t = reinterpret_cast<const double*>(heap_data(ctx, ctx->profile_counters));
        road.times.assign(t, t + ctx->profile_line_count);
        road.readings = clock.calls;
        ASSERT_EQ(type("profile('done')"), 0);
        ASSERT_EQ(type("dbclear"), 0);
        g_scalar_runs = true;
    }
    for (const Road& road : roads) {
        EXPECT_EQ(road.times, roads[0].times) << road.runs << road.breakpoint;
        EXPECT_EQ(road.readings, roads[0].readings) << road.runs << road.breakpoint;
    }
    // Line 6 runs in the last two passes, and the marker of line 7 with it; line 8 holds the
    // last loop test.
    const std::vector<double> runs = {0, 1, 1, 5, 5, 2, 2, 5, 1};
    ASSERT_EQ(roads[0].times.size(), runs.size());
    for (size_t k = 0; k < runs.size(); ++k)
        EXPECT_NEAR(roads[0].times[k], 0.001 * runs[k], 1e-12) << "line " << k + 1;
}

TEST_F(DebuggerTest, ReportOfTheCounters) {
    ASSERT_EQ(type("profile report"), 0);
    EXPECT_EQ(out[1], "No profile data is available.\n");
    FakeClock clock;
    clock.install(ctx);
    ASSERT_EQ(profiler_start(ctx, "pr", -1), 0);
    auto* times = reinterpret_cast<double*>(heap_data(ctx, ctx->profile_counters));
    times[0] = 0.5;
    times[1] = 0;
    times[2] = 1.5;
    out[1].clear();
    ASSERT_EQ(profile_report(ctx, nullptr, 0, 1), 0);
    EXPECT_EQ(out[1],
              "   1    0.500  25.0% function pr()\n"
              "   2    0.000        x = 1;\n"
              "   3    1.500  75.0% y = 2;\n"
              "\n");
    EXPECT_EQ(g_sections, "1+1-") << "the report is one buffered section";
    // Formats: the blank of a share under the threshold reaches a "%%" over blanks only; a
    // precision cuts the source text; a "%" ends the format.
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"%l:%4p \t%%|%.4s\n", "1:     \t |func\n2:     \t |x = \n3:75.0 \t%|y = \n\n"},
        {"%l%p x%%\n", "1 x%\n2 x%\n375.0 x%\n\n"},
        {"%2l%q%", " 1% 2% 3%\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::u16string format(c.format, c.format + std::strlen(c.format));
        out[1].clear();
        ASSERT_EQ(profile_report(ctx, reinterpret_cast<const uint16_t*>(format.data()),
                                 static_cast<int>(format.size()), 50),
                  0);
        EXPECT_EQ(out[1], c.expected);
    }
    ASSERT_EQ(type("profile('report', '%l;')"), 0);
    EXPECT_EQ(out[1], "1;2;3;\n");
    // Without a readable source the lines whose counter is 0 at the end are left out.
    define("bare", testing::Assembler::function({}, {}, 0));
    ASSERT_EQ(profiler_start(ctx, "bare", -1), 0);
    EXPECT_EQ(ctx->profile_line_count, 200);
    reinterpret_cast<double*>(heap_data(ctx, ctx->profile_counters))[1] = 2;
    ASSERT_EQ(type("profile('report', '%l;')"), 0);
    EXPECT_EQ(out[1], "1;2;\n");
    profiler_stop(ctx);
}

TEST_F(DebuggerTest, ProfileArguments) {
    struct Case {
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"x = profile;", 0},
        {"profile('function')", err::tooFewArgin},
        {"profile('on', 1)", err::tooManyArgin},
        {"profile('done', 1)", err::tooManyArgin},
        {"profile('report', 5)", err::wrongType},
        {"profile(5)", err::wrongType46},
        {"profile('off')", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(type(c.line), c.status);
    }
    EXPECT_EQ(variable("x"), "logical(0)");
}


// A loop whose lines are runs that the interpreter takes in one step: stops, steps, trace lines
// and per-line counts are those of the instructions run one at a time.
const char kLoop[] =
    "function s = lp(n)\n"    // 1
    "s = 0;\n"                // 2
    "for i = 1:n\n"           // 3
    "  s = s + i .* 0.5;\n"   // 4
    "  if s > 2\n"            // 5
    "    s = s - 1;\n"        // 6
    "  end\n"                 // 7
    "end\n";                  // 8

TEST_F(DebuggerTest, ScalarRunsStopTraceAndCountAsSingleInstructions) {
    g_libraries["loop"] = kLoop;
    ASSERT_EQ(type("use loop"), 0);
    const auto transcript = with_and_without_runs([&](std::string& t) {
        // Stops at a breakpoint inside the loop, then steps and continues.
        ASSERT_EQ(type("dbstop('lp', 6)"), 0);
        int r = type("y = lp(6);");
        for (int k = 0; r == err::debugging && k < 40; ++k) {
            t += std::to_string(position().second) + (k % 3 == 2 ? "c " : "s ");
            r = type(k % 3 == 2 ? "dbcont" : "dbstep");
        }
        t += "| " + std::to_string(r) + " " + variable("y") + "\n";
        ASSERT_EQ(type("dbclear"), 0);
        t += trace_and_times("lp", "y = lp(3);", "lp", "y = lp(4);");
    });
    EXPECT_EQ(transcript[true], transcript[false]);
    EXPECT_NE(transcript[true].find("6s 7s 8c 6s"), std::string::npos) << transcript[true];
}

// A loop whose runs call a function and go on after its return inside the run: stepping over
// the call stops at the line after it, stepping in and breakpoints stop inside the callee, and
// trace lines and per-line counts are those of the instructions run one at a time.
const char kCalling[] =
    "function s = lc(n)\n"  // 1
    "s = 0;\n"              // 2
    "for i = 1:n\n"         // 3
    "  s = s + hc(i);\n"    // 4
    "  s = s - 1;\n"        // 5
    "end\n"                 // 6
    "function r = hc(x)\n"  // 7
    "r = x .* 2;\n"         // 8
    "r = r + 1;\n";         // 9

TEST_F(DebuggerTest, CallsInsideScalarRunsStopTraceAndCountAsSingleInstructions) {
    g_libraries["calling"] = kCalling;
    ASSERT_EQ(type("use calling"), 0);
    const auto transcript = with_and_without_runs([&](std::string& t) {
        // A stop at the call, steps over it and into it; then stops in the callee, steps out of
        // it and on.
        const struct {
            const char* breakpoint;
            const char* text;
            std::vector<const char*> moves;
        } sessions[] = {
            {"dbstop('lc', 4)",
             "y = lc(3);",
             {"dbstep", "dbstep", "dbstep", "dbstep('in')", "dbstep", "dbstep", "dbcont", "dbcont",
              "dbcont"}},
            {"dbstop('hc', 9)", "y = lc(2);", {"dbstep", "dbstep", "dbcont", "dbcont"}},
            // Without breakpoints nobody listens to the callee's markers, but the caller is
            // being stepped over the call.
            {"dbstop('lc', 4)", "y = lc(2);", {"dbclear", "dbstep", "dbstep", "dbcont"}},
        };
        for (const auto& session : sessions) {
            ASSERT_EQ(type(session.breakpoint), 0);
            int r = type(session.text);
            for (const char* move : session.moves) {
                if (r != err::debugging) break;
                t += std::to_string(position().second) + " ";
                // A dbclear leaves the stop as it is.
                const int s = type(move);
                if (std::string_view(move) != "dbclear") r = s;
            }
            t += "| " + std::to_string(r) + " " + variable("y") + "\n";
            ASSERT_EQ(type("dbclear"), 0);
        }
        t += trace_and_times("hc", "y = lc(2);", "lc", "y = lc(4);");
    });
    EXPECT_EQ(transcript[true], transcript[false]);
    // Stepping over the call at line 4 stops at line 5; stepping on from the callee's last line
    // stops at the caller's line after the call.
    EXPECT_EQ(transcript[true].substr(0, 8), "4 5 6 4 ") << transcript[true];
    EXPECT_NE(transcript[true].find("9 5 "), std::string::npos) << transcript[true];
    EXPECT_NE(transcript[true].find("4 4 5 6 | 0 6"), std::string::npos) << transcript[true];
}

const char kAnonymous[] =
    "function s = la(n)\n"             // 1
    "k = 2;\n"                          // 2
    "f = @(x) ha(x) + k;\n"             // 3
    "s = 0;\n"                          // 4
    "for i = 1:n\n"                     // 5
    "  s = s + f(i);\n"                 // 6
    "end\n"                             // 7
    "function r = ha(x)\n"              // 8
    "r = x .* 3;\n"                     // 9
    "r = r - 1;\n";                     // 10

// Calls of an anonymous function stop, step, trace and count the lines of the functions around
// them the same on the short road of such calls as on the general one.
TEST_F(DebuggerTest, AnonymousCallsStopTraceAndCountTheSameOnBothRoads) {
    g_libraries["anonymous"] = kAnonymous;
    ASSERT_EQ(type("use anonymous"), 0);
    FakeClock clock;
    clock.step = 0.001;
    clock.install(ctx);
    std::array<std::string, 2> transcript;
    for (const bool short_road : {true, false}) {
        g_anonymous_calls = short_road;
        std::string& t = transcript[short_road];
        const struct {
            const char* breakpoint;
            std::vector<const char*> moves;
        } sessions[] = {
            // Into the anonymous body from the call, on into ha and out again.
            {"dbstop('la', 6)", {"dbstep('in')", "dbstep('in')", "dbstep", "dbstep", "dbstep",
                                 "dbstep", "dbcont", "dbcont", "dbcont"}},
            {"dbstop('ha', 10)", {"dbstep", "dbstep", "dbcont", "dbcont", "dbcont"}},
            {"dbstop('ha', 0)", {"dbstep('out')", "dbstep", "dbcont", "dbcont", "dbcont"}},
        };
        for (const auto& session : sessions) {
            ASSERT_EQ(type(session.breakpoint), 0);
            int r = type("y = la(3);");
            for (const char* move : session.moves) {
                if (r != err::debugging) break;
                const auto at = position();
                t += std::to_string(at.first) + ":" + std::to_string(at.second) + " ";
                r = type(move);
            }
            t += "| " + std::to_string(r) + " " + variable("y") + "\n";
            ASSERT_EQ(type("dbclear"), 0);
        }
        t += trace_and_times("ha", "y = la(2);", "la", "y = la(4);");
        t += trace_and_times("la", "y = la(2);", "ha", "y = la(4);");
    }
    g_anonymous_calls = true;
    EXPECT_EQ(transcript[true], transcript[false]);
    EXPECT_NE(transcript[true].find("| 0 21\n"), std::string::npos) << transcript[true];
}

// Two levels of calls that take a large variable (line numbers matter: the tests stop at them).
const char kSharing[] =
    "function r = sharer(v)\n"  // 1
    "n = numel(v);\n"           // 2
    "r = v(1) + n;\n"           // 3
    "function r = twice(v)\n"   // 4
    "r = sharer(v) + v(1);\n";  // 5

// The variable blocks of the frames, innermost first, and the times each is named.
std::map<int32_t, int> named_blocks(EngineContext* ctx) {
    std::map<int32_t, int> named;
    for (int32_t k = ctx->innermost_frame; k >= 0; k = previous_frame(ctx, k)) {
        const int32_t* slots = frame_slots(ctx, k);
        for (int32_t s = 0; s < frame_slot_count(frame_at(ctx, k)); ++s)
            if (slots[s] > 0) ++named[slots[s]];
    }
    return named;
}

// The block of the base frame's local that holds 2000 elements.
int32_t large_block(EngineContext* ctx) {
    int32_t base = ctx->innermost_frame;
    while (previous_frame(ctx, base) >= 0)
        base = previous_frame(ctx, base);
    const int32_t* slots = frame_slots(ctx, base);
    for (int32_t s = 0; s < frame_slot_count(frame_at(ctx, base)); ++s)
        if (slots[s] > 0 &&
            reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, slots[s]))->size == 2000)
            return slots[s];
    return 0;
}

// Stopped two calls deep, both parameters name the caller's block, counted as two sharers; a
// line typed in the stop that writes the parameter gives it a copy of its own, and the caller's
// variable, the outer parameter and the heap's use come out as they were; quitting in the stop
// lets go of the shared block as well. The outer call by name, by function handle and through
// feval of a handle and of a name.
TEST_F(DebuggerTest, ParametersShareTheCallersBlockUntilALineTypedInAStopWritesOne) {
    g_libraries["sharing"] = kSharing;
    ASSERT_EQ(type("use sharing"), 0);
    ASSERT_EQ(type("x = (1:2000) * 2; y = 0; z = [0 0]; h = @twice;"), 0);
    const int32_t x = large_block(ctx);
    ASSERT_GT(x, 0);
    const int32_t used = heap_used_units(ctx);
    ASSERT_EQ(type("dbstop('sharer', 3)"), 0);
    for (const char* call :
         {"y = twice(x);", "y = h(x);", "y = feval(@twice, x);", "y = feval('twice', x);"}) {
        for (const bool quit : {false, true}) {
            SCOPED_TRACE(std::string(call) + (quit ? " quit" : " written"));
            ASSERT_EQ(type(call), err::debugging);
            EXPECT_EQ(named_blocks(ctx)[x], 3);
            EXPECT_EQ(*block_sharers(ctx, x), 2);
            if (quit) {
                EXPECT_EQ(type("dbquit"), 0);
                EXPECT_EQ(variable("y"), "1997");
            } else {
                ASSERT_EQ(type("v(1) = -5; disp(v(1))"), 0);
                EXPECT_EQ(out[1], "        -5\n");
                EXPECT_EQ(named_blocks(ctx)[x], 2);
                EXPECT_EQ(*block_sharers(ctx, x), 1);
                EXPECT_EQ(type("dbcont"), 0);
                // sharer gives -5 + 2000, twice adds its own v(1).
                EXPECT_EQ(variable("y"), "1997");
            }
            EXPECT_EQ(named_blocks(ctx)[x], 1);
            EXPECT_EQ(*block_sharers(ctx, x), 0);
            // Nothing as large as a copy of x is left behind (the debugger keeps a few units).
            EXPECT_LT(heap_used_units(ctx), used + 2000);
            ASSERT_EQ(type("z = [x(1), x(end)];"), 0);
            EXPECT_EQ(variable("z"), "[2 4000]");
        }
    }
}

}  // namespace
}  // namespace mervato
