// 3-D planes, lines and polygons, and the depth sorter's output. Not drawn yet: the elements are
// skipped and nothing is sorted.
#include "render/surfaces_3d.h"
#include "render/element_procedures.h"

namespace mervato {

void draw_plane_element(RenderRunState&, const ElementView&) {}
void draw_polygon_element(RenderRunState&, const ElementView&) {}

void sorter_add_polyline(const double*, const double*, const double*, const double*, int32_t,
                         const PlotStyle*, const double*, DepthSorter*) {}

void flush_depth_sorter(DepthSorter*, const GraphicsDriver*, void*, const double*, int32_t,
                        const double*, int32_t, double*, int32_t) {}

}  // namespace mervato
