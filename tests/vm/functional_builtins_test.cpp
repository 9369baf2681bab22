// apply, map, cellfun, str2obj and split as compiled code calls them, with what a script
// cannot see: the retries of apply, the stacks and code position that a refused str2obj
// leaves, the flags of a nested run, and sections that make a row unsafe for str2obj.
#include <gtest/gtest.h>

#include <cstring>

#include "support/run_text.h"

namespace mervato {
namespace {

using testing::ProbeTable;

// Exercises the functional builtins both from script text, where names are found through rows
// installed from two probe tables, and by calling str2obj directly on a string pushed by hand. The
// direct calls allow stack tops, code position and engine flags to be compared around a single
// call. Each row carries the argument and result limits that the retries of apply run into, and
// the section a row lies in bears on whether str2obj accepts it.
ExtensionEntry row(const char* name, BuiltinHandler handler, int min_in, int max_in, int min_out,
                   int max_out, intptr_t user = 0) {
    ExtensionEntry e{};
    // The entry is zeroed and the copy stops one byte short, so even a name that is too long stays
    // terminated.
    std::strncpy(e.name, name, kExtensionNameBytes - 1);
    e.handler = as_handler(handler);
    e.user_data = reinterpret_cast<void*>(user);
    e.min_in = static_cast<uint8_t>(min_in);
    e.max_in = static_cast<uint8_t>(max_in);
    e.min_out = static_cast<uint8_t>(min_out);
    e.max_out = static_cast<uint8_t>(max_out);
    return e;
}

int answer_one(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    // The arguments go before the result is pushed, so the 1 takes their place whatever nargin
    // was.
    drop_below(ctx, 0, nargin);
    return push_real(ctx, 1);
}

class FunctionalBuiltinsTest : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        table.add_header("!VRK");
        table.add_row(row("str2obj", str2obj, 1, 1, 1, 255));
        table.add_row(row("split", split, 2, 2, 1, 1));
        table.add_row(row("apply", apply, 2, 3, 1, 1));
        // map and cellfun share one handler, which tells them apart by the variant in user_data;
        // 255 is the largest limit the uint8_t fields hold.
        table.add_row(row("map", map, 2, 255, 0, 255, kMapVariant));
        table.add_row(row("cellfun", map, 2, 255, 1, 1, kCellfunVariant));
        table.add_row(row("upto2", answer_one, 0, 2, 0, 1));
        table.add_header("@VRK");
        table.add_row(row("unsafeone", answer_one, 0, 0, 1, 1));
        install(table);
        bare.add_row(row("bareone", answer_one, 0, 0, 1, 1));
        install(bare);
        define_text("dbl", "function y = dbl(x)\ny = 2 * x;\n");
        define_text("sd", "function [s, d] = sd(a, b)\ns = a + b;\nd = a - b;\n");
    }
    ProbeTable table;
    ProbeTable bare;  // a table without headers: its rows lie under no section
};

TEST_F(FunctionalBuiltinsTest, ResultsAsTheScriptsSeeThem) {
    // A cell array is described as {...}, so those rows check that a cell came back and not what
    // it holds; cellfun gathers 2 and 4 into a numeric row.
    const struct {
        const char* text;
        const char* variable;
        const char* expected;
    } cases[] = {
        {"r = apply('sd', {5, 3});", "r", "{...}"},
        {"r = map('dbl', {1, 2, 3});", "r", "{...}"},
        {"r = cellfun('dbl', {1, 2});", "r", "[2 4]"},
        {"r = str2obj('[1 2]');", "r", "[1 2]"},
        {"r = split('a,b', ',');", "r", "{...}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(run_text(c.text), 0) << out[2];
        EXPECT_EQ(variable(c.variable), c.expected);
        unwind_frames(ctx, 0);
    }
}

TEST_F(FunctionalBuiltinsTest, ApplyRetriesWithFewerResultsDownToNone) {
    // upto2 takes at most two inputs: every count of results is refused.
    EXPECT_EQ(run_text("r = apply('upto2', {1, 2, 3});"), err::incorrectNargin);
    unwind_frames(ctx, 0);
    // Two inputs fit, and the row gives at most one result, so apply succeeds once it asks for no
    // more than that.
    ASSERT_EQ(run_text("r = apply('upto2', {1, 2});"), 0) << out[2];
    EXPECT_EQ(variable("r"), "{...}");
}

TEST_F(FunctionalBuiltinsTest, RefusedStr2objLeavesEverythingAsItWas) {
    for (const char* text : {"sin(1)", "eval('1')", "unsafeone()", "bareone()", "y"}) {
        SCOPED_TRACE(text);
        // y exists when its name is the text, so that refusal does not come from an undefined
        // variable.
        ASSERT_EQ(run_text("y = 2;"), 0);
        ASSERT_EQ(push_string(ctx, static_cast<int>(std::strlen(text)), text), 0);
        CodePosition before{};
        save_position(ctx, &before);
        const int32_t top = ctx->descriptor_top;
        const int32_t used = ctx->data_used;
        EXPECT_EQ(str2obj(ctx, 1, 1, nullptr), err::badArg);
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(ctx->data_used, used);
        CodePosition after{};
        save_position(ctx, &after);
        EXPECT_EQ(after.kind, before.kind);
        EXPECT_EQ(after.offset, before.offset);
        // A refusal leaves the text on the stack, for the caller to drop.
        drop_below(ctx, 0, 1);
    }
}

TEST_F(FunctionalBuiltinsTest, Str2objRunsNestedAndLeavesTheRunningFlag) {
    ctx->running = 1;
    ASSERT_EQ(push_string(ctx, 8, "1, 'x'  "), 0);
    const int32_t level = ctx->descriptor_top;
    ASSERT_EQ(str2obj(ctx, 1, 2, nullptr), 0) << message();
    // The text occupied one descriptor and two results replace it, hence one more than before.
    EXPECT_EQ(ctx->descriptor_top, level + kDescriptorWords);
    EXPECT_EQ(top(2), (std::vector<std::string>{"'x'", "1"}));
    EXPECT_EQ(ctx->running, 1);
    EXPECT_EQ(ctx->trusted_code, 0);
    ctx->running = 0;

    // Counts that differ: the compiled frame goes, the text stays.
    for (const auto& [asked, status] : {std::pair{1, err::tooFewArgout}, {3, err::tooManyArgout}}) {
        // The text yields two values: asking for 1 fails with tooFewArgout, asking for 3 with
        // tooManyArgout.
        ASSERT_EQ(push_string(ctx, 4, "1, 2"), 0);
        const int32_t before = ctx->descriptor_top;
        EXPECT_EQ(str2obj(ctx, 1, asked, nullptr), status);
        EXPECT_EQ(ctx->descriptor_top, before);
        drop_below(ctx, 0, 1);
    }
}

}  // namespace
}  // namespace mervato
