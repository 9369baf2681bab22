// The rows of compiler/opcodes.def as constant data, for the tables built from them at compile
// time (the instruction table, the core built-in table's opcodes, the names of opcodes) and for
// tools that print code. Internal to the compiler and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "compiler/code_format.h"

namespace mervato {

struct OpcodeDefinition {
    Opcode opcode;
    const char* name;        // the first core built-in that calls it, "" for none
    const char* identifier;  // the Opcode enumerator's name
    OperandKind kind;
    int32_t count;
    int32_t stack_effect;
    int32_t flags;
};

namespace opcode_rows {

// The notation of the stack-effect column.
inline constexpr int32_t V = kVariableCount;
inline constexpr int32_t no_fx = kNoStackEffect;
constexpr int32_t fx(int32_t popped, int32_t pushed) {
    return stack_effect(popped, pushed);
}

/// One definition per opcode 0 to 346; row i defines opcode i.
inline constexpr std::array<OpcodeDefinition, kOpcodeCount> kOpcodeDefinitions{{
#define MV_OPCODE(number, identifier, name, kind, count, effect, flags, handler, v0, v1) \
    {Opcode::identifier, name, #identifier, OperandKind::kind, count, effect, flags},
#include "compiler/opcodes.def"
}};

}  // namespace opcode_rows

using opcode_rows::kOpcodeDefinitions;

constexpr bool definitions_in_opcode_order() {
    for (size_t i = 0; i < kOpcodeDefinitions.size(); ++i)
        if (static_cast<size_t>(kOpcodeDefinitions[i].opcode) != i) return false;
    return true;
}
static_assert(definitions_in_opcode_order(), "one row per opcode, in opcode order");

/// The opcode that the core built-in of this name calls, or -1 when no definition names it.
constexpr int32_t opcode_named(std::string_view name) {
    for (const OpcodeDefinition& d : kOpcodeDefinitions)
        if (name == d.name) return static_cast<int32_t>(d.opcode);
    return -1;
}

}  // namespace mervato
