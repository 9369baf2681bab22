// VRK text compiled by the compiler and run by vm_run. The language as users meet it is tested by
// the scripts of tests/scripts/; these cases stay here: switch cases that are cell arrays, a name
// looked up where no source can be read, user breaks and yields in compiled loops at chosen
// optimisation levels, tracebacks without line markers, and the trace and debugging lines of the
// hooks; descriptors 1 and 2 are captured.
#include <gtest/gtest.h>

#include <cstring>

#include "support/run_text.h"

namespace mervato {
namespace {

using testing::BreakCounter;
using testing::ProbeTable;

class LanguageTest : public testing::TextRunTest {};

struct TextCase {
    const char* text;
    const char* variable;
    const char* expected;  // describe() of the variable afterwards
};

TEST_F(LanguageTest, SwitchOnCellCases) {
    const TextCase cases[] = {
        {"switch 3, case {1, 3}, r = 1; otherwise, r = 2; end", "r", "1"},
        {"switch 'ab', case 'a', r = 1; case {'a', 'ab'}, r = 2; otherwise, r = 3; end", "r", "2"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable(c.variable), c.expected);
    }
    EXPECT_EQ(run_text("switch 'a', case {1}, r = 1; end"), err::wrongType);
}

TEST_F(LanguageTest, AnUnknownNameWithoutASourceIsAnUndefinedFunctionOrVariable) {
    EXPECT_EQ(run_text("r = nosuchvariable;"), err::undefFunOrVar);
}

TEST_F(LanguageTest, UserBreakStopsACompiledEndlessLoop) {
    for (const int32_t level : {1, 3}) {
        SCOPED_TRACE(level);
        BreakCounter poll;
        poll.stop = true;
        poll.install(ctx);
        EXPECT_EQ(run_text("while true, end", level), err::halted);
        EXPECT_EQ(poll.calls, 1);
        unwind_frames(ctx, 0);
    }
}

TEST_F(LanguageTest, YieldingOnLoopsGivesTheSameResult) {
    ASSERT_EQ(run_text("s = 0; for k = 1:10, s = s + k; end"), 0) << message();
    EXPECT_EQ(variable("s"), "55");
    int yields = 0;
    int r = run_text("s = 0; for k = 1:10, s = s + k; end", 1, 1);
    while (r == err::suspended && yields < 100) {
        ++yields;
        r = vm_run(ctx, 1);
    }
    ASSERT_EQ(r, 0) << message();
    EXPECT_GE(yields, 9);
    EXPECT_EQ(variable("s"), "55");
}

TEST_F(LanguageTest, FramesWithoutLineMarkersAreLeftOutOfTheTraceback) {
    define_text("f", "function f(n)\nif n > 0\nf(n - 1);\nend\nerror('bottom');\n");
    define_text("g", "function g()\nf(2);\n");
    EXPECT_EQ(run_text("g();"), err::user);
    EXPECT_EQ(out[2], "bottom\n");
    unwind_frames(ctx, 0);
}

// The source of "traced" served again by a "+readfn" row, as a host serves function files; any
// other name is not found. Line 3 ends with CR LF, line 4 is longer than a trace line holds.
const char kTracedSource[] =
    "function r = traced(x)\n"
    "r = x + 1;\r\n"
    "r = r + r; % doubled, then a comment long enough to pass the eightieth column\n";
int serve_traced(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                 int32_t size, int32_t* length, int32_t* first_line, uint8_t*, void*) {
    if (std::strcmp(name, "traced") != 0 || suffix == nullptr || std::strcmp(suffix, "m") != 0)
        return err::fileNotFound;
    if (first_line) *first_line = 1;
    if (buffer == nullptr) return 0;
    const auto n = static_cast<int32_t>(sizeof kTracedSource - 1);
    *length = n;
    if (n > size) return err::dataOverflow;
    std::memcpy(buffer, kTracedSource, sizeof kTracedSource - 1);
    return 0;
}

TEST_F(LanguageTest, TraceAndDebuggingLinesShowTheSourceLine) {
    ctx->profiling_support = 1;
    ProbeTable hooks;
    hooks.add_row({as_handler(serve_traced), nullptr, 0, "+readfn", 0, 0, 0, 0});
    install(hooks);
    define_text("traced", kTracedSource);
    define_text("untraced", "function r = untraced(x)\nr = x;\n");
    const int32_t traced = find_function(ctx, "traced", -1, nullptr, 0, 0, true, nullptr);
    ASSERT_GE(traced, 0);

    // Every function traced to descriptor 1: untraced has no source to show and writes
    // nothing, without leaving an error behind.
    ctx->trace_function = -2;
    ctx->trace_descriptor = 1;
    ASSERT_EQ(run_text("y = traced(1); z = untraced(y);"), 0) << message();
    EXPECT_EQ(variable("y"), "4");
    EXPECT_EQ(out[1],
              "traced              2 r = x + 1;\n"
              "traced              3 r = r + r; % doubled, then a comment long enough to pass t\n");
    EXPECT_EQ(ctx->last_error, 0);
    EXPECT_EQ(message(), "<none>");
    ctx->trace_function = -1;

    // A breakpoint at {traced, 3}: the debugging line on descriptor 2, then the stop.
    int32_t list = 0;
    ASSERT_EQ(heap_alloc(ctx, 1, &list), 0);
    auto* pair = reinterpret_cast<int32_t*>(heap_data(ctx, list));
    pair[0] = traced;
    pair[1] = 3;
    ctx->breakpoint_list = list;
    ctx->breakpoint_count = 1;
    EXPECT_EQ(run_text("y = traced(1);"), err::debugging);
    EXPECT_EQ(out[2],
              "<traced:3> r = r + r; % doubled, then a comment long enough to pass the eightieth "
              "column\n");
    unwind_frames(ctx, 0);
}

}  // namespace
}  // namespace mervato
