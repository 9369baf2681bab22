// 3-D planes and polygon sets on their way into the depth sorter (read back from its records),
// and the emitters that draw the sorted primitives: writer flags, flat shading, face colours,
// triangle outlines, points and text; the rejection of malformed elements.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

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
                   kRgb = 0x40, kOne = 0x80, kThin = 0x100, kStyledEdges = 0x200,
                   kColoured = 0x400, kStyledFaces = 0x800;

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
            EXPECT_EQ(f.style.line_width, 0) << c.name;
            EXPECT_EQ(f.style.fill_colour, rgb(255, 127, 0)) << c.name;
            EXPECT_EQ(f.points, (std::vector<std::pair<double, double>>{{10, 50}, {30, 50}, {10, 20}}))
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
        {"two lights, clamped", true, {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, true, false, flat,
         rgb(255, 127, 0)},
        {"material's ambient", true, {1, 0, 0, 0, 0, 0}, true, true, flat, rgb(127, 63, 0)},
        {"a light of NaN", true, {NAN, 0, 0, 0, 0, 0}, true, false, flat, rgb(51, 25, 0)},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.lit = c.lit;
        e.lights = c.lights;
        const int32_t mesh = e.add(triangle_set(kFaces | kColoured | kRgb | kOne, {1, 0.5, 0}, c.zs));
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
        {"values per vertex", square_set(kFaces | kColoured | kValues, {0, 0, 0, 0}, {1, 1, 0.8, 1}),
         false, rgb(204, 204, 204)},
        {"values per vertex, shaded",
         square_set(kFaces | kColoured | kValues, {0, 0, 0, 0}, {1, 1, 0.8, 1}), true,
         rgb(41, 41, 41)},
        {"one value", square_set(kFaces | kColoured | kValues | kOne, {0, 0, 0, 0}, {0.3}), false,
         rgb(0, 255, 0)},
        {"colours per vertex",
         square_set(kFaces | kColoured | kRgb, {0, 0, 0, 0},
                    {1, 1, 0, 0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 1}),
         false, rgb(127, 95, 63)},
        {"components beyond 0 .. 1", square_set(kFaces | kColoured | kRgb | kOne, {0, 0, 0, 0},
                                               {7, -2, NAN}),
         false, rgb(255, 0, 0)},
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
    flat.triangle(flat.add(square_set(kFaces | kEdges | kColoured | kZRange | kStyledEdges,
                                      {3, 3, 3, 3}, {3, 3})));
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
        {{2, 3, 2}, {v2, v0, v1}}, {{3, 3, 3}, {}},          {{2, 2, 2}, {v0, v1, v2, v0}},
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
    unlined.triangle(unlined.add(polygon_set_element(none, kEdges | kThin | kRgb | kOne, 3,
                                                     {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0},
                                                     {0, 1, 2})));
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

}  // namespace
}  // namespace mervato
