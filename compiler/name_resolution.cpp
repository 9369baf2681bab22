// Calls by name and by value and function-value queries over user functions. A call compiles
// the function on first use, pushes its frame over the arguments already on the stack and moves
// the code position to its first instruction; the interpreter then runs it. Methods, extension
// rows and core built-ins are not candidates yet.
#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Compiles the row when it has no code yet.
int ensure_compiled(EngineContext* ctx, int32_t row) {
    if (function_rows(ctx)[row].word[2] > 0) return err::ok;
    return compile_function_entry(ctx, row, nullptr, 0, true, 1, false);
}

// A name of at most 32 characters, NUL-terminated, from 16-bit characters; false when longer
// or when a character is no byte.
bool copy_char_name(const uint16_t* chars, int64_t count, char* out) {
    if (count > kMaxFunctionName) return false;
    for (int64_t k = 0; k < count; ++k) {
        if (chars[k] == 0 || chars[k] > 0xFF) return false;
        out[k] = static_cast<char>(chars[k]);
    }
    out[count] = '\0';
    return true;
}

// The name and library of a function reference; false when its data are damaged.
bool reference_name(const ValueDescriptor& d, const uint8_t* data, char* name, int32_t* library) {
    int16_t length = 0;
    int16_t reference_library = 0;
    std::memcpy(&length, data, 2);
    std::memcpy(&reference_library, data + 2, 2);
    if (length < 0 || length > kMaxFunctionName || 4 + length > 8 * d.size) return false;
    std::memcpy(name, data + 4, static_cast<size_t>(length));
    name[length] = '\0';
    *library = reference_library;
    return true;
}

// The name a callable value at the depth designates: a function reference (whose library
// replaces *library) or a char row, cut to its first 32 characters unless strict, where a longer
// name gives err::funNotFound. not_callable is the answer for any other value.
int callable_name(EngineContext* ctx, int depth, bool strict, int not_callable, char* name,
                  int32_t* library) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (is_binary(*d, BinaryTag::function_reference)) {
        const auto* data = reinterpret_cast<const uint8_t*>(value_data(ctx, depth));
        return reference_name(*d, data, name, library) ? err::ok : err::undefFun;
    }
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || d->extra != tag_word(BinaryTag::char_array)) return not_callable;
    int64_t count = array_numel(h);
    if (count == 0) return err::nullName;
    if (count > kMaxFunctionName) {
        if (strict) return err::funNotFound;
        count = kMaxFunctionName;
    }
    // A character beyond one byte cannot occur in a function name.
    if (!copy_char_name(reinterpret_cast<const uint16_t*>(array_elements(h)), count, name))
        return err::undefFun;
    return err::ok;
}

}  // namespace

int resolve_function_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, int32_t* out_row, SymbolId* out_class,
                          const ExtensionEntry** out_entry, int16_t* out_opcode,
                          const CoreBuiltinEntry** out_core) {
    (void)nargin;
    (void)nargout;
    if (out_row) *out_row = -1;
    if (out_class) *out_class = 0;
    if (out_entry) *out_entry = nullptr;
    if (out_opcode) *out_opcode = 0;
    if (out_core) *out_core = nullptr;
    const int32_t row =
        out_row ? find_function(ctx, name, -1, nullptr, 0, library, true, out_class) : -1;
    if (row < 0) return raise_error(ctx, err::undefFun, -1, 0, -1, name);
    *out_row = row;
    return err::ok;
}

int call_callable_value(EngineContext* ctx, bool builtins_only, int32_t library, int32_t count,
                        int32_t nargout, bool save_position) {
    if (count < 1) return err::tooFewArgin;
    const int depth = count - 1;
    char name[kMaxFunctionName + 1];
    if (int e = callable_name(ctx, depth, false, err::wrongType46, name, &library)) return e;
    drop_below(ctx, depth, 1);
    return call_function_by_name(ctx, name, library, count - 1, nargout, false, builtins_only,
                                 save_position);
}

int call_function_value(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                        bool resume) {
    if (poll_abort(ctx)) return err::halted;
    int32_t library = current_library_index(ctx);
    char name[kMaxFunctionName + 1];
    if (int e = callable_name(ctx, depth, true, err::wrongType, name, &library)) return e;
    const int e = call_function_by_name(ctx, name, library, nargin, nargout, false, false, true);
    if (e == err::ok && resume) frame_at(ctx, ctx->innermost_frame)->resume = 1;
    return e;
}

int call_function_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, bool user_functions_only, bool builtins_only,
                          bool save_caller) {
    SymbolId class_id = 0;
    const int32_t row =
        builtins_only ? -1 : find_function(ctx, name, -1, nullptr, 0, library, true, &class_id);
    if (row < 0) {
        if (user_functions_only) return err::undefFunOrVar;
        return raise_error(ctx, err::undefFun, -1, 0, -1, name);
    }
    if (int e = ensure_compiled(ctx, row)) return e;
    const FunctionTableEntry& entry = function_rows(ctx)[row];
    if (entry.word[2] <= 0) return raise_error(ctx, err::undefFun, -1, 0, -1, name);

    const CodeWord* code = reinterpret_cast<const CodeWord*>(ctx->code_base) + entry.word[2];
    CodePosition position;
    save_position(ctx, &position);
    if (int e = enter_function(ctx, save_caller ? &position : nullptr, code, row_library(entry),
                               class_id, nargout, nargin, false, false, 0)) {
        ctx->code_kind = static_cast<int32_t>(CodeKind::none);
        return e;
    }
    // Trusted code runs unrestricted wherever it is called from; restricted code always runs
    // restricted; other code keeps what its frame inherited.
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    const CodeWord flags = image_header(code)->flags;
    if (flags & kImageTrusted)
        f->restricted = 0;
    else if (flags & kImageRestricted)
        f->restricted = 1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::code_area);
    ctx->code_offset = 2 * (entry.word[2] + image_code_offset(code));
    ctx->trusted_code = 0;
    ctx->error_function = -1;
    return err::ok;
}

int get_function_value_arg_counts(EngineContext* ctx, int depth, SymbolId class_id, int32_t library,
                                  int32_t* out_nargin, int32_t* out_nargout) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const auto* data = reinterpret_cast<const uint8_t*>(value_data(ctx, depth));
    char name[kMaxFunctionName + 1];
    if (is_binary(*d, BinaryTag::inline_function)) {
        const CodeImageHeader* h = image_header(reinterpret_cast<const CodeWord*>(data + 2));
        if (out_nargin) *out_nargin = h->inputs;
        if (out_nargout) *out_nargout = h->outputs;
        return err::ok;
    }
    if (is_binary(*d, BinaryTag::function_reference)) {
        if (!reference_name(*d, data, name, &library)) return err::undefFun;
    } else {
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (h == nullptr || d->extra != tag_word(BinaryTag::char_array)) return err::wrongType;
        if (!copy_char_name(reinterpret_cast<const uint16_t*>(array_elements(h)), array_numel(h),
                            name))
            return err::undefFun;
    }

    const char* class_name = nullptr;
    int class_length = 0;
    if (class_id != 0 && name_pool_get(ctx, class_id, &class_name, &class_length) != 0)
        class_name = nullptr;
    const int32_t row =
        find_function(ctx, name, -1, class_name, class_length, library, true, nullptr);
    if (row < 0) return raise_error(ctx, err::undefFunOrVar, -1, 0, -1, name);
    if (int e = ensure_compiled(ctx, row)) return e;
    const int32_t offset = function_rows(ctx)[row].word[2];
    if (offset <= 0) return raise_error(ctx, err::undefFunOrVar, -1, 0, -1, name);
    const CodeImageHeader* h =
        image_header(reinterpret_cast<const CodeWord*>(ctx->code_base) + offset);
    if (out_nargin) *out_nargin = h->inputs;
    if (out_nargout) *out_nargout = h->outputs;
    return err::ok;
}

int function_handle_name(EngineContext* ctx, int arguments, char* name, SymbolId* out_id) {
    ValueDescriptor* d = value_descriptor(ctx, arguments);
    if (!is_binary(*d, BinaryTag::function_handle) || d->size < 2 * kListElementHeaderUnits)
        return err::illegal;
    uint64_t* data = value_data(ctx, arguments);
    const ListElementHeader bound = *reinterpret_cast<const ListElementHeader*>(data);
    if (bound.size < 0 || 2 * kListElementHeaderUnits + bound.size > d->size) return err::illegal;
    const ListElementHeader marker =
        *reinterpret_cast<const ListElementHeader*>(data + kListElementHeaderUnits + bound.size);
    if (marker.kind != kind_bit(ValueKind::marker) ||
        2 * kListElementHeaderUnits + bound.size + marker.size != d->size)
        return err::illegal;
    const char* text = nullptr;
    int length = 0;
    if (name_pool_get(ctx, marker.extra, &text, &length) != 0) return err::illegal;
    const int copied = length < kMaxFunctionName ? length : kMaxFunctionName;
    std::memcpy(name, text, static_cast<size_t>(copied));
    name[copied] = '\0';
    if (out_id) *out_id = marker.extra;

    // The bound value takes the handle's place; the arguments above slide down after it.
    int32_t above = 0;
    for (int k = 0; k < arguments; ++k)
        above += value_descriptor(ctx, k)->size;
    const int32_t handle_size = d->size;
    std::memmove(data, data + kListElementHeaderUnits, 8 * static_cast<size_t>(bound.size));
    std::memmove(data + bound.size, data + handle_size, 8 * static_cast<size_t>(above));
    *d = {bound.kind, bound.size, bound.extra};
    ctx->data_used -= handle_size - bound.size;
    return err::ok;
}

}  // namespace mervato
