// Relocation of the engine block and the re-split of its areas.
//
// The owner reserves the block's whole address space once, at its memory limit, and never moves
// it; the pages are committed by the kernel as they are first written, so an area's unused room
// costs nothing. At creation every area receives its share of that space. When an area fills
// while the others still have free room, make_area_room re-splits the block in place: the
// DataStack keeps its base, each other area keeps what it uses plus half of its free room beyond
// a small floor, and the area that filled takes the rest. Only the used parts move (the heap's blocks up to its last
// block in use, the used descriptor words, the code words below the free middle of the
// CodeArea; the identifier pool at the block's end stays where it is), and everything the engine
// keeps across the move is an index or an offset from an area's base. Pointers that native code
// holds into the heap, the DescriptorStack or the CodeArea do not survive a re-split: the
// interpreter calls it only between instructions (vm/dispatch.cpp). When the others' room does
// not make what a request lacks but the heap's free blocks below its last block in use would,
// those holes are closed first (engine/heap_holes.cpp), which gives moved blocks new indices.
//
// The older protocol stays for an owner that does move its block: the in-block pointers become
// offsets while the owner moves it, and are restored afterwards; an enlarged block is re-split so
// that the added room goes to the area that ran out. Areas only ever grow or keep their size
// then, so moving them last first (code, descriptors, heap, data, tables) never overwrites what
// is still to be moved.
#include <algorithm>
#include <cstring>

#include "engine/area_room.h"
#include "engine/block_end.h"
#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/list_log.h"
#include "engine/page_release.h"
#include "engine/threads.h"
#include "engine/value.h"
#include "engine/variables.h"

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


// ---------------------------------------------------------------------------------------------
// In-place re-split.

namespace {

// One area of the in-place re-split: its base, the bytes it uses from its base, its capacity
// in bytes, and the byte granule of its capacity.
struct Area {
    uint8_t* base;
    int64_t used;
    int64_t capacity;
    int64_t granule;
};

enum AreaIndex { kData, kHeap, kDescriptors, kCode, kAreas };

int area_of_reason(int reason) {
    switch (reason) {
        case err::dataOverflow:
        case err::dataOverflow4:
            return kData;
        case err::varOverflow:
            return kHeap;
        case err::stackOverflow:
        case err::stackOverflow2:
            return kDescriptors;
        case err::codeOverflow:
            return kCode;
        default:
            return -1;
    }
}

// Bytes that the noted request lacks in the area, whose free room (beyond its use) is given:
// 0 when no request of that area is noted or the noted one fits now (a note left by a request
// that was met another way). The heap's free room is the tail after its last block in use,
// which is where the re-split adds room.
int64_t request_lack(int area, int64_t free) {
    const AreaRequest& r = last_area_request();
    if (area_of_reason(r.reason) != area) return 0;
    return std::max<int64_t>(0, r.bytes - free);
}

}  // namespace

bool make_area_room(EngineContext* ctx, int reason) {
    settle_list_log(ctx);
    detail::t_hand_over_tops[0] = detail::t_hand_over_tops[1] = -1;
    detail::t_room_halted = false;
    const int wanted = area_of_reason(reason);
    // A language thread runs on stacks of its own inside the heap: their size is fixed.
    if (wanted < 0 || ctx->current_thread != 0) return false;

    const int64_t pool = pool_bytes(ctx);
    // The heap's used room reaches to its last block in use: the free blocks after it are what
    // a re-split may give up.
    const HeapSpread spread = heap_spread(ctx);
    Area a[kAreas] = {
        {reinterpret_cast<uint8_t*>(ctx->data_base), 8 * int64_t{ctx->data_used},
         8 * int64_t{ctx->data_capacity}, 8},
        {reinterpret_cast<uint8_t*>(ctx->heap_base), 8 * spread.extent,
         8 * int64_t{ctx->heap_capacity}, 8},
        {reinterpret_cast<uint8_t*>(ctx->descriptor_base), 4 * int64_t{ctx->descriptor_top},
         4 * int64_t{ctx->descriptor_capacity}, 8},
        // The pool lies at the block's end, which does not move: it counts as used room.
        {reinterpret_cast<uint8_t*>(ctx->code_base), 2 * int64_t{ctx->code_used} + pool + 8,
         2 * int64_t{ctx->code_size}, 8},
    };
    // Every other area can spare its free room beyond a floor of 1/64 of the block's room, in
    // whole granules: an area drained to nothing would fail the next instruction in its turn.
    // Each gives half of that; when the noted request needs more, it takes what the request
    // lacks, from the areas with the most to spare first, or nothing when all of it would not do:
    // a request that cannot fit fails at once instead of after a re-split and a run for each half.
    int64_t total = 0;
    for (const Area& area : a)
        total += area.capacity;
    const int64_t floor = total / 64;
    int64_t spare[kAreas] = {};
    int64_t spare_total = 0;
    int64_t half_total = 0;
    for (int k = 0; k < kAreas; ++k) {
        if (k == wanted) continue;
        spare[k] = std::max<int64_t>(0, (a[k].capacity - a[k].used - floor) / a[k].granule *
                                            a[k].granule);
        spare_total += spare[k];
        half_total += spare[k] / 2 / a[k].granule * a[k].granule;
    }
    const int64_t lacking = request_lack(wanted, a[wanted].capacity - a[wanted].used);
    int64_t capacity[kAreas];
    for (int k = 0; k < kAreas; ++k)
        capacity[k] = a[k].capacity;
    int64_t given = 0;
    if (lacking <= half_total) {
        for (int k = 0; k < kAreas; ++k) {
            const int64_t half = spare[k] / 2 / a[k].granule * a[k].granule;
            capacity[k] -= half;
            given += half;
        }
    } else if (lacking <= spare_total) {
        while (given < lacking) {
            int most = 0;
            for (int k = 1; k < kAreas; ++k)
                if (spare[k] > spare[most]) most = k;
            const int64_t want = (lacking - given + a[most].granule - 1) / a[most].granule *
                                 a[most].granule;
            const int64_t take = std::min(spare[most], want);
            spare[most] -= take;
            capacity[most] -= take;
            given += take;
        }
        // And half of what is left, as a re-split without a request gives: the requests that
        // do not run again after a re-split (a call's frame) find room behind this one.
        for (int k = 0; k < kAreas; ++k) {
            const int64_t half = spare[k] / 2 / a[k].granule * a[k].granule;
            capacity[k] -= half;
            given += half;
        }
    } else {
        // A store of the DataStack's top value may still fit in the room that value takes.
        // The hand-over (hand_top_to_heap) keeps the DataStack below the value and the heap's
        // blocks in use, and makes the rest of both areas the heap's.
        const AreaRequest& r = last_area_request();
        const auto hand_over_fits = [&](int64_t heap_used) {
            return wanted == kHeap && r.top_value_bytes > 0 &&
                   a[kData].capacity - a[kData].used + r.top_value_bytes + a[kHeap].capacity -
                           heap_used >= r.bytes;
        };
        if (hand_over_fits(a[kHeap].used)) {
            detail::t_hand_over_tops[0] = ctx->data_used;
            detail::t_hand_over_tops[1] = ctx->descriptor_top;
            return true;
        }
        // Else room freed in the middle of the heap counts once its holes are closed: the
        // request is answered again over the closed heap when that makes it fit.
        const int64_t holes = 8 * spread.holes;
        if (holes > 0) {
            const int64_t heap_used = a[kHeap].used - holes;
            bool fits = false;
            if (wanted == kHeap) {
                fits = request_lack(kHeap, a[kHeap].capacity - heap_used) <= spare_total ||
                       hand_over_fits(heap_used);
            } else {
                const int64_t heap_spare =
                    std::max<int64_t>(0, (a[kHeap].capacity - heap_used - floor) / 8 * 8);
                fits = lacking <= spare_total - spare[kHeap] + heap_spare;
            }
            bool halted = false;
            if (fits && close_heap_holes(ctx, &halted) > 0) {
                // Run again over the closed heap even when the re-split finds nothing more to
                // move: the holes alone may have made the room.
                if (!halted) {
                    make_area_room(ctx, reason);
                    return true;
                }
                detail::t_room_halted = true;
                return false;
            }
        }
        return false;
    }
    // Capacities are int32 counts of the area's unit (a DataStack of 2^31 units is 16 GiB, so
    // the block limit below 2^31 bytes keeps every area inside its count).
    if (given < a[wanted].granule) return false;
    capacity[wanted] += given;

    uint8_t* target[kAreas];
    target[0] = a[0].base;
    for (int k = 1; k < kAreas; ++k)
        target[k] = target[k - 1] + capacity[k - 1];
    // Areas that move down go first, lowest first; then those that move up, highest first. A
    // used part never reaches into the used part of a neighbour that has not moved yet.
    // Of the CodeArea only the words below its free middle move.
    const int64_t moved[kAreas] = {a[kData].used, a[kHeap].used, a[kDescriptors].used,
                             2 * int64_t{ctx->code_used}};
    for (int k = 0; k < kAreas; ++k) {
        if (target[k] < a[k].base) std::memmove(target[k], a[k].base, static_cast<size_t>(moved[k]));
    }
    for (int k = kAreas - 1; k >= 0; --k) {
        if (target[k] > a[k].base) std::memmove(target[k], a[k].base, static_cast<size_t>(moved[k]));
    }

    ctx->data_capacity = static_cast<int32_t>(capacity[kData] / 8);

    auto* heap = reinterpret_cast<HeapBlockHeader*>(target[kHeap]);
    const int64_t extent = a[kHeap].used / 8;
    const int64_t heap_units = capacity[kHeap] / 8;
    // The room after the last block in use becomes one free block.
    if (heap_units > extent) heap[extent].word = static_cast<uint32_t>(heap_units - extent - 1);
    ctx->heap_base = heap;
    ctx->heap_capacity = static_cast<int32_t>(heap_units);
    set_heap_hint(ctx, 0);

    ctx->descriptor_base = reinterpret_cast<int32_t*>(target[kDescriptors]);
    ctx->descriptor_capacity = static_cast<int32_t>(capacity[kDescriptors] / 4);

    ctx->code_base = reinterpret_cast<uint16_t*>(target[kCode]);
    ctx->code_size = static_cast<int32_t>(capacity[kCode] / 2);
    bump_function_generation();
    return true;
}

namespace {

// Bytes of the CodeArea's free middle: between the code words and the identifier pool.
int64_t code_free_bytes(const EngineContext* ctx) {
    return 2 * int64_t{ctx->code_size} - 2 * int64_t{ctx->code_used} - pool_bytes(ctx) - 8;
}

}  // namespace

int64_t release_block_end(EngineContext* ctx, int64_t most, int64_t granule, int64_t keep) {
    if (most <= 0 || granule <= 0 || granule % 8 != 0 || ctx->current_thread != 0) return 0;
    const int64_t total = 8 * int64_t{ctx->data_capacity} + 8 * int64_t{ctx->heap_capacity} +
                          4 * int64_t{ctx->descriptor_capacity} + 2 * int64_t{ctx->code_size};
    // The CodeArea keeps what the owner asks, and no less than the floor that make_area_room
    // leaves every area beyond its use.
    const int64_t floor = std::max(total / 64, keep);
    // Each re-split moves half of what the other areas can spare: a few rounds gather nearly
    // all of it, and a round that finds nothing more to move ends the search.
    for (int round = 0; round < 24 && code_free_bytes(ctx) < most + floor; ++round) {
        if (!make_area_room(ctx, err::codeOverflow)) break;
    }
    int64_t bytes = std::min(most, code_free_bytes(ctx) - floor);
    bytes = bytes / granule * granule;
    if (bytes <= 0) return 0;
    uint8_t* high = code_high_end(ctx);
    const int32_t pool = pool_bytes(ctx);
    std::memmove(high - bytes - pool, high - pool, static_cast<size_t>(pool));
    ctx->code_size -= static_cast<int32_t>(bytes / 2);
    bump_function_generation();
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// A stored value's room handed to the heap.

namespace {

constexpr int64_t kMovePieceBytes = int64_t{4} << 20;

// Moves bytes down from `from` to `to` (to < from) in pieces, giving back after each piece the
// whole pages of its source that the target has not reached: the move holds no more pages than
// the larger of its source and target and a piece.
void move_down_giving_back(uint8_t* to, const uint8_t* from, int64_t bytes) {
    for (int64_t done = 0; done < bytes; done += kMovePieceBytes) {
        const int64_t piece = std::min(kMovePieceBytes, bytes - done);
        std::memmove(to + done, from + done, static_cast<size_t>(piece));
        const uint8_t* written = to + done + piece;
        release_whole_pages(std::max(from + done, written), from + done + piece);
    }
}

}  // namespace

int32_t hand_top_to_heap(EngineContext* ctx, int32_t units) {
    const bool allowed = detail::t_hand_over_tops[0] == ctx->data_used &&
                         detail::t_hand_over_tops[1] == ctx->descriptor_top;
    detail::t_hand_over_tops[0] = detail::t_hand_over_tops[1] = -1;
    if (!allowed) return 0;
    // Running code in the heap would move under the interpreter's instruction pointer.
    if (ctx->current_thread != 0 || ctx->descriptor_top < kDescriptorWords ||
        ctx->code_kind == static_cast<int32_t>(CodeKind::variable_heap))
        return 0;
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (d.size <= 0 || units != d.size + kVariableHeaderUnits ||
        static_cast<uint32_t>(units) > kHeapSizeMask)
        return 0;

    // From the value's first unit on, the new layout is: the DataStack's free room (a floor
    // when there is room for it), the heap's blocks up to its last one in use, the new block's
    // header unit and the value's two header units, the value where the rotation puts it, and
    // the heap's free rest.
    constexpr int64_t kHeaderBytes = 8 * (1 + kVariableHeaderUnits);
    uint8_t* value = reinterpret_cast<uint8_t*>(ctx->data_base + (ctx->data_used - d.size));
    const int64_t value_bytes = 8 * int64_t{d.size};
    uint8_t* old_heap = reinterpret_cast<uint8_t*>(ctx->heap_base);
    uint8_t* heap_end = old_heap + 8 * int64_t{ctx->heap_capacity};
    const int64_t extent = heap_spread(ctx).extent;
    const int64_t blocks_bytes = 8 * extent;
    const int64_t total = 8 * int64_t{ctx->data_capacity} + 8 * int64_t{ctx->heap_capacity} +
                          4 * int64_t{ctx->descriptor_capacity} + 2 * int64_t{ctx->code_size};
    const int64_t room = heap_end - value - value_bytes - blocks_bytes - kHeaderBytes;
    if (room < 0) return 0;
    const int64_t data_floor = std::min(total / 64, room / 2) / 8 * 8;

    // The heap's blocks go right above the value's end (and the floor), then one rotation puts
    // the value behind them: [value | floor | blocks | 3 units] becomes
    // [floor | blocks | 3 units | value].
    uint8_t* value_end = value + value_bytes;
    uint8_t* blocks_to = value_end + data_floor;
    if (blocks_to < old_heap) {
        move_down_giving_back(blocks_to, old_heap, blocks_bytes);
    } else if (blocks_to != old_heap) {
        std::memmove(blocks_to, old_heap, static_cast<size_t>(blocks_bytes));
    }
    auto* first = reinterpret_cast<uint64_t*>(value);
    std::rotate(first, first + d.size,
                first + d.size + (data_floor + blocks_bytes + kHeaderBytes) / 8);

    auto* heap = reinterpret_cast<HeapBlockHeader*>(value + data_floor);
    const int64_t heap_units = (heap_end - reinterpret_cast<uint8_t*>(heap)) / 8;
    heap[extent].word = static_cast<uint32_t>(units) | kHeapInUse;
    heap[extent].unused = 0;
    const int64_t after = extent + 1 + units;
    if (heap_units > after) {
        heap[after].word = static_cast<uint32_t>(heap_units - after - 1);
        heap[after].unused = 0;
    }
    ctx->data_used -= d.size;
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_capacity = ctx->data_used + static_cast<int32_t>(data_floor / 8);
    ctx->heap_base = heap;
    ctx->heap_capacity = static_cast<int32_t>(heap_units);
    set_heap_hint(ctx, 0);
    bump_function_generation();
    // The heap then takes half of what the other areas spare, as after a re-split for room:
    // calls, which do not run again after a re-split, find room for their frames' values.
    note_area_request(0, 0);
    make_area_room(ctx, err::varOverflow);
    return static_cast<int32_t>(extent + 1);
}

BlockRoom block_room(const EngineContext* ctx) {
    const int64_t areas = 8 * int64_t{ctx->data_capacity} + 8 * int64_t{ctx->heap_capacity} +
                          4 * int64_t{ctx->descriptor_capacity} + 2 * int64_t{ctx->code_size};
    const int64_t used = 8 * int64_t{ctx->data_used} + 8 * int64_t{heap_used_units(ctx)} +
                         4 * int64_t{ctx->descriptor_top} + 2 * int64_t{ctx->code_used} +
                         pool_bytes(ctx);
    const int64_t size = reinterpret_cast<const uint8_t*>(ctx->data_base) -
                         reinterpret_cast<const uint8_t*>(ctx) + areas;
    return {used, std::max<int64_t>(0, areas - used - 3 * (areas / 64)), size};
}

}  // namespace mervato
