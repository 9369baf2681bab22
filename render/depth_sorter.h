// The depth sorter of 3-D subplots: projected points, segments and triangles laid over a
// caller's buffer and emitted back to front (by increasing depth z, larger z being nearer the
// viewer) through three callbacks. Pure code over single-precision floats: it owns no memory and
// calls nothing but its callbacks.
#pragma once

#include <cstdint>

namespace mervato {

// Primitive kinds of a record.
constexpr int32_t kDepthPoint = 1;
constexpr int32_t kDepthSegment = 2;
constexpr int32_t kDepthTriangle = 3;       // wound as the sorter's orientation says
constexpr int32_t kDepthTriangleOther = 4;  // the other winding

// Codes of segment ends and triangle edges. A segment's ends start as 0 and 1; an end made by a
// cut is 3. Triangle edge i runs from vertex i to vertex i + 1: 2 is part of the outline, 3 is
// not (a diagonal or a cut).
constexpr int32_t kDepthOutlineEdge = 2;
constexpr int32_t kDepthCutEdge = 3;

// One primitive. Vertices of segments and triangles are kept sorted by decreasing z (vertex 0
// nearest), their codes permuted with them. element and material are list positions of the
// caller's display list (-1 none), value a caller word; all three are handed back unchanged.
struct DepthPrimitive {
    int32_t kind;          // kDepthPoint .. kDepthTriangleOther
    int32_t vertex_count;  // 1, 2 or 3
    float x[3];
    float y[3];
    float z[3];
    int32_t codes[3];
    float xmin, xmax, ymin, ymax;  // screen bounding box
    int32_t moved;                 // overtaken by another primitive during the flush
    int32_t element;
    int32_t material;
    int32_t value;
};

// The header at the start of the buffer. The records and the order array (int32 record
// indices) lie after it; their places are byte offsets from the header's start, so the header
// holds no pointer and the buffer may be laid out anywhere.
struct DepthSorter {
    int64_t records_offset;
    int64_t order_offset;
    int32_t capacity;      // primitives that fit
    int32_t count;         // records in use
    int32_t order_length;  // entries of the order array in use
    int32_t orientation;   // 0 or 1: which screen winding is kDepthTriangle
    int32_t refused;       // primitives the adds turned away because the buffer was full
};

constexpr int64_t kDepthSorterHeaderBytes = 48;
constexpr int64_t kDepthPrimitiveBytes = 96;  // a record and its order slot
static_assert(sizeof(DepthSorter) <= kDepthSorterHeaderBytes);
static_assert(sizeof(DepthPrimitive) + sizeof(int32_t) <= kDepthPrimitiveBytes);

// The callbacks of the flush; user is the pointer handed to `depth_sorter_flush`. Coordinates
// are in device units, arrays of the primitive's vertex count, nearest vertex first.
using DepthEmitPoint = void (*)(void* user, int32_t element, int32_t material, int32_t value,
                                float x, float y, float z);
using DepthEmitSegment = void (*)(void* user, int32_t element, int32_t material, int32_t value,
                                  const float x[2], const float y[2], const float z[2],
                                  const int32_t codes[2]);
using DepthEmitTriangle = void (*)(void* user, int32_t element, int32_t material, int32_t value,
                                   const float x[3], const float y[3], const float z[3],
                                   const int32_t codes[3], bool is_kind3);

// Asked now and then during a flush with the flush's user pointer: true stops it.
using DepthBreakPoll = bool (*)(void* user);

// Lays a sorter over size bytes of buffer (8-byte aligned); null when size is under 48 bytes.
// Capacity is (size - 48) div 96 primitives. orientation 1 makes triangles whose
// (x2 - x0)(y1 - y0) - (x1 - x0)(y2 - y0) is positive kind 3, orientation 0 the others.
DepthSorter* depth_sorter_init(void* buffer, int64_t size, bool orientation);

// The adds answer 1 without a sorter, 2 when it is full (nothing added, counted in refused) and
// 0 otherwise, also when a non-finite coordinate or the draw flags (which come before the full
// test) reject the primitive silently.
int32_t depth_sorter_add_point(DepthSorter* sorter, int32_t element, int32_t material,
                               int32_t value, float x, float y, float z);
int32_t depth_sorter_add_segment(DepthSorter* sorter, int32_t element, int32_t material,
                                 int32_t value, float x0, float y0, float z0, float x1, float y1,
                                 float z1);
// edge_flags bit i set gives edge i the outline code 2, clear the code 3; a kind-3 triangle is
// dropped when draw_kind3 is false, a kind-4 one when draw_kind4 is false.
int32_t depth_sorter_add_triangle(DepthSorter* sorter, int32_t element, int32_t material,
                                  int32_t value, float x0, float y0, float z0, float x1, float y1,
                                  float z1, float x2, float y2, float z2, bool draw_kind3,
                                  bool draw_kind4, uint32_t edge_flags);

// Orders, splits where needed and emits everything the sorter holds, back to front, through
// the callback of each primitive's kind (kinds 3 and 4 both through emit_triangle). Flushing
// consumes the order array; a null sorter emits nothing. A candidate is compared only with the
// primitives whose screen boxes may overlap its own, through an index laid in the buffer's
// unused record slots: beyond the room of one split it needs 4 bytes per primitive and a few
// cells, and uses up to about 24 bytes per primitive for fine cells and for the keys of the
// sorts. Without that room every remaining primitive is compared, in the same order and with the
// same outcome, at a cost that grows with the square of the count.
// A stop poll (may be null) is asked every few milliseconds of work, the emissions' drawing
// counted in; when it answers true the flush ends there, leaving the rest unemitted and the
// order array consumed, and answers false. True when everything was emitted.
bool depth_sorter_flush(DepthSorter* sorter, DepthEmitPoint emit_point,
                        DepthEmitSegment emit_segment, DepthEmitTriangle emit_triangle, void* user,
                        DepthBreakPoll stop = nullptr);

}  // namespace mervato
