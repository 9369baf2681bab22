// methods, inferiorto and superiorto: the methods registered for a class, and the precedence
// declarations that methods make between their class and others.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/function_builtins.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/value_stack.h"

namespace mervato {

namespace {

// Lists the methods registered for a class and records the precedence declarations that a class's
// own code makes. Both work on the context's function table, where method rows and precedence rows
// sit side by side. A precedence row points at a word list in the code area, and a list is
// reserved only when its row is added. Arguments arrive on the value stack and are dropped on
// success.
constexpr char kNoMethod[] = "No method for class ";

// For a function row the tag is the class's symbol. Private methods count only while
// private_lookup is nonzero.
bool is_method_of(const EngineContext* ctx, const FunctionTableEntry& row, SymbolId id) {
    if (!is_function_row(row) || row.tag != id) return false;
    return (static_cast<uint32_t>(row.name_or_library) & kRowPrivate) == 0 ||
           ctx->private_lookup != 0;
}

// A precedence row of the class that holds the same list already, in either direction.
bool precedence_declared(const EngineContext* ctx, SymbolId class_id, const int16_t* list) {
    const FunctionTableEntry* rows = function_rows(ctx);
    const auto* words = reinterpret_cast<const int16_t*>(ctx->code_base);
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        if (rows[r].kind != kRowPrecedence || rows[r].name_or_library != class_id ||
            rows[r].block <= 0)
            continue;
        const int16_t* other = words + rows[r].block;
        // The counts must match first, so that memcmp spans two lists of equal length.
        if (other[0] == list[0] &&
            std::memcmp(other + 1, list + 1, 2 * static_cast<size_t>(list[0])) == 0)
            return true;
    }
    return false;
}

}  // namespace

int methods(EngineContext* ctx, int nargout) {
    char name[kMaxFunctionName + 1];
    int length = 0;
    // An unreadable argument and an empty name both end with id 0; only a name that was read is
    // echoed in the message.
    if (get_string_into(ctx, 0, name, sizeof name, &length) != err::ok) length = -1;
    const SymbolId id = length > 0 ? name_pool_find(ctx, name, length) : 0;
    drop_below(ctx, 0, 1);
    if (id == 0) {
        if (nargout >= 1) return make_list(ctx, 0, false, nullptr, 0);
        if (int e = stream_write(ctx, 1, kNoMethod, -1)) return e;
        if (length > 0)
            if (int e = stream_write(ctx, 1, name, length)) return e;
        if (int e = stream_write_newline(ctx, 1)) return e;
        return nargout < 0 ? push_void(ctx) : err::ok;
    }
    int count = 0;
    for (int32_t r = 0; r < ctx->function_count; ++r) {
        // The row is copied and the table address fetched anew on each pass, so no table pointer
        // is held across the push and stream calls.
        const FunctionTableEntry row = function_rows(ctx)[r];
        if (!is_method_of(ctx, row, id)) continue;
        const char* text = nullptr;
        int n = 0;
        if (name_pool_get(ctx, row.kind, &text, &n) != err::ok) continue;
        if (nargout >= 1) {
            if (int e = push_string(ctx, n, text)) {
                // Removes the names pushed so far, leaving none of them on the stack after an
                // error.
                drop_below(ctx, 0, count);
                return e;
            }
            ++count;
        } else {
            if (int e = stream_write(ctx, 1, text, n)) return e;
            if (int e = stream_write_newline(ctx, 1)) return e;
        }
    }
    if (nargout >= 1) {
        if (int e = make_list(ctx, count, false, nullptr, 0)) {
            drop_below(ctx, 0, count);
            return e;
        }
        return err::ok;
    }
    return nargout < 0 ? push_void(ctx) : err::ok;
}

int inferiorto(EngineContext* ctx, int superior, int nargin) {
    const int32_t frame = ctx->innermost_frame;
    const SymbolId class_id = frame >= 0 ? frame_at(ctx, frame)->class_id : 0;
    if (class_id == 0) return err::notInMethod;
    if (nargin <= 0) return err::ok;
    if (check_args(ctx, nargin, nullptr) != err::ok) return err::wrongType46;
    // All arguments are checked before anything is interned or written.
    for (int depth = 0; depth < nargin; ++depth)
        if (!is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array))
            return err::wrongType46;
    if (ctx->function_count >= ctx->function_capacity) grow_function_table(ctx);
    // Growth reports nothing here, so the capacity is tested again.
    if (ctx->function_count >= ctx->function_capacity) return err::tooManyUserFun;
    // The list is built at the code end: the count, then the names in argument order.
    for (int k = 0; k < nargin; ++k) {
        char name[kMaxFunctionName + 2];
        int length = 0;
        if (get_string_into(ctx, nargin - 1 - k, name, sizeof name, &length) != err::ok)
            length = kMaxFunctionName + 1;  // too long: interning refuses it
        SymbolId id = 0;
        if (int e = name_pool_intern(ctx, name, length, kMaxFunctionName, &id)) return e;
        if (code_free_words(ctx) < 1 + nargin) return err::codeOverflow;
        // Written past code_used, which has not moved yet, so an early return leaves the list
        // unclaimed. With two arguments and code_used at 100, the names go to words 101 and 102,
        // the count to 100, and code_used becomes 103.
        reinterpret_cast<int16_t*>(ctx->code_base)[ctx->code_used + 1 + k] =
            static_cast<int16_t>(id);
    }
    auto* list = reinterpret_cast<int16_t*>(ctx->code_base) + ctx->code_used;
    list[0] = static_cast<int16_t>(nargin);
    // For a repeated list code_used stays put, and the next code written there overwrites the
    // copy.
    if (!precedence_declared(ctx, class_id, list)) {
        function_rows(ctx)[ctx->function_count++] = {kRowPrecedence, class_id, ctx->code_used,
                                                     superior ? 1 : 0};
        ctx->code_used += 1 + nargin;
    }
    drop_below(ctx, 0, nargin);
    return err::ok;
}

}  // namespace mervato
