// Instruction lengths and stack effects, read from the instruction table and, for text and
// binary operands and for counts given as operands, from the code itself.
#include "compiler/code_format.h"

#include "engine/engine.h"

namespace mervato {

namespace {

uint32_t unsigned_word(const CodeWord* code, int i) {
    return static_cast<uint16_t>(code[i]);
}

}  // namespace

int32_t instruction_length(const CodeWord* code) {
    const uint32_t opcode = unsigned_word(code, 0);
    if (opcode >= kFirstExtensionOpcode) return kExtensionCallWords;
    const OpcodeInfo& row = opcode_table()[opcode];
    const int32_t n = row.count;
    switch (row.kind) {
        case OperandKind::none:
            return 1;
        case OperandKind::words:
            return 1 + n;
        case OperandKind::int32_other:
        case OperandKind::int32_literal:
            return 1 + 2 * n;
        case OperandKind::int64_literal:
        case OperandKind::double_literal:
            return 1 + 4 * n;
        case OperandKind::text8:
            return 2 + static_cast<int32_t>((unsigned_word(code, 1) + 1) / 2);
        case OperandKind::text16:
            return 2 + static_cast<int32_t>(unsigned_word(code, 1));
        case OperandKind::binary: {
            // Both halves unsigned. Binary data lives in a block below 2^31 bytes, so the
            // word count of a real literal always fits.
            const uint64_t bytes =
                unsigned_word(code, 1) + 65536 * uint64_t{unsigned_word(code, 2)};
            return static_cast<int32_t>(3 + (bytes + 1) / 2);
        }
    }
    return 1;
}

int opcode_stack_effect(const CodeWord* code, int32_t* popped, int32_t* pushed) {
    const uint32_t opcode = unsigned_word(code, 0);
    int32_t pop = 0;
    int32_t push = 0;
    if (opcode >= kFirstExtensionOpcode) {
        pop = code[1];
        push = code[2];
    } else {
        const int32_t effect = opcode_table()[opcode].stack_effect;
        if (effect == kNoStackEffect) return err::badArg;
        pop = effect_popped(effect);
        push = effect_pushed(effect);
        const bool variable_pop = pop == kVariableCount;
        if (variable_pop) pop = code[1];
        if (push == kVariableCount) push = variable_pop ? code[2] : code[1];
    }
    if (popped) *popped = pop;
    if (pushed) *pushed = push;
    return 0;
}

}  // namespace mervato
