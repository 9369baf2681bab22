// The language engine's public interface: the EngineContext over one caller-supplied block,
// its areas, the identifier pool, the variable heap, and the text helpers used everywhere.
// Other folders include only this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/call_frames.h"
#include "engine/context.h"
#include "engine/error_codes.h"
#include "engine/errors.h"
#include "engine/extension.h"
#include "engine/indexing.h"
#include "engine/library_path.h"
#include "engine/lists.h"
#include "engine/number_format.h"
#include "engine/numeric_constants.h"
#include "engine/options.h"
#include "engine/settings.h"
#include "engine/sort_kernels.h"
#include "engine/stream_builtins.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/subscripts.h"
#include "engine/text.h"
#include "engine/threads.h"
#include "engine/typed_arrays.h"
#include "engine/unwind.h"
#include "engine/value.h"
#include "engine/value_stack.h"
#include "engine/variables.h"
#include "engine/work_poll.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Engine context and memory areas.

/// Lays an EngineContext over the block and stores its address in *out. Answers err::init
/// when the block is smaller than kMinimumBlock or not below 2^31 bytes, or the opcode tables
/// fail their self-check; the block is then left untouched.
int create_engine_context(void* block, size_t size, EngineContext** out);

/// Size of the header, what callers add to the room they want.
size_t engine_context_size();

/// The engine's version text, "VRK 6.0" (NUL-terminated, static): slot 0 of the EngineApi
/// and the text of the version opcode and of info.
const char* get_engine_version();

/// Creation that would take every area from an allocation callback: disabled, answers
/// err::init at once.
using AreaAllocator = void* (*)(size_t bytes, void* data);
using AreaRelease = void (*)(void* area, void* data);
int create_engine_context_with_allocator(AreaAllocator allocate, void* data, size_t size,
                                         EngineContext** out);
/// Release counterpart: hands the DescriptorStack, DataStack and VariableHeap bases (each only
/// when set) to the callback and clears them.
void release_engine_context(EngineContext* ctx, AreaRelease release, void* data);

/// Before the owner moves the block: turns the in-block pointers into offsets.
void make_context_relative(EngineContext* ctx);
/// After the block was moved (and possibly enlarged): restores the pointers and, when
/// new_size is positive, re-splits the block for that size, giving the added room to the
/// area named by reason (the error number that caused the growth).
void make_context_absolute(EngineContext* ctx, size_t new_size, int reason);
/// Re-splits the block in place for an area that filled (reason: 1 or 2 DescriptorStack, 3 or
/// 4 DataStack, 5 VariableHeap, 6 CodeArea): every other area gives half of its free room
/// beyond a floor of 1/64 of the block's room to it, and only the used parts move. False, nothing changed, when the reason names no area, a
/// language thread is current or the others have no room to give. Pointers into the heap, the
/// DescriptorStack and the CodeArea are stale afterwards; the DataStack keeps its base.
bool make_area_room(EngineContext* ctx, int reason);

/// Empties the stacks and starts afresh with the base call frame.
void reset_engine(EngineContext* ctx);
/// Step 1 of reset_engine: stacks emptied, error and debugger state cleared, the heap swept
/// so that only global and persistent variables survive.
void reset_engine_state(EngineContext* ctx);
/// Used when an extension table is removed: everything compiled or interned is discarded;
/// with restore_settings the display, random and compiler settings return to their defaults.
void reset_engine_full(EngineContext* ctx, bool restore_settings);
/// Used when a language thread starts.
void reset_thread_start(EngineContext* ctx);

/// Descriptor words of the base frame that reset_engine writes (header, 16 slots, 16 names),
/// and the descriptor top after it: a reserve of 48 words follows when the stack has room.
inline constexpr int kBaseFrameNames = 16;
inline constexpr int kBaseFrameWords =
    kFrameHeaderWords + kBaseFrameNames + kBaseFrameNames * kLocalNameWords;
inline constexpr int kBaseFrameTop = kBaseFrameWords + 48;

// ---------------------------------------------------------------------------------------------
// Identifier pool. A SymbolId is the negative byte position of a name's length byte below the
// high end of the CodeArea; 0 means no name.

/// The SymbolId of the name, or 0 when the pool does not hold it.
SymbolId name_pool_find(const EngineContext* ctx, const char* name, int length);
/// Interns the name (at most max_length bytes) and stores its id in *out when given.
int name_pool_intern(EngineContext* ctx, const char* name, int length, int max_length,
                     SymbolId* out);
/// The name's bytes (not terminated) and length; err::invalidKey for id 0. Outs are optional.
int name_pool_get(const EngineContext* ctx, SymbolId id, const char** out_name, int* out_length);
/// The SymbolId of the n-th entry counting from the newest; 0 when out of range.
SymbolId name_pool_entry(const EngineContext* ctx, int n);

// ---------------------------------------------------------------------------------------------
// Variable heap.

/// heap_alloc's search, for requests that the block at the first-free hint does not settle.
int heap_alloc_search(EngineContext* ctx, int32_t units, int32_t* out_index);

/// heap_alloc's choice when the free block at the first-free hint settles it: that block, with
/// the run of free blocks after it merged in as the search merges them, when it is large enough
/// (a frame's blocks, freed together at its return, are taken again so without the search). One
/// of exactly the size asked for is taken as it is: the free blocks after it stay apart until a
/// search passes them, which merges them then, so the blocks in use are those the search would
/// give. The block's data index, or 0 (nothing changed but merged free blocks) when the search
/// must answer. The hint is *hint, which the caller keeps (in a register across several takes)
/// and writes back with set_heap_hint before anything else reads it.
[[gnu::always_inline]] inline int32_t heap_take_at(EngineContext* ctx, uint32_t* hint,
                                                   int32_t units) {
    const int64_t c = *hint;
    const int64_t capacity = ctx->heap_capacity;
    if (units <= 0 || c >= capacity) return 0;
    HeapBlockHeader* heap = ctx->heap_base;
    if ((heap[c].word & kHeapInUse) != 0) return 0;
    int64_t d = heap[c].word & kHeapSizeMask;
    if (d != units) {
        int64_t n = c + d + 1;
        // The search's merge of the whole run, header for header.
        while (n < capacity && (heap[n].word & kHeapInUse) == 0 &&
               c + d + (heap[n].word & kHeapSizeMask) + 2 <= capacity) {
            d += (heap[n].word & kHeapSizeMask) + 1;
            heap[c].word = static_cast<uint32_t>(d);
            n = c + d + 1;
        }
        if (d < units) return 0;
        if (d > units) heap[c + 1 + units].word = static_cast<uint32_t>(d - units - 1);
    }
    heap[c].word = static_cast<uint32_t>(units) | kHeapInUse;
    *hint = static_cast<uint32_t>(c + 1 + units);
    return static_cast<int32_t>(c + 1);
}

/// First-fit allocation of a block of the given data units; *out_index receives its data
/// index (0 for a request of 0 units). The search starts at the first-free hint, and the block
/// there is taken without it whenever heap_take_at settles the request. Answers
/// err::varOverflow when no block is large enough.
inline int heap_alloc(EngineContext* ctx, int32_t units, int32_t* out_index) {
    uint32_t hint = heap_hint(ctx);
    if (const int32_t index = heap_take_at(ctx, &hint, units)) {
        set_heap_hint(ctx, hint);
        *out_index = index;
        return 0;
    }
    return heap_alloc_search(ctx, units, out_index);
}
/// Gives the end of an in-use block back as a free block; the block keeps `units` data units.
void shrink_heap_block(EngineContext* ctx, uint64_t* data, int32_t units);
/// Sum of size + 1 over all in-use blocks (also known as heap_free_units).
int32_t heap_used_units(const EngineContext* ctx);
/// Carries the heap over to a new place and capacity (also known as copy_frame_words).
void move_heap(HeapBlockHeader* old_base, int32_t old_capacity, HeapBlockHeader* new_base,
               int32_t new_capacity);

}  // namespace mervato
