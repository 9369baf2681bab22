// Straight runs of scalar instructions taken in one step by the interpreter loop: the range
// step with the store of the loop variable, and from a local load the loads, literals and
// arithmetic of real double scalars, statement after statement, up to whatever the run does not
// take (a comparison that a conditional jump tests is decided on the way). The code is never
// changed: the loop looks ahead when it meets the first instruction of a run. A run takes only
// instructions that would complete directly on their inline paths, so that no boundary, error
// or listener is passed over; the values it keeps in locals are exactly those the stacks would
// have held, and where it stops inside a statement they are written to the stacks as the
// instructions would have left them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vm/interpreter.h"
#include "vm/local_slots.h"

namespace mervato {

/// Test switch: false makes the loop run every instruction on its own (true by default).
extern bool g_scalar_runs;

/// The block of local n that a store of a real double scalar writes in place (local_store_block);
/// null when the store takes its own road.
inline PackedValueHeader* scalar_store_target(EngineContext* ctx, OwnSlots own, int n) {
    const int32_t block = local_store_block(ctx, own, n, 1);
    return block > 0 ? reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block)) : nullptr;
}

/// Writes a real double scalar (x with its extra word) into a block from scalar_store_target.
inline void store_scalar(PackedValueHeader* h, double x, int32_t extra) {
    *h = {0, 1, extra, 0};
    std::memcpy(reinterpret_cast<uint64_t*>(h) + kVariableHeaderUnits, &x, sizeof x);
}

/// How a run ended. none: nothing was done and the first instruction runs on its own; done:
/// the loop goes on at the instruction that ended the run, with the values of an unfinished
/// statement on the stacks; tested: a comparison is decided and the loop goes on at the
/// conditional jump that tests it.
enum class RunEnd : uint8_t { none, done, tested };

/// The most values a run holds at once.
inline constexpr int kRunDepth = 4;

/// The result of plus, minus, times, rdivide, mtimes or mrdivide on two real double scalars,
/// one IEEE operation as the handlers' shared scalar road computes it.
inline double combine_scalars(Opcode code, double x, double u) {
    switch (code) {
        case Opcode::plus:
            return x + u;
        case Opcode::minus:
            return x - u;
        case Opcode::times:
        case Opcode::mtimes:
            return x * u;
        default:  // rdivide, mrdivide
            return x / u;
    }
}

/// The result of a comparison opcode on two real double scalars, as the relational handler's
/// own scalar road gives it: NaN is unordered, so only ~= holds for it.
inline bool compare_scalars(Opcode code, double x, double u) {
    const bool ordered = !std::isnan(x) && !std::isnan(u);
    switch (code) {
        case Opcode::lt:
            return ordered && x < u;
        case Opcode::gt:
            return ordered && u < x;
        case Opcode::le:
            return ordered && x <= u;
        case Opcode::ge:
            return ordered && u <= x;
        case Opcode::eq:
            return ordered && x == u;
        default:  // ne
            return !(ordered && x == u);
    }
}

/// What a run does with each opcode; every opcode not named ends the run.
enum class Step : uint8_t {
    end,
    nop,
    line_marker,
    jump,
    load_local,
    store_local,
    zero,
    one,
    int16_literal,
    double_literal,
    arithmetic,
    comparison,
};

// Indexed by every 16-bit opcode word, so that extension opcodes need no test of their own.
inline constexpr auto kSteps = [] {
    std::array<Step, 0x10000> steps{};
    const auto set = [&](Opcode op, Step step) { steps[static_cast<size_t>(op)] = step; };
    set(Opcode::nop, Step::nop);
    set(Opcode::line_marker, Step::line_marker);
    set(Opcode::jump, Step::jump);
    set(Opcode::load_local, Step::load_local);
    set(Opcode::store_local, Step::store_local);
    set(Opcode::constant_zero, Step::zero);
    set(Opcode::constant_one, Step::one);
    set(Opcode::int16_real, Step::int16_literal);
    set(Opcode::double_real, Step::double_literal);
    for (Opcode op : {Opcode::plus, Opcode::minus, Opcode::times, Opcode::rdivide, Opcode::mtimes,
                      Opcode::mrdivide})
        set(op, Step::arithmetic);
    for (Opcode op : {Opcode::lt, Opcode::gt, Opcode::le, Opcode::ge, Opcode::eq, Opcode::ne})
        set(op, Step::comparison);
    return steps;
}();

/// Whether the stacks have room for everything a run may push: kRunDepth values by the stricter
/// of the push rules (a local load needs its descriptor words strictly below the capacity) and
/// then a comparison's logical. A run is not started without it; the instructions then run one
/// by one and fail, if they fail, where they always did.
inline bool run_room(const EngineContext* ctx) {
    return ctx->descriptor_top + kDescriptorWords * (kRunDepth + 1) < ctx->descriptor_capacity &&
           ctx->data_used + kRunDepth + kScalarLogicalUnits < ctx->data_capacity;
}

/// Runs the scalar run that starts at ip (an opcode word). Statements follow one another in a
/// run: a store ends one, and between them come forward jumps and, when quiet (nobody listens
/// to line markers), line markers that only record the frame's line. *ip is moved past what was
/// done: onto the conditional jump that tests a decided comparison (*truth its answer), or onto
/// the first instruction left to run on its own. A value that is not a real double scalar, a
/// local that the inline load or store would not take, an operand from below the run or a
/// backward jump end it before that instruction.
[[gnu::noinline]] inline RunEnd run_scalars(EngineContext* ctx, OwnSlots own, const CodeWord** ip,
                                            bool* truth, bool quiet) {
    if (!run_room(ctx)) return RunEnd::none;
    double value[kRunDepth];
    int32_t extra[kRunDepth];
    int depth = 0;
    const CodeWord* at = *ip;
    // Every step moves forward, and code ends with an instruction that ends the run.
    for (;;) {
        const uint32_t op = static_cast<uint16_t>(at[0]);
        switch (kSteps[op]) {
            case Step::end:
                goto stop;
            case Step::nop:  // the filler that aligns a double literal
                at += 1;
                continue;
            case Step::line_marker:
                if (!quiet || depth != 0) goto stop;
                if (ctx->innermost_frame >= 0) {
                    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
                    f->function_id = at[1];
                    f->line = at[2];
                }
                at += 3;
                continue;
            case Step::jump:
                if (depth != 0 || at[1] < 0) goto stop;
                at += 2 + at[1];
                continue;
            case Step::load_local: {
                const int32_t n = at[1];
                if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count) ||
                    depth == kRunDepth)
                    goto stop;
                const int32_t block = own.slots[n];
                if (block <= 0) goto stop;
                const uint64_t* b = heap_data(ctx, block);
                const auto* h = reinterpret_cast<const PackedValueHeader*>(b);
                if (h->kind != 0 || h->size != 1) goto stop;
                std::memcpy(&value[depth], b + kVariableHeaderUnits, sizeof(double));
                extra[depth++] = h->extra;
                at += 2;
                continue;
            }
            case Step::store_local: {
                if (depth != 1) goto stop;
                PackedValueHeader* h = scalar_store_target(ctx, own, at[1]);
                if (h == nullptr) goto stop;
                store_scalar(h, value[0], extra[0]);
                depth = 0;
                at += 2;
                continue;
            }
            case Step::zero:
            case Step::one:
            case Step::int16_literal:
            case Step::double_literal: {
                if (depth == kRunDepth) goto stop;
                double x = kSteps[op] == Step::one ? 1.0 : 0.0;
                int length = 1;
                if (kSteps[op] == Step::int16_literal) {
                    x = at[1];
                    length = 2;
                } else if (kSteps[op] == Step::double_literal) {
                    std::memcpy(&x, at + 1, sizeof x);
                    length = 5;
                }
                value[depth] = x;
                extra[depth++] = 1;
                at += length;
                continue;
            }
            case Step::arithmetic:
                if (depth < 2) goto stop;
                value[depth - 2] =
                    combine_scalars(static_cast<Opcode>(op), value[depth - 2], value[depth - 1]);
                --depth;
                at += 1;
                continue;
            case Step::comparison: {
                // Decided by the jump only where the loop decides it so: a conditional jump
                // follows (the room for the comparison's logical was checked at the start).
                const auto test = static_cast<Opcode>(static_cast<uint16_t>(at[1]));
                if (depth != 2 || (test != Opcode::jump_if_false && test != Opcode::jump_if_true))
                    goto stop;
                *truth = compare_scalars(static_cast<Opcode>(op), value[0], value[1]);
                *ip = at + 1;
                return RunEnd::tested;
            }
        }
    }
stop:
    if (at == *ip) return RunEnd::none;
    for (int k = 0; k < depth; ++k)
        std::memcpy(place_value(ctx, 0, 1, extra[k]), &value[k], sizeof(double));
    *ip = at;
    return RunEnd::done;
}

/// The range step (for_range, the range value on top) followed by the store of the loop
/// variable into local n: the element goes straight into the local. False, changing nothing,
/// when the range is not the machine's own, is done, has no room for the element's push, or
/// the store would not take the inline road.
inline bool step_range_into_local(EngineContext* ctx, OwnSlots own, int n) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (!is_machine_range(d)) return false;
    auto* r = reinterpret_cast<double*>(ctx->data_base + ctx->data_used - kRangeUnits);
    if (!(r[2] > 0) || ctx->descriptor_capacity - ctx->descriptor_top < kDescriptorWords ||
        ctx->data_used >= ctx->data_capacity) return false;
    PackedValueHeader* h = scalar_store_target(ctx, own, n);
    if (h == nullptr) return false;
    store_scalar(h, r[0], 1);
    r[0] += r[1];
    r[2] -= 1;
    return true;
}

}  // namespace mervato
