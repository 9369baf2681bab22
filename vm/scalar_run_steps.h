// The steps of decoded runs: what a run does with each instruction, shared by the decoding of
// runs (scalar_run_decoding.cpp) and their running (scalar_runs.cpp). kSteps is the one table
// from opcode words to steps; every opcode it does not name ends a run.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "vm/scalar_runs.h"

namespace mervato {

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

constexpr bool is_compare_literal(RunStep step) {
    return step >= RunStep::compare_literal && step <= RunStep::compare_ne_literal;
}

constexpr bool is_compare(RunStep step) {
    return step == RunStep::compare ||
           (step >= RunStep::compare_gt && step <= RunStep::compare_ne) ||
           is_compare_literal(step) || step == RunStep::test;
}

// Indexed by every 16-bit opcode word, so that extension opcodes need no test of their own.
inline constexpr auto kSteps = [] {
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

inline Opcode opcode_at(const CodeWord* at) {
    return static_cast<Opcode>(static_cast<uint16_t>(*at));
}

// The double literal of an op.
inline double literal(const RunOp* op) {
    double x = 0;
    std::memcpy(&x, op->arg, sizeof x);
    return x;
}

// Decodes the run at code into run, from the words up to readable (how many words from code on
// lie in one of the block's areas, at most kRunWords).
void decode_run(ScalarRun& run, const CodeWord* code, int readable);

}  // namespace mervato
