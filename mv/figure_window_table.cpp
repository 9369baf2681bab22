// The figure-window rows. A figure window is an instance of its own that `figure` creates
// through the host's window-creation callback; the other rows make one current, ask the host to
// paint it at once, or give its window a title.
#include "mv/figure_window_table.h"

#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/app_builtins.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"

namespace mervato {

namespace {

MVEngineContext* engine_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    return call != nullptr ? call->context : nullptr;
}

int as_wrong_type46(int e) {
    return e == err::wrongType ? static_cast<int>(err::wrongType46) : e;
}

// Pops the id of a figure window; 10044 for an id that names none.
int pop_figure_id(EngineContext* lang, MVEngineContext* ctx, int32_t* id) {
    if (int e = pop_int_scalar(lang, false, id)) return e;
    const MVInstance* record = mv_find_instance(ctx, *id);
    if (record == nullptr || record->figure_window == 0) return mverr::invalidFigureId;
    return 0;
}

// A new figure window: an instance that the host gives a window, deleted again when it cannot.
int create_figure(EngineContext* lang, MVEngineContext* ctx, int nargout) {
    if (ctx->window_create == nullptr) return err::notSupported;
    int32_t id = 0;
    if (int e = instance_new(ctx, &id)) return e;
    MVInstance* record = mv_find_instance(ctx, id);
    // The view word moves with the block: its address is good for this call only.
    if (ctx->window_create(ctx, id, &record->host_view, ctx->window_user) == 0) {
        instance_delete(ctx, id);
        return mverr::cannotCreateFigure;
    }
    mv_find_instance(ctx, id)->figure_window = 1;
    ctx->current_instance = id;
    return nargout != 0 ? push_real(lang, id) : 0;
}

// figure(id) and currentfigure(id): the figure window becomes the current instance.
int select_figure(EngineContext* lang, MVEngineContext* ctx, int nargout, bool show) {
    int32_t id = 0;
    if (int e = pop_figure_id(lang, ctx, &id)) return e;
    ctx->current_instance = id;
    if (show) mv_send_window_command(ctx, id, kWindowShowFigure, 0, nullptr);
    if (nargout > 0) return push_real(lang, id);
    return nargout < 0 ? push_void(lang) : 0;
}

int figure(EngineContext* lang, int nargin, int nargout, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    if (nargin == 0) return create_figure(lang, ctx, nargout);
    return select_figure(lang, ctx, nargout, true);
}

int currentfigure(EngineContext* lang, int nargin, int nargout, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    if (nargin == 0) return nargout != 0 ? push_real(lang, ctx->current_instance) : 0;
    return select_figure(lang, ctx, nargout, false);
}

int drawnow(EngineContext* lang, int nargin, int, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    int32_t id = ctx->current_instance;
    if (nargin > 0) {
        if (int e = pop_figure_id(lang, ctx, &id)) return as_wrong_type46(e);
    } else {
        const MVInstance* record = mv_find_instance(ctx, id);
        if (record == nullptr || record->figure_window == 0) return mverr::invalidFigureId;
    }
    mv_send_window_command(ctx, id, kWindowDrawNow, 0, nullptr);
    return 0;
}

// The title travels in the pointer argument: an integer argument cannot hold an address.
int figuretitle(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    if (!is_string(lang, 0)) return err::wrongType46;
    char* bytes = nullptr;
    int length = 0;
    if (int e = string_to_bytes(lang, 0, true, &bytes, &length)) return as_wrong_type46(e);
    const int32_t id = ctx->current_instance;
    if (mv_find_instance(ctx, id) == nullptr) return err::illegal;
    mv_send_window_command(ctx, id, kWindowSetTitle, 0, bytes);
    drop_below(lang, 0, 1);
    return 0;
}

const ExtensionEntry kFigureWindowTable[] = {
    extension_row("!Mervato"),
    extension_row("figure", as_handler(&figure), 0, 1, 0, 1),
    extension_row("drawnow", as_handler(&drawnow), 0, 1, 0, 0),
    extension_row("currentfigure", as_handler(&currentfigure), 0, 1, 0, 1),
    extension_row("figuretitle", as_handler(&figuretitle), 1, 1, 0, 0),
    ExtensionEntry{},
};

}  // namespace

const ExtensionEntry* mv_figure_window_table() {
    return kFigureWindowTable;
}

}  // namespace mervato
