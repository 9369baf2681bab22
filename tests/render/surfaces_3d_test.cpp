// 3-D planes and polygon sets on their way into the depth sorter (read back from its records),
// and the emitters that draw the sorted primitives: writer flags, flat shading, face colours,
// triangle outlines, points and text; the rejection of malformed elements; a whole 3-D run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/support/control_elements.h"
#include "render/support/display_list_builder.h"
#include "render/support/polygon_sets.h"
#include "render/surfaces_3d.h"
#include "run_fixture.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::polygon_set_element;
using testing::Run3D;

constexpr uint32_t kFaces = 0x01, kEdges = 0x02, kClip = 0x04, kZRange = 0x10, kValues = 0x20,
                   kRgb = 0x40, kOne = 0x80, kThin = 0x100, kStyledEdges = 0x200, kColoured = 0x400,
                   kStyledFaces = 0x800;

PlotStyle element_style() {
    PlotStyle s;
    init_plot_style(&s);
    s.flags = 0;
    s.line_kind = '-';
    s.line_width = 3000000;
    s.line_colour = 0xFF0000FFu;
    s.fill_colour = 0xFF00FF00u;
    return s;
}

// One triangle face (0, 0, 0), (1, 0, 0), (0, 1, 0): normal +z when wound as listed.
std::vector<double> triangle_set(uint32_t flags, const std::vector<double>& block = {},
                                 const std::vector<double>& zs = {0, 0, 0}) {
    return polygon_set_element(element_style(), flags, 3, {0, 1, 0}, {0, 0, 1}, zs, block,
                               {0, 1, 2});
}

// One square face of the unit square with the given z values.
std::vector<double> square_set(uint32_t flags, const std::vector<double>& zs,
                               const std::vector<double>& block = {}) {
    return polygon_set_element(element_style(), flags, 4, {0, 1, 1, 0}, {0, 0, 1, 1}, zs, block,
                               {0, 1, 2, 3});
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | b << 16 | g << 8 | r;
}

// The emitters over a list of hand-made elements, drawing into the recording driver.
struct Emitter {
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording recording;
    std::vector<double> list;
    std::vector<double> lights;  // six doubles per light
    bool lit = false;
    std::vector<double> colour_map;  // red, green, blue planes
    std::vector<double> scratch = std::vector<double>(4096, 0.0);

    int32_t add(const std::vector<double>& element) {
        const auto at = int32_t(list.size());
        list.insert(list.end(), element.begin(), element.end());
        return at;
    }

    DepthEmitContext context() {
        static const double kNone[6] = {};
        return {&driver,
                &recording,
                list.data(),
                int32_t(list.size()),
                colour_map.empty() ? nullptr : colour_map.data(),
                int32_t(colour_map.size() / 3),
                lit ? (lights.empty() ? kNone : lights.data()) : nullptr,
                int32_t(lights.size() / 6),
                scratch.data(),
                int64_t(scratch.size()) * 8};
    }

    void triangle(int32_t element, int32_t material = -1, std::array<int32_t, 3> codes = {2, 2, 2},
                  bool is_kind3 = true, int32_t face = 0) {
        const float x[3] = {10, 30, 10}, y[3] = {50, 50, 20}, z[3] = {0, 0, 0};
        DepthEmitContext c = context();
        emit_sorted_triangle(&c, element, material, face, x, y, z, codes.data(), is_kind3);
    }

    // The draw_polyline calls: the filled ones and the others.
    std::vector<testing::DrawCall> fills() const { return select(true); }
    std::vector<testing::DrawCall> lines() const { return select(false); }

    std::vector<testing::DrawCall> select(bool filled) const {
        std::vector<testing::DrawCall> out;
        for (const testing::DrawCall& c : recording.calls) {
            if (!c.marker && ((c.style.flags & kStyleFilled) != 0) == filled) out.push_back(c);
        }
        return out;
    }
};

// ---- Emitted faces ----

// Faces are filled only with flag 0x01, edges drawn only with 0x02, whatever the colouring
// flags ask for.
TEST(SortedTriangles, WriterFlagsChooseFacesAndEdges) {
    struct Case {
        const char* name;
        uint32_t flags;
        int fills;
        int lines;
        bool styled_face;  // the face drawn in the element's style, else the face colour
    };
    const Case cases[] = {
        {"faces coloured, edge style without edges", kFaces | kColoured | kStyledEdges, 1, 0,
         false},
        {"edges in the element's style only", kEdges | kStyledEdges, 0, 1, false},
        {"both, thin edges", kFaces | kEdges | kColoured | kThin, 1, 1, false},
        {"faces in the element's style", kFaces | kStyledFaces, 0, 0, true},
        {"neither faces nor edges asked for", kColoured | kThin, 0, 0, false},
        {"edges asked for without an edge style", kEdges | kColoured, 0, 0, false},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.triangle(e.add(triangle_set(c.flags | kRgb | kOne, {1, 0.5, 0})));
        const auto fills = e.fills();
        const auto lines = e.lines();
        if (c.styled_face) {
            ASSERT_EQ(e.recording.calls.size(), 1u) << c.name;
            EXPECT_EQ(e.recording.calls[0].style.line_width, 3000000) << c.name;
            EXPECT_EQ(e.recording.calls[0].points.size(), 3u) << c.name;
            continue;
        }
        ASSERT_EQ(int(fills.size()), c.fills) << c.name << "\n" << e.recording.text();
        EXPECT_EQ(int(lines.size()), c.lines) << c.name << "\n" << e.recording.text();
        for (const auto& f : fills) {
            EXPECT_EQ(f.style.flags, kStyleFilled) << c.name;
            EXPECT_EQ(f.style.line_kind, 0) << c.name;
            EXPECT_EQ(f.style.line_width, 0) << c.name;
            EXPECT_EQ(f.style.fill_colour, rgb(255, 127, 0)) << c.name;
            EXPECT_EQ(f.points,
                      (std::vector<std::pair<double, double>>{{10, 50}, {30, 50}, {10, 20}}))
                << c.name;
        }
    }
}

// The shade: 1.0 without lights; with lights the material's ambient term plus the diffuse share
// of each light on the face's normal (negated for the second winding), at most 1.0.
TEST(SortedTriangles, FlatShadingByMaterialAndLights) {
    struct Case {
        const char* name;
        bool lit;
        std::vector<double> lights;
        bool is_kind3;
        bool material;  // ambient 0.5, diffuse 0.8
        std::vector<double> zs;
        uint32_t expected;
    };
    const std::vector<double> flat = {0, 0, 0};
    const Case cases[] = {
        {"no light element", false, {}, true, false, flat, rgb(255, 127, 0)},
        {"a light element of no lights", true, {}, true, false, flat, rgb(51, 25, 0)},
        {"light along the face", true, {1, 0, 0, 0, 0, 0}, true, false, flat, rgb(51, 25, 0)},
        {"light on the face", true, {0, 0, 1, 0, 0, 0}, true, false, flat, rgb(255, 127, 0)},
        {"light behind the face", true, {0, 0, 1, 0, 0, 0}, false, false, flat, rgb(51, 25, 0)},
        {"half a light", true, {0, 0, 0.5, 9, 9, 9}, true, false, flat, rgb(153, 76, 0)},
        {"two lights, clamped",
         true,
         {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         true,
         false,
         flat,
         rgb(255, 127, 0)},
        {"material's ambient", true, {1, 0, 0, 0, 0, 0}, true, true, flat, rgb(127, 63, 0)},
        {"a light of NaN", true, {NAN, 0, 0, 0, 0, 0}, true, false, flat, rgb(51, 25, 0)},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.lit = c.lit;
        e.lights = c.lights;
        const int32_t mesh =
            e.add(triangle_set(kFaces | kColoured | kRgb | kOne, {1, 0.5, 0}, c.zs));
        const int32_t material =
            c.material ? e.add(DisplayListBuilder().element(kElementMaterial, {0.5, 0.8}).words())
                       : -1;
        e.triangle(mesh, material, {2, 2, 2}, c.is_kind3);
        const auto fills = e.fills();
        ASSERT_EQ(fills.size(), 1u) << c.name;
        EXPECT_EQ(fills[0].style.fill_colour, c.expected) << c.name;
    }

    // A face whose first three vertices are collinear gets the ambient shade under any light;
    // its fourth vertex does not help.
    Emitter e;
    e.lit = true;
    e.lights = {0, 0, 1, 0, 0, 0};
    e.triangle(e.add(polygon_set_element(element_style(), kFaces | kColoured | kRgb | kOne, 4,
                                         {0, 1, 2, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 0.5, 0},
                                         {0, 1, 2, 3})));
    ASSERT_EQ(e.fills().size(), 1u);
    EXPECT_EQ(e.fills()[0].style.fill_colour, rgb(51, 25, 0));
}

// Face colours: the mean z (normalised by the z range with 0x10), the mean of per-vertex values
// or colours, or the one value or colour of the element; the map's entry darkened as
// floor(c x s + 0.5), colours as floor(255.9999 x s x c).
TEST(SortedTriangles, FaceColoursFromTheData) {
    struct Case {
        const char* name;
        std::vector<double> element;
        bool lit;  // no lights: shade 0.2
        uint32_t expected;
    };
    // Entries: 0 red, 1 green, 2 blue, 3 grey 0.8 (204).
    const std::vector<double> map = {1, 0, 0, 0.8, 0, 1, 0, 0.8, 0, 0, 1, 0.8};
    const Case cases[] = {
        {"z range", square_set(kFaces | kColoured | kZRange, {0, 0, 1, 1}, {0, 1}), false,
         rgb(0, 0, 255)},
        {"z range, shaded", square_set(kFaces | kColoured | kZRange, {0, 0, 1, 1}, {0, 1}), true,
         rgb(0, 0, 51)},
        {"mean z as it is", square_set(kFaces | kColoured, {0, 0, 0.6, 0.6}), false,
         rgb(0, 255, 0)},
        {"values per vertex",
         square_set(kFaces | kColoured | kValues, {0, 0, 0, 0}, {1, 1, 0.8, 1}), false,
         rgb(204, 204, 204)},
        {"values per vertex, shaded",
         square_set(kFaces | kColoured | kValues, {0, 0, 0, 0}, {1, 1, 0.8, 1}), true,
         rgb(41, 41, 41)},
        {"one value", square_set(kFaces | kColoured | kValues | kOne, {0, 0, 0, 0}, {0.3}), false,
         rgb(0, 255, 0)},
        {"colours per vertex",
         square_set(kFaces | kColoured | kRgb, {0, 0, 0, 0},
                    {1, 1, 0, 0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 1}),
         false, rgb(127, 95, 63)},
        {"components beyond 0 .. 1",
         square_set(kFaces | kColoured | kRgb | kOne, {0, 0, 0, 0}, {7, -2, NAN}), false,
         rgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.colour_map = map;
        e.lit = c.lit;
        e.triangle(e.add(c.element));
        const auto fills = e.fills();
        ASSERT_EQ(fills.size(), 1u) << c.name;
        EXPECT_EQ(fills[0].style.fill_colour, c.expected) << c.name;
    }
}

// A flat surface normalised by its z range (0/0) has no colour: no face is filled, the edges
// are drawn all the same; without a colour map the value is a grey.
TEST(SortedTriangles, FaceValuesWithoutAColour) {
    Emitter flat;
    flat.triangle(flat.add(
        square_set(kFaces | kEdges | kColoured | kZRange | kStyledEdges, {3, 3, 3, 3}, {3, 3})));
    EXPECT_TRUE(flat.fills().empty()) << flat.recording.text();
    EXPECT_EQ(flat.lines().size(), 1u);

    Emitter grey;
    grey.triangle(grey.add(square_set(kFaces | kColoured | kValues | kOne, {0, 0, 0, 0}, {0.5})));
    ASSERT_EQ(grey.fills().size(), 1u);
    EXPECT_EQ(grey.fills()[0].style.fill_colour, rgb(127, 127, 127));
}

// The outline follows the edge codes: the first visible edge and the run after it, or, for
// visible - hidden - visible, vertex 2, vertex 0, vertex 1.
TEST(SortedTriangles, OutlinesFollowTheEdgeCodes) {
    using Points = std::vector<std::pair<double, double>>;
    const std::pair<double, double> v0{10, 50}, v1{30, 50}, v2{10, 20};
    struct Case {
        std::array<int32_t, 3> codes;
        Points expected;
    };
    const Case cases[] = {
        {{2, 3, 2}, {v2, v0, v1}}, {{3, 3, 3}, {}},           {{2, 2, 2}, {v0, v1, v2, v0}},
        {{3, 2, 2}, {v1, v2, v0}}, {{2, 2, 3}, {v0, v1, v2}}, {{3, 2, 3}, {v1, v2}},
        {{2, 3, 3}, {v0, v1}},     {{3, 3, 2}, {v2, v0}},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.triangle(e.add(triangle_set(kEdges | kStyledEdges)), -1, c.codes);
        const auto lines = e.lines();
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty()) << c.codes[0] << c.codes[1] << c.codes[2];
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].points, c.expected) << c.codes[0] << c.codes[1] << c.codes[2];
    }
}

// Thin edges: width 0, no flags, solid, in the face's colour; styled edges: the element's style.
TEST(SortedTriangles, EdgeStyles) {
    Emitter thin;
    thin.triangle(thin.add(triangle_set(kEdges | kThin | kRgb | kOne, {0, 1, 0})));
    ASSERT_EQ(thin.lines().size(), 1u) << thin.recording.text();
    const PlotStyle t = thin.lines()[0].style;
    EXPECT_EQ(t.line_width, 0);
    EXPECT_EQ(t.flags, 0);
    EXPECT_EQ(t.line_colour, rgb(0, 255, 0));
    EXPECT_EQ(t.line_kind, '-');

    PlotStyle none = element_style();
    none.line_kind = 0;
    Emitter unlined;
    unlined.triangle(
        unlined.add(polygon_set_element(none, kEdges | kThin | kRgb | kOne, 3, {0, 1, 0}, {0, 0, 1},
                                        {0, 0, 0}, {0, 1, 0}, {0, 1, 2})));
    ASSERT_EQ(unlined.lines().size(), 1u);
    EXPECT_EQ(unlined.lines()[0].style.line_kind, '_');

    Emitter styled;
    styled.triangle(styled.add(triangle_set(kEdges | kStyledEdges | kRgb | kOne, {0, 1, 0})));
    ASSERT_EQ(styled.lines().size(), 1u);
    const PlotStyle s = styled.lines()[0].style;
    EXPECT_EQ(s.line_width, 3000000);
    EXPECT_EQ(s.line_colour, 0xFF0000FFu);
}

// ---- Emitted points and segments ----

std::vector<double> text_element(int kind, const std::string& text) {
    std::vector<double> payload = {1, 2, 3, 5, double(text.size())};
    DisplayListBuilder::append_text(payload, text);
    return DisplayListBuilder().element(kind, payload).words();
}

std::vector<double> math_text_element(int kind, const std::string& text) {
    std::vector<double> payload = {1, 2, 3, 0, 10, 0, 0, double(text.size())};
    DisplayListBuilder::append_text(payload, text);
    return DisplayListBuilder().element(kind, payload).words();
}

// Curve kinds draw one marker, text kinds their text at the sorted point; other kinds nothing.
TEST(SortedPoints, MarkersAndTextAtTheSortedPoint) {
    PlotStyle marked = element_style();
    marked.marker = 'o';
    marked.line_kind = 0;
    for (int kind : {1, 2, 4, 15}) {
        Emitter e;
        std::vector<double> curve = testing::curve_element(marked, {0}, {0}, {0});
        curve[0] = kind;
        const int32_t at = e.add(curve);
        DepthEmitContext c = e.context();
        emit_sorted_point(&c, at, -1, 0, 40, 60, 1);
        ASSERT_FALSE(e.recording.calls.empty()) << kind;
        const testing::DrawCall& last = e.recording.calls.back();
        EXPECT_TRUE(last.marker) << kind << "\n" << e.recording.text();
        EXPECT_EQ(last.points[0], (std::pair<double, double>{40, 60})) << kind;
        EXPECT_EQ(e.recording.calls.size(), 2u) << kind;
    }
    for (int kind : {58, 60}) {
        Emitter e;
        const int32_t at = e.add(text_element(kind, "abc"));
        DepthEmitContext c = e.context();
        emit_sorted_point(&c, at, -1, 0, 40, 60, 1);
        EXPECT_EQ(e.recording.text(), "draw_text(40, 60, \"abc\", 3, flags 5, null)\n") << kind;
    }
    for (int kind : {59, 61}) {
        Emitter e;
        const int32_t at = e.add(math_text_element(kind, "<math><mi>x</mi></math>"));
        DepthEmitContext c = e.context();
        emit_sorted_point(&c, at, -1, 0, 40, 60, 1);
        EXPECT_NE(e.recording.text().find("\"x\""), std::string::npos) << e.recording.text();
    }
    Emitter other;
    const int32_t mesh = other.add(triangle_set(kFaces | kStyledFaces));
    DepthEmitContext c = other.context();
    emit_sorted_point(&c, mesh, -1, 0, 40, 60, 1);
    emit_sorted_point(&c, int32_t(other.list.size()), -1, 0, 40, 60, 1);
    EXPECT_TRUE(other.recording.lines.empty());
}

// Segments of curves, planes and polygon sets are drawn in the element's style, stems solid;
// segments of other kinds draw nothing.
TEST(SortedSegments, DrawnInTheElementsLine) {
    struct Case {
        const char* name;
        std::vector<double> element;
        char line_kind;  // 0: nothing drawn
    };
    PlotStyle stems = element_style();
    stems.flags = kStyleStems;
    std::vector<double> plane = {16, -1, 1, 12, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 5};
    display_element_store_style(plane.data(), 0, element_style(), true);
    const Case cases[] = {
        {"3-D curve", testing::curve_element(element_style(), {0}, {0}, {0}), '-'},
        {"stems", testing::curve_element(stems, {0}, {0}, {0}), '_'},
        {"plane line", plane, '-'},
        {"line", testing::styled_element(5, element_style(), true, {1, 0, 5}), 0},
    };
    for (const Case& c : cases) {
        Emitter e;
        const int32_t at = e.add(c.element);
        DepthEmitContext context = e.context();
        const float x[2] = {1, 2}, y[2] = {3, 4}, z[2] = {0, 0};
        const int32_t codes[2] = {0, 1};
        emit_sorted_segment(&context, at, -1, 0, x, y, z, codes);
        if (c.line_kind == 0) {
            EXPECT_TRUE(e.recording.lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(e.recording.calls.size(), 1u) << c.name;
        EXPECT_EQ(e.recording.calls[0].style.line_kind, c.line_kind) << c.name;
        EXPECT_EQ(e.recording.calls[0].points,
                  (std::vector<std::pair<double, double>>{{1, 3}, {2, 4}}))
            << c.name;
    }
}

// ---- Primitives added to the sorter ----

using Point2 = std::pair<double, double>;

Point2 screen(const Subplot& s, double x, double y, double z) {
    const testing::Projected p = testing::project(s, x, y, z);
    return {p.x, p.y};
}

// Equal within the precision of the sorter's floats.
bool near(Point2 a, double x, double y) {
    return std::fabs(a.first - x) < 1e-3 + 1e-6 * std::fabs(x) &&
           std::fabs(a.second - y) < 1e-3 + 1e-6 * std::fabs(y);
}

// The segment's ends as an unordered pair of the expected screen points.
bool joins(const DepthPrimitive& r, Point2 a, Point2 b) {
    return r.kind == kDepthSegment && ((near(a, r.x[0], r.y[0]) && near(b, r.x[1], r.y[1])) ||
                                       (near(b, r.x[0], r.y[0]) && near(a, r.x[1], r.y[1])));
}

std::vector<double> plane_element(std::array<double, 4> p, std::array<double, 4> q) {
    std::vector<double> payload(p.begin(), p.end());
    payload.insert(payload.end(), q.begin(), q.end());
    return testing::styled_element(kElementPlane3D, element_style(), true, payload);
}

// The line of two planes runs along the parameter axis from its lower limit to its upper one;
// a single plane is outlined where it cuts the box of the axis limits (x 0..1, y 0..2, z 0..10).
TEST(PlaneElements, LinesAndSinglePlanesGoToTheSorter) {
    Run3D f;
    f.draw(draw_plane_element, plane_element({1, 0, 0, 0}, {1, 1, 0, 1}));
    auto r = f.records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(joins(r[0], screen(f.subplot, 0, 1, 0), screen(f.subplot, 0, 1, 10)));

    Run3D box;
    box.draw(draw_plane_element, plane_element({0, 0, 1, 5}, {0, 0, 0, 0}));
    r = box.records();
    ASSERT_EQ(r.size(), 4u);
    const Point2 c[4] = {screen(box.subplot, 0, 0, 5), screen(box.subplot, 1, 0, 5),
                         screen(box.subplot, 1, 2, 5), screen(box.subplot, 0, 2, 5)};
    for (int k = 0; k < 4; ++k) {
        bool found = false;
        for (const DepthPrimitive& p : r)
            found = found || joins(p, c[k], c[(k + 1) % 4]);
        EXPECT_TRUE(found) << "edge " << k;
    }

    // A slanted plane through a corner of the box cuts a triangle; one along a face of the box
    // outlines that face.
    Run3D corner;
    corner.draw(draw_plane_element, plane_element({20, 10, 2, 20}, {0, 0, 0, 0}));
    EXPECT_EQ(corner.records().size(), 3u);
    Run3D face;
    face.draw(draw_plane_element, plane_element({1, 0, 0, 1}, {0, 0, 0, 0}));
    EXPECT_EQ(face.records().size(), 4u);

    struct Case {
        const char* name;
        std::array<double, 4> p, q;
    };
    const Case nothing[] = {
        {"parallel planes", {1, 0, 0, 0}, {2, 0, 0, 1}},
        {"plane outside the box", {0, 0, 1, 20}, {0, 0, 0, 0}},
        {"plane touching an edge", {1, 1, 0, 0}, {0, 0, 0, 0}},
        {"zero plane", {0, 0, 0, 1}, {0, 0, 0, 0}},
        {"NaN plane", {NAN, 0, 1, 5}, {0, 0, 0, 0}},
        {"NaN planes", {NAN, 0, 1, 5}, {1, 0, 0, 0}},
        {"infinite plane", {1, 0, 0, INFINITY}, {0, 1, 0, 0}},
    };
    for (const Case& n : nothing) {
        Run3D g;
        g.draw(draw_plane_element, plane_element(n.p, n.q));
        EXPECT_TRUE(g.records().empty()) << n.name;
        EXPECT_TRUE(g.recording.lines.empty()) << n.name;
    }
}

// In a 2-D subplot the line of two planes is one polyline; a single plane draws nothing.
TEST(PlaneElements, TwoDimensionalSubplots) {
    testing::RunFixture f;
    f.subplot.minimum[kAxisY] = 0;
    f.subplot.maximum[kAxisY] = 10;
    f.draw(draw_plane_element, plane_element({0, 0, 1, 0}, {1, -1, 0, 0}));
    EXPECT_EQ(f.recording.calls.size(), 1u);
    EXPECT_EQ(f.recording.calls[0].points, (std::vector<Point2>{{5, 100}, {105, 0}}));
    EXPECT_EQ(f.recording.calls[0].style.line_kind, '-');

    testing::RunFixture single;
    single.draw(draw_plane_element, plane_element({0, 0, 1, 5}, {0, 0, 0, 0}));
    single.draw(draw_plane_element, plane_element({0, 0, 1, NAN}, {1, -1, 0, 0}));
    EXPECT_TRUE(single.recording.lines.empty());
}

// The vertex of the face that a screen point projects from, -1 for none.
int vertex_at(const Subplot& s, const std::vector<double>& xs, const std::vector<double>& ys,
              double z, float px, float py) {
    for (size_t i = 0; i < xs.size(); ++i) {
        if (near(screen(s, xs[i], ys[i], z), px, py)) return int(i);
    }
    return -1;
}

double area(const std::vector<double>& xs, const std::vector<double>& ys, int a, int b, int c) {
    return std::fabs((xs[b] - xs[a]) * (ys[c] - ys[a]) - (xs[c] - xs[a]) * (ys[b] - ys[a])) / 2;
}

// Fans: a square gives edge masks 3 and 6, a triangle 7, fewer than three vertices nothing.
TEST(PolygonElements, FansOutlineOnlyTheFace) {
    Run3D square;
    square.draw(draw_polygon_element, square_set(kFaces, {0, 0, 0, 0}));
    auto r = square.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ((std::array<int32_t, 3>{r[0].codes[0], r[0].codes[1], r[0].codes[2]}),
              (std::array<int32_t, 3>{2, 2, 3}));
    EXPECT_EQ((std::array<int32_t, 3>{r[1].codes[0], r[1].codes[1], r[1].codes[2]}),
              (std::array<int32_t, 3>{3, 2, 2}));
    EXPECT_EQ(r[0].value, 0);

    Run3D pentagon;
    pentagon.draw(draw_polygon_element,
                  polygon_set_element(element_style(), kEdges, 5, {0, 1, 1, 0.5, 0},
                                      {0, 0, 1, 1.5, 1}, {0, 0, 0, 0, 0}, {}, {0, 1, 2, 3, 4}));
    r = pentagon.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].codes[0], 3);
    EXPECT_EQ(r[1].codes[1], 2);
    EXPECT_EQ(r[1].codes[2], 3);

    Run3D triangles;
    // Two faces wound either way are both added; faces of the second one are numbered 1.
    triangles.draw(draw_polygon_element,
                   polygon_set_element(element_style(), kFaces, 3, {0, 1, 0}, {0, 0, 1}, {0, 0, 0},
                                       {}, {0, 1, 2, 0, 2, 1}));
    r = triangles.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].kind, r[1].kind);
    for (const DepthPrimitive& p : r) {
        EXPECT_EQ(p.codes[0] + p.codes[1] + p.codes[2], 6);
    }
    EXPECT_EQ(r[1].value, 1);

    for (uint32_t flags : {kEdges, kFaces | kEdges}) {
        Run3D two;
        two.draw(draw_polygon_element, polygon_set_element(element_style(), flags, 2, {0, 1},
                                                           {0, 0}, {0, 0}, {}, {0, 1}));
        EXPECT_TRUE(two.records().empty());
    }
    Run3D hidden;
    hidden.draw(draw_polygon_element, square_set(kColoured | kThin, {0, 0, 0, 0}));
    EXPECT_TRUE(hidden.records().empty());
}

// Ear clipping keeps every triangle inside a concave face: the L-shaped hexagon becomes four
// triangles covering its area 3, its six edges outlined once and no diagonal outlined.
TEST(PolygonElements, EarClippingStaysInsideConcaveFaces) {
    const std::vector<double> xs = {0, 2, 2, 1, 1, 0}, ys = {0, 0, 1, 1, 2, 2};
    for (const bool reversed : {false, true}) {
        std::vector<int32_t> face = {0, 1, 2, 3, 4, 5};
        if (reversed) face = {5, 4, 3, 2, 1, 0};
        Run3D f;
        f.draw(draw_polygon_element, polygon_set_element(element_style(), kFaces | kClip, 6, xs, ys,
                                                         {0, 0, 0, 0, 0, 0}, {}, face));
        const auto r = f.records();
        ASSERT_EQ(r.size(), 4u) << reversed;
        double total = 0;
        int outlined[6][6] = {};
        for (const DepthPrimitive& p : r) {
            int v[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = vertex_at(f.subplot, xs, ys, 0, p.x[k], p.y[k]);
                ASSERT_GE(v[k], 0);
            }
            total += area(xs, ys, v[0], v[1], v[2]);
            // The centroid lies inside the L: not in its missing upper right square.
            const double cx = (xs[v[0]] + xs[v[1]] + xs[v[2]]) / 3;
            const double cy = (ys[v[0]] + ys[v[1]] + ys[v[2]]) / 3;
            EXPECT_FALSE(cx > 1 && cy > 1) << reversed;
            for (int k = 0; k < 3; ++k) {
                if (p.codes[k] == kDepthOutlineEdge) {
                    const int a = v[k], b = v[(k + 1) % 3];
                    outlined[std::min(a, b)][std::max(a, b)] += 1;
                }
            }
        }
        EXPECT_NEAR(total, 3.0, 1e-12) << reversed;
        int count = 0;
        for (int a = 0; a < 6; ++a) {
            for (int b = a + 1; b < 6; ++b) {
                const bool side = b == a + 1 || (a == 0 && b == 5);
                EXPECT_EQ(outlined[a][b], side ? 1 : 0) << a << "-" << b << " " << reversed;
                count += outlined[a][b];
            }
        }
        EXPECT_EQ(count, 6);
    }
}

// Room: vertices that do not fit the scratch skip the mesh; ear clipping needs more than
// 3nv + 6m doubles; a full sorter keeps the first primitives.
TEST(PolygonElements, RoomInTheScratchAndTheSorter) {
    const auto square = square_set(kFaces, {0, 0, 0, 0});
    for (const int capacity : {11, 12}) {
        Run3D f;
        f.scratch.assign(size_t(capacity), 0.0);
        f.draw(draw_polygon_element, square);
        EXPECT_EQ(f.records().size(), capacity == 12 ? 2u : 0u) << capacity;
    }
    const auto clipped = square_set(kFaces | kClip, {0, 0, 0, 0});
    for (const int capacity : {36, 37}) {
        Run3D f;
        f.scratch.assign(size_t(capacity), 0.0);
        f.draw(draw_polygon_element, clipped);
        EXPECT_EQ(f.records().size(), capacity == 37 ? 2u : 0u) << capacity;
    }
    // Four stacked triangles, the nearer the later, into room for three: the first three are
    // kept and emitted back to front.
    Run3D full(3);
    std::vector<double> xs, ys, zs;
    std::vector<int32_t> faces;
    for (int f = 0; f < 4; ++f) {
        xs.insert(xs.end(), {0, 1, 0});
        ys.insert(ys.end(), {0, 0, 1});
        zs.insert(zs.end(), {8.0 - 2 * f, 8.0 - 2 * f, 8.0 - 2 * f});
        faces.insert(faces.end(), {3 * f, 3 * f + 1, 3 * f + 2});
    }
    full.draw(draw_polygon_element,
              polygon_set_element(element_style(), kFaces, 3, xs, ys, zs, {}, faces));
    ASSERT_EQ(full.records().size(), 3u);
    static std::vector<int32_t> emitted;
    emitted.clear();
    depth_sorter_flush(
        full.sorter, nullptr, nullptr,
        [](void*, int32_t, int32_t, int32_t face, const float*, const float*, const float*,
           const int32_t*, bool) { emitted.push_back(face); },
        nullptr);
    // Seen from above, the first face (z = 8) is the nearest: it comes last.
    ASSERT_GT(testing::project(full.subplot, 0, 0, 8).z, testing::project(full.subplot, 0, 0, 0).z);
    EXPECT_EQ(emitted, (std::vector<int32_t>{2, 1, 0}));
}

// Malformed polygon sets are skipped whole, before any triangle is added.
TEST(PolygonElements, MalformedElementsAddNothing) {
    const auto good = square_set(kFaces, {0, 0, 0, 0});
    ASSERT_EQ(good.size(), 30u);  // header, style, 3, 12 vertex words, F, 2 face words
    struct Case {
        const char* name;
        size_t word;
        double value;
    };
    const Case cases[] = {
        {"m NaN", 13, NAN},    {"m fractional", 13, 3.5},   {"m negative", 13, -4},
        {"nv NaN", 14, NAN},   {"nv fractional", 14, 3.5},  {"nv past the end", 14, 9},
        {"F NaN", 27, NAN},    {"F fractional", 27, 0.5},   {"F past the end", 27, 2},
        {"F huge", 27, 1e300}, {"m past the end", 13, 1e9}, {"block past the end", 12, 0x41},
    };
    for (const Case& c : cases) {
        std::vector<double> e = good;
        e[c.word] = c.value;
        Run3D f;
        f.draw(draw_polygon_element, e);
        EXPECT_TRUE(f.records().empty()) << c.name;
    }
    // Indices outside 0 .. nv - 1, also in a later face, reject the element before its first
    // face is added.
    for (const int32_t bad : {-1, 4, 0x7FFFFFFF}) {
        Run3D f;
        f.draw(draw_polygon_element,
               polygon_set_element(element_style(), kFaces, 4, {0, 1, 1, 0}, {0, 0, 1, 1},
                                   {0, 0, 0, 0}, {}, {0, 1, 2, 3, 0, 1, bad, 3}));
        EXPECT_TRUE(f.records().empty()) << bad;
    }
    // The face list cut short by the element's length word.
    std::vector<double> cut = good;
    cut.pop_back();
    cut[3] -= 1;
    Run3D f;
    f.draw(draw_polygon_element, cut);
    EXPECT_TRUE(f.records().empty());
    // A plane element one word short.
    std::vector<double> plane = plane_element({1, 0, 0, 0}, {1, 1, 0, 1});
    plane.pop_back();
    plane[3] -= 1;
    Run3D g;
    g.draw(draw_plane_element, plane);
    EXPECT_TRUE(g.records().empty());
}

// Curves keep their far points in 3-D (no far-limit clamp) and their stems are solid segments
// from z = 0.
TEST(CurveElements, ThreeDimensionalCurvesAndStems) {
    PlotStyle stems = element_style();
    stems.flags = kStyleStems;
    Run3D f;
    f.draw(draw_curve_element, testing::curve_element(stems, {0.5, 1e6}, {1, 1}, {4, 4}));
    const auto r = f.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(joins(r[0], screen(f.subplot, 0.5, 1, 0), screen(f.subplot, 0.5, 1, 4)));
    EXPECT_TRUE(joins(r[1], screen(f.subplot, 1e6, 1, 0), screen(f.subplot, 1e6, 1, 4)));
    EXPECT_TRUE(joins(r[2], screen(f.subplot, 0.5, 1, 4), screen(f.subplot, 1e6, 1, 4)));
    EXPECT_GT(std::fabs(r[2].x[0] - r[2].x[1]), 1e6);
}

// ---- Whole runs ----

// A 3-D run: materials apply to the meshes after them, the run's last light element lights
// every mesh, and the sorter is flushed once, before the open popup menu is drawn on top.
TEST(SurfaceRuns, MaterialsLightsAndOneFlush) {
    const auto mesh = [](double y) {
        return polygon_set_element(element_style(), kFaces | kColoured | kRgb | kOne, 3,
                                   {0.1, 0.4, 0.1}, {y, y, y + 0.3}, {1, 1, 1}, {1, 0.5, 0},
                                   {0, 1, 2});
    };
    DisplayListBuilder b;
    b.marker(0);
    b.element(kElementPopupMenu, testing::popup(1, 1, {"one", "two"}));
    b.raw(mesh(0.2));
    b.element(kElementMaterial, {0.5});  // too short: skipped
    b.raw(mesh(0.8));
    b.element(kElementMaterial, {0.5, 0.8});
    b.raw(mesh(1.4));
    b.element(kElementLights, {1, 0, 0, 0, 0, 0, 9, 9});  // 8 words: one light
    testing::ExactList list = b.exact();
    Subplot s = testing::top_view_subplot();
    testing::Recording recording;
    const GraphicsDriver driver = testing::recording_driver();
    std::vector<double> scratch(8192);
    int32_t position = 0;
    render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()), &s,
                       &position, nullptr, nullptr, nullptr, nullptr, nullptr,
                       TextFieldState{-1, {0, 0, 0}}, false, &driver, &recording);
    std::vector<uint32_t> colours;
    size_t last_fill = 0, first_popup_text = recording.lines.size();
    size_t call = 0;
    for (size_t i = 0; i < recording.lines.size(); ++i) {
        const std::string& line = recording.lines[i];
        if (line.rfind("draw_polyline", 0) == 0 || line.rfind("draw_marker", 0) == 0) {
            const testing::DrawCall& c = recording.calls[call++];
            if (c.points.size() == 3 && c.style.flags == kStyleFilled) {
                colours.push_back(c.style.fill_colour);
                last_fill = i;
            }
        }
        if (line.rfind("draw_text", 0) == 0 && line.find("\"two\"") != std::string::npos) {
            first_popup_text = std::min(first_popup_text, i);
        }
    }
    EXPECT_EQ(colours, (std::vector<uint32_t>{rgb(51, 25, 0), rgb(51, 25, 0), rgb(127, 63, 0)}))
        << recording.text();
    EXPECT_LT(last_fill, first_popup_text) << recording.text();
    EXPECT_LT(first_popup_text, recording.lines.size()) << recording.text();
}

// A run whose scratch cannot hold a surface's projected vertices, or whose sorter cannot hold
// its triangles, says how much scratch it lacked; given that much, it draws every triangle.
TEST(SurfaceRuns, ShortScratchIsReportedAndWhatItAsksForSuffices) {
    constexpr int kSide = 30;
    constexpr int64_t kTriangles = 2 * (kSide - 1) * (kSide - 1);
    constexpr int64_t kProjected = 3 * kSide * kSide;  // doubles of the projected vertices
    DisplayListBuilder b;
    b.marker(0);
    b.raw(testing::surface_element(kSide));
    testing::ExactList list = b.exact();
    const GraphicsDriver driver = testing::recording_driver();
    // Filled triangles drawn, and the room the run lacked.
    const auto draw = [&](int64_t scratch_doubles, int64_t* wanted) {
        Subplot s = testing::top_view_subplot();
        testing::Recording recording;
        std::vector<double> scratch(static_cast<size_t>(scratch_doubles));
        int32_t position = 0;
        render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()), &s,
                           &position, nullptr, nullptr, nullptr, nullptr, nullptr,
                           TextFieldState{-1, {0, 0, 0}}, false, &driver, &recording, wanted);
        int64_t fills = 0;
        for (const testing::DrawCall& c : recording.calls)
            fills += c.points.size() == 3 && c.style.flags == kStyleFilled ? 1 : 0;
        return fills;
    };
    struct Case {
        const char* what;
        int64_t scratch;  // doubles; the sorter has the upper half
        bool drawn_in_part;
    };
    const Case cases[] = {
        {"half the scratch below the projected vertices", kProjected, false},
        {"the sorter's half holds a tenth of the triangles",
         2 * std::max<int64_t>(kProjected, (48 + 96 * kTriangles / 10) / 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t wanted = 0;
        const int64_t fills = draw(c.scratch, &wanted);
        EXPECT_LT(fills, kTriangles);
        EXPECT_EQ(fills > 0, c.drawn_in_part);
        EXPECT_GE(wanted, 2 * kProjected);
        EXPECT_GT(wanted, c.scratch);
        if (!c.drawn_in_part) continue;
        int64_t again = -1;
        EXPECT_EQ(draw(wanted, &again), kTriangles);
        EXPECT_EQ(again, 0);
    }
    int64_t wanted = -1;
    EXPECT_EQ(draw(int64_t{1} << 20, &wanted), kTriangles);
    EXPECT_EQ(wanted, 0);
}

// Text and math text go to the sorter at their projected point, those without their own z at
// z = 0, whatever the scratch held before.
TEST(TextElements3D, PlacedAndOrderedAtTheirDepth) {
    struct Case {
        std::vector<double> element;
        double z;
    };
    const Case cases[] = {
        {text_element(kElementText2D, "abc"), 0},
        {text_element(kElementText3D, "abc"), 3},
        {math_text_element(kElementMath2D, "<math><mi>x</mi></math>"), 0},
        {math_text_element(kElementMath3D, "<math><mi>x</mi></math>"), 3},
    };
    for (const Case& c : cases) {
        Run3D f;
        std::fill(f.scratch.begin(), f.scratch.end(), 12345.0);
        const bool plain = c.element[0] == 58 || c.element[0] == 60;
        f.draw(plain ? draw_text_element : draw_math_element, c.element);
        const auto r = f.records();
        ASSERT_EQ(r.size(), 1u) << c.element[0];
        const testing::Projected p = testing::project(f.subplot, 1, 2, c.z);
        EXPECT_EQ(r[0].kind, kDepthPoint);
        EXPECT_FLOAT_EQ(r[0].x[0], float(p.x)) << c.element[0];
        EXPECT_FLOAT_EQ(r[0].y[0], float(p.y)) << c.element[0];
        EXPECT_FLOAT_EQ(r[0].z[0], float(p.z)) << c.element[0];
        EXPECT_TRUE(f.recording.lines.empty());
    }
}

}  // namespace
}  // namespace mervato
