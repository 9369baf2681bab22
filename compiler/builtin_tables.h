// The core vocabulary of VRK: the core built-in table (name, opcode, argument-count rules), the
// operator table and the reserved keywords. The tables are constant data, identical in every
// context; check_opcode_tables ties the core table to the instruction table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compiler/code_format.h"

namespace mervato {

struct EngineContext;

// ---------------------------------------------------------------------------------------------
// Argument-count specs. Bit 15 clear: the exact count. Bit 15 set: bits 0-6 the minimum, bits
// 7-13 the maximum, all seven set meaning no maximum. Bit 14 with bit 15, in an input spec
// only: named arguments (name=value) are accepted.

inline constexpr uint32_t kArgSpecVariable = 0x8000;
inline constexpr uint32_t kArgSpecNamed = 0x4000;
inline constexpr uint32_t kArgSpecNoMaximum = 0xBF80;
/// The maximum that readers use for a spec without one.
inline constexpr int32_t kArgCountUnlimited = 0x7FFF;

/// Spec of exactly n.
constexpr uint32_t arg_exact(uint32_t n) {
    return n;
}
/// Spec of min to max.
constexpr uint32_t arg_range(uint32_t min, uint32_t max) {
    return kArgSpecVariable | max << 7 | min;
}
/// Spec of min or more.
constexpr uint32_t arg_at_least(uint32_t min) {
    return kArgSpecNoMaximum | min;
}
/// Input spec of min or more, named arguments accepted.
constexpr uint32_t arg_named(uint32_t min) {
    return kArgSpecNoMaximum | kArgSpecNamed | min;
}

struct ArgLimits {
    int32_t min;
    int32_t max;
    bool variable;  // the count is an operand of the call instruction
    bool named;     // named arguments accepted (input specs only)
};

constexpr ArgLimits decode_arg_spec(uint32_t spec, bool input) {
    if (!(spec & kArgSpecVariable)) {
        const auto n = static_cast<int32_t>(spec);
        return {n, n, false, false};
    }
    const auto min = static_cast<int32_t>(spec & 0x7F);
    const int32_t max = (spec & kArgSpecNoMaximum) == kArgSpecNoMaximum
                            ? kArgCountUnlimited
                            : static_cast<int32_t>(spec >> 7 & 0x7F);
    return {min, max, true, input && (spec & kArgSpecNamed) != 0};
}

// ---------------------------------------------------------------------------------------------
// Core built-ins.

inline constexpr int kCoreNameBytes = 12;  // at most 11 characters and a NUL

struct CoreBuiltinEntry {
    uint32_t opcode;  // only the low 16 bits are used
    uint32_t inputs;  // ArgSpec
    uint32_t outputs;
    char name[kCoreNameBytes];
};
static_assert(sizeof(CoreBuiltinEntry) == 24);
static_assert(offsetof(CoreBuiltinEntry, name) == 12);

inline constexpr int kCoreBuiltinCount = 268;
inline constexpr uint32_t kCoreEndOpcode = 0xFFFF;

/// The 268 core rows in enumeration order, then the end row {0xFFFF, 0, 0, ""}.
std::span<const CoreBuiltinEntry> core_builtin_table();

/// Whether a reader stops at this row: an empty name, or an opcode negative as a 16-bit value.
constexpr bool is_core_end_row(const CoreBuiltinEntry& row) {
    return row.name[0] == '\0' || static_cast<int16_t>(row.opcode & 0xFFFF) < 0;
}

// ---------------------------------------------------------------------------------------------
// Operators, scanned in table order; the first row whose text matches wins, so longer texts
// precede their prefixes. Higher precedence binds tighter.

enum class OperatorKind : int32_t {
    end = -1,
    binary = 0,
    prefix = 1,
    postfix = 3,
    short_circuit = 5,  // also the conditional "?"; name "***"
};

struct OperatorEntry {
    OperatorKind kind;
    int32_t precedence;
    char text[4];
    char name[12];
};
static_assert(sizeof(OperatorEntry) == 24);
static_assert(offsetof(OperatorEntry, text) == 8);

inline constexpr int kOperatorCount = 31;

/// The 31 operator rows, then the end row {-1, 0, "", ""}.
std::span<const OperatorEntry> operator_table();

// ---------------------------------------------------------------------------------------------
// Reserved keywords.

inline constexpr int kReservedKeywordCount = 31;

/// The keyword after previous in the list ("break" for null); previous must be a pointer this
/// function returned, found by identity. Null after "_pragma" and for any other pointer.
const char* next_reserved_keyword(const char* previous);

// ---------------------------------------------------------------------------------------------
// Checks and enumeration.

/// err::init unless every opcode row holds its own opcode with a count that fits its kind, and
/// every core row agrees with its opcode's stack effect and operand count.
int check_opcode_tables(std::span<const OpcodeInfo> opcodes,
                        std::span<const CoreBuiltinEntry> core);

/// Tables that the creation check runs on: the shipped ones, or copies put in their place by a
/// test (empty spans put the shipped ones back).
void set_checked_tables(std::span<const OpcodeInfo> opcodes,
                        std::span<const CoreBuiltinEntry> core);

inline constexpr int kOpcodeNameBytes = 32;

/// Writes into the 32-byte out_name the name of the first core row with that opcode, or for an
/// extension opcode the name of the row at position opcode - 347; with symbolic set, a name
/// that an operator stands for becomes the operator text. The rest of the buffer is zeroed;
/// an opcode without a name gives 32 zero bytes.
void opcode_name(const EngineContext* ctx, int32_t opcode, bool symbolic, char* out_name);

/// The index-th callable name: core names in table order (0 to 267), then the extension rows
/// whose names start with a letter or "_", in installed order. out_section receives "VRK" or
/// the nearest preceding section header without its marker; out_safe 1 for core names and
/// under a "!" header. Null past the last name. Out pointers may be null.
const char* builtin_name_by_index(const EngineContext* ctx, int32_t index, const char** out_section,
                                  int32_t* out_safe);

/// Operator text of row index, or null at the end row. out_name: the function it stands for,
/// null for short-circuit rows; out_kind: 1 prefix, 2 binary, 3 postfix, 4 short-circuit.
/// Out pointers may be null.
const char* operator_by_index(const EngineContext* ctx, int32_t index, const char** out_name,
                              int32_t* out_kind, int32_t* out_precedence);

}  // namespace mervato
