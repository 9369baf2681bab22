// The sandbox built-ins. sandbox compiles its text like eval, but into a new frame that it
// marks restricted once the compilation succeeded; the interpreter then runs the text as the
// next code, and every call and declaration made from that frame follows the restricted rules.
#include "vm/sandbox.h"

#include <cstring>

#include "compiler/compiler.h"
#include "compiler/evaluation.h"
#include "compiler/function_table.h"
#include "compiler/name_resolution.h"

namespace mervato {

int sandbox(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (nargin == 2 && !is_struct(ctx, 0)) return err::wrongType46;
    if (nargout < 0) {
        // The no-value marker stays beneath the arguments as the statement's result.
        if (int e = push_void(ctx)) return e;
        roll_values(ctx, nargin + 1, nargin);
        nargout = 0;
    }
    // The text goes on top; the structure of variables, when given, stays beneath it.
    if (nargin == 2) roll_values(ctx, 2, 1);
    // The text runs restricted, and whatever it does to the display format and the random
    // generators is undone when its frame ends.
    int32_t kept = 0;
    if (int e = keep_sandboxed_state(ctx, &kept)) return e;
    // The no-value marker, when wanted, already lies beneath the arguments: none goes on top.
    const int e = eval_text_on_top(ctx, false, nargout, nargin == 2, nargout > 0,
                                   current_library_index(ctx), true, true, false, true, true, true);
    if (e != err::ok) {
        heap_free(ctx, kept);
        return e;
    }
    set_frame_sandboxed(ctx, kept);
    return err::ok;
}

int sandboxtrust(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    char name[2 * kMaxFunctionName + 3];
    const char* text = nullptr;
    int32_t length = 0;
    int32_t library = current_library_index(ctx);
    int32_t tag = -1;
    int32_t bytes = 0;
    void* data = nullptr;
    if (get_binary(ctx, 0, &tag, &bytes, &data) == err::ok &&
        tag == tag_word(BinaryTag::function_reference)) {
        get_function_reference_name(data, &text, &length);
        if (length < 0 || 4 + int64_t{length} > bytes) return err::wrongType46;
        int16_t own_library = 0;
        std::memcpy(&own_library, static_cast<const char*>(data) + 2, 2);
        library = own_library;
    } else if (is_string(ctx, 0)) {
        int n = 0;
        const int e = get_string_into(ctx, 0, name, static_cast<int>(sizeof name), &n);
        if (e == err::objTooLarge) return err::undefFun;  // longer than any function name
        if (e != err::ok) return e;
        text = name;
        length = n;
    } else {
        return err::wrongType46;
    }
    int32_t row = -1;
    if (find_function_qualified(ctx, text, length, library, &row) != err::ok || row < 0) {
        char shown[2 * kMaxFunctionName + 3];
        const int32_t n = length < static_cast<int32_t>(sizeof shown) - 1
                              ? length
                              : static_cast<int32_t>(sizeof shown) - 1;
        std::memcpy(shown, text, static_cast<size_t>(n));
        shown[n] = '\0';
        return raise_error(ctx, err::undefFun, -1, 0, -1, shown);
    }
    drop_below(ctx, 0, 1);
    if (function_rows(ctx)[row].block <= 0) {
        if (int e = compile_function_entry(ctx, row, nullptr, 0, true, 1, false)) return e;
        if (function_rows(ctx)[row].block <= 0) return err::undefFun;
    }
    CodeWord* image = reinterpret_cast<CodeWord*>(ctx->code_base) + function_rows(ctx)[row].block;
    image_header(image)->flags = static_cast<CodeWord>(image_header(image)->flags | kImageTrusted);
    return err::ok;
}

}  // namespace mervato
