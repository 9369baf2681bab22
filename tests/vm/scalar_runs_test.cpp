// Runs of scalar instructions that the interpreter loop takes in one step against the same
// text run one instruction at a time: every value class, the cases where a run stops short or
// is not taken, errors and their messages, stack tops, and the boundary work that a loop of
// such runs meets (break polls, yields on loops, queued calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/threads.h"
#include "support/run_outcome.h"
#include "vm/scalar_runs.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::BreakCounter;
using testing::Outcome;
using testing::ProbeTable;

class ScalarRunsTest : public testing::OutcomeRunTest {
  protected:
    void TearDown() override {
        g_scalar_runs = true;
        OutcomeRunTest::TearDown();
    }

    Outcome outcome(const std::string& text, bool runs, int32_t level = 1) {
        g_scalar_runs = runs;
        const Outcome o = run_outcome(text, level);
        g_scalar_runs = true;
        return o;
    }

    // The text with runs taken (its locals new, then again with them defined) and without: the
    // three outcomes agree.
    void expect_same(const std::string& text, int32_t level = 1) {
        SCOPED_TRACE(text);
        const Outcome fresh = outcome(text, true, level);
        const Outcome one_by_one = outcome(text, false, level);
        const Outcome again = outcome(text, true, level);
        EXPECT_EQ(fresh, one_by_one);
        EXPECT_EQ(again, one_by_one);
    }

    // The word of an opcode, and of a base-frame local's index (failing the test for a local
    // that does not exist).
    static CodeWord word(Opcode op) { return static_cast<CodeWord>(op); }
    CodeWord local_word(const char* name) {
        const int32_t k = base_local(name);
        EXPECT_GE(k, 0) << name;
        return static_cast<CodeWord>(k);
    }

    // Runs the run decoded at code in the base frame, its markers quiet and its boundaries light,
    // counting them into *passes; *ip receives where the loop goes on.
    RunEnd run_at(const CodeWord* code, int* passes, const CodeWord** ip) {
        RunContext rc;
        rc.own = owning_local_slots(ctx);
        rc.quiet = true;
        rc.light = true;
        rc.passes = passes;
        rc.passes_between_polls = 100;
        return run_scalars(ctx, rc, scalar_run_at(ctx, thread_scalar_runs(), code), ip);
    }

    // A place for code words in the free DataStack room, which the runs read as code of the
    // block's areas.
    CodeWord* code_room() {
        EXPECT_LT(ctx->data_used + 16, ctx->data_capacity);
        return reinterpret_cast<CodeWord*>(ctx->data_base + ctx->data_used + 8);
    }

    // The index of a base-frame local, or -1.
    int32_t base_local(const char* name) {
        const CallFrame* base = frame_at(ctx, 0);
        const auto* names =
            reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
        for (int32_t k = 0; k < base->nlocals; ++k)
            if (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, name) == 0) return k;
        return -1;
    }

    // The double in a base-frame local that holds a real double scalar, read where it lies
    // (NaN when it holds anything else).
    double base_scalar(const char* name) {
        const CallFrame* base = frame_at(ctx, 0);
        const auto* names =
            reinterpret_cast<const char*>(frame_slots(ctx, 0) + base->name_capacity);
        for (int32_t k = 0; k < base->nlocals; ++k) {
            if (std::strcmp(names + static_cast<size_t>(k) * kLocalNameBytes, name) != 0)
                continue;
            const int32_t index = frame_slots(ctx, 0)[k];
            if (index <= 0) break;
            const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, index));
            if (h->kind != 0 || h->size != 1) break;
            double x = 0;
            std::memcpy(&x, heap_data(ctx, index) + kVariableHeaderUnits, sizeof x);
            return x;
        }
        return std::nan("");
    }
};

// The classes, each with two operands; every line prints the class and value of what the
// runs compute, so that a wrong class, rounding or saturation shows.
TEST_F(ScalarRunsTest, EveryValueClassGivesWhatSingleInstructionsGive) {
    const char* operands[][3] = {
        {"double", "7.5", "-2"},
        {"single", "single(0.1)", "single(3)"},
        {"int8", "int8(100)", "int8(-100)"},
        {"uint8", "uint8(200)", "uint8(3)"},
        {"int16", "int16(-32000)", "int16(7)"},
        {"uint16", "uint16(65000)", "uint16(2)"},
        {"int32", "int32(7)", "int32(2)"},
        {"uint32", "uint32(5)", "uint32(9)"},
        {"int64", "int64(9007199254740993)", "int64(2)"},
        {"uint64", "uint64(18446744073709551615)", "uint64(1)"},
        {"logical", "true", "false"},
        {"char", "'a'", "'b'"},
        {"complex", "1 + 2i", "0.5 - 1i"},
        {"double and int8", "2.5", "int8(120)"},
        {"double and single", "1e40", "single(2)"},
        {"double and char", "0.5", "'z'"},
        {"NaN", "NaN", "1"},
        {"NaN both", "NaN", "NaN"},
        {"Inf", "Inf", "-Inf"},
        {"zero and minus zero", "0", "-0"},
        {"empty", "[]", "1"},
        {"row", "[1 2 3]", "2"},
        {"cell", "{1}", "2"},
    };
    const std::string show = " disp(class(r)); disp(r); fprintf('%.17g ', r, imag(r)); disp(' ')";
    // clang-format off
    const std::string body =
        "r = a + b;" + show + "\n" +
        "r = a - b .* b;" + show + "\n" +
        "r = a * b / b;" + show + "\n" +
        "r = a ./ b;" + show + "\n" +
        "r = b + 1 - a;" + show + "\n" +
        "t = a < b; disp(t);\n"
        "if a < b, disp('lt'), end\n"
        "if a > b, disp('gt'), end\n"
        "if a <= b, disp('le'), end\n"
        "if a >= b, disp('ge'), end\n"
        "if a == b, disp('eq'), end\n"
        "if a ~= b, disp('ne'), end\n"
        "k = 0; while a ~= b && k < 3, k = k + 1; end, disp(k)\n"
        "if a < 2, disp('lt 2'), end\n"
        "if a > -2, disp('gt -2'), end\n"
        "if a > 100, disp('gt 100'), end\n"
        "if a <= 7.5, disp('le 7.5'), end\n"
        "if b >= 3, disp('ge 3'), end\n"
        "if b == -2, disp('eq -2'), end\n"
        "if b ~= 0.5, disp('ne 0.5'), end\n"
        "if a < 2, disp('lt 2'), else, disp('not lt 2'), end, disp(a)\n"
        "r = a; r = b;" + show + "\n" +
        "r = a + 1; r = r + r;" + show + "\n" +
        "r = a - 2;" + show + "\n" +
        "r = b * 3 / 4;" + show + "\n" +
        "r = a / 4;" + show + "\n" +
        // Runs are taken in loops: a statement on its own is too brief to start one.
        "for k = 1:2, r = mod(a, b) + rem(b, a); end," + show + "\n" +
        "for k = 1:2, r = mod(a, 0) - rem(b, 0); end," + show + "\n" +
        "for k = -3:3, r = mod(k, b) * 10 + rem(k, a); end," + show + "\n" +
        "n = 0; for k = -3:3, if mod(k, a) == rem(k, b), n = n + 1; end, end, disp(n)\n" +
        // Conditions with short circuits, nots and a value tested on its own, and the scalar
        // built-ins, in loops.
        "n = 0; for k = 1:3, if a < b && b < k, n = n + 1; end, end, disp(n)\n"
        "n = 0; for k = 1:3, if a > k || b > k, n = n + 1; end, end, disp(n)\n"
        "n = 0; for k = 1:3, if ~(a < b) && k > 1 || b == k, n = n + k; end, end, disp(n)\n"
        "n = 0; for k = 1:3, if a, n = n + 1; end, if ~(b ~= k), n = n - 1; end, end, disp(n)\n"
        "n = 0; for k = 1:3, if a && b, n = n + 1; elseif b || k, n = n + 2; end, end, disp(n)\n"
        "n = 0; k = 0; while a < b && k < 3 || k < 1, k = k + 1; n = n + 1; end, disp(n)\n"
        "for k = 1:2, t = a < b && b < k; u = a || k; end, disp(t); disp(u)\n"
        "for k = 1:2, r = abs(a) + floor(b) * ceil(a) - round(b) + -a; end," + show + "\n" +
        "for k = 1:2, r = min(a, b) + max(a, k) * 10 + min(k, b) / 4; end," + show + "\n" +
        "for k = 1:2, r = max(b, a) - min(b, a) + -abs(-b); end," + show + "\n" +
        "n = 0; for k = -3:3, if abs(k - a) < max(b, 1) && round(k / 2) ~= 0, n = n + 1; end, "
        "end, disp(n)\n";
    // clang-format on
    for (const auto& c : operands) {
        SCOPED_TRACE(c[0]);
        expect_same(std::string("a = ") + c[1] + "; b = " + c[2] + ";\n" + body);
    }
}

TEST_F(ScalarRunsTest, IntegerClassesWrapAndRoundInsideRuns) {
    const char* texts[] = {
        "a = int8(100); s = a + a; disp(s); s = a - 300; disp(s)",
        "a = uint8(3); s = a - 5; disp(s); s = a * 100; disp(s); s = a / 2; disp(s)",
        "a = int32(7); s = a / 2; disp(s); s = -a / 2; disp(s); s = a / 0; disp(s)",
        "a = int16(-32768); s = -1 * a; disp(s); s = a / -1; disp(s)",
        "s = 0; for i = 1:300, s = s + int8(1); end, disp(s); disp(class(s))",
        "s = uint64(18446744073709551614); for i = 1:3, s = s + 1; end, disp(s)",
    };
    for (const char* text : texts)
        expect_same(text);
}

// Runs that stop short (too deep, too long, a comparison that nobody tests, an operand from
// below the run) or are not taken (a global, a store into a local of another size, a first
// store) and range loops whose variable the step does not store inline.
TEST_F(ScalarRunsTest, RunsThatStopShortOrAreNotTaken) {
    const char* texts[] = {
        "a = 1; b = 2; c = 3; d = 4; e = 5; r = a + (b + (c + (d + (e + a)))); disp(r)",
        "a = 1; b = 2; r = a + b + a + b + a + b + a + b + a + b + a + b + a + b; disp(r)",
        "a = 1; b = 2; t = a < b; disp(t); t = (a < b) + 1; disp(t)",
        "a = 1; b = 2; if a + (b < a), disp('y'), else, disp('n'), end",
        "a = 1; b = 2; r = [a, b + a]; disp(r); r = -a + b; disp(r)",
        "global g; g = 1; h = g + 1; g = h * 2; disp(g); disp(h)",
        "m = [1 2]; m = 1 + 2; disp(m); q = int8(1); q = 2 + 3; disp(class(q))",
        "clear nw; nw = 2 + pi; disp(nw)",
        "k = int8(3); for k = 1:3, end, disp(class(k)); disp(k)",
        "global gk; for gk = 1:3, end, disp(gk)",
        "s = 0; for t = 0.5:0.25:1.5, s = s + t; end, disp(s); disp(t)",
        "s = 0; for t = 5:-2:-4, s = s + t; end, disp(s); disp(t)",
        "s = 7; for t = 5:1, s = s + t; end, disp(s)",
        "s = 0; for t = [1 4 9], s = s + t; end, disp(s)",
        "s = 0; for t = int8(1):int8(4), s = s + t; end, disp(s); disp(class(s))",
        "i = 0; s = 0; while i < 5, if i < 2, s = s + 1; else, s = s - 0.5; end, i = i + 1; "
        "end, disp(s)",
    };
    for (const char* text : texts) {
        expect_same(text);
        expect_same(text, 3);
    }
}

TEST_F(ScalarRunsTest, ErrorsInsideRunsKeepTheirMessageAndLine) {
    const char* texts[] = {
        "a = 1;\nb = a + 2 * nosuchname;\n",
        "a = 1;\nfor i = 1:3\n  a = a + i;\n  if i > 2, a = a + {1}; end\nend\n",
        "a = 'xy';\nb = 1;\nc = b + a;\nc = b < a;\nif b < a, end\n",
        "a = [1 2];\nb = [1 2 3];\nc = a + b;\n",
        "a = NaN;\nfor k = 1:3\n  if k > 1 && ~a, end\nend\n",
        "a = 1;\nfor k = 1:3\n  if k < 3 || {a}, a = -abs(a); end\nend\n",
        "a = 1;\nfor k = 1:3\n  b = abs(a, k);\nend\n",
        "a = 1;\nfor k = 1:3\n  [p, q] = max(a, k);\nend\n",
    };
    for (const char* text : texts)
        expect_same(text);
}

// Texts that differ only in a literal, a local or an operator of the same length, each run as
// its own; loops whose head lies before the run that reaches their backward jump, loops in
// loops, and a loop whose values change class half-way go round as one instruction at a time
// does.
TEST_F(ScalarRunsTest, RunsFollowTheCodeAtTheirPositionAndTheLoopsInIt) {
    const char* texts[] = {
        "s = 0; for i = 1:5, s = s + i .* 0.5; end, disp(s)",
        "s = 0; for i = 1:5, s = s + i .* 0.25; end, disp(s)",
        "s = 0; for i = 1:5, s = s - i .* 0.25; end, disp(s)",
        "s = 0; for i = 1:5, s = s - i ./ 0.25; end, disp(s)",
        "s = 0; t = 3; for i = 1:5, s = s - t ./ 0.25; end, disp(s)",
        "s = 0; for i = 1:4, for j = 1:i, s = s + j; end, end, disp(s)",
        "i = 0; s = 0;\nwhile i < 7\n  if i < 3\n    s = s + 1;\n  else\n    s = s - 0.5;\n  end\n"
        "  i = i + 1;\nend\ndisp(s)",
        "i = 0; s = 0;\nwhile i < 7\n  if i > 3\n    s = s + 1;\n  else\n    s = s - 0.5;\n  end\n"
        "  i = i + 1;\nend\ndisp(s)",
        "i = 0; while i < 5, i = i + 1; s = i; if s > 3, s = int8(s); end, end, disp(class(s))",
        "i = 0; s = 1; while i < 9, i = i + 1; s = s * 9 - 1; if i == 3, s = int8(s); end, end, "
        "disp(class(s)); disp(s)",
        "i = 0; while i < 4, i = i + 1; end, disp(i)",
        "i = 10; while i >= 0.5, i = i / 2; if i == 2.5, i = single(i); end, end, disp(i)",
        "i = 0; while true, i = i + 1; if i > 3, break, end, end, disp(i)",
        "s = 0; for k = -7:7, s = s + mod(k, 3) * 100 + rem(k, -4); end, disp(s)",
        "s = 0; for k = 1:9, if mod(k, 2) == 0, s = s + k; elseif rem(k, 3) == 0, s = s - 1; end,"
        " end, disp(s)",
        "s = 0; for k = 1:4, s = s + mod(k, 0) + mod(k, NaN) + rem(-k, Inf); end, disp(s)",
    };
    for (const char* text : texts) {
        expect_same(text);
        expect_same(text, 3);
    }
    // The same texts evaluated one after the other inside a loop.
    expect_same(
        "c = {'s = 0; for i = 1:5, s = s + i .* 0.5; end, disp(s)', "
        "'s = 0; for i = 1:5, s = s + i .* 0.25; end, disp(s)', "
        "'s = 0; for i = 1:5, s = s - i ./ 0.25; end, disp(s)', "
        "'s = 0; t = 2; for i = 1:5, s = s - t ./ 0.25; end, disp(s)', "
        "'i = 0; s = 0; while i < 7, if i < 3, s = s + 1; end, i = i + 1; end, disp(s)', "
        "'i = 0; s = 0; while i < 7, if i > 3, s = s + 1; end, i = i + 1; end, disp(s)'};\n"
        "for k = 1:numel(c), eval(c{k}); end\n");
}

// Element loads and stores taken in runs: matrices, indices and values of every class, indices
// inside and outside the bounds (a store past the end grows the matrix, a load there fails),
// whole and fractional, one or two of them, locals or literals, and the locals that the short
// road leaves to the instructions (a global, an undefined local).
TEST_F(ScalarRunsTest, ElementLoadsAndStoresGiveWhatSingleInstructionsGive) {
    const char* matrices[][2] = {
        {"row", "[1 2 3 4 5 6]"},
        {"column", "[1; 2; 3; 4; 5; 6]"},
        {"matrix", "[1 2 3; 4 5 6]"},
        {"scalar", "7"},
        {"empty", "[]"},
        {"single", "single([1 2 3 4 5 6])"},
        {"int8", "int8([1 2 3 4 5 6])"},
        {"uint16", "uint16([1 2 3 4 5 6])"},
        {"logical", "[true false true false true false]"},
        {"char", "'abcdef'"},
        {"complex", "[1 2 3 4 5 6] + 1i"},
        {"cell", "{1, 2, 3, 4, 5, 6}"},
    };
    const std::string show = " disp(class(x)); disp(size(x)); disp(x); disp(s)\n";
    const std::string body =
        "s = 0; for k = 1:3, x(k) = k * 10; s = s + x(k); end," + show +
        "s = 0; for k = 1:2, x(k, 2) = k + 0.5; s = s + x(k, 2) - x(1); end," + show +
        "s = 0; for k = 1:2, x(1) = x(2); x(2, 1) = k; s = x(1, 1) + s; end," + show +
        "s = 0; for k = 6:7, x(k) = -k; end," + show + "s = 0; for k = 1:2, x(k) = int8(k); end," +
        show + "s = 0; for k = 1:2, x(k) = single(k) / 3; end," + show +
        "s = 0; for k = 1:2, x(k) = 1i; end," + show + "s = 0; for k = 1:2, x(k) = 'z'; end," +
        show;
    for (const auto& m : matrices) {
        SCOPED_TRACE(m[0]);
        expect_same(std::string("x = ") + m[1] + ";\n" + body);
    }
    const char* texts[] = {
        // Indices: fractional, zero, negative, NaN, Inf, past the end, of other classes.
        "x = [1 2 3]; for k = 1.5:2, x(k) = 1; end, disp(x)",
        "x = [1 2 3]; for k = 1.5:2, s = x(k); end, disp(s)",
        "x = [1 2 3]; for k = 0:1, x(k) = 1; end, disp(x)",
        "x = [1 2 3]; for k = -1:1, s = x(k); end, disp(s)",
        "x = [1 2 3]; k = NaN; for i = 1:2, x(k) = 1; end, disp(x)",
        "x = [1 2 3]; k = Inf; for i = 1:2, s = x(k); end, disp(s)",
        "x = [1 2 3]; for k = 3:4, s = x(k); end, disp(s)",
        "x = [1 2; 3 4]; for k = 1:3, x(k, 3) = k; end, disp(x)",
        "x = [1 2; 3 4]; for k = 1:3, s = x(2, k); end, disp(s)",
        "x = [1 2 3]; k = int8(2); for i = 1:2, x(k) = i; s = x(k); end, disp(x); disp(s)",
        "x = [1 2 3]; k = true; for i = 1:2, x(k) = i; s = x(k); end, disp(x); disp(s)",
        "x = [1 2 3]; k = single(3); for i = 1:2, x(k) = i; s = x(k); end, disp(x); disp(s)",
        "x = [1 2 3]; k = [1 2]; for i = 1:2, x(k) = i; s = x(k); end, disp(x); disp(s)",
        "x = [1 2 3]; for i = 1:2, x(1) = x(3) + i; x(1, 2) = x(1, 1); end, disp(x)",
        // Values: a matrix, an empty one (a deletion), NaN.
        "x = [1 2 3]; for i = 1:2, x(i) = NaN; end, disp(x)",
        "x = [1 2 3]; v = [4 5]; for i = 1:2, x(i) = v; end, disp(x)",
        "x = [1 2 3]; v = []; for i = 1:2, x(i) = v; end, disp(x)",
        // Locals the short road leaves: a global, an undefined one, an undefined index.
        "global g; g = [1 2 3]; for i = 1:3, g(i) = i * 2; s = g(i); end, disp(g); disp(s)",
        "clear u; for i = 1:3, u(i) = i; end, disp(u)",
        "clear u; for i = 1:3, s = u(i); end, disp(s)",
        "x = [1 2 3]; clear k; for i = 1:3, s = x(k); end, disp(s)",
        // Shown, and the matrix its own index.
        "x = [1 2 3]; for i = 1:2, x(i) = 5\nend",
        "x = 1; for i = 1:2, x(x) = 2; s = x(x) + x(1); end, disp(x); disp(s)",
    };
    for (const char* text : texts) {
        expect_same(text);
        expect_same(text, 3);
    }
}

// The decoded form of the code at one place is used only while the code there is word for word
// the same: code rewritten in place between two runs gives the new result, both outside the
// block and in its free DataStack room (where the words are compared eight bytes at a time).
TEST_F(ScalarRunsTest, ARunIsDecodedAgainWhenTheCodeAtItsPlaceChanges) {
    ASSERT_EQ(run_text("a = 2; b = 0;"), 0) << message();
    const CodeWord a = local_word("a");
    const CodeWord b = local_word("b");
    // b = a <op> literal; the store ends the statement and the return ends the run.
    const std::vector<CodeWord> shape = {word(Opcode::load_local), a, word(Opcode::int16_real), 5,
                                         word(Opcode::plus), word(Opcode::store_local), b,
                                         word(Opcode::return_block)};
    const struct {
        Opcode op;
        CodeWord literal;
        double b;
    } cases[] = {{Opcode::plus, 5, 7}, {Opcode::plus, 6, 8}, {Opcode::times, 6, 12},
                 {Opcode::minus, 6, -4}, {Opcode::minus, 7, -5}, {Opcode::rdivide, 4, 0.5}};
    std::vector<CodeWord> outside = shape;
    for (CodeWord* code : {outside.data(), code_room()}) {
        std::copy(shape.begin(), shape.end(), code);
        for (const auto& c : cases) {
            code[3] = c.literal;
            code[4] = word(c.op);
            int passes = 0;
            const CodeWord* ip = nullptr;
            EXPECT_EQ(run_at(code, &passes, &ip), RunEnd::direct);
            EXPECT_EQ(ip, code + 7);
            EXPECT_EQ(base_scalar("b"), c.b) << static_cast<int>(c.op) << ' ' << c.literal;
        }
    }
}

// A condition's jumps are followed when its run is decoded, also past the run's end (here the
// right operand of && stops the run at once): the run is decoded again when the conditional
// there changes, and the run goes on where the new one takes the code. Code outside the block's
// areas, whose words beyond the run are not known to be readable, leaves such a condition to the
// loop.
TEST_F(ScalarRunsTest, ARunIsDecodedAgainWhenTheJumpsItsConditionPassesChange) {
    ASSERT_EQ(run_text("a = 0; c = 1;"), 0) << message();
    const CodeWord a = local_word("a");
    const CodeWord c = local_word("c");
    // a > c && pi, tested by the conditional at 8: with a > c false, and_then jumps to it, and
    // the jump or the way on leaves the run (at 14 or 10).
    // clang-format off
    const std::vector<CodeWord> shape = {
        word(Opcode::load_local), a,
        word(Opcode::load_local), c,
        word(Opcode::gt),
        word(Opcode::and_then), 1,       // to 8
        word(Opcode::pi),
        word(Opcode::jump_if_false), 4,  // 8: to 14
        word(Opcode::int16_real), 5,     // 10
        word(Opcode::jump), 2,           // to 16
        word(Opcode::int16_real), 7,     // 14
        word(Opcode::drop),              // 16
        word(Opcode::return_block)};
    // clang-format on
    const struct {
        Opcode test;
        int32_t on_at;
    } cases[] = {{Opcode::jump_if_false, 14}, {Opcode::jump_if_true, 10},
                 {Opcode::jump_if_false, 14}};
    std::vector<CodeWord> outside = shape;
    for (CodeWord* code : {outside.data(), code_room()}) {
        std::copy(shape.begin(), shape.end(), code);
        const bool readable = code != outside.data();
        for (const auto& k : cases) {
            code[8] = word(k.test);
            int passes = 0;
            const CodeWord* ip = nullptr;
            EXPECT_EQ(run_at(code, &passes, &ip), RunEnd::direct);
            // The comparison's and the short circuit's boundaries; else the run stops at the
            // comparison, the values written to the stacks.
            EXPECT_EQ(ip - code, readable ? k.on_at : 4) << static_cast<int>(k.test);
            EXPECT_EQ(passes, readable ? 2 : 0);
            if (!readable) drop_below(ctx, 0, 2);
        }
    }
}

// Functions that runs call and return from, entered and left on the short roads, and every way
// such a call or return is left to the loop: arguments of other classes, a result that is no
// real double scalar (a matrix, an integer, a logical, a character), an output not assigned, an
// error deep in a recursion, a recursion that fills the stacks, fewer or more arguments than
// declared (also to a function that the same pass has called with fewer), two outputs, globals.
// After a return the run of the call goes on: with values held below the call, past the depth of
// callers it keeps, and (spread) after a callee that runs more functions than the cache holds runs,
// so that the caller's run is decoded anew meanwhile.
class ScalarRunCallsTest : public ScalarRunsTest {
  protected:
    void SetUp() override {
        ScalarRunsTest::SetUp();
        define_text("fib",
                    "function r = fib(n)\nif n < 2\n  r = n;\nelse\n"
                    "  r = fib(n - 1) + fib(n - 2);\nend\n");
        define_text("add3", "function r = add3(a, b, c)\nr = a + b .* c;\n");
        define_text("noout", "function r = noout(x)\nif x > 2\n  r = x;\nend\n");
        define_text("pair", "function r = pair(x)\nr = [x, x];\n");
        define_text("small", "function r = small(x)\nr = int8(x);\n");
        define_text("above", "function r = above(x)\nr = x > 2;\n");
        define_text("letter", "function r = letter(x)\nr = 'a';\n");
        define_text("deep",
                    "function r = deep(n)\nif n > 0\n  r = deep(n - 1) + 1;\nelse\n"
                    "  r = [1 2] + [1 2 3];\nend\n");
        define_text("first", "function r = first(a, b)\nr = a;\n");
        define_text("half", "function r = half(a, b)\nif nargin < 2\n  b = 2;\nend\nr = a ./ b;\n");
        define_text("two", "function [p, q] = two(x)\np = x + 1;\nq = x - 1;\n");
        define_text("counted",
                    "function r = counted(x)\nglobal calls\ncalls = calls + 1;\n"
                    "r = x .* 2;\n");
        define_text("endless", "function r = endless(n)\nr = endless(n + 1) + 1;\n");
        define_text(
            "rsum",
            "function r = rsum(n)\nif n > 0\n  r = rsum(n - 1) + n;\nelse\n  r = 0;\nend\n");
        define_text("seven", "function r = seven()\nr = 7;\n");
        define_text("clamp",
                    "function r = clamp(x)\nif x > 3 && x < 8 || x == 1\n  r = min(x, 5);\n"
                    "elseif ~(x ~= 9)\n  r = round(x / 4);\nelse\n  r = -abs(x);\nend\n");
        std::string spread = "function r = spread(x)\nr = x;\n";
        for (int k = 1; k <= 48; ++k) {
            const std::string name = "plus" + std::to_string(k);
            define_text(name, "function r = " + name + "(x)\nr = x + " + std::to_string(k) + ";\n");
            spread += "r = " + name + "(r) - " + std::to_string(k) + ";\n";
        }
        define_text("spread", spread + "r = r .* 2;\n");
        define_text("through",
                    "function r = through(n)\nf = @(x) 1 + through(x);\nif n > 0\n  m = n - 1;\n"
                    "  r = f(m) + 1;\nelse\n  r = 0;\nend\n");
        define_text("maker", "function r = maker(k)\nf = @(x) x + k;\nr = f(1) + f(k);\n");
    }
};

TEST_F(ScalarRunCallsTest, CallsAndReturnsGiveWhatSingleInstructionsGive) {
    const char* texts[] = {
        "r = fib(12); disp(r)",
        "s = 0; for i = 1:50, s = add3(s, i, 0.5); end, disp(s)",
        "s = 0; i = 0; while i < 9, i = i + 1; s = s + fib(i) - add3(i, 2, 3); end, disp(s)",
        "s = add3(1, 2, fib(5)) + 1; disp(s); t = fib(add3(1, 1, 1)); disp(t)",
        "x = zeros(1, 6); for k = 1:6, x(k) = fib(k) - 1; end, disp(x)",
        "s = 0; for i = 1:5, s = s + add3(i, single(2), 1); end, disp(s); disp(class(s))",
        "s = 0; for i = 1:5, s = s + small(i); end, disp(s); disp(class(s))",
        "s = 0; for i = 1:5, s = s + above(i); end, disp(s); disp(class(s))",
        "s = 0; for i = 1:2, s = s + letter(i); end, disp(s); disp(class(s))",
        "s = 0; for i = 1:3, s = s + pair(i); end, disp(s)",
        "s = 0; for i = 1:3, s = s + add3(i, 1i, 2); end, disp(s)",
        "s = 0; for i = 1:6, s = noout(i) + s; end, disp(s)",
        "s = deep(30) + 1; disp(s)",
        "s = half(3) + half(3, 4); disp(s)",
        "for k = 1:2, s = first(k) + first(k, 4); end, disp(s)",
        "for k = 1:2, s = first(k) + first(k) + first(k, 4, 5); end, disp(s)",
        "s = two(3) + 1; disp(s); [p, q] = two(4); disp(q)",
        "global calls; calls = 0; s = 0; for i = 1:7, s = s + counted(i); end, disp([s calls])",
        "s = endless(1); disp(s)",
        "s = 0; for i = 1:4, s = s + add3(i, 2); end, disp(s)",
        "s = add3(1, 2, 3, 4); disp(s)",
        "s = 1 + (2 + fib(6)) * 3; disp(s); t = 2 - (fib(5) - (1 - fib(4))); disp(t)",
        "s = rsum(31) + rsum(32) + rsum(33) + rsum(200); disp(s)",
        "s = 1 + (2 + (3 + (4 + seven()))); disp(s); t = seven() - seven(); disp(t)",
        "s = 0; for i = 1:3, s = s + spread(i) - fib(3); end, disp(s)",
        "s = 0; for k = 1:9, s = s + 0.5 * (k - fib(k) + fib(0.5 * k + 1)); end, disp(s)",
        "s = 0; for k = 1:5, s = s + abs(fib(k) - 3) * fib(2); end, disp(s)",
        "s = 0; for k = 0:12, s = s + clamp(k) * 10 + clamp(-k); end, disp(s)",
        "s = 0; for k = 1:4, if clamp(k) > 2 && fib(k) < 3 || k == 4, s = s + k; end, end, "
        "disp(s)",
    };
    for (const char* text : texts) {
        expect_same(text);
        expect_same(text, 3);
    }
}

// Calls of inline function values held in locals, f(a, b) with locals or literals for
// arguments, made by the runs on the short road of such calls, against the loop: a captured
// scalar, captured values the runs leave to the loop (a matrix, several values), a function
// replaced by another or by a matrix half-way, values of the same size that differ in one code
// word or in their captured scalar taking turns in one variable at every pass, calls of two
// values in one statement, arguments and results of other classes and sizes, too few arguments,
// bodies that call named functions, named functions that call function values through a deep
// recursion, a named function whose every call makes a value of the same size with another
// captured scalar (its block taken again each time), and errors inside the body.
TEST_F(ScalarRunCallsTest, CallsOfFunctionValuesGiveWhatSingleInstructionsGive) {
    const char* texts[] = {
        "k = 0.5; f = @(a, b) a + b .* k; s = 0; for i = 1:50, s = f(s, i); end, disp(s)",
        "f = @(a, b) a - b; s = 0; for i = 1:9, s = f(s, 2) + f(i, s) .* 0.5; end, disp(s)",
        "f = @(x) x + 1; s = 0; for i = 1:9, if i == 5, f = @(x) x - 2; end, s = f(s); end, "
        "disp(s)",
        "f = @(x) x + 1; s = 0; for i = 1:6, if i == 4, f = [10 20 30]; end, s = s + f(2); end, "
        "disp(s)",
        "m = [1 2]; f = @(x) x + m(2); s = 0; for i = 1:5, s = f(s); end, disp(s)",
        "u = 2; v = 3; f = @(x) u .* x + v; s = 0; for i = 1:5, s = f(s) - i; end, disp(s)",
        "f = @(x) [x x]; s = 0; for i = 1:3, s = s + f(i); end, disp(s)",
        "f = @(x) int8(x); s = 0; for i = 1:3, s = s + f(i); end, disp(s); disp(class(s))",
        "f = @(a, b) a + b; x = single(2); s = 0; for i = 1:5, s = f(s, x); end, disp(s); "
        "disp(class(s))",
        "f = @(a, b) a + b; s = 0; for i = 1:5, s = f(s); end, disp(s)",
        "f = @(x) x(3); s = 0; for i = 1:5, s = s + f(i); end, disp(s)",
        "f = @(x) 1 + add3(x, 1, 2); s = 0; for i = 1:9, s = f(s); end, disp(s)",
        "g = @(n) fib(n) + 1; s = 0; for i = 1:8, s = s + g(i) - clamp(i); end, disp(s)",
        "f = @(x) x ./ 0 - x; s = 0; for i = 1:3, s = s + f(i); end, disp(s)",
        "f = @(x) x; s = 0; for i = 1:3, s = s + f(1) + f(i) .* f(2); end, disp(s)",
        "s = through(300) + through(5); disp(s)",
        "p = @(x) x .* 2 + 3 - x ./ 4; m = @(x) x .* 2 - 3 - x ./ 4; s = 1; for i = 1:12, "
        "s = p(s) .* 0.5; s = m(s) + i; end, disp(s)",
        "p = @(x) x + 3; m = @(x) x - 3; s = 1; for i = 1:12, s = p(s) .* 2; s = m(s) - i; end, "
        "disp(s)",
        "p = @(x) x + 3; m = @(x) x - 3; s = 1; for i = 1:12, h = p; if mod(i, 3) == 0, "
        "h = m; end, s = h(s) .* 2; end, disp(s)",
        "p = @(x) x + 3; m = @(x) x - 3; s = 0; for i = 1:9, s = s + p(i) .* m(s); end, disp(s)",
        "k = 1; f = @(x) x + k; s = 0; for i = 1:9, s = s + f(i); k = -i; f = @(x) x + k; end, "
        "disp(s)",
        "k = 2; p = @(x) x .* k; k = 3; q = @(x) x .* k; s = 1; for i = 1:8, s = p(s) - q(i); "
        "t = p; p = q; q = t; end, disp(s)",
        "s = 0; for i = 1:9, s = s + maker(i) .* 2 - maker(-i); end, disp(s)",
    };
    for (const char* text : texts) {
        expect_same(text);
        expect_same(text, 3);
    }
}

// The poll comes at the same boundary, and a break stops the loop at the same pass.
TEST_F(ScalarRunsTest, BreakPollsAndUserBreaksComeWhereTheyCameBefore) {
    define_text("add3", "function r = add3(a, b, c)\nr = a + b .* c;\n");
    define_text("clamp",
                "function r = clamp(x)\nif x > 3 && x < 8 || ~(x ~= 1)\n  r = min(x, 5);\n"
                "else\n  r = -abs(x);\nend\n");
    define_text("fib",
                "function r = fib(n)\nif n < 2\n  r = n;\nelse\n"
                "  r = fib(n - 1) + fib(n - 2);\nend\n");
    const char* loops[] = {
        "s = 0; for i = 1:2000, s = s + i .* 0.5; end",
        "i = 0; s = 0; while i < 2000, if i < 900, s = s + 1; end, i = i + 1; end",
        "s = 0; for i = 1:1000, s = add3(s, i, 0.5); end",
        "s = 0; for i = 1:20, s = s + fib(8); end",
        // Short circuits, nots and built-ins end at boundaries of their own.
        "s = 0; for i = 1:2000, s = s + mod(i, 7) .* 0.5; end",
        "i = 0; s = 0; while i < 2000, i = i + 1; if i > 5 && s < 1e300, s = s + 1; else, "
        "s = s - 1; end, end",
        "s = 0; for i = 1:2000, if i < 3 || mod(i, 7) == 0 && s > -1, s = s + abs(i - 9); end, "
        "end",
        "s = 0; for i = 1:2000, s = s + min(i, 50) - max(-i, floor(i / 3)) + round(i * 0.3); end",
        "s = 0; for i = 1:2000, if ~(i > 3) || ~(s < 0) && i, s = s - rem(i, 3); end, end",
        "s = 1; i = 0; while i < 700 && (s || i < 9), i = i + 1; s = -ceil(-i / 2); end",
        "s = 0; for i = 1:1500, s = s + clamp(mod(i, 10)); end",
        "s = 0; t = 0.5; for i = 1:2000, if rem(i, 2) < t && s > -t && i < 1999, s = s + 1; end, "
        "end",
        // A call of a function value ends at four boundaries of the loop: read_chain_start, the
        // call, the return and read_chain_end.
        "k = 0.5; f = @(a, b) a + b .* k; s = 0; for i = 1:1000, s = f(s, i); end",
        "f = @(x) x .* 0.5; s = 0; for i = 1:700, s = f(s) + f(1) - i; end",
    };
    for (const char* text : loops) {
        SCOPED_TRACE(text);
        int calls[2] = {};
        double at_break[2] = {};
        for (const bool runs : {true, false}) {
            BreakCounter poll;
            poll.install(ctx);
            EXPECT_EQ(outcome(text, runs).status, 0);
            calls[runs] = poll.calls;
            BreakCounter stop;
            stop.stop = true;
            stop.install(ctx);
            EXPECT_EQ(outcome(text, runs).status, err::halted);
            at_break[runs] = base_scalar("s");
        }
        EXPECT_EQ(calls[true], calls[false]);
        EXPECT_GT(calls[true], 2);
        EXPECT_EQ(at_break[true], at_break[false]);
    }
}

TEST_F(ScalarRunsTest, YieldsOnLoopsComeAtTheSamePasses) {
    const struct {
        const char* text;
        double s;
    } cases[] = {
        {"s = 0; i = 0; while i < 40, i = i + 1; s = s + i .* 0.5; end", 410},
        {"s = 0; i = 0; while i < 40 && s > -1, i = i + 1; if i > 5 || s < 0, s = s + i .* 0.5; "
         "end, end",
         402.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> seen[2];
        for (const bool runs : {true, false}) {
            g_scalar_runs = runs;
            int r = run_text(c.text, 1, 1);
            while (r == err::suspended && seen[runs].size() < 100) {
                seen[runs].push_back(base_scalar("s"));
                r = vm_run(ctx, 1);
            }
            EXPECT_EQ(r, 0) << message();
            EXPECT_EQ(base_scalar("s"), c.s);
        }
        EXPECT_EQ(seen[true], seen[false]);
        EXPECT_EQ(seen[true].size(), 40u);
    }
}

// A call queued inside a loop runs at the next boundary, the loop's backward jump or a call of
// a function, and sees the loop's values and stacks as they are there.
TEST_F(ScalarRunsTest, QueuedCallsRunAtTheSameBoundary) {
    struct Seen {
        decltype(this) test;
        std::vector<std::string> log;
    } seen{this, {}};
    ProbeTable rows;
    rows.add("later", [&](EngineContext* c, int, int nargout) {
        queue_native_call({nullptr, &queue_native_call, &queue_packed_call, c},
                          [](EngineContext* c2, void* data) {
                              auto* s = static_cast<Seen*>(data);
                              s->log.push_back(std::to_string(s->test->base_scalar("s")) + " " +
                                               std::to_string(c2->descriptor_top) + " " +
                                               std::to_string(c2->data_used));
                              return 0;
                          },
                          &seen);
        return nargout < 0 ? push_void(c) : 0;
    });
    install(rows);
    define_text("add3", "function r = add3(a, b, c)\nr = a + b .* c;\n");
    const std::string text =
        "s = 0; i = 0;\n"
        "while i < 6, i = i + 1; if i == 3, later(); end, s = s + i; s = s * 2; end\n"
        "for k = 1:4, if k == 2, later(); end, s = s + k .* 0.5; end\n"
        "for k = 1:4, if k == 3, later(); end, s = add3(s, k, 0.5); end\n";
    std::vector<std::string> logs[2];
    for (const bool runs : {true, false}) {
        seen.log.clear();
        EXPECT_EQ(outcome(text, runs).status, 0) << message();
        logs[runs] = seen.log;
    }
    EXPECT_EQ(logs[true], logs[false]);
    EXPECT_EQ(logs[true].size(), 3u);
}

// map copies its function to a new place on the stack for each call, the results growing
// beneath it: an inline function's body takes no runs, which would be decoded anew at each call.
// Called in a loop from where it lies, a named function's runs are decoded once.
TEST_F(ScalarRunsTest, AnInlineBodyIsNotDecodedAtEachCallOfMap) {
    ProbeTable rows;
    rows.add_row(extension_row("map", as_handler(map), 2, 255, 0, 255,
                               reinterpret_cast<void*>(kMapVariant)));
    install(rows);
    define_text("inc", "function r = inc(x)\nr = x + 1;\n");
    const struct {
        const char* what;
        const char* text;
        uint64_t at_most;
    } cases[] = {
        {"map of an inline function",
         "c = {}; for k = 1:200, c{k} = k; end\nr = map(@(x) x + 1, c); disp(r{200})", 8},
        {"named function in a loop", "s = 0; for k = 1:200, s = inc(s) + k; end, disp(s)", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_same(c.text);
        const uint64_t before = thread_scalar_runs().decodings;
        EXPECT_EQ(outcome(c.text, true).status, 0) << message();
        EXPECT_LE(thread_scalar_runs().decodings - before, c.at_most);
    }
}

// A loop whose every statement ends in a built-in call has only brief runs between the calls:
// they are not taken, and the loop looks each of them up again only after a poll, not at every
// pass. So is a loop's short tail that jumps back to a head that calls one (the run there would
// stop at the call at every pass). A loop whose run goes round is taken as before, also where
// its conditions have short circuits and nots and it calls the built-ins that runs take (looked
// up again after each poll that falls among their boundaries). Each loop is placed at many
// positions (statements before it shift its code by a few words): a loop body this short never
// evicts its own runs from the cache, wherever it lies.
TEST_F(ScalarRunsTest, BriefRunsAreLookedUpOnlyAfterAPoll) {
    const struct {
        const char* text;
        uint64_t at_most;
    } cases[] = {
        {"s = 0; for k = 1:3000, s = sqrt(s + k) + sign(k); t = fix(s - k); end, disp([s t])",
         300},
        {"k = 0; n = 0; while fix(k) < 3000, k = k + 1; n = n + 2; end, disp([k n])", 300},
        {"s = 0; for k = 1:3000, s = s + k .* 0.5; end, disp(s)", 20},
        {"k = 0; s = 0; while k < 3000 && ~(s < 0), k = k + 1; if k > 5 || s, s = s + "
         "max(abs(-k), 2); else, s = s + min(k, round(k / 3)); end, end, disp([k s])",
         100},
        {"s = 0; for k = 1:3000, s = s + mod(k, 7) - floor(k / 2) + ceil(-k); end, disp(s)",
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_same(c.text);
        std::string before_loop;
        for (int shift = 0; shift < 24; ++shift) {
            SCOPED_TRACE(before_loop);
            const uint64_t before = thread_scalar_runs().passes_made;
            EXPECT_EQ(outcome(before_loop + c.text, true).status, 0) << message();
            const uint64_t lookups = thread_scalar_runs().passes_made - before;
            EXPECT_GE(lookups, 1u);
            EXPECT_LE(lookups, c.at_most);
            before_loop += shift % 3 == 0 ? "q = 1; " : shift % 3 == 1 ? "q = -q; " : "q; ";
        }
    }
}

}  // namespace
}  // namespace mervato
