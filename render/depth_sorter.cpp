// The depth sorter. Not built yet: no sorter is laid out, so 3-D runs sort nothing.
#include "render/depth_sorter.h"

namespace mervato {

DepthSorter* depth_sorter_init(void*, int64_t, bool) {
    return nullptr;
}

int32_t depth_sorter_add_point(DepthSorter* sorter, int32_t, int32_t, int32_t, float, float,
                               float) {
    return sorter == nullptr ? 1 : 2;
}

int32_t depth_sorter_add_segment(DepthSorter* sorter, int32_t, int32_t, int32_t, float, float,
                                 float, float, float, float) {
    return sorter == nullptr ? 1 : 2;
}

int32_t depth_sorter_add_triangle(DepthSorter* sorter, int32_t, int32_t, int32_t, float, float,
                                  float, float, float, float, float, float, float, bool, bool,
                                  uint32_t) {
    return sorter == nullptr ? 1 : 2;
}

void depth_sorter_flush(DepthSorter*, DepthEmitPoint, DepthEmitSegment, DepthEmitTriangle,
                        void*) {}

}  // namespace mervato
