// The 3-D box through the recording driver: which faces take the back edges, grid lines and ticks
// for cameras on either side, silhouette corners behind a perspective camera, flat axes, label
// texts, anchors and positions, scale factors, missing driver slots, and where the box and its
// labels fall in a renderer run. The frame style has width 5, the grid style 4, the box style 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "figure/support/subplot_fixture.h"
#include "mv/mv.h"
#include "render/decorations.h"
#include "render/render.h"
#include "render/support/display_list_builder.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::DrawCall;
using testing::Recording;

constexpr uint32_t kAllTicks = 0x2 | 0x20 | 0x200;
constexpr uint32_t kAllGrids = 0x4 | 0x40 | 0x400;
constexpr uint32_t kAllLabels = 0x8 | 0x80 | 0x800;

struct Point {
    double x, y;
};

// The box x 0..2, y 0..4, z 0..1 in the 1000 x 1000 frame (character cell 12 by 20), its camera
// orthographic from (-3, -2, 1) unless changed.
Subplot box_subplot(uint32_t options = kPlotFrame | kAllTicks | kAllGrids | kAllLabels,
                    double zmax = 1) {
    Subplot s = testing::fresh_subplot();
    scale_set_3d(&s, true);
    const double xs[2] = {0, 2}, ys[2] = {0, 4}, zs[2] = {0, zmax};
    scale_extend_limits_by_data(&s, xs, ys, zs, 2);
    s.scaled = 1;
    s.plot_options = options;
    return s;
}

Point project(const Subplot& s, double x, double y, double z) {
    Point p{};
    scale_project_points_3d(&s, &x, &y, &z, 1, &p.x, &p.y, nullptr);
    return p;
}

struct Box {
    GraphicsDriver driver = testing::recording_driver();
    Recording recording;
    PlotStyle frame{}, grid{}, box{};

    Box() {
        init_plot_style(&frame);
        init_plot_style(&grid);
        init_plot_style(&box);
        frame.line_width = 5;
        grid.line_width = 4;
        box.line_width = 2;
        box.flags = kStyleFilled;
    }
    void draw(const Subplot& s) { draw_box_3d(&s, &frame, &grid, &box, &driver, &recording); }
    void labels(const Subplot& s) { draw_box_labels_3d(&s, &frame, &grid, &driver, &recording); }
    std::vector<DrawCall> with_width(int width) const {
        std::vector<DrawCall> out;
        for (const DrawCall& c : recording.calls)
            if (c.style.line_width == width) out.push_back(c);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& line : recording.lines)
            if (line.rfind("draw_text(", 0) == 0) out.push_back(line);
        return out;
    }
};

bool near_point(std::pair<double, double> p, Point q, double tolerance = 1e-6) {
    return std::fabs(p.first - q.x) <= tolerance && std::fabs(p.second - q.y) <= tolerance;
}

// Whether p lies on the segment a..b on screen.
bool on_segment(std::pair<double, double> p, std::pair<double, double> a,
                std::pair<double, double> b) {
    const double ex = b.first - a.first, ey = b.second - a.second;
    const double vx = p.first - a.first, vy = p.second - a.second;
    const double length = std::hypot(ex, ey);
    if (std::fabs(ex * vy - ey * vx) / length > 1e-6) return false;
    const double along = (ex * vx + ey * vy) / (length * length);
    return along >= -1e-9 && along <= 1 + 1e-9;
}

TEST(Box3d, BackEdgesGridAndTicksLieOnTheFarFaces) {
    const struct {
        const char* name;
        bool perspective;
        double position[3];
        double target[3];
        double far[3];  // the expected far corner
    } cases[] = {
        {"orthographic", false, {-3, -2, 1}, {0, 0, 0}, {2, 4, 0}},
        {"orthographic, opposite", false, {3, 2, -1}, {0, 0, 0}, {0, 0, 1}},
        // In perspective the position is compared with the target, not with 0: beside the box,
        // the camera lies on the positive side of every axis, yet below the target in x and y.
        {"perspective", true, {-6, -8, 4}, {1, 2, 0.5}, {2, 4, 0}},
        {"perspective, beside", true, {0.5, 1, 6}, {1, 2, 0.5}, {2, 4, 0}},
        {"perspective, opposite", true, {8, 9, -4}, {1, 2, 0.5}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subplot s = box_subplot();
        camera_set_orthographic(&s, !c.perspective);
        camera_set_target(&s, c.target[0], c.target[1], c.target[2]);
        camera_set_position(&s, c.position[0], c.position[1], c.position[2]);
        Box b;
        b.draw(s);

        double min[3], max[3], far[3], near[3], xs[7], ys[7];
        box_silhouette_3d(&s, min, max, far, near, xs, ys, nullptr);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(far[a], c.far[a]) << a;
            EXPECT_EQ(near[a], c.far[a] == min[a] ? max[a] : min[a]) << a;
        }

        const std::vector<DrawCall> filled = b.with_width(2);
        ASSERT_EQ(filled.size(), 1u);
        EXPECT_EQ(filled[0].points.size(), 7u);
        EXPECT_EQ(filled[0].points.front(), filled[0].points.back());
        EXPECT_EQ(b.recording.calls[0].style.line_width, 2) << "the silhouette comes first";

        // The back edges: the first three grid-style lines, all through the far corner.
        const std::vector<DrawCall> grid = b.with_width(4);
        ASSERT_GT(grid.size(), 3u);
        const Point corner = project(s, c.far[0], c.far[1], c.far[2]);
        for (int e = 0; e < 3; ++e) {
            ASSERT_EQ(grid[e].points.size(), 2u);
            EXPECT_TRUE(near_point(grid[e].points[0], corner) ||
                        near_point(grid[e].points[1], corner))
                << "back edge " << e;
        }
        // Every grid line runs from a near edge of a back face to a back edge.
        for (size_t g = 3; g < grid.size(); ++g) {
            bool ends_on_back_edge = false;
            for (int e = 0; e < 3; ++e)
                ends_on_back_edge |=
                    on_segment(grid[g].points[1], grid[e].points[0], grid[e].points[1]);
            EXPECT_TRUE(ends_on_back_edge) << "grid line " << g;
        }
        // Ticks (frame style) start on the box's edges and, in orthographic projection, are
        // exactly the minor or the major tick length long.
        const std::vector<DrawCall> ticks = b.with_width(5);
        ASSERT_FALSE(ticks.empty());
        if (!c.perspective) {
            for (const DrawCall& t : ticks) {
                const double length = std::hypot(t.points[1].first - t.points[0].first,
                                                 t.points[1].second - t.points[0].second);
                EXPECT_TRUE(std::fabs(length - 2) < 1e-6 || std::fabs(length - 4) < 1e-6) << length;
            }
        }
    }
}

TEST(Box3d, CornersBehindThePerspectiveCameraTakeANeighbour) {
    // A camera inside the box looking along an axis has the box's corners on both sides of it.
    // The far side of an axis always lies ahead of the near one, so the first corner is behind
    // only when the sixth is too; a target changed after the view was computed (last case)
    // turns z round and puts the first corner alone behind the camera.
    const struct {
        double position[3];
        double target[3];
        double stale_target_z;
    } cases[] = {
        {{1, 2, 0.5}, {1, 2, 5}, 5},      // looking up: the lower corners are behind
        {{1, 2, 0.5}, {1, 2, -5}, -5},    // looking down
        {{1, 2, 0.5}, {9, 2, 0.5}, 0.5},  // looking along x
        {{1, 2, 0.5}, {1, -9, 0.5}, 0.5}, {{1.9, 3.9, 0.9}, {-9, -9, -9}, -9},
        {{1, 2, 0.5}, {1, 2, 5}, -4},
    };
    bool first_from_sixth = false, first_from_origin = false, from_before = false;
    for (const auto& c : cases) {
        Subplot s = box_subplot();
        camera_set_orthographic(&s, false);
        camera_set_target(&s, c.target[0], c.target[1], c.target[2]);
        camera_set_position(&s, c.position[0], c.position[1], c.position[2]);
        s.camera_target[2] = c.stale_target_z;
        double min[3], max[3], far[3], near[3], xs[7], ys[7], depths[7];
        box_silhouette_3d(&s, min, max, far, near, xs, ys, depths);
        // The corners as the silhouette orders them, projected one by one.
        const int corner[7][3] = {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                  {1, 1, 0}, {0, 1, 0}, {0, 1, 1}};  // 1: far, 0: near
        Point raw[7];
        for (int i = 0; i < 7; ++i) {
            double p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = corner[i][a] ? far[a] : near[a];
            raw[i] = project(s, p[0], p[1], p[2]);
        }
        for (int i = 0; i < 7; ++i) {
            ASSERT_FALSE(std::isnan(xs[i]) || std::isnan(ys[i])) << i;
            if (!std::isnan(raw[i].x)) {
                EXPECT_EQ(xs[i], raw[i].x);
                EXPECT_EQ(ys[i], raw[i].y);
            } else if (i > 0) {
                from_before = true;
                EXPECT_EQ(xs[i], xs[i - 1]);
                EXPECT_EQ(ys[i], ys[i - 1]);
            } else if (!std::isnan(raw[5].x)) {
                first_from_sixth = true;
                EXPECT_EQ(xs[0], raw[5].x);
                EXPECT_EQ(ys[0], raw[5].y);
            } else {
                first_from_origin = true;
                EXPECT_EQ(xs[0], 0);
                EXPECT_EQ(ys[0], 0);
            }
        }
        // Nothing the box draws carries a NaN.
        Box b;
        b.draw(s);
        b.labels(s);
        for (const DrawCall& call : b.recording.calls)
            for (const auto& [x, y] : call.points)
                EXPECT_FALSE(std::isnan(x) || std::isnan(y));
        for (const std::string& text : b.texts())
            EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
    EXPECT_TRUE(from_before);
    EXPECT_TRUE(first_from_sixth);
    EXPECT_TRUE(first_from_origin);
}

TEST(Box3d, AnAxisWithEqualLimitsGetsNoTicksGridOrLabels) {
    // Only the z axis asks for anything; its limits 0..1, then 1..1.
    const uint32_t z_only = kPlotFrame | 0x200 | 0x400 | 0x800;
    Box full, flat;
    Subplot s = box_subplot(z_only);
    full.draw(s);
    full.labels(s);
    Subplot f = box_subplot(z_only, 0);
    f.minimum[kAxisZ] = f.maximum[kAxisZ] = 1;
    scale_compute(&f);
    flat.draw(f);
    flat.labels(f);
    EXPECT_GT(full.with_width(5).size(), 1u);
    EXPECT_GT(full.with_width(4).size(), 3u);
    EXPECT_FALSE(full.texts().empty());
    // The flat box: the silhouette, the back edges and the outline only.
    EXPECT_EQ(flat.with_width(2).size(), 1u);
    EXPECT_LE(flat.with_width(4).size(), 3u);
    EXPECT_EQ(flat.with_width(5).size(), 1u);
    EXPECT_TRUE(flat.texts().empty());
}

// The value and the position of a draw_text line.
struct Label {
    double x, y;
    std::string text;
    int flags;
};
Label parse_text(const std::string& line) {
    Label l{};
    char buffer[64] = {};
    std::sscanf(line.c_str(), "draw_text(%lf, %lf, \"%63[^\"]\", %*d, flags %d", &l.x, &l.y, buffer,
                &l.flags);
    l.text = buffer;
    return l;
}

TEST(Box3d, LabelsOfAHorizontalEdgeHangBelowIt) {
    // Seen from the front and a little above, x runs across the screen along the bottom.
    Subplot s = box_subplot(kPlotFrame | 0x8);
    std::memcpy(s.labels[0], "time", 4);
    s.minimum[kAxisX] = -0.35;
    s.maximum[kAxisX] = 0.35;
    scale_compute(&s);
    camera_set_position(&s, 0, -3, 1);
    Box b;
    b.labels(s);
    std::vector<Label> labels;
    for (const std::string& line : b.texts())
        labels.push_back(parse_text(line));
    ASSERT_GE(labels.size(), 3u);
    const Label title = labels.back();
    labels.pop_back();
    EXPECT_EQ(title.text, "time");

    double min[3], max[3], far[3], near[3], xs[7], ys[7];
    box_silhouette_3d(&s, min, max, far, near, xs, ys, nullptr);
    ASSERT_EQ(near[1], 0);  // the front edge: near y, far (lower) z
    ASSERT_EQ(far[2], 0);
    const double edge_y = project(s, 0, near[1], far[2]).y;
    std::vector<std::string> values;
    for (const Label& l : labels) {
        values.push_back(l.text);
        EXPECT_EQ(l.flags, 4) << l.text;
        EXPECT_GT(l.y, edge_y) << "below the edge on screen";
        // Each label sits at its value along x (the offset in front of the edge runs along the
        // line of sight).
        const Point at = project(s, std::stod(l.text), near[1], far[2]);
        EXPECT_NEAR(l.x, at.x, 1e-9) << l.text;
    }
    // Labels on the tenths, printed shortest; the one at the origin as "0".
    EXPECT_EQ(values, (std::vector<std::string>{"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}));
    EXPECT_EQ(title.flags, 4);
    EXPECT_NEAR(title.x, project(s, max[0], near[1], far[2]).x, 1e-9);
    EXPECT_EQ(title.y, labels[0].y);
}

// The texts that the labels pass draws for s.
std::vector<Label> labels_drawn(const Subplot& s) {
    Box b;
    b.labels(s);
    std::vector<Label> out;
    for (const std::string& line : b.texts()) out.push_back(parse_text(line));
    return out;
}

// Where a text drawn by the recording driver (7 px a character) starts on screen.
double start_of(const Label& l) {
    const double width = testing::kFakeCharWidth * double(l.text.size());
    return (l.flags & 1) != 0 ? l.x : (l.flags & 2) != 0 ? l.x - width : l.x - width / 2;
}

TEST(Box3d, LabelsAndTitlesStayWithinTheSubplotsEdges) {
    // The box's texts in a subplot wide enough for all of them, then in one whose left and right
    // edges cut through the leftmost and the rightmost text by 10 px: each text that crosses an
    // edge moves just inside it, the others keep their places.
    Subplot s = box_subplot(kPlotFrame | kAllLabels);
    std::memcpy(s.labels[0], "eastwards", 9);
    std::memcpy(s.labels[2], "temperature", 11);
    s.outer[0] = -1e4;
    s.outer[1] = 1e4;
    Box wide;
    wide.labels(s);
    std::vector<Label> free;
    for (const std::string& line : wide.texts()) free.push_back(parse_text(line));
    ASSERT_GE(free.size(), 5u);
    // Far from the edges only the titles are measured.
    int measured = 0;
    for (const std::string& line : wide.recording.lines)
        measured += line.rfind("measure_text(", 0) == 0;
    EXPECT_EQ(measured, 3);

    double lo = 1e9, hi = -1e9;
    for (const Label& l : free) {
        lo = std::fmin(lo, start_of(l));
        hi = std::fmax(hi, start_of(l) + testing::kFakeCharWidth * double(l.text.size()));
    }
    s.outer[0] = lo + 10;
    s.outer[1] = hi - 10;
    const std::vector<Label> kept = labels_drawn(s);
    ASSERT_EQ(kept.size(), free.size());
    int moved = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i].text);
        const double width = testing::kFakeCharWidth * double(kept[i].text.size());
        const double start = start_of(free[i]);
        const double shift = start < s.outer[0]           ? s.outer[0] - start
                             : start + width > s.outer[1] ? s.outer[1] - (start + width)
                                                          : 0;
        moved += shift != 0;
        EXPECT_NEAR(kept[i].x, free[i].x + shift, 1e-9);
        EXPECT_EQ(kept[i].y, free[i].y);
    }
    EXPECT_EQ(moved, 2);
}

// The lowest y a text drawn by the recording driver (12 px high) covers on screen.
double low_of(const Label& l, bool y_up) {
    const double h = testing::kFakeTextHeight;
    if ((l.flags & 4) != 0) return y_up ? l.y - h : l.y;
    if ((l.flags & 8) != 0) return y_up ? l.y : l.y - h;
    return l.y - h / 2;
}

TEST(Box3d, LabelsAndTitlesStayWithinTheSubplotsTopAndBottomEdges) {
    // The box's texts in a subplot tall enough for all of them, then in one whose top and bottom
    // edges cut 5 px into the highest and the lowest text: each text that crosses an edge moves
    // just inside it, the others keep their places, and no text moves across. With y growing
    // downward and upward.
    for (bool y_up : {false, true}) {
        SCOPED_TRACE(y_up ? "y up" : "y down");
        Subplot s = box_subplot(kPlotFrame | kAllLabels);
        std::memcpy(s.labels[0], "eastwards", 9);
        std::memcpy(s.labels[2], "temperature", 11);
        if (y_up) scale_set_frame(&s, 0, 1000, 1000, 0);
        s.outer[0] = -1e4;
        s.outer[1] = 1e4;
        s.outer[2] = y_up ? 1e4 : -1e4;
        s.outer[3] = -s.outer[2];
        const std::vector<Label> free = labels_drawn(s);
        ASSERT_GE(free.size(), 5u);

        const double h = testing::kFakeTextHeight;
        double lo = 1e9, hi = -1e9;
        for (const Label& l : free) {
            lo = std::fmin(lo, low_of(l, y_up));
            hi = std::fmax(hi, low_of(l, y_up) + h);
        }
        lo += 5;
        hi -= 5;
        s.outer[2] = y_up ? hi : lo;
        s.outer[3] = y_up ? lo : hi;
        const std::vector<Label> kept = labels_drawn(s);
        ASSERT_EQ(kept.size(), free.size());
        int moved = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE(kept[i].text);
            const double low = low_of(free[i], y_up);
            const double shift = low < lo ? lo - low : low + h > hi ? hi - (low + h) : 0;
            moved += shift != 0;
            EXPECT_NEAR(kept[i].y, free[i].y + shift, 1e-9);
            EXPECT_EQ(kept[i].x, free[i].x);
        }
        EXPECT_GE(moved, 2);
    }
}

TEST(Box3d, HorizontalEdgesAnchorTheirLabelsOnTheOutsideOnScreen) {
    // Cameras that put the x edge across the screen, with its outside below or above it, in a
    // frame whose y grows downward and in one whose y grows upward.
    const struct {
        double position[3];
        bool y_up;
    } cases[] = {
        {{0, -3, 1}, false}, {{0, -3, -1}, false}, {{0, 3, 1}, false}, {{0, 3, -1}, false},
        {{0, -3, 1}, true},  {{0, -3, -1}, true},  {{0, 3, 1}, true},  {{0, 3, -1}, true},
    };
    int below = 0, above = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position[1]) + " " + std::to_string(c.position[2]) +
                     (c.y_up ? " y up" : ""));
        Subplot s = box_subplot(kPlotFrame | 0x8);
        std::memcpy(s.labels[0], "time", 4);
        if (c.y_up) {
            scale_set_frame(&s, 0, 1000, 1000, 0);
            ASSERT_LT(s.char_height, 0);
        }
        camera_set_position(&s, c.position[0], c.position[1], c.position[2]);
        double min[3], max[3], far[3], near[3], xs[7], ys[7];
        box_silhouette_3d(&s, min, max, far, near, xs, ys, nullptr);
        const double edge_y = project(s, 1, near[1], far[2]).y;
        Box b;
        b.labels(s);
        const std::vector<std::string> texts = b.texts();
        ASSERT_GE(texts.size(), 2u);
        for (const std::string& line : texts) {
            const Label l = parse_text(line);
            const bool lies_below = c.y_up ? l.y < edge_y : l.y > edge_y;
            EXPECT_EQ(l.flags, lies_below ? 4 : 8) << line;
            (lies_below ? below : above) += 1;
        }
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
}

TEST(Box3d, TicksSitAtTheirValuesAndLabelsAtValueOverScaleFactor) {
    for (double sf : {1.0, 2.0}) {
        SCOPED_TRACE(sf);
        Subplot s = box_subplot(kPlotFrame | 0x2 | 0x8);
        scale_set_factors(&s, sf, 1, 1);
        camera_set_position(&s, 0, -3, 1);
        Box b;
        b.draw(s);
        b.labels(s);
        const std::vector<DrawCall> ticks = b.with_width(5);
        ASSERT_GT(ticks.size(), 2u);
        double min[3], max[3], far[3], near[3], xs[7], ys[7];
        box_silhouette_3d(&s, min, max, far, near, xs, ys, nullptr);
        // The tick at a label's value v starts at the projection of x = v (as a data coordinate).
        const std::vector<std::string> texts = b.texts();
        ASSERT_FALSE(texts.empty());
        int checked = 0;
        for (const std::string& line : texts) {
            const Label l = parse_text(line);
            const double v = std::stod(l.text);
            const Point tick = project(s, v, near[1], far[2]);
            bool found = false;
            for (const DrawCall& t : ticks)
                found |= near_point(t.points[0], tick, 1e-9);
            EXPECT_TRUE(found) << "a tick at " << v;
            EXPECT_NEAR(l.x, project(s, v / sf, near[1], far[2]).x, 1e-9) << v;
            ++checked;
        }
        EXPECT_GE(checked, 2);
    }
}

TEST(Box3d, MissingDriverSlots) {
    Subplot s = box_subplot();
    const struct {
        const char* name;
        bool polyline, text;
        bool draws, writes;
    } cases[] = {
        {"all", true, true, true, true},
        {"no draw_text", true, false, true, false},
        {"no draw_polyline", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Box b;
        if (!c.polyline) b.driver.draw_polyline = nullptr;
        if (!c.text) b.driver.draw_text = nullptr;
        b.draw(s);
        b.labels(s);
        EXPECT_EQ(!b.recording.calls.empty(), c.draws);
        EXPECT_EQ(!b.texts().empty(), c.writes);
        if (!c.polyline) {
            EXPECT_EQ(b.recording.call_count, 0);
        }
    }
    // Without measure_text the title's size comes from the character cell.
    Box unmeasured;
    unmeasured.driver.measure_text = nullptr;
    unmeasured.labels(s);
    EXPECT_FALSE(unmeasured.texts().empty());
}

TEST(Box3d, ARunDrawsTheLabelsBeforeTheElementsInPerspectiveAndAfterThemOtherwise) {
    for (bool perspective : {true, false}) {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        Subplot s = box_subplot(kPlotOptionsReset);
        std::memcpy(s.labels[2], "height", 6);
        camera_set_orthographic(&s, !perspective);
        scale_invalidate_frame(&s);
        PlotStyle curve_style;
        init_plot_style(&curve_style);
        curve_style.line_kind = '_';
        curve_style.line_width = 9;  // tells the curve's output apart
        testing::ExactList list = testing::DisplayListBuilder()
                                      .marker(0)
                                      .curve(curve_style, {0, 1, 2}, {0, 2, 4}, {0, 0.5, 1})
                                      .exact();
        Box b;
        std::vector<double> scratch(1 << 16);
        int32_t pos = 0;
        render_display_run(list.data(), list.length, scratch.data(), int32_t(scratch.size()), &s,
                           &pos, &b.box, &b.grid, nullptr, &b.frame, nullptr,
                           TextFieldState{-1, {0, 0, 0}}, false, &b.driver, &b.recording);
        const std::vector<std::string>& lines = b.recording.lines;
        const auto index_of = [&](auto&& predicate, bool last) {
            int found = -1;
            for (int i = 0; i < int(lines.size()); ++i)
                if (predicate(lines[i]) && (found < 0 || last)) found = i;
            return found;
        };
        const auto has = [](const char* what) {
            return [what](const std::string& line) { return line.find(what) != std::string::npos; };
        };
        const auto starts = [](const char* what) {
            return [what](const std::string& line) { return line.rfind(what, 0) == 0; };
        };
        const int silhouette = index_of(has("flags 0x04"), false);
        const int outline = index_of(
            [](const std::string& l) {
                return l.rfind("draw_polyline(7,", 0) == 0 &&
                       l.find("width 5 ") != std::string::npos;
            },
            false);
        const int first_text = index_of(starts("draw_text("), false);
        const int last_text = index_of(starts("draw_text("), true);
        const int title = index_of(has("\"height\""), false);
        const auto clip = [](const double* r) {
            return "push_clip(" + testing::format_number(r[0]) + ", " +
                   testing::format_number(r[1]) + ", " + testing::format_number(r[2]) + ", " +
                   testing::format_number(r[3]) + ")";
        };
        const std::string subplot_clip = clip(s.outer), frame_clip = clip(s.inner);
        ASSERT_NE(subplot_clip, frame_clip);
        const int to_subplot_clip = index_of(starts(subplot_clip.c_str()), false);
        const int curve_first = index_of(has("width 9 "), false);
        const int curve_last = index_of(has("width 9 "), true);
        ASSERT_GE(silhouette, 0);
        ASSERT_GT(outline, silhouette);
        ASSERT_GT(first_text, outline);
        EXPECT_GT(title, first_text);
        // The labels lie inside the subplot's clip, which takes the frame's place for them only.
        ASSERT_GT(to_subplot_clip, outline);
        EXPECT_LT(to_subplot_clip, first_text);
        EXPECT_EQ(lines[to_subplot_clip - 1], "pop_clip()");
        ASSERT_LT(last_text + 2, int(lines.size()));
        EXPECT_EQ(lines[last_text + 1], "pop_clip()");
        EXPECT_EQ(lines[last_text + 2], frame_clip);
        if (perspective) {
            // Nothing of the box's own drawing comes between its silhouette and the labels but
            // the back edges, grid lines and ticks.
            for (int i = silhouette + 1; i < outline; ++i)
                EXPECT_EQ(lines[i].rfind("draw_polyline(2,", 0), 0u) << lines[i];
            if (curve_first >= 0) {
                EXPECT_GT(curve_first, last_text);
            }
        } else {
            // The labels are the last thing drawn before the frame's clip is popped.
            ASSERT_LT(last_text + 3, int(lines.size()));
            EXPECT_EQ(lines[last_text + 3], "pop_clip()");
            if (curve_last >= 0) {
                EXPECT_LT(curve_last, outline);
            }
        }
    }
}

}  // namespace
}  // namespace mervato
