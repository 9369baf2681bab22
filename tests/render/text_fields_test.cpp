// Numeric text fields edited in place in the display list and committed to the subplot's
// mousedrag handler, and the figure predicates. The application's handlers log their calls;
// its list is written by hand: a marker and one text field "v = " showing a value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/application_fixture.h"
#include "mv/support/record_writer.h"
#include "render/render.h"
#include "render/run_fixture.h"
#include "render/support/display_list_builder.h"

namespace mervato {
namespace {

using testing::DisplayListBuilder;
using testing::LoggedCall;

constexpr int32_t kLeft = 0xF702, kRight = 0xF703, kUp = 0xF700, kDown = 0xF701;
constexpr int32_t kMouseDragSlot = 2;

constexpr const char* kApplication =
    "variables v w\n"
    "init (v) = deal(3.25)\n"
    "figure \"F\"\n"
    "draw t_log(1)\n"
    "mousedrag (v) = t_log(2, _x1)\n"
    "watch {v} (w) = t_log(3, v)\n"
    "keydown (w) = t_log(4, 0)\n";

// The label of every field, and the bytes the writer leaves after its terminator.
const std::string kLabel = "v = ";
constexpr size_t kTail = 17;

class TextFields : public testing::ApplicationTest {
protected:
    void SetUp() override {
        compile(kApplication);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        instance()->subplots[0].handler_records[kMouseDragSlot] = handler(kRecordMouseDrag, 0, 3);
        show("3.25");
    }

    // Stores a list holding a curve and the field showing `value`, and focuses the field as a
    // press does (whole text selected).
    void show(const std::string& value, int32_t caret = 0, int32_t end = 32000) {
        std::string area = kLabel + '\0' + value;
        area.resize(kLabel.size() + 1 + kTail, '\0');
        std::vector<double> payload = {10, 90, 20, 40, 0, 0, 0, double(area.size() + 17)};
        DisplayListBuilder::append_text(payload, area);
        DisplayListBuilder b;
        b.marker(0).element(1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 5}, 1);
        field = b.position();
        b.element(kElementTextField, payload, 4, 2);
        words = b.words();
        display_list_begin(ctx(), outcome.instance, true);
        std::copy(words.begin(), words.end(), display_list_data(ctx()));
        ctx()->open_list_length = int32_t(words.size());
        display_list_end(ctx());
        focus(field, caret, end);
    }
    void focus(int32_t element, int32_t caret, int32_t end) {
        instance()->text_focus = 0;
        instance()->text_edit[0] = element;
        instance()->text_edit[1] = caret;
        instance()->text_edit[2] = end;
    }

    double* list() {
        double* l = nullptr;
        int32_t n = 0;
        EXPECT_TRUE(display_store_find(mv_display_store(ctx()), outcome.instance, &l, &n));
        return l;
    }
    // The text the field shows now.
    std::string text() {
        const char* area = reinterpret_cast<const char*>(list() + field + 12);
        return std::string(area + kLabel.size() + 1);
    }
    int key(int32_t k) { return figure_text_field_key(host.holder(), outcome.instance, k); }

    int32_t field = 0;
    std::vector<double> words;
};

TEST_F(TextFields, Editing) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        std::string text;
        int32_t caret, end;
    };
    const Case cases[] = {
        {"a digit replaces the selection", {'7'}, "7", 1, 1},
        {"left collapses to the start", {kLeft}, "3.25", 0, 0},
        {"right collapses to the end", {kRight}, "3.25", 4, 4},
        {"then left moves", {kRight, kLeft, kLeft}, "3.25", 2, 2},
        {"backspace deletes the selection", {8}, "", 0, 0},
        {"then the character before the caret", {kRight, 8}, "3.2", 3, 3},
        {"nothing before the caret", {kLeft, 8}, "3.25", 0, 0},
        {"only digits, signs, points and exponents", {kRight, kUp, kDown, 'a', 'x', 'E', '-'},
         "3.25E-", 6, 6},
        {"inserted at the caret", {kRight, kLeft, 'e'}, "3.2e5", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show("3.25");
        for (int32_t k : c.keys)
            EXPECT_EQ(key(k), kStatusRepaint) << k;
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(instance()->text_edit[1], c.caret);
        EXPECT_EQ(instance()->text_edit[2], c.end);
        EXPECT_EQ(instance()->text_focus, 0);
    }

    // A full field takes no more characters.
    show("12345678901234", 14, 14);
    EXPECT_EQ(key('5'), kStatusRepaint);
    EXPECT_EQ(text(), "12345678901234");
    EXPECT_EQ(key(8), kStatusRepaint);
    EXPECT_EQ(key('9'), kStatusRepaint);
    EXPECT_EQ(text(), "12345678901239");

    // While the field has the focus it takes every key: no keydown handler runs.
    show("3.25");
    clear_calls();
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, '7'), kStatusRepaint);
    EXPECT_EQ(text(), "7");
    EXPECT_TRUE(calls().empty());
}

TEST_F(TextFields, EnterCommitsToTheMousedragHandler) {
    for (int32_t k : {'1', 'e', '3'})
        ASSERT_EQ(key(k), kStatusRepaint);
    clear_calls();
    EXPECT_EQ(key(13), kStatusRepaint);
    const std::vector<LoggedCall> expected = {
        {kRecordMouseDrag, 2, 0}, {kRecordDraw, 1, 0}, {kRecordWatch, 3, -1}};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(get("v"), 1000);
    EXPECT_EQ(get("v", 1), 3.25);
    EXPECT_EQ(history_level_reason(history(), outcome.instance), UndoReason::number_entry);
    EXPECT_EQ(ctx()->event.valid, FE_X1 | FE_ID | FE_NB);
    EXPECT_EQ(ctx()->event.id, 4);
    EXPECT_EQ(ctx()->event.nb, 2);
    EXPECT_EQ(ctx()->event.x1, 1000);
    EXPECT_EQ(instance()->text_focus, -1);
    EXPECT_EQ(instance()->text_edit[0], -1);
    EXPECT_EQ(instance()->text_edit[1], -1);
    EXPECT_EQ(instance()->text_edit[2], -1);

    // Line feed commits too; text that is not a whole number commits nothing.
    for (const char* value : {"abc", "1-", ""}) {
        SCOPED_TRACE(value);
        show(value);
        clear_calls();
        EXPECT_EQ(key(10), 0);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(instance()->text_focus, -1);
    }

    // A failing handler withdraws its level and answers its error.
    show("2");
    const bool could_undo = mv_can_undo(ctx(), outcome.instance);
    const UndoReason reason = history_level_reason(history(), outcome.instance);
    clear_calls();
    fail_call(0, 7);
    EXPECT_EQ(key(13), 7);
    fail_call(-1, 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(mv_can_undo(ctx(), outcome.instance), could_undo);
    EXPECT_EQ(history_level_reason(history(), outcome.instance), reason);
    EXPECT_EQ(get("v"), 1000);

    // Nothing to commit: no focus, no mousedrag handler, no instance.
    EXPECT_EQ(commit_text_field(host.holder(), outcome.instance), 0);
    show("5");
    instance()->subplots[0].handler_records[kMouseDragSlot] = kNoHandler;
    EXPECT_EQ(commit_text_field(host.holder(), outcome.instance), 0);
    EXPECT_EQ(commit_text_field(host.holder(), 99), mverr::nonexistentInstance);
    EXPECT_EQ(figure_text_field_key(host.holder(), 99, '1'), mverr::nonexistentInstance);
}

TEST_F(TextFields, StaleFocus) {
    // The focus names the curve, not a field: nothing is edited.
    focus(5, 0, 32000);
    EXPECT_EQ(key('7'), 12);
    EXPECT_EQ(key(13), 12);
    EXPECT_EQ(text(), "3.25");

    // A field rebuilt shorter under a focus past its end: the caret is clamped first, and no
    // byte outside the 16-byte edit area changes.
    show("7", 12, 12);
    double* l = list();
    char* area = reinterpret_cast<char*>(l + field + 12);
    const size_t edit = kLabel.size() + 1;
    const size_t area_bytes = (words.size() - size_t(field) - 12) * 8;
    for (size_t i = edit + 16; i < area_bytes; ++i) area[i] = 0x5A;
    for (int k = 4; k < 12; ++k) l[field + k] = 1000 + k;
    const std::vector<double> before(l, l + words.size());
    EXPECT_EQ(key(8), kStatusRepaint);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(instance()->text_edit[1], 0);
    EXPECT_EQ(instance()->text_edit[2], 0);
    std::vector<double> after(l, l + words.size());
    std::memcpy(reinterpret_cast<char*>(after.data() + field + 12) + edit,
                reinterpret_cast<const char*>(before.data() + field + 12) + edit, 16);
    EXPECT_EQ(after, before);
    for (int i = 0; i < 20; ++i) key('1');
    EXPECT_EQ(text(), "11111111111111");
    for (size_t i = edit + 16; i < area_bytes; ++i) EXPECT_EQ(area[i], 0x5A) << i;

    // No focus, or no list: nothing to do.
    instance()->text_focus = -1;
    EXPECT_EQ(key('1'), 0);
    focus(field, 0, 0);
    display_store_free(mv_display_store(ctx()), outcome.instance);
    EXPECT_EQ(key('1'), 0);
}

// The cursor over instance 0's subplot (x' = 5 + 10 x, y' = 100 - 10 y in the frame 0..100)
// showing a figure with draw and mousedown handlers, whose list holds the point (5, 5) with
// object id 3 at (55, 50).
class Cursor : public testing::ApplicationTest {
protected:
    void SetUp() override {
        compile("variable v\nfigure \"F\"\ndraw t_log(1)\nmousedown (v) = t_log(2, 1)\n");
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        driver = testing::recording_driver();
        mv_set_graphics_driver(ctx(), &driver);
        mv_set_graphics_user(ctx(), &recording);
        const Subplot& shown = instance()->subplots[0];
        figure = shown.figure_record;
        std::copy(std::begin(shown.handler_records), std::end(shown.handler_records), slots);
        slots[1] = handler(kRecordMouseDown, 0, 3);
        reset_subplot(outcome.instance);
        store(outcome.instance);
    }
    void TearDown() override { mv_set_graphics_driver(ctx(), nullptr); }

    // A 2-D subplot 0 with data limits 0..10; the application's shows its figure with the
    // draw and mousedown slots filled, a script's shows none.
    void reset_subplot(int32_t instance) {
        Subplot* s = &mv_find_instance(ctx(), instance)->subplots[0];
        *s = testing::linear_subplot();
        for (int axis : {kAxisX, kAxisY}) {
            s->minimum[axis] = 0;
            s->maximum[axis] = 10;
        }
        s->figure_record = instance == outcome.instance ? figure : -1;
        for (int k = 0; k < kSubplotHandlers; ++k) {
            s->handler_records[k] = instance == outcome.instance ? slots[k] : kNoHandler;
        }
    }
    void store(int32_t instance) {
        DisplayListBuilder b;
        b.marker(0).element(1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 5}, 3);
        display_list_begin(ctx(), instance, true);
        std::copy(b.words().begin(), b.words().end(), display_list_data(ctx()));
        ctx()->open_list_length = b.position();
        display_list_end(ctx());
    }
    Subplot* subplot(int32_t instance) { return &mv_find_instance(ctx(), instance)->subplots[0]; }

    GraphicsDriver driver{};
    testing::Recording recording;
    int32_t figure = -1;
    int32_t slots[kSubplotHandlers] = {};
};

TEST_F(Cursor, ByModeAndSubplot) {
    struct Case {
        const char* name;
        int32_t mode;
        bool shift;
        void (*change)(Subplot*);
        double x, y;
        int expected;
    };
    const auto none = [](Subplot*) {};
    const auto three_d = [](Subplot* s) {
        scale_set_3d(s, true);
        s->orthographic = 0;
    };
    const auto orthographic = [](Subplot* s) {
        scale_set_3d(s, true);
        s->orthographic = 1;
    };
    const auto no_zoom = [](Subplot* s) { s->scale_options |= kScalePixel; };
    const auto no_draw = [](Subplot* s) { s->handler_records[0] = kNoHandler; };
    const auto no_mouse = [](Subplot* s) { s->handler_records[1] = kNoHandler; };
    const Case cases[] = {
        {"drag", 4, false, none, 20, 20, 6},
        {"drag along x", 4, true, none, 20, 20, 7},
        {"zoom", 2, false, none, 20, 20, 2},
        {"zoom out", 2, true, none, 20, 20, 3},
        {"zoom refused", 2, false, no_zoom, 20, 20, 0},
        {"zoom x", 3, false, none, 20, 20, 4},
        {"zoom x out", 3, true, none, 20, 20, 5},
        {"zoom x refused", 3, false, no_zoom, 20, 20, 0},
        {"select", 5, false, none, 20, 20, 8},
        {"outside every subplot", 4, false, none, 150, 20, 0},
        {"no draw handler", 4, false, no_draw, 20, 20, 0},
        {"no draw handler, select", 5, false, no_draw, 20, 20, 8},
        {"orbit", 4, false, three_d, 20, 20, 9},
        {"dolly laterally", 4, true, three_d, 20, 20, 13},
        {"dolly forward", 3, false, three_d, 20, 20, 14},
        {"zoom x in orthographic 3-D", 3, false, orthographic, 20, 20, 2},
        {"pan and tilt", 9, false, none, 20, 20, 12},
        {"roll", 10, false, none, 20, 20, 11},
        {"manipulate without mouse handlers", 1, false, no_mouse, 55, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_subplot(outcome.instance);
        c.change(subplot(outcome.instance));
        ctx()->interaction_mode = c.mode;
        EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, c.x, c.y, c.shift), c.expected);
    }
    EXPECT_EQ(figure_cursor_at(ctx(), 99, 20, 20, false), mverr::nonexistentInstance);
}

TEST_F(Cursor, ManipulateMode) {
    ctx()->interaction_mode = 1;
    // A scaled subplot: the hand while the hover found a reacting element or the last handler
    // ran elsewhere.
    struct Case {
        uint8_t hover;
        int32_t handler_subplot;
        int expected;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, -1, 1}}) {
        ctx()->interaction.hover_active = c.hover;
        ctx()->interaction.handler_subplot = c.handler_subplot;
        EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, 20, 20, false), c.expected);
    }

    // Without a scale the list is hit-tested: over the point the hand (and hover_active set);
    // elsewhere a scrolling panel drags, anything else gets the arrow.
    const FigureEvent before = ctx()->event;
    subplot(outcome.instance)->scaled = 0;
    ctx()->interaction.hover_active = 0;
    ctx()->interaction.handler_subplot = 0;
    EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, 55, 50, false), 1);
    EXPECT_EQ(ctx()->interaction.hover_active, 1);
    EXPECT_EQ(std::memcmp(&ctx()->event, &before, sizeof before), 0) << "the event is kept";
    subplot(outcome.instance)->axis_state[kAxisY] = 0;
    EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, 20, 20, false), 0);
    subplot(outcome.instance)->axis_state[kAxisY] = 1;
    EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, 20, 20, false), 6);
    display_store_free(mv_display_store(ctx()), outcome.instance);
    EXPECT_EQ(figure_cursor_at(ctx(), outcome.instance, 20, 20, false), 15);

    // A plain script: the hand only over an object with an id.
    int32_t script = 0;
    ASSERT_EQ(instance_new(ctx(), &script), 0);
    testing::append_file_header(ctx(), script, "s");
    testing::append_record(ctx(), kRecordScript, testing::string_words("x = 1"));
    reset_subplot(script);
    EXPECT_EQ(figure_cursor_at(ctx(), script, 55, 50, false), 15);
    store(script);
    EXPECT_EQ(figure_cursor_at(ctx(), script, 55, 50, false), 1);
    EXPECT_EQ(figure_cursor_at(ctx(), script, 20, 20, false), 0);
}

class Predicates : public testing::ApplicationTest {};

TEST_F(Predicates, FilesFiguresAndScripts) {
    EXPECT_FALSE(instance_has_file(ctx(), 0));
    EXPECT_FALSE(instance_has_figures(ctx(), 0));

    compile("variable v\ninit (v) = deal(1)\n");
    EXPECT_TRUE(instance_has_file(ctx(), outcome.instance));
    EXPECT_FALSE(instance_has_figures(ctx(), outcome.instance));

    compile("variable v\nfigure \"F\"\ndraw t_log(1)\nmousedown (v) = t_log(2, 1)\n");
    EXPECT_TRUE(instance_has_figures(ctx(), outcome.instance));

    int32_t script = 0;
    ASSERT_EQ(instance_new(ctx(), &script), 0);
    testing::append_file_header(ctx(), script, "s");
    testing::append_record(ctx(), kRecordScript, testing::string_words("x = 1"));
    EXPECT_TRUE(instance_has_file(ctx(), script));
    EXPECT_TRUE(instance_has_figures(ctx(), script));
    EXPECT_FALSE(instance_has_file(ctx(), 99));
}

}  // namespace
}  // namespace mervato
