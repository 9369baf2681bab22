// The built-ins that hand values or code to the rest of the engine: deal copies or reorders
// values into results; eval compiles text in the calling frame; feval and builtin call a
// function given as a value; str2fun and fun2str turn names into function references and back.
// eval, feval and builtin only set the call up: the interpreter continues in the code they set.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"

namespace mervato {

int deal(EngineContext* ctx, int nargin, int nargout) {
    if (nargout < 0) {
        if (nargin == 0) return push_void(ctx);
        nargout = 1;
    }
    if (nargin == 1) {
        if (nargout == 0) {
            drop_below(ctx, 0, 1);
            return err::ok;
        }
        for (int k = 1; k < nargout; ++k)
            if (int e = copy_values(ctx, 0, 1)) {
                drop_below(ctx, 0, k - 1);
                return e;
            }
        return err::ok;
    }
    if (nargout > nargin) return err::tooManyArgout;
    // The first nargout arguments stay; the first of them ends on top.
    for (int k = nargout; k < nargin; ++k)
        drop_below(ctx, 0, 1);
    reverse_top(ctx, nargout);
    return err::ok;
}

int eval(EngineContext* ctx, int32_t library, int nargout) {
    // With no result wanted, a no-value marker takes the text's place as the statement's result:
    // it is pushed once the text has left the stack, so a text that fails leaves none behind.
    const bool marker = nargout < 0;
    return eval_text_on_top(ctx, marker, marker ? 0 : nargout, false, false, library, false, true,
                            true, false, false, true);
}

int feval(EngineContext* ctx, int builtin_only, int32_t library, int nargin, int nargout) {
    return call_callable_value(ctx, builtin_only != 0, library, nargin, nargout, true);
}

int make_function_reference(EngineContext* ctx, int depth, int32_t library) {
    char name[kMaxFunctionName];
    int length = 0;
    const int e = get_string_into(ctx, depth, name, kMaxFunctionName, &length);
    if (e == err::objTooLarge) return err::nameTooLong;
    if (e != err::ok) return e;
    if (length == 0) return err::nullName;
    if (int p = push_function_reference(ctx, name, length, library)) return p;
    // The reference takes the name's place among the values above it.
    roll_values(ctx, depth + 1, depth);
    drop_below(ctx, depth + 1, 1);
    return err::ok;
}

int str2fun(EngineContext* ctx, int32_t library) {
    const int e = make_function_reference(ctx, 0, library);
    return e == err::wrongType ? err::wrongType46 : e;
}

int fun2str(EngineContext* ctx) {
    int32_t tag = 0;
    int32_t bytes = 0;
    void* data = nullptr;
    if (int e = get_binary(ctx, 0, &tag, &bytes, &data))
        return e == err::wrongType ? err::wrongType46 : e;
    const char* text = nullptr;
    int32_t length = 0;
    if (tag == tag_word(BinaryTag::inline_function)) {
        const int16_t* code = nullptr;
        const void* packed = nullptr;
        if (int e = get_function_value(ctx, 0, &code, &text, &length, &packed)) return e;
        if (length <= 0) return err::wrongType;
    } else if (tag == tag_word(BinaryTag::function_reference)) {
        get_function_reference_name(data, &text, &length);
        if (length < 0 || 4 + int64_t{length} > bytes) return err::wrongType46;
    } else {
        return err::wrongType46;
    }
    if (int e = push_string(ctx, length, text)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
