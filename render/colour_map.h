// The colour map of a run: N red, then N green, then N blue values between 0 and 1, and the
// lookup that turns a value between 0 and 1 into a colour (images, pseudo-colour cells and the
// 3-D surfaces share it).
#pragma once

#include <cstdint>

namespace mervato {

// Writes red, green, blue and an opaque alpha (0xAABBGGRR read as one 32-bit colour). With
// N >= 1 and a map, t picks entry floor(N t), the first below 0 and the last from 1 on;
// without one, a grey of t. False, writing nothing, for a NaN t: it has no colour.
bool colour_map_lookup(const double* map, int32_t n, double t, uint8_t out[4]);

}  // namespace mervato
