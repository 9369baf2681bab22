// 3-D planes, lines and polygon sets, and the drawing of the depth sorter's output. In a 3-D
// subplot nothing is drawn when its element is met: points, segments and triangles go to the
// sorter, and the emitters draw them back to front when the run flushes it. A polygon set is
// checked whole (counts, block, face list, every vertex index) before any of its triangles is
// added, so the emitters may read its faces without further tests.
#include "render/surfaces_3d.h"

#include <cmath>
#include <cstring>

#include "render/colour_map.h"
#include "render/element_procedures.h"
#include "render/render_run.h"

namespace mervato {

namespace {

using F = PolygonFlags;

// The material in force without a material element: ambient and diffuse reflectance.
constexpr double kDefaultAmbient = 0.2;
constexpr double kDefaultDiffuse = 0.8;

// Vertex index k of the face list.
int32_t face_index(const PolygonSet& set, int64_t k) {
    int32_t v;
    std::memcpy(&v, set.face_bytes + 4 * k, 4);
    return v;
}

// Reads the layout of a polygon set: false when a count is not a finite whole number or the
// vertices, the block or the face list run past the element's end.
bool open_polygon_set(const ElementView& e, PolygonSet* set) {
    using W = PolygonsWords;
    int32_t m = 0, nv = 0, f = 0;
    if (!e.has(ElementHeaderWords::kStyle, style_block_doubles(StyleBlock::kFull)) ||
        !e.count(W::kPerFace, 0, 0, &m) || !e.count(W::kVertexCount, 3, 0, &nv)) {
        return false;
    }
    const auto flags = static_cast<uint32_t>(e.int_word(W::kFlags));
    const int64_t n = nv;
    int64_t block = 0;
    if ((flags & F::kZRange) != 0) block += 2;
    if ((flags & F::kValues) != 0) block += (flags & F::kOneForAll) != 0 ? 1 : n;
    if ((flags & F::kColours) != 0) block += (flags & F::kOneForAll) != 0 ? 3 : 3 * n;
    const int64_t count_word = W::kVertices + 3 * n + block;
    if (!e.count(count_word, 0, 0, &f)) return false;
    const int64_t indices = int64_t{m} * f;
    const double* faces = e.data(count_word + 1, (indices + 1) / 2);
    if (faces == nullptr && indices > 0) return false;
    set->flags = flags;
    set->per_face = m;
    set->vertices = nv;
    set->faces = f;
    set->x = e.array(W::kVertices, n, 0);
    set->y = e.array(W::kVertices, n, 1);
    set->z = e.array(W::kVertices, n, 2);
    set->block = e.data(W::kVertices + 3 * n, block);
    set->face_bytes = reinterpret_cast<const unsigned char*>(faces);
    return true;
}

bool indices_in_range(const PolygonSet& set) {
    const int64_t total = int64_t{set.per_face} * set.faces;
    for (int64_t k = 0; k < total; ++k) {
        const int32_t v = face_index(set, k);
        if (v < 0 || v >= set.vertices) return false;
    }
    return true;
}

bool draws_3d_shapes(const RenderRunState& run) {
    return !run.layout_only && run.driver != nullptr && run.driver->draw_polyline != nullptr;
}

// ---- Planes ----

// The point where the planes' line crosses t = lower limit of the parameter axis, and the one
// at its upper limit. The parameter axis is the direction's largest component, ties going to z
// before y and y before x; false for parallel planes.
bool plane_line(const double p[4], const double q[4], const double low[3], const double high[3],
                double a[3], double b[3]) {
    const double d[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2],
                         p[0] * q[1] - p[1] * q[0]};
    int axis;
    if (std::fabs(d[1]) >= std::fabs(d[0])) {
        axis = std::fabs(d[2]) >= std::fabs(d[1]) ? 2 : 1;
    } else {
        axis = std::fabs(d[2]) >= std::fabs(d[0]) ? 2 : 0;
    }
    if (!(d[axis] != 0)) return false;
    // The other two coordinates u, v (in axis order) solve the 2 x 2 system with t moved right.
    const int u = axis == 0 ? 1 : 0;
    const int v = axis == 2 ? 1 : 2;
    const double t0 = low[axis];
    const double r1 = p[3] - p[axis] * t0, r2 = q[3] - q[axis] * t0;
    const double det = p[u] * q[v] - p[v] * q[u];
    a[axis] = t0;
    a[u] = (r1 * q[v] - p[v] * r2) / det;
    a[v] = (p[u] * r2 - r1 * q[u]) / det;
    const double t1 = high[axis];
    b[axis] = t1;
    b[u] = a[u] + (t1 - t0) * d[u] / d[axis];
    b[v] = a[v] + (t1 - t0) * d[v] / d[axis];
    return true;
}

// The corners of the polygon where the plane n . x = c cuts the box low..high, in order around
// the plane; the count (0 when the plane misses the box or only touches an edge or a corner).
int plane_box_polygon(const double plane[4], const double low[3], const double high[3],
                      double corners[6][3]) {
    const double* n = plane;
    const double c = plane[3];
    double size = std::fabs(c);
    for (int k = 0; k < 3; ++k)
        size += std::fabs(n[k]) * (std::fabs(low[k]) + std::fabs(high[k]));
    const double tolerance = 1e-12 * size;
    double found[12][3];
    int count = 0;
    const auto add = [&](const double x[3]) {
        for (int i = 0; i < count; ++i) {
            const double gap = std::fabs(found[i][0] - x[0]) + std::fabs(found[i][1] - x[1]) +
                               std::fabs(found[i][2] - x[2]);
            if (gap <= 1e-9 * (1 + std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]))) return;
        }
        if (count < 12) std::memcpy(found[count++], x, sizeof found[0]);
    };
    // The twelve edges: along each axis k, from the four corners of the other two axes.
    for (int k = 0; k < 3; ++k) {
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        for (int corner = 0; corner < 4; ++corner) {
            double from[3], to[3];
            from[u] = to[u] = (corner & 1) != 0 ? high[u] : low[u];
            from[v] = to[v] = (corner & 2) != 0 ? high[v] : low[v];
            from[k] = low[k];
            to[k] = high[k];
            const double f0 = n[0] * from[0] + n[1] * from[1] + n[2] * from[2] - c;
            const double f1 = n[0] * to[0] + n[1] * to[1] + n[2] * to[2] - c;
            if (std::isnan(f0) || std::isnan(f1)) return 0;
            if (std::fabs(f0) <= tolerance) add(from);
            if (std::fabs(f1) <= tolerance) add(to);
            if ((f0 < -tolerance && f1 > tolerance) || (f0 > tolerance && f1 < -tolerance)) {
                double x[3];
                std::memcpy(x, from, sizeof x);
                x[k] = from[k] + (to[k] - from[k]) * f0 / (f0 - f1);
                add(x);
            }
        }
    }
    if (count < 3 || count > 6) return 0;
    // Sort by the angle about the mean in the two axes that the normal leans on least.
    int drop = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[drop])) drop = k;
    const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
    double mean_u = 0, mean_v = 0;
    for (int i = 0; i < count; ++i) {
        mean_u += found[i][u] / count;
        mean_v += found[i][v] / count;
    }
    double angle[6];
    for (int i = 0; i < count; ++i) {
        angle[i] = std::atan2(found[i][v] - mean_v, found[i][u] - mean_u);
        std::memcpy(corners[i], found[i], sizeof corners[i]);
    }
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && angle[j] < angle[j - 1]; --j) {
            std::swap(angle[j], angle[j - 1]);
            double t[3];
            std::memcpy(t, corners[j], sizeof t);
            std::memcpy(corners[j], corners[j - 1], sizeof t);
            std::memcpy(corners[j - 1], t, sizeof t);
        }
    }
    return count;
}

// ---- Polygon sets ----

// The projected vertices of one polygon set and the sorter they go to.
struct FaceTarget {
    DepthSorter* sorter;
    int32_t element;
    int32_t material;
    bool draw;  // the writer asked for faces or edges
    const double* px;
    const double* py;
    const double* pz;
};

void add_triangle(const FaceTarget& t, int32_t face, int32_t a, int32_t b, int32_t c,
                  uint32_t mask) {
    const auto at = [](const double* v, int32_t i) { return sorter_coordinate(v[i]); };
    depth_sorter_add_triangle(t.sorter, {.element = t.element,
                                         .material = t.material,
                                         .value = face,
                                         .x = {at(t.px, a), at(t.px, b), at(t.px, c)},
                                         .y = {at(t.py, a), at(t.py, b), at(t.py, c)},
                                         .z = {at(t.pz, a), at(t.pz, b), at(t.pz, c)},
                                         .draw_kind3 = t.draw,
                                         .draw_kind4 = t.draw,
                                         .edge_flags = mask});
}

// The signed turn at corner j of the remaining corners.
double corner_angle(const FaceTarget& t, const int32_t* corner, int32_t k, int32_t j) {
    const int32_t p = corner[(j + k - 1) % k], i = corner[j], q = corner[(j + 1) % k];
    const double ux = t.px[i] - t.px[p], uy = t.py[i] - t.py[p];
    const double wx = t.px[q] - t.px[i], wy = t.py[q] - t.py[i];
    return std::atan2(ux * wy - wx * uy, ux * wx + uy * wy);
}

double cross(const FaceTarget& t, int32_t o, int32_t a, int32_t b) {
    return (t.px[a] - t.px[o]) * (t.py[b] - t.py[o]) - (t.py[a] - t.py[o]) * (t.px[b] - t.px[o]);
}

// Whether no other remaining corner lies inside or on the triangle of corner j and its
// neighbours, so that cutting it off keeps the fill inside the face.
bool is_ear(const FaceTarget& t, const int32_t* corner, int32_t k, int32_t j) {
    const int32_t p = corner[(j + k - 1) % k], i = corner[j], q = corner[(j + 1) % k];
    const double turn = cross(t, p, i, q);
    if (!(turn != 0)) return true;
    for (int32_t other = 0; other < k; ++other) {
        const int32_t x = corner[other];
        if (other == j || other == (j + 1) % k || other == (j + k - 1) % k) continue;
        const double c1 = cross(t, p, i, x), c2 = cross(t, i, q, x), c3 = cross(t, q, p, x);
        const bool inside =
            turn > 0 ? (c1 >= 0 && c2 >= 0 && c3 >= 0) : (c1 <= 0 && c2 <= 0 && c3 <= 0);
        if (inside) return false;
    }
    return true;
}

// Cuts one face of m corners into triangles by clipping ears: the most convex corner whose
// triangle holds no other corner, else the most convex one. work holds m angles, then m corner
// indices and m edge flags as int32.
void clip_ears(const FaceTarget& t, int32_t face, const PolygonSet& set, double* work) {
    const int32_t m = set.per_face;
    double* angle = work;
    auto* corner = reinterpret_cast<int32_t*>(work + m);
    int32_t* outline = corner + m;
    for (int32_t j = 0; j < m; ++j) {
        corner[j] = face_index(set, int64_t{face} * m + j);
        outline[j] = 1;
    }
    double total = 0;
    for (int32_t j = 0; j < m; ++j) {
        angle[j] = corner_angle(t, corner, m, j);
        total += angle[j];
    }
    int32_t k = m;
    while (k >= 4) {
        int32_t best = -1, convex = -1;
        for (int32_t j = 0; j < k; ++j) {
            const double turn = total * angle[j];
            if (!(turn > 0)) continue;
            if (convex < 0 || turn > total * angle[convex]) convex = j;
            if ((best < 0 || turn > total * angle[best]) && is_ear(t, corner, k, j)) best = j;
        }
        if (best < 0) best = convex;
        if (best < 0) break;
        const int32_t before = (best + k - 1) % k, after = (best + 1) % k;
        add_triangle(t, face, corner[before], corner[best], corner[after],
                     uint32_t(outline[before]) | uint32_t(outline[best]) << 1);
        for (int32_t j = best; j + 1 < k; ++j) {
            angle[j] = angle[j + 1];
            corner[j] = corner[j + 1];
            outline[j] = outline[j + 1];
        }
        --k;
        const int32_t a = best == 0 ? k - 1 : best - 1;
        outline[a] = 0;
        angle[a] = corner_angle(t, corner, k, a);
        angle[(a + 1) % k] = corner_angle(t, corner, k, (a + 1) % k);
    }
    add_triangle(t, face, corner[0], corner[1], corner[2],
                 uint32_t(outline[0]) | uint32_t(outline[1]) << 1 | uint32_t(outline[2]) << 2);
}

void add_fan(const FaceTarget& t, int32_t face, const PolygonSet& set) {
    const int32_t m = set.per_face;
    const int64_t first = int64_t{face} * m;
    const int32_t i0 = face_index(set, first);
    for (int32_t j = 0; j <= m - 3; ++j) {
        uint32_t mask = 2;
        if (j == 0)
            mask = m == 3 ? 7 : 3;
        else if (j == m - 3)
            mask = 6;
        add_triangle(t, face, i0, face_index(set, first + j + 1), face_index(set, first + j + 2),
                     mask);
    }
}

// ---- Emitting ----

DepthEmitContext& context_of(void* context) {
    return *static_cast<DepthEmitContext*>(context);
}

// The flush's stop poll: the host's break callback, remembered once it answered.
bool break_requested(void* context) {
    RunBreak& stop = *context_of(context).stop;
    if (!stop.broken) stop.broken = stop.poll(stop.user) != 0;
    return stop.broken;
}

// Opens the element at a primitive's list position.
bool open_element(const DepthEmitContext& c, int32_t element, ElementView* e) {
    return c.driver != nullptr && e->open(c.list, c.length, element);
}

// A colour channel of 0 .. 255 from v (v NaN or below 0: 0).
uint32_t channel(double v) {
    if (std::isnan(v) || v < 0) return 0;
    return v >= 255 ? 255u : static_cast<uint32_t>(v);
}

// The flat shade of a face: the ambient reflectance plus the diffuse share of every light on
// the normal of the face's first three vertices; 1.0 without lights, the ambient term alone
// when those vertices are collinear.
double face_shade(const DepthEmitContext& c, int32_t material, const PolygonSet& set, int32_t face,
                  bool is_kind3) {
    if (c.lights == nullptr) return 1.0;
    double ambient = kDefaultAmbient, diffuse = kDefaultDiffuse;
    ElementView m;
    if (material >= 0 && m.open(c.list, c.length, material) && m.has(MaterialWords::kAmbient, 2)) {
        ambient = m.word(MaterialWords::kAmbient);
        diffuse = m.word(MaterialWords::kDiffuse);
    }
    double s = ambient;
    if (set.per_face >= 3) {
        const int64_t first = int64_t{face} * set.per_face;
        const int32_t v0 = face_index(set, first), v1 = face_index(set, first + 1),
                      v2 = face_index(set, first + 2);
        const double a[3] = {set.x[v1] - set.x[v0], set.y[v1] - set.y[v0], set.z[v1] - set.z[v0]};
        const double b[3] = {set.x[v2] - set.x[v0], set.y[v2] - set.y[v0], set.z[v2] - set.z[v0]};
        double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0 && std::isfinite(length)) {
            const double sign = is_kind3 ? 1.0 : -1.0;
            for (double& v : n)
                v *= sign / length;
            for (int32_t l = 0; l < c.light_count; ++l) {
                const double* light = c.lights + 6 * int64_t{l};
                const double d = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
                if (!std::isnan(d) && d > 0) s += d * diffuse;
            }
        }
    }
    return s > 1.0 ? 1.0 : s;
}

// The face's colour darkened by the shade, into *colour; false when it has none (a value that
// is not a number).
bool face_colour(const DepthEmitContext& c, const PolygonSet& set, int32_t face, double shade,
                 uint32_t* colour) {
    const int32_t m = set.per_face;
    const int64_t first = int64_t{face} * m;
    const bool one = (set.flags & F::kOneForAll) != 0;
    const int64_t nv = set.vertices;
    if ((set.flags & F::kColours) != 0) {
        uint32_t rgb = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            double component = 0;
            if (one) {
                component = set.block[k];
            } else {
                for (int32_t j = 0; j < m; ++j)
                    component += set.block[k * nv + face_index(set, first + j)];
                component /= m;
            }
            rgb |= channel(std::floor(255.9999 * shade * component)) << (8 * k);
        }
        *colour = rgb;
        return true;
    }
    double value = 0;
    if ((set.flags & F::kValues) != 0) {
        if (one) {
            value = set.block[0];
        } else {
            for (int32_t j = 0; j < m; ++j)
                value += set.block[face_index(set, first + j)];
            value /= m;
        }
    } else {
        for (int32_t j = 0; j < m; ++j)
            value += set.z[face_index(set, first + j)];
        value /= m;
        if ((set.flags & F::kZRange) != 0)
            value = (value - set.block[0]) / (set.block[1] - set.block[0]);
    }
    uint8_t mapped[4];
    if (!colour_map_lookup(c.colour_map, c.colour_map_count, value, mapped)) return false;
    uint32_t rgb = 0xFF000000u;
    for (int k = 0; k < 3; ++k)
        rgb |= channel(std::floor(mapped[k] * shade + 0.5)) << (8 * k);
    *colour = rgb;
    return true;
}

// The outline of a triangle from its edge codes as an open polyline of vertex numbers (3 stands
// for vertex 0); its point count, 0 when no edge is visible.
int outline_of(const int32_t codes[3], int path[4]) {
    const bool visible[3] = {codes[0] != kDepthCutEdge, codes[1] != kDepthCutEdge,
                             codes[2] != kDepthCutEdge};
    if (visible[0] && !visible[1] && visible[2]) {
        path[0] = 2;
        path[1] = 0;
        path[2] = 1;
        return 3;
    }
    int e = 0;
    while (e < 3 && !visible[e])
        ++e;
    if (e == 3) return 0;
    int n = 0;
    path[n++] = e;
    for (int k = e; k < 3 && visible[k]; ++k)
        path[n++] = k + 1;
    return n;
}

}  // namespace

void draw_plane_element(RenderRunState& run, const ElementView& e) {
    PlotStyle style;
    const double* p = e.data(Plane3DWords::kPlanes, 2 * Plane3DWords::kPlaneWords);
    if (!draws_3d_shapes(run) || p == nullptr || !e.load_style(true, nullptr, &style)) return;
    const double* q = p + Plane3DWords::kPlaneWords;
    double low[3], high[3];
    scale_get_data_limits(run.subplot, &low[0], &high[0], &low[1], &high[1], &low[2], &high[2]);
    const bool is_3d = scale_is_3d(run.subplot);
    double corners[7][3];
    int n = 0;
    if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0) {
        // One plane: its cut through the box of the axis limits, closed, in 3-D subplots only.
        if (!is_3d || (p[0] == 0 && p[1] == 0 && p[2] == 0)) return;
        n = plane_box_polygon(p, low, high, corners);
        if (n == 0) return;
        std::memcpy(corners[n], corners[0], sizeof corners[0]);
        n += 1;
    } else {
        if (!plane_line(p, q, low, high, corners[0], corners[1])) return;
        // Planes of NaN or infinite coefficients give no line.
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(corners[0][k]) || !std::isfinite(corners[1][k])) return;
        }
        n = 2;
    }
    double xs[7], ys[7], zs[7], px[7], py[7], pz[7];
    for (int i = 0; i < n; ++i) {
        xs[i] = corners[i][0];
        ys[i] = corners[i][1];
        zs[i] = corners[i][2];
    }
    if (is_3d) {
        scale_project_points_3d(run.subplot, xs, ys, zs, n, px, py, pz);
        sorter_add_polyline(e.position(), px, py, pz, n, &style, run.material_element, run.sorter);
    } else {
        scale_project_points_3d(run.subplot, xs, ys, zs, n, px, py, nullptr);
        run.driver->draw_polyline(px, py, n, &style, run.device);
    }
}

void draw_polygon_element(RenderRunState& run, const ElementView& e) {
    PolygonSet set;
    if (!draws_3d_shapes(run) || !open_polygon_set(e, &set)) return;
    const int64_t nv = set.vertices;
    if (3 * nv > run.scratch_capacity) {
        want_scratch(run, 3 * nv);
        return;
    }
    double* px = run.scratch;
    scale_project_points_3d(run.subplot, set.x, set.y, set.z, set.vertices, px, px + nv,
                            px + 2 * nv);
    if (!scale_is_3d(run.subplot) || run.sorter == nullptr || set.per_face < 3 ||
        !indices_in_range(set)) {
        return;
    }
    const FaceTarget target{run.sorter,
                            e.position(),
                            run.material_element,
                            (set.flags & (F::kDrawFaces | F::kDrawEdges)) != 0,
                            px,
                            px + nv,
                            px + 2 * nv};
    const int64_t m = set.per_face;
    const bool clipping = (set.flags & F::kEarClipping) != 0 && m >= 4;
    for (int32_t f = 0; f < set.faces; ++f) {
        if (!clipping) {
            add_fan(target, f, set);
        } else if (run.scratch_capacity > 3 * nv + 6 * m) {
            clip_ears(target, f, set, px + 3 * nv);
        } else {
            want_scratch(run, 3 * nv + 6 * m + 1);
            return;
        }
    }
}

void sorter_add_polyline(int32_t element, const double* x, const double* y, const double* z,
                         int32_t n, const PlotStyle* style, int32_t material, DepthSorter* sorter) {
    if (style->line_kind != 0) {
        for (int32_t i = 1; i < n; ++i) {
            depth_sorter_add_segment(sorter,
                                     {.element = element,
                                      .material = material,
                                      .value = i - 1,
                                      .x = {sorter_coordinate(x[i - 1]), sorter_coordinate(x[i])},
                                      .y = {sorter_coordinate(y[i - 1]), sorter_coordinate(y[i])},
                                      .z = {sorter_coordinate(z[i - 1]), sorter_coordinate(z[i])}});
        }
    }
    if (style->marker != 0) {
        for (int32_t i = 0; i < n; ++i) {
            depth_sorter_add_point(sorter, element, material, i, sorter_coordinate(x[i]),
                                   sorter_coordinate(y[i]), sorter_coordinate(z[i]));
        }
    }
}

void flush_depth_sorter(DepthSorter* sorter, const double* list, int32_t length,
                        const GraphicsDriver* driver, void* device, const double* colour_map,
                        int32_t colour_map_count, const double* lights, int32_t light_count,
                        double* scratch, int32_t scratch_capacity, RunBreak* stop) {
    DepthEmitContext context{driver,     device,
                             list,       length,
                             colour_map, colour_map_count,
                             lights,     lights != nullptr ? light_count : 0,
                             scratch,    int64_t{8} * scratch_capacity,
                             stop};
    const bool polled = stop != nullptr && stop->poll != nullptr;
    depth_sorter_flush(sorter, emit_sorted_point, emit_sorted_segment, emit_sorted_triangle,
                       &context, polled ? break_requested : nullptr);
}

void emit_sorted_point(void* context, int32_t element, int32_t, int32_t, float x, float y, float) {
    const DepthEmitContext& c = context_of(context);
    ElementView e;
    if (!open_element(c, element, &e)) return;
    const GraphicsDriver& d = *c.driver;
    switch (e.kind()) {
        case kElementCurve2D:
        case kElementFrequencyCurve:
        case kElementArea:
        case kElementCurve3D: {
            PlotStyle style;
            if (!e.load_style(false, nullptr, &style)) return;
            const double px = x, py = y;
            render_markers(&px, &py, 1, style, d, c.device);
            break;
        }
        case kElementText2D:
        case kElementText3D:
        case kElementMath2D:
        case kElementMath3D:
            draw_text_kind_at(e, x, y, d, c.device, c.scratch, c.scratch_bytes);
            break;
        default:
            break;
    }
}

void emit_sorted_segment(void* context, int32_t element, int32_t, int32_t, const float x[2],
                         const float y[2], const float[2], const int32_t[2]) {
    const DepthEmitContext& c = context_of(context);
    ElementView e;
    if (!open_element(c, element, &e) || c.driver->draw_polyline == nullptr) return;
    const int32_t kind = e.kind();
    switch (kind) {
        case kElementCurve2D:
        case kElementFrequencyCurve:
        case kElementArea:
        case kElementCurve3D:
        case kElementPlane3D:
        case kElementPolygons:
            break;
        default:
            return;
    }
    PlotStyle style;
    if (!e.load_style(kind == kElementPlane3D, nullptr, &style)) return;
    if ((style.flags & kStyleStems) != 0) style.line_kind = '_';
    const double px[2] = {x[0], x[1]}, py[2] = {y[0], y[1]};
    c.driver->draw_polyline(px, py, 2, &style, c.device);
}

void emit_sorted_triangle(void* context, int32_t element, int32_t material, int32_t face,
                          const float x[3], const float y[3], const float[3],
                          const int32_t codes[3], bool is_kind3) {
    DepthEmitContext& c = context_of(context);
    if (c.driver == nullptr || c.driver->draw_polyline == nullptr) return;
    if (element != c.cached_element) {
        ElementView e;
        if (!e.open(c.list, c.length, element) || e.kind() != kElementPolygons ||
            !open_polygon_set(e, &c.cached_set) || !e.load_style(false, nullptr, &c.cached_style)) {
            c.cached_element = -1;
            return;
        }
        c.cached_element = element;
    }
    const PolygonSet& set = c.cached_set;
    const PlotStyle& styled = c.cached_style;
    if (face < 0 || face >= set.faces) return;
    const double shade = face_shade(c, material, set, face, is_kind3);
    PlotStyle face_style = styled;
    bool coloured = false;
    if ((set.flags & (F::kThinEdges | F::kColouredFaces)) != 0) {
        uint32_t colour = 0;
        coloured = face_colour(c, set, face, shade, &colour);
        if (coloured) face_style.fill_colour = colour;
    }
    const double px[4] = {x[0], x[1], x[2], x[0]}, py[4] = {y[0], y[1], y[2], y[0]};
    if ((set.flags & F::kDrawFaces) != 0) {
        if ((set.flags & F::kColouredFaces) != 0) {
            if (coloured) {
                PlotStyle fill = face_style;
                fill.flags = kStyleFilled;  // filled only: no outline over the diagonals
                fill.line_kind = 0;
                fill.line_width = 0;
                c.driver->draw_polyline(px, py, 3, &fill, c.device);
            }
        } else if ((set.flags & F::kStyledFaces) != 0) {
            c.driver->draw_polyline(px, py, 3, &styled, c.device);
        }
    }
    if ((set.flags & F::kDrawEdges) == 0) return;
    int path[4];
    const int n = outline_of(codes, path);
    if (n == 0) return;
    double ox[4], oy[4];
    for (int i = 0; i < n; ++i) {
        ox[i] = px[path[i]];
        oy[i] = py[path[i]];
    }
    if ((set.flags & F::kThinEdges) != 0) {
        PlotStyle thin = face_style;
        thin.flags = 0;
        thin.line_width = 0;
        if (thin.line_kind == 0) thin.line_kind = '_';
        if (coloured) thin.line_colour = face_style.fill_colour;
        c.driver->draw_polyline(ox, oy, n, &thin, c.device);
    } else if ((set.flags & F::kStyledEdges) != 0) {
        c.driver->draw_polyline(ox, oy, n, &styled, c.device);
    }
}

}  // namespace mervato
