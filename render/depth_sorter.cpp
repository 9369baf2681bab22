// The depth sorter: a painter's algorithm over projected primitives in a caller's buffer. The
// flush takes as candidate the remaining primitive whose nearest vertex is farthest, looks for
// one that must be drawn before it, and resolves what it finds by splitting one primitive along
// the other's plane, moving the other ahead, or (in a cycle) forcing a split. The look goes
// through a screen index of the remaining primitives where the buffer has room for one, else
// over all of them; both meet the conflicts in the same order, so the order drawn is the same.
// Everything is single precision; the tolerances scale with the coordinates involved.
#include "render/depth_sorter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/checks.h"
#include "render/depth_sorter_index.h"

namespace mervato {

namespace {

DepthPrimitive* records_of(DepthSorter* s) {
    return depth_records(s);
}

int32_t* order_of(DepthSorter* s) {
    return depth_order(s);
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
    MV_CHECK(s->count < s->capacity && s->order_length <= s->count,
             "a split appends only into the room its caller checked");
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
        MV_CHECK(s->count < s->capacity, "an exchange goes through the free record after the last");
        records[s->count] = records[ia];
        records[ia] = records[ib];
        records[ib] = records[s->count];
        return split_triangle(s, ia, ib, forced, false);
    }
    if (!(s->count + 2 < s->capacity)) return false;
    const int32_t k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    float cx[3], cy[3], cz[3];  // the crossings with edges (k, k1) and (k, k2) at 1 and 2
    for (const int32_t j : {k1, k2}) {
        // Kept on the edge: an end that lies in the plane within the tolerance may still be on
        // the lone vertex's side, and the crossing would then fall on the edge's extension,
        // outside the triangle (on a steep edge a line far beyond the surface).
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

// The flush's break poll. Work is counted in units of about one primitive compared, sorted or
// filed (an emission counts as many, for the drawing behind it), and the caller's poll is asked
// once per kWorkBetweenPolls units: a few milliseconds. Once it asked to stop, every later
// check answers true and the flush ends at its next one.
class FlushPoll {
public:
    FlushPoll(DepthBreakPoll poll, void* user) : poll_(poll), user_(user) {}

    bool add(int64_t units) {
        work_ += units;
        if (stopped_ || poll_ == nullptr || work_ < kWorkBetweenPolls) return stopped_;
        work_ = 0;
        stopped_ = poll_(user_);
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    static constexpr int64_t kWorkBetweenPolls = int64_t{1} << 20;

    DepthBreakPoll poll_;
    void* user_;
    int64_t work_ = 0;
    bool stopped_ = false;
};

// Units of one emission: the driver fills or strokes the primitive.
constexpr int64_t kEmitUnits = 256;

// An insertion sort over gaps 1, 4, 13, ... (the largest below the length, each the previous
// divided by 3) into decreasing key; an inserted entry goes ahead of entries of equal key. A
// stop asked between two passes leaves the entries in some order.
template <class Entry, class Key>
void shell_sort(Entry* a, int32_t length, Key key, FlushPoll& poll) {
    int32_t gap = 1;
    while (3 * gap + 1 < length)
        gap = 3 * gap + 1;
    for (; gap > 0; gap /= 3) {
        if (poll.add(length)) return;
        for (int32_t i = gap; i < length; ++i) {
            const Entry entry = a[i];
            const float z = key(entry);
            int32_t j = i;
            while (j - gap >= 0 && key(a[j - gap]) <= z) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = entry;
        }
    }
}

// The record slots past what the records, the next split and the index use.
struct Room {
    unsigned char* at;
    int64_t bytes;
};

Room free_room(DepthSorter* s, const DepthIndex& index) {
    DepthPrimitive* records = records_of(s);
    auto* end = reinterpret_cast<unsigned char*>(records + s->capacity);
    auto* at = index.active()
                   ? reinterpret_cast<unsigned char*>(index.heads + index.cells)
                   : reinterpret_cast<unsigned char*>(
                         records + std::min(int64_t{s->count} + 2, int64_t{s->capacity}));
    return {at, std::max<int64_t>(0, end - at)};
}

// Positions from..order length - 1 by decreasing z of the nearest vertex (the shell sort
// above). Clears the moved marks of the range and, with an index, records the new positions.
// Where the buffer has room the keys are sorted beside their records, in the same steps, which
// spares the sort a look into a record at every comparison.
void sort_order(DepthSorter* s, int32_t from, const DepthIndex& index, FlushPoll& poll) {
    DepthPrimitive* records = records_of(s);
    int32_t* order = order_of(s) + from;
    const int32_t length = s->order_length - from;
    if (length <= 0) return;
    struct Keyed {
        float z;
        int32_t record;
    };
    const Room room = free_room(s, index);
    if (room.bytes >= int64_t{length} * static_cast<int64_t>(sizeof(Keyed))) {
        auto* keyed = reinterpret_cast<Keyed*>(room.at);
        for (int32_t i = 0; i < length; ++i) {
            DepthPrimitive& p = records[order[i]];
            p.moved = 0;
            keyed[i] = {p.z[0], order[i]};
        }
        shell_sort(keyed, length, [](const Keyed& e) { return e.z; }, poll);
        for (int32_t i = 0; i < length; ++i)
            order[i] = keyed[i].record;
    } else {
        for (int32_t i = 0; i < length; ++i)
            records[order[i]].moved = 0;
        shell_sort(order, length, [records](int32_t e) { return records[e].z[0]; }, poll);
    }
    if (index.active()) {
        for (int32_t i = 0; i < length; ++i)
            index.positions[order[i]] = from + i;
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

// What the scan of one candidate found: nothing to draw before it, a primitive moved ahead
// of it, or a split. kNext passes on to the next conflicting primitive.
enum class Scan { kNext, kEmit, kMoved, kSplit };

// In a cycle: a forced split of the candidate with the conflicting primitive or any marked one
// below it, else of any pair of remaining primitives. *a and *b get the pair that was split.
bool force_split(DepthSorter* s, int32_t r, int32_t j, int32_t* a, int32_t* b, FlushPoll& poll) {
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
        if (poll.add(pa)) return false;
        for (int32_t pb = pa - 1; pb >= 0; --pb) {
            *a = order[pa];
            *b = order[pb];
            if (depth_split(s, *a, *b, true)) return true;
        }
    }
    return false;
}

// The candidate of a scan: the remaining primitive at the last position, and its plane.
struct Candidate {
    int32_t record;
    int32_t position;
    const DepthPrimitive* p;
    bool triangle;
    Plane plane;
    FlushPoll* poll;
};

// Whether q must be ordered against the candidate: none of the reasons to pass it by holds, the
// cheapest tested first. For two triangles *mx, *my get the mean point of their overlap. The
// test reads the two primitives only, so the primitives may be tested in any order.
bool in_conflict(const Candidate& c, const DepthPrimitive& q, float* mx, float* my) {
    const DepthPrimitive& p = *c.p;
    if (p.z[0] <= q.z[q.vertex_count - 1]) return false;
    if (!boxes_overlap(p, q)) return false;
    if (c.triangle && on_near_side(c.plane, q)) return false;
    if (q.vertex_count == 3 && on_far_side(plane_of(q), p)) return false;
    if (p.vertex_count == 2 && q.vertex_count == 2) {
        const Crossing x =
            crossing_of(p.x[0], p.y[0], p.x[1], p.y[1], q.x[0], q.y[0], q.x[1], q.y[1]);
        if (crosses_properly(x) && segment_behind(p, q, x)) return false;
    }
    return projections_overlap(p, q, mx, my);
}

// Resolves the conflict of the candidate with the primitive at position j: a split of the
// primitive along the candidate's plane (or the other way round), no conflict after all when
// the candidate's plane lies behind the other's at the middle of their overlap, else the
// primitive moves ahead of the candidate, or in a cycle a forced split. *forced tells that the
// records may have changed places.
Scan resolve(DepthSorter* s, const DepthIndex& index, const Candidate& c, int32_t j, float mx,
             float my, int32_t* q, int32_t* a, int32_t* b, bool* forced) {
    DepthPrimitive* records = records_of(s);
    int32_t* order = order_of(s);
    const int32_t iq = order[j];
    const DepthPrimitive& other = records[iq];
    *a = c.record;
    *b = iq;
    if (depth_split(s, c.record, iq, false)) return Scan::kSplit;
    if (c.triangle && other.vertex_count == 3) {
        const float zq = plane_depth(plane_of(other), mx, my), zp = plane_depth(c.plane, mx, my);
        if (!std::isnan(zq) && !std::isnan(zp) && zq >= zp) return Scan::kNext;
    }
    const int32_t r = c.position;
    if (other.moved == 0) {
        *q = std::min(*q, j);
        std::memmove(order + j, order + j + 1, sizeof(int32_t) * static_cast<size_t>(r - j));
        order[r] = iq;
        records[c.record].moved = 1;
        if (index.active()) {
            for (int32_t i = j; i <= r; ++i)
                index.positions[order[i]] = i;
        }
        return Scan::kMoved;
    }
    *forced = true;
    return force_split(s, r, j, a, b, *c.poll) ? Scan::kSplit : Scan::kEmit;
}

// Every primitive below the candidate in the order, from the nearest position down.
Scan scan_all(DepthSorter* s, const DepthIndex& index, const Candidate& c, int32_t* q, int32_t* a,
              int32_t* b, bool* forced) {
    const DepthPrimitive* records = records_of(s);
    const int32_t* order = order_of(s);
    for (int32_t j = c.position - 1; j >= 0; --j) {
        float mx = 0, my = 0;
        if (!in_conflict(c, records[order[j]], &mx, &my)) continue;
        const Scan found = resolve(s, index, c, j, mx, my, q, a, b, forced);
        if (found != Scan::kNext) {
            c.poll->add(c.position - j);
            return found;
        }
    }
    c.poll->add(c.position);
    return Scan::kEmit;
}

// The same through the index: the conflicts among the primitives whose boxes may overlap the
// candidate's, taken by decreasing position as the full scan meets them. A candidate with more
// conflicts than fit here is scanned in full. Kept out of line: inlined into the flush's loop,
// the walk over the index cells competed for registers with the whole loop and saved and
// restored a row of them at every cell it entered, a few percent of the flush.
[[gnu::noinline]] Scan scan_indexed(DepthSorter* s, DepthIndex& index, const Candidate& c,
                                    int32_t* q, int32_t* a, int32_t* b, bool* forced) {
    struct Conflict {
        int32_t position;
        float mx, my;
    };
    constexpr int32_t kMaxConflicts = 64;
    Conflict conflicts[kMaxConflicts];
    int32_t found = 0;
    int64_t visited = 0;
    const DepthPrimitive* records = records_of(s);
    depth_index_visit(index, *c.p, c.p->z[0], [&](int32_t record) {
        ++visited;
        const int32_t position = index.positions[record];
        if (position >= c.position || found > kMaxConflicts) return;
        float mx = 0, my = 0;
        if (!in_conflict(c, records[record], &mx, &my)) return;
        if (found < kMaxConflicts) conflicts[found] = {position, mx, my};
        ++found;
    });
    c.poll->add(visited);
    if (found > kMaxConflicts) return scan_all(s, index, c, q, a, b, forced);
    // Nearest position first.
    for (int32_t i = 1; i < found; ++i) {
        const Conflict entry = conflicts[i];
        int32_t k = i;
        for (; k > 0 && conflicts[k - 1].position < entry.position; --k)
            conflicts[k] = conflicts[k - 1];
        conflicts[k] = entry;
    }
    for (int32_t i = 0; i < found; ++i) {
        const Conflict& x = conflicts[i];
        const Scan step = resolve(s, index, c, x.position, x.mx, x.my, q, a, b, forced);
        if (step != Scan::kNext) return step;
    }
    return Scan::kEmit;
}

// Scans the primitives below the candidate at position r for one that must be drawn before
// it, and resolves the first one found. *a and *b get the split pair.
Scan scan_candidate(DepthSorter* s, DepthIndex& index, int32_t r, int32_t* q, int32_t* a,
                    int32_t* b, bool* forced, FlushPoll& poll) {
    const int32_t ip = order_of(s)[r];
    const DepthPrimitive& p = records_of(s)[ip];
    const bool triangle = p.vertex_count == 3;
    const Candidate c{ip, r, &p, triangle, triangle ? plane_of(p) : Plane{}, &poll};
    return index.active() ? scan_indexed(s, index, c, q, a, b, forced)
                          : scan_all(s, index, c, q, a, b, forced);
}

}  // namespace

DepthSorter* depth_sorter_init(void* buffer, int64_t size, bool orientation) {
    if (buffer == nullptr || size < kDepthSorterHeaderBytes) return nullptr;
    // Record indices are int32; a larger buffer is used only in part.
    const int64_t capacity =
        std::min<int64_t>((size - kDepthSorterHeaderBytes) / kDepthPrimitiveBytes,
                          std::numeric_limits<int32_t>::max() / 2);
    auto* s = static_cast<DepthSorter*>(buffer);
    s->records_offset = kDepthSorterHeaderBytes;
    s->order_offset = kDepthSorterHeaderBytes + capacity * int64_t{sizeof(DepthPrimitive)};
    s->capacity = static_cast<int32_t>(capacity);
    s->count = 0;
    s->order_length = 0;
    s->orientation = orientation ? 1 : 0;
    s->refused = 0;
    return s;
}

namespace {

// The record for a new primitive, or the add's result when there is none.
DepthPrimitive* new_record(DepthSorter* s, int32_t kind, int32_t vertex_count, int32_t element,
                           int32_t material, int32_t value) {
    if (s->count >= s->capacity) {
        ++s->refused;
        return nullptr;
    }
    DepthPrimitive& p = records_of(s)[s->count++];
    p.kind = kind;
    p.vertex_count = vertex_count;
    p.moved = 0;
    p.element = element;
    p.material = material;
    p.value = value;
    for (int32_t i = vertex_count; i < 3; ++i) {
        p.x[i] = p.y[i] = p.z[i] = 0;
    }
    p.codes[0] = p.codes[1] = p.codes[2] = 0;
    return &p;
}

}  // namespace

int32_t depth_sorter_add_point(DepthSorter* sorter, int32_t element, int32_t material,
                               int32_t value, float x, float y, float z) {
    if (sorter == nullptr) return 1;
    if (!all_finite(x, y, z)) return 0;
    DepthPrimitive* p = new_record(sorter, kDepthPoint, 1, element, material, value);
    if (p == nullptr) return 2;
    p->x[0] = x;
    p->y[0] = y;
    p->z[0] = z;
    set_bounds(*p);
    return 0;
}

int32_t depth_sorter_add_segment(DepthSorter* sorter, const DepthSegment& g) {
    if (sorter == nullptr) return 1;
    if (!all_finite(g.x[0], g.y[0], g.z[0]) || !all_finite(g.x[1], g.y[1], g.z[1])) return 0;
    DepthPrimitive* p = new_record(sorter, kDepthSegment, 2, g.element, g.material, g.value);
    if (p == nullptr) return 2;
    for (int32_t i = 0; i < 2; ++i) {
        p->x[i] = g.x[i];
        p->y[i] = g.y[i];
        p->z[i] = g.z[i];
        p->codes[i] = i;
    }
    set_bounds(*p);
    return 0;
}

int32_t depth_sorter_add_segment(DepthSorter* sorter, int32_t element, int32_t material,
                                 int32_t value, float x0, float y0, float z0, float x1, float y1,
                                 float z1) {
    return depth_sorter_add_segment(sorter, {.element = element,
                                             .material = material,
                                             .value = value,
                                             .x = {x0, x1},
                                             .y = {y0, y1},
                                             .z = {z0, z1}});
}

int32_t depth_sorter_add_triangle(DepthSorter* sorter, const DepthTriangle& t) {
    if (sorter == nullptr) return 1;
    for (int32_t i = 0; i < 3; ++i)
        if (!all_finite(t.x[i], t.y[i], t.z[i])) return 0;
    const float c = (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]) - (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]);
    const bool kind3 = (c > 0) == (sorter->orientation != 0);
    if (kind3 ? !t.draw_kind3 : !t.draw_kind4) return 0;
    DepthPrimitive* p = new_record(sorter, kind3 ? kDepthTriangle : kDepthTriangleOther, 3,
                                   t.element, t.material, t.value);
    if (p == nullptr) return 2;
    for (int32_t i = 0; i < 3; ++i) {
        p->x[i] = t.x[i];
        p->y[i] = t.y[i];
        p->z[i] = t.z[i];
        p->codes[i] = (t.edge_flags >> i) & 1u ? kDepthOutlineEdge : kDepthCutEdge;
    }
    set_bounds(*p);
    return 0;
}

int32_t depth_sorter_add_triangle(DepthSorter* sorter, int32_t element, int32_t material,
                                  int32_t value, float x0, float y0, float z0, float x1, float y1,
                                  float z1, float x2, float y2, float z2, bool draw_kind3,
                                  bool draw_kind4, uint32_t edge_flags) {
    return depth_sorter_add_triangle(sorter, {.element = element,
                                              .material = material,
                                              .value = value,
                                              .x = {x0, x1, x2},
                                              .y = {y0, y1, y2},
                                              .z = {z0, z1, z2},
                                              .draw_kind3 = draw_kind3,
                                              .draw_kind4 = draw_kind4,
                                              .edge_flags = edge_flags});
}

bool depth_sorter_flush(DepthSorter* sorter, DepthEmitPoint emit_point,
                        DepthEmitSegment emit_segment, DepthEmitTriangle emit_triangle,
                        void* user, DepthBreakPoll stop) {
    if (sorter == nullptr) return true;
    FlushPoll poll(stop, user);
    DepthPrimitive* records = records_of(sorter);
    int32_t* order = order_of(sorter);
    for (int32_t i = 0; i < sorter->count; ++i) {
        sort_vertices(records[i]);
        order[i] = i;
    }
    sorter->order_length = sorter->count;
    DepthIndex index;
    sort_order(sorter, 0, index, poll);
    depth_index_build(sorter, &index);
    poll.add(sorter->order_length);
    // q is the lowest position disturbed by moves since the last emission.
    int32_t r = sorter->order_length - 1, q = sorter->order_length;
    while (r >= 0 && !poll.stopped()) {
        int32_t a = 0, b = 0;
        bool forced = false;
        const int32_t records_before = sorter->count, length_before = sorter->order_length;
        const Scan found = scan_candidate(sorter, index, r, &q, &a, &b, &forced, poll);
        if (poll.stopped()) break;
        if (found == Scan::kMoved) continue;
        if (found == Scan::kSplit) {
            // The order is sorted again from the smaller record index of the pair (a position
            // past the end sorts nothing); the new records lie at the end. The pieces of an
            // unforced split are filed beside the record cut (a segment cut by a triangle's
            // plane, else the second triangle); after a forced one, which may have exchanged
            // records, or without room for more pieces, the index is built again.
            MV_CHECK(!index.active() || sorter->count <= index.floor,
                     "a split's records stay below the index laid after them");
            r = sorter->order_length - 1;
            sort_order(sorter, std::min(std::min(a, b), sorter->order_length), index, poll);
            q = sorter->order_length;
            const int32_t cut = records[a].vertex_count == 2 ? a : b;
            if (!forced && index.active() &&
                depth_index_file_pieces(sorter, &index, cut, records_before, sorter->count)) {
                for (int32_t i = length_before; i < sorter->order_length; ++i)
                    index.positions[order[i]] = i;
            } else {
                depth_index_build(sorter, &index);
                poll.add(sorter->order_length);
            }
            continue;
        }
        const int32_t emitted = order[r];
        emit(records[emitted], emit_point, emit_segment, emit_triangle, user);
        poll.add(kEmitUnits);
        if (index.active()) index.positions[emitted] = kEmittedPosition;
        sorter->order_length = r;
        if (q < r) sort_order(sorter, q, index, poll);
        q = sorter->order_length;
        --r;
        // A forced attempt may have exchanged two records without splitting them.
        if (forced) {
            depth_index_build(sorter, &index);
            poll.add(sorter->order_length);
        }
    }
    // A stopped flush leaves nothing to emit: the order array is consumed either way.
    sorter->order_length = 0;
    return !poll.stopped();
}

}  // namespace mervato
