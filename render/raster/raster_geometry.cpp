#include "render/raster/raster_geometry.h"

namespace mervato::raster {
namespace {

// The point at parameter t of a-b as a convex combination, which cannot overflow for finite ends.
Point along(const Point& a, const Point& b, double t) {
    return {(1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y};
}

}  // namespace

bool clip_segment(Point& a, Point& b) {
    // Liang-Barsky: the parameter range [t0, t1] of the segment inside the square. Differences are
    // taken of halves so that ends near the largest doubles cannot overflow; a cut end takes the
    // bound it was cut at exactly, since interpolating between such ends loses every digit.
    const double limit = kRasterCoordinateLimit;
    const double half_limit = limit / 2;
    const double hdx = b.x / 2 - a.x / 2, hdy = b.y / 2 - a.y / 2;
    double t0 = 0.0, t1 = 1.0;
    int edge0 = -1, edge1 = -1;  // 0 left, 1 right, 2 top, 3 bottom
    const double p[4] = {-hdx, hdx, -hdy, hdy};
    const double q[4] = {a.x / 2 + half_limit, half_limit - a.x / 2, a.y / 2 + half_limit,
                         half_limit - a.y / 2};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) return false;
            if (t > t0) {
                t0 = t;
                edge0 = i;
            }
        } else {
            if (t < t0) return false;
            if (t < t1) {
                t1 = t;
                edge1 = i;
            }
        }
    }
    const double bounds[4] = {-limit, limit, -limit, limit};
    const Point start = a, end = b;
    if (edge0 >= 0) {
        a = along(start, end, t0);
        (edge0 < 2 ? a.x : a.y) = bounds[edge0];
    }
    if (edge1 >= 0) {
        b = along(start, end, t1);
        (edge1 < 2 ? b.x : b.y) = bounds[edge1];
    }
    return true;
}

namespace {

// One Sutherland-Hodgman step against the half-plane sign * coordinate <= limit.
template <bool Vertical>
void clip_edge(const std::vector<Point>& in, std::vector<Point>& out, double sign) {
    out.clear();
    const double bound = sign * kRasterCoordinateLimit;
    auto value = [](const Point& p) { return Vertical ? p.y : p.x; };
    auto inside = [&](const Point& p) { return sign * value(p) <= kRasterCoordinateLimit; };
    for (size_t i = 0; i < in.size(); ++i) {
        const Point& cur = in[i];
        const Point& prev = in[(i + in.size() - 1) % in.size()];
        const bool cur_in = inside(cur), prev_in = inside(prev);
        if (cur_in != prev_in) {
            const double t = (bound / 2 - value(prev) / 2) / (value(cur) / 2 - value(prev) / 2);
            Point cut = along(prev, cur, t);
            (Vertical ? cut.y : cut.x) = bound;
            out.push_back(cut);
        }
        if (cur_in) out.push_back(cur);
    }
}

}  // namespace

void clip_polygon(const std::vector<Point>& in, std::vector<Point>& out,
                  std::vector<Point>& work) {
    clip_edge<false>(in, out, 1.0);
    clip_edge<false>(out, work, -1.0);
    clip_edge<true>(work, out, 1.0);
    clip_edge<true>(out, work, -1.0);
    out.swap(work);
}

}  // namespace mervato::raster
