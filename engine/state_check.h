// The check a restored state passes before the context uses it: heap blocks, the blocks that
// rows, slots, threads and the semaphore table name, the values on every stack and in every
// variable, the function rows with their code, use records and precedence lists, the pool, and
// every saved code position.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

/// Bytes the identifier pool may hold.
inline constexpr int32_t kMaxPoolBytes = 0x7fff;

/// Null when the state just read into the context is sound, else what is wrong with it (a
/// static text); extent is the number of heap units that came from the image (the rest of the
/// heap is one free block). The main thread must be current. The free DataStack and
/// DescriptorStack words may be used as scratch.
const char* restored_state_fault(EngineContext* ctx, int32_t extent);

}  // namespace mervato
