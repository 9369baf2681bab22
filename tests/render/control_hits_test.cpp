// Control hit tests and drag updates: button columns, presses and drags on sliders, buttons,
// popup menus and text fields of a panel (frame 0..400 x 0..300, y down, no scale; a panel of
// one row has its row at y 150), the layout-only render a press runs when the words are not
// there yet, a list moved by that render, 3-D sensors and the gain of a root-locus model. The
// recording driver measures P = 4.8 and an item height of 12.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "figure/support/subplot_fixture.h"
#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "mv/support/mv_test_host.h"
#include "render/control_hits.h"
#include "render/figure_interaction.h"
#include "render/render.h"
#include "render/run_fixture.h"
#include "render/support/control_elements.h"
#include "render/support/display_list_builder.h"
#include "render/support/filled_store.h"
#include "render/support/recording_driver.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;

// Drives a figure's controls the way a pointer would and checks the event fields, the words
// written back into the stored display list and the active-control record. The ControlHits tests
// build a list by hand, store it for instance 0, press once and then drag with the same event,
// because a drag works from what the press left there. The sensor tests call the drag functions
// directly on a 3-D cube view. The last group compiles a small application and sends mouse events
// through the figure entry points, so handlers, variables and undo are covered as well.
constexpr double kPad = 0.4 * testing::kFakeTextHeight;
// With P = 4.8, the box of a control in a one-row panel spans y 145.2 to 154.8, so a press 7
// pixels below the row is already outside it.
constexpr double kRow = 150;

// Columns are half-open: a pixel on an edge belongs to the column that starts there, and the last
// edge is outside. A 150-pixel frame would give two columns of 75, so the 80-pixel minimum takes
// over and the last edge lies past the frame at 160. With tab stops 50 and 120 the third column
// repeats the last spacing of 70, which puts its edge at 190.
TEST(ButtonColumns, EdgesFromTheFrameOrTheTabStops) {
    const double tabs[2] = {50, 120};
    struct Case {
        double right;
        int32_t columns;
        const double* tabs;
        int32_t tab_count;
        double px;
        int32_t column;
    };
    const Case cases[] = {
        {400, 2, nullptr, 0, 100, 0},  // edges 200, 400: the title column
        {400, 2, nullptr, 0, 250, 1},
        {400, 2, nullptr, 0, 200, 1},  // an edge starts its column
        {400, 2, nullptr, 0, 400, -1},
        {400, 2, nullptr, 0, -1, -1},
        {150, 2, nullptr, 0, 79, 0},  // 80-pixel columns: edges 80, 160
        {150, 2, nullptr, 0, 155, 1},
        {150, 2, nullptr, 0, 160, -1},
        {400, 3, tabs, 2, 49, 0},  // edges 50, 120, 190
        {400, 3, tabs, 2, 119, 1},
        {400, 3, tabs, 2, 189, 2},
        {400, 3, tabs, 2, 190, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(button_column_at(0, c.right, c.columns, c.tabs, c.tab_count, c.px), c.column)
            << c.right << " " << c.columns << " " << c.tab_count << " " << c.px;
    }
}

// A panel stored as instance 0's list, pressed through display_hit_test and dragged through
// drag_hit_update.
class ControlHits : public ::testing::Test {
protected:
    // Leaves a cleared 2-D subplot with a fixed frame and fixed character sizes, so that row and
    // column positions can be worked out by hand. The marker must be the first entry in the list,
    // since the elements each test adds belong to the subplot run it opens.
    void SetUp() override {
        ASSERT_EQ(host.create_status(), 0);
        Subplot& s = *subplot();
        std::memset(&s, 0, sizeof s);
        scale_init_2d(&s, true);
        const double frame[4] = {0, 400, 0, 300};
        std::memcpy(s.inner, frame, sizeof frame);
        std::memcpy(s.outer, frame, sizeof frame);
        s.char_width = 10;
        s.char_height = 12;
        s.frame_stale = 0;
        list.marker(0);
    }

    MVEngineContext* ctx() { return host.ctx(); }
    MVInstance* record() { return mv_find_instance(ctx(), 0); }
    Subplot* subplot() { return &record()->subplots[0]; }

    // The position is read before the element is appended, so the result is the offset of its
    // first word. The payload starts four words later: payload[0] is word(at, 4), which is why a
    // button's state is read as word 4.
    int32_t add(DisplayElementKind kind, const std::vector<double>& payload, double id = 7,
                double curve = 1) {
        const int32_t at = list.position();
        list.element(kind, payload, id, curve);
        return at;
    }
    // Copies the built words into the store as the list of instance 0. Later changes to the
    // builder have no effect until the next store(), and a test that wants another panel resets
    // the builder and adds the marker again.
    void store() {
        const std::vector<double>& words = list.words();
        display_list_begin(ctx(), 0, true);
        ASSERT_GE(ctx()->open_list_capacity, int32_t(words.size()));
        std::copy(words.begin(), words.end(), display_list_data(ctx()));
        ctx()->open_list_length = int32_t(words.size());
        display_list_end(ctx());
    }
    // Looks the list up on each call instead of keeping a pointer, because a layout run by a press
    // can move the list inside the store. Offsets returned by add() stay usable after such a move;
    // a saved pointer does not.
    double* stored() {
        double* l = nullptr;
        int32_t n = 0;
        EXPECT_TRUE(display_store_find(mv_display_store(ctx()), 0, &l, &n));
        return l;
    }
    double word(int32_t element, int k) { return stored()[element + k]; }

    // A click press, as opposed to the hover that the popup test makes by passing false in place
    // of true. The result only says that the test could be carried out: a press that hits no
    // control still returns true and shows the miss by leaving FE_ID out of ev.valid.
    bool press(double px, double py, bool shift = false) {
        return display_hit_test(ctx(), 0, 0, subplot(), px, py, driver.hit_tolerance, shift, true,
                                &ev, &driver, &recording);
    }
    // Needs the ev of an earlier press, or one filled in by hand, since its id and start values
    // decide which element is dragged and from where.
    void drag(double px, double py, bool shift = false) {
        drag_hit_update(ctx(), 0, 0, subplot(), px, py, shift, &ev, nullptr, &driver, &recording);
    }

    testing::MVTestHost host{size_t{1} << 20};
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording recording;
    DisplayListBuilder list;
    FigureEvent ev{};
};

// A check box reports its old state as 0 or 1 in x0 and the opposite in x, so state 2.5 gives x0 =
// 1 and x = 0. A radio button gives x = 1 whatever its state was. A push button has no x0 and sets
// FE_IX instead. The title column, pixels 0 to 199 here, hits nothing.
TEST_F(ControlHits, ButtonsPressedInTheirColumn) {
    struct Case {
        DisplayElementKind kind;
        double state;
        double px;
        int32_t valid;
        double x, x0;
    };
    const Case cases[] = {
        {kElementCheckBox, 1, 250, FE_ID | FE_NB | FE_X | FE_X0, 0, 1},
        {kElementCheckBox, 0, 250, FE_ID | FE_NB | FE_X | FE_X0, 1, 0},
        {kElementCheckBox, 2.5, 250, FE_ID | FE_NB | FE_X | FE_X0, 0, 1},  // nonzero is ticked
        {kElementRadioButton, 0, 250, FE_ID | FE_NB | FE_X | FE_X0, 1, 0},
        {kElementRadioButton, 1, 250, FE_ID | FE_NB | FE_X | FE_X0, 1, 1},
        {kElementButton, 0, 250, FE_ID | FE_NB | FE_IX, 1, -1},
        {kElementCheckBox, 1, 100, 0, 0, 0},  // the title column
        {kElementButton, 0, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.state << " " << c.px);
        list = DisplayListBuilder();
        list.marker(0);
        add(c.kind, testing::button(c.state, 0, "x"), 7, 3);
        store();
        // Puts a known id of 0 and a range of 1 to 2 in the record, so the checks below can tell
        // that a hit replaces id and curve but not the range, and that a miss leaves the id at 0.
        subplot_set_active_control(subplot(), 0, 0, 1, 2);
        ASSERT_TRUE(press(c.px, kRow));
        EXPECT_EQ(ev.valid, c.valid);
        if (c.valid == 0) {
            EXPECT_EQ(subplot_active_control(subplot()).id, 0);
            continue;
        }
        EXPECT_EQ(ev.id, 7);
        EXPECT_EQ(ev.nb, 3);
        EXPECT_EQ(ev.x, c.x);
        if ((c.valid & FE_X0) != 0) {
            EXPECT_EQ(ev.x0, c.x0);
        }
        if (c.kind == kElementButton) {
            EXPECT_EQ(ev.ix, 1);
        }
        const SubplotActiveControl a = subplot_active_control(subplot());
        EXPECT_EQ(a.id, 7);
        EXPECT_EQ(a.curve, 3);
        EXPECT_EQ(a.minimum, 1);  // the range of the last slider stays
    }
}

// The two kinds keep their drag state in different places. A push button writes 1 or 0 into its
// element and flags the change, so it can be redrawn pressed or released. A check box only
// proposes a value in x1: the toggled state while the pointer is on it, the state from the press
// while it is off.
TEST_F(ControlHits, ButtonDrags) {
    const int32_t push = add(kElementButton, testing::button(0, 0, "Go"), 7, 1);
    const int32_t check = add(kElementCheckBox, testing::button(1, 0, "x"), 8, 1);
    store();
    const double push_row = kRow - 7, check_row = kRow + 7;  // two rows of L = 14

    ASSERT_TRUE(press(250, push_row));
    ASSERT_EQ(ev.valid & FE_IX, FE_IX);
    struct Step {
        double px, py;
        double x;
        bool ix;
    };
    // Off the button and back on it, several times.
    const Step steps[] = {{250, push_row, 1, true},
                          {100, push_row, 0, false},
                          {250, check_row, 0, false},
                          {300, push_row, 1, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.px << " " << s.py);
        // Cleared before each drag because the bit would otherwise survive from the step before,
        // and the check below could not tell whether this drag set it.
        ev.valid &= ~FE_CONTROL_CHANGED;
        drag(s.px, s.py);
        EXPECT_EQ(ev.x, s.x);
        EXPECT_EQ((ev.valid & FE_IX) != 0, s.ix);
        EXPECT_NE(ev.valid & FE_CONTROL_CHANGED, 0);
        EXPECT_EQ(word(push, 4), s.x);
        EXPECT_EQ(ev.valid & FE_X, 0);
    }

    // This press starts the event afresh, which is why FE_CONTROL_CHANGED, set by the push
    // button's drags, is expected to be absent in all the steps that follow.
    ASSERT_TRUE(press(250, check_row));
    ASSERT_EQ(ev.x0, 1);
    const Step check_steps[] = {{250, check_row, 0, true}, {100, check_row, 1, true},
                                {250, push_row, 1, true}, {399, check_row, 0, true}};
    for (const Step& s : check_steps) {
        SCOPED_TRACE(::testing::Message() << s.px << " " << s.py);
        drag(s.px, s.py);
        EXPECT_EQ(ev.x1, s.x);
        EXPECT_NE(ev.valid & FE_X1, 0);
        EXPECT_EQ(ev.valid & FE_CONTROL_CHANGED, 0);
        EXPECT_EQ(word(check, 4), 1);  // a check box's element is left alone
    }
}

// A slider laid out by hand: track 100..200 along, 140..160 across.
std::vector<double> placed_slider(double lo, double hi, const std::vector<double>& values) {
    // The payload begins with the range, and entries 3 to 6 are the track's ends along and across.
    // Having them filled in lets the tests use round pixels instead of a track that depends on
    // text widths.
    std::vector<double> p = testing::slider(lo, hi, -1, values, std::vector<double>(values.size(), 0), "s");
    p[3] = 100;
    p[4] = 200;
    p[5] = 140;
    p[6] = 160;
    return p;
}

// A press turns the position along the track into a value and picks the nearest thumb. Pixel 150
// is halfway along 100..200, so x = 5; the thumbs for 2 and 6 stand at 120 and 160, so the second
// is nearer, giving ix = 2 and x0 = 6.
TEST_F(ControlHits, SliderPressesAndDrags) {
    const int32_t linear = add(kElementSlider, placed_slider(0, 10, {2, 6}), 7, 2);
    store();
    ASSERT_TRUE(press(150, 150));
    EXPECT_EQ(ev.valid, FE_X | FE_X0 | FE_ID | FE_NB | FE_IX);
    EXPECT_EQ(ev.x, 5);
    EXPECT_EQ(ev.x0, 6);  // thumbs at 120 and 160
    EXPECT_EQ(ev.ix, 2);
    EXPECT_EQ(ev.id, 7);
    EXPECT_EQ(ev.nb, 2);
    const SubplotActiveControl a = subplot_active_control(subplot());
    EXPECT_EQ(a.id, 7);
    EXPECT_EQ(a.curve, 2);
    EXPECT_EQ(a.minimum, 0);
    EXPECT_EQ(a.maximum, 10);

    // The drag keeps the range of the press when a redraw changes the element's.
    stored()[linear + 5] = 20;
    // Pixel 175 is three quarters along, which is 7.5 in the pressed range of 0 to 10 but would be
    // 15 in the changed range of 0 to 20. Pixels 250 and 50 lie past the ends and clamp to 10 and
    // 0.
    const double drags[][2] = {{175, 7.5}, {250, 10}, {50, 0}};
    for (const auto& d : drags) {
        drag(d[0], 150);
        EXPECT_EQ(ev.x1, d[1]) << d[0];
        EXPECT_NE(ev.valid & FE_X1, 0);
    }

    // Misses: across the track, and along it past either end.
    for (const auto& p : {std::pair{150.0, 139.0}, {99.0, 150.0}, {201.0, 150.0}}) {
        ASSERT_TRUE(press(p.first, p.second));
        EXPECT_EQ(ev.valid & FE_ID, 0) << p.first << " " << p.second;
    }

    list = DisplayListBuilder();
    list.marker(0);
    // This kind spaces its values logarithmically: the middle of 1..100 is 10, the geometric mean,
    // where a linear track would give 50.5. Drags past the ends must give exactly 100 and 1, with
    // no rounding from the exponential.
    add(kElementSliderVariant, placed_slider(1, 100, {10}), 7, 1);
    store();
    ASSERT_TRUE(press(150, 150));
    EXPECT_NEAR(ev.x, 10, 1e-12);
    EXPECT_EQ(ev.x0, 10);
    drag(250, 150);
    EXPECT_EQ(ev.x1, 100);
    drag(0, 150);
    EXPECT_EQ(ev.x1, 1);
}

TEST_F(ControlHits, AcrossOnlySlidersCanBeHit) {
    // The layout element switches the panel to controls laid out across, which swaps the slider's
    // axes: 100..200 now runs along y and 140..160 along x. A press at y 125 is a quarter of the
    // way, so 2.5, and a drag to y 175 gives 7.5.
    add(kElementControlLayout, {1}, -1, -1);
    add(kElementSlider, placed_slider(0, 10, {5}), 7, 1);
    // A check box and a text field where they would lie if they were laid out along.
    std::vector<double> box = testing::button(0, 0, "x");
    box[1] = 2;
    box[2] = 250;
    box[3] = 260;
    add(kElementCheckBox, box, 8, 1);
    std::vector<double> field = testing::text_field(0, "v", "1");
    field[0] = 300;
    field[1] = 390;
    field[2] = 250;
    field[3] = 260;
    add(kElementTextField, field, 9, 1);
    store();
    ASSERT_TRUE(press(150, 125));  // along y now
    EXPECT_EQ(ev.id, 7);
    EXPECT_EQ(ev.x, 2.5);
    drag(150, 175);
    EXPECT_EQ(ev.x1, 7.5);
    // Both points lie inside the boxes written above, (255, 255) in the check box and (350, 255)
    // in the text field, so only the layout direction can be the reason for the miss.
    for (double px : {255.0, 350.0}) {
        ASSERT_TRUE(press(px, 255));
        EXPECT_EQ(ev.valid & FE_ID, 0) << px;
    }
}

// Word 5 holds the open item, or -1 while the menu is closed. The press opens it at the current
// value and suspends idle processing; each drag then writes the item under the pointer to both x1
// and word 5. Items cover 144..156 and 156..168, so y 158 is item 2.
TEST_F(ControlHits, PopupMenuOpensAndFollowsThePointer) {
    const int32_t menu = add(kElementPopupMenu, testing::popup(1, -1, {"a", "b"}), 7, 0);
    store();
    record()->idle_state = kIdleOn;
    ASSERT_TRUE(press(210, kRow));
    EXPECT_EQ(ev.valid, FE_ID | FE_X | FE_X0);
    EXPECT_EQ(ev.x, 1);
    EXPECT_EQ(ev.x0, 1);
    EXPECT_EQ(ev.id, 7);
    EXPECT_EQ(word(menu, 9), 200);  // the box from column 1
    EXPECT_EQ(word(menu, 5), 1);    // open
    EXPECT_EQ(record()->idle_state, kIdleStarting);
    EXPECT_EQ(record()->idle_suspended, 1);
    EXPECT_EQ(subplot_active_control(subplot()).id, 7);

    // Items 12 high from 144: above the first is 1, below the last the count.
    const double steps[][2] = {{100, 1}, {150, 1}, {158, 2}, {250, 2}};
    for (const auto& s : steps) {
        ev.valid &= ~FE_CONTROL_CHANGED;
        drag(210, s[0]);
        EXPECT_EQ(ev.x1, s[1]) << s[0];
        EXPECT_EQ(word(menu, 5), s[1]) << s[0];
        EXPECT_NE(ev.valid & FE_CONTROL_CHANGED, 0);
    }

    // A hover (no click) neither opens it nor touches the idle state; below the box's row it
    // misses.
    stored()[menu + 5] = -1;
    // Puts back the idle fields that the opening press changed, so that the hover has something to
    // leave alone.
    record()->idle_state = kIdleOn;
    record()->idle_suspended = 0;
    ASSERT_TRUE(display_hit_test(ctx(), 0, 0, subplot(), 210, kRow, 20, false, false, &ev,
                                 &driver, &recording));
    EXPECT_EQ(ev.id, 7);
    EXPECT_EQ(word(menu, 5), -1);
    EXPECT_EQ(record()->idle_state, kIdleOn);
    ASSERT_TRUE(press(210, kRow + 7));
    EXPECT_EQ(ev.valid & FE_ID, 0);
}

TEST_F(ControlHits, TextFieldPressTakesTheFocus) {
    add(kElementCheckBox, testing::button(0, 0, "x"), 8, 1);
    const int32_t field = add(kElementTextField, testing::text_field(0, "v", "1"), 9, 2);
    store();
    int32_t pos = 0;
    // Fills in the field's box beforehand, so that the cases can be set from its real edges. The
    // check box above it pushes the field into the second row, so its position is not that of a
    // one-row panel.
    ASSERT_TRUE(render_subplot_at(ctx(), 0, &pos, kRenderLayoutOnly, &driver, &recording));
    const double left = word(field, 4), right = word(field, 5);
    const double top = word(field, 6), bottom = word(field, 7);
    ASSERT_LT(left, right);
    ASSERT_LT(top, bottom);
    struct Case {
        double px, py;
        bool hit;
    };
    // The left, top and right edges count as inside and the bottom edge does not, so a field does
    // not claim the pixel line on which it ends.
    const Case cases[] = {{left, top, true},     {right, bottom - 0.01, true},
                          {left - 0.01, top, false}, {right, bottom, false}};
    for (const Case& c : cases) {
        // Reset for each case, otherwise the focus gained by an earlier hit would hide whether a
        // miss leaves it untouched.
        record()->text_focus = -1;
        ASSERT_TRUE(press(c.px, c.py));
        EXPECT_EQ(ev.valid, c.hit ? FE_ID | FE_NB : 0) << c.px << " " << c.py;
        if (!c.hit) {
            EXPECT_EQ(record()->text_focus, -1);
            continue;
        }
        EXPECT_EQ(ev.id, 9);
        EXPECT_EQ(ev.nb, 2);
        EXPECT_EQ(record()->text_focus, 0);
        // The edit record refers to the field by its offset in the list, the same number that
        // add() returned.
        EXPECT_EQ(record()->text_edit[0], field);
        EXPECT_EQ(record()->text_edit[1], 0);
        EXPECT_EQ(record()->text_edit[2], 32000);
    }
}

// The zero words mark a panel that has not been laid out. The first press fills in the column
// count and the row's top and bottom, then tests against them, so no draw is needed before a
// control can respond.
TEST_F(ControlHits, FirstPressLaysThePanelOut) {
    const int32_t box = add(kElementCheckBox, testing::button(1, 0, "x"), 8, 1);
    store();
    for (int k = 5; k <= 7; ++k) ASSERT_EQ(word(box, k), 0);
    ASSERT_TRUE(press(250, kRow));
    EXPECT_EQ(ev.id, 8);
    EXPECT_EQ(word(box, 5), 2);
    EXPECT_EQ(word(box, 6), kRow - kPad);
    EXPECT_EQ(word(box, 7), kRow + kPad);
    EXPECT_TRUE(recording.calls.empty()) << "layout only draws nothing";

    // A driver that cannot draw a slider never places it: the press fails and leaves the
    // shift bit alone.
    list = DisplayListBuilder();
    list.marker(0);
    add(kElementSlider, testing::slider(0, 1, -1, {0.5}, {0}, "s"), 7, 1);
    store();
    driver.draw_polyline = nullptr;
    // The press before left its bits in the event; clearing them makes the check below show that a
    // failed press writes none. The press passes shift as true so that a stray shift bit in the
    // subplot would be noticed.
    ev.valid = 0;
    EXPECT_FALSE(press(250, kRow, true));
    EXPECT_EQ(ev.valid, 0);
    EXPECT_EQ(subplot()->transform_on_second_y, 0);
}

// The store the layout's measuring fragments: every other filler block is freed the first time
// the driver measures text, so finding the scratch after the layout compacts the store.
DisplayStore* g_fragmented_store = nullptr;
// Passed to the helper that frees the filler blocks. It must be set, together with the store
// pointer, before the press that triggers the measuring.
int32_t g_filler_end = 0;

// Stands in for the driver's measuring function. It frees the blocks once, clearing the pointer so
// that later measurements leave the store alone, and then hands over to the recording driver, so
// the text sizes and the resulting layout stay the same as in the other tests.
void fragmenting_measure(const char* text, int length, double* width, double* height,
                         double* descent, double* axis, void* device) {
    if (g_fragmented_store != nullptr) {
        testing::free_every_other_filler(g_fragmented_store, g_filler_end);
        g_fragmented_store = nullptr;
    }
    testing::recording_driver().measure_text(text, length, width, height, descent, axis, device);
}

// A pointer to the list taken before the layout is stale once the store compacts. The press must
// look the list up again before it reads or writes words: the unticked box giving x = 1 and the
// row position in word 6 show that it used the moved copy.
TEST_F(ControlHits, ListMovedByTheLayout) {
    add(kElementPopupMenu, testing::popup(1, -1, {"a", "b"}), 7, 0);
    const int32_t box = add(kElementCheckBox, testing::button(0, 0, "x"), 8, 1);
    const double box_row = kRow + 7;

    display_store_free(mv_display_store(ctx()), 0);
    DisplayStore* st = mv_display_store(ctx());
    // The list is stored from inside the helper so that filler blocks surround it; freeing some of
    // them leaves gaps below the list for compaction to close.
    const int32_t end = testing::fill_store_around_list(st, [&] { store(); });
    ASSERT_GT(end, 0);
    // Kept only to compare addresses after the press. It must not be read through, since the list
    // has moved by then.
    double* before = stored();
    g_fragmented_store = st;
    g_filler_end = end;
    driver.measure_text = fragmenting_measure;

    ASSERT_TRUE(press(250, box_row));
    EXPECT_EQ(g_fragmented_store, nullptr) << "the layout did not measure";
    EXPECT_LT(stored(), before) << "the list was not moved";
    EXPECT_EQ(ev.id, 8);
    EXPECT_EQ(ev.x, 1);
    EXPECT_EQ(word(box, 6), box_row - kPad);
}

// ---- Sensors and the gain ----

// The unit cube, orthographic or seen in perspective.
Subplot viewed_cube(bool perspective) {
    // The scale is computed again after the switch to perspective, because the projection used by
    // the tests and the drag functions has to match the new camera setting.
    Subplot s = testing::cube_subplot();
    if (perspective) {
        camera_set_projection(&s, true);
        scale_compute(&s);
    }
    return s;
}

// The pixel of a data point of a 3-D subplot.
void project(const Subplot& s, const double p[3], double* px, double* py) {
    scale_project_points_3d(&s, &p[0], &p[1], &p[2], 1, px, py, nullptr);
}

// The moved point is start + q u + q2 v. With v = (0, 0.5, 0.5), y and z each change by half of
// q2, so q2 counts multiples of v and not distance. Projecting the result must land on the pointer
// again in both projections.
TEST(Sensors, PlaneMovesUnderThePointer) {
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        const Subplot s = viewed_cube(perspective);
        FigureEvent ev{};
        ev.x0 = 0.5;
        ev.y0 = 0.25;
        ev.z0 = 0.75;
        ev.valid = FE_ID;
        const double u[3] = {1, 0, 0}, v[3] = {0, 0.5, 0.5};
        double x0 = 0, y0 = 0;
        const double start[3] = {ev.x0, ev.y0, ev.z0};
        project(s, start, &x0, &y0);
        // The same event is used for all three steps. Each result is measured from x0, y0, z0,
        // which the drag leaves alone, so the moves do not add up.
        for (const auto& d : {std::pair{0.0, 0.0}, {40.0, -25.0}, {-130.0, 60.0}}) {
            const double px = x0 + d.first, py = y0 + d.second;
            sensor_drag_plane(&s, px, py, u, v, &ev);
            EXPECT_EQ(ev.valid, FE_ID | FE_X1 | FE_Y1 | FE_Z1 | FE_Q | FE_Q2);
            EXPECT_NEAR(ev.x1, 0.5 + ev.q, 1e-12);
            EXPECT_NEAR(ev.y1, 0.25 + 0.5 * ev.q2, 1e-12);
            EXPECT_NEAR(ev.z1, 0.75 + 0.5 * ev.q2, 1e-12);
            const double moved[3] = {ev.x1, ev.y1, ev.z1};
            double qx = 0, qy = 0;
            project(s, moved, &qx, &qy);
            EXPECT_NEAR(qx, px, 1e-6) << d.first;
            EXPECT_NEAR(qy, py, 1e-6) << d.second;
        }
    }
}

// The start point (0.5, 0.5, 0.8) fixes the radius at 0.3 around the centre, and q is the angle of
// the new point about the z axis. When the pointer is too far out for its ray to meet the sphere,
// the point still stays at that radius.
TEST(Sensors, SphereKeepsTheRadius) {
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        const Subplot s = viewed_cube(perspective);
        const double centre[3] = {0.5, 0.5, 0.5};
        FigureEvent ev{};
        ev.x0 = 0.5;
        ev.y0 = 0.5;
        ev.z0 = 0.8;  // radius 0.3
        double cx = 0, cy = 0;
        project(s, centre, &cx, &cy);
        // On the sphere's disc the point lies under the pointer; far off it, the ray misses.
        for (const auto& d : {std::pair{10.0, -20.0}, {-60.0, 30.0}, {5000.0, 4000.0}}) {
            const double px = cx + d.first, py = cy + d.second;
            sensor_drag_sphere(&s, px, py, centre, &ev);
            EXPECT_EQ(ev.valid, FE_X1 | FE_Y1 | FE_Z1 | FE_Q | FE_Q2);
            const double r = std::hypot(ev.x1 - 0.5, ev.y1 - 0.5, ev.z1 - 0.5);
            EXPECT_NEAR(r, 0.3, 1e-9) << d.first;
            EXPECT_NEAR(std::atan2(ev.y1 - 0.5, ev.x1 - 0.5), ev.q, 1e-9);
            // With the pointer 5000 pixels off, no point of the sphere lies under it, so only the
            // radius and the angle can be checked.
            if (d.first > 1000) continue;
            const double moved[3] = {ev.x1, ev.y1, ev.z1};
            double qx = 0, qy = 0;
            project(s, moved, &qx, &qy);
            EXPECT_NEAR(qx, px, 1e-6) << d.first;
            EXPECT_NEAR(qy, py, 1e-6) << d.second;
        }
    }
}

// The enabled word works as two bits: 1 lets the sensor move without shift, 2 with shift, and 3 in
// both cases. The start (0.5, 0.5, 0.5) is 0.5 from the sensor's centre (0.5, 0.5, 0), the radius
// each move must keep.
TEST_F(ControlHits, SensorsFollowTheirShiftState) {
    *subplot() = testing::cube_subplot();
    add(kElementCurve3D, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0.5, 0.5, 0.5}, 7, 1);
    const int32_t sensor = add(kElementSensor3D, {'s', 1, 0.5, 0.5, 0}, 7, 0);
    // Its enabled word stays 1, so in the case of 2 without shift this sensor would move the point
    // if it were not passed over for its different id.
    add(kElementSensor3D, {'s', 1, 0.5, 0.5, 0}, 8, 0);  // another object's
    store();
    struct Case {
        double enabled;
        bool shift;
        bool moves;
    };
    const Case cases[] = {{1, false, true}, {1, true, false}, {2, false, false},
                          {2, true, true},  {3, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        stored()[sensor + 5] = c.enabled;
        ev = FigureEvent{};
        ev.id = 7;
        ev.x0 = ev.y0 = ev.z0 = 0.5;
        ev.valid = FE_ID | FE_X0 | FE_Y0 | FE_Z0;
        drag(480, 520, c.shift);
        EXPECT_EQ((ev.valid & FE_Z1) != 0, c.moves) << c.enabled << " " << c.shift;
        if (c.moves) {
            EXPECT_NEAR(std::hypot(ev.x1 - 0.5, ev.y1 - 0.5, ev.z1), 0.5, 1e-9);
        }
    }
}

// The gain solves 1 + K N/D = 0 at the dragged point. Pixel 20 maps to s = -3, where the
// denominator s + 1 is -2 and the numerator is 1, so K = 2 in q.
TEST_F(ControlHits, RootLocusGain) {
    *subplot() = testing::linear_subplot();
    subplot()->map[kMapXOffset] = 50;
    subplot()->map[kMapYOffset] = 50;
    // Numerator [1] (degree 0) at word 6, denominator [1 1] after it.
    add(kElementRootLocusModel, {0, 1, 1, 1, 1}, 7, 1);
    store();
    ev = FigureEvent{};
    ev.id = 7;
    ev.x0 = -2;
    ev.y0 = 0;
    ev.valid = FE_ID | FE_X0 | FE_Y0;
    drag(50 + 10 * -3, 50);
    EXPECT_EQ(ev.x1, -3);
    EXPECT_EQ(ev.y1, 0);
    EXPECT_EQ(ev.q, 2);
    EXPECT_EQ(ev.valid, FE_ID | FE_X0 | FE_Y0 | FE_X1 | FE_Y1 | FE_Q);
}

// ---- Through the entry points ----

constexpr const char* kPanelApplication =
    "variables a g\n"
    "init (a, g) = deal(0, 2)\n"
    "figure \"P\"\n"
    "draw drawPanel(g)\n"
    "mousedrag (g) = t_log(2, _x1)\n"
    "mouseup (a) = t_log(3, _ix)\n"
    "functions {@\n"
    "function drawPanel(g)\n"
    "  t_log(0);\n"
    "  pushbutton('Go', id=3);\n"
    "  slider('Gain', g, [0 10], id=4);\n"
    "@}\n";

// Installs the recording driver before the instance is created and drawn, since the redraw needs
// it to measure text. Clearing the log at the end of SetUp drops the calls made on the way, so the
// tests see only what their own mouse events cause.
class PanelApplication : public testing::ApplicationTest {
protected:
    void SetUp() override {
        compile(kPanelApplication);
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &recording);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        mv_resize(host.holder(), outcome.instance, 0, 400, 0, 300);
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << host.output(2);
        clear_calls();
    }
    int32_t id() const { return outcome.instance; }
    // Leaves out draw calls, because the draw function logs one on each redraw and these would mix
    // with the event handlers whose order is being tested.
    std::vector<std::pair<int32_t, int32_t>> handlers() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const testing::LoggedCall& c : calls()) {
            if (c.kind != kRecordDraw) out.emplace_back(c.kind, c.tag);
        }
        return out;
    }
    // The push button's word 4 in the stored list (the first element after the marker).
    double pushed() {
        double* l = nullptr;
        int32_t n = 0;
        EXPECT_TRUE(display_store_find(mv_display_store(ctx()), id(), &l, &n));
        int32_t pos = 0;
        EXPECT_TRUE(find_subplot_run(ctx(), id(), 0, &pos));
        ElementView e;
        EXPECT_TRUE(e.open(l, n, pos) && e.open(l, n, e.next()));
        EXPECT_EQ(e.kind(), kElementButton);
        return e.word(4);
    }

    GraphicsDriver driver = testing::recording_driver();
    testing::Recording recording;
};

// While the button is held, presses and drags change its look and FE_IX but run no handler; the
// release runs both, mousedrag first. The variable a takes _ix from mouseup, so 1 shows that the
// pointer was back on the button when it was let go.
TEST_F(PanelApplication, PushButtonReleaseRunsMousedragThenMouseup) {
    const double row = kRow - 7;
    MVEngineContext** h = host.holder();
    ASSERT_EQ(figure_mouse_down(h, id(), 250, row, false), kStatusRepaint);
    EXPECT_EQ(ctx()->event.ix, 1);
    EXPECT_TRUE(handlers().empty());
    ASSERT_EQ(figure_mouse_drag(h, id(), 250, 290, false), kStatusRepaint);
    EXPECT_EQ(pushed(), 0);
    EXPECT_EQ(ctx()->event.valid & FE_IX, 0);
    ASSERT_EQ(figure_mouse_drag(h, id(), 260, row, false), kStatusRepaint);
    EXPECT_EQ(pushed(), 1);
    EXPECT_NE(ctx()->event.valid & FE_IX, 0);
    EXPECT_TRUE(handlers().empty());
    figure_mouse_up(h, id(), false);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{kRecordMouseDrag, 2},
                                                               {kRecordMouseUp, 3}};
    EXPECT_EQ(handlers(), expected);
    EXPECT_EQ(get("a"), 1);
}

// Unlike the push button, a slider runs the mousedrag handler straight from the press, so g is 5
// before any movement. Moving 50 pixels away from the row does not matter, since only the position
// along the track counts.
TEST_F(PanelApplication, SliderDragStoresTheValue) {
    const double row = kRow + 7;
    MVEngineContext** h = host.holder();
    // The track as a layout-only render places it.
    double* l = nullptr;
    int32_t n = 0;
    int32_t pos = 0;
    ASSERT_TRUE(find_subplot_run(ctx(), id(), 0, &pos));
    ASSERT_TRUE(render_subplot_at(ctx(), id(), &pos, kRenderLayoutOnly, &driver, &recording));
    // Looked up after the layout render, which may move the list and which writes the track words
    // read below.
    ASSERT_TRUE(display_store_find(mv_display_store(ctx()), id(), &l, &n));
    ElementView e;
    ASSERT_TRUE(e.open(l, n, 0) && e.open(l, n, e.next()) && e.open(l, n, e.next()));
    ASSERT_EQ(e.kind(), kElementSlider);
    const double t0 = e.word(7), t1 = e.word(8);
    ASSERT_LT(t0, t1);
    ASSERT_EQ(figure_mouse_down(h, id(), t0 + 0.5 * (t1 - t0), row, false), kStatusRepaint);
    EXPECT_NEAR(get("g"), 5, 1e-12);
    ASSERT_EQ(figure_mouse_drag(h, id(), t0 + 0.9 * (t1 - t0), row + 50, false), kStatusRepaint);
    EXPECT_NEAR(get("g"), 9, 1e-12);
    ASSERT_EQ(figure_mouse_drag(h, id(), t1 + 100, row, false), kStatusRepaint);
    EXPECT_EQ(get("g"), 10);
    figure_mouse_up(h, id(), false);
    EXPECT_EQ(get("g"), 10);
    EXPECT_EQ(history_level_reason(history(), id()), UndoReason::element_drag);
    // A single undo goes from 10 back to the initial 2 and not to 9 or 5, so the press and all its
    // drags form one undo level.
    ASSERT_EQ(mv_undo(h, id()), kStatusRepaint);
    EXPECT_EQ(get("g"), 2);
}

}  // namespace
}  // namespace mervato
