// The renderer's side of the depth sorter: curves, lines, planes and polygon sets of 3-D subplots
// go to the sorter as projected points, segments and triangles, and its flush draws them back
// through the graphics driver, shading and colouring the faces of polygon sets. Primitives name
// their element and material by list position, resolved through the list the flush is given.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mv/mv.h"
#include "render/depth_sorter.h"

namespace mervato {

struct RunBreak;  // render/render_run.h

// A projected coordinate as the sorter takes it: one that a float cannot hold becomes NaN, which
// the sorter drops.
inline float sorter_coordinate(double v) {
    return std::isfinite(v) && std::fabs(v) <= FLT_MAX ? static_cast<float>(v)
                                                       : std::numeric_limits<float>::quiet_NaN();
}

// Adds the projected polyline of the element at list position `element` to the sorter: its
// segments when the style has a line kind, then its points when it has a marker. A full sorter
// drops the rest silently.
void sorter_add_polyline(int32_t element, const double* x, const double* y, const double* z,
                         int32_t n, const PlotStyle* style, int32_t material, DepthSorter* sorter);

// A polygon set (kind 17) read from its element: the places of its payload, all inside the
// element.
struct PolygonSet {
    uint32_t flags;
    int32_t per_face;  // m
    int32_t vertices;  // nv
    int32_t faces;     // F
    const double* x;
    const double* y;
    const double* z;
    const double* block;              // colours, values or the z range, by the flags
    const unsigned char* face_bytes;  // F x m int32 indices, packed two per word
};

// The user data of the three emitters for one flush.
struct DepthEmitContext {
    const GraphicsDriver* driver;
    void* device;
    const double* list;  // the display list the primitives' positions refer to
    int32_t length;
    const double* colour_map;  // the run's colour map (red, green, blue planes) or null
    int32_t colour_map_count;
    const double* lights;  // six doubles per light, the first three its direction; or null
    int32_t light_count;
    void* scratch;  // work memory of the math text layout
    int64_t scratch_bytes;
    RunBreak* stop = nullptr;  // the break poll, or null
    // The polygon set of the last triangle emitted and its style, read once for all the
    // triangles of the element that follow one another.
    int32_t cached_element = -1;
    PolygonSet cached_set{};
    PlotStyle cached_style{};
};

// Emits everything the sorter holds through the driver, back to front. lights are the payload of
// the run's last light element (null without one, so that no face is shaded). A break seen through
// stop (may be null) ends the flush and is noted there.
void flush_depth_sorter(DepthSorter* sorter, const double* list, int32_t length,
                        const GraphicsDriver* driver, void* device, const double* colour_map,
                        int32_t colour_map_count, const double* lights, int32_t light_count,
                        double* scratch, int32_t scratch_capacity, RunBreak* stop);

// The emitters of the flush (context: a DepthEmitContext).
void emit_sorted_point(void* context, int32_t element, int32_t material, int32_t value, float x,
                       float y, float z);
void emit_sorted_segment(void* context, int32_t element, int32_t material, int32_t value,
                         const float x[2], const float y[2], const float z[2],
                         const int32_t codes[2]);
void emit_sorted_triangle(void* context, int32_t element, int32_t material, int32_t face,
                          const float x[3], const float y[3], const float z[3],
                          const int32_t codes[3], bool is_kind3);

}  // namespace mervato
