// The variable opcodes: undefined inputs, statement results and their display, clear, global
// and persistent declarations, nargin and nargout, the local names of the owning frame and the
// indexing opcodes over their services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vm_fixture.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::Op;
using testing::ProbeTable;

// Results are read in two ways: during a run through seen, which the probes fill, and afterwards
// through local, which looks into the frame of the function called. The second way needs code that
// ends in thread_end or fails, since these leave the frame standing until unwind_frames removes
// it, whereas a return takes it away.
class VariableOpcodeTest : public testing::VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        probes.add("note", [this](EngineContext* c, int, int) {
            seen.push_back(describe(0));
            drop_below(c, 0, 1);
            return 0;
        });
        // A value sequence of 1, 2, 3.
        probes.add("sequence", [](EngineContext* c, int, int) {
            // The three values are pushed, gathered into one list, and the kind word of that list
            // is then changed. The last step has to wait until the list is the top value, because
            // that is the one it alters.
            for (double x : {1.0, 2.0, 3.0})
                if (int e = push_real(c, x)) return e;
            if (int e = make_list(c, 3, false, nullptr, 0)) return e;
            value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
            return 0;
        });
        // Notes the first local name and the count of the frame that owns the locals.
        probes.add("names", [this](EngineContext* c, int, int) {
            const char* table = nullptr;
            int32_t count = 0;
            // Both results are preset, so if no table is handed back the note reads "(none) 0"
            // instead of using an unset pointer.
            vm_local_names(c, &table, &count);
            seen.push_back(std::string(table ? table : "(none)") + " " + std::to_string(count));
            return 0;
        });
        install(probes);
        // This table has no header row, so the opcodes start at 0 and follow the order of the add
        // calls.
        note = opcode(probes, 0);
        sequence = opcode(probes, 1);
        names = opcode(probes, 2);
    }

    int call(const std::string& name, int nargin = 0, int nargout = 0, int restricted = 0) {
        return vm_call_by_name(ctx, name.c_str(), 0, nargin, nargout, restricted, 0);
    }

    std::string local(int n) {
        // A load that fails counts as undefined, whatever its status. After a successful one the
        // pushed copy is dropped, so the stack is as it was before.
        if (load_variable(ctx, n) != 0) return "undefined";
        std::string s = describe(0);
        drop_below(ctx, 0, 1);
        return s;
    }

    // Appends the variable row {1, name, none, key}.
    void variable_row(const char* name, int32_t key) {
        // The row has to exist before the declaring code runs, since declare_global needs it to
        // find the variable. A key of -1 makes a global; the row number of a function makes a
        // persistent variable of that function.
        SymbolId id = 0;
        ASSERT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id), 0);
        // The row is written straight into the table, so the test itself has to make sure there is
        // room for it.
        ASSERT_LT(ctx->function_count, ctx->function_capacity);
        function_rows(ctx)[ctx->function_count++] = {kRowVariable, id, -1, key};
    }

    ProbeTable probes;
    int note = 0;
    int sequence = 0;
    int names = 0;
    std::vector<std::string> seen;
};

// Nothing is stored into the local here. Reading it, whole or as the start of an index chain,
// gives undefArgin inside a function, and undefVar in code run at the base frame. The unwinding
// before the last run makes the base frame the innermost one again.
TEST_F(VariableOpcodeTest, UndefinedInputsOfFunctions) {
    define("f", Assembler::function({"a"}, {}, 0).op(Op::load_local, {0}).op(Op::return_block));
    EXPECT_EQ(call("f"), err::undefArgin);
    EXPECT_NE(out[2].find("a"), std::string::npos) << out[2];
    unwind_frames(ctx, 0);
    define("g",
           Assembler::function({"a"}, {}, 0).op(Op::read_chain_start, {0}).op(Op::return_block));
    EXPECT_EQ(call("g"), err::undefArgin);
    unwind_frames(ctx, 0);
    // Evaluated code without locals of its own uses the base frame's: 120 stays.
    EXPECT_EQ(run(Assembler().op(Op::load_local, {0}).op(Op::thread_end)), err::undefVar);
}

TEST_F(VariableOpcodeTest, StatementResultsAreDisplayed) {
    // format; x = 5 as a statement shown under x.
    Assembler f = Assembler::function({"x", "ans"}, {}, 0);
    f.op(Op::format, {0})
        .op(Op::int16_real, {5})
        .op(Op::store_local, {0})
        .op(Op::display_local, {0})
        .op(Op::return_block);
    define("f", f);
    ASSERT_EQ(call("f"), 0);
    EXPECT_EQ(out[1], "x =\n     5\n");

    // [] shown under a local; code from a damaged saved state may show a local past the
    // frame's own, which has no name (it would be read from beyond the function's name table).
    const struct {
        int local;
        const char* text;
    } shown[] = {{0, "x =\n []\n"}, {30000, "??? =\n []\n"}};
    for (const auto& c : shown) {
        SCOPED_TRACE(c.local);
        // Output collects across calls, so it is emptied before each comparison of the full text.
        out[1].clear();
        // horzcat with no operands yields the [] that is shown, and display_as_local takes the
        // heading from the local its operand names.
        define("g", Assembler::function({"x"}, {}, 0)
                        .op(Op::horzcat, {0})
                        .op(Op::display_as_local, {c.local})
                        .op(Op::return_block));
        ASSERT_EQ(call("g"), 0);
        EXPECT_EQ(out[1], c.text);
    }

    // A call that returned nothing shows nothing; a sequence shows all but its last with disp.
    out[1].clear();
    Assembler h = Assembler::function({"ans"}, {}, 0);
    // Only the 3 gets a heading, which is why "ans =" occurs once in the expected text. If the
    // empty result were displayed or stored like a value, a second heading would come before the
    // 1.
    h.op(Op::no_value)
        .op(Op::store_display_local, {0})
        .ext(sequence, 0, 1)
        .op(Op::store_display_local, {0})
        .op(Op::return_block);
    define("h", h);
    ASSERT_EQ(call("h"), 0);
    EXPECT_EQ(out[1], "     1\n     2\nans =\n     3\n");
}

TEST_F(VariableOpcodeTest, Clear) {
    // Gives the first three locals the value 1. repeat(set, 1) puts one copy of this code into a
    // function.
    Assembler set;
    set.op(Op::constant_one)
        .op(Op::store_local, {0})
        .op(Op::constant_one)
        .op(Op::store_local, {1})
        .op(Op::constant_one)
        .op(Op::store_local, {2});
    // clear with no argument: every local, nothing popped.
    Assembler all = Assembler::function({"x", "y", "z"}, {}, 0);
    // The 8 is there to be left alone: a clear that popped an argument it was not given would
    // remove it.
    all.repeat(set, 1).op(Op::int16_real, {8}).op(Op::clear, {0}).op(Op::thread_end);
    define("all", all);
    ASSERT_EQ(call("all"), 0);
    EXPECT_EQ(local(0) + local(1) + local(2), "undefinedundefinedundefined");
    EXPECT_EQ(top(values()), std::vector<std::string>{"8"});
    unwind_frames(ctx, 0);

    // clear('x', 'y') and clear('nosuch').
    Assembler two = Assembler::function({"x", "y", "z"}, {}, 0);
    // The operand counts the names on the stack. x and y go, z keeps its 1, and a name that does
    // not exist is no error. The value count of 0 further down shows that all three strings were
    // popped.
    two.repeat(set, 1).text8(Op::string8, "x").text8(Op::string8, "y").op(Op::clear, {2});
    two.text8(Op::string8, "nosuch").op(Op::clear, {1}).op(Op::thread_end);
    define("two", two);
    ASSERT_EQ(call("two"), 0);
    EXPECT_EQ(local(0) + local(1) + local(2), "undefinedundefined1");
    EXPECT_EQ(values(), 0);
    unwind_frames(ctx, 0);

    // A non-text argument; -f inside a function.
    define("bad", Assembler::function({"x"}, {}, 0)
                      .op(Op::int16_real, {5})
                      .op(Op::clear, {1})
                      .op(Op::return_block));
    EXPECT_EQ(call("bad"), err::wrongType);
    unwind_frames(ctx, 0);
    define("minus_f", Assembler::function({"x"}, {}, 0)
                          .text8(Op::string8, "-f")
                          .op(Op::clear, {1})
                          .op(Op::return_block));
    EXPECT_EQ(call("minus_f"), err::badContext);
    unwind_frames(ctx, 0);

    // clear -f at command level removes the compiled code of every function.
    const int32_t row = define("gone", Assembler::function({"x"}, {}, 0).op(Op::return_block));
    ASSERT_GT(function_rows(ctx)[row].block, 0);
    // clear is called directly with the base frame innermost, since inside a function -f is
    // refused with badContext. The row itself stays; only its block goes to 0.
    ASSERT_EQ(push_string(ctx, 2, "-f"), 0);
    ASSERT_EQ(clear(ctx, 1), 0);
    EXPECT_EQ(function_rows(ctx)[row].block, 0);
}

TEST_F(VariableOpcodeTest, GlobalAndPersistentVariables) {
    variable_row("g", -1);
    Assembler first = Assembler::function({"g"}, {}, 0);
    // The first load gives [] because a new global starts out empty. The 4 is then stored through
    // a local of first, yet second reads it from a frame of its own: after the declaration the
    // local stands for the shared variable.
    first.op(Op::declare_global, {0, 0})
        .op(Op::load_local, {0})
        .ext(note, 1, 0)
        .op(Op::int16_real, {4})
        .op(Op::store_local, {0})
        .op(Op::return_block);
    define("first", first);
    define("second", Assembler::function({"g"}, {}, 0)
                         .op(Op::declare_global, {0, 0})
                         .op(Op::load_local, {0})
                         .ext(note, 1, 0)
                         .op(Op::return_block));
    ASSERT_EQ(call("first"), 0);
    ASSERT_EQ(call("second"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"[]", "4"}));

    // persistent p of keep: kept between its calls only.
    seen.clear();
    // The function is defined twice, because the key in the row of p and the operand of the line
    // marker need its number before the real body can be assembled. The second define keeps that
    // number.
    const int32_t keep = define("keep", Assembler::function({"p"}, {}, 0).op(Op::return_block));
    variable_row("p", keep);
    Assembler body = Assembler::function({"p"}, {}, 0);
    // The marker tells the frame which function it runs, and p is filed under that number, so the
    // marker stands before the declaration. The first call notes [] and stores 9; the second notes
    // the 9.
    body.op(Op::line_marker, {keep, 1})
        .op(Op::declare_global, {0, 1})
        .op(Op::load_local, {0})
        .ext(note, 1, 0);
    body.op(Op::int16_real, {9}).op(Op::store_local, {0}).op(Op::return_block);
    define("keep", body);
    ASSERT_EQ(call("keep"), 0);
    ASSERT_EQ(call("keep"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"[]", "9"}));

    // Refused in a restricted frame before anything changes; 12 without a row.
    Assembler refused = Assembler::function({"g"}, {}, 0);
    // The global g holds 4 by now, so a local that still reads 1 after the refusal was neither
    // joined to the global nor cleared.
    refused.op(Op::constant_one)
        .op(Op::store_local, {0})
        .op(Op::declare_global, {0, 0})
        .op(Op::return_block);
    define("refused", refused);
    EXPECT_EQ(call("refused", 0, 0, 1), err::secViolationGlobal);
    EXPECT_EQ(local(0), "1");
    unwind_frames(ctx, 0);
    // The name zz has no variable row to bind to, and here too the local keeps the value it had
    // before the declaration.
    Assembler no_row = Assembler::function({"zz"}, {}, 0);
    no_row.op(Op::constant_one)
        .op(Op::store_local, {0})
        .op(Op::declare_global, {0, 0})
        .op(Op::return_block);
    define("no_row", no_row);
    EXPECT_EQ(call("no_row"), err::illegal);
    EXPECT_EQ(local(0), "1");
}

TEST_F(VariableOpcodeTest, NarginNargoutAndLocalNames) {
    // At command level both counts are 0. Of the names only the first is compared, with the space
    // behind it; the number of locals in the base frame is left open.
    ASSERT_EQ(run(Assembler()
                      .op(Op::nargin, {0})
                      .op(Op::nargout, {0})
                      .ext(names, 0, 0)
                      .op(Op::thread_end)),
              0);
    EXPECT_EQ(top(2), (std::vector<std::string>{"0", "0"}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].substr(0, 4), "ans ");
    unwind_frames(ctx, 0);

    seen.clear();
    // Local 0 is y, and the parameters are locals 1 and 2. The two values pushed before the call
    // become a and b, which makes nargin 2, and the one result asked for makes nargout 1. y is
    // stored before return_function because it is the result to hand back.
    Assembler f = Assembler::function({"y", "a", "b"}, {1, 2}, 1);
    f.op(Op::nargin, {0}).ext(note, 1, 0).op(Op::nargout, {0}).ext(note, 1, 0).ext(names, 0, 0);
    f.op(Op::constant_one).op(Op::store_local, {0}).op(Op::return_function);
    define("f", f);
    ASSERT_EQ(push_real(ctx, 1), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(call("f", 2, 1), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "1", "y 3"}));
}

TEST_F(VariableOpcodeTest, IndexingOpcodesReachTheirServices) {
    // x = [10 20 30]; x(2); x(end); x(2) = 5; x += 1 twice, -1 once.
    Assembler f = Assembler::function({"x"}, {}, 0);
    f.op(Op::int16_real, {10})
        .op(Op::int16_real, {20})
        .op(Op::int16_real, {30})
        .op(Op::horzcat, {3})
        .op(Op::store_local, {0});
    f.op(Op::load_local, {0})
        .op(Op::int16_real, {2})
        .op(Op::index_paren, {1, 0, 1})
        .ext(note, 1, 0);
    // index_end puts the 3 on top of x and leaves x where it was, so after note has taken the 3 a
    // drop is needed to remove x.
    f.op(Op::load_local, {0}).op(Op::index_end, {0, 1, 1}).ext(note, 1, 0).op(Op::drop);
    // An indexed assignment pushes the new value first, opens the chain on the local, pushes the
    // index and ends with the indexed store. This turns x into [10 5 30].
    f.op(Op::int16_real, {5})
        .op(Op::assign_chain_start, {0})
        .op(Op::int16_real, {2})
        .op(Op::assign_chain_index, {1, 0});
    // Two increments and one decrement add 1 to each element in the end, so [10 5 30] becomes [11
    // 6 31]. thread_end keeps the frame so that x can still be read.
    f.op(Op::increment_local, {0})
        .op(Op::increment_local, {0})
        .op(Op::decrement_local, {0})
        .op(Op::thread_end);
    define("f", f);
    ASSERT_EQ(call("f"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"20", "3"}));
    EXPECT_EQ(local(0), "[11 6 31]");
    // 101 clears.
    unwind_frames(ctx, 0);
    define("g", Assembler::function({"x"}, {}, 0)
                    .op(Op::constant_one)
                    .op(Op::store_local, {0})
                    .op(Op::clear_local, {0})
                    .op(Op::thread_end));
    ASSERT_EQ(call("g"), 0);
    EXPECT_EQ(local(0), "undefined");
}

}  // namespace
}  // namespace mervato
