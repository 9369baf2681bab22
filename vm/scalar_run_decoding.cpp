// Decoding runs of scalar instructions, once per code position: two passes over the code that
// turn each instruction a run takes into ops, with the number of values held before it, which
// the instructions alone fix. A run holds no more than kRunDepth values and ends with a leave.
#include <algorithm>

#include "vm/scalar_run_steps.h"

namespace mervato {

namespace {

// The comparison with a literal right operand that a comparison becomes.
RunStep with_literal(RunStep compare) {
    const int kind = compare == RunStep::compare
                         ? 0
                         : 1 + static_cast<int>(compare) - static_cast<int>(RunStep::compare_gt);
    return static_cast<RunStep>(static_cast<int>(RunStep::compare_literal) + kind);
}

// The index operands of an element's load or store that start at w: one or two local loads or
// literals that fit one word, then taker with their count and no colon in its mask. Sets op's
// index operands and returns the words from w to the word after the mask (a read's output
// count), or 0 for any other code.
int element_indices(const CodeWord* w, Opcode taker, RunOp& op) {
    int at = 0;
    int count = 0;
    for (; count < 2; ++count) {
        const Opcode code = opcode_at(w + at);
        int32_t operand = 0;
        if (code == Opcode::load_local) {
            operand = w[at + 1];
            at += 2;
        } else if (code == Opcode::int16_real) {
            operand = w[at + 1];
            op.indices |= count == 0 ? kFirstIndexLiteral : kSecondIndexLiteral;
            at += 2;
        } else if (code == Opcode::constant_one) {
            operand = 1;
            op.indices |= count == 0 ? kFirstIndexLiteral : kSecondIndexLiteral;
            at += 1;
        } else {
            break;
        }
        op.arg[1] |= static_cast<int32_t>(static_cast<uint16_t>(operand)) << (16 * count);
    }
    if (count == 0 || opcode_at(w + at) != taker || w[at + 1] != count || w[at + 2] != 0) return 0;
    if (count == 2) op.indices |= kTwoIndices;
    return at + 3;
}

// Where a truth tested at `at` takes the code: the conditional jumps, short circuits and (for
// the logical of a comparison) nots from there on, followed as the loop runs them. The way on
// ends right after the first conditional; the other way ends where the conditionals jump to.
struct Decision {
    bool jump_when = false;   // the truth that takes the other way
    int32_t length = 0;       // words from `at` to the way on
    int32_t target = 0;       // word offset of the other way
    bool backward = false;    // the other way ends with a backward jump
    uint8_t passes_on = 0;    // boundaries crossed on the way on (short circuits and nots)
    uint8_t passes_jump = 0;  // and on the other way
};

// Follows the truth from the instruction at t to where the code goes on with the truth used;
// false where it stays a value (a store, an operand) or the chain leaves the readable words.
bool follow_truth(const CodeWord* code, int32_t t, int readable, bool truth, bool logical,
                  int32_t* to, bool* backward, int* passes, int32_t* reach) {
    // A chain longer than a condition ever compiles to is left to the loop.
    constexpr int kMostSteps = 8;
    for (int step = 0; step < kMostSteps; ++step) {
        if (t < 0 || t + 2 > readable) return false;
        *reach = std::max(*reach, t + 2);
        const Opcode op = opcode_at(code + t);
        const int32_t offset = code[t + 1];
        switch (op) {
            case Opcode::jump_if_false:
            case Opcode::jump_if_true:
                *backward = offset < 0 && truth == (op == Opcode::jump_if_true);
                *to = truth == (op == Opcode::jump_if_true) ? t + 2 + offset : t + 2;
                return true;
            case Opcode::and_then:
            case Opcode::or_else:
                if (offset < 0) return false;
                ++*passes;
                if (truth != (op == Opcode::or_else)) {
                    *to = t + 2;
                    return true;
                }
                t += 2 + offset;  // the operand decides: it is the result there
                break;
            case Opcode::not_:
                // The logical of a comparison is negated in place; a double would be converted.
                if (!logical) return false;
                ++*passes;
                truth = !truth;
                t += 1;
                break;
            default:
                return false;
        }
    }
    return false;
}

// The decision on a truth tested at `at` (a comparison's logical or a held real double): false
// when the code there does not test it. An unnegated comparison followed by a conditional jump
// is the loop's own direct road and no decision of this kind.
// reach: the end of the words read, raised to cover them.
bool decide(const CodeWord* code, int32_t at, int readable, bool logical, Decision* d,
            int32_t* reach) {
    // The way on: past the nots and the first conditional.
    int32_t on = at;
    while (on < readable && opcode_at(code + on) == Opcode::not_)
        ++on;
    if (on + 2 > readable) return false;
    *reach = std::max(*reach, on + 2);
    const Opcode first = opcode_at(code + on);
    if (first != Opcode::jump_if_false && first != Opcode::jump_if_true &&
        first != Opcode::and_then && first != Opcode::or_else)
        return false;
    on += 2;
    int32_t to[2] = {0, 0};
    bool backward[2] = {false, false};
    int passes[2] = {0, 0};
    for (int truth = 0; truth < 2; ++truth)
        if (!follow_truth(code, at, readable, truth != 0, logical, &to[truth], &backward[truth],
                          &passes[truth], reach))
            return false;
    // One way goes on after the first conditional (its words were all run in order).
    int jump_when = 0;
    if (to[1] == on && !backward[1])
        jump_when = 0;
    else if (to[0] == on && !backward[0])
        jump_when = 1;
    else
        return false;
    if (passes[jump_when] < passes[1 - jump_when]) return false;
    d->jump_when = jump_when != 0;
    d->length = on - at;
    d->target = to[jump_when];
    d->backward = backward[jump_when];
    d->passes_on = static_cast<uint8_t>(passes[1 - jump_when]);
    d->passes_jump = static_cast<uint8_t>(passes[jump_when]);
    return true;
}

// A built-in's single boundary, either way.
constexpr Decision kOneBoundary{.passes_on = 1, .passes_jump = 1};

// The count op before an op at `at` whose instructions end at boundaries in the loop, with the
// values held before it: it counts those of the jump (no fewer than those of the way on).
RunOp count_op(int at, int held, const Decision& d) {
    RunOp op;
    op.step = static_cast<uint8_t>(RunStep::count);
    op.value = static_cast<uint8_t>(held);
    op.at = static_cast<uint16_t>(at);
    op.arg[0] = d.passes_jump;
    op.arg[1] = d.passes_jump;
    return op;
}

// Appends the op of a decision, after its count op when it has boundaries, and after it, where
// the way on crosses fewer of them than the jump, the count op that takes the difference back on
// the way on (no jump lands on it: the next instruction's op follows it). Room for three ops and
// the leave is checked before.
void add_decision_ops(RunOp* ops, int* count, const RunOp& op, int held, const Decision& d) {
    if (d.passes_jump > 0) ops[(*count)++] = count_op(op.at, held, d);
    ops[(*count)++] = op;
    if (d.passes_on < d.passes_jump) {
        RunOp back = count_op(op.at, 0, d);
        back.arg[0] = 0;
        back.arg[1] = d.passes_on - d.passes_jump;
        ops[(*count)++] = back;
    }
}

// The most words an element's load decodes: read_chain_start, two index loads, read_chain_index
// and read_chain_end.
constexpr int kElementWords = 11;

// One pass of decoding (decode_pass): where it is in the code, the ops made so far and what
// the op of each instruction start, the values held there and the jumps' targets are.
struct Decoder {
    Decoder(ScalarRun& into, const CodeWord* words, int readable_words, const bool* landed_on,
            int* taken_from_below)
        : run(into),
          code(words),
          readable(readable_words),
          landed(landed_on),
          need(taken_from_below),
          depth(taken_from_below != nullptr ? 0 : into.need),
          first_statement(taken_from_below != nullptr) {
        std::fill(op_at, op_at + kRunWords, int16_t{-1});
    }

    ScalarRun& run;
    const CodeWord* const code;
    const int readable;
    const bool* const landed;      // second pass: the words that jumps land on
    int* const need;               // first pass: the values taken from below the run
    int16_t op_at[kRunWords];      // the op of each instruction start, -1 elsewhere
    uint8_t depth_at[kRunWords];   // the values held before it
    int32_t target[kRunOps] = {};  // word offsets of jump targets
    int depth;
    // The last call of the statement being decoded (ops, at, depth and need after it; ops 0
    // when there is none): a run that would end inside the statement ends right after it
    // instead, so that the code after the call is a run of its own, which takes from the stacks
    // only the values it needs. Values from below the run are taken only before a call.
    struct {
        int ops = 0, at = 0, depth = 0, need = 0;
    } after_call;
    // The first pass counts the values the first statement takes from below; the second holds
    // them from its start.
    bool first_statement;
    int at = 0;
    int count = 0;
    int32_t reach = 0;      // the end of the words that conditions read beyond their instructions
    int limit = kRunWords;  // the words the decoding may read

    // Whether wanted values are held, taking those missing from below the run where the first
    // statement may.
    bool from_below(int wanted) {
        if (depth >= wanted) return true;
        if (!first_statement || after_call.ops > 0 || *need + wanted - depth > kRunDepth)
            return false;
        *need += wanted - depth;
        depth = wanted;
        return true;
    }

    // Appends the op of a decision (add_decision_ops) and records the target of its jump.
    void add_decision(const RunOp& op, int held, const Decision& d, int32_t to) {
        add_decision_ops(run.ops, &count, op, held, d);
        target[op_at[op.at] + (d.passes_jump > 0 ? 1 : 0)] = to;
    }
};

// What the decoding of one instruction did: made op, which the pass appends before it goes on
// after the instruction's words (op); appended its ops and went on by itself (itself); or
// found that the run ends before the instruction (end).
enum class Decoded : uint8_t { op, itself, end };

// Line markers that follow one another are taken as one op (see decode_pass).
Decoded decode_line(Decoder& d, const CodeWord* w, RunOp& op, int& length) {
    if (d.depth != 0) return Decoded::end;
    d.first_statement = false;
    // Markers one after the other: only the last one's line can be seen, and a jump to any of
    // them goes on to it.
    RunOp* const last = d.count > 0 ? &d.run.ops[d.count - 1] : nullptr;
    if (d.landed != nullptr && !d.landed[d.at] && last != nullptr &&
        last->step == static_cast<uint8_t>(RunStep::line) && last->at + 3 == d.at) {
        d.op_at[d.at] = static_cast<int16_t>(d.count - 1);
        last->value = 1;
        last->arg[0] = w[1];
        last->arg[1] = w[2];
        d.at += 3;
        return Decoded::itself;
    }
    op.arg[0] = w[1];
    op.arg[1] = w[2];
    length = 3;
    return Decoded::op;
}

// A local's load or a literal: a value of its own.
Decoded decode_value(Decoder& d, const CodeWord* w, RunOp& op, int& length) {
    if (d.depth == kRunDepth) return Decoded::end;
    const Opcode code_op = opcode_at(w);
    if (code_op == Opcode::load_local) {
        op.arg[0] = w[1];
        length = 2;
    } else {
        double x = code_op == Opcode::constant_one ? 1.0 : 0.0;
        if (code_op == Opcode::int16_real) {
            x = w[1];
            length = 2;
        } else if (code_op == Opcode::double_real) {
            std::memcpy(&x, w + 1, sizeof x);
            length = 5;
        }
        std::memcpy(op.arg, &x, sizeof x);
    }
    op.value = static_cast<uint8_t>(d.depth++);
    return Decoded::op;
}

// Plus, minus, times and divisions of the two values on top. A literal right operand is taken
// with the arithmetic, and so is a local's load that makes the left one (no jump lands between
// them: a value is held there).
Decoded decode_arithmetic(Decoder& d, RunStep step, RunOp& op) {
    if (!d.from_below(2)) return Decoded::end;
    op.value = static_cast<uint8_t>(--d.depth - 1);
    if (d.count == 0) return Decoded::op;
    RunOp& before = d.run.ops[d.count - 1];
    if (before.step != static_cast<uint8_t>(RunStep::literal) || before.value != op.value + 1)
        return Decoded::op;
    const int kind = static_cast<int>(step) - static_cast<int>(RunStep::add);
    before.step = static_cast<uint8_t>(static_cast<int>(RunStep::add_literal) + kind);
    before.value = op.value;
    RunOp* load = d.count > 1 ? &d.run.ops[d.count - 2] : nullptr;
    if (load != nullptr && load->step == static_cast<uint8_t>(RunStep::load) &&
        load->value == op.value) {
        load->step = static_cast<uint8_t>(static_cast<int>(RunStep::load_add_literal) + kind);
        load->next = static_cast<int16_t>(load->arg[0]);  // a code word
        std::memcpy(load->arg, before.arg, sizeof load->arg);
        --d.count;
    }
    d.at += 1;
    return Decoded::itself;
}

// The built-ins a run takes, each followed by its boundary in the loop: mod and rem of the two
// values on top, abs, floor, ceil, round and unary minus in place on the value on top, and min
// and max of two values for one output, whose result takes a place of its own before the
// operands are dropped, so one place is kept free for it.
Decoded decode_builtin(Decoder& d, const CodeWord* w, RunStep step, RunOp& op, int& length) {
    const bool two = step == RunStep::modulo || step == RunStep::remainder ||
                     step == RunStep::minimum || step == RunStep::maximum;
    const bool min_max = step == RunStep::minimum || step == RunStep::maximum;
    if (d.count + 2 >= kRunOps) return Decoded::end;
    if (min_max && (w[1] != 2 || w[2] != 1)) return Decoded::end;
    if (!d.from_below(two ? 2 : 1)) return Decoded::end;
    if (min_max && d.depth >= kRunDepth) return Decoded::end;
    d.run.ops[d.count++] = count_op(op.at, d.depth, kOneBoundary);
    op.value = static_cast<uint8_t>(two ? --d.depth - 1 : d.depth - 1);
    if (min_max) length = 3;
    return Decoded::op;
}

// A comparison, decided by the jump where the loop decides it so, a conditional jump right
// after it (the room for the comparison's logical is checked at the start), and by the short
// circuits and nots that test its logical, which end at the boundary after the comparison and
// after each of them in the loop.
Decoded decode_compare(Decoder& d, const CodeWord* w, RunStep step, RunOp& op) {
    const Opcode test = opcode_at(w + 1);
    int32_t to = 0;
    int length = 0;
    Decision decision;
    if (test == Opcode::jump_if_false || test == Opcode::jump_if_true) {
        op.value = test == Opcode::jump_if_true;
        length = 3;
        op.backward = w[2] < 0;
        to = d.at + length + w[2];
    } else {
        if (d.count + 3 >= kRunOps ||
            !decide(d.code, d.at + 1, d.readable, true, &decision, &d.reach))
            return Decoded::end;
        op.value = decision.jump_when;
        length = 1 + decision.length;
        op.backward = decision.backward;
        to = decision.target;
        // The comparison's own boundary, on either way.
        ++decision.passes_on;
        ++decision.passes_jump;
    }
    if (!d.from_below(2) || d.depth != 2) return Decoded::end;
    d.first_statement = false;
    d.depth = 0;
    // A literal right operand is taken with the comparison (no jump lands between them: a
    // value is held there); the count goes before the literal, which it leaves to the loop.
    RunOp* const before = d.count > 0 ? &d.run.ops[d.count - 1] : nullptr;
    if (before != nullptr && before->step == static_cast<uint8_t>(RunStep::literal) &&
        before->value == 1) {
        before->step = static_cast<uint8_t>(with_literal(step));
        before->value = op.value;
        before->backward = op.backward;
        const RunOp compare = *before;
        --d.count;
        d.add_decision(compare, 1, decision, to);
    } else {
        d.add_decision(op, 2, decision, to);
    }
    d.at += length;
    return Decoded::itself;
}

// A held real double tested by a condition.
Decoded decode_test(Decoder& d, RunOp& op) {
    Decision decision;
    if (d.count + 3 >= kRunOps || !d.from_below(1) || d.depth != 1 ||
        !decide(d.code, d.at, d.readable, false, &decision, &d.reach))
        return Decoded::end;
    d.first_statement = false;
    op.value = decision.jump_when;
    op.backward = decision.backward;
    d.depth = 0;
    d.add_decision(op, 1, decision, decision.target);
    d.at += decision.length;
    return Decoded::itself;
}

// A call [row][nargin][nargout] for one output, the arguments the top values held. The values
// below the arguments and the result are held after it.
Decoded decode_call(Decoder& d, const CodeWord* w, RunOp& op) {
    const int32_t nargin = w[2];
    if (w[3] != 1 || nargin < 0 || nargin > kRunDepth || !d.from_below(nargin) ||
        d.depth - nargin + 1 > kRunDepth)
        return Decoded::end;
    op.value = static_cast<uint8_t>(d.depth);
    op.arg[0] = w[1];
    op.arg[1] = nargin;
    d.depth = d.depth - nargin + 1;
    d.run.ops[d.count++] = op;
    d.at += 4;
    d.after_call = {d.count, d.at, d.depth, d.need != nullptr ? *d.need : 0};
    return Decoded::itself;
}

// An element of a real double matrix in a local: read_chain_start, the indices,
// read_chain_index for one output and read_chain_end for a load; the value, assign_chain_start,
// the indices and assign_chain_index for a store.
Decoded decode_element(Decoder& d, const CodeWord* w, RunStep step, RunOp& op, int& length) {
    const bool load = step == RunStep::load_element;
    if ((load && d.depth == kRunDepth) || d.at + kElementWords > d.limit) return Decoded::end;
    op.arg[0] = w[1];
    const int indices =
        element_indices(w + 2, load ? Opcode::read_chain_index : Opcode::assign_chain_index, op);
    if (load) {
        if (indices == 0 || w[2 + indices] != 1 ||
            opcode_at(w + 3 + indices) != Opcode::read_chain_end)
            return Decoded::end;
        op.value = static_cast<uint8_t>(d.depth++);
        length = 4 + indices;
        return Decoded::op;
    }
    if (indices == 0 || !d.from_below(1) || d.depth != 1) return Decoded::end;
    d.first_statement = false;
    op.value = 1;
    d.depth = 0;
    length = 2 + indices;
    return Decoded::op;
}

// A function's return. No code falls through it: the decoding goes on at the nearest target
// of the jumps before it that lies beyond it, when the words up to there lie in the block's
// areas (readable), and ends otherwise.
Decoded decode_return(Decoder& d, const RunOp& op) {
    if (d.depth != 0) return Decoded::end;
    d.first_statement = false;
    d.run.ops[d.count++] = op;
    d.at += 1;
    int next = kRunWords;
    for (int k = 0; k < d.count; ++k)
        if (d.target[k] >= d.at) next = std::min(next, d.target[k]);
    if (next + 5 > d.readable) return Decoded::end;
    d.at = next;
    d.limit = d.readable;
    return Decoded::itself;
}

// The ends of statements a run goes on past: a jump, the range step with the store of the loop
// variable that follows it, and a local's store.
Decoded decode_statement_end(Decoder& d, const CodeWord* w, RunStep step, RunOp& op, int& length) {
    if (step == RunStep::store) {
        if (!d.from_below(1) || d.depth != 1) return Decoded::end;
        op.arg[0] = w[1];
        length = 2;
    } else if (d.depth != 0) {
        return Decoded::end;
    } else if (step == RunStep::jump) {
        length = 2;
        d.target[d.count] = d.at + length + w[1];
        op.backward = w[1] < 0;
    } else {
        if (opcode_at(w + 2) != Opcode::store_local) return Decoded::end;
        op.arg[0] = w[3];
        length = 4;
        d.target[d.count] = d.at + 2 + w[1];
    }
    d.first_statement = false;
    d.depth = 0;
    return Decoded::op;
}

// Decodes the instruction at w, whose step is step, into op (its step and offset set).
Decoded decode_step(Decoder& d, const CodeWord* w, RunStep step, RunOp& op, int& length) {
    switch (step) {
        case RunStep::nop:
            d.at += 1;
            return Decoded::itself;
        case RunStep::line:
            return decode_line(d, w, op, length);
        case RunStep::jump:
        case RunStep::range:
        case RunStep::store:
            return decode_statement_end(d, w, step, op, length);
        case RunStep::load:
        case RunStep::literal:
            return decode_value(d, w, op, length);
        case RunStep::add:
        case RunStep::subtract:
        case RunStep::multiply:
        case RunStep::divide:
            return decode_arithmetic(d, step, op);
        case RunStep::modulo:
        case RunStep::remainder:
        case RunStep::absolute:
        case RunStep::round_down:
        case RunStep::round_up:
        case RunStep::round_nearest:
        case RunStep::negate:
        case RunStep::minimum:
        case RunStep::maximum:
            return decode_builtin(d, w, step, op, length);
        case RunStep::compare:
        case RunStep::compare_gt:
        case RunStep::compare_le:
        case RunStep::compare_ge:
        case RunStep::compare_eq:
        case RunStep::compare_ne:
            return decode_compare(d, w, step, op);
        case RunStep::test:
            return decode_test(d, op);
        case RunStep::call:
            return decode_call(d, w, op);
        case RunStep::load_element:
        case RunStep::store_element:
            return decode_element(d, w, step, op, length);
        case RunStep::return_:
            return decode_return(d, op);
        default:  // leave, and the steps that decoding makes of other ones
            return Decoded::end;
    }
}

// Ends the pass's run with its leave (right after the statement's last call when it would end
// inside the statement), links the jumps to their targets, and sums the run up.
void finish_pass(Decoder& d, bool* lands) {
    ScalarRun& run = d.run;
    if (d.depth > 0 && d.after_call.ops > 0) {
        d.count = d.after_call.ops;
        d.at = d.after_call.at;
        d.depth = d.after_call.depth;
        if (d.need != nullptr) *d.need = d.after_call.need;
    }
    RunOp leave;
    leave.step = static_cast<uint8_t>(RunStep::leave);
    leave.value = static_cast<uint8_t>(d.depth);
    leave.at = static_cast<uint16_t>(d.at);
    run.ops[d.count++] = leave;
    const int count = d.count;
    const int at = d.at;
    // A target inside the run is taken there when no value is held at it on the way through
    // (every jump leaves none); any other target leaves the run.
    for (int k = 0; k < count; ++k) {
        RunOp& op = run.ops[k];
        const auto step = static_cast<RunStep>(op.step);
        if (step != RunStep::jump && !is_compare(step) && step != RunStep::range) continue;
        const int32_t t = d.target[k];
        if (lands != nullptr && t >= 0 && t < kRunWords) lands[t] = true;
        op.next = t >= 0 && t < at && d.op_at[t] >= 0 && d.depth_at[t] == 0 ? d.op_at[t] : -1;
        if (op.next < 0 && !is_compare_literal(step)) op.arg[1] = t;
    }
    run.code = d.code;
    run.length = at;
    run.checked = std::max(at, d.reach);
    run.count = static_cast<int16_t>(count);
    run.calls = false;
    run.goes_round = false;
    bool loops_inside = false;
    int32_t head = 0;
    for (int k = 0; k < count; ++k) {
        if (run.ops[k].step == static_cast<uint8_t>(RunStep::call) ||
            run.ops[k].step == static_cast<uint8_t>(RunStep::return_))
            run.calls = true;
        if (run.ops[k].backward) {
            run.goes_round = true;
            if (run.ops[k].next >= 0)
                loops_inside = true;
            else if (d.target[k] < 0)
                head = d.target[k];
        }
    }
    const bool short_run = !run.calls && count - 1 <= kBriefOps;
    run.brief = short_run && !run.goes_round;
    run.head = short_run && !loops_inside ? head : 0;
    std::copy(d.code, d.code + run.checked, run.words);
}

// Decodes the run at code into run, up to end at most. Every instruction is decoded with the number
// of values held before it, known from the instructions alone; an instruction that would need
// more than kRunDepth values, a line marker or jump inside a statement, or room beyond the run's
// limits ends it. The first statement may take values from the stacks below the run (the result
// of a call that returned to it, or what an earlier statement left for it): *need, found by the
// first pass, is their number, and the second pass starts with them held.
//
// A call ends nothing: its callee is a run of its own, and after its return the run goes on
// with the values held below the arguments and the result. A return ends nothing either, since
// no code falls through it: what follows is the target of some jump.
//
// Line markers that follow one another are taken as one op, which records the last one's line,
// except where a jump lands on a later one: a run that leaves at such a marker because somebody
// listens to markers must leave there. So a first pass finds the targets (merging nothing), and
// the second, which merges, ends where the first ended.
void decode_pass(ScalarRun& run, const CodeWord* code, int end, int readable, const bool* landed,
                 bool* lands, int* need) {
    Decoder d(run, code, readable, landed, need);
    // The longest instruction taken is five words, and the last op is the leave.
    while (d.count < kRunOps - 1 && d.at + 5 <= d.limit && d.at < end) {
        if (d.depth == 0) d.after_call.ops = 0;
        const CodeWord* w = code + d.at;
        const RunStep step = kSteps[static_cast<uint16_t>(*w)];
        d.op_at[d.at] = static_cast<int16_t>(d.count);
        d.depth_at[d.at] = static_cast<uint8_t>(d.depth);
        RunOp op;
        op.step = static_cast<uint8_t>(step);
        op.at = static_cast<uint16_t>(d.at);
        int length = 1;
        const Decoded decoded = decode_step(d, w, step, op, length);
        if (decoded == Decoded::end) break;
        if (decoded == Decoded::op) {
            run.ops[d.count++] = op;
            d.at += length;
        }
    }
    finish_pass(d, lands);
}

}  // namespace

// readable: how many words from code on lie in one of the block's areas, at most kRunWords.
void decode_run(ScalarRun& run, const CodeWord* code, int readable) {
    bool landed[kRunWords] = {};
    int need = 0;
    decode_pass(run, code, kRunWords, readable, nullptr, landed, &need);
    run.need = static_cast<int16_t>(need);
    decode_pass(run, code, run.length, readable, landed, nullptr, nullptr);
}

}  // namespace mervato
