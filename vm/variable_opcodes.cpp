// Opcodes 90 to 119: loading and storing locals, global and persistent declarations, clear,
// references, indexed reference and assignment, the index keywords, statement results and
// nargin/nargout. The opcodes decode their operands and call the engine's variable and indexing
// services; an undefined input of a function is reported as such (123), not as 120.
#include <algorithm>
#include <array>
#include <cstring>

#include "compiler/name_resolution.h"
#include "compiler/opcode_definitions.h"
#include "engine/call_paths.h"
#include "engine/index_reads.h"
#include "engine/list_log.h"
#include "engine/reference_access.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

int32_t innermost_locals(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return 0;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)->nlocals;
}

int32_t innermost_class(EngineContext* ctx) {
    return ctx->innermost_frame < 0 ? 0 : frame_at(ctx, ctx->innermost_frame)->class_id;
}

// 120 for a local below the innermost frame's own locals is an undefined input: 123.
int undefined_input(EngineContext* ctx, int status, int n) {
    if (status != err::undefVar || n >= innermost_locals(ctx)) return status;
    return raise_error(ctx, err::undefArgin, n, 0, -1, nullptr);
}

// The name of local n compared with text: at most 32 characters, a shorter name ending where
// the text ends.
bool name_equals(const char* name, const char* text, int length) {
    if (name == nullptr || length > kLocalNameBytes) return false;
    if (std::memcmp(name, text, static_cast<size_t>(length)) != 0) return false;
    return length == kLocalNameBytes || name[length] == '\0';
}

// Opcode 97: the statement result on top is shown under the name of local n (the answer).
int statement_result(EngineContext* ctx, int n) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (d.kind == kind_bit(ValueKind::no_value)) {
        drop_top_value(ctx);
        return err::ok;
    }
    if (is_value_sequence(d)) {
        int32_t count = 0;
        if (int e = expand_list(ctx, &count)) return e;
        if (count == 0) return err::ok;
        reverse_top(ctx, count);
        // All but the last element, in sequence order: the first is now the top one.
        for (int32_t k = 0; k < count - 1; ++k)
            if (int e = disp(ctx, 1)) return e;
    }
    if (int e = store_variable(ctx, n)) return e;
    if (int e = load_variable(ctx, n)) return e;
    return display_assignment(ctx, n, 0, 1);
}

}  // namespace

int clear(EngineContext* ctx, int count) {
    const int32_t owner = owning_frame(ctx);
    if (count <= 0) {
        if (owner < 0) return err::ok;
        const int32_t slots = frame_slot_count(frame_at(ctx, owner));
        for (int32_t n = 0; n < slots; ++n)
            clear_variable(ctx, n);
        return err::ok;
    }
    // Every argument is text; each is read once (reading narrows it in place).
    for (int k = count - 1; k >= 0; --k)
        if (!is_string(ctx, k)) return err::wrongType;
    char* first = nullptr;
    int first_length = 0;
    if (int e = get_string(ctx, count - 1, &first, &first_length)) return e;
    if (count == 1 && first_length >= 2 && first[0] == '-' && first[1] == 'f') {
        if (in_function(ctx)) return err::badContext;
        for (int32_t row = 1; row < ctx->function_count; ++row)
            if (function_rows(ctx)[row].kind < 0) remove_function_code(ctx, row);
    } else if (owner >= 0) {
        const int32_t slots = frame_slot_count(frame_at(ctx, owner));
        for (int k = count - 1; k >= 0; --k) {
            char* text = first;
            int length = first_length;
            if (k != count - 1) {
                if (int e = get_string(ctx, k, &text, &length)) return e;
            }
            for (int32_t n = 0; n < slots; ++n) {
                if (name_equals(find_local_name(ctx, n), text, length)) {
                    clear_variable(ctx, n);
                    break;
                }
            }
        }
    }
    for (int k = 0; k < count; ++k)
        drop_top_value(ctx);
    return err::ok;
}

int link_global_variable(EngineContext* ctx, int n, int32_t key) {
    const int32_t owner = owning_frame(ctx);
    if (owner < 0 || n < 0 || n >= frame_slot_count(frame_at(ctx, owner))) return err::illegal;
    const char* name = find_local_name(ctx, n);
    if (name == nullptr) return err::illegal;
    int length = 0;
    while (length < kLocalNameBytes && name[length] != '\0')
        ++length;
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx, name, length, kLocalNameBytes, &id)) return e;
    // The row is looked up first: a failed declaration leaves the local as it was.
    int32_t row = -1;
    for (int32_t r = 1; r < ctx->function_count && row < 0; ++r) {
        const FunctionTableEntry& e = function_rows(ctx)[r];
        if (e.kind == kRowVariable && e.name_or_library == id && e.tag == key) row = r;
    }
    if (row < 0) return err::illegal;
    int32_t link = 0;
    if (int e = heap_alloc(ctx, kGlobalLinkUnits, &link)) return e;
    if (function_rows(ctx)[row].block <= 0) {
        int32_t value = 0;
        if (int e = heap_alloc(ctx, kVariableHeaderUnits, &value)) {
            heap_free(ctx, link);
            return e;
        }
        *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, value)) = {0, 0, 0, 0};
        function_rows(ctx)[row].block = value;
    }
    *reinterpret_cast<PackedValueHeader*>(heap_data(ctx, link)) = {kind_bit(ValueKind::reference),
                                                                   kReferenceUnits, 0, 0};
    auto* r = reinterpret_cast<ReferenceData*>(heap_data(ctx, link) + kVariableHeaderUnits);
    *r = ReferenceData{0, kGlobalLink, row, 0, 0, 0, n, 0};
    int32_t* slot = frame_slots(ctx, owner) + n;
    release_variable_block(ctx, *slot);
    *slot = link;
    return err::ok;
}

namespace {

// Whether v(...) calls the function value that v holds with a value sequence (c{:}, s.f of a
// structure array) among the count values on top, which then spreads into several arguments
// as in a call by name. A colon makes no call.
[[gnu::always_inline]] inline bool calls_with_sequences(EngineContext* ctx, int count,
                                                        uint32_t mask) {
    bool sequence = false;
    for (int k = 0; k < count && !sequence; ++k)
        sequence = is_value_sequence(*value_descriptor(ctx, k));
    if (!sequence || (mask & ((1u << count) - 1u)) != 0) return false;
    ValueDescriptor d{};
    uint64_t* data = nullptr;
    return value_or_designated(ctx, count, &d, &data) &&
           (is_function_value(d) || is_binary(d, BinaryTag::function_handle));
}

// v(...) through the Reference beneath the count indices once the short road of an anonymous
// call declined: a function reference that v holds called, or v indexed.
[[gnu::always_inline]] inline int read_by_general_road(EngineContext* ctx, int32_t library,
                                                       int count, uint32_t mask, int nargout) {
    int status = err::ok;
    if (call_referenced_function(ctx, library, count, mask, nargout, &status)) return status;
    // Indexing reads its indices as values: those lent (the lookahead lends only to an
    // instruction without colons) become copies.
    if (mask == 0) {
        if (int e = materialize_borrowed(ctx, count)) return e;
    }
    return index_through_ref(ctx, library, count, mask, nargout);
}

// The call of v's function value with the value sequences among its count arguments spread; one
// refused for room runs again from the values as the instruction stacked them.
[[gnu::noinline]] int call_spreading(EngineContext* ctx, int32_t library, int count, int nargout) {
    SpreadSequences spread;
    int32_t spread_count = 0;
    if (int e = spread_sequences(ctx, count, &spread, &spread_count)) return e;
    int status = err::ok;
    if (!call_anonymous_variable(ctx, library, spread_count, 0, nargout, &status))
        status = read_by_general_road(ctx, library, spread_count, 0, nargout);
    (void)gathered_to_run_again(ctx, status, spread);
    return status;
}

// Opcode 115: v(...) through the Reference beneath the count indices, v's function value
// called with them as arguments or v indexed.
[[gnu::always_inline]] inline int read_through_chain(EngineContext* ctx, int count, uint32_t mask,
                                                     int nargout) {
    const int32_t library = current_library_index(ctx);
    int status = err::ok;
    forget_value_call_refusal();
    forget_index_read_refusal();
    if (call_anonymous_variable(ctx, library, count, mask, nargout, &status)) return status;
    // Beside a list's store log, only the entries of inline function values above and the
    // plain entry of a compiled user function through its function reference run: the callee
    // reaches its caller's variables by no instruction that does not settle the log.
    if (list_log_open(ctx) &&
        !referenced_function_enters_plainly(ctx, library, count, mask, nargout))
        settle_list_log(ctx);
    if (calls_with_sequences(ctx, count, mask)) return call_spreading(ctx, library, count, nargout);
    return read_by_general_road(ctx, library, count, mask, nargout);
}

}  // namespace

namespace {

// Operand words of the variable opcodes, taken from the opcode definitions at compile time:
// each has only word operands or none.
constexpr uint32_t kVariableOpcodeCount = kLastVariableOpcode - kFirstVariableOpcode + 1;
constexpr std::array<int8_t, kVariableOpcodeCount> operand_words() {
    std::array<int8_t, kVariableOpcodeCount> words{};
    for (uint32_t k = 0; k < kVariableOpcodeCount; ++k) {
        const OpcodeDefinition& d = kOpcodeDefinitions[kFirstVariableOpcode + k];
        words[k] = d.kind == OperandKind::words || d.kind == OperandKind::none
                       ? static_cast<int8_t>(d.count)
                       : int8_t{-1};
    }
    return words;
}
constexpr std::array<int8_t, kVariableOpcodeCount> kOperandWords = operand_words();
static_assert(std::find(kOperandWords.begin(), kOperandWords.end(), -1) == kOperandWords.end());

}  // namespace

int run_variable_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip) {
    const CodeWord* w = *ip;
    const int32_t words = kOperandWords[op - kFirstVariableOpcode];
    const CodeWord* next = w + words;
    *ip = next;
    const int a = words > 0 ? w[0] : 0;
    const int b = words > 1 ? w[1] : 0;
    const auto mask = static_cast<uint32_t>(static_cast<uint16_t>(b));
    const int c = words > 2 ? w[2] : 0;
    // Instructions that may start a VRK call store the position of the next instruction first.
    auto calling = [&](auto action) {
        vm_set_code_pointer(ctx, next);
        const int status = action();
        *ip = vm_get_code_pointer(ctx);
        return status;
    };
    const auto code = static_cast<Opcode>(op);
    switch (code) {
        case Opcode::declare_global:
            if (ctx->innermost_frame >= 0 && frame_at(ctx, ctx->innermost_frame)->restricted)
                return err::secViolationGlobal;
            return link_global_variable(ctx, a,
                                        b != 0 && ctx->innermost_frame >= 0
                                            ? frame_at(ctx, ctx->innermost_frame)->function_id
                                            : -1);
        case Opcode::clear:
            return clear(ctx, a);
        case Opcode::load_local:
            return undefined_input(ctx, load_variable(ctx, a), a);
        case Opcode::subsref:
            return subsref(ctx);
        case Opcode::store_local:
            // A store run again after a re-split may take the value's room for the variable's
            // block, which re-splits the block once more and may move the code: the position is
            // kept as an offset across it.
            return calling([&] { return store_variable(ctx, a); });
        case Opcode::subsasgn:
            return calling([&] { return subsasgn(ctx); });
        case Opcode::display_local:
            if (int e = load_variable(ctx, a)) return e;
            return display_assignment(ctx, a, 0, 1);
        case Opcode::store_display_local:
            return statement_result(ctx, a);
        case Opcode::display_as_local:
            return display_assignment(ctx, a, 0, 1);
        case Opcode::increment_local:
        case Opcode::decrement_local:
            return add_to_variable(ctx, a, code == Opcode::increment_local ? 1.0 : -1.0);
        case Opcode::clear_local:
            clear_variable(ctx, a);
            return err::ok;
        case Opcode::field_by_name: {
            // A run of field names (s.a.b.c) is one selection: the fields that an assignment
            // creates are then made together. On an error the position is that of the name
            // that failed, as if each had run alone.
            int32_t run = 1;
            while (w[2 * run - 1] == static_cast<CodeWord>(Opcode::field_by_name))
                ++run;
            if (run == 1) return select_field(ctx, a, innermost_class(ctx));
            int32_t done = 0;
            const int e = select_fields(ctx, w, run, 2, innermost_class(ctx), &done);
            *ip = w + 2 * (e != err::ok ? done : run - 1) + 1;
            return e;
        }
        case Opcode::field_by_value:
            return select_field_by_name(ctx, innermost_class(ctx));
        case Opcode::index_paren:
            return calling(
                [&] { return index_value(ctx, a, mask, true, current_library_index(ctx), c); });
        case Opcode::index_brace:
            return select_list_element(ctx, false, a, mask, 0);
        case Opcode::index_paren_field:
            return select_list_element(ctx, true, a, mask, c);
        case Opcode::index_paren_field_value:
            return select_list_element_by_name(ctx, a, mask);
        case Opcode::index_beginning:
        case Opcode::index_end:
            return index_keyword_value(ctx, a, b, c, code == Opcode::index_end);
        case Opcode::index_matrixrow:
        case Opcode::index_matrixcol:
            return index_positions(ctx, a, c, code == Opcode::index_matrixcol);
        case Opcode::read_chain_start:
            return undefined_input(ctx, reference_variable(ctx, a, false), a);
        case Opcode::assign_chain_start:
            if (store_through_list_log(ctx, w - 1, ip)) return err::ok;
            return reference_variable(ctx, a, true);
        case Opcode::read_chain_end:
            return calling([&] { return deref(ctx); });
        case Opcode::read_chain_index:
            return calling([&] { return read_through_chain(ctx, a, mask, c); });
        case Opcode::assign_chain_end:
            return store_slice_through_ref(ctx);
        case Opcode::assign_chain_index:
            return indexed_assign_through_ref(ctx, a, mask);
        case Opcode::nargin:
            return nargin(ctx, a != 0);
        case Opcode::nargout:
            return nargout(ctx, a != 0);
        default:
            return err::notSupported;
    }
}

}  // namespace mervato
