// Inside the engine folder only: the Reference value on the stack and the packed value it
// designates inside a variable block. A Reference holds the block's heap index and the unit
// offset of the designated value's header; every access checks both against the block.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The ReferenceData of a Reference at the depth, or null for any other value. It lies on the
/// DataStack and stays where it is while values above it come and go.
inline ReferenceData* stacked_reference(EngineContext* ctx, int depth) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (d->kind != kind_bit(ValueKind::reference) || d->size < kReferenceUnits) return nullptr;
    return reinterpret_cast<ReferenceData*>(value_data(ctx, depth));
}

/// Units of the heap block named by a data index.
inline int32_t heap_block_units(const EngineContext* ctx, int32_t block) {
    return static_cast<int32_t>(ctx->heap_base[block - 1].word & kHeapSizeMask);
}

/// The value a Reference designates: its header (kind, size, extra, name) inside the block.
struct Designated {
    PackedValueHeader* header = nullptr;
    ValueDescriptor d{};
    uint64_t* data = nullptr;
    int32_t available = 0;  // units from the header to the end of the block
};

/// Reads the designated value; false when the Reference does not lie inside a live block.
inline bool designated_value(EngineContext* ctx, const ReferenceData* r, Designated* out) {
    if (r == nullptr || r->block <= 0 || r->block >= ctx->heap_capacity) return false;
    if ((ctx->heap_base[r->block - 1].word & kHeapInUse) == 0) return false;
    const int32_t units = heap_block_units(ctx, r->block);
    if (r->offset < 0 || r->offset > units - kPackedHeaderUnits) return false;
    auto* header = reinterpret_cast<PackedValueHeader*>(heap_data(ctx, r->block) + r->offset);
    const int32_t available = units - r->offset;
    if (header->size < 0 || header->size > available - kPackedHeaderUnits) return false;
    out->header = header;
    out->d = {header->kind, header->size, header->extra};
    out->data = heap_data(ctx, r->block) + r->offset + kPackedHeaderUnits;
    out->available = available;
    return true;
}

/// The value at the depth as seen through a Reference there: the designated value's descriptor
/// and data, or the stacked value itself. False for a Reference outside a live block.
inline bool value_or_designated(EngineContext* ctx, int depth, ValueDescriptor* d,
                                uint64_t** data) {
    if (const ReferenceData* r = stacked_reference(ctx, depth)) {
        Designated v;
        if (!designated_value(ctx, r, &v)) return false;
        *d = v.d;
        *data = v.data;
        return true;
    }
    *d = *value_descriptor(ctx, depth);
    *data = value_data(ctx, depth);
    return true;
}

inline bool is_empty_double(const ValueDescriptor& d) {
    return d.kind == 0 && d.size == 0;
}

/// Function values that an index list may call: inline functions and function references.
inline bool is_function_value(const ValueDescriptor& d) {
    return is_binary(d, BinaryTag::inline_function) || is_binary(d, BinaryTag::function_reference);
}

}  // namespace mervato
