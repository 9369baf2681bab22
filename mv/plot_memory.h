// Room for drawing: the plot memory (segment 1) grows from the language engine's free room when
// a figure lacks room to be drawn whole.
#pragma once

#include <cstdint>

namespace mervato {

struct MVEngineContext;

/// Gives the display store up to `bytes` more room (whole 2048-byte granules) from the language
/// engine's free room, of which it keeps a quarter of its first share of the arena: segment 0
/// ends lower and segment 1 starts there, the display store moving down with it compacted (the
/// instance records at the segment's end stay). Only between handlers, with no display list open
/// and no VRK code running or suspended, since the language areas move; false, the segments as
/// they were, then or when the language engine has no granule to spare.
bool mv_grow_plot_memory(MVEngineContext* ctx, int64_t bytes);

/// Grows the plot memory so that its free room, gathered in one run, holds `wanted` scratch
/// doubles (what a rendered subplot reported lacking) with some to spare; false as
/// mv_grow_plot_memory.
bool mv_grow_plot_scratch(MVEngineContext* ctx, int64_t wanted);

/// Growths of the plot memory that one drawing may ask for before it gives up with 10001: the
/// room a subplot reports lacking is a lower bound (a sorter that fills stops counting what its
/// splits would have added).
inline constexpr int kPaintGrowths = 3;

}  // namespace mervato
