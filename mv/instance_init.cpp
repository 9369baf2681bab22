// Initialisation and closing of an instance: its init handlers after a fresh layout, the first
// figure and the userinterface options, then its data; its terminate handlers before it goes.
// Every handler call may grow the block, so the context and the record are read again after it.
#include "mv/data_files.h"
#include "mv/display_store.h"
#include "mv/handler_dispatch.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/subplot_figures.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// Calls every visible handler record of the kind in record order until one fails; the end of
// the records is success.
int run_handlers(MVEngineContext** holder, int32_t instance, int32_t kind, const char* name) {
    for (int32_t i = -1;;) {
        int32_t header = 0;
        if (int e = mv_first_record(*holder, instance, &header)) return e;
        const int e = mv_next_record(*holder, instance, &i, kind);
        if (e == mverr::undefElement) return 0;
        if (e != 0) return e;
        if (int c = mv_call_handler(
                holder,
                {.instance = instance, .offset = i + 2 - header, .kind = kind, .name = name})) {
            return c;
        }
    }
}

// The word offset from the file header of the first visible record of the kind, or -1.
int32_t first_visible(MVEngineContext* ctx, int32_t instance, int32_t kind, int32_t header) {
    int32_t i = -1;
    return mv_next_record(ctx, instance, &i, kind) == 0 ? i - header : -1;
}

}  // namespace

int instance_terminate(MVEngineContext** holder, int32_t instance, MVInstance* record) {
    if (record->initialised == 0) return 0;
    int32_t header = 0;
    if (int e = mv_first_record(*holder, instance, &header)) return e;
    record->initialised = 0;
    record->idle_state = kIdleOff;
    return run_handlers(holder, instance, kRecordTerminate, "terminate");
}

int mv_init_instance(MVEngineContext** holder, int32_t instance) {
    MVInstance* record = mv_find_instance(*holder, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    if (instance_is_script(*holder, instance)) {
        record->builtin_read_level = 0;
        record->first_run = 1;
        instance_reset_layout(*holder, instance, false);
        return 0;
    }
    record->builtin_read_level = 1;
    int32_t header = 0;
    if (int e = mv_first_record(*holder, instance, &header)) return e;
    record->idle_state = kIdleStarting;
    record->next_idle_time = -1;
    record->last_idle_start = -1;
    if (record->initialised != 0) {
        instance_terminate(holder, instance, record);
        record = mv_find_instance(*holder, instance);
        if (record == nullptr) return mverr::nonexistentInstance;
    }

    MVEngineContext* ctx = *holder;
    record->selection_mask = 0;
    history_reset_levels(mv_history(ctx), instance);
    instance_reset_layout(ctx, instance, false);
    if (mv_first_record(ctx, instance, &header) != 0) return mverr::nonexistentInstance;
    const int32_t figure = first_visible(ctx, instance, kRecordFigure, header);
    if (figure >= 0) subplot_assign_figure(ctx, instance, -1, -1, figure, true);
    const int32_t options = first_visible(ctx, instance, kRecordUserInterface, header);
    if (options >= 0) record->option_flags = mv_record_words(ctx)[header + options + 2];

    int result = run_handlers(holder, instance, kRecordInit, "init");
    ctx = *holder;
    display_store_free(mv_display_store(ctx), instance);
    if (result == 0 && mv_first_record(ctx, instance, &header) == 0) {
        const int32_t data = first_visible(ctx, instance, kRecordData, header);
        if (data >= 0) {
            const int32_t* w = mv_record_words(ctx) + header + data;
            result = mv_apply_data(holder, instance, reinterpret_cast<const char*>(w + 3), w[2]);
            ctx = *holder;
        }
    }
    record = mv_find_instance(ctx, instance);
    if (record == nullptr) return result != 0 ? result : mverr::nonexistentInstance;
    if (result == 0) {
        record->initialised = 1;
        record->idle_state = instance_has_idle_handler(ctx, instance) ? kIdleOn : kIdleOff;
    } else {
        record->idle_state = kIdleOff;
    }
    record->idle_mode = 0;
    return result;
}

int mv_close_instance(MVEngineContext** holder, int32_t instance) {
    MVInstance* record = mv_find_instance(*holder, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int result = instance_terminate(holder, instance, record);
    instance_remove_file(*holder, instance);
    instance_delete(*holder, instance);
    return result;
}

}  // namespace mervato
