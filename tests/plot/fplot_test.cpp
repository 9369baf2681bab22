// fplot called by VRK code on a list between guard values and a 2-D subplot on the frame
// (0, 500, 0, 500): the interval it samples, the steps it takes as the curve bends, the
// arguments the function receives, its errors, a list too small for the samples, and a
// function that draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/services.h"
#include "plot/plot_internal.h"
#include "support/plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::style_doubles;
using testing::subplot_marker;

// The curve element that fplot writes: its header, style and samples.
struct Curve {
    std::vector<double> head;  // kind, id, curve number, count
    std::vector<double> style;
    std::vector<double> x, y;
};

class Fplot : public testing::TextRunTest {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        testing::frame_subplot(&subplot);
        table.add_row(extension_row("fplot", as_handler(&Fplot::fplot), 1, 'A', 0, 0, this));
        table.add_row(extension_row("plot", as_handler(&Fplot::plot), 1, 'A', 0, 0, this));
        table.add("note", [this](EngineContext* c, int nargin, int) {
            std::vector<double> args;
            for (int depth = nargin - 1; depth >= 0; --depth) {
                double v = 0;
                args.push_back(get_real_scalar(c, depth, &v) == 0 ? v : NAN);
            }
            notes.push_back(args);
            drop_below(c, 0, nargin);
            return 0;
        });
        install(table);
        define_text("f", "function y = f(x, varargin)\nnote(x, varargin{:});\ny = x * x;\n");
        define_text("drawing", "function y = drawing(x)\nplot([1 2]);\ny = x;\n");
        define_text("pair", "function y = pair(x)\ny = [x x];\n");
        define_text("letter", "function y = letter(x)\ny = 'a';\n");
        define_text("broken",
                    "function y = broken(x)\nif x > 0.5\nerror('broken');\nend\ny = x;\n");
        // A list that already holds its subplot's marker, as in a draw handler.
        list.open(4000, subplot_marker(0));
    }

    static int fplot(EngineContext* c, int nargin, int nargout, void* user) {
        auto* self = static_cast<Fplot*>(user);
        PlotCall call{c,
                      nargin,
                      nargout,
                      &self->subplot,
                      0,
                      self->list.list_base(),
                      self->list.capacity_,
                      &self->list.length,
                      &self->base};
        return build_fplot(call);
    }
    static int plot(EngineContext* c, int nargin, int, void* user) {
        auto* self = static_cast<Fplot*>(user);
        return build_plot(c, nargin, &self->subplot, 0, self->list.list_base(),
                          self->list.capacity_, &self->list.length, &self->base);
    }

    int call(const std::string& text) {
        notes.clear();
        const int status = run_text(text + ";");
        if (status != 0) unwind_frames(ctx, 0);
        return status;
    }
    // The one curve after the marker; fails the test when the list holds anything else.
    Curve curve() const {
        const std::vector<double> l = list.list();
        Curve c;
        EXPECT_GE(l.size(), 18u);
        if (l.size() < 18) return c;
        const auto n = static_cast<size_t>(l[17]);
        EXPECT_EQ(l.size(), 18 + 2 * n);
        if (l.size() != 18 + 2 * n) return c;
        c.head.assign(l.begin() + 5, l.begin() + 9);
        c.style.assign(l.begin() + 9, l.begin() + 17);
        c.x.assign(l.begin() + 18, l.begin() + 18 + long(n));
        c.y.assign(l.begin() + 18 + long(n), l.end());
        return c;
    }
    static std::vector<double> steps(const Curve& c) {
        std::vector<double> s;
        for (size_t k = 1; k < c.x.size(); ++k)
            s.push_back(c.x[k] - c.x[k - 1]);
        return s;
    }
    // Locks the axes given (NaN leaves an axis as it is) to exactly those limits.
    void fix(double xmin, double xmax, double ymin, double ymax) {
        scale_set_limits(&subplot, xmin, xmax, ymin, ymax);
    }
    // Nothing was written past the capacity: fplot keeps its samples in the free room.
    bool capacity_kept() const {
        return list.store.front() == list.kGuard && list.store.back() == list.kGuard;
    }

    testing::ProbeTable table;
    PlotStyle base;
    Subplot subplot;
    testing::GuardedList list;
    std::vector<std::vector<double>> notes;  // the arguments of each call of note
};

TEST_F(Fplot, SamplesTheAutomaticIntervalUpToItsEnd) {
    ASSERT_EQ(call("fplot('sin')"), 0);
    const Curve c = curve();
    ASSERT_GE(c.x.size(), 101u);
    const double n = double(c.x.size());
    EXPECT_EQ(c.head, (std::vector<double>{1, -1, 1, 9 + 2 * n}));
    EXPECT_EQ(c.style, style_doubles(base));
    EXPECT_EQ(c.x.front(), -5);
    EXPECT_EQ(c.x.back(), 5);
    const std::vector<double> s = steps(c);
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_GT(s[k], 0) << k;
        EXPECT_LE(s[k], 0.1 + 1e-12) << k;
        if (k + 1 < s.size()) {
            EXPECT_GE(s[k], 0.01 - 1e-12) << k;
        }
    }
    for (size_t k = 0; k < c.x.size(); ++k)
        EXPECT_EQ(c.y[k], std::sin(c.x[k])) << k;
    EXPECT_TRUE(capacity_kept());
    EXPECT_LE(subplot.minimum[kAxisX], -5);
    EXPECT_GE(subplot.maximum[kAxisX], 5);
}

// A fixed x axis bounds the interval; limits outside it, or given upside down, draw nothing.
TEST_F(Fplot, IntervalOfAFixedAxisAndTheLimits) {
    const struct {
        double fixed_min, fixed_max;
        const char* text;
        double first, last;  // NaN: nothing drawn
    } cases[] = {
        {2, 4, "fplot('sin', [0, 10])", 2, 4},        {2, 4, "fplot('sin')", 2, 4},
        {20, 30, "fplot('sin', [0, 10])", NAN, NAN},  {NAN, NAN, "fplot('sin', [1, 1])", 1, 1},
        {NAN, NAN, "fplot('sin', [5, 1])", NAN, NAN}, {NAN, NAN, "fplot('sin', [])", -5, 5},
        {NAN, NAN, "fplot('sin', [0 3])", 0, 3},
    };
    for (const auto& k : cases) {
        testing::frame_subplot(&subplot);
        fix(k.fixed_min, k.fixed_max, NAN, NAN);
        list.open(4000, subplot_marker(0));
        ASSERT_EQ(call(k.text), 0) << k.text;
        if (std::isnan(k.first)) {
            EXPECT_EQ(list.list(), subplot_marker(0)) << k.text;
            continue;
        }
        const Curve c = curve();
        ASSERT_FALSE(c.x.empty()) << k.text;
        EXPECT_DOUBLE_EQ(c.x.front(), k.first) << k.text;
        EXPECT_DOUBLE_EQ(c.x.back(), k.last) << k.text;
        if (k.first == k.last) {
            EXPECT_EQ(c.x.size(), 1u) << k.text;
            EXPECT_EQ(c.y, (std::vector<double>{std::sin(1.0)})) << k.text;
        }
    }
}

// With y fixed to 0..1 in the 500-pixel frame: a straight line keeps the largest step, a kink
// drives the step down to the smallest one and it grows back by doubling.
TEST_F(Fplot, StepsFollowTheBend) {
    fix(NAN, NAN, 0, 1);
    scale_compute(&subplot);  // the maps the renderer sets before the next draw
    ASSERT_EQ(call("fplot(inline('2*x+1'), [0, 10])"), 0);
    Curve c = curve();
    ASSERT_EQ(c.x.size(), 101u);
    for (double s : steps(c))
        EXPECT_NEAR(s, 0.1, 1e-9);

    list.open(4000, subplot_marker(0));
    ASSERT_EQ(call("fplot(@abs, [-1, 1])"), 0);
    c = curve();
    const std::vector<double> s = steps(c);
    ASSERT_FALSE(s.empty());
    size_t smallest = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_GE(s[k], 0.002 - 1e-12) << k;
        EXPECT_LE(s[k], 0.02 + 1e-12) << k;
        if (s[k] < s[smallest]) smallest = k;
    }
    EXPECT_NEAR(s[smallest], 0.002, 1e-12);
    EXPECT_LT(std::fabs(c.x[smallest]), 0.01);
    // After the kink the step doubles back up to the largest.
    std::vector<double> after;
    for (size_t k = smallest + 1; k < s.size() && after.size() < 4; ++k)
        if (std::fabs(s[k] - s[k - 1]) > 1e-12) after.push_back(s[k]);
    ASSERT_GE(after.size(), 4u);
    EXPECT_NEAR(after[0], 0.004, 1e-12);
    EXPECT_NEAR(after[1], 0.008, 1e-12);
    EXPECT_NEAR(after[2], 0.016, 1e-12);
    EXPECT_NEAR(after[3], 0.02, 1e-12);
}

TEST_F(Fplot, ArgumentsOfTheFunctionStyleAndId) {
    ASSERT_EQ(call("fplot('f', [0, 1], 'r', 3, 7)"), 0);
    Curve c = curve();
    ASSERT_FALSE(c.x.empty());
    ASSERT_GE(notes.size(), c.x.size());  // rejected samples are calls too
    for (const auto& n : notes) {
        ASSERT_EQ(n.size(), 2u);
        EXPECT_EQ(n.back(), 7);
    }
    EXPECT_EQ(c.head[1], 3);
    PlotStyle red;
    init_plot_style(&red);
    red.flags = 0;
    red.line_colour = 0xFF0000FFu;
    EXPECT_EQ(c.style, style_doubles(red));
    for (size_t k = 0; k < c.x.size(); ++k)
        EXPECT_EQ(c.y[k], c.x[k] * c.x[k]);

    list.open(4000, subplot_marker(0));
    ASSERT_EQ(call("fplot('f', [0, 1], 'r', id=3)"), 0);
    c = curve();
    EXPECT_EQ(c.head[1], 3);
    ASSERT_FALSE(notes.empty());
    for (const auto& n : notes)
        EXPECT_EQ(n.size(), 1u);

    // A named argument keeps the extra arguments from the function.
    list.open(4000, subplot_marker(0));
    ASSERT_EQ(call("fplot('f', [0, 1], 'r', 3, 7, id=4)"), 0);
    ASSERT_FALSE(notes.empty());
    for (const auto& n : notes)
        EXPECT_EQ(n.size(), 1u);

    for (const char* text : {"fplot(@sin, [0 1])", "fplot(inline('sin(x)'), [0 1])"}) {
        list.open(4000, subplot_marker(0));
        ASSERT_EQ(call(text), 0) << text;
        c = curve();
        for (size_t k = 0; k < c.x.size(); ++k)
            EXPECT_EQ(c.y[k], std::sin(c.x[k])) << text;
    }
}

// Errors leave the list as it was, marker and guards included.
TEST_F(Fplot, Errors) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"fplot(5)", 46},
        {"fplot({'sin'})", 46},
        {"fplot('sin', [0 1 2])", 21},
        {"fplot('sin', [0 Inf])", 103},
        {"fplot('sin', [NaN 1])", 103},
        {"fplot('sin', 'ab')", 45},
        {"fplot('pair', [0 1])", 104},
        {"fplot('letter', [0 1])", 45},
        {"fplot('nofunction', [0 1])", 121},
        {"fplot('sin', [0 1], 'r', [1 2])", 104},
        {"fplot('sin', [0 1], 'q')", 108},
    };
    for (const auto& k : cases) {
        list.open(4000, subplot_marker(0));
        EXPECT_EQ(call(k.text), k.status) << k.text;
        EXPECT_EQ(list.list(), subplot_marker(0)) << k.text;
        EXPECT_TRUE(capacity_kept()) << k.text;
    }
    // An error of the function is fplot's.
    const int raised = call("broken(1)");
    ASSERT_NE(raised, 0);
    list.open(4000, subplot_marker(0));
    EXPECT_EQ(call("fplot('broken', [0 1])"), raised);
    EXPECT_EQ(list.list(), subplot_marker(0));
}

// Too few slots for the samples: 10001 with nothing written past the capacity; with room the
// same call writes the curve it would write in a large list.
TEST_F(Fplot, SamplesNeedRoom) {
    ASSERT_EQ(call("fplot('sin')"), 0);
    const std::vector<double> large = list.list();
    const auto fitting = static_cast<int32_t>(large.size()) + 1;

    for (int32_t capacity : {26, 27, 120, fitting - 1}) {
        testing::frame_subplot(&subplot);
        list.open(capacity, subplot_marker(0));
        EXPECT_EQ(call("fplot('sin')"), 10001) << capacity;
        EXPECT_EQ(list.list(), subplot_marker(0)) << capacity;
        EXPECT_TRUE(capacity_kept()) << capacity;
    }
    testing::frame_subplot(&subplot);
    list.open(fitting, subplot_marker(0));
    ASSERT_EQ(call("fplot('sin')"), 0);
    EXPECT_EQ(list.list(), large);
    EXPECT_TRUE(list.guards_kept());
}

// A function that draws moves the list's end over the samples: fplot fails instead of storing
// a curve over them.
TEST_F(Fplot, AFunctionThatDrawsEndsFplot) {
    EXPECT_EQ(call("fplot('drawing', [0 1])"), err::badContext);
    const std::vector<double> l = list.list();
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[5], 1);  // the function's own curve, and nothing of fplot's
    EXPECT_EQ(l.size(), 5u + 17u);
    EXPECT_TRUE(capacity_kept());
}

}  // namespace
}  // namespace mervato
