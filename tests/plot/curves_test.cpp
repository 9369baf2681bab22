// The curve builders called by VRK code: plot, plot3 and polar write their elements into a list
// between guard values, with a 2-D subplot on the frame (0, 500, 0, 500).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "support/colours.h"
#include "support/plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::coloured;
using testing::element;
using testing::join;
using testing::subplot_marker;

using testing::kBlue;
using testing::kRed;

// Runs VRK text whose plot, plot3 and polar calls land in static handlers, then compares the
// written list, the subplot and the returned status with expected values. The handlers share run,
// which gets the fixture back from the user pointer, picks the builder by number and stores its
// status in the fixture; call hands that status to the test. Reopening the list gives the next
// call known contents, but the subplot keeps its scale and flags until a test resets them, so
// checks on it must allow for earlier calls.
class Curves : public testing::TextRunTest, public testing::GuardedList {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        testing::frame_subplot(&subplot);
        table.add_row(extension_row("plot", as_handler(&Curves::plot), 0, 'A', 0, 0, this));
        table.add_row(extension_row("plot3", as_handler(&Curves::plot3), 0, 'A', 0, 0, this));
        table.add_row(extension_row("polar", as_handler(&Curves::polar), 0, 'A', 0, 0, this));
        install(table);
        open(200);
    }

    // The status of the call; the remaining stack must then be empty.
    int call(const std::string& text) {
        // Stays -1 when the text runs without reaching a builder, so a test that expects 0 cannot
        // pass on the result of an earlier call.
        status = -1;
        const int e = run_text(text);
        return e == 0 ? status : e;
    }

    static int run(EngineContext* c, int nargin, void* user, int which) {
        auto* self = static_cast<Curves*>(user);
        // Counts the arguments too, so before - nargin is the depth to return to: with 5 values
        // and 2 arguments, 3 must remain.
        const int before = self->values();
        double* l = self->list_base();
        self->status = which == 2
                           ? build_polar(c, nargin, &self->subplot, l, self->capacity_,
                                         &self->length, self->with_default ? &self->base : nullptr)
                           : build_plot(c, nargin, &self->subplot, which, l, self->capacity_,
                                        &self->length, self->with_default ? &self->base : nullptr);
        if (self->status == 0) {
            self->left = self->values() - (before - nargin);
            return 0;
        }
        // A failed builder may leave arguments behind. They are dropped here because the handler
        // still returns 0: the text ends normally and the builder's error travels through status
        // instead.
        drop_below(c, 0, self->values() - (before - nargin));
        return 0;
    }
    static int plot(EngineContext* c, int nargin, int, void* user) {
        return run(c, nargin, user, 0);
    }
    static int plot3(EngineContext* c, int nargin, int, void* user) {
        return run(c, nargin, user, 1);
    }
    static int polar(EngineContext* c, int nargin, int, void* user) {
        return run(c, nargin, user, 2);
    }

    testing::ProbeTable table;
    PlotStyle base;
    // When false, run passes a null default style to the builders.
    bool with_default = true;
    Subplot subplot;
    int status = -1;
    int left = 0;  // values the builder left of its arguments on success
};

// A single argument is taken as y over x = 1, 2, 3. The payload is the point count, then the x
// values, then the y values; id -1 stands for no id given.
TEST_F(Curves, FirstCurveStartsTheList) {
    ASSERT_EQ(call("plot([3 1 2])"), 0);
    EXPECT_EQ(list(), join({subplot_marker(0), element(1, -1, 1, base, {3, 1, 2, 3, 3, 1, 2})}));
    EXPECT_TRUE(guards_kept());
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(scale_is_3d(&subplot));

    open(200);
    ASSERT_EQ(call("plot3([1 2], [3 4], [5 6])"), 0);
    // Kind 15 carries a third run of values, z after y, and the call has turned the 2-D subplot
    // into a 3-D one.
    EXPECT_EQ(list(), join({subplot_marker(0), element(15, -1, 1, base, {2, 1, 2, 3, 4, 5, 6})}));
    EXPECT_TRUE(scale_is_3d(&subplot));
    EXPECT_TRUE(testing::walks_exactly(list()));
}

// The data and style of every curve, read from the written list.
struct Curve {
    double id, number;
    uint32_t colour;
    std::vector<double> x, y;
};

// Expects a list that opens with the five-double subplot marker and goes on with x-y curves. A
// list of the marker alone gives no curves; z values of a plot3 element would be passed over.
std::vector<Curve> curves_of(const std::vector<double>& l) {
    std::vector<Curve> out;
    // The double at e + 3 counts what follows the four header doubles. For three points it is 8
    // style doubles + 1 count + 6 coordinates = 15, so the next element starts at 5 + 4 + 15 = 24.
    for (size_t e = 5; e < l.size(); e += 4 + static_cast<size_t>(l[e + 3])) {
        const auto m = static_cast<size_t>(l[e + 12]);
        PlotStyle st;
        display_element_load_style(l.data(), static_cast<int32_t>(e), false, nullptr, &st);
        out.push_back({l[e + 1], l[e + 2], st.line_colour,
                       std::vector<double>(l.begin() + e + 13, l.begin() + e + 13 + m),
                       std::vector<double>(l.begin() + e + 13 + m, l.begin() + e + 13 + 2 * m)});
    }
    return out;
}

TEST_F(Curves, RowsAreCurves) {
    ASSERT_EQ(call("x = [1 2 3]; plot(x, [4 5 6; 7 8 9])"), 0);
    std::vector<Curve> c = curves_of(list());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(c[0].y, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(c[1].x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(c[1].y, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(c[1].number, 2);

    open(200);
    // A column x has one value per row of y, repeated along that curve: 1 for all of 3 4 5, and 2
    // for all of 6 7 8.
    ASSERT_EQ(call("plot([1; 2], [3 4 5; 6 7 8])"), 0);
    c = curves_of(list());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].x, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(c[1].x, (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(c[1].y, (std::vector<double>{6, 7, 8}));

    open(200);
    // Two styles for three curves: the third curve starts the style list over and is red again.
    ASSERT_EQ(call("x = [1 2 3]; plot(x, [1 2 3; 4 5 6; 7 8 9], 'r,b')"), 0);
    c = curves_of(list());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ((std::vector<uint32_t>{c[0].colour, c[1].colour, c[2].colour}),
              (std::vector<uint32_t>{kRed, kBlue, kRed}));
    EXPECT_TRUE(testing::walks_exactly(list()));
}

// The style 's' holds y until the next x, then steps, so n points become 2n - 1: three points give
// five, with the corners (2, 4) and (3, 5) added.
TEST_F(Curves, Staircases) {
    ASSERT_EQ(call("plot([1 2 3], [4 5 6], 's')"), 0);
    const std::vector<double> l = list();
    ASSERT_GT(l.size(), 8u);
    // Index 8 is the count field of the first element (5 + 3): 8 style doubles + 1 count + 2 * 5
    // coordinates = 19.
    EXPECT_EQ(l[8], 19);
    std::vector<Curve> c = curves_of(l);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].x, (std::vector<double>{1, 2, 2, 3, 3}));
    EXPECT_EQ(c[0].y, (std::vector<double>{4, 4, 5, 5, 6}));
    EXPECT_TRUE(guards_kept());

    open(200);
    // One point has no step to add: 2 * 1 - 1 = 1.
    ASSERT_EQ(call("plot(1, 4, 's')"), 0);
    c = curves_of(list());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].x, (std::vector<double>{1}));
    EXPECT_EQ(c[0].y, (std::vector<double>{4}));
}

// An id may come as a number after the style or as a named argument, with or without a style. The
// id column is not read for rows that expect an error.
TEST_F(Curves, ObjectIdsAndArgumentErrors) {
    const struct {
        const char* text;
        int status;
        double id;
    } cases[] = {
        {"x = [1 2 3]; plot(x, [4 5 6], 'r', 5)", 0, 5},
        {"x = [1 2 3]; plot(x, [4 5 6], id=5)", 0, 5},
        {"x = [1 2 3]; plot(x, [4 5 6])", 0, -1},
        {"x = [1 2 3]; plot(x, [4 5 6], 'r', id=7)", 0, 7},
        {"x = [1 2 3]; plot(x, x, 'r', 5, 6)", 45, 0},
        {"x = [1 2 3]; plot(x, x, 5, 'r')", 45, 0},
        {"x = [1 2 3]; plot3(x, x, 'r')", 45, 0},
        {"x = [1 2 3]; plot(x, x, 'r', LineWidth=2)", 45, 0},
        {"plot([1 2; 3 4], [1 2; 3 4; 5 6])", 20, 0},
        {"plot([1 2 3], [4 5 6], 'q')", 108, 0},
        {"plot([1 2 3], [4 5 6], 'r', [1 2])", 104, 0},
        {"polar([0 1], [1 2 3])", 20, 0},
        {"polar('ab', [1 2])", 46, 0},
        {"polar([0 1], [1 2], 'r', 7)", 0, 7},
        {"polar([0 1], [1 2], id=8)", 0, 8},
    };
    for (const auto& c : cases) {
        open(200);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        if (c.status != 0) {
            // Even the subplot marker must be absent after an error, although the list was opened
            // empty.
            EXPECT_EQ(length, 0) << c.text;
            continue;
        }
        const std::vector<Curve> curves = curves_of(list());
        ASSERT_EQ(curves.size(), 1u) << c.text;
        EXPECT_EQ(curves[0].id, c.id) << c.text;
    }
}

// Empty matrices are 0 x 0: an empty x, y or z writes no curve.
TEST_F(Curves, EmptyData) {
    for (const char* text : {"plot([], [])", "plot([1 2 3], zeros(1, 0))", "plot([], [1 2 3])",
                             "plot3([1 2], [3 4], [])"}) {
        open(200);
        ASSERT_EQ(call(text), 0) << text;
        EXPECT_EQ(list(), subplot_marker(0)) << text;
        EXPECT_EQ(left, 0) << text;
    }
    // Four doubles are already in the list, so the empty call must leave the length at 4 instead
    // of adding a marker.
    open(200, {1, -1, 1, 0});
    ASSERT_EQ(call("plot([], [])"), 0);
    EXPECT_EQ(length, 4) << "a list that holds something gets no marker";
}

// The data starts at 1 on every axis, so a minimum of 0 can come only from the style: 't' pulls y
// down in plot, 's' pulls z down in plot3, and the other axis checked stays at 1.
TEST_F(Curves, LimitsReachTheOrigin) {
    ASSERT_EQ(call("plot([1 2 3], [1 2 3], 't')"), 0);
    EXPECT_EQ(subplot.minimum[kAxisY], 0);
    EXPECT_EQ(subplot.minimum[kAxisX], 1);

    // Resets the scale, as the first call left the y minimum at 0 and the check below expects 1.
    scale_init_2d(&subplot, true);
    open(200);
    ASSERT_EQ(call("x = [1 2 3]; plot3(x, x, [1 2 3], 's')"), 0);
    EXPECT_EQ(subplot.minimum[kAxisZ], 0);
    EXPECT_EQ(subplot.minimum[kAxisY], 1);
    EXPECT_EQ(subplot.maximum[kAxisZ], 3);
}

// Arguments are angles, then radii; points are stored as x = r cos(angle), y = r sin(angle).
TEST_F(Curves, Polar) {
    ASSERT_EQ(call("polar([0 pi/2 pi], [1 1 1])"), 0);
    std::vector<Curve> c = curves_of(list());
    ASSERT_EQ(c.size(), 1u);
    // The rounding residues of cos(pi/2) and sin(pi) are compared exactly, so they must not be
    // snapped to zero.
    EXPECT_EQ(c[0].x, (std::vector<double>{1, 6.123233995736766e-17, -1}));
    EXPECT_EQ(c[0].y, (std::vector<double>{0, 1, 1.2246467991473532e-16}));
    EXPECT_EQ(subplot.scale_options & kScaleEqual, kScaleEqual);
    EXPECT_EQ(subplot.polar, 1);

    // Equal scales even when nothing is drawn (zeros(1, 0) is 0 x 0 like []).
    for (const char* text : {"polar([], [])", "polar(zeros(1, 0), [1 2])"}) {
        // Clears what the earlier polar call set, so the checks see the effect of this call alone:
        // equal scales are requested, but the polar flag stays 0 without a curve.
        scale_init_2d(&subplot, true);
        subplot.polar = 0;
        open(200);
        ASSERT_EQ(call(text), 0) << text;
        EXPECT_EQ(list(), subplot_marker(0)) << text;
        EXPECT_EQ(subplot.scale_options & kScaleEqual, kScaleEqual) << text;
        EXPECT_EQ(subplot.polar, 0) << text;
        EXPECT_TRUE(guards_kept()) << text;
    }

    // Angles and radii by row: one row of angles serves every row of radii.
    open(200);
    ASSERT_EQ(call("polar([0 pi], [1 2; 3 4], 't')"), 0);
    c = curves_of(list());
    ASSERT_EQ(c.size(), 2u);
    // Second row: 3 cos(0) = 3 and 4 cos(pi) = -4, which is also the smallest x of both curves.
    EXPECT_EQ(c[1].x, (std::vector<double>{3, -4}));
    EXPECT_EQ(subplot.minimum[kAxisX], -4);
}

// length + need >= capacity fails with nothing written; plot([3 1 2]) needs 19.
TEST_F(Curves, Room) {
    const std::vector<double> marker = subplot_marker(0);
    const struct {
        int32_t capacity;
        bool marked;
        int status;
        size_t length;
    } cases[] = {
        {24, true, 10001, 5},
        {25, true, 0, 24},
        {24, false, 10001, 0},
        {25, false, 0, 24},
    };
    for (const auto& c : cases) {
        // Without a marker the call needs 5 + 19 = 24 free doubles, with one 5 are already used,
        // so both reach 24 and need a capacity of 25. After a failure the length stays at 5 or 0.
        open(c.capacity, c.marked ? marker : std::vector<double>{});
        EXPECT_EQ(call("plot([3 1 2])"), c.status) << c.capacity << " " << c.marked;
        EXPECT_EQ(static_cast<size_t>(length), c.length) << c.capacity << " " << c.marked;
        EXPECT_TRUE(guards_kept()) << c.capacity << " " << c.marked;
        if (c.status == 0) {
            EXPECT_EQ(list(), join({marker, element(1, -1, 1, base, {3, 1, 2, 3, 3, 1, 2})}));
        }
    }
}

TEST_F(Curves, WithoutDefaultStyleTheInitialStyle) {
    with_default = false;
    // A colour that would show up in the written style if the builder used base despite the null
    // pointer.
    base.line_colour = 0xFF123456u;
    ASSERT_EQ(call("plot([3 1 2])"), 0);
    PlotStyle initial;
    init_plot_style(&initial);
    EXPECT_EQ(list(), join({subplot_marker(0), element(1, -1, 1, initial, {3, 1, 2, 3, 3, 1, 2})}));
}

}  // namespace
}  // namespace mervato
