// The digest of a library's rows: 64-bit FNV-1a over each row's name (up to its NUL, which is
// hashed too), type index and four limit bytes, in list order. Handlers and user data are left
// out: they are addresses of the process that loaded the library.
#include "mv/extension_rows.h"

#include <cstring>

#include "mv/mv_records.h"

namespace mervato {

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

void hash_bytes(uint64_t* h, const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < n; ++k) *h = (*h ^ b[k]) * kFnvPrime;
}

}  // namespace

ExtensionRows extension_rows_of(const EngineContext* lang, int32_t tables) {
    uint64_t h = kFnvOffset;
    int32_t rows = 0;
    for (int32_t t = 0; t < tables && t < lang->table_count; ++t) {
        const ExtensionTableRef& ref = lang->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            const ExtensionEntry& row = ref.entries[r];
            hash_bytes(&h, row.name, strnlen(row.name, kExtensionNameBytes - 1) + 1);
            const uint8_t limits[4] = {row.min_in, row.max_in, row.min_out, row.max_out};
            const int32_t type = row.type_index;
            hash_bytes(&h, &type, sizeof type);
            hash_bytes(&h, limits, sizeof limits);
        }
        rows += ref.count;
    }
    return {rows, static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32)};
}

ExtensionRows extension_record_rows(const int32_t* words, int32_t i) {
    // [kind][length][n][n bytes, NUL, padding][rows][digest low][digest high]
    const int32_t string_words = 1 + (words[i + 2] + 4) / 4;
    ExtensionRows r{-1, 0, 0};
    if (words[i + 1] == 2 + string_words + 3)
        std::memcpy(&r, words + i + 2 + string_words, sizeof r);
    return r;
}

}  // namespace mervato
