// Figures in subplots. Stand-in until the figure handlers are looked up: the subplot only
// records the figure.
#include "mv/subplot_figures.h"

#include "mv/instances.h"
#include "mv/mv_errors.h"

namespace mervato {

int subplot_assign_figure(MVEngineContext* ctx, int32_t instance, int32_t row, int32_t column,
                          int32_t figure, bool) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int32_t k = row < 0 || column < 0 ? 0 : row * record->columns + column;
    if (k >= kInstanceSubplots) return 0;
    record->subplots[k].figure_record = figure;
    return 0;
}

}  // namespace mervato
