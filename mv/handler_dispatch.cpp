// Handler dispatch. A top-level call turns away a second handler, runs the make step and times
// the handler for the busy indicator; the call finds the payload, the names, the history and the
// language engine, pushes the inputs, sets up the call, runs it in slices between which the host
// may break it off, reports what failed and stores the outputs. A handler runs once: an area
// that cannot grow ends it with its error, which is reported like any other (the "retry on
// growth" flag that callers pass asks for nothing more).
#include "mv/handler_dispatch.h"

#include <cstring>

#include "compiler/name_resolution.h"
#include "engine/call_frames.h"
#include "engine/checks.h"
#include "engine/errors.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/unwind.h"
#include "engine/value_stack.h"
#include "mv/display_list.h"
#include "mv/instances.h"
#include "mv/make_watch.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/standard_variables.h"
#include "mv/variable_history.h"
#include "mv/xdata.h"
#include "vm/vm.h"

namespace mervato {

namespace {

using V = StandardVariableId;

constexpr int32_t kBusyTimerSlot = 1;
// A handler that has run this long shows the busy indicator: long enough that quick ones never
// flicker it, short enough that the user sees at once that the window is at work.
constexpr double kBusyDelay = 0.3;
constexpr double kBusyRefresh = 0.1;

constexpr int32_t id_of(V v) {
    return static_cast<int32_t>(v);
}

bool busy_timed(const MVEngineContext* ctx) {
    return ctx->busy_callback != nullptr && ctx->clock != nullptr;
}

double busy_clock(MVEngineContext* ctx, bool restart) {
    return ctx->clock(ctx->timer_slots + kBusyTimerSlot * static_cast<ptrdiff_t>(ctx->timer_stride),
                      0, restart ? 1 : 0);
}

// Switches the busy indicator off when the running handler switched it on.
void busy_off(MVEngineContext* ctx) {
    if (busy_timed(ctx) && ctx->next_busy_time > kBusyDelay)
        ctx->busy_callback(0, 0, ctx->busy_user);
}

int write_line(EngineContext* lang, const char* text) {
    if (int e = stream_write(lang, 2, text, static_cast<int>(std::strlen(text)))) return e;
    return stream_write_newline(lang, 2);
}

// The key of a keydown call: the arrow keys by name, else one character (none for key 0).
int push_key(EngineContext* lang, int32_t key) {
    static constexpr const char* kArrows[] = {"up", "down", "left", "right"};
    const auto code = static_cast<uint16_t>(key);
    if (code >= kKeyUp && code <= kKeyRight) {
        const char* name = kArrows[code - kKeyUp];
        return push_string(lang, static_cast<int>(std::strlen(name)), name);
    }
    return push_wstring(lang, code == 0 ? 0 : 1, &code);
}

// Pushes the input of one id, [] for event values the call does not hand over.
int push_input(MVEngineContext* ctx, const MVHandlerCall& c, int32_t id) {
    EngineContext* lang = mv_language(ctx);
    const bool handed = c.event_inputs || id < 2 || id > id_of(V::param) ||
                        (id == id_of(V::param) && c.subplot >= 0);
    if (!handed) return push_empty(lang);
    ctx->event.subplot = c.subplot;
    const int32_t level = c.from_previous_level ? 1 : 0;
    if (id >= id_of(V::z) && id <= id_of(V::param) && !(id >= id_of(V::theta) &&
                                                        id <= id_of(V::rho1)) &&
        id != id_of(V::event)) {
        return push_event_value(ctx, c.instance, id, level);
    }
    switch (id) {
        case id_of(V::key):
            return push_key(lang, c.key);
        case id_of(V::fd):
            return push_real(lang, c.fd);
        case id_of(V::path):
            return push_string(lang, 14, "notimplemented");
        case id_of(V::width):
        case id_of(V::height):
            return push_event_value(ctx, c.instance, id, level);
        case id_of(V::xdata):
        case id_of(V::xdatatype):
            return push_xdata_value(ctx, id, c.data, c.capacity);
        default:
            return push_handler_variable(ctx, c.instance, level, id);
    }
}

// Pushes every input in list order; on failure nothing of them stays on the stack.
int push_inputs(MVEngineContext* ctx, const MVHandlerCall& c, const int32_t* ids, int32_t count) {
    EngineContext* lang = mv_language(ctx);
    for (int32_t i = 0; i < count; ++i) {
        int e = push_input(ctx, c, ids[i]);
        if (e == mverr::nonexistentUndoSet) {
            e = push_empty(lang);
            if (e != 0) report_error(lang, e, false);
        }
        if (e != 0) {
            drop_below(lang, 0, i);
            return e;
        }
    }
    return 0;
}

// Sets up the call by the function word; err::suspended when it is ready to run.
int set_up(MVEngineContext* ctx, const MVHandlerCall& c, HandlerPayload payload, int32_t library) {
    EngineContext* lang = mv_language(ctx);
    const int32_t word = payload.function();
    const int32_t n_out = payload.n_out();
    int e = 0;
    if (word == HandlerPayload::kCompiledExpression) {
        e = push_packed(lang, payload.code());
        if (e == 0) e = call_callable_value(lang, false, library, 1, n_out, true);
        MVInstance* record = mv_find_instance(ctx, c.instance);
        if (record != nullptr) record->generic_read_level = c.from_previous_level ? 1 : 0;
    } else {
        const char* stored = nullptr;
        int32_t length = 0;
        e = name_table_name(mv_name_table(ctx), word, &stored, &length);
        if (e != 0) {
            drop_below(lang, 0, payload.n_in());
            return e;
        }
        char name[kMaxFunctionName + 1] = {};
        std::memcpy(name, stored, static_cast<size_t>(length < kMaxFunctionName ? length
                                                                                 : kMaxFunctionName));
        e = call_function_by_name(lang, name, library, payload.n_in(), n_out, false, false, true);
    }
    if (e != 0) return e;
    if (instance_get_restricted(ctx, c.instance)) set_frame_restricted(lang);
    return err::suspended;
}

// Runs the call in slices: between two the host may break it off, and once the handler has
// run long enough the busy indicator is switched on and refreshed.
int run(MVEngineContext* ctx) {
    EngineContext* lang = mv_language(ctx);
    int status = err::suspended;
    while (status == err::suspended) {
        status = vm_run(lang, 1);
        if (status != err::suspended) break;
        if (ctx->break_callback != nullptr && ctx->break_callback(ctx->break_user) != 0) break;
        if (busy_timed(ctx)) {
            const double elapsed = busy_clock(ctx, false);
            if (elapsed >= ctx->next_busy_time) {
                ctx->busy_callback(1, elapsed, ctx->busy_user);
                ctx->next_busy_time = elapsed + kBusyRefresh;
            }
        }
    }
    return status;
}

// Reports a run that did not end well and takes its frames down.
void report(MVEngineContext* ctx, const MVHandlerCall& c, int status) {
    EngineContext* lang = mv_language(ctx);
    if (status == err::suspended) {
        report_error(lang, status, false);
        set_last_error(lang, status, 0);
    } else if (status == err::debugging) {
        write_line(lang, "Cannot step in MV handlers.");
        write_line(lang, "Local variables:");
        dump_variables(lang, 2, false, false);
        unwind_frames(lang, 0);
    } else if (status != 0 && status != kMVCancelled && c.name != nullptr) {
        stream_write(lang, 2, "in ", 3);
        stream_write(lang, 2, c.name, static_cast<int>(std::strlen(c.name)));
        write_line(lang, " handler");
    }
    if (status != 0) unwind_frames(lang, -1);
    // A run broken off by the user stopped inside the handler's code: with its frames gone the
    // code position goes too, as after an uncaught error, so that the next run of pending work
    // does not resume the handler.
    if (status == err::suspended && lang->innermost_frame >= 0 &&
        is_base_frame(frame_at(lang, lang->innermost_frame))) {
        lang->code_kind = static_cast<int32_t>(CodeKind::none);
    }
}

// A standard output that sets the instance or the host: the status line, the cursor, the idle
// timing. The value on top is removed.
int store_standard(MVEngineContext* ctx, const MVHandlerCall& c, int32_t id) {
    EngineContext* lang = mv_language(ctx);
    MVInstance* record = mv_find_instance(ctx, c.instance);
    int e = 0;
    if (id == id_of(V::msg)) {
        char* bytes = nullptr;
        int length = 0;
        e = string_to_bytes(lang, 0, true, &bytes, &length);
        if (e == 0) {
            for (int k = 0; k < length; ++k) {
                if (bytes[k] == '\r' || bytes[k] == '\n') bytes[k] = '\0';
            }
            if (ctx->status_callback != nullptr)
                ctx->status_callback(ctx, c.instance, bytes, ctx->status_user);
            if (record != nullptr) record->status_shown = 1;
        }
    } else if (id == id_of(V::cursor)) {
        uint8_t truth = 0;
        e = get_all_true(lang, 0, &truth);
        if (e == 0) ctx->interaction.hover_active = truth;
    } else {
        int32_t rows = 0, columns = 0;
        double* re = nullptr;
        e = get_matrix(lang, 0, &rows, &columns, &re, nullptr);
        if (e == 0 && (rows < 1 || columns < 1)) e = err::badSize;
        if (e == 0 && record != nullptr) {
            record->idle_mode = id == id_of(V::idlerate) ? 1 : 2;
            record->next_idle_time = re[0];
        }
    }
    drop_below(lang, 0, 1);
    return e;
}

// Stores the outputs, first output on top; *stored counts the application variables stored.
// After an error the remaining values are dropped.
int store_outputs(MVEngineContext* ctx, const MVHandlerCall& c, const int32_t* ids, int32_t count,
                  int32_t* stored) {
    EngineContext* lang = mv_language(ctx);
    const int32_t level = c.nested && c.from_previous_level ? 1 : 0;
    if (c.length != nullptr) *c.length = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = ids[i];
        int e = 0;
        if (id == id_of(V::param)) {
            e = instance_set_subplot_param(ctx, c.instance, c.subplot);
        } else if (id == id_of(V::xdata) || id == id_of(V::xdatatype)) {
            bool type_follows = false;
            for (int32_t k = i + 1; k < count; ++k)
                type_follows = type_follows || ids[k] == id_of(V::xdatatype);
            e = store_xdata_output(ctx, id, type_follows, c.instance, c.link, c.data, c.capacity,
                                   c.length);
        } else if (id >= id_of(V::msg) && id <= id_of(V::idleamount)) {
            e = store_standard(ctx, c, id);
        } else {
            e = store_handler_output(ctx, c.instance, level, id, 0);
            drop_below(lang, 0, 1);
            if (e == 0) *stored += 1;
        }
        if (e != 0) {
            drop_below(lang, 0, count - 1 - i);
            return e;
        }
    }
    return 0;
}

bool lists_output(const int32_t* ids, int32_t count, V v) {
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] == id_of(v)) return true;
    }
    return false;
}

// The call, from finding the payload to storing the outputs.
int attempt(MVEngineContext** holder, const MVHandlerCall& c, int32_t list_length) {
    MVEngineContext* ctx = *holder;
    int32_t header = 0;
    if (int e = mv_first_record(ctx, c.instance, &header)) return e;
    const HandlerPayload payload(mv_record_words(ctx) + header + c.offset);
    const int32_t library = instance_library_id(ctx, c.instance);
    ctx->open_list_length = list_length;
    call_context_init(&ctx->call, ctx, c.instance, 0);
    mv_set_current_subplot(ctx, c.subplot);
    ctx->event.event_kind = c.kind;
    ctx->event.key = static_cast<uint16_t>(c.key);
    ctx->event.number = c.fd;
    ctx->event.data = c.data;
    ctx->event.data_length = c.length == nullptr ? c.capacity : 0;

    const int32_t word = payload.function();
    if (word == HandlerPayload::kUncallable) return err::illegal;
    const int32_t n_in = payload.n_in();
    const int32_t n_out = payload.n_out();
    const int32_t* outputs = payload.outputs();
    int status = 0;
    if (word != HandlerPayload::kNothingToCall) {
        if (word != HandlerPayload::kCompiledExpression) {
            if (int e = push_inputs(ctx, c, payload.inputs(), n_in)) return e;
        }
        status = set_up(ctx, c, payload, library);
        EngineContext* lang = mv_language(ctx);
        if (status == err::suspended) {
            status = run(ctx);
        } else {
            report_error(lang, status, true);
        }
        report(ctx, c, status);
    }
    if (c.event_inputs) ctx->interaction.handler_subplot = ctx->dragged_subplot;
    if (status != 0) {
        if (lists_output(outputs, n_out, V::cursor)) ctx->interaction.hover_active = 0;
        if (mv_cancel_keeps_changes(&ctx->call, status)) return 0;
        return status;
    }
    if (word == HandlerPayload::kNothingToCall) return 0;

    int32_t stored = 0;
    if (int e = store_outputs(ctx, c, outputs, n_out, &stored)) return e;
    if (c.nested || n_out == 0) return 0;
    if (invalidate_make_outputs(ctx, c.instance, c.offset, false) != 0) return 0;
    if (stored > 0 && ctx->variables_changed != nullptr)
        ctx->variables_changed(holder, c.instance, ctx->variables_changed_user);
    return 0;
}

}  // namespace

int mv_call_handler(MVEngineContext** holder, const MVHandlerCall& call) {
    MVEngineContext* ctx = *holder;
    if (!call.nested) {
        // A second handler is turned away before anything else, so that nothing of the running
        // one (its busy timing, its stack) is disturbed.
        if (ctx->handler_running != 0) return kMVCancelled;
        if (busy_timed(ctx)) {
            busy_clock(ctx, true);
            ctx->next_busy_time = kBusyDelay;
        }
        const int e = run_make_handlers(holder, call.instance, call.offset,
                                        call.from_previous_level ? 1 : 0, call.retry_on_growth);
        ctx = *holder;
        if (e != 0) {
            busy_off(ctx);
            return e;
        }
        ctx->handler_running = 1;
    }
    // The handler runs once: an area that cannot grow ends it with its error (the interpreter
    // re-splits the block for an instruction that can run again).
    const int result = attempt(holder, call, ctx->open_list_length);

    ctx = *holder;
    if (ctx->handler_end_callback != nullptr && call.name != nullptr)
        ctx->handler_end_callback(ctx, call.instance, call.name, result, ctx->handler_end_user);
    const int32_t flags = ctx->call.flags;
    call_context_init(&ctx->call, ctx, 0, 0);
    ctx->call.flags = flags;
    mv_set_current_subplot(ctx, -1);
    ctx->event.event_kind = 0;
    if (!call.nested) {
        ctx->handler_running = 0;
        busy_off(ctx);
    }
    return result;
}

int mv_call_handler(MVEngineContext** holder, int32_t instance, int32_t offset,
                    bool from_previous_level, bool retry_on_growth, bool nested, int32_t subplot,
                    int32_t kind, bool event_inputs, int32_t key, int32_t fd, int32_t link,
                    char* data, int32_t capacity, int32_t* length, const char* name) {
    return mv_call_handler(holder, {.instance = instance,
                                    .offset = offset,
                                    .from_previous_level = from_previous_level,
                                    .retry_on_growth = retry_on_growth,
                                    .nested = nested,
                                    .subplot = subplot,
                                    .kind = kind,
                                    .event_inputs = event_inputs,
                                    .key = key,
                                    .fd = fd,
                                    .link = link,
                                    .data = data,
                                    .capacity = capacity,
                                    .length = length,
                                    .name = name});
}

int store_handler_output(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id,
                         int32_t depth) {
    EngineContext* lang = mv_language(ctx);
    int32_t units = 0;
    if (int e = get_packed_size(lang, depth, &units)) return e;
    void* place = nullptr;
    if (int e = history_store_value(mv_history(ctx), instance, level, id, units, &place)) return e;
    if (int e = pack_value(lang, depth, place)) return e;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr) record->menu_cache_stale = 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Application variables as handler inputs and as the values of generic names.

int push_handler_variable(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t id) {
    EngineContext* lang = mv_language(ctx);
    if (id >= kConstantIdBase) return push_real(lang, static_cast<double>(id) - kConstantIdBase);
    if (id < -kConstantIdBase) return push_real(lang, static_cast<double>(id) + kConstantIdBase);
    int32_t length = 0;
    void* data = nullptr;
    if (int e = history_get_value(mv_history(ctx), instance, level, id, &length, &data)) return e;
    if (length == 0) return push_empty(lang);
    return push_packed(lang, data);
}

}  // namespace mervato

