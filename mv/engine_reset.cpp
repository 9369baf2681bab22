// The reset of the application state: what an engine holds before any file is loaded.
#include <cstring>

#include "compiler/compiler.h"
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/name_table.h"
#include "mv/standard_variables.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

void reset_run_state(MVEngineContext* ctx) {
    ctx->handler_running = 0;
    ctx->open_list_instance = -1;
    ctx->open_list_start = 0;
    ctx->open_list_capacity = 0;
    ctx->open_list_length = 0;
    ctx->current_subplot = -1;
    ctx->dragged_subplot = -1;
    clear_figure_event(&ctx->event);
    std::memset(&ctx->interaction, 0, sizeof ctx->interaction);
    ctx->interaction.handler_subplot = -1;
}

}  // namespace

int mv_reset_state(MVEngineContext* ctx, bool reset_functions) {
    auto* names = mv_name_table(ctx);
    const int named = name_table_init(names, ctx->segment_size[kNameSegment]);
    VariableHistory* history = nullptr;
    if (int e = history_init(&history, mv_segment(ctx, kHistorySegment),
                             ctx->segment_size[kHistorySegment])) {
        return named != 0 ? named : e;
    }
    if (named != 0) return named;
    if (int e = name_table_add_standard_variables(names)) return e;

    // The room of the records that exist now; the records given up below keep theirs until the
    // arena is split again.
    const int32_t store_bytes =
        ctx->segment_size[kPlotSegment] - kInstanceRecordBytes * ctx->instance_count;
    display_store_init(mv_display_store(ctx), store_bytes / 8);
    ctx->instance_count = 1;
    ctx->next_instance_id = 1;
    ctx->current_instance = 0;
    instance_reset_layout(ctx, 0, true);
    ctx->record_words = 0;
    embedded_files_reset(ctx);
    if (reset_functions) reset_function_table(mv_language(ctx));
    reset_run_state(ctx);
    return 0;
}

}  // namespace mervato
