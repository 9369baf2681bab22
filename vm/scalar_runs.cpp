// Decoding runs of scalar instructions once per code position, and running them. A run follows
// the code's own jumps between its instructions, so that a loop of scalar statements goes round
// inside it, its backward jumps counted as the loop's light boundaries count them; from a call
// it goes on in the callee's run, and from its return in the run of the call, after it.
#include "vm/scalar_runs.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "builtins/element_loops.h"
#include "engine/call_paths.h"
#include "engine/indexing.h"
#include "vm/call_rows.h"

namespace mervato {

namespace {

// What a run does with each instruction; every opcode not named ends the run.
enum class RunStep : uint8_t {
    leave,  // the run ends here
    load,
    literal,
    add,
    subtract,
    multiply,
    divide,
    compare,
    jump,
    line,
    range,  // the range step with the store of the loop variable
    store,
    // Arithmetic whose right operand is the literal just before it, taken in the same op.
    add_literal,
    subtract_literal,
    multiply_literal,
    divide_literal,
    call,     // a call of a function-table row for one output, entered plainly
    return_,  // a function's return, plain
    // The comparisons other than compare's <, with the conditional jump that tests them.
    compare_gt,
    compare_le,
    compare_ge,
    compare_eq,
    compare_ne,
    // An element of a real double matrix in a local, its one or two indices local loads or
    // literals: read_chain_start to read_chain_end, and assign_chain_start to
    // assign_chain_index.
    load_element,
    store_element,
    // A local's load with the arithmetic whose right operand is a literal: the local in next.
    load_add_literal,
    load_subtract_literal,
    load_multiply_literal,
    load_divide_literal,
    // The comparisons whose right operand is the literal just before them, in compare's order.
    // Their literal takes the op's args: a jump to a target outside the run leaves the run at
    // the literal, and the loop takes the literal, the comparison and the jump.
    compare_literal,
    compare_gt_literal,
    compare_le_literal,
    compare_ge_literal,
    compare_eq_literal,
    compare_ne_literal,
    // mod and rem of the two values on top, as their handler computes them for real doubles.
    modulo,
    remainder,
    // The boundaries that the built-ins and short circuits of the next op end at in the loop,
    // counted as the loop counts them: arg[0] the most the op may cross, arg[1] those counted
    // (those of its jump; a second count op after it takes back what the way on does not
    // cross); value: the values held before the next op, written to the stacks when a poll falls
    // due among them and the loop takes the next op's instructions itself.
    count,
    // The truth of a real double that a conditional jump or short circuit tests, as a condition
    // takes it (NaN is true): value 1 when the jump is taken for true.
    test,
    // abs, floor, ceil, round and unary minus of the value on top, in place as their handlers
    // work on a real double; min and max of the two values on top.
    absolute,
    round_down,
    round_up,
    round_nearest,
    negate,
    minimum,
    maximum,
    nop,  // decoding only: the filler that aligns a double literal
};

bool is_compare_literal(RunStep step) {
    return step >= RunStep::compare_literal && step <= RunStep::compare_ne_literal;
}

bool is_compare(RunStep step) {
    return step == RunStep::compare ||
           (step >= RunStep::compare_gt && step <= RunStep::compare_ne) ||
           is_compare_literal(step) || step == RunStep::test;
}

// The comparison with a literal right operand that a comparison becomes.
RunStep with_literal(RunStep compare) {
    const int kind = compare == RunStep::compare
                         ? 0
                         : 1 + static_cast<int>(compare) - static_cast<int>(RunStep::compare_gt);
    return static_cast<RunStep>(static_cast<int>(RunStep::compare_literal) + kind);
}

// Indexed by every 16-bit opcode word, so that extension opcodes need no test of their own.
constexpr auto kSteps = [] {
    std::array<RunStep, 0x10000> steps{};
    const auto set = [&](Opcode op, RunStep step) { steps[static_cast<size_t>(op)] = step; };
    set(Opcode::nop, RunStep::nop);
    set(Opcode::line_marker, RunStep::line);
    set(Opcode::jump, RunStep::jump);
    set(Opcode::load_local, RunStep::load);
    set(Opcode::store_local, RunStep::store);
    set(Opcode::for_range, RunStep::range);
    set(Opcode::call_function, RunStep::call);
    set(Opcode::return_function, RunStep::return_);
    for (Opcode op :
         {Opcode::constant_zero, Opcode::constant_one, Opcode::int16_real, Opcode::double_real})
        set(op, RunStep::literal);
    set(Opcode::plus, RunStep::add);
    set(Opcode::minus, RunStep::subtract);
    set(Opcode::times, RunStep::multiply);
    set(Opcode::mtimes, RunStep::multiply);
    set(Opcode::rdivide, RunStep::divide);
    set(Opcode::mrdivide, RunStep::divide);
    set(Opcode::mod, RunStep::modulo);
    set(Opcode::rem, RunStep::remainder);
    for (Opcode op :
         {Opcode::jump_if_false, Opcode::jump_if_true, Opcode::and_then, Opcode::or_else})
        set(op, RunStep::test);
    set(Opcode::abs, RunStep::absolute);
    set(Opcode::floor, RunStep::round_down);
    set(Opcode::ceil, RunStep::round_up);
    set(Opcode::round, RunStep::round_nearest);
    set(Opcode::uminus, RunStep::negate);
    set(Opcode::min, RunStep::minimum);
    set(Opcode::max, RunStep::maximum);
    set(Opcode::lt, RunStep::compare);
    set(Opcode::gt, RunStep::compare_gt);
    set(Opcode::le, RunStep::compare_le);
    set(Opcode::ge, RunStep::compare_ge);
    set(Opcode::eq, RunStep::compare_eq);
    set(Opcode::ne, RunStep::compare_ne);
    set(Opcode::read_chain_start, RunStep::load_element);
    set(Opcode::assign_chain_start, RunStep::store_element);
    return steps;
}();

}  // namespace

constexpr std::array<bool, 0x10000> kTakenByRuns = [] {
    std::array<bool, 0x10000> taken{};
    for (size_t k = 0; k < taken.size(); ++k)
        taken[k] = kSteps[k] != RunStep::leave && kSteps[k] != RunStep::nop;
    return taken;
}();

namespace {

Opcode opcode_at(const CodeWord* at) {
    return static_cast<Opcode>(static_cast<uint16_t>(*at));
}

// The double literal of an op.
double literal(const RunOp* op) {
    double x = 0;
    std::memcpy(&x, op->arg, sizeof x);
    return x;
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
    int16_t op_at[kRunWords];     // the op of each instruction start, -1 elsewhere
    uint8_t depth_at[kRunWords];  // the values held before it
    std::fill(op_at, op_at + kRunWords, int16_t{-1});
    int32_t target[kRunOps] = {};  // word offsets of jump targets
    const int taken = need != nullptr ? 0 : run.need;
    int depth = taken;
    // The last call of the statement being decoded (ops, at, depth and need after it; ops 0
    // when there is none): a run that would end inside the statement ends right after it
    // instead, so that the code after the call is a run of its own, which takes from the stacks
    // only the values it needs. Values from below the run are taken only before a call.
    struct {
        int ops = 0, at = 0, depth = 0, need = 0;
    } after_call;
    // The first pass counts the values the first statement takes from below; the second holds
    // them from its start.
    bool first_statement = need != nullptr;
    const auto from_below = [&](int wanted) {
        if (depth >= wanted) return true;
        if (!first_statement || after_call.ops > 0 || *need + wanted - depth > kRunDepth)
            return false;
        *need += wanted - depth;
        depth = wanted;
        return true;
    };
    int at = 0;
    int count = 0;
    int32_t reach = 0;  // the end of the words that conditions read beyond their instructions
    // The longest instruction taken is five words, and the last op is the leave.
    int limit = kRunWords;  // the words the decoding may read
    while (count < kRunOps - 1 && at + 5 <= limit && at < end) {
        if (depth == 0) after_call.ops = 0;
        const CodeWord* w = code + at;
        const Opcode code_op = opcode_at(w);
        const RunStep step = kSteps[static_cast<uint16_t>(*w)];
        op_at[at] = static_cast<int16_t>(count);
        depth_at[at] = static_cast<uint8_t>(depth);
        RunOp op;
        op.step = static_cast<uint8_t>(step);
        op.at = static_cast<uint16_t>(at);
        int length = 1;
        switch (step) {
            case RunStep::leave:
            case RunStep::count:  // made by decoding only
            case RunStep::add_literal:
            case RunStep::subtract_literal:
            case RunStep::multiply_literal:
            case RunStep::divide_literal:
            case RunStep::load_add_literal:
            case RunStep::load_subtract_literal:
            case RunStep::load_multiply_literal:
            case RunStep::load_divide_literal:
            case RunStep::compare_literal:
            case RunStep::compare_gt_literal:
            case RunStep::compare_le_literal:
            case RunStep::compare_ge_literal:
            case RunStep::compare_eq_literal:
            case RunStep::compare_ne_literal:
                goto done;
            case RunStep::nop:
                at += 1;
                continue;
            case RunStep::line:
                if (depth != 0) goto done;
                first_statement = false;
                // Markers one after the other: only the last one's line can be seen, and a
                // jump to any of them goes on to it.
                if (landed != nullptr && !landed[at] && count > 0 &&
                    run.ops[count - 1].step == static_cast<uint8_t>(RunStep::line) &&
                    run.ops[count - 1].at + 3 == at) {
                    op_at[at] = static_cast<int16_t>(count - 1);
                    run.ops[count - 1].value = 1;
                    run.ops[count - 1].arg[0] = w[1];
                    run.ops[count - 1].arg[1] = w[2];
                    at += 3;
                    continue;
                }
                op.arg[0] = w[1];
                op.arg[1] = w[2];
                length = 3;
                break;
            case RunStep::jump:
                if (depth != 0) goto done;
                first_statement = false;
                length = 2;
                target[count] = at + length + w[1];
                op.backward = w[1] < 0;
                break;
            case RunStep::range:
                // The step with the store of the loop variable that follows it.
                if (depth != 0 || opcode_at(w + 2) != Opcode::store_local) goto done;
                first_statement = false;
                op.arg[0] = w[3];
                length = 4;
                target[count] = at + 2 + w[1];
                break;
            case RunStep::load:
                if (depth == kRunDepth) goto done;
                op.value = static_cast<uint8_t>(depth++);
                op.arg[0] = w[1];
                length = 2;
                break;
            case RunStep::literal: {
                if (depth == kRunDepth) goto done;
                double x = code_op == Opcode::constant_one ? 1.0 : 0.0;
                if (code_op == Opcode::int16_real) {
                    x = w[1];
                    length = 2;
                } else if (code_op == Opcode::double_real) {
                    std::memcpy(&x, w + 1, sizeof x);
                    length = 5;
                }
                std::memcpy(op.arg, &x, sizeof x);
                op.value = static_cast<uint8_t>(depth++);
                break;
            }
            case RunStep::add:
            case RunStep::subtract:
            case RunStep::multiply:
            case RunStep::divide:
                if (!from_below(2)) goto done;
                op.value = static_cast<uint8_t>(--depth - 1);
                // A literal right operand is taken with the arithmetic, and so is a local's load
                // that makes the left one (no jump lands between them: a value is held there).
                if (count > 0) {
                    RunOp& before = run.ops[count - 1];
                    if (before.step == static_cast<uint8_t>(RunStep::literal) &&
                        before.value == op.value + 1) {
                        const int kind = static_cast<int>(step) - static_cast<int>(RunStep::add);
                        before.step =
                            static_cast<uint8_t>(static_cast<int>(RunStep::add_literal) + kind);
                        before.value = op.value;
                        RunOp* load = count > 1 ? &run.ops[count - 2] : nullptr;
                        if (load != nullptr && load->step == static_cast<uint8_t>(RunStep::load) &&
                            load->value == op.value) {
                            load->step = static_cast<uint8_t>(
                                static_cast<int>(RunStep::load_add_literal) + kind);
                            load->next = static_cast<int16_t>(load->arg[0]);  // a code word
                            std::memcpy(load->arg, before.arg, sizeof load->arg);
                            --count;
                        }
                        at += 1;
                        continue;
                    }
                }
                break;
            case RunStep::modulo:
            case RunStep::remainder:
                if (count + 2 >= kRunOps || !from_below(2)) goto done;
                run.ops[count++] = count_op(op.at, depth, kOneBoundary);
                op.value = static_cast<uint8_t>(--depth - 1);
                break;
            case RunStep::compare:
            case RunStep::compare_gt:
            case RunStep::compare_le:
            case RunStep::compare_ge:
            case RunStep::compare_eq:
            case RunStep::compare_ne: {
                // Decided by the jump where the loop decides it so, a conditional jump right
                // after it (the room for the comparison's logical is checked at the start), and
                // by the short circuits and nots that test its logical, which end at the
                // boundary after the comparison and after each of them in the loop.
                const Opcode test = opcode_at(w + 1);
                int32_t to = 0;
                Decision d;
                if (test == Opcode::jump_if_false || test == Opcode::jump_if_true) {
                    op.value = test == Opcode::jump_if_true;
                    length = 3;
                    op.backward = w[2] < 0;
                    to = at + length + w[2];
                } else {
                    if (count + 3 >= kRunOps || !decide(code, at + 1, readable, true, &d, &reach))
                        goto done;
                    op.value = d.jump_when;
                    length = 1 + d.length;
                    op.backward = d.backward;
                    to = d.target;
                    // The comparison's own boundary, on either way.
                    ++d.passes_on;
                    ++d.passes_jump;
                }
                if (!from_below(2) || depth != 2) goto done;
                first_statement = false;
                depth = 0;
                // A literal right operand is taken with the comparison (no jump lands between
                // them: a value is held there).
                if (count > 0 &&
                    run.ops[count - 1].step == static_cast<uint8_t>(RunStep::literal) &&
                    run.ops[count - 1].value == 1) {
                    RunOp& before = run.ops[count - 1];
                    before.step = static_cast<uint8_t>(with_literal(step));
                    before.value = op.value;
                    before.backward = op.backward;
                    // The count goes before the literal, which it leaves to the loop.
                    const RunOp compare = before;
                    --count;
                    add_decision_ops(run.ops, &count, compare, 1, d);
                    target[op_at[compare.at] + (d.passes_jump > 0 ? 1 : 0)] = to;
                    at += length;
                    continue;
                }
                add_decision_ops(run.ops, &count, op, 2, d);
                target[op_at[at] + (d.passes_jump > 0 ? 1 : 0)] = to;
                at += length;
                continue;
            }
            case RunStep::test: {
                // A held real double tested by a condition.
                Decision d;
                if (count + 3 >= kRunOps || !from_below(1) || depth != 1 ||
                    !decide(code, at, readable, false, &d, &reach))
                    goto done;
                first_statement = false;
                op.value = d.jump_when;
                op.backward = d.backward;
                depth = 0;
                add_decision_ops(run.ops, &count, op, 1, d);
                target[op_at[at] + (d.passes_jump > 0 ? 1 : 0)] = d.target;
                at += d.length;
                continue;
            }
            case RunStep::absolute:
            case RunStep::round_down:
            case RunStep::round_up:
            case RunStep::round_nearest:
            case RunStep::negate:
                // In place on the value on top; a built-in's boundary follows in the loop.
                if (count + 2 >= kRunOps || !from_below(1)) goto done;
                op.value = static_cast<uint8_t>(depth - 1);
                run.ops[count++] = count_op(op.at, depth, kOneBoundary);
                break;
            case RunStep::minimum:
            case RunStep::maximum:
                // Of two values for one output; the result takes a place of its own before the
                // operands are dropped, so one place is kept free for it.
                if (count + 2 >= kRunOps || w[1] != 2 || w[2] != 1 || !from_below(2) ||
                    depth >= kRunDepth)
                    goto done;
                run.ops[count++] = count_op(op.at, depth, kOneBoundary);
                op.value = static_cast<uint8_t>(--depth - 1);
                length = 3;
                break;
            case RunStep::store:
                if (!from_below(1) || depth != 1) goto done;
                first_statement = false;
                op.arg[0] = w[1];
                depth = 0;
                length = 2;
                break;
            case RunStep::call: {
                // [row][nargin][nargout]: one output, the arguments the top values held. The
                // values below the arguments and the result are held after it.
                const int32_t nargin = w[2];
                if (w[3] != 1 || nargin < 0 || nargin > kRunDepth || !from_below(nargin) ||
                    depth - nargin + 1 > kRunDepth)
                    goto done;
                op.value = static_cast<uint8_t>(depth);
                op.arg[0] = w[1];
                op.arg[1] = nargin;
                depth = depth - nargin + 1;
                run.ops[count++] = op;
                at += 4;
                after_call = {count, at, depth, need != nullptr ? *need : 0};
                continue;
            }
            case RunStep::load_element: {
                // read_chain_start, the indices, read_chain_index for one output, read_chain_end.
                if (depth == kRunDepth || at + kElementWords > limit) goto done;
                op.arg[0] = w[1];
                const int indices = element_indices(w + 2, Opcode::read_chain_index, op);
                if (indices == 0 || w[2 + indices] != 1 ||
                    opcode_at(w + 3 + indices) != Opcode::read_chain_end)
                    goto done;
                op.value = static_cast<uint8_t>(depth++);
                length = 4 + indices;
                break;
            }
            case RunStep::store_element: {
                // The value, assign_chain_start, the indices, assign_chain_index.
                if (at + kElementWords > limit) goto done;
                op.arg[0] = w[1];
                const int indices = element_indices(w + 2, Opcode::assign_chain_index, op);
                if (indices == 0 || !from_below(1) || depth != 1) goto done;
                first_statement = false;
                op.value = 1;
                depth = 0;
                length = 2 + indices;
                break;
            }
            case RunStep::return_: {
                if (depth != 0) goto done;
                first_statement = false;
                run.ops[count++] = op;
                at += 1;
                // No code falls through a return: the decoding goes on at the nearest target of
                // the jumps before it that lies beyond it, when the words up to there lie in
                // the block's areas (readable), and ends otherwise.
                int next = kRunWords;
                for (int k = 0; k < count; ++k)
                    if (target[k] >= at) next = std::min(next, target[k]);
                if (next + 5 > readable) goto done;
                at = next;
                limit = readable;
                continue;
            }
        }
        run.ops[count++] = op;
        at += length;
    }
done:
    if (depth > 0 && after_call.ops > 0) {
        count = after_call.ops;
        at = after_call.at;
        depth = after_call.depth;
        if (need != nullptr) *need = after_call.need;
    }
    RunOp leave;
    leave.step = static_cast<uint8_t>(RunStep::leave);
    leave.value = static_cast<uint8_t>(depth);
    leave.at = static_cast<uint16_t>(at);
    run.ops[count++] = leave;
    // A target inside the run is taken there when no value is held at it on the way through
    // (every jump leaves none); any other target leaves the run.
    for (int k = 0; k < count; ++k) {
        RunOp& op = run.ops[k];
        const auto step = static_cast<RunStep>(op.step);
        if (step != RunStep::jump && !is_compare(step) && step != RunStep::range) continue;
        const int32_t t = target[k];
        if (lands != nullptr && t >= 0 && t < kRunWords) lands[t] = true;
        op.next = t >= 0 && t < at && op_at[t] >= 0 && depth_at[t] == 0 ? op_at[t] : -1;
        if (op.next < 0 && !is_compare_literal(step)) op.arg[1] = t;
    }
    run.code = code;
    run.length = at;
    run.checked = std::max(at, reach);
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
            else if (target[k] < 0)
                head = target[k];
        }
    }
    const bool short_run = !run.calls && count - 1 <= kBriefOps;
    run.brief = short_run && !run.goes_round;
    run.head = short_run && !loops_inside ? head : 0;
    std::copy(code, code + run.checked, run.words);
}

// readable: how many words from code on lie in one of the block's areas, at most kRunWords.
void decode_run(ScalarRun& run, const CodeWord* code, int readable) {
    bool landed[kRunWords] = {};
    int need = 0;
    decode_pass(run, code, kRunWords, readable, nullptr, landed, &need);
    run.need = static_cast<int16_t>(need);
    decode_pass(run, code, run.length, readable, landed, nullptr, nullptr);
}

// The end of the area of the block that holds code (the CodeArea, the DataStack or the
// VariableHeap, the areas that may hold code), or 0 for code outside them.
[[gnu::always_inline]] inline uintptr_t area_end(const EngineContext* ctx, const CodeWord* code) {
    const auto at = reinterpret_cast<uintptr_t>(code);
    const auto end_of = [&](const void* base, size_t bytes) -> uintptr_t {
        const auto b = reinterpret_cast<uintptr_t>(base);
        return at >= b && at < b + bytes ? b + bytes : 0;
    };
    if (const uintptr_t end = end_of(ctx->code_base, 2 * static_cast<size_t>(ctx->code_size)))
        return end;
    if (const uintptr_t end = end_of(ctx->data_base, 8 * static_cast<size_t>(ctx->data_capacity)))
        return end;
    return end_of(ctx->heap_base,
                  sizeof(HeapBlockHeader) * static_cast<size_t>(ctx->heap_capacity));
}

// How many words from code on lie inside the area that holds it, at most kRunWords; 0 for code
// outside the areas.
int readable_words(const EngineContext* ctx, const CodeWord* code) {
    const uintptr_t end = area_end(ctx, code);
    if (end == 0) return 0;
    return static_cast<int>(
        std::min<uintptr_t>((end - reinterpret_cast<uintptr_t>(code)) / 2, kRunWords));
}

// Whether the run at a loop head is brief. The short tail of a loop that jumps back to such a
// head (a run that a built-in call at the head of the loop, say, leaves apart) is brief too: the
// runs would stop at the head at every pass, and the two starts cost more than the loop spends
// on the instructions. Where the head's run goes on, round the loop or some way, the tail is
// worth taking with it.
[[gnu::noinline]] bool head_run_is_brief(const EngineContext* ctx, const CodeWord* head) {
    const int readable = readable_words(ctx, head);
    if (readable == 0) return false;
    ScalarRun probe;
    decode_run(probe, head, readable);
    return probe.brief;
}

// Whether the code at code is still, word for word, the code the run decoded there was made
// from. Inside the block's areas the words are compared eight bytes at a time; elsewhere one at a
// time, the comparison stopping at the first difference, so that it reads no further into the
// code than its instructions reach.
[[gnu::always_inline]] inline bool same_words(const EngineContext* ctx, const ScalarRun& run,
                                              const CodeWord* code) {
    const int32_t n = run.checked;
    if (n >= 4 &&
        reinterpret_cast<uintptr_t>(code) + 2 * static_cast<uintptr_t>(n) <= area_end(ctx, code)) {
        // Four words at a time; the last four end with the last word, over words already
        // compared when n is no multiple of four.
        const auto same4 = [&](int32_t k) {
            uint64_t a = 0, b = 0;
            std::memcpy(&a, run.words + k, sizeof a);
            std::memcpy(&b, code + k, sizeof b);
            return a == b;
        };
        for (int32_t k = 0; k + 4 < n; k += 4)
            if (!same4(k)) return false;
        return same4(n - 4);
    }
    for (int32_t k = 0; k < n; ++k)
        if (run.words[k] != code[k]) return false;
    return true;
}

}  // namespace

ScalarRunCache& thread_scalar_runs() {
    constinit static thread_local ScalarRunCache cache;
    return cache;
}

namespace {

// Marks a run whose words were just found the same in a pass (cache.pass not 0) as compared for
// the rest of it, when they lie in the CodeArea or in the DataStack below the pass's lowest top.
void mark_compared(const EngineContext* ctx, ScalarRunCache& cache, ScalarRun& run) {
    run.compared_in = kNoPass;
    const auto at = reinterpret_cast<uintptr_t>(run.code);
    const uintptr_t end = at + 2 * static_cast<uintptr_t>(run.checked);
    const auto code_area = reinterpret_cast<uintptr_t>(ctx->code_base);
    const auto data = reinterpret_cast<uintptr_t>(ctx->data_base);
    if (at >= code_area && end <= code_area + 2 * static_cast<uintptr_t>(ctx->code_size)) {
        run.stack_end = 0;
    } else if (at >= data && end <= data + 8 * static_cast<uintptr_t>(cache.lowest_top)) {
        run.stack_end = static_cast<int32_t>((end - data + 7) / 8);
    } else {
        return;
    }
    run.compared_in = cache.pass;
}

// The run decoded at code. A position has at most one entry: one whose words no longer match
// is decoded again in its place, so that a stale entry never shadows a fresh one. Within a pass
// (cache.pass not 0) a run marked compared is not compared again.
[[gnu::always_inline]] inline const ScalarRun& find_run(const EngineContext* ctx,
                                                        ScalarRunCache& cache,
                                                        const CodeWord* code) {
    // By the word's place, as BriefRuns: of positions within 2 * kSets words of each other, such
    // as a loop body's, no three share a set, so such a loop never evicts its own runs. The set
    // depends only on the place within the page: a hash of the whole address made a loop's speed
    // change with where the system mapped the block.
    static_assert(std::has_single_bit(unsigned{ScalarRunCache::kSets}));
    const size_t set =
        (reinterpret_cast<uintptr_t>(code) / sizeof(CodeWord)) % ScalarRunCache::kSets;
    ScalarRun* ways = cache.ways[set];
    const int w = ways[0].code == code ? 0 : ways[1].code == code ? 1 : -1;
    if (w >= 0) [[likely]] {
        ScalarRun& run = ways[w];
        // compared_in is never 0, the pass outside the passes.
        if (run.compared_in == cache.pass && run.stack_end <= cache.lowest_top) [[likely]] {
            cache.older[set] = static_cast<uint8_t>(1 - w);
            return run;
        }
        if (same_words(ctx, run, code)) {
            cache.older[set] = static_cast<uint8_t>(1 - w);
            // Marked at its second use in the pass: a pass that uses its runs once each (a
            // loop that leaves its runs at every turn) pays for no marks.
            if (cache.pass != 0) {
                if (run.seen_in == cache.pass) mark_compared(ctx, cache, run);
                run.seen_in = cache.pass;
            }
            return run;
        }
    }
    const int into = w >= 0 ? w : cache.older[set];
    cache.older[set] = static_cast<uint8_t>(1 - into);
    ScalarRun& run = ways[into];
    decode_run(run, code, readable_words(ctx, code));
    if (run.head < 0) run.brief = head_run_is_brief(ctx, code + run.head);
    run.decoded = ++cache.decodings;
    cache.brief = {};
    run.compared_in = kNoPass;
    run.seen_in = cache.pass;
    return run;
}

// The line of the last marker a run passed, written to the innermost frame.
[[gnu::always_inline]] inline void write_marker(EngineContext* ctx, const RunOp* marker) {
    if (marker != nullptr && ctx->innermost_frame >= 0) {
        CallFrame* const frame = frame_at(ctx, ctx->innermost_frame);
        frame->function_id = marker->arg[0];
        frame->line = marker->arg[1];
    }
}

// find_run out of line: the runs without calls look runs up only at the heads of loops, and the
// thread's cache then holds no register in their loop.
[[gnu::noinline]] const ScalarRun& find_run_apart(const EngineContext* ctx, const CodeWord* code) {
    return find_run(ctx, thread_scalar_runs(), code);
}

// The element that an element op designates: in a real double matrix held by a local of the
// owning frame, at indices (literals, or locals that hold real double scalars) that are whole
// numbers inside its bounds. Null for anything else, which the instructions take on their own.
[[gnu::always_inline]] inline uint64_t* element_at(EngineContext* ctx, OwnSlots own,
                                                   const RunOp* op) {
    uint64_t* const b = local_value(ctx, own, op->arg[0]);
    if (b == nullptr) return nullptr;
    const auto* h = reinterpret_cast<const PackedValueHeader*>(b);
    if (h->kind != 0) return nullptr;
    const int count = (op->indices & kTwoIndices) != 0 ? 2 : 1;
    double index[2];
    for (int k = 0; k < count; ++k) {
        const auto operand = static_cast<int16_t>(static_cast<uint32_t>(op->arg[1]) >> (16 * k));
        if ((op->indices & (k == 0 ? kFirstIndexLiteral : kSecondIndexLiteral)) != 0) {
            index[k] = operand;
        } else if (const uint64_t* x = scalar_local(ctx, own, operand)) {
            std::memcpy(&index[k], x + kVariableHeaderUnits, sizeof(double));
        } else {
            return nullptr;
        }
    }
    const int64_t position = real_element_offset(h->size, h->extra, count, index);
    return position < 0 ? nullptr : b + kVariableHeaderUnits + position;
}

// Records the DataStack top after values were taken from it, for the runs whose words lie below.
inline void note_lower_top(const EngineContext* ctx) {
    ScalarRunCache& cache = thread_scalar_runs();
    cache.lowest_top = std::min(cache.lowest_top, ctx->data_used);
}

// Whether the boundaries after backward jumps, calls and returns may be light ones: the loop
// allows them (light), nothing is pending and no language thread exists. Nothing a run does
// queues work or starts a thread (work is queued on the engine's thread, between instructions,
// and a call that fails ends the runs), so this holds for all of them once it holds at the start.
[[gnu::always_inline]] inline bool calm_at_start(const EngineContext* ctx, const RunContext& rc) {
    return rc.light && ctx->pending_message_block < 0 && ctx->pending_count == 0 &&
           ctx->thread_list == 0;
}

// Whether a boundary is done in full by the loop: the runs did not begin calm, or a poll is due.
[[gnu::always_inline]] inline bool full_boundary(bool calm, const RunContext& rc) {
    return !calm || *rc.passes > rc.passes_between_polls;
}

// Counts the boundaries of a count op as light ones, as the loop would count them, when no
// poll falls due among them: false, having counted nothing, when one does or the runs did not
// begin calm. Out of the runs' loop: inline, it costs every pass of loops that have no count op
// a few instructions more (measured), the compiler keeping fewer of their values in registers.
[[gnu::noinline]] bool light_boundaries(bool calm, const RunContext& rc, const RunOp* op) {
    if (!calm || *rc.passes + (op->arg[0] - 1) > rc.passes_between_polls) return false;
    *rc.passes += op->arg[1];
    return true;
}

// The light boundaries that runs which call may take before a poll is due: none when they did
// not begin calm. They count them in a register and add them to the loop's count when they end,
// rather than loading and storing the count at every call and return.
[[gnu::always_inline]] inline int light_boundaries_allowed(bool calm, const RunContext& rc) {
    return calm ? rc.passes_between_polls - *rc.passes + 1 : 0;
}

// Takes the n values on top of the stacks into value[0..n) (the deepest first) when all are
// real double scalars; false, having changed nothing, when one is not.
[[gnu::always_inline]] inline bool take_from_stacks(EngineContext* ctx, int n, double* value,
                                                    int32_t* extra) {
    for (int k = 0; k < n; ++k) {
        const ValueDescriptor& d = *value_descriptor(ctx, n - 1 - k);
        if (d.kind != 0 || d.size != 1) return false;
        extra[k] = d.extra;
    }
    ctx->descriptor_top -= kDescriptorWords * n;
    ctx->data_used -= n;
    // n is at most kRunDepth: copied one by one, not through a call of memcpy.
    for (int k = 0; k < kRunDepth; ++k)
        if (k < n) std::memcpy(&value[k], ctx->data_base + ctx->data_used + k, sizeof(double));
    return true;
}

// How a run's call went: declined (its values stacked, the call left to the loop), entered, or
// failed with the entry's status.
enum class RunCall : uint8_t { declined, entered, failed };

// The call of a run's call op at call, with the values the run holds: those below the arguments
// go to the stacks and the arguments are bound from value and extra. kKept: the callee comes
// from the pass's callees or is kept there; else it is found afresh. Out of the runs' loop, so
// that its registers stay with the scalar instructions.
template <bool kKept>
[[gnu::noinline]] RunCall call_from_run(EngineContext* ctx, PassCallee* callees, const RunOp* op,
                                        const CodeWord* call, const double* value,
                                        const int32_t* extra, int* status) {
    const int below = op->value - op->arg[1];
    for (int v = 0; v < below; ++v)
        std::memcpy(place_value(ctx, 0, 1, extra[v]), &value[v], sizeof(double));
    // The position after the call, where the callee returns to, handed to the entry as it is:
    // written to the context and read back as one word with the code kind, it would wait for
    // both stores to be done.
    const CodeWord* const after = call + 4;
    const CodePosition saved{
        ctx->code_kind,
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(after) - near_code_base(ctx))};
    if (!(kKept ? call_row_scalars_in_pass(ctx, callees, op->arg[0], saved, value + below,
                                           extra + below, op->arg[1], status)
                : call_row_scalars(ctx, op->arg[0], saved, value + below, extra + below, op->arg[1],
                                   status))) {
        set_position_pointer(ctx, after);
        for (int v = below; v < op->value; ++v)
            std::memcpy(place_value(ctx, 0, 1, extra[v]), &value[v], sizeof(double));
        return RunCall::declined;
    }
    return *status == err::ok ? RunCall::entered : RunCall::failed;
}

// owning_local_slots for the frame that a run's call has just entered, whose header is as the
// entry wrote it (no names, not called from a value): its locals' count is all that is read.
[[gnu::always_inline]] inline OwnSlots entered_frame_slots(EngineContext* ctx) {
    const int32_t frame = ctx->innermost_frame;
    const int32_t nlocals = frame_at(ctx, frame)->nlocals;
    const OwnSlots own =
        nlocals > 0 ? OwnSlots{frame_slots(ctx, frame), nlocals} : owning_local_slots(ctx);
    MV_CHECK(own.slots == owning_local_slots(ctx).slots &&
                 own.count == owning_local_slots(ctx).count && !owning_local_slots(ctx).inline_body,
             "the frame a run entered owns its slots");
    return own;
}

// Whether the innermost frame returns to code of the CodeArea or the DataStack.
inline bool returns_to_near_code(EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return false;
    const int32_t caller_kind = frame_at(ctx, ctx->innermost_frame)->caller_kind;
    return caller_kind == static_cast<int32_t>(CodeKind::code_area) ||
           caller_kind == static_cast<int32_t>(CodeKind::data_stack);
}

// The plain return of the innermost frame to code of the CodeArea or the DataStack, while the
// profiler counts nothing; false, having changed nothing, for any other. A single real double
// scalar result goes to *carried instead of the stacks.
[[gnu::noinline]] bool return_from_run(EngineContext* ctx, plain::CarriedScalar* carried) {
    if (ctx->profile_counters > 0 || !returns_to_near_code(ctx)) return false;
    return plain::return_frame<true>(ctx, carried);
}

// return_from_run for a frame that the runs of the current pass entered (call_from_run): its
// header is as the entry wrote it, whose caller was in the CodeArea or on the DataStack.
[[gnu::noinline]] bool return_entered_from_run(EngineContext* ctx, plain::CarriedScalar* carried) {
    if (ctx->profile_counters > 0) return false;
    MV_CHECK(returns_to_near_code(ctx),
             "a frame that a run entered returns to the CodeArea or the DataStack");
    return plain::return_frame<true, true>(ctx, carried);
}

// Takes n values into value[0..n) as take_from_stacks does, the top one being the carried result
// when one is held; false, having changed nothing, when a stacked one is no real double scalar.
[[gnu::always_inline]] inline bool take_with_carried(EngineContext* ctx, int n,
                                                     plain::CarriedScalar& carried, double* value,
                                                     int32_t* extra) {
    const int carried_held = carried.held ? 1 : 0;
    // The carried result alone (the value after a call with nothing held below it) takes
    // nothing from the stacks.
    const int stacked = n - carried_held;
    if (stacked > 0) {
        if (!take_from_stacks(ctx, stacked, value, extra)) return false;
        note_lower_top(ctx);
    }
    if (carried_held != 0) {
        value[n - 1] = carried.value;
        extra[n - 1] = carried.extra;
        carried.held = false;
    }
    return true;
}

// Stacks a carried result where the code after the return does not take it at once.
[[gnu::always_inline]] inline void stack_carried(EngineContext* ctx,
                                                 plain::CarriedScalar& carried) {
    if (!carried.held) return;
    std::memcpy(place_value(ctx, 0, 1, carried.extra), &carried.value, sizeof(double));
    carried.held = false;
}

// Runs the given run, or (kFromCache) the thread's run at *ip and then the run where that one
// goes on: the head of a loop that lies before it, the target of a forward jump that scalar
// code starts at, the callee of a plain call and, after its return, the code after the call.
// One call for the lookups and the runs; the light boundaries of the calls and returns are
// counted as the loop counts the full ones.
//
// kCalls: the runs may call, return and take values from the stacks. Runs that do none of these
// go round without the state that they need, which keeps the loop's registers for the scalar
// instructions; they end with RunEnd::calls where they reach one that does (a given one ends
// at once, nothing done).
template <bool kFromCache, bool kCalls>
[[gnu::noinline]] RunEnd run_ops(EngineContext* ctx, const RunContext& rc, const ScalarRun* given,
                                 const CodeWord** ip, const ScalarRun** found = nullptr) {
    // The owning slots and whether nobody listens to markers: the loop's, until a run enters or
    // leaves a frame.
    OwnSlots own_now = rc.own;
    bool quiet_now = rc.quiet;
#define OWN (kCalls ? own_now : rc.own)
#define QUIET (kCalls ? quiet_now : rc.quiet)
    const bool calm = calm_at_start(ctx, rc);
    // kCalls: the light boundaries the runs may still take, and their count added to the loop's
    // at every end of the runs.
    const int allowed = kCalls ? light_boundaries_allowed(calm, rc) : 0;
    int left = allowed;
#define COUNT_PASSES()                                      \
    do {                                                    \
        if constexpr (kCalls) *rc.passes += allowed - left; \
    } while (false)
    bool moved = false;     // a frame was entered or left
    bool returned = false;  // the run at *ip is the code after a call that returned
    // The result of that call while it is not stacked: the top value the run takes.
    plain::CarriedScalar carried;
    // The call ops of the frames that the runs entered, the innermost last, each with the run
    // that holds it as it was decoded: the return of such a frame goes on after its call in
    // that run while the run is still the cached one. Deeper calls are counted only.
    // (Trivial members: the array is not cleared at each start of the runs.)
    struct Caller {
        const ScalarRun* run;
        const RunOp* call;
        uint64_t decoded;
        int32_t* own_slots;
        int32_t own_count;
    };
    constexpr int kCallers = 32;
    Caller callers[kCallers];
    int entered = 0;  // frames the runs entered and have not left
    // The callees that the pass's calls found, kept from its second call on: a pass that calls
    // once (a loop around a call of a function that leaves the runs) pays for no keeping.
    PassCallee callees[kCalls ? kPassCallees : 1];
    int calls_made = 0;  // counted up to 2
next_run:
    // With kFromCache, given is the first run, already found.
    const ScalarRun* run = !kFromCache        ? given
                           : given != nullptr ? std::exchange(given, nullptr)
                           : kCalls           ? &find_run(ctx, thread_scalar_runs(), *ip)
                                              : &find_run_apart(ctx, *ip);
    const CodeWord* base = run->code;
    if (!kCalls && (run->calls || run->need > 0)) {
        *ip = base;
        if (found != nullptr) *found = run;
        return kFromCache ? RunEnd::calls : RunEnd::direct;
    }
    // The code after a return is left to the loop where its run would end without calling,
    // returning or going round: there the loop's own instructions cost less than a run's start
    // and end.
    if (kCalls && returned && !run->calls && !run->goes_round) {
        stack_carried(ctx, carried);
        *ip = base;
        COUNT_PASSES();
        return RunEnd::moved;
    }
    returned = false;
    double value[kRunDepth];
    int32_t extra[kRunDepth];
    if (!run_room(ctx)) {
        if constexpr (kCalls) stack_carried(ctx, carried);
        *ip = base;
        COUNT_PASSES();
        return moved ? RunEnd::moved : RunEnd::direct;
    }
    if constexpr (kCalls) {
        // Decoding takes at most kRunDepth values from below; a carried result is the top one.
        const int stacked = std::min<int>(run->need, kRunDepth);
        if (stacked == 0) stack_carried(ctx, carried);
        if (stacked > 0 && !take_with_carried(ctx, stacked, carried, value, extra)) {
            stack_carried(ctx, carried);
            *ip = base;
            COUNT_PASSES();
            return moved ? RunEnd::moved : RunEnd::direct;
        }
    }
    // Nothing in a run reads the line: the last marker's function and line are written to the
    // frame when the run ends or enters or leaves a frame.
    const RunOp* marker = nullptr;
    int held = 0;  // values to write to the stacks when the run ends inside a statement
    const RunOp* ops = run->ops;
    bool goes_on = false;  // the run at *ip follows at once
    // Each op jumps straight to the next one's code (measured: a tenth fewer instructions a
    // pass than one switch over the steps); the table follows RunStep's order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    static constexpr void* kStepCode[] = {&&run_leave,
                                          &&run_load,
                                          &&run_literal,
                                          &&run_add,
                                          &&run_subtract,
                                          &&run_multiply,
                                          &&run_divide,
                                          &&run_compare,
                                          &&run_jump,
                                          &&run_line,
                                          &&run_range,
                                          &&run_store,
                                          &&run_add_literal,
                                          &&run_subtract_literal,
                                          &&run_multiply_literal,
                                          &&run_divide_literal,
                                          &&run_call,
                                          &&run_return,
                                          &&run_compare_gt,
                                          &&run_compare_le,
                                          &&run_compare_ge,
                                          &&run_compare_eq,
                                          &&run_compare_ne,
                                          &&run_load_element,
                                          &&run_store_element,
                                          &&run_load_add_literal,
                                          &&run_load_subtract_literal,
                                          &&run_load_multiply_literal,
                                          &&run_load_divide_literal,
                                          &&run_compare_literal,
                                          &&run_compare_gt_literal,
                                          &&run_compare_le_literal,
                                          &&run_compare_ge_literal,
                                          &&run_compare_eq_literal,
                                          &&run_compare_ne_literal,
                                          &&run_modulo,
                                          &&run_remainder,
                                          &&run_count,
                                          &&run_test,
                                          &&run_absolute,
                                          &&run_round_down,
                                          &&run_round_up,
                                          &&run_round_nearest,
                                          &&run_negate,
                                          &&run_minimum,
                                          &&run_maximum};
    static_assert(std::size(kStepCode) == static_cast<size_t>(RunStep::nop));
#define NEXT(n)                    \
    do {                           \
        op += (n);                 \
        goto* kStepCode[op->step]; \
    } while (false)
    const RunOp* op = ops;
    const CodeWord* to = nullptr;
    RunEnd end = RunEnd::direct;
    NEXT(0);

// The value of local n of the owning frame, when it holds a real double scalar, as the op's
// value; else the run leaves at the op with the values held before it. scalar_local written out:
// through the helper the scalar loops take 1-2 % more instructions (measured), the compiler
// keeping fewer of their values in registers. A load taken with the arithmetic on the literal
// after it (local in next) works on the local's value before it is written.
#define LOAD_LOCAL(n, operation)                                                               \
    {                                                                                          \
        const int32_t local = (n);                                                             \
        if (static_cast<uint32_t>(local) >= static_cast<uint32_t>(OWN.count)) goto leave_held; \
        const int32_t block = OWN.slots[local];                                                \
        if (block <= 0) goto leave_held;                                                       \
        const uint64_t* b = heap_data(ctx, block);                                             \
        const auto* h = reinterpret_cast<const PackedValueHeader*>(b);                         \
        if (!holds_real_scalar(h)) goto leave_held;                                            \
        double x;                                                                              \
        std::memcpy(&x, b + kVariableHeaderUnits, sizeof(double));                             \
        value[op->value] = operation;                                                          \
        extra[op->value] = h->extra;                                                           \
        NEXT(1);                                                                               \
    }
run_load:
    LOAD_LOCAL(op->arg[0], x)
run_load_add_literal:
    LOAD_LOCAL(op->next, x + literal(op))
run_load_subtract_literal:
    LOAD_LOCAL(op->next, x - literal(op))
run_load_multiply_literal:
    LOAD_LOCAL(op->next, x * literal(op))
run_load_divide_literal:
    LOAD_LOCAL(op->next, x / literal(op))
#undef LOAD_LOCAL
run_literal:
    std::memcpy(&value[op->value], op->arg, sizeof(double));
    extra[op->value] = 1;
    NEXT(1);
run_add:
    value[op->value] += value[op->value + 1];
    NEXT(1);
run_subtract:
    value[op->value] -= value[op->value + 1];
    NEXT(1);
run_multiply:
    value[op->value] *= value[op->value + 1];
    NEXT(1);
run_divide:
    value[op->value] /= value[op->value + 1];
    NEXT(1);
run_modulo:
    value[op->value] = mod_real(value[op->value], value[op->value + 1]);
    NEXT(1);
run_remainder:
    value[op->value] = std::fmod(value[op->value], value[op->value + 1]);
    NEXT(1);
run_absolute:
    value[op->value] = std::fabs(value[op->value]);
    NEXT(1);
run_round_down:
    value[op->value] = std::floor(value[op->value]);
    NEXT(1);
run_round_up:
    value[op->value] = std::ceil(value[op->value]);
    NEXT(1);
run_round_nearest:
    value[op->value] = round_half_up(value[op->value]);
    NEXT(1);
run_negate:
    value[op->value] = -value[op->value];
    NEXT(1);
// The first operand unless the second is smaller (larger), as the handler chooses: a NaN second
// operand gives the first, a NaN first one the second. The result is a new 1 x 1 value.
run_minimum : {
    const double x = value[op->value], u = value[op->value + 1];
    value[op->value] = std::isnan(u) || x <= u ? x : u;
    extra[op->value] = 1;
    NEXT(1);
}
run_maximum : {
    const double x = value[op->value], u = value[op->value + 1];
    value[op->value] = std::isnan(u) || u <= x ? x : u;
    extra[op->value] = 1;
    NEXT(1);
}
run_count:
    // The boundaries that the next op's instructions end at, light while no poll falls due
    // among them; else the loop takes those instructions and polls where it always did.
    if constexpr (kCalls) {
        if (left < op->arg[0]) goto leave_held;
        left -= op->arg[1];
    } else {
        if (!light_boundaries(calm, rc, op)) goto leave_held;
    }
    NEXT(1);
run_add_literal:
    value[op->value] += literal(op);
    NEXT(1);
run_subtract_literal:
    value[op->value] -= literal(op);
    NEXT(1);
run_multiply_literal:
    value[op->value] *= literal(op);
    NEXT(1);
run_divide_literal:
    value[op->value] /= literal(op);
    NEXT(1);
run_store : {
    PackedValueHeader* h = scalar_store_target(ctx, OWN, op->arg[0]);
    if (h == nullptr) {
        held = 1;
        goto leave_here;
    }
    store_scalar(h, value[0], extra[0]);
    NEXT(1);
}
run_load_element : {
    const uint64_t* const at = element_at(ctx, OWN, op);
    if (at == nullptr) goto leave_held;
    std::memcpy(&value[op->value], at, sizeof(double));
    extra[op->value] = 1;
    NEXT(1);
}
run_store_element : {
    uint64_t* const at = element_at(ctx, OWN, op);
    if (at == nullptr || shared_local(ctx, OWN, op->arg[0])) goto leave_held;
    std::memcpy(at, &value[0], sizeof(double));
    NEXT(1);
}
run_line:
    if (!QUIET) {
        // Heard by the profiler alone: its count goes on as the loop's would, one marker at
        // a time, and the loop takes markers that were folded together.
        if (!rc.profiled || op->value != 0) goto leave_here;
        if (op->arg[0] == ctx->profiled_function) profile_line(ctx, op->arg[1]);
    }
    marker = op;
    NEXT(1);
run_range : {
    // for_range with the store of the loop variable: the element goes straight
    // into the local; a finished range jumps past the loop as the step does.
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    if (!is_machine_range(d)) goto leave_here;
    auto* r = reinterpret_cast<double*>(ctx->data_base + ctx->data_used - kRangeUnits);
    if (!(r[2] > 0)) goto run_jump;
    PackedValueHeader* h = scalar_store_target(ctx, OWN, op->arg[0]);
    if (h == nullptr) goto leave_here;
    store_scalar(h, r[0], 1);
    r[0] += r[1];
    r[2] -= 1;
    NEXT(1);
}
// A comparison whose result is not the one its jump tests for goes on. NaN is unordered: only
// ~= holds for it, as compare_scalars gives it.
run_compare:
    if ((value[0] < value[1]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_gt:
    if ((value[1] < value[0]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_le:
    if ((value[0] <= value[1]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_ge:
    if ((value[1] <= value[0]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_eq:
    if ((value[0] == value[1]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_ne:
    if ((value[0] != value[1]) != (op->value != 0)) NEXT(1);
    goto run_jump;
run_compare_literal:
    if ((value[0] < literal(op)) != (op->value != 0)) NEXT(1);
    goto literal_jump;
run_compare_gt_literal:
    if ((literal(op) < value[0]) != (op->value != 0)) NEXT(1);
    goto literal_jump;
run_compare_le_literal:
    if ((value[0] <= literal(op)) != (op->value != 0)) NEXT(1);
    goto literal_jump;
run_compare_ge_literal:
    if ((literal(op) <= value[0]) != (op->value != 0)) NEXT(1);
    goto literal_jump;
run_compare_eq_literal:
    if ((value[0] == literal(op)) != (op->value != 0)) NEXT(1);
    goto literal_jump;
run_compare_ne_literal:
    if ((value[0] != literal(op)) != (op->value != 0)) NEXT(1);
literal_jump:
    // The literal holds the args where the target outside the run would be: the loop takes the
    // jump there, from the literal on, and the boundaries counted for the short circuits on the
    // way are its own again.
    if (op->next < 0) {
        if (op > ops && op[-1].step == static_cast<uint8_t>(RunStep::count) &&
            op[-1].at == op->at) {
            if constexpr (kCalls)
                left += op[-1].arg[1];
            else
                *rc.passes -= op[-1].arg[1];
        }
        held = 1;
        goto leave_here;
    }
    goto run_jump;
// A held double tested by a condition, as the condition takes it: NaN is true.
run_test:
    if ((std::isnan(value[0]) || value[0] != 0) != (op->value != 0)) NEXT(1);
run_jump:
    // A backward jump is a boundary: light when it has nothing to do but count the
    // pass (the loop's own test), else done in full by the loop at the target.
    if (op->backward) {
        to = op->next >= 0 ? base + ops[op->next].at : base + op->arg[1];
        if (rc.yield) {
            end = RunEnd::yield;
            goto out;
        }
        if (kCalls ? left <= 0 : full_boundary(calm, rc)) {
            end = RunEnd::boundary;
            goto out;
        }
        if constexpr (kCalls)
            --left;
        else
            ++*rc.passes;
    }
    if (op->next >= 0) {
        op = ops + op->next;
        NEXT(0);
    }
    to = base + op->arg[1];
    if (op->backward) {
        end = RunEnd::loop;
    } else if (kFromCache && kCalls) {
        // A forward jump out of the run goes on in the run at its target when scalar code
        // starts there.
        const RunStep next = kSteps[static_cast<uint16_t>(*to)];
        goes_on = next != RunStep::leave && (QUIET || next != RunStep::line);
    }
    goto out;
run_call : {
    // The held values go to the stacks, the top ones the arguments; the callee is entered as
    // the loop's call would enter it on its short road, and its code runs on in a run of its
    // own. A call the short road declines is left to the loop.
    const CodeWord* const call = base + op->at;
    if (!kCalls || !kFromCache || !quiet_now || !rc.light || near_code_base(ctx) == 0)
        goto leave_held;
    write_marker(ctx, marker);
    marker = nullptr;
    to = call;
    int status = err::ok;
    RunCall called;
    if (calls_made == 0) {
        called = call_from_run<false>(ctx, nullptr, op, call, value, extra, &status);
        calls_made = 1;
    } else {
        if (calls_made == 1) {
            for (PassCallee& c : callees)
                c.row = -1;
            calls_made = 2;
        }
        called = call_from_run<true>(ctx, callees, op, call, value, extra, &status);
    }
    if (called == RunCall::declined) goto out;
    moved = true;
    // The entry took nothing from the stacks (the arguments were never stacked): the lowest top
    // stays where it was.
    if (called == RunCall::failed) {
        *rc.failure = status;
        *ip = call;
        COUNT_PASSES();
        return RunEnd::failed;
    }
    to = position_pointer(ctx);
    if constexpr (kCalls) {
        if (entered < kCallers)
            callers[entered] = {run, op, run->decoded, own_now.slots, own_now.count};
        ++entered;
    }
    // The callee's frame is debugged only when its caller's steps into calls: nobody listens to
    // its markers either, and quiet stays.
    goto entered_or_left;
}
run_return:
    // The return of a frame that the loop's return would take on its short road, to code of
    // the CodeArea or the DataStack; any other is left to the loop.
    to = base + op->at;
    if (!kCalls || !kFromCache || !quiet_now || !rc.light) goto out;
    // The frame's line is written only where the loop's return takes it on (out writes it):
    // a plain return drops the frame, line and all.
    if (!(entered > 0 ? return_entered_from_run(ctx, &carried) : return_from_run(ctx, &carried)))
        goto out;
    marker = nullptr;
    moved = true;
    if (left <= 0) {
        to = position_pointer(ctx);
        end = RunEnd::boundary;
        goto out;
    }
    --left;
    if (entered > 0 && --entered < kCallers) {
        // Back in the run of the call while its entry holds the decoding it had then (nothing
        // in a pass writes over the code of a frame that it has entered) and the run goes on
        // after the call: the values below the arguments come back from the stacks, the result
        // after them. The caller was quiet at its call, and its slots are where they were.
        const Caller& c = callers[entered];
        if (c.run->decoded == c.decoded && c.call[1].step != static_cast<uint8_t>(RunStep::leave) &&
            take_with_carried(ctx, c.call->value - c.call->arg[1] + 1, carried, value, extra)) {
            own_now = {c.own_slots, c.own_count};
            run = c.run;
            base = run->code;
            ops = run->ops;
            op = c.call;
            NEXT(1);
        }
    }
    to = position_pointer(ctx);
    // Breakpoints, the trace and the profiler are as they were when the runs began; the frame
    // returned to may be debugged.
    quiet_now = ctx->innermost_frame < 0 || frame_at(ctx, ctx->innermost_frame)->debug_state == 0;
    returned = true;
    goto slots_again;
entered_or_left:
    // The boundary after the call: light, or done in full by the loop.
    if (left <= 0) {
        end = RunEnd::boundary;
        goto out;
    }
    --left;
    own_now = entered_frame_slots(ctx);
    goes_on = quiet_now;
    goto out;
slots_again:  // a frame was left: the owning slots are found again
    own_now = owning_local_slots(ctx);
    goes_on = quiet_now;
    goto out;
run_leave:
leave_held:  // the values held before the op
    held = op->value;
leave_here:
    for (int v = 0; v < held; ++v)
        std::memcpy(place_value(ctx, 0, 1, extra[v]), &value[v], sizeof(double));
    to = base + op->at;
    goto out;
#undef NEXT
#pragma GCC diagnostic pop
out:
    write_marker(ctx, marker);
    *ip = to;
    if (kFromCache && (end == RunEnd::loop || goes_on)) goto next_run;
    if constexpr (kCalls) stack_carried(ctx, carried);
    COUNT_PASSES();
    return moved && end == RunEnd::direct ? RunEnd::moved : end;
#undef COUNT_PASSES
#undef OWN
#undef QUIET
}

}  // namespace

const ScalarRun& scalar_run_at(const EngineContext* ctx, ScalarRunCache& cache,
                               const CodeWord* code) {
    return find_run(ctx, cache, code);
}

RunEnd run_scalars(EngineContext* ctx, const RunContext& rc, const ScalarRun& run,
                   const CodeWord** ip) {
    return run_ops<false, false>(ctx, rc, &run, ip);
}

RunEnd take_scalar_runs(EngineContext* ctx, const RunContext& rc, const CodeWord** at) {
    // A new pass: the words of the runs it finds are compared at their first use in it.
    struct Pass {
        explicit Pass(int32_t top) {
            ScalarRunCache& cache = thread_scalar_runs();
            cache.pass = ++cache.passes_made;
            cache.lowest_top = top;
        }
        ~Pass() { thread_scalar_runs().pass = 0; }
    } const pass{ctx->data_used};
    // The first run decides which kind of runs go on; a run without calls that reaches one
    // with calls hands over to them.
    const ScalarRun& first = find_run(ctx, thread_scalar_runs(), *at);
    if (first.brief) return RunEnd::brief;
    if (first.calls || first.need > 0) return run_ops<true, true>(ctx, rc, &first, at);
    const ScalarRun* found = nullptr;
    const RunEnd end = run_ops<true, false>(ctx, rc, &first, at, &found);
    return end == RunEnd::calls ? run_ops<true, true>(ctx, rc, found, at) : end;
}

}  // namespace mervato
