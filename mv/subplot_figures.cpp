// Figures in subplots. Stand-in until the figure handlers are looked up: the subplots only
// record the figure, and no figure has a name.
#include "mv/subplot_figures.h"

#include "mv/host_entries.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"

namespace mervato {

int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int32_t n = record->rows * record->columns;
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        const bool target = row >= 0 && column >= 0 ? k == row * record->columns + column
                            : n == 1               ? k == 0
                                                   : ((record->selection_mask >> k) & 1u) != 0;
        if (target) record->subplots[k].figure_record = figure;
    }
    return 0;
}

int mv_show_figure(MVEngineContext** holder, int32_t instance, int32_t figure) {
    if (int e = subplot_assign_figure(*holder, instance, -1, -1, figure, true)) return e;
    return mv_redraw(holder, instance);
}

int32_t subplot_figure_index(MVEngineContext* ctx, int32_t instance, int32_t row,
                             int32_t column) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return -2;
    const int32_t k = row < 0 || column < 0 ? current_subplot(ctx, instance)
                                            : row * record->columns + column;
    if (k < 0 || k >= record->rows * record->columns || k >= kInstanceSubplots) return -1;
    return record->subplots[k].figure_record;
}

const char* subplot_figure_name(MVEngineContext*, int32_t, int32_t, int32_t) {
    return nullptr;
}

int figure_find_handlers(MVEngineContext*, int32_t, int32_t, int32_t, int32_t*, int32_t*,
                         int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, bool*, int32_t*,
                         int32_t*, int32_t*, int32_t*, bool*) {
    return 0;
}
bool figure_has_mouse_handlers(MVEngineContext*, int32_t, int32_t) { return false; }
void instance_clear_figures(MVEngineContext*, int32_t) {}
void instance_raise_selected_subplots(MVEngineContext*, int32_t, int32_t*) {}
void instance_delete_selected_subplots(MVEngineContext*, int32_t) {}

}  // namespace mervato
