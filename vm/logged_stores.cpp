// The interpreter's store step into a list through its store log (engine/list_log.h), and the
// instructions that may run while a log is open.
//
// The step is one statement taken whole at its assign_chain_start: c{k} = v or s(k).a = v, the
// value pushed before it, or c{k}(end + 1) = x or s(k).a(end + 1) = x, x a real number and the
// element an empty or one-row real double matrix; the list a local cell or struct array of its
// own (not global, its block held by no other slot), k a local or an integer literal, in range.
// Anything else, or a store the log cannot take, settles the log and goes the general road, which
// gives every result and error as always.
#include <array>
#include <cstring>

#include "builtins/element_loops.h"
#include "compiler/name_resolution.h"
#include "compiler/opcode_definitions.h"
#include "engine/list_log.h"
#include "engine/lists.h"
#include "engine/reference_access.h"
#include "vm/interpreter.h"
#include "vm/routes.h"
#include "vm/scalar_runs.h"

namespace mervato {

bool g_list_logs = true;

namespace {

// The words of the statement: [assign_chain_start L][load_local K | constant_one |
// int16_real n][index_brace 1 0 | index_paren_field 1 0 f], then [assign_chain_end] to store
// the element, or [index_end 0 1 1][constant_one][plus][assign_chain_index 1 0] to grow it by
// one number at its end (c{k}(end + 1) = v).
struct LoggedStore {
    int32_t list = 0;          // L
    int32_t index_local = -1;  // K, or -1 for a literal
    double literal = 0;
    bool field = false;  // index_paren_field
    SymbolId name{};
    bool grow = false;  // (end + 1)
    int32_t words = 0;  // the statement's words
};

Opcode op_at(const CodeWord* at) {
    return static_cast<Opcode>(static_cast<uint16_t>(*at));
}

// The statement at start (an assign_chain_start) when it has the step's form.
bool store_form(EngineContext* ctx, const CodeWord* start, LoggedStore* out) {
    const int readable = readable_words(ctx, start);
    // The shortest forms: 2 + 1 + 3 words and then 1 or 9.
    if (readable < 7 || op_at(start) != Opcode::assign_chain_start) return false;
    out->list = start[1];
    int32_t at = 2;
    out->index_local = -1;
    switch (op_at(start + at)) {
        case Opcode::load_local:
            out->index_local = start[at + 1];
            at += 2;
            break;
        case Opcode::constant_one:
            out->literal = 1;
            at += 1;
            break;
        case Opcode::int16_real:
            out->literal = start[at + 1];
            at += 2;
            break;
        default:
            return false;
    }
    const Opcode select = op_at(start + at);
    if (select == Opcode::index_brace) {
        out->field = false;
        out->name = 0;
        at += 3;
    } else if (select == Opcode::index_paren_field) {
        out->field = true;
        out->name = start[at + 3];
        at += 4;
    } else {
        return false;
    }
    if (start[at - (out->field ? 3 : 2)] != 1 || start[at - (out->field ? 2 : 1)] != 0)
        return false;  // one index, no colon
    out->grow = op_at(start + at) == Opcode::index_end;
    if (out->grow) {
        const CodeWord* end = start + at;
        if (readable < at + 9 || end[1] != 0 || end[2] != 1 || end[3] != 1 ||
            op_at(end + 4) != Opcode::constant_one || op_at(end + 5) != Opcode::plus ||
            op_at(end + 6) != Opcode::assign_chain_index || end[7] != 1 || end[8] != 0)
            return false;
        at += 8;
    } else if (readable < at + 1 || op_at(start + at) != Opcode::assign_chain_end) {
        return false;
    }
    out->words = at + 1;
    return out->index_local != out->list;
}

// The element's index (the dimension element is 0) of the store into the list at data (its
// dims element first) with `elements` elements and `fields` fields (0: a cell array); -1 when
// k is out of range or the field is not one of the struct array's.
int32_t element_index(const uint64_t* data, int32_t elements, int32_t fields, double k,
                      SymbolId name) {
    const int32_t numel = fields > 0 ? (elements - 1) / fields : elements - 1;
    if (!(k >= 1 && k <= numel) || k != static_cast<double>(static_cast<int32_t>(k))) return -1;
    const auto n = static_cast<int32_t>(k);
    if (fields == 0) return n;
    // The fields of the first structure name the fields of every one, in order.
    const uint64_t* unit = data + element_units(data);
    for (int32_t j = 0; j < fields; ++j) {
        if (element_header(unit)->name == name) return 1 + (n - 1) * fields + j;
        unit += element_units(unit);
    }
    return -1;
}

// A numeric, character or logical array.
bool storable(const ValueDescriptor& d) {
    return (d.kind & ~kind_bit(ValueKind::complex)) == 0 || has_array_header(d);
}

// The value the store step takes: such an array, or a row list, cell array, structure or struct
// array, whose units the general road copies into the element as they are, as the log does.
bool stored_value(const ValueDescriptor& d) {
    return storable(d) ||
           (d.kind == kListKindBit && (d.extra == list_kind_word(ListKind::list) ||
                                       d.extra == list_kind_word(ListKind::cell_array) ||
                                       d.extra == list_kind_word(ListKind::structure) ||
                                       d.extra == list_kind_word(ListKind::struct_array)));
}

// The step itself; false to take the general road (the log settled first).
bool logged_store(EngineContext* ctx, const LoggedStore& s) {
    if (!g_list_logs || ctx->thread_list != 0 || ctx->running == 0) return false;
    const int32_t owner = owning_frame(ctx);
    if (owner < 0 || s.list < 0 || s.list >= frame_slot_count(frame_at(ctx, owner))) return false;
    int32_t* slot = frame_slots(ctx, owner) + s.list;
    const int32_t block = *slot;
    if (block <= 0 || is_global_link(ctx, block, nullptr) || block_shared(ctx, block)) return false;
    if (list_log_open(ctx) &&
        (!list_log_holds(ctx, block) || list_log_header(ctx)->frame != owner ||
         list_log_header(ctx)->local != s.list))
        settle_list_log(ctx);
    bool open = list_log_open(ctx);
    // The index.
    double k = s.literal;
    if (s.index_local >= 0) {
        const int32_t* index_slot = resolve_variable_slot(ctx, s.index_local);
        if (index_slot == nullptr || *index_slot <= 0) return false;
        const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, *index_slot));
        if (!holds_real_scalar(h)) return false;
        std::memcpy(&k, heap_data(ctx, *index_slot) + kVariableHeaderUnits, sizeof k);
    }
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (s.grow ? !is_real_double_scalar(d) : !stored_value(d)) return false;
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    const int32_t list_kind =
        s.field ? list_kind_word(ListKind::struct_array) : list_kind_word(ListKind::cell_array);
    if (h->kind != kListKindBit || h->extra != list_kind) return false;
    int32_t elements = 0;
    int32_t fields = 0;
    int32_t element = -1;
    // A growth logs the element as it is (old, in the list) first, then grows the entry.
    const auto log_as_it_is = [&](const uint64_t* old) {
        const ListElementHeader& e = *element_header(old);
        return grows_as_row(e) &&
               log_list_store(ctx, slot, s.list, elements, fields, element,
                              {e.kind, e.size, e.extra}, old + kListElementHeaderUnits);
    };
    if (open) {
        const ListLogHeader* log = list_log_header(ctx);
        elements = log->elements;
        fields = log->fields;
        element = element_index(heap_data(ctx, block) + kVariableHeaderUnits, elements, fields, k,
                                s.name);
        if (element < 0) return false;
        if (list_log_has(ctx, element) && !list_log_last(ctx, element)) {
            // An element logged before another: the log settles and a fresh one takes it.
            settle_list_log(ctx);
            open = false;
        } else if (s.grow && !list_log_last(ctx, element)) {
            // A growth of an element not yet logged logs it as it is first; one of the last
            // entry goes on with its value, read from the log.
            if (!log_as_it_is(list_log_unchanged_element(ctx, element))) return false;
        }
    }
    if (!open) {
        ListLayout layout;
        if (read_block_list_layout(ctx, block, 0, &layout) != err::ok) return false;
        if (layout.count < kListLogMinimumElements || layout.entry_count < 1) return false;
        elements = layout.count;
        if (s.field) {
            fields = layout.entries[layout.entry_count - 1];
            if (fields <= 0 || (elements - 1) % fields != 0) return false;
        }
        element = element_index(layout.data, elements, fields, k, s.name);
        if (element < 0) return false;
        // A store that keeps the element's size changes it in place, and one into an element
        // that ends in the list's zero part (a cell filled in order) moves nothing behind it:
        // the general road costs them no more than the log would.
        const uint64_t* old = block_list_element_at(ctx, layout, element);
        const int64_t end = old + element_units(old) - heap_data(ctx, block);
        if ((!s.grow && element_units(old) == kListElementHeaderUnits + d.size) ||
            (ctx->list_cursor.block == block && end >= ctx->list_cursor.zero_from))
            return false;
        if (s.grow && !log_as_it_is(old)) return false;
    }
    if (s.grow) {
        double x = 0;
        std::memcpy(&x, value_data(ctx, 0), sizeof x);
        if (!grow_logged_element(ctx, slot, element, x)) return false;
    } else if (!log_list_store(ctx, slot, s.list, elements, fields, element, d,
                               value_data(ctx, 0))) {
        return false;
    }
    drop_top_value(ctx);
    return true;
}

// The built-ins that make a value beside an open log: given operands that are numeric,
// character or logical arrays (no reference, list or function value among them) they read
// nothing but their operands, run no VRK code, print nothing and change no variable. A failure
// among them is a status, which settles the log before it is handled. An operand may be such an
// array read where its variable lies (a borrowed operand): that variable is never the logged
// list, whose load settles the log, and holds no list.
constexpr auto kValueMakers = [] {
    std::array<bool, kOpcodeCount> makers{};
    for (const Opcode op :
         {Opcode::horzcat, Opcode::vertcat,   Opcode::zeros,      Opcode::ones,    Opcode::colon,
          Opcode::repmat,  Opcode::reshape,   Opcode::size,       Opcode::length,  Opcode::numel,
          Opcode::uminus,  Opcode::abs,       Opcode::fix,        Opcode::floor,   Opcode::ceil,
          Opcode::round,   Opcode::sqrt,      Opcode::sum,        Opcode::prod,    Opcode::plus,
          Opcode::minus,   Opcode::times,     Opcode::rdivide,    Opcode::mtimes,  Opcode::rem,
          Opcode::mod,     Opcode::power,     Opcode::eq,         Opcode::ne,      Opcode::lt,
          Opcode::gt,      Opcode::le,        Opcode::ge,         Opcode::not_,    Opcode::min,
          Opcode::max,     Opcode::transpose, Opcode::ctranspose, Opcode::double_, Opcode::isempty,
          Opcode::sprintf})
        makers[static_cast<size_t>(op)] = true;
    // The lists and function references made of such arrays.
    for (const Opcode op : {Opcode::cell, Opcode::num2cell, Opcode::struct_, Opcode::make_list,
                            Opcode::function_reference})
        makers[static_cast<size_t>(op)] = true;
    return makers;
}();

// Whether the instruction at `at` is a value maker whose operands are all such arrays.
bool makes_value_of_arrays(EngineContext* ctx, const CodeWord* at) {
    const auto op = static_cast<uint16_t>(*at);
    if (op >= kOpcodeCount || !kValueMakers[op]) return false;
    const int32_t effect = kOpcodeDefinitions[op].stack_effect;
    int32_t count = effect_popped(effect);
    if (count == kVariableCount) {
        if (readable_words(ctx, at) < 2) return false;
        count = at[1];
    }
    if (!values_stacked(ctx, count)) return false;
    for (int32_t depth = 0; depth < count; ++depth)
        if (!storable(operand_descriptor(ctx, depth))) return false;
    return true;
}

}  // namespace

bool store_through_list_log(EngineContext* ctx, const CodeWord* start, const CodeWord** next) {
    LoggedStore s;
    if (store_form(ctx, start, &s) && logged_store(ctx, s)) {
        *next = start + s.words;
        return true;
    }
    settle_list_log(ctx);
    return false;
}

bool runs_beside_list_log(EngineContext* ctx, const CodeWord* at, bool quiet_markers) {
    const ListLogHeader* log = list_log_header(ctx);
    const Opcode op = op_at(at);
    // The instructions that touch no variable but their own locals and no value but plain
    // real scalars (the loop's counters and jumps), as the loop's own routes group them, and
    // those that make a value of arrays alone.
    switch (route(static_cast<uint32_t>(op))) {
        case Route::literal:
            return op == Opcode::string8 || op == Opcode::string16;
        case Route::nop:
        case Route::constant_zero:
        case Route::constant_one:
        case Route::int16_real:
        case Route::double_real:
            return true;
        // A loop in a function called beside the log settles it at its first step back, so
        // that the loop runs on the direct paths as it would without a log.
        case Route::jump:
        case Route::conditional_jump:
            return static_cast<int32_t>(at[1]) >= 0 || owning_frame(ctx) == log->frame;
        case Route::for_step:
            return owning_frame(ctx) == log->frame &&
                   (op == Opcode::for_range ||
                    (value_descriptor(ctx, 0)->kind & kNotPlainDouble) == 0);
        case Route::line_marker:
            return quiet_markers;
        // A local of another frame than the list's is never the list: a frame's slots are its
        // own, and the list is neither global nor shared.
        case Route::local:
            return at[1] != log->local || owning_frame(ctx) != log->frame;
        // A call of a compiled user function that takes the plain entry only binds the stacked
        // arguments to the callee's new frame, and its plain return only stacks the results:
        // the callee reaches its caller's variables by no other instruction than those that
        // settle the log. The loop settles before any other entry or return (vm/calls.cpp,
        // vm/dispatch.cpp); the return of the list's own frame is not taken, nor an entry or a
        // return that a breakpoint, the debugger or the trace may stop at.
        case Route::call_function:
            return quiet_markers;
        case Route::return_:
            return quiet_markers && op == Opcode::return_function &&
                   owning_frame(ctx) != log->frame;
        case Route::arithmetic:
        case Route::comparison:
            return real_scalar_pair(ctx) != nullptr || makes_value_of_arrays(ctx, at);
        // feval enters a compiled user function plainly, as a call of its function reference
        // held in a variable does.
        case Route::builtin:
            if (op == Opcode::feval)
                return quiet_markers && readable_words(ctx, at) >= 3 &&
                       feval_enters_plainly(ctx, current_library_index(ctx), at[1], at[2]);
            return makes_value_of_arrays(ctx, at);
        // A read chain of a local other than the list: the call of a function value it holds
        // settles the log unless it enters an inline function value or a compiled user
        // function plainly (vm/variable_opcodes.cpp), and the end of the chain takes a value
        // of arrays, which it leaves as it is.
        case Route::variable:
            switch (op) {
                case Opcode::assign_chain_start:
                    return true;  // the store step settles what it does not take
                case Opcode::read_chain_start:
                    return at[1] != log->local || owning_frame(ctx) != log->frame;
                case Opcode::read_chain_index: {
                    if (!quiet_markers || readable_words(ctx, at) < 2 ||
                        !values_stacked(ctx, at[1] + 1))
                        return false;
                    const ReferenceData* r = stacked_reference(ctx, at[1]);
                    return r != nullptr && r->block != log->list_block;
                }
                case Opcode::read_chain_end:
                    return values_stacked(ctx, 1) && storable(*value_descriptor(ctx, 0));
                default:
                    return false;
            }
        default:
            return false;
    }
}

}  // namespace mervato
