// Jump threading: each rule over hand-made instruction streams, then compiled statements at
// level 2: nested branches threaded to the outer end, the jump to a function's return turned
// into the return, the endless loop left alone, the code length never changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/codegen_fixture.h"

namespace mervato {
namespace {

using testing::CodegenEngine;
using testing::CodegenOptions;
using testing::words_text;
using Words = std::vector<CodeWord>;

TEST(JumpThreading, Rules) {
    const struct {
        const char* what;
        Words in;
        Words out;
    } cases[] = {
        {"jump to a jump", {320, 2, 0, 0, 320, 1, 0, 335}, {320, 5, 0, 0, 320, 1, 0, 335}},
        {"conditional jump to a jump", {322, 0, 320, 1, 0, 335}, {322, 3, 320, 1, 0, 335}},
        {"jump to nops", {322, 0, 0, 0, 2, 335}, {322, 2, 0, 0, 2, 335}},
        {"jump to a never-taken jump", {324, 0, 323, 9, 2, 335}, {324, 2, 323, 9, 2, 335}},
        {"jump to a marker and a jump",
         {326, 0, 343, -1, 5, 320, 1, 2, 335},
         {326, 6, 343, -1, 5, 320, 1, 2, 335}},
        {"marker before other code stays",
         {322, 0, 343, -1, 5, 2, 335},
         {322, 0, 343, -1, 5, 2, 335}},
        {"jump to a return", {320, 1, 2, 334}, {334, 0, 2, 334}},
        {"jump to a jump to a return", {320, 1, 2, 320, 0, 334}, {334, 0, 2, 334, 0, 334}},
        {"jump to itself", {320, -2, 335}, {320, -2, 335}},
        {"cycle of jumps", {320, 0, 320, -4, 335}, {320, -2, 320, -4, 335}},
        // The jump at 2 reaches itself through the nop and the jump at 5; the walk from the jump at
        // 0 meets the cycle before that and is left as it was.
        {"cycle through a nop",
         {322, 0, 320, 0, 0, 320, -5, 335},
         {322, 0, 320, -2, 0, 320, -5, 335}},
    };
    for (const auto& c : cases) {
        Words code = c.in;
        thread_jumps(code.data(), static_cast<int32_t>(code.size()), true);
        EXPECT_EQ(words_text(code), words_text(c.out)) << c.what;
    }
}

TEST(JumpThreading, NestedBranchesGoStraightToTheOuterEnd) {
    CodegenEngine engine;
    const char text[] = "if a\n if b\n x = 1;\n else\n x = 2;\n end\nelse\n x = 3;\nend";
    CodegenOptions plain;
    CodegenOptions threaded;
    threaded.level = 2;
    const auto one = engine.compile(text, plain);
    const auto two = engine.compile(text, threaded);
    ASSERT_EQ(one.error, 0) << engine.message();
    ASSERT_EQ(two.error, 0) << engine.message();
    const CodeWord a = engine.local("a");
    const CodeWord b = engine.local("b");
    const CodeWord x = engine.local("x");
    // The inner branch's jump at 11 first lands on the outer jump at 17.
    EXPECT_EQ(words_text(one.code), words_text({92, a,  322, 15, 92, b,   322, 5,  2, 94, x, 320,
                                                4,  13, 2,   94, x,  320, 4,   13, 3, 94, x, 335}));
    EXPECT_EQ(words_text(two.code), words_text({92, a,  322, 15, 92, b,   322, 5,  2, 94, x, 320,
                                                10, 13, 2,   94, x,  320, 4,   13, 3, 94, x, 335}));
}

TEST(JumpThreading, CompiledCode) {
    CodegenEngine engine;
    CodegenOptions threaded;
    threaded.level = 2;
    const CodeWord x = engine.local("x");
    const CodeWord c = engine.local("c");
    // The if's jump lands on the while's never-taken jump and goes on into the loop.
    const auto r = engine.compile("if c, x = 1; end\nwhile true\n x = 2;\nend", threaded);
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(words_text(r.code),
              words_text({92, c, 322, 5, 2, 94, x, 323, 6, 13, 2, 94, x, 320, -6, 335}));

    CodegenOptions function = threaded;
    function.mode = kModeUnnamedFunction;
    const auto f = engine.compile("function y = f(x)\nif x, y = 1; else, y = 2; end", function);
    ASSERT_EQ(f.error, 0) << engine.message();
    EXPECT_EQ(words_text(f.code), words_text({92, 1, 322, 5, 2, 94, 0, 334, 0, 13, 2, 94, 0, 334}));
}

}  // namespace
}  // namespace mervato
