// The lsim and dlsim builders called by VRK code on a list between guard values and a 2-D
// subplot on the frame (0, 500, 0, 500): how they read models, inputs, times, periods, initial
// states, styles, ids and options, what they draw or return, and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "support/colours.h"
#include "support/response_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::subplot_marker;
using Vec = std::vector<double>;

using testing::kRed;

// The response rows' bench with lsim and dlsim beside them, on the same list and subplot.
class LsimPlot : public testing::ResponseRows {
  protected:
    void SetUp() override {
        ResponseRows::SetUp();
        rows.add_row(extension_row("lsim", as_handler(&LsimPlot::run<0>), 0, 'A', 0, 2, this));
        rows.add_row(extension_row("dlsim", as_handler(&LsimPlot::run<1>), 0, 'A', 0, 2, this));
        install(rows);
        open(20000);
    }

    // The doubles on either side of the list keep their guards (the curve routine may use the
    // list past its length as scratch).
    bool outer_guards_kept() const { return store.front() == kGuard && store.back() == kGuard; }

    template <int Variant>
    static int run(EngineContext* c, int nargin, int nargout, void* user) {
        auto* self = static_cast<LsimPlot*>(user);
        double* l = self->without_list ? nullptr : self->list_base();
        int32_t* len = self->without_list ? nullptr : &self->length;
        Subplot* s = self->without_list ? nullptr : &self->subplot;
        self->status = build_lsim(Variant, c, nargin, nargout, s, l,
                                  self->without_list ? 0 : self->capacity_, len, &self->base);
        return self->status;
    }

    testing::ProbeTable rows;
};

const std::string kTimes = "t = 0:0.1:10; ";

TEST_F(LsimPlot, ArgumentsAreAcceptedOrRefused) {
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {"lsim(1, [1 1], t, t)", 0},
        {"lsim(1, [1 1], t', t)", 0},
        {"lsim(1, [1 1], [1 2 3; 4 5 6], [0 1 2])", 20},
        {"lsim(1, [1 1], t, t, 'r', 7)", 0},
        {"lsim(1, [1 1], t, t, 'r', foo=1)", 108},
        {"lsim(1, [1 1], t, t, 'r', 'g')", 107},
        {"[y, s] = lsim([1; 2], [1 1], t, t)", 21},
        {"lsim([1; 2], [1 1; 1 2; 1 3], t, t)", 20},
        {"lsim([1 2 3], [1 1], t, t)", 20},
        {"lsim([1 2], 1, 1, 0, t, t)", 20},        // A not square
        {"lsim(-1, 1, 1, 0, t, t, [1 2])", 20},    // x0 of two states
        {"lsim(-1, 1, [1 1], 0, t, t)", 20},       // C of two columns
        {"lsim(-1, [1 1], 1, 0, t, t)", 20},       // B of two inputs, D of one
        {"lsim(-1, 1, 1, [0 0], t, t)", 20},       // D of two inputs, B of one
        {"lsim(-1, [1 1], 1, [0 0], t', t)", 20},  // u of one input, model of two
        {"lsim(-1, [1 1], 1, [0 0], [t' t'], t)", 0},
        {"lsim(-1, 1, 1, [], t, t)", 0},  // no feedthrough
        {"lsim(1, [1 1], t, t, Range=[1e7 1e7+1])", 109},
        {"lsim(-1, 1, 1, 0, t, t, Range=[1e7 1e7+1])", 109},
        {"dlsim(0.5, [1 -0.5], ones(1, 11), 0)", 103},
        {"dlsim(0.5, [1 -0.5], ones(1, 11), -1)", 103},
        {"dlsim(0.5, 1, 1, 0, ones(1, 11), Inf)", 103},
        {"dlsim(0.5, [1 -0.5], ones(1, 11), 0.5, Foo=1)", 108},
    };
    for (const auto& c : cases) {
        open(20000);
        testing::frame_subplot(&subplot);
        EXPECT_EQ(call(kTimes + c.text + ";"), c.status) << c.text << " " << message();
        if (c.status == 0) {
            EXPECT_TRUE(outer_guards_kept()) << c.text;
            EXPECT_TRUE(testing::walks_exactly(list())) << c.text;
        } else {
            EXPECT_TRUE(guards_kept()) << c.text;
        }
    }
}

TEST_F(LsimPlot, TransferFunctionRowsDrawOneCurveEach) {
    ASSERT_EQ(call(kTimes + "lsim(1, [1 1], t, t, 'r', 7);"), 0) << message();
    const Vec one = list();
    ASSERT_GE(one.size(), 5u + 13u);
    EXPECT_EQ(Vec(one.begin(), one.begin() + 5), subplot_marker(0));
    const Vec e = elements();
    // One kind-1 curve of 201 points with the id and the style, and nothing after it.
    EXPECT_EQ(Vec(e.begin(), e.begin() + 4), (Vec{1, 7, 1, 2 * 201 + 9}));
    EXPECT_EQ(Vec(e.begin() + 4, e.begin() + 12), testing::style_doubles(testing::coloured(kRed)));
    EXPECT_EQ(e[12], 201);
    EXPECT_EQ(e.size(), 13u + 2 * 201);
    EXPECT_NEAR(e.back(), 9 + std::exp(-10), 1e-10);

    // Leading zeros of the denominator are skipped: the same curve.
    open(20000);
    ASSERT_EQ(call(kTimes + "lsim([1], [0 1 1], t, t, 'r', 7);"), 0) << message();
    EXPECT_EQ(list(), one);

    // Two rows, each drawn with the options: Delay reaches the second call past the first's
    // no-value marker.
    open(20000);
    ASSERT_EQ(call(kTimes + "lsim([1; 1], [1 1], t, t, Delay=2);"), 0) << message();
    const Vec two = elements();
    const size_t stride = 13 + 2 * 201;
    ASSERT_EQ(two.size(), 2 * stride);
    EXPECT_EQ(Vec(two.begin(), two.begin() + stride), Vec(two.begin() + stride, two.end()));
    EXPECT_EQ(two[13 + 201 + 40], 0);  // still 0 at time 2
    EXPECT_NEAR(two[13 + 201 + 200], 7 + std::exp(-8), 1e-10);
}

// As a statement (nargout -1) the call leaves exactly one no-value marker, and the options reach
// every row past the markers the curve routine pushed before.
TEST_F(LsimPlot, StatementLeavesOneMarker) {
    const int before = values();
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, 2, 1, &re, nullptr), 0);
    re[0] = re[1] = 1;
    ASSERT_EQ(push_matrix(ctx, 1, 2, &re, nullptr), 0);
    re[0] = re[1] = 1;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(push_matrix(ctx, 1, 201, &re, nullptr), 0);
        for (int i = 0; i < 201; ++i)
            re[i] = 0.05 * i;
    }
    ASSERT_EQ(push_string(ctx, 5, "Delay"), 0);
    ASSERT_EQ(push_real(ctx, 2), 0);
    ASSERT_EQ(build_option_struct(ctx, 2, kResponsePlotOptions), 0);
    ASSERT_EQ(build_lsim(0, ctx, 5, -1, &subplot, list_base(), capacity_, &length, &base), 0)
        << message();
    EXPECT_EQ(values(), before + 1);
    EXPECT_EQ(describe(0), "NoValue");
    const Vec two = elements();
    const size_t stride = 13 + 2 * 201;
    ASSERT_EQ(two.size(), 2 * stride);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(two[c * stride + 13 + 201 + 40], 0) << c;
        EXPECT_NEAR(two[c * stride + 13 + 201 + 200], 7 + std::exp(-8), 1e-10) << c;
    }
}

TEST_F(LsimPlot, StateSpaceOutputsDrawCurvesOneToP) {
    ASSERT_EQ(call(kTimes + "lsim([-1 0; 0 -2], [1; 1], [1 1; 1 -1], [0; 0], 0*t, t, [1; 1]);"), 0)
        << message();
    const Vec e = elements();
    const size_t stride = 13 + 2 * 201;
    ASSERT_EQ(e.size(), 2 * stride);
    for (size_t c = 0; c < 2; ++c) {
        const double* el = e.data() + c * stride;
        EXPECT_EQ(Vec(el, el + 4), (Vec{1, -1, double(c + 1), 2 * 201 + 9}));
        EXPECT_EQ(Vec(el + 4, el + 12), testing::style_doubles(base));
        EXPECT_EQ(el[12], 201);
        // From x0 = [1; 1]: e^-t + e^-2t and e^-t - e^-2t.
        const double sign = c == 0 ? 1 : -1;
        for (int k : {0, 100, 200}) {
            const double time = el[13 + k];
            EXPECT_NEAR(el[13 + 201 + k], std::exp(-time) + sign * std::exp(-2 * time), 1e-10)
                << c << " " << time;
        }
    }
    EXPECT_TRUE(outer_guards_kept());
}

TEST_F(LsimPlot, ResultsWithoutASubplot) {
    without_list = true;
    ASSERT_EQ(call(kTimes + "[y, s] = lsim(1, [1 1], t, t); keep(y);"), 0) << message();
    EXPECT_EQ(kept_rows, 201);
    EXPECT_EQ(kept_cols, 1);
    EXPECT_NEAR(kept.back(), 9 + std::exp(-10), 1e-10);
    ASSERT_EQ(call(kTimes + "[y, s] = lsim(1, [1 1], t, t); keep(s);"), 0) << message();
    EXPECT_NEAR(kept.back(), 10, 1e-12);
    ASSERT_EQ(call("y = dlsim(0.5, [1 -0.5], ones(1, 11), 0.5); keep(y);"), 0) << message();
    ASSERT_EQ(kept.size(), 11u);
    for (size_t k = 0; k < kept.size(); ++k)
        EXPECT_EQ(kept[k], 1 - std::pow(0.5, double(k))) << k;
    ASSERT_EQ(call(kTimes + "y = lsim([-1 0; 0 -2], [1; 1], [1 1; 1 -1], [0; 0], t, t); keep(y);"),
              0)
        << message();
    EXPECT_EQ(kept_rows, 201);
    EXPECT_EQ(kept_cols, 2);
    // Drawing needs a subplot.
    EXPECT_EQ(call(kTimes + "lsim(1, [1 1], t, t);"), err::badContext);
    EXPECT_EQ(length, 0);
}

// Called directly with less than 512 bytes of free data stack: 3 before anything is read.
TEST_F(LsimPlot, TooLittleScratchIsRefused) {
    int32_t bytes = 0;
    get_free_space(ctx, &bytes, nullptr);
    double* re = nullptr;
    // A filler that leaves about 400 bytes, then four scalar arguments.
    ASSERT_EQ(push_matrix(ctx, (bytes - 400) / 8, 1, &re, nullptr), 0);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(push_real(ctx, 1), 0);
    get_free_space(ctx, &bytes, nullptr);
    ASSERT_LT(bytes, 512);
    ASSERT_GT(bytes, 0);
    EXPECT_EQ(build_lsim(0, ctx, 4, 0, &subplot, list_base(), capacity_, &length, &base),
              err::dataOverflow);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(guards_kept());
}

}  // namespace
}  // namespace mervato
