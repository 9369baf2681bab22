// The opcode tables against a frozen copy: every instruction row (opcode, operand kind and
// count, stack effect, flags, name), the built-in opcode row of each opcode (handler, operand
// words, flags, variant values) and the opcode column of the core built-in table. The copy was
// taken from the tables as they were written by hand; any difference is a change of the code
// format or of what an opcode calls, and must be deliberate.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vm/builtin_opcodes.h"
#include "vm/vm.h"

namespace mervato {
namespace {

// One line per opcode: "opcode row-opcode kind count effect flags name", then, for a built-in
// opcode, " | handler words flags variant0 variant1".
constexpr const char* kFrozenOpcodes =
#include "vm/frozen_opcode_rows.inc"
    ;

// One line per core row, in table order: "name opcode".
constexpr const char* kFrozenCoreOpcodes =
#include "vm/frozen_core_opcodes.inc"
    ;

std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string opcode_line(int32_t op) {
    const OpcodeInfo& info = opcode_table()[static_cast<size_t>(op)];
    char name[kOpcodeNameBytes + 1] = {};
    opcode_name(nullptr, op, false, name);
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %s", op, info.opcode,
                  static_cast<int>(info.kind), info.count, info.stack_effect, info.flags,
                  name[0] ? name : "-");
    std::string text = line;
    if (const BuiltinOpcodeRow* row = builtin_opcode_row(op)) {
        std::snprintf(line, sizeof line, " | %s %d %d %d %d", opcode_handler_name(row->handler),
                      row->operand_words, row->flags, row->variant[0], row->variant[1]);
        text += line;
        if (row->opcode != op) text += " (row of another opcode)";
    }
    return text;
}

TEST(OpcodeTables, EqualTheFrozenCopy) {
    const std::vector<std::string> frozen = lines_of(kFrozenOpcodes);
    ASSERT_EQ(opcode_table().size(), frozen.size());
    for (int32_t op = 0; op < kOpcodeCount; ++op)
        EXPECT_EQ(opcode_line(op), frozen[static_cast<size_t>(op)]);
    EXPECT_EQ(builtin_opcode_row(-1), nullptr);
    EXPECT_EQ(builtin_opcode_row(kOpcodeCount), nullptr);
}

TEST(OpcodeTables, CoreOpcodeColumnEqualsTheFrozenCopy) {
    const std::vector<std::string> frozen = lines_of(kFrozenCoreOpcodes);
    const std::span<const CoreBuiltinEntry> core = core_builtin_table();
    ASSERT_EQ(core.size(), frozen.size() + 1);  // the end row is not listed
    for (size_t i = 0; i < frozen.size(); ++i)
        EXPECT_EQ(std::string(core[i].name) + ' ' + std::to_string(core[i].opcode), frozen[i]);
    EXPECT_EQ(core.back().opcode, kCoreEndOpcode);
}

}  // namespace
}  // namespace mervato
