// vm_run, the interpreter loop: entry, the boundary between instructions, fetch and dispatch,
// the statuses 500 to 505 and leaving. The instruction pointer lives in a local whose address
// is never taken, so that it stays in a register; helpers that move it get a copy and give it
// back. It is written to the context's position before anything that may start VRK code, read
// the position or move the code, and whenever the run leaves.
//
// The common instructions of scalar code (literals, local loads and stores, arithmetic and
// comparisons of two real double scalars, conditional jumps, the range step and line markers
// that nobody listens to) complete in the loop itself and fetch the next opcode directly; a run
// of them that starts at a local load or at a range step is taken in one step from its decoded
// form (vm/scalar_runs.h), loops, plain calls and returns inside it included, which changes
// nothing but the speed. The boundary work (pending calls, the break poll, the slice check) runs
// after every other instruction: backward jumps, calls, returns, errors and the built-in
// handlers. A backward jump (and, inside a run, a call or a return) with nothing pending and no
// poll due does only what the boundary would have done then.
//
// The switch goes over a dense route number looked up from the opcode, so that the compiler
// makes one jump table of it (over the sparse opcode numbers it tests ranges and bits first).
//
// An instruction that fails because an area of the block is full while the others have room
// runs again after the block was re-split in place (make_area_room), when it changed nothing on
// its way to the failure: a pure built-in that starts no VRK call and leaves both stack tops as
// they were (an extension row's handler says so itself), a local load or store, a constant
// push, a call whose lent arguments' copies or arguments' heap blocks found no room. This is the
// only repetition: no statement, program or handler runs twice, and every other instruction's
// area error stands (a call whose frame reaches past the bound on recursion ends it at once). Only
// the outermost run re-splits: a nested run's native caller may hold pointers into the areas
// that move.
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "builtins/element_loops.h"
#include "compiler/name_resolution.h"
#include "engine/area_room.h"
#include "engine/call_paths.h"
#include "engine/index_reads.h"
#include "engine/list_log.h"
#include "vm/interpreter.h"
#include "vm/local_slots.h"
#include "vm/routes.h"
#include "vm/scalar_runs.h"

namespace mervato {

bool g_scalar_runs = true;

namespace {

// The abort poll runs when the pass counter taken at a boundary is above this: the first poll
// comes at the 503rd boundary of a run, then every 503 boundaries.
constexpr int kPassesBetweenPolls = 501;

class Run {
  public:
    Run(EngineContext* ctx, bool nested) : ctx_(ctx), nested_(nested) {}

    // Ends the run with a result, the running flag cleared unless the run is nested. A list's
    // store log never outlives the run.
    int stop(int result) const {
        settle_list_log(ctx_);
        if (!nested_) ctx_->running = 0;
        return result;
    }

    // Leaving with a status: a failing language thread ends, any other current thread hands
    // over to the main thread. Blocked and retried instructions suspend the run.
    int leave(int status) const {
        settle_list_log(ctx_);
        const bool suspended = status == err::ok || status == err::suspended ||
                               status == err::blocked || status == err::retry;
        if (ctx_->current_thread != 0) {
            if (suspended)
                switch_thread(ctx_, 0);
            else
                remove_thread(ctx_, ctx_->current_thread);
        }
        return stop(status == err::blocked || status == err::retry ? err::suspended : status);
    }

  private:
    EngineContext* ctx_;
    bool nested_;
};

bool thread_current(const EngineContext* ctx) {
    return ctx->current_thread != 0;
}
bool threads_exist(const EngineContext* ctx) {
    return ctx->thread_list != 0;
}

// What the loop knows of the state since its last full boundary. While only the inline paths
// have run, nothing but they changed the context: the error state is still the one the boundary
// cleared, and the listeners of line markers (breakpoints, the trace, the profiler, the frame's
// debug state) are as they were. Any general code that completes directly makes the state
// unsettled, and the next backward jump then does the full boundary work.
enum class Calm : uint8_t {
    unsettled,
    settled,        // line markers not yet looked at
    quiet_markers,  // settled, and a line marker changes nothing but the frame's function and line
    profiled_markers,  // settled, and a line marker changes that and the line profiler's counts
    loud_markers,      // settled, and line markers have something to do
};

// Who listens to the line markers of the innermost frame: nobody (quiet) when no breakpoint is
// set, no trace prints, no profiler counts and the frame, if any, is not being debugged. The
// profiler alone changes nothing that the loop keeps: it reads the clock and adds to its
// counters.
[[gnu::always_inline]] inline Calm marker_listeners(EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return Calm::quiet_markers;
    if (ctx->breakpoint_count > 0 || ctx->trace_function != -1 ||
        frame_at(ctx, ctx->innermost_frame)->debug_state != 0)
        return Calm::loud_markers;
    return ctx->profile_counters > 0 && ctx->profiled_function >= 0 ? Calm::profiled_markers
                                                                    : Calm::quiet_markers;
}

// A quiet line marker records the frame's function and line, and nothing else.
[[gnu::always_inline]] inline void note_line(EngineContext* ctx, const CodeWord* operands) {
    if (ctx->innermost_frame < 0) return;
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    f->function_id = operands[0];
    f->line = operands[1];
}

// The boundary of a backward jump, done in place when it has nothing to do but count the pass:
// the state is settled (so the error state is already clear), no message or call is pending, no
// poll is due and the loop completes instructions directly (no language thread exists, so no
// slice can end, and no list's store log is open). The pass is counted as the full boundary
// counts it, so polls come at the same instructions.
[[gnu::always_inline]] inline bool light_boundary(const EngineContext* ctx, Calm calm, bool direct,
                                                  int* passes) {
    if (calm == Calm::unsettled || *passes > kPassesBetweenPolls ||
        ctx->pending_message_block >= 0 || ctx->pending_count > 0 || !direct)
        return false;
    ++*passes;
    return true;
}

// Whether line markers are quiet for a run that starts now: the markers' state is looked at
// first when it is not yet known.
[[gnu::always_inline]] inline bool markers_quiet(EngineContext* ctx, Calm* calm) {
    if (*calm == Calm::settled) *calm = marker_listeners(ctx);
    return *calm == Calm::quiet_markers;
}

// Whether a run that starts now goes on past line markers: they are quiet, or only the line
// profiler hears them and the run counts them.
[[gnu::always_inline]] inline bool markers_passed(EngineContext* ctx, Calm* calm) {
    return markers_quiet(ctx, calm) || *calm == Calm::profiled_markers;
}

// What the loop does after the runs that start at its instruction: fetch at the instruction
// pointer they leave, break with the status they leave, or run the instruction itself (the runs
// took nothing; the instruction pointer is as it was).
enum class AfterRuns : uint8_t { fetch, stop, own_instruction };

// The scalar runs that start at *start (vm/scalar_runs.h), with what they need of the loop. The
// pass counter and the failure go through copies, so that no local of the loop has its address
// taken: such a local would be kept in memory at every instruction.
[[gnu::always_inline]] inline AfterRuns take_runs(EngineContext* ctx, OwnSlots* own, Calm* calm,
                                                  BriefRuns* brief, int* passes, bool yield,
                                                  const CodeWord** start, const CodeWord** ip,
                                                  int* status) {
    int counted = *passes;
    int failure = err::ok;
    RunContext rc;
    rc.own = *own;
    rc.quiet = markers_quiet(ctx, calm);
    rc.profiled = *calm == Calm::profiled_markers;
    rc.yield = yield;
    rc.light = *calm != Calm::unsettled;
    rc.passes = &counted;
    rc.passes_between_polls = kPassesBetweenPolls;
    rc.failure = &failure;
    const CodeWord* at = *start;
    const RunEnd end = take_scalar_runs(ctx, rc, &at);
    *passes = counted;
    if (end == RunEnd::brief) {
        brief->add(*start);
        return AfterRuns::own_instruction;
    }
    if (end == RunEnd::direct) {
        if (at == *start) return AfterRuns::own_instruction;
        *ip = at;
        return AfterRuns::fetch;
    }
    *ip = at;
    switch (end) {
        case RunEnd::yield:
            *status = err::suspended;
            return AfterRuns::stop;
        case RunEnd::moved:  // frames were entered or left: slots and listeners found again
            *own = {};
            if (*calm != Calm::unsettled) *calm = Calm::settled;
            return AfterRuns::fetch;
        case RunEnd::failed:  // a call's entry failed: the failing instruction is the call
            *own = {};
            *start = at;
            *ip = position_pointer(ctx);
            *status = failure;  // left by the failed entry
            return AfterRuns::stop;
        default:  // a boundary, done in full
            return AfterRuns::stop;
    }
}

// end_time_slice on a copy of the instruction pointer, so that the loop's own never has its
// address taken.
[[gnu::always_inline]] inline bool slice_ends(EngineContext* ctx, const CodeWord** ip) {
    const CodeWord* at = *ip;
    const bool ends = end_time_slice(ctx, &at);
    *ip = at;
    return ends;
}

// How often one instruction may run again in a row after re-splits: each re-split halves the
// room the others give, so a need that can be met is met long before.
constexpr int kRunsAgainInARow = 64;

// The built-ins that overwrite their argument in place element by element and may run out of
// room half-way (a real argument that turns complex): they are run again only while a variable
// lent to them is still lent, its result not yet begun for want of room.
bool overwrites_argument(OpcodeHandler handler) {
    return handler == OpcodeHandler::exp || handler == OpcodeHandler::reallog ||
           handler == OpcodeHandler::sin || handler == OpcodeHandler::sinh;
}

// Whether the instruction at start, which failed with an area error, may run again after a
// re-split. tops_kept: the stack tops are those the instruction started with; descriptors_kept:
// the descriptor top is.
bool runs_again_after_room(EngineContext* ctx, const CodeWord* start, bool tops_kept,
                           bool descriptors_kept) {
    const uint32_t op = static_cast<uint16_t>(*start);
    switch (route(op)) {
        case Route::constant_zero:
        case Route::constant_one:
        case Route::pi:
        case Route::goldenratio:
        case Route::int16_real:
        case Route::double_real:
            return true;  // a push that failed pushed nothing
        case Route::local:
            return tops_kept;  // a store keeps the old value until the new block exists
        case Route::extension:
            return tops_kept && extension_may_run_again();
        case Route::call_function:
            return call_may_run_again();  // said only by a call that changed nothing
        case Route::call_by_name:
            // A call with value sequences spread, said only when its values are put back.
            return value_call_may_run_again();
        case Route::variable:
            // A call through a chain's Reference, said only when it changed nothing, or an
            // array indexed through it, whose indices may have become int32 ones meanwhile.
            // A store through one that found no block for the grown variable changed nothing;
            // an element store that grows the array may have converted its indices and value.
            if (op == static_cast<uint32_t>(Opcode::assign_chain_end))
                return tops_kept && part_store_may_run_again();
            if (op == static_cast<uint32_t>(Opcode::assign_chain_index))
                return descriptors_kept && part_store_may_run_again();
            // A global's declaration gives its link block back when the value's finds no room.
            if (op == static_cast<uint32_t>(Opcode::declare_global)) return tops_kept;
            return op == static_cast<uint32_t>(Opcode::read_chain_index) &&
                   (value_call_may_run_again() ||
                    (descriptors_kept && index_read_may_run_again()));
        case Route::arithmetic:
        case Route::comparison:
        case Route::builtin: {
            // feval's call of a value, said only when it changed nothing.
            if (op == static_cast<uint32_t>(Opcode::feval)) return value_call_may_run_again();
            const BuiltinOpcodeRow* row = builtin_opcode_row(static_cast<int32_t>(op));
            if (row == nullptr || (row->flags & kCallAndContinue) != 0) return false;
            if (overwrites_argument(row->handler) && !(tops_kept && any_borrowed(ctx, 1)))
                return false;
            // rand and randn take the room for their result before they draw: a refused push
            // leaves the generator as it was.
            const bool draws_after_its_room = op == static_cast<uint32_t>(Opcode::rand) ||
                                              op == static_cast<uint32_t>(Opcode::randn);
            // sprintf writes its text into the stack's free room and drops it when it does not
            // fit there, leaving its arguments as they were.
            const bool formats_in_free_room = op == static_cast<uint32_t>(Opcode::sprintf);
            return tops_kept && ((opcode_table()[op].flags & 1) != 0 || draws_after_its_room ||
                                 formats_in_free_room);
        }
        default:
            return false;
    }
}

// The built-ins whose handlers read large operands where they lie: the element-wise arithmetic
// and the reductions that only read their argument (the median sorts it, and is not one).
bool reads_in_place(Opcode op) {
    switch (op) {
        case Opcode::plus:
        case Opcode::minus:
        case Opcode::times:
        case Opcode::rdivide:
        case Opcode::ldivide:
        case Opcode::power:
        case Opcode::sum:
        case Opcode::prod:
        case Opcode::mean:
            return true;
        default:
            return false;
    }
}

// The built-ins that read any value through operand_at and the readers built on it (get_dims,
// value_array_header, view_array, the list layout, check_args) and only read it: the queries of
// a value's shape or class, min and max of one array, disp and the printf family. A borrowed
// operand of any kind is read where its variable lies. taker: the built-in's instruction; the
// operand is its last argument, the only one but for sprintf and fprintf.
bool reads_any_in_place(const CodeWord* taker) {
    switch (static_cast<Opcode>(static_cast<uint16_t>(taker[0]))) {
        case Opcode::ndims:
        case Opcode::length:
        case Opcode::numel:
        case Opcode::isempty:
        case Opcode::ischar:
        case Opcode::islogical:
        case Opcode::isnumeric:
        case Opcode::isfloat:
        case Opcode::isinteger:
        case Opcode::isscalar:
        case Opcode::isvector:
        case Opcode::iscolumn:
        case Opcode::isrow:
        case Opcode::ismatrix:
        case Opcode::islist:
        case Opcode::iscell:
        case Opcode::isstruct:
        case Opcode::isobject:
        case Opcode::sprintf:
        case Opcode::fprintf:
            return true;
        // Of one argument only: class of more makes an object of the first, min and max of two
        // choose element by element, the last argument of size is the dimension, and that of
        // disp the descriptor of its named "fd".
        case Opcode::size:
        case Opcode::class_:
        case Opcode::disp:
        case Opcode::min:
        case Opcode::max:
            return taker[1] == 1;
        default:
            return false;
    }
}

// What an instruction between a lent argument's load and its call does to the values above the
// argument: a literal or a local load pushes one, failing at most for want of room or for an
// undefined local; an operator replaces the top one or two by its result. An operator runs at
// most a function (a class's method) in a frame of its own: no instruction of these runs code in
// the caller's frame, the only code that could write or clear the variable lent.
enum class Between { other, push, unary, binary };

Between effect_between(Opcode op) {
    switch (op) {
        case Opcode::constant_zero:
        case Opcode::constant_one:
        case Opcode::i:
        case Opcode::pi:
        case Opcode::goldenratio:
        case Opcode::string8:
        case Opcode::string16:
        case Opcode::empty_matrix:
        case Opcode::load_local:
            return Between::push;
        case Opcode::uplus:
        case Opcode::uminus:
        case Opcode::not_:
        case Opcode::transpose:
        case Opcode::ctranspose:
            return Between::unary;
        case Opcode::plus:
        case Opcode::minus:
        case Opcode::times:
        case Opcode::rdivide:
        case Opcode::ldivide:
        case Opcode::mtimes:
        case Opcode::mrdivide:
        case Opcode::power:
        case Opcode::eq:
        case Opcode::ne:
        case Opcode::lt:
        case Opcode::gt:
        case Opcode::le:
        case Opcode::ge:
        case Opcode::and_:
        case Opcode::or_:
            return Between::binary;
        default:
            return op >= Opcode::int16_real && op <= Opcode::uint64_literal ? Between::push
                                                                            : Between::other;
    }
}

// The most instructions looked at between a load and the call that takes it.
constexpr int32_t kLookaheadInstructions = 24;

// The first instruction at or after at that is not a nop: the compiler pads before a double
// literal so that its value lies aligned, and the padding does nothing between a load and its
// taker.
const CodeWord* past_padding(const CodeWord* at) {
    while (static_cast<Opcode>(static_cast<uint16_t>(at[0])) == Opcode::nop)
        ++at;
    return at;
}

// Whether the value that a load pushes before next is an argument of a call
// ([row][nargin][nargout]) that follows it, with only the instructions of effect_between
// computing the arguments after it: nothing that runs between the load and the call changes the
// variable lent, which stays as it is until its parameter shares it. A user function's parameter
// shares the variable; every other road takes a copy at the call.
bool argument_of_next_call(const CodeWord* next) {
    const CodeWord* at = next;
    int32_t above = 0;
    for (int32_t k = 0; k < kLookaheadInstructions; ++k) {
        const auto op = static_cast<Opcode>(static_cast<uint16_t>(at[0]));
        if (op == Opcode::call_function) return at[2] > above;
        // feval [n][nargout]: one of the arguments, above the callee.
        if (op == Opcode::feval) return at[1] - 1 > above;
        // read_chain_index [count][mask][nargout] without a colon: an argument of the function
        // value that the chain names, or an index (copied then).
        if (op == Opcode::read_chain_index) return at[2] == 0 && at[1] > above;
        switch (effect_between(op)) {
            case Between::push:
                ++above;
                break;
            case Between::unary:
                if (above < 1) return false;
                break;
            case Between::binary:
                if (above < 2) return false;
                --above;
                break;
            case Between::other:
                return false;
        }
        at = past_padding(at + instruction_length(at));
    }
    return false;
}

// min and max along a dimension, min(x, [], dim), read x in place as they do one argument
// (reads_any_in_place); of two arguments they choose element by element and convert them.
bool reduces_along_dimension(Opcode op, int32_t nargin) {
    return (op == Opcode::min || op == Opcode::max) && nargin == 3;
}

// The most values pushed above a lent first argument before its built-in that the look-ahead
// follows.
constexpr int32_t kMostValuesAboveLent = 3;

// Whether the value that a load pushes before next is the first argument of a built-in whose
// row reads it in place (kReadsFirstInPlace, or kReadsArrayInPlace for a kind that is not a
// list; any argument with kReadsEveryInPlace beside), or of an extension row whose handler
// reads an array that is not a list so, its other arguments pushed by literals and local loads
// after it, or joined into a row of literals such as an order [3 1 2]. None of these runs code,
// so the variable stays as it is until the built-in reads it.
bool first_argument_read_in_place(EngineContext* ctx, const CodeWord* next, int32_t kind) {
    const CodeWord* at = next;
    int32_t above = 0;
    bool locals = false;
    for (;;) {
        const auto op = static_cast<Opcode>(static_cast<uint16_t>(at[0]));
        if (effect_between(op) == Between::push) {
            if (++above > kMostValuesAboveLent) return false;
            locals = locals || op == Opcode::load_local;
        } else if (op == Opcode::horzcat && !locals && at[1] >= 1 && at[1] <= above) {
            above -= at[1] - 1;  // literals only: an object's own horzcat is never called
        } else {
            break;
        }
        at = past_padding(at + instruction_length(at));
    }
    const bool list = is_list_value(ValueDescriptor{kind, 0, 0});
    const int32_t taker = static_cast<uint16_t>(at[0]);
    // An extension row's instruction: [opcode][nargin][nargout].
    if (taker >= kFirstExtensionOpcode)
        return !list && at[1] == above + 1 && extension_reads_first_in_place(ctx, taker);
    const BuiltinOpcodeRow* row = builtin_opcode_row(taker);
    if (row == nullptr) return false;
    const int32_t popped = effect_popped(opcode_table()[row->opcode].stack_effect);
    const int32_t nargin = popped == kVariableCount ? at[1] : popped;
    const bool every = (row->flags & kReadsEveryInPlace) != 0;
    if (nargin != above + 1 && !(every && nargin > above)) return false;
    return (row->flags & kReadsFirstInPlace) != 0 ||
           ((row->flags & kReadsArrayInPlace) != 0 && !list) ||
           reduces_along_dimension(static_cast<Opcode>(row->opcode), nargin);
}

// Whether the value that a load pushes before next is an array operand of a join of two or more
// values ([x y], [x; y], horzcat, vertcat, cat) that follows it, its other operands pushed by
// literals and local loads after it. None of these runs code, so the variable stays as it is
// until the join reads it. A row of one value ([64][1], each row of [x; y]) passes its value on
// as it is and is looked through. Numeric, char and logical arrays only (a list's elements are
// joined as a table of their stack places); never the dimension of cat, its first argument.
bool operand_of_next_concatenation(const CodeWord* next, int32_t kind) {
    if (kind != 0 && kind != kind_bit(ValueKind::complex) && kind != kind_bit(ValueKind::binary))
        return false;
    const CodeWord* at = next;
    int32_t above = 0;
    for (int32_t k = 0; k < kLookaheadInstructions; ++k) {
        const auto op = static_cast<Opcode>(static_cast<uint16_t>(at[0]));
        const bool joins = op == Opcode::horzcat || op == Opcode::vertcat;
        if (!(op == Opcode::horzcat && at[1] == 1)) {
            if (joins) return at[1] >= 2 && at[1] > above;
            if (op == Opcode::cat) return at[1] - 1 >= 2 && at[1] - 1 > above;
            if (effect_between(op) != Between::push) return false;
            ++above;
        }
        at = past_padding(at + instruction_length(at));
    }
    return false;
}

// Whether the value that a load pushes before next is an operand of min or max of two arrays,
// which choose element by element reading both where they lie: the second when they take it
// at once, the first when a literal's or a local's push comes between. A list is never lent to
// them.
bool chosen_in_place(const CodeWord* next, int32_t kind) {
    if (is_list_value(ValueDescriptor{kind, 0, 0})) return false;
    const CodeWord* taker = next;
    if (effect_between(static_cast<Opcode>(static_cast<uint16_t>(taker[0]))) == Between::push)
        taker = past_padding(taker + instruction_length(taker));
    const auto op = static_cast<Opcode>(static_cast<uint16_t>(taker[0]));
    return (op == Opcode::min || op == Opcode::max) && taker[1] == 2;
}

}  // namespace

bool taken_in_place(EngineContext* ctx, const CodeWord* next, int32_t kind) {
    // Every look-ahead below starts at the first instruction after the padding.
    next = past_padding(next);
    if (reads_any_in_place(next) || argument_of_next_call(next) ||
        first_argument_read_in_place(ctx, next, kind) || operand_of_next_concatenation(next, kind) ||
        chosen_in_place(next, kind))
        return true;
    const auto op = static_cast<Opcode>(static_cast<uint16_t>(next[0]));
    if (kind == 0 && reads_in_place(op)) return true;
    // One push of another operand may come first: a scalar literal or a local.
    const CodeWord* taker = nullptr;
    bool scalar = true;
    switch (op) {
        case Opcode::constant_zero:
        case Opcode::constant_one:
        case Opcode::pi:
            taker = next + 1;
            break;
        case Opcode::int16_real:
            taker = next + 2;
            break;
        case Opcode::double_real:
            taker = next + 1 + 4;
            break;
        case Opcode::load_local:
            taker = next + 2;
            scalar = false;
            break;
        default:
            return false;
    }
    const auto taking = static_cast<Opcode>(static_cast<uint16_t>(taker[0]));
    // size(x, dim) with the dimension a literal.
    if (scalar && taking == Opcode::size && taker[1] == 2) return true;
    if (kind != 0) return false;
    // The matrix product and division read a large operand in place only beside a scalar.
    return reads_in_place(taking) ||
           (scalar && (taking == Opcode::mtimes || taking == Opcode::mrdivide));
}

bool vm_work_pending(EngineContext* ctx) {
    // The cases in which vm_run returns at once have nothing to do either.
    if ((ctx->running != 0 && ctx->trusted_code == 0) || ctx->last_error == err::debugging)
        return false;
    return ctx->pending_count > 0 || vm_get_code_pointer(ctx) != nullptr ||
           threads_have_code(ctx);
}

// On a cache line of its own: where the code before it grew by 32 bytes, the loop's hot paths
// came to lie across other line boundaries and the profiled loop ran 9% slower.
[[gnu::aligned(64)]] int vm_run(EngineContext* ctx, int yield_on_loop) {
    // Entry.
    const bool nested = ctx->running != 0;
    if (nested && ctx->trusted_code == 0) return err::ok;
    if (ctx->last_error == err::debugging) return err::debugging;
    run_pending_call(ctx, nullptr);
    if (vm_get_code_pointer(ctx) == nullptr) {
        if (!threads_exist(ctx)) return err::ok;
        switch_thread(ctx, -1);
    }
    if (ctx->clock != nullptr && threads_exist(ctx))
        reinterpret_cast<ClockCallback>(ctx->clock)(reinterpret_cast<void*>(ctx->clock_data), 0, 1);
    const CodeWord* ip = vm_get_code_pointer(ctx);
    ctx->running = 1;
    const Run run(ctx, nested);
    // Read by the backward jumps, which suspend the run when it is set.
    const bool yield_at_loops = (yield_on_loop & 0xFF) != 0;
    int passes = 0;
    Calm calm = Calm::unsettled;
    // The owning frame's slots, found at the first local after a full boundary and kept while
    // only the inline paths run (they enter and leave no frame).
    OwnSlots own;
    // Kept with the thread's runs, not per call: a host that has each loop pass yield calls the
    // loop once a pass.
    BriefRuns& brief = thread_scalar_runs().brief;
    // The stack tops before the last built-in or variable instruction that left the inline
    // paths, for the decision to run it again after a re-split.
    int32_t data_before = -1;
    int32_t descriptors_before = -1;
    // The instruction last run again after a re-split (code kind and offset) and how often in a
    // row: two areas that an instruction needs both could otherwise take turns for ever.
    int32_t again_kind = -1, again_offset = -1, again_count = 0;

    for (;;) {
        // The boundary.
        if (ip == nullptr) {
            ctx->code_kind = static_cast<int32_t>(CodeKind::none);
            if (thread_current(ctx)) switch_thread(ctx, 0);
            return run.stop(ctx->code_kind != 0 ? err::suspended : err::ok);
        }
        // A list's store log stays open only across the instructions of its stores and of the
        // loop around them: any other, or a pending call, has it settled first (a break
        // request too, before the abort hooks run).
        if (list_log_open(ctx) &&
            (ctx->pending_count > 0 ||
             !runs_beside_list_log(ctx, ip, marker_listeners(ctx) == Calm::quiet_markers)))
            settle_list_log(ctx);
        if (ctx->pending_message_block >= 0) {
            heap_free(ctx, ctx->pending_message_block);
            ctx->pending_message_block = -1;
        }
        ctx->error_function = -1;
        ctx->error_line = -1;
        ctx->error_context_name[0] = '\0';
        calm = Calm::settled;
        own = {};
        if (ctx->pending_count > 0) {
            const CodeWord* at = ip;
            run_pending_call(ctx, &at);
            ip = at;
            calm = Calm::unsettled;  // the call may have left an error state behind
            own = {};
            if (ip == nullptr) continue;
        }
        int status = err::ok;
        const CodeWord* start = ip;
        // While language threads exist every instruction but the few that always fetched
        // directly ends at the boundary, so that time slices end where they always did; while a
        // list's store log is open, every one.
        const bool logged = list_log_open(ctx);
        const bool direct = !threads_exist(ctx) && !logged;
        if (passes++ > kPassesBetweenPolls) {
            calm = Calm::unsettled;  // the host's poll may change anything
            own = {};
            brief = {};
            if (poll_abort(ctx))
                status = err::halted;
            else
                passes = 0;
        }

        // Fetch and dispatch. Direct completions fetch the next opcode at once; every other
        // instruction ends at the boundary or with a status.
        while (status == err::ok) {
            start = ip;
            const uint32_t op = static_cast<uint16_t>(*ip++);
            const auto code = static_cast<Opcode>(op);
            switch (route(op)) {
                case Route::nop:
                    if (!logged) continue;
                    break;
                case Route::constant_zero:
                    if ((status = push_inline_real(ctx, 0.0)) == err::ok && !logged) continue;
                    break;
                case Route::constant_one:
                    if ((status = push_inline_real(ctx, 1.0)) == err::ok && !logged) continue;
                    break;
                case Route::drop:
                    drop_top_value(ctx);
                    continue;
                case Route::pi:
                    status = push_inline_real(ctx, std::numbers::pi);
                    break;
                case Route::goldenratio:
                    status = push_inline_real(ctx, kGoldenRatio);
                    break;
                case Route::int16_real:
                    if ((status = push_inline_real(ctx, *ip++)) == err::ok && direct) continue;
                    break;
                case Route::double_real: {
                    double x = 0;
                    std::memcpy(&x, ip, sizeof x);
                    ip += 4;
                    if ((status = push_inline_real(ctx, x)) == err::ok && direct) continue;
                    break;
                }
                case Route::literal: {
                    const CodeWord* at = ip;
                    status = run_literal(ctx, op, &at);
                    ip = at;
                    break;
                }

                case Route::arithmetic:
                    if (double* x = real_scalar_pair(ctx)) {
                        finish_real_scalar_pair(ctx, x, combine_scalars(code, x[0], x[1]));
                        if (direct) continue;
                        break;
                    }
                    goto builtin;
                // A comparison of two real double scalars that a conditional jump tests: the
                // jump decides on it at once and no logical is pushed. The handler's room check
                // stays, so that a full stack fails at the comparison as before.
                case Route::comparison: {
                    const auto test = static_cast<Opcode>(static_cast<uint16_t>(*ip));
                    if (!direct || (test != Opcode::jump_if_false && test != Opcode::jump_if_true))
                        goto builtin;
                    const double* x = real_scalar_pair(ctx);
                    if (x == nullptr || !descriptor_room(ctx, kDescriptorWords) ||
                        !data_fits_keeping_one(ctx, kScalarLogicalUnits))
                        goto builtin;
                    const bool decided = compare_scalars(code, x[0], x[1]);
                    ctx->descriptor_top -= 2 * kDescriptorWords;
                    ctx->data_used -= 2;
                    // The conditional jump at ip tests it.
                    const int32_t offset = ip[1];
                    ip += 2;
                    if (decided != (test == Opcode::jump_if_true)) continue;
                    ip += offset;
                    if (offset >= 0) continue;
                    if (yield_at_loops) {
                        status = err::suspended;
                        break;
                    }
                    if (light_boundary(ctx, calm, direct, &passes)) continue;
                    break;
                }

                // Jumps: offsets count from the end of the two-word instruction. A forward
                // plain jump fetches directly; every jump taken backwards is a boundary (light
                // when it has nothing to do) and, with yield_on_loop, suspends the run at its
                // target.
                case Route::jump: {
                    const int32_t offset = *ip++;
                    ip += offset;
                    if (offset >= 0 && !logged) continue;
                    if (offset >= 0) break;
                    if (yield_at_loops) {
                        status = err::suspended;  // made interrupt_execution below
                        break;
                    }
                    if (light_boundary(ctx, calm, direct, &passes)) continue;
                    break;
                }
                case Route::conditional_jump: {
                    const int32_t offset = *ip++;
                    uint8_t truth = 0;
                    if ((status = pop_all_true(ctx, &truth)) != err::ok) break;
                    const bool jump = (code == Opcode::jump_if_true || code == Opcode::or_else)
                                          ? truth != 0
                                          : truth == 0;
                    const bool short_circuit =
                        code == Opcode::or_else || code == Opcode::and_then;
                    if (!jump) {
                        if (short_circuit || !direct) break;
                        continue;
                    }
                    // A short circuit that decides leaves the deciding operand as the result.
                    if (short_circuit) unpop(ctx);
                    ip += offset;
                    if (offset >= 0) {
                        if (!short_circuit && direct) continue;
                        break;
                    }
                    if (yield_at_loops) {
                        status = err::suspended;
                        break;
                    }
                    if (light_boundary(ctx, calm, direct, &passes)) continue;
                    break;
                }
                case Route::no_jump:  // no-op with one operand
                    ++ip;
                    continue;
                case Route::case_test: {
                    const int32_t offset = *ip++;
                    bool matched = false;
                    if ((status = switch_case_match(ctx, &matched)) == err::ok && !matched)
                        ip += offset;
                    break;
                }
                case Route::for_step: {
                    const int32_t offset = *ip++;
                    // The loop variable's store taken with the step, and the loop with it.
                    // A run is started only where it goes on after the step.
                    if (code == Opcode::for_range && direct && g_scalar_runs &&
                        static_cast<uint16_t>(*ip) == static_cast<uint16_t>(Opcode::store_local) &&
                        !brief.holds(start)) {
                        if (own.slots == nullptr) own = owning_local_slots(ctx);
                        if (run_goes_on_at(ctx, own, markers_passed(ctx, &calm), ip + 2)) {
                            const AfterRuns next = take_runs(ctx, &own, &calm, &brief, &passes,
                                                             yield_at_loops, &start, &ip, &status);
                            if (next == AfterRuns::fetch) continue;
                            if (next == AfterRuns::stop) break;
                        }
                    }
                    status =
                        code == Opcode::for_columns ? for_next_column(ctx) : for_next_range(ctx);
                    if (status == err::indexOutOfRange) {  // the loop is done
                        status = err::ok;
                        ip += offset;
                    }
                    if (status == err::ok && code == Opcode::for_range && direct) continue;
                    break;
                }
                case Route::range_loop_start:
                    status = make_range_value(ctx, *ip++);
                    break;
                case Route::range_loop_empty: {
                    bool empty = false;
                    status = range_last_element(ctx, &empty);
                    if (empty) ip += 2;  // the store of the last element goes with it
                    break;
                }
                case Route::error_opcode: {
                    const CodeWord* at = ip;
                    status = run_error_opcode(ctx, op, &at);
                    ip = at;
                    break;
                }
                case Route::line_marker: {
                    if (calm == Calm::settled) calm = marker_listeners(ctx);
                    if (calm == Calm::quiet_markers ||
                        (calm == Calm::unsettled && marker_listeners(ctx) == Calm::quiet_markers)) {
                        note_line(ctx, ip);
                        ip += 2;
                        if (logged) break;
                        continue;
                    }
                    if (calm == Calm::profiled_markers) {  // the state stays settled
                        note_line(ctx, ip);
                        if (ip[0] == ctx->profiled_function) profile_line(ctx, ip[1]);
                        ip += 2;
                        continue;
                    }
                    const int r = line_marker(ctx, ip[0], ip[1], ip + 2);
                    ip += 2;
                    if (r == err::ok) {
                        calm = Calm::unsettled;
                        own = {};
                        continue;
                    }
                    if (r == kTraceBoundary) break;
                    if (r == err::debugging) {
                        if (thread_current(ctx)) switch_thread(ctx, 0);
                        return run.stop(r);
                    }
                    status = r;
                    break;
                }

                case Route::call_function:  // call a function-table row [row][nargin][nargout]
                    set_position_pointer(ctx, ip + 3);
                    status = call_function_row(ctx, ip[0], ip[1], ip[2]);
                    ip = position_pointer(ctx);
                    break;
                case Route::call_by_name:  // call with list expansion [n][nargout]
                    set_position_pointer(ctx, ip + 2);
                    status = values_stacked(ctx, ip[0])
                                 ? call_with_expansion(ctx, ip[0], ip[1])
                                 : refuse_uncounted_values(ctx, ip[0]);
                    ip = position_pointer(ctx);
                    break;
                case Route::return_:
                    // A frame marked to resume re-enters its extension handler: the handler's
                    // status is the return's.
                    if (code == Opcode::return_function) {
                        profiler_close_out(ctx);
                        // A list's store log stays open beside a plain return and that of an
                        // inline function value's frame only.
                        if (!return_plain(ctx) &&
                            !(list_log_open(ctx) && return_anonymous(ctx))) {
                            settle_list_log(ctx);
                            status = return_in_full(ctx);
                        }
                    } else {
                        status = return_simple(ctx);
                    }
                    ip = position_pointer(ctx);
                    if (status != err::ok || ip != nullptr) break;
                    // The outermost frame returned to native code.
                    if (!thread_current(ctx)) return run.stop(err::ok);
                    // The thread's code is done: it stays linked with code kind 0 and the
                    // next runnable thread, or the main thread, goes on.
                    switch_thread(ctx, -1);
                    ip = vm_get_code_pointer(ctx);
                    if (ip == nullptr) return run.leave(err::ok);
                    break;
                case Route::thread_end:  // end of code
                    if (!thread_current(ctx)) {
                        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
                        return run.stop(err::ok);
                    } else {
                        const int32_t thread = ctx->current_thread;
                        switch_thread(ctx, 0);
                        remove_thread(ctx, thread);
                        ip = vm_get_code_pointer(ctx);
                        if (ip == nullptr) return run.stop(err::ok);
                    }
                    break;

                case Route::local: {
                    if (direct) {
                        if (own.slots == nullptr) own = owning_local_slots(ctx);
                        // A run is started only where it goes on after the load, and only
                        // while it can pass line markers: else it stops at the first of them,
                        // and the rest of a statement costs the loop less. Nor in the
                        // body of an inline function: one expression, run once a call, from a
                        // copy of the function that map makes at a new place for each call,
                        // so that its runs would be decoded again each time.
                        if (code == Opcode::load_local && g_scalar_runs && !own.inline_body &&
                            kTakenByRuns[static_cast<uint16_t>(ip[1])] &&
                            markers_passed(ctx, &calm) && !brief.holds(start) &&
                            scalar_local(ctx, own, *ip) != nullptr &&
                            run_may_take(ctx, own, ip + 1)) {
                            const AfterRuns next = take_runs(ctx, &own, &calm, &brief, &passes,
                                                             yield_at_loops, &start, &ip, &status);
                            if (next == AfterRuns::fetch) continue;
                            if (next == AfterRuns::stop) break;
                        }
                        if (code == Opcode::load_local ? load_slot_local(ctx, own, *ip, ip + 1)
                                                       : store_slot_local(ctx, own, *ip)) {
                            ++ip;
                            continue;
                        }
                    }
                    const CodeWord* at = ip;
                    data_before = ctx->data_used;
                    descriptors_before = ctx->descriptor_top;
                    status = run_variable_opcode(ctx, op, &at);
                    ip = at;
                    calm = Calm::unsettled;
                    own = {};
                    if (status == err::ok && direct) continue;
                    break;
                }

                case Route::variable: {
                    const CodeWord* at = ip;
                    data_before = ctx->data_used;
                    descriptors_before = ctx->descriptor_top;
                    status = run_variable_opcode(ctx, op, &at);
                    ip = at;
                    break;
                }
                case Route::extension:
                    data_before = ctx->data_used;
                    descriptors_before = ctx->descriptor_top;
                    status = run_extension_instruction(ctx, op, ip);
                    if (status == err::ok || status == err::suspended || status == err::debugging)
                        ip = position_pointer(ctx);  // the handler may have moved it
                    break;
                case Route::builtin:
                builtin: {
                    const CodeWord* at = ip;
                    data_before = ctx->data_used;
                    descriptors_before = ctx->descriptor_top;
                    status = run_builtin_opcode(ctx, op, &at);
                    ip = at;
                    break;
                }
                default:  // every route is a case above; this spares the jump table's bound test
                    __builtin_unreachable();
                    break;
            }
            break;
        }

        if (status == err::ok) {
            // The slice check, only while language threads exist.
            if (threads_exist(ctx) && time_slice_over(ctx) && slice_ends(ctx, &ip))
                return run.stop(err::ok);
            continue;
        }

        // Statuses. A list's store log is settled before any of them is handled.
        const bool log_settled = settle_list_log(ctx);
        switch (status) {
            case err::sleeping:  // the instruction is complete; the slice ends
                ip = start + instruction_length(start);
                if (slice_ends(ctx, &ip)) return run.stop(err::ok);
                if (thread_current(ctx)) continue;
                status = interrupt_execution(ctx);
                break;
            case err::retry:  // the instruction runs again at the next vm_run
                ip = start;
                break;
            case err::blocked:  // the instruction runs again later; other threads may run first
                ip = start;
                if (thread_current(ctx)) break;
                if (slice_ends(ctx, &ip)) return run.stop(err::ok);
                if (thread_current(ctx)) continue;
                status = interrupt_execution(ctx);
                break;
            case err::suspended:
                status = interrupt_execution(ctx);
                break;
            default:
                break;
        }
        if (status == err::suspended || status == err::blocked || status == err::retry) {
            vm_set_code_pointer(ctx, ip);
            return run.leave(status);
        }
        if (status == err::debugging) {
            if (ctx->innermost_frame >= 0) {
                CallFrame* frame = frame_at(ctx, ctx->innermost_frame);
                if (frame->debug_state >= kDebugStop) {
                    vm_set_code_pointer(ctx, ip);
                    frame->stop_kind = ctx->code_kind;
                    frame->stop_offset = ctx->code_offset;
                }
            }
            return run.leave(status);
        }
        if (status == err::ok) continue;
        if (err::is_area_error(status) && !nested &&
            runs_again_after_room(ctx, start,
                                  ctx->data_used == data_before &&
                                      ctx->descriptor_top == descriptors_before,
                                  ctx->descriptor_top == descriptors_before)) {
            // The code may lie in an area that moves: its position is kept as an offset.
            vm_set_code_pointer(ctx, start);
            if (ctx->code_kind != again_kind || ctx->code_offset != again_offset) again_count = 0;
            again_kind = ctx->code_kind;
            again_offset = ctx->code_offset;
            // The break is asked before each re-split: a need that cannot be met runs the
            // instruction again and again, each run copying its operands and each re-split
            // moving the used areas, seconds in all for values of hundreds of MiB.
            if (poll_abort(ctx)) {
                status = err::halted;
            } else if (++again_count <= kRunsAgainInARow &&
                       (log_settled || make_area_room(ctx, status))) {
                ip = vm_get_code_pointer(ctx);
                own = {};
                continue;
            } else if (area_room_halted()) {
                status = err::halted;
            }
        }
        const CodeWord* at = ip;
        status = handle_error(ctx, status, start, &at);
        ip = at;
        if (status == err::ok) continue;  // caught: ip is the catch code
        return run.leave(status);
    }
}

}  // namespace mervato
