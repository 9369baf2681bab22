// The host's entry points with handlers that log their calls through t_log: redraw into the
// display list, painting, keys and key commands, idle timing, undo and redo.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <utility>

#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/record_writer.h"
#include "support/recording_driver.h"

namespace mervato {
namespace {

using testing::LoggedCall;

std::vector<double> marker(int32_t k) {
    return {76, -1, -1, 1, static_cast<double>(k)};
}

class HostEntries : public testing::ApplicationTest {
protected:
    explicit HostEntries(size_t size = size_t{4} << 20) : ApplicationTest(size) {}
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

TEST_F(HostEntries, DrawFillsTheBackgroundAndRendersEachSubplot) {
    using testing::Rectangle;
    compile("figure \"F\"\ndraw t_log(0)\n");
    GraphicsDriver driver = testing::recording_driver();
    testing::Recording painting;
    mv_set_graphics_driver(ctx(), &driver);
    mv_set_graphics_user(ctx(), &painting);
    struct Case {
        Rectangle view;   // x0, x1, y0, y1
        Rectangle frame;  // left, right, top, bottom
        Rectangle fill;
    };
    const Case cases[] = {
        {{0, 600, 0, 400}, {100, 300, 50, 150}, {0, 900, 0, 550}},
        {{0, 600, 400, 0}, {100, 300, 350, 250}, {0, 900, 750, 0}},
    };
    for (const Case& c : cases) {
        grid(1, 1, {true});
        ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
        MVInstance* r = instance();
        std::copy(c.view.begin(), c.view.end(), r->view_rect);
        scale_set_frame(&r->subplots[0], c.frame[0], c.frame[1], c.frame[2], c.frame[3]);
        r->redraw_requested = 1;
        ctx()->interaction.draw_flag = 1;
        painting = testing::Recording{};
        mv_draw(ctx(), outcome.instance);
        EXPECT_EQ(painting.fills.front(), c.fill);
        // The background's clip first, the one subplot's outer frame last, each popped again.
        ASSERT_EQ(painting.clips.size(), 3u);
        EXPECT_EQ(painting.clips.front(), c.fill);
        EXPECT_EQ(painting.clips.back(), c.frame);
        EXPECT_EQ(painting.open_clips, 0);
        EXPECT_FALSE(instance_redraw_requested(ctx(), outcome.instance));
        EXPECT_EQ(ctx()->interaction.draw_flag, 0);
    }

    // A list with fewer runs than subplots ends the loop, and the paint still completes.
    instance()->rows = 2;
    instance()->columns = 2;
    instance()->redraw_requested = 1;
    ctx()->interaction.draw_flag = 1;
    painting = testing::Recording{};
    mv_draw(ctx(), outcome.instance);
    EXPECT_EQ(painting.clips.size(), 3u);  // the background and the one run
    EXPECT_EQ(painting.open_clips, 0);
    EXPECT_FALSE(instance_redraw_requested(ctx(), outcome.instance));
    EXPECT_EQ(ctx()->interaction.draw_flag, 0);
    mv_draw(ctx(), 99);
    EXPECT_FALSE(instance_redraw_requested(ctx(), 99));
    mv_set_graphics_driver(ctx(), nullptr);
}

TEST_F(HostEntries, PlainScriptRunsIntoAFreshList) {
    MVEngineContext* c = ctx();
    outcome.header = testing::append_file_header(c, 0, "script.vrk");
    outcome.instance = 0;
    testing::append_record(c, kRecordScript,
                           testing::string_words("s_value = 41 + 1; t_log(5); testdot(3, 4);"));
    instance()->rows = 2;
    instance()->columns = 3;
    // Each redraw runs the script once, with the last subplot current, into a fresh list.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        clear_calls();
        instance()->first_run = 1;
        instance()->script_rerun = 1;
        EXPECT_EQ(mv_redraw(host.holder(), 0), 0);
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].tag, 5);
        EXPECT_EQ(calls()[0].subplot, 5);
        EXPECT_EQ(list().size(), static_cast<size_t>(testing::kTestDotDoubles));
        EXPECT_EQ(point(), std::make_pair(3.0, 4.0));
        EXPECT_EQ(instance()->first_run, 0);
        EXPECT_EQ(instance()->script_rerun, 0);
        EXPECT_EQ(ctx()->open_list_instance, -1);
        EXPECT_EQ(ctx()->current_subplot, -1);
    }
    EXPECT_EQ(host.run("if s_value ~= 42, error('other value'), end"), 0);
}

TEST_F(HostEntries, ScriptErrorsAreTheStatus) {
    outcome.header = testing::append_file_header(ctx(), 0, "script.vrk");
    outcome.instance = 0;
    testing::append_record(ctx(), kRecordScript, testing::string_words("undefined_thing_x"));
    EXPECT_NE(mv_redraw(host.holder(), 0), 0);
    EXPECT_EQ(mv_run_script(host.holder(), 5), mverr::undefElement);
}

// The steps of an application's life, each checked on what the entry point itself leaves
// (keys, undo and redo redraw and run the watch handlers themselves), in a large block and in
// the smallest one, where every resource has to grow on the way.
struct Run {
    size_t block;
    const char* draw;
    bool steps_grow;  // the block grows during the steps, not only while compiling
};

class EndToEnd : public HostEntries, public ::testing::WithParamInterface<Run> {
protected:
    EndToEnd() : HostEntries(GetParam().block) {}
};

TEST_P(EndToEnd, ApplicationFromSourceThroughKeysUndoAndRedo) {
    ASSERT_EQ(host.create_status(), 0);
    compile(std::string("variables a b last\ninit (a) = deal(1)\nmake (b) = a * 2\nfigure \"F\"\n") +
            "draw " + GetParam().draw +
            "\nkeydown \"u\" (a) = deal(a + 1)\nwatch {b} (last) = deal(b)\n");
    ASSERT_EQ(outcome.status, 0);
    // Initialised here, as the layout does not yet give the figure's draw handler to the
    // subplot.
    grid(1, 1, {true});
    enum class Entry { redraw, key, undo, redo };
    struct Step {
        Entry entry;
        const char* what;
        int result;
        double a, b, last;  // NaN: no value
        bool can_undo, can_redo;
    };
    const double none = std::nan("");
    const Step steps[] = {
        {Entry::redraw, "redraw", 0, 1, 2, none, false, false},
        {Entry::key, "key u", kStatusRepaint, 2, 4, 4, true, false},
        {Entry::undo, "undo", kStatusRepaint, 1, 2, 2, false, true},
        {Entry::redo, "redo", kStatusRepaint, 2, 4, 4, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        int result = 0;
        switch (s.entry) {
            case Entry::redraw: result = mv_redraw(host.holder(), outcome.instance); break;
            case Entry::key: result = mv_key_down(host.holder(), outcome.instance, 'u'); break;
            case Entry::undo: result = mv_undo(host.holder(), outcome.instance); break;
            case Entry::redo: result = mv_redo(host.holder(), outcome.instance); break;
        }
        ASSERT_EQ(result, s.result);
        EXPECT_EQ(get("a"), s.a);
        EXPECT_EQ(get("b"), s.b);
        if (std::isnan(s.last)) {
            EXPECT_FALSE(has("last"));
        } else {
            EXPECT_EQ(get("last"), s.last);
        }
        EXPECT_EQ(point(), std::make_pair(s.a, s.b));
        EXPECT_EQ(mv_can_undo(ctx(), outcome.instance), s.can_undo);
        EXPECT_EQ(mv_can_redo(ctx(), outcome.instance), s.can_redo);
    }
}

// The last run's draw handler takes more room the larger a gets, so that the redraws of the
// key, undo and redo steps re-split the language engine's areas as well.
INSTANTIATE_TEST_SUITE_P(
    Blocks, EndToEnd,
    ::testing::Values(Run{size_t{4} << 20, "testdot(a, b)", false},
                      Run{kMinimumMVBlock, "testdot(a, b)", false},
                      Run{kMinimumMVBlock, "testdot(a, b + sum(zeros(1, 30000 * a)))", true}));

}  // namespace
}  // namespace mervato
