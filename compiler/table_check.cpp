// The self-check that every context creation runs before anything else: the instruction table
// is complete and in order, and each core built-in's count specs agree with its opcode's stack
// effect and operand count. A failure is err::init and nothing more.
#include "compiler/compiler.h"

namespace mervato {

namespace {

// The tables the creation check runs on; a test may put modified copies in their place.
std::span<const OpcodeInfo> g_checked_opcodes;
std::span<const CoreBuiltinEntry> g_checked_core;

bool opcode_rows_valid(std::span<const OpcodeInfo> opcodes) {
    if (opcodes.size() < static_cast<size_t>(kOpcodeCount)) return false;
    for (int i = 0; i < kOpcodeCount; ++i) {
        const OpcodeInfo& row = opcodes[i];
        if (row.opcode != i) return false;
        if ((row.kind == OperandKind::none) != (row.count == 0)) return false;
    }
    return true;
}

bool core_row_valid(std::span<const OpcodeInfo> opcodes, const CoreBuiltinEntry& row) {
    const uint32_t opcode = row.opcode & 0xFFFF;
    // A core row must name an opcode that has a row at all.
    if (opcode >= static_cast<uint32_t>(kOpcodeCount)) return false;
    const OpcodeInfo& info = opcodes[opcode];
    if (info.stack_effect == kNoStackEffect) return true;
    // A variable count reads as kVariableCount in its field, which no fixed spec equals.
    if (!(row.inputs & kArgSpecVariable) &&
        row.inputs != static_cast<uint32_t>(effect_popped(info.stack_effect))) {
        return false;
    }
    if (!(row.outputs & kArgSpecVariable) &&
        row.outputs != static_cast<uint32_t>(effect_pushed(info.stack_effect))) {
        return false;
    }
    const int32_t variable =
        ((row.inputs & kArgSpecVariable) ? 1 : 0) + ((row.outputs & kArgSpecVariable) ? 1 : 0);
    return variable == 0 || variable == info.count;
}

}  // namespace

int check_opcode_tables(std::span<const OpcodeInfo> opcodes,
                        std::span<const CoreBuiltinEntry> core) {
    if (!opcode_rows_valid(opcodes)) return err::init;
    for (const CoreBuiltinEntry& row : core) {
        if (is_core_end_row(row)) break;
        if (!core_row_valid(opcodes, row)) return err::init;
    }
    return 0;
}

void set_checked_tables(std::span<const OpcodeInfo> opcodes,
                        std::span<const CoreBuiltinEntry> core) {
    g_checked_opcodes = opcodes;
    g_checked_core = core;
}

int check_opcode_tables() {
    const std::span<const OpcodeInfo> opcodes =
        g_checked_opcodes.empty() ? opcode_table() : g_checked_opcodes;
    const std::span<const CoreBuiltinEntry> core =
        g_checked_core.empty() ? core_builtin_table() : g_checked_core;
    return check_opcode_tables(opcodes, core);
}

}  // namespace mervato
