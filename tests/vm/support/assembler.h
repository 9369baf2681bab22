// Test-only assembler of CodeImage words: an optional function header with its input words and
// local names, then instructions with their operands, nop words before 8-byte operands so that
// they lie on 8-byte boundaries (the image is placed 4-word aligned), texts and binary data
// packed two bytes a word, and extension calls by position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace mervato::testing {

/// Opcodes by name in hand-assembled code: Op::load_local.
using Op = Opcode;

class Assembler {
  public:
    /// A bare instruction stream, as workspace text compiles.
    Assembler() = default;

    /// A function image: its locals by name (outputs first), the local index of each input and
    /// the output count; with names false (flag 0x10) no name table follows the input words.
    static Assembler function(const std::vector<std::string>& locals,
                              const std::vector<int>& inputs, int outputs, bool names = true);

    /// One instruction with signed operand words.
    Assembler& op(Opcode opcode, const std::vector<int>& operands = {});
    /// The double literals (double_real to single_imaginary) with their double, aligned.
    Assembler& real(Opcode opcode, double x);
    /// int32_literal and uint32_literal: the 32-bit value, low word first.
    Assembler& int32(Opcode opcode, uint32_t value);
    /// int64_literal and uint64_literal: the 64-bit value, least significant word first.
    Assembler& int64(Opcode opcode, uint64_t value);
    /// string8 and write_text8: a length word and the bytes, a zero byte added when odd.
    Assembler& text8(Opcode opcode, const std::string& text);
    /// string16 and write_text16: a length word and one word per character.
    Assembler& text16(Opcode opcode, const std::vector<uint16_t>& chars);
    /// binary_data: the length as two words, then the bytes.
    Assembler& bytes(const std::vector<uint8_t>& data);
    /// An extension call [opcode][nargin][nargout].
    Assembler& ext(int opcode, int nargin, int nargout);
    /// Words as they are, such as code compiled elsewhere.
    Assembler& append(const std::vector<CodeWord>& code);
    /// The instructions of another assembler (without its header) appended n times.
    Assembler& repeat(const Assembler& body, int n);

    /// Word index of the next instruction, counted from the start of the image.
    int here() const { return static_cast<int>(words_.size()); }
    /// Word index of the first instruction.
    int code_start() const { return code_start_; }
    const std::vector<CodeWord>& words() const { return words_; }

  private:
    std::vector<CodeWord> words_;
    int code_start_ = 0;
};

}  // namespace mervato::testing
