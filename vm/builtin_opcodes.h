// The table that decodes every built-in opcode: which handler the opcode calls, with which
// variant values fixed by the opcode and how many operand words follow it. The interpreter reads
// the operand words, passes them on and continues or fails with the handler's status.
#pragma once

#include <cstdint>

namespace mervato {

/// The handlers of the built-in opcodes, named after the handler, from compiler/opcodes.def
/// (which gives each one's call).
enum class OpcodeHandler : uint8_t {
#define MV_HANDLER(identifier, name, flags, call) identifier,
#include "compiler/opcodes.def"
};

/// The row flag of the instructions that may start a VRK call: the position past the operands
/// is stored before the handler runs and the instruction pointer reloaded after it.
inline constexpr uint8_t kCallAndContinue = 0x1;
/// The row flags of the handlers that read their first argument only through the readers that
/// follow a borrowed operand (operand_at and those built on it), never write it, never return it
/// (a result written in its place by result_in_place_of_lent is a fresh value) and keep no
/// pointer to it across anything that could move the heap: a large variable passed
/// first is lent to them (vm/dispatch.cpp), of any kind, or only when it is not a list.
inline constexpr uint8_t kReadsFirstInPlace = 0x2;
inline constexpr uint8_t kReadsArrayInPlace = 0x4;
/// Beside one of those two: the handler reads each of its arguments so, and a large variable
/// passed in any place is lent to it, of the kinds the other flag names.
inline constexpr uint8_t kReadsEveryInPlace = 0x8;

/// One built-in opcode: its handler, the operand words that follow the opcode and the variant
/// values that the opcode fixes (unused ones 0).
struct BuiltinOpcodeRow {
    uint16_t opcode;
    OpcodeHandler handler;
    uint8_t operand_words;
    uint8_t flags;
    int16_t variant[2];
};

/// The row of a built-in opcode (6 to 12, 31, 42 to 62, 64 to 89, 120 to 319), or null for any
/// other opcode.
const BuiltinOpcodeRow* builtin_opcode_row(int32_t opcode);

/// The handler's name as the tables write it ("true", "and", "discard_imag"); "" for none.
const char* opcode_handler_name(OpcodeHandler handler);

}  // namespace mervato
