// Jump threading: each rule over hand-made instruction streams, then compiled statements at
// level 2: nested branches threaded to the outer end, the jump to a function's return turned
// into the return, the endless loop left alone, the code length never changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/codegen_fixture.h"

namespace mervato {
namespace {

using testing::assemble;
using testing::CodegenEngine;
using testing::CodegenOptions;
using testing::words_text;
using Words = std::vector<CodeWord>;

TEST(JumpThreading, Rules) {
    const struct {
        const char* what;
        const char* in;
        const char* out;
    } cases[] = {
        {"jump to a jump", "jump 2; nop; nop; jump 1; nop; return_block",
         "jump 5; nop; nop; jump 1; nop; return_block"},
        {"conditional jump to a jump", "jump_if_false 0; jump 1; nop; return_block",
         "jump_if_false 3; jump 1; nop; return_block"},
        {"jump to nops", "jump_if_false 0; nop; nop; constant_one; return_block",
         "jump_if_false 2; nop; nop; constant_one; return_block"},
        {"jump to a never-taken jump", "case_test 0; no_jump 9; constant_one; return_block",
         "case_test 2; no_jump 9; constant_one; return_block"},
        {"jump to a marker and a jump",
         "for_range 0; line_marker -1 5; jump 1; constant_one; return_block",
         "for_range 6; line_marker -1 5; jump 1; constant_one; return_block"},
        {"marker before other code stays",
         "jump_if_false 0; line_marker -1 5; constant_one; return_block",
         "jump_if_false 0; line_marker -1 5; constant_one; return_block"},
        {"jump to a return", "jump 1; constant_one; return_function",
         "return_function; nop; constant_one; return_function"},
        {"jump to a jump to a return", "jump 1; constant_one; jump 0; return_function",
         "return_function; nop; constant_one; return_function; nop; return_function"},
        {"jump to itself", "jump -2; return_block", "jump -2; return_block"},
        {"cycle of jumps", "jump 0; jump -4; return_block", "jump -2; jump -4; return_block"},
        // The jump at 2 reaches itself through the nop and the jump at 5; the walk from the jump at
        // 0 meets the cycle before that and is left as it was.
        {"cycle through a nop", "jump_if_false 0; jump 0; nop; jump -5; return_block",
         "jump_if_false 0; jump -2; nop; jump -5; return_block"},
    };
    for (const auto& c : cases) {
        Words code = assemble(c.in);
        thread_jumps(code.data(), static_cast<int32_t>(code.size()), true);
        EXPECT_EQ(words_text(code), c.out) << c.what;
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
    // The inner branch's jump at 11 first lands on the outer jump at 17.
    EXPECT_EQ(words_text(one.code),
              "load_local 2; jump_if_false 15; load_local 3; jump_if_false 5; "
              "constant_one; store_local 0; jump 4; int16_real 2; store_local 0; "
              "jump 4; int16_real 3; store_local 0; return_block");
    EXPECT_EQ(words_text(two.code),
              "load_local 2; jump_if_false 15; load_local 3; jump_if_false 5; "
              "constant_one; store_local 0; jump 10; int16_real 2; store_local 0; "
              "jump 4; int16_real 3; store_local 0; return_block");
}

TEST(JumpThreading, CompiledCode) {
    CodegenEngine engine;
    CodegenOptions threaded;
    threaded.level = 2;
    // The if's jump lands on the while's never-taken jump and goes on into the loop.
    const auto r = engine.compile("if c, x = 1; end\nwhile true\n x = 2;\nend", threaded);
    ASSERT_EQ(r.error, 0) << engine.message();
    EXPECT_EQ(words_text(r.code),
              "load_local 1; jump_if_false 5; constant_one; store_local 0; no_jump 6; "
              "int16_real 2; store_local 0; jump -6; return_block");

    CodegenOptions function = threaded;
    function.mode = kModeUnnamedFunction;
    const auto f = engine.compile("function y = f(x)\nif x, y = 1; else, y = 2; end", function);
    ASSERT_EQ(f.error, 0) << engine.message();
    EXPECT_EQ(words_text(f.code),
              "load_local 1; jump_if_false 5; constant_one; store_local 0; return_function; nop; "
              "int16_real 2; store_local 0; return_function");
}

}  // namespace
}  // namespace mervato
