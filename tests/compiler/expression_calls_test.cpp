// Calls in the expression compiler: count operands, result counts, named arguments, the order
// in which names resolve (locals, "+genericFun" hooks, user functions, extension rows, core
// built-ins, methods, declared rows), calls by name, and the small helpers of the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/support/expression_fixture.h"

namespace mervato::testing {
namespace {

using Lines = std::vector<std::string>;

std::string row_text(int32_t row) {
    return std::to_string(row);
}

// A hook answers 0 to claim a name and 1 to pass it on. The length is compared first, so memcmp
// reads no more than the three bytes that are there.
int claim_gen(EngineContext*, const char* name, intptr_t length, intptr_t, intptr_t, intptr_t,
              intptr_t, void*) {
    return length == 3 && std::memcmp(name, "gen", 3) == 0 ? 0 : 1;
}
// The tests compile calls to these rows and never run them, so only the limits in the rows matter.
int stub(EngineContext*, int, int, void*) {
    return 0;
}

// Positions 0 to 6 when installed in front of the error table.
const ExtensionEntry kRows[] = {
    {as_handler(claim_gen), nullptr, 0, "+genericFun", 0, 255, 0, 255},
    {as_handler(stub), nullptr, 0, "plus", 0, 1, 0, 1},  // passed over for two arguments
    {as_handler(stub), nullptr, 0, "plus", 0, 2, 0, 1},
    {as_handler(stub), nullptr, 1, "m", 0, 2, 0, 1},  // a method of type 1
    {as_handler(stub), nullptr, 0, "named", 0, 'A', 0, 1},
    {as_handler(stub), nullptr, 0, "noargs", 0, 0, 0, 1},
    {as_handler(stub), nullptr, 0, "sin", 1, 1, 1, 1},
    {}};
// The opcode of a row is 347 plus its position: kPlus2 is row 2, hence 349. A row inserted in
// kRows shifts all later constants, and they hold only while the table is installed in front of
// the others.
constexpr int kGen = 347, kPlus2 = 349, kMethod = 350, kNamed = 351, kNoargs = 352, kSin = 353;

class ExpressionCallsTest : public ::testing::Test {
  protected:
    // The order gives the slots: x is 0, a is 1 and b is 2, which is what the expected load_local
    // lines refer to.
    ExpressionCallsTest() { engine.locals({"x", "a", "b"}); }
    // Called only by the tests that need it, since the rows hide the core sin and plus and the
    // hook claims the name gen.
    void install() { ASSERT_EQ(install_extension_table(engine.ctx, kRows, true), 0); }
    ExpressionEngine engine;
};

TEST_F(ExpressionCallsTest, CoreCallsWithTheirCountOperands) {
    // The operands depend on the built-in. sin carries none, zeros carries its argument count, and
    // max carries arguments and results, where the empty [] counts as an argument: three
    // arguments, one result. An empty pair of parentheses after pi changes nothing.
    const std::pair<const char*, Lines> cases[] = {
        {"zeros(2)", {"int16_real 2", "zeros 1"}},
        {"pi", {"pi"}},
        {"pi()", {"pi"}},
        {"true", {"true 0"}},
        {"1+sin(x)", {"constant_one", "load_local 0", "sin", "plus"}},
        {"max(x,[],2)", {"load_local 0", "empty_matrix", "int16_real 2", "max 3 1"}},
        {"sort(x)+1", {"load_local 0", "sort 1 1", "constant_one", "plus"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(engine.lines(text), lines) << text;
    }
    EXPECT_EQ(engine.lines("size(x)", {.nargout = 2}), (Lines{"load_local 0", "size 1 2"}));
}

TEST_F(ExpressionCallsTest, ResultCounts) {
    const int32_t f = engine.user_row("f");
    struct Case {
        const char* text;
        int32_t nargout;
        bool display;
        std::string last;
    };
    // With no result asked for, display turns the 0 of sort and f into -1. size and lasterr still
    // give one result, and clc stays at 0 even with display. As soon as the call is an operand, as
    // in 1+sort(x), the outer operator is the last instruction and display no longer reaches the
    // call.
    const Case cases[] = {
        {"size(x)", 0, true, "size 1 1"},
        {"sort(x)", 0, true, "sort 1 -1"},
        {"sort(x)", 0, false, "sort 1 0"},
        {"sort(x)", 2, false, "sort 1 2"},
        {"1+sort(x)", 0, true, "plus"},
        {"lasterr", 0, false, "lasterr 1"},
        {"clc", 0, true, "clc 0"},
        {"f(x)", 0, true, "call_function " + row_text(f) + " 1 -1"},
        {"f(x)", 0, false, "call_function " + row_text(f) + " 1 0"},
        {"f", 0, true, "call_function " + row_text(f) + " 0 -1"},
        {"f()", 3, false, "call_function " + row_text(f) + " 0 3"},
        {"f(x)'", 0, true, "ctranspose"},
    };
    for (const Case& c : cases) {
        // Only the last instruction is compared, because that is where the requested count and the
        // display flag show.
        const Lines lines = engine.lines(c.text, {.nargout = c.nargout, .display = c.display});
        ASSERT_FALSE(lines.empty()) << c.text;
        EXPECT_EQ(lines.back(), c.last) << c.text << " " << c.nargout << " " << c.display;
    }
    // Index 2 follows constant_one and load_local 0. An operand has to give exactly one value,
    // whatever the statement around it asks for.
    EXPECT_EQ(engine.lines("1+sort(x)")[2], "sort 1 1");
    EXPECT_EQ(engine.lines("f(x)'")[1], "call_function " + row_text(f) + " 1 1");
    // A displayed call counts as one value for the caller, while the same call without display and
    // without requested results counts as none.
    EXPECT_EQ(engine.compile("f(x)", {.display = true}).value_count, 1);
    EXPECT_EQ(engine.compile("f(x)").value_count, 0);
}

TEST_F(ExpressionCallsTest, CountErrors) {
    EXPECT_EQ(engine.compile("sin(1,2)").error, err::incorrectNargin);
    EXPECT_EQ(engine.message(), "Wrong number of input arguments (2) for function 'sin'");
    // A bare function name is a call with no arguments, so it meets the same limits as a call with
    // parentheses.
    EXPECT_EQ(engine.compile("sin").error, err::incorrectNargin);
    EXPECT_EQ(engine.compile("pi(1)").error, err::incorrectNargin);
    EXPECT_EQ(engine.compile("sin(x)", {.nargout = 2}).error, err::incorrectNargout);
    EXPECT_EQ(engine.message(), "Wrong number of output arguments (2) for function 'sin'");
    // The addition asks disp for one value and disp gives none, hence the 1 in the message
    // although the statement itself asks for no result.
    EXPECT_EQ(engine.compile("1+disp(x)").error, err::incorrectNargout);
    EXPECT_EQ(engine.message(), "Wrong number of output arguments (1) for function 'disp'");
}

TEST_F(ExpressionCallsTest, NamedArguments) {
    const int32_t f = engine.user_row("f");
    ASSERT_EQ(engine.compile("disp(fd=2,x)").error, 0);
    // A named argument takes two places, its key and its value, so fd=2 and x together make a
    // count of 3. The pair stays in the order written and is not moved behind the positional
    // argument.
    EXPECT_EQ(engine.lines("disp(fd=2,x)"), (Lines{"named_key " + std::to_string(engine.id("fd")),
                                                   "int16_real 2", "load_local 0", "disp 3"}));
    EXPECT_EQ(engine.compile("sin(x=1)").error, err::namedArg);
    ASSERT_EQ(engine.compile("f(n=1)").error, 0);
    EXPECT_EQ(engine.lines("f(n=1)"),
              (Lines{"named_key " + std::to_string(engine.id("n")), "constant_one",
                     "call_function " + row_text(f) + " 2 0"}));
    // "==" compares; a named argument only starts an argument.
    EXPECT_EQ(engine.lines("f(x==1)"), (Lines{"load_local 0", "constant_one", "eq",
                                              "call_function " + row_text(f) + " 1 0"}));
    // After an operator or inside a matrix no argument can start, so the "=" there is a stray
    // token and does not give the named argument error.
    EXPECT_EQ(engine.compile("f(1+a=2)").error, err::unrecognizedToken);
    EXPECT_EQ(engine.compile("[a=1]").error, err::unrecognizedToken);

    install();
    const Lines named = engine.lines("named(k=1)");
    // The upper limit 'A' of this row is what admits named arguments.
    EXPECT_EQ(named, (Lines{"named_key " + std::to_string(engine.id("k")), "constant_one",
                            std::to_string(kNamed) + " named 2 0"}));
    // noargs has a plain numeric limit, so the key is refused as such, before the count of
    // arguments is complained about.
    EXPECT_EQ(engine.compile("noargs(k=1)").error, err::namedArg);
}

TEST_F(ExpressionCallsTest, OperatorsResolveToUserFunctionsThenExtensionsThenCore) {
    EXPECT_EQ(engine.lines("a+b"), (Lines{"load_local 1", "load_local 2", "plus"}));
    {
        // A second engine keeps the extension rows out of the first one, which is still needed
        // with core built-ins alone. Its locals are only a and b, so their slots are 0 and 1 here.
        ExpressionEngine other;
        other.locals({"a", "b"});
        ASSERT_EQ(install_extension_table(other.ctx, kRows, true), 0);
        // The first "plus" row admits one argument only.
        EXPECT_EQ(other.lines("a+b"),
                  (Lines{"load_local 0", "load_local 1", std::to_string(kPlus2) + " plus 2 1"}));
        // The unary sign looks up uplus, not plus. No row has that name, so the core instruction
        // is used even though one plus row would take a single argument.
        EXPECT_EQ(other.lines("+a"), (Lines{"load_local 0", "uplus"}));
    }
    // Added after the first check on purpose: the same text compiled to the core plus until this
    // row existed.
    const int32_t plus = engine.user_row("plus");
    EXPECT_EQ(engine.lines("a+b"),
              (Lines{"load_local 1", "load_local 2", "call_function " + row_text(plus) + " 2 1"}));
}

// Rows of one name with different limits: the call goes to the first row that takes it.
TEST_F(ExpressionCallsTest, CallsPickTheFirstRowOfTheNameWhoseLimitsFit) {
    // Installed in front, the rows get the opcodes 347 to 351 in this order. 348 is the method, so
    // it must not appear in any expected line.
    const ExtensionEntry twins[] = {
        {as_handler(stub), nullptr, 0, "twin", 1, 1, 1, 1},
        {as_handler(stub), nullptr, 1, "twin", 0, 3, 0, 1},  // a method: never taken here
        {as_handler(stub), nullptr, 0, "twin", 2, 'A', 0, 2},
        {as_handler(stub), nullptr, 0, "pair", 1, 1, 2, 2},
        {as_handler(stub), nullptr, 0, "pair", 1, 2, 0, 1},
        {}};
    ASSERT_EQ(install_extension_table(engine.ctx, twins, true), 0);
    const std::string tol = "named_key " + std::to_string(engine.id("tol"));
    struct Case {
        const char* text;
        int32_t nargout;
        Lines lines;
    };
    // twin(x) fits the first row, and the 0 results asked become its minimum of 1. With two
    // arguments that row is too small and the search goes on to 349. In twin(x,tol=1) the key and
    // value count separately, giving 3. pair(x) with no results asked skips 350, which gives at
    // least two, and takes 351; asking for two results leads back to 350.
    const Case cases[] = {
        {"twin(x)", 0, {"load_local 0", "347 twin 1 1"}},
        {"twin(x,a)", 0, {"load_local 0", "load_local 1", "349 twin 2 0"}},
        {"twin(x,a)", 2, {"load_local 0", "load_local 1", "349 twin 2 2"}},
        {"twin(x,tol=1)", 0, {"load_local 0", tol, "constant_one", "349 twin 3 0"}},
        {"twin(tol=1)", 0, {tol, "constant_one", "349 twin 2 0"}},
        {"pair(x)", 0, {"load_local 0", "351 pair 1 0"}},
        {"pair(x)", 2, {"load_local 0", "350 pair 1 2"}},
        {"pair(x,a)", 1, {"load_local 0", "load_local 1", "351 pair 2 1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.lines(c.text, {.nargout = c.nargout}), c.lines)
            << c.text << " " << c.nargout;
    }

    struct Refused {
        const char* text;
        int32_t nargout;
        int error;
        const char* message;
    };
    // The message depends on how far a row got. If no row takes the arguments, their number is
    // reported. If one does but cannot give the results, the results are reported: pair(x,a) fits
    // only 351, which gives at most one. The method would take twin with no arguments, but it is
    // not considered.
    const Refused refused[] = {
        {"twin", 0, err::incorrectNargin, "Wrong number of input arguments (0) for function 'twin'"},
        {"twin(x)", 2, err::incorrectNargout,
         "Wrong number of output arguments (2) for function 'twin'"},
        {"pair(x,a,b)", 0, err::incorrectNargin,
         "Wrong number of input arguments (3) for function 'pair'"},
        {"pair(x,a)", 2, err::incorrectNargout,
         "Wrong number of output arguments (2) for function 'pair'"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(engine.compile(r.text, {.nargout = r.nargout}).error, r.error) << r.text;
        EXPECT_EQ(engine.message(), r.message) << r.text;
    }
    // No row of the name accepts named arguments.
    EXPECT_EQ(engine.compile("pair(x,tol=1)").error, err::namedArg);
}

TEST_F(ExpressionCallsTest, GenericFunctionHooksClaimNames) {
    install();
    // The hook's row is called with the claimed name as its first argument, ahead of the written
    // ones. So gen has a count of 1 and gen(1) a count of 2.
    EXPECT_EQ(engine.lines("gen"),
              (Lines{"string8 'gen'", std::to_string(kGen) + " +genericFun 1 0"}));
    EXPECT_EQ(engine.lines("gen", {.display = true}),
              (Lines{"string8 'gen'", std::to_string(kGen) + " +genericFun 1 -1"}));
    EXPECT_EQ(engine.lines("gen(1)"),
              (Lines{"string8 'gen'", "constant_one", std::to_string(kGen) + " +genericFun 2 0"}));
    EXPECT_EQ(engine.lines("gen()"),
              (Lines{"string8 'gen'", std::to_string(kGen) + " +genericFun 1 0"}));
    // A local comes first.
    engine.locals({"gen"});
    EXPECT_EQ(engine.lines("gen"), (Lines{"load_local 0"}));
}

TEST_F(ExpressionCallsTest, NamesResolveInOrder) {
    install();
    // An extension row shadows the core built-in of its name.
    EXPECT_EQ(engine.lines("sin(x)"), (Lines{"load_local 0", std::to_string(kSin) + " sin 1 1"}));
    // A name held only by a method row: after the core built-ins.
    EXPECT_EQ(engine.lines("m(1)"), (Lines{"constant_one", std::to_string(kMethod) + " m 1 0"}));
    EXPECT_EQ(engine.lines("m(1)", {.display = true}),
              (Lines{"constant_one", std::to_string(kMethod) + " m 1 -1"}));
    // Counts that the method refuses fail as the call compiles.
    EXPECT_EQ(engine.compile("m(1,2,3)", {.declare_functions = true}).error, err::incorrectNargin);
    EXPECT_EQ(engine.compile("m(1)", {.nargout = 2}).error, err::incorrectNargout);
    // A user function visible from the library comes before extension rows.
    const int32_t m = engine.user_row("m");
    EXPECT_EQ(engine.lines("m(1)"),
              (Lines{"constant_one", "call_function " + row_text(m) + " 1 0"}));

    // Refused limits: the count error as the call compiles, even where a user function of
    // that name lies in a library not visible from here, or new rows could be declared.
    int32_t library = 0;
    ASSERT_EQ(get_library_id(engine.ctx, "other", 5, true, &library), 0);
    engine.user_row("noargs", library);
    // Confirms the setup: from library 0 the user function cannot be found, so the errors below
    // must come from the extension row.
    EXPECT_EQ(find_function(engine.ctx, "noargs", 6, nullptr, 0, 0, true, nullptr), -1);
    // Kept so that the check after the loop can show that neither attempt added a function row.
    const int32_t rows = engine.ctx->function_count;
    for (bool declare : {false, true}) {
        EXPECT_EQ(engine.compile("noargs(1)", {.declare_functions = declare}).error,
                  err::incorrectNargin);
        EXPECT_EQ(engine.message(), "Wrong number of input arguments (1) for function 'noargs'");
    }
    EXPECT_EQ(engine.ctx->function_count, rows);
    EXPECT_EQ(engine.lines("noargs"), (Lines{std::to_string(kNoargs) + " noargs 0 0"}));
}

TEST_F(ExpressionCallsTest, UnknownAndDeclaredNames) {
    EXPECT_EQ(engine.compile("q").error, err::unknownFun);
    EXPECT_EQ(engine.message(), "Unknown variable or function 'q'");
    EXPECT_EQ(engine.compile("q(1)+1").error, err::unknownFun);

    // Rows are appended, so the old count is also the index of the row that the next compilation
    // declares.
    const int32_t before = engine.ctx->function_count;
    const ExpressionResult r = engine.compile("q", {.declare_functions = true});
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(engine.ctx->function_count, before + 1);
    const FunctionTableEntry row = function_rows(engine.ctx)[before];
    // In a declared row, kind holds the id of the name and name_or_library the library. The block
    // of -1 marks it as having no code yet, so a call can be compiled before the function is
    // defined.
    EXPECT_EQ(row.kind, engine.id("q"));
    EXPECT_EQ(row.name_or_library, 0);
    EXPECT_EQ(row.block, -1);
    EXPECT_EQ(row.tag, 0);
    EXPECT_EQ(r.lines, (Lines{"call_function " + row_text(before) + " 0 0"}));
    // Known now, in library 0.
    EXPECT_EQ(engine.lines("q(x)"),
              (Lines{"load_local 0", "call_function " + row_text(before) + " 1 0"}));

    // A full table is not grown from inside a compilation.
    engine.ctx->function_capacity = engine.ctx->function_count;
    EXPECT_EQ(engine.compile("q2", {.declare_functions = true}).error, err::tooManyUserFun);
}

TEST_F(ExpressionCallsTest, UserRowsWithoutCodeAreMarkedForCompilation) {
    // The third argument is the block. Compiling a call turns a block of 0 into -1, while h below
    // keeps its 123, so existing code is not marked again.
    const int32_t g = engine.user_row("g", 0, 0);
    EXPECT_EQ(engine.lines("g"), (Lines{"call_function " + row_text(g) + " 0 0"}));
    EXPECT_EQ(function_rows(engine.ctx)[g].block, -1);
    const int32_t h = engine.user_row("h", 0, 123);
    EXPECT_EQ(engine.lines("h(1)").size(), 2u);
    EXPECT_EQ(function_rows(engine.ctx)[h].block, 123);
}

TEST_F(ExpressionCallsTest, FevalOfComputedValues) {
    const int32_t f = engine.user_row("f");
    // The inner call must give one value, the thing to be called, and so asks for 1 result. feval
    // counts that value too, hence 1 with empty parentheses.
    EXPECT_EQ(engine.lines("f(1)()"),
              (Lines{"constant_one", "call_function " + row_text(f) + " 1 1", "feval 1 0"}));
    // Indexing with parentheses yields one value, so a request for two results can only be met by
    // a call. The 2 inputs are x, as the function, and the 1.
    EXPECT_EQ(engine.lines("(x)(1)", {.nargout = 2}),
              (Lines{"load_local 0", "constant_one", "feval 2 2"}));
    // One result asked: the value is indexed.
    EXPECT_EQ(engine.lines("(x)(1)", {.nargout = 1}),
              (Lines{"load_local 0", "constant_one", "index_paren 1 0 1"}));
}

TEST_F(ExpressionCallsTest, FieldAccessInsideAnArgumentListCallsByName) {
    const int32_t f = engine.user_row("f");
    engine.user_row("g");
    ASSERT_EQ(engine.compile("g(f(1).a)").error, 0);
    const std::string a = std::to_string(engine.id("a"));
    // The name goes on top of the arguments; feval's [] leaves its first argument deepest.
    EXPECT_EQ(engine.lines("g(f(1).a)"),
              (Lines{"constant_one", "call_function " + row_text(f) + " 1 1", "field_by_name " + a,
                     "string8 'g'", "call_by_name 2 0"}));
    EXPECT_EQ(engine.lines("feval(f(1).a,2)"),
              (Lines{"constant_one", "call_function " + row_text(f) + " 1 1", "field_by_name " + a,
                     "int16_real 2", "empty_matrix", "call_by_name 3 0"}));
    // Under a subscript too: an index keyword inside the arguments counts the values above
    // the indexed object, and the name comes only after them.
    EXPECT_EQ(engine.lines("x(g(f(end).a))"),
              (Lines{"read_chain_start 0", "index_end 0 1 1",
                     "call_function " + row_text(f) + " 1 1", "field_by_name " + a,
                     "string8 'g'", "call_by_name 2 1", "read_chain_index 1 0 -1",
                     "read_chain_end"}));
    // A double literal among the arguments stays aligned (the buffer itself is).
    const ExpressionResult r = engine.compile("g(2.5,f(1).a)");
    ASSERT_EQ(r.error, 0);
    size_t at = 0;
    // Steps from instruction to instruction, because an operand word may also happen to be 15; a
    // plain search through the words could stop at the wrong place.
    while (at < r.words.size() && r.words[at] != 15)
        at += static_cast<size_t>(instruction_length(r.words.data() + at));
    ASSERT_LT(at, r.words.size());
    // The double starts in the word after its opcode and needs an index divisible by 4, which is 8
    // bytes. With the opcode at index 3, for example, the number fills words 4 to 7.
    EXPECT_EQ((at + 1) % 4, 0u);
}

TEST(ExpressionHelpers, FindLocalMatchesWholeIdentifiers) {
    char names[3 * kImageNameBytes] = {};
    std::memcpy(names, "ab", 2);
    std::memcpy(names + kImageNameBytes, "abc", 3);
    // Fills the last name to its full width, leaving no terminating zero, so a search that relied
    // on one would read past the table.
    std::memset(names + 2 * kImageNameBytes, 'z', kImageNameBytes);
    int32_t matched = 0;
    // The text runs on after the name. The search takes the whole identifier, so "ab" in slot 0
    // does not match the start of "abc", and matched reports the 3 characters used.
    EXPECT_EQ(find_local(names, 3, "abc+1", 5, &matched), 1);
    EXPECT_EQ(matched, 3);
    EXPECT_EQ(find_local(names, 3, "ab(1)", 5, &matched), 0);
    EXPECT_EQ(find_local(names, 3, "a", 1, &matched), -1);
    // With a count of 2 the third name is outside the search, although it would match.
    EXPECT_EQ(find_local(names, 2, std::string(32, 'z').c_str(), 32, &matched), -1);
    EXPECT_EQ(find_local(names, 3, std::string(32, 'z').c_str(), 32, &matched), 2);
    // The first 32 characters agree with the stored name, but the identifier is longer, and it
    // must not be cut down to fit.
    EXPECT_EQ(find_local(names, 3, std::string(33, 'z').c_str(), 33, &matched), -1);
}

TEST(ExpressionHelpers, CountSubscriptIndices) {
    // The text starts after the opening bracket, and only commas outside nested brackets and
    // quoted text separate indices. In x',2 the quote follows a name and is a transpose, so the
    // comma counts. The doubled quote in 'it''s,' does not end the text. An empty list still gives
    // 1.
    const std::pair<const char*, int32_t> cases[] = {
        {"1)", 1},          {"1,2)", 2},         {"f(1,2),3)", 2}, {"'a,b',2)", 2},  {"x',2)", 2},
        {"'it''s,',1}", 2}, {"[1,2],{3,4})", 2}, {")", 1},         {"'\\',',1)", 2},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(count_subscript_indices(text, static_cast<int32_t>(std::strlen(text))), count)
            << text;
    }
}

TEST(ExpressionHelpers, MayGiveSeveralValues) {
    // 347 is the opcode of the first extension row, whose result count is an operand and so may
    // exceed one.
    EXPECT_TRUE(may_give_several_values(347));
    EXPECT_TRUE(may_give_several_values(331));
    EXPECT_TRUE(may_give_several_values(73));    // size: results an operand
    EXPECT_TRUE(may_give_several_values(89));    // ind2sub
    EXPECT_FALSE(may_give_several_values(155));  // sin
    EXPECT_FALSE(may_give_several_values(333));  // no stack effect
    EXPECT_FALSE(may_give_several_values(13));
}

TEST(ExpressionHelpers, ConvertToCallByName) {
    ExpressionEngine engine;
    OperatorStackEntry stack[2] = {};
    int32_t core = -1;
    // Finds size by its name, so the test does not depend on the order of the built-in table.
    for (int32_t i = 0; i < kCoreBuiltinCount; ++i) {
        if (std::strcmp(core_builtin_table()[static_cast<size_t>(i)].name, "size") == 0) core = i;
    }
    stack[0] = OperatorStackEntry(2, EntryKind::user_call);
    stack[1] = OperatorStackEntry(2, EntryKind::core_call);
    stack[1].callee() = core;
    stack[1].arguments_at() = 7;
    stack[1].values_before() = 1;
    // The entry at the given depth minus one is converted, here stack[1]. Its callee changes
    // meaning, from an index in the built-in table to the id of the name, while the argument
    // position and the count of values before it must survive for the code that closes the call.
    ASSERT_EQ(convert_to_call_by_name(engine.ctx, stack, 2), 0);
    EXPECT_EQ(stack[1].kind, EntryKind::call_by_name);
    EXPECT_EQ(stack[1].callee(), engine.id("size"));
    EXPECT_EQ(stack[1].arguments_at(), 7);
    EXPECT_EQ(stack[1].values_before(), 1);
    EXPECT_EQ(stack[1].by_feval(), 0);
    // Row 0 (a name an anonymous function resolves later) stays a direct call.
    ASSERT_EQ(convert_to_call_by_name(engine.ctx, stack, 1), 0);
    EXPECT_EQ(stack[0].kind, EntryKind::user_call);
}

}  // namespace
}  // namespace mervato::testing
