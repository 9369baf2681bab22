// The block's end given back to its owner: room that the language engine's areas can spare,
// taken from their free room so that the owner may lay another segment there.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// Gives up room at the block's end for its owner: as many whole granules (a multiple of 8
/// bytes) as the areas can spare, up to `most` bytes. The CodeArea first takes free room from the
/// other areas as make_area_room does and then keeps `keep` bytes free, and at least the same
/// floor as they; the identifier pool moves down with the CodeArea's high end. Answers the bytes
/// given up; 0, the block's end in place (the areas perhaps re-split), when a language thread is
/// current or no granule can be spared. Pointers into the areas are stale afterwards, as after
/// make_area_room.
int64_t release_block_end(EngineContext* ctx, int64_t most, int64_t granule, int64_t keep);

}  // namespace mervato
