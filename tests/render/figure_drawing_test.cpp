// The figure drawing entry: the background, a subplot's run taken from the instance's stored or
// open list, the overlays of selection and drag, and the frame helpers of the interaction code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv/mv.h"
#include "render/render.h"
#include "render/support/display_list_builder.h"
#include "render/support/recording_driver.h"
#include "render/support/render_subplot.h"
#include "mv/support/mv_test_host.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::Recording;

std::vector<std::string> log_of(const Recording& r) {
    return r.lines;
}

TEST(FillFigureBackground, ClipsAroundTheFillAndSkipsMissingSlots) {
    struct Case {
        const char* name;
        bool fill, clip;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all slots", true, true,
         {"push_clip(0, 640, 0, 480)", "fill_rect(0, 0, 640, 480, 0)", "pop_clip()"}},
        {"no fill_rect", false, true, {}},
        {"no clip slots", true, false, {"fill_rect(0, 0, 640, 480, 0)"}},
    };
    // The driver is rebuilt for each case, so a slot cleared in one does not stay cleared in the
    // next. Without fill_rect nothing is logged at all, not even the clip pair, while without the
    // clip slots the fill still happens.
    for (const Case& c : cases) {
        GraphicsDriver driver = testing::recording_driver();
        if (!c.fill) driver.fill_rect = nullptr;
        if (!c.clip) driver.push_clip = nullptr, driver.pop_clip = nullptr;
        Recording r;
        fill_figure_background(0, 640, 0, 480, &driver, &r);
        EXPECT_EQ(log_of(r), c.expected) << c.name;
    }
    fill_figure_background(0, 640, 0, 480, nullptr, nullptr);  // no driver: nothing, no crash
}

// An engine whose instance 0 shows a 1 x 2 grid of subplots, each with its frame laid out.
class FigureFixture : public ::testing::Test {
protected:
    // Lays out subplot 0 over x 0 .. 200 and subplot 1 over x 200 .. 400, both 300 high, with
    // nothing selected. The driver and the recording are also registered with the context, because
    // mv_draw is given neither, unlike render_subplot_at, which takes both as arguments.
    void SetUp() override {
        ASSERT_EQ(host.create_status(), 0);
        record = mv_find_instance(ctx(), 0);
        ASSERT_NE(record, nullptr);
        record->rows = 1;
        record->columns = 2;
        record->selection_mask = 0;
        for (int k = 0; k < 2; ++k) {
            record->subplots[k] = testing::render_subplot(200.0 * k, 200.0 * k + 200, 0, 300,
                                                          testing::kPlotOptionsNoAxes);
        }
        driver = testing::recording_driver();
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &recording);
    }
    // The context holds the address of the driver member. Members are destroyed in reverse order,
    // so host goes after driver, and the pointer must be cleared before that.
    void TearDown() override { mv_set_graphics_driver(ctx(), nullptr); }

    MVEngineContext* ctx() { return host.ctx(); }

    // Stores the words as instance 0's display list.
    void store_list(const std::vector<double>& words) {
        display_list_begin(ctx(), 0, true);
        // The capacity is checked before the copy, which would otherwise run past the block. A
        // failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_GE(ctx()->open_list_capacity, int32_t(words.size()));
        std::copy(words.begin(), words.end(), display_list_data(ctx()));
        // The length has to be set before display_list_end, which commits that many words; a
        // length of 0 commits nothing.
        ctx()->open_list_length = int32_t(words.size());
        display_list_end(ctx());
        // Looked up again so that record does not depend on a pointer taken before the commit.
        record = mv_find_instance(ctx(), 0);
    }

    // The log lines that draw an overlay.
    std::vector<std::string> overlay_lines() const {
        std::vector<std::string> out;
        for (const std::string& line : recording.lines) {
            // rfind with a start of 0 can only match at the beginning of the line, so this is a
            // prefix test.
            if (line.rfind("draw_focus_rect", 0) == 0 || line.rfind("draw_selection_frame", 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    testing::MVTestHost host{1 << 20};
    MVInstance* record = nullptr;
    GraphicsDriver driver{};
    Recording recording;
};

// Builds a list of two runs, each a subplot marker followed by a two-point curve, for subplots 0
// and 1. The position taken between them, where the second run starts, goes to second_marker,
// which must not be null.
std::vector<double> two_runs(int32_t* second_marker) {
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    b.marker(0).curve(style, {1, 2}, {1, 2});
    *second_marker = b.position();
    b.marker(1).curve(style, {1, 2}, {1, 2});
    return b.words();
}

TEST_F(FigureFixture, RenderSubplotAtWalksTheRunsOfTheStoredList) {
    int32_t second = 0;
    const std::vector<double> words = two_runs(&second);
    store_list(words);
    // pos is a cursor that each successful call moves to the start of the next run. It goes from 0
    // to second, then to the list length, where the next call returns false; that is how a
    // caller's loop ends.
    int32_t pos = 0;
    EXPECT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    EXPECT_EQ(pos, second);
    EXPECT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    EXPECT_EQ(pos, int32_t(words.size()));
    EXPECT_FALSE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    // Each run has popped the clips it pushed.
    EXPECT_EQ(recording.open_clips, 0);
}

TEST_F(FigureFixture, RenderSubplotAtRefusesWithoutDrawing) {
    int32_t second = 0;
    std::vector<double> words = two_runs(&second);
    const int32_t length = int32_t(words.size());
    struct Case {
        const char* name;
        // Applied to word 0, which is also the position those cases start from. A fractional kind
        // such as 76.5 is refused just like 75.
        double kind_at_pos;  // written over the word at pos, 0: keep
        int32_t pos;
        int32_t instance;
        bool null_driver;
    };
    const Case cases[] = {
        {"null driver", 0, 0, 0, true},
        {"unknown instance", 0, 0, 99, false},
        {"position at the length", 0, length, 0, false},
        {"position past the length", 0, length + 5, 0, false},
        {"negative position", 0, -1, 0, false},
        {"kind 75 at the position", 75, 0, 0, false},
        {"kind 76.5 at the position", 76.5, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, so a kind overwritten for one case does not leak into the next.
        std::vector<double> list = words;
        if (c.kind_at_pos != 0) list[0] = c.kind_at_pos;
        store_list(list);
        recording = Recording{};
        int32_t pos = c.pos;
        EXPECT_FALSE(render_subplot_at(ctx(), c.instance, &pos, 0, c.null_driver ? nullptr : &driver,
                                       &recording))
            << c.name;
        // A refusal leaves the cursor where it was as well as drawing nothing.
        EXPECT_EQ(pos, c.pos) << c.name;
        EXPECT_TRUE(recording.lines.empty()) << c.name;
    }
}

TEST_F(FigureFixture, RenderSubplotAtDrawsFromTheOpenListOnlyWhileASubplotIsCurrent) {
    int32_t second = 0;
    const std::vector<double> words = two_runs(&second);
    // The list is left open until the end of the test and nothing has been stored for instance 0,
    // so whatever gets drawn can only come from the open list.
    display_list_begin(ctx(), 0, true);
    std::copy(words.begin(), words.end(), display_list_data(ctx()));
    ctx()->open_list_length = int32_t(words.size());

    int32_t pos = 0;
    EXPECT_FALSE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));  // no subplot
    // A current subplot alone is not enough: the open list must also belong to the instance being
    // drawn. With instance 7 as its owner, the call for instance 0 still fails.
    ctx()->current_subplot = 0;
    ctx()->open_list_instance = 7;  // another instance's list
    EXPECT_FALSE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    EXPECT_TRUE(recording.lines.empty());
    ctx()->open_list_instance = 0;
    EXPECT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    EXPECT_EQ(pos, second);
    display_list_end(ctx());
}

TEST_F(FigureFixture, TheOpenListLendsTheRestOfItsBlockAsScratch) {
    PlotStyle style;
    init_plot_style(&style);
    DisplayListBuilder b;
    b.marker(0).curve(style, {1, 2, 3}, {1, 2, 3});
    const std::vector<double> words = b.words();
    // A three-point curve needs nine doubles of scratch after the list.
    for (const int32_t room : {8, 9}) {
        display_list_begin(ctx(), 0, true);
        std::copy(words.begin(), words.end(), display_list_data(ctx()));
        ctx()->open_list_length = int32_t(words.size());
        // Shrinks the block so that exactly room doubles are left after the list.
        ctx()->open_list_capacity = int32_t(words.size()) + room;
        ctx()->current_subplot = 0;
        recording = Recording{};
        int32_t pos = 0;
        EXPECT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
        int polylines = 0;
        for (const testing::DrawCall& call : recording.calls) polylines += call.marker ? 0 : 1;
        // With 8 doubles the call still returns true, but the curve is left out; with 9 its
        // polyline is drawn. Too little scratch therefore does not count as a refusal.
        EXPECT_EQ(polylines, room == 9 ? 1 : 0) << room;
        ctx()->open_list_length = 0;  // nothing to commit
        display_list_end(ctx());
    }
}

TEST_F(FigureFixture, OverlaysFollowEveryRunButEachPaintDrawsThemOnce) {
    int32_t second = 0;
    store_list(two_runs(&second));
    // Lay the frames out first: the expected rectangles follow them.
    for (int32_t pos = 0; render_subplot_at(ctx(), 0, &pos, kRenderLayoutOnly, &driver, &recording);) {
    }
    const Subplot& s1 = record->subplots[1];
    // Subplot 1's frame as draw_subplot_frame draws it, and the drag rectangle (x 10 .. 30 of
    // subplot 0) shifted into each subplot's frame, spanning its height.
    const std::string frame = "draw_focus_rect(" + testing::format_number(s1.outer[0]) + ", " +
                              testing::format_number(s1.outer[2]) + ", " +
                              testing::format_number(s1.outer[1]) + ", " +
                              testing::format_number(s1.outer[3]) + ")";
    std::vector<std::string> drags;
    for (int k = 0; k < 2; ++k) {
        const Subplot& s = record->subplots[k];
        // The shift is the distance between the two inner left edges, 0 for subplot 0 itself. If
        // the frames sit 200 apart, 10 .. 30 becomes 210 .. 230 in subplot 1.
        const double shift = s.inner[0] - record->subplots[0].inner[0];
        drags.push_back("draw_focus_rect(" + testing::format_number(10 + shift) + ", " +
                        testing::format_number(s.inner[2]) + ", " +
                        testing::format_number(30 + shift) + ", " +
                        testing::format_number(s.inner[3]) + ")");
    }

    // Bit k of the mask stands for subplot k, so 0b10 selects subplot 1.
    record->selection_mask = 0b10;
    int32_t pos = 0;
    // The first call draws the run of subplot 0 and the second that of subplot 1, yet both are
    // followed by the frame of subplot 1: the overlays cover the whole figure, not just the run
    // being drawn.
    for (int call = 0; call < 2; ++call) {
        recording = Recording{};
        ASSERT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
        EXPECT_EQ(overlay_lines(), std::vector<std::string>{frame}) << "call " << call;
    }

    record->selection_mask = 0;
    ctx()->interaction.drag_rect_shown = 1;
    ctx()->dragged_subplot = 0;
    ctx()->interaction.drag_selection = 0b11;
    // Entries 0 and 2 are the x range. The y entries stay 0 because the expected rectangles take
    // their height from each subplot's inner frame.
    const double rect[4] = {10, 0, 30, 0};
    std::copy(rect, rect + 4, ctx()->interaction.drag_rect);
    pos = 0;
    for (int call = 0; call < 2; ++call) {
        recording = Recording{};
        ASSERT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
        EXPECT_EQ(overlay_lines(), drags) << "call " << call;
    }

    // One paint: the selected frame and each drag rectangle exactly once.
    record->selection_mask = 0b10;
    recording = Recording{};
    // The list has two runs, so overlays added after each of them would appear twice. One paint
    // must give three lines: the selected frame, then the two drag rectangles.
    mv_draw(ctx(), 0);
    std::vector<std::string> once = {frame};
    once.insert(once.end(), drags.begin(), drags.end());
    EXPECT_EQ(overlay_lines(), once);
    EXPECT_EQ(recording.open_clips, 0);

    // A driver that keeps overlays apart gets none from the runs.
    driver.draw_selection_frame = testing::record_selection_frame;
    recording = Recording{};
    pos = 0;
    ASSERT_TRUE(render_subplot_at(ctx(), 0, &pos, 0, &driver, &recording));
    EXPECT_TRUE(overlay_lines().empty());
}

TEST_F(FigureFixture, FindSubplotRunCountsRunsInListOrder) {
    PlotStyle style;
    init_plot_style(&style);
    // -7 is a marker value that no expected position uses, so a position that was never written
    // cannot pass for a found one.
    int32_t pos = -7;
    EXPECT_FALSE(find_subplot_run(ctx(), 0, 0, &pos));  // no stored list

    DisplayListBuilder leading;
    // The curve before the first marker forms a run of its own. It is run 0 at position 0, which
    // makes the marker run 1 and leaves no run 2.
    leading.curve(style, {1}, {1});
    const int32_t marker = leading.position();
    leading.marker(0).curve(style, {1}, {1});
    const int32_t after_marker = marker + 5;
    store_list(leading.words());
    struct Case {
        int32_t n;
        bool found;
        int32_t pos;
    };
    // An n of -1 asks for the last marker and gives the position five words on from its start, not
    // the marker itself.
    const Case cases[] = {{0, true, 0}, {1, true, marker}, {2, false, -1}, {-1, true, after_marker}};
    for (const Case& c : cases) {
        pos = -7;
        EXPECT_EQ(find_subplot_run(ctx(), 0, c.n, &pos), c.found) << "run " << c.n;
        // The position is compared only on success; what pos holds after a failed search is not
        // fixed here.
        if (c.found) {
            EXPECT_EQ(pos, c.pos) << "run " << c.n;
        }
    }

    // Without any marker, -1 falls back to the start of the list.
    DisplayListBuilder plain;
    plain.curve(style, {1}, {1}).curve(style, {2}, {2});
    store_list(plain.words());
    pos = -7;
    EXPECT_TRUE(find_subplot_run(ctx(), 0, -1, &pos));
    EXPECT_EQ(pos, 0);
}

TEST(FrameHelpers, ClampToSubplotFrameEitherWayRound) {
    struct Case {
        double left, right, top, bottom;
        double x, y;
        double cx, cy;
        bool changed;
    };
    // In the first row the point (200, 300) lies beyond both far edges of x 10 .. 110, y 20 .. 220
    // and is pulled back to (110, 220). The rows with 220 before 20, or 110 before 10, show that
    // the edges may come in either order.
    const Case cases[] = {
        {10, 110, 20, 220, 200, 300, 110, 220, true},
        {10, 110, 20, 220, 50, 100, 50, 100, false},
        {10, 110, 20, 220, 50, 20, 50, 20, true},  // "y <= top" counts as beyond on that side
        {10, 110, 220, 20, 5, 10, 10, 20, true},
        {10, 110, 220, 20, 50, 230, 50, 220, true},
        {110, 10, 20, 220, 5, 100, 10, 100, true},  // x running leftward
    };
    for (const Case& c : cases) {
        Subplot s{};
        // inner is ordered left, right, top, bottom.
        const double frame[4] = {c.left, c.right, c.top, c.bottom};
        std::copy(frame, frame + 4, s.inner);
        double x = c.x, y = c.y;
        EXPECT_EQ(clamp_to_subplot_frame(&s, &x, &y), c.changed) << c.x << ", " << c.y;
        EXPECT_EQ(x, c.cx);
        EXPECT_EQ(y, c.cy);
    }
}

// The sides are 400 and 300, so both offsets are divided by 400 / 2 = 200: 200 becomes 1.0 and 100
// becomes 0.5. Using one divisor for both keeps their proportion. Top is larger than bottom here,
// so the frame runs upward.
TEST(FrameHelpers, NormalizeByHalfTheLargerSide) {
    Subplot s{};
    const double frame[4] = {0, 400, 300, 0};
    std::copy(frame, frame + 4, s.inner);
    double dx = 200, dy = 100;
    normalize_to_subplot_frame(&s, &dx, &dy);
    EXPECT_EQ(dx, 1.0);
    EXPECT_EQ(dy, 0.5);
}

TEST(FrameHelpers, RectOutlineIsOneClosedDashedPolyline) {
    GraphicsDriver driver = testing::recording_driver();
    Recording r;
    const PlotStyle style = rect_outline_style();
    // The arguments are the x range 1 .. 3, then the y range 2 .. 4. The outline visits the four
    // corners and repeats the first, which is why five points are logged.
    draw_rect_outline(1, 3, 2, 4, &style, &driver, &r);
    EXPECT_EQ(r.lines, std::vector<std::string>{
                           "draw_polyline(5, (1, 2), (3, 2), (3, 4), (1, 4), (1, 2), " +
                           testing::format_style(style) + ")"});
    EXPECT_EQ(style.line_kind, '-');
    EXPECT_EQ(style.line_colour, kColourBlack);
    // Without the polyline slot the outline is skipped, so the log keeps its single line from the
    // first call.
    driver.draw_polyline = nullptr;
    draw_rect_outline(1, 3, 2, 4, &style, &driver, &r);
    EXPECT_EQ(r.lines.size(), 1u);
}

}  // namespace
}  // namespace mervato
