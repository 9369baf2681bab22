// The generic-name hook: a name that no function claims is an application variable when the
// name table knows it with an application id, and the code reading it belongs to the
// application's library. Read as v(i, ...), the variable's value is indexed by the arguments.
#include "mv/generic_names.h"

#include "compiler/function_table.h"
#include "engine/errors.h"
#include "engine/indexing.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/handler_dispatch.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {

namespace {

// Adds the id to the inputs of the payload being filled, once. The input words are the last
// words of the records while the expression compiles; one that does not fit is still counted,
// so the compiler finds the payload short of words and answers 10006. Without a payload the
// code is one of the application's functions, which reads the variable when it runs; there only
// the instance's variables are claimed, so that a name the table knows for another reason (the
// function a handler names, say) still calls its function.
int add_input(MVEngineContext* ctx, int32_t key, MVInstance* instance, int32_t id) {
    const int32_t payload = instance->payload_word;
    if (payload <= 0) {
        return history_has_variable(mv_history(ctx), key, id) ? 0 : mverr::varNotFound;
    }
    if (payload + HandlerPayload::kHeadWords > ctx->record_words) return mverr::varNotFound;
    int32_t* words = mv_record_words(ctx);
    const HandlerPayload p(words + payload);
    const int32_t first = static_cast<int32_t>(p.inputs() - words);
    const int32_t count = p.n_in();
    for (int32_t k = 0; k < count && first + k < ctx->record_words; ++k) {
        if (words[first + k] == id) return 0;
    }
    if (first + count == ctx->record_words &&
        ctx->record_words < ctx->segment_size[kRecordSegment] / 4) {
        words[ctx->record_words++] = id;
    }
    words[payload + HandlerPayload::kInputCountWord] = count + 1;
    return 0;
}

}  // namespace

int mv_generic_fun(EngineContext* lang, const char* name, intptr_t length, intptr_t library,
                   intptr_t phase, intptr_t nargin, intptr_t, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr) return err::badContext;
    MVEngineContext* ctx = call->context;
    MVInstance* instance = mv_find_instance(ctx, call->instance);
    if (library == 0) library = current_library_index(lang);
    if (instance != nullptr && library != instance_library_id(ctx, call->instance)) {
        return mverr::varNotFound;
    }
    if (instance == nullptr) return err::badContext;
    const auto args = static_cast<int32_t>(nargin);
    if (name == nullptr) {
        char* bytes = nullptr;
        int n = 0;
        if (args < 1) return err::badContext;
        if (int e = get_string(lang, args - 1, &bytes, &n)) return e;
        name = bytes;
        length = n;
    }
    const auto* names = reinterpret_cast<const MVNameTable*>(mv_segment(ctx, kNameSegment));
    int32_t id = 0;
    const int32_t n = length < kNameBytes ? static_cast<int32_t>(length) : kNameBytes;
    if (name_table_find(names, name, n, &id) != 0 || id < kFirstApplicationId) {
        return mverr::varNotFound;
    }
    if (phase == 0) return add_input(ctx, call->instance, instance, id);
    // The value, indexed by the arguments after the name when it is read as v(i, ...).
    const int32_t level = instance->generic_read_level;
    if (int e = push_handler_variable(ctx, call->instance, level, id)) return e;
    const int indices = args > 1 ? args - 1 : 0;
    if (indices > 0) {
        roll_values(lang, indices + 1, indices);
        if (int e = index_value(lang, indices, 0, false, 0, 1)) return e;
    }
    drop_below(lang, 1, args - indices);
    return 0;
}

}  // namespace mervato
