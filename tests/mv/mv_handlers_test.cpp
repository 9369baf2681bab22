// Handler declarations through the compile fixture: payloads word for word, the function-name
// form, outputs and their checks, the packed code, the value stack after every statement, and
// the errors of malformed declarations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/engine_table.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/engine_table_rows.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::compile_application;
using testing::CompileOutcome;
using testing::MVTestHost;

class Handlers : public ::testing::Test {
protected:
    CompileOutcome compile(const std::string& text) {
        text_ = text;
        return compile_application(host, text_);
    }
    // The header record takes 12 words, and the first statement's record follows it. The pointer
    // goes into the arena, so it has to be fetched again after each compile.
    const int32_t* first_record(const CompileOutcome& c) {
        return mv_record_words(host.ctx()) + c.header + 12;
    }
    // Starts from -1, so a lookup that writes no id returns a number that cannot pass for one. It
    // reads the table of the fixture's host; a test with a host of its own must do its own lookup.
    int32_t id_of(const char* name) {
        int32_t id = -1;
        name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment)),
                        name, 0, &id);
        return id;
    }
    // Moves the top value into the history as instance 0's value of the variable; 0 or the
    // first failing step's number.
    int store_top_as(const char* name) {
        EngineContext* lang = host.lang();
        auto* history =
            reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
        int32_t units = 0;
        void* data = nullptr;
        // The size has to come first, since the history reserves room by it. The value is then
        // packed straight into the slot the history returned, with no copy between.
        if (int e = get_packed_size(lang, 0, &units)) return e;
        if (int e = history_store_value(history, 0, 0, id_of(name), units, &data)) return e;
        if (int e = pack_value(lang, 0, data)) return e;
        // Dropped only once the value is packed, so a failing step returns with the value still on
        // the stack.
        drop_below(lang, 0, 1);
        return 0;
    }
    MVTestHost host{size_t{4} << 20};
    std::string text_;
};

TEST_F(Handlers, FunctionNameForm) {
    CompileOutcome out = compile("init_x");
    ASSERT_EQ(out.status, 0);
    // Kind 7, a length of 5 words, the name's id 5 and two zeros. The keyword is recognised though
    // no space parts it from the name.
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 5),
              (std::vector<int32_t>{7, 5, 5, 0, 0}));
    // The record's five words are the last ones used, so nothing was written after it.
    EXPECT_EQ(host.ctx()->record_words, out.header + 12 + 5);

    out = compile("terminate  f  % the function f\n");
    ASSERT_EQ(out.status, 0);
    // A name new to the table gets an id of 106 or more, unlike the 5 in the record above.
    EXPECT_GE(id_of("f"), 106);
    // The blanks around the name and the comment behind it leave no trace in the record.
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 5),
              (std::vector<int32_t>{10, 5, id_of("f"), 0, 0}));
}

TEST_F(Handlers, OutputsAndPackedCode) {
    const CompileOutcome out = compile("variables a b c\nmake (c, a) = deal(2, 3)");
    ASSERT_EQ(out.status, 0);
    const int32_t* r = first_record(out);
    EXPECT_EQ(r[0], 20);
    EXPECT_EQ(r[1], host.ctx()->record_words - (out.header + 12));
    // The handler part reads -3, the number of inputs, the number of outputs, then the output ids
    // in the order the statement lists them: c before a, although a was declared first.
    EXPECT_EQ(std::vector<int32_t>(r + 2, r + 7),
              (std::vector<int32_t>{-3, 0, 2, id_of("c"), id_of("a")}));

    // The code pushed back packs to the same words.
    const int32_t code_words = r[1] - 7;
    // Seven words stand before the code: kind, length, -3, two counts and two output ids. The rest
    // of the record is code.
    ASSERT_GT(code_words, 0);
    // Packed values are measured in units of 8 bytes, which are two record words each, so an odd
    // count would mean a cut or padded code.
    ASSERT_EQ(code_words % 2, 0);
    std::vector<uint64_t> packed(code_words / 2);
    // Copied into 64-bit storage first, because the code starts at a word offset and may not be
    // aligned to 8 bytes in the record.
    std::memcpy(packed.data(), r + 7, sizeof(int32_t) * code_words);
    EngineContext* lang = host.lang();
    ASSERT_EQ(push_packed(lang, packed.data()), 0);
    int32_t units = 0;
    ASSERT_EQ(get_packed_size(lang, 0, &units), 0);
    EXPECT_EQ(2 * units, code_words);
    std::vector<uint64_t> again(units);
    ASSERT_EQ(pack_value(lang, 0, again.data()), 0);
    EXPECT_EQ(again, packed);
    drop_below(lang, 0, 1);
}

TEST_F(Handlers, SingleOutputAndComparisons) {
    // A variable with a constant value compiles to an init record, kind 7, with the variable as
    // its single output.
    CompileOutcome out = compile("variable v = 3");
    ASSERT_EQ(out.status, 0);
    const int32_t v = id_of("v");
    // The length is taken from the record itself, so the comparison covers the other five words
    // and does not depend on the size of the code.
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 6),
              (std::vector<int32_t>{7, first_record(out)[1], -3, 0, 1, v}));

    // "v == 1" is an expression without outputs, not an output v.
    out = compile("variable v\ninit v == 1");
    ASSERT_EQ(out.status, 0);
    // Word 4 is the number of outputs.
    EXPECT_EQ(first_record(out)[4], 0);
}

TEST_F(Handlers, AcceptedOutputs) {
    // Outputs may stand in round or square brackets. With _implicit, q needs no declaration, and
    // the standard names here are ones their handlers may set; the same q without _implicit gives
    // 10010 in the Errors test.
    for (const char* text : {"variable _implicit\ninit (q) = 1", "init (_title) = 'x'",
                             "idle (_idlerate) = 1", "idle [_idleamount] = 1",
                             "variable a; restore [a] = 1", "init (_pl, _help) = deal(1, 2)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compile(text).status, 0);
    }
    // Compiled again because the loop left the host with its last text, which has no q. The output
    // must also have entered q in the history of instance 0.
    ASSERT_EQ(compile("variable _implicit\ninit (q) = 1").status, 0);
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    EXPECT_TRUE(history_has_variable(history, 0, id_of("q")));
}

TEST_F(Handlers, Errors) {
    struct Case {
        std::string text;
        int result;
    };
    // An undeclared output gives 10010, and a standard name this handler may not set gives 10012:
    // _msg is refused for idle and input though mouseup takes it. A surplus ")" and an unclosed
    // "[" both end in 10013. Second input, output and idle handlers give 10046, while init may be
    // repeated.
    const Case cases[] = {
        {"init", 10026},
        {"init   ", 10026},
        {"variables a b\ninit (a b", 10028},
        {"variables a b\ninit (a, b] = 1", 10031},
        {"variables a b\ninit (a b)", 10033},
        {"variables a b\ninit (a 3) = 1", 10030},
        {"init (q) = 1", 10010},
        {"init q = 1", 10010},
        {"init (_x) = 1", 10012},
        {"idle (_msg) = 1", 10012},
        {"variable v\ninit (v) = 1)", 10013},
        {"variable v\ninit (v) = [1 2", 10013},
        {"input (_msg) = 1", 10012},
        {"input f\ninput g", 10046},
        {"output f\noutput g", 10046},
        {"idle f\nidle g", 10046},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compile(c.text).status, c.result);
    }
}

TEST_F(Handlers, ValueStackKeepsItsDepth) {
    EngineContext* lang = host.lang();
    // Mixes texts that compile with texts that break off inside an expression, where values may
    // already have been pushed.
    for (const char* text : {"variable v = 3", "init (v) = 2 + 3", "variable v\ninit (v) = ]",
                             "variable v\ninit (v) = 1 +", "variable v\ninit (v) = 1)",
                             "init_x", "variable v\ninit (v) = deal(1, 2)"}) {
        SCOPED_TRACE(text);
        const int32_t depth = lang->descriptor_top;
        // The status is ignored on purpose, as the depth must come back after a failure as well as
        // after a success.
        compile(text);
        // The compile may have moved the arena, so the language engine's address is read again.
        // The depth is a number and not a pointer, so it can be compared across such a move.
        lang = host.lang();
        EXPECT_EQ(lang->descriptor_top, depth);
    }
}

TEST_F(Handlers, ManyHandlersChainTheirRecords) {
    // Starts from the smallest block, so that the chain is checked on a host with little room for
    // records to begin with.
    MVTestHost small{kMinimumMVBlock, size_t{8} << 20};
    std::string text = "variable v\n";
    for (int i = 0; i < 200; ++i) text += "init (v) = " + std::to_string(i) + " + 1\n";
    const CompileOutcome out = compile_application(small, text);
    ASSERT_EQ(out.status, 0);
    // Every record chains to the next within the used words.
    const int32_t* w = mv_record_words(small.ctx());
    int32_t count = 0;
    int32_t i = out.header + 12;
    for (; i < small.ctx()->record_words; i += w[i + 1], ++count) {
        ASSERT_EQ(w[i], 7);
        // Besides checking the record, the lower bound guarantees that the walk moves forward.
        ASSERT_GE(w[i + 1], 7);
    }
    // Landing exactly on the end rules out both a gap between records and a length that runs past
    // the used words.
    EXPECT_EQ(i, small.ctx()->record_words);
    EXPECT_EQ(count, 200);
}

// The expression's reads of application variables become the payload's inputs: once each, in
// reading order, after the outputs; reads of standard names add none.
TEST_F(Handlers, InputListsHoldTheVariablesTheExpressionReads) {
    CompileOutcome out = compile("variables a b c\nmake (c) = a + a*b");
    ASSERT_EQ(out.status, 0);
    // Although a is read twice, the input count is 2. After -3 come 2 inputs and 1 output, then c,
    // and then a and b.
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 8),
              (std::vector<int32_t>{20, first_record(out)[1], -3, 2, 1, id_of("c"), id_of("a"),
                                    id_of("b")}));

    // Indexed reads count their variable once, the names in the indices too.
    out = compile("variables a b c\nmake (c) = a(2) + b(1, a) - a(1)");
    ASSERT_EQ(out.status, 0);
    // Here a is read with an index, as an index of b and with an index again, and the first eight
    // words are the same as for a + a*b.
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 8),
              (std::vector<int32_t>{20, first_record(out)[1], -3, 2, 1, id_of("c"), id_of("a"),
                                    id_of("b")}));

    // The two declarations differ in their kind of record: 3 reads no variable and gives an init
    // (7), while v + 1 reads v and gives a make (20).
    out = compile("variable v = 3\nvariable w = v + 1");
    ASSERT_EQ(out.status, 0);
    const int32_t* init = first_record(out);
    EXPECT_EQ(std::vector<int32_t>(init, init + 6),
              (std::vector<int32_t>{7, init[1], -3, 0, 1, id_of("v")}));
    // Adding the first record's length leads to the second.
    const int32_t* make = init + init[1];
    EXPECT_EQ(std::vector<int32_t>(make, make + 7),
              (std::vector<int32_t>{20, make[1], -3, 1, 1, id_of("w"), id_of("v")}));

    out = compile("figure \"F\"\nmouseup (_msg) = _x1");
    ASSERT_EQ(out.status, 0);
    // The figure statement has a record of its own, which is stepped over to reach the mouseup.
    const int32_t* up = first_record(out) + first_record(out)[1];
    // For a mouse handler the object id, here -1 for none, stands before the -3. The zero after it
    // is the input count: _x1 is a standard name and is not listed.
    EXPECT_EQ(std::vector<int32_t>(up, up + 5), (std::vector<int32_t>{33, up[1], -1, -3, 0}));
}

// Inputs that do not fit grow the segment like any other record word.
TEST_F(Handlers, InputsGrowTheRecordSegment) {
    MVTestHost small{kMinimumMVBlock, size_t{8} << 20};
    std::string text = "variables a b\n";
    for (int i = 0; i < 200; ++i) text += "make (b) = a + " + std::to_string(i) + "\n";
    const CompileOutcome out = compile_application(small, text);
    ASSERT_EQ(out.status, 0);
    int32_t a = 0;
    // Looked up in the small host's own table, because id_of reads the fixture's host, which did
    // not compile this text.
    ASSERT_EQ(name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(small.ctx(), kNameSegment)),
                              "a", 0, &a),
              0);
    const int32_t* w = mv_record_words(small.ctx());
    int32_t count = 0;
    int32_t i = out.header + 12;
    for (; i < small.ctx()->record_words; i += w[i + 1], ++count) {
        // The output id is compared with itself, so this checks the marker, the two counts and the
        // input a in word 6. An input lost or misplaced during a growth would show here, with the
        // record's number.
        ASSERT_EQ(std::vector<int32_t>(w + i + 2, w + i + 7),
                  (std::vector<int32_t>{-3, 1, 1, w[i + 5], a}))
            << count;
    }
    EXPECT_EQ(i, small.ctx()->record_words);
    EXPECT_EQ(count, 200);
}

// At run time the hook takes the name from its argument, removes it and pushes the variable's
// value from the history ([] without one); other names and other code are not its own.
TEST_F(Handlers, GenericNameHookPushesTheVariable) {
    // Both are declared, but only v gets a value below, so u stands for a variable without one.
    ASSERT_EQ(compile("variables v u").status, 0);
    MVEngineContext* ctx = host.ctx();
    EngineContext* lang = host.lang();
    ASSERT_EQ(push_real(lang, 3), 0);
    ASSERT_EQ(store_top_as("v"), 0);

    const ExtensionEntry* row = testing::first_row("+genericFun");
    ASSERT_NE(row, nullptr);
    const auto hook = handler_as<GenericFunHandler>(*row);
    // The hook answers only for code of the application's own library, so the matching id has to
    // be passed along.
    const int32_t library = instance_library_id(ctx, 0);
    struct Case {
        const char* name;
        int32_t instance;
        intptr_t library;
        int result;
        int32_t rows;  // of the value pushed, -1 for 3
    };
    // The value 3 for v and an empty matrix for u are the two successes. A standard name, an
    // unknown name and a foreign library all give 10010, and instance 9 gives 400.
    const Case cases[] = {
        {"v", 0, library, 0, -1},
        {"u", 0, library, 0, 0},
        {"_title", 0, library, 10010, 0},
        {"nosuch", 0, library, 10010, 0},
        {"v", 0, library + 7, 10010, 0},
        {"v", 9, library, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook gets the instance through the call data passed as its last argument.
        ctx->call.instance = c.instance;
        const int32_t depth = lang->descriptor_top;
        ASSERT_EQ(push_string(lang, static_cast<int>(std::strlen(c.name)), c.name), 0);
        const int32_t with_argument = lang->descriptor_top;
        ASSERT_EQ(hook(lang, nullptr, 0, c.library, 1, 1, 1, &ctx->call), c.result);
        if (c.result != 0) {
            // After a failure the name is still on the stack, so the test removes it to bring back
            // the depth from before the push.
            drop_below(lang, 0, 1);
            EXPECT_EQ(lang->descriptor_top, depth);
            continue;
        }
        ASSERT_EQ(lang->descriptor_top, with_argument);  // the name gave way to the value
        double x = 0;
        if (c.rows < 0) {
            ASSERT_EQ(get_real_scalar(lang, 0, &x), 0);
            EXPECT_EQ(x, 3);
        } else {
            int32_t rows = -1;
            int32_t cols = -1;
            double* re = nullptr;
            double* im = nullptr;
            ASSERT_EQ(get_matrix(lang, 0, &rows, &cols, &re, &im), 0);
            // Any empty shape passes, as long as rows times columns is zero.
            EXPECT_EQ(rows * cols, 0);
        }
        drop_below(lang, 0, 1);
    }
    // The last case left instance 9 in the shared call data.
    ctx->call.instance = 0;
}

// Read as v(i, ...), the hook indexes the variable's value with the arguments after the name
// and leaves the one result where the name was.
TEST_F(Handlers, GenericNameHookIndexesTheVariable) {
    ASSERT_EQ(compile("variables v").status, 0);
    MVEngineContext* ctx = host.ctx();
    EngineContext* lang = host.lang();
    double* re = nullptr;
    ASSERT_EQ(push_matrix(lang, 2, 3, &re, nullptr), 0);
    // Elements are stored row by row, so re[k] is the element with linear index k + 1.
    for (int k = 0; k < 6; ++k) re[k] = 10 * (k + 1);  // [10 20 30; 40 50 60]
    ASSERT_EQ(store_top_as("v"), 0);

    const auto hook = handler_as<GenericFunHandler>(*testing::first_row("+genericFun"));
    const int32_t library = instance_library_id(ctx, 0);
    struct Case {
        std::vector<double> indices;
        double value;
    };
    // A single index counts along the rows: 2 gives 20 and not the 40 below the first element.
    // With two, (2, 2) is element 1 * 3 + 2 = 5, which is 50.
    const Case cases[] = {{{2}, 20}, {{6}, 60}, {{1, 3}, 30}, {{2, 2}, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Pushed and dropped just to measure the depth with one value more, which is what must
        // remain after the call.
        ASSERT_EQ(push_real(lang, 0), 0);
        const int32_t with_one_value = lang->descriptor_top;
        drop_below(lang, 0, 1);
        ASSERT_EQ(push_string(lang, 1, "v"), 0);
        for (double i : c.indices) ASSERT_EQ(push_real(lang, i), 0);
        // The name counts as an argument too, so the indices (1, 3) make 3.
        const auto nargin = static_cast<intptr_t>(c.indices.size() + 1);
        ASSERT_EQ(hook(lang, nullptr, 0, library, 1, nargin, 1, &ctx->call), 0);
        ASSERT_EQ(lang->descriptor_top, with_one_value);  // the name and indices gave way
        double x = 0;
        ASSERT_EQ(get_real_scalar(lang, 0, &x), 0);
        EXPECT_EQ(x, c.value);
        drop_below(lang, 0, 1);
    }
    // An index past the end is the indexing error.
    ASSERT_EQ(push_string(lang, 1, "v"), 0);
    // The matrix has six elements, so 7 is the first index past the end. The exact code is left
    // open, and nothing is dropped afterwards because the test ends here.
    ASSERT_EQ(push_real(lang, 7), 0);
    EXPECT_NE(hook(lang, nullptr, 0, library, 1, 2, 1, &ctx->call), 0);
}

}  // namespace
}  // namespace mervato
