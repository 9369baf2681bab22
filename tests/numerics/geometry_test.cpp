// The geometry built-ins called as handlers: Delaunay triangulations checked by their defining
// properties, Voronoi vertices and cells, simplex search and scattered-data interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Each test pushes operands with Builder calls, runs a handler, and reads what the handler leaves
// on the stack, where the results have replaced the operands and the first one is on top. Because
// the handlers use up their operands, tests that make a second call push the points again.
// Triangulations are judged by geometry, through area, an empty circumsphere and vertex use, since
// the order of simplices is not fixed in advance. Tables of OpCase entries go through run for
// exact values and error codes. Point, simplex and Voronoi row numbers on the stack are 1-based,
// while the C++ vectors here are 0-based, which explains the many offsets of one.
const Call kTsearchn = handler_call(tsearchn_builtin, 3);
// Tsearch and griddata share one handler, and the tag character picks the behaviour: 't' for the
// search, 'g' for interpolation. The number is the operand count; griddata's sixth operand is the
// method string.
const Call kTsearch = handler_call(tsearch_griddata_builtin, 5, 't');
const Call kGriddata5 = handler_call(tsearch_griddata_builtin, 5, 'g');
const Call kGriddata6 = handler_call(tsearch_griddata_builtin, 6, 'g');
const Call kGriddatan3 = handler_call(griddatan_builtin, 3);
const Call kGriddatan4 = handler_call(griddatan_builtin, 4);

/// The operator fixture over a block whose data stack holds a few hundred points' lists.
class Geometry : public ::testing::Test {
  protected:
    // The assertion ends SetUp before any test body can use a null context.
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }
    void run(const std::vector<OpCase>& cases) {
        for (const OpCase& c : cases)
            run_case(ctx, c);
    }
    /// The rows of the double matrix at the depth.
    std::vector<std::vector<double>> rows_of(int depth) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx, depth, &rows, &cols, &re, nullptr), 0);
        std::vector<std::vector<double>> out;
        // Matrix elements are stored row by row, so row r spans re + r * cols up to the start of
        // row r + 1. Widening r to 64 bits keeps the offset from overflowing int32_t.
        for (int32_t r = 0; r < rows; ++r)
            out.emplace_back(re + int64_t{r} * cols, re + int64_t{r + 1} * cols);
        return out;
    }
    // GoogleTest constructs a new fixture for every test, so stack contents and altered context
    // fields do not carry over from one test to the next.
    EngineBlock block{2 * 1024 * 1024};
    EngineContext* ctx = nullptr;
};

using Points = std::vector<std::vector<double>>;

// Flattens the points into one matrix row per point. The column count comes from the first row, so
// the rows must have equal lengths; an empty list gives a 0 by 0 matrix.
Builder points(const Points& p) {
    std::vector<double> flat;
    for (const auto& row : p)
        flat.insert(flat.end(), row.begin(), row.end());
    return mat(static_cast<int32_t>(p.size()), static_cast<int32_t>(p.empty() ? 0 : p[0].size()),
               flat);
}

// Draws n points of d coordinates from the unit interval. The generator is seeded by the argument,
// so calling again with the same seed within a build repeats the same points.
Points random_points(int n, int d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Points p(n, std::vector<double>(d));
    for (auto& row : p)
        for (double& x : row)
            x = u(rng);
    return p;
}

// Half the absolute cross product of two edge vectors, so the vertex order does not matter: (0,0),
// (1,0), (0,1) gives |1 * 1 - 0 * 0| / 2 = 0.5.
double triangle_area(const std::vector<double>& a, const std::vector<double>& b,
                     const std::vector<double>& c) {
    return std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
}

/// The convex hull of 2-D points by the monotone chain: its vertex count and area.
void convex_hull(Points p, int* count, double* area) {
    // The chain needs the points sorted by x and then y, which is how vectors of doubles compare.
    std::sort(p.begin(), p.end());
    // Positive when o, a, b turn left, zero when they are collinear.
    const auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    Points hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // Popping on zero as well as on a right turn drops points in the middle of a hull edge, so
        // the count holds corners only.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    // The upper chain walks back from the point before the last. The bound t = k + 1 protects the
    // finished lower chain from being popped. The walk ends by adding the starting point again,
    // which is why the count is k - 1.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    *count = static_cast<int>(k - 1);
    *area = 0;
    // Sums a fan of triangles from hull[0]; the bound leaves out the repeated starting point.
    for (size_t i = 1; i + 1 < k - 1; ++i)
        *area += triangle_area(hull[0], hull[i], hull[i + 1]);
}

TEST_F(Geometry, TheUnitSquareGivesTwoTrianglesOnADiagonal) {
    row({0, 1, 0, 1})(ctx);
    row({0, 0, 1, 1})(ctx);
    ASSERT_EQ(delaunay_builtin(ctx, 2, 1, nullptr), 0);
    const Points T = rows_of(0);
    ASSERT_EQ(T.size(), 2u);
    const Points xy = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    double area = 0;
    for (const auto& t : T) {
        ASSERT_EQ(t.size(), 3u);
        // T holds 1-based point numbers as doubles, hence the subtraction before indexing.
        area += triangle_area(xy[t[0] - 1], xy[t[1] - 1], xy[t[2] - 1]);
    }
    EXPECT_DOUBLE_EQ(area, 1);
    // Sets sort the vertex numbers, as set_intersection requires. The shared edge must be a
    // diagonal: points 1 and 4, or points 2 and 3. A shared side of the square would mean that the
    // triangles overlap.
    const std::set<double> a(T[0].begin(), T[0].end()), b(T[1].begin(), T[1].end());
    std::vector<double> shared;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_TRUE(shared == std::vector<double>({1, 4}) || shared == std::vector<double>({2, 3}));
}

TEST_F(Geometry, OnhullMarksTheCircleButNotItsCentre) {
    std::vector<double> x, y;
    // Eight points at steps of 45 degrees, followed by the centre as the ninth and only interior
    // point.
    for (int k = 0; k < 8; ++k) {
        x.push_back(std::cos(k * 3.141592653589793 / 4));
        y.push_back(std::sin(k * 3.141592653589793 / 4));
    }
    x.push_back(0);
    y.push_back(0);
    row(x)(ctx);
    row(y)(ctx);
    // Two operands are replaced by two results, so the descriptor top must end where it was before
    // the call.
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(delaunay_builtin(ctx, 2, 2, nullptr), 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    // With 9 points, 8 of them on the hull, a triangulation has 2 * 9 - 2 - 8 = 8 triangles: a fan
    // around the centre.
    EXPECT_EQ(rows_of(0).size(), 8u);
    expect_value(ctx, 1, lgl_is({9, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(Geometry, FewPointsErrorsAndLimits) {
    const Call delaunayn = handler_call(delaunayn_builtin, 1);
    const Call voronoin = handler_call(voronoin_builtin, 1);
    // Too few points for a simplex is an empty result for delaunayn but a size error for voronoin.
    // Lists, complex matrices and strings are rejected by type.
    run({
        {"delaunayn of 2 points in 2-D", {points({{0, 0}, {1, 1}})}, delaunayn, dbl({0, 0}, {})},
        {"delaunayn([])", {mat(0, 0, {})}, delaunayn, dbl({0, 0}, {})},
        {"delaunayn(list)", {scalar_list({1, 2})}, delaunayn, fails(err::wrongType46)},
        {"delaunayn(complex)",
         {cmat(3, 2, {0, 1, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 0})},
         delaunayn,
         fails(err::wrongType46)},
        {"voronoin of 2 points", {points({{0, 0}, {1, 1}})}, voronoin, fails(err::incompSize)},
        {"voronoin([])", {mat(0, 0, {})}, voronoin, fails(err::incompSize)},
        {"delaunay(x, y) of unequal counts",
         {row({0, 1, 0}), row({0, 1})},
         handler_call(delaunay_builtin, 2),
         fails(err::incompSize)},
        {"delaunay('ab', [1 2])",
         {str("ab"), row({1, 2})},
         handler_call(delaunay_builtin, 2),
         fails(err::wrongType46)},
    });
    // A data stack that cannot hold n + d simplices after the circumsphere scratch, and one
    // that holds them but runs out during the insertion: the points are given back.
    const Points p = random_points(20, 2, 1);
    const int32_t capacity = ctx->data_capacity;
    // Space for n + d = 22 simplices at 16 * 2 + 12 = 44 bytes each makes 968 bytes, or 121 stack
    // words of eight bytes.
    const int64_t lists = (20 + 2) * (16 * 2 + 12);
    // With -1 the lists fall one word short of fitting; with 0 they fit exactly and nothing
    // remains for the insertion.
    for (int64_t spare : {-1, 0}) {
        SCOPED_TRACE(spare);
        points(p)(ctx);
        // A snapshot of the operand, compared after the failure to show that the points are still
        // on the stack unchanged.
        const auto before = top_values(ctx, 1);
        // The augmented matrix takes three more rows of two, then scratch and lists.
        ctx->data_capacity = static_cast<int32_t>(ctx->data_used + 6 + circumsphere_scratch(2) +
                                                  (lists + 7) / 8 + spare);
        EXPECT_EQ(delaunayn(ctx), err::dataOverflow);
        // The real capacity goes back before anything else uses the stack, so the following checks
        // and the next round do not run under the reduced limit.
        ctx->data_capacity = capacity;
        EXPECT_EQ(top_values(ctx, 1), before);
        drop_below(ctx, 0, 1);
    }
}

// A nonzero return reports a pending break, here on every poll.
int break_pending(intptr_t) {
    return 1;
}

TEST_F(Geometry, ABreakStopsTheInsertion) {
    // The callback is installed before the handler runs, so the insertion meets the break and
    // returns err::halted with its operand intact.
    ctx->interrupt = reinterpret_cast<GenericCallback>(break_pending);
    points(random_points(10, 2, 3))(ctx);
    const auto before = top_values(ctx, 1);
    EXPECT_EQ(delaunayn_builtin(ctx, 1, 2, nullptr), err::halted);
    EXPECT_EQ(top_values(ctx, 1), before);
    ctx->interrupt = nullptr;
}

TEST_F(Geometry, RandomTriangulationsAreDelaunay) {
    for (const auto& [n, d] : {std::pair{200, 2}, std::pair{60, 3}}) {
        SCOPED_TRACE(d);
        const Points p = random_points(n, d, 7 + d);
        points(p)(ctx);
        ASSERT_EQ(delaunayn_builtin(ctx, 1, 1, nullptr), 0);
        const Points T = rows_of(0);
        ASSERT_FALSE(T.empty());
        // Marks each point that occurs in some simplex; at the end all n must be marked, so no
        // point was lost during insertion.
        std::vector<int> used(n, 0);
        std::vector<double> scratch(circumsphere_scratch(d));
        std::vector<double> centre(d);
        std::vector<double> X;
        for (const auto& row : p)
            X.insert(X.end(), row.begin(), row.end());
        double area = 0;
        for (const auto& t : T) {
            ASSERT_EQ(static_cast<int>(t.size()), d + 1);
            // Four entries suffice because d is at most 3 and a simplex has d + 1 vertices.
            int32_t v[4];
            for (int k = 0; k <= d; ++k) {
                v[k] = static_cast<int32_t>(t[k]) - 1;
                ASSERT_TRUE(v[k] >= 0 && v[k] < n);
                used[v[k]] = 1;
            }
            double r2 = 0;
            // The Delaunay property: no point may lie strictly inside the circumsphere of any
            // simplex.
            circumsphere(X.data(), d, v, centre.data(), &r2, scratch.data());
            const double r = std::sqrt(r2);
            for (int i = 0; i < n; ++i) {
                double dist2 = 0;
                for (int k = 0; k < d; ++k)
                    dist2 += (p[i][k] - centre[k]) * (p[i][k] - centre[k]);
                // The simplex's own vertices lie on the sphere and are tested too, so rounding
                // needs the relative slack of 1e-9.
                EXPECT_GE(std::sqrt(dist2), r - 1e-9 * r) << "point " << i << " inside";
            }
            if (d == 2) area += triangle_area(p[v[0]], p[v[1]], p[v[2]]);
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), 1), n) << "every point is a vertex";
        if (d == 2) {
            int h = 0;
            double hull_area = 0;
            convex_hull(p, &h, &hull_area);
            // A triangulation of n points with h on the hull has 2n - 2 - h triangles; with n =
            // 200 and h = 10, for example, that is 388.
            EXPECT_EQ(static_cast<int>(T.size()), 2 * n - 2 - h);
            // Together with the count, a total area equal to the hull's shows that the triangles
            // cover it without gaps or overlaps.
            EXPECT_NEAR(area, hull_area, 1e-12);
        }
        drop_below(ctx, 0, 1);
    }
}

TEST_F(Geometry, CircumsphereOfATriangleAndATetrahedron) {
    // A right triangle has its circumcentre at the midpoint of the hypotenuse, here from (4, 0) to
    // (0, 2), so the centre is (2, 1) and the squared radius 4 + 1 = 5.
    const double X2[] = {0, 0, 4, 0, 0, 2};
    // Three perpendicular edges of lengths 2, 4 and 6 leave (1, 1, 1), so the centre is (1 + 1, 1
    // + 2, 1 + 3) and the squared radius 1 + 4 + 9 = 14.
    const double X3[] = {1, 1, 1, 3, 1, 1, 1, 5, 1, 1, 1, 7};
    const int32_t v[] = {0, 1, 2, 3};
    // Sized for three dimensions and reused for the planar calls.
    std::vector<double> scratch(circumsphere_scratch(3));
    double c[3], r2 = 0;
    circumsphere(X2, 2, v, c, &r2, scratch.data());
    EXPECT_NEAR(c[0], 2, 1e-14);
    EXPECT_NEAR(c[1], 1, 1e-14);
    EXPECT_NEAR(r2, 5, 1e-13);
    circumsphere(X3, 3, v, c, &r2, scratch.data());
    EXPECT_NEAR(c[0], 2, 1e-14);
    EXPECT_NEAR(c[1], 3, 1e-14);
    EXPECT_NEAR(c[2], 4, 1e-14);
    EXPECT_NEAR(r2, 14, 1e-13);
    // Collinear points: the dropped singular value leaves the least-squares centre on the line.
    const double line[] = {0, 0, 1, 1, 2, 2};
    // The radius output may be null when only the centre is wanted.
    circumsphere(line, 2, v, c, nullptr, scratch.data());
    EXPECT_NEAR(c[0], 1, 1e-12);
    EXPECT_NEAR(c[1], 1, 1e-12);
}

const Points kSquareAndCentre = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}};

/// The cells of the list on top as rows of doubles.
std::vector<std::vector<double>> cells(EngineContext* ctx) {
    int32_t count = 0;
    EXPECT_EQ(get_list(ctx, 0, &count, nullptr), 0);
    std::vector<std::vector<double>> out;
    for (int32_t k = 1; k <= count; ++k) {
        // Puts element k, counted from 1, above the list. It is dropped at the end of each round
        // so that the list is back at depth 0 for the next one.
        EXPECT_EQ(get_list_element(ctx, 0, k), 0);
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx, 0, &rows, &cols, &re, nullptr), 0);
        EXPECT_LE(rows, 1);
        // Copies the values before the element is dropped. An empty cell with no rows gives an
        // empty vector.
        out.emplace_back(re, re + rows * cols);
        drop_below(ctx, 0, 1);
    }
    return out;
}

TEST_F(Geometry, VoronoinOfASquareAndItsCentre) {
    points(kSquareAndCentre)(ctx);
    ASSERT_EQ(delaunayn_builtin(ctx, 1, 1, nullptr), 0);
    const Points T = rows_of(0);
    ASSERT_EQ(T.size(), 4u);
    // The first call used up its points, so they are pushed again. Both calls get the same input,
    // which lets row k + 1 of V be matched with row k of T.
    points(kSquareAndCentre)(ctx);
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(voronoin_builtin(ctx, 1, 2, nullptr), 0);
    // One operand became two results, so the stack grows by exactly one descriptor.
    EXPECT_EQ(ctx->descriptor_top, top + kDescriptorWords);
    const Points V = rows_of(0);
    ASSERT_EQ(V.size(), 5u);
    EXPECT_EQ(V[0], std::vector<double>({kInf, kInf}));
    // Row k + 1 is the circumcentre of simplex k: the midpoint of the square's edge the simplex
    // shares with the centre's triangle fan.
    std::set<std::pair<double, double>> midpoints;
    for (size_t k = 0; k < T.size(); ++k) {
        double sx = 0, sy = 0;
        // Skipping point 5, the centre, leaves two corners, and adding half of each gives their
        // midpoint: simplex {1, 2, 5} yields (0.5, 0).
        for (double v : T[k])
            if (v != 5) {
                sx += kSquareAndCentre[v - 1][0] / 2;
                sy += kSquareAndCentre[v - 1][1] / 2;
            }
        EXPECT_NEAR(V[k + 1][0], sx, 1e-14) << k;
        EXPECT_NEAR(V[k + 1][1], sy, 1e-14) << k;
        midpoints.insert({sx, sy});
    }
    // All coordinates are multiples of one half, so the sums are exact and can be compared without
    // a tolerance.
    EXPECT_EQ(midpoints,
              (std::set<std::pair<double, double>>{{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}));
    drop_below(ctx, 0, 1);
    const auto C = cells(ctx);
    ASSERT_EQ(C.size(), 5u);
    // Cells list row numbers of V. Row 1 is the vertex at infinity, so a bounded cell does not
    // contain it, and the four simplices appear as rows 2 to 5.
    EXPECT_EQ(C[4], std::vector<double>({2, 3, 4, 5})) << "the centre's cell is finite";
    for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(C[j].size(), 3u) << j;
        EXPECT_EQ(C[j][0], 1) << "corner " << j << " is on the hull";
        EXPECT_LT(C[j][1], C[j][2]) << "simplex order";
    }
}

TEST_F(Geometry, VoronoiOrdersCellsCounterClockwise) {
    row({0, 1, 0, 1, 0.5})(ctx);
    row({0, 0, 1, 1, 0.5})(ctx);
    ASSERT_EQ(voronoi_builtin(ctx, 2, 2, nullptr), 0);
    const Points V = rows_of(0);
    drop_below(ctx, 0, 1);
    const auto C = cells(ctx);
    ASSERT_EQ(C.size(), 5u);
    // Finds the 1-based row of V holding a given vertex, so the expectations do not depend on
    // simplex order. The search skips the infinite row, and a missing vertex gives -1, which
    // matches no row number.
    const auto row_of = [&](double x, double y) {
        for (size_t k = 1; k < V.size(); ++k)
            if (std::fabs(V[k][0] - x) < 1e-12 && std::fabs(V[k][1] - y) < 1e-12)
                return static_cast<double>(k + 1);
        return -1.0;
    };
    // Seen from corner (0, 0), the vertices lie at angles 0 and pi / 2. The widest gap runs from
    // pi / 2 round to 2 pi, so the infinite vertex comes after both.
    EXPECT_EQ(C[0], std::vector<double>({row_of(0.5, 0), row_of(0, 0.5), 1}));
    EXPECT_EQ(C[1], std::vector<double>({row_of(1, 0.5), row_of(0.5, 0), 1}));
    EXPECT_EQ(C[3], std::vector<double>({row_of(0.5, 1), row_of(1, 0.5), 1}))
        << "the gap of 3 pi / 2 from pi to 0 leaves 1 last";
    // The leftmost of five points: its two finite vertices lie at angles of about 1.25 and
    // 5.03, and the gap between them (the open side of the cell) receives the 1.
    row({0, 2, 2, 1, 4})(ctx);
    row({0, -1, 1, 0, 0})(ctx);
    ASSERT_EQ(voronoi_builtin(ctx, 2, 2, nullptr), 0);
    const Points W = rows_of(0);
    drop_below(ctx, 0, 1);
    const auto D = cells(ctx);
    ASSERT_EQ(D.size(), 5u);
    const auto row_in_w = [&](double x, double y) {
        for (size_t k = 1; k < W.size(); ++k)
            if (std::fabs(W[k][0] - x) < 1e-12 && std::fabs(W[k][1] - y) < 1e-12)
                return static_cast<double>(k + 1);
        return -1.0;
    };
    // The gap from 1.25 to 5.03 is about 3.79, wider than the 2.50 that remains across angle 0, so
    // the 1 falls between the two vertices instead of at the end.
    EXPECT_EQ(D[0], std::vector<double>({row_in_w(0.5, 1.5), 1, row_in_w(0.5, -1.5)}));
}

TEST_F(Geometry, Tsearch) {
    // Triangle 1 is the half of the unit square above the diagonal y = x, triangle 2 the half
    // below. A query on the diagonal belongs to both, and the lower number is expected: (0.5, 0.5)
    // gives 1. Queries outside give NaN.
    const Points tri = {{1, 3, 4}, {1, 2, 4}};
    const auto x = row({0, 1, 0, 1}), y = row({0, 0, 1, 1}), T = points(tri);
    run({
        {"tsearch 2 x 3",
         {x, y, T, mat(2, 3, {0.2, 0.8, 0.5, 2, 0.1, 0.5}),
          mat(2, 3, {0.1, 0.2, 0.5, 2, 0.8, 0.5})},
         kTsearch,
         dbl({2, 3}, {2, 2, 1, kNaN, 1, 1})},
        {"tsearch of a column keeps the column",
         {x, y, T, mat(2, 1, {0.25, -1}), mat(2, 1, {0.5, 0})},
         kTsearch,
         dbl({2, 1}, {1, kNaN})},
        {"tsearchn on the corners",
         {points({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), T, points({{1, 1}, {1, 0}, {0, 0}})},
         kTsearchn,
         dbl({3, 1}, {1, 2, 1})},
    });
    // With four points the valid indices are 1 to 4, so 0 and 5 sit just outside either end; NaN
    // and the infinities are no index at all. The query lies outside the first triangle, so the
    // first row alone cannot answer it.
    for (double bad : {0.0, 5.0, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        run({{"tsearchn with a bad index",
              {points({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), mat(2, 3, {1, 3, 4, 1, 2, bad}),
               points({{0.5, 0.1}})},
              kTsearchn,
              fails(err::indexOutOfRange)}});
    }
    // Points in the plane need three columns in T and two in XI; tsearch also wants xi and yi of
    // the same shape, not merely the same count.
    run({
        {"tsearchn T of 2 columns",
         {points({{0, 0}, {1, 0}, {0, 1}}), mat(1, 2, {1, 2}), points({{0.1, 0.1}})},
         kTsearchn,
         fails(err::incompSize)},
        {"tsearchn XI of 3 columns",
         {points({{0, 0}, {1, 0}, {0, 1}}), mat(1, 3, {1, 2, 3}), points({{0.1, 0.1, 0}})},
         kTsearchn,
         fails(err::incompSize)},
        {"tsearchn(list, ...)",
         {scalar_list({1}), mat(1, 3, {1, 2, 3}), points({{0.1, 0.1}})},
         kTsearchn,
         fails(err::wrongType46)},
        {"tsearch xi, yi of other sizes",
         {x, y, T, row({1, 2}), mat(2, 1, {1, 2})},
         kTsearch,
         fails(err::incompSize)},
    });
    // A tag that selects no behaviour is refused with err::illegal.
    EXPECT_EQ(tsearch_griddata_builtin(ctx, 5, 1, reinterpret_cast<void*>('x')), err::illegal);
}

TEST_F(Geometry, GriddataOfAPlane) {
    const Points p = random_points(60, 2, 11);
    std::vector<double> x, y, z, xi, yi;
    for (const auto& q : p) {
        x.push_back(q[0]);
        y.push_back(q[1]);
        // Linear interpolation reproduces a plane up to rounding, whichever triangulation is
        // chosen, so the expected value is known at every inside point.
        z.push_back(2 * q[0] + 3 * q[1] + 1);
    }
    std::mt19937 rng(4);
    // The range reaches past the unit square on each side, so some queries fall outside the
    // triangulation.
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    for (int k = 0; k < 40; ++k) {
        xi.push_back(u(rng));
        yi.push_back(u(rng));
    }
    // Which queries lie inside the triangulation, by tsearch.
    row(x)(ctx);
    row(y)(ctx);
    ASSERT_EQ(delaunay_builtin(ctx, 2, 1, nullptr), 0);
    const Points tri = rows_of(0);
    drop_below(ctx, 0, 1);
    for (auto* builder : {&x, &y})
        row (*builder)(ctx);
    points(tri)(ctx);
    mat(5, 8, xi)(ctx);
    mat(5, 8, yi)(ctx);
    ASSERT_EQ(kTsearch(ctx), 0);
    const auto inside = rows_of(0);
    drop_below(ctx, 0, 1);

    row(x)(ctx);
    row(y)(ctx);
    mat(60, 1, z)(ctx);
    mat(5, 8, xi)(ctx);
    mat(5, 8, yi)(ctx);
    ASSERT_EQ(kGriddata5(ctx), 0);
    const auto zi = rows_of(0);
    ASSERT_EQ(zi.size(), 5u);
    int located = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c) {
            // The 40 queries were pushed as a 5 by 8 matrix stored by rows, so entry (r, c) is
            // query r * 8 + c.
            const double want = 2 * xi[r * 8 + c] + 3 * yi[r * 8 + c] + 1;
            if (std::isnan(inside[r][c])) {
                EXPECT_TRUE(std::isnan(zi[r][c])) << r << ", " << c;
            } else {
                ++located;
                EXPECT_NEAR(zi[r][c], want, 1e-12) << r << ", " << c;
            }
        }
    // Guards against a vacuous pass: some queries must be located and some must miss, so that both
    // branches above are exercised.
    EXPECT_GT(located, 10);
    EXPECT_LT(located, 40);
    drop_below(ctx, 0, 1);

    // Three spellings of the nearest method. It copies a sample value instead of blending, so each
    // result must equal some z exactly or be NaN.
    for (const char* method : {"nearest", "n", "0"}) {
        row(x)(ctx);
        row(y)(ctx);
        mat(60, 1, z)(ctx);
        mat(5, 8, xi)(ctx);
        mat(5, 8, yi)(ctx);
        str(method)(ctx);
        ASSERT_EQ(kGriddata6(ctx), 0);
        for (const auto& r : rows_of(0))
            for (double v : r)
                EXPECT_TRUE(std::isnan(v) || std::find(z.begin(), z.end(), v) != z.end()) << v;
        drop_below(ctx, 0, 1);
    }
    // At (0.5, 0.5) the plane has the value 2 * 0.5 + 3 * 0.5 + 1 = 3.5, which the linear cases
    // below expect.
    const auto X = points(p), XI = points({{0.5, 0.5}});
    run({
        {"griddatan linear by '1'",
         {X, mat(60, 1, z), XI, str("1")},
         kGriddatan4,
         within(dbl({1, 1}, {3.5}), 1e-12)},
        {"griddatan linear by default",
         {X, mat(60, 1, z), XI},
         kGriddatan3,
         within(dbl({1, 1}, {3.5}), 1e-12)},
        {"griddatan linear by ''",
         {X, mat(60, 1, z), XI, str("linear")},
         kGriddatan4,
         within(dbl({1, 1}, {3.5}), 1e-12)},
        {"griddatan method 'q'",
         {X, mat(60, 1, z), XI, str("q")},
         kGriddatan4,
         fails(err::unknownOpt)},
        {"griddatan z a row", {X, row(z), XI}, kGriddatan3, fails(err::badSize)},
        {"griddatan XI of 3 columns",
         {X, mat(60, 1, z), points({{0, 0, 0}})},
         kGriddatan3,
         fails(err::incompSize)},
        {"griddata method 'q'",
         {row(x), row(y), mat(60, 1, z), row({0.5}), row({0.5}), str("q")},
         kGriddata6,
         fails(err::unknownOpt)},
        {"griddata z a row",
         {row(x), row(y), row(z), row({0.5}), row({0.5})},
         kGriddata5,
         fails(err::badSize)},
        {"griddata xi, yi of other sizes",
         {row(x), row(y), mat(60, 1, z), row({0.5, 0.5}), mat(2, 1, {0.5, 0.5})},
         kGriddata5,
         fails(err::incompSize)},
    });
}

}  // namespace
}  // namespace mervato::testing
