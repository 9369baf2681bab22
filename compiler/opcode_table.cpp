// The instruction table: one OpcodeInfo row per opcode 0 to 346, built at compile time from the
// opcode definitions. Row i holds opcode i and a kind-none row has no operands; both are checked
// at compile time here and again by check_opcode_tables at context creation.
#include <array>

#include "compiler/opcode_definitions.h"

namespace mervato {

namespace {

constexpr std::array<OpcodeInfo, kOpcodeCount> make_opcode_table() {
    std::array<OpcodeInfo, kOpcodeCount> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        const OpcodeDefinition& d = kOpcodeDefinitions[i];
        table[i] = {static_cast<uint16_t>(d.opcode), d.kind, d.count, d.stack_effect, d.flags};
    }
    return table;
}
constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable = make_opcode_table();

constexpr bool rows_are_consistent() {
    for (size_t i = 0; i < kOpcodeTable.size(); ++i) {
        const OpcodeInfo& row = kOpcodeTable[i];
        if (row.opcode != i) return false;
        if ((row.kind == OperandKind::none) != (row.count == 0)) return false;
    }
    return true;
}
static_assert(rows_are_consistent());

}  // namespace

std::span<const OpcodeInfo> opcode_table() {
    return kOpcodeTable;
}

}  // namespace mervato
