// The name table. Names compare on at most their first 28 bytes and a stored name of 28 bytes
// has no NUL, so every read of a stored name is bounded by the entry.
#include "mv/name_table.h"

#include <cstring>

#include "mv/mv_errors.h"

namespace mervato {

namespace {

// Keeps the entries packed from the front of one caller-supplied block and answers lookups by name
// or by id with a linear scan over those in use. Both adding calls check for room first, cut the
// name to its key, scan for duplicates and only then append. Nothing here allocates, so growth
// means a larger block followed by name_table_resize, which keeps the entries.
int32_t capacity_for(int32_t size) { return size < 8 ? 0 : (size - 8) / 32; }

// The bytes by which a name is known: its first 28, or fewer when it ends sooner.
int32_t key_length(const char* name, int32_t length) {
    // A positive length is taken as given, with no search for a NUL. Two 40-byte names that differ
    // only after byte 28 therefore get the same key and count as duplicates.
    if (length <= 0) return static_cast<int32_t>(strnlen(name, kNameBytes));
    return length < kNameBytes ? length : kNameBytes;
}

bool same_name(const MVNameEntry& entry, const char* key, int32_t length) {
    // An empty key matches only an empty stored name. The closing NUL test keeps the key "ab" from
    // matching a stored "abc"; at 28 bytes there is no further byte to test.
    return entry.name[0] == (length > 0 ? key[0] : '\0') &&
           std::memcmp(entry.name, key, static_cast<size_t>(length)) == 0 &&
           (length == kNameBytes || entry.name[length] == '\0');
}

const MVNameEntry* find_name(const MVNameTable* table, const char* key, int32_t length) {
    const MVNameEntry* entries = name_table_entries(table);
    for (int32_t i = 0; i < table->count; ++i) {
        if (same_name(entries[i], key, length)) return &entries[i];
    }
    return nullptr;
}

void append(MVNameTable* table, int32_t id, const char* key, int32_t length) {
    // Checks neither room nor duplicates; the caller must have done both.
    MVNameEntry& entry = name_table_entries(table)[table->count++];
    entry.id = id;
    // The zero fill supplies the NUL that ends a shorter name for later comparisons.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, key, static_cast<size_t>(length));
}

}  // namespace

int name_table_init(MVNameTable* table, int32_t size) {
    if (size < kNameTableMinimumBytes) return mverr::tooSmallNameBuf;
    table->capacity = capacity_for(size);
    table->count = 0;
    return 0;
}

int name_table_resize(MVNameTable* table, int32_t size) {
    const int32_t capacity = capacity_for(size);
    // The 256-byte minimum is not applied here: three entries still fit in 104 bytes, since (104 -
    // 8) / 32 = 3.
    if (capacity < table->count) return mverr::tooSmallNameBuf;
    table->capacity = capacity;
    return 0;
}

int32_t name_table_used_bytes(const MVNameTable* table) {
    return static_cast<int32_t>(sizeof(MVNameTable)) + table->count * 32;
}

int name_table_add_with_id(MVNameTable* table, int32_t id, const char* name, int32_t length) {
    if (table->count >= table->capacity) return mverr::noMoreNameSlot;
    if (id < kNameIdLowest || id > kNameIdHighest) return mverr::varDuplicate;
    const int32_t n = key_length(name, length);
    const MVNameEntry* entries = name_table_entries(table);
    for (int32_t i = 0; i < table->count; ++i) {
        if (entries[i].id == id || same_name(entries[i], name, n)) return mverr::varDuplicate;
    }
    append(table, id, name, n);
    return 0;
}

int name_table_add(MVNameTable* table, const char* name, int32_t length, int32_t* id) {
    if (table->count >= table->capacity) return mverr::noMoreNameSlot;
    const int32_t n = key_length(name, length);
    const MVNameEntry* entries = name_table_entries(table);
    // Ids given explicitly stay below 2^30 and the capacity below 2^26 entries, so the next id
    // cannot overflow.
    int32_t largest = table->count > 0 ? entries[0].id : -1;
    // One pass finds both a duplicate and the largest id. Gaps are not filled: ids 5, 200 and 7
    // lead to 201.
    for (int32_t i = 0; i < table->count; ++i) {
        if (same_name(entries[i], name, n)) {
            *id = entries[i].id;
            return mverr::varDuplicate;
        }
        if (entries[i].id > largest) largest = entries[i].id;
    }
    append(table, largest + 1, name, n);
    *id = largest + 1;
    return 0;
}

int name_table_find(const MVNameTable* table, const char* name, int32_t length, int32_t* id) {
    const MVNameEntry* entry = find_name(table, name, key_length(name, length));
    if (entry == nullptr) return mverr::varNotFound;
    *id = entry->id;
    return 0;
}

int name_table_name(const MVNameTable* table, int32_t id, const char** name, int32_t* length) {
    const MVNameEntry* entries = name_table_entries(table);
    for (int32_t i = 0; i < table->count; ++i) {
        if (entries[i].id != id) continue;
        *name = entries[i].name;
        // The name handed out points into the table's block, so it is good only while that block
        // stays in place.
        if (length != nullptr) *length = static_cast<int32_t>(strnlen(entries[i].name, kNameBytes));
        return 0;
    }
    return mverr::varNotFound;
}

}  // namespace mervato
