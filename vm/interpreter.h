// Inside the interpreter: the pieces of vm_run that live in files of their own (boundary work,
// literals, calls, extension and built-in instructions, the error path) and the inline pushes
// that the loop makes itself. Not part of the folder's interface.
#pragma once

#include <cstdint>

#include "vm/builtin_opcodes.h"
#include "vm/vm.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Boundary work between instructions (run_boundaries.cpp).

/// Runs the oldest queued call, if any. With ip given, the position is stored before the call
/// and *ip reloaded after it, since the call may start VRK code.
void run_pending_call(EngineContext* ctx, const CodeWord** ip);
/// The slice check, made only while language threads exist: true when the time slice is over.
bool time_slice_over(EngineContext* ctx);
/// Stores the position and lets the best runnable thread run: false with *ip reloaded when
/// there is code to go on with, true (the main thread current again) when the run must stop.
bool end_time_slice(EngineContext* ctx, const CodeWord** ip);

// ---------------------------------------------------------------------------------------------
// Literals and stack operations (literals.cpp).

/// The inline push of opcodes 1, 2, 4, 5, 13 and 15: a real double scalar written straight onto
/// the stacks. err::stackOverflow with fewer than three free descriptor words, err::dataOverflow
/// without a free data unit.
inline int push_inline_real(EngineContext* ctx, double x) {
    if (ctx->descriptor_capacity - ctx->descriptor_top < kDescriptorWords)
        return err::stackOverflow;
    if (ctx->data_used >= ctx->data_capacity) return err::dataOverflow;
    *reinterpret_cast<double*>(place_value(ctx, 0, 1, 1)) = x;
    return err::ok;
}

/// Drops the top value (opcode 39).
inline void drop_top_value(EngineContext* ctx) {
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -=
        reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + ctx->descriptor_top)->size;
}

/// The golden ratio (sqrt(5) + 1) / 2 of opcode 5 (opcode 4 pushes std::numbers::pi).
extern const double kGoldenRatio;

/// Opcodes 3, 14, 16 to 30, 32 to 38, 40, 41, 63 and 344. *ip points at the first operand word
/// and is moved past the operands.
int run_literal(EngineContext* ctx, uint32_t op, const CodeWord** ip);

// ---------------------------------------------------------------------------------------------
// Calls (calls.cpp). Each sets up a call inside the call-and-continue pattern: the caller has
// stored the position of the next instruction.

/// Opcode 331: the function of a function-table row.
int call_function_row(EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout);
/// Whether the last call_function_row failed for room before it changed anything (the copies of
/// lent arguments, or the heap blocks of the arguments, refused), so that it may run again after
/// a re-split.
bool call_may_run_again();
/// Opcode 333: the callable among the top n values, value sequences among the arguments
/// replaced by their elements.
int call_with_expansion(EngineContext* ctx, int32_t n, int32_t nargout);

/// A value sequence: the list kind whose elements take its place among values.
inline bool is_value_sequence(const ValueDescriptor& d) {
    return is_list_value(d) && d.extra == list_kind_word(ListKind::value_sequence);
}
/// The value sequences that a call spread among its arguments, the shallowest first: each one's
/// depth among the values once spread and its element count, so that a call refused for room
/// can gather them again. A call that spreads more than kKept cannot.
struct SpreadSequences {
    static constexpr int32_t kKept = 16;
    int32_t depth[kKept];
    int32_t elements[kKept];
    int32_t count = 0;

    void note(int32_t at, int32_t k) {
        if (count < kKept) {
            depth[count] = at;
            elements[count] = k;
        }
        ++count;
    }
};
/// Replaces every value sequence among the top n values (the arguments of a call) by its
/// elements, noting each in *spread; *total receives the new count.
int spread_sequences(EngineContext* ctx, int32_t n, SpreadSequences* spread, int32_t* total);
/// After a call made with the sequences spread: true when it was refused for room, having
/// changed nothing, and the sequences are gathered again, so that the instruction runs again
/// from the values as it stacked them once the block was re-split. A refusal whose sequences
/// cannot be gathered is forgotten: its error stands, the position cleared.
bool gathered_to_run_again(EngineContext* ctx, int status, const SpreadSequences& spread);
/// Replaces every value sequence among the top n values by its elements, the deepest first, so
/// that the values keep the order of the source; *total receives the new count.
int expand_value_sequences(EngineContext* ctx, int32_t n, int32_t* total);

// ---------------------------------------------------------------------------------------------
// Extension and built-in instructions.

/// An extension instruction [opcode][nargin][nargout]; operands points at nargin. The position
/// past the instruction is stored before the handler runs (extension_calls.cpp).
int run_extension_instruction(EngineContext* ctx, uint32_t opcode, const CodeWord* operands);
/// Whether the handler of the last extension instruction said vm_may_run_again_after_room.
bool extension_may_run_again();
/// Whether the extension row of the instruction's opcode is a function whose handler reads its
/// first argument where a lent variable lies (set_lending_extension_handlers).
bool extension_reads_first_in_place(const EngineContext* ctx, int32_t opcode);
/// The status of a handler that failed other than for room, once the borrowed operands among
/// the values above arguments_base (the descriptor top beneath the instruction's arguments) are
/// copies for the error's road (builtin_opcodes.cpp).
int settle_borrowed(EngineContext* ctx, int status, int32_t arguments_base);

/// A built-in opcode through its row (builtin_opcodes.cpp): *ip points at the first operand and
/// is moved past the operands. err::notSupported, ip unchanged, for an opcode without a row.
int run_builtin_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip);

// ---------------------------------------------------------------------------------------------
// Control flow (switch_case.cpp, for_loops.cpp).

/// Opcode 324: the case value on top against the switch value beneath it; the case value is
/// popped unless the answer is an error.
int switch_case_match(EngineContext* ctx, bool* matched);
/// Opcode 325: pushes the next column (or element) of the loop value on top; err::indexOutOfRange
/// (29) when the loop is done.
int for_next_column(EngineContext* ctx);
/// The range value that opcode 327 makes of real double scalars: [next, step, remaining passes]
/// under a columns word that no real matrix has.
inline constexpr int32_t kRangeColumns = -1;
inline constexpr int32_t kRangeUnits = 3;
inline bool is_machine_range(const ValueDescriptor& d) {
    return d.kind == 0 && d.extra == kRangeColumns && d.size == kRangeUnits;
}
/// Opcode 326: pushes the next element of the range value on top; 29 when done. Inline, as the
/// loop runs it on every pass.
inline int for_next_range(EngineContext* ctx) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (!is_machine_range(d)) return for_next_column(ctx);
    auto* r = reinterpret_cast<double*>(ctx->data_base + ctx->data_used - kRangeUnits);
    if (!(r[2] > 0)) return err::indexOutOfRange;
    if (int e = push_inline_real(ctx, r[0])) return e;
    r[0] += r[1];
    r[2] -= 1;
    return err::ok;
}
/// Opcode 327: the range value of the top n values (start, end or start, step, end).
int make_range_value(EngineContext* ctx, int n);
/// Opcode 328: replaces the range value by its last element; *empty (the range dropped) when
/// it has none.
int range_last_element(EngineContext* ctx, bool* empty);

// ---------------------------------------------------------------------------------------------
// Errors, try, assert and line markers (error_unwinding.cpp, tracebacks.cpp, line_markers.cpp).

/// Opcodes 336 to 342 and 345; *ip points at the first operand and is moved past them.
int run_error_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip);
/// The error path of an instruction that failed with status (start: its opcode word): records
/// it, tries the overloading fallback, composes the message and looks for a catching frame.
/// 0 with *ip at the catch code when caught; else the status, the traceback written (except
/// for 402) and nothing left to run.
int handle_error(EngineContext* ctx, int status, const CodeWord* start, const CodeWord** ip);
/// The overloading fallback (overload_fallback.cpp), for an instruction (start: its opcode
/// word) that failed with 35, 37, 38, 39, 41 or 46: a method of the operand's class, a row of
/// its extension type, or integer, char and logical operands converted to floating point for a
/// second run. 0 with *ip where the run goes on; else the status to report (the triggering one
/// when nothing applied).
int try_overload_fallback(EngineContext* ctx, int status, const CodeWord* start,
                          const CodeWord** ip);
/// The number of index values on the stack: count less the colon positions of the mask.
int32_t index_value_count(int32_t count, uint32_t colon_mask);
/// The class of a VRK object at the depth (through a reference), or 0.
SymbolId operand_class_id(EngineContext* ctx, int depth);
/// The same for local variable n.
SymbolId local_class_id(EngineContext* ctx, int n);
/// The Binary tag of the value at the depth (through a reference), or 0.
int32_t operand_type_tag(EngineContext* ctx, int depth);
/// The same for local variable n.
int32_t local_type_tag(EngineContext* ctx, int n);
/// The arguments of a subsref method for the failing instruction: the indexed value (a
/// reference replaced by its value) and the "type"/"subs" structure.
int make_subsref_args(EngineContext* ctx, const CodeWord* instruction);
/// The arguments of a subsasgn method: [new value, target, payload] becomes [target reference,
/// target value, structure, new value].
int make_subsasgn_args(EngineContext* ctx, const CodeWord* instruction);
/// The arguments of an end-like method: the indexed value, the index position and count.
int make_end_args(EngineContext* ctx, const CodeWord* instruction);
/// The nreturn word of a code-block frame that the fallback built to assign through an
/// extension type's row (code blocks return through return_block, which never reads it): its
/// extension instruction may call a method row.
inline constexpr int32_t kFallbackBlockMark = INT32_MIN;
/// True when the innermost frame is such a block.
bool in_fallback_block(const EngineContext* ctx);
/// Writes the message of the error and the frame lines of its callers to descriptor 2.
void print_traceback(EngineContext* ctx, int status);
/// The code position turned into the instruction pointer and back as vm_get_code_pointer and
/// vm_set_code_pointer do, without a call for code in the CodeArea (every function of the
/// function table) or on the DataStack (text run at the command level): calls and returns
/// convert at each of them. 0 for the other kinds, which take the general conversion.
[[gnu::always_inline]] inline uintptr_t near_code_base(const EngineContext* ctx) {
    if (ctx->code_kind == static_cast<int32_t>(CodeKind::code_area))
        return reinterpret_cast<uintptr_t>(ctx->code_base);
    if (ctx->code_kind == static_cast<int32_t>(CodeKind::data_stack))
        return reinterpret_cast<uintptr_t>(ctx->data_base);
    return 0;
}
[[gnu::always_inline]] inline const CodeWord* position_pointer(const EngineContext* ctx) {
    const uintptr_t base = near_code_base(ctx);
    if (base == 0) return vm_get_code_pointer(ctx);
    return reinterpret_cast<const CodeWord*>(base + static_cast<intptr_t>(ctx->code_offset));
}
[[gnu::always_inline]] inline void set_position_pointer(EngineContext* ctx, const CodeWord* ip) {
    const uintptr_t base = near_code_base(ctx);
    if (base == 0) return vm_set_code_pointer(ctx, ip);
    ctx->code_offset = static_cast<int32_t>(reinterpret_cast<uintptr_t>(ip) - base);
}

/// profiler_close_out while the profiler counts.
void close_out_profiled_line(EngineContext* ctx);
/// Adds the time of the current line slot of the profiled function when it is the innermost
/// frame's, and ends the slot; at every return, so the test that nothing counts is inline.
inline void profiler_close_out(EngineContext* ctx) {
    if (ctx->profile_counters > 0) close_out_profiled_line(ctx);
}
/// The line profiler's clock read: the time since the last reading goes to the current line.
void add_profiled_time(EngineContext* ctx);
/// The line profiler at a line marker of the profiled function: the time since the last
/// reading goes to the current line, and the marker's line becomes the current one.
void profile_line(EngineContext* ctx, int32_t line);
/// Opcode 343 [function id][line]: 0 to go on directly, kTraceBoundary to end at the boundary,
/// or err::debugging (the position stored) to stop.
inline constexpr int kTraceBoundary = -1;
int line_marker(EngineContext* ctx, int32_t function_id, int32_t line, const CodeWord* next);
/// Appends the name of a function row (NUL-terminated, cut to capacity - 1 characters).
void append_function_name(EngineContext* ctx, int32_t function_id, char* out, int* p, int capacity);
/// The text of a line of the function's source (without its line end), read into the free
/// DescriptorStack: valid until the next push. False when the source cannot be read or has no
/// such line; the error state stays as it was.
bool find_source_line(EngineContext* ctx, int32_t function_id, int32_t line, const char** out_text,
                      int* out_length);
/// Writes the trace line of the function's line (name in 16 columns, line in 5, a blank and the
/// source line, at most 80 characters), or nothing when the source cannot be read.
void print_trace_line(EngineContext* ctx, int32_t function_id, int32_t line);

// ---------------------------------------------------------------------------------------------
// Variable opcodes (variable_opcodes.cpp).

/// The opcodes that run_variable_opcode runs: declare_global to nargout.
inline constexpr uint32_t kFirstVariableOpcode = static_cast<uint32_t>(Opcode::declare_global);
inline constexpr uint32_t kLastVariableOpcode = static_cast<uint32_t>(Opcode::nargout);

/// Opcodes 90 to 119; *ip points at the first operand and is moved past them.
int run_variable_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip);

// Stores into a list through its store log (vm/logged_stores.cpp, engine/list_log.h).

/// Whether the store step takes stores through a list's store log; on unless a test clears it
/// to compare with the general road.
extern bool g_list_logs;

/// The store step at start, an assign_chain_start: the whole statement c{k} = v or s(k).a = v
/// taken through the list's log, *next set after it. False, with the log settled, for the
/// general road.
bool store_through_list_log(EngineContext* ctx, const CodeWord* start, const CodeWord** next);
/// Whether the instruction at `at` may run while the log is open: it neither reads nor changes
/// the list, nor ends the run, nor starts other code. quiet_markers: line markers have no
/// listener.
bool runs_beside_list_log(EngineContext* ctx, const CodeWord* at, bool quiet_markers);

}  // namespace mervato
