// The room that a failed request asked for, kept beside the engine block's areas.
//
// A request that finds its area full notes the bytes it asked for before it fails with the
// area's error. The re-split (make_area_room) reads the note to give the area what the request
// needs in one step, or to answer at once that the block cannot hold it; the message of the
// area's error names the figures. Only the failure path writes the note, so the checks that
// pass cost nothing more.
//
// The room of a block that is full: the areas' free room beyond their use, taken from the others
// as the re-split does, keeping each area a floor of 1/64 of the block's room. The free blocks
// in the middle of the heap count as free room: a request that needs them has the heap's blocks
// in use moved down over them first (close_heap_holes below). A value of S bytes
// made on the DataStack therefore needs S bytes of that room plus the floor of the area it goes
// to; stored into a variable it needs them once more (its block's three header units, 24 bytes,
// aside), unless the store finds no room left: then the value's own room on the DataStack becomes
// the variable's block (make_area_room and hand_top_to_heap below).
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// The last request that failed for lack of room: the area error it raised (1 to 6), the bytes
/// it asked for, and, for a store of the DataStack's top value into a variable, the bytes of
/// that value's data, which the store may take over instead of a copy.
struct AreaRequest {
    int reason = 0;
    int64_t bytes = 0;
    int64_t top_value_bytes = 0;
};

namespace detail {
inline thread_local AreaRequest t_area_request;
// The stack tops at which make_area_room allowed a hand-over (data used, descriptor top; -1
// none): only the store that failed there, run again at once, may take it.
inline thread_local int64_t t_hand_over_tops[2] = {-1, -1};
inline thread_local bool t_room_halted = false;
}  // namespace detail

/// Notes a request that failed for lack of room (called on the failure path only).
inline void note_area_request(int reason, int64_t bytes, int64_t top_value_bytes = 0) {
    detail::t_area_request = {reason, bytes, top_value_bytes};
}
inline const AreaRequest& last_area_request() {
    return detail::t_area_request;
}

/// The block's room: bytes used by the four areas, bytes a request may have (their free room
/// less the floors that the re-split leaves three of them), and the block's size (its header,
/// the extension records below the DataStack and the areas).
struct BlockRoom {
    int64_t used;
    int64_t free;
    int64_t size;
};
BlockRoom block_room(const EngineContext* ctx);

/// The heap's spread: the units up to the end of its last block in use, and the units of the
/// free blocks below that end (its holes).
struct HeapSpread {
    int64_t extent;
    int64_t holes;
};
HeapSpread heap_spread(const EngineContext* ctx);

/// Moves the heap's blocks in use down over its holes, giving every holder of a moved block's
/// index the new one (engine/heap_holes.cpp), so that the holes become free room at the heap's
/// end. Answers the units of the holes closed (0: nothing moved, also when the holders of the
/// blocks cannot all be reached: a language thread exists or code runs from the heap). The break is
/// asked between batches of about 32 MiB moved: *halted tells that one stopped the work, with
/// the blocks moved so far kept and the heap tiling its room. Only where a re-split may run.
int64_t close_heap_holes(EngineContext* ctx, bool* halted);

/// Whether the last make_area_room ended because a break stopped the closing of the heap's
/// holes (the request then fails with err::halted instead of its area's error).
inline bool area_room_halted() {
    return detail::t_room_halted;
}

/// The figures of the last noted request when it belongs to the area error `code` and asks for
/// more than the block's free room: ": <asked> asked, <free> free of the <size> limit", with
/// the byte counts in bytes, or in KiB, MiB or GiB to one decimal. Returns the length written
/// (0 without figures); `out` is NUL-terminated within `capacity`.
inline constexpr int kAreaFiguresBytes = 80;
int area_request_figures(const EngineContext* ctx, int code, char* out, int capacity);

/// Stores the DataStack's top value as a variable's new block without copying it elsewhere: the
/// heap takes the room the value lies in, and its used blocks move down in front of it. Only
/// after make_area_room allowed it for the failing store (the run is the outermost, so no native
/// caller holds pointers into the heap or the DataStack's moved part), and only for the top value
/// whose data ends the used DataStack. `units` are the block's data units (the value's size and
/// the two units of its header). Pops the value and answers the block's data index, or 0 when
/// the block cannot hold it that way either (nothing changed).
int32_t hand_top_to_heap(EngineContext* ctx, int32_t units);

}  // namespace mervato
