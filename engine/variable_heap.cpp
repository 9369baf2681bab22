// First-fit allocator of the VariableHeap. The heap is tiled by blocks without gaps, each one
// header unit followed by its data units; free neighbours merge only while an allocation walks
// over them, never across the end of the heap.
#include <cstring>

#include "engine/area_room.h"
#include "engine/checks.h"
#include "engine/engine.h"

namespace mervato {

namespace {

inline uint32_t block_size(HeapBlockHeader h) {
    return h.word & kHeapSizeMask;
}
inline bool block_in_use(HeapBlockHeader h) {
    return (h.word & kHeapInUse) != 0;
}

}  // namespace

int heap_alloc_search(EngineContext* ctx, int32_t units, int32_t* out_index) {
    if (units <= 0) {
        // No data wanted: no block. A negative request cannot be stored either.
        if (units < 0) return err::varOverflow;
        *out_index = 0;
        return 0;
    }
    if (static_cast<uint32_t>(units) > kHeapSizeMask) {
        note_area_request(err::varOverflow, 8 * (int64_t{units} + 1));
        return err::varOverflow;
    }

    HeapBlockHeader* heap = ctx->heap_base;
    const int64_t capacity = ctx->heap_capacity;
    // Every block before the hint is in use, so starting there picks the block a walk from
    // unit 0 would pick. The new hint is the first free block this walk leaves behind.
    int64_t c = heap_hint(ctx);
    if (c > capacity) c = 0;
    int64_t first_free = -1;
    while (c < capacity) {
        int64_t d = block_size(heap[c]);
        int64_t n = c + d + 1;
        MV_CHECK(n <= capacity, "heap blocks tile the heap and end at its end");
        // Merge the run of free blocks that starts here, as far as it stays inside the heap.
        while (n < capacity && !block_in_use(heap[c]) && !block_in_use(heap[n]) &&
               c + d + block_size(heap[n]) + 2 <= capacity) {
            d += block_size(heap[n]) + 1;
            heap[c].word = static_cast<uint32_t>(d);
            n = c + d + 1;
        }
        if (block_in_use(heap[c]) || d < units) {
            if (first_free < 0 && !block_in_use(heap[c])) first_free = c;
            c = n;
            continue;
        }
        if (d > units) heap[c + 1 + units].word = static_cast<uint32_t>(d - units - 1);
        heap[c].word = static_cast<uint32_t>(units) | kHeapInUse;
        set_heap_hint(ctx, first_free >= 0 ? first_free : c + 1 + units);
        *out_index = static_cast<int32_t>(c + 1);
        return 0;
    }
    set_heap_hint(ctx, first_free >= 0 ? first_free : capacity);
    note_area_request(err::varOverflow, 8 * (int64_t{units} + 1));
    return err::varOverflow;
}

void shrink_heap_block(EngineContext* ctx, uint64_t* data, int32_t units) {
    auto* header = reinterpret_cast<HeapBlockHeader*>(data) - 1;
    MV_CHECK(block_in_use(*header), "a heap block is shrunk only while in use");
    const int32_t size = static_cast<int32_t>(block_size(*header));
    if (units < 0 || units >= size) return;
    forget_list_cursor(ctx, static_cast<int32_t>(header - ctx->heap_base) + 1);
    header->word = static_cast<uint32_t>(units) | kHeapInUse;
    reinterpret_cast<HeapBlockHeader*>(data)[units].word = static_cast<uint32_t>(size - units - 1);
    lower_heap_hint(ctx, (header - ctx->heap_base) + 1 + units);
}

int32_t heap_used_units(const EngineContext* ctx) {
    const HeapBlockHeader* heap = ctx->heap_base;
    int64_t used = 0;
    for (int64_t c = 0; c < ctx->heap_capacity; c += block_size(heap[c]) + 1) {
        if (block_in_use(heap[c])) used += block_size(heap[c]) + 1;
    }
    return static_cast<int32_t>(used);
}

void move_heap(HeapBlockHeader* old_base, int32_t old_capacity, HeapBlockHeader* new_base,
               int32_t new_capacity) {
    // memmove copies correctly whichever way the two places overlap.
    if (new_base != old_base) {
        std::memmove(new_base, old_base,
                     static_cast<size_t>(old_capacity) * sizeof(HeapBlockHeader));
    }
    if (new_capacity > old_capacity) {
        new_base[old_capacity].word = static_cast<uint32_t>(new_capacity - old_capacity - 1);
        new_base[old_capacity].unused = 0;
    }
}

}  // namespace mervato
