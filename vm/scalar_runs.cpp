// Decoding runs of scalar instructions once per code position, and running them. A run follows
// the code's own jumps between its instructions, so that a loop of scalar statements goes round
// inside it, its backward jumps counted as the loop's light boundaries count them.
#include "vm/scalar_runs.h"

#include <algorithm>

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
    nop,  // decoding only: the filler that aligns a double literal
};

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
    for (Opcode op :
         {Opcode::constant_zero, Opcode::constant_one, Opcode::int16_real, Opcode::double_real})
        set(op, RunStep::literal);
    set(Opcode::plus, RunStep::add);
    set(Opcode::minus, RunStep::subtract);
    set(Opcode::times, RunStep::multiply);
    set(Opcode::mtimes, RunStep::multiply);
    set(Opcode::rdivide, RunStep::divide);
    set(Opcode::mrdivide, RunStep::divide);
    for (Opcode op : {Opcode::lt, Opcode::gt, Opcode::le, Opcode::ge, Opcode::eq, Opcode::ne})
        set(op, RunStep::compare);
    return steps;
}();

Opcode opcode_at(const CodeWord* at) {
    return static_cast<Opcode>(static_cast<uint16_t>(*at));
}

// The double literal of an op.
double literal(const RunOp* op) {
    double x = 0;
    std::memcpy(&x, op->arg, sizeof x);
    return x;
}

// Decodes the run at code into run, up to end at most. Every instruction is decoded with the number
// of values held before it, known from the instructions alone; an instruction that would need a
// value from below the run, more than kRunDepth values, a line marker or jump inside a statement,
// or room beyond the run's limits ends it.
//
// Line markers that follow one another are taken as one op, which records the last one's line,
// except where a jump lands on a later one: a run that leaves at such a marker because somebody
// listens to markers must leave there. So a first pass finds the targets (merging nothing), and
// the second, which merges, ends where the first ended.
void decode_pass(ScalarRun& run, const CodeWord* code, int end, const bool* landed, bool* lands) {
    int16_t op_at[kRunWords];     // the op of each instruction start, -1 elsewhere
    uint8_t depth_at[kRunWords];  // the values held before it
    std::fill(op_at, op_at + kRunWords, int16_t{-1});
    int32_t target[kRunOps] = {};  // word offsets of jump targets
    int depth = 0;
    int at = 0;
    int count = 0;
    // The longest instruction taken is five words, and the last op is the leave.
    while (count < kRunOps - 1 && at + 5 <= kRunWords && at < end) {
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
            case RunStep::add_literal:  // made by decoding only
            case RunStep::subtract_literal:
            case RunStep::multiply_literal:
            case RunStep::divide_literal:
                goto done;
            case RunStep::nop:
                at += 1;
                continue;
            case RunStep::line:
                if (depth != 0) goto done;
                // Markers one after the other: only the last one's line can be seen, and a
                // jump to any of them goes on to it.
                if (landed != nullptr && !landed[at] && count > 0 &&
                    run.ops[count - 1].step == static_cast<uint8_t>(RunStep::line) &&
                    run.ops[count - 1].at + 3 == at) {
                    op_at[at] = static_cast<int16_t>(count - 1);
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
                length = 2;
                target[count] = at + length + w[1];
                op.backward = w[1] < 0;
                break;
            case RunStep::range:
                // The step with the store of the loop variable that follows it.
                if (depth != 0 || opcode_at(w + 2) != Opcode::store_local) goto done;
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
                if (depth < 2) goto done;
                op.value = static_cast<uint8_t>(--depth - 1);
                // A literal right operand is taken with the arithmetic (no jump lands between
                // them: a value is held there). Two values are held, so two ops came before.
                if (RunOp& before = run.ops[count - 1];
                    before.step == static_cast<uint8_t>(RunStep::literal) &&
                    before.value == op.value + 1) {
                    before.step = static_cast<uint8_t>(static_cast<int>(step) -
                                                       static_cast<int>(RunStep::add) +
                                                       static_cast<int>(RunStep::add_literal));
                    before.value = op.value;
                    at += 1;
                    continue;
                }
                break;
            case RunStep::compare: {
                // Decided by the jump only where the loop decides it so: a conditional jump
                // follows (the room for the comparison's logical is checked at the start).
                const Opcode test = opcode_at(w + 1);
                if (depth != 2 || (test != Opcode::jump_if_false && test != Opcode::jump_if_true))
                    goto done;
                op.value = test == Opcode::jump_if_true;
                op.arg[0] = static_cast<int32_t>(code_op);
                length = 3;
                target[count] = at + length + w[2];
                op.backward = w[2] < 0;
                depth = 0;
                break;
            }
            case RunStep::store:
                if (depth != 1) goto done;
                op.arg[0] = w[1];
                depth = 0;
                length = 2;
                break;
        }
        run.ops[count++] = op;
        at += length;
    }
done:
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
        if (step != RunStep::jump && step != RunStep::compare && step != RunStep::range) continue;
        const int32_t t = target[k];
        if (lands != nullptr && t >= 0 && t < kRunWords) lands[t] = true;
        op.next = t >= 0 && t < at && op_at[t] >= 0 && depth_at[t] == 0 ? op_at[t] : -1;
        if (op.next < 0) op.arg[1] = t;
    }
    run.code = code;
    run.length = at;
    run.count = count;
    std::copy(code, code + at, run.words);
}

void decode_run(ScalarRun& run, const CodeWord* code) {
    bool landed[kRunWords] = {};
    decode_pass(run, code, kRunWords, nullptr, landed);
    decode_pass(run, code, run.length, landed, nullptr);
}

// Whether the words [code, code + n) lie inside one area of the block that may hold code: the
// CodeArea, the DataStack or the VariableHeap.
bool inside_areas(const EngineContext* ctx, const CodeWord* code, int32_t n) {
    const auto at = reinterpret_cast<uintptr_t>(code);
    const uintptr_t end = at + 2 * static_cast<uintptr_t>(n);
    const auto within = [&](const void* base, size_t bytes) {
        const auto b = reinterpret_cast<uintptr_t>(base);
        return at >= b && end <= b + bytes;
    };
    return within(ctx->code_base, 2 * static_cast<size_t>(ctx->code_size)) ||
           within(ctx->data_base, 8 * static_cast<size_t>(ctx->data_capacity)) ||
           within(ctx->heap_base,
                  sizeof(HeapBlockHeader) * static_cast<size_t>(ctx->heap_capacity));
}

// Whether the code at code is still, word for word, the code the run decoded there was made
// from. Inside the block's areas the words are compared eight bytes at a time; elsewhere one at a
// time, the comparison stopping at the first difference, so that it reads no further into the
// code than its instructions reach.
[[gnu::always_inline]] inline bool same_words(const EngineContext* ctx, const ScalarRun& run,
                                              const CodeWord* code) {
    const int32_t n = run.length;
    if (n >= 4 && inside_areas(ctx, code, n)) {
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

// The run decoded at code. A position has at most one entry: one whose words no longer match
// is decoded again in its place, so that a stale entry never shadows a fresh one.
[[gnu::always_inline]] inline const ScalarRun& find_run(const EngineContext* ctx,
                                                        ScalarRunCache& cache,
                                                        const CodeWord* code) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(code) >> 1;
    const size_t set = (key ^ (key >> 4) ^ (key >> 8)) % ScalarRunCache::kSets;
    ScalarRun* ways = cache.ways[set];
    const int w = ways[0].code == code ? 0 : ways[1].code == code ? 1 : -1;
    if (w >= 0 && same_words(ctx, ways[w], code)) [[likely]] {
        cache.older[set] = static_cast<uint8_t>(1 - w);
        return ways[w];
    }
    const int into = w >= 0 ? w : cache.older[set];
    cache.older[set] = static_cast<uint8_t>(1 - into);
    decode_run(ways[into], code);
    return ways[into];
}

// Runs the given run, or (kFromCache) the thread's run at *ip and, while that ends at the head of
// a loop that lies before it, the run that starts there: one call for the lookups and the runs.
template <bool kFromCache>
[[gnu::noinline]] RunEnd run_ops(EngineContext* ctx, const RunContext& rc, const ScalarRun* given,
                                 const CodeWord** ip) {
next_run:
    const ScalarRun& run = kFromCache ? find_run(ctx, thread_scalar_runs(), *ip) : *given;
    const CodeWord* const base = run.code;
    if (!run_room(ctx)) {
        *ip = base;
        return RunEnd::direct;
    }
    double value[kRunDepth];
    int32_t extra[kRunDepth];
    // No frame is entered or left inside a run, and nothing in it reads the line: the last
    // marker's function and line are written to the frame when the run ends.
    const RunOp* marker = nullptr;
    int held = 0;  // values to write to the stacks when the run ends inside a statement
    const RunOp* const ops = run.ops;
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
                                          &&run_divide_literal};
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

run_load : {
    const int32_t n = op->arg[0];
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(rc.own.count)) goto leave_held;
    const int32_t block = rc.own.slots[n];
    if (block <= 0) goto leave_held;
    const uint64_t* b = heap_data(ctx, block);
    const auto* h = reinterpret_cast<const PackedValueHeader*>(b);
    if (h->kind != 0 || h->size != 1) goto leave_held;
    std::memcpy(&value[op->value], b + kVariableHeaderUnits, sizeof(double));
    extra[op->value] = h->extra;
    NEXT(1);
}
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
    PackedValueHeader* h = scalar_store_target(ctx, rc.own, op->arg[0]);
    if (h == nullptr) {
        held = 1;
        goto leave_here;
    }
    store_scalar(h, value[0], extra[0]);
    NEXT(1);
}
run_line:
    if (!rc.quiet) goto leave_here;
    marker = op;
    NEXT(1);
run_range : {
    // for_range with the store of the loop variable: the element goes straight
    // into the local; a finished range jumps past the loop as the step does.
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (!is_machine_range(d)) goto leave_here;
    auto* r = reinterpret_cast<double*>(ctx->data_base + ctx->data_used - kRangeUnits);
    if (!(r[2] > 0)) goto run_jump;
    PackedValueHeader* h = scalar_store_target(ctx, rc.own, op->arg[0]);
    if (h == nullptr) goto leave_here;
    store_scalar(h, r[0], 1);
    r[0] += r[1];
    r[2] -= 1;
    NEXT(1);
}
run_compare:
    if (compare_scalars(static_cast<Opcode>(op->arg[0]), value[0], value[1]) != (op->value != 0))
        NEXT(1);
run_jump:
    // A backward jump is a boundary: light when it has nothing to do but count the
    // pass (the loop's own test), else done in full by the loop at the target.
    if (op->backward) {
        to = op->next >= 0 ? base + ops[op->next].at : base + op->arg[1];
        if (rc.yield) {
            end = RunEnd::yield;
            goto out;
        }
        if (!rc.light || *rc.passes > rc.passes_between_polls || ctx->pending_message_block >= 0 ||
            ctx->pending_count > 0 || ctx->thread_list != 0) {
            end = RunEnd::boundary;
            goto out;
        }
        ++*rc.passes;
    }
    if (op->next >= 0) {
        op = ops + op->next;
        NEXT(0);
    }
    to = base + op->arg[1];
    if (op->backward) end = RunEnd::loop;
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
    if (marker != nullptr && ctx->innermost_frame >= 0) {
        CallFrame* const frame = frame_at(ctx, ctx->innermost_frame);
        frame->function_id = marker->arg[0];
        frame->line = marker->arg[1];
    }
    *ip = to;
    if (kFromCache && end == RunEnd::loop) goto next_run;
    return end;
}

}  // namespace

const ScalarRun& scalar_run_at(const EngineContext* ctx, ScalarRunCache& cache,
                               const CodeWord* code) {
    return find_run(ctx, cache, code);
}

RunEnd run_scalars(EngineContext* ctx, const RunContext& rc, const ScalarRun& run,
                   const CodeWord** ip) {
    return run_ops<false>(ctx, rc, &run, ip);
}

RunEnd take_scalar_runs(EngineContext* ctx, const RunContext& rc, const CodeWord** at) {
    return run_ops<true>(ctx, rc, nullptr, at);
}

}  // namespace mervato
