// Jump threading over a compiled instruction stream: a jump whose target is another jump, a
// nop, a never-taken jump or a line marker in front of a jump goes straight on; a jump to a
// function return becomes the return. The length never changes and a jump that reaches itself
// (an endless empty loop) is never followed.
//
// The empty range loop rewrite of the higher levels (the loop replaced by its last value and a
// store) is left out: it would assign the loop variable after an empty range and could give
// it another last value than the range itself.
#include <cstdint>

#include "compiler/compiler.h"

namespace mervato {

namespace {

constexpr int32_t kSelfJump = -2;
// A target chain longer than this is taken for a cycle of jumps and left alone.
constexpr int kMostSteps = 256;

bool is_threaded_jump(int32_t op) {
    return op == op_of(Opcode::jump) || op == op_of(Opcode::jump_if_true) ||
           op == op_of(Opcode::jump_if_false) || op == op_of(Opcode::case_test) ||
           op == op_of(Opcode::for_columns) || op == op_of(Opcode::for_range);
}

// The offset d of the one-operand jump at p moved one step on, or d itself when no rule
// applies to its target.
int32_t step(const CodeWord* code, int32_t length, int32_t p, int32_t d) {
    const int32_t t = p + 2 + d;
    if (t < 0 || t >= length) return d;
    const int32_t op = code[t];
    if (op == op_of(Opcode::jump) && t + 1 < length && code[t + 1] != kSelfJump) {
        return d + code[t + 1] + 2;
    }
    if (op == op_of(Opcode::nop)) return d + 1;
    if (op == op_of(Opcode::no_jump)) return d + 2;
    if (op == op_of(Opcode::line_marker) && t + 3 < length) {
        const int32_t after = code[t + 3];
        if (after == op_of(Opcode::nop) || after == op_of(Opcode::line_marker) ||
            after == op_of(Opcode::jump) || after == op_of(Opcode::no_jump)) {
            return d + 3;
        }
    }
    return d;
}

// Threads the jump at p as far as the rules go; true when it changed.
bool thread_one(CodeWord* code, int32_t length, int32_t p) {
    const int32_t op = code[p];
    const int32_t original = code[p + 1];
    if (op == op_of(Opcode::jump) && original == kSelfJump) return false;
    int32_t d = original;
    for (int i = 0;; ++i) {
        if (i == kMostSteps) return false;
        const int32_t next = step(code, length, p, d);
        // Reaching itself ends the walk: the jump becomes the endless loop it stands for.
        if (next == d || next < INT16_MIN || next > INT16_MAX) break;
        d = next;
        if (d == kSelfJump) break;
    }
    const int32_t t = p + 2 + d;
    if (op == op_of(Opcode::jump) && t >= 0 && t < length &&
        code[t] == op_of(Opcode::return_function)) {
        code[p] = op_of(Opcode::return_function);
        code[p + 1] = op_of(Opcode::nop);
        return true;
    }
    if (d == original) return false;
    code[p + 1] = static_cast<CodeWord>(d);
    return true;
}

}  // namespace

void thread_jumps(CodeWord* code, int32_t length, bool aggressive) {
    (void)aggressive;
    if (code == nullptr || length <= 0) return;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int32_t p = 0; p < length;) {
            const int32_t n = instruction_length(code + p);
            if (is_threaded_jump(code[p]) && p + 1 < length && thread_one(code, length, p)) {
                changed = true;
            }
            p += n;
        }
    }
}

}  // namespace mervato
