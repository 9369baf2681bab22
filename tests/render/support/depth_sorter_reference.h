// The depth sorter's flush as it was before the screen index, which compared every candidate
// with every remaining primitive: the reference order of emission for the tests and the
// benchmark.
#pragma once

#include "render/depth_sorter.h"

namespace mervato::reference {

/// Orders, splits and emits what the sorter holds exactly as the former all-pairs flush did.
void depth_sorter_flush(DepthSorter* sorter, DepthEmitPoint emit_point,
                        DepthEmitSegment emit_segment, DepthEmitTriangle emit_triangle, void* user);

}  // namespace mervato::reference
