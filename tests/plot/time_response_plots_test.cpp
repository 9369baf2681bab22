// hstep, initial and dinitial called by VRK code: how they read their models, styles, ids and
// options, the model element of the initial responses, the curves they draw with the real curve
// routines, their results and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "support/colours.h"
#include "support/plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato {
namespace {

using testing::element;
using testing::subplot_marker;
using Vec = std::vector<double>;

using testing::kRed;

class TimeResponsePlots : public testing::TextRunTest, protected testing::GuardedList {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        testing::frame_subplot(&subplot);
        rows_.push_back(Row{this, hstep_builder, 0});
        table.add_row(extension_row("hstep", as_handler(&run), 0, 'A', 0, 0, &rows_.back()));
        rows_.push_back(Row{this, initial_builder, 0});
        table.add_row(extension_row("initial", as_handler(&run), 0, 'A', 0, 2, &rows_.back()));
        rows_.push_back(Row{this, initial_builder, 1});
        table.add_row(extension_row("dinitial", as_handler(&run), 0, 'A', 0, 2, &rows_.back()));
        table.add("keep", [this](EngineContext* c, int nargin, int) {
            int32_t m = 0, n = 0;
            double* re = nullptr;
            kept.clear();
            if (nargin == 1 && get_matrix(c, 0, &m, &n, &re, nullptr) == 0)
                kept.assign(re, re + static_cast<ptrdiff_t>(m) * n);
            drop_below(c, 0, nargin);
            return 0;
        });
        install(table);
        open(20000);
    }

    // The builder's status for the text: 0 when the text ran and the builder succeeded.
    int call(const std::string& text) {
        status = -1;
        const int e = run_text(text);
        return e == 0 ? status : e;
    }
    // The curve routines keep their scratch at the end of the list's room: only the doubles
    // around the room must hold their guards.
    bool outer_guards_kept() const { return store.front() == kGuard && store.back() == kGuard; }
    Vec elements() const {
        const Vec l = list();
        return l.size() >= 5 ? Vec(l.begin() + 5, l.end()) : l;
    }
    // The curve element at index e of the elements: header, style, then n, x[n], y[n].
    struct Curve {
        Vec head, style, x, y;
    };
    Curve curve_at(size_t e) const {
        const Vec l = elements();
        Curve c;
        c.head.assign(l.begin() + long(e), l.begin() + long(e) + 4);
        c.style.assign(l.begin() + long(e) + 4, l.begin() + long(e) + 12);
        const auto n = static_cast<size_t>(l.at(e + 12));
        c.x.assign(l.begin() + long(e) + 13, l.begin() + long(e + 13 + n));
        c.y.assign(l.begin() + long(e + 13 + n), l.begin() + long(e + 13 + 2 * n));
        return c;
    }

    struct Row {
        TimeResponsePlots* self;
        PlotBuilder builder;
        int32_t variant;
    };
    static int run(EngineContext* c, int nargin, int nargout, void* user) {
        const Row& row = *static_cast<Row*>(user);
        TimeResponsePlots* self = row.self;
        PlotCall call{c,
                      nargin,
                      nargout,
                      &self->subplot,
                      row.variant,
                      self->store.data() + 1,
                      self->capacity_,
                      &self->length,
                      &self->base};
        self->status = row.builder(call);
        return self->status;
    }

    testing::ProbeTable table;
    std::deque<Row> rows_;
    PlotStyle base;
    Subplot subplot;
    Vec kept;
    int status = -1;
};

void expect_values(const Vec& got, const std::function<double(double)>& f, const Vec& t,
                   size_t from, const char* what) {
    ASSERT_EQ(got.size(), t.size()) << what;
    for (size_t k = from; k < got.size(); ++k)
        EXPECT_NEAR(got[k], f(t[k]), 1e-10 * (1 + std::fabs(f(t[k])))) << what << " at " << k;
}

TEST_F(TimeResponsePlots, HstepCurvesIdsAndRows) {
    ASSERT_EQ(call("hstep(1, 1, 0.1, 1, [1 1], 'r', 7);"), 0) << message();
    EXPECT_TRUE(outer_guards_kept());
    Curve c = curve_at(0);
    EXPECT_EQ(c.head[0], 1);
    EXPECT_EQ(c.head[1], 7);
    EXPECT_EQ(c.head[2], 1);
    EXPECT_EQ(c.style, testing::style_doubles(testing::coloured(kRed)));
    EXPECT_EQ(list().size(), 5 + 4 + size_t(c.head[3]));
    EXPECT_EQ(list()[0], double(kElementSubplotMarker));
    expect_values(c.y, [](double t) { return 1 - std::exp(-t); }, c.x, 2, "1 - e^-t");

    // Two continuous rows against one discrete row: ids 7 and 8, curves 1 and 2, the discrete
    // pair reused.
    open(20000);
    ASSERT_EQ(call("hstep(1, 1, 0.1, [1; 2], [1 1; 1 2], 'r', 7);"), 0) << message();
    c = curve_at(0);
    const Curve d = curve_at(4 + size_t(c.head[3]));
    EXPECT_EQ((Vec{c.head[1], c.head[2], d.head[1], d.head[2]}), (Vec{7, 1, 8, 2}));
    expect_values(d.y, [](double t) { return 1 - std::exp(-2 * t); }, d.x, 2, "1 - e^-2t");

    // A leading zero is skipped, and a held gain 2/2 is the gain 1.
    open(20000);
    ASSERT_EQ(call("hstep([0 2], 2, 0.1, [0 1], [1 1]);"), 0) << message();
    const Curve z = curve_at(0);
    EXPECT_EQ(z.head[1], -1);
    expect_values(z.y, [](double t) { return 1 - std::exp(-t); }, z.x, 2, "gain 2/2");
}

TEST_F(TimeResponsePlots, HstepRefusals) {
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"hstep([1; 1], [1; 1], 0.1, [1; 1; 1], [1 1; 1 2; 1 3])", 20},  // 2 and 3 rows
        {"hstep([1; 1], 1, 0.1, 1, [1 1])", 20},                         // numd and dend differ
        {"hstep(1, 1, 0.1, [1; 1], [1 1])", 20},                         // numc and denc differ
        {"hstep(1, 1, [0.1 0.2], 1, [1 1])", 107},
        {"hstep(1, 1, 0, 1, [1 1])", 103},
        {"hstep(1, 1, -0.1, 1, [1 1])", 103},
        {"hstep(1, 1, Inf, 1, [1 1])", 103},
        {"hstep(1, 1, 0.1, [1 2 3], [1 1])", 20},  // the continuous part not proper
        {"hstep(1, 1, 0.1, 1, [1 1], 'q', 7)", 108},  // a bad style once the id is read
        {"hstep(1, 1, 0.1, 1, [1 1], 'q')", 45},      // else read as the id
        {"hstep(zeros(0, 1), zeros(0, 1), 0.1, 1, [1 1])", 0},
    };
    for (const auto& c : cases) {
        open(20000);
        EXPECT_EQ(call(std::string(c.text) + ";"), c.status) << c.text;
        EXPECT_TRUE(outer_guards_kept()) << c.text;
        // At most the subplot marker that starts the list.
        if (c.status != 0) {
            EXPECT_LE(length, 5) << c.text;
        }
    }
}

TEST_F(TimeResponsePlots, InitialModelElementsAndCurves) {
    ASSERT_EQ(call("initial(-1, 1, 2);"), 0) << message();
    EXPECT_TRUE(outer_guards_kept());
    const Vec model = {43, -1, 1, 5, 1, 1, -1, 1, 2};
    Vec l = elements();
    ASSERT_GE(l.size(), model.size());
    EXPECT_EQ(Vec(l.begin(), l.begin() + 9), model);
    Curve c = curve_at(9);
    EXPECT_EQ(c.head[2], 1);
    ASSERT_EQ(c.x.size(), 203u);
    EXPECT_EQ((Vec{c.x[0], c.x[1], c.y[0], c.y[1]}), (Vec{0, 0, 0, 0}));
    expect_values(c.y, [](double t) { return 2 * std::exp(-t); }, c.x, 2, "2 e^-t");

    open(20000);
    ASSERT_EQ(call("dinitial(0.5, 1, 0.1, 2);"), 0) << message();
    l = elements();
    EXPECT_EQ(Vec(l.begin(), l.begin() + 10), (Vec{44, -1, 1, 6, 0.1, 1, 1, 0.5, 1, 2}));
    c = curve_at(10);
    ASSERT_EQ(c.x.size(), 17u);
    EXPECT_EQ((Vec{c.x[0], c.y[0]}), (Vec{0, 0}));
    for (int k = 0; k <= 15; ++k) {
        EXPECT_NEAR(c.x[1 + k], 0.1 * k, 1e-15) << k;
        EXPECT_DOUBLE_EQ(c.y[1 + k], 2 * std::pow(0.5, k)) << k;
    }

    // The short form with two states; the long form with two outputs, one curve each.
    open(20000);
    ASSERT_EQ(call("initial([-1 0; 0 -2], [1 1], [1; 1]);"), 0) << message();
    c = curve_at(4 + 2 + 4 + 2 + 2);
    expect_values(c.y, [](double t) { return std::exp(-t) + std::exp(-2 * t); }, c.x, 2,
                  "e^-t + e^-2t");
    open(20000);
    ASSERT_EQ(call("initial([-1 0; 0 -2], [1; 1], [1 1; 1 -1], [0; 0], [1; 1], 'r', 7);"), 0)
        << message();
    const size_t first = 4 + 2 + 4 + 4 + 2;
    c = curve_at(first);
    const Curve d = curve_at(first + 4 + size_t(c.head[3]));
    EXPECT_EQ((Vec{c.head[1], c.head[2], d.head[1], d.head[2]}), (Vec{7, 1, 7, 1}));
    EXPECT_EQ(c.style, testing::style_doubles(testing::coloured(kRed)));
    EXPECT_EQ(d.style, c.style);
    EXPECT_EQ(elements().at(1), 7);  // the model element's id
    expect_values(d.y, [](double t) { return std::exp(-t) - std::exp(-2 * t); }, d.x, 2,
                  "e^-t - e^-2t");

    // Style and id after the short form, the options after them.
    open(20000);
    ASSERT_EQ(call("initial(-1, 1, 2, 'r', 7, Offset=1);"), 0) << message();
    c = curve_at(9);
    EXPECT_EQ(c.head[1], 7);
    EXPECT_EQ(c.style, testing::style_doubles(testing::coloured(kRed)));
    EXPECT_EQ(c.y[0], 1);
    EXPECT_NEAR(c.y.back(), 1 + 2 * std::exp(-c.x.back()), 1e-10);
}

TEST_F(TimeResponsePlots, InitialResultsAndRefusals) {
    ASSERT_EQ(call("[y, t] = initial(-1, 1, 2); keep(y);"), 0) << message();
    EXPECT_EQ(length, 0);  // values only: nothing drawn
    ASSERT_EQ(kept.size(), 203u);
    EXPECT_NEAR(kept[2], 2, 1e-12);
    ASSERT_EQ(call("[y, t] = dinitial(0.5, 1, 0.1, 2); keep(t);"), 0) << message();
    ASSERT_EQ(kept.size(), 17u);
    EXPECT_NEAR(kept.back(), 1.5, 1e-12);

    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"initial([-1 0; 0 -2], [1 1], [1 2])", 23},
        {"initial([-1 0; 0 -2], [1 1 1], [1; 2])", 20},
        {"initial([-1 0; 0 -2], [1 1], [1; 2; 3])", 20},
        {"initial([-1 0; 0 -2], [1; 1; 1], [1 1], 0, [1; 2])", 20},  // B has three rows
        {"dinitial(0.5, 1, 0.1, 2, Foo=1)", 108},
        {"dinitial(0.5, 1, 0, 2)", 103},
        {"initial(-1, 1, 2, 'r', 7, 8)", 107},
        {"initial(-1, 1, 2, 'q')", 108},
    };
    for (const auto& c : cases) {
        open(20000);
        EXPECT_EQ(call(std::string(c.text) + ";"), c.status) << c.text;
        EXPECT_TRUE(outer_guards_kept()) << c.text;
    }
}

}  // namespace
}  // namespace mervato
