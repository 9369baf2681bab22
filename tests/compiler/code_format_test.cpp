// Instruction lengths, stack effects and the operand layouts of the instruction table.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "compiler/compiler.h"

namespace mervato {
namespace {

// Code words are signed 16-bit, so 40000 becomes 40000 - 65536 = -25536. The cast is explicit
// because a braced list rejects a narrowing conversion.
CodeWord w(int value) {
    return static_cast<CodeWord>(value);
}

// The opcode and then the eight bytes of the value in four words, five words in all. The bytes are
// copied because the value need not start at an address aligned for a double.
std::vector<CodeWord> with_double(int opcode, double value) {
    std::vector<CodeWord> code{w(opcode), 0, 0, 0, 0};
    std::memcpy(code.data() + 1, &value, sizeof value);
    return code;
}

struct LengthCase {
    const char* what;
    std::vector<CodeWord> code;
    int32_t length;
};

TEST(InstructionLength, FollowsTheOperandKinds) {
    // Text and binary data are padded to whole words. Three 8-bit characters need 2 words after
    // the opcode and the length word, so 4. Binary data has a two-word length, low half first:
    // 40000 bytes give 3 + 20000 = 20003, and halves of 1 and 1 mean 65537 bytes, so 3 + 32769.
    // Several cases hold only the leading words, so the length must come from those alone. At the
    // top length, adding 1 before halving would overflow 32 bits.
    const LengthCase cases[] = {
        {"nop", {0}, 1},
        {"int64 literal", {29, 1, 2, 3, 4}, 5},
        {"double literal", with_double(15, 2.5), 5},
        {"load local", {92, 3}, 2},
        {"index ()", {104, 2, 1, -1}, 4},
        {"int32 literal", {25, 1, 0}, 3},
        {"8-bit text, odd length", {32, 3, 0x6261, 0x0063}, 4},
        {"8-bit text, empty", {32, 0}, 2},
        {"16-bit text", {33, 3, 'a', 'b', 'c'}, 5},
        {"binary, length 1", {34, 1, 0, 0x00FF}, 4},
        // 40000 does not fit a signed word: the low half is read unsigned.
        {"binary, 40000 bytes", {34, w(40000), 0}, 20003},
        {"binary, high half", {34, 1, 1}, 3 + 32769},
        {"binary, both halves at their top", {34, w(0xFFFF), w(0x7FFF)}, 3 + 0x3FFFFFFF + 1},
        {"fprintf with counts", {46, 3, -1}, 3},
        {"extension, first", {347, 1, 1}, 3},
        {"extension, far past any row", {w(40000), 0, 0}, 3},
        {"extension, highest opcode", {w(0xFFFF), 0, 0}, 3},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(instruction_length(c.code.data()), c.length);
    }
}

TEST(InstructionLength, StepsOverNopAlignment) {
    // nop words before a double literal are one-word instructions like any other.
    std::vector<CodeWord> code{0, 0, 0};
    const std::vector<CodeWord> literal = with_double(15, -1.0);
    code.insert(code.end(), literal.begin(), literal.end());
    code.push_back(39);
    std::vector<int> opcodes;
    // Three nops put the opcode at word 3 and its value at word 4, which is byte 8. The literal's
    // five words then lead to word 8.
    for (size_t at = 0; at < code.size(); at += instruction_length(code.data() + at)) {
        opcodes.push_back(code[at]);
    }
    EXPECT_EQ(opcodes, (std::vector<int>{0, 0, 0, 15, 39}));
}

struct EffectCase {
    const char* what;
    std::vector<CodeWord> code;
    int32_t popped, pushed;
};

TEST(OpcodeStackEffect, ReadsFixedAndOperandCounts) {
    // A count is either fixed by the opcode or read from an operand. When the inputs are fixed,
    // the first operand already holds the result count, as in unique. A result count of -1 is
    // passed on as it stands, so callers must not add it up as a real count.
    const EffectCase cases[] = {
        {"fprintf, 3 arguments, default results", {46, 3, -1}, 3, -1},
        {"disp, 2 arguments", {42, 2}, 2, 0},
        {"plus", {243}, 2, 1},
        {"unique: fixed input, results from the first operand", {138, 3}, 1, 3},
        {"copy values: both from operands", {40, 4, 2}, 4, 2},
        {"strrep", {239}, 3, 1},
        {"function reference", {318, 0}, 1, 1},
        {"extension", {350, 2, -1}, 2, -1},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t popped = 99, pushed = 99;
        EXPECT_EQ(opcode_stack_effect(c.code.data(), &popped, &pushed), 0);
        EXPECT_EQ(popped, c.popped);
        EXPECT_EQ(pushed, c.pushed);
    }
    // Either output may be null, and the return value stays the same.
    const CodeWord fprintf_call[] = {46, 3, -1};
    int32_t popped = 0;
    EXPECT_EQ(opcode_stack_effect(fprintf_call, &popped, nullptr), 0);
    EXPECT_EQ(popped, 3);
    EXPECT_EQ(opcode_stack_effect(fprintf_call, nullptr, nullptr), 0);
}

// On an error both outputs keep their old values, which differ here so that a mix-up would show.
TEST(OpcodeStackEffect, InstructionsWithoutEffectGiveBadArg) {
    const std::vector<CodeWord> cases[] = {{320, 0}, with_double(15, 1.0), {92, 0}, {331, 1, 0, 1}};
    for (const std::vector<CodeWord>& code : cases) {
        SCOPED_TRACE(code[0]);
        int32_t popped = 77, pushed = 78;
        EXPECT_EQ(opcode_stack_effect(code.data(), &popped, &pushed), err::badArg);
        EXPECT_EQ(popped, 77);
        EXPECT_EQ(pushed, 78);
    }
}

// The initializer_list only refers to its elements. They live as long as the array of cases it is
// written in, so a copy must not outlive that array.
struct LayoutCase {
    std::initializer_list<int> opcodes;
    OperandKind kind;
    int32_t count;
};

TEST(OpcodeTable, OperandLayoutsOfTheOpcodesTheCompilerWrites) {
    using K = OperandKind;
    // For words the count is the number of operand words. For the other kinds it counts operands,
    // not words: opcode 29 has a count of 1 although its literal fills four words.
    const LayoutCase cases[] = {
        {{13, 14, 19, 20, 21, 22,  23,  24,  27,  28,  36,  92,
          94, 96, 97, 98, 99, 100, 101, 102, 112, 113, 318, 327},
         K::words,
         1},
        {{90, 105, 107, 117, 342, 343}, K::words, 2},
        {{104, 106, 108, 109, 110, 111, 115, 331}, K::words, 3},
        {{25, 26}, K::int32_literal, 1},
        {{29, 30}, K::int64_literal, 1},
        {{15, 16, 17, 18}, K::double_literal, 1},
        {{32}, K::text8, 1},
        {{33}, K::text16, 1},
        {{34}, K::binary, 1},
    };
    const std::span<const OpcodeInfo> table = opcode_table();
    // The opcode is the row index, so the size must hold before any row is read.
    ASSERT_EQ(table.size(), 347u);
    for (const LayoutCase& c : cases) {
        for (int opcode : c.opcodes) {
            SCOPED_TRACE(opcode);
            EXPECT_EQ(table[opcode].kind, c.kind);
            EXPECT_EQ(table[opcode].count, c.count);
        }
    }
}

TEST(OpcodeTable, PureFlag) {
    const std::span<const OpcodeInfo> table = opcode_table();
    // Drop and load local only touch the stack, while a store changes a local and a jump changes
    // the flow of control.
    EXPECT_TRUE(table[39].flags & kOpcodePure);    // drop
    EXPECT_TRUE(table[92].flags & kOpcodePure);    // load local
    EXPECT_FALSE(table[94].flags & kOpcodePure);   // store local
    EXPECT_FALSE(table[320].flags & kOpcodePure);  // jump
}

TEST(CodeImage, HeaderAndCodeOffsets) {
    // Two inputs, three locals with names: 5 + 2 + 3 x 16 words before the code.
    CodeWord image[5 + 2] = {kImageVarargin, 3, 2, 1, 10, 1, 2};
    // 5 header words plus one word for each of the 2 inputs give 7; three names of 16 words then
    // put the code at 55. The array ends at word 7, so both offsets must come from the header
    // alone.
    EXPECT_EQ(image_names_offset(image), 7);
    EXPECT_EQ(image_code_offset(image), 7 + 48);
    // The flag is added to the varargin bit already there, so each flag has to be tested as a bit
    // and not by comparing the whole word.
    image[0] |= kImageNoNames;
    EXPECT_EQ(image_code_offset(image), 7);
}

}  // namespace
}  // namespace mervato
