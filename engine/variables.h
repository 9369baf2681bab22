// Variables of running code: the local slots of the owning call frame, global and persistent
// variables reached through a link block, the Reference value, and the local names used by
// messages and the display.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/call_frames.h"
#include "engine/context.h"
#include "engine/value.h"

namespace mervato {

/// Data of a Reference value (ValueKind 0x08, descriptor {0x08, 4, 0}), and of the link block
/// that a local declared global or persistent holds instead of a value.
struct ReferenceData {
    int32_t create;   // low byte: the reference may create what it designates
    int32_t kind;     // kReferenceToLocal, or kGlobalLink in a link block
    int32_t slot;     // word offset from the DescriptorStack base of the word holding the block
    int32_t block;    // heap data index of the variable's block
    int32_t offset;   // unit offset of the designated sub-value's descriptor (0: the whole)
    int32_t created;  // 1 while the designated sub-value is a placeholder just created
    int32_t local;    // local index, to name the variable in messages
    int32_t unused;
};
static_assert(sizeof(ReferenceData) == 32);
static_assert(offsetof(ReferenceData, slot) == 8 && offsetof(ReferenceData, local) == 24);

inline constexpr int32_t kReferenceUnits = 4;
inline constexpr int32_t kReferenceToLocal = 2;
inline constexpr int32_t kGlobalLink = 1;
/// A large local that the next built-in reads in place (engine/borrowed_operands.cpp).
inline constexpr int32_t kBorrowedOperand = 3;
/// A link block: the descriptor's two units and the ReferenceData.
inline constexpr int32_t kGlobalLinkUnits = 2 + kReferenceUnits;

/// The heap block of a variable: {kind, size, extra, 0} in two units, then the value's data.
inline constexpr int32_t kVariableHeaderUnits = 2;

/// Values larger than this (8 MiB) are copied between a variable and the stack in pieces of
/// this size, the break poll asked before each piece: one poll, well under a microsecond, per
/// copy of a few milliseconds. The interpreter's fast roads leave such values to the general one.
inline constexpr int32_t kPolledCopyUnits = int32_t{1} << 20;

/// Pushes a copy of the value that a variable's heap block holds; its room was checked.
inline void push_variable_copy(EngineContext* ctx, const uint64_t* block) {
    const PackedValueHeader h = *reinterpret_cast<const PackedValueHeader*>(block);
    uint64_t* to = place_value(ctx, h.kind, h.size, h.extra);
    const uint64_t* from = block + kVariableHeaderUnits;
    if (h.size == 1)
        to[0] = from[0];
    else if (h.size > 0)
        std::memcpy(to, from, 8 * static_cast<size_t>(h.size));
}

/// A large local passed to a user function is shared with the parameter instead of copied: the
/// parameter's slot names the same block, and the reserved word of the block's header counts the
/// slots beyond the first that hold it. A shared block is never written in place: whichever
/// holder writes first takes a copy of its own (own_variable_block), and a holder that lets go
/// lowers the count instead of freeing the block (release_variable_block).
inline int32_t* block_sharers(EngineContext* ctx, int32_t block) {
    return &reinterpret_cast<PackedValueHeader*>(heap_data(ctx, block))->reserved;
}
/// Whether more than one slot holds the block (a data index; 0 or below names none).
inline bool block_shared(EngineContext* ctx, int32_t block) {
    return block > 0 && *block_sharers(ctx, block) > 0;
}
/// Lets go of a slot's block: freed, or one holder fewer when it is shared.
inline void release_variable_block(EngineContext* ctx, int32_t block) {
    if (block_shared(ctx, block)) {
        --*block_sharers(ctx, block);
        return;
    }
    heap_free(ctx, block);
}
/// release_variable_block for the blocks that count slots name (a slot of 0 or below names
/// none), with the list cursors tested and the heap's hint lowered once when no cursor is kept.
inline void release_slots(EngineContext* ctx, const int32_t* slots, int32_t count) {
    if (ctx->list_cursor.block != 0 || ctx->parked_list_cursor.block != 0) {
        for (int32_t s = 0; s < count; ++s)
            release_variable_block(ctx, slots[s]);
        return;
    }
    HeapBlockHeader* const heap = ctx->heap_base;
    uint32_t hint = heap_hint(ctx);
    for (int32_t s = 0; s < count; ++s) {
        const int32_t index = slots[s];
        if (index <= 0) continue;
        if (int32_t* sharers = block_sharers(ctx, index); *sharers > 0) {
            --*sharers;
            continue;
        }
        clear_heap_in_use(ctx, heap, index);
        hint = std::min(hint, static_cast<uint32_t>(index - 1));
    }
    set_heap_hint(ctx, hint);
}
/// Gives the slot a block of its own when the block it names is shared: a copy, the shared
/// block keeping one holder fewer. err::varOverflow (nothing changed) without heap room.
int own_variable_block(EngineContext* ctx, int32_t* slot);

/// The word that holds local n's heap index (-1 undefined) in the owning frame, followed through
/// a global link to the value word of the variable's function-table row. Null when n is outside
/// the owning frame's slots or there is no owning frame.
int32_t* resolve_variable_slot(EngineContext* ctx, int n);
/// Whether the heap block is a link to a global or persistent variable; *row receives its row.
bool is_global_link(EngineContext* ctx, int32_t block, int32_t* row);
/// Elements of a packed list value (a variable block or packed value header).
int32_t list_count(const uint64_t* packed);
/// Elements in the units of list data starting at first (element headers included).
int32_t count_list_elements(const uint64_t* first, int32_t units);

// ---------------------------------------------------------------------------------------------
// Operations of the virtual machine on local n. Raised errors name the local.

/// Pushes a copy of the value. Raises err::undefVar, err::stackOverflow2 or err::dataOverflow4.
int load_variable(EngineContext* ctx, int n);
/// Stores the top value and pops it. NoValue is popped and changes nothing; a value sequence
/// gives err::freeListAssignment; err::varOverflow leaves the variable and the value as they
/// were. A block of the same size is reused.
int store_variable(EngineContext* ctx, int n);
/// Makes the variable undefined; a linked global becomes undefined for every frame.
void clear_variable(EngineContext* ctx, int n);
/// Pushes a logical scalar: the variable is defined.
int isdefined(EngineContext* ctx, int n);
/// Adds c to the real part of every element of a plain double variable, in place. Raises
/// err::undefVar or err::wrongVarType.
int add_to_variable(EngineContext* ctx, int n, double c);
/// Pushes a Reference to the variable. Undefined: err::undefVar (not raised) without create;
/// with create the variable becomes an empty list and the reference is marked created.
int reference_variable(EngineContext* ctx, int n, bool create);
/// Replaces a Reference on top by a copy of what it designates, and a function handle by the
/// call of its function with the bound value (err::undefField raised when the name does not
/// resolve). Any other value stays.
int deref(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Operands read in place (engine/borrowed_operands.cpp).

/// Values of at least this many units are read in place by the built-ins that can.
inline constexpr int32_t kBorrowedOperandUnits = 1024;
/// Pushes a borrowed operand naming the variable block (local: the local's index, for names in
/// messages); err::dataOverflow when the stacks have no room for it.
int push_borrowed_operand(EngineContext* ctx, int32_t block, int32_t local);
/// Whether any of the top count values is a borrowed operand.
bool any_borrowed(EngineContext* ctx, int count);
/// Replaces each borrowed operand among the top count values by a copy, those above moved up;
/// err::dataOverflow (raised by no one), changing nothing, when the DataStack lacks the room, and
/// err::halted after a break during a large copy: that operand stays lent, deeper ones copied.
int materialize_borrowed(EngineContext* ctx, int count);
/// materialize_borrowed of the one value at the depth.
int materialize_borrowed_at(EngineContext* ctx, int depth);
/// Copies the data of the top value (units of it) into a variable block, giving back the pages
/// of a large value's source as it goes, beyond the DataStack's first 16 MiB: the caller pops
/// the value afterwards. When polled, a large copy asks the break between its pieces and
/// answers false after one: the block is then incomplete and the top value, whose copied pages
/// read as zeros, is only fit to be dropped.
bool copy_top_to_variable(EngineContext* ctx, uint64_t* to, int32_t units, bool polled);

// ---------------------------------------------------------------------------------------------
// Names.

/// The 32-byte name record (NUL-terminated when shorter) of local n of the owning frame, or
/// null when that frame keeps no names or there is no such frame.
const char* find_local_name(EngineContext* ctx, int n);
/// The 32-byte name records and the local count of the frame that owns the locals; null and 0
/// when no frame has locals.
int vm_local_names(EngineContext* ctx, const char** names, int32_t* count);
/// Debugger access to local n of the innermost function frame: its name and length, or its
/// value pushed (a link block as it is). err::indexOutOfRange outside its locals.
int frame_variable_name(EngineContext* ctx, int n, const char** out_text, int32_t* out_length);
int frame_variable_value(EngineContext* ctx, int n);

}  // namespace mervato
