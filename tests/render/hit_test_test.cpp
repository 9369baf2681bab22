// Hit testing of a subplot's display list under the pointer: what each kind of element reports,
// the order of preference between kinds, the state elements (legend, second y axis), failures,
// and a list moved by the store's compaction under the test. The subplot maps x' = 5 + 10 x and
// y' = 100 - 10 y; the pointer is at (55, 50), data (5, 5), unless a case says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "render/render.h"
#include "render/run_fixture.h"
#include "render/support/display_list_builder.h"
#include "render/support/filled_store.h"
#include "render/support/recording_driver.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;

constexpr int32_t kPointerBits = FE_X | FE_Y | FE_X1 | FE_Y1;
constexpr int32_t kPointBits = kPointerBits | FE_X0 | FE_Y0 | FE_ID | FE_NB | FE_IX;

// Words 4.. of an element after eight style slots.
std::vector<double> styled(std::vector<double> payload) {
    std::vector<double> words(8, 0.0);
    words.insert(words.end(), payload.begin(), payload.end());
    return words;
}

// A curve of `kind` (1, 2, 4, 15): n, xs, ys and the third column when given.
std::vector<double> curve(const std::vector<double>& xs, const std::vector<double>& ys,
                          const std::vector<double>& third = {}) {
    std::vector<double> p = {double(xs.size())};
    p.insert(p.end(), xs.begin(), xs.end());
    p.insert(p.end(), ys.begin(), ys.end());
    p.insert(p.end(), third.begin(), third.end());
    return styled(p);
}

// A straight line a x + b y = c: the line part of the style, then a, b, c.
std::vector<double> line(double a, double b, double c) {
    return {0, 0, 0, 0, a, b, c};
}

// An image with its corner and size in data units.
std::vector<double> image(double x, double y, double w, double h) {
    return {0, 0, 0, x, y, w, h};
}

// An active region: n, xs, ys.
std::vector<double> region(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<double> p = {double(xs.size())};
    p.insert(p.end(), xs.begin(), xs.end());
    p.insert(p.end(), ys.begin(), ys.end());
    return p;
}

class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.create_status(), 0);
        record()->subplots[0] = testing::linear_subplot();
        driver = testing::recording_driver();
    }

    MVEngineContext* ctx() { return host.ctx(); }
    MVInstance* record() { return mv_find_instance(ctx(), 0); }
    Subplot* subplot() { return &record()->subplots[0]; }

    // Stores the builder's words as instance 0's display list.
    void store(DisplayListBuilder b) { store_words(b.words()); }
    void store_words(const std::vector<double>& words) {
        display_list_begin(ctx(), 0, true);
        ASSERT_GE(ctx()->open_list_capacity, int32_t(words.size()));
        std::copy(words.begin(), words.end(), display_list_data(ctx()));
        ctx()->open_list_length = int32_t(words.size());
        display_list_end(ctx());
    }

    bool hit(double px = 55, double py = 50, bool shift = false) {
        return display_hit_test(ctx(), 0, 0, subplot(), px, py, driver.hit_tolerance, shift, false,
                                &ev, &driver, &recording);
    }

    // Stores the marker and the elements, runs the hit test at the pointer and answers the id.
    int32_t hit_id(DisplayListBuilder b, double px = 55, double py = 50) {
        store(b);
        EXPECT_TRUE(hit(px, py));
        return (ev.valid & FE_ID) != 0 ? ev.id : -1;
    }

    testing::MVTestHost host{size_t{1} << 20};
    GraphicsDriver driver{};
    testing::Recording recording;
    FigureEvent ev{};
};

TEST_F(HitTest, CurvePointsAreNearestBySumOfDistances) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        bool hit;
        int32_t ix;
    };
    // (6.25, 4.25) lies 12.5 + 7.5 = 20 px away (14.6 px in a straight line); (6.25, 4.26) 19.9.
    const Case cases[] = {
        {"at the tolerance", {6.25}, {4.25}, false, -1},
        {"just inside", {6.25}, {4.26}, true, 1},
        {"nearest of three", {9, 5.5, 5.25}, {9, 5.5, 4.5}, true, 3},
        {"first of two at equal distance", {1, 6, 4}, {1, 5, 5}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(DisplayListBuilder().marker(0).element(1, curve(c.xs, c.ys), 7, 3));
        ASSERT_TRUE(hit());
        if (!c.hit) {
            EXPECT_EQ(ev.valid, kPointerBits);
            continue;
        }
        EXPECT_EQ(ev.valid, kPointBits);
        EXPECT_EQ(ev.id, 7);
        EXPECT_EQ(ev.nb, 3);
        EXPECT_EQ(ev.ix, c.ix);
        EXPECT_EQ(ev.x0, c.xs[c.ix - 1]);
        EXPECT_EQ(ev.y0, c.ys[c.ix - 1]);
        EXPECT_EQ(ev.x, 5);
        EXPECT_EQ(ev.y, 5);
        EXPECT_EQ(ev.x1, 5);
        EXPECT_EQ(ev.y1, 5);
        EXPECT_EQ(ev.subplot, 0);
        EXPECT_EQ(ev.second_y, 0);
    }

    // Of two curves at equal distance the first keeps the hit; a nearer later one takes it.
    EXPECT_EQ(hit_id(DisplayListBuilder()
                         .marker(0)
                         .element(1, curve({6}, {5}), 1)
                         .element(1, curve({4}, {5}), 2)),
              1);
    EXPECT_EQ(hit_id(DisplayListBuilder()
                         .marker(0)
                         .element(1, curve({6}, {5}), 1)
                         .element(1, curve({4.5}, {5}), 2)),
              2);
}

TEST_F(HitTest, ThirdColumnsAndTheClosingPointsOfAnArea) {
    store(DisplayListBuilder().marker(0).element(2, curve({1, 5}, {1, 5}, {8, 9}), 1));
    ASSERT_TRUE(hit());
    EXPECT_EQ(ev.valid, kPointBits | FE_Q);
    EXPECT_EQ(ev.q, 9);

    store(DisplayListBuilder().marker(0).element(15, curve({5}, {5}, {-2}), 1));
    ASSERT_TRUE(hit());
    EXPECT_EQ(ev.valid, kPointBits | FE_Z0);
    EXPECT_EQ(ev.z0, -2);

    // The last two points of an area close it and are never hit.
    for (int at : {0, 1, 2, 3}) {
        std::vector<double> xs = {1, 2, 8, 9}, ys = {1, 2, 8, 9};
        xs[at] = ys[at] = 5;
        store(DisplayListBuilder().marker(0).element(4, curve(xs, ys), 1));
        ASSERT_TRUE(hit());
        EXPECT_EQ((ev.valid & FE_IX) != 0, at < 2) << at;
        if (at < 2) {
            EXPECT_EQ(ev.ix, at + 1);
        }
    }
}

TEST_F(HitTest, OrderOfPreference) {
    // Line 2 px from the pointer; point 15 px away; two images and a region over the pointer.
    // An area hit leaves the best distance at 0, so only points and bars may follow it.
    const std::vector<double> near_line = line(0, 1, 4.8);
    const std::vector<double> point = curve({6.5}, {5});
    const std::vector<double> picture = image(0, 0, 10, 10);
    const std::vector<double> triangle = region({1, 9, 5}, {1, 1, 9});
    struct Item {
        int kind;
        const std::vector<double>* words;
        int32_t id;
    };
    const Item L{5, &near_line, 1}, P{1, &point, 2}, I{10, &picture, 3}, J{11, &picture, 4},
        R{14, &triangle, 5};
    struct Case {
        std::vector<Item> items;
        int32_t expected;
    };
    const Case cases[] = {
        {{L, P}, 2}, {{P, L}, 2}, {{I}, 3},    {{P, I}, 2},    {{I, P}, 2},    {{I, J}, 4},
        {{L, I}, 1}, {{I, L}, 3}, {{R, I}, 3}, {{I, R}, 5},    {{P, R}, 2},    {{R}, 5},
        {{L}, 1},    {{L, R}, 1}, {{P, L, I, J, R}, 2},
    };
    for (const Case& c : cases) {
        DisplayListBuilder b;
        b.marker(0);
        std::string trace;
        for (const Item& item : c.items) {
            b.element(item.kind, *item.words, item.id);
            trace += std::to_string(item.kind) + " ";
        }
        EXPECT_EQ(hit_id(b), c.expected) << trace;
    }
}

TEST_F(HitTest, LinesCirclesAndBars) {
    // The foot of the perpendicular from (5, 5) onto x + y = 9.
    store(DisplayListBuilder().marker(0).element(5, line(1, 1, 9), 4, 2));
    ASSERT_TRUE(hit());
    EXPECT_EQ(ev.valid, kPointerBits | FE_X0 | FE_Y0 | FE_ID | FE_NB);
    EXPECT_EQ(ev.nb, 2);
    EXPECT_DOUBLE_EQ(ev.x0, 4.5);
    EXPECT_DOUBLE_EQ(ev.y0, 4.5);

    // Circle 2 (centre (5, 5), radius 2) passes 2 px from the pointer at (77, 50); its boundary
    // point there is (7, 5).
    store(DisplayListBuilder().marker(0).element(6, {0, 0, 0, 0, 2, 1, 5, 1, 5, 0.5, 2}, 4, 9));
    ASSERT_TRUE(hit(77, 50));
    EXPECT_EQ(ev.valid, kPointerBits | FE_X0 | FE_Y0 | FE_ID | FE_NB);
    EXPECT_EQ(ev.nb, 2);
    EXPECT_DOUBLE_EQ(ev.x0, 7);
    EXPECT_DOUBLE_EQ(ev.y0, 5);

    // Bars one unit wide at 5 from base 1 to end 3, vertical then horizontal.
    struct Case {
        const char* name;
        double flags, px, py;
        int32_t nb;
        double x0, y0;
        bool hit;
    };
    const Case cases[] = {
        {"near the end", 2, 56, 72, 4, 5, 3, true},
        {"near the base", 2, 56, 85, 3, 5, 1, true},
        {"no base: the end", 0, 56, 72, 3, 5, 3, true},
        {"outside the width", 2, 61, 72, 0, 0, 0, false},
        {"horizontal, near the end", 3, 37, 52, 4, 3, 5, true},
        {"horizontal, near the base", 3, 17, 52, 3, 1, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> bars = {0, 0, 0, 0, c.flags, 1, 1, 5, 3};
        if (c.flags >= 2) bars.push_back(1);
        store(DisplayListBuilder().marker(0).element(8, bars, 6, 3));
        ASSERT_TRUE(hit(c.px, c.py));
        if (!c.hit) {
            EXPECT_EQ(ev.valid, kPointerBits);
            continue;
        }
        EXPECT_EQ(ev.valid, kPointBits);
        EXPECT_EQ(ev.nb, c.nb);
        EXPECT_EQ(ev.ix, 1);
        EXPECT_EQ(ev.x0, c.x0);
        EXPECT_EQ(ev.y0, c.y0);
    }
}

TEST_F(HitTest, CellsAndActiveRegions) {
    // Cells over x = 1..4 (15, 25, 35, 45 px) and y = 1..3 (90, 80, 70 px), given or not.
    const std::vector<double> implicit = {0, 0, 0, 0, 0, 3, 4};
    const std::vector<double> given = {0, 0, 0, 0, 5, 3, 4, 1, 2, 3, 4, 1, 2, 3};
    // One skewed cell given by matrices: (0, 0), (2, 0), (3, 2), (1, 2).
    const std::vector<double> skewed = {0, 0, 0, 0, 10, 2, 2, 0, 2, 1, 3, 0, 0, 2, 2};
    struct Case {
        const char* name;
        const std::vector<double>* words;
        double px, py;
        int32_t ix;  // -1: no hit
    };
    const Case cases[] = {
        {"first row, second column", &implicit, 27, 85, 2},
        {"second row, third column", &given, 40, 75, 7},
        {"on a shared corner: the first intervals", &given, 25, 80, 1},
        {"outside the grid", &given, 50, 75, -1},
        {"inside the skewed cell", &skewed, 20, 90, 1},
        {"left of its slanted edge", &skewed, 7, 85, -1},
        {"its top edge in data is inside", &skewed, 25, 80, 1},
        {"its bottom edge in data is outside", &skewed, 20, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(DisplayListBuilder().marker(0).element(12, *c.words, 8, 5));
        ASSERT_TRUE(hit(c.px, c.py));
        if (c.ix < 0) {
            EXPECT_EQ(ev.valid, kPointerBits);
            continue;
        }
        EXPECT_EQ(ev.valid, kPointerBits | FE_ID | FE_IX);
        EXPECT_EQ(ev.id, 8);
        EXPECT_EQ(ev.ix, c.ix);
    }

    store(DisplayListBuilder().marker(0).element(14, region({1, 9, 5}, {1, 1, 9}), 3));
    ASSERT_TRUE(hit());
    EXPECT_EQ(ev.valid, kPointerBits | FE_ID);
    EXPECT_EQ(ev.id, 3);
    ASSERT_TRUE(hit(5, 95));
    EXPECT_EQ(ev.valid, kPointerBits);
}

TEST_F(HitTest, FrequencyResponses) {
    // |1 / (j + 1)| at x = 1 (15 px) lies at 92.9 px.
    store(DisplayListBuilder().marker(0).element(21, {0, 1, 1, 1, 1}, 2, 6));
    ASSERT_TRUE(hit(15, 90));
    EXPECT_EQ(ev.valid, kPointerBits | FE_X0 | FE_Y0 | FE_ID | FE_NB);
    EXPECT_EQ(ev.nb, 6);
    EXPECT_EQ(ev.x0, 1);
    EXPECT_EQ(ev.y0, 0.7071067811865476);
    ASSERT_TRUE(hit(15, 70));
    EXPECT_EQ(ev.valid, kPointerBits);

    // The phase of 1 / z on the unit circle, T = 0.1, at x = 1: -0.1 (101 px).
    store(DisplayListBuilder().marker(0).element(26, {0.1, 0, 1, 1, 1, 0}, 2, 6));
    ASSERT_TRUE(hit(15, 99));
    EXPECT_EQ(ev.valid, kPointerBits | FE_X0 | FE_Y0 | FE_ID | FE_NB);
    EXPECT_NEAR(ev.y0, -0.1, 1e-15);
}

TEST_F(HitTest, NegativeIdsUnscaledSubplotsAndTheSecondYAxis) {
    EXPECT_EQ(hit_id(DisplayListBuilder().marker(0).element(1, curve({5}, {5}), -1)), -1);
    EXPECT_EQ(ev.valid, kPointerBits);

    // Without a scale the pointer has no data position, but points are still hit.
    subplot()->scaled = 0;
    EXPECT_EQ(hit_id(DisplayListBuilder().marker(0).element(1, curve({5}, {5}), 2)), 2);
    EXPECT_EQ(ev.valid, FE_X0 | FE_Y0 | FE_ID | FE_NB | FE_IX);
    subplot()->scaled = 1;

    // The second y axis maps y2' = 100 - 20 y2: the point (5, 2.5) is at the pointer only
    // there, and the selection is cleared on return.
    subplot()->map[kMapY2Offset] = 100;
    subplot()->map[kMapY2Factor] = -20;
    const std::vector<double> on_second = curve({5}, {2.5});
    EXPECT_EQ(hit_id(DisplayListBuilder().marker(0).element(1, on_second, 3)), -1);
    EXPECT_EQ(hit_id(DisplayListBuilder().marker(0).second_y(true).element(1, on_second, 3)), 3);
    EXPECT_EQ(ev.second_y, 1);
    EXPECT_EQ(subplot()->transform_on_second_y, 0);
    EXPECT_EQ(hit_id(DisplayListBuilder()
                         .marker(0)
                         .second_y(true)
                         .second_y(false)
                         .element(1, curve({5}, {5}), 4)),
              4);
    EXPECT_EQ(ev.second_y, 0);
}

TEST_F(HitTest, LegendBox) {
    // The frame (50, 450, 20, 320); the framed legend of two lines is centred at (422.5, 44).
    Subplot* s = subplot();
    const double inner[4] = {50, 450, 20, 320};
    const double outer[4] = {0, 500, 0, 340};
    std::memcpy(s->inner, inner, sizeof inner);
    std::memcpy(s->outer, outer, sizeof outer);
    s->plot_options = kPlotOptionsReset;
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    // A point under the legend, found before it.
    b.marker(0).element(1, curve({41.5}, {5.6}), 1).legend({style, style}, "sin\ncos");
    store(b);
    for (bool shift : {false, true}) {
        ASSERT_TRUE(hit(420, 40, shift));
        EXPECT_EQ(ev.valid, FE_LEGEND);
        EXPECT_EQ(ev.dx, 2.5);
        EXPECT_EQ(ev.dy, 4);
        EXPECT_EQ(s->transform_on_second_y, 0);
    }
    s->plot_options &= ~kPlotLegend;
    ASSERT_TRUE(hit(420, 40));
    EXPECT_EQ(ev.valid, kPointBits);
    EXPECT_EQ(ev.id, 1);
}

TEST_F(HitTest, FailuresAndTheShiftBit) {
    ev.valid = kPointBits;
    EXPECT_FALSE(hit());  // no stored list
    EXPECT_EQ(ev.valid, 0);
    EXPECT_EQ(ev.id, -1);
    EXPECT_EQ(ev.px, 55);

    store(DisplayListBuilder().marker(0).element(1, curve({5}, {5}), 1));
    EXPECT_FALSE(display_hit_test(ctx(), 0, 3, &record()->subplots[3], 55, 50, 20, true, false,
                                  &ev, &driver, &recording));  // no run for subplot 3
    EXPECT_EQ(ev.subplot, 3);
    EXPECT_EQ(ev.valid & FE_SHIFT, 0);

    for (bool shift : {true, false}) {
        ASSERT_TRUE(hit(55, 50, shift));
        EXPECT_EQ(ev.valid, kPointBits | (shift ? FE_SHIFT : 0));
    }

    // Malformed elements are passed over: a count beyond the element, a NaN id.
    store_words({76, -1, -1, 1, 0,                                         //
                 1, 1, 1, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1e9, 5, 5,             //
                 1, std::nan(""), 1, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 5});
    ASSERT_TRUE(hit());
    EXPECT_EQ(ev.valid, kPointerBits);
}

TEST_F(HitTest, ElementsLargerThanTheScratchAreSkipped) {
    DisplayListBuilder b;
    b.marker(0).element(1, curve({1, 5, 9}, {1, 5, 9}), 2);
    for (int32_t capacity : {5, 6}) {
        std::vector<double> scratch(size_t(capacity), 0.0);
        FigureEvent e{};
        EXPECT_TRUE(hit_test_run(b.words().data(), b.position(), 0, scratch.data(), capacity,
                                 subplot(), 55, 50, 20, false, &e, &driver, &recording));
        EXPECT_EQ((e.valid & FE_ID) != 0, capacity == 6) << capacity;
    }
}

TEST_F(HitTest, ThreeDimensionalSubplots) {
    Subplot* s = subplot();
    scale_init_3d(s);
    scale_set_3d(s, true);
    const double range[2] = {0, 10};
    scale_extend_limits_by_data(s, range, range, range, 2);
    scale_fit_limits(s, false, 0);
    scale_compute(s);
    const double x = 5, y = 5, z = 2;
    double px = 0, py = 0;
    scale_project_points_3d(s, &x, &y, &z, 1, &px, &py, nullptr);
    // A 3-D curve is projected with its z; a planar line through the pointer is passed over.
    store(DisplayListBuilder()
              .marker(0)
              .element(5, line(1, 0, 5), 1)
              .element(15, curve({x}, {y}, {z}), 2));
    ASSERT_TRUE(hit(px + 3, py));
    EXPECT_EQ(ev.id, 2);
    EXPECT_EQ(ev.z0, 2);
    EXPECT_NE(ev.valid & FE_Z0, 0);
    store(DisplayListBuilder().marker(0).element(5, line(1, 0, 5), 1));
    ASSERT_TRUE(hit(px, py));
    EXPECT_EQ(ev.valid & FE_ID, 0);
}

TEST_F(HitTest, ListMovedByCompaction) {
    // The answer of an unfragmented store.
    DisplayListBuilder b;
    b.marker(0).element(1, curve({1, 5.5, 9}, {1, 5.25, 9}), 5, 2);
    store(b);
    ASSERT_TRUE(hit());
    const FigureEvent expected = ev;

    // Fill the store with blocks around the list, then free every other one so that the free
    // run of the hit test's scratch comes from a compaction that moves the list down.
    display_store_free(mv_display_store(ctx()), 0);
    DisplayStore* st = mv_display_store(ctx());
    const int32_t end = testing::fill_store_around_list(st, [&] { store(b); });
    ASSERT_GT(end, 0);
    testing::free_every_other_filler(st, end);
    double* before = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(display_store_find(st, 0, &before, &length));

    ev = FigureEvent{};
    ASSERT_TRUE(hit());
    double* after = nullptr;
    ASSERT_TRUE(display_store_find(st, 0, &after, &length));
    EXPECT_LT(after, before) << "the list was not moved";
    EXPECT_EQ(ev.valid, expected.valid);
    EXPECT_EQ(ev.id, expected.id);
    EXPECT_EQ(ev.nb, expected.nb);
    EXPECT_EQ(ev.ix, 2);
    EXPECT_EQ(ev.x0, expected.x0);
    EXPECT_EQ(ev.y0, expected.y0);
}

TEST_F(HitTest, DragUpdateClampsIntoTheFrameOnTheEventsAxis) {
    store(DisplayListBuilder().marker(0).element(1, curve({5}, {5}), 1));
    subplot()->map[kMapY2Offset] = 100;
    subplot()->map[kMapY2Factor] = -20;
    struct Case {
        double px, py;
        bool shift;
        uint8_t second_y;
        bool clamped;
        double cur_px, cur_py, x1, y1;
    };
    const Case cases[] = {
        {25, 60, false, 0, false, 25, 60, 2, 4},
        {150, -10, true, 0, true, 100, 0, 9.5, 10},
        {25, 60, false, 1, false, 25, 60, 2, 2},
    };
    for (const Case& c : cases) {
        ev.valid = FE_ID | (c.shift ? 0 : FE_SHIFT);
        ev.second_y = c.second_y;
        bool clamped = !c.clamped;
        drag_hit_update(ctx(), 0, 0, subplot(), c.px, c.py, c.shift, &ev, &clamped, &driver,
                        &recording);
        EXPECT_EQ(clamped, c.clamped) << c.px;
        EXPECT_EQ(ev.valid, FE_ID | FE_X1 | FE_Y1 | (c.shift ? FE_SHIFT : 0)) << c.px;
        EXPECT_EQ(ev.cur_px, c.cur_px) << c.px;
        EXPECT_EQ(ev.cur_py, c.cur_py) << c.px;
        EXPECT_DOUBLE_EQ(ev.x1, c.x1) << c.px;
        EXPECT_DOUBLE_EQ(ev.y1, c.y1) << c.px;
        EXPECT_EQ(subplot()->transform_on_second_y, 0);
    }

    // Without a list only the shift bit changes.
    display_store_free(mv_display_store(ctx()), 0);
    ev.valid = FE_ID;
    bool clamped = true;
    drag_hit_update(ctx(), 0, 0, subplot(), 150, 60, true, &ev, &clamped, &driver, &recording);
    EXPECT_EQ(ev.valid, FE_ID | FE_SHIFT);
    EXPECT_FALSE(clamped);

    figure_event_set_delta(1.5, -2, &ev);
    EXPECT_EQ(ev.valid, FE_ID | FE_SHIFT | FE_DELTA);
    EXPECT_EQ(ev.dx, 1.5);
    EXPECT_EQ(ev.dy, -2);
}

}  // namespace
}  // namespace mervato
