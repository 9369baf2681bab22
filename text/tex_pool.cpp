// The TeX engine's pool allocator over a caller buffer of 8-byte units. Unit 0 holds the unit
// count U; from unit 1 on, blocks tile the rest exactly: a header unit (the data size in units,
// negative when the block is free) followed by its data. Every call first and last walks the
// headers, which must land exactly on U.
#include <cstdint>
#include <cstring>

#include "text/tex.h"

namespace mervato {

namespace {

constexpr int64_t kUnit = 8;

// True when the headers tile the pool; *largest gets the largest free block.
bool walk_pool(const int64_t* pool, int64_t* largest) {
    const int64_t units = pool[0];
    int64_t at = 1;
    *largest = -1;
    while (at < units) {
        const int64_t h = pool[at];
        const int64_t size = h < 0 ? -h : h;
        if (size > units) return false;
        if (h < 0 && size > *largest) *largest = size;
        at += size + 1;
    }
    return at == units;
}

// The header index of the used block whose data start at p, or 0 when p starts no used block.
int64_t find_block(const int64_t* pool, const void* p) {
    const int64_t units = pool[0];
    for (int64_t at = 1; at < units;) {
        const int64_t h = pool[at];
        if (pool + at + 1 == p) return h > 0 ? at : 0;
        at += (h < 0 ? -h : h) + 1;
    }
    return 0;
}

void release_block(int64_t* pool, int64_t at) {
    int64_t size = pool[at];
    const int64_t next = at + size + 1;
    if (next < pool[0] && pool[next] < 0) size += -pool[next] + 1;
    pool[at] = -size;
}

// First fit; 0 when no free block holds need units. Free neighbours met on the way are joined
// first: a release merges forward only, so without this the space of blocks released in
// ascending order would stay cut into pieces that no later request fits.
int64_t take_block(int64_t* pool, int64_t need) {
    const int64_t units = pool[0];
    for (int64_t at = 1; at < units;) {
        while (pool[at] <= 0 && at - pool[at] + 1 < units && pool[at - pool[at] + 1] <= 0)
            pool[at] += pool[at - pool[at] + 1] - 1;
        const int64_t h = pool[at];
        if (h < 0 && -h >= need) {
            const int64_t size = -h;
            // A rest of one unit would be a header without data: the block is given whole.
            if (size > need + 1) {
                pool[at + need + 1] = -(size - need - 1);
                pool[at] = need;
            } else {
                pool[at] = size;
            }
            return at;
        }
        at += (h < 0 ? -h : h) + 1;
    }
    return 0;
}

}  // namespace

int tex_pool_allocate(void** slot, size_t bytes, void* user) {
    auto* pool = static_cast<int64_t*>(user);
    int64_t largest = 0;
    if (!walk_pool(pool, &largest)) return texInternalError;
    int64_t old_at = 0;
    if (*slot != nullptr) {
        old_at = find_block(pool, *slot);
        if (old_at == 0) return texInternalError;
    }
    if (bytes == 0) {
        if (old_at != 0) release_block(pool, old_at);
        *slot = nullptr;
    } else {
        if (bytes > static_cast<size_t>(pool[0]) * kUnit) return texOutOfMemory;
        const int64_t need = static_cast<int64_t>((bytes + kUnit - 1) / kUnit);
        const int64_t at = take_block(pool, need);
        if (at == 0) return texOutOfMemory;
        if (old_at != 0) {
            const int64_t keep = pool[old_at] < pool[at] ? pool[old_at] : pool[at];
            std::memcpy(pool + at + 1, pool + old_at + 1, static_cast<size_t>(keep * kUnit));
            release_block(pool, old_at);
        }
        *slot = pool + at + 1;
    }
    return walk_pool(pool, &largest) ? texOk : texInternalError;
}

void use_tex_memory_pool(TexEngine* engine, void* buffer, size_t bytes) {
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t skip = (kUnit - start % kUnit) % kUnit;
    if (buffer == nullptr || bytes < skip + 2 * kUnit) {
        set_tex_allocator(engine, nullptr, nullptr);
        return;
    }
    auto* pool = reinterpret_cast<int64_t*>(start + skip);
    const int64_t units = static_cast<int64_t>((bytes - skip) / kUnit);
    pool[0] = units;
    pool[1] = -(units - 2);  // 0 for a pool of 16 bytes: a free block without data
    set_tex_allocator(engine, tex_pool_allocate, pool);
}

}  // namespace mervato
