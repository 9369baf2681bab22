// The built-in opcode table against the documented handler table of every opcode, the operand
// words of every row against the instruction lengths of the code format, the
// rows whose handlers exist, and the answer 1000 of the rows whose handlers are still to come.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/vm_fixture.h"
#include "vm/builtin_opcodes.h"

namespace mervato {
namespace {

using testing::Assembler;
using testing::ProbeTable;

class BuiltinOpcodeTest : public testing::VmTest {};

struct Call {
    int opcode;
    int v0 = 0;
    int v1 = 0;
};
struct Group {
    const char* handler;
    std::vector<Call> calls;
};

// The handler tables, grouped by handler as they are listed.
const std::vector<Group> kGroups = {
    {"Inf", {{6, 'i'}, {7, 'n'}, {8, 'm'}, {9, 'M'}}},
    {"eps", {{10}}},
    {"true", {{11, 't'}, {12, 'f'}}},
    {"push_range", {{31}}},
    {"disp", {{42}}},
    {"rat", {{43}}},
    {"format", {{44}}},
    {"sprintf", {{45}}},
    {"fprintf", {{46}}},
    {"sscanf", {{47}}},
    {"fscanf", {{48}}},
    {"fgetl", {{49, 1}, {50, 0}}},
    {"fread", {{51, 0}, {52, 1}}},
    {"fwrite", {{53, 'f'}, {54, 's'}, {55, 'b'}}},
    {"fclose", {{56}}},
    {"redirect", {{57}}},
    {"fflush", {{58}}},
    {"fseek", {{59}}},
    {"ftell", {{60}}},
    {"feof", {{61}}},
    {"clc", {{62}}},
    {"horzcat", {{64, 2}, {65, 1}, {66, -1}}},
    {"make_list_literal", {{67}}},
    {"make_list", {{68}}},
    {"append_values_to_list", {{69}}},
    {"join", {{70}}},
    {"zeros", {{71, 'c'}, {80, 'z'}, {81, 'o'}, {82, 'e'}, {83, 'r'}, {84, 'n'}}},
    {"ndims", {{72}}},
    {"size", {{73}}},
    {"length", {{74, 0}, {75, 1}}},
    {"reshape", {{76}, {77, -1}}},
    {"permute", {{78, 0}, {79, 1}}},
    {"randi", {{85}}},
    {"magic", {{86}}},
    {"colon", {{87}}},
    {"sub2ind", {{88}}},
    {"ind2sub", {{89}}},
    {"discard_imag", {{126}}},
    {"flipud", {{134, 1}, {135, 0}}},
    {"fix", {{144, 't'}, {145, 'f'}, {146, 'c'}, {147, 'r'}}},
    {"exp", {{148, 'e'}, {149, 'E'}, {150, 'l'}, {151, '1'}, {152, 'L'}, {153, '2'}, {181, 's'}}},
    {"reallog", {{154, 'l'}, {182, 's'}}},
    {"sin",
     {{155, 's', 0},
      {156, 'c', 0},
      {157, 't', 0},
      {158, 'c', 1},
      {159, 's', 1},
      {160, 't', 1},
      {167, 'S', 0},
      {168, 'C', 0},
      {169, 'T', 0},
      {170, 'C', 1},
      {171, 'S', 1},
      {172, 'T', 1},
      {180, 'n', 0}}},
    {"sinh",
     {{161, 's', 0},
      {162, 'c', 0},
      {163, 't', 0},
      {164, 'c', 1},
      {165, 's', 1},
      {166, 't', 1},
      {174, 'S', 0},
      {175, 'C', 0},
      {176, 'T', 0},
      {177, 'C', 1},
      {178, 'S', 1},
      {179, 'T', 1}}},
    {"sum",
     {{184, 's'},
      {185, 'p'},
      {186, 'm'},
      {187, 'd'},
      {188, 'v'},
      {189, 't'},
      {190, 'M'},
      {191, 'e'},
      {192, 'k'}}},
    {"cumsum", {{194, 0}, {195, 1}}},
    {"tril", {{197, 'l'}, {198, 'u'}}},
    {"ndgrid", {{200, 0}, {201, 1}}},
    {"char", {{206, 1}, {207}}},
    {"convert_to_int_class",
     {{210, 1, 0},
      {211, 2, 0},
      {212, 4, 0},
      {213, 1, 1},
      {214, 2, 1},
      {215, 4, 1},
      {216, 8, 0},
      {217, 8, 1}}},
    {"isvector", {{222, 'v'}, {223, 'c'}, {224, 'r'}, {225, 'm'}}},
    {"cast", {{227, 0}, {228, 1}}},
    {"isletter", {{229, 'l'}, {231, 'd'}, {232, 's'}}},
    {"upper", {{233, 'u'}, {234, 'l'}}},
    {"strcmp", {{235, 0}, {236, 1}}},
    {"deblank", {{240, 0}, {241, 1}}},
    {"plus",
     {{243, '+'},
      {244, '-'},
      {248, '*'},
      {249, '/'},
      {250, '\\'},
      {251, '%'},
      {252, 'o'},
      {259, '^'},
      {260, 'r'}}},
    {"eq", {{262, '='}, {263, '~'}, {267, '<'}, {268, '>'}, {269, 'L'}, {270, 'G'}}},
    {"same", {{264, 0}, {265, 1}}},
    {"and", {{271, '&'}, {272, '|'}, {273, '^'}}},
    {"not", {{274, 1}, {285, 0}}},
    {"any", {{275, 0}, {276, 1}}},
    {"min", {{277, 0}, {278, 1}}},
    {"isfinite", {{286, 'f'}, {287, 'i'}, {288, 'n'}}},
    {"islist", {{293, 0}, {294, 1}}},
    {"inferiorto", {{311, 0}, {312, 1}}},
    {"deal", {{120}}},
    {"variables", {{121}}},
    {"uplus", {{122}}},
    {"ischar", {{205}}},
    {"double", {{208}}},
    {"single", {{209}}},
    {"isnumeric", {{218}}},
    {"isfloat", {{219}}},
    {"isinteger", {{220}}},
    {"isscalar", {{221}}},
    {"swapbytes", {{226}}},
    {"islogical", {{284}}},
    {"uminus", {{123}}},
    {"conj", {{124}}},
    {"complex", {{125}}},
    {"imag", {{127}}},
    {"ctranspose", {{131}}},
    {"transpose", {{132}}},
    {"det", {{183}}},
    {"trace", {{202}}},
    {"mtimes", {{245}}},
    {"mrdivide", {{246}}},
    {"mldivide", {{247}}},
    {"addpol", {{257}}},
    {"mpower", {{258}}},
    {"inv", {{261}}},
    {"nnz", {{282}}},
    {"isempty", {{283}}},
    {"list2num", {{292}}},
    {"replist", {{295}}},
    {"struct2cell", {{298}}},
    {"isstruct", {{300}}},
    {"isfield", {{301}}},
    {"getfield", {{302}}},
    {"setfield", {{303}}},
    {"rmfield", {{304}}},
    {"fieldnames", {{305}}},
    {"abs", {{128}}},
    {"angle", {{129}}},
    {"sign", {{130}}},
    {"atan2", {{173}}},
    {"fliplr", {{133}}},
    {"kron", {{204}}},
    {"rot90", {{136}}},
    {"diag", {{196}}},
    {"diff", {{203}}},
    {"sort", {{137}}},
    {"filter", {{256}}},
    {"find", {{281}}},
    {"orderfields", {{306}}},
    {"unique", {{138}}},
    {"union", {{139}}},
    {"intersect", {{140}}},
    {"setdiff", {{141}}},
    {"setxor", {{142}}},
    {"ismember", {{143}}},
    {"cov", {{193}}},
    {"conv", {{253}}},
    {"conv2", {{254}}},
    {"deconv", {{255}}},
    {"cross", {{279}}},
    {"dot", {{280}}},
    {"num2list", {{290}}},
    {"num2cell", {{291}}},
    {"struct", {{296}}},
    {"structarray", {{297}}},
    {"cell2struct", {{299}}},
    {"repmat", {{199}}},
    {"isdefined", {{230}}},
    {"strfind", {{237}}},
    {"strrep", {{239}}},
    {"strmatch", {{238}}},
    {"strtok", {{242}}},
    {"isequal", {{266}}},
    {"exist", {{289}}},
    {"class", {{307}}},
    {"methods", {{310}}},
    {"isobject", {{308}}},
    {"isa", {{309}}},
    {"eval", {{313}}},
    {"feval", {{314, 0}, {315, 1}}},
    {"inline", {{316}}},
    {"str2fun", {{317}, {318}}},
    {"fun2str", {{319}}},
};

// The handlers that exist so far; every other row answers 1000.
const std::set<std::string> kBuilt = {
    "sscanf",
    "fscanf",
    "fgetl",
    "fread",
    "fwrite",
    "fclose",
    "redirect",
    "fflush",
    "fseek",
    "ftell",
    "feof",
    "clc",
    "horzcat",
    "make_list",
    "discard_imag",
    "char",
    "convert_to_int_class",
    "isdefined",
    "feval",
    "push_range",
    "disp",
    "rat",
    "format",
    "sprintf",
    "fprintf",
    "make_list_literal",
    "colon",
    "uminus",
    "conj",
    "plus",
    "eq",
    "same",
    "isequal",
    "and",
    "not",
    "isfinite",
};

TEST_F(BuiltinOpcodeTest, RowsAgreeWithTheHandlerTables) {
    std::map<int, std::pair<std::string, Call>> expected;
    for (const Group& g : kGroups)
        for (const Call& c : g.calls)
            EXPECT_TRUE(expected.emplace(c.opcode, std::make_pair(g.handler, c)).second)
                << c.opcode;
    for (int op = 0; op < kOpcodeCount; ++op) {
        SCOPED_TRACE(op);
        const BuiltinOpcodeRow* row = builtin_opcode_row(op);
        const auto it = expected.find(op);
        if (it == expected.end()) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->opcode, op);
        EXPECT_EQ(opcode_handler_name(row->handler), it->second.first);
        EXPECT_EQ(row->variant[0], it->second.second.v0);
        EXPECT_EQ(row->variant[1], it->second.second.v1);
        // The operand words read are those that the instruction's length gives it.
        const CodeWord instruction[4] = {static_cast<CodeWord>(op), 0, 0, 0};
        EXPECT_EQ(row->operand_words, instruction_length(instruction) - 1);
        EXPECT_EQ((row->flags & kCallAndContinue) != 0, op >= 313 && op <= 315);
    }
    // Every opcode of 6 to 12, 31, 42 to 62, 64 to 89 and 120 to 319 has its row.
    EXPECT_EQ(expected.size(), 255u);
    EXPECT_EQ(builtin_opcode_row(-1), nullptr);
    EXPECT_EQ(builtin_opcode_row(kOpcodeCount), nullptr);
}

TEST_F(BuiltinOpcodeTest, RowsWithoutHandlerAreNotSupported) {
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    for (const Group& g : kGroups) {
        if (kBuilt.count(g.handler)) continue;
        for (const Call& c : g.calls) {
            SCOPED_TRACE(c.opcode);
            const BuiltinOpcodeRow* row = builtin_opcode_row(c.opcode);
            ASSERT_NE(row, nullptr);
            Assembler code;
            code.op(c.opcode, std::vector<int>(row->operand_words, 1)).op(346);
            const int32_t top = ctx->descriptor_top;
            const int32_t used = ctx->data_used;
            EXPECT_EQ(run(code), err::notSupported);
            unwind_frames(ctx, 0);
            EXPECT_EQ(ctx->descriptor_top, top);
            EXPECT_EQ(ctx->data_used, used);
        }
    }
}

TEST_F(BuiltinOpcodeTest, IntegerClassConversions) {
    const std::vector<std::pair<int, std::string>> cases = {
        {210, "int8(-1)"},  {211, "int16(-1)"}, {212, "int32(-1)"}, {213, "uint8(0)"},
        {214, "uint16(0)"}, {215, "uint32(0)"}, {216, "int64(-1)"}, {217, "uint64(0)"},
    };
    for (const auto& [op, value] : cases) {
        SCOPED_TRACE(op);
        ASSERT_EQ(run(Assembler().op(13, {-1}).op(op).op(346)), 0);
        EXPECT_EQ(describe(0), value);
        unwind_frames(ctx, 0);
    }
}

TEST_F(BuiltinOpcodeTest, RealOfAListAsksForAMethod) {
    ASSERT_EQ(run(Assembler().op(3).op(126).op(346)), 0);
    EXPECT_EQ(describe(0), "0");
    unwind_frames(ctx, 0);

    ProbeTable t;
    t.add("list", [](EngineContext* c, int, int) { return make_list(c, 0, false, nullptr, 0); });
    install(t);
    EXPECT_EQ(run(Assembler().ext(opcode(t, 0), 0, 1).op(126).op(346)), err::wrongType46);
}

TEST_F(BuiltinOpcodeTest, CharIsDefinedAndLists) {
    // char with its count operand, setstr with the count fixed to 1.
    ASSERT_EQ(run(Assembler().op(13, {65}).op(207, {1}).op(13, {66}).op(206).op(346)), 0);
    EXPECT_EQ(top(2), (std::vector<std::string>{"'A'", "'B'"}));
    unwind_frames(ctx, 0);

    // isdefined of local 0 of the owning frame (the base frame's "ans").
    ASSERT_EQ(run(Assembler().op(230, {0}).op(346)), 0);
    EXPECT_EQ(describe(0), "logical(0)");
    unwind_frames(ctx, 0);

    // 68 appends the top value to the list below it.
    ProbeTable t;
    t.add("list", [](EngineContext* c, int, int) { return make_list(c, 0, false, nullptr, 0); });
    install(t);
    ASSERT_EQ(run(Assembler().ext(opcode(t, 0), 0, 1).op(4).op(68).op(2).op(68).op(346)), 0);
    ASSERT_EQ(values(), 1);
    int32_t count = 0;
    ASSERT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 2);
}

TEST_F(BuiltinOpcodeTest, HorzcatExpandsValueSequences) {
    ProbeTable t;
    t.add("sequence", [](EngineContext* c, int, int) {
        for (double x : {2.0, 3.0})
            if (int e = push_real(c, x)) return e;
        if (int e = make_list(c, 2, false, nullptr, 0)) return e;
        value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
        return 0;
    });
    install(t);
    const int sequence = opcode(t, 0);
    Assembler code;
    code.op(2).ext(sequence, 0, 1).op(13, {4}).ext(sequence, 0, 1).op(64, {4}).op(346);
    const int status = run(code);
    // Until horzcat joins doubles it refuses them, and the expanded values stay behind.
    if (status == err::notSupported) {
        EXPECT_EQ(top(values()), (std::vector<std::string>{"1", "2", "3", "4", "2", "3"}));
    } else {
        ASSERT_EQ(status, 0);
        ASSERT_EQ(values(), 1);
        EXPECT_EQ(describe(0), "[1 2 3 4 2 3]");
    }
    unwind_frames(ctx, 0);

    // Sequences without elements leave nothing; one value is its own result.
    ProbeTable none;
    none.add("none", [](EngineContext* c, int, int) {
        if (int e = make_list(c, 0, false, nullptr, 0)) return e;
        value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
        return 0;
    });
    install(none);
    const int empty = opcode(none, 0);
    ASSERT_EQ(run(Assembler().ext(empty, 0, 1).op(13, {5}).ext(empty, 0, 1).op(64, {3}).op(346)),
              0);
    EXPECT_EQ(top(values()), std::vector<std::string>{"5"});
}

TEST_F(BuiltinOpcodeTest, StreamBuiltinsReceiveTheirOperands) {
    // sscanf(text, format) with one result.
    ASSERT_EQ(run(Assembler().text8(32, "12 34").text8(32, "%d").op(47, {1}).op(346)), 0);
    EXPECT_EQ(describe(0), "[12 34]");
}

TEST_F(BuiltinOpcodeTest, FevalAndBuiltinContinueInTheCallee) {
    Assembler f = Assembler::function({"y", "x"}, {1}, 1);
    f.op(4).op(335);
    define("f", f);
    ASSERT_EQ(run(Assembler().text8(32, "f").op(2).op(314, {2, 1}).op(2).op(346)), 0);
    EXPECT_EQ(top(2), (std::vector<std::string>{"3.1415926535897931", "1"}));
    unwind_frames(ctx, 0);
    // builtin ignores user functions: none of that name is a built-in yet.
    EXPECT_EQ(run(Assembler().text8(32, "f").op(2).op(315, {2, 1}).op(346)), err::undefFun);
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

// The interpreter's own opcodes read exactly the operand words that the code format gives
// them: each runs with its operands and the instruction after it is reached.
TEST_F(BuiltinOpcodeTest, InterpreterOpcodesConsumeTheirOperands) {
    int reached = 0;
    ProbeTable t;
    t.add("reached", [&reached](EngineContext*, int, int) {
        ++reached;
        return 0;
    });
    install(t);
    const int probe = opcode(t, 0);
    SymbolId id = 0;
    ASSERT_EQ(name_pool_intern(ctx, "x", 1, 32, &id), 0);
    function_rows(ctx)[ctx->function_count++] = {kRowVariable, id, -1, -1};

    const Assembler one = Assembler().op(2);
    const Assembler range = Assembler().op(2).op(13, {2}).op(327, {2});
    const Assembler x = Assembler().op(92, {0});
    struct Case {
        int opcode;
        Assembler setup;
        std::vector<int> operands;
    };
    const std::vector<Case> cases = {
        {90, {}, {0, 0}},
        {91, {}, {0}},
        {92, {}, {0}},
        {94, one, {0}},
        {96, {}, {0}},
        {97, one, {1}},
        {98, one, {0}},
        {99, {}, {0}},
        {100, {}, {0}},
        {101, {}, {1}},
        {104, Assembler().op(92, {0}).op(2), {1, 0, 1}},
        {108, x, {0, 1, 1}},
        {109, x, {0, 1, 1}},
        {110, x, {0, 1, 1}},
        {111, x, {0, 1, 1}},
        {112, {}, {0}},
        {113, {}, {1}},
        {117, Assembler().op(13, {5}).op(113, {0}).op(2), {1, 0}},
        {118, {}, {0}},
        {119, {}, {0}},
        {320, {}, {0}},
        {321, one, {0}},
        {322, one, {0}},
        {323, {}, {7}},
        {324, Assembler().op(2).op(2), {0}},
        {325, one, {0}},
        {326, range, {0}},
        {327, Assembler().op(2).op(13, {2}), {2}},
        {328, range, {}},
        {329, one, {0}},
        {330, one, {0}},
        {337, Assembler().text8(32, "w"), {1}},
        {339, {}, {1}},
        {340, {}, {}},
        {341, {}, {}},
        {342, {}, {0, 0}},
        {343, {}, {5, 1}},
        {345, one, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        const CodeWord instruction[4] = {static_cast<CodeWord>(c.opcode), 0, 0, 0};
        ASSERT_EQ(static_cast<int32_t>(c.operands.size()), instruction_length(instruction) - 1);
        Assembler f = Assembler::function({"x", "y"}, {}, 0);
        f.op(13, {3}).op(94, {0}).repeat(c.setup, 1).op(c.opcode, c.operands);
        f.ext(probe, 0, 0).op(346);
        char name[16];
        std::snprintf(name, sizeof name, "t%d", c.opcode);
        define(name, f);
        reached = 0;
        EXPECT_EQ(vm_call_by_name(ctx, name, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(reached, 1);
        unwind_frames(ctx, 0);
    }
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

TEST_F(BuiltinOpcodeTest, OperatorAndOutputRowsCallTheirHandlers) {
    const double nan = std::nan("");
    const std::vector<std::pair<Assembler, std::string>> cases = {
        {Assembler().op(31, {1, 3, 1}), "[1 2 3]"},
        {Assembler().op(2).op(13, {3}).op(87, {2}), "[1 2 3]"},
        {Assembler().op(13, {5}).op(13, {2}).op(244), "3"},
        {Assembler().op(13, {5}).op(13, {2}).op(248), "10"},
        {Assembler().op(13, {2}).op(123), "-2"},
        {Assembler().op(13, {2}).op(13, {2}).op(262), "logical(1)"},
        {Assembler().op(13, {2}).op(13, {3}).op(267), "logical(1)"},
        {Assembler().op(2).op(274), "logical(0)"},
        {Assembler().op(13, {2}).op(285), "logical(1)"},
        {Assembler().real(15, nan).op(288), "logical(1)"},
        {Assembler().op(13, {2}).op(13, {2}).op(266, {2}), "logical(1)"},
        {Assembler().op(2).op(1).op(272), "logical(1)"},
        {Assembler().op(2).op(2).op(264), "logical(1)"},
        {Assembler().text8(32, "%d").op(13, {7}).op(45, {2}), "'7'"},
    };
    for (const auto& [code, result] : cases) {
        SCOPED_TRACE(result);
        ASSERT_EQ(run(Assembler().repeat(code, 1).op(346)), 0);
        EXPECT_EQ(top(values()), std::vector<std::string>{result});
        unwind_frames(ctx, 0);
    }
    // disp writes to descriptor 1.
    ASSERT_EQ(run(Assembler().op(44, {0}).op(13, {5}).op(42, {1}).op(346)), 0);
    EXPECT_EQ(out[1], "     5\n");
    EXPECT_EQ(values(), 0);
}

}  // namespace
}  // namespace mervato
