// Subplot layout. Stand-in until the layout is built: the grid only records its size, the plot
// state is not stored, and the bounding box follows the frames as they are.
#include "mv/subplot_layout.h"

#include "mv/host_entries.h"
#include "mv/instances.h"

namespace mervato {

void instance_set_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t rows,
                               int32_t columns) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    record->rows = rows;
    record->columns = columns;
}

int mv_set_subplot_grid(MVEngineContext** holder, int32_t instance, int32_t rows,
                        int32_t columns) {
    instance_set_subplot_grid(*holder, instance, rows, columns);
    return mv_redraw(holder, instance);
}

void instance_store_plot_state(MVEngineContext*, int32_t) {}

void instance_layout_subplots(MVInstance*) {}
void mv_resize(MVEngineContext**, int32_t, double, double, double, double) {}
void instance_set_reference_size(MVEngineContext*, int32_t, double, double) {}
bool instance_get_reference_size(MVEngineContext*, int32_t, double*, double*) { return false; }
void instance_set_all_margins(MVEngineContext*, int32_t, double, double, double, double) {}
void instance_invalidate_frames(MVEngineContext*, int32_t) {}
void instance_free_layout(MVEngineContext*, int32_t, bool) {}
bool instance_layout_state(MVEngineContext*, int32_t, bool*, bool*) { return false; }
void instance_subplot_grid(MVEngineContext*, int32_t, int32_t*, int32_t*) {}

void instance_free_layout_bounds(MVEngineContext* ctx, int32_t instance, double* left,
                                 double* right, double* top, double* bottom) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    double box[4];
    scale_get_frame(&record->subplots[0], &box[0], &box[1], &box[2], &box[3]);
    const bool x_rising = box[0] < box[1];
    const bool y_rising = box[2] < box[3];
    const int32_t n = record->rows * record->columns;
    for (int32_t k = 1; k < n && k < kInstanceSubplots; ++k) {
        double f[4];
        scale_get_frame(&record->subplots[k], &f[0], &f[1], &f[2], &f[3]);
        for (int side = 0; side < 4; ++side) {
            const bool rising = side < 2 ? x_rising : y_rising;
            const bool low = (side % 2 == 0) == rising;  // the edge that takes the minimum
            box[side] = low ? (f[side] < box[side] ? f[side] : box[side])
                            : (f[side] > box[side] ? f[side] : box[side]);
        }
    }
    *left = box[0];
    *right = box[1];
    *top = box[2];
    *bottom = box[3];
}

}  // namespace mervato
