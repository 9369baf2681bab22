// VRK text compiled by the compiler and run by vm_run: conditions, short circuits, switch/case,
// for loops over columns, lists and ranges, while and repeat, break and continue, try/catch,
// statement display, user breaks and yields in compiled loops, globals, persistents and counts,
// and tracebacks; descriptors 1 and 2 are captured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

TEST_F(LanguageTest, ConditionsShortCircuitsAndBranches) {
    const TextCase cases[] = {
        {"if [], r = 1; else, r = 2; end", "r", "2"},
        {"if [1 0], r = 1; else, r = 2; end", "r", "2"},
        {"if [2 3], r = 1; else, r = 2; end", "r", "1"},
        {"if 0 ./ 0, r = 1; else, r = 2; end", "r", "1"},
        {"x = 5; if x < 3, r = 1; elseif x < 6, r = 2; else, r = 3; end", "r", "2"},
        {"r = [1 2] || 5;", "r", "[1 2]"},
        {"r = [] || 5;", "r", "5"},
        {"r = 0 && undefined_function_name();", "r", "0"},
        {"r = 1 && 0;", "r", "0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable(c.variable), c.expected);
    }
}

TEST_F(LanguageTest, SwitchCase) {
    const TextCase cases[] = {
        {"switch 3, case {1, 3}, r = 1; otherwise, r = 2; end", "r", "1"},
        {"switch 'ab', case 'a', r = 1; case {'a', 'ab'}, r = 2; otherwise, r = 3; end", "r", "2"},
        {"switch [], case 1, r = 1; otherwise, r = 2; end", "r", "2"},
        {"switch 2, case [1 2 3], r = 1; otherwise, r = 2; end", "r", "1"},
        {"switch 2, case int8([1 2 3]), r = 1; otherwise, r = 2; end", "r", "1"},
        {"switch 0 ./ 0, case 0 ./ 0, r = 1; otherwise, r = 2; end", "r", "2"},
        {"switch 'x', case 'y', r = 1; end, r = 3;", "r", "3"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable(c.variable), c.expected);
    }
    EXPECT_EQ(run_text("switch 'a', case {1}, r = 1; end"), err::wrongType);
    EXPECT_EQ(run_text("switch [1 2], case 1, r = 1; end"), err::wrongType);
}

TEST_F(LanguageTest, ForLoopsOverColumnsListsAndText) {
    ASSERT_EQ(
        run_text("n = 0; s = 0; for c = [1 2 3; 4 5 6], n = n + 1; s = s + c(1) .* c(2); end"), 0)
        << message();
    EXPECT_EQ(variable("n"), "3");
    EXPECT_EQ(variable("s"), "32");  // 1*4 + 2*5 + 3*6
    EXPECT_EQ(variable("c"), "[3 6]");
    ASSERT_EQ(run_text("n = 0; for e = {1, 'a', [], 7}, n = n + 1; end"), 0) << message();
    EXPECT_EQ(variable("n"), "4");
    EXPECT_EQ(variable("e"), "7");
    ASSERT_EQ(run_text("t = ''; for ch = 'abc', t = [ch t]; end"), 0) << message();
    EXPECT_EQ(variable("t"), "'cba'");
    EXPECT_EQ(variable("ch"), "'c'");
}

TEST_F(LanguageTest, ForLoopsOverRangesVisitTheColonElements) {
    struct RangeCase {
        const char* loop;
        const char* passes;
        const char* last;  // the variable afterwards ("<none>": never set)
    };
    const RangeCase cases[] = {
        {"for x = 3:-1:1", "3", "1"},
        {"for x = 1:0", "0", "<none>"},
        {"for x = 0.1:0.1:0.3", "3", "0.30000000000000004"},
        {"for x = 0:0.01:1", "101", "1.0000000000000007"},
        {"for x = int8(120):int8(127)", "8", "int8(127)"},
        {"for x = uint8(10):int8(-3):uint8(1)", "4", "uint8(1)"},
        {"for x = 1:0:1", "0", "<none>"},
        {"for x = 1:0 ./ 0", "0", "<none>"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.loop);
        ASSERT_EQ(run_text("clear x; n = 0; " + std::string(c.loop) + ", n = n + 1; end"), 0)
            << message();
        EXPECT_EQ(variable("n"), c.passes);
        EXPECT_EQ(variable("x"), c.last);
    }
    EXPECT_EQ(run_text("for x = 1:0:5, end"), err::objTooLarge);
}

TEST_F(LanguageTest, WhileRepeatBreakContinue) {
    const TextCase cases[] = {
        {"k = 0; while k < 5, k = k + 1; end", "k", "5"},
        {"k = 0; s = 0; while true, k = k + 1; if k > 4, break; end, s = s + k; end", "s", "10"},
        {"s = 0; for k = 1:6, if mod(k, 2), continue; end, s = s + k; end", "s", "12"},
        {"k = 0; repeat, k = k + 2; until k >= 7", "k", "8"},
        {"s = 0; for i = 1:3, for j = 1:3, if j > i, break; end, s = s + 1; end, end", "s", "6"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable(c.variable), c.expected);
    }
}

TEST_F(LanguageTest, TryCatchWithTheCatchVariable) {
    ASSERT_EQ(
        run_text("r = 1; try, r = 2; error('boom %d', 7); r = 3; catch e, r = e.message; end"), 0)
        << message();
    EXPECT_EQ(variable("r"), "'boom 7'");
    ASSERT_EQ(run_text("try, q = [1 2] + [1 2 3]; catch, q = 'caught'; end"), 0) << message();
    EXPECT_EQ(variable("q"), "'caught'");
    ASSERT_EQ(run_text("try, z = 1; catch, z = 2; end"), 0) << message();
    EXPECT_EQ(variable("z"), "1");
    EXPECT_TRUE(out[2].empty()) << out[2];
}

TEST_F(LanguageTest, AFailingOperatorNamesItselfInTheError) {
    EXPECT_EQ(run_text("q = [1 2] + [1 2 3];"), err::incompSize);
    EXPECT_STREQ(ctx->error_context_name, "plus");
    EXPECT_FALSE(out[2].empty());
    unwind_frames(ctx, 0);
}

TEST_F(LanguageTest, ErrorsInFunctionsUnwindToTheCatchOfTheCaller) {
    define_text("inner", "function r = inner(x)\nr = x;\nerror('deep');\n");
    define_text("outer",
                "function r = outer()\nr = 0;\ntry\nr = inner(1);\ncatch m\n"
                "r = [m.message '!'];\nend\n");
    ASSERT_EQ(run_text("v = outer();"), 0) << message();
    EXPECT_EQ(variable("v"), "'deep!'");
    EXPECT_EQ(ctx->innermost_frame, 0);
}

TEST_F(LanguageTest, StatementDisplay) {
    ASSERT_EQ(run_text("format"), 0) << message();
    ASSERT_EQ(run_text("x = 1"), 0) << message();
    EXPECT_EQ(out[1], "x =\n     1\n");
    ASSERT_EQ(run_text("x = []"), 0) << message();
    EXPECT_EQ(out[1], "x =\n []\n");
    ASSERT_EQ(run_text("x = 1;"), 0) << message();
    EXPECT_EQ(out[1], "");
    define_text("nothing", "function nothing()\n");
    ASSERT_EQ(run_text("nothing"), 0) << message();
    EXPECT_EQ(out[1], "");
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

TEST_F(LanguageTest, VariablesGlobalsPersistentsAndCounts) {
    ctx->profiling_support = 1;  // persistent variables need the line markers
    define_text("setg", "function setg(v)\nglobal g\ng = v;\n");
    define_text("getg", "function r = getg()\nglobal g\nr = g;\n");
    define_text("tick",
                "function r = tick()\npersistent p\nif p, p = p + 1; else, p = 1; end\n"
                "r = p;\n");
    define_text("counts", "function [a, b] = counts(x, y, z)\na = nargin;\nb = nargout;\n");
    define_text("undef", "function r = undef(x)\nr = x;\n");
    const TextCase cases[] = {
        {"r = getg();", "r", "[]"},
        {"setg(4); r = getg();", "r", "4"},
        {"tick(); tick(); r = tick();", "r", "3"},
        {"[a, b] = counts(1, 2); r = [a b];", "r", "[2 2]"},
        {"r = [nargin nargout];", "r", "[0 0]"},
        {"x = 1; y = 2; w = 3; clear('x', 'y'); clear('nosuch'); r = w;", "x", "<none>"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << message();
        EXPECT_EQ(variable(c.variable), c.expected);
    }
    EXPECT_EQ(variable("y"), "<none>");
    EXPECT_EQ(run_text("r = undef();"), err::undefArgin);
    unwind_frames(ctx, 0);
    EXPECT_EQ(run_text("r = nosuchvariable;"), err::undefFunOrVar);
}

TEST_F(LanguageTest, UncaughtErrorsWriteATraceback) {
    // Line markers name the frames: f calls itself from its line 3, g calls f at its line 2.
    ctx->profiling_support = 1;
    define_text("f", "function f(n)\nif n > 0\nf(n - 1);\nend\nerror('bottom');\n");
    define_text("g", "function g()\nf(2);\n");
    EXPECT_EQ(run_text("g();"), err::user);
    EXPECT_EQ(out[2], "bottom (f;5)\n-> f;3\n2 recursive calls\n-> g;2\n");
    unwind_frames(ctx, 0);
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
