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
using testing::Op;
using testing::ProbeTable;

// These tests check the built-in opcode table in two ways. The first compares every row with
// kGroups, an expected table written out by hand, for handler name, variant numbers, operand word
// count and flags. The others assemble short instruction sequences, run them on the fixture's
// context and read the stacked values back as text. The tests share that context within one body,
// so most unwind to frame 0 between runs to drop what the previous run left behind. Probe tables
// supply small extension opcodes where a test needs a value or a signal that no plain instruction
// gives.
class BuiltinOpcodeTest : public testing::VmTest {};

// One expected table row without its handler name. The two numbers are what lets many opcodes
// share one handler: sec is listed as 'c', 1 under "sin", while cos is 'c', 0 under the same
// handler. Numbers left out of an initializer are 0, and the test compares those zeros too.
struct Call {
    Opcode opcode;
    // Compared with variant[0] of the row. Depending on the handler it is a character code, a
    // small number such as the 4 of int32, or -1 as for cat and squeeze.
    int v0 = 0;
    // Compared with variant[1] of the row. Few handlers need it: the integer conversions, for
    // example, list int32 as 4, 0 and uint32 as 4, 1.
    int v1 = 0;
};
struct Group {
    // Must match the text of opcode_handler_name exactly, and is also the key looked up in kBuilt,
    // so a handler that is renamed has to change in both lists.
    const char* handler;
    std::vector<Call> calls;
};

// The handler tables, grouped by handler as they are listed.
const std::vector<Group> kGroups = {
    {"Inf", {{Op::inf, 'i'}, {Op::nan, 'n'}, {Op::realmin, 'm'}, {Op::realmax, 'M'}}},
    {"eps", {{Op::eps}}},
    {"true", {{Op::true_, 't'}, {Op::false_, 'f'}}},
    {"push_range", {{Op::range_literal}}},
    {"disp", {{Op::disp}}},
    {"rat", {{Op::rat}}},
    {"format", {{Op::format}}},
    {"sprintf", {{Op::sprintf}}},
    {"fprintf", {{Op::fprintf}}},
    {"sscanf", {{Op::sscanf}}},
    {"fscanf", {{Op::fscanf}}},
    {"fgetl", {{Op::fgetl, 1}, {Op::fgets, 0}}},
    {"fread", {{Op::fread, 0}, {Op::sread, 1}}},
    {"fwrite", {{Op::fwrite, 'f'}, {Op::swrite, 's'}, {Op::bwrite, 'b'}}},
    {"fclose", {{Op::fclose}}},
    {"redirect", {{Op::redirect}}},
    {"fflush", {{Op::fflush}}},
    {"fseek", {{Op::fseek}}},
    {"ftell", {{Op::ftell}}},
    {"feof", {{Op::feof}}},
    {"clc", {{Op::clc}}},
    {"horzcat", {{Op::horzcat, 2}, {Op::vertcat, 1}, {Op::cat, -1}}},
    {"make_list_literal", {{Op::make_list}}},
    {"make_list", {{Op::list_append}}},
    {"append_values_to_list", {{Op::list_append_values}}},
    {"join", {{Op::join}}},
    {"zeros",
     {{Op::cell, 'c'},
      {Op::zeros, 'z'},
      {Op::ones, 'o'},
      {Op::eye, 'e'},
      {Op::rand, 'r'},
      {Op::randn, 'n'}}},
    {"ndims", {{Op::ndims}}},
    {"size", {{Op::size}}},
    {"length", {{Op::length, 0}, {Op::numel, 1}}},
    {"reshape", {{Op::reshape}, {Op::squeeze, -1}}},
    {"permute", {{Op::permute, 0}, {Op::ipermute, 1}}},
    {"randi", {{Op::randi}}},
    {"magic", {{Op::magic}}},
    {"colon", {{Op::colon}}},
    {"sub2ind", {{Op::sub2ind}}},
    {"ind2sub", {{Op::ind2sub}}},
    {"discard_imag", {{Op::real}}},
    {"flipud", {{Op::flipud, 1}, {Op::flipdim, 0}}},
    {"fix", {{Op::fix, 't'}, {Op::floor, 'f'}, {Op::ceil, 'c'}, {Op::round, 'r'}}},
    {"exp",
     {{Op::exp, 'e'},
      {Op::expm1, 'E'},
      {Op::log, 'l'},
      {Op::log10, '1'},
      {Op::log1p, 'L'},
      {Op::log2, '2'},
      {Op::sqrt, 's'}}},
    {"reallog", {{Op::reallog, 'l'}, {Op::realsqrt, 's'}}},
    {"sin",
     {{Op::sin, 's', 0},
      {Op::cos, 'c', 0},
      {Op::tan, 't', 0},
      {Op::sec, 'c', 1},
      {Op::csc, 's', 1},
      {Op::cot, 't', 1},
      {Op::asin, 'S', 0},
      {Op::acos, 'C', 0},
      {Op::atan, 'T', 0},
      {Op::asec, 'C', 1},
      {Op::acsc, 'S', 1},
      {Op::acot, 'T', 1},
      {Op::sinc, 'n', 0}}},
    {"sinh",
     {{Op::sinh, 's', 0},
      {Op::cosh, 'c', 0},
      {Op::tanh, 't', 0},
      {Op::sech, 'c', 1},
      {Op::csch, 's', 1},
      {Op::coth, 't', 1},
      {Op::asinh, 'S', 0},
      {Op::acosh, 'C', 0},
      {Op::atanh, 'T', 0},
      {Op::asech, 'C', 1},
      {Op::acsch, 'S', 1},
      {Op::acoth, 'T', 1}}},
    {"sum",
     {{Op::sum, 's'},
      {Op::prod, 'p'},
      {Op::mean, 'm'},
      {Op::var, 'v'},
      {Op::std, 't'},
      {Op::moment, 'M'},
      {Op::skewness, 'e'},
      {Op::kurtosis, 'k'}}},
    {"median", {{Op::median, 'd'}}},
    {"cumsum", {{Op::cumsum, 0}, {Op::cumprod, 1}}},
    {"tril", {{Op::tril, 'l'}, {Op::triu, 'u'}}},
    {"ndgrid", {{Op::ndgrid, 0}, {Op::meshgrid, 1}}},
    {"char", {{Op::setstr, 1}, {Op::char_}}},
    {"convert_to_int_class",
     {{Op::int8, 1, 0},
      {Op::int16, 2, 0},
      {Op::int32, 4, 0},
      {Op::uint8, 1, 1},
      {Op::uint16, 2, 1},
      {Op::uint32, 4, 1},
      {Op::int64, 8, 0},
      {Op::uint64, 8, 1}}},
    {"isvector", {{Op::isvector, 'v'}, {Op::iscolumn, 'c'}, {Op::isrow, 'r'}, {Op::ismatrix, 'm'}}},
    {"cast", {{Op::cast, 0}, {Op::typecast, 1}}},
    {"isletter", {{Op::isletter, 'l'}, {Op::isdigit, 'd'}, {Op::isspace, 's'}}},
    {"upper", {{Op::upper, 'u'}, {Op::lower, 'l'}}},
    {"strcmp", {{Op::strcmp, 0}, {Op::strcmpi, 1}}},
    {"deblank", {{Op::deblank, 0}, {Op::strtrim, 1}}},
    {"plus",
     {{Op::plus, '+'},
      {Op::minus, '-'},
      {Op::times, '*'},
      {Op::rdivide, '/'},
      {Op::ldivide, '\\'},
      {Op::rem, '%'},
      {Op::mod, 'o'},
      {Op::power, '^'},
      {Op::realpow, 'r'}}},
    {"eq",
     {{Op::eq, '='}, {Op::ne, '~'}, {Op::lt, '<'}, {Op::gt, '>'}, {Op::le, 'L'}, {Op::ge, 'G'}}},
    {"same", {{Op::same, 0}, {Op::unsame, 1}}},
    {"and", {{Op::and_, '&'}, {Op::or_, '|'}, {Op::xor_, '^'}}},
    {"not", {{Op::not_, 1}, {Op::logical, 0}}},
    {"any", {{Op::any, 0}, {Op::all, 1}}},
    {"min", {{Op::min, 0}, {Op::max, 1}}},
    {"isfinite", {{Op::isfinite, 'f'}, {Op::isinf, 'i'}, {Op::isnan, 'n'}}},
    {"islist", {{Op::islist, 0}, {Op::iscell, 1}}},
    {"inferiorto", {{Op::inferiorto, 0}, {Op::superiorto, 1}}},
    {"deal", {{Op::deal}}},
    {"variables", {{Op::variables}}},
    {"uplus", {{Op::uplus}}},
    {"ischar", {{Op::ischar}}},
    {"double", {{Op::double_}}},
    {"single", {{Op::single}}},
    {"isnumeric", {{Op::isnumeric}}},
    {"isfloat", {{Op::isfloat}}},
    {"isinteger", {{Op::isinteger}}},
    {"isscalar", {{Op::isscalar}}},
    {"swapbytes", {{Op::swapbytes}}},
    {"islogical", {{Op::islogical}}},
    {"uminus", {{Op::uminus}}},
    {"conj", {{Op::conj}}},
    {"complex", {{Op::complex}}},
    {"imag", {{Op::imag}}},
    {"ctranspose", {{Op::ctranspose}}},
    {"transpose", {{Op::transpose}}},
    {"det", {{Op::det}}},
    {"trace", {{Op::trace}}},
    {"mtimes", {{Op::mtimes}}},
    {"mrdivide", {{Op::mrdivide}}},
    {"mldivide", {{Op::mldivide}}},
    {"addpol", {{Op::addpol}}},
    {"mpower", {{Op::mpower}}},
    {"inv", {{Op::inv}}},
    {"nnz", {{Op::nnz}}},
    {"isempty", {{Op::isempty}}},
    {"list2num", {{Op::list2num}}},
    {"replist", {{Op::replist}}},
    {"struct2cell", {{Op::struct2cell}}},
    {"isstruct", {{Op::isstruct}}},
    {"isfield", {{Op::isfield}}},
    {"getfield", {{Op::getfield}}},
    {"setfield", {{Op::setfield}}},
    {"rmfield", {{Op::rmfield}}},
    {"fieldnames", {{Op::fieldnames}}},
    {"abs", {{Op::abs}}},
    {"angle", {{Op::angle}}},
    {"sign", {{Op::sign}}},
    {"atan2", {{Op::atan2}}},
    {"fliplr", {{Op::fliplr}}},
    {"kron", {{Op::kron}}},
    {"rot90", {{Op::rot90}}},
    {"diag", {{Op::diag}}},
    {"diff", {{Op::diff}}},
    {"sort", {{Op::sort}}},
    {"filter", {{Op::filter}}},
    {"find", {{Op::find}}},
    {"orderfields", {{Op::orderfields}}},
    {"unique", {{Op::unique}}},
    {"union", {{Op::union_}}},
    {"intersect", {{Op::intersect}}},
    {"setdiff", {{Op::setdiff}}},
    {"setxor", {{Op::setxor}}},
    {"ismember", {{Op::ismember}}},
    {"cov", {{Op::cov}}},
    {"conv", {{Op::conv}}},
    {"conv2", {{Op::conv2}}},
    {"deconv", {{Op::deconv}}},
    {"cross", {{Op::cross}}},
    {"dot", {{Op::dot}}},
    {"num2list", {{Op::num2list}}},
    {"num2cell", {{Op::num2cell}}},
    {"struct", {{Op::struct_}}},
    {"structarray", {{Op::structarray}}},
    {"cell2struct", {{Op::cell2struct}}},
    {"repmat", {{Op::repmat}}},
    {"isdefined", {{Op::isdefined}}},
    {"strfind", {{Op::strfind}}},
    {"strrep", {{Op::strrep}}},
    {"strmatch", {{Op::strmatch}}},
    {"strtok", {{Op::strtok}}},
    {"isequal", {{Op::isequal}}},
    {"exist", {{Op::exist}}},
    {"class", {{Op::class_}}},
    {"methods", {{Op::methods}}},
    {"isobject", {{Op::isobject}}},
    {"isa", {{Op::isa}}},
    {"eval", {{Op::eval}}},
    {"feval", {{Op::feval, 0}, {Op::builtin, 1}}},
    {"inline", {{Op::inline_}}},
    {"str2fun", {{Op::str2fun}, {Op::function_reference}}},
    {"fun2str", {{Op::fun2str}}},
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
    "deal",
    "eval",
    "str2fun",
    "fun2str",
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
    "mtimes",
    "mrdivide",
    "mldivide",
    "mpower",
    "inv",
    "det",
    "eq",
    "same",
    "isequal",
    "and",
    "not",
    "isfinite",
    "abs",
    "angle",
    "sign",
    "fix",
    "exp",
    "reallog",
    "sin",
    "sinh",
    "atan2",
    "Inf",
    "eps",
    "true",
    "append_values_to_list",
    "join",
    "zeros",
    "ndims",
    "size",
    "length",
    "reshape",
    "permute",
    "randi",
    "sub2ind",
    "ind2sub",
    "complex",
    "imag",
    "fliplr",
    "flipud",
    "rot90",
    "diag",
    "tril",
    "repmat",
    "ndgrid",
    "diff",
    "kron",
    "any",
    "sum",
    "median",
    "cumsum",
    "min",
    "sort",
    "find",
    "unique",
    "union",
    "intersect",
    "setdiff",
    "setxor",
    "ismember",
    "conv",
    "conv2",
    "deconv",
    "filter",
    "addpol",
    "variables",
    "inline",
    "exist",
    "methods",
    "inferiorto",
    "nnz",
    "isempty",
    "transpose",
    "ctranspose",
    "trace",
    "cov",
    "magic",
    "cross",
    "dot",
    "uplus",
    "ischar",
    "double",
    "single",
    "isnumeric",
    "isfloat",
    "isinteger",
    "isscalar",
    "isvector",
    "swapbytes",
    "cast",
    "islogical",
    "isletter",
    "upper",
    "strcmp",
    "strfind",
    "strmatch",
    "strrep",
    "deblank",
    "strtok",
    "num2list",
    "num2cell",
    "list2num",
    "islist",
    "replist",
    "struct",
    "structarray",
    "struct2cell",
    "cell2struct",
    "isstruct",
    "isfield",
    "getfield",
    "setfield",
    "rmfield",
    "fieldnames",
    "orderfields",
    "class",
    "isobject",
    "isa",
};

// Turns kGroups into a map by opcode number and then walks the whole opcode range, so a difference
// shows up from either side: a row nobody listed, or a listed opcode without a row. The total
// checked at the end is 7 + 1 + 21 + 26 + 200 = 255 for the five ranges named there.
TEST_F(BuiltinOpcodeTest, RowsAgreeWithTheHandlerTables) {
    // Keyed by opcode number, with the handler name and the expected variant numbers as the value.
    std::map<int, std::pair<std::string, Call>> expected;
    // The second member of emplace's result is false when the key is already present, so an opcode
    // listed under two handlers, or twice under one, fails here with its number instead of
    // silently keeping the first entry.
    for (const Group& g : kGroups)
        for (const Call& c : g.calls)
            EXPECT_TRUE(
                expected.emplace(static_cast<int>(c.opcode), std::make_pair(g.handler, c)).second)
                << static_cast<int>(c.opcode);
    for (int op = 0; op < kOpcodeCount; ++op) {
        // Adds the opcode number to each failure message inside the loop; without it a mismatch
        // would not tell which row is wrong.
        SCOPED_TRACE(op);
        const BuiltinOpcodeRow* row = builtin_opcode_row(op);
        const auto it = expected.find(op);
        // An opcode that kGroups does not list must have no row at all. The continue is needed
        // because neither the iterator nor the row may be dereferenced in this case.
        if (it == expected.end()) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        // An ASSERT rather than an EXPECT, since the checks below read through the pointer; a
        // missing row therefore ends the whole test, not just this opcode.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->opcode, op);
        EXPECT_EQ(opcode_handler_name(row->handler), it->second.first);
        EXPECT_EQ(row->variant[0], it->second.second.v0);
        EXPECT_EQ(row->variant[1], it->second.second.v1);
        // The operand words read are those that the instruction's length gives it.
        const CodeWord instruction[4] = {static_cast<CodeWord>(op), 0, 0, 0};
        // The instruction length counts the opcode word itself, hence the minus 1: an instruction
        // of length 2 has one operand word. If the two numbers differed, the interpreter would go
        // on at the wrong word after the handler returns.
        EXPECT_EQ(row->operand_words, instruction_length(instruction) - 1);
        // Comparing two booleans checks both directions: the flag has to be set on opcodes 313,
        // 314 and 315 and clear on every other row.
        EXPECT_EQ((row->flags & kCallAndContinue) != 0, op >= 313 && op <= 315);
    }
    // Every opcode of 6 to 12, 31, 42 to 62, 64 to 89 and 120 to 319 has its row.
    EXPECT_EQ(expected.size(), 255u);
    // The nearest numbers outside the valid range 0 to kOpcodeCount - 1, one on each side, have to
    // give a null pointer and not a neighbouring row.
    EXPECT_EQ(builtin_opcode_row(-1), nullptr);
    EXPECT_EQ(builtin_opcode_row(kOpcodeCount), nullptr);
}

// Selects from kGroups the handlers whose names kBuilt does not hold, so adding a name to kBuilt
// takes its rows out of this check. The descriptor and data marks are compared after unwinding, so
// a refused instruction may not leave stack space in use.
TEST_F(BuiltinOpcodeTest, RowsWithoutHandlerAreNotSupported) {
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(push_real(ctx, 3), 0);
    for (const Group& g : kGroups) {
        if (kBuilt.count(g.handler)) continue;
        for (const Call& c : g.calls) {
            SCOPED_TRACE(static_cast<int>(c.opcode));
            const BuiltinOpcodeRow* row = builtin_opcode_row(static_cast<int32_t>(c.opcode));
            ASSERT_NE(row, nullptr);
            Assembler code;
            code.op(c.opcode, std::vector<int>(row->operand_words, 1)).op(Op::thread_end);
            const int32_t top = ctx->descriptor_top;
            const int32_t used = ctx->data_used;
            EXPECT_EQ(run(code), err::notSupported);
            unwind_frames(ctx, 0);
            EXPECT_EQ(ctx->descriptor_top, top);
            EXPECT_EQ(ctx->data_used, used);
        }
    }
}

// All eight opcodes share one handler and differ in byte width and signedness alone, so the same
// input of -1 goes through each.
TEST_F(BuiltinOpcodeTest, IntegerClassConversions) {
    // The unsigned classes expect 0 because conversion saturates at the lower end of the range;
    // wrapping around would turn -1 into 255 for uint8.
    const std::vector<std::pair<Opcode, std::string>> cases = {
        {Op::int8, "int8(-1)"},   {Op::int16, "int16(-1)"},  {Op::int32, "int32(-1)"},
        {Op::uint8, "uint8(0)"},  {Op::uint16, "uint16(0)"}, {Op::uint32, "uint32(0)"},
        {Op::int64, "int64(-1)"}, {Op::uint64, "uint64(0)"},
    };
    for (const auto& [op, value] : cases) {
        SCOPED_TRACE(static_cast<int>(op));
        ASSERT_EQ(run(Assembler().op(Op::int16_real, {-1}).op(op).op(Op::thread_end)), 0);
        // The description carries the class name as well as the number, so a result of the right
        // value but the wrong class or width fails too.
        EXPECT_EQ(describe(0), value);
        unwind_frames(ctx, 0);
    }
}

// Covers both outcomes of the real opcode: a number loses its imaginary part, so i becomes 0, and
// a list is refused with wrongType46.
TEST_F(BuiltinOpcodeTest, RealOfAListAsksForAMethod) {
    ASSERT_EQ(run(Assembler().op(Op::i).op(Op::real).op(Op::thread_end)), 0);
    EXPECT_EQ(describe(0), "0");
    unwind_frames(ctx, 0);

    ProbeTable t;
    // Leaves an empty list on the stack, the simplest value that is not numeric. The 0 given to
    // make_list is the number of stacked values it collects.
    t.add("list", [](EngineContext* c, int, int) { return make_list(c, 0, false, nullptr, 0); });
    install(t);
    EXPECT_EQ(run(Assembler().ext(opcode(t, 0), 0, 1).op(Op::real).op(Op::thread_end)),
              err::wrongType46);
}

// Checks opcodes whose handler receives its count from different places, then isdefined and the
// list append. Each part unwinds before the next so that stack counts start afresh.
TEST_F(BuiltinOpcodeTest, CharIsDefinedAndLists) {
    // char with its count operand, setstr with the count fixed to 1.
    ASSERT_EQ(run(Assembler()
                      .op(Op::int16_real, {65})
                      .op(Op::char_, {1})
                      .op(Op::int16_real, {66})
                      .op(Op::setstr)
                      .op(Op::thread_end)),
              0);
    // top lists the values from the deepest to the topmost: 65 was converted first and so 'A'
    // comes before 'B'. Two separate strings also show that setstr took just the one value above
    // 'A'.
    EXPECT_EQ(top(2), (std::vector<std::string>{"'A'", "'B'"}));
    unwind_frames(ctx, 0);

    // isdefined of local 0 of the owning frame (the base frame's "ans").
    ASSERT_EQ(run(Assembler().op(Op::isdefined, {0}).op(Op::thread_end)), 0);
    // Nothing has been assigned to that local in this test, so the answer is false, as a logical
    // value and not as a double.
    EXPECT_EQ(describe(0), "logical(0)");
    unwind_frames(ctx, 0);

    // 68 appends the top value to the list below it.
    ProbeTable t;
    t.add("list", [](EngineContext* c, int, int) { return make_list(c, 0, false, nullptr, 0); });
    install(t);
    ASSERT_EQ(run(Assembler()
                      .ext(opcode(t, 0), 0, 1)
                      .op(Op::pi)
                      .op(Op::list_append)
                      .op(Op::constant_one)
                      .op(Op::list_append)
                      .op(Op::thread_end)),
              0);
    // Each append consumes the value above the list and leaves the list in its place, so after two
    // appends a single value remains.
    ASSERT_EQ(values(), 1);
    int32_t count = 0;
    ASSERT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 2);
}

// A value sequence is a list marked to be spread into its elements when an instruction collects
// its arguments. The test runs horzcat over such sequences, first with two elements each and then
// with none.
TEST_F(BuiltinOpcodeTest, HorzcatExpandsValueSequences) {
    ProbeTable t;
    t.add("sequence", [](EngineContext* c, int, int) {
        for (double x : {2.0, 3.0})
            if (int e = push_real(c, x)) return e;
        // Collects the two numbers just pushed, 2 and 3, into one list value, so the probe leaves
        // one value on the stack however many elements it has.
        if (int e = make_list(c, 2, false, nullptr, 0)) return e;
        // Marks the finished list as a value sequence. This has to follow make_list, because only
        // then is the topmost descriptor that of the list and not that of the number 3.
        value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
        return 0;
    });
    install(t);
    const int sequence = opcode(t, 0);
    Assembler code;
    // The count operand 4 counts each sequence as one value: 1, a sequence, 4, a sequence.
    // Expansion replaces each sequence with 2 and 3, so horzcat works on six values, 1 2 3 4 2 3.
    code.op(Op::constant_one)
        .ext(sequence, 0, 1)
        .op(Op::int16_real, {4})
        .ext(sequence, 0, 1)
        .op(Op::horzcat, {4})
        .op(Op::thread_end);
    const int status = run(code);
    // Until horzcat joins doubles it refuses them, and the expanded values stay behind.
    if (status == err::notSupported) {
        EXPECT_EQ(top(values()), (std::vector<std::string>{"1", "2", "3", "4", "2", "3"}));
    } else {
        ASSERT_EQ(status, err::ok);
        ASSERT_EQ(values(), 1);
        EXPECT_EQ(describe(0), "[1 2 3 4 2 3]");
    }
    unwind_frames(ctx, 0);

    // Sequences without elements leave nothing; one value is its own result.
    ProbeTable none;
    // The same construction with no elements. In the run below horzcat counts three values, both
    // sequences expand to nothing, and only the 5 between them is left.
    none.add("none", [](EngineContext* c, int, int) {
        if (int e = make_list(c, 0, false, nullptr, 0)) return e;
        value_descriptor(c, 0)->extra = list_kind_word(ListKind::value_sequence);
        return 0;
    });
    install(none);
    const int empty = opcode(none, 0);
    ASSERT_EQ(run(Assembler()
                      .ext(empty, 0, 1)
                      .op(Op::int16_real, {5})
                      .ext(empty, 0, 1)
                      .op(Op::horzcat, {3})
                      .op(Op::thread_end)),
              0);
    EXPECT_EQ(top(values()), std::vector<std::string>{"5"});
}

TEST_F(BuiltinOpcodeTest, CountsBeyondTheStackedValuesAreRefused) {
    // Compiled code stacks every value an instruction takes; code from a damaged saved state
    // may count more, and the words below would be read as values (size with 3000 read past
    // the block). Inside a function the frame's own area does not count.
    Assembler f = Assembler::function({"r", "a", "b"}, {1}, 1);
    // Inside f just the 7 is stacked, while horzcat asks for two values. The word below belongs to
    // the frame of f, so a check against the bottom of the whole stack would let this through.
    f.op(Op::int16_real, {7}).op(Op::horzcat, {2}).op(Op::return_block);
    // The row number returned by define is the operand with which call_function finds f in the
    // last case.
    const int32_t row = define("f", f);
    // In the first six cases a single value, 5, is on the stack and the operands reach further.
    // For copy_values the first operand is how deep to reach and the second how many to copy, so
    // {1, 2} fails although its depth is valid: two values cannot be copied starting one below the
    // top.
    const struct {
        const char* what;
        Assembler code;
    } cases[] = {
        {"horzcat", Assembler().op(Op::int16_real, {5}).op(Op::horzcat, {40})},
        {"list literal", Assembler().op(Op::int16_real, {5}).op(Op::make_list, {3000})},
        {"size", Assembler().op(Op::int16_real, {5}).op(Op::size, {3000, 1})},
        {"copy", Assembler().op(Op::int16_real, {5}).op(Op::copy_values, {40, 1})},
        {"copy more than reached", Assembler().op(Op::int16_real, {5}).op(Op::copy_values, {1, 2})},
        {"roll", Assembler().op(Op::int16_real, {5}).op(Op::roll_values, {40, 2})},
        {"inside a function",
         Assembler().op(Op::int16_real, {1}).op(Op::call_function, {row, 1, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table entry is const and appending an instruction changes the assembler, so the end
        // marker goes onto a copy.
        Assembler code = c.code;
        EXPECT_EQ(run(code.op(Op::thread_end)), err::illegal);
        unwind_frames(ctx, 0);
    }
    // The counts that are there run as before.
    ASSERT_EQ(run(Assembler()
                      .op(Op::int16_real, {5})
                      .op(Op::int16_real, {6})
                      .op(Op::roll_values, {2, 1})
                      .op(Op::copy_values, {2, 1})
                      .op(Op::horzcat, {3})
                      .op(Op::thread_end)),
              0);
    // The counts traced: 5 6 becomes 6 5 when the top two are rolled by one, copying one value
    // from depth two pushes the 6 again, and horzcat joins the three values 6 5 6.
    EXPECT_EQ(top(values()), std::vector<std::string>{"[6 5 6]"});
}

TEST_F(BuiltinOpcodeTest, StreamBuiltinsReceiveTheirOperands) {
    // sscanf(text, format) with one result.
    ASSERT_EQ(run(Assembler()
                      .text8(Op::string8, "12 34")
                      .text8(Op::string8, "%d")
                      .op(Op::sscanf, {1})
                      .op(Op::thread_end)),
              0);
    // The one %d is applied again until the text runs out, so both numbers arrive in the single
    // result.
    EXPECT_EQ(describe(0), "[12 34]");
}

// feval starts a function written in opcodes, so its result appears only once that function's own
// code has run. The operands {2, 1} are two stacked values, the name and one argument, and one
// result.
TEST_F(BuiltinOpcodeTest, FevalAndBuiltinContinueInTheCallee) {
    Assembler f = Assembler::function({"y", "x"}, {1}, 1);
    // f ignores its argument and leaves pi, so the expected result cannot be mistaken for the 1
    // that was passed in.
    f.op(Op::pi).op(Op::return_block);
    define("f", f);
    ASSERT_EQ(run(Assembler()
                      .text8(Op::string8, "f")
                      .op(Op::constant_one)
                      .op(Op::feval, {2, 1})
                      .op(Op::constant_one)
                      .op(Op::thread_end)),
              0);
    // The 1 above pi comes from the instruction after feval, which shows that the caller resumed
    // at the right word once f returned.
    EXPECT_EQ(top(2), (std::vector<std::string>{"3.1415926535897931", "1"}));
    unwind_frames(ctx, 0);
    // builtin ignores user functions: none of that name is a built-in yet.
    EXPECT_EQ(run(Assembler()
                      .text8(Op::string8, "f")
                      .op(Op::constant_one)
                      .op(Op::builtin, {2, 1})
                      .op(Op::thread_end)),
              err::undefFun);
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

// The interpreter's own opcodes read exactly the operand words that the code format gives
// them: each runs with its operands and the instruction after it is reached.
TEST_F(BuiltinOpcodeTest, InterpreterOpcodesConsumeTheirOperands) {
    // Counts the runs of the probe that follows each tested opcode; the lambda captures it by
    // reference, so it has to outlive the installed table's use in this test.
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
    // Adds a variable row named x by hand: the post-increment writes at the old count, the first
    // free index, and then makes the table one row longer.
    function_rows(ctx)[ctx->function_count++] = {kRowVariable, id, -1, -1};

    const Assembler one = Assembler().op(Op::constant_one);
    // Sets up a running range loop from 1 to 2. for_range and range_loop_empty work on the state
    // that range_loop_start leaves on the stack and cannot run without it.
    const Assembler range =
        Assembler().op(Op::constant_one).op(Op::int16_real, {2}).op(Op::range_loop_start, {2});
    const Assembler x = Assembler().op(Op::load_local, {0});
    // setup is code that stacks what the opcode needs and runs just before it; operands are the
    // words placed directly after the opcode.
    struct Case {
        Opcode opcode;
        Assembler setup;
        std::vector<int> operands;
    };
    // Local 0 is x. Branching opcodes get the displacement 0, which leads to the next instruction,
    // so the probe is reached whether or not the branch is taken. An opcode with empty operands,
    // such as lasterror, has to have length 1.
    const std::vector<Case> cases = {
        {Op::declare_global, {}, {0, 0}},
        {Op::clear, {}, {0}},
        {Op::load_local, {}, {0}},
        {Op::store_local, one, {0}},
        {Op::display_local, {}, {0}},
        {Op::store_display_local, one, {1}},
        {Op::display_as_local, one, {0}},
        {Op::increment_local, {}, {0}},
        {Op::decrement_local, {}, {0}},
        {Op::clear_local, {}, {1}},
        {Op::index_paren, Assembler().op(Op::load_local, {0}).op(Op::constant_one), {1, 0, 1}},
        {Op::index_beginning, x, {0, 1, 1}},
        {Op::index_end, x, {0, 1, 1}},
        {Op::index_matrixrow, x, {0, 1, 1}},
        {Op::index_matrixcol, x, {0, 1, 1}},
        {Op::read_chain_start, {}, {0}},
        {Op::assign_chain_start, {}, {1}},
        {Op::assign_chain_index,
         Assembler().op(Op::int16_real, {5}).op(Op::assign_chain_start, {0}).op(Op::constant_one),
         {1, 0}},
        {Op::nargin, {}, {0}},
        {Op::nargout, {}, {0}},
        {Op::jump, {}, {0}},
        {Op::jump_if_true, one, {0}},
        {Op::jump_if_false, one, {0}},
        {Op::no_jump, {}, {7}},
        {Op::case_test, Assembler().op(Op::constant_one).op(Op::constant_one), {0}},
        {Op::for_columns, one, {0}},
        {Op::for_range, range, {0}},
        {Op::range_loop_start, Assembler().op(Op::constant_one).op(Op::int16_real, {2}), {2}},
        {Op::range_loop_empty, range, {}},
        {Op::or_else, one, {0}},
        {Op::and_then, one, {0}},
        {Op::warning, Assembler().text8(Op::string8, "w"), {1}},
        {Op::lasterr, {}, {1}},
        {Op::lasterror, {}, {}},
        {Op::push_caught_error, {}, {}},
        {Op::set_catch, {}, {0, 0}},
        {Op::line_marker, {}, {5, 1}},
        {Op::assert_, one, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.opcode));
        const CodeWord instruction[4] = {opcode_word(c.opcode), 0, 0, 0};
        // Checks the case itself against the code format first. With a wrong number of operands
        // here, the run below would say nothing about the interpreter.
        ASSERT_EQ(static_cast<int32_t>(c.operands.size()), instruction_length(instruction) - 1);
        Assembler f = Assembler::function({"x", "y"}, {}, 0);
        // x gets the value 3 before the setup, because opcodes such as load_local, increment_local
        // and the index instructions need a defined local to work on.
        f.op(Op::int16_real, {3})
            .op(Op::store_local, {0})
            .repeat(c.setup, 1)
            .op(c.opcode, c.operands);
        // The probe directly follows the tested opcode. If that opcode read one word too few or
        // too many, execution would go on in the middle of an instruction and not at the probe.
        f.ext(probe, 0, 0).op(Op::thread_end);
        char name[16];
        // A name per opcode, such as t12 for opcode 12, keeps the defined functions apart. The
        // longest 32-bit number takes 11 characters, so with the t and the terminator 13 of the 16
        // bytes are enough.
        std::snprintf(name, sizeof name, "t%d", static_cast<int>(c.opcode));
        define(name, f);
        reached = 0;
        EXPECT_EQ(vm_call_by_name(ctx, name, 0, 0, 0, 0, 0), 0);
        // Exactly one run: 0 would mean that the probe was skipped, 2 that a jump went back over
        // it.
        EXPECT_EQ(reached, 1);
        unwind_frames(ctx, 0);
    }
}

}  // namespace
}  // namespace mervato

namespace mervato {
namespace {

// Runs one or a few opcodes of a shared handler from end to end, which shows that the variant
// number of the row really reaches the handler and selects the operation.
TEST_F(BuiltinOpcodeTest, OperatorAndOutputRowsCallTheirHandlers) {
    const double nan = std::nan("");
    // The inputs are chosen so that mistakes show: 5 - 2 gives 3 only with the operands in the
    // right order, and times on the same pair gives 10 through the same handler. Likewise not_ and
    // logical share a handler but answer false for 1 and true for 2.
    const std::vector<std::pair<Assembler, std::string>> cases = {
        {Assembler().op(Op::range_literal, {1, 3, 1}), "[1 2 3]"},
        {Assembler().op(Op::constant_one).op(Op::int16_real, {3}).op(Op::colon, {2}), "[1 2 3]"},
        {Assembler().op(Op::int16_real, {5}).op(Op::int16_real, {2}).op(Op::minus), "3"},
        {Assembler().op(Op::int16_real, {5}).op(Op::int16_real, {2}).op(Op::times), "10"},
        {Assembler().op(Op::int16_real, {2}).op(Op::uminus), "-2"},
        {Assembler().op(Op::int16_real, {2}).op(Op::int16_real, {2}).op(Op::eq), "logical(1)"},
        {Assembler().op(Op::int16_real, {2}).op(Op::int16_real, {3}).op(Op::lt), "logical(1)"},
        {Assembler().op(Op::constant_one).op(Op::not_), "logical(0)"},
        {Assembler().op(Op::int16_real, {2}).op(Op::logical), "logical(1)"},
        {Assembler().real(Op::double_real, nan).op(Op::isnan), "logical(1)"},
        {Assembler().op(Op::int16_real, {2}).op(Op::int16_real, {2}).op(Op::isequal, {2}),
         "logical(1)"},
        {Assembler().op(Op::constant_one).op(Op::constant_zero).op(Op::or_), "logical(1)"},
        {Assembler().op(Op::constant_one).op(Op::constant_one).op(Op::same), "logical(1)"},
        {Assembler().text8(Op::string8, "%d").op(Op::int16_real, {7}).op(Op::sprintf, {2}), "'7'"},
    };
    for (const auto& [code, result] : cases) {
        SCOPED_TRACE(result);
        ASSERT_EQ(run(Assembler().repeat(code, 1).op(Op::thread_end)), 0);
        // Comparing the whole stack and not just the top value also shows that the operands were
        // consumed and nothing else was left.
        EXPECT_EQ(top(values()), std::vector<std::string>{result});
        unwind_frames(ctx, 0);
    }
    // disp writes to descriptor 1.
    ASSERT_EQ(run(Assembler()
                      .op(Op::format, {0})
                      .op(Op::int16_real, {5})
                      .op(Op::disp, {1})
                      .op(Op::thread_end)),
              0);
    // The fixture collects output by descriptor number, so the padded text and its newline are
    // compared exactly; the format instruction before it sets the display format that this width
    // depends on.
    EXPECT_EQ(out[1], "     5\n");
    // disp consumes its argument and pushes no result.
    EXPECT_EQ(values(), 0);
}

}  // namespace
}  // namespace mervato
