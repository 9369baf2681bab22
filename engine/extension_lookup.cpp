// Lookup over the installed extension tables: by position, by name (with a type tag and a row
// to resume after), sections and the restricted-frame rule, and hooks called by key. Positions
// count every row, headers and hooks included, in list order; tables are never changed here.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Finds the installed table holding the row: its list index, the row's index in it and the
// position of the table's first row. False when no installed table holds it.
bool locate_row(const EngineContext* ctx, const ExtensionEntry* row, int32_t* table_index,
                int32_t* row_index, int32_t* first_position) {
    int32_t first = 0;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        if (row >= ref.entries && row < ref.entries + ref.count) {
            *table_index = t;
            *row_index = static_cast<int32_t>(row - ref.entries);
            *first_position = first;
            return true;
        }
        first += ref.count;
    }
    return false;
}

}  // namespace

int32_t extension_row_count(const EngineContext* ctx) {
    int32_t n = 0;
    for (int32_t t = 0; t < ctx->table_count; ++t)
        n += ctx->table_refs[t].count;
    return n;
}

bool locate_extension_position(const EngineContext* ctx, int32_t position, int32_t* table_index,
                               int32_t* row_index) {
    if (position < 0) return false;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const int32_t count = ctx->table_refs[t].count;
        if (position < count) {
            if (table_index) *table_index = t;
            if (row_index) *row_index = position;
            return true;
        }
        position -= count;
    }
    return false;
}

const ExtensionEntry* get_extension_entry(const EngineContext* ctx, int32_t position) {
    int32_t t = 0, r = 0;
    if (!locate_extension_position(ctx, position, &t, &r)) return nullptr;
    return ctx->table_refs[t].entries + r;
}

const ExtensionEntry* find_extension_by_name(const EngineContext* ctx, const char* name,
                                             const ExtensionEntry* after, int32_t type_tag,
                                             int32_t* out_position) {
    if (name == nullptr) return nullptr;
    // A row's name field holds at most 31 characters and its NUL; comparing the NUL as well
    // makes the match exact.
    const size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(kExtensionNameBytes)) return nullptr;
    const int32_t wanted_tag = type_tag < 0 ? -type_tag : type_tag;

    // Resuming after a row starts just past it: every match before it is skipped anyway.
    int32_t t = 0, r = 0, position = 0;
    if (after != nullptr) {
        if (!locate_row(ctx, after, &t, &r, &position)) return nullptr;
        position += r + 1;
        ++r;
    }
    for (; t < ctx->table_count; ++t, r = 0) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        for (; r < ref.count; ++r, ++position) {
            const ExtensionEntry& row = ref.entries[r];
            if (row.name[0] != name[0] || std::memcmp(row.name, name, length + 1) != 0) continue;
            if (wanted_tag != 0 && extension_type_tag(t, row.type_index) != wanted_tag) continue;
            if (out_position) *out_position = position;
            return &row;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sections.

int set_section_flag(EngineContext* ctx, const char* name, int value) {
    if (name == nullptr) return err::srcNotFound;
    bool matched = false;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        ExtensionTableRef& ref = ctx->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            const ExtensionEntry& row = ref.entries[r];
            if (!is_section_header(row) || std::strcmp(row.name + 1, name) != 0) continue;
            if (row.name[0] == kUnsafeSectionPrefix) return err::secViolation;
            ref.section_flag = static_cast<uint8_t>(value);
            matched = true;
        }
    }
    return matched ? 0 : err::srcNotFound;
}

bool extension_row_is_safe(const ExtensionEntry* table, int32_t row_index) {
    for (int32_t r = row_index - 1; r >= 0; --r) {
        if (is_section_header(table[r])) return table[r].name[0] == kSafeSectionPrefix;
    }
    return false;  // no header before it in its own table
}

int check_restricted_call(const EngineContext* ctx, int32_t position) {
    int32_t t = 0, r = 0;
    if (!locate_extension_position(ctx, position, &t, &r)) return err::notSupported;
    return extension_row_is_safe(ctx->table_refs[t].entries, r) ? 0 : err::secViolation;
}

// ---------------------------------------------------------------------------------------------
// Hooks.

int call_hook_by_key(EngineContext* ctx, const char* hook, int32_t key, void* data) {
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, hook, row, 0, nullptr)) != nullptr) {
        if (row->type_index != key || row->handler == nullptr) continue;
        return handler_as<KeyedHookHandler>(*row)(ctx, data, entry_user_data(ctx, *row));
    }
    return err::unknownFun;
}

}  // namespace mervato
