// Runs of scalar instructions taken in one step by the interpreter loop: from a local load, or from
// the range step with the store of the loop variable, the loads, literals, arithmetic (mod and rem
// included) and stores of real double scalars and of elements of real double matrices that whole
// scalar indices designate, statement after statement, with quiet line markers, forward jumps,
// comparisons and values that conditional jumps, short circuits (&&, ||) and nots test, abs, floor,
// ceil, round, unary minus and min and max of two values, and the backward jumps of loops that lie
// inside the run; and the calls of compiled functions, and of inline function values held in
// locals (f(a, b), the arguments locals or literals), for one output that take the short road of
// the call, which go on in the callee's code, and their plain returns, which go on in the code
// after the call. The code is never changed: a run is decoded once per code position into a form
// kept beside it (ScalarRun), used only while the code there is word for word the same. A run takes
// only instructions that would complete directly on their inline paths, on the scalar road of their
// handler (the built-ins, short circuits and nots) or on the short roads of calls and returns, so
// that no error or listener is passed over, and counts the boundaries of backward jumps, calls,
// returns and of the instructions that end at one (built-ins, short circuits) as the loop counts
// its light ones; the values it keeps in locals are exactly those the stacks would have held, and
// where it stops inside a statement they are written to the stacks as the instructions would have
// left them.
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

/// For each opcode word, whether runs take its instruction (not every such instruction: runs
/// take only what their values allow). A local load followed by any other instruction is no
/// run's start worth looking up.
extern const std::array<bool, 0x10000> kTakenByRuns;

/// The block of local n that a store of a real double scalar writes in place (local_store_block);
/// null when the store takes its own road.
inline PackedValueHeader* scalar_store_target(EngineContext* ctx, OwnSlots own, int n) {
    const int32_t block = local_store_block<true>(ctx, own, n, 1);
    return block > 0 ? reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block)) : nullptr;
}

/// The packed value of local n of the owning frame; null for an undefined local or a global link.
[[gnu::always_inline]] inline uint64_t* local_value(EngineContext* ctx, OwnSlots own, int32_t n) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count)) return nullptr;
    const int32_t block = own.slots[n];
    return block > 0 ? heap_data(ctx, block) : nullptr;
}

/// Whether local n of the owning frame, defined, shares its block with another slot: its elements
/// are then stored by the general road, which gives the local a copy first.
inline bool shared_local(EngineContext* ctx, OwnSlots own, int32_t n) {
    return reinterpret_cast<const PackedValueHeader*>(local_value(ctx, own, n))->reserved != 0;
}

/// The packed value of local n of the owning frame when it holds a real double scalar; null for
/// anything else.
[[gnu::always_inline]] inline const uint64_t* scalar_local(EngineContext* ctx, OwnSlots own,
                                                           int32_t n) {
    const uint64_t* b = local_value(ctx, own, n);
    if (b == nullptr) return nullptr;
    return holds_real_scalar(reinterpret_cast<const PackedValueHeader*>(b)) ? b : nullptr;
}

/// Whether local n of the owning frame holds a real double array, the only value whose
/// elements runs read and write.
[[gnu::always_inline]] inline bool real_array_local(EngineContext* ctx, OwnSlots own, int32_t n) {
    const uint64_t* b = local_value(ctx, own, n);
    return b != nullptr && reinterpret_cast<const PackedValueHeader*>(b)->kind == 0;
}

/// Whether local n of the owning frame holds an inline function value, which runs call.
[[gnu::always_inline]] inline bool function_value_local(EngineContext* ctx, OwnSlots own,
                                                        int32_t n) {
    const uint64_t* b = local_value(ctx, own, n);
    if (b == nullptr) return false;
    const auto* h = reinterpret_cast<const PackedValueHeader*>(b);
    return is_binary({h->kind, h->size, h->extra}, BinaryTag::inline_function);
}

/// Whether a run may take the instruction at `at`: one that runs take, whose local, when it
/// names one that it reads, holds a value that runs read (or, for a read, call).
inline bool run_may_take(EngineContext* ctx, OwnSlots own, const CodeWord* at) {
    switch (static_cast<Opcode>(static_cast<uint16_t>(*at))) {
        case Opcode::load_local:
            return scalar_local(ctx, own, at[1]) != nullptr;
        case Opcode::read_chain_start:
            return real_array_local(ctx, own, at[1]) || function_value_local(ctx, own, at[1]);
        case Opcode::assign_chain_start:
            return real_array_local(ctx, own, at[1]);
        default:
            return kTakenByRuns[static_cast<uint16_t>(*at)];
    }
}

/// Whether a run that reaches the instruction at `at` goes on with it, as far as the loop can
/// tell without looking the run up: one line marker is passed when markers are quiet; then runs
/// may take the instruction and, after a local load, the instruction after it. The loop starts
/// no run that would stop there: starting and ending a run costs more than the instruction or
/// two before it cost the loop.
inline bool run_goes_on_at(EngineContext* ctx, OwnSlots own, bool quiet, const CodeWord* at) {
    if (static_cast<uint16_t>(*at) == static_cast<uint16_t>(Opcode::line_marker)) {
        if (!quiet) return false;
        at += 3;
    }
    if (!run_may_take(ctx, own, at)) return false;
    return static_cast<uint16_t>(*at) != static_cast<uint16_t>(Opcode::load_local) ||
           run_may_take(ctx, own, at + 2);
}

/// Writes a real double scalar (x with its extra word) into a block from scalar_store_target.
inline void store_scalar(PackedValueHeader* h, double x, int32_t extra) {
    *h = {0, 1, extra, 0};
    std::memcpy(reinterpret_cast<uint64_t*>(h) + kVariableHeaderUnits, &x, sizeof x);
}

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

/// Whether the stacks have room for everything a run may push: kRunDepth values by the stricter
/// of the push rules (a local load needs its descriptor words strictly below the capacity) and
/// then a comparison's logical. A run is not started without it; the instructions then run one
/// by one and fail, if they fail, where they always did. A run moves neither stack top, so the
/// room holds for as long as it goes on.
inline bool run_room(const EngineContext* ctx) {
    return ctx->descriptor_top + kDescriptorWords * (kRunDepth + 1) < ctx->descriptor_capacity &&
           ctx->data_used + kRunDepth + kScalarLogicalUnits < ctx->data_capacity;
}

/// One instruction of a decoded run (a compare carries the conditional jump that tests it).
struct RunOp {
    uint8_t step = 0;      // RunStep
    uint8_t value = 0;     // loads, literals: the value it makes; arithmetic: its left operand;
                           // leave, count: the values held; compare, test: 1 when the jump
                           // tests for true; line: 1 when it stands for markers one after the
                           // other
    uint16_t at = 0;       // word offset of the instruction from the start of the run
    int16_t next = -1;     // jumps, compares, the finished range step: the op of the target, or
                           // -1 when the target lies outside the run; a load taken with the
                           // arithmetic after it: the local
    uint8_t backward = 0;  // the jump goes backward: a boundary
    uint8_t indices = 0;   // an element's load or store: kFirstIndexLiteral...
    int32_t arg[2] = {0, 0};  // local; function id and line; target offset; a literal's double;
                              // an element's local and its index operands, 16 bits each; count:
                              // the boundaries it needs room for and those it counts
};
static_assert(sizeof(RunOp) == 16);

/// The bits of RunOp::indices, an element's load or store: the first or the second index
/// operand is a literal (else a local); there are two.
inline constexpr uint8_t kFirstIndexLiteral = 1;
inline constexpr uint8_t kSecondIndexLiteral = 2;
inline constexpr uint8_t kTwoIndices = 4;

/// The longest stretch of code a run covers, and the most instructions it holds.
inline constexpr int kRunWords = 192;
inline constexpr int kRunOps = 64;
/// How many words from code on lie inside the area of the block that holds it, at most
/// kRunWords; 0 for code outside the areas.
int readable_words(const EngineContext* ctx, const CodeWord* code);
/// A run of at most this many ops (its leave not counted) that neither calls nor goes round
/// costs more to start and end than the loop spends on its instructions: such a run is never
/// taken (RunEnd::brief); nor is one that ends in a jump back to a loop head whose run is brief.
inline constexpr int kBriefOps = 8;

/// The form of the code at one position that the interpreter runs: decoded once and used while
/// the code there is word for word what it was decoded from (the words are kept beside it and
/// compared at every use). What it does depends on those words alone, so it can never be stale:
/// code replaced, redefined, cleared or restored from an image differs in its words or lies
/// elsewhere, and every value class is tested as the run goes.
/// ScalarRun::compared_in of a run that no pass found the same: no pass, nor the 0 of the time
/// outside the passes, has this number.
inline constexpr uint64_t kNoPass = ~uint64_t{0};

struct ScalarRun {
    const CodeWord* code = nullptr;  // where it was decoded; null for an unused entry
    int32_t length = 0;              // words decoded
    int32_t checked = 0;             // words compared at each use: those decoded and those
                                     // beyond them that its conditions' jumps pass
    int16_t count = 0;               // ops
    int16_t need = 0;                // values its first statement takes from the stacks
    bool calls = false;              // it holds a call or a return
    bool goes_round = false;         // it holds a backward jump
    bool brief = false;              // too short to pay for its start and end (kBriefOps)
    int32_t head = 0;                // a short run ended by a jump back to the head of its loop,
                                     // which lies before it: the head's word offset; else 0
    uint64_t compared_in = kNoPass;  // the pass of runs that found its words the same, if any
    uint64_t seen_in = 0;            // the pass of runs that last compared its words
    int32_t stack_end = 0;           // DataStack code: the unit after its words; else 0
    uint64_t decoded = 0;            // the cache's count of decodings when it was decoded
    CodeWord words[kRunWords] = {};
    RunOp ops[kRunOps];
};

/// The positions whose run was found brief, kept so that the interpreter loop does not look them
/// up at every pass. Emptied at each poll of the loop and whenever a run is decoded: code that
/// comes to lie at such a position later gets its runs back soon.
class BriefRuns {
  public:
    bool holds(const CodeWord* at) const { return at_[slot(at)] == at; }
    void add(const CodeWord* at) { at_[slot(at)] = at; }

  private:
    // By the word's place: positions within kSlots words of each other, such as those of a
    // loop's body, never share a slot.
    static constexpr int kSlots = 32;
    static size_t slot(const CodeWord* at) {
        return (reinterpret_cast<uintptr_t>(at) / sizeof(CodeWord)) % kSlots;
    }
    const CodeWord* at_[kSlots] = {};
};

/// The decoded runs of the thread's interpreter, two for each of a few positions' hashes.
///
/// Nothing that a pass of runs does (one take_scalar_runs: scalar instructions, plain calls and
/// returns) writes to the CodeArea, and it writes to the DataStack only at or above the lowest
/// top the pass has seen (pushes; the range step's counters lie in the range value, which no
/// code shares). So a run whose words were found the same in a pass stays the same for the rest
/// of it while its words lie in the CodeArea or below that lowest top: it is marked so at its
/// second use in the pass, and a recursion or a loop of calls compares each of its runs twice a
/// pass. Other code compares the words at each use.
struct ScalarRunCache {
    static constexpr int kSets = 16;
    ScalarRun ways[kSets][2];
    uint8_t older[kSets] = {};  // the way that the next decoding in the set replaces
    uint64_t pass = 0;          // the current pass of runs; 0 outside the passes
    uint64_t passes_made = 0;
    int32_t lowest_top = 0;  // the lowest DataStack top of the current pass
    uint64_t decodings = 0;  // runs decoded so far
    BriefRuns brief;
    // The run found at the first instruction of a function value's copy that a run's call made
    // on top of the DataStack, its words inside the copy, and the number of the value's words
    // (anonymous::call_scalars): a later copy of the same number at the same place holds the same
    // words, so the run that still bears that decoding is taken without comparing them.
    struct CopiedRun {
        const CodeWord* code = nullptr;
        uint64_t decoded = 0;
        uint64_t value = 0;
    } copied;
};

/// The cache of the calling thread's interpreter runs.
ScalarRunCache& thread_scalar_runs();

/// The run that starts at code, decoded again when the cache holds none that matches it.
const ScalarRun& scalar_run_at(const EngineContext* ctx, ScalarRunCache& cache,
                               const CodeWord* code);

/// How a run ended: at an instruction left to run on its own (the loop fetches it directly); at
/// the target of a backward jump that lies before the run, its light boundary done (loop: the
/// run that starts there may go on at once); or at the target of a backward jump, a call or a
/// return whose boundary the loop does in full (boundary) or whose yield suspends the run
/// (yield). moved: as direct, after the runs entered or left a frame, so the loop finds the
/// owning slots and the markers' listeners again; failed: a call's entry failed with the status
/// in RunContext::failure, the position at the call. calls: only between the two kinds of runs
/// inside take_scalar_runs (the run at the position calls, returns or takes stacked values).
/// brief: the run at the position is brief; nothing was taken, and the loop need not look there
/// again while the code stays the same.
enum class RunEnd : uint8_t { direct, loop, boundary, yield, moved, failed, calls, brief };

/// What a run needs of the loop around it: the owning frame's slots, whether line markers only
/// record the line (quiet), whether backward jumps yield, and the loop's pass counter for the
/// light boundaries of the backward jumps, calls and returns it takes (light: the state allows
/// them); failure receives the status of a call whose entry failed.
struct RunContext {
    OwnSlots own;
    bool quiet = false;
    bool profiled = false;  // markers are heard by the line profiler alone: the runs count them
    bool yield = false;
    bool light = false;
    int* passes = nullptr;
    int passes_between_polls = 0;
    int* failure = nullptr;
};

/// Runs the decoded run from its start; *ip receives where the loop goes on. Every instruction
/// it takes completes as its inline path would; a value that is not a real double scalar, a
/// local that the inline load or store would not take, a line marker somebody listens to or a
/// backward jump that needs a full boundary ends it before that instruction, with the values
/// of an unfinished statement written to the stacks as the instructions would have left them.
/// *ip equal to the start with nothing done means the first instruction runs on its own.
RunEnd run_scalars(EngineContext* ctx, const RunContext& rc, const ScalarRun& run,
                   const CodeWord** ip);

/// The run at *at through the thread's cache, and while it ends at the head of a loop that lies
/// before it, the run that starts there.
RunEnd take_scalar_runs(EngineContext* ctx, const RunContext& rc, const CodeWord** at);

}  // namespace mervato
