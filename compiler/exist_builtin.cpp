// exist: whether a name is a local of the running code, a compiled function visible from the
// caller's library, or a built-in of the core table or an installed extension table.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/function_builtins.h"
#include "engine/call_frames.h"
#include "engine/extension.h"
#include "engine/strings.h"
#include "engine/variables.h"

namespace mervato {

namespace {

// Only the names are compared, not whether the locals hold values.
bool is_local_name(EngineContext* ctx, const char* name, int length) {
    // The locals belong to the owning frame, which need not be the innermost one.
    const int32_t owner = owning_frame(ctx);
    if (owner < 0 || length > kLocalNameBytes) return false;
    const int32_t count = frame_at(ctx, owner)->nlocals;
    for (int32_t n = 0; n < count; ++n) {
        const char* record = find_local_name(ctx, n);
        if (record == nullptr) return false;
        // The terminator test rejects a mere prefix: "ab" does not match a local "abc". A name
        // that fills the record has no terminator to test.
        if (std::memcmp(record, name, static_cast<size_t>(length)) == 0 &&
            (length == kLocalNameBytes || record[length] == '\0'))
            return true;
    }
    return false;
}

// A row alone is not enough: a function that is known but has no compiled block counts as absent.
bool is_compiled_function(EngineContext* ctx, const char* name, int length, int32_t library) {
    const int32_t row = find_function(ctx, name, length, nullptr, 0, library, true, nullptr);
    return row > 0 && function_rows(ctx)[row].block > 0;
}

bool is_builtin(EngineContext* ctx, const char* name) {
    for (const CoreBuiltinEntry& row : core_builtin_table()) {
        if (is_core_end_row(row)) break;
        // Table names may fill all kCoreNameBytes, so the comparison is bounded; the length test
        // then rejects a longer name that merely begins with the same bytes.
        if (std::strncmp(row.name, name, kCoreNameBytes) == 0 &&
            std::strlen(name) < static_cast<size_t>(kCoreNameBytes))
            return true;
    }
    return name[0] != '\0' && find_extension_by_name(ctx, name, nullptr, 0, nullptr) != nullptr;
}

}  // namespace

int exist(EngineContext* ctx, int32_t library, int nargin) {
    char kind = 0;
    if (nargin >= 2) {
        char word[8];
        int n = 0;
        // Only the first character counts, so "var" and "v" are the same. An unreadable kind, or
        // one with another first letter, leaves 0, which searches all three places in turn.
        if (get_string_into(ctx, 0, word, sizeof word, &n) == err::ok && n > 0) kind = word[0];
    }
    if (kind != 'v' && kind != 'f' && kind != 'b') kind = 0;
    // Large enough for an extension name and never under 64 bytes, with one byte kept for the
    // terminator.
    char name[kExtensionNameBytes > 64 ? kExtensionNameBytes : 64];
    int length = 0;
    bool found = false;
    if (get_string_into(ctx, nargin - 1, name, sizeof name - 1, &length) == err::ok) {
        name[length] = '\0';
        if (kind == 0 || kind == 'v') found = is_local_name(ctx, name, length);
        if (!found && (kind == 0 || kind == 'f'))
            found = is_compiled_function(ctx, name, length, library);
        if (!found && (kind == 0 || kind == 'b')) found = is_builtin(ctx, name);
    } else if (!is_binary(*value_descriptor(ctx, nargin - 1), BinaryTag::char_array)) {
        return err::wrongType46;
    }
    // The result is pushed first and the arguments are then removed from beneath it, so they are
    // still in place if the push fails.
    if (int e = push_logical(ctx, found ? 1 : 0)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
