// The test disassembler itself: one line per instruction with its operands decoded by kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/disassembler.h"

namespace mervato {
namespace {

using testing::disassemble;

TEST(Disassembler, OneLinePerInstruction) {
    // The nop takes word 0 and opcode 15 word 1, so the four zero words from index 2 are room for
    // the 8 bytes of the double. memcpy fills them, as index 2 is not an aligned place for a
    // double.
    std::vector<CodeWord> code{0, 15, 0, 0, 0, 0};
    const double value = 2.5;
    std::memcpy(code.data() + 2, &value, sizeof value);
    const std::vector<CodeWord> rest{
        92,  3,                           // load local 3
        46,  3,  -1,                      // fprintf
        243,                              // plus
        25,  1,  1,                       // int32 65537
        29,  -1, -1,     -1,     -1,      // int64 -1
        32,  3,  0x6261, 0x0063,          // 'abc'
        33,  2,  0x263A, 'x',             // 16-bit text
        34,  3,  0,      0x0201, 0x00FF,  // binary 01 02 ff
        104, 2,  1,      -1,              // index ()
        320, -2,                          // jump to itself
        350, 2,  -1,                      // extension call
    };
    code.insert(code.end(), rest.begin(), rest.end());
    // Operands span words low part first: 1, 1 gives 1 + 65536 = 65537, and 0x6261, 0x0063 give
    // the bytes a, b, c and a filler. The two words 3, 0 of opcode 34 are a single length. Without
    // a context, row 350 prints a dash for its name.
    const std::vector<std::string> expected{
        "nop",
        "double_real 2.5",
        "load_local 3",
        "fprintf 3 -1",
        "plus",
        "int32_literal 65537",
        "int64_literal -1",
        "string8 'abc'",
        "string16 \"9786 120\"",
        "binary_data 3: 01 02 ff",
        "index_paren 2 1 -1",
        "jump -2",
        "350 - 2 -1",
    };
    EXPECT_EQ(disassemble(nullptr, code), expected);
}

TEST(Disassembler, InstructionPastTheEnd) {
    // A text of length 5 needs three words and only one follows, so the rest is printed raw: 25185
    // is 0x6261.
    const std::vector<CodeWord> code{2, 32, 5, 0x6261};
    EXPECT_EQ(disassemble(nullptr, code),
              (std::vector<std::string>{"constant_one", "truncated: 32 5 25185"}));
    // Here even the length is cut, as opcode 34 keeps it in two words.
    const std::vector<CodeWord> cut_length{34, 1};
    EXPECT_EQ(disassemble(nullptr, cut_length), (std::vector<std::string>{"truncated: 34 1"}));
}

}  // namespace
}  // namespace mervato
