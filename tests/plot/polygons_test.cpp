// plotpoly, mesh and surf called by VRK code: the polygon set's flags, vertices, colour data,
// z range and packed face list, and the argument errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/builder_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::no_line;
using testing::style_doubles;
using testing::subplot_marker;

// A polygon set read back from its element.
struct PolygonSet {
    // The element holds these in the order flags, p, n, then the vertices. p is the number of
    // corners in each face, 3 for triangles and 4 for mesh cells, and n is the number of vertices.
    // All three are stored as doubles.
    double flags = 0, p = 0, n = 0;
    // Two doubles in rest are the least and greatest z, written when colours come from z.
    // Otherwise rest holds the colour data itself, as one value, one RGB triple, or one or three
    // values per vertex.
    std::vector<double> x, y, z, rest;  // rest: colour data and z range, then f
    double f = 0;
    std::vector<int32_t> faces;
    // The undecoded doubles behind faces, kept so that a test can check the padding and the packed
    // length as well as the indices.
    std::vector<double> face_doubles;
};

// Each test runs VRK code with call and then decodes the display list. A test that makes several
// calls opens a new list before each one, so the element looked at again follows the five-double
// subplot marker.
class Polygons : public testing::BuilderRows {
  protected:
    // Four corners of a unit square whose z rises with y. c43 has one RGB row per vertex.
    static constexpr const char* kVertices =
        "x = [0 1 1 0]; y = [0 0 1 1]; z = [0 0 1 1]; c43 = [1 0 0; 0 1 0; 0 0 1; 1 1 1]; ";
    // Three rows by four columns, not square, so that exchanging rows and columns would change the
    // expected x, y and faces.
    static constexpr const char* kGrid = "z34 = [1 2 3 4; 5 6 7 8; 9 10 11 12]; ";

    // The set of the element at the list's index 5; `colours` doubles precede f.
    PolygonSet read_set(int32_t colours) const {
        // The call before this must have written an element, since the counts are read from fixed
        // offsets without a length check. The set must also be the last element, because the face
        // doubles run to the end of the list.
        const std::vector<double> l = list();
        PolygonSet s;
        const size_t e = 5;
        const auto n = static_cast<size_t>(l[e + 14]);
        s.flags = l[e + 12];
        s.p = l[e + 13];
        s.n = l[e + 14];
        // Four header doubles and eight style doubles come first, then flags, p and n at offsets
        // 12 to 14, so the vertices start at offset 15.
        size_t k = e + 15;
        s.x.assign(l.begin() + k, l.begin() + k + n);
        s.y.assign(l.begin() + k + n, l.begin() + k + 2 * n);
        s.z.assign(l.begin() + k + 2 * n, l.begin() + k + 3 * n);
        k += 3 * n;
        // The caller has to give the right count, because f is found only by stepping over these
        // doubles. A wrong count would read f and every face index from the wrong place.
        s.rest.assign(l.begin() + k, l.begin() + k + colours);
        k += colours;
        s.f = l[k++];
        const auto indices = static_cast<size_t>(s.p * s.f);
        s.face_doubles.assign(l.begin() + k, l.end());
        s.faces.resize(indices);
        // With no faces the vector is empty and its data pointer may be null, which memcpy must
        // not be given even for zero bytes.
        if (indices > 0) std::memcpy(s.faces.data(), s.face_doubles.data(), indices * 4);
        return s;
    }
    // The doubles of packed int32 pairs, the first of each in the low four bytes.
    static std::vector<double> packed(const std::vector<int32_t>& indices) {
        std::vector<int32_t> padded(indices);
        // Rounds down to an even count and adds one pair, giving floor(count / 2) + 1 doubles. Six
        // indices become eight and fill four doubles, the last all zero; nine become ten, the last
        // index sharing its double with a zero.
        padded.resize(indices.size() / 2 * 2 + 2, 0);
        std::vector<double> out(padded.size() / 2);
        std::memcpy(out.data(), padded.data(), padded.size() * 4);
        return out;
    }
};

TEST_F(Polygons, PlotpolyWritesTheWholeSet) {
    ASSERT_EQ(call(std::string(kVertices) + "plotpoly(x, y, z, [1 2 3; 1 3 4])"), 0);
    PlotStyle n = no_line();
    // The 30 counts the doubles after these four: 8 of style, 3 for flags, p and n, 12
    // coordinates, 2 for the z range, 1 for f and 4 of packed faces.
    std::vector<double> expected = {17, -1, 1, 30};
    for (double v : style_doubles(n))
        expected.push_back(v);
    for (double v : {double(0x411), 3.0, 4.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0,
                     1.0, 1.0, 0.0, 1.0, 2.0})
        expected.push_back(v);
    // VRK code numbers vertices from 1 but the list stores them from 0, so [1 2 3; 1 3 4] is
    // written row by row as 0 1 2 0 2 3.
    for (double v : packed({0, 1, 2, 0, 2, 3}))
        expected.push_back(v);
    EXPECT_EQ(list(), join({subplot_marker(0), expected}));
    // The first pair (0, 1): 0 in the low word, 1 in the high word; then zeros.
    uint64_t first = 0;
    std::memcpy(&first, &list()[5 + 30], 8);
    EXPECT_EQ(first, uint64_t{1} << 32);
    EXPECT_EQ(list().back(), 0);
    EXPECT_TRUE(scale_is_3d(&subplot));
    for (int axis : {kAxisX, kAxisY, kAxisZ}) {
        EXPECT_EQ(subplot.minimum[axis], 0) << axis;
        EXPECT_EQ(subplot.maximum[axis], 1) << axis;
    }
    EXPECT_TRUE(guards_kept());
    EXPECT_TRUE(testing::walks_exactly(list()));
}

TEST_F(Polygons, StripsAndFans) {
    const std::string five = "x = 1:5; y = 1:5; z = 1:5; ";
    ASSERT_EQ(call(five + "plotpoly(x, y, z, 'strip')"), 0);
    PolygonSet s = read_set(2);
    EXPECT_EQ(s.f, 3);
    EXPECT_EQ(s.p, 3);
    // Triangle k joins vertices k, k + 1 and k + 2. The odd one has its first two swapped, (2, 1,
    // 3) instead of (1, 2, 3), which keeps the winding the same along the strip.
    EXPECT_EQ(s.faces, (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(s.face_doubles.size(), 5u);  // floor(9 / 2) + 1
    EXPECT_EQ(s.rest, (std::vector<double>{1, 5}));

    open(400);
    ASSERT_EQ(call(five + "plotpoly(x, y, z, 'fan')"), 0);
    // Each triangle starts at vertex 0 and takes the next two neighbours, so five vertices again
    // give three triangles.
    EXPECT_EQ(read_set(2).faces, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));

    // Fewer than three vertices make no triangle.
    open(400);
    ASSERT_EQ(call("plotpoly([1 2], [1 2], [1 2], 'fan')"), 0);
    EXPECT_EQ(read_set(2).f, 0);
    EXPECT_TRUE(testing::walks_exactly(list()));
}

TEST_F(Polygons, PlotpolyFlagsAndColours) {
    const struct {
        const char* call;
        double flags;
        std::vector<double> colours;  // with the z range when colours come from z
    } cases[] = {
        {"plotpoly(x, y, z, ind)", 0x411, {0, 1}},
        {"plotpoly(x, y, z, [1 0 0], ind)", 0x4C1, {1, 0, 0}},
        {"plotpoly(x, y, z, 5, ind)", 0x4A1, {5}},
        {"plotpoly(x, y, z, [1; 2; 3; 4], ind)", 0x421, {1, 2, 3, 4}},
        {"plotpoly(x, y, z, c43, ind)", 0x441, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}},
        {"plotpoly(x, y, z, 1:12, ind)", 0x441, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"plotpoly(x, y, z, [], ind)", 0x411, {0, 1}},
        {"plotpoly(x, y, z, ind, '*')", 0x417, {0, 1}},
        {"plotpoly(x, y, z, ind, 'b')", 0x412, {0, 1}},
        {"plotpoly(x, y, z, ind, 'fb*')", 0x417, {0, 1}},
        {"plotpoly(x, y, z, ind, 'f', 'r')", 0x611, {0, 1}},
        {"plotpoly(x, y, z, ind, 'f', 'gf')", 0x811, {0, 1}},
        {"plotpoly(x, y, z, 5, ind, 'f', 'gf')", 0x4A1, {5}},
    };
    // The low digit follows the drawing letters: 1 for 'f', 2 for 'b', 7 with '*'. The next digit
    // follows the colour source: 1 for z, 2 for a value per vertex, 4 for RGB, plus 8 when one
    // colour serves the whole set. 'gf' turns 0x411 into 0x811, but leaves 0x4A1 alone where a
    // colour is given.
    for (const auto& c : cases) {
        open(400);
        ASSERT_EQ(call(std::string(kVertices) + "ind = [1 2 3; 1 3 4]; " + c.call), 0) << c.call;
        const PolygonSet s = read_set(static_cast<int32_t>(c.colours.size()));
        EXPECT_EQ(s.flags, c.flags) << c.call;
        // Colour matrices are written column by column: c43 gives its four reds, then its greens,
        // then its blues. The vector 1:12 has three values per vertex and keeps its order.
        EXPECT_EQ(s.rest, c.colours) << c.call;
        EXPECT_EQ(s.f, 2) << c.call;
        EXPECT_TRUE(testing::walks_exactly(list())) << c.call;
    }
    // A style drawing the edges gets a solid line when it has none.
    open(400);
    ASSERT_EQ(call(std::string(kVertices) + "plotpoly(x, y, z, [1 2 3], 'f', 'r', 6)"), 0);
    PlotStyle st;
    display_element_load_style(list().data(), 5, false, nullptr, &st);
    EXPECT_EQ(st.line_kind, '_');
    // The argument after the style replaces the -1 otherwise found in the header's second double.
    EXPECT_EQ(list()[6], 6);
}

TEST_F(Polygons, PlotpolyErrors) {
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"plotpoly(x, y, z, [1 2])", 21},
        {"plotpoly(x, y, z, [1 2 0])", 29},
        {"plotpoly(x, y, z, [1 2 5])", 29},
        {"plotpoly(x, y, z, [1 2 1.5])", 28},
        {"plotpoly(x, y, z, [1 2 NaN])", 28},
        {"plotpoly(x, y, z, 'Strip')", 108},
        {"plotpoly(x, y, z, c43, 'fan')", 108},  // the fifth argument is a string: no colour
        {"plotpoly(x, y, z, [1 2 3], 'x')", 108},
        {"plotpoly([0 1 1], y, z, [1 2 3])", 20},
        {"plotpoly(x, y, z, [1 2 3 4 5], [1 2 3])", 20},
        {"plotpoly(x + 1i, y, z, [1 2 3])", 46},
        {"plotpoly(x, 'y', z, [1 2 3])", 46},
    };
    // With four vertices, indices 0 and 5 are both out of range (29), while a fraction or NaN is
    // no index at all (28). Five colour values fit neither one colour, a triple, nor four vertices
    // (20).
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(std::string(kVertices) + c.call), c.status) << c.call;
        EXPECT_TRUE(guards_kept()) << c.call;
    }
}

TEST_F(Polygons, MeshOfAGrid) {
    ASSERT_EQ(call(std::string(kGrid) + "mesh(z34)"), 0);
    const std::vector<double> l = list();
    // The marker takes 5 doubles and the header 4. The other 63 are 8 of style, 3 for flags, p and
    // n, 36 coordinates, 2 for the z range, 1 for f and 13 of packed faces.
    ASSERT_EQ(l.size(), 5u + 4 + 63);
    EXPECT_EQ(l[5 + 3], 63);
    const PolygonSet s = read_set(2);
    EXPECT_EQ(s.flags, 0x113);
    EXPECT_EQ(s.p, 4);
    EXPECT_EQ(s.n, 12);
    EXPECT_EQ(s.x, (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(s.y, (std::vector<double>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(s.z, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(s.rest, (std::vector<double>{1, 12}));
    EXPECT_EQ(s.f, 6);
    // Vertices are numbered along the rows, so the cell at row r, column c starts at 4r + c and
    // goes round its corners. The first cell is 0, 1, 5, 4, and (3 - 1) * (4 - 1) cells make six
    // faces.
    EXPECT_EQ(s.faces, (std::vector<int32_t>{0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 4, 5, 9, 8, 5,
                                             6, 10, 9, 6, 7, 11, 10}));
    EXPECT_EQ(s.face_doubles.size(), 13u);
    EXPECT_EQ(s.face_doubles.back(), 0);
    EXPECT_TRUE(scale_is_3d(&subplot));
    EXPECT_EQ(subplot.maximum[kAxisZ], 12);

    // Vector forms of x and y, and grids of z's shape.
    for (const char* text : {"mesh([10 20 30 40], [1; 2; 3], z34)",
                             "mesh(repmat([10 20 30 40], 3, 1), repmat([1; 2; 3], 1, 4), z34)"}) {
        open(400);
        ASSERT_EQ(call(std::string(kGrid) + text), 0) << text;
        const PolygonSet v = read_set(2);
        EXPECT_EQ(v.x, (std::vector<double>{10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}))
            << text;
        EXPECT_EQ(v.y, s.y) << text;
    }
}

TEST_F(Polygons, MeshAndSurfFlags) {
    const struct {
        const char* call;
        double flags;
        size_t colours;
    } cases[] = {
        {"surf(z34)", 0x413, 2},
        {"surf(z34, z34 * 2)", 0x423, 12},
        {"mesh(z34, 5)", 0x1A3, 1},
        {"surf(1:4, 1:3, z34, [], 'b', 'r')", 0x612, 2},
        {"mesh(z34, ones(3, 4, 3))", 0x143, 36},
        {"mesh(z34, 'f')", 0x111, 2},
        {"mesh(1:4, 1:3, z34, [], 'fb', 'r')", 0x213, 2},
        {"surf(1:4, 1:3, z34, 'f', 'gf')", 0x811, 2},
        {"mesh([10 20 30 40], [1; 2; 3], z34, z34, 'b', 'r', 3)", 0x122, 12},
    };
    // Without a line style mesh has 0x100 where surf has 0x400. With colours from z, 'r' gives
    // mesh 0x200 in place of 0x100 and surf 0x600. The last case supplies colour data, and there
    // 'r' leaves mesh's 0x100 as it was.
    for (const auto& c : cases) {
        open(400);
        ASSERT_EQ(call(std::string(kGrid) + c.call), 0) << c.call;
        const PolygonSet s = read_set(static_cast<int32_t>(c.colours));
        EXPECT_EQ(s.flags, c.flags) << c.call;
        EXPECT_EQ(s.f, 6) << c.call;
        EXPECT_TRUE(testing::walks_exactly(list())) << c.call;
    }
    open(400);
    ASSERT_EQ(call(std::string(kGrid) + "surf(z34, z34 * 2)"), 0);
    // Colours of the grid's shape go row by row like z, so each stays with its vertex.
    EXPECT_EQ(read_set(12).rest, (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}));
}

TEST_F(Polygons, MeshErrorsAndNothingWritten) {
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"mesh(z34, c, 'f')", 45},  // the second and third arguments are y and z
        {"surf(z34, [], 'b', 'r')", 45},
        {"mesh(z34, ones(2, 2))", 20},
        {"mesh(z34, ones(3, 4, 2))", 21},
        {"mesh([10 20 30 40], [1; 2; 3], z34, 'q')", 108},
        {"mesh([10 20 30], [1; 2; 3], z34)", 20},
        {"mesh([10 20 30 40], [1; 2], z34)", 20},
        {"mesh({1})", 46},
    };
    for (const auto& c : cases) {
        open(400);
        EXPECT_EQ(call(std::string(kGrid) + "c = z34; " + c.call), c.status) << c.call;
        EXPECT_TRUE(guards_kept()) << c.call;
    }
    for (const char* text : {"mesh([1 2 3])", "surf([1; 2])", "mesh([])"}) {
        open(400);
        ASSERT_EQ(call(text), 0) << text;
        // A single row or column has no cell, so the call succeeds and writes not even the marker.
        EXPECT_TRUE(list().empty()) << text;
    }
}

// NaN values are skipped in the z range; a z without any number has a NaN range.
TEST_F(Polygons, ZRangeSkipsNaN) {
    ASSERT_EQ(call("mesh([1 NaN; 3 4])"), 0);
    EXPECT_EQ(read_set(2).rest, (std::vector<double>{1, 4}));
    open(400);
    // NaN comes first here, so a range started from the first value without a test would stay NaN
    // or lose the real limits.
    ASSERT_EQ(call("mesh([NaN 2; 3 -1])"), 0);
    EXPECT_EQ(read_set(2).rest, (std::vector<double>{-1, 3}));
    open(400);
    ASSERT_EQ(call("mesh(NaN(2, 2))"), 0);
    const std::vector<double> r = read_set(2).rest;
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1]));
}

TEST_F(Polygons, RoomCoversTheWholeElement) {
    // mesh(z34) needs 67 doubles and the marker.
    open(5 + 67);
    // An exact fit is refused: one double beyond the marker and the element must remain free. The
    // refused call leaves the length at 0, so no marker stands without its element.
    EXPECT_EQ(call(std::string(kGrid) + "mesh(z34)"), 10001);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(guards_kept());
    open(5 + 67 + 1);
    EXPECT_EQ(call(std::string(kGrid) + "mesh(z34)"), 0);
    EXPECT_TRUE(guards_kept());
    open(5 + 34);  // plotpoly of check above: 34 doubles
    EXPECT_EQ(call(std::string(kVertices) + "plotpoly(x, y, z, [1 2 3; 1 3 4])"), 10001);
    EXPECT_TRUE(guards_kept());
}

}  // namespace
}  // namespace mervato
