// Test-only disassembler: one line per instruction, "name operands" ("load_local 3", "sort 2 -1"),
// built on instruction_length and the opcode definitions. Compiler tests compare code through it
// and write hand-made code in the same text through its inverse, assemble.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"

namespace mervato::testing {

/// One instruction: the core built-in name of the opcode, or else the name of its Opcode
/// enumerator; an extension call as its opcode and row name ("-" when it has none). Then the
/// operands: signed words; 32- and 64-bit integers and doubles as numbers; texts quoted
/// (16-bit texts as their code units); binary data as its length and hex bytes.
std::string disassemble_one(const EngineContext* ctx, const CodeWord* code);

/// Every instruction of the stream, in order; an instruction running past the end gives a
/// last line "truncated:" with the words left.
std::vector<std::string> disassemble(const EngineContext* ctx, std::span<const CodeWord> code);

/// The instructions of the stream on one line, separated by "; ".
std::string disassembly(const EngineContext* ctx, std::span<const CodeWord> code);

/// The words of code written as disassembly prints it ("jump 2; nop; return_block"), for
/// opcodes without operands or with operand words. A name it does not know, a wrong number of
/// operands, or text that the words do not disassemble back to fails the current test.
std::vector<CodeWord> assemble(std::string_view text);

}  // namespace mervato::testing
