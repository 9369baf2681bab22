// Constant folding at optimisation level 4: constant sequences become literals computed as at
// run time, integer conversions saturate, and code with jumps keeps its length, its alignment
// and the instruction every jump lands on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/codegen_fixture.h"

namespace mervato {
namespace {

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

Words double_literal(double x) {
    Words w(5, 0);
    w[0] = 15;
    std::memcpy(&w[1], &x, sizeof x);
    return w;
}

Words then(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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
        Words code;  // without the closing [335]
    } cases[] = {
        {"-1", {13, -1}},
        {"-(-2)", {13, 2}},
        {"abs(-3)", {13, 3}},
        {"sqrt(-1)", {3}},
        {"2*i", {14, 2}},
        {"-3i", {14, -3}},
        {"sin(0.5)", double_literal(std::sin(0.5))},
        {"exp(1.5)", double_literal(std::exp(1.5))},
        {"-atan(2.5)", double_literal(-std::atan(2.5))},
        {"imag(2.5)", {1}},
        {"sign(-2.5)", {13, -1}},
        {"sign(2.5)", {2}},
        {"-2.5", double_literal(-2.5)},
        {"sqrt(2.5)", then(double_literal(2.5), {181})},
        {"log(2.5)", then(double_literal(2.5), {150})},
        {"int16(1)", {20, 1}},
        {"int8(0)", {19, 0}},
        {"int8(200)", {19, 127}},
        {"int8(-200)", {19, -128}},
        {"uint8(300)", {22, 255}},
        {"uint8(-5)", {22, 0}},
        {"uint16(-1)", {23, 0}},
        {"uint32(7)", {24, 7}},
        {"--1", {13, 1}},
    };
    for (const auto& c : cases) {
        const auto r = engine.compile(c.text, value_at(4));
        ASSERT_EQ(r.error, 0) << c.text << ": " << engine.message();
        EXPECT_EQ(words_text(without_nops(r.code)), words_text(then(c.code, {335}))) << c.text;
    }
    // Below level 4 nothing is folded.
    EXPECT_EQ(words_text(engine.compile("-1", value_at(3)).code), words_text({2, 123, 335}));
}

TEST(ConstantFolding, FoldingAfterAJumpKeepsTheLength) {
    CodegenEngine engine;
    const auto plain = engine.compile("c?-1:2", value_at(1));
    const auto folded = engine.compile("c?-1:2", value_at(4));
    ASSERT_EQ(plain.error, 0) << engine.message();
    ASSERT_EQ(folded.error, 0) << engine.message();
    ASSERT_EQ(plain.code.size(), folded.code.size());
    // [92][c][322][j] then the first branch.
    EXPECT_EQ(words_text(Words(plain.code.begin() + 4, plain.code.begin() + 6)),
              words_text({2, 123}));
    EXPECT_EQ(words_text(Words(folded.code.begin() + 4, folded.code.begin() + 6)),
              words_text({13, -1}));

    // After the jump a rewrite leaves nops, which later rewrites step over: ---x is one minus.
    const auto minus = engine.compile("c?---x:2", value_at(4));
    ASSERT_EQ(minus.error, 0) << engine.message();
    EXPECT_EQ(words_text(without_nops(minus.code)),
              words_text({92, 1, 322, 7, 92, 0, 123, 320, 2, 13, 2, 335}));

    // The minus after the conditional applies to both branches: a jump lands on it, so it is
    // not folded into the second branch's literal.
    const auto negated = engine.compile("-(c?2:3)", value_at(4));
    ASSERT_EQ(negated.error, 0) << engine.message();
    EXPECT_EQ(negated.code[negated.code.size() - 2], 123) << words_text(negated.code);
}

bool is_jump(CodeWord op) {
    return op == 320 || op == 322 || op == 329 || op == 330;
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
            if (op >= 15 && op <= 18) {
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
    alignas(8) CodeWord code[16] = {0, 0, 2, 123, 123, 335};
    int32_t end = 6;
    fold_constants(code, 0, &end);
    EXPECT_EQ(words_text(Words(code, code + end)), words_text({13, 1, 335}));
}

}  // namespace
}  // namespace mervato
