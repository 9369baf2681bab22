// Test-only disassembler over instruction_length and the opcode definitions; operands are decoded
// from the instruction table's kinds, doubles and wide integers read with memcpy. The assembler
// reads back the instructions whose operands are plain words.
#include "disassembler.h"

#include <gtest/gtest.h>

#include "compiler/opcode_definitions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace mervato::testing {

namespace {

// Turns streams of 16-bit code words into text and back, so that tests can compare and write code
// as strings. disassembly joins the lines of disassemble, which walks the stream by
// instruction_length and hands each whole instruction to disassemble_one. That function chooses
// the decoding by the opcode's operand kind. assemble goes the other way for plain word operands
// and checks its result by disassembling it.
uint16_t unsigned_word(const CodeWord* code, int i) {
    return static_cast<uint16_t>(code[i]);
}

// Appends " value"; snprintf keeps clear of a false -Wrestrict on string concatenation.
void append_number(std::string& line, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters; the blank and the terminator
    // make 22.
    char text[24];
    std::snprintf(text, sizeof text, " %lld", value);
    line += text;
}

template <typename T>
T read_wide(const CodeWord* words) {
    T value;
    // An operand can start at any 16-bit word, so it need not be aligned for T; copying the bytes
    // avoids a misaligned read.
    std::memcpy(&value, words, sizeof value);
    return value;
}

// count is in bytes, not words: two bytes come from each code word. An unquoted byte takes a
// blank, two hex digits and the terminator, which fill hex exactly.
void append_bytes(std::string& line, const CodeWord* words, uint32_t count, bool quoted) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    char hex[4];
    if (quoted) line += " '";
    for (uint32_t i = 0; i < count; ++i) {
        if (quoted) {
            line += static_cast<char>(bytes[i]);
        } else {
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            line += hex;
        }
    }
    if (quoted) line += "'";
}

}  // namespace

std::string disassemble_one(const EngineContext* ctx, const CodeWord* code) {
    const uint16_t opcode = unsigned_word(code, 0);
    // Extension calls must leave before the core tables are indexed by opcode below. This is also
    // the only branch that uses ctx, so core code can be disassembled with a null one.
    if (opcode >= kFirstExtensionOpcode) {
        char name[kOpcodeNameBytes + 1] = {};
        opcode_name(ctx, opcode, false, name);
        std::string line = std::to_string(opcode);
        line += ' ';
        line += name[0] ? name : "-";
        append_number(line, code[1]);
        append_number(line, code[2]);
        return line;
    }
    const OpcodeDefinition& definition = kOpcodeDefinitions[opcode];
    // assemble matches names by the same choice, so the two must change together.
    std::string line = definition.name[0] ? definition.name : definition.identifier;
    const OpcodeInfo& info = opcode_table()[opcode];
    const CodeWord* operands = code + 1;
    char number[40];
    switch (info.kind) {
        case OperandKind::none:
            break;
        case OperandKind::words:
            for (int i = 0; i < info.count; ++i)
                append_number(line, operands[i]);
            break;
        case OperandKind::int32_other:
        case OperandKind::int32_literal:
            for (int i = 0; i < info.count; ++i) {
                append_number(line, read_wide<int32_t>(operands + 2 * i));
            }
            break;
        case OperandKind::int64_literal:
            for (int i = 0; i < info.count; ++i) {
                append_number(line, read_wide<int64_t>(operands + 4 * i));
            }
            break;
        case OperandKind::double_literal:
            for (int i = 0; i < info.count; ++i) {
                // Seventeen significant digits tell any two different finite doubles apart, so a
                // changed constant shows in the text.
                std::snprintf(number, sizeof number, " %.17g", read_wide<double>(operands + 4 * i));
                line += number;
            }
            break;
        case OperandKind::text8:
            append_bytes(line, code + 2, unsigned_word(code, 1), true);
            break;
        case OperandKind::text16:
            // Code units between double quotes, separated by blanks.
            line += " \"";
            for (int i = 0; i < unsigned_word(code, 1); ++i) {
                if (i > 0) line += ' ';
                line += std::to_string(unsigned_word(code, 2 + i));
            }
            line += '"';
            break;
        case OperandKind::binary: {
            // The low word comes first and both are read unsigned: words 5 and 1 give 5 + 65536 =
            // 65541, and a low word held as -1 counts as 65535.
            const uint32_t length = unsigned_word(code, 1) + 65536u * unsigned_word(code, 2);
            append_number(line, length);
            line += ':';
            append_bytes(line, code + 3, length, false);
            break;
        }
    }
    return line;
}

std::vector<std::string> disassemble(const EngineContext* ctx, std::span<const CodeWord> code) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < code.size()) {
        // The length words of texts must be inside the stream before the length is read.
        const uint16_t opcode = unsigned_word(code.data(), static_cast<int>(at));
        size_t header = 1;
        if (opcode < kFirstExtensionOpcode) {
            const OperandKind kind = opcode_table()[opcode].kind;
            if (kind == OperandKind::text8 || kind == OperandKind::text16) header = 2;
            if (kind == OperandKind::binary) header = 3;
        }
        // The header test must come first, because || then skips instruction_length when the
        // length words are missing. A text8 opcode as the last word needs 2 words and has 1, so it
        // is listed as truncated and the walk stops.
        if (at + header > code.size() ||
            at + static_cast<size_t>(instruction_length(code.data() + at)) > code.size()) {
            std::string line = "truncated:";
            for (size_t k = at; k < code.size(); ++k)
                append_number(line, code[k]);
            lines.push_back(line);
            break;
        }
        lines.push_back(disassemble_one(ctx, code.data() + at));
        at += static_cast<size_t>(instruction_length(code.data() + at));
    }
    return lines;
}

std::string disassembly(const EngineContext* ctx, std::span<const CodeWord> code) {
    std::string text;
    for (const std::string& line : disassemble(ctx, code)) {
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

std::vector<CodeWord> assemble(std::string_view text) {
    std::vector<CodeWord> words;
    std::istringstream instructions{std::string(text)};
    std::string instruction;
    while (std::getline(instructions, instruction, ';')) {
        std::istringstream tokens(instruction);
        std::string name;
        tokens >> name;
        const OpcodeDefinition* found = nullptr;
        for (const OpcodeDefinition& d : kOpcodeDefinitions) {
            if (name == (d.name[0] ? d.name : d.identifier)) {
                found = &d;
                break;
            }
        }
        if (!found || (found->kind != OperandKind::none && found->kind != OperandKind::words)) {
            ADD_FAILURE() << "cannot assemble \"" << instruction << "\"";
            return words;
        }
        words.push_back(static_cast<CodeWord>(found->opcode));
        int operand = 0;
        int count = 0;
        // Reading stops at the first token that is not an int, and eof then tells the end of the
        // text from leftovers: "jump 2 x" reads one operand but fails because x remains.
        while (tokens >> operand) {
            words.push_back(static_cast<CodeWord>(operand));
            ++count;
        }
        if (count != found->count || !tokens.eof()) {
            ADD_FAILURE() << "wrong operands in \"" << instruction << "\"";
            return words;
        }
    }
    // Catches what the parsing lets through: an operand of 70000 is cut to 4464 in a 16-bit word,
    // and extra blanks are lost, so neither reads back as written.
    EXPECT_EQ(disassembly(nullptr, words), text) << "assembled text does not read back";
    return words;
}

}  // namespace mervato::testing
