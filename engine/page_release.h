// Giving whole pages of the block back to the system while a large value moves through it: the
// block is reserved once and its pages committed as they are written, so a page given back reads
// as zeros and costs nothing until it is written again.
#pragma once

#include <sys/mman.h>

#include <cstdint>

namespace mervato {

inline constexpr uintptr_t kPageBytes = 4096;

/// Gives back the whole pages inside [from, to): their contents read as zeros afterwards.
inline void release_whole_pages(const void* from, const void* to) {
    const uintptr_t first =
        (reinterpret_cast<uintptr_t>(from) + kPageBytes - 1) & ~(kPageBytes - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(kPageBytes - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace mervato
