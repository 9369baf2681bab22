// The depth sorter: buffer sizes and the answers of the adds, the order in which points,
// segments and triangles come out, the cuts along planes with the codes of their edges, random
// scenes drawn in emission order against a z-buffer of the same scene, the emission order of
// random scenes and surfaces against the all-pairs depth order of the emitted pieces, and a
// flush stopped by its poll.
#include "render/depth_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace mervato {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One primitive as added (element = its index in the scene) or as emitted.
struct Prim {
    int32_t n = 0;  // vertex count
    float x[3] = {}, y[3] = {}, z[3] = {};
    int32_t codes[3] = {};
    int32_t element = -1, material = -1, value = 0;
    bool is_kind3 = false;
};

Prim point(float x, float y, float z) {
    Prim p;
    p.n = 1;
    p.x[0] = x;
    p.y[0] = y;
    p.z[0] = z;
    return p;
}

Prim segment(float x0, float y0, float z0, float x1, float y1, float z1) {
    Prim p;
    p.n = 2;
    p.x[0] = x0, p.y[0] = y0, p.z[0] = z0;
    p.x[1] = x1, p.y[1] = y1, p.z[1] = z1;
    return p;
}

Prim triangle(std::array<float, 9> v) {
    Prim p;
    p.n = 3;
    for (int i = 0; i < 3; ++i) {
        p.x[i] = v[3 * i];
        p.y[i] = v[3 * i + 1];
        p.z[i] = v[3 * i + 2];
    }
    return p;
}

void on_point(void* user, int32_t element, int32_t material, int32_t value, float x, float y,
              float z) {
    Prim p = point(x, y, z);
    p.element = element, p.material = material, p.value = value;
    static_cast<std::vector<Prim>*>(user)->push_back(p);
}

void on_segment(void* user, int32_t element, int32_t material, int32_t value, const float x[2],
                const float y[2], const float z[2], const int32_t codes[2]) {
    Prim p = segment(x[0], y[0], z[0], x[1], y[1], z[1]);
    p.codes[0] = codes[0], p.codes[1] = codes[1];
    p.element = element, p.material = material, p.value = value;
    static_cast<std::vector<Prim>*>(user)->push_back(p);
}

void on_triangle(void* user, int32_t element, int32_t material, int32_t value, const float x[3],
                 const float y[3], const float z[3], const int32_t codes[3], bool is_kind3) {
    Prim p = triangle({x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]});
    for (int i = 0; i < 3; ++i)
        p.codes[i] = codes[i];
    p.element = element, p.material = material, p.value = value;
    p.is_kind3 = is_kind3;
    static_cast<std::vector<Prim>*>(user)->push_back(p);
}

// A sorter of the given capacity over a buffer of its own.
class Sorter {
  public:
    explicit Sorter(int32_t capacity, bool orientation = false)
        : buffer_(static_cast<size_t>(6 + 12 * capacity)) {
        sorter_ = depth_sorter_init(buffer_.data(), 48 + int64_t{96} * capacity, orientation);
    }

    DepthSorter* get() { return sorter_; }

    // Adds the scene's primitives, each with its index as element, 2 x index as material and
    // 100 + index as value; the answers of the adds.
    std::vector<int32_t> add(const std::vector<Prim>& scene, uint32_t edge_flags = 7) {
        std::vector<int32_t> answers;
        for (size_t i = 0; i < scene.size(); ++i) {
            const Prim& p = scene[i];
            const auto e = static_cast<int32_t>(i);
            if (p.n == 1) {
                answers.push_back(
                    depth_sorter_add_point(sorter_, e, 2 * e, 100 + e, p.x[0], p.y[0], p.z[0]));
            } else if (p.n == 2) {
                answers.push_back(depth_sorter_add_segment(sorter_, e, 2 * e, 100 + e, p.x[0],
                                                           p.y[0], p.z[0], p.x[1], p.y[1], p.z[1]));
            } else {
                answers.push_back(depth_sorter_add_triangle(
                    sorter_, e, 2 * e, 100 + e, p.x[0], p.y[0], p.z[0], p.x[1], p.y[1], p.z[1],
                    p.x[2], p.y[2], p.z[2], true, true, edge_flags));
            }
        }
        return answers;
    }

    std::vector<Prim> flush() {
        std::vector<Prim> out;
        depth_sorter_flush(sorter_, on_point, on_segment, on_triangle, &out);
        return out;
    }

    std::vector<Prim> sort(const std::vector<Prim>& scene, uint32_t edge_flags = 7) {
        add(scene, edge_flags);
        return flush();
    }

  private:
    std::vector<double> buffer_;
    DepthSorter* sorter_;
};

double triangle_area(const Prim& t) {
    return 0.5 * std::fabs((double{t.x[1]} - t.x[0]) * (double{t.y[2]} - t.y[0]) -
                           (double{t.x[2]} - t.x[0]) * (double{t.y[1]} - t.y[0]));
}

// Whether (px, py) lies inside the triangle's projection, and its depth there.
bool triangle_covers(const Prim& t, double px, double py, double* z) {
    const double x0 = t.x[0], y0 = t.y[0], x1 = t.x[1], y1 = t.y[1], x2 = t.x[2], y2 = t.y[2];
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (det == 0) return false;
    const double b1 = ((px - x0) * (y2 - y0) - (x2 - x0) * (py - y0)) / det;
    const double b2 = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / det;
    const double b0 = 1 - b1 - b2;
    if (b0 < 0 || b1 < 0 || b2 < 0) return false;
    *z = b0 * t.z[0] + b1 * t.z[1] + b2 * t.z[2];
    return true;
}

// Pixel coverage of the small rasteriser: a triangle covers the pixel centres inside it, a
// segment those within half a pixel of it, a point the pixel it falls in.
bool covers(const Prim& p, int ix, int iy, double* z) {
    const double px = ix + 0.5, py = iy + 0.5;
    if (p.n == 3) return triangle_covers(p, px, py, z);
    if (p.n == 1) {
        *z = p.z[0];
        return std::floor(p.x[0]) == ix && std::floor(p.y[0]) == iy;
    }
    const double dx = double{p.x[1]} - p.x[0], dy = double{p.y[1]} - p.y[0];
    const double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((px - p.x[0]) * dx + (py - p.y[0]) * dy) / len2 : 0;
    u = std::clamp(u, 0.0, 1.0);
    const double cx = p.x[0] + u * dx - px, cy = p.y[0] + u * dy - py;
    if (cx * cx + cy * cy > 0.25) return false;
    *z = p.z[0] + u * (double{p.z[1]} - p.z[0]);
    return true;
}

constexpr int kSide = 64;

// For each pixel: the element drawn last when the emitted pieces are painted in order.
std::vector<int32_t> paint(const std::vector<Prim>& emitted) {
    std::vector<int32_t> ids(kSide * kSide, -1);
    for (const Prim& p : emitted) {
        for (int iy = 0; iy < kSide; ++iy) {
            for (int ix = 0; ix < kSide; ++ix) {
                double z;
                if (covers(p, ix, iy, &z)) ids[iy * kSide + ix] = p.element;
            }
        }
    }
    return ids;
}

// For each pixel: the nearest element of the scene, or -1 where nothing covers it; -2 where
// the two nearest lie within min_gap of each other (a near tie that no order decides).
std::vector<int32_t> zbuffer(const std::vector<Prim>& scene, double min_gap) {
    std::vector<int32_t> ids(kSide * kSide, -1);
    for (int iy = 0; iy < kSide; ++iy) {
        for (int ix = 0; ix < kSide; ++ix) {
            double best = -INFINITY, second = -INFINITY;
            int32_t id = -1;
            for (size_t i = 0; i < scene.size(); ++i) {
                double z;
                if (!covers(scene[i], ix, iy, &z)) continue;
                if (z > best) {
                    second = best;
                    best = z;
                    id = static_cast<int32_t>(i);
                } else if (z > second) {
                    second = z;
                }
            }
            ids[iy * kSide + ix] = id >= 0 && best - second < min_gap ? -2 : id;
        }
    }
    return ids;
}

struct Agreement {
    int covered = 0, agreeing = 0;
};

Agreement compare(const std::vector<int32_t>& painted, const std::vector<int32_t>& reference) {
    Agreement a;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] < 0) continue;
        ++a.covered;
        if (painted[i] == reference[i]) ++a.agreeing;
    }
    return a;
}

// Every emitted piece of a triangle has its element's kind, and each edge lying on an edge of
// its original keeps that edge's code (2 with edge_flags set); every other edge is a cut (3).
void expect_edge_codes(const std::vector<Prim>& scene, const std::vector<Prim>& emitted,
                       uint32_t edge_flags) {
    auto on_line = [](double px, double py, double ax, double ay, double bx, double by) {
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        return std::fabs(cross) <= 1e-3 * std::hypot(bx - ax, by - ay) * (1 + std::hypot(ax, ay));
    };
    for (const Prim& piece : emitted) {
        if (piece.n != 3) continue;
        const Prim& original = scene[static_cast<size_t>(piece.element)];
        for (int e = 0; e < 3; ++e) {
            const int f = (e + 1) % 3;
            int32_t expected = 3;
            for (int k = 0; k < 3; ++k) {
                const int k1 = (k + 1) % 3;
                if (on_line(piece.x[e], piece.y[e], original.x[k], original.y[k], original.x[k1],
                            original.y[k1]) &&
                    on_line(piece.x[f], piece.y[f], original.x[k], original.y[k], original.x[k1],
                            original.y[k1])) {
                    expected = (edge_flags >> k) & 1u ? 2 : 3;
                }
            }
            EXPECT_EQ(piece.codes[e], expected) << "element " << piece.element << " edge " << e;
        }
    }
}

// The pieces of each triangle cover its area, and where two triangles overlap clearly the
// nearer one is painted last.
void expect_painted_correctly(const std::vector<Prim>& scene, const std::vector<Prim>& emitted) {
    for (size_t i = 0; i < scene.size(); ++i) {
        double area = 0;
        for (const Prim& piece : emitted) {
            if (piece.element == static_cast<int32_t>(i)) area += triangle_area(piece);
        }
        EXPECT_NEAR(area, triangle_area(scene[i]), 1e-4 * triangle_area(scene[i])) << i;
    }
    const Agreement a = compare(paint(emitted), zbuffer(scene, 0.5));
    EXPECT_GT(a.covered, 100);
    EXPECT_EQ(a.agreeing, a.covered);
}

TEST(DepthSorter, BufferSizesAndAnswersOfTheAdds) {
    std::vector<double> buffer(64);
    EXPECT_EQ(depth_sorter_init(buffer.data(), 47, false), nullptr);
    EXPECT_EQ(depth_sorter_add_point(nullptr, 0, -1, 0, 1, 2, 3), 1);
    EXPECT_EQ(depth_sorter_add_segment(nullptr, 0, -1, 0, 1, 2, 3, 4, 5, 6), 1);
    EXPECT_EQ(
        depth_sorter_add_triangle(nullptr, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, true, true, 7), 1);
    depth_sorter_flush(nullptr, on_point, on_segment, on_triangle, nullptr);

    struct Case {
        int64_t size;
        int32_t capacity;
    };
    for (const Case c :
         {Case{48, 0}, Case{48 + 95, 0}, Case{48 + 96, 1}, Case{48 + 191, 1}, Case{48 + 192, 2}}) {
        SCOPED_TRACE(c.size);
        DepthSorter* s = depth_sorter_init(buffer.data(), c.size, true);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, c.capacity);
        for (int32_t i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(depth_sorter_add_point(s, i, -1, 0, 1, 2, static_cast<float>(i)), 0);
        }
        EXPECT_EQ(depth_sorter_add_point(s, 9, -1, 0, 1, 2, 3), 2);
        EXPECT_EQ(depth_sorter_add_segment(s, 9, -1, 0, 1, 2, 3, 4, 5, 6), 2);
        // Culling comes before the full test; non-finite coordinates are dropped first too.
        EXPECT_EQ(
            depth_sorter_add_triangle(s, 9, -1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, false, false, 7), 0);
        EXPECT_EQ(depth_sorter_add_point(s, 9, -1, 0, kNaN, 2, 3), 0);
        EXPECT_EQ(s->count, c.capacity);
        EXPECT_EQ(s->refused, 2) << "only the two turned away for room";
        std::vector<Prim> out;
        depth_sorter_flush(s, on_point, on_segment, on_triangle, &out);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.capacity));
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].element, static_cast<int32_t>(i)) << "back to front";
    }
}

TEST(DepthSorter, NonFiniteCoordinatesAddNothing) {
    Sorter s(8);
    const std::vector<Prim> bad = {
        point(kNaN, 0, 0),
        point(0, 0, kInf),
        segment(0, 0, 0, 1, kNaN, 0),
        segment(0, 0, 0, -kInf, 1, 0),
        triangle({0, 0, 0, 1, 0, 0, 0, 1, kNaN}),
        triangle({kInf, 0, 0, 1, 0, 0, 0, 1, 0}),
    };
    for (const int32_t answer : s.add(bad))
        EXPECT_EQ(answer, 0);
    EXPECT_EQ(s.get()->count, 0);
    EXPECT_TRUE(s.flush().empty());
}

TEST(DepthSorter, WindingGivesTheKindAndTheDrawFlagsCull) {
    struct Case {
        bool orientation;
        bool counter_clockwise;  // (0,0), (1,0), (0,1) or its reverse
        bool draw_kind3, draw_kind4;
        int emitted;  // -1: nothing, else is_kind3
    };
    const Case cases[] = {
        {false, true, true, true, 1},   {true, true, true, true, 0},
        {false, false, true, true, 0},  {true, false, true, true, 1},
        {false, true, false, true, -1}, {true, true, false, true, 0},
        {true, true, true, false, -1},  {false, false, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.orientation << c.counter_clockwise << c.draw_kind3 << c.draw_kind4);
        Sorter s(2, c.orientation);
        const float y1 = c.counter_clockwise ? 0.0f : 1.0f, y2 = 1 - y1;
        const float x1 = c.counter_clockwise ? 1.0f : 0.0f, x2 = 1 - x1;
        EXPECT_EQ(depth_sorter_add_triangle(s.get(), 0, 5, 6, 0, 0, 0, x1, y1, 0, x2, y2, 0,
                                            c.draw_kind3, c.draw_kind4, 7),
                  0);
        const std::vector<Prim> out = s.flush();
        if (c.emitted < 0) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].is_kind3, c.emitted == 1);
        EXPECT_EQ(out[0].material, 5);
        EXPECT_EQ(out[0].value, 6);
    }
}

TEST(DepthSorter, EdgeCodesFollowTheirEdgesThroughVertexSorting) {
    // Every order of three depths, with every set of outline edges.
    const float depths[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& z : depths) {
        for (uint32_t flags = 0; flags < 8; ++flags) {
            SCOPED_TRACE(testing::Message() << z[0] << z[1] << z[2] << " flags " << flags);
            const std::vector<Prim> scene = {triangle({0, 0, z[0], 10, 0, z[1], 0, 10, z[2]})};
            const std::vector<Prim> out = Sorter(2).sort(scene, flags);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_TRUE(out[0].z[0] >= out[0].z[1] && out[0].z[1] >= out[0].z[2]);
            expect_edge_codes(scene, out, flags);
        }
    }
}

// The scenes {a, b} and {b, a}: the order of adding must not change what comes out.
std::array<std::vector<Prim>, 2> both_orders(const Prim& a, const Prim& b) {
    return {std::vector<Prim>{a, b}, std::vector<Prim>{b, a}};
}

// Two triangles crossing along y = 50; the first is the nearer where y > 50.
const std::vector<Prim> kCrossingPair = {
    triangle({10, 10, -40, 90, 10, -40, 50, 90, 40}),
    triangle({10, 90, -40, 90, 90, -40, 50, 10, 40}),
};

TEST(DepthSorter, CrossingTrianglesAreSplitAlongTheirCrossing) {
    for (const std::vector<Prim>& scene : both_orders(kCrossingPair[0], kCrossingPair[1])) {
        const std::vector<Prim> out = Sorter(64).sort(scene);
        EXPECT_GT(out.size(), 2u);
        expect_painted_correctly(scene, out);
        expect_edge_codes(scene, out, 7);
    }
}

TEST(DepthSorter, ACutStaysOnTheEdgesItCrosses) {
    // The plate lies in z = 10 (a tolerance of about 0.0011 in z). The sliver's far vertex is
    // 0.0012 behind it, alone on its side; its middle vertex is 0.001 behind, in the plane
    // within the tolerance but on the same side, so the crossing of the edge between the two
    // lies past the middle vertex on the edge's line. The cut ends at that vertex instead:
    // every piece stays inside the sliver and together they cover it.
    const Prim plate = triangle({0, 0, 10, 100, 0, 10, 0, 100, 10});
    const Prim sliver = triangle({20, 20, 15, 60, 30, 9.999f, 60, 25, 9.9988f});
    for (const std::vector<Prim>& scene : both_orders(plate, sliver)) {
        const std::vector<Prim> out = Sorter(16).sort(scene);
        const int32_t id = scene[0].z[0] == sliver.z[0] ? 0 : 1;
        int pieces = 0;
        double area = 0;
        for (const Prim& p : out) {
            if (p.element != id) continue;
            ++pieces;
            area += triangle_area(p);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(p.x[i] >= 20 - 1e-3 && p.x[i] <= 60 + 1e-3) << p.x[i];
                EXPECT_TRUE(p.y[i] >= 20 - 1e-3 && p.y[i] <= 30 + 1e-3) << p.y[i];
                EXPECT_TRUE(p.z[i] >= 9.998f && p.z[i] <= 15) << p.z[i];
            }
        }
        EXPECT_GT(pieces, 1);
        EXPECT_NEAR(area, triangle_area(sliver), 1e-3 * triangle_area(sliver));
    }
}

TEST(DepthSorter, CyclicTrianglesAreResolvedByAForcedSplit) {
    // Three wedges around a triangle of corners, each over the next at one corner and under
    // the one before at the other: no order of the three whole wedges is right.
    const double corners[3][2] = {{20, 20}, {80, 20}, {50, 72}};
    std::vector<Prim> scene;
    for (int i = 0; i < 3; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % 3];
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        const double ux = (b[0] - a[0]) / len, uy = (b[1] - a[1]) / len;
        const double apex[2] = {a[0] - 12 * ux, a[1] - 12 * uy};
        const double base[2] = {b[0] + 12 * ux, b[1] + 12 * uy};
        scene.push_back(triangle(
            {static_cast<float>(apex[0]), static_cast<float>(apex[1]), 0,
             static_cast<float>(base[0] - 8 * uy), static_cast<float>(base[1] + 8 * ux), 30,
             static_cast<float>(base[0] + 8 * uy), static_cast<float>(base[1] - 8 * ux), 30}));
    }
    const std::vector<Prim> out = Sorter(64).sort(scene);
    EXPECT_GT(out.size(), 3u);
    expect_painted_correctly(scene, out);
    expect_edge_codes(scene, out, 7);
}

TEST(DepthSorter, SplitsNeedRoomForTheirPieces) {
    // A triangle split adds two records and needs count + 2 below the capacity; a segment cut
    // adds one and needs count + 1 below it.
    const std::vector<Prim> pierced = {
        triangle({0, 0, 0, 100, 0, 0, 0, 100, 0}),
        segment(10, 30, -10, 50, 30, 10),
    };
    struct Case {
        const std::vector<Prim>* scene;
        int32_t capacity;
        bool split;
    };
    const Case cases[] = {
        {&kCrossingPair, 2, false}, {&kCrossingPair, 3, false}, {&kCrossingPair, 4, false},
        {&kCrossingPair, 5, true},  {&pierced, 3, false},       {&pierced, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scene->size() << " " << c.capacity);
        Sorter s(c.capacity);
        const std::vector<Prim> out = s.sort(*c.scene);
        if (!c.split) {
            ASSERT_EQ(out.size(), 2u);
            for (const Prim& p : out) {
                const Prim& original = (*c.scene)[static_cast<size_t>(p.element)];
                for (int i = 0; i < p.n; ++i) {
                    EXPECT_TRUE(std::find(original.z, original.z + p.n, p.z[i]) !=
                                original.z + p.n);
                }
            }
        } else {
            EXPECT_GT(out.size(), 2u);
        }
        EXPECT_LE(s.get()->count, c.capacity);
    }
}

TEST(DepthSorter, SegmentBehindATrianglePlaneComesFirst) {
    // The plate rises to z = 20; the segment lies 3 to 4 below it, its depth range within the
    // plate's.
    const Prim plate = triangle({0, 0, 0, 100, 0, 20, 0, 100, 20});
    const Prim below = segment(10, 30, 5, 50, 30, 12);
    for (const std::vector<Prim>& scene : both_orders(plate, below)) {
        const std::vector<Prim> out = Sorter(8).sort(scene);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].n, 2);
        EXPECT_EQ(out[1].n, 3);
    }
}

TEST(DepthSorter, SegmentPiercingATriangleIsCutAtItsPlane) {
    // The plate lies in z = 0; the segment rises through it at x = 30.
    const Prim plate = triangle({0, 0, 0, 100, 0, 0, 0, 100, 0});
    const Prim spike = segment(10, 30, -10, 50, 30, 10);
    for (const std::vector<Prim>& scene : both_orders(plate, spike)) {
        const std::vector<Prim> out = Sorter(8).sort(scene);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0].n, 2);
        EXPECT_EQ(out[1].n, 3);
        EXPECT_EQ(out[2].n, 2);
        // The piece behind the plate first, the one in front last; the cut end sits in the
        // plane and is coded 3, the others keep 0 and 1.
        struct End {
            float x, z;
            int32_t code;
        };
        const End expected[2][2] = {{{30, 0, 3}, {10, -10, 0}}, {{50, 10, 1}, {30, 0, 3}}};
        for (int piece = 0; piece < 2; ++piece) {
            const Prim& p = out[piece == 0 ? 0 : 2];
            for (int e = 0; e < 2; ++e) {
                EXPECT_NEAR(p.x[e], expected[piece][e].x, 1e-4);
                EXPECT_NEAR(p.y[e], 30, 1e-4);
                EXPECT_NEAR(p.z[e], expected[piece][e].z, 1e-4);
                EXPECT_EQ(p.codes[e], expected[piece][e].code);
            }
        }
    }
}

TEST(DepthSorter, SegmentInATrianglePlaneIsNotCut) {
    // The plate lies in z = 0.1 x + 0.2 y; a depth within about 1e-4 of it counts as in it.
    const Prim plate = triangle({0, 0, 0, 100, 0, 10, 0, 100, 20});
    struct Case {
        float dz0, dz1;  // depths of the segment's ends off the plane
        size_t emitted;
    };
    const Case cases[] = {{0, 0, 2}, {1e-4f, -1e-4f, 2}, {-5e-5f, 1e-4f, 2}, {1, -1, 3}};
    for (const Case& c : cases) {
        for (const std::vector<Prim>& scene :
             both_orders(plate, segment(-20, 40, 6 + c.dz0, 60, 40, 14 + c.dz1))) {
            const std::vector<Prim> out = Sorter(16).sort(scene);
            ASSERT_EQ(out.size(), c.emitted) << c.dz0;
            for (const Prim& p : out) {
                for (int i = 0; i < p.n; ++i) {
                    EXPECT_TRUE(std::isfinite(p.x[i]) && std::isfinite(p.y[i]) &&
                                std::isfinite(p.z[i]));
                }
            }
        }
    }
}

TEST(DepthSorter, CrossingSegmentsEndWithTheNearerAtTheCrossing) {
    // Both cross at (50, 50). The one farther there has the nearer end, so the order by
    // nearest vertex alone would put it last.
    const Prim steep = segment(0, 0, -20, 100, 100, 30);      // depth 5 at the crossing
    const Prim flat = segment(0, 100, 8, 100, 0, 12);         // depth 10 at the crossing
    const Prim flat_behind = segment(0, 100, -8, 100, 0, 8);  // depth 0 there
    struct Case {
        std::vector<Prim> scene;
        int32_t last;
    };
    const Case cases[] = {
        {{steep, flat}, 1},
        {{flat, steep}, 0},
        {{steep, flat_behind}, 0},
        {{flat_behind, steep}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<Prim> out = Sorter(8).sort(c.scene);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].element, c.last);
    }
}

TEST(DepthSorter, SegmentsThatCannotBeSplitLeaveTheirCycleInTheOrderReached) {
    // Three segments, each nearer than the next where they cross, their nearest ends all at
    // depth 10. The first is the first candidate; it yields to the second, which yields to the
    // third, which meets the first again: the third comes out, then the other two in order.
    const std::vector<Prim> scene = {
        segment(10, 20, 0, 90, 20, 10),
        segment(80, 10, 0, 40, 90, 10),
        segment(50, 90, 0, 20, 10, 10),
    };
    const std::vector<Prim> out = Sorter(16).sort(scene);
    std::vector<int32_t> elements;
    for (const Prim& p : out)
        elements.push_back(p.element);
    EXPECT_EQ(elements, (std::vector<int32_t>{2, 1, 0}));
}

TEST(DepthSorter, PointsNeverConflictWithPointsOrSegments) {
    // Ordered by depth of the nearest vertex alone, although each point covers the middle of
    // the segment nearer than the segment is there.
    struct Case {
        std::vector<Prim> scene;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {{segment(0, 50, 10, 100, 50, -10), point(50, 50, 5)}, {1, 0}},
        {{point(50, 50, 5), segment(0, 50, 10, 100, 50, -10)}, {0, 1}},
        {{point(50, 50, 5), point(50, 50, 1), point(50, 50, 3)}, {1, 2, 0}},
        // Equal depths come out in the order added.
        {{point(10, 10, 2), point(10, 10, 2), point(30, 10, 2), point(10, 10, 2)}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const std::vector<Prim> out = Sorter(8).sort(c.scene);
        ASSERT_EQ(out.size(), c.order.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].element, c.order[i]) << i;
    }
}

TEST(DepthSorter, PointInsideATriangleIsOrderedByTheTriangle) {
    const Prim plate = triangle({0, 0, 0, 100, 0, 20, 0, 100, 20});  // z = 0.2 (x + y)
    struct Case {
        Prim dot;
        bool point_last;
    };
    // Both points lie behind the plate's nearest vertex, so only the conflict test orders them.
    const Case cases[] = {{point(25, 25, 15), true}, {point(25, 25, 5), false}};
    for (const Case& c : cases) {
        for (const std::vector<Prim>& scene : both_orders(plate, c.dot)) {
            const std::vector<Prim> out = Sorter(8).sort(scene);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].n == 1, c.point_last);
        }
    }
}

// Random scenes of points, segments and triangles in a 64 x 64 frame.
std::vector<Prim> random_scene(std::mt19937& rng, int count) {
    std::uniform_real_distribution<float> at(0, kSide), offset(-16, 16), depth(0, 100),
        slope(-1, 1), unit(0, 1);
    std::vector<Prim> scene;
    for (int i = 0; i < count; ++i) {
        const float kind = unit(rng);
        const float cx = at(rng), cy = at(rng), cz = depth(rng);
        const float gx = slope(rng), gy = slope(rng);
        auto vertex = [&](float* x, float* y, float* z) {
            *x = cx + offset(rng);
            *y = cy + offset(rng);
            *z = cz + gx * (*x - cx) + gy * (*y - cy);
        };
        Prim p;
        p.n = kind < 0.15f ? 1 : kind < 0.4f ? 2 : 3;
        if (p.n == 1) {
            p = point(cx, cy, cz);
        } else {
            for (int v = 0; v < p.n; ++v)
                vertex(&p.x[v], &p.y[v], &p.z[v]);
            if (p.n == 2) p.z[1] = depth(rng);
        }
        scene.push_back(p);
    }
    return scene;
}

TEST(DepthSorter, RandomScenesAgreeWithAZBuffer) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> size(1, 200);
    Agreement total;
    for (int round = 0; round < 40; ++round) {
        const std::vector<Prim> scene = random_scene(rng, round < 4 ? 200 : size(rng));
        Sorter s(4096);
        const std::vector<Prim> out = s.sort(scene);
        // Splitting settles long before the buffer runs out.
        EXPECT_LT(s.get()->count, 1000);
        for (const Prim& p : out) {
            for (int i = 0; i < p.n; ++i) {
                ASSERT_TRUE(std::isfinite(p.x[i]) && std::isfinite(p.y[i]) &&
                            std::isfinite(p.z[i]));
            }
            const Prim& original = scene[static_cast<size_t>(p.element)];
            ASSERT_EQ(p.n, original.n);
            ASSERT_EQ(p.material, 2 * p.element);
            ASSERT_EQ(p.value, 100 + p.element);
        }
        const Agreement a = compare(paint(out), zbuffer(scene, 0));
        total.covered += a.covered;
        total.agreeing += a.agreeing;
    }
    EXPECT_GE(total.agreeing, 0.995 * total.covered) << total.agreeing << " of " << total.covered;
}

// Whether two emissions are the same primitive, bit for bit.
bool same_emission(const Prim& a, const Prim& b) {
    return a.n == b.n && std::memcmp(a.x, b.x, sizeof a.x) == 0 &&
           std::memcmp(a.y, b.y, sizeof a.y) == 0 && std::memcmp(a.z, b.z, sizeof a.z) == 0 &&
           std::memcmp(a.codes, b.codes, sizeof a.codes) == 0 && a.element == b.element &&
           a.material == b.material && a.value == b.value && a.is_kind3 == b.is_kind3;
}

// The triangles of a k x k grid of samples of a random smooth height field, turned and tilted
// at random and cut as the mesh procedure cuts square faces; steep tilts fold the surface over
// itself on the screen.
std::vector<Prim> random_surface(std::mt19937& rng, int k) {
    std::uniform_real_distribution<float> unit(0, 1), angle(0, 6.2831853f);
    const float a = angle(rng), tilt = 0.3f + 1.2f * unit(rng);
    const float f1 = 1 + 3 * unit(rng), f2 = 1 + 3 * unit(rng), amplitude = 0.2f + unit(rng);
    auto vertex = [&](int i, int j, float* x, float* y, float* z) {
        const float u = -1 + 2.0f * static_cast<float>(j) / static_cast<float>(k - 1);
        const float v = -1 + 2.0f * static_cast<float>(i) / static_cast<float>(k - 1);
        const float h = amplitude * std::sin(f1 * u) * std::cos(f2 * v);
        const float ru = std::cos(a) * u - std::sin(a) * v, rv = std::sin(a) * u + std::cos(a) * v;
        *x = 32 + 24 * ru;
        *y = 32 + 24 * (std::cos(tilt) * rv - std::sin(tilt) * h);
        *z = 50 + 24 * (std::sin(tilt) * rv + std::cos(tilt) * h);
    };
    std::vector<Prim> scene;
    for (int i = 0; i + 1 < k; ++i) {
        for (int j = 0; j + 1 < k; ++j) {
            Prim t1, t2;
            t1.n = t2.n = 3;
            vertex(i, j, &t1.x[0], &t1.y[0], &t1.z[0]);
            vertex(i, j + 1, &t1.x[1], &t1.y[1], &t1.z[1]);
            vertex(i + 1, j + 1, &t1.x[2], &t1.y[2], &t1.z[2]);
            t2 = t1;
            t2.x[1] = t1.x[2], t2.y[1] = t1.y[2], t2.z[1] = t1.z[2];
            vertex(i + 1, j, &t2.x[2], &t2.y[2], &t2.z[2]);
            scene.push_back(t1);
            scene.push_back(t2);
        }
    }
    return scene;
}

// Primitives on a coarse integer lattice: equal depths, shared planes and coincident points.
std::vector<Prim> lattice_scene(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> at(0, 12), kind(1, 3);
    std::vector<Prim> scene;
    for (int i = 0; i < count; ++i) {
        Prim p;
        p.n = kind(rng);
        for (int v = 0; v < p.n; ++v) {
            p.x[v] = 5.0f * static_cast<float>(at(rng));
            p.y[v] = 5.0f * static_cast<float>(at(rng));
            p.z[v] = static_cast<float>(at(rng));
        }
        scene.push_back(p);
    }
    return scene;
}

// The all-pairs depth order, by brute force in double precision over every pair of emitted
// pieces and independent of how the sorter finds its order: painted in emission order, a piece
// that comes out before another must not hide it where their projections overlap. The overlap
// of two triangles is one clipped by the other's edges; the difference of their depths, linear
// over that convex region, is largest at one of its corners. A segment is clipped by a
// triangle's edges, two segments meet at their crossing, and a point lies inside a triangle.

struct ScreenPoint {
    double x, y;
};

// The depth of a triangle's plane, or of a segment's line, at a screen point on it.
double depth_at(const Prim& p, double x, double y) {
    if (p.n == 1) return p.z[0];
    if (p.n == 2) {
        const double dx = double{p.x[1]} - p.x[0], dy = double{p.y[1]} - p.y[0];
        const double u = ((x - p.x[0]) * dx + (y - p.y[0]) * dy) / (dx * dx + dy * dy);
        return p.z[0] + u * (double{p.z[1]} - p.z[0]);
    }
    const double x0 = p.x[0], y0 = p.y[0], x1 = p.x[1], y1 = p.y[1], x2 = p.x[2], y2 = p.y[2];
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const double b1 = ((x - x0) * (y2 - y0) - (x2 - x0) * (y - y0)) / det;
    const double b2 = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) / det;
    return (1 - b1 - b2) * p.z[0] + b1 * p.z[1] + b2 * p.z[2];
}

// The distance of (x, y) from the line of edge k of triangle t, positive on the inner side.
double inside_edge(const Prim& t, int k, double x, double y) {
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    const double ex = double{t.x[k1]} - t.x[k], ey = double{t.y[k1]} - t.y[k];
    auto side = [&](double px, double py) { return ex * (py - t.y[k]) - ey * (px - t.x[k]); };
    return (side(t.x[k2], t.y[k2]) > 0 ? 1 : -1) * side(x, y) / std::hypot(ex, ey);
}

// Keeps the part of the polygon (or segment, with two corners) inside triangle t.
void clip_by_triangle(const Prim& t, std::vector<ScreenPoint>* polygon) {
    for (int k = 0; k < 3 && !polygon->empty(); ++k) {
        std::vector<ScreenPoint> kept;
        const size_t n = polygon->size();
        for (size_t i = 0; i < (n == 2 ? 1 : n); ++i) {
            const ScreenPoint a = (*polygon)[i], b = (*polygon)[(i + 1) % n];
            const double da = inside_edge(t, k, a.x, a.y), db = inside_edge(t, k, b.x, b.y);
            if (da >= 0) kept.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                const double u = da / (da - db);
                kept.push_back({a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)});
            }
            if (n == 2 && db >= 0) kept.push_back(b);
        }
        *polygon = kept;
    }
}

double polygon_area(const std::vector<ScreenPoint>& p) {
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const ScreenPoint a = p[i], b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return 0.5 * std::fabs(twice);
}

// A triangle or segment seen (nearly) edge on, whose depth at a screen point is not defined.
bool seen_edge_on(const Prim& p) {
    if (p.n == 3) return triangle_area(p) < 0.5;
    return p.n == 2 && std::hypot(double{p.x[1]} - p.x[0], double{p.y[1]} - p.y[0]) < 0.5;
}

// The screen points where a and b overlap by more than a sliver (a hundredth of a square pixel
// and a thousandth of the smaller triangle, a twentieth of a pixel of segment): the corners of
// the overlap of two triangles, the ends of a segment's part inside a triangle, the crossing
// of two segments, a point inside a triangle. Points never overlap points or segments.
std::vector<ScreenPoint> overlap_points(const Prim& a, const Prim& b) {
    if (seen_edge_on(a) || seen_edge_on(b)) return {};
    if (a.n == 3 && b.n == 3) {
        std::vector<ScreenPoint> p = {{a.x[0], a.y[0]}, {a.x[1], a.y[1]}, {a.x[2], a.y[2]}};
        clip_by_triangle(b, &p);
        const double smaller = std::min(triangle_area(a), triangle_area(b));
        if (p.size() < 3 || polygon_area(p) <= 0.01 + 1e-3 * smaller) return {};
        return p;
    }
    if (a.n == 3 || b.n == 3) {
        const Prim& t = a.n == 3 ? a : b;
        const Prim& o = a.n == 3 ? b : a;
        if (o.n == 1) {
            for (int k = 0; k < 3; ++k) {
                if (!(inside_edge(t, k, o.x[0], o.y[0]) > 0.01)) return {};
            }
            return {{o.x[0], o.y[0]}};
        }
        std::vector<ScreenPoint> p = {{o.x[0], o.y[0]}, {o.x[1], o.y[1]}};
        clip_by_triangle(t, &p);
        if (p.size() < 2 || std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) <= 0.05) return {};
        return p;
    }
    if (a.n == 1 || b.n == 1) return {};
    const double ax = a.x[0], ay = a.y[0], adx = double{a.x[1]} - ax, ady = double{a.y[1]} - ay;
    const double bx = b.x[0], by = b.y[0], bdx = double{b.x[1]} - bx, bdy = double{b.y[1]} - by;
    const double den = adx * bdy - ady * bdx;
    if (den == 0) return {};
    const double s = ((bx - ax) * bdy - (by - ay) * bdx) / den;
    const double t = ((bx - ax) * ady - (by - ay) * adx) / den;
    if (!(s > 1e-3 && s < 1 - 1e-3 && t > 1e-3 && t < 1 - 1e-3)) return {};
    return {{ax + s * adx, ay + s * ady}};
}

// How far piece p lies in front of piece q where they overlap (0 where they do not).
double lead_over(const Prim& p, const Prim& q) {
    double lead = 0;
    for (const ScreenPoint& o : overlap_points(p, q))
        lead = std::max(lead, depth_at(p, o.x, o.y) - depth_at(q, o.x, o.y));
    return lead;
}

// Over the pairs of emitted pieces whose projections overlap: how many there are, and how many
// come out in the wrong order, the earlier hiding the later by more than a thousandth in depth
// while the later hides no part of it. Pieces that pierce each other, each in front in a part,
// are the sorter's to cut where it can; they do not count.
struct OrderCheck {
    int64_t overlapping = 0, reversed = 0;
};

OrderCheck check_depth_order(const std::vector<Prim>& emitted) {
    constexpr double kTolerance = 1e-3;
    OrderCheck check;
    for (size_t i = 0; i < emitted.size(); ++i) {
        for (size_t j = i + 1; j < emitted.size(); ++j) {
            if (overlap_points(emitted[i], emitted[j]).empty()) continue;
            ++check.overlapping;
            if (lead_over(emitted[i], emitted[j]) > kTolerance &&
                lead_over(emitted[j], emitted[i]) <= kTolerance) {
                ++check.reversed;
            }
        }
    }
    return check;
}

TEST(DepthSorter, TheEmissionOrderFollowsTheAllPairsDepthOrder) {
    // Scenes of the kinds the renderer makes and some it does not, each flushed and its
    // emissions held against the all-pairs depth order: random points, segments and triangles
    // (overlaps, cycles and splits), folded surfaces, and random scenes with a few primitives as
    // large as the frame. Lattices full of ties and of primitives seen edge on, which have no
    // depth order to hold, must come out whole: every piece finite and of its element's kind. Each runs with room to spare (where the screen index serves the
    // flush), with about the room the index needs, and with no room beyond the primitives,
    // where nothing can be cut and the cycles of random scenes stay. Random scenes hold cycles
    // that no order resolves, and pieces of a cut meet within rounding, so about 4 pairs in a
    // thousand stay reversed with room (5 in a hundred without); conflicts missed by the index
    // reverse several times as many. Surfaces keep all but 2 of about 8000 pairs in order in
    // every room (one scene folds over itself); conflicts missed by either scan reverse 14 or
    // more.
    struct Bound {
        const char* what;
        double with_room, without_room;  // the largest share of overlapping pairs reversed
    };
    const Bound bounds[] = {{"random scenes", 0.01, 0.06}, {"surfaces", 0.0005, 0.0005}};
    std::mt19937 rng(98);
    std::uniform_int_distribution<int> size(1, 160), side(3, 14);
    OrderCheck checks[2][2];  // [random, surface][with room, without]
    int scenes = 0, splits = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<Prim> scene;
        const int kind = round % 4;
        if (kind == 0) {
            scene = random_scene(rng, size(rng));
        } else if (kind == 1) {
            scene = random_surface(rng, side(rng));
        } else if (kind == 2) {
            scene = lattice_scene(rng, size(rng));
        } else {
            scene = random_scene(rng, size(rng));
            scene.push_back(triangle({-10, -10, 40, 80, -5, 60, 20, 90, 45}));
            scene.push_back(segment(-5, 30, 0, 70, 34, 90));
        }
        const auto n = static_cast<int32_t>(scene.size());
        for (const int32_t capacity : {4 * n + 64, n + n / 8 + 8, n}) {
            for (const bool orientation : {false, true}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " capacity " << capacity
                                                << " orientation " << orientation);
                Sorter sorter(capacity, orientation);
                sorter.add(scene, 5);
                const std::vector<Prim> out = sorter.flush();
                ++scenes;
                splits += sorter.get()->count > n ? 1 : 0;
                if (kind == 2) {
                    for (const Prim& p : out) {
                        ASSERT_EQ(p.n, scene[static_cast<size_t>(p.element)].n);
                        for (int i = 0; i < p.n; ++i) {
                            ASSERT_TRUE(std::isfinite(p.x[i]) && std::isfinite(p.y[i]) &&
                                        std::isfinite(p.z[i]));
                        }
                    }
                    continue;
                }
                const OrderCheck check = check_depth_order(out);
                OrderCheck& total = checks[kind == 1 ? 1 : 0][capacity == 4 * n + 64 ? 0 : 1];
                total.overlapping += check.overlapping;
                total.reversed += check.reversed;
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int room = 0; room < 2; ++room) {
            const OrderCheck& c = checks[k][room];
            const double bound = room == 0 ? bounds[k].with_room : bounds[k].without_room;
            EXPECT_GT(c.overlapping, 5000) << bounds[k].what;
            EXPECT_LE(double(c.reversed), bound * double(c.overlapping))
                << bounds[k].what << (room == 0 ? " with room" : " without room") << ": "
                << c.reversed << " of " << c.overlapping << " overlapping pairs reversed";
        }
    }
    // The scenes did exercise the cutting of primitives.
    EXPECT_GT(splits, scenes / 10);
}

// The user of a flush with a stop poll: what came out, and the poll's answers (true from the
// stop_at-th ask on; 0 never).
struct Polled {
    std::vector<Prim> out;
    int asks = 0;
    int stop_at = 0;
};

void polled_point(void* user, int32_t element, int32_t material, int32_t value, float x, float y,
                  float z) {
    on_point(&static_cast<Polled*>(user)->out, element, material, value, x, y, z);
}

void polled_segment(void* user, int32_t element, int32_t material, int32_t value,
                    const float x[2], const float y[2], const float z[2], const int32_t codes[2]) {
    on_segment(&static_cast<Polled*>(user)->out, element, material, value, x, y, z, codes);
}

void polled_triangle(void* user, int32_t element, int32_t material, int32_t value,
                     const float x[3], const float y[3], const float z[3], const int32_t codes[3],
                     bool is_kind3) {
    on_triangle(&static_cast<Polled*>(user)->out, element, material, value, x, y, z, codes,
                is_kind3);
}

bool polled_stop(void* user) {
    auto* polled = static_cast<Polled*>(user);
    ++polled->asks;
    return polled->stop_at > 0 && polled->asks >= polled->stop_at;
}

TEST(DepthSorter, AStopPollEndsTheFlushWhereItAnswers) {
    // A surface flushed with its index (room to spare) and one flushed by the all-pairs scan (no
    // room beyond the primitives), each large enough for the poll to be asked several times. A
    // poll that never stops changes nothing; one that stops ends the flush at that ask, after
    // the same emissions as the whole flush began with, and consumes the order.
    struct Case {
        const char* what;
        int side;
        int capacity_factor;  // capacity = factor x primitives + 64, or exactly the primitives
    };
    const Case cases[] = {{"indexed", 100, 4}, {"all pairs", 45, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(95);
        const std::vector<Prim> scene = random_surface(rng, c.side);
        const auto n = static_cast<int32_t>(scene.size());
        const int32_t capacity = c.capacity_factor > 0 ? c.capacity_factor * n + 64 : n;

        Sorter plain(capacity);
        plain.add(scene);
        const std::vector<Prim> whole = plain.flush();

        Polled never;
        Sorter unstopped(capacity);
        unstopped.add(scene);
        EXPECT_TRUE(depth_sorter_flush(unstopped.get(), polled_point, polled_segment,
                                       polled_triangle, &never, polled_stop));
        EXPECT_GE(never.asks, 4);
        ASSERT_EQ(never.out.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_TRUE(same_emission(never.out[i], whole[i])) << "emission " << i;

        for (const int stop_at : {1, 3}) {
            SCOPED_TRACE(stop_at);
            Polled stopping;
            stopping.stop_at = stop_at;
            Sorter stopped(capacity);
            stopped.add(scene);
            EXPECT_FALSE(depth_sorter_flush(stopped.get(), polled_point, polled_segment,
                                            polled_triangle, &stopping, polled_stop));
            EXPECT_EQ(stopping.asks, stop_at);
            EXPECT_EQ(stopped.get()->order_length, 0);
            ASSERT_LT(stopping.out.size(), whole.size());
            for (size_t i = 0; i < stopping.out.size(); ++i)
                ASSERT_TRUE(same_emission(stopping.out[i], whole[i])) << "emission " << i;
        }
    }
}

}  // namespace
}  // namespace mervato
