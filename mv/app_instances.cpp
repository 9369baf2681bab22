// The host entry points over the variables of an instance: the n-th application variable is the
// n-th of the instance's history set with an id of 106 or more, in the set's order.
#include "mv/app_instances.h"

#include <cstring>

#include "compiler/name_resolution.h"
#include "engine/services.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "engine/variables.h"
#include "mv/handler_dispatch.h"
#include "mv/instances.h"
#include "mv/make_watch.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/standard_variables.h"
#include "mv/variable_history.h"
#include "vm/vm.h"

namespace mervato {

namespace {

// The id of the n-th application variable of the instance.
int application_variable(MVEngineContext* ctx, int32_t instance, int32_t n, int32_t* id) {
    // A negative n gives varNotFound, whereas running off the end of the set gives
    // nonexistentInstance. With the ids 3, 106, 40 and 110 in the set, n = 1 skips 3 and 40 and
    // finds 110.
    if (n < 0) return mverr::varNotFound;
    int32_t seen = 0;
    for (int32_t i = 0; history_variable_at(mv_history(ctx), instance, i, false, id) == 0; ++i) {
        if (*id < kFirstApplicationId) continue;
        if (seen++ == n) return 0;
    }
    return mverr::nonexistentInstance;
}

// The declared results of the public handler's function beyond its declared outputs.
int default_results(MVEngineContext* ctx, int32_t instance, const char* name, int32_t* results) {
    const auto length = static_cast<int32_t>(std::strlen(name));
    // The first public handler with the name decides, as in find_public_handler for mvcall; the
    // name's length is in w[2] and its bytes start at w + 3.
    for (int32_t i = -1; mv_next_record(ctx, instance, &i, kRecordPublicHandler) == 0;) {
        const int32_t* w = mv_record_words(ctx) + i;
        if (w[2] != length || std::memcmp(w + 3, name, static_cast<size_t>(length)) != 0) continue;
        // The name is padded to whole words with at least one spare byte, so 4 bytes take (4 + 4)
        // / 4 = 2 words and the payload starts at w + 5.
        const HandlerPayload payload(w + 3 + (w[2] + 4) / 4);
        const char* stored = nullptr;
        int32_t stored_length = 0;
        if (!payload.names_function() ||
            name_table_name(mv_name_table(ctx), payload.function(), &stored, &stored_length) !=
                0) {
            break;
        }
        char function[kMaxFunctionName + 1] = {};
        std::memcpy(function, stored,
                    static_cast<size_t>(stored_length < kMaxFunctionName ? stored_length
                                                                         : kMaxFunctionName));
        int32_t in = 0;
        int32_t out = 0;
        bool varargin = false;
        bool varargout = false;
        // Only declared outputs enter the result: a function with 3 outputs whose handler declares
        // 1 leaves 2 for the caller, and the difference never goes below 0. Variable outputs add
        // nothing.
        if (int e = get_function_arg_counts(mv_language(ctx), function, nullptr,
                                            instance_library_id(ctx, instance), false, &in, &out,
                                            &varargin, &varargout)) {
            return e;
        }
        *results = out - payload.n_out() > 0 ? out - payload.n_out() : 0;
        return 0;
    }
    // mvcall itself reports what is wrong with the handler.
    *results = 0;
    return 0;
}

}  // namespace

int32_t mv_instance_count(MVEngineContext* ctx) {
    return ctx->instance_count;
}

// The result is the full count even when capacity is smaller, so a caller can see that ids were
// left out. A capacity of 0 leaves ids untouched.
int32_t mv_instance_ids(MVEngineContext* ctx, int32_t* ids, int32_t capacity) {
    const int32_t count = ctx->instance_count;
    for (int32_t i = 0; i < count && i < capacity; ++i) {
        ids[i] = reinterpret_cast<const MVInstance*>(instance_record(ctx, i))->id;
    }
    return count;
}

int mv_call_public_handler(MVEngineContext** holder, int32_t instance, const char* name,
                           int32_t nargin, int32_t* results) {
    MVEngineContext* ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    // A negative *results asks for the default count, which is also handed back to the caller
    // through the pointer.
    if (*results < 0) {
        if (int e = default_results(ctx, instance, name, results)) return e;
    }
    // The caller has already stacked the nargin arguments. If the name cannot be pushed, the id is
    // taken off again and those arguments stay as they were.
    if (int e = push_real(lang, instance)) return e;
    if (int e = push_string(lang, static_cast<int>(std::strlen(name)), name)) {
        drop_below(lang, 0, 1);
        return e;
    }
    // mvcall expects the id deepest and the name next, so both go beneath the arguments: a, b, id,
    // name becomes id, name, a, b.
    roll_values(lang, nargin + 2, nargin);
    int status = call_function_by_name(lang, "mvcall", 0, nargin + 2, *results, false, true, true);
    if (status != 0) return status;
    // A suspended run is resumed at once, so control returns to the host only when the call has
    // finished or failed.
    do {
        status = vm_run(lang, 0);
    } while (status == err::suspended);
    return status;
}

int instance_variable_name(MVEngineContext* ctx, int32_t instance, int32_t n, const char** name,
                           int32_t* length) {
    int32_t id = 0;
    if (int e = application_variable(ctx, instance, n, &id)) return e;
    // An id the set knows but the name table cannot name is reported as varNotFound.
    if (name_table_name(mv_name_table(ctx), id, name, length) != 0) return mverr::varNotFound;
    return 0;
}

int instance_push_variable(MVEngineContext* ctx, int32_t instance, int32_t n) {
    int32_t id = 0;
    if (int e = application_variable(ctx, instance, n, &id)) return e;
    return push_handler_variable(ctx, instance, 0, id);
}

// Takes the new value from the top of the stack. It is dropped after the store whether or not the
// store worked, but invalidate_make_outputs is reached only when it did. Make handlers do not run
// here; instance_end_variable_edit runs them.
int instance_set_variable(MVEngineContext* ctx, int32_t instance, int32_t n) {
    int32_t id = 0;
    if (int e = application_variable(ctx, instance, n, &id)) return e;
    const int e = store_handler_output(ctx, instance, 0, id, 0);
    drop_below(mv_language(ctx), 0, 1);
    if (e != 0) return e;
    return invalidate_make_outputs(ctx, instance, id, true);
}

// Opens an edit: the host calls this first, then instance_set_variable for each change, then
// instance_end_variable_edit, so that several changes share one history level and one run of the
// make handlers.
int instance_begin_variable_edit(MVEngineContext** holder, int32_t instance) {
    return history_push_level(mv_history(*holder), instance, UndoReason::variable_edit);
}

int instance_end_variable_edit(MVEngineContext** holder, int32_t instance) {
    return run_make_handlers(holder, instance, -1, 0, true);
}

// Only raises the flag that mvcall also sets after storing outputs; nothing is drawn here, and a
// missing instance is ignored.
void instance_request_redraw(MVEngineContext* ctx, int32_t instance) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr) record->redraw_requested = 1;
}

// Frame variables belong to the language engine, so n counts in its frame and no instance is
// involved.
int mv_frame_variable_name(MVEngineContext* ctx, int32_t n, const char** name, int32_t* length) {
    return frame_variable_name(mv_language(ctx), n, name, length);
}

int mv_frame_variable_value(MVEngineContext* ctx, int32_t n) {
    return frame_variable_value(mv_language(ctx), n);
}

EngineContext* mv_language_context(MVEngineContext* ctx) {
    return mv_language(ctx);
}

}  // namespace mervato
