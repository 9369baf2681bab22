// Figures in subplots. A figure's handlers are the records after its figure record up to the
// next one; a subplot remembers the offsets of its figure's unfiltered handlers so that drawing
// and mouse handling need no search. Moving subplots moves their records, never the springs,
// which belong to the slots.
#include "mv/subplot_figures.h"

#include <cstring>

#include "compiler/name_resolution.h"
#include "engine/errors.h"
#include "engine/function_rows.h"
#include "engine/value_stack.h"
#include "mv/display_store.h"
#include "mv/host_entries.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/standard_variables.h"
#include "mv/subplot_layout.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

int32_t subplots_in_use(const MVInstance* r) {
    const int32_t n = r->rows * r->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : n;
}

bool selected(const MVInstance* r, int32_t k) {
    return ((r->selection_mask >> k) & 1u) != 0;
}

// The word index of the figure record f of the instance's file, or -1 when f names none.
int32_t figure_record_index(MVEngineContext* ctx, int32_t instance, int32_t f) {
    int32_t header = 0;
    if (f < 0 || mv_first_record(ctx, instance, &header) != 0) return -1;
    const int32_t i = header + f;
    if (i + 2 > ctx->record_words || mv_record_words(ctx)[i] != kRecordFigure) return -1;
    return i;
}

// Calls visit(kind, word index) for each record of the figure, up to the next figure or file;
// stops at visit's first error and returns it.
template <typename Visit>
int walk_figure(MVEngineContext* ctx, int32_t figure_index, Visit visit) {
    for (const MVRecordRange::Record r :
         MVRecordRange::after(mv_record_words(ctx), ctx->record_words, figure_index)) {
        if (r.kind == kRecordFigure || r.kind == kRecordFileHeader) break;
        if (int e = visit(r.kind, r.index)) return e;
    }
    return 0;
}

// A handler payload that names a function needs it in the application's library.
int check_function(MVEngineContext* ctx, int32_t instance, HandlerPayload payload) {
    if (!payload.names_function()) return 0;
    const char* stored = nullptr;
    int32_t length = 0;
    if (int e = name_table_name(mv_name_table(ctx), payload.function(), &stored, &length))
        return e;
    char name[kMaxFunctionName + 1] = {};
    std::memcpy(name, stored, static_cast<size_t>(length < kMaxFunctionName ? length
                                                                             : kMaxFunctionName));
    int32_t n_in = 0, n_out = 0;
    return get_function_arg_counts(mv_language(ctx), name, nullptr,
                                   instance_library_id(ctx, instance), true, &n_in, &n_out,
                                   nullptr, nullptr);
}

void set_title(Subplot* s, const char* text) {
    subplot_set_title(s, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace

int figure_find_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure, int32_t object,
                         FigureHandlers* found) {
    for (int32_t& slot : found->slots) {
        slot = kNoHandler;
    }
    found->mouseover_filtered = false;
    found->fighandler_outputs = true;
    if (figure < 0) return 0;
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    const int32_t at = figure_record_index(ctx, instance, figure);
    if (at < 0) return mverr::undefElement;
    return walk_figure(ctx, at, [&](int32_t kind, int32_t i) {
        const int32_t* w = mv_record_words(ctx) + i;
        const int32_t offset = i - header;
        int32_t payload = 0;  // words from the record's head to the handler payload
        if (kind == kRecordDraw) {
            payload = 2;
            found->slots[kDrawSlot] = offset + payload;
        } else if (kind == kRecordMouseOut) {
            payload = 2;
            found->slots[kOutSlot] = offset + payload;
        } else if (kind >= kRecordMouseDown && kind <= kRecordDragOut) {
            // The first word filters by object id; negative accepts every object.
            if (w[2] >= 0 && w[2] != object) return 0;
            payload = 3;
            found->slots[kind - kRecordMouseDown + kDownSlot] = offset + payload;
            if (kind == kRecordMouseOver) found->mouseover_filtered = w[2] >= 0;
        } else if (kind == kRecordFigHandler) {
            payload = 2;
            for (int32_t& slot : found->slots) {
                slot = offset + payload;
            }
            found->fighandler_outputs = w[2 + 2] > 0;
        } else {
            return 0;
        }
        return check_function(ctx, instance, HandlerPayload(w + payload));
    });
}

int figure_find_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure, int32_t object,
                         int32_t* draw, int32_t* mousedown, int32_t* mousedrag,
                         int32_t* mousedragcont, int32_t* mouseup, int32_t* mousedoubleclick,
                         int32_t* mouseover, bool* mouseover_filtered, int32_t* mouseout,
                         int32_t* mousescroll, int32_t* dragin, int32_t* dragout,
                         bool* fighandler_outputs) {
    FigureHandlers found{};
    const int e = figure_find_handlers(ctx, instance, figure, object, &found);
    int32_t* const outputs[kSubplotHandlers] = {
        draw,      mousedown, mousedrag,   mousedragcont, mouseup, mousedoubleclick,
        mouseover, mouseout,  mousescroll, dragin,        dragout};
    for (int32_t k = 0; k < kSubplotHandlers; ++k) {
        if (outputs[k] != nullptr) *outputs[k] = found.slots[k];
    }
    if (mouseover_filtered != nullptr) *mouseover_filtered = found.mouseover_filtered;
    if (fighandler_outputs != nullptr) *fighandler_outputs = found.fighandler_outputs;
    return e;
}

bool figure_has_mouse_handlers(MVEngineContext* ctx, int32_t instance, int32_t figure) {
    const int32_t at = figure_record_index(ctx, instance, figure);
    if (at < 0) return false;
    bool found = false;
    walk_figure(ctx, at, [&](int32_t kind, int32_t) {
        found = found || (kind >= kRecordMouseDown && kind <= kRecordMouseDoubleClick) ||
                kind == kRecordMouseScroll;
        return 0;
    });
    return found;
}

int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool force) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    const bool single = row >= 0 && column >= 0;
    const int32_t n = subplots_in_use(r);
    for (int32_t k = 0; k < n; ++k) {
        const bool target = single                          ? k == row * r->columns + column
                            : r->rows == 1 && r->columns == 1 ? k == 0
                                                              : selected(r, k);
        Subplot* s = &r->subplots[k];
        if (!target || (s->figure_record == figure && !force)) continue;
        scale_init_2d(s, false);
        s->figure_record = figure;
        FigureHandlers found{};
        const int e = figure_find_handlers(ctx, instance, figure, -1, &found);
        std::memcpy(s->handler_records, found.slots, sizeof found.slots);
        // The title is the name of this subplot's own figure, so that every selected subplot
        // shows the name and not only a single current one.
        const char* name = subplot_figure_name(ctx, instance, k / r->columns, k % r->columns);
        set_title(s, figure == kEmptyFigure ? "" : figure == kUnknownFigure ? "???"
                                                 : name != nullptr          ? name
                                                                            : "");
        if (e != 0) return e;
        instance_layout_subplots(r);
        if (r->initialised != 0) {
            if (int p = push_empty(mv_language(ctx))) return p;
            if (int p = instance_set_subplot_param(ctx, instance, k)) return p;
        }
    }
    return 0;
}

void instance_clear_figures(MVEngineContext* ctx, int32_t instance) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    for (Subplot& s : r->subplots) {
        s.figure_record = kEmptyFigure;
        // Every handler, not only draw: an empty subplot must not answer mouse events.
        for (int32_t& h : s.handler_records) h = kNoHandler;
        scale_init_2d(&s, true);
    }
}

int mv_show_figure(MVEngineContext** holder, int32_t instance, int32_t figure) {
    MVEngineContext* ctx = *holder;
    clear_last_error(mv_language(ctx));
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    const bool free = r->free_layout != 0;
    if (figure < 0 && free) {
        history_push_level(mv_history(ctx), instance, UndoReason::layout);
        instance_delete_selected_subplots(ctx, instance);
        mv_redraw(holder, instance);
        return 0;
    }
    const int32_t n = subplots_in_use(r);
    int e = 0;
    if (free && r->selection_mask == 0 && n < kInstanceSubplots) {
        // A new subplot one layout unit below and right of subplot 0, selected alone.
        r->rows = n + 1;
        r->columns = 1;
        Subplot* s = &r->subplots[n];
        s->figure_record = kEmptyFigure;
        for (int32_t& h : s->handler_records) h = kNoHandler;
        scale_init_3d(s);
        double f[4];
        scale_get_frame(&r->subplots[0], &f[0], &f[1], &f[2], &f[3]);
        const double ux = ctx->driver != nullptr ? ctx->driver->spacing_x : 0;
        const double uy = ctx->driver != nullptr ? ctx->driver->spacing_y : 0;
        scale_set_frame(s, f[0] + ux, f[1] + ux, f[2] + uy, f[3] + uy);
        // Each axis stays proportional when every other subplot is, else fixed at the top left.
        for (int axis = 0; axis < 2; ++axis) {
            bool proportional = true;
            for (int32_t k = 0; k < n; ++k) {
                const double* p = r->springs[k] + 3 * axis;
                proportional = proportional && p[0] == 0.5 && p[1] == 0.5 && p[2] == 0.5;
            }
            const double fixed[3] = {1, 1, 0};
            for (int i = 0; i < 3; ++i) {
                r->springs[n][3 * axis + i] = proportional ? 0.5 : fixed[i];
            }
        }
        r->selection_mask = 1u << n;
    }
    e = subplot_assign_figure(ctx, instance, -1, -1, figure, true);
    if (e != 0) return e;
    history_push_level(mv_history(ctx), instance, UndoReason::layout);
    r = mv_find_instance(ctx, instance);
    if (r->rows == 1 && r->columns == 1 && subplot_figure_name(ctx, instance, 0, 0) == nullptr) {
        // Nothing to draw: an empty view, and the level still gets the layout it shows.
        display_store_free(mv_display_store(ctx), instance);
        instance_store_plot_state(ctx, instance);
    } else {
        mv_redraw(holder, instance);
    }
    return 0;
}

int32_t subplot_figure_index(MVEngineContext* ctx, int32_t instance, int32_t row,
                             int32_t column) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return -2;
    const int32_t k = row < 0 || column < 0 ? current_subplot(ctx, instance)
                                            : row * record->columns + column;
    if (k < 0 || k >= subplots_in_use(record)) return -1;
    return record->subplots[k].figure_record;
}

const char* subplot_figure_name(MVEngineContext* ctx, int32_t instance, int32_t row,
                                int32_t column) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return nullptr;
    const int32_t k = row < 0 || column < 0 ? current_subplot(ctx, instance)
                                            : row * r->columns + column;
    if (k < 0 || k >= subplots_in_use(r)) return nullptr;
    const Subplot* s = &r->subplots[k];
    if (s->handler_records[kDrawSlot] < 0) return nullptr;
    const int32_t at = figure_record_index(ctx, instance, s->figure_record);
    // The name is stored NUL-padded after its byte count.
    return at < 0 ? nullptr : reinterpret_cast<const char*>(mv_record_words(ctx) + at + 3);
}

void instance_raise_selected_subplots(MVEngineContext* ctx, int32_t instance, int32_t* tracked) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr || r->free_layout == 0) return;
    r->rows = subplots_in_use(r);
    r->columns = 1;
    // Each pass swaps the first selected subplot that lies before an unselected one; the
    // selected ones end last, in their order, and are drawn on top.
    for (bool moved = true; moved;) {
        moved = false;
        for (int32_t i = 0; i + 1 < r->rows; ++i) {
            if (!selected(r, i) || selected(r, i + 1)) continue;
            const Subplot held = r->subplots[i];
            r->subplots[i] = r->subplots[i + 1];
            r->subplots[i + 1] = held;
            r->selection_mask ^= (1u << i) | (1u << (i + 1));
            if (tracked != nullptr) {
                if (*tracked == i) {
                    *tracked = i + 1;
                } else if (*tracked == i + 1) {
                    *tracked = i;
                }
            }
            moved = true;
            break;
        }
    }
}

void instance_delete_selected_subplots(MVEngineContext* ctx, int32_t instance) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    const int32_t n = subplots_in_use(r);
    r->rows = n;
    r->columns = 1;
    r->free_layout = 1;
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (selected(r, k)) continue;
        if (kept != k) r->subplots[kept] = r->subplots[k];
        ++kept;
    }
    r->selection_mask = 0;
    if (kept == 0) {
        // One subplot always remains: the last one, emptied.
        if (n > 1) r->subplots[0] = r->subplots[n - 1];
        r->rows = 1;
        subplot_assign_figure(ctx, instance, 0, 0, kEmptyFigure, true);
        return;
    }
    r->rows = kept;
}

}  // namespace mervato
