// Handler declarations through the compile fixture: payloads word for word, the function-name
// form, outputs and their checks, the packed code, the value stack after every statement, and
// the errors of malformed declarations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/value_stack.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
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
    const int32_t* first_record(const CompileOutcome& c) {
        return mv_record_words(host.ctx()) + c.header + 12;
    }
    int32_t id_of(const char* name) {
        int32_t id = -1;
        name_table_find(reinterpret_cast<MVNameTable*>(mv_segment(host.ctx(), kNameSegment)),
                        name, 0, &id);
        return id;
    }
    MVTestHost host{size_t{4} << 20};
    std::string text_;
};

TEST_F(Handlers, FunctionNameForm) {
    CompileOutcome out = compile("init_x");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 5),
              (std::vector<int32_t>{7, 5, 5, 0, 0}));
    EXPECT_EQ(host.ctx()->record_words, out.header + 12 + 5);

    out = compile("terminate  f  % the function f\n");
    ASSERT_EQ(out.status, 0);
    EXPECT_GE(id_of("f"), 106);
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 5),
              (std::vector<int32_t>{10, 5, id_of("f"), 0, 0}));
}

TEST_F(Handlers, OutputsAndPackedCode) {
    const CompileOutcome out = compile("variables a b c\nmake (c, a) = deal(2, 3)");
    ASSERT_EQ(out.status, 0);
    const int32_t* r = first_record(out);
    EXPECT_EQ(r[0], 20);
    EXPECT_EQ(r[1], host.ctx()->record_words - (out.header + 12));
    EXPECT_EQ(std::vector<int32_t>(r + 2, r + 7),
              (std::vector<int32_t>{-3, 0, 2, id_of("c"), id_of("a")}));

    // The code pushed back packs to the same words.
    const int32_t code_words = r[1] - 7;
    ASSERT_GT(code_words, 0);
    ASSERT_EQ(code_words % 2, 0);
    std::vector<uint64_t> packed(code_words / 2);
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
    CompileOutcome out = compile("variable v = 3");
    ASSERT_EQ(out.status, 0);
    const int32_t v = id_of("v");
    EXPECT_EQ(std::vector<int32_t>(first_record(out), first_record(out) + 6),
              (std::vector<int32_t>{7, first_record(out)[1], -3, 0, 1, v}));

    // "v == 1" is an expression without outputs, not an output v.
    out = compile("variable v\ninit v == 1");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(first_record(out)[4], 0);
}

TEST_F(Handlers, AcceptedOutputs) {
    for (const char* text : {"variable _implicit\ninit (q) = 1", "init (_title) = 'x'",
                             "idle (_idlerate) = 1", "idle [_idleamount] = 1",
                             "variable a; restore [a] = 1", "init (_pl, _help) = deal(1, 2)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compile(text).status, 0);
    }
    ASSERT_EQ(compile("variable _implicit\ninit (q) = 1").status, 0);
    auto* history = reinterpret_cast<VariableHistory*>(mv_segment(host.ctx(), kHistorySegment));
    EXPECT_TRUE(history_has_variable(history, 0, id_of("q")));
}

TEST_F(Handlers, Errors) {
    struct Case {
        std::string text;
        int result;
    };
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
    for (const char* text : {"variable v = 3", "init (v) = 2 + 3", "variable v\ninit (v) = ]",
                             "variable v\ninit (v) = 1 +", "variable v\ninit (v) = 1)",
                             "init_x", "variable v\ninit (v) = deal(1, 2)"}) {
        SCOPED_TRACE(text);
        const int32_t depth = lang->descriptor_top;
        compile(text);
        lang = host.lang();
        EXPECT_EQ(lang->descriptor_top, depth);
    }
}

TEST_F(Handlers, CodeGrowsTheRecordSegment) {
    MVTestHost small{kMinimumMVBlock, size_t{8} << 20};
    std::string text = "variable v\n";
    for (int i = 0; i < 200; ++i) text += "init (v) = " + std::to_string(i) + " + 1\n";
    const int32_t before = small.ctx()->segment_size[kRecordSegment];
    const CompileOutcome out = compile_application(small, text);
    ASSERT_EQ(out.status, 0);
    EXPECT_GT(small.ctx()->segment_size[kRecordSegment], before);
    // Every record chains to the next within the used words.
    const int32_t* w = mv_record_words(small.ctx());
    int32_t count = 0;
    int32_t i = out.header + 12;
    for (; i < small.ctx()->record_words; i += w[i + 1], ++count) {
        ASSERT_EQ(w[i], 7);
        ASSERT_GE(w[i + 1], 7);
    }
    EXPECT_EQ(i, small.ctx()->record_words);
    EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace mervato
