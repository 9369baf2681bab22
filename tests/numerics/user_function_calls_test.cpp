// The built-ins that evaluate user functions, run from VRK text: how many calls each makes and
// at which points, where the limits stop them, their traces on descriptor 2, nesting, errors
// raised inside the user function and a user break.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numerics/numerics.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::ProbeTable;

ExtensionEntry row(const char* name, BuiltinHandler handler, int min_in, int max_in, int min_out,
                   int max_out, intptr_t user = 0) {
    return extension_row(name, as_handler(handler), static_cast<uint8_t>(min_in),
                         static_cast<uint8_t>(max_in), static_cast<uint8_t>(min_out),
                         static_cast<uint8_t>(max_out), reinterpret_cast<void*>(user));
}

class UserFunctionCallsTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        table.add_header("!VRK");
        table.add_row(row("arrayfun", arrayfun_builtin, 2, 255, 0, 255));
        table.add_row(row("fevalx", fevalx_builtin, 2, 6, 0, 5));
        table.add_row(row("fzero", fzero_builtin, 2, 'A', 1, 1));
        table.add_row(row("fminbnd", fminbnd_builtin, 2, 'A', 1, 3));
        table.add_row(row("optimset", optimset_builtin, 0, 'A', 1, 1));
        table.add_row(row("fminsearch", simplex_builtin, 2, 'A', 1, 3, 'm'));
        table.add_row(row("fsolve", simplex_builtin, 2, 'A', 1, 3, 's'));
        table.add_row(row("quad", quad_builtin, 3, 255, 1, 1));
        install(table);
        // Each function counts its calls in the global n and keeps the points in the global p.
        define_text("counted_cos", "function y = counted_cos(x)\nglobal n p\nn = n + 1;\n"
                                   "p = [p x];\ny = cos(x);\n");
        define_text("counted_sin", "function y = counted_sin(x)\nglobal n p\nn = n + 1;\n"
                                   "p = [p x];\ny = sin(x);\n");
        define_text("square", "function y = square(x)\nglobal n p\nn = n + 1;\np = [p x];\n"
                              "y = x^2 + 1;\n");
        define_text("lifted", "function y = lifted(x)\nglobal n\nn = n + 1;\ny = atan(x) + 2;\n");
        define_text("shifted", "function y = shifted(x)\nglobal n\nn = n + 1;\n"
                               "y = sum((x - 3).^2);\n");
        define_text("cube", "function y = cube(x)\nglobal n\nn = n + 1;\ny = x^3;\n");
        define_text("flat", "function y = flat(x)\nglobal n\nn = n + 1;\ny = 1;\n");
        define_text("drop", "function y = drop(x)\nglobal n p\nn = n + 1;\np = [p x];\n"
                            "if x > 1\ny = -Inf;\nelse\ny = -x;\nend\n");
        define_text("inner", "function y = inner(a)\ny = fzero(@(x) x - a, 0) + "
                             "quad(@(x) x, 0, a) - 3;\n");
        define_text("broken", "function y = broken(x)\nerror('broken at %g', x);\n");
    }
    // Runs the text after clearing the globals; the call count it leaves.
    double calls(const std::string& text, int expected_status = 0) {
        const std::string full = "global n p\nn = 0;\np = [];\n" + text;
        EXPECT_EQ(run_text(full), expected_status) << text << ": " << message();
        unwind_frames(ctx, 0);
        EXPECT_EQ(run_text("global n\nk = n;"), 0);
        const std::string shown = variable("k");
        unwind_frames(ctx, 0);
        return std::stod(shown);
    }
    std::string points() {
        EXPECT_EQ(run_text("global p\nq = p;"), 0);
        const std::string shown = variable("q");
        unwind_frames(ctx, 0);
        return shown;
    }
    ProbeTable table;
};

TEST_F(UserFunctionCallsTest, EvaluationCounts) {
    const struct {
        const char* text;
        int status;
        double calls;
    } cases[] = {
        // quad converges at level 4 for a cubic (9 points), after 7 levels for sin (65);
        // an explicit tolerance of 0 runs all 13 levels (4097 points) and fails.
        {"y = quad(@cube, 0, 2);", 0, 9},
        {"y = quad(@counted_sin, 0, pi);", 0, 65},
        {"y = quad(@counted_sin, 0, pi, []);", 0, 65},
        {"y = quad(@counted_sin, 0, pi, 0);", err::noConvergence, 4097},
        // fzero: no sign change over a given interval after both ends; a zero at the lower end
        // after one call; a function that never changes sign fails once the bracket is no
        // longer finite; MaxIter and MaxFunEvals do not stop it.
        {"x = fzero(@square, [1 2]);", err::noConvergence, 2},
        {"x = fzero(@counted_sin, [0 1]);", 0, 1},
        {"x = fzero(@lifted, 0);", err::noConvergence, 2059},
        {"x = fzero(@flat, 1);", err::noConvergence, 2059},
        // fminbnd: MaxFunEvals n allows n + 1 calls, even for n = 0.
        {"x = fminbnd(@counted_cos, [3 4], optimset('MaxFunEvals', 0));", err::noConvergence, 1},
        {"[x, f, e] = fminbnd(@counted_cos, [3 4], optimset('MaxFunEvals', 5));", 0, 6},
        // Two passes of Brent's loop after the four calls that bracket the minimum.
        {"x = fminbnd(@counted_cos, [3 4], optimset('MaxIter', 2));", err::noConvergence, 6},
        // An unbounded function while stepping out from a point: 9 with one result.
        {"x = fminbnd(@drop, 0);", err::noConvergence, 10},
        // fminsearch of an empty start calls nothing.
        {"x = fminsearch(@shifted, [], optimset('MaxFunEvals', 1));", 0, 0},
        // Its limits are checked after an iteration, so MaxFunEvals 1 still evaluates the
        // first simplex, the reflection and, as it improves, the expansion.
        {"x = fminsearch(@shifted, [1 2], optimset('MaxFunEvals', 1));", err::noConvergence, 5},
        // arrayfun: one call per element, none for an empty array.
        {"y = arrayfun(@square, zeros(0, 3));", 0, 0},
        {"y = arrayfun(@square, [1 2; 3 4]);", 0, 4},
        {"y = fevalx(@square, 2);", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calls(c.text, c.status), c.calls) << c.text;
}

TEST_F(UserFunctionCallsTest, PointsInOrder) {
    const struct {
        const char* text;
        const char* points;
    } cases[] = {
        // From 0 fzero starts at -0.02, then widens the upper end by 0.4142 of the bracket.
        {"x = fzero(@counted_sin, 0, optimset('TolX', 1e-3));", "[-0.02 0.036568000000000003 "},
        // An interval of two equal ends is a starting point.
        {"x = fzero(@counted_sin, [1 1], optimset('TolX', 1e-3));",
         "[0.97999999999999998 1.0365679999999999 "},
        {"x = fminbnd(@counted_cos, [2 2], optimset('TolX', 1e-3));",
         "[2 2.0019999999999998 2.0052360679999994 "},
        // arrayfun calls in storage order: along the rows first.
        {"y = arrayfun(@square, [1 2; 3 4]);", "[1 2 3 4]"},
        // The first simplex from 0: -0.001 / 2 and 0.001.
        {"y = fminsearch(@square, 0);", "[-0.00050000000000000001 0.001 "},
    };
    for (const auto& c : cases) {
        calls(c.text);
        EXPECT_EQ(points().rfind(c.points, 0), 0u) << c.text << " gave " << points();
    }
    // fminbnd from [2, 2] calls its function exactly as from 2.
    calls("x = fminbnd(@counted_cos, [2 2]);");
    const std::string interval = points();
    calls("x = fminbnd(@counted_cos, 2);");
    EXPECT_EQ(points(), interval);
}

TEST_F(UserFunctionCallsTest, ResultsAtLimitsAndUnboundedFunctions) {
    // Three results at a limit: the best point so far with its own value and false.
    calls("[x, f, e] = fminbnd(@counted_cos, [3 4], optimset('MaxFunEvals', 1));");
    EXPECT_EQ(variable("x"), "3");
    ASSERT_EQ(run_text("own = f == cos(3);"), 0);
    EXPECT_EQ(variable("own"), "logical(1)");
    EXPECT_EQ(variable("e"), "logical(0)");
    unwind_frames(ctx, 0);
    // Stepping out from 0: 0.001, then 0.002618, 0.00685... the end that reached -Inf.
    calls("[x, f, e] = fminbnd(@drop, 0);");
    EXPECT_EQ(variable("f"), "-inf");
    EXPECT_EQ(variable("e"), "logical(0)");
    run_text("global p\nlast = p(end);");
    EXPECT_EQ(variable("last"), variable("x"));
    unwind_frames(ctx, 0);
}

TEST_F(UserFunctionCallsTest, TracesOnDescriptorTwo) {
    ASSERT_EQ(run_text("x = fminbnd(@cos, [3 4], optimset('Display', true));"), 0) << message();
    EXPECT_EQ(out[2].rfind("Calculating f(xmin)=-0.99\nCalculating f(xmax)=-0.6536\n"
                           "Checking 3.25\nInitial bracketing: 3,3.25,4\nGolden section: ",
                           0),
              0u)
        << out[2];
    unwind_frames(ctx, 0);
    ASSERT_EQ(run_text("x = fzero(@cos, [1 2], Display=true);"), 0) << message();
    EXPECT_EQ(out[2].rfind("Checking lower bound\nChecking upper bound\n", 0), 0u) << out[2];
    unwind_frames(ctx, 0);
    ASSERT_EQ(run_text("x = quad(@(x) x.^3, 0, 2, [], 1);"), 0) << message();
    EXPECT_EQ(out[2], "Phase 1: 2 points, y=-inf\nPhase 2: 3 points, y=4\n"
                      "Phase 3: 5 points, y=4\n");
    unwind_frames(ctx, 0);
    ASSERT_EQ(run_text("x = fminsearch(@(x) (x - 1)^2, 0, Display=true, MaxIter=1);"),
              err::noConvergence);
    EXPECT_EQ(out[2].rfind("Iteration 0: cost = 1.001\nIteration 0: cost = 0.998\n", 0), 0u)
        << out[2];
    EXPECT_NE(out[2].find("Too many iterations (2)\n"), std::string::npos) << out[2];
    unwind_frames(ctx, 0);
}

TEST_F(UserFunctionCallsTest, NestedCallsAndErrorsInsideTheFunction) {
    // The user function itself calls fzero and quad: inner(a) = a + a^2 / 2 - 3, zero at 1.6...
    ASSERT_EQ(run_text("x = fzero(@inner, [0 3]);"), 0) << message();
    EXPECT_EQ(variable("x").substr(0, 6), "1.6457");
    unwind_frames(ctx, 0);
    ASSERT_EQ(run_text("y = arrayfun(@inner, [1 2]);"), 0) << message();
    EXPECT_EQ(variable("y"), "[-1.5 1]");
    unwind_frames(ctx, 0);
    // An error inside the function is its own, raised from within the function.
    EXPECT_EQ(run_text("x = quad(@broken, 0, 1);"), err::user);
    unwind_frames(ctx, 0);
}

int stop_after_100(intptr_t data) {
    return ++*reinterpret_cast<int*>(data) > 100 ? 1 : 0;
}

TEST_F(UserFunctionCallsTest, UserBreakStopsALongQuad) {
    int polls = 0;
    ctx->interrupt = reinterpret_cast<GenericCallback>(&stop_after_100);
    ctx->interrupt_data = reinterpret_cast<intptr_t>(&polls);
    EXPECT_EQ(run_text("x = quad(@sin, 0, pi, 0);"), err::halted);
    ctx->interrupt = nullptr;
    unwind_frames(ctx, 0);
}

}  // namespace
}  // namespace mervato
