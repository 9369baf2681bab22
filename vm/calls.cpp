// Calls that running code makes by name (opcodes 331 and 333) and the entry of native code into
// a named function (vm_call_by_name). A call only pushes the callee's frame and points the
// position at its first instruction; the loop runs it, and its return restores the position
// that the call stored.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/name_resolution.h"
#include "engine/call_paths.h"
#include "engine/list_log.h"
#include "vm/call_rows.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

// The name of a function-table row (at most 32 characters, NUL-terminated): the pool name of a
// function row, the name of a library row ("(base)" for row 0). err::undefFun for a row outside
// the table.
int function_row_name(const EngineContext* ctx, int32_t row, char* out) {
    out[0] = '\0';
    if (row < 0 || row >= ctx->function_count) return err::undefFun;
    const FunctionTableEntry& entry = function_rows(ctx)[row];
    const SymbolId id = is_function_row(entry) ? entry.kind : entry.name_or_library;
    const char* text = "(base)";
    int length = 6;
    if ((is_function_row(entry) || id != 0) && name_pool_get(ctx, id, &text, &length) != 0)
        return err::undefFun;
    if (length > kMaxFunctionName) length = kMaxFunctionName;
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
    return err::ok;
}

// Brings the value at the depth to the top, expands it into its k elements and puts the values
// that lay above it back on top; *k receives the element count.
int expand_in_place(EngineContext* ctx, int32_t depth, int32_t* k) {
    roll_values(ctx, depth + 1, 1);
    if (int e = expand_list(ctx, k)) {
        roll_values(ctx, depth + 1, depth);
        return e;
    }
    roll_values(ctx, depth + *k, depth);
    return err::ok;
}

// Packs the spread elements back into their sequences, the deepest first, so that the arguments
// are again as the instruction stacked them. Each sequence takes the room its elements' headers
// gave up, and nothing else was stacked since. False, having changed nothing, where not every
// sequence was noted.
bool gather_sequences(EngineContext* ctx, const SpreadSequences& spread) {
    if (spread.count > SpreadSequences::kKept) return false;
    for (int32_t s = spread.count - 1; s >= 0; --s) {
        const int32_t depth = spread.depth[s];
        const int32_t k = spread.elements[s];
        roll_values(ctx, depth + k, k);
        const int e = make_list(ctx, k, false, nullptr, 0);
        MV_CHECK(e == err::ok, "a spread sequence is gathered in the room it gave up");
        value_descriptor(ctx, 0)->extra = list_kind_word(ListKind::value_sequence);
        roll_values(ctx, depth + 1, depth);
    }
    return true;
}

}  // namespace

int spread_sequences(EngineContext* ctx, int32_t n, SpreadSequences* spread, int32_t* total) {
    int32_t depth = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t elements = 1;
        if (is_value_sequence(*value_descriptor(ctx, depth))) {
            if (int e = expand_in_place(ctx, depth, &elements)) return e;
            spread->note(depth, elements);
        }
        depth += elements;
    }
    *total = depth;
    return err::ok;
}

namespace {

// spread_sequences for a call that may run again: a sequence without the DescriptorStack's room
// for its elements stays as it was, and those spread before it are gathered again; *refused then
// says that nothing changed, so that the call runs again once the block was re-split.
int spread_for_call(EngineContext* ctx, int32_t n, SpreadSequences* spread, int32_t* total,
                    bool* refused) {
    const int e = spread_sequences(ctx, n, spread, total);
    *refused = e == err::stackOverflow && gather_sequences(ctx, *spread);
    return e;
}

}  // namespace

bool gathered_to_run_again(EngineContext* ctx, int status, const SpreadSequences& spread) {
    if (status == err::ok || !value_call_may_run_again()) return false;
    if (gather_sequences(ctx, spread)) return true;
    forget_value_call_refusal();
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    return false;
}

int expand_value_sequences(EngineContext* ctx, int32_t n, int32_t* total) {
    int32_t count = n;
    // From the deepest up: the depths of the values above a sequence do not change.
    for (int32_t depth = n - 1; depth >= 0; --depth) {
        if (!is_value_sequence(*value_descriptor(ctx, depth))) continue;
        int32_t k = 0;
        if (int e = expand_in_place(ctx, depth, &k)) return e;
        count += k - 1;
    }
    *total = count;
    return err::ok;
}

// The search that resolve_call_row makes when it has none kept, kept when it finds a row.
[[gnu::noinline]] int32_t search_call_row(EngineContext* ctx, int32_t row, int32_t library,
                                          SymbolId* class_id, uint64_t generation,
                                          KeptSearch& kept) {
    const FunctionTableEntry& entry = function_rows(ctx)[row];
    if (!is_function_row(entry) || entry.kind >= 0 || -int64_t{entry.kind} > pool_bytes(ctx) ||
        code_high_end(ctx)[entry.kind] > kMaxFunctionName)
        return -1;
    const int32_t found = find_function_id(ctx, entry.kind, library, true, class_id);
    if (found >= 0) kept = {ctx, generation, row, library, found, *class_id};
    return found;
}

namespace {

// The call of opcode 331 on the short road: the row's name resolved from its pool id (a search
// kept while the function generation holds) to a compiled user function that enter_plain_row
// enters, which also refuses an object argument (it may select a class method), a value
// sequence (it spreads into several arguments) and a count beyond the values stacked. False,
// having changed nothing, for any other call.
[[gnu::always_inline]] inline bool call_row_plainly(EngineContext* ctx, int32_t row,
                                                    int32_t nargin, int32_t nargout,
                                                    int* status) {
    SymbolId class_id = 0;
    const int32_t found = row_called(ctx, row, &class_id);
    return found >= 0 && enter_plain_row(ctx, found, class_id, nargin, nargout, status);
}

// The call of opcode 331 without its name's text, once the short road has declined it: when no
// argument is a list, the name resolves from the row's own pool id by the same search the text
// would make. A compiled user function found so is entered at once (*status its answer);
// anything else, false, takes the general road with its messages.
bool call_row_by_id(EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout,
                    int* status) {
    for (int32_t k = 0; k < nargin; ++k)
        if (is_list_value(*value_descriptor(ctx, k))) return false;
    SymbolId class_id = 0;
    const int32_t found = row_called(ctx, row, &class_id);
    if (found < 0 || function_rows(ctx)[found].block <= 0) return false;
    *status = enter_resolved_function(ctx, found, class_id, nargin, nargout);
    return true;
}

// Whether the entry of the general road that answered status failed for want of room having
// changed nothing.
bool entry_refused(int status) {
    return (status == err::varOverflow || status == err::stackOverflow) && entry_refused_for_room();
}

// The answer of an entry of the general road made by opcode 331 with its arguments as they
// were stacked: one whose arguments' heap blocks or frame found no room changed nothing, and the
// call runs again once the block was re-split, from the position (code kind) that the failed entry
// cleared, put back.
int refused_entry_runs_again(EngineContext* ctx, int status, int32_t code_kind) {
    detail::t_named_call_refused = entry_refused(status);
    if (detail::t_named_call_refused) ctx->code_kind = code_kind;
    return status;
}

// The general road of opcode 331: the call by the name's text, with its messages.
[[gnu::noinline]] int call_row_by_name(EngineContext* ctx, int32_t row, int32_t nargin,
                                       int32_t nargout) {
    // Names of exactly 32 characters are legal: 32 characters and the NUL.
    char name[kMaxFunctionName + 1];
    if (int e = function_row_name(ctx, row, name)) return e;
    // An argument that gave a value sequence (c{:}, s.f of a structure array) passes its
    // elements as separate arguments.
    SpreadSequences spread;
    int32_t count = nargin;
    if (int e = spread_for_call(ctx, nargin, &spread, &count, &detail::t_named_call_refused))
        return e;
    const int32_t code_kind = ctx->code_kind;
    const int status = call_function_by_name(ctx, name, current_library_index(ctx), count,
                                             nargout, true, false, true);
    // A refused entry left the values as they were spread: gathered again, they are as the
    // instruction stacked them, and the call runs again once the block was re-split. One whose
    // sequences cannot be gathered cannot.
    if (entry_refused(status) && !gather_sequences(ctx, spread)) return status;
    return refused_entry_runs_again(ctx, status, code_kind);
}

// The call of opcode 331 with an object among the arguments lent to it, which the short road
// declined: the name resolves with the classes of the arguments seen through the loans, and a
// compiled user function or method found so is entered plainly, its parameters sharing the
// variables lent (*status its answer). False, having changed nothing but a message of the
// resolution's own that the general road makes again, for any other call.
bool call_lending_object(EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout,
                         int* status) {
    bool lends_object = false;
    for (int32_t k = 0; k < nargin; ++k) {
        const ValueDescriptor d = operand_descriptor(ctx, k);
        if (is_value_sequence(d)) return false;
        lends_object = lends_object || (value_descriptor(ctx, k)->kind != d.kind &&
                                        is_list_value(d) && is_object_kind(d.extra));
    }
    if (!lends_object) return false;
    char name[kMaxFunctionName + 1];
    if (function_row_name(ctx, row, name) != err::ok) return false;
    int32_t found = -1;
    SymbolId class_id = 0;
    const ExtensionEntry* entry = nullptr;
    int16_t opcode = 0;
    const CoreBuiltinEntry* core = nullptr;
    if (resolve_function_name(ctx, name, current_library_index(ctx), nargin, -1, &found, &class_id,
                              &entry, &opcode, &core) != err::ok)
        return false;
    return found >= 0 && enter_dispatched_row(ctx, found, class_id, nargin, nargout, status);
}

}  // namespace

// The loop that ran call_function_row reads it right after it returns.
bool call_may_run_again() {
    return detail::t_named_call_refused;
}

namespace {

// call_function_row once the short road declined the call, having changed nothing.
[[gnu::noinline]] int call_row_further(EngineContext* ctx, int32_t row, int32_t nargin,
                                       int32_t nargout) {
    // A plain entry whose arguments found no heap block declined with the refusal noted: the
    // call runs again once the block was re-split.
    if (detail::t_named_call_refused) return err::varOverflow;
    if (!values_stacked(ctx, nargin)) return refuse_uncounted_values(ctx, nargin);
    int status = err::ok;
    if (call_lending_object(ctx, row, nargin, nargout, &status)) return status;
    if (detail::t_named_call_refused) return err::varOverflow;
    // The other roads take their arguments as values: a variable lent for a plain entry is
    // copied now. A refusal changed nothing, the plain road having declined without a change:
    // the call runs again once the block was re-split for the copies.
    if (int e = materialize_borrowed(ctx, nargin)) {
        detail::t_named_call_refused = err::is_area_error(e);
        return e;
    }
    // So does an entry whose arguments' heap blocks found no room.
    const int32_t code_kind = ctx->code_kind;
    if (call_row_by_id(ctx, row, nargin, nargout, &status))
        return refused_entry_runs_again(ctx, status, code_kind);
    return call_row_by_name(ctx, row, nargin, nargout);
}

}  // namespace

int call_function_row(EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout) {
    detail::t_named_call_refused = false;
    int status = err::ok;
    if (call_row_plainly(ctx, row, nargin, nargout, &status)) return status;
    // The other roads may run any built-in: a list's store log, open beside a plain call only,
    // is settled first.
    settle_list_log(ctx);
    return call_row_further(ctx, row, nargin, nargout);
}

int call_with_expansion(EngineContext* ctx, int32_t n, int32_t nargout) {
    forget_value_call_refusal();
    if (n < 1) return err::tooFewArgin;
    // feval's code puts [] on top of the callee and its arguments; a call by name puts the name
    // on top of the arguments. Either way the callee ends deepest.
    const ValueDescriptor top = *value_descriptor(ctx, 0);
    const bool empty_on_top = (top.kind & ~kind_bit(ValueKind::complex)) == 0 && top.size == 0;
    int32_t arguments = n - 1;
    if (empty_on_top) {
        if (n < 2) return err::tooFewArgin;
        drop_top_value(ctx);
        --arguments;
    } else {
        roll_values(ctx, n, n - 1);
    }
    auto put_callee_back = [&] {
        if (empty_on_top)
            place_value(ctx, top.kind, 0, top.extra);
        else
            roll_values(ctx, n, 1);
    };
    // Value sequences among the arguments take their elements' places.
    SpreadSequences spread;
    int32_t spread_count = 0;
    if (int e = spread_for_call(ctx, arguments, &spread, &spread_count,
                                &detail::t_value_call_refused)) {
        if (detail::t_value_call_refused) put_callee_back();
        return e;
    }
    const int status = feval(ctx, 0, current_library_index(ctx), spread_count + 1, nargout);
    // A call refused for room changed nothing and runs again once the block was re-split, from
    // the values as the instruction stacked them: the sequences and the callee's place too.
    if (!gathered_to_run_again(ctx, status, spread)) return status;
    put_callee_back();
    return status;
}

int vm_call_by_name(EngineContext* ctx, const char* name, int32_t context, int32_t nargin,
                    int32_t nargout, int restricted, int yield_on_loop) {
    int32_t row = -1;
    SymbolId class_id = 0;
    int status = resolve_function_name(ctx, name, context, nargin, nargout, &row, &class_id,
                                       nullptr, nullptr, nullptr);
    const int32_t offset = (status == err::ok && row >= 0) ? function_rows(ctx)[row].block : 0;
    if (status == err::ok && offset <= 0) status = err::undefFun;
    if (status == err::ok) {
        const CodeWord* code = reinterpret_cast<const CodeWord*>(ctx->code_base) + offset;
        status =
            enter_function(ctx, nullptr, code, context, class_id, nargout, nargin, false, false, 0);
        if (status == err::ok) {
            if (restricted & 0xFF) set_frame_restricted(ctx);
            // The first instruction after the header, the input list and the local names.
            const CodePosition start{static_cast<int32_t>(CodeKind::code_area),
                                     2 * (offset + image_code_offset(code))};
            restore_position(ctx, &start);
            return vm_run(ctx, yield_on_loop);
        }
    }
    // Nothing runs, so no traceback will follow: the message goes out now.
    std::strncpy(ctx->error_context_name, name, kMaxFunctionName);
    ctx->error_context_name[kMaxFunctionName] = '\0';
    ctx->error_function = -1;
    ctx->error_line = 0;
    report_error(ctx, status, false);
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
    return status;
}

}  // namespace mervato
