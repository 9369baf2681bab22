// The frame of the plot rows: handlers instantiated from rules with a recording builder, called
// with and without a current subplot, and plot calls that outgrow the display list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "plot/plot_internal.h"
#include "support/plot_lists.h"

namespace mervato {
namespace {

// What the recording builder saw, and the code it answers.
struct Recorded {
    // Zero after a run means the handler refused the call before it reached the builder; a handler
    // that goes through leaves 1.
    int calls = 0;
    PlotCall call{};
    int answer = 0;
};
Recorded g_recorded;

// Keeps the stack as a builder must: on success the nargin arguments are dropped and nargout
// results pushed in their place. A nonzero answer returns first, so the arguments are still on the
// stack for the caller to clear. The call is copied because the tests inspect it after the handler
// has returned.
int record(const PlotCall& c) {
    g_recorded.calls += 1;
    g_recorded.call = c;
    if (g_recorded.answer != 0) return g_recorded.answer;
    drop_below(c.ctx, 0, c.nargin);
    // A statement call arrives with nargout -1, so it pushes nothing, just like 0.
    for (int k = 0; k < c.nargout; ++k) {
        if (int e = push_real(c.ctx, k)) return e;
    }
    return 0;
}

// Names only the builder and so shows the default rules: a current subplot is required (-1 gives
// 400 without a builder call), the flag goes up when the builder answers 0, and the builder's code
// is passed on.
constexpr PlotRule kOnSuccess{.builder = record};
// Success alone does not raise the flag here: a call without arguments answers 0 and leaves it
// down, one argument raises it.
constexpr PlotRule kSet{.builder = record, .flag = FlagRule::kSet};
// A call with outputs may run without a subplot and leaves the flag down even on success. With
// nargout 0 or -1 it draws, so it needs a subplot and raises the flag.
constexpr PlotRule kDrawing{.builder = record,
                            .flag = FlagRule::kDrawing,
                            .subplot = SubplotRule::kOptionalWithOutputs,
                            .style = StyleRule::kEngineDefault};
// Same flag rule under the default subplot rule: outputs do not excuse a missing subplot, so
// nargout 1 with subplot -1 gives 400 here but 0 for kDrawing.
constexpr PlotRule kDrawingInSubplot{.builder = record, .flag = FlagRule::kDrawing};
constexpr PlotRule kNever{.builder = record, .flag = FlagRule::kNever};
// The builder's failure is hidden twice: an answer of 10001 still returns 0 and still raises the
// flag.
constexpr PlotRule kAlwaysZero{
    .builder = record, .flag = FlagRule::kAlways, .result = ResultRule::kAlwaysZero};
// Only the result is masked. The flag follows the builder's own code, so an answer of 107 returns
// 0 with the flag down.
constexpr PlotRule kZeroOnSuccess{.builder = record, .result = ResultRule::kAlwaysZero};
constexpr PlotRule kGrid{.builder = record, .variant = 1, .style = StyleRule::kInstanceGrid};

class Frame : public testing::ApplicationTest {
  protected:
    void SetUp() override {
        compile("variables k\nfigure \"F\"\ndraw t_log(0)\n");
        // The instance has to be initialised before a list is opened for it, and the call context
        // must name the same instance, or the handlers answer badContext.
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        testing::open_test_list(ctx(), outcome.instance);
        call_context_init(&call, ctx(), outcome.instance, 0);
        g_recorded = Recorded{};
    }
    // Calls the handler with nargin real arguments and the current subplot.
    int run(BuiltinHandler row, int nargin, int nargout, int32_t subplot, int answer) {
        ctx()->current_subplot = subplot;
        // Handlers raise bits in this shared context, so a flag left by an earlier run would
        // otherwise be read as the result of this one.
        call.flags = 0;
        // The reset comes before the answer is stored, since it sets answer back to 0.
        g_recorded = Recorded{};
        g_recorded.answer = answer;
        EngineContext* lang = host.lang();
        for (int k = 0; k < nargin; ++k)
            EXPECT_EQ(push_real(lang, k + 1), 0);
        return row(lang, nargin, nargout, &call);
    }
    bool flag() const { return (call.flags & kCallFigureChanged) != 0; }

    // Outlives each run so that flag() can read what the handler left. run clears only the flags,
    // so an instance number changed by a test stays in force for its next run.
    BuiltinCallContext call{};
};

TEST_F(Frame, RowRules) {
    const struct {
        const char* what;
        BuiltinHandler handler;
        int nargin, nargout;
        int32_t subplot;
        int answer;  // the builder's
        int result;
        bool flag, called;
    } cases[] = {
        {"on success, 0", plot_handler<kOnSuccess>, 1, 0, 0, 0, 0, true, true},
        {"on success, 107", plot_handler<kOnSuccess>, 1, 0, 0, 107, 107, false, true},
        {"set, no argument", plot_handler<kSet>, 0, 0, 0, 0, 0, false, true},
        {"set, one argument", plot_handler<kSet>, 1, 0, 0, 0, 0, true, true},
        {"drawing, outputs, no subplot", plot_handler<kDrawing>, 1, 1, -1, 0, 0, false, true},
        {"drawing, outputs, no subplot, 107", plot_handler<kDrawing>, 1, 1, -1, 107, 107, false,
         true},
        {"drawing, no outputs, no subplot", plot_handler<kDrawing>, 1, 0, -1, 0, 400, false, false},
        {"drawing, statement, no subplot", plot_handler<kDrawing>, 1, -1, -1, 0, 400, false, false},
        {"drawing, no outputs", plot_handler<kDrawing>, 1, 0, 0, 0, 0, true, true},
        {"drawing, statement", plot_handler<kDrawing>, 1, -1, 0, 0, 0, true, true},
        {"drawing, outputs", plot_handler<kDrawing>, 1, 1, 0, 0, 0, false, true},
        {"drawing in a subplot, outputs, no subplot", plot_handler<kDrawingInSubplot>, 1, 1, -1, 0,
         400, false, false},
        {"never, 0", plot_handler<kNever>, 1, 0, 0, 0, 0, false, true},
        {"never, 10001", plot_handler<kNever>, 1, 0, 0, 10001, 10001, false, true},
        {"always, result 0", plot_handler<kAlwaysZero>, 1, 0, 0, 10001, 0, true, true},
        {"result 0, flag on success", plot_handler<kZeroOnSuccess>, 1, 0, 0, 107, 0, false, true},
        {"result 0, flag on success, 0", plot_handler<kZeroOnSuccess>, 1, 0, 0, 0, 0, true, true},
        {"no subplot", plot_handler<kOnSuccess>, 1, 0, -1, 0, 400, false, false},
    };
    EngineContext* lang = host.lang();
    for (const auto& c : cases) {
        // What a case leaves on the stack varies: record keeps the arguments on an error and
        // pushes nargout results on success. Measuring from this height clears either before the
        // next case.
        const auto top = lang->descriptor_top;
        EXPECT_EQ(run(c.handler, c.nargin, c.nargout, c.subplot, c.answer), c.result) << c.what;
        EXPECT_EQ(flag(), c.flag) << c.what;
        EXPECT_EQ(g_recorded.calls, c.called ? 1 : 0) << c.what;
        drop_below(lang, 0, lang->descriptor_top - top);
    }
}

TEST_F(Frame, BuilderReceivesTheSubplotAndTheOpenList) {
    ASSERT_EQ(run(plot_handler<kDrawing>, 2, 0, 0, 0), 0);
    const PlotCall& seen = g_recorded.call;
    EXPECT_EQ(seen.nargin, 2);
    EXPECT_EQ(seen.nargout, 0);
    EXPECT_EQ(seen.subplot, &instance()->subplots[0]);
    EXPECT_EQ(seen.list, testing::open_test_list_data(ctx()));
    EXPECT_EQ(seen.capacity, ctx()->open_list_capacity);
    // The length is passed as the address of the context's own counter, so a builder that advances
    // it advances the open list.
    EXPECT_EQ(seen.length, &ctx()->open_list_length);
    EXPECT_EQ(seen.style, &ctx()->styles[0]);
    EXPECT_EQ(seen.variant, 0);

    // Outputs without a current subplot: no subplot, no list, no length.
    ASSERT_EQ(run(plot_handler<kDrawing>, 1, 2, -1, 0), 0);
    EXPECT_EQ(g_recorded.call.subplot, nullptr);
    EXPECT_EQ(g_recorded.call.list, nullptr);
    EXPECT_EQ(g_recorded.call.capacity, 0);
    EXPECT_EQ(g_recorded.call.length, nullptr);
    EXPECT_EQ(g_recorded.call.nargout, 2);
    // The two results pushed by record for nargout 2.
    drop_below(host.lang(), 0, 2);

    // A subplot is current but no list is open for the instance.
    ctx()->open_list_instance = -1;
    // A valid subplot index is not enough: with no list open for the call's instance the handler
    // fails before the builder is reached.
    EXPECT_EQ(run(plot_handler<kOnSuccess>, 1, 0, 0, 0), err::badContext);
    EXPECT_EQ(g_recorded.calls, 0);
}

TEST_F(Frame, GridRowsTakeTheInstancesGridStyle) {
    ASSERT_EQ(run(plot_handler<kGrid>, 0, 0, 0, 0), 0);
    // The style comes from the instance, not from the context's styles[0] that kDrawing receives.
    EXPECT_EQ(g_recorded.call.style, &instance()->styles[2]);
    EXPECT_EQ(g_recorded.call.style->line_colour, 0xFFCCCCCCu);
    EXPECT_EQ(g_recorded.call.variant, 1);

    call.instance = 77;  // no such instance
    EXPECT_EQ(run(plot_handler<kGrid>, 0, 0, 0, 0), err::badContext);
    EXPECT_EQ(g_recorded.calls, 0);
}

// The sum of length and need must stay strictly below the capacity, and an empty list counts as 5
// for the marker still to be written. So 0 + 19 is taken as 24, which fails in 24 and fits in 25.
// The need of 2^40 has 32 zero low bits: cut to 32 bits it would be 0 and seem to fit.
TEST(FrameHelpers, RoomCountsTheMarkerOfAnEmptyList) {
    const struct {
        int32_t length, capacity;
        int64_t need;
        int result;
    } cases[] = {
        {5, 24, 19, 10001},
        {5, 25, 19, 0},
        {0, 24, 19, 10001},
        {0, 25, 19, 0},
        {0, 5, 0, 10001},
        {0, 6, 0, 0},
        {10, 100, int64_t{1} << 40, 10001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plot_check_room(c.length, c.capacity, c.need), c.result)
            << c.length << " " << c.capacity << " " << c.need;
    }
}

TEST(FrameHelpers, BeginListAndHeader) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_2d(&s, true);
    const double point[2] = {4, 5};
    // Moves the limits to the point (4, 5), so that the return to the reset values below can be
    // seen.
    scale_extend_limits_by_data(&s, &point[0], &point[1], nullptr, 1);
    // The filler -7 shows which doubles a write has left alone.
    std::vector<double> list(40, -7);
    int32_t length = 0;
    ASSERT_EQ(plot_begin_list(&s, list.data(), 40, &length), 0);
    EXPECT_EQ(std::vector<double>(list.begin(), list.begin() + 5), testing::subplot_marker(0));
    EXPECT_EQ(length, 5);
    EXPECT_EQ(s.minimum[kAxisX], s.reset_minimum[kAxisX]) << "the automatic limits were reset";
    ASSERT_EQ(plot_begin_list(&s, list.data(), 40, &length), 0);
    EXPECT_EQ(length, 5) << "a list holding something is kept";
    length = 0;
    // Four doubles cannot hold the marker of five.
    EXPECT_EQ(plot_begin_list(&s, list.data(), 4, &length), 10001);

    PlotStyle st;
    init_plot_style(&st);
    st.line_colour = 0xFF0000FFu;
    // Starting at 5, four header doubles and eight of style end at 17, the index returned for the
    // payload. The count 9 is stored as given, although no payload is written here.
    EXPECT_EQ(plot_write_header(list.data(), 5, 1, 3, 2, &st, StyleBlock::kFull, 9), 17);
    std::vector<double> header = testing::element(1, 3, 2, st, {});
    header[3] = 9;
    EXPECT_EQ(std::vector<double>(list.begin() + 5, list.begin() + 17), header);
    // 20 + 4 header doubles + 4 of line part = 28.
    EXPECT_EQ(plot_write_header(list.data(), 20, 5, -1, 1, &st, StyleBlock::kLine, 7), 28);
    EXPECT_EQ(list[28], -7) << "a line part is four doubles";
    // Without a style block only the four header doubles are written, and the style pointer may be
    // null.
    EXPECT_EQ(plot_write_header(list.data(), 30, 57, -1, 1, nullptr, StyleBlock::kNone, 2), 34);
}

// Three plot calls of 2000 points from one draw handler in an engine whose plot memory holds
// one: the redraw grows the block and writes the list the handler writes into a large block.
TEST(FrameGrowth, RedrawGrowsAndWritesEveryElementOnce) {
    const std::string text =
        "variables k\nfigure \"F\"\ndraw drawThree()\nfunctions {@\n"
        "function drawThree()\n"
        "  plot(1:2000);\n  plot(2001:4000, 'r');\n  plot(1:2000, 4001:6000, id=3);\n@}\n";
    // A failed ASSERT leaves only the lambda, not the test. The output vector then stays empty and
    // the size check below stops the test.
    auto draw = [&](testing::MVTestHost& host, std::vector<double>* out) {
        const testing::CompileOutcome o = testing::compile_application(host, text);
        ASSERT_EQ(o.status, 0);
        ASSERT_EQ(mv_init_instance(host.holder(), o.instance), 0);
        ASSERT_TRUE(testing::shows_draw_handler(host.ctx(), o.instance));
        ASSERT_EQ(mv_redraw(host.holder(), o.instance), 0);
        *out = testing::instance_list(host.ctx(), o.instance);
    };
    testing::MVTestHost small(kMinimumMVBlock, size_t{64} << 20);
    testing::MVTestHost large(size_t{16} << 20);
    std::vector<double> grown, direct;
    draw(small, &grown);
    draw(large, &direct);
    // One marker, then per plot 4 header doubles, 8 of style, 1 more payload double and 2000 x and
    // 2000 y values: 5 + 3 * 4013 = 12044. Elements kept from an attempt cut short by the growth
    // would make the list longer.
    ASSERT_EQ(grown.size(), 5u + 3 * (4 + 8 + 1 + 4000));
    ASSERT_EQ(grown.size(), direct.size());
    // Compares bit patterns, so a NaN would match itself and 0 would differ from -0. The equal
    // sizes asserted above keep the read inside both vectors.
    EXPECT_EQ(std::memcmp(grown.data(), direct.data(), grown.size() * sizeof(double)), 0);
    EXPECT_TRUE(testing::walks_exactly(grown));
}

}  // namespace
}  // namespace mervato
