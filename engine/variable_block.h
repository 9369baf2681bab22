// Inside the engine folder only: editing a variable's heap block through a Reference. A block
// holds one packed value; every container enclosing an edited value has its size fixed, the
// block is exactly the value's size + 2 units, and when the block is reallocated the owner's
// slot (or the global's value word) and the Reference's block word follow the new block.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Extends the in-use block at the data index to `units` data units in place, over the free
/// blocks that follow it, and leaves what they had beyond that as one free block; false, with
/// nothing changed, when they are too few. Growing a value at its end then moves nothing.
bool extend_block_in_place(EngineContext* ctx, int32_t block, int64_t units);

/// Replaces old_units units at unit `at` of the Reference's block by new_units units: copied
/// from src when given (src must lie outside the block), else the units already there are
/// kept and those added are zeroed. What follows moves; a larger block is allocated anew (one
/// copy, err::varOverflow with nothing changed when none is free), a smaller one gives its end
/// back. err::illegal when the owner's slot no longer holds the Reference's block. Sizes inside
/// the block are the caller's.
int splice_block(EngineContext* ctx, ReferenceData* r, int32_t at, int32_t old_units,
                 const uint64_t* src, int32_t new_units);

/// Gives the designated value new_size units of data (from src, or keeping its first units)
/// and fixes its size and the sizes of everything that encloses it.
int resize_designated(EngineContext* ctx, ReferenceData* r, int32_t new_size, const uint64_t* src);

/// Replaces the designated value by a value given by its descriptor and data; an element keeps
/// its name.
int replace_designated(EngineContext* ctx, ReferenceData* r, const ValueDescriptor& d,
                       const uint64_t* data);

/// Rewrites the designated value's descriptor words without changing its size (placeholders
/// of no data that become an empty structure, list or double).
void retype_designated(EngineContext* ctx, const ReferenceData* r, int32_t kind, int32_t extra);

/// Makes the container at offset (the designated value or one of its enclosers) larger by
/// units at its end, zero-filled; *end receives the offset of the new units.
int grow_in_block(EngineContext* ctx, ReferenceData* r, int32_t offset, int32_t units,
                  int32_t* end);

/// Appends {List, 0, ListKind 0, key} at the end of the structure at offset; *field receives
/// its offset.
int append_empty_field(EngineContext* ctx, ReferenceData* r, int32_t offset, SymbolId key,
                       int32_t* field);

/// Puts the value on top in place of the designated one and pops it.
int resize_in_block(EngineContext* ctx, ReferenceData* r);

/// Gives the designated cell array (fields < 0) or struct array (fields per structure) new dims
/// as grow_list_value and resize_in_block do: where the old elements keep their places (only
/// the last dimension that changes grows, as appending to a row does), the new elements are
/// appended where the list lies and the dimension element rewritten, so that the cost is that
/// of the new elements alone. first: the list's first element after its dims element.
int grow_designated_list(EngineContext* ctx, ReferenceData* r, int old_ndims,
                         const int32_t* old_dims, int32_t fields, int new_ndims,
                         const int32_t* new_dims, const uint64_t* first);

/// Gives every structure of the designated struct array (or the designated structure) a new
/// empty field named key after its fields; a struct array's field count grows.
int add_struct_array_field(EngineContext* ctx, ReferenceData* r, SymbolId key);

/// Opcode 117 on a designated list, cell, structure or struct array, the Reference held by the
/// caller: v lies at depth `values`, beneath the index values; all are dropped on success.
int assign_to_list(EngineContext* ctx, ReferenceData* r, int count, uint32_t mask, int values);

/// The header of an empty double element named key.
void write_empty_element(uint64_t* unit, SymbolId key);

}  // namespace mervato
