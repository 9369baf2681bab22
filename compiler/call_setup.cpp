// Setting up calls by name and by value. A user function gets its frame and the code position
// of its first instruction; an extension row or core built-in gets a frame without code and a
// call block [opcode][nargin][results][39...][35][335] on the DataStack below its arguments.
// After any failure the code-position kind is none.
#include <cstring>

#include "compiler/compiler.h"
#include "engine/call_paths.h"
#include "engine/reference_access.h"
#include "engine/subscripts.h"

namespace mervato {

namespace {

constexpr int kMaxCallBlockWords = 8;

void clear_code_position(EngineContext* ctx) {
    ctx->code_kind = static_cast<int32_t>(CodeKind::none);
}

int32_t data_byte_offset(EngineContext* ctx, const void* p) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(p) -
                                reinterpret_cast<const uint8_t*>(ctx->data_base));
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

// The name and library of a function reference, and whether restricted code made it; false
// when its data are damaged.
bool reference_name(const ValueDescriptor& d, const uint64_t* data, char* name, int32_t* library,
                    bool* restricted) {
    const char* text = nullptr;
    int32_t length = 0;
    get_function_reference_name(data, &text, &length);
    int16_t reference_library = 0;
    std::memcpy(&reference_library, reinterpret_cast<const uint8_t*>(data) + 2, 2);
    if (length < 0 || length > kMaxFunctionName || 4 + length > 8 * int64_t{d.size}) return false;
    std::memcpy(name, text, static_cast<size_t>(length));
    name[length] = '\0';
    *library = reference_library;
    if (restricted) *restricted = function_reference_restricted(d.size, data);
    return true;
}

// The image of an inline function value and the byte offset of its first instruction within
// the value's data; false when the code-length word or the header counts overrun the data.
bool inline_image(const ValueDescriptor& d, const uint64_t* data, const CodeWord** image,
                  int32_t* entry_bytes) {
    const int64_t bytes = 8 * int64_t{d.size};
    if (bytes < 2 + 2 * kImageHeaderWords) return false;
    int16_t code_length = 0;
    std::memcpy(&code_length, data, 2);
    const auto* code =
        reinterpret_cast<const CodeWord*>(reinterpret_cast<const uint8_t*>(data) + 2);
    const CodeImageHeader* h = image_header(code);
    if (code_length < kImageHeaderWords || 2 + 2 * int64_t{code_length} > bytes || h->inputs < 0 ||
        h->locals < 0)
        return false;
    const int offset = image_code_offset(code);
    if (offset >= code_length) return false;
    *image = code;
    *entry_bytes = 2 + 2 * offset;
    return true;
}

// The name a char row at the depth holds (strict: over 32 characters is err::funNotFound, else
// the first 32 are used).
int char_row_name(EngineContext* ctx, int depth, bool strict, int not_text, char* name) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || d->extra != tag_word(BinaryTag::char_array)) return not_text;
    int64_t count = array_numel(h);
    if (count == 0) return err::nullName;
    if (count > kMaxFunctionName) {
        if (strict) return err::funNotFound;
        count = kMaxFunctionName;
    }
    if (!copy_char_name(reinterpret_cast<const uint16_t*>(array_elements(h)), count, name))
        return err::undefFun;
    return err::ok;
}

// Enters the inline function value at the depth (its arguments above it) with the inline flag.
int enter_inline(EngineContext* ctx, int32_t depth, int32_t nargout, bool save, bool resume,
                 int32_t library) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    const CodeWord* image = nullptr;
    int32_t entry_bytes = 0;
    if (!inline_image(d, data, &image, &entry_bytes)) return err::init;
    const int32_t entry = data_byte_offset(ctx, data) + entry_bytes;
    CodePosition saved;
    save_position(ctx, &saved);
    if (int e = enter_function(ctx, save ? &saved : nullptr, image, library, 0, nargout, depth,
                               true, false, resume ? 1 : 0)) {
        clear_code_position(ctx);
        return e;
    }
    if (resume) frame_at(ctx, ctx->innermost_frame)->resume = 1;
    // A value made by restricted code runs restricted wherever it is called from.
    if (image_header(image)->flags & kImageRestricted)
        frame_at(ctx, ctx->innermost_frame)->restricted = 1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
    ctx->code_offset = entry;
    ctx->trusted_code = 0;
    ctx->error_function = -1;
    return err::ok;
}

// restricted: the call comes from a value made by restricted code, so the frame runs restricted
// unless the function is trusted.
int enter_user_function(EngineContext* ctx, const char* name, int32_t row, SymbolId class_id,
                        int32_t nargin, int32_t nargout, bool save_caller, bool restricted) {
    if (function_rows(ctx)[row].block <= 0) {
        if (int e = compile_function_entry(ctx, row, nullptr, 0, true, 1, false)) return e;
    }
    const FunctionTableEntry& entry = function_rows(ctx)[row];
    if (entry.block <= 0) return raise_error(ctx, err::undefFun, -1, 0, -1, name);
    const CodeWord* code = reinterpret_cast<const CodeWord*>(ctx->code_base) + entry.block;
    CodePosition position;
    save_position(ctx, &position);
    if (int e = enter_table_function(ctx, save_caller ? &position : nullptr, code,
                                     row_library(entry), class_id, nargout, nargin))
        return e;
    // Trusted code runs unrestricted wherever it is called from; restricted code always runs
    // restricted; other code keeps what its frame inherited.
    CallFrame* f = frame_at(ctx, ctx->innermost_frame);
    const CodeWord flags = image_header(code)->flags;
    if (flags & kImageTrusted)
        f->restricted = 0;
    else if ((flags & kImageRestricted) || restricted)
        f->restricted = 1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::code_area);
    ctx->code_offset = 2 * (entry.block + image_code_offset(code));
    ctx->trusted_code = 0;
    ctx->error_function = -1;
    return err::ok;
}

// Frame without code and the call block of a built-in below the nargin arguments.
int enter_call_block(EngineContext* ctx, int32_t library, int32_t nargin, int32_t nargout,
                     const CodeWord* words, int32_t count, int32_t surplus, bool save_caller,
                     bool restricted) {
    CodePosition position;
    save_position(ctx, &position);
    if (int e = enter_function(ctx, save_caller ? &position : nullptr, nullptr, library, 0,
                               nargout < 0 ? 1 : nargout, nargin, false, false, 0))
        return e;
    if (restricted) frame_at(ctx, ctx->innermost_frame)->restricted = 1;
    if (ctx->data_capacity - ctx->data_used < 5 + surplus) return err::dataOverflow;
    if (ctx->descriptor_capacity - ctx->descriptor_top < 4) return err::stackOverflow;
    const int32_t units = (count + 3) / 4;
    double* block = nullptr;
    if (int e = push_matrix(ctx, 1, units, &block, nullptr)) return e;
    std::memset(block, 0, 8 * static_cast<size_t>(units));
    std::memcpy(block, words, 2 * static_cast<size_t>(count));
    roll_values(ctx, nargin + 1, nargin);
    ctx->error_line = 0;
    ctx->error_function = -1;
    ctx->code_kind = static_cast<int32_t>(CodeKind::data_stack);
    ctx->code_offset = data_byte_offset(ctx, value_data(ctx, nargin));
    ctx->trusted_code = 0;
    return err::ok;
}

// Before the callee value beneath the arguments of a user function's call goes, the entry is
// made sure of what can be made sure of while nothing has changed: arguments lent to an entry
// that does not share them become copies, and the heap's room for their blocks and the
// DescriptorStack's for the frame are asked. A refusal for room changes nothing and is noted,
// so that the call may run again after a re-split.
int drop_callee_of_row(EngineContext* ctx, int32_t row, int32_t nargin, int32_t nargout) {
    if (!row_takes_plain_entry(ctx, row, nargin, nargout)) {
        if (int e = materialize_borrowed(ctx, nargin)) {
            detail::t_value_call_refused = err::is_area_error(e);
            return e;
        }
    }
    if (!heap_room_for_row_entry(ctx, row, nargin)) {
        detail::t_value_call_refused = true;
        return err::varOverflow;
    }
    if (!frame_room_for_row_entry(ctx, row, nargin, 1)) {
        detail::t_value_call_refused = true;
        return err::stackOverflow;
    }
    return drop_below_polled(ctx, nargin, 1);
}

// callee_below: a value beneath the nargin arguments names the callee (the name's text, a
// function reference, or a Reference to one); it is dropped once the callee is found.
// Arguments lent as borrowed operands are shared with a user function's parameters on its plain
// entry and become copies for any other callee.
int call_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                 int32_t nargout, bool user_functions_only, bool builtins_only, bool save_caller,
                 bool restricted = false, bool callee_below = false) {
    int32_t row = -1;
    SymbolId class_id = 0;
    const ExtensionEntry* entry = nullptr;
    int16_t opcode = 0;
    const CoreBuiltinEntry* core = nullptr;
    const bool users = !builtins_only;
    const bool others = !user_functions_only;
    if (int e = resolve_function_name(ctx, name, library, nargin, -1, users ? &row : nullptr,
                                      users ? &class_id : nullptr, others ? &entry : nullptr,
                                      &opcode, others ? &core : nullptr)) {
        if (user_functions_only && e == err::undefFun) return err::undefFunOrVar;
        return e;
    }
    if (row >= 0) {
        if (callee_below) {
            if (int e = drop_callee_of_row(ctx, row, nargin, nargout)) return e;
        }
        return enter_user_function(ctx, name, row, class_id, nargin, nargout, save_caller,
                                   restricted);
    }
    if (user_functions_only) return err::undefFunOrVar;
    if (callee_below) {
        // A built-in takes its arguments as values.
        if (int e = materialize_borrowed(ctx, nargin)) {
            detail::t_value_call_refused = err::is_area_error(e);
            return e;
        }
        if (int e = drop_below_polled(ctx, nargin, 1)) return e;
    }

    const bool statement = nargout < 0;
    CodeWord words[kMaxCallBlockWords + 64];
    int32_t count = 0;
    int32_t r = 0;
    int32_t surplus = 0;
    if (entry) {
        const int min_out = static_cast<int8_t>(entry->min_out);
        const int max_out = static_cast<int8_t>(entry->max_out);
        r = statement ? (min_out > 0 ? 1 : 0) : nargout;
        if (max_out <= kUnlimitedCount && r > max_out) return err::tooManyArgout;
        if (r < min_out) surplus = min_out - r;
        words[count++] = opcode;
        words[count++] = static_cast<CodeWord>(nargin);
        words[count++] = static_cast<CodeWord>(r + surplus);
    } else {
        const uint32_t out_spec = core->outputs;
        const int min_out = (out_spec & kArgSpecVariable) ? static_cast<int>(out_spec & 0x7F)
                                                          : static_cast<int>(out_spec & 0x7FFF);
        r = statement ? (min_out > 0 ? 1 : 0) : nargout;
        const bool variable_out = (out_spec & kArgSpecVariable) != 0;
        const bool fits =
            variable_out ? r >= min_out && ((out_spec & kArgSpecNoMaximum) == kArgSpecNoMaximum ||
                                            r <= static_cast<int32_t>((out_spec >> 7) & 0x7F))
                         : r == min_out;
        if (!fits) {
            surplus = min_out - r;
            if (surplus < 0) return err::tooManyArgout;
        }
        words[count++] = static_cast<CodeWord>(core->opcode & 0xFFFF);
        if (core->inputs & kArgSpecVariable) words[count++] = static_cast<CodeWord>(nargin);
        if (variable_out) words[count++] = static_cast<CodeWord>(r + surplus);
    }
    if (surplus > 64) return err::dataOverflow;
    for (int32_t k = 0; k < surplus; ++k)
        words[count++] = static_cast<CodeWord>(Opcode::drop);
    if (statement && r == 0) words[count++] = static_cast<CodeWord>(Opcode::no_value);
    words[count++] = static_cast<CodeWord>(Opcode::return_block);
    return enter_call_block(ctx, library, nargin, nargout, words, count, surplus, save_caller,
                            restricted);
}

}  // namespace

int call_function_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, bool user_functions_only, bool builtins_only,
                          bool save_caller) {
    const int e = call_by_name(ctx, name, library, nargin, nargout, user_functions_only,
                               builtins_only, save_caller);
    if (e != err::ok) clear_code_position(ctx);
    return e;
}

int enter_resolved_function(EngineContext* ctx, int32_t row, SymbolId class_id, int32_t nargin,
                            int32_t nargout) {
    // The name names the function only in the message of a row without code, which the caller
    // has ruled out.
    const int e = enter_user_function(ctx, "", row, class_id, nargin, nargout, true, false);
    if (e != err::ok) clear_code_position(ctx);
    return e;
}

namespace {

// The call of the function reference (d, data) with the nargin values on top as arguments; the
// value beneath them, the reference or a Reference designating it, is dropped once the callee
// is found.
int call_reference(EngineContext* ctx, const ValueDescriptor& d, const uint64_t* data,
                   int32_t library, int32_t nargin, int32_t nargout, bool save_position) {
    char name[kMaxFunctionName + 1];
    int32_t reference_library = library;
    bool restricted = false;
    if (!reference_name(d, data, name, &reference_library, &restricted)) return err::init;
    return call_by_name(ctx, name, reference_library, nargin, nargout, false, false, save_position,
                        restricted, true);
}

int call_value_beneath(EngineContext* ctx, bool builtins_only, int32_t library, int32_t depth,
                       int32_t nargout, bool save_position) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!builtins_only) {
        if (is_binary(d, BinaryTag::function_reference))
            return call_reference(ctx, d, value_data(ctx, depth), library, depth, nargout,
                                  save_position);
        const bool inline_function = is_binary(d, BinaryTag::inline_function);
        if (inline_function || is_binary(d, BinaryTag::function_handle)) {
            // Their entries take the arguments as values.
            if (int e = materialize_borrowed(ctx, depth)) {
                detail::t_value_call_refused = err::is_area_error(e);
                return e;
            }
        }
        if (inline_function) {
            // Its entry binds the arguments and the bound value into blocks of their own: their
            // room is asked while nothing has changed, a refusal noted as drop_callee_of_row
            // notes it.
            if (!heap_room_for_value_entry(ctx, d, value_data(ctx, depth), depth)) {
                detail::t_value_call_refused = true;
                return err::varOverflow;
            }
            return enter_inline(ctx, depth, nargout, true, false, library);
        }
        if (is_binary(d, BinaryTag::function_handle)) {
            char name[kMaxFunctionName + 1];
            SymbolId id = 0;
            if (int e = function_handle_name(ctx, depth, name, &id)) return e;
            return call_by_name(ctx, name, library, depth + 1, nargout, false, false,
                                save_position);
        }
    }
    char name[kMaxFunctionName + 1];
    if (int e = char_row_name(ctx, depth, false, err::wrongType46, name)) return e;
    return call_by_name(ctx, name, library, depth, nargout, false, builtins_only, save_position,
                        false, true);
}

// After a failure: the code position is none, except after a refusal for room, which runs the
// call again from where it was; arguments still lent become copies, for the error's road (a
// user method, the debugger, a catch).
int settle_failed_call(EngineContext* ctx, int32_t arguments, int e) {
    if (e == err::ok || detail::t_value_call_refused) return e;
    clear_code_position(ctx);
    if (values_stacked(ctx, arguments)) (void)materialize_borrowed(ctx, arguments);
    return e;
}

}  // namespace

int call_callable_value(EngineContext* ctx, bool builtins_only, int32_t library, int32_t count,
                        int32_t nargout, bool save_position) {
    detail::t_value_call_refused = false;
    if (count < 1) return err::tooFewArgin;
    const int e =
        call_value_beneath(ctx, builtins_only, library, count - 1, nargout, save_position);
    return settle_failed_call(ctx, count - 1, e);
}

namespace {

// Whether call_by_name of the name with the top count values as arguments enters a compiled
// user function (no method, no constructor) that takes the plain entry. With no object among
// the arguments, its resolution takes the user function of the name before any built-in or
// extension function.
bool enters_plainly_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t count,
                            int32_t nargout) {
    for (int32_t depth = 0; depth < count; ++depth) {
        const ValueDescriptor d = operand_descriptor(ctx, depth);
        if (is_list_value(d) && is_object_kind(d.extra)) return false;
    }
    SymbolId class_id = 0;
    const int32_t row = find_function(ctx, name, -1, nullptr, 0, library, true, &class_id);
    return row >= 0 && class_id == 0 && row_takes_plain_entry(ctx, row, count, nargout);
}

// The function reference that the Reference beneath count values with no colon among them
// designates; false for any other value.
bool referenced_function(EngineContext* ctx, int32_t count, uint32_t mask, Designated* target) {
    if (count > kMaxIndexPositions || (mask & ((1u << count) - 1u)) != 0) return false;
    const ReferenceData* r = stacked_reference(ctx, count);
    return r != nullptr && designated_value(ctx, r, target) &&
           is_binary(target->d, BinaryTag::function_reference);
}

}  // namespace

bool call_referenced_function(EngineContext* ctx, int32_t library, int32_t count, uint32_t mask,
                              int32_t nargout, int* status) {
    Designated target;
    if (!referenced_function(ctx, count, mask, &target)) return false;
    detail::t_value_call_refused = false;
    const int e = call_reference(ctx, target.d, target.data, library, count, nargout, true);
    *status = settle_failed_call(ctx, count, e);
    return true;
}

bool referenced_function_enters_plainly(EngineContext* ctx, int32_t library, int32_t count,
                                        uint32_t mask, int32_t nargout) {
    Designated target;
    if (!referenced_function(ctx, count, mask, &target)) return false;
    char name[kMaxFunctionName + 1];
    int32_t reference_library = library;
    bool restricted = false;
    if (!reference_name(target.d, target.data, name, &reference_library, &restricted) || restricted)
        return false;
    return enters_plainly_by_name(ctx, name, reference_library, count, nargout);
}

bool feval_enters_plainly(EngineContext* ctx, int32_t library, int32_t count, int32_t nargout) {
    if (count < 1 || !values_stacked(ctx, count)) return false;
    // The callee as call_value_beneath reads it: a function reference not made by restricted
    // code, or a name.
    const int32_t depth = count - 1;
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    char name[kMaxFunctionName + 1];
    int32_t name_library = library;
    if (is_binary(d, BinaryTag::function_reference)) {
        bool restricted = false;
        if (!reference_name(d, value_data(ctx, depth), name, &name_library, &restricted) ||
            restricted)
            return false;
    } else if (char_row_name(ctx, depth, false, err::wrongType46, name) != err::ok) {
        return false;
    }
    return enters_plainly_by_name(ctx, name, name_library, depth, nargout);
}

bool value_call_may_run_again() {
    return detail::t_value_call_refused;
}

void forget_value_call_refusal() {
    detail::t_value_call_refused = false;
}

int call_function_value(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                        bool resume) {
    if (poll_abort(ctx)) return err::halted;
    const int32_t library = current_library_index(ctx);
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    char name[kMaxFunctionName + 1];
    int32_t call_library = library;
    if (is_binary(d, BinaryTag::inline_function)) {
        if (int e = copy_values(ctx, depth, 1)) return e;
        roll_values(ctx, nargin + 1, nargin);
        return enter_inline(ctx, nargin, nargout, true, resume, library);
    }
    bool restricted = false;
    if (is_binary(d, BinaryTag::function_reference)) {
        if (!reference_name(d, value_data(ctx, depth), name, &call_library, &restricted))
            return err::init;
    } else if (int e = char_row_name(ctx, depth, true, err::wrongType, name)) {
        return e;
    }
    const int e =
        call_by_name(ctx, name, call_library, nargin, nargout, false, false, true, restricted);
    if (e != err::ok) clear_code_position(ctx);
    if (e == err::ok && resume) frame_at(ctx, ctx->innermost_frame)->resume = 1;
    return e;
}

int get_function_value_arg_counts(EngineContext* ctx, int depth, SymbolId class_id, int32_t library,
                                  int32_t* out_nargin, int32_t* out_nargout) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    char name[kMaxFunctionName + 1];
    if (is_binary(d, BinaryTag::inline_function)) {
        const CodeWord* image = nullptr;
        int32_t entry_bytes = 0;
        if (!inline_image(d, value_data(ctx, depth), &image, &entry_bytes)) return err::init;
        if (out_nargin) *out_nargin = image_header(image)->inputs;
        if (out_nargout) *out_nargout = image_header(image)->outputs;
        return err::ok;
    }
    if (is_binary(d, BinaryTag::function_reference)) {
        if (!reference_name(d, value_data(ctx, depth), name, &library, nullptr)) return err::init;
    } else {
        const int e = char_row_name(ctx, depth, true, err::wrongType, name);
        if (e == err::funNotFound) return err::undefFun;
        if (e) return e;
    }
    char class_name[kMaxFunctionName + 1];
    const char* class_text = nullptr;
    const char* text = nullptr;
    int length = 0;
    if (class_id != 0 && name_pool_get(ctx, class_id, &text, &length) == 0) {
        copy_cstr(class_name, kMaxFunctionName, text, length);
        class_name[length < kMaxFunctionName ? length : kMaxFunctionName] = '\0';
        class_text = class_name;
    }
    return get_function_arg_counts(ctx, name, class_text, library, true, out_nargin, out_nargout,
                                   nullptr, nullptr);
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
