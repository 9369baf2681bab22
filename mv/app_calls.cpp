// The instance built-ins: which instance runs, which exist, their titles, and calls of a public
// handler of another instance.
#include <cstring>

#include "compiler/name_resolution.h"
#include "engine/errors.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "mv/app_builtins.h"
#include "mv/handler_dispatch.h"
#include "mv/instance_texts.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"

namespace mervato {

namespace {

constexpr int32_t kPublicNameBytes = 256;
// Values mvcall keeps beneath the function's arguments: id, name, function reference, nargin
// and the payload position.
constexpr int32_t kSavedValues = 5;

MVEngineContext* engine_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    return call != nullptr ? call->context : nullptr;
}

int as_wrong_type46(int e) {
    return e == err::wrongType ? static_cast<int>(err::wrongType46) : e;
}

// The instance id a real names, truncated; -1 for a value no id has (NaN, out of range).
int32_t id_of_real(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return -1;
    return static_cast<int32_t>(x);
}

// The handler payload at word index `payload`, read afresh: storing and pushing variables may
// move the record segment.
HandlerPayload payload_at(MVEngineContext* ctx, int32_t payload) {
    return HandlerPayload(mv_record_words(ctx) + payload);
}

// Word index of the handler payload of the instance's first public handler named name.
int find_public_handler(MVEngineContext* ctx, int32_t instance, const char* name, int32_t length,
                        int32_t* payload) {
    int32_t i = -1;
    for (;;) {
        if (int e = mv_next_record(ctx, instance, &i, kRecordPublicHandler)) return e;
        const int32_t* w = mv_record_words(ctx) + i;
        if (w[2] == length && std::memcmp(w + 3, name, static_cast<size_t>(length)) == 0) {
            *payload = i + 3 + (w[2] + 4) / 4;
            return 0;
        }
    }
}

// First entry: stacks id, name, function reference, nargin, payload position, the handler's
// inputs and the extra arguments, and starts the function.
int mvcall_start(EngineContext* lang, MVEngineContext* ctx, int nargin, int nargout) {
    if (int e = check_args(lang, nargin, nullptr)) return e;
    double x = 0;
    if (int e = get_real_scalar(lang, nargin - 1, &x)) return as_wrong_type46(e);
    const int32_t id = id_of_real(x);
    if (mv_find_instance(ctx, id) == nullptr) return mverr::nonexistentInstance;
    const int32_t library = instance_library_id(ctx, id);
    char name[kPublicNameBytes];
    int length = 0;
    int e = get_string_into(lang, nargin - 2, name, sizeof name, &length);
    if (e == err::objTooLarge) return mverr::undefElement;  // longer than any public name
    if (e != 0) return as_wrong_type46(e);
    int32_t payload = 0;
    if (int f = find_public_handler(ctx, id, name, length, &payload)) return f;
    const HandlerPayload handler = payload_at(ctx, payload);
    const int32_t function = handler.function();
    const int32_t n_in = handler.n_in();
    const int32_t n_out = handler.n_out();
    if (!handler.names_function()) return err::illegal;
    const int32_t extra = nargin - 2;
    for (int32_t j = 0; j < n_in; ++j) {
        if (int f = push_handler_variable(ctx, id, 0, payload_at(ctx, payload).input(j))) {
            drop_below(lang, 0, j);
            return f;
        }
    }
    roll_values(lang, n_in + extra, extra);
    // The function reference, nargin and the payload position go beneath the arguments.
    const char* function_name = nullptr;
    int32_t name_length = 0;
    e = name_table_name(mv_name_table(ctx), function, &function_name, &name_length);
    int32_t pushed = 0;
    if (e == 0) e = push_function_reference(lang, function_name, name_length, library);
    if (e == 0) {
        pushed = 1;
        e = push_real(lang, nargin);
    }
    if (e == 0) {
        pushed = 2;
        e = push_real(lang, payload);
    }
    if (e != 0) {
        drop_below(lang, 0, pushed);
        drop_below(lang, extra, n_in);
        return e;
    }
    const int32_t args = n_in + extra;
    roll_values(lang, args + 3, args);
    return call_function_value(lang, args + 2, args, n_out + (nargout > 0 ? nargout : 0), true);
}

// Second entry, with the function's s results on top: the declared outputs take the first
// results, in order, as handler dispatch stores them; the next ones are mvcall's.
int mvcall_finish(EngineContext* lang, MVEngineContext* ctx, int32_t s, int nargout) {
    double position = 0;
    double instance = 0;
    if (int e = get_real_scalar(lang, s, &position)) return e;
    if (int e = get_real_scalar(lang, s + 4, &instance)) return e;
    const auto payload = static_cast<int32_t>(position);
    const auto id = static_cast<int32_t>(instance);
    const int32_t n_out = payload_at(ctx, payload).n_out();
    const int32_t wanted = nargout > 0 ? nargout : 0;
    if (s < n_out + wanted) return err::tooFewArgout;
    for (int32_t k = 0; k < n_out; ++k) {
        if (int e = store_handler_output(ctx, id, 0, payload_at(ctx, payload).output(k), k))
            return e;
    }
    if (n_out > 0) {
        MVInstance* record = mv_find_instance(ctx, id);
        if (record != nullptr) record->redraw_requested = 1;
    }
    drop_below(lang, 0, n_out);
    const int32_t left = s - n_out;
    if (nargout < 0) {
        drop_below(lang, 0, left + kSavedValues);
        return push_void(lang);
    }
    drop_below(lang, wanted, left - wanted + kSavedValues);
    return 0;
}

}  // namespace

int mvcurrentinstance(EngineContext* lang, int, int, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr) return err::badContext;
    return push_real(lang, call->instance);
}

int mvinstances(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    double* re = nullptr;
    const int32_t count = ctx->instance_count;
    if (int e = push_matrix(lang, 1, count, &re, nullptr)) return e;
    for (int32_t i = 0; i < count; ++i) {
        re[i] = reinterpret_cast<const MVInstance*>(instance_record(ctx, i))->id;
    }
    return 0;
}

int mvinstancetitle(EngineContext* lang, int, int, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    double x = 0;
    if (int e = get_real_scalar(lang, 0, &x)) return as_wrong_type46(e);
    drop_below(lang, 0, 1);
    const int32_t id = id_of_real(x);
    if (mv_find_instance(ctx, id) == nullptr) {
        return raise_error_by_identifier(lang, "mv:badInstanceId", -1, "Bad MV instance ID", -1);
    }
    int e = instance_text_value(ctx, id, 't', false);
    if (e == 0) {
        int32_t ndims = 0;
        int32_t dims[16];
        int32_t numel = 0;
        if (get_dims(lang, 0, &ndims, dims, &numel) == 0 && numel > 0) return 0;
        drop_below(lang, 0, 1);
    }
    return raise_error_by_identifier(lang, "mv:title", -1, "Cannot get title of MV instance", -1);
}

int mvcall(EngineContext* lang, int nargin, int nargout, void* user) {
    MVEngineContext* ctx = engine_of(user);
    if (ctx == nullptr) return err::badContext;
    if (nargin >= 0) return mvcall_start(lang, ctx, nargin, nargout);
    return mvcall_finish(lang, ctx, -1 - nargin, nargout);
}

}  // namespace mervato
