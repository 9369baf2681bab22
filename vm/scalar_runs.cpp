// Running the runs of scalar instructions that scalar_run_decoding.cpp decodes once per code
// position, and the cache that keeps them. A run follows the code's own jumps between its
// instructions, so that a loop of scalar statements goes round inside it, its backward jumps
// counted as the loop's light boundaries count them; from a call it goes on in the callee's run,
// and from its return in the run of the call, after it.
#include "vm/scalar_runs.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "builtins/element_loops.h"
#include "engine/anonymous_entry.h"
#include "engine/call_paths.h"
#include "engine/indexing.h"
#include "vm/call_rows.h"
#include "vm/scalar_run_steps.h"

namespace mervato {

constexpr std::array<bool, 0x10000> kTakenByRuns = [] {
    std::array<bool, 0x10000> taken{};
    for (size_t k = 0; k < taken.size(); ++k)
        taken[k] = kSteps[k] != RunStep::leave && kSteps[k] != RunStep::nop;
    return taken;
}();

namespace {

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

int readable_words(const EngineContext* ctx, const CodeWord* code) {
    const uintptr_t end = area_end(ctx, code);
    if (end == 0) return 0;
    return static_cast<int>(
        std::min<uintptr_t>((end - reinterpret_cast<uintptr_t>(code)) / 2, kRunWords));
}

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

// Whether the words that run compares from code on lie below end, in a copy that ends there.
[[gnu::always_inline]] inline bool run_inside(const ScalarRun& run, const CodeWord* code,
                                              uintptr_t end) {
    return reinterpret_cast<uintptr_t>(code) + 2 * static_cast<uintptr_t>(run.checked) <= end;
}

// find_run at code, the first instruction of the copy of a function value numbered `value`
// that ends at end, the run found noted when its words lie inside the copy.
[[gnu::noinline]] const ScalarRun* find_and_note_copied_run(const EngineContext* ctx,
                                                            const CodeWord* code, uint64_t value,
                                                            uintptr_t end) {
    ScalarRunCache& cache = thread_scalar_runs();
    const ScalarRun& run = find_run(ctx, cache, code);
    cache.copied = run_inside(run, code, end) ? ScalarRunCache::CopiedRun{code, run.decoded, value}
                                              : ScalarRunCache::CopiedRun{};
    return &run;
}

// The run at code, the first instruction of the copy of a function value numbered `value` that
// a call has just made on top of the DataStack. The run noted at the last such call is taken
// without comparing its words when it was found at the same place in a copy of the same number
// and still bears the decoding it had then: the words it was found the same as are the copy's
// again. Any other is found by find_run, and noted when its words lie inside the copy.
[[gnu::always_inline]] inline const ScalarRun* run_in_copy(const EngineContext* ctx,
                                                           const CodeWord* code, uint64_t value) {
    ScalarRunCache& cache = thread_scalar_runs();
    const auto end = reinterpret_cast<uintptr_t>(ctx->data_base + ctx->data_used);
    if (cache.copied.code == code && cache.copied.value == value) {
        const size_t set =
            (reinterpret_cast<uintptr_t>(code) / sizeof(CodeWord)) % ScalarRunCache::kSets;
        for (int w = 0; w < 2; ++w) {
            const ScalarRun& run = cache.ways[set][w];
            if (run.code == code && run.decoded == cache.copied.decoded &&
                run_inside(run, code, end)) {
                cache.older[set] = static_cast<uint8_t>(1 - w);
                return &run;
            }
        }
    }
    return find_and_note_copied_run(ctx, code, value, end);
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

// The read_chain_index instruction of an element op's load at `at`: after read_chain_start and
// its local, each index operand a local's load or a literal (constant_one one word, the others
// two).
inline const CodeWord* element_index_instruction(const CodeWord* at, const RunOp* op) {
    const CodeWord* w = at + 2;
    const int count = (op->indices & kTwoIndices) != 0 ? 2 : 1;
    for (int k = 0; k < count; ++k)
        w += opcode_at(w) == Opcode::constant_one ? 1 : 2;
    return w;
}

// The call of the inline function value in the variable block that an element op's load at
// index (its read_chain_index) would call, with the count arguments given in args[1..count] and
// arg_extras[1..count] (their first elements are the bound value's room): the values held below
// the op go to the stacks and the entry returns to the read_chain_end after index. Out of the
// runs' loop, as call_from_run.
[[gnu::noinline]] RunCall call_value_from_run(EngineContext* ctx, anonymous::PassValue* kept,
                                              int32_t block, const RunOp* op, const CodeWord* index,
                                              const double* value, const int32_t* extra,
                                              double* args, int32_t* arg_extras, int count,
                                              int* status, uint64_t* copied) {
    for (int v = 0; v < op->value; ++v)
        std::memcpy(place_value(ctx, 0, 1, extra[v]), &value[v], sizeof(double));
    const CodeWord* const after = index + 4;
    const CodePosition saved{
        ctx->code_kind,
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(after) - near_code_base(ctx))};
    if (!anonymous::call_scalars(ctx, kept, calling_library(ctx), block, saved, args, arg_extras,
                                 count, status, copied))
        return RunCall::declined;
    return *status == err::ok ? RunCall::entered : RunCall::failed;
}

// owning_local_slots for the frame that a run's call has just entered, whose header is as the
// entry wrote it (no names): its locals' count is all that is read.
[[gnu::always_inline]] inline OwnSlots entered_frame_slots(EngineContext* ctx) {
    const int32_t frame = ctx->innermost_frame;
    const int32_t nlocals = frame_at(ctx, frame)->nlocals;
    const OwnSlots own =
        nlocals > 0 ? OwnSlots{frame_slots(ctx, frame), nlocals} : owning_local_slots(ctx);
    MV_CHECK(own.slots == owning_local_slots(ctx).slots &&
                 own.count == owning_local_slots(ctx).count,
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

// The plain return of an inline function value's frame, as return_anonymous makes it: the
// function value above its slots is dropped, then the frame returns plainly (kEntered: a frame
// that the runs entered). False, having changed nothing, where the general road takes it.
template <bool kEntered>
[[gnu::noinline]] bool return_value_frame(EngineContext* ctx, plain::CarriedScalar* carried) {
    return return_dropping_function_value(ctx, ctx->innermost_frame, [&] {
        if (!plain::return_frame<true, kEntered>(ctx, carried)) return false;
        note_lower_top(ctx);
        return true;
    });
}

// The plain return of the innermost frame to code of the CodeArea or the DataStack, while the
// profiler counts nothing; false, having changed nothing, for any other. A single real double
// scalar result goes to *carried instead of the stacks.
[[gnu::noinline]] bool return_from_run(EngineContext* ctx, plain::CarriedScalar* carried) {
    if (ctx->profile_counters > 0 || !returns_to_near_code(ctx)) return false;
    return plain::return_frame<true>(ctx, carried) || return_value_frame<false>(ctx, carried);
}

// return_from_run for a frame that the runs of the current pass entered (call_from_run,
// call_value_from_run): its header is as the entry wrote it, whose caller was in the CodeArea
// or on the DataStack.
[[gnu::noinline]] bool return_entered_from_run(EngineContext* ctx, plain::CarriedScalar* carried) {
    if (ctx->profile_counters > 0) return false;
    MV_CHECK(returns_to_near_code(ctx),
             "a frame that a run entered returns to the CodeArea or the DataStack");
    // A function value's frame holds the value above its slots, which the plain return
    // declines at once.
    return plain::return_frame<true, true>(ctx, carried) ||
           return_value_frame<true>(ctx, carried);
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

// The value of local n of the owning frame, when it holds a real double scalar, into *x and
// *extra; false, having written nothing, else. scalar_local written out: through the helper the
// scalar loops take 1-2 % more instructions (measured), the compiler keeping fewer of their
// values in registers.
[[gnu::always_inline]] inline bool load_scalar(EngineContext* ctx, const OwnSlots& own, int32_t n,
                                               double* x, int32_t* extra) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count)) return false;
    const int32_t block = own.slots[n];
    if (block <= 0) return false;
    const uint64_t* b = heap_data(ctx, block);
    const auto* h = reinterpret_cast<const PackedValueHeader*>(b);
    if (!holds_real_scalar(h)) return false;
    std::memcpy(x, b + kVariableHeaderUnits, sizeof(double));
    *extra = h->extra;
    return true;
}

// Stores x with its extra word into local n in place; false when the store takes its own road.
[[gnu::always_inline]] inline bool store_scalar_local(EngineContext* ctx, const OwnSlots& own,
                                                      int32_t n, double x, int32_t extra) {
    PackedValueHeader* h = scalar_store_target(ctx, own, n);
    if (h == nullptr) return false;
    store_scalar(h, x, extra);
    return true;
}

// The element an element op designates (element_at) read as the op's value, or written with x;
// false when there is none, or, for a write, when the local shares its block with a caller.
[[gnu::always_inline]] inline bool read_element(EngineContext* ctx, const OwnSlots& own,
                                                const RunOp* op, double* value, int32_t* extra) {
    const uint64_t* const at = element_at(ctx, own, op);
    if (at == nullptr) return false;
    std::memcpy(&value[op->value], at, sizeof(double));
    extra[op->value] = 1;
    return true;
}

[[gnu::always_inline]] inline bool write_element(EngineContext* ctx, const OwnSlots& own,
                                                 const RunOp* op, double x) {
    uint64_t* const at = element_at(ctx, own, op);
    if (at == nullptr || shared_local(ctx, own, op->arg[0])) return false;
    std::memcpy(at, &x, sizeof(double));
    return true;
}

// What the steps on held values alone do, in place of the value the op names: a literal, the
// arithmetic of the two values on top or of the top one and a literal, and the built-ins as
// their handlers work on real doubles. min and max give the first operand unless the second is
// smaller (larger), as the handler chooses: a NaN second operand gives the first, a NaN first
// one the second; the result is a new 1 x 1 value.
template <RunStep kStep>
[[gnu::always_inline]] inline void value_step(const RunOp* op, double* value, int32_t* extra) {
    using enum RunStep;
    double& x = value[op->value];
    if constexpr (kStep == literal) {
        std::memcpy(&x, op->arg, sizeof(double));
        extra[op->value] = 1;
    } else if constexpr (kStep == add) {
        x += value[op->value + 1];
    } else if constexpr (kStep == subtract) {
        x -= value[op->value + 1];
    } else if constexpr (kStep == multiply) {
        x *= value[op->value + 1];
    } else if constexpr (kStep == divide) {
        x /= value[op->value + 1];
    } else if constexpr (kStep == modulo) {
        x = mod_real(x, value[op->value + 1]);
    } else if constexpr (kStep == remainder) {
        x = std::fmod(x, value[op->value + 1]);
    } else if constexpr (kStep == add_literal) {
        x += mervato::literal(op);
    } else if constexpr (kStep == subtract_literal) {
        x -= mervato::literal(op);
    } else if constexpr (kStep == multiply_literal) {
        x *= mervato::literal(op);
    } else if constexpr (kStep == divide_literal) {
        x /= mervato::literal(op);
    } else if constexpr (kStep == absolute) {
        x = std::fabs(x);
    } else if constexpr (kStep == round_down) {
        x = std::floor(x);
    } else if constexpr (kStep == round_up) {
        x = std::ceil(x);
    } else if constexpr (kStep == round_nearest) {
        x = round_half_up(x);
    } else if constexpr (kStep == negate) {
        x = -x;
    } else {
        static_assert(kStep == minimum || kStep == maximum);
        const double u = value[op->value + 1];
        if constexpr (kStep == minimum)
            x = std::isnan(u) || x <= u ? x : u;
        else
            x = std::isnan(u) || u <= x ? x : u;
        extra[op->value] = 1;
    }
}

// Whether a run goes on past a comparison (with the value on top or with a literal) or a test:
// its result is not the one its jump tests for (op->value). NaN is unordered: only ~= holds for
// it, as compare_scalars gives it; a held double tested by a condition is true when NaN, as the
// condition takes it.
template <RunStep kStep>
[[gnu::always_inline]] inline bool stays_on(const RunOp* op, const double* value) {
    using enum RunStep;
    bool holds;
    if constexpr (kStep == test) {
        holds = std::isnan(value[0]) || value[0] != 0;
    } else {
        const double x = value[0];
        const double u = is_compare_literal(kStep) ? mervato::literal(op) : value[1];
        if constexpr (kStep == compare || kStep == compare_literal)
            holds = x < u;
        else if constexpr (kStep == compare_gt || kStep == compare_gt_literal)
            holds = u < x;
        else if constexpr (kStep == compare_le || kStep == compare_le_literal)
            holds = x <= u;
        else if constexpr (kStep == compare_ge || kStep == compare_ge_literal)
            holds = u <= x;
        else if constexpr (kStep == compare_eq || kStep == compare_eq_literal)
            holds = x == u;
        else
            holds = x != u;
    }
    return holds != (op->value != 0);
}

// How the range step with the store of the loop variable went: the element went straight into
// the local (stored); the range is finished and the step jumps past the loop (finished); or the
// loop takes the step (declined).
enum class RangeStep : uint8_t { stored, finished, declined };

[[gnu::always_inline]] inline RangeStep range_step(EngineContext* ctx, const OwnSlots& own,
                                                   const RunOp* op) {
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    if (!is_machine_range(d)) return RangeStep::declined;
    auto* r = reinterpret_cast<double*>(ctx->data_base + ctx->data_used - kRangeUnits);
    if (!(r[2] > 0)) return RangeStep::finished;
    if (!store_scalar_local(ctx, own, op->arg[0], r[0], 1)) return RangeStep::declined;
    r[0] += r[1];
    r[2] -= 1;
    return RangeStep::stored;
}

// The call op of a frame that the runs entered, with the run that holds it as it was decoded:
// the return of such a frame goes on after its call in that run while the run is still the
// cached one. (Trivial members: an array of them is not cleared at each start of the runs.)
struct Caller {
    const ScalarRun* run;
    const RunOp* call;
    uint64_t decoded;
    int32_t* own_slots;
    int32_t own_count;
    int16_t held;        // the values the run holds after the call: those below it, the result
    int16_t boundaries;  // those between the return and the op after the call: read_chain_end's
};

// The frames entered whose callers run_ops keeps, the innermost last; deeper calls are counted
// only.
constexpr int kCallers = 32;

// The state of one call of run_ops, apart from the values, the carried result and the callers
// and callees, whose addresses calls take: everything here stays in registers. The members
// keep what the runs need of the loop and of one another, and what ends the run under way.
template <bool kFromCache, bool kCalls>
struct Runs {
    Runs(EngineContext* context, const RunContext& loop)
        : ctx(context),
          rc(loop),
          own_now(loop.own),
          quiet_now(loop.quiet),
          calm(calm_at_start(context, loop)),
          allowed(kCalls ? light_boundaries_allowed(calm, loop) : 0),
          left(allowed) {}

    EngineContext* const ctx;
    const RunContext& rc;
    // The owning slots and whether nobody listens to markers: the loop's, until a run enters or
    // leaves a frame.
    OwnSlots own_now;
    bool quiet_now;
    const bool calm;
    // kCalls: the light boundaries the runs may still take, and their count added to the loop's
    // at every end of the runs.
    const int allowed;
    int left;
    bool moved = false;     // a frame was entered or left
    bool returned = false;  // the run at *ip is the code after a call that returned
    int entered = 0;        // frames the runs entered and have not left
    int calls_made = 0;     // counted up to 2
    // The run under way. Nothing in a run reads the line: the last marker's function and line
    // are written to the frame when the run ends or enters or leaves a frame.
    const RunOp* marker = nullptr;
    const CodeWord* to = nullptr;  // where the loop goes on when the run ends
    RunEnd end = RunEnd::direct;
    bool goes_on = false;  // the run at *ip follows at once

    // Runs without calls never change the loop's slots and markers: they read them from rc.
    const OwnSlots& own() const {
        if constexpr (kCalls)
            return own_now;
        else
            return rc.own;
    }
    bool quiet() const { return kCalls ? quiet_now : rc.quiet; }

    // Adds the light boundaries taken to the loop's count.
    void count_passes() {
        if constexpr (kCalls) *rc.passes += allowed - left;
    }

    // Ends the runs where the loop takes the code at base on its own, a carried result stacked.
    RunEnd leave_to_loop(const CodeWord* base, const CodeWord** ip, plain::CarriedScalar& carried,
                         RunEnd how) {
        if constexpr (kCalls) stack_carried(ctx, carried);
        *ip = base;
        count_passes();
        return how;
    }

    // The boundaries that a count op's next op ends at, light while no poll falls due among
    // them; false, having counted nothing, when the loop is to take those instructions and poll
    // where it always did.
    [[gnu::always_inline]] bool count_boundaries(const RunOp* op) {
        if constexpr (kCalls) {
            if (left < op->arg[0]) return false;
            left -= op->arg[1];
            return true;
        } else {
            return light_boundaries(calm, rc, op);
        }
    }

    // Gives back the boundaries that the count op before a literal comparison counted, where
    // the jump leaves the run at the literal: the loop counts them itself.
    void uncount_before(const RunOp* op, const RunOp* ops) {
        if (op > ops && op[-1].step == static_cast<uint8_t>(RunStep::count) &&
            op[-1].at == op->at) {
            if constexpr (kCalls)
                left += op[-1].arg[1];
            else
                *rc.passes -= op[-1].arg[1];
        }
    }

    // A local's load (load), or one taken with the arithmetic on the literal after it (local
    // in next), which works on the local's value before it is written.
    template <RunStep kStep>
    [[gnu::always_inline]] bool load_step(const RunOp* op, double* value, int32_t* extra) {
        double x;
        const int32_t local = kStep == RunStep::load ? op->arg[0] : op->next;
        if (!load_scalar(ctx, own(), local, &x, &extra[op->value])) return false;
        if constexpr (kStep == RunStep::load_add_literal)
            x += literal(op);
        else if constexpr (kStep == RunStep::load_subtract_literal)
            x -= literal(op);
        else if constexpr (kStep == RunStep::load_multiply_literal)
            x *= literal(op);
        else if constexpr (kStep == RunStep::load_divide_literal)
            x /= literal(op);
        value[op->value] = x;
        return true;
    }

    // Whether a line marker is passed: always when quiet; else only when heard by the profiler
    // alone, whose count goes on as the loop's would, one marker at a time (the loop takes
    // markers that were folded together).
    [[gnu::always_inline]] bool pass_marker(const RunOp* op) {
        if (!quiet()) {
            if (!rc.profiled || op->value != 0) return false;
            if (op->arg[0] == ctx->profiled_function) profile_line(ctx, op->arg[1]);
        }
        marker = op;
        return true;
    }

    // The backward jump of op, a boundary: light when it has nothing to do but count the pass
    // (the loop's own test); else done in full by the loop at the target (boundary) or a yield,
    // which end the run there: false then.
    [[gnu::always_inline]] bool pass_backward(const RunOp* op, const CodeWord* base,
                                              const RunOp* ops) {
        if (rc.yield || (kCalls ? left <= 0 : full_boundary(calm, rc))) {
            to = op->next >= 0 ? base + ops[op->next].at : base + op->arg[1];
            end = rc.yield ? RunEnd::yield : RunEnd::boundary;
            return false;
        }
        if constexpr (kCalls)
            --left;
        else
            ++*rc.passes;
        return true;
    }

    // The jump of op to a target outside the run: the loop goes on at the target, or after a
    // backward jump, the run that starts there; a forward jump goes on in the run at its target
    // when scalar code starts there.
    void jump_out(const RunOp* op, const CodeWord* base) {
        to = base + op->arg[1];
        if (op->backward) {
            end = RunEnd::loop;
        } else if (kFromCache && kCalls) {
            const RunStep next = kSteps[static_cast<uint16_t>(*to)];
            goes_on = next != RunStep::leave && (quiet() || next != RunStep::line);
        }
    }

    // Takes a light boundary after a call or a return; false when the loop does it in full.
    bool light_boundary() {
        if (left <= 0) return false;
        --left;
        return true;
    }

    // A call of a function by name, or of the function value that an element op's load names.
    enum class CallKind : uint8_t { named, value };

    // After a run's call entered its callee: the caller is recorded, so that the return goes on
    // after the call in its run, with the values it holds then (those below the call's
    // arguments, or below the element op, and the result) and the boundaries between the return
    // and the op after the call (read_chain_end's after a value call). The callee's frame is
    // debugged only when its caller's steps into calls: nobody listens to its markers either,
    // and quiet stays. The boundary after the call: light, or done in full by the loop.
    [[gnu::always_inline]] void went_in(Caller* callers, const ScalarRun* run, const RunOp* op,
                                        CallKind kind) {
        to = position_pointer(ctx);
        if (entered < kCallers) {
            const int held = kind == CallKind::named ? op->value - op->arg[1] + 1 : op->value + 1;
            callers[entered] = {run,
                                op,
                                run->decoded,
                                own_now.slots,
                                own_now.count,
                                static_cast<int16_t>(held),
                                static_cast<int16_t>(kind == CallKind::value ? 1 : 0)};
        }
        ++entered;
        if (!light_boundary()) {
            end = RunEnd::boundary;
            return;
        }
        own_now = entered_frame_slots(ctx);
        goes_on = quiet_now;
    }

    // The call of op at base + op->at, as the loop's call would enter it on its short road: the
    // held values go to the stacks, the top ones the arguments, and the callee's code runs on in
    // a run of its own. The entry takes nothing from the stacks (the arguments were never
    // stacked): the lowest top stays where it was. false when the run leaves before the call;
    // else the run has ended. A call the short road declines is left to the loop.
    [[gnu::always_inline]] bool call(Caller* callers, PassCallee* callees, const ScalarRun* run,
                                     const RunOp* op, const CodeWord* base, const double* value,
                                     const int32_t* extra) {
        if (!kCalls || !kFromCache || !quiet_now || !rc.light || near_code_base(ctx) == 0)
            return false;
        write_marker(ctx, marker);
        marker = nullptr;
        to = base + op->at;
        int status = err::ok;
        const RunCall called = call_in_pass(callees, op, to, value, extra, &status);
        if (called == RunCall::declined) return true;
        moved = true;
        if (called == RunCall::failed) {
            *rc.failure = status;
            end = RunEnd::failed;
            return true;
        }
        went_in(callers, run, op, CallKind::named);
        return true;
    }

    // The call of the inline function value that the local of an element op's load holds, its
    // index operands (literals, or locals that hold real double scalars) the arguments, as the
    // loop's read_chain_index enters it on its short road; the boundaries of read_chain_start,
    // the call, the return and read_chain_end are counted as the loop counts them. false when
    // the run leaves before the op; else the run has ended. Runs without calls end there
    // (RunEnd::calls) for the runs with calls to take the op. Where the callee's run follows at
    // once, *next is set to it.
    [[gnu::always_inline]] bool call_value(Caller* callers, anonymous::PassValue* kept,
                                           const ScalarRun* run, const RunOp* op,
                                           const CodeWord* base, const double* value,
                                           const int32_t* extra, const ScalarRun** next) {
        if (!kFromCache || !quiet() || !rc.light || !g_anonymous_calls ||
            near_code_base(ctx) == 0)
            return false;
        const int32_t local = op->arg[0];
        if (!function_value_local(ctx, own(), local)) return false;
        if constexpr (!kCalls) {
            end = RunEnd::calls;
            return false;
        } else {
            const int count = (op->indices & kTwoIndices) != 0 ? 2 : 1;
            // The arguments from args[1] on: args[0] is the bound value's room.
            double args[3];
            int32_t arg_extras[3];
            for (int k = 0; k < count; ++k) {
                const auto operand =
                    static_cast<int16_t>(static_cast<uint32_t>(op->arg[1]) >> (16 * k));
                if ((op->indices & (k == 0 ? kFirstIndexLiteral : kSecondIndexLiteral)) != 0) {
                    args[1 + k] = operand;
                    arg_extras[1 + k] = 1;
                } else if (!load_scalar(ctx, own_now, operand, &args[1 + k],
                                        &arg_extras[1 + k])) {
                    return false;
                }
            }
            // read_chain_start's boundary; where it is no light one, the loop takes the op.
            if (!light_boundary()) return false;
            write_marker(ctx, marker);
            marker = nullptr;
            const CodeWord* const index = element_index_instruction(base + op->at, op);
            int status = err::ok;
            uint64_t copied = 0;
            const RunCall called =
                call_value_from_run(ctx, kept, own_now.slots[local], op, index, value, extra, args,
                                    arg_extras, count, &status, &copied);
            if (called == RunCall::declined) {
                // The loop takes the op, with the values below it stacked, and the boundary.
                ++left;
                to = base + op->at;
                return true;
            }
            moved = true;
            if (called == RunCall::failed) {
                to = index;
                *rc.failure = status;
                end = RunEnd::failed;
                return true;
            }
            went_in(callers, run, op, CallKind::value);
            if (goes_on && copied != 0) *next = run_in_copy(ctx, to, copied);
            return true;
        }
    }

    // The callees that the pass's calls found are kept from its second call on, so that a pass
    // that calls once (a loop around a call of a function that leaves the runs) pays for no
    // keeping.
    [[gnu::always_inline]] RunCall call_in_pass(PassCallee* callees, const RunOp* op,
                                                const CodeWord* call, const double* value,
                                                const int32_t* extra, int* status) {
        if (calls_made == 0) {
            calls_made = 1;
            return call_from_run<false>(ctx, nullptr, op, call, value, extra, status);
        }
        if (calls_made == 1) {
            for (int k = 0; k < kPassCallees; ++k)
                callees[k].row = -1;
            calls_made = 2;
        }
        return call_from_run<true>(ctx, callees, op, call, value, extra, status);
    }

    // The return of op, when the loop's return would take it on its short road, to code of the
    // CodeArea or the DataStack; any other is left to the loop. The frame's line is written only
    // where the loop's return takes it on (out writes it): a plain return drops the frame, line
    // and all. The caller whose run goes on after its call (caller_going_on); null when the run
    // has ended.
    [[gnu::always_inline]] const Caller* return_to_caller(Caller* callers,
                                                          plain::CarriedScalar& carried,
                                                          const RunOp* op, const CodeWord* base,
                                                          double* value, int32_t* extra) {
        to = base + op->at;
        if (!kCalls || !kFromCache || !quiet_now || !rc.light) return nullptr;
        if (!(entered > 0 ? return_entered_from_run(ctx, &carried)
                          : return_from_run(ctx, &carried)))
            return nullptr;
        marker = nullptr;
        moved = true;
        if (!light_boundary()) {
            to = position_pointer(ctx);
            end = RunEnd::boundary;
            return nullptr;
        }
        if (const Caller* c = caller_going_on(callers, carried, value, extra)) return c;
        // Breakpoints, the trace and the profiler are as they were when the runs began; the
        // frame returned to may be debugged. Its owning slots are found again.
        to = position_pointer(ctx);
        quiet_now =
            ctx->innermost_frame < 0 || frame_at(ctx, ctx->innermost_frame)->debug_state == 0;
        returned = true;
        own_now = owning_local_slots(ctx);
        goes_on = quiet_now;
        return nullptr;
    }

    // After a plain return from a frame the runs entered: the caller whose run goes on after
    // the call, while its entry holds the decoding it had then (nothing in a pass writes over
    // the code of a frame that it has entered) and the run goes on after the call. The values
    // below the arguments come back from the stacks, the result after them; the caller was
    // quiet at its call, and its slots are where they were. Null when the loop finds the way on.
    const Caller* caller_going_on(Caller* callers, plain::CarriedScalar& carried, double* value,
                                  int32_t* extra) {
        if (entered == 0 || --entered >= kCallers) return nullptr;
        const Caller& c = callers[entered];
        if (c.run->decoded != c.decoded || c.call[1].step == static_cast<uint8_t>(RunStep::leave) ||
            left < c.boundaries || !take_with_carried(ctx, c.held, carried, value, extra))
            return nullptr;
        left -= c.boundaries;
        own_now = {c.own_slots, c.own_count};
        return &c;
    }
};

// The run to take next: the given one, or (kFromCache) the given first run and then the
// thread's run at `at`.
template <bool kFromCache, bool kCalls>
[[gnu::always_inline]] inline const ScalarRun* run_to_take(EngineContext* ctx,
                                                           const ScalarRun*& given,
                                                           const CodeWord* at) {
    if constexpr (!kFromCache)
        return given;
    else if (given != nullptr)
        return std::exchange(given, nullptr);
    else if constexpr (kCalls)
        return &find_run(ctx, thread_scalar_runs(), at);
    else
        return &find_run_apart(ctx, at);
}

// Whether the run found at *ip (or given) starts, the values it takes from below the run held
// in value and extra; else *stop says how the runs end before it, *ip at its start. The loop
// takes on its own the code after a return where its run would end without calling, returning
// or going round: there the loop's own instructions cost less than a run's start and end.
template <bool kFromCache, bool kCalls>
[[gnu::always_inline]] inline bool run_starts(Runs<kFromCache, kCalls>& s, const ScalarRun* run,
                                              plain::CarriedScalar& carried, double* value,
                                              int32_t* extra, const CodeWord** ip,
                                              const ScalarRun** found, RunEnd* stop) {
    const CodeWord* base = run->code;
    if (!kCalls && (run->calls || run->need > 0)) {
        *ip = base;
        if (found != nullptr) *found = run;
        *stop = kFromCache ? RunEnd::calls : RunEnd::direct;
        return false;
    }
    if (kCalls && s.returned && !run->calls && !run->goes_round) {
        *stop = s.leave_to_loop(base, ip, carried, RunEnd::moved);
        return false;
    }
    s.returned = false;
    const RunEnd stopped = s.moved ? RunEnd::moved : RunEnd::direct;
    if (!run_room(s.ctx)) {
        *stop = s.leave_to_loop(base, ip, carried, stopped);
        return false;
    }
    if constexpr (kCalls) {
        // Decoding takes at most kRunDepth values from below; a carried result is the top one.
        const int stacked = std::min<int>(run->need, kRunDepth);
        if (stacked == 0) stack_carried(s.ctx, carried);
        if (stacked > 0 && !take_with_carried(s.ctx, stacked, carried, value, extra)) {
            *stop = s.leave_to_loop(base, ip, carried, stopped);
            return false;
        }
    }
    s.end = RunEnd::direct;
    s.marker = nullptr;
    s.goes_on = false;
    return true;
}

// Goes on with the next op (n 1) or with op itself (n 0): each op jumps straight to the next
// one's code, which only the function that holds the code's labels can do.
#define GO_ON(n)                   \
    do {                           \
        op += (n);                 \
        goto* kStepCode[op->step]; \
    } while (false)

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
//
// Each op jumps straight to the code of the next one, labelled with its step (measured: a tenth
// fewer instructions a pass than one switch over the steps).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
template <bool kFromCache, bool kCalls>
[[gnu::noinline]] RunEnd run_ops(EngineContext* ctx, const RunContext& rc, const ScalarRun* given,
                                 const CodeWord** ip, const ScalarRun** found = nullptr) {
    Runs<kFromCache, kCalls> s(ctx, rc);
    // The result of a call that returned while it is not stacked: the top value the run takes.
    plain::CarriedScalar carried;
    Caller callers[kCallers];
    PassCallee callees[kCalls ? kPassCallees : 1];
    // The function value that the pass's calls of function values read last.
    anonymous::PassValue kept_value;
    // clang-format off
    static constexpr void* kStepCode[] = {  // in RunStep's order
        &&leave, &&load, &&literal, &&add, &&subtract, &&multiply, &&divide, &&compare, &&jump,
        &&line, &&range, &&store, &&add_literal, &&subtract_literal, &&multiply_literal,
        &&divide_literal, &&call, &&return_, &&compare_gt, &&compare_le, &&compare_ge,
        &&compare_eq, &&compare_ne, &&load_element, &&store_element, &&load_add_literal,
        &&load_subtract_literal, &&load_multiply_literal, &&load_divide_literal,
        &&compare_literal, &&compare_gt_literal, &&compare_le_literal, &&compare_ge_literal,
        &&compare_eq_literal, &&compare_ne_literal, &&modulo, &&remainder, &&count, &&test,
        &&absolute, &&round_down, &&round_up, &&round_nearest, &&negate, &&minimum, &&maximum};
    // clang-format on
    static_assert(std::size(kStepCode) == static_cast<size_t>(RunStep::nop));
    using enum RunStep;
next_run:
    const ScalarRun* run = run_to_take<kFromCache, kCalls>(ctx, given, *ip);
    double value[kRunDepth];
    int32_t extra[kRunDepth];
    RunEnd stop;
    if (!run_starts<kFromCache, kCalls>(s, run, carried, value, extra, ip, found, &stop))
        return stop;
    int held = 0;  // values to write to the stacks when the run ends inside a statement
    const CodeWord* base = run->code;
    const RunOp* ops = run->ops;
    const RunOp* op = ops;
    GO_ON(0);
    // The code of each step, a line where it fits: a step that cannot complete leaves the run
    // before its op, with the values held before it (leave_held).
    // clang-format off
load:                  if (s.template load_step<load>(op, value, extra)) GO_ON(1); goto leave_held;
load_add_literal:
    if (!s.template load_step<load_add_literal>(op, value, extra)) goto leave_held;
    GO_ON(1);
load_subtract_literal:
    if (!s.template load_step<load_subtract_literal>(op, value, extra)) goto leave_held;
    GO_ON(1);
load_multiply_literal:
    if (!s.template load_step<load_multiply_literal>(op, value, extra)) goto leave_held;
    GO_ON(1);
load_divide_literal:
    if (!s.template load_step<load_divide_literal>(op, value, extra)) goto leave_held;
    GO_ON(1);
literal:               value_step<literal>(op, value, extra); GO_ON(1);
add:                   value_step<add>(op, value, extra); GO_ON(1);
subtract:              value_step<subtract>(op, value, extra); GO_ON(1);
multiply:              value_step<multiply>(op, value, extra); GO_ON(1);
divide:                value_step<divide>(op, value, extra); GO_ON(1);
modulo:                value_step<modulo>(op, value, extra); GO_ON(1);
remainder:             value_step<remainder>(op, value, extra); GO_ON(1);
add_literal:           value_step<add_literal>(op, value, extra); GO_ON(1);
subtract_literal:      value_step<subtract_literal>(op, value, extra); GO_ON(1);
multiply_literal:      value_step<multiply_literal>(op, value, extra); GO_ON(1);
divide_literal:        value_step<divide_literal>(op, value, extra); GO_ON(1);
absolute:              value_step<absolute>(op, value, extra); GO_ON(1);
round_down:            value_step<round_down>(op, value, extra); GO_ON(1);
round_up:              value_step<round_up>(op, value, extra); GO_ON(1);
round_nearest:         value_step<round_nearest>(op, value, extra); GO_ON(1);
negate:                value_step<negate>(op, value, extra); GO_ON(1);
minimum:               value_step<minimum>(op, value, extra); GO_ON(1);
maximum:               value_step<maximum>(op, value, extra); GO_ON(1);
count:                 if (s.count_boundaries(op)) GO_ON(1); goto leave_held;
store:
    if (!store_scalar_local(ctx, s.own(), op->arg[0], value[0], extra[0])) goto leave_one;
    GO_ON(1);
load_element:
    if (read_element(ctx, s.own(), op, value, extra)) GO_ON(1);
    if (s.call_value(callers, &kept_value, run, op, base, value, extra, &given)) goto out;
    goto leave_held;
store_element:         if (write_element(ctx, s.own(), op, value[0])) GO_ON(1); goto leave_held;
line:                  if (s.pass_marker(op)) GO_ON(1); goto leave_here;
    // clang-format on
range : {
    // for_range with the store of the loop variable: a finished range jumps past the loop.
    const RangeStep ranged = range_step(ctx, s.own(), op);
    if (ranged == RangeStep::stored) GO_ON(1);
    if (ranged == RangeStep::finished) goto jump;
    goto leave_here;
}
    // The comparisons: one whose result is not the one its jump tests for goes on.
    // clang-format off
compare:               if (stays_on<compare>(op, value)) GO_ON(1); goto jump;
compare_gt:            if (stays_on<compare_gt>(op, value)) GO_ON(1); goto jump;
compare_le:            if (stays_on<compare_le>(op, value)) GO_ON(1); goto jump;
compare_ge:            if (stays_on<compare_ge>(op, value)) GO_ON(1); goto jump;
compare_eq:            if (stays_on<compare_eq>(op, value)) GO_ON(1); goto jump;
compare_ne:            if (stays_on<compare_ne>(op, value)) GO_ON(1); goto jump;
compare_literal:       if (stays_on<compare_literal>(op, value)) GO_ON(1); goto literal_jump;
compare_gt_literal:    if (stays_on<compare_gt_literal>(op, value)) GO_ON(1); goto literal_jump;
compare_le_literal:    if (stays_on<compare_le_literal>(op, value)) GO_ON(1); goto literal_jump;
compare_ge_literal:    if (stays_on<compare_ge_literal>(op, value)) GO_ON(1); goto literal_jump;
compare_eq_literal:    if (stays_on<compare_eq_literal>(op, value)) GO_ON(1); goto literal_jump;
compare_ne_literal:    if (stays_on<compare_ne_literal>(op, value)) GO_ON(1);
    // clang-format on
literal_jump:
    // The literal holds the args where the target outside the run would be: the loop takes the
    // jump there, from the literal on, and the boundaries counted for the short circuits on the
    // way are its own again.
    if (op->next >= 0) goto jump;
    s.uncount_before(op, ops);
    goto leave_one;
test:
    if (stays_on<test>(op, value)) GO_ON(1);
jump:
    if (op->backward && !s.pass_backward(op, base, ops)) goto out;
    if (op->next >= 0) {
        op = ops + op->next;
        GO_ON(0);
    }
    s.jump_out(op, base);
    goto out;
call:
    if (s.call(callers, callees, run, op, base, value, extra)) goto out;
    goto leave_held;
return_:
    if (const Caller* c = s.return_to_caller(callers, carried, op, base, value, extra)) {
        run = c->run;
        base = run->code;
        ops = run->ops;
        op = c->call;
        GO_ON(1);
    }
    goto out;
leave_one:  // the value on top only
    held = 1;
    goto leave_here;
leave:
leave_held:  // the values held before the op
    held = op->value;
leave_here:
    for (int v = 0; v < held; ++v)
        std::memcpy(place_value(ctx, 0, 1, extra[v]), &value[v], sizeof(double));
    s.to = base + op->at;
out:
    write_marker(ctx, s.marker);
    *ip = s.to;
    if (kFromCache && (s.end == RunEnd::loop || s.goes_on)) goto next_run;
    if constexpr (kCalls) stack_carried(ctx, carried);
    s.count_passes();
    return s.moved && s.end == RunEnd::direct ? RunEnd::moved : s.end;
}
#pragma GCC diagnostic pop
#undef GO_ON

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
