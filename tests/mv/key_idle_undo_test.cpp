// Keys, key commands, idle timing and undo and redo through the host's entry points, with
// handlers that log their calls through t_log.
#include <gtest/gtest.h>

#include <functional>

#include "compiler/library_loader.h"
#include "mv/mv.h"
#include "support/application_fixture.h"

namespace mervato {
namespace {

using testing::LoggedCall;

// Drives small compiled applications through the host's entry points and reads the outcome from
// the returned status, the log of handler calls and the engine's own state, such as variables,
// history levels and idle times. A test compiles a short program, has the instance initialised,
// and then sends keys, undo requests or clock readings. The key tests check which handler a key
// reaches and that a failing one leaves no undo level, and the command tests check the keys with a
// built-in meaning. The idle tests set the clock by hand, so due times are exact and nothing has
// to wait.
class Keys : public testing::ApplicationTest {
protected:
    static LoggedCall key_call(int32_t n) { return {kRecordKeyDown, n}; }
    // The log is emptied first, so calls()[0] is the first call that this key caused.
    int key(int32_t k) {
        clear_calls();
        return mv_key_down(host.holder(), outcome.instance, k);
    }
};

TEST_F(Keys, MatchingHandler) {
    // Each handler logs its own tag and stores the tag plus one in v, so both the log and the
    // variable tell which one ran.
    compile("variable v\nkeydown \"a\" (v) = t_log(0, 1)\n"
            "keydown \"\xC3\xA9\" (v) = t_log(1, 2)\n"
            "keydown \"up\" (v) = t_log(2, 3)\nkeydown (v) = t_log(3, 4)\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    struct Case {
        int32_t key;
        LoggedCall call;
    };
    // Keys arrive as character codes: 0xE9 matches the handler whose name is the UTF-8 pair C3 A9,
    // and 0xF700 matches "up". No handler names 'b', so it falls to the one without a key.
    const Case cases[] = {{0x61, key_call(0)}, {0xE9, key_call(1)}, {0xF700, key_call(2)},
                          {'b', key_call(3)}};
    for (const Case& c : cases) {
        EXPECT_EQ(key(c.key), kStatusRepaint) << c.key;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls()[0], c.call) << c.key;
        EXPECT_EQ(get("v"), c.call.tag + 1) << c.key;
        // A handled key leaves an undo level marked as a key press.
        EXPECT_EQ(history_level_reason(history(), outcome.instance), UndoReason::key_press);
    }
}

TEST_F(Keys, FailingHandlerWithdrawsItsLevel) {
    compile("variable v\nwatch _all t_log(9)\nkeydown \"a\" (v) = t_log(0, 1)\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
    for (int answer : {7, 402}) {
        clear_calls();
        fail_call(0, answer);
        // A failure of 7 is passed on to the host, while 402 is reported as 0. Both withdraw the
        // undo level.
        EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'a'), answer == 402 ? 0 : answer);
        // The single call is the key handler itself: after a failure the watch handler does not
        // run.
        EXPECT_EQ(calls().size(), 1u);
        EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
    }
    fail_call(-1, 0);
    // Success keeps the level, then the watch handlers run.
    EXPECT_EQ(key('a'), kStatusRepaint);
    EXPECT_TRUE(mv_can_undo(ctx(), outcome.instance));
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].kind, kRecordWatch);

    // A focused text field takes the key.
    instance()->text_focus = 0;
    // With a field in focus the same key returns 0 and reaches no handler, though it ran one just
    // before.
    EXPECT_EQ(key('a'), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(mv_key_down(host.holder(), 99, 'a'), mverr::nonexistentInstance);
}

TEST_F(Keys, WithoutKeylessHandlerOtherKeysAreCommands) {
    compile("variable v\nkeydown \"a\" (v) = t_log(0, 1)\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    // No handler takes these keys, so they are treated as key commands: 'q' ends in an error,
    // while '1' selects a mode and returns 0.
    EXPECT_EQ(key('q'), mverr::undefElement);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(key('1'), 0);
}

class KeyCommands : public testing::ApplicationTest {
protected:
    KeyCommands() {
        compile("variable v\nfigure \"F\"\ndraw t_log(0)\nfigure \"G\"\ndraw t_log(1)\n");
        mv_init_instance(host.holder(), outcome.instance);
    }
    int command(int32_t key) { return mv_key_command(host.holder(), outcome.instance, key); }
    // An instance keeps its figure as a position counted from its file header, so the header's
    // position is subtracted from that of the record.
    int32_t figure(size_t n) { return records(kRecordFigure)[n] - outcome.header; }
    int32_t shown() { return instance()->subplots[0].figure_record; }
};

TEST_F(KeyCommands, ResultsOfTheSimpleCommands) {
    struct Case {
        int32_t key;
        int result;
    };
    const Case cases[] = {{0x08, kStatusRepaint}, {0x7F, kStatusRepaint},
                          {'g', kStatusRepaint},  {'G', kStatusRepaint},
                          {'l', kStatusRepaint},  {'L', kStatusRepaint},
                          {'d', kStatusRepaint},  {'o', kStatusRepaint},
                          {'q', 10041},           {'x', 10041}};
    for (const Case& c : cases) EXPECT_EQ(command(c.key), c.result) << c.key;
    // The digits 1 to 5 set the interaction mode and ask for no repaint.
    for (int32_t mode = 1; mode <= 5; ++mode) {
        EXPECT_EQ(command('0' + mode), 0);
        EXPECT_EQ(ctx()->interaction_mode, mode);
    }
}

TEST_F(KeyCommands, FigureStepping) {
    instance()->subplots[0].figure_record = kEmptyFigure;
    // From the empty figure '+' goes to the first figure, then to the second, then wraps round to
    // the first.
    for (size_t n : {0, 1, 0}) {
        EXPECT_EQ(command('+'), kStatusRepaint);
        EXPECT_EQ(shown(), figure(n));
    }
    // '-' wraps the other way: from the first figure to the last, then back to the first.
    EXPECT_EQ(command('-'), kStatusRepaint);
    EXPECT_EQ(shown(), figure(1));
    EXPECT_EQ(command('-'), kStatusRepaint);
    EXPECT_EQ(shown(), figure(0));

    // Without figures there is nothing to show.
    compile("variable v\n");
    EXPECT_EQ(command('+'), 0);
    EXPECT_EQ(command('-'), 0);
}

TEST_F(KeyCommands, GridSteps) {
    struct Case {
        int32_t key;
        int32_t rows, columns;
        int32_t rows_after, columns_after;
    };
    // 'k' and 'j' add and remove a row, 'm' and 'n' a column. The first four cases stand at the
    // limits, 4 and 1, where the grid stays as it is but a repaint is still asked for.
    const Case cases[] = {{'k', 4, 1, 4, 1}, {'j', 1, 1, 1, 1}, {'m', 1, 4, 1, 4},
                          {'n', 1, 1, 1, 1}, {'k', 1, 1, 2, 1}, {'j', 3, 2, 2, 2},
                          {'m', 2, 2, 2, 3}, {'n', 2, 3, 2, 2}};
    for (const Case& c : cases) {
        instance()->rows = c.rows;
        instance()->columns = c.columns;
        EXPECT_EQ(command(c.key), kStatusRepaint) << c.key;
        EXPECT_EQ(instance()->rows, c.rows_after) << c.key;
        EXPECT_EQ(instance()->columns, c.columns_after) << c.key;
    }
}

TEST_F(KeyCommands, UndoAndRedoKeys) {
    set("v", 1);
    // The level is pushed between the two assignments, so it holds v = 1 as the value to return
    // to.
    ASSERT_EQ(history_push_level(history(), outcome.instance, UndoReason::key_press), 0);
    set("v", 2);
    struct Step {
        int32_t key;
        int result;
        double v;
    };
    const Step steps[] = {
        {'9', kStatusRepaint, 1}, {'z', 0, 1}, {'0', kStatusRepaint, 2}, {'Z', 0, 2},
        {'z', kStatusRepaint, 1}, {'9', 0, 1}, {'Z', kStatusRepaint, 2}, {'0', 0, 2}};
    // '9' and 'z' undo, '0' and 'Z' redo. There is one level, so a second step the same way
    // returns 0 and leaves v alone: '9' brings back 1, 'z' does nothing, '0' restores 2. The
    // second half swaps the keys of each pair.
    for (const Step& step : steps) {
        EXPECT_EQ(command(step.key), step.result) << step.key;
        EXPECT_EQ(get("v"), step.v) << step.key;
    }
}

class Undo : public testing::ApplicationTest {};

TEST_F(Undo, StepsFollowTheHistory) {
    compile("variable v\nwatch _all t_log(9)\n");
    ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
    // With no level in the history both calls return 0 and ask for no repaint.
    EXPECT_EQ(mv_undo(host.holder(), outcome.instance), 0);
    EXPECT_EQ(mv_redo(host.holder(), outcome.instance), 0);
    set("v", 1);
    ASSERT_EQ(history_push_level(history(), outcome.instance, UndoReason::variable_edit), 0);
    set("v", 2);
    EXPECT_TRUE(mv_can_undo(ctx(), outcome.instance));
    EXPECT_FALSE(mv_can_redo(ctx(), outcome.instance));
    clear_calls();
    EXPECT_EQ(mv_undo(host.holder(), outcome.instance), kStatusRepaint);
    EXPECT_EQ(get("v"), 1);
    // The last call logged is the watch handler's, so it also runs when undo changes the
    // variables, and again on redo.
    EXPECT_EQ(calls().back().kind, kRecordWatch);
    EXPECT_FALSE(mv_can_undo(ctx(), outcome.instance));
    EXPECT_TRUE(mv_can_redo(ctx(), outcome.instance));
    EXPECT_EQ(mv_undo(host.holder(), outcome.instance), 0);
    clear_calls();
    EXPECT_EQ(mv_redo(host.holder(), outcome.instance), kStatusRepaint);
    EXPECT_EQ(get("v"), 2);
    EXPECT_EQ(calls().back().kind, kRecordWatch);
    EXPECT_FALSE(mv_can_redo(ctx(), outcome.instance));
    EXPECT_EQ(mv_redo(host.holder(), outcome.instance), 0);
    EXPECT_FALSE(mv_can_undo(ctx(), 99));
    // Undo on an unknown instance returns 0, unlike mv_key_down, which reports
    // nonexistentInstance.
    EXPECT_EQ(mv_undo(host.holder(), 99), 0);
}

class Idle : public testing::ApplicationTest {
protected:
    // The log is cleared last, so calls made by the initialisation are not counted. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void start(const char* text) {
        compile(text);
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        instance()->idle_enabled = 1;
        clear_calls();
    }
    // Idle processing reads its time from entry 3 of the host's timers, so it must be set before
    // the call.
    int idle_at(double now, bool redraw = true) {
        host.timers[3] = now;
        return mv_idle(host.holder(), outcome.instance, redraw);
    }
};

TEST_F(Idle, DefaultDelay) {
    start("variable v\nidle (v) = t_log(0, 1)\n");
    EXPECT_EQ(instance()->idle_state, kIdleOn);
    EXPECT_EQ(idle_at(1.0), 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], (LoggedCall{kRecordIdle, 0}));
    // Without a request from the handler the next step is due 0.1 s after the start of this one:
    // 1.0 gives 1.1. At 1.05 nothing runs; at exactly 1.1 the step does.
    EXPECT_DOUBLE_EQ(instance()->next_idle_time, 1.1);
    EXPECT_EQ(instance()->last_idle_start, 1.0);
    EXPECT_EQ(idle_at(1.05), 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(idle_at(1.1), 0);
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Idle, OnlyWhenEnabledAndOn) {
    start("variable v\nidle (v) = t_log(0, 1)\n");
    instance()->idle_enabled = 0;
    EXPECT_EQ(idle_at(1.0), 0);
    instance()->idle_enabled = 1;
    instance()->idle_state = kIdleStarting;
    EXPECT_EQ(idle_at(2.0), 0);
    EXPECT_TRUE(calls().empty());
    // Here idle processing is on and enabled, so the running handler alone holds the step back.
    ctx()->handler_running = 1;
    instance()->idle_state = kIdleOn;
    EXPECT_EQ(mv_idle_if_allowed(host.holder(), outcome.instance), 0);
    EXPECT_TRUE(calls().empty());
    ctx()->handler_running = 0;
    host.timers[3] = 3.0;
    EXPECT_EQ(mv_idle_if_allowed(host.holder(), outcome.instance), 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(mv_idle(host.holder(), 99, true), mverr::nonexistentInstance);

    start("variable v\n");
    // Even with the state forced on, a program without an idle handler has nothing to run.
    instance()->idle_state = kIdleOn;
    EXPECT_EQ(idle_at(1.0), 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Idle, DelayTellsWhenTheNextStepIsDue) {
    // The handler asks for 0.5 s after each run; at each time the delay is what is left of it,
    // and mv_idle runs the handler (last_idle_start shows it) exactly when the delay is 0.
    start("idle _idletime(0.5)\n");
    auto delay_at = [&](double now) {
        host.timers[3] = now;
        return instance_idle_delay(ctx(), outcome.instance);
    };
    struct Step {
        double now;
        double delay;
        bool runs;
    };
    // The run at 1.0 makes the next step due at 1.5, so 0.5 and then 0.25 are left; the run at 1.5
    // moves it to 2.0. At 3.0 the step is overdue and the delay is 0, not negative.
    const Step steps[] = {{1.0, 0, true}, {1.0, 0.5, false}, {1.25, 0.25, false},
                          {1.5, 0, true}, {1.75, 0.25, false}, {3.0, 0, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        // The delay is read before the idle call, since a run moves the due time.
        EXPECT_DOUBLE_EQ(delay_at(s.now), s.delay);
        instance()->last_idle_start = -1;
        EXPECT_EQ(idle_at(s.now), 0);
        EXPECT_EQ(instance()->last_idle_start == s.now, s.runs);
    }

    // No step comes while idle processing is off or suspended, a handler runs, or there is no
    // idle handler or no instance.
    host.timers[3] = 9.0;
    struct Case {
        const char* what;
        std::function<void()> set, reset;
    };
    const Case cases[] = {
        {"disabled", [&] { instance()->idle_enabled = 0; }, [&] { instance()->idle_enabled = 1; }},
        {"off", [&] { instance()->idle_state = kIdleOff; },
         [&] { instance()->idle_state = kIdleOn; }},
        {"suspended", [&] { instance()->idle_state = kIdleStarting; },
         [&] { instance()->idle_state = kIdleOn; }},
        {"a handler runs", [&] { ctx()->handler_running = 1; },
         [&] { ctx()->handler_running = 0; }},
    };
    // At 9.0 the step is long overdue, so a delay of -1 can come only from the state the case
    // sets, and 0 must return once it is undone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(instance_idle_delay(ctx(), outcome.instance), -1);
        c.reset();
        EXPECT_EQ(instance_idle_delay(ctx(), outcome.instance), 0);
    }
    EXPECT_EQ(instance_idle_delay(ctx(), 99), -1);
    start("variable v\n");
    instance()->idle_state = kIdleOn;
    EXPECT_EQ(instance_idle_delay(ctx(), outcome.instance), -1);
}

TEST_F(Idle, FailureSwitchesIdleOff) {
    for (int answer : {7, 402}) {
        start("variable v\nidle (v) = t_log(0, 1)\n");
        fail_call(0, answer);
        // 402 is again reported as 0, but it switches idle processing off just as 7 does.
        EXPECT_EQ(idle_at(1.0), answer == 402 ? 0 : answer);
        EXPECT_EQ(instance()->idle_state, kIdleOff);
        fail_call(-1, 0);
        // Time alone does not bring the handler back: at 5.0 the log still holds just the failed
        // call.
        EXPECT_EQ(idle_at(5.0), 0);
        EXPECT_EQ(calls().size(), 1u);
        // Initialising the instance again turns idle processing back on.
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        clear_calls();
        EXPECT_EQ(idle_at(9.0), 0);
        EXPECT_EQ(calls().size(), 1u);
    }
}

TEST_F(Idle, RequestedDelay) {
    // The handler asks for a delay of 2 s; last_idle_start shows which calls ran it.
    start("idle _idletime(2)\n");
    EXPECT_EQ(idle_at(5.0), 0);
    // The requested delay counts from the start of the run: 5.0 + 2 = 7.0, so the call at 6.75
    // runs nothing.
    EXPECT_DOUBLE_EQ(instance()->next_idle_time, 7.0);
    EXPECT_EQ(idle_at(6.75), 0);
    EXPECT_EQ(instance()->last_idle_start, 5.0);
    EXPECT_EQ(idle_at(7.0), 0);
    EXPECT_EQ(instance()->last_idle_start, 7.0);
    EXPECT_DOUBLE_EQ(instance()->next_idle_time, 9.0);
}

TEST_F(Idle, ProportionOfTheTime) {
    // The handler asks for a quarter of the time and takes 0.125 s of the fake clock.
    start("idle tick\n");
    // The times here are sums of powers of two, which a double holds exactly, so a step can be
    // tested at the very moment it falls due.
    const std::string function = "function tick\n_idleprop(0.25);\nt_advance(0.125);\n";
    ASSERT_EQ(register_library_functions(host.lang(), instance_library_id(ctx(), outcome.instance),
                                         function.data(), static_cast<int32_t>(function.size()),
                                         nullptr, 1, false, true, false),
              0);
    EXPECT_EQ(idle_at(1.0), 0);
    EXPECT_DOUBLE_EQ(instance()->next_idle_time, 1.1);  // no earlier call to measure from
    EXPECT_EQ(idle_at(1.25), 0);
    // The handler took 0.125 s, which is a quarter of 0.5 s, so the next start is due 0.5 s after
    // this one, at 1.75. The call at 1.625 is therefore too early.
    EXPECT_DOUBLE_EQ(instance()->next_idle_time, 1.25 + 0.125 / 0.25);
    EXPECT_EQ(idle_at(1.625), 0);
    EXPECT_EQ(instance()->last_idle_start, 1.25);
    EXPECT_EQ(idle_at(1.75), 0);
    EXPECT_EQ(instance()->last_idle_start, 1.75);
}

}  // namespace
}  // namespace mervato
