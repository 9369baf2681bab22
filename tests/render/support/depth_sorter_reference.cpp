// The depth sorter's flush as it was before the screen index: every candidate is scanned
// against every remaining primitive in order. The tests and the benchmark hold the indexed flush
// to its order of emission exactly.
#include "render/support/depth_sorter_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mervato::reference {

namespace {

DepthPrimitive* records_of(DepthSorter* s) {
    return reinterpret_cast<DepthPrimitive*>(reinterpret_cast<unsigned char*>(s) +
                                             s->records_offset);
}

int32_t* order_of(DepthSorter* s) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(s) + s->order_offset);
}

// The plane through a triangle, its normal pointing to the viewer (nz >= 0).
struct Plane {
    float nx, ny, nz, d;
    float eps;
};

Plane plane_of(const DepthPrimitive& p) {
    const float ax = p.x[1] - p.x[0], ay = p.y[1] - p.y[0], az = p.z[1] - p.z[0];
    const float bx = p.x[2] - p.x[0], by = p.y[2] - p.y[0], bz = p.z[2] - p.z[0];
    Plane n{ay * bz - by * az, az * bx - bz * ax, ax * by - bx * ay, 0, 0};
    if (n.nz < 0) {
        n.nx = -n.nx;
        n.ny = -n.ny;
        n.nz = -n.nz;
    }
    n.d = -(n.nx * p.x[0] + n.ny * p.y[0] + n.nz * p.z[0]);
    n.eps = 0.0001f * (std::fabs(n.nx) + std::fabs(n.ny) + std::fabs(n.nz) + std::fabs(n.d));
    return n;
}

float plane_distance(const Plane& n, float x, float y, float z) {
    return n.nx * x + n.ny * y + n.nz * z + n.d;
}

bool on_near_side(const Plane& n, const DepthPrimitive& p) {
    for (int32_t i = 0; i < p.vertex_count; ++i) {
        if (!(plane_distance(n, p.x[i], p.y[i], p.z[i]) >= -n.eps)) return false;
    }
    return true;
}

bool on_far_side(const Plane& n, const DepthPrimitive& p) {
    for (int32_t i = 0; i < p.vertex_count; ++i) {
        if (!(plane_distance(n, p.x[i], p.y[i], p.z[i]) <= n.eps)) return false;
    }
    return true;
}

// The plane's depth above a screen point; NaN for a plane seen edge on.
float plane_depth(const Plane& n, float x, float y) {
    if (n.nz == 0) return std::numeric_limits<float>::quiet_NaN();
    return -(n.nx * x + n.ny * y + n.d) / n.nz;
}

bool boxes_overlap(const DepthPrimitive& a, const DepthPrimitive& b) {
    return a.xmin < b.xmax && a.xmax > b.xmin && a.ymin < b.ymax && a.ymax > b.ymin;
}

void set_bounds(DepthPrimitive& p) {
    p.xmin = p.xmax = p.x[0];
    p.ymin = p.ymax = p.y[0];
    for (int32_t i = 1; i < p.vertex_count; ++i) {
        p.xmin = std::min(p.xmin, p.x[i]);
        p.xmax = std::max(p.xmax, p.x[i]);
        p.ymin = std::min(p.ymin, p.y[i]);
        p.ymax = std::max(p.ymax, p.y[i]);
    }
}

// Swapping two vertices of a triangle swaps the codes of edges i + 1 and j + 1, which are the
// edges that change ends; a segment's codes belong to its ends.
void swap_vertices(DepthPrimitive& p, int32_t i, int32_t j) {
    std::swap(p.x[i], p.x[j]);
    std::swap(p.y[i], p.y[j]);
    std::swap(p.z[i], p.z[j]);
    if (p.vertex_count == 3) {
        std::swap(p.codes[(i + 1) % 3], p.codes[(j + 1) % 3]);
    } else {
        std::swap(p.codes[i], p.codes[j]);
    }
}

// Vertices by decreasing z, equal ones left in place.
void sort_vertices(DepthPrimitive& p) {
    if (p.vertex_count == 2) {
        if (p.z[1] > p.z[0]) swap_vertices(p, 0, 1);
    } else if (p.vertex_count == 3) {
        if (p.z[1] > p.z[0]) swap_vertices(p, 0, 1);
        if (p.z[2] > p.z[1]) swap_vertices(p, 1, 2);
        if (p.z[1] > p.z[0]) swap_vertices(p, 0, 1);
    }
}

float triangle_area(const DepthPrimitive& p) {
    return 0.5f *
           std::fabs((p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.x[2] - p.x[0]) * (p.y[1] - p.y[0]));
}

// Where AB crosses CD in the screen plane: s along AB from B (0 at B, 1 at A), t along CD from
// C; both 0 when the lines are parallel.
struct Crossing {
    float s, t;
};

Crossing crossing_of(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                     float dy) {
    const float den = (cy - dy) * (ax - bx) - (ay - by) * (cx - dx);
    if (den == 0) return {0, 0};
    return {((cy - by) * (dx - cx) + (cx - bx) * (cy - dy)) / den,
            ((cy - by) * (ax - bx) + (cx - bx) * (by - ay)) / den};
}

bool crosses_properly(const Crossing& c) {
    return c.s > 0.0001f && c.s < 0.9999f && c.t > 0.0001f && c.t < 0.9999f;
}

// The crossing point of AB with the line CD, kept on AB.
void crossing_point(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                    float* px, float* py) {
    const float s = crossing_of(ax, ay, bx, by, cx, cy, dx, dy).s;
    if (std::isnan(s) || s < 0) {
        *px = bx;
        *py = by;
    } else if (s > 1) {
        *px = ax;
        *py = ay;
    } else {
        *px = bx + s * (ax - bx);
        *py = by + s * (ay - by);
    }
}

// Strictly inside the triangle's projection, by a margin that grows with the coordinates.
bool point_in_triangle(const DepthPrimitive& t, float px, float py) {
    const float x0 = t.x[0], y0 = t.y[0], x1 = t.x[1], y1 = t.y[1], x2 = t.x[2], y2 = t.y[2];
    const float det = (y0 - y1) * x2 + (y1 - y2) * x0 - (y0 - y2) * x1;
    if (!(std::fabs(det) >= 0.0001f)) return false;
    const float tol = 0.0001f * (std::fabs(px) + std::fabs(py) + std::fabs(x0) + std::fabs(y0) +
                                 std::fabs(x1) + std::fabs(y1) + std::fabs(x2) + std::fabs(y2));
    const float e0 = (x1 * y2 - x2 * y1 + (x2 - x1) * py + (y1 - y2) * px) / det;
    const float e1 = (x2 * y0 - x0 * y2 + (x0 - x2) * py + (y2 - y0) * px) / det;
    const float e2 = (x0 * y1 - x1 * y0 + (x1 - x0) * py + (y0 - y1) * px) / det;
    return e0 > tol && e1 > tol && e2 > tol;
}

// The inner side of each edge of a triangle, whichever its winding.
struct EdgeSides {
    const DepthPrimitive* t;
    float sigma;

    explicit EdgeSides(const DepthPrimitive& tri) : t(&tri) {
        const float c = (tri.y[2] - tri.y[0]) * (tri.x[1] - tri.x[0]) -
                        (tri.y[1] - tri.y[0]) * (tri.x[2] - tri.x[0]);
        sigma = c >= 0 ? -1.0f : 1.0f;
    }
    bool inside(int32_t k, float x, float y) const {
        const int32_t k1 = (k + 1) % 3;
        return sigma *
                   ((t->y[k1] - t->y[k]) * (x - t->x[k]) - (t->x[k1] - t->x[k]) * (y - t->y[k])) >
               0;
    }
};

// The squared length of the part of segment AB inside the triangle (0 when none).
float clipped_length2(const DepthPrimitive& tri, float ax, float ay, float bx, float by) {
    const EdgeSides sides(tri);
    for (int32_t k = 0; k < 3; ++k) {
        const bool a_in = sides.inside(k, ax, ay), b_in = sides.inside(k, bx, by);
        if (!a_in && !b_in) return 0;
        if (a_in && b_in) continue;
        const int32_t k1 = (k + 1) % 3;
        float px, py;
        crossing_point(ax, ay, bx, by, tri.x[k], tri.y[k], tri.x[k1], tri.y[k1], &px, &py);
        if (!a_in) {
            ax = px;
            ay = py;
        } else {
            bx = px;
            by = py;
        }
    }
    return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

// The area of the part of triangle a inside triangle b, and the mean of that polygon's
// vertices. The polygon stays convex; each edge adds at most one vertex, so six suffice.
float clipped_area(const DepthPrimitive& a, const DepthPrimitive& b, float* mx, float* my) {
    float px[8], py[8];
    int32_t n = 3;
    for (int32_t i = 0; i < 3; ++i) {
        px[i] = a.x[i];
        py[i] = a.y[i];
    }
    const EdgeSides sides(b);
    for (int32_t k = 0; k < 3; ++k) {
        bool in[8];
        int32_t inside = 0;
        for (int32_t i = 0; i < n; ++i) {
            in[i] = sides.inside(k, px[i], py[i]);
            inside += in[i] ? 1 : 0;
        }
        if (inside == 0) return 0;
        if (inside == n) continue;
        int32_t first = 0;
        while (!(in[first] && !in[(first + n - 1) % n]))
            ++first;
        float qx[8], qy[8];
        int32_t m = 0, last = first;
        for (int32_t i = first; in[i % n] && m < n; ++i) {
            last = i % n;
            qx[m] = px[last];
            qy[m] = py[last];
            ++m;
        }
        const int32_t k1 = (k + 1) % 3;
        const int32_t after = (last + 1) % n, before = (first + n - 1) % n;
        crossing_point(px[last], py[last], px[after], py[after], b.x[k], b.y[k], b.x[k1], b.y[k1],
                       &qx[m], &qy[m]);
        ++m;
        crossing_point(px[before], py[before], px[first], py[first], b.x[k], b.y[k], b.x[k1],
                       b.y[k1], &qx[m], &qy[m]);
        ++m;
        n = m;
        std::memcpy(px, qx, sizeof px);
        std::memcpy(py, qy, sizeof py);
    }
    float twice = 0, sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        twice += px[i] * py[j] - px[j] * py[i];
        sx += px[i];
        sy += py[i];
    }
    *mx = sx / static_cast<float>(n);
    *my = sy / static_cast<float>(n);
    return 0.5f * std::fabs(twice);
}

// Whether the projections of P and Q overlap enough to need ordering; for two triangles also
// the mean point of their overlap.
bool projections_overlap(const DepthPrimitive& p, const DepthPrimitive& q, float* mx, float* my) {
    const int32_t pn = p.vertex_count, qn = q.vertex_count;
    if (pn == 1 && qn == 3) return point_in_triangle(q, p.x[0], p.y[0]);
    if (pn == 3 && qn == 1) return point_in_triangle(p, q.x[0], q.y[0]);
    if (pn == 1 || qn == 1) return false;
    if (pn == 2 && qn == 2) {
        return crosses_properly(
            crossing_of(p.x[0], p.y[0], p.x[1], p.y[1], q.x[0], q.y[0], q.x[1], q.y[1]));
    }
    if (pn == 2) {
        return clipped_length2(q, p.x[0], p.y[0], p.x[1], p.y[1]) > 0.001f * triangle_area(q);
    }
    if (qn == 2) {
        return clipped_length2(p, q.x[0], q.y[0], q.x[1], q.y[1]) > 0.001f * triangle_area(p);
    }
    return clipped_area(p, q, mx, my) > 0.001f * (triangle_area(p) + triangle_area(q));
}

bool all_finite(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The next free record, filled as a copy of the template's kind and caller words, its
// vertices re-sorted and bounded, and appended to the order array.
void append_record(DepthSorter* s, const DepthPrimitive& from, const float x[3], const float y[3],
                   const float z[3], const int32_t codes[3]) {
    DepthPrimitive& r = records_of(s)[s->count];
    r = from;
    for (int32_t i = 0; i < from.vertex_count; ++i) {
        r.x[i] = x[i];
        r.y[i] = y[i];
        r.z[i] = z[i];
        r.codes[i] = codes[i];
    }
    r.moved = 0;
    sort_vertices(r);
    set_bounds(r);
    order_of(s)[s->order_length++] = s->count;
    ++s->count;
}

int32_t side_of(const Plane& n, float x, float y, float z) {
    const float distance = plane_distance(n, x, y, z);
    if (distance > n.eps) return 1;
    if (distance < -n.eps) return -1;
    return 0;
}

// Cuts segment b by the plane of triangle a.
bool split_segment(DepthSorter* s, const DepthPrimitive& a, DepthPrimitive& b, bool forced) {
    const Plane n = plane_of(a);
    // Only ends clearly on opposite sides make a cut, as for triangles: an end within the
    // tolerance counts as lying in the plane. A segment in the plane (or nearly so) would
    // otherwise be cut at rounding noise, and its pieces again, until the sorter is full.
    const int32_t side0 = side_of(n, b.x[0], b.y[0], b.z[0]);
    const int32_t side1 = side_of(n, b.x[1], b.y[1], b.z[1]);
    if (side0 * side1 != -1) return false;
    const float t =
        (n.nx * b.x[0] + n.ny * b.y[0] + n.nz * b.z[0] + n.d) /
        (n.nx * (b.x[0] - b.x[1]) + n.ny * (b.y[0] - b.y[1]) + n.nz * (b.z[0] - b.z[1]));
    if (std::isnan(t) || !(t > 0.0001f && t < 0.9999f)) return false;
    const float cx = b.x[0] + t * (b.x[1] - b.x[0]);
    const float cy = b.y[0] + t * (b.y[1] - b.y[0]);
    const float cz = b.z[0] + t * (b.z[1] - b.z[0]);
    if (!all_finite(cx, cy, cz)) return false;
    if (!forced && !point_in_triangle(a, cx, cy)) return false;
    const float x[3] = {cx, b.x[1], 0}, y[3] = {cy, b.y[1], 0}, z[3] = {cz, b.z[1], 0};
    const int32_t codes[3] = {kDepthCutEdge, b.codes[1], 0};
    b.x[1] = cx;
    b.y[1] = cy;
    b.z[1] = cz;
    b.codes[1] = kDepthCutEdge;
    set_bounds(b);
    append_record(s, b, x, y, z, codes);
    return true;
}

// Cuts triangle ib by the plane of triangle ia into the piece that holds the vertex alone on
// its side and one or two more. In a forced split, when no vertex of ib lies alone, the two
// records exchange contents (through the free record after the last) and the other is cut.
bool split_triangle(DepthSorter* s, int32_t ia, int32_t ib, bool forced, bool may_exchange) {
    DepthPrimitive* records = records_of(s);
    const DepthPrimitive& a = records[ia];
    DepthPrimitive& b = records[ib];
    const Plane n = plane_of(a);
    int32_t side[3];
    for (int32_t i = 0; i < 3; ++i)
        side[i] = side_of(n, b.x[i], b.y[i], b.z[i]);
    int32_t k = -1;
    if (side[0] == 0) {
        if (side[1] * side[2] == -1) k = 1;
    } else if (side[0] * side[1] == -1) {
        k = side[0] * side[2] == 1 ? 1 : 0;
    } else if (side[0] * side[2] == -1) {
        k = 2;
    }
    if (k < 0) {
        if (!forced || !may_exchange) return false;
        records[s->count] = records[ia];
        records[ia] = records[ib];
        records[ib] = records[s->count];
        return split_triangle(s, ia, ib, forced, false);
    }
    if (!(s->count + 2 < s->capacity)) return false;
    const int32_t k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    float cx[3], cy[3], cz[3];  // the crossings with edges (k, k1) and (k, k2) at 1 and 2
    for (const int32_t j : {k1, k2}) {
        // On the edge, also when its far end lies in the plane within the tolerance.
        const float t = std::clamp(
            (n.nx * b.x[k] + n.ny * b.y[k] + n.nz * b.z[k] + n.d) /
                (n.nx * (b.x[k] - b.x[j]) + n.ny * (b.y[k] - b.y[j]) + n.nz * (b.z[k] - b.z[j])),
            0.0f, 1.0f);
        const int32_t at = j == k1 ? 1 : 2;
        cx[at] = b.x[k] + t * (b.x[j] - b.x[k]);
        cy[at] = b.y[k] + t * (b.y[j] - b.y[k]);
        cz[at] = b.z[k] + t * (b.z[j] - b.z[k]);
        if (!all_finite(cx[at], cy[at], cz[at])) return false;
    }
    if (!forced && clipped_length2(a, cx[1], cy[1], cx[2], cy[2]) < 0.001f * triangle_area(a)) {
        return false;
    }
    const DepthPrimitive old = b;
    b.x[k1] = cx[1];
    b.y[k1] = cy[1];
    b.z[k1] = cz[1];
    b.x[k2] = cx[2];
    b.y[k2] = cy[2];
    b.z[k2] = cz[2];
    b.codes[k1] = kDepthCutEdge;
    sort_vertices(b);
    set_bounds(b);
    const int32_t cut = kDepthCutEdge;
    if (side[k1] != 0 && side[k2] != 0) {
        const float x1[3] = {old.x[k1], old.x[k2], cx[1]}, y1[3] = {old.y[k1], old.y[k2], cy[1]},
                    z1[3] = {old.z[k1], old.z[k2], cz[1]};
        const int32_t c1[3] = {old.codes[k1], cut, old.codes[k]};
        append_record(s, old, x1, y1, z1, c1);
        const float x2[3] = {cx[2], cx[1], old.x[k2]}, y2[3] = {cy[2], cy[1], old.y[k2]},
                    z2[3] = {cz[2], cz[1], old.z[k2]};
        const int32_t c2[3] = {cut, cut, old.codes[k2]};
        append_record(s, old, x2, y2, z2, c2);
    } else if (side[k1] == 0) {
        const float x1[3] = {old.x[k1], old.x[k2], cx[2]}, y1[3] = {old.y[k1], old.y[k2], cy[2]},
                    z1[3] = {old.z[k1], old.z[k2], cz[2]};
        const int32_t c1[3] = {old.codes[k1], old.codes[k2], cut};
        append_record(s, old, x1, y1, z1, c1);
    } else {
        const float x1[3] = {old.x[k1], old.x[k2], cx[1]}, y1[3] = {old.y[k1], old.y[k2], cy[1]},
                    z1[3] = {old.z[k1], old.z[k2], cz[1]};
        const int32_t c1[3] = {old.codes[k1], cut, old.codes[k]};
        append_record(s, old, x1, y1, z1, c1);
    }
    return true;
}

// Cuts one of two primitives by the plane of the other, a triangle: a segment by a triangle's
// plane, or triangle ib by the plane of triangle ia. Unforced, a cut must fall inside the other
// triangle's projection.
bool depth_split(DepthSorter* s, int32_t ia, int32_t ib, bool forced) {
    DepthPrimitive* records = records_of(s);
    const int32_t an = records[ia].vertex_count, bn = records[ib].vertex_count;
    if (an == 1 || bn == 1 || (an == 2 && bn == 2)) return false;
    if (!(s->count + 1 < s->capacity)) return false;
    if (an == 2) std::swap(ia, ib);
    if (records[ib].vertex_count == 2) return split_segment(s, records[ia], records[ib], forced);
    return split_triangle(s, ia, ib, forced, true);
}

// Positions from..order length - 1 by decreasing z of the nearest vertex (a shell sort with
// gaps 1, 4, 13, ...); an inserted entry goes ahead of entries of equal z. Clears the moved
// marks of the range.
void sort_order(DepthSorter* s, int32_t from) {
    DepthPrimitive* records = records_of(s);
    int32_t* order = order_of(s);
    const int32_t end = s->order_length;
    for (int32_t i = from; i < end; ++i)
        records[order[i]].moved = 0;
    const int32_t length = end - from;
    int32_t gap = 1;
    while (3 * gap + 1 < length)
        gap = 3 * gap + 1;
    for (; gap > 0; gap /= 3) {
        for (int32_t i = from + gap; i < end; ++i) {
            const int32_t entry = order[i];
            const float z = records[entry].z[0];
            int32_t j = i;
            while (j - gap >= from && records[order[j - gap]].z[0] <= z) {
                order[j] = order[j - gap];
                j -= gap;
            }
            order[j] = entry;
        }
    }
}

void emit(const DepthPrimitive& p, DepthEmitPoint emit_point, DepthEmitSegment emit_segment,
          DepthEmitTriangle emit_triangle, void* user) {
    if (p.vertex_count == 1) {
        if (emit_point != nullptr) {
            emit_point(user, p.element, p.material, p.value, p.x[0], p.y[0], p.z[0]);
        }
    } else if (p.vertex_count == 2) {
        if (emit_segment != nullptr) {
            emit_segment(user, p.element, p.material, p.value, p.x, p.y, p.z, p.codes);
        }
    } else if (emit_triangle != nullptr) {
        emit_triangle(user, p.element, p.material, p.value, p.x, p.y, p.z, p.codes,
                      p.kind == kDepthTriangle);
    }
}

// The depth of segment P at its crossing with segment Q lies below Q's there.
bool segment_behind(const DepthPrimitive& p, const DepthPrimitive& q, const Crossing& c) {
    const float zp = c.s * p.z[0] + (1 - c.s) * p.z[1];
    const float zq = (1 - c.t) * q.z[0] + c.t * q.z[1];
    return zp < zq;
}

// What the scan of one candidate found.
enum class Scan { kEmit, kMoved, kSplit };

// In a cycle: a forced split of the candidate with the conflicting primitive or any marked one
// below it, else of any pair of remaining primitives. *a and *b get the pair that was split.
bool force_split(DepthSorter* s, int32_t r, int32_t j, int32_t* a, int32_t* b) {
    // Without room for one more record no split can succeed.
    if (!(s->count + 1 < s->capacity)) return false;
    DepthPrimitive* records = records_of(s);
    const int32_t* order = order_of(s);
    *a = order[r];
    for (int32_t i = j; i >= 0; --i) {
        if (i < j && records[order[i]].moved == 0) continue;
        *b = order[i];
        if (depth_split(s, *a, *b, true)) return true;
    }
    for (int32_t pa = r - 1; pa >= 0; --pa) {
        for (int32_t pb = pa - 1; pb >= 0; --pb) {
            *a = order[pa];
            *b = order[pb];
            if (depth_split(s, *a, *b, true)) return true;
        }
    }
    return false;
}

// Scans the primitives below the candidate at position r for one that must be drawn before
// it, and resolves the first one found. *a and *b get the split pair.
Scan scan_candidate(DepthSorter* s, int32_t r, int32_t* q, int32_t* a, int32_t* b) {
    DepthPrimitive* records = records_of(s);
    int32_t* order = order_of(s);
    const int32_t ip = order[r];
    const DepthPrimitive& p = records[ip];
    const bool p_triangle = p.vertex_count == 3;
    const Plane pp = p_triangle ? plane_of(p) : Plane{};
    const float p_zmax = p.z[0];
    for (int32_t j = r - 1; j >= 0; --j) {
        const int32_t iq = order[j];
        const DepthPrimitive& other = records[iq];
        if (p_zmax <= other.z[other.vertex_count - 1]) continue;
        if (!boxes_overlap(p, other)) continue;
        if (p_triangle && on_near_side(pp, other)) continue;
        const bool q_triangle = other.vertex_count == 3;
        const Plane qp = q_triangle ? plane_of(other) : Plane{};
        if (q_triangle && on_far_side(qp, p)) continue;
        if (p.vertex_count == 2 && other.vertex_count == 2) {
            const Crossing c = crossing_of(p.x[0], p.y[0], p.x[1], p.y[1], other.x[0], other.y[0],
                                           other.x[1], other.y[1]);
            if (crosses_properly(c) && segment_behind(p, other, c)) continue;
        }
        float mx = 0, my = 0;
        if (!projections_overlap(p, other, &mx, &my)) continue;
        *a = ip;
        *b = iq;
        if (depth_split(s, ip, iq, false)) return Scan::kSplit;
        if (p_triangle && q_triangle) {
            const float zq = plane_depth(qp, mx, my), zp = plane_depth(pp, mx, my);
            if (!std::isnan(zq) && !std::isnan(zp) && zq >= zp) continue;
        }
        if (other.moved == 0) {
            *q = std::min(*q, j);
            std::memmove(order + j, order + j + 1, sizeof(int32_t) * static_cast<size_t>(r - j));
            order[r] = iq;
            records[ip].moved = 1;
            return Scan::kMoved;
        }
        return force_split(s, r, j, a, b) ? Scan::kSplit : Scan::kEmit;
    }
    return Scan::kEmit;
}

}  // namespace

void depth_sorter_flush(DepthSorter* sorter, DepthEmitPoint emit_point,
                        DepthEmitSegment emit_segment, DepthEmitTriangle emit_triangle,
                        void* user) {
    if (sorter == nullptr) return;
    DepthPrimitive* records = records_of(sorter);
    int32_t* order = order_of(sorter);
    for (int32_t i = 0; i < sorter->count; ++i) {
        sort_vertices(records[i]);
        order[i] = i;
    }
    sorter->order_length = sorter->count;
    sort_order(sorter, 0);
    // q is the lowest position disturbed by moves since the last emission.
    int32_t r = sorter->order_length - 1, q = sorter->order_length;
    while (r >= 0) {
        int32_t a = 0, b = 0;
        const Scan found = scan_candidate(sorter, r, &q, &a, &b);
        if (found == Scan::kMoved) continue;
        if (found == Scan::kSplit) {
            // The order is sorted again from the smaller record index of the pair (a position
            // past the end sorts nothing); the new records lie at the end.
            r = sorter->order_length - 1;
            sort_order(sorter, std::min(std::min(a, b), sorter->order_length));
            q = sorter->order_length;
            continue;
        }
        emit(records[order[r]], emit_point, emit_segment, emit_triangle, user);
        sorter->order_length = r;
        if (q < r) sort_order(sorter, q);
        q = sorter->order_length;
        --r;
    }
}

}  // namespace mervato::reference
