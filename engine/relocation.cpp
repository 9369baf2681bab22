// Relocation of the engine block: the in-block pointers become offsets while the owner moves
// the block, and are restored afterwards; an enlarged block is re-split so that the added room
// goes to the area that ran out. Areas only ever grow or keep their size, so moving them last
// first (code, descriptors, heap, data, tables) never overwrites what is still to be moved.
#include <cstring>

#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/threads.h"

namespace mervato {

namespace {

template <typename T>
void to_offset(T*& pointer, const EngineContext* ctx) {
    if (pointer == nullptr) return;
    const auto offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(ctx);
    pointer = reinterpret_cast<T*>(offset);
}

template <typename T>
void to_pointer(T*& pointer, EngineContext* ctx) {
    if (pointer == nullptr) return;
    pointer = reinterpret_cast<T*>(block_bytes(ctx) + reinterpret_cast<uintptr_t>(pointer));
}

struct Split {
    int64_t data;         // units
    int64_t heap;         // units
    int64_t descriptors;  // words
    int64_t code;         // words
};

// Room of the table-ref array and of the host-pointer list below the DataStack; both are
// always reserved by a re-split, even when empty.
int64_t table_ref_room(const EngineContext* ctx) {
    return static_cast<int64_t>(sizeof(ExtensionTableRef)) * ctx->table_count / 8 * 8 + 8;
}
int64_t host_pointer_room(const EngineContext* ctx) {
    return static_cast<int64_t>(sizeof(HostPointer)) * ctx->host_pointer_count + 8;
}

Split choose_split(const EngineContext* ctx, int64_t room, int reason) {
    const int64_t reserved = table_ref_room(ctx) + host_pointer_room(ctx);
    Split s{ctx->data_capacity, ctx->heap_capacity, ctx->descriptor_capacity, ctx->code_size};
    switch (reason) {
        case err::stackOverflow:
        case err::stackOverflow2:
            s.descriptors = (room - 8 * s.data - 8 * s.heap - reserved - 2 * s.code) / 4;
            break;
        case err::dataOverflow:
        case err::dataOverflow4:
            s.data = (room - 8 * s.heap - 4 * s.descriptors - reserved - 2 * s.code) / 8;
            break;
        case err::varOverflow:
            s.heap = (room - 8 * s.data - 4 * s.descriptors - reserved - 2 * s.code) / 8;
            break;
        case err::codeOverflow:
            s.code = (room - 8 * s.data - 8 * s.heap - reserved - 4 * s.descriptors) / 2;
            break;
        default:
            s.data = room / 8 / 8;
            s.heap = 3 * room / 8 / 8;
            s.descriptors = room / 8 / 4;
            s.code = (room - 8 * s.data - 8 * s.heap - reserved - 4 * s.descriptors) / 2;
            break;
    }
    return s;
}

// Moves the CodeArea: the pool to the new high end, the code words up past a function table
// that may have grown, then the rows; code offsets of function, library and precedence rows
// follow the code words.
void move_code_area(EngineContext* ctx, uint8_t* new_base, int32_t new_words) {
    uint8_t* old_base = reinterpret_cast<uint8_t*>(ctx->code_base);
    const int32_t old_words = ctx->code_size;
    const int32_t pool = pool_bytes(ctx);
    const int32_t old_rows = ctx->function_capacity;
    const int32_t code_words = ctx->code_used - 8 * old_rows;

    int32_t rows = new_words / 256 > old_rows ? new_words / 256 : old_rows;
    // A larger table must still leave the code and the pool room in the new area.
    if (8 * int64_t{rows} + code_words + (pool + 1) / 2 > new_words) rows = old_rows;
    const int32_t shift = 8 * (rows - old_rows);

    std::memmove(new_base + 2 * static_cast<size_t>(new_words) - pool,
                 old_base + 2 * static_cast<size_t>(old_words) - pool, static_cast<size_t>(pool));
    std::memmove(new_base + 16 * static_cast<size_t>(rows),
                 old_base + 16 * static_cast<size_t>(old_rows),
                 2 * static_cast<size_t>(code_words));
    std::memmove(new_base, old_base, sizeof(FunctionTableEntry) * ctx->function_count);

    ctx->code_base = reinterpret_cast<uint16_t*>(new_base);
    ctx->code_size = new_words;
    ctx->function_capacity = rows;
    ctx->code_used += shift;
    if (shift == 0) return;
    FunctionTableEntry* table = function_rows(ctx);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (table[r].kind != kRowVariable && table[r].block > 0) table[r].block += shift;
    }
}

void resplit(EngineContext* ctx, size_t new_size, int reason) {
    if (new_size < kMinimumBlock || new_size >= (size_t{1} << 31)) return;
    const int64_t room = static_cast<int64_t>(new_size - sizeof(EngineContext));
    Split s = choose_split(ctx, room, reason);
    // Keep the descriptor words even so that the CodeArea after them stays 8-byte aligned.
    s.descriptors &= ~int64_t{1};
    if (s.data < ctx->data_capacity || s.heap < ctx->heap_capacity ||
        s.descriptors < ctx->descriptor_capacity || s.code < ctx->code_size) {
        return;
    }

    uint8_t* tables = block_bytes(ctx) + sizeof(EngineContext);
    uint8_t* hosts = tables + table_ref_room(ctx);
    uint8_t* data = hosts + host_pointer_room(ctx);
    uint8_t* heap = data + 8 * s.data;
    uint8_t* descriptors = heap + 8 * s.heap;
    uint8_t* code = descriptors + 4 * s.descriptors;

    move_code_area(ctx, code, static_cast<int32_t>(s.code));

    std::memmove(descriptors, ctx->descriptor_base, 4 * static_cast<size_t>(ctx->descriptor_top));
    ctx->descriptor_base = reinterpret_cast<int32_t*>(descriptors);
    ctx->descriptor_capacity = static_cast<int32_t>(s.descriptors);

    auto* new_heap = reinterpret_cast<HeapBlockHeader*>(heap);
    move_heap(ctx->heap_base, ctx->heap_capacity, new_heap, static_cast<int32_t>(s.heap));
    ctx->heap_base = new_heap;
    ctx->heap_capacity = static_cast<int32_t>(s.heap);

    std::memmove(data, ctx->data_base, 8 * static_cast<size_t>(ctx->data_used));
    ctx->data_base = reinterpret_cast<uint64_t*>(data);
    ctx->data_capacity = static_cast<int32_t>(s.data);

    if (ctx->host_pointers) {
        std::memmove(hosts, ctx->host_pointers, sizeof(HostPointer) * ctx->host_pointer_count);
        ctx->host_pointers = reinterpret_cast<HostPointer*>(hosts);
    }
    if (ctx->table_refs) {
        std::memmove(tables, ctx->table_refs, sizeof(ExtensionTableRef) * ctx->table_count);
        ctx->table_refs = reinterpret_cast<ExtensionTableRef*>(tables);
    }
}

}  // namespace

void make_context_relative(EngineContext* ctx) {
    // The heap's first-free hint is a run-time aid: a detached block keeps 0 there, as before.
    set_heap_hint(ctx, 0);
    to_offset(ctx->descriptor_base, ctx);
    to_offset(ctx->data_base, ctx);
    to_offset(ctx->table_refs, ctx);
    to_offset(ctx->host_pointers, ctx);
    to_offset(ctx->heap_base, ctx);
    to_offset(ctx->code_base, ctx);
}

void make_context_absolute(EngineContext* ctx, size_t new_size, int reason) {
    to_pointer(ctx->descriptor_base, ctx);
    to_pointer(ctx->data_base, ctx);
    to_pointer(ctx->table_refs, ctx);
    to_pointer(ctx->host_pointers, ctx);
    to_pointer(ctx->heap_base, ctx);
    to_pointer(ctx->code_base, ctx);
    set_heap_hint(ctx, 0);  // whatever a block from elsewhere holds there
    // Searches kept for a context that lay at this address before do not hold for this one.
    bump_function_generation();
    if (new_size <= 0) return;
    // A re-split moves the main areas by the main thread's tops and the heap with the stacks
    // of every created thread: a current thread hands over around the move and takes its
    // stacks back at their new place.
    const int32_t thread = ctx->current_thread;
    if (thread != 0) {
        store_thread_state(ctx, thread);
        load_thread_state(ctx, 0);
    }
    resplit(ctx, new_size, reason);
    if (thread != 0) {
        store_thread_state(ctx, 0);
        load_thread_state(ctx, thread);
    }
}

}  // namespace mervato
