// The short road of a call of a function-table row: the generation that tells whether a search
// for a function by name, made earlier and kept, still finds the same row, and the entry of a
// row's CodeImage, which was checked when it was compiled or restored.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Counts, across every engine of the process, the changes that can make a search by name find
/// another row: rows registered, dropped or cleared, a private bit or use list changed, a
/// library loaded, the private-lookup setting, the search path, a context created, restored or
/// attached. A kept search holds while the count is the one it was made under. It lives outside
/// every context, so saved images do not hold it.
inline std::atomic<uint64_t> g_function_generation{1};

inline uint64_t function_generation() {
    return g_function_generation.load(std::memory_order_relaxed);
}
inline void bump_function_generation() {
    g_function_generation.fetch_add(1, std::memory_order_relaxed);
}

/// enter_function of a function-table row's CodeImage: its counts and input words were checked
/// when it was compiled or restored, so only its flags are checked again.
int enter_table_function(EngineContext* ctx, const CodePosition* saved, const CodeWord* code,
                         int32_t library, int32_t class_id, int32_t nargout, int32_t nargin);

}  // namespace mervato
