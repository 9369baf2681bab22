// The ODE solvers run from VRK text: the coefficients of the two pairs, the settings the
// handler derives from the options, step and evaluation counts, the results at the span's end,
// complex states, the output function, the argument errors, nesting, errors inside the
// derivative and a user break.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/code_format.h"
#include "numerics/numerics.h"
#include "numerics/rk_tableaux.h"
#include "vm/support/run_text.h"

namespace mervato {

extern const int32_t kOdeSolverImageWords;
extern const uint16_t kOdeSolverImage[];

namespace {

using testing::ProbeTable;

TEST(RungeKuttaTableaux, WeightsNodesAndInterpolantAgree) {
    const struct {
        const double* tableau;
        std::vector<double> embedded;  // the weights of the lower-order solution
    } cases[] = {
        {kDormandPrinceTableau,
         {5179.0 / 57600, 0, 7571.0 / 16695, 393.0 / 640, -92097.0 / 339200, 187.0 / 2100,
          1.0 / 40}},
        {kBogackiShampineTableau, {7.0 / 24, 1.0 / 4, 1.0 / 3, 1.0 / 8}},
    };
    for (const auto& c : cases) {
        const TableauParts t = tableau_parts(c.tableau);
        const int S = t.stages;
        ASSERT_EQ(static_cast<int>(c.embedded.size()), S + 2);
        for (int k = 0; k < S + 2; ++k) {
            double at_one = 0;
            for (int l = 0; l < t.q; ++l)
                at_one += t.D[k * t.q + l];
            const double weight = k <= S ? t.b[k] : 0;
            EXPECT_NEAR(at_one, weight, 1e-15) << "D row " << k;
            EXPECT_NEAR(t.e[k], weight - c.embedded[k], 1e-15) << "e " << k;
        }
        // Stage j's node is the sum of its coefficients, which lie in column j - 1.
        for (int j = 1; j <= S; ++j) {
            double row_sum = 0;
            for (int i = 0; i < j; ++i)
                row_sum += t.A[i * S + j - 1];
            EXPECT_NEAR(t.c[j - 1], row_sum, 1e-15) << "c " << j;
            for (int i = j; i < S; ++i)
                EXPECT_EQ(t.A[i * S + j - 1], 0) << "A " << i << "," << j - 1;
        }
    }
}

TEST(OdeSolverImage, HeaderAndInstructionsStandAlone) {
    const auto* image = reinterpret_cast<const CodeWord*>(kOdeSolverImage);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 8, 0u);
    const CodeImageHeader* h = image_header(image);
    EXPECT_EQ(h->flags, kImageVarargin | kImageNoNames);
    EXPECT_EQ(h->inputs, 14);
    EXPECT_EQ(h->outputs, 5);
    EXPECT_EQ(h->first_line, 1);
    EXPECT_GE(h->locals, 19);
    // The inputs are locals 5 to 18, after the five outputs.
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(image[kImageHeaderWords + k], 5 + k);
    int32_t at = image_code_offset(image);
    int extension_calls = 0;
    while (at < kOdeSolverImageWords) {
        if (image[at] >= kFirstExtensionOpcode || image[at] < 0) ++extension_calls;
        at += instruction_length(image + at);
    }
    EXPECT_EQ(at, kOdeSolverImageWords);
    EXPECT_EQ(extension_calls, 0);
}

ExtensionEntry row(const char* name, BuiltinHandler handler, int min_in, int max_in, int min_out,
                   int max_out, const void* user = nullptr) {
    return extension_row(name, as_handler(handler), static_cast<uint8_t>(min_in),
                         static_cast<uint8_t>(max_in), static_cast<uint8_t>(min_out),
                         static_cast<uint8_t>(max_out), const_cast<void*>(user));
}

class OdeTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        table.add_header("!VRK");
        table.add_row(row("odeset", odeset_builtin, 0, 'A', 1, 1));
        table.add_row(row("ode45", ode_builtin, 3, 'A', 0, 5, kDormandPrinceTableau));
        table.add_row(row("ode23", ode_builtin, 3, 'A', 0, 5, kBogackiShampineTableau));
        table.add_row(row("fzero", fzero_builtin, 2, 'A', 1, 1));
        install(table);
        define_text("decay", "function d = decay(t, y)\nglobal n\nn = n + 1;\nd = -y;\n");
        define_text("nested", "function d = nested(t, y)\n[s, z] = ode23(@decay, [0 t], y);\n"
                              "d = z(end) - y;\n");
        define_text("ground", "function [v, terminal, direction] = ground(t, y)\nv = y(1);\n"
                              "terminal = true;\ndirection = -1;\n");
        define_text("broken", "function d = broken(t, y)\nerror('broken at %g', t);\n");
    }
    int run(const std::string& text) {
        const int status = run_text("global n\nn = 0;\n" + text);
        if (status != 0) unwind_frames(ctx, 0);
        return status;
    }
    std::string value(const std::string& expression) {
        EXPECT_EQ(run_text("global n\nv__ = " + expression + ";"), 0) << expression;
        const std::string shown = variable("v__");
        unwind_frames(ctx, 0);
        return shown;
    }
    ProbeTable table;
};

void push_text(EngineContext* ctx, const char* text) {
    uint16_t* chars = nullptr;
    const int length = static_cast<int>(std::strlen(text));
    ASSERT_EQ(push_char_row(ctx, length, &chars), 0);
    for (int k = 0; k < length; ++k)
        chars[k] = static_cast<uint8_t>(text[k]);
}

void push_row(EngineContext* ctx, std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), 0);
    for (double v : values)
        *re++ = v;
}

struct Setting {
    const char* name;
    double value;
};

// The state record after the first call of ode45(@plus, [0 1], 1, odeset(settings...)), found
// beneath the values the call left: stage, nargin, t, h, complex, m, RelTol, AbsTol / RelTol,
// NormControl, MaxStep, MinStep, Refine, two reserved words, Stats and the three counters.
std::vector<double> first_state(EngineContext* ctx, std::initializer_list<Setting> settings) {
    push_text(ctx, "plus");
    push_row(ctx, {0, 1});
    push_row(ctx, {1});
    for (const Setting& s : settings) {
        push_text(ctx, s.name);
        push_row(ctx, {s.value});
    }
    EXPECT_EQ(odeset_builtin(ctx, 2 * static_cast<int>(settings.size()), 1, nullptr), 0);
    // The record is the first value the handler pushes; the call it starts enters a frame
    // above the values, so the record is read where its data began.
    const int32_t data_before = ctx->data_used;
    // plus(t, y) is called with the derivative's arguments.
    EXPECT_EQ(ode_builtin(ctx, 4, 1, const_cast<double*>(kDormandPrinceTableau)), 0);
    std::vector<double> state(18);
    std::memcpy(state.data(), ctx->data_base + data_before, 18 * sizeof(double));
    return state;
}

TEST_F(OdeTest, SettingsDerivedFromTheOptions) {
    const double eps = 0x1p-52;
    const double nan = std::nan("");
    const struct {
        std::initializer_list<Setting> settings;
        int field;
        double expected;
    } cases[] = {
        {{{"RelTol", 0}}, 6, eps},
        {{{"RelTol", nan}}, 6, eps},
        {{{"RelTol", 1e-4}, {"AbsTol", 1e-6}}, 7, 1e-6 / 1e-4},
        {{{"AbsTol", 0}}, 7, eps / 1e-3},
        {{{"Refine", 0.5}}, 11, 1},
        {{{"Refine", 1e6}}, 11, 32000},
        {{{"Refine", 2.7}}, 11, 2},
        {{}, 11, 4},
        {{{"MinStep", 0.2}, {"MaxStep", 0.1}}, 9, 0.2},
        {{{"MinStep", 0.2}, {"InitialStep", 0.1}}, 3, 0.2},
        {{{"MinStep", 0}}, 10, eps},
        {{{"InitialStep", 5}}, 3, 1},  // at most the span
        {{}, 3, 1e-5},
        {{}, 9, 0.1},
        {{}, 10, 1e-6},
        {{{"NormControl", 1}}, 8, 1},
        {{{"Stats", 2}}, 14, 1},
    };
    for (const auto& c : cases) {
        const std::vector<double> state = first_state(ctx, c.settings);
        ASSERT_EQ(state.size(), 18u) << "case " << &c - cases;
        EXPECT_EQ(state[static_cast<size_t>(c.field)], c.expected) << "case " << &c - cases;
        EXPECT_EQ(state[0], 0) << "stage";
        EXPECT_EQ(state[1], 4) << "nargin";
        unwind_frames(ctx, 0);
    }
}

TEST_F(OdeTest, ExponentialDecayCountsAndEnd) {
    const struct {
        const char* solver;
        const char* rows;
        const char* calls;
        const char* end;
    } cases[] = {
        {"ode45", "113", "169", "0.36787944215101975"},
        {"ode23", "29", "85", "0.3678656291365708"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(std::string("[t, y] = ") + c.solver + "(@decay, [0 1], 1);"), 0)
            << message();
        EXPECT_EQ(value("size(t, 1)"), c.rows) << c.solver;
        EXPECT_EQ(value("n"), c.calls) << c.solver;
        ASSERT_EQ(run(std::string("[t, y] = ") + c.solver + "(@decay, [0 1], 1);"), 0);
        const std::string second = c.solver[3] == '4' ? "2.5e-6" : "1e-5";
        EXPECT_EQ(value(std::string("sprintf('%d', [y(end) == ") + c.end + ", t(end) == 1, t(2) == " +
                        second + "])"),
                  "'111'")
            << c.solver;
    }
    // Every fourth row ends a step: t(5) is the first step's end, exactly 1e-5.
    ASSERT_EQ(run("[t, y] = ode45(@decay, [0 1], 1);"), 0);
    EXPECT_EQ(value("sprintf('%d', [t(5) == 1e-5, all(diff(t) > 0)])"), "'11'");
    // y' = 0 from 1: each step 1.6 times the one before.
    ASSERT_EQ(run("t = ode23(@(t, y) 0 * y, [0 1], 1);"), 0);
    EXPECT_EQ(value("sprintf('%d', max(abs(t(2:5).' - [1e-5 2.6e-5 5.16e-5 9.256e-5])) < 1e-18)"),
              "'1'");
}

TEST_F(OdeTest, ComplexStatesAndShortDerivatives) {
    ASSERT_EQ(run("[t, y] = ode45(@(t, y) 1i * y, [0 1], 1);"), 0) << message();
    EXPECT_EQ(value("sprintf('%d', [abs(y(end) - exp(1i)) < 1e-5, any(imag(t)), any(imag(y))])"),
              "'101'");
    // The derivative turns complex at t > 0.5: y is complex from then on, real before.
    ASSERT_EQ(run("[t, y] = ode23(@(t, y) (t > 0.5) * 1i, [0 1], 0);"), 0) << message();
    EXPECT_EQ(value("sprintf('%d', [any(imag(y)), imag(y(1)) == 0, abs(imag(y(end)) - 0.5) < 1e-3])"),
              "'111'");
    // A derivative of one row leaves the second component constant.
    ASSERT_EQ(run("[t, y] = ode45(@(t, y) 1, [0 1], [0; 7]);"), 0) << message();
    EXPECT_EQ(value("sprintf('%d', [abs(y(end, 1) - 1) < 1e-12, all(y(:, 2) == 7)])"), "'11'");
}

TEST_F(OdeTest, OutputFunctionAndStatistics) {
    define_text("keep", "function stop = keep(a, t, y)\nglobal seen\nseen{end + 1} = [size(t) "
                        "size(y) a];\nstop = true;\n");
    ASSERT_EQ(run("global seen\nseen = {};\n[t, y] = ode45(@(a, t, y) -y, [0 1], [1; 2], "
                  "odeset('OutputFcn', @keep, 'PreArg', {5}, 'Stats', true));"),
              0)
        << message();
    const std::string written = out[2];
    EXPECT_EQ(value("size(t, 1)"), "5");
    EXPECT_EQ(value("sprintf('%d ', seen{:})"), "'1 4 2 4 5 '");
    EXPECT_EQ(written, "Number of function evaluations: 7\nSuccessful steps: 1\n"
                      "Failed steps (error too large): 0\nIntegration stoppped by output function\n");
    // A statement call writes the statistics and leaves nothing; without Stats nothing is
    // written.
    ASSERT_EQ(run("ode45(@decay, [0 1], 1, odeset('Stats', true))"), 0) << message();
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[2], "Number of function evaluations: 169\nSuccessful steps: 28\n"
                      "Failed steps (error too large): 0\nTime span end reached\n");
    ASSERT_EQ(run("ode45(@decay, [0 1], 1)"), 0);
    EXPECT_EQ(out[1] + out[2], "");
    // Counts are written whole.
    ASSERT_EQ(run("ode23(@decay, [0 1], 1, odeset('Stats', true, 'InitialStep', 2e-4, "
                  "'MinStep', 2e-4, 'MaxStep', 2e-4))"),
              0)
        << message();
    EXPECT_EQ(out[2], "Number of function evaluations: 15004\nSuccessful steps: 5001\n"
                      "Failed steps (error too large): 0\nTime span end reached\n");
    // The span's end with a negative end, and spans that end before they start.
    ASSERT_EQ(run("ode45(@decay, [-2 -1], 1, odeset('Stats', true));"), 0);
    EXPECT_EQ(out[2].substr(out[2].rfind("Fail")), "Failed steps (error too large): 0\n"
                                                    "Time span end reached\n");
    ASSERT_EQ(run("[t, y] = ode45(@decay, [-2 -1], 1);"), 0);
    EXPECT_EQ(value("sprintf('%d ', [size(t, 1), abs(y(end) - 0.36787944215101975) < 1e-15, t(end)])"),
              "'113 1 -1 '");
    ASSERT_EQ(run("[t, y] = ode45(@decay, [1 0], [1; 2]);"), 0);
    EXPECT_EQ(value("sprintf('%d ', [t, y, n])"), "'1 1 2 0 '");
}

TEST_F(OdeTest, ArgumentAndDerivativeErrors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"ode45(@decay, [0 1 2], 1)", err::badSize},
        {"ode45(@decay, [0 1], [1 2])", err::nonColumnVector},
        {"ode45(@decay, [0 1], 1, odeset('RelTol', [1 2]))", err::badSize},
        {"ode45(@decay, {0, 1}, 1)", err::wrongType},
        {"ode45(@decay, [0 1], {1})", err::wrongType},
        {"odeset('Reltol', 1)", err::unknownOpt},
        {"ode45(@decay, [0 1], 1, 'Reltol', 1)", err::wrongType},
        {"ode45(@(t, y) {y}, [0 1], 1)", err::wrongType},
        {"ode45(@(t, y) [y; y], [0 1], 1)", err::badSize},
        {"ode45(@(t, y) [1 2], [0 1], 1)", err::badSize},
        {"ode45(@(t, y) ones(1 + (t > 0), 1), [0 1], [1; 1])", err::badSize},
        {"ode45(@(t, y) ones(1, 1 + (t > 0)), [0 1], 1)", err::badSize},
        {"ode45(@decay, [0 1], 1, odeset('OutputFcn', @(t, y) [1 2]))", err::wrongType},
        {"ode45(@broken, [0 1], 1)", err::user},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("x = ") + c.text + ";"), c.status) << c.text << message();
}

TEST_F(OdeTest, ExtraArgumentsNestingAndFunctionsThatCallOthers) {
    // PreArg values come first, extra arguments after y.
    ASSERT_EQ(run("[t, y] = ode45(@(a, t, y, b, c) a * y + b - c, [0 1], 1, "
                  "odeset('PreArg', {-1}), 3, 3);"),
              0)
        << message();
    EXPECT_EQ(value("sprintf('%d', abs(y(end) - exp(-1)) < 1e-8)"), "'1'");
    // y' = e^-t y - y = (e^-t - 1) y, so y(t) = exp(1 - e^-t - t), through an inner ode23 from each stage.
    ASSERT_EQ(run("[t, y] = ode45(@nested, [0 0.5], 1);"), 0) << message();
    EXPECT_EQ(value("sprintf('%d', abs(y(end) - exp(1 - exp(-0.5) - 0.5)) < 1e-4)"), "'1'");
}

TEST_F(OdeTest, ModeChoiceAndSolverCodeUnderOtherTables) {
    // Events = [] steps natively; any other Events value enters the solver code, which calls it.
    ASSERT_EQ(run("[t, y] = ode45(@decay, [0 1], 1, odeset('Events', [], 'EventTime', zeros(0, 2)));"),
              0)
        << message();
    EXPECT_EQ(value("sprintf('%d ', [size(t, 1), n, y(end) == 0.36787944215101975])"), "'113 169 1 '");
    EXPECT_NE(run("t = ode45(@decay, [0 1], 1, odeset('Events', {}));"), 0);
    ASSERT_EQ(run("[t, y] = ode45(@decay, [0 1], 1, odeset('Past', true, 'Stats', true));"),
              err::tooManyArgin);
    // Rows installed in front of the engine's shift every extension opcode; the image calls
    // none, so it runs unchanged.
    ProbeTable front;
    front.add_header("!front");
    front.add("ahead");
    front.add("further");
    install(front, true);
    ASSERT_EQ(run("[t, y, te, ye, ie] = ode45([], [0 2], 0, odeset('EventTime', 0.5, "
                  "'OnEvent', @(t, y, ie) y + 1));"),
              0)
        << message();
    EXPECT_EQ(value("sprintf('%g ', [t, y])"), "'0 0 0.5 0 0.5 1 1 1 1 2 1.5 2 1.5 3 2 3 2 4 '");
    EXPECT_EQ(value("sprintf('%g ', [te, ye, ie])"), "'0.5 0 -1 1 1 -1 1.5 2 -1 2 3 -1 '");
    ASSERT_EQ(run("s = ode45(@(t, y) [y(2); -9.81], [0 5], [10; 0], "
                  "odeset('Events', @ground));"),
              0)
        << message();
    EXPECT_EQ(value("sprintf('%d', [abs(s.te - 1.4278431229270645) < 5e-6, s.ie == 1, "
                    "s.t(end) < s.te, abs(s.ye(1)) < 4e-5])"),
              "'1111'");
}

int stop_after(intptr_t data) {
    return ++*reinterpret_cast<int*>(data) > 200 ? 1 : 0;
}

TEST_F(OdeTest, UserBreakStopsTheIntegration) {
    int polls = 0;
    ctx->interrupt = reinterpret_cast<GenericCallback>(&stop_after);
    ctx->interrupt_data = reinterpret_cast<intptr_t>(&polls);
    EXPECT_EQ(run("ode23(@decay, [0 1e6], 1, odeset('MaxStep', 1e-2, 'Refine', 1));"),
              err::halted);
    ctx->interrupt = nullptr;
}

}  // namespace
}  // namespace mervato
