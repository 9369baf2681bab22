// Growth of the engine block: the host enlarges (and may move) the block, the arena is re-split
// so that the added room goes where the failed operation needs it, and the operation runs again.
#include <cstdio>
#include <cstring>

#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

int64_t segments_in_use(const MVEngineContext* ctx) {
    int64_t sum = ctx->record_words;
    for (int k = 0; k < kSegmentCount; ++k)
        sum += ctx->segment_size[k];
    return sum;
}

// After a segment took a growth of its own it can be larger than its share in the creation
// proportions; a later growth in those proportions would shrink it and so be refused for good.
// Such segments keep their size instead, and the others share the rest of the arena in their
// creation proportions (12, 12, 1, 1 and 6 of 32), each a multiple of 8 bytes, the history
// taking what rounding leaves. Without such a segment the proportions stand unchanged. False
// when the kept segments leave no room for the others.
bool keep_grown_segments(const int32_t old_sizes[kSegmentCount], int64_t t,
                         int32_t out[kSegmentCount]) {
    static constexpr int64_t kWeight[kSegmentCount] = {12, 12, 1, 1, 6};
    bool kept[kSegmentCount] = {};
    for (int round = 0; round < kSegmentCount; ++round) {
        bool changed = false;
        for (int k = 0; k < kSegmentCount; ++k) {
            if (!kept[k] && out[k] < old_sizes[k]) kept[k] = changed = true;
        }
        if (!changed) return true;
        int64_t rest = t, weight = 0;
        for (int k = 0; k < kSegmentCount; ++k) {
            if (kept[k]) {
                out[k] = old_sizes[k];
                rest -= old_sizes[k];
            } else {
                weight += kWeight[k];
            }
        }
        if (rest < 0 || weight == 0) return false;
        int64_t left = rest;
        int last = -1;
        for (int k = 0; k < kSegmentCount; ++k) {
            if (kept[k]) continue;
            out[k] = static_cast<int32_t>(rest * kWeight[k] / weight & ~int64_t{7});
            left -= out[k];
            last = k;
        }
        out[last] += static_cast<int32_t>(left);
    }
    return true;
}

// New segment sizes for an arena of t bytes and the code; false when one would shrink.
bool choose_sizes(const int32_t old_sizes[kSegmentCount], int64_t t, int code,
                  int32_t out[kSegmentCount]) {
    if (t <= 0 || t >= (int64_t{1} << 31)) return false;
    int growing = -1;
    if (code < mverr::exhaustedRsrc) growing = kLanguageSegment;
    if (code == mverr::plotOverflow) growing = kPlotSegment;
    if (code == mverr::notEnoughMemForMVFile) growing = kRecordSegment;
    if (code == mverr::varTooLargeForUndo) growing = kHistorySegment;
    if (growing >= 0) {
        int64_t rest = t;
        for (int k = 0; k < kSegmentCount; ++k) {
            out[k] = old_sizes[k];
            if (k != growing) rest -= old_sizes[k];
        }
        if (rest < 0) return false;
        out[growing] = static_cast<int32_t>(rest);
    } else {
        out[0] = out[1] = static_cast<int32_t>(t / 8 * 3);
        out[2] = out[3] = static_cast<int32_t>(t / 32);
        out[4] = static_cast<int32_t>(t - t / 8 * 6 - t / 32 * 2);
        if (!keep_grown_segments(old_sizes, t, out)) return false;
    }
    for (int k = 0; k < kSegmentCount; ++k) {
        if (out[k] < old_sizes[k]) return false;
    }
    return true;
}

// Moves every segment from the old sizes to the new ones (stored already), upward and last
// first so that no segment overwrites one not yet moved.
void move_segments(MVEngineContext* ctx, const int32_t old_sizes[kSegmentCount]) {
    char* base = reinterpret_cast<char*>(ctx) + kContextBytes;
    char* old_start[kSegmentCount];
    char* new_start[kSegmentCount];
    char* o = base;
    char* n = base;
    for (int k = 0; k < kSegmentCount; ++k) {
        old_start[k] = o;
        new_start[k] = n;
        o += old_sizes[k];
        n += ctx->segment_size[k];
    }
    const int32_t* size = ctx->segment_size;
    std::memmove(new_start[kHistorySegment], old_start[kHistorySegment],
                 static_cast<size_t>(old_sizes[kHistorySegment]));
    history_resize(reinterpret_cast<VariableHistory*>(new_start[kHistorySegment]),
                   size[kHistorySegment]);
    std::memmove(new_start[kNameSegment], old_start[kNameSegment],
                 static_cast<size_t>(old_sizes[kNameSegment]));
    name_table_resize(reinterpret_cast<MVNameTable*>(new_start[kNameSegment]),
                      size[kNameSegment]);
    std::memmove(new_start[kRecordSegment], old_start[kRecordSegment],
                 static_cast<size_t>(old_sizes[kRecordSegment]));
    instance_move_records(old_start[kPlotSegment] + old_sizes[kPlotSegment],
                          new_start[kPlotSegment] + size[kPlotSegment], ctx->instance_count);
    const int32_t store_bytes = size[kPlotSegment] - kInstanceRecordBytes * ctx->instance_count;
    auto* store = reinterpret_cast<DisplayStore*>(new_start[kPlotSegment]);
    const int32_t old_capacity = reinterpret_cast<DisplayStore*>(old_start[kPlotSegment])->capacity;
    display_store_move(reinterpret_cast<DisplayStore*>(old_start[kPlotSegment]), store,
                       store_bytes / 8);
    // An open list whose free run ends where the store ended takes the room added after it:
    // the handler retried after a plot overflow finds its list larger.
    const int32_t added = store->capacity - old_capacity;
    if (ctx->open_list_instance >= 0 && added > 0 && ctx->open_list_start >= 2 &&
        ctx->open_list_start + ctx->open_list_capacity == old_capacity) {
        ctx->open_list_capacity += added;
        display_store_area(store)[ctx->open_list_start - 2] = -(ctx->open_list_capacity + 2);
    }
}

// After the callback, on both paths: the call context and the language engine learn where the
// block now lies; the language engine takes its new size when it grew.
void reattach(MVEngineContext* ctx, size_t language_size, int reason) {
    ctx->call.context = ctx;
    EngineContext* lang = mv_language(ctx);
    make_context_absolute(lang, language_size, reason);
    set_host_object(lang, &ctx->call);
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

void mv_format_memory_size(size_t bytes, char* out, int capacity) {
    if (bytes >= (size_t{1} << 20)) {
        std::snprintf(out, static_cast<size_t>(capacity), "MV memory expanded to %.1f MB",
                      static_cast<double>(bytes) / 1048576.0);
    } else {
        std::snprintf(out, static_cast<size_t>(capacity), "MV memory expanded to %zu KB",
                      bytes / 1024);
    }
}

bool mv_grow(MVEngineContext** holder, int code) {
    MVEngineContext* ctx = *holder;
    if (ctx->grow_callback == nullptr) return false;
    const int64_t current = segments_in_use(ctx);
    int32_t old_sizes[kSegmentCount];
    std::memcpy(old_sizes, ctx->segment_size, sizeof old_sizes);

    make_context_relative(mv_language(ctx));
    void* block = ctx;
    size_t size = static_cast<size_t>(current);
    const bool grown = ctx->grow_callback(&block, &size, ctx->grow_user);
    ctx = static_cast<MVEngineContext*>(block);
    *holder = ctx;

    int32_t sizes[kSegmentCount];
    const bool ok = grown && static_cast<int64_t>(size) > current &&
                    size > kContextBytes + 8 &&
                    choose_sizes(old_sizes,
                                 static_cast<int64_t>((size - kContextBytes - 8) & ~size_t{2047}),
                                 code, sizes);
    if (!ok) {
        reattach(ctx, 0, 0);
        return false;
    }
    std::memcpy(ctx->segment_size, sizes, sizeof sizes);
    move_segments(ctx, old_sizes);
    const bool language_grew = sizes[kLanguageSegment] > old_sizes[kLanguageSegment];
    reattach(ctx, language_grew ? static_cast<size_t>(sizes[kLanguageSegment]) : 0, code);

    char text[64];
    mv_format_memory_size(size, text, sizeof text);
    EngineContext* lang = mv_language(ctx);
    stream_write(lang, 2, text, static_cast<int>(std::strlen(text)));
    stream_write_newline(lang, 2);
    return true;
}

}  // namespace mervato
