// The host's entry points with handlers that log their calls through t_log: redraw into the
// display list, painting, keys and key commands, idle timing, undo and redo.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>

#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/record_writer.h"

namespace mervato {
namespace {

using testing::LoggedCall;

constexpr int kRepaint = 10201;

std::vector<double> marker(int32_t k) {
    return {76, -1, -1, 1, static_cast<double>(k)};
}

class HostEntries : public testing::ApplicationTest {
protected:
    std::vector<double> list() {
        auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx(), kPlotSegment));
        double* data = nullptr;
        int32_t n = 0;
        if (!display_store_find(store, outcome.instance, &data, &n)) return {};
        return std::vector<double>(data, data + n);
    }
    // Initialises the application and gives it a grid whose subplots have the draw handler
    // where `drawn` says so.
    void grid(int32_t rows, int32_t columns, const std::vector<bool>& drawn) {
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        MVInstance* r = instance();
        r->rows = rows;
        r->columns = columns;
        for (size_t k = 0; k < drawn.size(); ++k) {
            r->subplots[k].handler_records[0] = drawn[k] ? handler(kRecordDraw) : -2;
            r->subplots[k].options_frozen = 0;
        }
        clear_calls();
    }
    // The x and y of the first testdot element in the instance's list; NaNs without one.
    std::pair<double, double> point() {
        const std::vector<double> l = list();
        for (size_t i = 0; i + testing::kTestDotDoubles <= l.size(); ++i) {
            if (l[i] == testing::kTestDotKind && l[i + 1] == -1) return {l[i + 12], l[i + 13]};
        }
        return {std::nan(""), std::nan("")};
    }
    static LoggedCall draw_call(int32_t subplot) { return {kRecordDraw, 0, subplot}; }
};

TEST_F(HostEntries, RedrawWithoutFiguresInitialisesOnce) {
    compile("variable a\ninit (a) = t_log(0, 1)\n");
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{{kRecordInit, 0}}));
    EXPECT_EQ(get("a"), 1);
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(mv_redraw(host.holder(), 99), mverr::nonexistentInstance);
    EXPECT_EQ(mv_redraw_subplots(host.holder(), 99), mverr::nonexistentInstance);
}

TEST_F(HostEntries, RedrawRunsEachSubplotsDrawHandler) {
    compile("figure \"F\"\ndraw t_log(0)\n");
    grid(2, 2, {true, false, true, true});
    instance()->text_focus = 4;
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    // Each call runs with its subplot current.
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{draw_call(0), draw_call(2), draw_call(3)}));
    std::vector<double> expected;
    for (int32_t k = 0; k < 4; ++k) {
        const std::vector<double> m = marker(k);
        expected.insert(expected.end(), m.begin(), m.end());
    }
    EXPECT_EQ(list(), expected);
    const MVInstance* r = instance();
    EXPECT_EQ(r->text_focus, -1);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(r->subplots[k].options_frozen, k != 1) << k;
    EXPECT_EQ(ctx()->open_list_instance, -1);
    EXPECT_EQ(ctx()->current_subplot, -1);

    // Without events nothing is frozen.
    grid(2, 2, {true, false, true, true});
    EXPECT_EQ(mv_redraw_subplots(host.holder(), outcome.instance), 0);
    EXPECT_EQ(calls(), (std::vector<LoggedCall>{draw_call(0), draw_call(2), draw_call(3)}));
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(instance()->subplots[k].options_frozen, 0) << k;
    EXPECT_EQ(list(), expected);
}

TEST_F(HostEntries, FailingDrawHandlerEndsTheList) {
    compile("figure \"F\"\ndraw t_log(0)\n");
    for (bool events : {true, false}) {
        grid(2, 2, {true, false, true, true});
        fail_call(1, 7);  // the draw handler of subplot 2
        EXPECT_EQ(events ? mv_redraw(host.holder(), outcome.instance)
                         : mv_redraw_subplots(host.holder(), outcome.instance),
                  7);
        EXPECT_EQ(calls().size(), 2u);
        std::vector<double> expected;
        for (int32_t k = 0; k < 3; ++k) {
            const std::vector<double> m = marker(k);
            expected.insert(expected.end(), m.begin(), m.end());
        }
        EXPECT_EQ(list(), expected);
        EXPECT_EQ(instance()->subplots[2].options_frozen, 0);
        fail_call(-1, 0);
    }
}

TEST_F(HostEntries, FullStoreKeepsTheSubplotsDrawnSoFar) {
    compile("figure \"F\"\ndraw t_log(0)\n");
    grid(2, 2, {true, true, true, true});
    // Leave one free run with room for one marker only.
    auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx(), kPlotSegment));
    display_store_free(store, outcome.instance);
    double* data = nullptr;
    int32_t usable = 0;
    display_store_largest_free(store, &data, &usable, true, nullptr);
    display_store_commit(store, 77, data, usable - 9);
    EXPECT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    EXPECT_EQ(list(), marker(0));
    EXPECT_EQ(calls().size(), 1u);
}

// A driver that records fills and clip rectangles.
struct Painting {
    std::vector<std::tuple<double, double, double, double>> fills;
    std::vector<std::tuple<double, double, double, double>> clips;
};

GraphicsDriver painting_driver() {
    GraphicsDriver d{};
    d.push_clip = [](double x1, double x2, double y1, double y2, void* device) {
        static_cast<Painting*>(device)->clips.emplace_back(x1, x2, y1, y2);
    };
    d.pop_clip = [](void*) {};
    d.fill_rect = [](double x1, double y1, double x2, double y2, int, void* device) {
        static_cast<Painting*>(device)->fills.emplace_back(x1, x2, y1, y2);
    };
    return d;
}

TEST_F(HostEntries, DrawFillsTheBackgroundAndRendersEachSubplot) {
    compile("figure \"F\"\ndraw t_log(0)\n");
    GraphicsDriver driver = painting_driver();
    Painting painting;
    mv_set_graphics_driver(ctx(), &driver);
    mv_set_graphics_user(ctx(), &painting);
    struct Case {
        double view[4];
        double frame[4];
        std::tuple<double, double, double, double> fill;
    };
    const Case cases[] = {
        {{0, 600, 0, 400}, {100, 300, 50, 150}, {0, 900, 0, 550}},
        {{0, 600, 400, 0}, {100, 300, 350, 250}, {0, 900, 750, 0}},
    };
    for (const Case& c : cases) {
        grid(1, 1, {true});
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
        MVInstance* r = instance();
        std::copy(c.view, c.view + 4, r->view_rect);
        scale_set_frame(&r->subplots[0], c.frame[0], c.frame[1], c.frame[2], c.frame[3]);
        r->redraw_requested = 1;
        ctx()->interaction.draw_flag = 1;
        painting = Painting{};
        mv_draw(ctx(), outcome.instance);
        ASSERT_EQ(painting.fills.size(), 1u);
        EXPECT_EQ(painting.fills[0], c.fill);
        // The background's clip, then the one subplot's frame.
        ASSERT_EQ(painting.clips.size(), 2u);
        EXPECT_EQ(painting.clips[1],
                  std::make_tuple(c.frame[0], c.frame[1], c.frame[2], c.frame[3]));
        EXPECT_FALSE(instance_redraw_requested(ctx(), outcome.instance));
        EXPECT_EQ(ctx()->interaction.draw_flag, 0);
    }

    // A list with fewer runs than subplots ends the loop.
    instance()->rows = 2;
    instance()->columns = 2;
    painting = Painting{};
    mv_draw(ctx(), outcome.instance);
    EXPECT_EQ(painting.clips.size(), 2u);
    mv_draw(ctx(), 99);
    EXPECT_FALSE(instance_redraw_requested(ctx(), 99));
    mv_set_graphics_driver(ctx(), nullptr);
}

TEST_F(HostEntries, PlainScriptRunsIntoAFreshList) {
    MVEngineContext* c = ctx();
    outcome.header = testing::append_file_header(c, 0, "script.vrk");
    outcome.instance = 0;
    testing::append_record(c, kRecordScript, testing::string_words("s_value = 41 + 1;"));
    instance()->first_run = 1;
    instance()->script_rerun = 1;
    EXPECT_EQ(mv_redraw(host.holder(), 0), 0);
    EXPECT_EQ(instance()->first_run, 0);
    EXPECT_EQ(instance()->script_rerun, 0);
    EXPECT_EQ(ctx()->open_list_instance, -1);
    EXPECT_EQ(ctx()->current_subplot, -1);
    EXPECT_EQ(host.run("if s_value ~= 42, error('other value'), end"), 0);
}

TEST_F(HostEntries, ScriptErrorsAreTheStatus) {
    outcome.header = testing::append_file_header(ctx(), 0, "script.vrk");
    outcome.instance = 0;
    testing::append_record(ctx(), kRecordScript, testing::string_words("undefined_thing_x"));
    EXPECT_NE(mv_redraw(host.holder(), 0), 0);
    EXPECT_EQ(mv_run_script(host.holder(), 5), mverr::undefElement);
}

TEST_F(HostEntries, ApplicationFromSourceThroughKeysUndoAndRedo) {
    compile("variables a b last\ninit (a) = deal(1)\nmake (b) = a * 2\nfigure \"F\"\n"
            "draw testdot(a, b)\nkeydown \"u\" (a) = deal(a + 1)\nwatch {b} (last) = deal(b)\n");
    grid(1, 1, {true});
    struct Step {
        const char* what;
        int result;
        double a, b, last;  // NaN: no value
        bool can_undo, can_redo;
    };
    const double none = std::nan("");
    const Step steps[] = {
        {"redraw", 0, 1, 2, none, false, false},
        {"key u", kRepaint, 2, 4, 4, true, false},
        {"undo", kRepaint, 1, 2, 2, false, true},
        {"redo", kRepaint, 2, 4, 4, true, false},
    };
    for (const Step& s : steps) {
        const std::string what = s.what;
        int result = 0;
        if (what == "redraw") result = mv_redraw(host.holder(), outcome.instance);
        if (what == "key u") result = mv_key_down(host.holder(), outcome.instance, 'u');
        if (what == "undo") result = mv_undo(host.holder(), outcome.instance);
        if (what == "redo") result = mv_redo(host.holder(), outcome.instance);
        ASSERT_EQ(result, s.result) << what;
        if (what != "redraw") {
            ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0) << what;
        }
        EXPECT_EQ(get("a"), s.a) << what;
        EXPECT_EQ(get("b"), s.b) << what;
        if (std::isnan(s.last)) {
            EXPECT_FALSE(has("last")) << what;
        } else {
            EXPECT_EQ(get("last"), s.last) << what;
        }
        EXPECT_EQ(point(), std::make_pair(s.a, s.b)) << what;
        EXPECT_EQ(mv_can_undo(ctx(), outcome.instance), s.can_undo) << what;
        EXPECT_EQ(mv_can_redo(ctx(), outcome.instance), s.can_redo) << what;
    }
}

}  // namespace
}  // namespace mervato
