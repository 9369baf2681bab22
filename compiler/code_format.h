// The CodeImage format: 16-bit code words, the image header and name table, the operand kinds
// and the OpcodeInfo row that gives every opcode below kFirstExtensionOpcode its operands and
// stack effect. Every walker of code steps with instruction_length and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/context.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Image header. A function image starts with five words, then one input word per input, then
// (unless kImageNoNames) the local-name table, then the instructions. Workspace text compiles
// to a bare instruction stream without any header.

inline constexpr int kImageHeaderWords = 5;

struct CodeImageHeader {
    CodeWord flags;
    CodeWord locals;      // L
    CodeWord inputs;      // I, nargin
    CodeWord outputs;     // O, nargout; the outputs are locals 0 to O-1
    CodeWord first_line;  // line of the function's first line
};
static_assert(sizeof(CodeImageHeader) == kImageHeaderWords * sizeof(CodeWord));

inline constexpr CodeWord kImageVarargin = 0x01;   // the last input collects the rest
inline constexpr CodeWord kImageVarargout = 0x04;  // the last output collects extra outputs
inline constexpr CodeWord kImageDefine = 0x08;     // constant definition: one value, no locals
inline constexpr CodeWord kImageNoNames = 0x10;    // no local-name table after the input words
inline constexpr CodeWord kImageTrusted = 0x20;
inline constexpr CodeWord kImageRestricted = 0x40;

/// A local name in the image: 32 bytes, NUL-padded, no terminator at 32 characters.
inline constexpr int kImageNameBytes = 32;
inline constexpr int kImageNameWords = kImageNameBytes / 2;

/// Input word of an input declared "~".
inline constexpr CodeWord kIgnoredInput = -1;

inline const CodeImageHeader* image_header(const CodeWord* image) {
    return reinterpret_cast<const CodeImageHeader*>(image);
}
inline CodeImageHeader* image_header(CodeWord* image) {
    return reinterpret_cast<CodeImageHeader*>(image);
}
/// Words from the start of a function image to its local-name table.
inline int image_names_offset(const CodeWord* image) {
    return kImageHeaderWords + image_header(image)->inputs;
}
/// Words from the start of a function image to its first instruction.
inline int image_code_offset(const CodeWord* image) {
    const CodeImageHeader* h = image_header(image);
    const int names = (h->flags & kImageNoNames) ? 0 : h->locals * kImageNameWords;
    return kImageHeaderWords + h->inputs + names;
}

// ---------------------------------------------------------------------------------------------
// Instructions.

/// Opcodes 0 to 346 have an OpcodeInfo row; an opcode w of 347 or more calls the extension row
/// at position w - 347 across the installed tables, as [w][nargin][nargout].
inline constexpr int kOpcodeCount = 347;
inline constexpr int kFirstExtensionOpcode = kOpcodeCount;
inline constexpr int kExtensionCallWords = 3;

/// Operand kinds; n is the row's operand count.
enum class OperandKind : int32_t {
    none = 0,            // no operands
    words = 1,           // n signed words
    int32_other = 2,     // n 32-bit integers, low word first (no opcode uses it)
    int32_literal = 3,   // n 32-bit integers, low word first
    int64_literal = 4,   // n 64-bit integers, four words each, low word first
    double_literal = 5,  // n doubles, four words each, the first on an 8-byte boundary
    text8 = 6,           // length m, then m bytes two per word, a zero byte added when m is odd
    text16 = 7,          // length m, then m words
    binary = 8,          // length as low and high word (both unsigned), then bytes as text8
};

/// Stack effect: bits 4-7 the values popped, bits 0-3 the values pushed; kVariableCount in a
/// field means the count is an operand (popped: the first; pushed: the first when the popped
/// count is fixed, else the second). kNoStackEffect marks instructions that are not
/// function-like (literals, jumps, variable access, calls, text).
inline constexpr int32_t kNoStackEffect = -2;
inline constexpr int32_t kVariableCount = 15;
constexpr int32_t stack_effect(int32_t popped, int32_t pushed) {
    return popped << 4 | pushed;
}
constexpr int32_t effect_popped(int32_t effect) {
    return effect >> 4;
}
constexpr int32_t effect_pushed(int32_t effect) {
    return effect & 15;
}

/// Flag bit 0: executing the instruction has no effect beyond its result, so an expression
/// made only of such instructions may be deleted when its value is discarded. Bit 1 is carried
/// as listed and read nowhere.
inline constexpr int32_t kOpcodePure = 0x1;
inline constexpr int32_t kOpcodeMarked = 0x2;

struct OpcodeInfo {
    uint16_t opcode;  // equal to the row's position
    OperandKind kind;
    int32_t count;  // operand count; 0 exactly when kind is none
    int32_t stack_effect;
    int32_t flags;
};
static_assert(sizeof(OpcodeInfo) == 20);
static_assert(offsetof(OpcodeInfo, kind) == 4);

/// The shipped instruction table, one row per opcode 0 to 346.
std::span<const OpcodeInfo> opcode_table();

/// Every opcode by name, from compiler/opcodes.def. Built-in opcodes carry the name of the
/// first core built-in that calls them (a trailing "_" where that is a C++ keyword).
enum class Opcode : uint16_t {
#define MV_OPCODE(number, identifier, ...) identifier = number,
#include "compiler/opcodes.def"
};

/// The opcode as the word written into code.
constexpr CodeWord opcode_word(Opcode op) {
    return static_cast<CodeWord>(op);
}
/// The opcode's number as a code word value.
constexpr int32_t op_of(Opcode o) {
    return static_cast<int32_t>(o);
}
/// Opcodes that both the expression compiler and later passes look for in emitted code.
inline constexpr CodeWord kOpImaginaryUnit = opcode_word(Opcode::i);
inline constexpr CodeWord kOpColon = opcode_word(Opcode::colon);
/// True when v fits one signed code word.
constexpr bool fits_word(int64_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}
/// A double operand: four code words read as one unaligned double.
inline double read_double(const CodeWord* at) {
    double x = 0.0;
    std::memcpy(&x, at, sizeof x);
    return x;
}

/// Length in words of the instruction at code. The code must point at an instruction
/// boundary; the length words of kinds 6 to 8 are read from the code, unsigned.
int32_t instruction_length(const CodeWord* code);

/// Values popped and pushed by the instruction at code; either out pointer may be null.
/// Counts taken from operands are signed (a requested result count of -1 stays -1).
/// err::badArg, outputs untouched, when the instruction has no stack effect.
int opcode_stack_effect(const CodeWord* code, int32_t* popped, int32_t* pushed);

}  // namespace mervato
