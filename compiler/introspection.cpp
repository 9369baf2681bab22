// Introspection built-ins that answer one question about a name or the platform.
#include "compiler/introspection.h"

#include <cstring>

#include "compiler/compiler.h"

namespace mervato {

namespace {

// Pops the text argument into buffer (NUL-terminated); *length is -1 for a text too long to be
// any name. err::wrongType46 for a value that is not text.
int pop_name(EngineContext* ctx, char* buffer, int* length) {
    // The name is copied into the caller's buffer, so it outlives the argument, which is popped
    // before a result is pushed.
    int e = get_string_into(ctx, 0, buffer, kQueryNameRoom, length);
    if (e == err::wrongType) return err::wrongType46;
    if (e == err::objTooLarge) {
        *length = -1;
        // An overlong name is no error here: the argument is still popped, and the callers treat
        // the length of -1 as a name that matches nothing.
        buffer[0] = '\0';
    } else if (e != err::ok) {
        return e;
    } else {
        buffer[*length] = '\0';
    }
    drop_below(ctx, 0, 1);
    return err::ok;
}

// The slot of the local named so in the frame that owns the locals, or null.
int32_t* local_slot_named(EngineContext* ctx, const char* name, int length) {
    // Rejects the -1 of an overlong name along with the empty name, and keeps the memcmp below
    // within one record.
    if (length <= 0 || length > kLocalNameBytes) return nullptr;
    const int32_t owner = owning_frame(ctx);
    if (owner < 0) return nullptr;
    const int32_t count = frame_at(ctx, owner)->nlocals;
    for (int32_t k = 0; k < count; ++k) {
        const char* record = find_local_name(ctx, k);
        if (record == nullptr) return nullptr;
        // A name that fills the record has no NUL after it; a shorter one must end where the
        // record's text ends, so "ab" does not match a record holding "abc".
        if (std::memcmp(record, name, static_cast<size_t>(length)) == 0 &&
            (length == kLocalNameBytes || record[length] == '\0'))
            return frame_slots(ctx, owner) + k;
    }
    return nullptr;
}

bool is_core_builtin_name(const char* name) {
    for (const CoreBuiltinEntry& row : core_builtin_table()) {
        // The end row closes the table and stops the search before its own name is compared.
        if (is_core_end_row(row)) break;
        if (std::strcmp(row.name, name) == 0) return true;
    }
    return false;
}

bool is_reserved_keyword(const char* name, int length) {
    // Comparing the lengths first keeps a mere prefix of a keyword from matching and keeps memcmp
    // inside both strings.
    for (const char* k = next_reserved_keyword(nullptr); k != nullptr; k = next_reserved_keyword(k))
        if (static_cast<int>(std::strlen(k)) == length && std::memcmp(k, name, length) == 0)
            return true;
    return false;
}

// Pushes prefix "/" name as one string.
int push_tagged_name(EngineContext* ctx, const char* prefix, const char* name, int length) {
    // The 16 extra bytes are for the prefix and the slash: "(keyword)" takes 9 and "/" takes 1, so
    // the longest name, 127 characters, fills 137 of the 144 bytes. No NUL is written because the
    // length is passed on.
    char text[kQueryNameRoom + 16];
    const int n = static_cast<int>(std::strlen(prefix));
    std::memcpy(text, prefix, n);
    text[n] = '/';
    std::memcpy(text + n + 1, name, length);
    return push_string(ctx, n + 1 + length, text);
}

}  // namespace

// Compares the name with the list in place, one line at a time; a null list gives false. An empty
// name matches only an empty line, and a list that ends in a line feed has one after it.
int hasfeature(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* user) {
    char* name = nullptr;
    int length = 0;
    if (int e = get_string(ctx, 0, &name, &length)) return e;
    bool found = false;
    const char* line = static_cast<const char*>(user);
    while (line != nullptr && !found) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
        found = n == static_cast<size_t>(length) && (n == 0 || std::memcmp(line, name, n) == 0);
        line = end ? end + 1 : nullptr;
    }
    // The argument stays on the stack until the loop has finished with name, which was obtained
    // from it.
    drop_below(ctx, 0, 1);
    return push_logical(ctx, found ? 1 : 0);
}

int platform_test(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* user) {
    // The user data is a small number carried in the pointer; it is cast back and never
    // dereferenced.
    return push_logical(ctx, reinterpret_cast<intptr_t>(user) == kPlatformYes ? 1 : 0);
}

int isglobal(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    char name[kQueryNameRoom];
    int length = 0;
    if (int e = pop_name(ctx, name, &length)) return e;
    bool global = false;
    // Set by is_global_link; the range test that follows rules out row 0 and keeps the table
    // lookup in bounds.
    int32_t row = 0;
    // Persistent variables are linked the same way; only a row owned by no function is global.
    if (const int32_t* slot = local_slot_named(ctx, name, length);
        slot != nullptr && is_global_link(ctx, *slot, &row) && row > 0 &&
        row < ctx->function_count) {
        const FunctionTableEntry& r = function_rows(ctx)[row];
        global = r.kind == kRowVariable && r.tag == -1;
    }
    return push_logical(ctx, global ? 1 : 0);
}

// The first match wins, in the order local variable, function, native built-in, keyword, so a
// local hides a function of the same name. A name found nowhere gives an empty string, not an
// error.
int which(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    char name[kQueryNameRoom];
    int length = 0;
    if (int e = pop_name(ctx, name, &length)) return e;
    if (length <= 0) return push_string(ctx, 0, "");
    if (local_slot_named(ctx, name, length) != nullptr)
        return push_tagged_name(ctx, "(var)", name, length);
    int32_t row = -1;
    if (find_function_qualified(ctx, name, length, current_library_index(ctx), &row) == err::ok &&
        row >= 0) {
        char qualified[100];
        int position = 0;
        format_function_name(ctx, row, qualified, sizeof qualified, &position);
        return push_string(ctx, -1, qualified);
    }
    if (find_extension_by_name(ctx, name, nullptr, 0, nullptr) != nullptr ||
        is_core_builtin_name(name))
        return push_tagged_name(ctx, "(native)", name, length);
    if (is_reserved_keyword(name, length)) return push_tagged_name(ctx, "(keyword)", name, length);
    return push_string(ctx, 0, "");
}

int iskeyword(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (nargin == 0) {
        int count = 0;
        for (const char* k = next_reserved_keyword(nullptr); k != nullptr;
             k = next_reserved_keyword(k), ++count) {
            // count rises only after a successful push, so on failure it is exactly the number of
            // strings to remove again.
            if (int e = push_string(ctx, -1, k)) {
                drop_below(ctx, 0, count);
                return e;
            }
        }
        return make_list(ctx, count, false, nullptr, 0);
    }
    char name[kQueryNameRoom];
    int length = 0;
    if (int e = pop_name(ctx, name, &length)) return e;
    return push_logical(ctx, length > 0 && is_reserved_keyword(name, length) ? 1 : 0);
}

}  // namespace mervato
