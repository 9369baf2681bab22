// The name table: the one dictionary between the 32-bit ids that handlers, the variable history
// and the application records use and the names of variables and handler functions. It lies over
// its own block as the engine image stores it: [capacity][count][count entries of 32 bytes].
// Entries keep their insertion order and ids are unique; a name is known by its first 28 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

inline constexpr int32_t kNameBytes = 28;        // stored bytes of a name, NUL only when shorter
inline constexpr int32_t kNameTableMinimumBytes = 256;

// The id space. Ids 1 to 43 are the event variables, which the dispatch fills itself (the
// standard ids 2 to 42 among them); the history variables follow, and the application's own
// names take ids from 106 on. An id at or above kConstantIdBase, or below its negative, is no
// name but the integer constant it differs by from that bound.
inline constexpr int32_t kFirstEventVariableId = 1;
inline constexpr int32_t kLastEventVariableId = 43;
inline constexpr int32_t kFirstApplicationId = 106;
inline constexpr int32_t kConstantIdBase = int32_t{1} << 30;
inline constexpr int32_t kNameIdLowest = -kConstantIdBase;  // bounds of explicitly given ids
inline constexpr int32_t kNameIdHighest = kConstantIdBase - 1;

struct MVNameEntry {
    int32_t id;
    char name[kNameBytes];
};
static_assert(sizeof(MVNameEntry) == 32);

struct MVNameTable {
    int32_t capacity;  // entries that fit in the block: (block bytes - 8) / 32
    int32_t count;
};
static_assert(sizeof(MVNameTable) == 8);

inline MVNameEntry* name_table_entries(MVNameTable* table) {
    return reinterpret_cast<MVNameEntry*>(table + 1);
}
inline const MVNameEntry* name_table_entries(const MVNameTable* table) {
    return reinterpret_cast<const MVNameEntry*>(table + 1);
}

/// Empties the table over a block of `size` bytes (8-byte aligned); 10002 below 256 bytes, the
/// block untouched.
int name_table_init(MVNameTable* table, int32_t size);

/// Sets the capacity for a block that now has `size` bytes (after the block moved or grew);
/// 10002, the table unchanged, when fewer entries than the count would fit.
int name_table_resize(MVNameTable* table, int32_t size);

/// Bytes the table occupies: 8 + 32 x count.
int32_t name_table_used_bytes(const MVNameTable* table);

/// Adds a name under the id given, which must lie in [-2^30, 2^30 - 1]. 10003 when full; 10011
/// when the id is out of range or an entry has the id or the name. A length of 0 or less reads
/// the name up to its NUL.
int name_table_add_with_id(MVNameTable* table, int32_t id, const char* name, int32_t length);

/// Adds a name under 1 + the largest id present (0 in an empty table). 10003 when full, even
/// when the name is present; 10011 with the present entry's id in *id when the name is known.
int name_table_add(MVNameTable* table, const char* name, int32_t length, int32_t* id);

/// The id of a name, or 10010.
int name_table_find(const MVNameTable* table, const char* name, int32_t length, int32_t* id);

/// The stored name of an id (NUL-terminated only when shorter than 28 bytes; *length, when
/// asked, gives its bytes), or 10010.
int name_table_name(const MVNameTable* table, int32_t id, const char** name,
                    int32_t* length = nullptr);

}  // namespace mervato
