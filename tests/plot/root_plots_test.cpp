// rlocus, plotroots and erlocus called by VRK code: the root-locus element after its model
// element, the tracing box a subplot gives, the branches returned as values; the polynomial and
// roots elements of plotroots with their styles and ids; the gain-map element with its packed
// colours; the limits each extends and the errors of each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"
#include "support/builder_rows.h"
#include "support/response_rows.h"

namespace mervato {
namespace {

using testing::join;
using testing::kRed;
using testing::subplot_marker;
using Vec = std::vector<double>;

// ---------------------------------------------------------------------------------------------
// rlocus through the response plot builder with its own curve routine.

class RootLocusPlot : public testing::ResponseRows {
  protected:
    void SetUp() override {
        ResponseRows::SetUp();
        recording = false;
        open(20000);
    }

    // The branches of a kind-9 payload from word 8 on: counts, real parts, imaginary parts.
    struct Branch {
        Vec re, im;
    };
    static std::vector<Branch> branches(const Vec& e, size_t from) {
        std::vector<Branch> out;
        size_t at = from;
        while (at < e.size() && e[at] >= 0) {
            const auto c = static_cast<size_t>(e[at]);
            if (at + 1 + 2 * c > e.size()) break;
            out.push_back({Vec(e.begin() + long(at) + 1, e.begin() + long(at + 1 + c)),
                           Vec(e.begin() + long(at + 1 + c), e.begin() + long(at + 1 + 2 * c))});
            at += 1 + 2 * c;
        }
        EXPECT_EQ(at + 1, e.size());
        EXPECT_EQ(e.back(), -1);
        return out;
    }
};

TEST_F(RootLocusPlot, ModelElementThenTheBranchesAndLimitsShowingThePoles) {
    ASSERT_EQ(call("rlocus(1, [1 2 0]);"), 0) << message();
    const Vec l = list();
    ASSERT_TRUE(testing::walks_exactly(l));
    const Vec model = {47, -1, 1, 6, 0, 2, 1, 1, 2, 0};
    ASSERT_GT(l.size(), 5 + model.size() + 8);
    EXPECT_EQ(Vec(l.begin(), l.begin() + 5), subplot_marker(0));
    EXPECT_EQ(Vec(l.begin() + 5, l.begin() + 15), model);
    const Vec e(l.begin() + 15, l.end());
    EXPECT_EQ(Vec(e.begin(), e.begin() + 3), (Vec{9, -1, 1}));
    EXPECT_EQ(e[3], double(e.size() - 4));
    EXPECT_EQ(Vec(e.begin() + 4, e.begin() + 8), testing::line_doubles(base));
    const auto b = branches(e, 8);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].re[0], -2);
    EXPECT_EQ(b[1].re[0], 0);
    // The poles widened the automatic limits before the box was taken from them.
    EXPECT_LE(subplot.minimum[kAxisX], -2);
    EXPECT_GE(subplot.maximum[kAxisX], 0);
    EXPECT_EQ(subplot.axis_state[kAxisX], kAxisAutomatic);
}

// With both axes fixed the box is the visible range widened by 5% on each side, the upper end
// first: y [-1, 1] gives (-1.105, 1.1). The branches up and down the line Re = -1 stop two
// points beyond it; the poles leave fixed limits alone.
TEST_F(RootLocusPlot, FixedAxesGiveTheTracingBox) {
    scale_set_limits(&subplot, -3, 1, -1, 1);
    ASSERT_GE(subplot.axis_state[kAxisY], kAxisFixed);
    ASSERT_EQ(call("rlocus(1, [1 2 0], 'r');"), 0) << message();
    const Vec l = list();
    const Vec e(l.begin() + 15, l.end());
    PlotStyle drawn;
    display_element_load_style(e.data(), 0, true, nullptr, &drawn);
    EXPECT_EQ(drawn.line_colour, kRed);
    const auto b = branches(e, 8);
    ASSERT_EQ(b.size(), 2u);
    for (const auto& branch : b) {
        const size_t n = branch.im.size();
        ASSERT_GE(n, 3u);
        const double edge = branch.im[n - 1] > 0 ? 1.1 : -1.105;
        const auto beyond = [edge](double y) { return edge > 0 ? y > edge : y < edge; };
        EXPECT_TRUE(beyond(branch.im[n - 1]));
        EXPECT_TRUE(beyond(branch.im[n - 2]));
        EXPECT_FALSE(beyond(branch.im[n - 3]));
    }
    EXPECT_EQ(subplot.minimum[kAxisX], -3);
    EXPECT_EQ(subplot.maximum[kAxisY], 1);
}

// Without a subplot the branches come back as complex rows, traced in [-2, 2]^2 with the
// tolerance 0.02: the rows are those of the trace itself.
TEST_F(RootLocusPlot, ValuesWithoutSubplotAreTheTracedBranches) {
    without_list = true;
    ASSERT_EQ(call("L = rlocus(1, [1 2 0]); keep([numel(L), numel(L{1}), numel(L{2})]);"), 0)
        << message();
    Vec traced_out(100000);
    const double den[] = {1, 2, 0}, num[] = {1};
    const int n = trace_root_locus(den, 2, num, 0, 0.02, -2, 2, -2, 2, traced_out.data(), 100000, 1000);
    const auto traced = branches(Vec(traced_out.begin(), traced_out.begin() + n), 0);
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(kept, (Vec{2, double(traced[0].re.size()), double(traced[1].re.size())}));
    for (int k = 1; k <= 2; ++k) {
        ASSERT_EQ(call("L = rlocus(1, [1 2 0]); keep([real(L{" + std::to_string(k) +
                       "}); imag(L{" + std::to_string(k) + "})]);"),
                  0);
        EXPECT_EQ(kept, join({traced[k - 1].re, traced[k - 1].im})) << k;
    }
    EXPECT_TRUE(list().empty());
}

TEST_F(RootLocusPlot, RoomAndNonConvergence) {
    // 4 x 2 + 11 doubles after the model element are needed before anything is traced.
    open(5 + 10 + 4 * 2 + 11);
    EXPECT_EQ(call("rlocus(1, [1 2 0]);"), 10001);
    EXPECT_TRUE(guards_kept());
    // A denominator whose roots cannot be found.
    open(20000);
    EXPECT_EQ(call("rlocus(1, [1 NaN 1 1]);"), err::noConvergence);
}

// ---------------------------------------------------------------------------------------------
// plotroots and erlocus.

class RootPlots : public testing::BuilderRows {
  protected:
    void SetUp() override {
        BuilderRows::SetUp();
        open(2000);
    }
    // The list's guards outside its capacity: the builders take scratch from its free part.
    bool outer_guards_kept() const { return store.front() == kGuard && store.back() == kGuard; }
    static PlotStyle marked(uint32_t colour = 0) {
        PlotStyle s;
        init_plot_style(&s);
        s.line_kind = 0;
        s.marker = 'x';
        if (colour != 0) {  // a colour letter colours the line and the markers' edges
            s.flags &= static_cast<uint8_t>(~kStyleAutoColours);
            s.line_colour = colour;
            s.marker_edge_colour = colour;
        }
        return s;
    }
};

TEST_F(RootPlots, PolynomialThenItsRootsCurve) {
    const PlotStyle x = marked();
    const PlotStyle red = marked(kRed);
    const struct {
        std::string text;
        Vec elements;
    } cases[] = {
        {"plotroots([1 0 -1])", join({{45, -1, 1, 4, 2, 1, 0, -1},
                                      testing::element(1, -1, 1, x, {2, 1, -1, 0, 0})})},
        // Leading zeros are skipped.
        {"plotroots([0 0 1 2])",
         join({{45, -1, 1, 3, 1, 1, 2}, testing::element(1, -1, 1, x, {1, -2, 0})})},
        // A complex row: kind 46 with the imaginary parts after the real ones.
        {"plotroots([1 -1i])", join({{46, -1, 1, 5, 1, 1, 0, 0, -1},
                                     testing::element(1, -1, 1, x, {1, 0, 1})})},
        {"plotroots([1 2; 1 3], 'r')",
         join({{45, -1, 1, 3, 1, 1, 2}, testing::element(1, -1, 1, red, {1, -2, 0}),
               {45, -1, 2, 3, 1, 1, 3}, testing::element(1, -1, 2, red, {1, -3, 0})})},
        {"plotroots([1 -4], 'r', 7)",
         join({{45, 7, 1, 3, 1, 1, -4}, testing::element(1, 7, 1, red, {1, 4, 0})})},
        {"plotroots([1 -4], id=8)",
         join({{45, 8, 1, 3, 1, 1, -4}, testing::element(1, 8, 1, x, {1, 4, 0})})},
    };
    for (const auto& c : cases) {
        open(2000);
        testing::frame_subplot(&subplot);
        ASSERT_EQ(call(c.text), 0) << c.text;
        EXPECT_EQ(elements(), c.elements) << c.text;
        EXPECT_EQ(list().front(), subplot_marker(0)[0]) << c.text;
        EXPECT_TRUE(outer_guards_kept()) << c.text;
    }
    // The roots widen the limits.
    open(2000);
    testing::frame_subplot(&subplot);
    ASSERT_EQ(call("plotroots([1 0 4])"), 0);
    EXPECT_LE(y_min(), -2);
    EXPECT_GE(y_max(), 2);
}

// What draws nothing: refusals and the inputs without a polynomial to draw.
TEST_F(RootPlots, RefusalsDrawNothing) {
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {"plotroots(5)", 0},            // one column: nothing
        {"plotroots(zeros(0, 3))", 0},  // no rows: nothing
        {"plotroots([1 2], 'r', 1, 2)", 124},
        {"plotroots([1 2], 'r', [1 2])", 107},
        {"plotroots([1 2], 'q')", 108},
        {"erlocus(5, [])", 0},  // a constant p without M: nothing
        {"erlocus([1 2], [])", 20},
        {"erlocus([1 3 2], eye(2), [1 2])", 124},
        {"erlocus([1 3 2], eye(2), 1, zeros(0, 3))", 21},
        {"erlocus([1 3 2], eye(2), 1, [1 0])", 21},
        {"erlocus([1 3 2], eye(2), ones(2), [1 0 0; 0 1 0])", 22},
        {"erlocus([1 3 2], eye(2), [1 2 3], [1 0 0; 0 1 0])", 20},
        {"erlocus([1 3 2], ones(2, 3))", 20},
        {"erlocus([1; 3; 2], eye(2))", 24},
        {"erlocus([1 3], eye(2))", 20},
    };
    for (const auto& c : cases) {
        open(2000);
        EXPECT_EQ(call(c.text), c.status) << c.text;
        EXPECT_TRUE(list().empty()) << c.text;
    }
}

TEST_F(RootPlots, RoomForTheElementsAndTheirScratch) {
    // Room for the roots curve, the coefficients after it and the root finder's d^2 + d at the
    // end: degree 2 needs 17 + 3 + 6 after the polynomial element.
    const int32_t head = 5 + 8;
    open(head + 17 + 3 + 6);
    EXPECT_EQ(call("plotroots([1 0 -1])"), 10001);
    open(head + 17 + 3 + 6 + 1);
    EXPECT_EQ(call("plotroots([1 0 -1])"), 0);
    EXPECT_TRUE(outer_guards_kept());
    // Room for the gain-map element and the 2n roots after it.
    open(5 + 4 + 9 + 4);
    EXPECT_EQ(call("erlocus([1 3 2], eye(2))"), 10001);
    open(5 + 4 + 9 + 4 + 1);
    EXPECT_EQ(call("erlocus([1 3 2], eye(2))"), 0);
    EXPECT_TRUE(outer_guards_kept());
}

TEST_F(RootPlots, GainMapElementWithPackedColours) {
    ASSERT_EQ(call("erlocus([1 3 2], eye(2), [1 4], [1 0 0; 0 0 1])"), 0);
    uint8_t bytes[8] = {255, 0, 0, 0, 0, 255, 0, 0};
    double colours = 0;
    std::memcpy(&colours, bytes, 8);
    EXPECT_EQ(elements(), (Vec{48, -1, 1, 12, 2, 1, 3, 2, 1, 0, 0, 1, 2, 1, 16, colours}));
    // The roots -1 and -2 widen the limits.
    EXPECT_LE(x_min(), -2);
    EXPECT_GE(x_max(), -1);
    // Without gains: k = 0 and no colour double.
    open(2000);
    ASSERT_EQ(call("erlocus([1 1], 2)"), 0);
    EXPECT_EQ(elements(), (Vec{48, -1, 1, 5, 1, 1, 1, 2, 0}));
}

// A colour byte is the low 8 bits of trunc(c x 255); NaN and infinities give 0. Three gains
// take 9 bytes, two doubles.
TEST_F(RootPlots, ColourBytes) {
    ASSERT_EQ(call("erlocus([1 1], 2, [1 2 3], [0.5 1.5 -1; NaN Inf -Inf; 1e300 2 1e-300])"), 0);
    const Vec e = elements();
    ASSERT_EQ(e.size(), 4u + 1 + 2 + 1 + 1 + 3 + 2);
    uint8_t bytes[16];
    std::memcpy(bytes, e.data() + e.size() - 2, 16);
    // 127.5 -> 127; 382.5 -> 382 = 126 + 256; -255 -> 1 (two's complement); 2.55e302 is a
    // multiple of 256; 510 -> 254; 2.55e-298 -> 0.
    const uint8_t want[16] = {127, 126, 1, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(want, want + 16));
    EXPECT_EQ(Vec(e.begin() + 9, e.begin() + 12), (Vec{1, 4, 9}));
}

}  // namespace
}  // namespace mervato
