// Local and global variables: each defined local owns one heap block holding its value in packed
// form ({kind, size, extra, 0} then the data), or shares the block of the large local that its
// caller passed to it until one of them writes; a local declared global owns a link block naming
// a function-table row, whose value word owns the global's block. A store never loses the old
// value before the new block exists.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/list_log.h"
#include "engine/page_release.h"
#include "engine/services.h"
#include "engine/value_copies.h"

namespace mervato {

namespace {

PackedValueHeader* block_header(EngineContext* ctx, int32_t block) {
    return reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block));
}

int32_t block_units(const EngineContext* ctx, int32_t block) {
    return static_cast<int32_t>(ctx->heap_base[block - 1].word & kHeapSizeMask);
}

// Pushes a copy of a packed value whose room was checked. A large value goes into the free room
// piece by piece and is placed only once it is whole: on a break nothing was pushed and the
// answer is err::halted.
int push_copy(EngineContext* ctx, const PackedValueHeader& h, const uint64_t* data) {
    if (int e = copy_value_units(ctx, ctx->data_base + ctx->data_used, data, h.size)) return e;
    place_value(ctx, h.kind, h.size, h.extra);
    return err::ok;
}

void pop_top(EngineContext* ctx) {
    ctx->data_used -= value_descriptor(ctx, 0)->size;
    ctx->descriptor_top -= kDescriptorWords;
}

}  // namespace

int copy_value_units(EngineContext* ctx, uint64_t* to, const uint64_t* from, int32_t units) {
    const bool polled = units > kPolledCopyUnits;
    for (int32_t done = 0; done < units; done += kPolledCopyUnits) {
        if (polled && poll_abort(ctx)) return err::halted;
        const int32_t piece = std::min(units - done, kPolledCopyUnits);
        std::memcpy(to + done, from + done, 8 * static_cast<size_t>(piece));
    }
    return err::ok;
}

int32_t owning_frame(const EngineContext* ctx) {
    int32_t index = ctx->innermost_frame;
    while (index >= 0 &&
           reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index)->nlocals < 1) {
        index = previous_frame(ctx, index);
    }
    return index;
}

bool is_global_link(EngineContext* ctx, int32_t block, int32_t* row) {
    if (block <= 0) return false;
    const PackedValueHeader* h = block_header(ctx, block);
    if ((h->kind & kind_bit(ValueKind::reference)) == 0) return false;
    const auto* link =
        reinterpret_cast<const ReferenceData*>(heap_data(ctx, block) + kVariableHeaderUnits);
    if (link->kind != kGlobalLink) return false;
    if (row) *row = link->slot;
    return true;
}

int32_t* resolve_variable_slot(EngineContext* ctx, int n) {
    const int32_t owner = owning_frame(ctx);
    if (owner < 0 || n < 0 || n >= frame_slot_count(frame_at(ctx, owner))) return nullptr;
    int32_t* slot = frame_slots(ctx, owner) + n;
    MV_CHECK(!list_log_holds(ctx, *slot), "a list is reached only after its store log settled");
    int32_t row = 0;
    if (!is_global_link(ctx, *slot, &row)) return slot;
    // A link naming no variable row (a damaged saved state) designates nothing.
    if (row <= 0 || row >= ctx->function_count || function_rows(ctx)[row].kind != kRowVariable)
        return nullptr;
    return &function_rows(ctx)[row].block;
}

int own_variable_block(EngineContext* ctx, int32_t* slot) {
    const int32_t block = *slot;
    if (!block_shared(ctx, block)) return err::ok;
    const int32_t units = block_header(ctx, block)->size + kVariableHeaderUnits;
    int32_t fresh = 0;
    if (int e = heap_alloc(ctx, units, &fresh)) return e;
    std::memcpy(heap_data(ctx, fresh), heap_data(ctx, block), 8 * static_cast<size_t>(units));
    block_header(ctx, fresh)->reserved = 0;
    --*block_sharers(ctx, block);
    *slot = fresh;
    return err::ok;
}

int32_t count_list_elements(const uint64_t* first, int32_t units) {
    int32_t count = 0;
    for (int32_t at = 0; at + kListElementHeaderUnits <= units;) {
        const int32_t size = reinterpret_cast<const ListElementHeader*>(first + at)->size;
        // An element overrunning the value ends the count (a damaged saved value).
        if (size < 0 || at + kListElementHeaderUnits + size > units) break;
        at += kListElementHeaderUnits + size;
        ++count;
    }
    return count;
}

int32_t list_count(const uint64_t* packed) {
    const auto* h = reinterpret_cast<const PackedValueHeader*>(packed);
    return count_list_elements(packed + kPackedHeaderUnits, h->size);
}

// ---------------------------------------------------------------------------------------------
// Whole variables.

int load_variable(EngineContext* ctx, int n) {
    const int32_t* slot = resolve_variable_slot(ctx, n);
    if (slot == nullptr) return err::illegal;
    if (*slot <= 0) return raise_error(ctx, err::undefVar, n, 0, -1, nullptr);
    const PackedValueHeader h = *block_header(ctx, *slot);
    if (!descriptor_room(ctx, kDescriptorWords))
        return raise_error(ctx, err::stackOverflow2, n, 0, -1, nullptr);
    if (!data_fits(ctx, h.size)) return raise_error(ctx, err::dataOverflow4, n, 0, -1, nullptr);
    return push_copy(ctx, h, heap_data(ctx, *slot) + kVariableHeaderUnits);
}

int store_variable(EngineContext* ctx, int n) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (d.kind == kind_bit(ValueKind::no_value)) {
        pop_top(ctx);
        return err::ok;
    }
    if (is_list_value(d) && d.extra == list_kind_word(ListKind::value_sequence))
        return err::freeListAssignment;
    // A large value's copy gives the stack's pages back as it goes and cannot stop half way
    // over the variable's own block: the break is asked before it starts.
    if (d.size > kPolledCopyUnits && poll_abort(ctx)) return err::halted;
    int32_t* slot = resolve_variable_slot(ctx, n);
    if (slot == nullptr) return err::illegal;

    const int32_t units = d.size + kVariableHeaderUnits;
    int32_t block = *slot;
    // A shared block stays as it is for its other holders: the store takes a new one. So does a
    // large value while the heap has room for it beside the old one, as its copy into a fresh
    // block can stop on a break.
    int32_t fresh = 0;
    const bool own = block > 0 && block_units(ctx, block) == units && !block_shared(ctx, block);
    if (!own || (d.size > kPolledCopyUnits && heap_alloc(ctx, units, &fresh) == err::ok)) {
        // The new block exists before the old one goes: on varOverflow the variable keeps its
        // value.
        if (int e = fresh != 0 ? err::ok : heap_alloc(ctx, units, &fresh)) {
            // Without room for a copy the value's own room may become the block; the heap
            // moves then, and the slot is found again.
            note_area_request(e, 8 * (int64_t{units} + 1), 8 * int64_t{d.size});
            fresh = hand_top_to_heap(ctx, units);
            if (fresh == 0) return e;
            slot = resolve_variable_slot(ctx, n);
            forget_list_cursor(ctx, fresh);
            *block_header(ctx, fresh) = {d.kind, d.size, d.extra, 0};
        } else {
            // The copy asks the break between its pieces: after one the fresh block goes and
            // the variable keeps its value.
            forget_list_cursor(ctx, fresh);
            *block_header(ctx, fresh) = {d.kind, d.size, d.extra, 0};
            if (!copy_top_to_variable(ctx, heap_data(ctx, fresh) + kVariableHeaderUnits, d.size,
                                      true)) {
                heap_free(ctx, fresh);
                return err::halted;
            }
            pop_top(ctx);
        }
        // A large block let go gives its pages back, as the stack's did: the value is held once.
        if (block > 0 && !block_shared(ctx, block)) {
            const int32_t old_units = block_units(ctx, block);
            if (old_units > kPolledCopyUnits)
                release_whole_pages(heap_data(ctx, block), heap_data(ctx, block) + old_units);
        }
        release_variable_block(ctx, block);
        *slot = fresh;
        return err::ok;
    }
    forget_list_cursor(ctx, block);
    *block_header(ctx, block) = {d.kind, d.size, d.extra, 0};
    copy_top_to_variable(ctx, heap_data(ctx, block) + kVariableHeaderUnits, d.size, false);
    pop_top(ctx);
    return err::ok;
}

void clear_variable(EngineContext* ctx, int n) {
    const int32_t owner = owning_frame(ctx);
    if (owner < 0 || n < 0 || n >= frame_slot_count(frame_at(ctx, owner))) return;
    int32_t* slot = frame_slots(ctx, owner) + n;
    if (int32_t* global = resolve_variable_slot(ctx, n); global != nullptr && global != slot) {
        heap_free(ctx, *global);
        *global = -1;
    }
    release_variable_block(ctx, *slot);
    *slot = -1;
}

int isdefined(EngineContext* ctx, int n) {
    const int32_t* slot = resolve_variable_slot(ctx, n);
    if (slot == nullptr) return err::illegal;
    return push_logical(ctx, *slot > 0 ? 1 : 0);
}

int add_to_variable(EngineContext* ctx, int n, double c) {
    int32_t* slot = resolve_variable_slot(ctx, n);
    if (slot == nullptr) return err::illegal;
    if (*slot <= 0) return raise_error(ctx, err::undefVar, n, 0, -1, nullptr);
    const PackedValueHeader* h = block_header(ctx, *slot);
    const ValueDescriptor d{h->kind, h->size, h->extra};
    if (!is_plain_double(d)) return raise_error(ctx, err::wrongVarType, n, 0, -1, nullptr);
    if (int e = own_variable_block(ctx, slot)) return e;
    // The real plane comes first; a complex variable's imaginary plane stays as it is.
    auto* re = reinterpret_cast<double*>(heap_data(ctx, *slot) + kVariableHeaderUnits);
    const int32_t numel = matrix_numel(d);
    for (int32_t k = 0; k < numel; ++k)
        re[k] += c;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// References.

int reference_variable(EngineContext* ctx, int n, bool create) {
    if (!descriptor_room(ctx, kDescriptorWords))
        return raise_error(ctx, err::stackOverflow2, n, 0, -1, nullptr);
    if (!data_fits(ctx, kReferenceUnits))
        return raise_error(ctx, err::dataOverflow4, n, 0, -1, nullptr);
    int32_t* slot = resolve_variable_slot(ctx, n);
    if (slot == nullptr) return err::illegal;
    int32_t created = 0;
    if (*slot <= 0) {
        if (!create) return err::undefVar;
        int32_t block = 0;
        if (int e = heap_alloc(ctx, kVariableHeaderUnits, &block)) return e;
        *block_header(ctx, block) = {kind_bit(ValueKind::list), 0, list_kind_word(ListKind::list),
                                     0};
        *slot = block;
        created = 1;
    }
    // An assignment chain writes through the reference in place.
    if (create) {
        if (int e = own_variable_block(ctx, slot)) return e;
    }
    uint64_t* data = place_value(ctx, kind_bit(ValueKind::reference), kReferenceUnits, 0);
    const ReferenceData r{create ? 1 : 0,
                          kReferenceToLocal,
                          static_cast<int32_t>(slot - ctx->descriptor_base),
                          *slot,
                          0,
                          created,
                          n,
                          0};
    std::memcpy(data, &r, sizeof r);
    return err::ok;
}

int deref(EngineContext* ctx) {
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (d.kind == kind_bit(ValueKind::reference)) {
        ReferenceData r;
        std::memcpy(&r, value_data(ctx, 0), sizeof r);
        pop_top(ctx);
        const auto* at = heap_data(ctx, r.block) + r.offset;
        const PackedValueHeader h = *reinterpret_cast<const PackedValueHeader*>(at);
        if (!data_fits(ctx, h.size)) return err::dataOverflow;
        return push_copy(ctx, h, at + kPackedHeaderUnits);
    }
    if (is_binary(d, BinaryTag::function_handle)) {
        char name[kMaxFunctionName + 1];
        SymbolId id = 0;
        if (int e = function_handle_name(ctx, 0, name, &id)) return e;
        const int32_t library =
            ctx->innermost_frame >= 0 ? frame_at(ctx, ctx->innermost_frame)->library : 0;
        const int e = call_function_by_name(ctx, name, library, 1, 1, false, false, true);
        if (e == err::undefFun) return raise_error(ctx, err::undefField, -1, id, -1, nullptr);
        return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Names.

namespace {

const char* frame_name_record(EngineContext* ctx, int32_t index, int n) {
    const CallFrame* f = frame_at(ctx, index);
    const int64_t offset = int64_t{n} * kLocalNameBytes;
    // A name table in the CodeArea (a word offset) or on the DataStack (a byte offset); a record
    // that a damaged saved state places past the area has no name.
    if (f->name_table > 0) {
        const int64_t at = 2 * int64_t{f->name_table} + offset;
        if (at + kLocalNameBytes > 2 * int64_t{ctx->code_size}) return nullptr;
        return reinterpret_cast<const char*>(ctx->code_base) + at;
    }
    if (f->name_table < -1) {
        const int64_t at = -int64_t{f->name_table} + offset;
        if (at + kLocalNameBytes > 8 * int64_t{ctx->data_capacity}) return nullptr;
        return reinterpret_cast<const char*>(ctx->data_base) + at;
    }
    if (f->name_table == -1 || f->name_capacity <= 0 || n >= f->name_capacity) return nullptr;
    const int32_t* names = frame_slots(ctx, index) + f->name_capacity;
    return reinterpret_cast<const char*>(names) + offset;
}

// The frame the debugger shows: outwards through frames without slots, stopping early at a
// frame that runs a named function or an inline function.
int32_t debugger_frame(const EngineContext* ctx) {
    int32_t index = ctx->innermost_frame;
    while (index >= 0) {
        const auto* f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
        if (f->nlocals >= 1 || f->function_id >= 0 || f->function_id == kInlineFunctionId) break;
        index = previous_frame(ctx, index);
    }
    return index;
}

}  // namespace

const char* find_local_name(EngineContext* ctx, int n) {
    if (n < 0) return nullptr;
    const int32_t owner = owning_frame(ctx);
    // Only the frame's locals have names: code restored from a damaged image may name others.
    if (owner < 0 || n >= frame_slot_count(frame_at(ctx, owner))) return nullptr;
    return frame_name_record(ctx, owner, n);
}

int vm_local_names(EngineContext* ctx, const char** names, int32_t* count) {
    *names = nullptr;
    *count = 0;
    const int32_t owner = owning_frame(ctx);
    if (owner < 0) return err::ok;
    const int32_t locals = frame_at(ctx, owner)->nlocals;
    // The names are read as one table: its last record must lie in its area as well.
    if (locals > 0 && find_local_name(ctx, locals - 1) == nullptr) return err::ok;
    *names = find_local_name(ctx, 0);
    *count = locals;
    return err::ok;
}

int frame_variable_name(EngineContext* ctx, int n, const char** out_text, int32_t* out_length) {
    const int32_t index = debugger_frame(ctx);
    if (index < 0 || n < 0 || n >= frame_at(ctx, index)->nlocals) return err::indexOutOfRange;
    if (frame_at(ctx, index)->name_table < 0) return err::indexOutOfRange;
    const char* name = frame_name_record(ctx, index, n);
    if (name == nullptr) return err::indexOutOfRange;
    int32_t length = 0;
    while (length < kLocalNameBytes && name[length] != '\0')
        ++length;
    if (out_text) *out_text = name;
    if (out_length) *out_length = length;
    return err::ok;
}

int frame_variable_value(EngineContext* ctx, int n) {
    const int32_t index = debugger_frame(ctx);
    if (index < 0 || n < 0 || n >= frame_at(ctx, index)->nlocals) return err::indexOutOfRange;
    const int32_t block = frame_slots(ctx, index)[n];
    if (block <= 0) return err::undefVar;
    const PackedValueHeader h = *block_header(ctx, block);
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits(ctx, h.size)) return err::dataOverflow4;
    return push_copy(ctx, h, heap_data(ctx, block) + kVariableHeaderUnits);
}

}  // namespace mervato
