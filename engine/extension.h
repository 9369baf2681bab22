// Extension tables: the ExtensionEntry row that hosts and extension libraries hand to the
// engine, the installed-table list carved below the DataStack, lookup by name and position,
// TypeTags, sections, hooks and named host pointers. Positions and tags count rows in the
// installed order; prepending a table or removing one renumbers every row after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "sdk/vrk_extension.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// The row (ExtensionEntry), its handler types and the section prefixes are defined in
// sdk/vrk_extension.h, which extension libraries built separately share.

static_assert(sizeof(ExtensionTableRef) == 2 * sizeof(void*));
static_assert(sizeof(HostPointer) == 2 * sizeof(void*));

template <typename F>
ExtensionHandler as_handler(F f) {
    return reinterpret_cast<ExtensionHandler>(f);
}
template <typename F>
F handler_as(const ExtensionEntry& row) {
    return reinterpret_cast<F>(row.handler);
}

/// A row of type 0: the name (cut to the field), the handler with its user data, and the argument
/// and result limits. Without a handler it is a section header or a data row.
inline ExtensionEntry extension_row(const char* name, ExtensionHandler handler = nullptr,
                                    uint8_t min_in = 0, uint8_t max_in = 0, uint8_t min_out = 0,
                                    uint8_t max_out = 0, void* user = nullptr) {
    ExtensionEntry r{};
    for (int k = 0; name[k] != '\0' && k < kExtensionNameBytes - 1; ++k)
        r.name[k] = name[k];
    r.handler = handler;
    r.user_data = user;
    r.min_in = min_in;
    r.max_in = max_in;
    r.min_out = min_out;
    r.max_out = max_out;
    return r;
}

inline bool is_section_header(const ExtensionEntry& row) {
    return row.name[0] == kSafeSectionPrefix || row.name[0] == kUnsafeSectionPrefix;
}

/// The TypeTag of extension type |type_index| defined by the table at list position
/// table_index. Tags are 7 or more: 0 to 6 are the core binary tags.
constexpr int32_t extension_type_tag(int32_t table_index, int32_t type_index) {
    return table_index * 128 + (type_index < 0 ? -type_index : type_index) + 7;
}
static_assert(extension_type_tag(1, 5) == 140 && extension_type_tag(1, -5) == 140);

/// Type indices stay within -127 .. 127 so that each (table, type) pair has its own tag.
inline constexpr int32_t kMaxTypeIndex = 127;

/// DataStack bytes that must stay beyond the room a table or host pointer takes from it.
inline constexpr int32_t kExtensionReserveBytes = 800;

// ---------------------------------------------------------------------------------------------
// Installing and removing. Each install takes room from the low end of the DataStack for the
// refs array and the host-pointer list after it; the stacked values move up with the base.

/// Installs a table ended by its empty-name row, in front of the others when prepend is set.
/// A null or empty table: 0, nothing installed. err::init for a table already installed, a
/// type index outside -127..127 or a DataStack too small to keep its reserve; err::dataOverflow
/// when the DataStack is too full to give up the room. Nothing changes on a failure.
int install_extension_table(EngineContext* ctx, const ExtensionEntry* entries, bool prepend);

/// Removes the table with every table installed after it (before it in the list when it was
/// prepended), gives the room back to the DataStack and runs the full state reset with the
/// settings kept. A table that is not installed changes nothing.
void remove_extension_table(EngineContext* ctx, const ExtensionEntry* entries, bool prepended);

/// The object that handlers and hooks receive when their row's user data is null.
void set_host_object(EngineContext* ctx, void* object);

/// The user data a row's handler receives.
inline void* entry_user_data(const EngineContext* ctx, const ExtensionEntry& row) {
    return row.user_data ? row.user_data : ctx->host_object;
}

/// Sets the user data of every row of a table (up to its empty-name row) whose handler is the
/// given one.
void set_entry_user_data(ExtensionEntry* table, ExtensionHandler handler, void* user_data);

// ---------------------------------------------------------------------------------------------
// Lookup. Positions count every row of every installed table in list order from 0.

/// Number of rows over all installed tables.
int32_t extension_row_count(const EngineContext* ctx);

/// The row at a position, or null for a negative position or one past the last row.
const ExtensionEntry* get_extension_entry(const EngineContext* ctx, int32_t position);

/// Where a position lies: the table's list index and the row's index in it; false when the
/// position is outside the installed rows.
bool locate_extension_position(const EngineContext* ctx, int32_t position, int32_t* table_index,
                               int32_t* row_index);

/// The next row named exactly `name` after the row `after` (null: from the first row); with a
/// non-zero type tag the row's own tag must equal |type_tag|. *out_position (optional)
/// receives the returned row's position. Null when no row is left.
const ExtensionEntry* find_extension_by_name(const EngineContext* ctx, const char* name,
                                             const ExtensionEntry* after, int32_t type_tag,
                                             int32_t* out_position);

// ---------------------------------------------------------------------------------------------
// Sections and hooks.

/// Sets the flag byte of every table holding the header "!" + name: 0 when at least one
/// matched; err::secViolation at an "@" + name header (the scan stops there); err::srcNotFound
/// when no header of that name exists.
int set_section_flag(EngineContext* ctx, const char* name, int value);

/// Whether a row may be called from a restricted frame: its nearest section header before it
/// in its own table must be a "!" header. Used by the interpreter and the sandbox check.
bool extension_row_is_safe(const ExtensionEntry* table, int32_t row_index);

/// The rule for a call from a restricted frame by position: 0 allowed, err::secViolation
/// refused, err::notSupported for a position outside the installed rows.
int check_restricted_call(const EngineContext* ctx, int32_t position);

/// Calls the first row named `hook` whose type-index word equals key and whose handler is set
/// as handler(context, data, user data) and returns its result; err::unknownFun when none.
int call_hook_by_key(EngineContext* ctx, const char* hook, int32_t key, void* data);

/// Walks the rows named `hook` in lookup order, skipping rows without a handler: each is asked
/// through call(row, user data); a row answering pass_code hands the request on, any other
/// answer ends the walk and is its result. pass_code when every row passed or none exists.
template <typename Call>
int walk_hook_chain(EngineContext* ctx, const char* hook, int pass_code, Call&& call) {
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, hook, row, 0, nullptr)) != nullptr) {
        if (row->handler == nullptr) continue;
        const int result = call(*row, entry_user_data(ctx, *row));
        if (result != pass_code) return result;
    }
    return pass_code;
}

// ---------------------------------------------------------------------------------------------
// Named host pointers, kept after the refs array. Names are not copied.

/// Unwinds every call frame, then adds the pair. A null pointer is ignored (0); err::init for
/// a null or already registered name, or a DataStack without room for the pair.
int register_host_pointer(EngineContext* ctx, const char* name, void* pointer);

/// The pointer registered under exactly this name (case-sensitive), or null.
void* find_host_pointer(const EngineContext* ctx, const char* name);

}  // namespace mervato
