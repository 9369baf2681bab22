// The function-table row that a call of a named row from running code finds, with the searches
// kept per thread so that a call site's search is made once while the function generation
// holds. Inline, for the calls from scalar runs and the call instruction's short road. Not part
// of the folder's interface.
#pragma once

#include <cstdint>

#include "engine/call_paths.h"
#include "engine/engine.h"
#include "engine/plain_calls.h"

namespace mervato {

// A search by name kept for a call of a function-table row: the context and the row the call
// names, the library it was called from, and the row found (with its class), while the
// function generation is the one it was made under. Each thread keeps its own few.
struct KeptSearch {
    const EngineContext* ctx;
    uint64_t generation;
    int32_t named_row;
    int32_t library;
    int32_t found_row;
    SymbolId class_id;
};
inline constexpr int kKeptSearches = 16;
inline thread_local KeptSearch t_kept_searches[kKeptSearches];

/// The search that resolve_call_row makes when it has none kept, kept when it finds a row.
int32_t search_call_row(EngineContext* ctx, int32_t row, int32_t library, SymbolId* class_id,
                        uint64_t generation, KeptSearch& kept);

/// The row that a search by name from the library finds for the name of the row the call
/// names, made again only when the function generation has moved since it was kept. -1 when the
/// row names no function or the search finds none; those are not kept, the general road answers
/// them with its messages.
[[gnu::always_inline]] inline int32_t resolve_call_row(EngineContext* ctx, int32_t row,
                                                       int32_t library, SymbolId* class_id) {
    const uint64_t generation = function_generation();
    KeptSearch& kept = t_kept_searches[static_cast<uint32_t>(row) % kKeptSearches];
    if (kept.ctx == ctx && kept.generation == generation && kept.named_row == row &&
        kept.library == library) [[likely]] {
        *class_id = kept.class_id;
        return kept.found_row;
    }
    return search_call_row(ctx, row, library, class_id, generation, kept);
}

/// The library of the code that calls: the innermost frame's, 0 outside every frame.
[[gnu::always_inline]] inline int32_t calling_library(EngineContext* ctx) {
    const int32_t caller = ctx->innermost_frame;
    return caller >= 0 ? frame_at(ctx, caller)->library : 0;
}

/// The row that a call of the named row from code of the library finds; -1 for a row outside
/// the table or a name that finds none.
[[gnu::always_inline]] inline int32_t row_called_from(EngineContext* ctx, int32_t row,
                                                      int32_t library, SymbolId* class_id) {
    if (row < 0 || row >= ctx->function_count) return -1;
    return resolve_call_row(ctx, row, library, class_id);
}

/// row_called_from the library of the code that calls.
[[gnu::always_inline]] inline int32_t row_called(EngineContext* ctx, int32_t row,
                                                 SymbolId* class_id) {
    return row_called_from(ctx, row, calling_library(ctx), class_id);
}

/// Opcode 331's short road alone, for one result and nargin real double scalars that were never
/// stacked (values[k] with extras[k]): a compiled function of the table entered plainly with
/// them from the code position saved (*status its answer), or false, having changed nothing,
/// where the call takes a longer road: also where the heap has no block for an argument, so
/// that the call, its arguments stacked, asks for the block's re-split and runs again.
[[gnu::always_inline]] inline bool call_row_scalars(EngineContext* ctx, int32_t row,
                                                    CodePosition saved, const double* values,
                                                    const int32_t* extras, int32_t nargin,
                                                    int* status) {
    SymbolId class_id = 0;
    const int32_t found = row_called(ctx, row, &class_id);
    return found >= 0 && plain::enter_row<true, true, plain::NoRoom::decline>(
                             ctx, found, class_id, saved, nargin, 1, {values, extras}, status);
}

// The callee of a call from scalar runs as one pass of them first finds it, taken again by the
// pass's later calls of the row from the same library with as many arguments: nothing in a pass
// changes the function table or the CodeArea. (Trivial members: a pass marks its own unused,
// row -1, before it keeps any.)
struct PassCallee {
    int32_t row;  // the row the call names; -1: none kept
    int32_t library;
    int32_t nargin;
    plain::RowImage found;
};
inline constexpr int kPassCallees = 8;

/// call_row_scalars with the callee taken from callees[row % kPassCallees] (a pass's own, kept
/// for its whole length), or kept there when the entry takes it.
[[gnu::always_inline]] inline bool call_row_scalars_in_pass(EngineContext* ctx, PassCallee* callees,
                                                            int32_t row, CodePosition saved,
                                                            const double* values,
                                                            const int32_t* extras, int32_t nargin,
                                                            int* status) {
    const int32_t library = calling_library(ctx);
    PassCallee& kept = callees[static_cast<uint32_t>(row) % kPassCallees];
    if (kept.row != row || kept.library != library || kept.nargin != nargin) [[unlikely]] {
        SymbolId class_id = 0;
        const int32_t found = row_called_from(ctx, row, library, &class_id);
        plain::RowImage image;
        if (found < 0 || !plain::plain_row_image(ctx, found, class_id, nargin, 1, &image))
            return false;
        kept = {row, library, nargin, image};
    }
    return plain::enter_row_image<true, true, plain::NoRoom::decline>(
        ctx, kept.found, saved, nargin, 1, {values, extras}, status);
}

}  // namespace mervato
