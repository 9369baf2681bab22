// The application built-ins that act on the calling instance's own run state.
#include "mv/app_builtins.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "mv/display_list.h"
#include "mv/display_store.h"
#include "mv/handler_dispatch.h"
#include "mv/instance_texts.h"
#include "mv/instances.h"
#include "mv/mv_records.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"

namespace mervato {

namespace {

// Built-ins that read or change the instance they are called from. The user pointer carries the
// call context, which caller_of resolves to an engine context and an instance record; where that
// record is required, its absence is answered with badContext. Texts are stored as handler
// outputs, window sizes go to the host through a callback, and redraw or cancel wishes are only
// noted as flags on the call. In the built-ins that can set a value, a negative nargout after a
// set yields a void value, and a positive one reads the value back after the change.
struct Caller {
    BuiltinCallContext* call;
    MVEngineContext* ctx;
    MVInstance* record;  // null when the call names no instance
};

// A non-null record implies that call and ctx are non-null too, so testing the record alone is
// enough before using any of the three.
Caller caller_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr) return {call, nullptr, nullptr};
    return {call, call->context, mv_find_instance(call->context, call->instance)};
}

// Only wrongType is translated; other codes, including success, pass through unchanged.
int as_wrong_type46(int e) {
    return e == err::wrongType ? static_cast<int>(err::wrongType46) : e;
}

// The shared body of mvtitle, mvversion and mvhelp.
int text_builtin(EngineContext* lang, int nargin, int nargout, void* user, char letter,
                 StandardVariableId variable) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    const int32_t id = c.call->instance;
    if (nargin > 0) {
        // An argument that is not a string, such as the number 5, is replaced by an empty value,
        // so the text is cleared instead of the call failing. get_dims matters here only for its
        // error code.
        if (!is_string(lang, 0)) {
            int32_t ndims = 0;
            int32_t dims[16];
            int32_t numel = 0;
            if (int e = get_dims(lang, 0, &ndims, dims, &numel)) return e;
            drop_below(lang, 0, 1);
            if (int e = push_empty(lang)) return e;
        }
        // At the current level, as a handler output: undo takes it back.
        const int e = store_handler_output(c.ctx, id, 0, static_cast<int32_t>(variable), 0);
        // The argument is dropped before the error is tested, so it leaves the stack on both
        // paths.
        drop_below(lang, 0, 1);
        if (e != 0) return e;
    }
    if (nargout == 0) return 0;
    // A negative nargout without an argument falls through and returns the text.
    if (nargout < 0 && nargin > 0) return push_void(lang);
    return instance_text_value(c.ctx, id, letter, false);
}

}  // namespace

// Returns 0 when the host has installed no callback, which mvwindowsize takes as no size known. An
// instance that is not found is still sent, with view 0.
int mv_send_window_command(MVEngineContext* ctx, int32_t instance, int32_t command,
                           intptr_t argument, void* pointer) {
    if (ctx->window_command == nullptr) return 0;
    const MVInstance* record = mv_find_instance(ctx, instance);
    const int32_t view = record != nullptr ? record->host_view : 0;
    return ctx->window_command(ctx, instance, command, argument, pointer, view, ctx->window_user);
}

// Arms a one-shot flag: the next two-element size given to mvwindowsize is swallowed and clears
// it. An unknown instance is ignored.
void instance_set_skip_size_request(MVEngineContext* ctx, int32_t instance) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr) record->skip_size_request = 1;
}

// Ends in kMVCancelled unless reading the argument fails. Only an explicit false sets the flag to
// keep changes; no argument, or true, leaves it alone.
int cancel_builtin(EngineContext* lang, int nargin, int, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (nargin > 0) {
        uint8_t cancelled = 0;
        if (int e = pop_bool(lang, &cancelled)) return e;
        if (cancelled == 0 && call != nullptr) call->flags |= kCallCancelKeepsChanges;
    }
    return kMVCancelled;
}

// The letter selects the text read back and the variable id the one stored, so the two must name
// the same text.
int mvtitle(EngineContext* lang, int nargin, int nargout, void* user) {
    return text_builtin(lang, nargin, nargout, user, 't', StandardVariableId::title);
}
int mvversion(EngineContext* lang, int nargin, int nargout, void* user) {
    return text_builtin(lang, nargin, nargout, user, 'v', StandardVariableId::version);
}
int mvhelp(EngineContext* lang, int nargin, int nargout, void* user) {
    return text_builtin(lang, nargin, nargout, user, 'h', StandardVariableId::help);
}

int mvwindowsize(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    const int32_t id = c.call->instance;
    if (nargin > 0) {
        // The conversion yields 4-byte integers, which lets the two elements be copied straight
        // into wh below.
        if (int e = convert_to_int_class(lang, 0, 4, false, false)) return as_wrong_type46(e);
        int32_t ndims = 0;
        int32_t dims[16];
        int32_t numel = 0;
        int32_t size = 0;
        uint8_t is_unsigned = 0;
        void* data = nullptr;
        if (int e = get_int_array(lang, 0, &ndims, dims, &numel, &size, &is_unsigned, &data))
            return as_wrong_type46(e);
        // An empty argument is accepted and requests nothing; it also leaves the skip flag armed.
        if (numel != 0 && numel != 2) return err::badSize;
        if (numel == 2) {
            int32_t wh[2];
            std::memcpy(wh, data, sizeof wh);
            MVInstance* record = mv_find_instance(c.ctx, id);
            const bool skip = record->skip_size_request != 0;
            // Cleared before the decision, so exactly one request is suppressed and the next one
            // reaches the host.
            record->skip_size_request = 0;
            if (!skip) mv_send_window_command(c.ctx, id, kWindowSetSize, 0, wh);
        }
        drop_below(lang, 0, 1);
        if (nargout < 0) return push_void(lang);
    }
    if (nargout == 0) return 0;
    int32_t wh[2] = {0, 0};
    // The host fills wh through the pointer. A zero result means it did not answer, and the caller
    // gets an empty value instead of 0 by 0.
    if (mv_send_window_command(c.ctx, id, kWindowGetSize, 0, wh) == 0) return push_empty(lang);
    double* re = nullptr;
    if (int e = push_matrix(lang, 1, 2, &re, nullptr)) return e;
    re[0] = wh[0];
    re[1] = wh[1];
    return 0;
}

int clf_builtin(EngineContext*, int, int, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr || c.call->command_line == 0) return err::badContext;
    MVEngineContext* ctx = c.ctx;
    const int32_t id = c.call->instance;
    // The grid shrinks to 1 by 1 before the figure is emptied. If the assignment fails, the
    // smaller grid stays but the call is not flagged as changed.
    instance_set_subplot_grid(ctx, id, 1, 1);
    if (int e = subplot_assign_figure(ctx, id, -1, -1, kEmptyFigure, true)) return e;
    if (ctx->open_list_instance == id) {
        // The open list starts afresh where the old one's block was given back.
        display_list_begin(ctx, id, true);
    } else {
        display_store_free(mv_display_store(ctx), id);
    }
    // Only subplot 0 is left in a 1-by-1 grid, so both the command-line and the current subplot
    // must point to it.
    ctx->command_line_subplot = 0;
    mv_set_current_subplot(ctx, 0);
    scale_init_2d(&mv_find_instance(ctx, id)->subplots[0], true);
    c.call->flags |= kCallFigureChanged;
    return 0;
}

int redraw_builtin(EngineContext*, int, int, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr || c.call->command_line == 0) return err::badContext;
    // Nothing is drawn here; the request is just recorded on the call, and it is accepted only
    // from the command line.
    c.call->flags |= kCallRedrawRequested;
    return 0;
}

int idlestate_builtin(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    if (nargin > 0) {
        uint8_t on = 0;
        if (int e = pop_bool(lang, &on)) return e;
        // Stored before any output is pushed, so a call that sets and reads returns the new state.
        c.record->idle_enabled = on != 0 ? 1 : 0;
        if (nargout < 0) return push_void(lang);
    }
    if (nargout == 0) return 0;
    return push_logical(lang, c.record->idle_enabled);
}

int mvcurrentlanguage(EngineContext* lang, int, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    const char* name = "";
    int32_t name_length = 0;
    const char* code = "";
    int32_t code_length = 0;
    int32_t header = 0;
    const int32_t section = c.record->language_section;
    // section counts 32-bit words from the record header. mv_first_record must run before the
    // bound is tested because it fills in header; the bound covers the three words ahead of the
    // text.
    if (section >= 0 && mv_first_record(c.ctx, c.call->instance, &header) == 0 &&
        header + section + 3 <= c.ctx->record_words) {
        const int32_t* w = mv_record_words(c.ctx) + header + section;
        name = reinterpret_cast<const char*>(w + 3);
        name_length = w[2];
        code = name;
        code_length = name_length;
        // The text is a name and a code split by a semicolon. "English;en" has length 10 with the
        // semicolon at 7, giving a name of 7 bytes and a code of 10 - 7 - 1 = 2. Without a
        // semicolon both outputs are the whole text.
        const void* semicolon = std::memchr(name, ';', static_cast<size_t>(name_length));
        if (semicolon != nullptr) {
            name_length = static_cast<int32_t>(static_cast<const char*>(semicolon) - name);
            code = name + name_length + 1;
            code_length = w[2] - name_length - 1;
        }
    }
    // The second output is pushed first, so the name ends up on top of the stack.
    if (nargout >= 2) {
        if (int e = push_native_string(lang, code_length, code)) return e;
    }
    return push_native_string(lang, name_length, name);
}

}  // namespace mervato
