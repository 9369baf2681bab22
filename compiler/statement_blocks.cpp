// Control structures: if, switch, the loops, try/catch, break and continue. A block's forward
// jumps wait in chains through their operand words and are patched when the block's target is
// known; the values a construct keeps on the stack (switch value, for iteration value) are
// dropped or kept count by count wherever a jump leaves them.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/source_scan.h"
#include "compiler/statement_codegen_state.h"

namespace mervato {
namespace codegen {

namespace {

bool is_loop(BlockKind k) {
    return k == BlockKind::while_ || k == BlockKind::for_ || k == BlockKind::parfor ||
           k == BlockKind::repeat || k == BlockKind::spmd;
}
// These blocks hold one value on the stack while their body runs. The other loops hold none, so
// leaving them needs no drop.
bool keeps_value(BlockKind k) {
    return k == BlockKind::for_ || k == BlockKind::parfor || k == BlockKind::switch_;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Blocks and chains.

int Generator::push_block(const Block& block) {
    // The block stack has a fixed room, so the depth is tested before the write.
    if (top_ >= block_room_) return err::tooManyNestedBlocks;
    blocks_[top_++] = block;
    return 0;
}

// Values kept by the blocks below index.
int32_t Generator::kept_below(int32_t index) const {
    // For a try inside a switch inside a for loop, index is 2 and the count is 2. With a while
    // loop in place of the switch it would be 1. The count is stored beside the catch offset, as
    // the number of values that must survive when an error reaches the handler.
    int32_t n = 0;
    for (int32_t i = 0; i < index; ++i)
        n += keeps_value(blocks_[i].kind) ? 1 : 0;
    return n;
}

// The nearest "try" below index that is still in its try part, or -1.
int32_t Generator::enclosing_try(int32_t below) const {
    // A try whose catch part has begun is passed over, because an error raised there belongs to
    // the next try outside it.
    for (int32_t i = below - 1; i >= 0; --i) {
        if (blocks_[i].in_try_part()) return i;
    }
    return -1;
}

// Makes the operand the chain's new head; the operand holds the distance back to the old one.
int Generator::chain_link(int32_t* head, int32_t operand) {
    // Operands linked at 5, 12 and 20 hold kNone, 7 and 8, and the head is 20. Walking back gives
    // 20 - 8 = 12, then 12 - 7 = 5, where kNone ends the chain. No memory is needed beyond the
    // operand words themselves.
    if (*head == kNone) {
        code_[operand] = static_cast<CodeWord>(kNone);
    } else {
        // A link that does not fit means an offset that will not fit either.
        const int32_t distance = operand - *head;
        if (!fits_word(distance)) return err::compOutOfMemory;
        code_[operand] = static_cast<CodeWord>(distance);
    }
    *head = operand;
    return 0;
}

// Offsets count from the word after the operand: with the operand at 10 and the target at 20, the
// offset is 20 - 11 = 9.
int Generator::patch_jump(int32_t operand, int32_t target) {
    const int32_t offset = target - (operand + 1);
    if (!fits_word(offset)) return err::compOutOfMemory;
    code_[operand] = static_cast<CodeWord>(offset);
    return 0;
}

int Generator::patch_chain(int32_t head, int32_t target) {
    while (head != kNone) {
        // The link shares its word with the final offset, so it must be read before patch_jump
        // overwrites it.
        const int32_t link = code_[head];
        if (int e = patch_jump(head, target)) return e;
        head = link == kNone ? kNone : head - link;
    }
    return 0;
}

// The operands of a try chain are pairs: the catch offset, then the values kept.
int Generator::patch_try_chain(int32_t head, int32_t target, int32_t kept) {
    while (head != kNone) {
        const int32_t link = code_[head];
        // The offset counts from the end of the pair: with the pair at 10 and the target at 20 it
        // is 20 - 12 = 8, one less than for a plain jump.
        const int32_t offset = target - (head + 2);
        if (!fits_word(offset) || !fits_word(kept)) return err::compOutOfMemory;
        code_[head] = static_cast<CodeWord>(offset);
        code_[head + 1] = static_cast<CodeWord>(kept);
        head = link == kNone ? kNone : head - link;
    }
    return 0;
}

// [342][link][0]: puts back the handler of the nearest try below `below` that is still in its
// try part (its chain patches the pair), or clears the handler when there is none.
int Generator::restore_handler(int32_t below) {
    if (int e = room(3)) return e;
    put(op_of(Opcode::set_catch));
    const int32_t operand = len_;
    put(0);
    put(0);
    // The two zeros stay only when no outer try exists. Otherwise the first becomes a link in that
    // try's chain, and both are filled in when its catch or end is compiled.
    const int32_t t = enclosing_try(below);
    if (t >= 0) return chain_link(&blocks_[t].try_chain(), operand);
    return 0;
}

// The operand belongs to no chain yet. The caller must patch or link it, or the placeholder would
// remain as the offset.
int Generator::emit_jump(int32_t op, int32_t* operand) {
    if (int e = room(2)) return e;
    put(op);
    *operand = len_;
    put(kNone);
    return 0;
}

int Generator::emit_back_jump(int32_t op, int32_t target) {
    if (int e = room(2)) return e;
    // The target is already known, so nothing waits. With len_ at 30 and the target at 10 the
    // offset is 10 - 32 = -22, counted from the end of the two-word jump.
    const int32_t offset = target - (len_ + 2);
    if (!fits_word(offset)) return err::compOutOfMemory;
    put(op);
    put(offset);
    return 0;
}

// Compiles a condition and emits its jump (operand reserved): 322 (jump if false), or from
// level 1 on, for a constant condition, 320 (always false) or 323 (always true) instead of
// its code.
int Generator::condition(const char* text, int32_t length, const char* keyword,
                         int32_t jump_if_false, int32_t* operand) {
    const int32_t start = len_;
    int32_t pos = 0;
    int32_t values = 0;
    if (int e = compile(text, length, &pos, 1, false, &values, nullptr, false)) return e;
    if (values != 1) return raise_error(ctx_, err::incorrectNargout, -1, 0, values, keyword);
    event(':', keyword);
    int32_t op = jump_if_false;
    if (ctx_->optimisation_level >= 1) {
        // Cutting len_ back to start discards the condition's code. The replacement instruction
        // still has one operand word, so callers link or patch it as they do for a real test.
        if (is_constant_condition(code_ + start, len_ - start, false)) {
            len_ = start;
            op = op_of(Opcode::jump);
        } else if (is_constant_condition(code_ + start, len_ - start, true)) {
            len_ = start;
            op = op_of(Opcode::no_jump);
        }
    }
    return emit_jump(op, operand);
}

// ---------------------------------------------------------------------------------------------
// if, switch.

int Generator::if_statement(int32_t line, const int32_t* record) {
    int32_t operand = 0;
    if (int e = condition(record_second_text(record), statement_record(record)->second_length, "if",
                          op_of(Opcode::jump_if_false), &operand)) {
        return e;
    }
    // The operand of the false jump waits in the block as its pending test, until an else, elseif
    // or end supplies the target.
    return push_block(Block(BlockKind::if_, line, operand));
}

int Generator::else_statement(int32_t line, const int32_t* record, bool elseif) {
    // An else leaves no pending test behind, so a second else or a later elseif is rejected here.
    if (!top_is(BlockKind::if_) || top_block().pending_test() < 0) return err::unexpectedElse;
    int32_t operand = 0;
    // The finished branch needs its jump to the end before the failed test is patched. In the
    // other order, a false test would land on that jump and skip the next branch as well.
    if (int e = emit_jump(op_of(Opcode::jump), &operand)) return e;
    if (int e = chain_link(&top_block().end_chain(), operand)) return e;
    if (int e = patch_jump(top_block().pending_test(), len_)) return e;
    top_block().pending_test() = kNone;
    if (!elseif) {
        event(':', "else");
        return 0;
    }
    // The marker lies at the target just patched, so it also runs when the previous test fails and
    // control arrives by the jump.
    if (int e = line_marker(line)) return e;
    if (int e = condition(record_second_text(record), statement_record(record)->second_length,
                          "elseif", op_of(Opcode::jump_if_false), &operand)) {
        return e;
    }
    top_block().pending_test() = operand;
    return 0;
}

int Generator::switch_statement(int32_t line, const int32_t* record) {
    int32_t pos = 0;
    int32_t values = 0;
    if (int e = compile(record_second_text(record), statement_record(record)->second_length, &pos,
                        1, false, &values, nullptr, false)) {
        return e;
    }
    if (values != 1) return raise_error(ctx_, err::incorrectNargout, -1, 0, values, "switch");
    event(':', "switch");
    int32_t operand = 0;
    // This jump leads to the first case, or to the end when there is none. It passes over the jump
    // to the end that case_statement puts in front of every case.
    if (int e = emit_jump(op_of(Opcode::jump), &operand)) return e;
    return push_block(Block(BlockKind::switch_, line, operand));
}

int Generator::case_statement(int32_t line, const int32_t* record, bool otherwise) {
    if (!top_is(BlockKind::switch_)) return err::unexpectedCase;
    int32_t operand = 0;
    // Ends the previous case's body, so that cases do not fall through into each other. The
    // waiting test is patched after it and lands behind this jump.
    if (int e = emit_jump(op_of(Opcode::jump), &operand)) return e;
    if (int e = chain_link(&top_block().end_chain(), operand)) return e;
    if (top_block().pending_test() >= 0) {
        if (int e = patch_jump(top_block().pending_test(), len_)) return e;
    }
    top_block().pending_test() = kNone;
    if (otherwise) {
        event(':', "otherwise");
        return 0;
    }
    if (int e = line_marker(line)) return e;
    int32_t pos = 0;
    int32_t values = 0;
    if (int e = compile(record_second_text(record), statement_record(record)->second_length, &pos,
                        1, false, &values, nullptr, false)) {
        return e;
    }
    if (values != 1) return raise_error(ctx_, err::incorrectNargout, -1, 0, values, "case");
    event(':', "case");
    if (int e = emit_jump(op_of(Opcode::case_test), &operand)) return e;
    // When the case does not match, control goes to the next case, the otherwise part or the end,
    // whichever patches this operand first.
    top_block().pending_test() = operand;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Loops.

int Generator::for_statement(int32_t line, const int32_t* record, bool parfor) {
    const StatementRecord* s = statement_record(record);
    const int32_t start = len_;
    int32_t pos = 0;
    int32_t values = 0;
    if (int e = compile(record_second_text(record), s->second_length, &pos, 1, false, &values,
                        nullptr, false)) {
        return e;
    }
    if (values != 1) return raise_error(ctx_, err::incorrectNargout, -1, 0, values, "for");
    // A range a:b or a:s:b steps through its elements without building them.
    int32_t last = start;
    // Steps by whole instructions, because an operand word may happen to hold the same number as
    // the colon opcode.
    for (int32_t p = start; p < len_; p += instruction_length(code_ + p))
        last = p;
    int32_t loop = op_of(Opcode::for_columns);
    // The colon must be the last instruction, so that the range itself is the loop's value. 1:3
    // qualifies, while (1:3)*2 ends with another instruction and is built in full. Only the opcode
    // is replaced; its operand still tells how many parts the range has.
    if (len_ > start && code_[last] == kOpColon && last + 2 == len_) {
        code_[last] = op_of(Opcode::range_loop_start);
        loop = op_of(Opcode::for_range);
    }
    const char* name = record_first_text(record);
    int32_t n = 0;
    const int32_t local = find_local_name(name, s->first_length, &n);
    // n is the length of the name that was read. A shorter n than the recorded text means the loop
    // target is not a plain name.
    if (n != s->first_length || n == 0) return err::badForVar;
    if (local < 0) {
        char copy[kImageNameBytes + 1] = {};
        std::memcpy(copy, name, static_cast<size_t>(n < kImageNameBytes ? n : kImageNameBytes));
        return scan::raise_with_name(ctx_, err::varNotFound, copy,
                                     static_cast<int32_t>(std::strlen(copy)));
    }
    // Covers the two-word loop instruction and the two-word store after it; the store makes no
    // check of its own.
    if (int e = room(4)) return e;
    // The loop start is the loop instruction itself, so the jump back does not evaluate the range
    // or matrix again.
    if (int e = push_block(Block(parfor ? BlockKind::parfor : BlockKind::for_, line, len_)))
        return e;
    int32_t operand = 0;
    if (int e = emit_jump(loop, &operand)) return e;
    // The loop instruction's own exit is the first entry of the exit chain, so running out of
    // elements and break arrive at the same place.
    if (int e = chain_link(&top_block().exit_chain(), operand)) return e;
    put(op_of(Opcode::store_local));
    put(local);
    scan::compile_event(ctx_, 'v', 0, 0, name, n);
    event(':', "for");
    return 0;
}

int Generator::while_statement(int32_t line, const int32_t* record) {
    // The block is pushed before the marker and the condition are emitted, so both the end of the
    // body and continue come back to test the condition again.
    if (int e = push_block(Block(BlockKind::while_, line, len_))) return e;
    if (int e = line_marker(line)) return e;
    int32_t operand = 0;
    if (int e = condition(record_second_text(record), statement_record(record)->second_length,
                          "while", op_of(Opcode::jump_if_false), &operand)) {
        return e;
    }
    return chain_link(&top_block().exit_chain(), operand);
}

int Generator::until_statement(const int32_t* record) {
    if (!top_is(BlockKind::repeat)) return err::unexpectedElse;
    // In a repeat loop the condition comes last, so continue can only jump forward. Those jumps
    // have waited for this position, just before the condition.
    if (int e = patch_chain(top_block().continue_chain(), len_)) return e;
    int32_t operand = 0;
    if (int e = condition(record_second_text(record), statement_record(record)->second_length,
                          "until", op_of(Opcode::jump_if_false), &operand)) {
        return e;
    }
    // A false condition goes back to the loop start and a true one falls through, to where the
    // breaks are patched as well.
    if (int e = patch_jump(operand, top_block().loop_start())) return e;
    if (int e = patch_chain(top_block().exit_chain(), len_)) return e;
    --top_;
    return 0;
}

int Generator::break_statement(bool is_continue) {
    int32_t loop = -1;
    int32_t drops = 0;
    bool passed_try = false;
    for (int32_t i = top_ - 1; i >= 0; --i) {
        const BlockKind k = blocks_[i].kind;
        if (is_loop(k)) {
            loop = i;
            break;
        }
        // Only switch values between here and the loop are dropped. The value of a for loop must
        // stay, since its loop instruction or the drop at its end still needs it.
        if (k == BlockKind::switch_) ++drops;
        if (blocks_[i].in_try_part()) passed_try = true;
    }
    if (loop < 0) return err::unexpectedBreak;
    Block& b = blocks_[loop];
    if (b.kind == BlockKind::parfor || b.kind == BlockKind::spmd) return err::illegalParBreak;
    if (int e = room(drops)) return e;
    for (int32_t i = 0; i < drops; ++i)
        put(op_of(Opcode::drop));
    // Leaving a try part by a jump skips the code that ends it, so the handler is reset here to
    // the nearest try outside the loop. In a catch part this was already done on entry.
    if (passed_try) {
        if (int e = restore_handler(loop)) return e;
    }
    event(':', "break");
    // Loops that test at the top have a known start, so continue jumps back at once. Break, and
    // continue in a repeat loop, wait in a chain.
    if (is_continue && b.kind != BlockKind::repeat) {
        return emit_back_jump(op_of(Opcode::jump), b.loop_start());
    }
    int32_t operand = 0;
    if (int e = emit_jump(op_of(Opcode::jump), &operand)) return e;
    return chain_link(is_continue ? &b.continue_chain() : &b.exit_chain(), operand);
}

// ---------------------------------------------------------------------------------------------
// try, catch, end.

int Generator::try_statement(int32_t line) {
    if (int e = room(3)) return e;
    put(op_of(Opcode::set_catch));
    const int32_t operand = len_;
    // This pair is the first entry of the block's own try chain, so kNone marks the end of that
    // chain. Handlers restored inside the try part are linked in front of it.
    put(kNone);
    put(0);
    event(':', "try");
    return push_block(Block(BlockKind::try_, line, operand));
}

int Generator::catch_statement(const int32_t* record) {
    if (top_ == 0 || !top_block().in_try_part()) return err::unexpectedCatch;
    const int32_t index = top_ - 1;
    // Two paths meet here, and each needs the outer handler back. This call serves the path
    // without an error, which then jumps over the catch part; the call after the patch serves the
    // path that arrives with an error.
    if (int e = restore_handler(index)) return e;
    int32_t over = 0;
    if (int e = emit_jump(op_of(Opcode::jump), &over)) return e;
    // The target is the first instruction of the catch part, and the kept count covers only blocks
    // outside this try. Values of a switch or loop opened inside the try are therefore not
    // counted.
    if (int e = patch_try_chain(blocks_[index].try_chain(), len_, kept_below(index))) return e;
    // From here on the block counts as being in its catch part, so a second catch is refused and
    // end_statement patches this jump.
    blocks_[index].catch_jump() = over;
    if (int e = restore_handler(index)) return e;
    event(':', "catch");
    const StatementRecord* s = statement_record(record);
    // Without a variable, or with "~", the caught error is not fetched or stored.
    if (s->aux == 0 || s->first_length == 0) return 0;
    const char* name = record_first_text(record);
    if (s->first_length == 1 && name[0] == '~') return 0;
    int32_t n = 0;
    const int32_t local = find_local_name(name, s->first_length, &n);
    if (local < 0 || n != s->first_length) return err::badCatchVar;
    if (int e = room(3)) return e;
    put(op_of(Opcode::push_caught_error));
    put(op_of(Opcode::store_local));
    put(local);
    return 0;
}

int Generator::end_statement() {
    if (top_ == 0) return err::unexpectedEnd;
    Block& b = top_block();
    switch (b.kind) {
        case BlockKind::if_:
            // An if or elseif without a following else still has a waiting test, which now falls
            // through to the end.
            if (b.pending_test() >= 0) {
                if (int e = patch_jump(b.pending_test(), len_)) return e;
            }
            if (int e = patch_chain(b.end_chain(), len_)) return e;
            event(':', "endif");
            break;
        case BlockKind::switch_:
            // Finished cases and a last unmatched test both arrive at the drop below, each with
            // the switch value still on the stack. Patching after the drop would leave that value
            // behind.
            if (int e = patch_chain(b.end_chain(), len_)) return e;
            if (b.pending_test() >= 0) {
                if (int e = patch_jump(b.pending_test(), len_)) return e;
            }
            if (int e = room(1)) return e;
            put(op_of(Opcode::drop));
            event(':', "endswitch");
            break;
        case BlockKind::while_:
            if (int e = emit_back_jump(op_of(Opcode::jump), b.loop_start())) return e;
            if (int e = patch_chain(b.exit_chain(), len_)) return e;
            event(':', "endwhile");
            break;
        case BlockKind::for_:
        case BlockKind::parfor:
            if (int e = emit_back_jump(op_of(Opcode::jump), b.loop_start())) return e;
            // The exits are patched in front of the drop, so the iteration value is removed once,
            // both after the last element and after a break.
            if (int e = patch_chain(b.exit_chain(), len_)) return e;
            if (int e = room(1)) return e;
            put(op_of(Opcode::drop));
            event(':', "endfor");
            break;
        case BlockKind::repeat:
            // A repeat loop is closed by until_statement, which pops the block itself.
            return err::unexpectedEnd;
        case BlockKind::spmd:
            break;
        case BlockKind::try_:
            if (b.in_try_part()) {
                // Without "catch" the handler lands on what follows: the outer handler again.
                const int32_t index = top_ - 1;
                if (int e = patch_try_chain(b.try_chain(), len_, kept_below(index))) return e;
                // The path without an error and the handler's path both run this, so the outer
                // handler is back on either one. The search starts below this block, which
                // therefore cannot link to itself.
                if (int e = restore_handler(index)) return e;
            } else if (int e = patch_jump(b.catch_jump(), len_)) {
                return e;
            }
            event(':', "endtry");
            break;
    }
    --top_;
    return 0;
}

}  // namespace codegen
}  // namespace mervato
