// Constant folding at optimisation level 4: constant sequences become literals computed as at
// run time, integer conversions saturate, and code with jumps keeps its length, its alignment
// and the instruction every jump lands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The instructions without nop fillers.
Words without_nops(const Words& code) {
    Words out;
    for (size_t p = 0; p < code.size();) {
        const auto n = static_cast<size_t>(instruction_length(code.data() + p));
        if (code[p] != 0) out.insert(out.end(), code.begin() + p, code.begin() + p + n);
        p += n;
    }
    return out;
}

// A double literal as the disassembler prints it: every digit that tells the double apart.
std::string double_literal(double x) {
    char text[48];
    std::snprintf(text, sizeof text, "double_real %.17g", x);
    return text;
}

CodegenOptions value_at(int32_t level) {
    CodegenOptions o;
    o.nargout = 1;
    o.level = level;
    return o;
}

TEST(ConstantFolding, FoldedExpressions) {
    CodegenEngine engine;
    engine.locals({"x", "c", "a"});
    const struct {
        const char* text;
        std::string code;  // without the closing return_block
    } cases[] = {
        {"-1", "int16_real -1"},
        {"-(-2)", "int16_real 2"},
        {"abs(-3)", "int16_real 3"},
        {"sqrt(-1)", "i"},
        {"2*i", "int16_imaginary 2"},
        {"-3i", "int16_imaginary -3"},
        {"sin(0.5)", double_literal(std::sin(0.5))},
        {"exp(1.5)", double_literal(std::exp(1.5))},
        {"-atan(2.5)", double_literal(-std::atan(2.5))},
        {"imag(2.5)", "constant_zero"},
        {"sign(-2.5)", "int16_real -1"},
        {"sign(2.5)", "constant_one"},
        {"-2.5", double_literal(-2.5)},
        {"sqrt(2.5)", double_literal(2.5) + "; sqrt"},
        {"log(2.5)", double_literal(2.5) + "; log"},
        {"int16(1)", "int16_class_literal 1"},
        {"int8(0)", "int8_literal 0"},
        {"int8(200)", "int8_literal 127"},
        {"int8(-200)", "int8_literal -128"},
        {"uint8(300)", "uint8_literal 255"},
        {"uint8(-5)", "uint8_literal 0"},
        {"uint16(-1)", "uint16_literal 0"},
        {"uint32(7)", "uint32_short 7"},
        {"--1", "int16_real 1"},
    };
    for (const auto& c : cases) {
        const auto r = engine.compile(c.text, value_at(4));
        ASSERT_EQ(r.error, 0) << c.text << ": " << engine.message();
        EXPECT_EQ(words_text(without_nops(r.code)), c.code + "; return_block") << c.text;
    }
    // Below level 4 nothing is folded.
    EXPECT_EQ(words_text(engine.compile("-1", value_at(3)).code),
              "constant_one; uminus; return_block");
}

TEST(ConstantFolding, FoldingAfterAJumpKeepsTheLength) {
    CodegenEngine engine;
    const auto plain = engine.compile("c?-1:2", value_at(1));
    const auto folded = engine.compile("c?-1:2", value_at(4));
    ASSERT_EQ(plain.error, 0) << engine.message();
    ASSERT_EQ(folded.error, 0) << engine.message();
    ASSERT_EQ(plain.code.size(), folded.code.size());
    // "load_local 1; jump_if_false j" (four words), then the first branch.
    EXPECT_EQ(words_text(Words(plain.code.begin() + 4, plain.code.begin() + 6)),
              "constant_one; uminus");
    EXPECT_EQ(words_text(Words(folded.code.begin() + 4, folded.code.begin() + 6)), "int16_real -1");

    // After the jump a rewrite leaves nops, which later rewrites step over: ---x is one minus.
    const auto minus = engine.compile("c?---x:2", value_at(4));
    ASSERT_EQ(minus.error, 0) << engine.message();
    EXPECT_EQ(words_text(without_nops(minus.code)),
              "load_local 1; jump_if_false 7; load_local 0; uminus; jump 2; int16_real 2; "
              "return_block");

    // The minus after the conditional applies to both branches: a jump lands on it, so it is
    // not folded into the second branch's literal.
    const auto negated = engine.compile("-(c?2:3)", value_at(4));
    ASSERT_EQ(negated.error, 0) << engine.message();
    EXPECT_EQ(negated.code[negated.code.size() - 2], opcode_word(Opcode::uminus))
        << words_text(negated.code);
}

bool is_jump(CodeWord op) {
    return op == opcode_word(Opcode::jump) || op == opcode_word(Opcode::jump_if_false) ||
           op == opcode_word(Opcode::or_else) || op == opcode_word(Opcode::and_then);
}

// For each jump in order: how many jumps lie before its target, and the first instruction at
// the target that is not a nop. Folding may rewrite that instruction but never moves a target
// across a jump.
std::vector<int> jump_landings(const Words& code) {
    std::vector<size_t> starts;
    for (size_t p = 0; p < code.size(); p += static_cast<size_t>(instruction_length(&code[p])))
        starts.push_back(p);
    std::vector<int> out;
    for (const size_t p : starts) {
        if (!is_jump(code[p])) continue;
        const size_t target = p + 2 + static_cast<size_t>(code[p + 1]);
        bool boundary = false;
        int before = 0;
        for (const size_t q : starts) {
            if (q == target) boundary = true;
            if (q < target && is_jump(code[q])) ++before;
        }
        out.push_back(boundary ? before : -1);
    }
    return out;
}

TEST(ConstantFolding, CodeWithJumpsStaysWellFormed) {
    CodegenEngine engine;
    engine.locals({"x", "c", "a"});
    const char* texts[] = {
        "c ? -1 : 2.5",
        "c || -(-2)",
        "a && sin(0.5) ? 1.5 : -2",
        "[c ? 2.5 : -1, abs(-3)]",
        "-(c ? 2 : 3)",
        "c ? exp(-1.5) : a ? -2.5 : int8(300)",
        "x + (c ? -3i : 2*i)",
    };
    for (const char* text : texts) {
        const auto plain = engine.compile(text, value_at(1));
        const auto folded = engine.compile(text, value_at(4));
        ASSERT_EQ(plain.error, 0) << text << ": " << engine.message();
        ASSERT_EQ(folded.error, 0) << text << ": " << engine.message();
        // The words start where the fixture's buffer starts, which is 8-byte aligned.
        size_t p = 0;
        while (p < folded.code.size()) {
            const CodeWord op = folded.code[p];
            if (op >= opcode_word(Opcode::double_real) &&
                op <= opcode_word(Opcode::single_imaginary)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(&folded.code[p + 1]) % 8,
                          reinterpret_cast<uintptr_t>(&folded.code[0]) % 8)
                    << text;
                EXPECT_EQ((p + 1) % 4, 0u) << text;
            }
            p += static_cast<size_t>(instruction_length(&folded.code[p]));
        }
        EXPECT_EQ(p, folded.code.size()) << text;
        EXPECT_EQ(jump_landings(folded.code), jump_landings(plain.code)) << text;
        EXPECT_LE(folded.code.size(), plain.code.size()) << text;
    }
}

TEST(ConstantFolding, DirectFoldMovesTheEndDown) {
    // Nops dropped, --1 folded in two passes.
    const Words input = assemble("nop; nop; constant_one; uminus; uminus; return_block");
    alignas(8) CodeWord code[16] = {};
    std::copy(input.begin(), input.end(), code);
    int32_t end = static_cast<int32_t>(input.size());
    fold_constants(code, 0, &end);
    EXPECT_EQ(words_text(Words(code, code + end)), "int16_real 1; return_block");
}

}  // namespace
}  // namespace mervato
