// Installed extension tables and named host pointers, carved from the low end of the DataStack
// area: the refs array first, the host-pointer list right after it, then the DataStack. The
// stacked values move with the DataStack base; a failed install or registration changes nothing.
#include <cstring>

#include "engine/checks.h"
#include "engine/engine.h"

namespace mervato {

namespace {

// Room of the refs array and of the host-pointer list; both always whole 8-byte units.
int64_t refs_room(int32_t tables) {
    return static_cast<int64_t>(sizeof(ExtensionTableRef)) * tables / 8 * 8 + 8;
}
int64_t host_list_room(int32_t pointers) {
    return static_cast<int64_t>(sizeof(HostPointer)) * pointers + 8;
}

// Bytes below the DataStack that a layout of that many tables and host pointers takes. With
// no table the host list starts the area; with neither there is nothing.
int64_t carved_room(int32_t tables, int32_t pointers) {
    if (tables > 0) return refs_room(tables) + host_list_room(pointers);
    return pointers > 0 ? host_list_room(pointers) : 0;
}

// Start of the carved area: the refs array, else the host list, else the DataStack itself.
uint8_t* carved_start(const EngineContext* ctx) {
    if (ctx->table_refs) return reinterpret_cast<uint8_t*>(ctx->table_refs);
    if (ctx->host_pointers) return reinterpret_cast<uint8_t*>(ctx->host_pointers);
    return reinterpret_cast<uint8_t*>(ctx->data_base);
}

// Checks that the DataStack can give up `grow` more bytes (a multiple of 8): its reduced
// capacity must keep the reserve (err::init otherwise) and still hold the used units with two
// to spare (too_full otherwise).
int check_data_room(const EngineContext* ctx, int64_t grow, int too_full) {
    const int64_t capacity = ctx->data_capacity - grow / 8;
    if (8 * capacity <= kExtensionReserveBytes) return err::init;
    if (int64_t{ctx->data_used} + 2 >= capacity) return too_full;
    return 0;
}

// Lays the carved area out for the given counts: the used DataStack units move first (they
// lie highest), then the host list (placed when it is new); the refs array stays at the start
// and the caller writes the new ref afterwards. Only for a layout that grows.
void grow_layout(EngineContext* ctx, int32_t tables, int32_t pointers) {
    uint8_t* start = carved_start(ctx);
    uint8_t* new_data = start + carved_room(tables, pointers);
    const int64_t grow = new_data - reinterpret_cast<uint8_t*>(ctx->data_base);
    std::memmove(new_data, ctx->data_base, 8 * static_cast<size_t>(ctx->data_used));
    if (pointers > 0) {
        uint8_t* new_hosts = tables > 0 ? start + refs_room(tables) : start;
        if (ctx->host_pointers) {
            std::memmove(new_hosts, ctx->host_pointers,
                         sizeof(HostPointer) * ctx->host_pointer_count);
        }
        ctx->host_pointers = reinterpret_cast<HostPointer*>(new_hosts);
    }
    if (tables > 0) ctx->table_refs = reinterpret_cast<ExtensionTableRef*>(start);
    ctx->data_base = reinterpret_cast<uint64_t*>(new_data);
    ctx->data_capacity -= static_cast<int32_t>(grow / 8);
}

// The carved area holds exactly the refs array (when tables are installed), the host list right
// after it (when pointers are registered), and the DataStack right after those.
[[maybe_unused]] bool carved_layout_sound(const EngineContext* ctx) {
    const uint8_t* start = carved_start(ctx);
    const auto* refs = reinterpret_cast<const uint8_t*>(ctx->table_refs);
    const auto* hosts = reinterpret_cast<const uint8_t*>(ctx->host_pointers);
    if ((ctx->table_count > 0) != (refs != nullptr)) return false;
    if (ctx->host_pointer_count > 0 && hosts != (refs ? refs + refs_room(ctx->table_count) : start))
        return false;
    return start + carved_room(ctx->table_count, ctx->host_pointer_count) ==
           reinterpret_cast<const uint8_t*>(ctx->data_base);
}

int32_t find_ref(const EngineContext* ctx, const ExtensionEntry* entries) {
    for (int32_t i = 0; i < ctx->table_count; ++i) {
        if (ctx->table_refs[i].entries == entries) return i;
    }
    return -1;
}

}  // namespace

int install_extension_table(EngineContext* ctx, const ExtensionEntry* entries, bool prepend) {
    if (entries == nullptr || entries[0].name[0] == '\0') return 0;
    if (find_ref(ctx, entries) >= 0) return err::init;
    int32_t rows = 0;
    for (; entries[rows].name[0] != '\0'; ++rows) {
        const int32_t t = entries[rows].type_index;
        if (t > kMaxTypeIndex || t < -kMaxTypeIndex) return err::init;
    }

    const int32_t tables = ctx->table_count + 1;
    const int64_t grow = carved_room(tables, ctx->host_pointer_count) -
                         (reinterpret_cast<uint8_t*>(ctx->data_base) - carved_start(ctx));
    if (int e = check_data_room(ctx, grow, err::dataOverflow)) return e;

    grow_layout(ctx, tables, ctx->host_pointer_count);
    ExtensionTableRef* refs = ctx->table_refs;
    const ExtensionTableRef ref{entries, rows, 0};
    if (prepend) {
        std::memmove(refs + 1, refs, sizeof(ExtensionTableRef) * ctx->table_count);
        refs[0] = ref;
    } else {
        refs[ctx->table_count] = ref;
    }
    ctx->table_count = tables;
    ctx->type_row_cache.tag = 0;  // positions and tags may have moved
    MV_CHECK(carved_layout_sound(ctx),
             "installed tables and host pointers lie below the DataStack");
    return 0;
}

void remove_extension_table(EngineContext* ctx, const ExtensionEntry* entries, bool prepended) {
    const int32_t at = entries ? find_ref(ctx, entries) : -1;
    if (at < 0) return;
    ctx->type_row_cache.tag = 0;
    ExtensionTableRef* refs = ctx->table_refs;
    int32_t kept = 0;
    if (prepended) {
        // The tables prepended after it lie before it in the list.
        kept = ctx->table_count - at - 1;
        std::memmove(refs, refs + at + 1, sizeof(ExtensionTableRef) * kept);
    } else {
        kept = at;
    }

    uint8_t* start = carved_start(ctx);
    uint8_t* new_hosts = kept > 0 ? start + refs_room(kept) : start;
    if (ctx->host_pointers) {
        std::memmove(new_hosts, ctx->host_pointers, sizeof(HostPointer) * ctx->host_pointer_count);
        ctx->host_pointers = reinterpret_cast<HostPointer*>(new_hosts);
    }
    // The stacked values need not move: the reset below empties the DataStack.
    uint8_t* new_data = start + carved_room(kept, ctx->host_pointer_count);
    ctx->data_capacity +=
        static_cast<int32_t>((reinterpret_cast<uint8_t*>(ctx->data_base) - new_data) / 8);
    ctx->data_base = reinterpret_cast<uint64_t*>(new_data);
    ctx->table_refs = kept > 0 ? refs : nullptr;
    ctx->table_count = kept;
    MV_CHECK(carved_layout_sound(ctx),
             "installed tables and host pointers lie below the DataStack");

    // Positions, tags and names compiled against the old list are no longer valid.
    reset_engine_full(ctx, false);
}

void set_host_object(EngineContext* ctx, void* object) {
    ctx->host_object = object;
}

void set_entry_user_data(ExtensionEntry* table, ExtensionHandler handler, void* user_data) {
    if (table == nullptr) return;
    for (ExtensionEntry* row = table; row->name[0] != '\0'; ++row) {
        if (row->handler == handler) row->user_data = user_data;
    }
}

// ---------------------------------------------------------------------------------------------
// Host pointers.

int register_host_pointer(EngineContext* ctx, const char* name, void* pointer) {
    if (int e = unwind_frames(ctx, 0)) return e;
    if (pointer == nullptr) return 0;
    // A null name could never be looked up and would break every later lookup.
    if (name == nullptr || find_host_pointer(ctx, name) != nullptr) return err::init;

    const int32_t pointers = ctx->host_pointer_count + 1;
    const int64_t grow = carved_room(ctx->table_count, pointers) -
                         (reinterpret_cast<uint8_t*>(ctx->data_base) - carved_start(ctx));
    if (check_data_room(ctx, grow, err::init)) return err::init;

    grow_layout(ctx, ctx->table_count, pointers);
    ctx->host_pointers[ctx->host_pointer_count] = {name, pointer};
    ctx->host_pointer_count = pointers;
    MV_CHECK(carved_layout_sound(ctx),
             "installed tables and host pointers lie below the DataStack");
    return 0;
}

void* find_host_pointer(const EngineContext* ctx, const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < ctx->host_pointer_count; ++i) {
        if (std::strcmp(ctx->host_pointers[i].name, name) == 0) return ctx->host_pointers[i].value;
    }
    return nullptr;
}

}  // namespace mervato
