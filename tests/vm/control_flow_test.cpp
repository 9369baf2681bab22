// Jumps, conditions, short circuits, switch/case matching and for loops over columns, lists and
// ranges, run as hand-assembled code; loops visit exactly what the colon operator gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/numeric_constants.h"
#include "vm/interpreter.h"
#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::BreakCounter;
using testing::Op;
using testing::ProbeTable;

// Assembles short instruction sequences by hand, runs them and compares the status, the value
// stack, the locals and the values the loop bodies noted. Code runs either at command level
// through run, or as the function "t" through run_function, whose frame stays so that local can
// read x and s afterwards. The note probe appends to seen and reals, which live as long as the
// fixture, so a test that runs several loops clears them in between. Jump operands are counted in
// code words from the end of the jumping instruction: an opcode takes one word plus one for each
// operand, an extension call three.
class ControlFlowTest : public testing::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        // Notes the top value and drops it.
        probes.add("note", [this](EngineContext* c, int, int) {
            seen.push_back(describe(0));
            const ValueDescriptor& d = *value_descriptor(c, 0);
            // Only real scalars reach reals, as raw doubles for comparison to the last bit; seen
            // gets the description of whatever was on top.
            if (d.kind == 0 && d.size == 1)
                reals.push_back(*reinterpret_cast<double*>(value_data(c, 0)));
            // The probe removes its own argument, so a loop body leaves the stack as it found it
            // and the loop value is on top again at the backward jump.
            drop_below(c, 0, 1);
            return 0;
        });
        // Pushes a structure with one field.
        probes.add("struct", [](EngineContext* c, int, int) {
            // One value and one field name of width 1 make the structure; it serves as a case
            // value that cannot be matched.
            if (int e = push_real(c, 1)) return e;
            return make_list(c, 1, false, "a", 1);
        });
        install(probes);
        note = opcode(probes, 0);
        structure = opcode(probes, 1);
    }

    // Runs body as the code of a function with the locals {"x", "s"}, ended by 346 so that
    // its frame stays for inspection.
    int run_function(const Assembler& body) {
        Assembler f = Assembler::function({"x", "s"}, {}, 0);
        f.repeat(body, 1).op(Op::thread_end);
        define("t", f);
        return vm_call_by_name(ctx, "t", 0, 0, 0, 0, 0);
    }

    // Loads local n (0 is x, 1 is s) onto the stack, describes it and drops it again, so repeated
    // calls leave the stack depth unchanged. A local without a value gives "undefined" rather than
    // a failure.
    std::string local(int n) {
        if (load_variable(ctx, n) != 0) return "undefined";
        std::string s = describe(0);
        drop_below(ctx, 0, 1);
        return s;
    }

    // for x = <loop value>: note x; end, over opcode 325 or 326; the loop value dropped after.
    Assembler for_loop(const Assembler& value, Opcode step_op) {
        Assembler a;
        // The step's operand 9 spans the store (2), the load (2), the note (3) and the jump (2),
        // so a finished loop lands on the drop. The jump goes back 11, those 9 words and the
        // step's own 2. Changing the body means changing both numbers.
        a.repeat(value, 1)
            .op(step_op, {9})
            .op(Op::store_local, {0})
            .op(Op::load_local, {0})
            .ext(note, 1, 0);
        a.op(Op::jump, {-11}).op(Op::drop);
        return a;
    }

    // Describes a double the way local does, so that a variable can be compared with a noted value
    // without fixing the text format in the test.
    std::string describe_real(double x) {
        if (push_real(ctx, x) != 0) return "";
        std::string s = describe(0);
        drop_below(ctx, 0, 1);
        return s;
    }

    ProbeTable probes;
    int note = 0;
    int structure = 0;
    std::vector<std::string> seen;
    std::vector<double> reals;
};

std::string bits(double x) {
    char text[40];
    // Seventeen significant digits tell any two different doubles apart: 0.1 + 0.1 + 0.1 gives
    // 0.30000000000000004, whereas the literal 0.3 gives 0.29999999999999999.
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// if <value>: push 1 else push 2.
TEST_F(ControlFlowTest, ConditionsNeedEveryElementNonZero) {
    // A condition holds when no element is zero, which makes NaN true; the empty matrix is the
    // exception and counts as false.
    const std::vector<std::pair<Assembler, std::string>> cases = {
        {Assembler().op(Op::horzcat, {0}), "2"},  // []
        {Assembler().op(Op::constant_one).op(Op::constant_zero).op(Op::horzcat, {2}),
         "2"},  // [1 0]
        {Assembler().op(Op::int16_real, {2}).op(Op::int16_real, {3}).op(Op::horzcat, {2}),
         "1"},                                           // [2 3]
        {Assembler().real(Op::double_real, kNaN), "1"},  // NaN
        {Assembler().op(Op::constant_zero), "2"},        // 0
    };
    for (const auto& [value, taken] : cases) {
        SCOPED_TRACE(taken);
        Assembler code;
        // A false condition skips 4 words, the constant, the nop and the 2-word jump, and lands on
        // the push of 2. A true one pushes 1 and jumps over that 2-word push.
        code.repeat(value, 1)
            .op(Op::jump_if_false, {4})
            .op(Op::constant_one)
            .op(Op::nop)
            .op(Op::jump, {2})
            .op(Op::int16_real, {2})
            .op(Op::thread_end);
        ASSERT_EQ(run(code), 0);
        // Comparing the whole stack, not just its top, also shows that the conditional jump
        // consumed the condition.
        EXPECT_EQ(top(values()), std::vector<std::string>{taken});
        unwind_frames(ctx, 0);
    }
}

TEST_F(ControlFlowTest, ShortCircuitsYieldTheDecidingOperand) {
    // [1 2] || 5: the row itself.
    Assembler or_row;
    // Both elements are non-zero, so the row decides the result: the 2-word push of 5 is skipped
    // and the row stays as it is, not reduced to a logical value.
    or_row.op(Op::constant_one)
        .op(Op::int16_real, {2})
        .op(Op::horzcat, {2})
        .op(Op::or_else, {2})
        .op(Op::int16_real, {5})
        .op(Op::thread_end);
    ASSERT_EQ(run(or_row), 0);
    EXPECT_EQ(top(values()), std::vector<std::string>{"[1 2]"});
    unwind_frames(ctx, 0);

    // [] || 5: the right operand.
    Assembler or_empty;
    or_empty.op(Op::horzcat, {0}).op(Op::or_else, {2}).op(Op::int16_real, {5}).op(Op::thread_end);
    ASSERT_EQ(run(or_empty), 0);
    EXPECT_EQ(top(values()), std::vector<std::string>{"5"});
    unwind_frames(ctx, 0);

    // 0 && note(...): the right operand is never evaluated.
    Assembler and_zero;
    // The skip of 5 words covers the push (2) and the note call (3). The zero itself remains as
    // the result, and the empty seen proves that the note did not run.
    and_zero.op(Op::constant_zero)
        .op(Op::and_then, {5})
        .op(Op::int16_real, {5})
        .ext(note, 1, 0)
        .op(Op::thread_end);
    ASSERT_EQ(run(and_zero), 0);
    EXPECT_EQ(top(values()), std::vector<std::string>{"0"});
    EXPECT_TRUE(seen.empty());
}

TEST_F(ControlFlowTest, UserBreakStopsAnEndlessLoop) {
    BreakCounter breaks;
    breaks.stop = true;
    breaks.install(ctx);
    // The jump is 2 words long and goes back 2, so it jumps to itself; the break is the only way
    // out, and the first poll already delivers it.
    EXPECT_EQ(run(Assembler().op(Op::jump, {-2}).op(Op::thread_end)), err::halted);
    EXPECT_EQ(breaks.calls, 1);
}

TEST_F(ControlFlowTest, BackwardJumpsOfInlineLoopsAreBoundariesOfTheBreakPoll) {
    // s = 0; for x = 1:2000, s = s + x; end: each pass runs inline up to its backward jump,
    // the pass's only boundary. With the entry and range_loop_start, 2002 boundaries: polls at
    // the 503rd, 1006th and 1509th.
    Assembler body;
    body.op(Op::constant_zero).op(Op::store_local, {1});
    body.op(Op::constant_one).op(Op::int16_real, {2000}).op(Op::range_loop_start, {2});
    // The exit of 11 words covers three 2-word local accesses, the 1-word plus, the 2-word store
    // and the 2-word jump; the way back adds the 2 words of for_range itself, 13.
    body.op(Op::for_range, {11})
        .op(Op::store_local, {0})
        .op(Op::load_local, {1})
        .op(Op::load_local, {0})
        .op(Op::plus)
        .op(Op::store_local, {1})
        .op(Op::jump, {-13});
    body.op(Op::drop);
    BreakCounter poll;
    poll.install(ctx);
    ASSERT_EQ(run_function(body), 0);
    // The sum is 2000 * 2001 / 2 = 2001000, so the polls in between did not disturb the loop.
    EXPECT_EQ(local(1), "2001000");
    EXPECT_EQ(poll.calls, 3);

    // A user break halts at the 503rd boundary: the note of pass 251 (each pass has two).
    BreakCounter breaks;
    breaks.stop = true;
    breaks.install(ctx);
    const Assembler range =
        Assembler().op(Op::constant_one).op(Op::int16_real, {2000}).op(Op::range_loop_start, {2});
    // Here the note call is a boundary as well as the backward jump. After the entry and
    // range_loop_start, the note of pass k is boundary 2k + 1, which is 503 for k = 251. The count
    // must start afresh after the first run: its 493 boundaries past the last poll would otherwise
    // bring the break at the 10th.
    EXPECT_EQ(run(Assembler().repeat(for_loop(range, Op::for_range), 1).op(Op::thread_end)),
              err::halted);
    EXPECT_EQ(breaks.calls, 1);
    ASSERT_EQ(seen.size(), 251u);
    EXPECT_EQ(seen.back(), "251");
}

TEST_F(ControlFlowTest, TimeSliceEndsInsideALoop) {
    Assembler body = Assembler::function({}, {}, 0);
    body.text8(Op::string8, "T").ext(note, 1, 0).op(Op::thread_end);
    define("thread_body", body);
    testing::ThreadDouble thread(ctx, "thread_body");
    testing::FakeClock clock;
    clock.step = 0.005;  // the slice of 0.05 s ends at the 11th boundary, in the second pass
    clock.install(ctx);
    // for ans = 1:5, note(ans), end at command level.
    const Assembler range =
        Assembler().op(Op::constant_one).op(Op::int16_real, {5}).op(Op::range_loop_start, {2});
    ASSERT_EQ(run(Assembler().repeat(for_loop(range, Op::for_range), 1).op(Op::thread_end)), 0);
    ASSERT_EQ(seen.size(), 6u);
    const auto at = std::find(seen.begin(), seen.end(), "'T'") - seen.begin();
    // Position 0 would mean that the thread ran before the loop's first note, position 5 that it
    // ran after the last; anything between shows that it cut into the loop.
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 5);
    seen.erase(seen.begin() + at);
    // With the thread's note taken out, the loop's own notes must be complete and in order, so the
    // loop went on where it was interrupted, with no pass lost or repeated.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(ControlFlowTest, YieldOnLoopSuspendsAtEveryBackwardJump) {
    // s = 0; for x = 1:10, s = s + x; end
    Assembler body;
    body.op(Op::constant_zero).op(Op::store_local, {1});
    body.op(Op::constant_one).op(Op::int16_real, {10}).op(Op::range_loop_start, {2});
    body.op(Op::for_range, {11})
        .op(Op::store_local, {0})
        .op(Op::load_local, {1})
        .op(Op::load_local, {0})
        .op(Op::plus)
        .op(Op::store_local, {1})
        .op(Op::jump, {-13});
    body.op(Op::drop);
    Assembler f = Assembler::function({"x", "s"}, {}, 0);
    f.repeat(body, 1).op(Op::thread_end);
    define("t", f);
    // The final argument 1 asks for suspension at backward jumps, and vm_run gets the same 1 on
    // each resumption, so the loop below keeps returning here until the code ends.
    int status = vm_call_by_name(ctx, "t", 0, 0, 0, 0, 1);
    int suspensions = 0;
    while (status == err::suspended) {
        ++suspensions;
        status = vm_run(ctx, 1);
    }
    ASSERT_EQ(status, err::ok);
    // Ten passes make ten backward jumps, the last of them before for_range finds the range used
    // up. The sum 55 shows that x, s and the loop value survive the suspensions.
    EXPECT_EQ(suspensions, 10);
    EXPECT_EQ(local(1), "55");
}

// switch value, case value, [324]: a match pushes 1.
TEST_F(ControlFlowTest, CaseMatching) {
    const Assembler three = Assembler().op(Op::int16_real, {3});
    const Assembler two = Assembler().op(Op::int16_real, {2});
    const Assembler row123 = Assembler()
                                 .op(Op::constant_one)
                                 .op(Op::int16_real, {2})
                                 .op(Op::int16_real, {3})
                                 .op(Op::horzcat, {3});
    struct Case {
        const char* name;
        Assembler switch_value;
        Assembler case_value;
        int status;
        bool matched;
    };
    // A list matches if one of its elements equals the switch value, and a numeric array is
    // searched the same way. The int8 array is accepted where an int8 element inside a list is not
    // supported. NaN does not match itself. An element of another type or a nested list is an
    // error rather than a mismatch, and a switch value with two elements fails with a status that
    // depends on its class.
    const std::vector<Case> cases = {
        {"3 in {1, 3}", three,
         Assembler().op(Op::constant_one).op(Op::int16_real, {3}).op(Op::make_list, {2}), 0, true},
        {"3 in {1, 2}", three,
         Assembler().op(Op::constant_one).op(Op::int16_real, {2}).op(Op::make_list, {2}), 0, false},
        {"'ab' in {'a', 'ab'}", Assembler().text8(Op::string8, "ab"),
         Assembler().text8(Op::string8, "a").text8(Op::string8, "ab").op(Op::make_list, {2}), 0,
         true},
        {"[] against 1", Assembler().op(Op::horzcat, {0}), Assembler().op(Op::constant_one), 0,
         false},
        {"2 in [1 2 3]", two, row123, 0, true},
        {"2 in int8([1 2 3])", two, Assembler().repeat(row123, 1).op(Op::int8), 0, true},
        {"NaN against NaN", Assembler().real(Op::double_real, kNaN),
         Assembler().real(Op::double_real, kNaN), 0, false},
        {"'a' in {1}", Assembler().text8(Op::string8, "a"),
         Assembler().op(Op::constant_one).op(Op::make_list, {1}), err::wrongType, false},
        {"3 in {int8(3)}", three, Assembler().op(Op::int8_literal, {3}).op(Op::make_list, {1}),
         err::notSupported, false},
        {"3 in {1, 'a'}", three,
         Assembler().op(Op::constant_one).text8(Op::string8, "a").op(Op::make_list, {2}),
         err::wrongType, false},
        {"3 in {{3}}", three,
         Assembler().op(Op::int16_real, {3}).op(Op::make_list, {1}).op(Op::make_list, {1}),
         err::wrongType, false},
        {"[1 2]", Assembler().op(Op::constant_one).op(Op::int16_real, {2}).op(Op::horzcat, {2}),
         Assembler().op(Op::constant_one), err::wrongType, false},
        {"int8([1 2])",
         Assembler().op(Op::constant_one).op(Op::int16_real, {2}).op(Op::horzcat, {2}).op(Op::int8),
         Assembler().op(Op::constant_one), err::badSize, false},
        {"struct case", three, Assembler().ext(structure, 0, 1), err::wrongType, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler code;
        // Without a match, case_test skips the 2-word push of 1. A match therefore leaves the
        // switch value and the 1, two values, and a mismatch the switch value alone.
        code.repeat(c.switch_value, 1)
            .repeat(c.case_value, 1)
            .op(Op::case_test, {2})
            .op(Op::int16_real, {1})
            .op(Op::thread_end);
        ASSERT_EQ(run(code), c.status);
        if (c.status == 0) {
            // The case value is gone in every path; the switch value stays.
            EXPECT_EQ(values(), c.matched ? 2 : 1);
            if (c.matched) {
                EXPECT_EQ(describe(0), "1");
            }
        }
        unwind_frames(ctx, 0);
    }
}

TEST_F(ControlFlowTest, ForLoopsOverColumnsListsAndText) {
    // [1 2 3; 4 5 6]
    Assembler matrix;
    // Seven pushes and two joins build the matrix: the first horzcat folds 1, 2, 3 into a row
    // before 4, 5, 6 are stacked, and vertcat then joins the two rows.
    matrix.op(Op::constant_one)
        .op(Op::int16_real, {2})
        .op(Op::int16_real, {3})
        .op(Op::horzcat, {3})
        .op(Op::int16_real, {4})
        .op(Op::int16_real, {5})
        .op(Op::int16_real, {6});
    matrix.op(Op::horzcat, {3}).op(Op::vertcat, {2});
    ASSERT_EQ(run_function(for_loop(matrix, Op::for_columns)), 0);
    // Each pass gets a whole column, first 1 over 4. After the loop the variable still holds the
    // last column.
    EXPECT_EQ(seen, (std::vector<std::string>{"[1 4]", "[2 5]", "[3 6]"}));
    EXPECT_EQ(local(0), "[3 6]");

    seen.clear();
    Assembler list;
    list.op(Op::constant_one)
        .op(Op::int16_real, {2})
        .text8(Op::string8, "c")
        .op(Op::pi)
        .op(Op::make_list, {4});
    ASSERT_EQ(run_function(for_loop(list, Op::for_columns)), 0);
    EXPECT_EQ(seen.size(), 4u);
    // The pass gets the element itself, the text 'c', not a list wrapped around it.
    EXPECT_EQ(seen[2], "'c'");

    seen.clear();
    ASSERT_EQ(run_function(for_loop(Assembler().text8(Op::string8, "abc"), Op::for_columns)), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"'a'", "'b'", "'c'"}));
}

// A loop over a value's columns counts its passes in the value's kind word above the kind bits,
// up to 2^25 - 1 passes: past 2^24 passes the count takes the word's top bit, and a count that
// would wrap around is refused with 109, the value left as it was.
TEST_F(ControlFlowTest, AColumnLoopCountsPastTheKindWordsSignBit) {
    double* re = nullptr;
    // A row of three reals has kind 0, so the kind word holds nothing but the pass count, which
    // starts above the 7 kind bits.
    ASSERT_EQ(push_matrix(ctx, 1, 3, &re, nullptr), 0);
    re[0] = 1;
    re[1] = 2;
    re[2] = 3;
    const int32_t top = ctx->descriptor_top;
    // 2^24 - 1 passes made: the next one, 2^24, is past the 3 columns.
    value_descriptor(ctx, 0)->kind = 0x7FFFFF80;
    // 0x7FFFFF80 is 2^24 - 1 shifted left by 7. Adding a pass gives 2^24 shifted by 7, 0x80000000:
    // the count is stored even though no column is left, and nothing is pushed. The comparison is
    // unsigned because the word is negative as an int32_t.
    EXPECT_EQ(for_next_column(ctx), err::indexOutOfRange);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(static_cast<uint32_t>(value_descriptor(ctx, 0)->kind), 0x80000000u);
    // 2^25 - 1 passes made: no further pass can be counted.
    value_descriptor(ctx, 0)->kind = static_cast<int32_t>(0xFFFFFF80u);
    // With all 25 count bits set, one more pass would wrap to 0 and start the columns over, so the
    // call fails before it touches the word.
    EXPECT_EQ(for_next_column(ctx), err::objTooLarge);
    EXPECT_EQ(static_cast<uint32_t>(value_descriptor(ctx, 0)->kind), 0xFFFFFF80u);
    // A fresh count visits the first column.
    value_descriptor(ctx, 0)->kind = 0;
    ASSERT_EQ(for_next_column(ctx), err::ok);
    EXPECT_EQ(describe(0), "1");
    // The column was pushed above the matrix, so two values have to go.
    drop_below(ctx, 0, 2);
}

TEST_F(ControlFlowTest, RangeLoopsVisitTheColonElements) {
    struct Case {
        const char* name;
        Assembler bounds;
        int n;
        size_t passes;
        std::string last;  // bit for bit
    };
    // The elements come from adding the step repeatedly: a hundred additions of 0.01 end at
    // 1.0000000000000007, where 100 * 0.01 would give 1. That last element lies slightly beyond
    // the limit and is still visited, hence 101 passes. A zero step from 1 to 1, a NaN limit and a
    // limit below the start all give no pass.
    const std::vector<Case> cases = {
        {"3:-1:1",
         Assembler().op(Op::int16_real, {3}).op(Op::int16_real, {-1}).op(Op::constant_one), 3, 3,
         "1"},
        {"1:0", Assembler().op(Op::constant_one).op(Op::constant_zero), 2, 0, ""},
        {"0.1:0.1:0.3",
         Assembler()
             .real(Op::double_real, 0.1)
             .real(Op::double_real, 0.1)
             .real(Op::double_real, 0.3),
         3, 3, "0.30000000000000004"},
        {"0:0.01:1",
         Assembler().op(Op::constant_zero).real(Op::double_real, 0.01).op(Op::constant_one), 3, 101,
         "1.0000000000000007"},
        {"1:0:1", Assembler().op(Op::constant_one).op(Op::constant_zero).op(Op::constant_one), 3, 0,
         ""},
        {"1:NaN", Assembler().op(Op::constant_one).real(Op::double_real, kNaN), 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reals.clear();
        Assembler body;
        body.op(Op::int16_real, {-7}).op(Op::store_local, {0});  // x = -7 before the loop
        body.repeat(for_loop(Assembler().repeat(c.bounds, 1).op(Op::range_loop_start, {c.n}),
                             Op::for_range),
                    1);
        ASSERT_EQ(run_function(body), 0);
        ASSERT_EQ(reals.size(), c.passes);
        if (c.passes == 0) {
            // A loop without a pass must not assign its variable, so the -7 stored beforehand is
            // still there.
            EXPECT_EQ(local(0), "-7");
        } else {
            EXPECT_EQ(bits(reals.back()), c.last);
            EXPECT_EQ(local(0), describe_real(reals.back()));
        }
        unwind_frames(ctx, 0);
    }
}

TEST_F(ControlFlowTest, IntegerRangesAndStepZero) {
    Assembler int8_range;
    int8_range.op(Op::int8_literal, {120})
        .op(Op::int8_literal, {127})
        .op(Op::range_loop_start, {2});
    ASSERT_EQ(run_function(for_loop(int8_range, Op::for_range)), 0);
    // From 120 to 127 are 8 values, the last being the largest int8. The loop has to end there,
    // though a next value could not be represented.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen.front(), "int8(120)");
    EXPECT_EQ(seen.back(), "int8(127)");
    unwind_frames(ctx, 0);

    seen.clear();
    Assembler down;
    down.op(Op::uint8_literal, {10})
        .op(Op::int8_literal, {-3})
        .op(Op::uint8_literal, {1})
        .op(Op::range_loop_start, {3});
    ASSERT_EQ(run_function(for_loop(down, Op::for_range)), 0);
    // The negative step comes as int8 because uint8 cannot hold it, and the elements keep the
    // class of the bounds: 10, 7, 4, 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"uint8(10)", "uint8(7)", "uint8(4)", "uint8(1)"}));
    unwind_frames(ctx, 0);

    // 1:0:5 fails at the loop's start as the colon does.
    EXPECT_EQ(run_function(for_loop(Assembler()
                                        .op(Op::constant_one)
                                        .op(Op::constant_zero)
                                        .op(Op::int16_real, {5})
                                        .op(Op::range_loop_start, {3}),
                                    Op::for_range)),
              err::objTooLarge);
}

TEST_F(ControlFlowTest, LastElementOfARange) {
    // x = 0:0.1:0.7's last element, then the same for the empty 1:0.
    Assembler body;
    // Both locals start as -7, so that afterwards a stored value can be told from a store that did
    // not happen.
    body.op(Op::int16_real, {-7})
        .op(Op::store_local, {0})
        .op(Op::int16_real, {-7})
        .op(Op::store_local, {1});
    body.op(Op::constant_zero)
        .real(Op::double_real, 0.1)
        .real(Op::double_real, 0.7)
        .op(Op::range_loop_start, {3})
        .op(Op::range_loop_empty)
        .op(Op::store_local, {0});
    body.op(Op::constant_one)
        .op(Op::constant_zero)
        .op(Op::range_loop_start, {2})
        .op(Op::range_loop_empty)
        .op(Op::store_local, {1});
    ASSERT_EQ(run_function(body), 0);
    ASSERT_EQ(load_variable(ctx, 0), 0);
    // Seven additions of 0.1 end exactly on the double nearest 0.7, while 7 * 0.1 would print as
    // 0.70000000000000007; the last element thus agrees with what the loop's passes reach.
    EXPECT_EQ(bits(*reinterpret_cast<double*>(value_data(ctx, 0))), "0.69999999999999996");
    drop_below(ctx, 0, 1);
    // The empty range has no last element, so the store after it has no effect and s keeps its -7.
    EXPECT_EQ(local(1), "-7");
}

}  // namespace
}  // namespace mervato
