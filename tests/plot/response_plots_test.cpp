// The response plot builder called by VRK code with a recording curve routine: the model
// elements it writes, how it reads models, sampling periods, frequency vectors, ids, styles and
// response options, what it hands the curve routine, and its refusals; and the response
// options as the curve routines read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/colours.h"
#include "support/response_rows.h"

namespace mervato {
namespace {

using testing::CurveCall;
using testing::frame_subplot;
using testing::join;
using testing::subplot_marker;

using testing::kBlue;
using testing::kRed;

// A = [0 1; -2 -3], B = [0; 1], C = eye(2), D = [0; 0]: two outputs, one input.
const std::string kTwoOutputs = "[0 1; -2 -3], [0; 1], eye(2), [0; 0]";
// Two states, two outputs, three inputs.
const std::string kThreeInputs = "[0 1; -2 -3], [1 2 3; 4 5 6], eye(2), zeros(2, 3)";

// Adds nothing to ResponseRows except a suite name. The fixture's calls, kept and out hold only
// what the latest call() produced, so each assertion block must follow its own statement and come
// before the next one.
class ResponsePlots : public testing::ResponseRows {};

// An element starts with kind, id (-1 when none is given), the row counted from 1, and the number
// of doubles that follow. Transfer functions then store numerator degree, denominator degree and
// both coefficient rows; state-space models store their sizes, then A, B, C and D row by row. For
// dsigma(-1, [1 1], 1, [0 0], 0.5) the count is 10: the period 0.5, sizes 1, 1, 2, then 1 + 2 + 1
// + 2 matrix values. dnyquist without a period stores none.
TEST_F(ResponsePlots, ModelElementsComeBeforeTheCurvesOfTheirRow) {
    const PlotStyle& b = base;
    const struct {
        std::string text;
        std::vector<double> list;
    } cases[] = {
        {"bodemag([1; 2], [1 1; 1 2])", join({{21, -1, 1, 5, 0, 1, 1, 1, 1},
                                              drawn(-1, 1, b, 0),
                                              {21, -1, 2, 5, 0, 1, 2, 1, 2},
                                              drawn(-1, 2, b, 0)})},
        // Leading zeros are skipped; an all-zero row keeps its last coefficient.
        {"bodemag([0 0 1], [1 2 1])", join({{21, -1, 1, 6, 0, 2, 1, 1, 2, 1}, drawn(-1, 1, b, 0)})},
        {"bodephase([0 0], [0 1])", join({{22, -1, 1, 4, 0, 0, 0, 1}, drawn(-1, 1, b, 0)})},
        {"dbodemag(1, [1 -0.5], 0.1)",
         join({{25, -1, 1, 6, 0.1, 0, 1, 1, 1, -0.5}, drawn(-1, 1, b, 0)})},
        {"dnyquist(1, [1 -0.5])", join({{27, -1, 1, 5, 0, 1, 1, 1, -0.5}, drawn(-1, 1, b, 0)})},
        {"bodemag(" + kTwoOutputs + ")",
         join({{29, -1, 1, 14, 2, 2, 0, 1, -2, -3, 0, 1, 1, 0, 0, 1, 0, 0},
               drawn(-1, 1, b, 0),
               drawn(-1, 1, b, 1)})},
        {"sigma(" + kThreeInputs + ")", join({{33, -1, 1, 23, 2, 2, 3, 0, 1, -2, -3, 1, 2, 3,
                                               4,  5,  6, 1,  0, 0, 1, 0, 0, 0,  0,  0, 0},
                                              drawn(-1, 1, b, 0),
                                              drawn(-1, 1, b, 1),
                                              drawn(-1, 1, b, 2)})},
        {"dsigma(-1, [1 1], 1, [0 0], 0.5)", join({{34, -1, 1, 10, 0.5, 1, 1, 2, -1, 1, 1, 1, 0, 0},
                                                   drawn(-1, 1, b, 0),
                                                   drawn(-1, 1, b, 1)})},
    };
    for (const auto& c : cases) {
        // A fresh list for each case lets the whole list be compared from the subplot marker on,
        // so a stray element before, between or after the expected ones fails too.
        open(2000);
        frame_subplot(&subplot);
        ASSERT_EQ(call(c.text + ";"), 0) << c.text << " " << message();
        EXPECT_EQ(list(), join({subplot_marker(0), c.list})) << c.text;
        EXPECT_TRUE(guards_kept()) << c.text;
        EXPECT_TRUE(testing::walks_exactly(list())) << c.text;
    }
}

TEST_F(ResponsePlots, CurveRoutineReceivesTheRowTheModelAndThePeriod) {
    // Leading zeros are dropped row by row: the first numerator shrinks to [1] while the second
    // keeps [2 3], and only the second denominator loses a coefficient. The routine therefore sees
    // rows of different lengths out of one matrix.
    ASSERT_EQ(call("bodemag([0 0 1; 0 2 3], [1 2 1; 0 1 5]);"), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, kLtiTransferFunction);
    EXPECT_EQ(calls[0].num, (std::vector<double>{1}));
    EXPECT_EQ(calls[0].den, (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(calls[1].num, (std::vector<double>{2, 3}));
    EXPECT_EQ(calls[1].den, (std::vector<double>{1, 5}));
    EXPECT_EQ(calls[0].curve, 1);
    // The second call starts 25 doubles later: 15 for the first recorded curve, 4 for the header
    // of the second model element, and 6 for its two degrees, two numerator and two denominator
    // coefficients.
    EXPECT_EQ(calls[1].curve, 2);
    // Each call appends after what the one before wrote.
    EXPECT_EQ(calls[1].length, calls[0].length + 15 + 4 + 6);
    // A continuous model also carries the period 1.0, so the discrete flag, not the period, tells
    // the two sorts apart. Empty points mean that no frequency vector was given.
    for (const CurveCall& c : calls) {
        EXPECT_EQ(c.discrete, 0);
        EXPECT_EQ(c.period, 1.0);
        EXPECT_TRUE(c.has_list);
        EXPECT_TRUE(c.has_subplot);
        EXPECT_EQ(c.capacity, 2000);
        EXPECT_TRUE(c.points.empty());
    }

    // Without a period argument a discrete model is handed 1.0, although its element records no
    // period.
    ASSERT_EQ(call("dnyquist(1, [1 -0.5]);"), 0);
    EXPECT_EQ(calls.at(0).discrete, 1);
    EXPECT_EQ(calls.at(0).period, 1.0);
    ASSERT_EQ(call("dbodephase(1, [1 -0.5], 0.25);"), 0);
    EXPECT_EQ(calls.at(0).period, 0.25);

    // A state-space model is handed over whole in a single call with curve number 1, unlike a
    // transfer function, which makes one call per row. The matrices arrive row by row, so B = [1 2
    // 3; 4 5 6] reads 1 to 6.
    ASSERT_EQ(call("sigma(" + kThreeInputs + ");"), 0);
    ASSERT_EQ(calls.size(), 1u);
    const CurveCall& s = calls[0];
    EXPECT_EQ(s.kind, kLtiStateSpace);
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.m, 3);
    EXPECT_EQ(s.p, 2);
    EXPECT_EQ(s.b, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.c, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(s.curve, 1);
}

// The exact status matters, since it tells which check refused the call: 103 stands for a period
// that is zero, negative or not finite, 108 for an unknown option name or style text, 104 for an
// id that is no scalar. Accepted neighbours pin the limits: dstep refuses a numerator of higher
// degree than the denominator, while dimpulse takes equal degrees.
TEST_F(ResponsePlots, ArgumentAnalysisAcceptsAndRefuses) {
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {"step([0 0 1], [1 2 1])", 0},
        {"impulse([0 0 1], [1 2 1])", 20},  // not strictly proper
        {"impulse(1, [1 2 1])", 0},
        {"dstep([1 2 3], [1 2], 0.1)", 20},
        {"dimpulse([1 2], [1 2], 0.1)", 0},
        {"impulse(-1, 1, 1, 1)", 107},  // a feedthrough
        {"impulse(-1, 1, 1, 0)", 0},
        {"bodemag([0 1; -2 -3], eye(2), [1 0], [0 0])", 20},  // two inputs
        {"bodemag([0 1; -2 -3], [0; 1], [1 0; 0 1; 1 1], [0; 0])", 20},
        {"bodemag([0 1; -2 -3], [0; 1; 2], eye(2), [0; 0])", 20},
        {"bodemag([0 1 0; -2 -3 0], [0; 1], eye(2), [0; 0])", 20},
        {"bodemag(1, [1 1], [1 2 3], 5)", 20},  // read as A, B, C, D
        {"nyquist(" + kTwoOutputs + ")", 107},
        {"nichols(" + kTwoOutputs + ")", 107},
        {"sigma(1, [1 1])", 107},
        {"bodemag(1, [1 1], 'r', 'b')", 107},
        {"bodemag([1; 2], [1 1])", 20},
        {"bodemag(1, [1 1], Foo=1)", 108},
        {"bodemag(1, [1 1], 'q')", 108},
        {"bodemag(1, [1 1], [1 2], 'r', [1 2])", 104},  // the id must be a scalar
        {"bodemag(1, [1 1], Range=[1 2 3])", 21},
        {"dbodemag(1, [1 1], 0)", 103},
        {"dbodemag(1, [1 1], -0.1)", 103},
        {"dsigma(-1, 1, 1, 0, Inf)", 103},
        {"dbodephase(1, [1 1], NaN)", 103},
        {"rlocus(1, [1 1], Delay=1)", 107},  // no response options
        {"rlocus(1, [1 1], 'r', 2)", 0},
    };
    for (const auto& c : cases) {
        open(2000);
        EXPECT_EQ(call(c.text + ";"), c.status) << c.text;
        // Refused calls must respect the list's bounds as well. Whether they leave the list empty
        // is not checked here.
        EXPECT_TRUE(guards_kept()) << c.text;
    }
}

TEST_F(ResponsePlots, EmptyModelDrawsNothingAndRemovesItsArguments) {
    // No rows but two columns: the row count alone decides that there is nothing to draw, and the
    // call still succeeds.
    ASSERT_EQ(call("bodemag(zeros(0, 2), zeros(0, 2));"), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(elements().empty());
    // The statements around the empty call show that its arguments are gone afterwards: x must
    // still read 1.
    ASSERT_EQ(call("x = 1; bodemag([], []); keep(x);"), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(kept, (std::vector<double>{1}));
}

TEST_F(ResponsePlots, IdStyleAndFrequencyVectorByPositionAndByName) {
    ASSERT_EQ(call("bodemag(1, [1 1], 'r', 3);"), 0);
    EXPECT_EQ(calls.at(0).id, 3);
    EXPECT_EQ(calls[0].styles.at(0).line_colour, kRed);
    EXPECT_EQ(elements().at(1), 3);  // the model element's id

    ASSERT_EQ(call("bodemag(1, [1 1], id=3);"), 0);
    EXPECT_EQ(calls.at(0).id, 3);
    EXPECT_EQ(elements().at(1), 3);

    // A vector in third place is taken as frequencies, which moves the style one place on. The id
    // stays -1, the mark for none.
    ASSERT_EQ(call("bodemag(1, [1 1], [1 2 3], 'r');"), 0);
    EXPECT_EQ(calls.at(0).points, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(calls[0].id, -1);
    EXPECT_EQ(calls[0].styles.at(0).line_colour, kRed);

    // The full positional order of a discrete call: numerator, denominator, period, frequencies,
    // style, id, with named options last. The frequency vector may be a column.
    ASSERT_EQ(call("dbodemag(1, [1 1], 0.1, [0.5; 1], 'b', 7, Delay=0.1);"), 0);
    EXPECT_EQ(calls.at(0).points, (std::vector<double>{0.5, 1}));
    EXPECT_EQ(calls[0].period, 0.1);
    EXPECT_EQ(calls[0].id, 7);
    EXPECT_EQ(calls[0].delay, 0.1);
    EXPECT_EQ(calls[0].styles.at(0).line_colour, kBlue);
}

TEST_F(ResponsePlots, StylesGoToRowsAndOutputsInTurn) {
    // Each row makes its own call with its own style, so the style list has to advance from one
    // call to the next.
    ASSERT_EQ(call("bodemag([1; 2], [1 1; 1 2], 'r,b');"), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].styles.at(0).line_colour, kRed);
    EXPECT_EQ(calls[1].styles.at(0).line_colour, kBlue);

    // Here both outputs share one call, which must carry a style for each of them; a single given
    // style serves both.
    ASSERT_EQ(call("bodemag(" + kTwoOutputs + ", 'r');"), 0);
    ASSERT_EQ(calls.at(0).styles.size(), 2u);
    EXPECT_EQ(calls[0].styles[0].line_colour, kRed);
    EXPECT_EQ(calls[0].styles[1].line_colour, kRed);

    ASSERT_EQ(call("bodephase(" + kTwoOutputs + ", 'r,b');"), 0);
    EXPECT_EQ(calls.at(0).styles.at(1).line_colour, kBlue);

    // No style: the engine's default, else the initial style.
    ASSERT_EQ(call("bodemag(1, [1 1]);"), 0);
    EXPECT_EQ(calls.at(0).styles.at(0).line_colour, base.line_colour);
    default_style = false;
    ASSERT_EQ(call("bodemag(1, [1 1]);"), 0);
    PlotStyle initial;
    init_plot_style(&initial);
    // Comparing the bytes of the whole structure covers all its fields, not just the colour
    // checked above.
    EXPECT_EQ(std::memcmp(&calls.at(0).styles.at(0), &initial, sizeof initial), 0);
}

TEST_F(ResponsePlots, ResultsReplaceTheArgumentsAndNoElementIsWritten) {
    // The recording routine returns its result numbers, 1 for m and 2 for w, and kept holds the
    // last keep() only. Reading 2 here and 1 in the next statement shows that the results land in
    // the right order.
    ASSERT_EQ(call("[m, w] = bodemag(1, [1 1], 'r'); keep(m); a = m; keep(w);"), 0);
    EXPECT_EQ(kept, (std::vector<double>{2}));
    ASSERT_EQ(call("[m, w] = bodemag(1, [1 1], 'r'); keep(m);"), 0);
    EXPECT_EQ(kept, (std::vector<double>{1}));
    EXPECT_EQ(calls.at(0).nargout, 2);
    EXPECT_TRUE(list().empty());
    // Results can describe one row only, so a two-row model is refused as soon as values are asked
    // for.
    EXPECT_EQ(call("[m, w] = bodemag([1; 2], [1 1; 1 2]);"), err::badSize);
    EXPECT_TRUE(list().empty());
}

// Without a list the curve routine works in the upper half of the free data stack.
TEST_F(ResponsePlots, WithoutListResultsUseATemporaryList) {
    without_list = true;
    ASSERT_EQ(call("[re, im, w] = nyquist(1, [1 1]); keep(w);"), 0);
    EXPECT_EQ(kept, (std::vector<double>{3}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].has_list);
    EXPECT_FALSE(calls[0].has_subplot);
    EXPECT_GT(calls[0].capacity, 1000);
    EXPECT_EQ(calls[0].length, 0);
    // without_list still holds, and a statement that asks for no results has nowhere to draw, so
    // it is refused instead of getting a temporary list.
    EXPECT_EQ(call("bodemag(1, [1 1]);"), err::badContext);
}

// Response options may come by name or in a responseset structure, before or after the style, and
// mixed with style options such as LineWidth. Range is passed on as given: [10 1] is not sorted,
// an int32 vector is converted, and [] leaves both ends 0.
TEST_F(ResponsePlots, OptionsReachTheCurveRoutineWhereverTheyStand) {
    const struct {
        std::string text;
        double delay;
        double range0, range1;
    } cases[] = {
        {"bodemag(1, [1 1], 'r', Delay=0.5)", 0.5, 0, 0},
        {"bodemag(1, [1 1], responseset('Delay', 0.5), 'r')", 0.5, 0, 0},
        {"bodemag(1, [1 1], 'r', responseset('Delay', 0.5))", 0.5, 0, 0},
        {"bodemag(1, [1 1], Delay=0.5, LineWidth=2, Range=[1 100])", 0.5, 1, 100},
        {"bodemag(1, [1 1], Range=[])", 0, 0, 0},
        {"bodemag(1, [1 1], Range=int32([1 100]))", 0, 1, 100},
        {"bodemag(1, [1 1], responseset(Range=[10 1]), Delay=2)", 2, 10, 1},
        {"bodemag([1; 2], [1 1; 1 2], 'r,b', Delay=3, Range=[2 3])", 3, 2, 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(c.text + ";"), 0) << c.text << " " << message();
        ASSERT_FALSE(calls.empty()) << c.text;
        // Each curve routine call is checked, because in the two-row case the second call must
        // find the same options as the first.
        for (const CurveCall& r : calls) {
            EXPECT_EQ(r.delay, c.delay) << c.text;
            EXPECT_EQ(r.range[0], c.range0) << c.text;
            EXPECT_EQ(r.range[1], c.range1) << c.text;
        }
    }
    ASSERT_EQ(call("bodemag(1, [1 1], LineWidth=2, Delay=1);"), 0);
    // The width is stored in millionths, so 2 becomes 2000000.
    EXPECT_EQ(calls.at(0).styles.at(0).line_width, 2000000);
    EXPECT_EQ(calls[0].delay, 1);
}

TEST_F(ResponsePlots, DelayOfADiscreteResponseWarnsOncePerCurveRoutineCall) {
    const std::string line = "Delay option is ignored for discrete-time responses.\n";
    ASSERT_EQ(call("dbodemag(1, [1 1], 0.1, Delay=1);"), 0);
    EXPECT_EQ(out[2], line);
    EXPECT_EQ(calls.at(0).delay, 1);  // still returned; the routines ignore it
    ASSERT_EQ(call("dbodemag([1; 1], [1 1; 1 2], 0.1, Delay=1)"), 0);
    EXPECT_EQ(out[2], line + line);
    // A statement's curve routines each leave a no-value marker above the options.
    ASSERT_EQ(calls.size(), 2u);
    // A negative nargout marks a statement, as against the 2 of a call with two results.
    EXPECT_LT(calls[0].nargout, 0);
    // The marker left by the first call lies above the options, so the second call has to look one
    // place deeper to find them.
    EXPECT_EQ(calls[1].option_depth, calls[0].option_depth + 1);
    // A delay of 0 counts as none and gives no warning; neither does a continuous response,
    // whatever its delay.
    ASSERT_EQ(call("dbodemag(1, [1 1], 0.1, Delay=0);"), 0);
    EXPECT_EQ(out[2], "");
    ASSERT_EQ(call("bodemag(1, [1 1], Delay=1);"), 0);
    EXPECT_EQ(out[2], "");
}

TEST_F(ResponsePlots, ModelElementThatDoesNotFitGivesPlotOverflow) {
    // The marker (5), the model element (9) and the recorded curve (15) fill a list of 29,
    // which is never filled to its last double.
    for (int32_t capacity : {5 + 9, 5 + 9 + 1, 5 + 9 + 15}) {
        // At 14 the model element would take the last double, so the curve routine is not called
        // at all. At 15 the element fits and the routine runs, but its curve does not fit; at 29
        // everything would fit exactly and is still refused.
        open(capacity);
        EXPECT_EQ(call("bodemag(1, [1 1]);"), 10001) << capacity;
        EXPECT_EQ(calls.size(), capacity == 5 + 9 ? 0u : 1u) << capacity;
        EXPECT_TRUE(guards_kept()) << capacity;
    }
    // One double to spare, 30 in all, is the smallest capacity that succeeds.
    open(5 + 9 + 16);
    EXPECT_EQ(call("bodemag(1, [1 1]);"), 0);
    EXPECT_TRUE(guards_kept());
}

// The three fields are Delay, NegFreq and Offset, each 0 by default. Range is accepted by
// responseset too, as the options test shows, but is not among the fields listed here.
TEST_F(ResponsePlots, ResponsesetMakesTheStructureOfTheVisibleOptions) {
    ASSERT_EQ(run_text("s = responseset(); keep(fieldnames(s)); n = numel(fieldnames(s));"), 0);
    EXPECT_EQ(variable("n"), "3");
    ASSERT_EQ(run_text("s = responseset(); keep([s.Delay, s.NegFreq, s.Offset]);"), 0);
    EXPECT_EQ(kept, (std::vector<double>{0, 0, 0}));
    // A structure given first serves as the base: t takes Delay 2 from the new pair and keeps
    // Offset 1 from s.
    ASSERT_EQ(run_text("s = responseset('Offset', 1); t = responseset(s, 'Delay', 2);"
                       " keep([t.Delay, t.Offset]);"),
              0);
    EXPECT_EQ(kept, (std::vector<double>{2, 1}));
    EXPECT_EQ(run_text("s = responseset('Foo', 1);"), err::unknownOpt);
}

}  // namespace
}  // namespace mervato
