// Room in the engine block. The owner reserves the block's whole address space once, at its
// memory limit, and the block never moves or grows (see host/engine_block.cpp); its five segments
// keep the sizes that creation gave them over all of it, but for one move: a figure whose drawing
// lacks room takes it from the language engine's free room (mv_grow_plot_memory), segment 0
// ending lower and segment 1 starting there. The language engine's four areas share
// segment 0: when one fills while the others have free room, the language engine re-splits the
// segment in place, moving only what is in use (make_area_room). The interpreter does that
// between instructions; mv_grow does it for the engine's own operations that run no VRK code
// and change nothing when they fail (compiling, loading an image, storing a value), which then
// run again. A segment that fills, or an area that cannot grow, fails the operation with its
// error once: no program, statement or handler is ever run twice.
#include <algorithm>
#include <cstdint>

#include "engine/block_end.h"
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "mv/mv_errors.h"
#include "mv/plot_memory.h"

namespace mervato {

namespace {

// The language area that an error number names, as make_area_room reads it. The compiler lays
// its statement records in the free DataStack: "Expression too large" asks for data room.
// "Compilation overflow" (a line or offset beyond 16 bits) and "Too many user functions" (the
// function table's rows, fixed at creation) are not cured by room.
int language_reason(int code) {
    return code == err::exprTooLarge ? static_cast<int>(err::dataOverflow) : code;
}

}  // namespace

bool mv_is_growth_code(int code) {
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6:
    case err::compOutOfMemory:
    case err::tooManyUserFun:
    case mverr::exhaustedRsrc:
    case mverr::plotOverflow:
    case mverr::noMoreNameSlot:
    case mverr::notEnoughMemForMVFile:
    case mverr::tooManyVarInUndoBuf:
    case mverr::varTooLargeForUndo:
        return true;
    default:
        return false;
    }
}

bool mv_grow(MVEngineContext** holder, int code) {
    if (code >= mverr::exhaustedRsrc) return false;
    return make_area_room(mv_language(*holder), language_reason(code));
}

bool mv_grow_plot_memory(MVEngineContext* ctx, int64_t bytes) {
    if (bytes <= 0 || ctx->handler_running != 0 || ctx->open_list_instance >= 0) return false;
    EngineContext* lang = mv_language(ctx);
    // Frame 0 is the base frame; any other is a call that runs or waits to go on.
    if (lang->innermost_frame > 0) return false;
    // Segments keep the arena's 2048-byte granule; segment sizes are int32.
    constexpr int64_t kGranule = 2048;
    const int64_t most = std::min<int64_t>((bytes + kGranule - 1) / kGranule * kGranule,
                                           (INT32_MAX - ctx->segment_size[kPlotSegment]) /
                                               kGranule * kGranule);
    // The language engine keeps free room of a quarter of its first share (3/8) of the arena,
    // for the handlers that run after the drawing.
    int64_t arena = 0;
    for (int k = 0; k < kSegmentCount; ++k) arena += ctx->segment_size[k];
    DisplayStore* store = mv_display_store(ctx);
    const int64_t step = release_block_end(lang, most, kGranule, arena * 3 / 32);
    if (step <= 0) return false;
    ctx->segment_size[kLanguageSegment] -= static_cast<int32_t>(step);
    ctx->segment_size[kPlotSegment] += static_cast<int32_t>(step);
    const int64_t region = (int64_t{ctx->segment_size[kPlotSegment]} -
                            int64_t{kInstanceRecordBytes} * ctx->instance_count) / 8;
    // The old store's blocks fit its old region, so they fit the larger one.
    display_store_relocate(store, mv_display_store(ctx), static_cast<int32_t>(region));
    return true;
}

bool mv_grow_plot_scratch(MVEngineContext* ctx, int64_t wanted) {
    int32_t free_total = 0;
    display_store_largest_free(mv_display_store(ctx), nullptr, nullptr, false, &free_total);
    // A sixteenth to spare and 64 KiB more, so that the next try rarely falls short again.
    const int64_t lacking = wanted + wanted / 16 + 2 - free_total;
    return mv_grow_plot_memory(ctx, 8 * (lacking > 0 ? lacking : 0) + 65536);
}

}  // namespace mervato
