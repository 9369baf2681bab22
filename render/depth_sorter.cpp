// The depth sorter. Not built yet: no sorter is laid out, so 3-D runs sort nothing.
#include "render/depth_sorter.h"

namespace mervato {

DepthSorter* depth_sorter_init(void*, int64_t, bool) {
    return nullptr;
}

int32_t depth_sorter_add_point(DepthSorter* sorter, const double*, const void*, int32_t, double,
                               double, double) {
    return sorter == nullptr ? 1 : 2;
}

}  // namespace mervato
