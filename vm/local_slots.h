// The interpreter's direct road to the locals of the frame that owns them: the slots are found
// once and kept while no frame is entered or left, and each load or store then takes constant
// time, scalars copied inline. Each operation answers false, changing nothing, wherever the
// general one (load_variable, store_variable) has more to do: another owning frame, a global
// link, an undefined local, a full stack, a new block.
#pragma once

#include <cstdint>

#include "engine/variables.h"

namespace mervato {

/// The slots of the frame that owns the locals (the innermost frame, or the one just outside a
/// frame without locals) and their number; none when there is no such frame. inline_body: the
/// frame runs the body of an inline function.
struct OwnSlots {
    int32_t* slots = nullptr;
    int32_t count = 0;
    bool inline_body = false;
};

inline OwnSlots owning_local_slots(EngineContext* ctx) {
    int32_t index = ctx->innermost_frame;
    if (index < 0) return {};
    const auto* f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
    if (f->nlocals < 1) {
        index = previous_frame(ctx, index);
        if (index < 0) return {};
        f = reinterpret_cast<const CallFrame*>(ctx->descriptor_base + index);
        if (f->nlocals < 1) return {};
    }
    return {frame_slots(ctx, index), frame_slot_count(f), f->from_value != 0};
}

/// Whether the instruction that takes the value a load_local pushes reads its operands where
/// they lie (next: the instruction after the load; kind: the value's kind bits; vm/dispatch.cpp).
bool taken_in_place(EngineContext* ctx, const CodeWord* next, int32_t kind);

/// load_variable of a defined local of the owning frame that is not linked to a global. A large
/// value that the taking instruction reads in place is pushed as a borrowed operand instead of a
/// copy.
inline bool load_slot_local(EngineContext* ctx, OwnSlots own, int n, const CodeWord* next) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count)) return false;
    const int32_t block_index = own.slots[n];
    if (block_index <= 0) return false;
    const uint64_t* block = heap_data(ctx, block_index);
    const PackedValueHeader h = *reinterpret_cast<const PackedValueHeader*>(block);
    if (h.size >= kBorrowedOperandUnits && (h.kind & kind_bit(ValueKind::reference)) == 0 &&
        taken_in_place(ctx, next, h.kind))
        return push_borrowed_operand(ctx, block_index, n) == err::ok;
    // A link block is a Reference; every Reference takes the general road.
    if ((h.kind & kind_bit(ValueKind::reference)) != 0 || h.size > kPolledCopyUnits ||
        !descriptor_room(ctx, kDescriptorWords) || !data_fits(ctx, h.size))
        return false;
    push_variable_copy(ctx, block);
    return true;
}

/// The block of a local's first store, allocated as store_variable allocates it; 0 when the
/// heap has no room (a failed allocation changes nothing that the general road's own attempt
/// would not).
[[gnu::always_inline]] inline int32_t allocate_local_block(EngineContext* ctx, int32_t size) {
    int32_t block = 0;
    if (heap_alloc(ctx, size + kVariableHeaderUnits, &block) != err::ok) return 0;
    return block;
}
/// allocate_local_block out of line, so that the loop's stores of defined locals stay as short.
[[gnu::noinline]] inline int32_t new_local_block(EngineContext* ctx, int32_t size) {
    return allocate_local_block(ctx, size);
}

/// The block that a store of a value of size units into local n of the owning frame writes in
/// place: a new block for an undefined local (allocated as store_variable allocates it), or the
/// local's own block when it has that size, is not linked to a global and is not shared; 0 when
/// the store must take the general road. kAllocateInline: a new block is allocated inline, for
/// the stores of scalar runs, where a called function's first store into each of its locals is
/// common.
template <bool kAllocateInline = false>
inline int32_t local_store_block(EngineContext* ctx, OwnSlots own, int n, int32_t size) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count)) return 0;
    int32_t block = own.slots[n];
    if (block <= 0) {
        block = kAllocateInline ? allocate_local_block(ctx, size) : new_local_block(ctx, size);
        if (block > 0) own.slots[n] = block;
        return block;
    }
    const auto* h = reinterpret_cast<const PackedValueHeader*>(heap_data(ctx, block));
    // A shared block (engine/variables.h) is left to the general road, which takes a new one.
    if ((h->kind & kind_bit(ValueKind::reference)) != 0 || h->reserved != 0 ||
        static_cast<int32_t>(ctx->heap_base[block - 1].word & kHeapSizeMask) !=
            size + kVariableHeaderUnits)
        return 0;
    return block;
}

/// store_variable of the top value into a local of the owning frame through local_store_block;
/// NoValue and lists take the general road.
inline bool store_slot_local(EngineContext* ctx, OwnSlots own, int n) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(own.count)) return false;
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (d.kind == kind_bit(ValueKind::no_value) || d.kind == kind_bit(ValueKind::list))
        return false;
    if (d.size > kPolledCopyUnits) return false;
    const int32_t block = local_store_block(ctx, own, n, d.size);
    if (block <= 0) return false;
    auto* h = reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block));
    *h = {d.kind, d.size, d.extra, 0};
    uint64_t* to = heap_data(ctx, block) + kVariableHeaderUnits;
    if (d.size == 1)
        to[0] = ctx->data_base[ctx->data_used - 1];
    else if (d.size > 0)
        copy_top_to_variable(ctx, to, d.size, false);
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -= d.size;
    return true;
}

}  // namespace mervato
