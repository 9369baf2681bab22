// Instance records: creation, lookup, deletion and layout reset, the styles of a new instance and
// the setters the host calls. Creation zeroes the record before it writes the creation values,
// so equal states give equal images.
#include "mv/instances.h"

#include <cstring>

#include "mv/display_store.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// Keeps the instance records in a block that grows downward from the end of the plot segment, with
// the display store holding the space below it. Adding a record therefore shrinks the store first,
// and deleting one closes the gap before the store grows again. Callers name instances by id, and
// mv_find_instance turns the id into a record by scanning the first instance_count places. A
// record can change its place, so keep the id rather than the pointer across a deletion.
MVInstance* record_at(MVEngineContext* ctx, int32_t index) {
    return reinterpret_cast<MVInstance*>(instance_record(ctx, index));
}

// The doubles of segment 1 that `records` instance records leave to the display store.
int32_t store_region(const MVEngineContext* ctx, int32_t records) {
    // With a segment of 1000000 bytes and two records of 24160 bytes, (1000000 - 48320) / 8 =
    // 118960 doubles remain.
    return (ctx->segment_size[kPlotSegment] - kInstanceRecordBytes * records) / 8;
}

// Clearing comes first because the fields not named below rely on being zero, unused bytes
// included. The -1 and kNoLanguageSection entries mark "none" where zero would be a real value.
void write_creation_values(MVEngineContext* ctx, MVInstance* r, int32_t id) {
    std::memset(r, 0, sizeof *r);
    r->id = id;
    r->restricted = ctx->default_restricted;
    r->idle_enabled = 1;
    r->last_idle_start = -1;
    instance_init_styles(r);
    r->subplot_capacity = kInstanceSubplots;
    r->text_edit[0] = -1;
    r->menu_cache_stale = 1;
    r->language_section = kNoLanguageSection;
}

}  // namespace

// Record 0 ends exactly at the segment's end, hence index + 1. In a segment of 100000 bytes record
// 0 starts at 75840 and record 1 at 51680. The index may equal instance_count, which gives the
// place for the next record.
char* instance_record(MVEngineContext* ctx, int32_t index) {
    return mv_segment(ctx, kPlotSegment) + ctx->segment_size[kPlotSegment] -
           static_cast<ptrdiff_t>(index + 1) * kInstanceRecordBytes;
}

MVInstance* mv_find_instance(MVEngineContext* ctx, int32_t id) {
    for (int32_t i = 0; i < ctx->instance_count; ++i) {
        MVInstance* r = record_at(ctx, i);
        if (r->id == id) return r;
    }
    return nullptr;
}

void instance_init_styles(MVInstance* instance) {
    PlotStyle* s = instance->styles;
    // The size is taken from the array member; sizeof s would give the size of a pointer.
    std::memset(s, 0, sizeof instance->styles);
    s[0].line_kind = '_';
    s[0].flags = kStyleAutoColours;
    s[0].line_colour = kColourBlack;
    s[1].flags = kStyleFilled;
    s[1].fill_colour = kColourWhite;
    s[3].line_kind = '_';
    s[3].line_colour = 0xFFCCCCCCu;
    // The copies depend on this order: s[3] must be finished before s[2] takes it, and s[4] must
    // have its reserved value before s[5] and s[6] inherit it.
    s[2] = s[3];
    s[4] = s[0];
    s[4].reserved = 0x03;
    s[5] = s[4];
    s[5].line_colour = 0xFF0000FFu;
    s[6] = s[4];
    s[6].flags = kStyleAutoColours | kStyleFilled;
    s[6].fill_colour = kColourWhite;
}

int instance_new(MVEngineContext* ctx, int32_t* out) {
    VariableHistory* history = mv_history(ctx);
    if (out == nullptr) {
        display_store_free(mv_display_store(ctx), 0);
        history_remove_set(history, 0);
    }
    // The store gives up the space before the record is written there, since the new record lands
    // directly below the last one. If it cannot, no history set has been added yet.
    if (int e =
            display_store_resize(mv_display_store(ctx), store_region(ctx, ctx->instance_count + 1)))
        return e;
    const int32_t id = out != nullptr ? ctx->next_instance_id : 0;
    if (int e = history_add_set(history, id)) return e;
    // The loop relies on the ids from pl to help being consecutive. If one variable fails,
    // removing the set also takes away those already added.
    for (int32_t v = static_cast<int32_t>(StandardVariableId::pl);
         v <= static_cast<int32_t>(StandardVariableId::help); ++v) {
        if (int e = history_add_variable(history, id, v, false)) {
            history_remove_set(history, id);
            return e;
        }
    }
    MVInstance* r = record_at(ctx, 0);
    if (out != nullptr) {
        // The old count is the index of the first free place, so the record is located before the
        // count goes up.
        r = record_at(ctx, ctx->instance_count);
        *out = id;
        ctx->next_instance_id += 1;
        ctx->instance_count += 1;
    }
    write_creation_values(ctx, r, id);
    // The reset finds the record by its id, so the id must be written and the record counted
    // before this call.
    instance_reset_layout(ctx, id, true);
    return 0;
}

void instance_create_first(MVEngineContext* ctx) {
    MVInstance* r = record_at(ctx, 0);
    write_creation_values(ctx, r, 0);
    // Set after write_creation_values, which would clear it, and the count is raised before the
    // reset so that the lookup finds record 0.
    r->figure_window = 1;
    ctx->instance_count = 1;
    instance_reset_layout(ctx, 0, true);
}

void instance_delete(MVEngineContext* ctx, int32_t id) {
    history_remove_set(mv_history(ctx), id);
    display_store_free(mv_display_store(ctx), id);
    // Instance 0 loses its history set and display list but keeps its record, so record 0 stays in
    // place.
    if (id == 0) return;
    // Record i moves to place i - deleted; moving in storage order, each place it takes was
    // deleted or already moved on.
    int32_t deleted = 0;
    // With ids 0, 5 and 7, deleting 5 makes deleted 1 at i = 1, and id 7 then moves from place 2
    // to place 1.
    for (int32_t i = 0; i < ctx->instance_count; ++i) {
        if (record_at(ctx, i)->id == id) {
            ++deleted;
        } else if (deleted > 0) {
            std::memmove(record_at(ctx, i - deleted), record_at(ctx, i), kInstanceRecordBytes);
        }
    }
    if (deleted == 0) return;
    ctx->instance_count -= deleted;
    display_store_resize(mv_display_store(ctx), store_region(ctx, ctx->instance_count));
}

// Without view the current view rectangle is kept, so the layout can be reset inside the same
// area. The fields set here directly belong to subplot 0; rows and columns of 1 make it the whole
// layout.
void instance_reset_layout(MVEngineContext* ctx, int32_t id, bool view) {
    MVInstance* r = mv_find_instance(ctx, id);
    if (r == nullptr) return;
    r->rows = 1;
    r->columns = 1;
    r->free_layout = 0;
    if (view) {
        const double rect[4] = {0, 1, 0, 1};
        std::memcpy(r->view_rect, rect, sizeof rect);
    }
    r->interaction_word = -1;
    r->text_focus = -1;
    Subplot* s = &r->subplots[0];
    s->figure_record = -1;
    for (int32_t& h : s->handler_records) h = -1;
    ctx->command_line_subplot = 0;
    scale_init_3d(s);
    subplot_assign_figure(ctx, id, 0, 0, kEmptyFigure, true);
}

// Each record keeps its distance from the end of the area, so its index still finds it once the
// segment ends at new_end.
void instance_move_records(char* old_end, char* new_end, int32_t count) {
    // Record i ends i records before the area's end. Moving upward, the first record lies
    // highest, so moving it first never overwrites a record not yet moved.
    for (int32_t i = 0; i < count; ++i) {
        const ptrdiff_t back = static_cast<ptrdiff_t>(i + 1) * kInstanceRecordBytes;
        std::memmove(new_end - back, old_end - back, kInstanceRecordBytes);
    }
}

int32_t instance_by_file_name(MVEngineContext* ctx, const char* name, int32_t length) {
    if (length <= 0) return -1;
    for (int32_t i = 0; i < ctx->instance_count; ++i) {
        const int32_t id = record_at(ctx, i)->id;
        const char* stored = nullptr;
        int32_t stored_length = 0;
        instance_file_name(ctx, id, &stored, &stored_length);
        // The length test guards the memcmp, and stored[length] below is read just when the stored
        // name is longer. "plot" matches "plot" and "plot.x" but not "plot2.x"; upper and lower
        // case differ.
        if (stored_length < length || std::memcmp(stored, name, length) != 0) continue;
        if (stored_length == length || stored[length] == '.') return id;
    }
    return -1;
}

void instance_set_view(MVEngineContext* ctx, int32_t id, int32_t view) {
    if (MVInstance* r = mv_find_instance(ctx, id)) r->host_view = view;
}

int32_t mv_current_instance_view(MVEngineContext* ctx, int32_t* view) {
    const MVInstance* r = mv_find_instance(ctx, ctx->current_instance);
    *view = r != nullptr ? r->host_view : 0;
    return r != nullptr ? r->id : -1;
}

void instance_set_restricted(MVEngineContext* ctx, int32_t id, bool restricted) {
    if (MVInstance* r = mv_find_instance(ctx, id)) r->restricted = restricted ? 1 : 0;
}

bool instance_get_restricted(MVEngineContext* ctx, int32_t id) {
    const MVInstance* r = mv_find_instance(ctx, id);
    return r != nullptr && r->restricted != 0;
}

double instance_next_idle_time(MVEngineContext* ctx, int32_t id) {
    const MVInstance* r = mv_find_instance(ctx, id);
    return r != nullptr ? r->next_idle_time : -1;
}

}  // namespace mervato
