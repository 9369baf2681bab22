// The engine block as its owners hold it. An owner (vrk, the run-time, mvpack) reserves the
// block's whole address space once, at its memory limit, as one private anonymous mapping that
// is neither committed nor touched in advance: the kernel commits a page when an area first
// writes it, so a limit of gigabytes costs only what the program uses. The block never moves
// and never grows; the engine re-splits its areas inside it.
#include <sys/mman.h>
#include <unistd.h>

#include "host/host_internal.h"

namespace mervato {

void* reserve_engine_block(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void release_engine_block(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

size_t default_memory_limit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kLargestEngineBlock;
    const size_t half = static_cast<size_t>(pages) / 2 * static_cast<size_t>(page);
    return half < kLargestEngineBlock ? half : kLargestEngineBlock;
}

}  // namespace mervato
