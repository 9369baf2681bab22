// Test-only disassembler: one line per instruction, "opcode name operands", built on
// instruction_length and opcode_name. Compiler tests compare word sequences through it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace mervato::testing {

/// One instruction: the opcode, its core or extension name ("-" when it has none), then the
/// operands: signed words; 32- and 64-bit integers and doubles as numbers; texts quoted
/// (16-bit texts as their code units); binary data as its length and hex bytes.
std::string disassemble_one(const EngineContext* ctx, const CodeWord* code);

/// Every instruction of the stream, in order; an instruction running past the end gives a
/// last line "truncated".
std::vector<std::string> disassemble(const EngineContext* ctx, std::span<const CodeWord> code);

}  // namespace mervato::testing
