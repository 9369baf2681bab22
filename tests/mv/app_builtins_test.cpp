// The application built-ins on compiled applications: cancel, the application texts, the window
// size, idle control, the current language, clf and redraw, and the figure-window rows with
// recording window callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "support/application_fixture.h"
#include "support/engine_table_rows.h"

namespace mervato {
namespace {

// The window callbacks' calls: every command with its two ints (or its text for 116), every
// creation with the view word's address.
struct WindowLog {
    struct Command {
        int32_t instance;
        int32_t command;
        intptr_t argument;
        std::vector<int32_t> ints;
        std::string text;
    };
    std::vector<Command> commands;
    std::vector<std::pair<int32_t, int32_t*>> creations;
    // Zero makes the creation callback refuse the window and leave the view word unwritten.
    int create_answer = 1;
    int size_answer = 1;
    int32_t size[2] = {800, 600};

    static int create(MVEngineContext*, int32_t instance, int32_t* view, void* user) {
        auto* log = static_cast<WindowLog*>(user);
        // The address is kept, not the value behind it, so a test can check that it is the
        // host_view word of the new instance.
        log->creations.emplace_back(instance, view);
        if (log->create_answer != 0) *view = 77;
        return log->create_answer;
    }
    static int command(MVEngineContext*, int32_t instance, int32_t command, intptr_t argument,
                       void* pointer, int32_t, void* user) {
        auto* log = static_cast<WindowLog*>(user);
        Command c{instance, command, argument, {}, {}};
        // The ints stay empty for a null pointer, so a size command without a size cannot be
        // mistaken for one of 0 by 0.
        if (command == 83 && pointer != nullptr) {
            const auto* wh = static_cast<const int32_t*>(pointer);
            c.ints = {wh[0], wh[1]};
        }
        if (command == 116 && pointer != nullptr) c.text = static_cast<const char*>(pointer);
        // The size request is the one command that writes back. The two ints are copied even when
        // size_answer is 0, so the caller has to go by the answer and not by the buffer.
        if (command == 115) {
            std::memcpy(pointer, log->size, sizeof log->size);
            log->commands.push_back(c);
            return log->size_answer;
        }
        log->commands.push_back(c);
        return 0;
    }
    std::vector<int32_t> command_numbers() const {
        std::vector<int32_t> out;
        for (const Command& c : commands) out.push_back(c.command);
        return out;
    }
};

class AppBuiltins : public testing::ApplicationTest {
  protected:
    // What disp shows of the expression, without the line end.
    std::string shown(const std::string& expression) {
        // Drops earlier output, so that only what disp writes is returned.
        host.take_output(1);
        const int status = host.run("disp(" + expression + ")");
        std::string text = host.take_output(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A failure turns into a text such as "error 5", so a comparison with the expected value
        // fails and shows the status as well.
        return status == 0 ? text : "error " + std::to_string(status);
    }
    std::string title() {
        const char* text = nullptr;
        int32_t length = 0;
        // The text comes with a length, and that length alone decides where it ends. The dash
        // marks a failed request, as distinct from an empty title.
        if (mv_get_title_text(ctx(), outcome.instance, &text, &length) != 0) return "-";
        return std::string(text, static_cast<size_t>(length));
    }
    void start(const std::string& text) {
        compile(text);
        // A failing ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(mv_init_instance(host.holder(), outcome.instance), 0);
        // Calls logged during initialisation are dropped, so tests count only what they trigger
        // themselves.
        clear_calls();
    }
    // The context is given a pointer to the fixture's own log, so tests can change the answers in
    // windows after registering the callbacks.
    void record_windows() { mv_set_window_callbacks(ctx(), &WindowLog::create, &WindowLog::command, &windows); }
    WindowLog windows;
};

// cancel(false) ends the handler as a success: its level stays for undo, but a cancelled
// handler stores no outputs either way, and nothing is reported.
TEST_F(AppBuiltins, CancelEndsTheHandler) {
    const struct {
        const char* ending;
        int status;
        bool level_kept;
    } cases[] = {
        {"cancel(false)", kStatusRepaint, true}, {"cancel(true)", 0, false}, {"cancel", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        // The handler assigns x = 5 before it cancels, so finding 1 afterwards shows that the
        // output was dropped and not merely never computed.
        start(std::string("variable x\nkeydown \"c\" (x) = cf(x)\nfunctions {@\n"
                          "function x = cf(x)\nx = 5;\n") +
              c.ending + ";\n@}\n");
        set("x", 1);
        // Empties descriptor 2 first, so the check at the end of the loop covers this key press
        // alone.
        host.take_output(2);
        EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'c'), c.status);
        EXPECT_EQ(mv_can_undo(ctx(), outcome.instance), c.level_kept);
        if (c.level_kept) {
            EXPECT_EQ(history_level_reason(history(), outcome.instance), UndoReason::key_press);
        }
        EXPECT_EQ(get("x"), 1);
        EXPECT_EQ(host.output(2), "");
    }
}

TEST_F(AppBuiltins, TitleIsStoredAtTheCurrentLevel) {
    start("title \"Point\"\nvariable x\nkeydown \"t\" (x) = retitle(x)\nfunctions {@\n"
          "function x = retitle(x)\nmvtitle('New');\n@}\n");
    EXPECT_EQ(shown("mvtitle"), "Point");
    // The key press opens a level of its own, which holds the new title; that is what lets the
    // undo below bring back "Point".
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 't'), kStatusRepaint);
    EXPECT_EQ(shown("mvtitle"), "New");
    EXPECT_EQ(title(), "New");
    // Undo takes the text back with the variables.
    EXPECT_EQ(mv_undo(host.holder(), outcome.instance), kStatusRepaint);
    EXPECT_EQ(title(), "Point");
    // A value that is no text stores [], under which the record shows again.
    EXPECT_EQ(host.run("mvtitle(123)"), 0);
    EXPECT_EQ(shown("mvtitle"), "Point");
    // Used as an expression, the setting call has a value too, and it is not empty although 123
    // stores [].
    EXPECT_EQ(shown("isempty(mvtitle(123))"), "false");
    // A statement call that sets leaves no value to show.
    host.take_output(1);
    EXPECT_EQ(host.run("mvtitle('Quiet')"), 0);
    EXPECT_EQ(host.take_output(1), "");
    EXPECT_EQ(title(), "Quiet");
}

TEST_F(AppBuiltins, VersionAndHelpFollowTheirRecords) {
    start("version {@\n1.2\n@}\nhelp {@\nSome help.\n@}\nvariable x\n");
    // strtrim keeps the comparison independent of line ends left around the text of a {@ @} block.
    EXPECT_EQ(shown("strtrim(mvversion)"), "1.2");
    EXPECT_EQ(shown("strtrim(mvhelp)"), "Some help.");
    const struct {
        const char* set;
        char letter;
        const char* text;
    } cases[] = {{"mvversion('2.0')", 'v', "2.0"}, {"mvhelp('More')", 'h', "More"}};
    for (const auto& c : cases) {
        // Sets the text through the built-in and reads it through the C interface, so both must
        // use the same stored value.
        ASSERT_EQ(host.run(c.set), 0) << c.set;
        const char* text = nullptr;
        int32_t length = 0;
        ASSERT_EQ(mv_get_text(ctx(), outcome.instance, c.letter, 'n', 0, &text, &length), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text);
    }
    // Without a title record and without a stored title there is no text.
    EXPECT_EQ(host.run("mvtitle"), mverr::undefElement);
}

TEST_F(AppBuiltins, WindowSizeWithoutCallbacksIsEmpty) {
    start("variable x\n");
    // With no callbacks there is no one to ask or tell: the getter gives [] and the setter
    // succeeds without effect.
    EXPECT_EQ(shown("isempty(mvwindowsize)"), "true");
    EXPECT_EQ(host.run("mvwindowsize([640 480])"), 0);
}

TEST_F(AppBuiltins, WindowSizeCommands) {
    start("variable x\n");
    record_windows();
    // Sizes are rounded (640.6 becomes 641) and limited to the int32 range, and a column of
    // another numeric class is accepted. An empty matrix is a success that sends nothing, while a
    // wrong count or a cell is an error. The lowest int32 is written as a difference because
    // 2147483648 does not fit an int.
    const struct {
        const char* call;
        int status;
        std::vector<int32_t> sent;  // the size of a command 83; {} for no command
    } cases[] = {
        {"mvwindowsize([640.6 480])", 0, {641, 480}},
        {"mvwindowsize(int8([3; 4]))", 0, {3, 4}},
        {"mvwindowsize([1e10 -1e10])", 0, {2147483647, -2147483647 - 1}},
        {"mvwindowsize([])", 0, {}},
        {"mvwindowsize([1 2 3])", err::badSize, {}},
        {"mvwindowsize({1, 2})", err::wrongType46, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The log grows over the calls, so it is cleared for each row.
        windows.commands.clear();
        EXPECT_EQ(host.run(c.call), c.status);
        if (c.sent.empty()) {
            EXPECT_TRUE(windows.commands.empty());
        } else {
            ASSERT_EQ(windows.commands.size(), 1u);
            EXPECT_EQ(windows.commands[0].command, 83);
            EXPECT_EQ(windows.commands[0].ints, c.sent);
        }
    }
    // The getter asks the host; a host that gives no size gives [].
    windows.commands.clear();
    EXPECT_EQ(shown("mvwindowsize"), "       800       600");
    EXPECT_EQ(windows.command_numbers(), std::vector<int32_t>{115});
    // The callback still fills in 800 and 600 here, so [] shows that the getter obeys the answer.
    windows.size_answer = 0;
    EXPECT_EQ(shown("isempty(mvwindowsize)"), "true");
    // The host may ask that the next size is not sent: once.
    instance_set_skip_size_request(ctx(), outcome.instance);
    windows.commands.clear();
    EXPECT_EQ(host.run("mvwindowsize([10 20])"), 0);
    EXPECT_TRUE(windows.commands.empty());
    // The skipped request uses up the flag, so the same call sends its command the next time.
    EXPECT_EQ(instance()->skip_size_request, 0);
    EXPECT_EQ(host.run("mvwindowsize([10 20])"), 0);
    EXPECT_EQ(windows.command_numbers(), std::vector<int32_t>{83});
}

TEST_F(AppBuiltins, FigureWithoutCreationCallback) {
    start("variable x\n");
    // Passing null pointers removes the callbacks explicitly. The failed call must not leave an
    // instance behind, so the list still holds only the application, 0.
    mv_set_window_callbacks(ctx(), nullptr, nullptr, nullptr);
    EXPECT_EQ(host.run("figure"), err::notSupported);
    EXPECT_EQ(shown("mvinstances"), "         0");
}

TEST_F(AppBuiltins, FigureCreatesAWindowInstance) {
    start("variable x\n");
    record_windows();
    EXPECT_EQ(shown("figure"), "         1");
    ASSERT_EQ(windows.creations.size(), 1u);
    EXPECT_EQ(windows.creations[0].first, 1);
    MVInstance* figure = mv_find_instance(ctx(), 1);
    ASSERT_NE(figure, nullptr);
    // The callback writes 77 through this address, which is how the host's view value reaches the
    // instance.
    EXPECT_EQ(windows.creations[0].second, &figure->host_view);
    EXPECT_EQ(figure->host_view, 77);
    EXPECT_EQ(figure->figure_window, 1);
    EXPECT_EQ(ctx()->current_instance, 1);
    // Creating a figure goes through the creation callback alone and sends no selecting command.
    EXPECT_TRUE(windows.commands.empty());

    // Selecting: figure sends 102, currentfigure nothing; an application is no figure window.
    ctx()->current_instance = 0;
    // Each row starts with the application, 0, as the current instance. That is why drawnow
    // without an argument fails here, while drawnow(1) reaches the figure without making it
    // current.
    const struct {
        const char* call;
        int status;
        std::vector<int32_t> commands;
        int32_t current;
    } cases[] = {
        {"figure(1)", 0, {102}, 1},
        {"currentfigure(1)", 0, {}, 1},
        {"figure(0)", mverr::invalidFigureId, {}, 0},
        {"currentfigure(5)", mverr::invalidFigureId, {}, 0},
        {"drawnow(1)", 0, {117}, 0},
        {"drawnow(7)", mverr::invalidFigureId, {}, 0},
        {"drawnow", mverr::invalidFigureId, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // figure(1) and currentfigure(1) change the current instance, so it is put back before
        // each row.
        ctx()->current_instance = 0;
        windows.commands.clear();
        EXPECT_EQ(host.run(c.call), c.status);
        EXPECT_EQ(windows.command_numbers(), c.commands);
        EXPECT_EQ(ctx()->current_instance, c.current);
        // With no command sent this compares 1 with 1; otherwise the command must address figure
        // 1, even while the application is current.
        EXPECT_EQ(windows.commands.empty() ? 1 : windows.commands[0].instance, 1);
    }
    EXPECT_EQ(shown("currentfigure"), "         0");
    // Once the figure is current, the forms without a number act on it: drawnow sends 117 and
    // figuretitle sends 116 with the text.
    ctx()->current_instance = 1;
    windows.commands.clear();
    EXPECT_EQ(host.run("drawnow"), 0);
    EXPECT_EQ(host.run("figuretitle('T')"), 0);
    ASSERT_EQ(windows.command_numbers(), (std::vector<int32_t>{117, 116}));
    EXPECT_EQ(windows.commands[1].text, "T");
    EXPECT_EQ(windows.commands[1].argument, 0);
    // No instance has the number 42, so the title has no window to go to.
    ctx()->current_instance = 42;
    EXPECT_EQ(host.run("figuretitle('T')"), err::illegal);
}

TEST_F(AppBuiltins, RefusedFigureLeavesNothingBehind) {
    start("variable x\n");
    record_windows();
    windows.create_answer = 0;
    // The count before the call lets the test see whether the refused figure's history set was
    // removed again.
    int32_t sets_before = history()->set_count;
    EXPECT_EQ(host.run("figure"), mverr::cannotCreateFigure);
    EXPECT_EQ(windows.creations.size(), 1u);
    // The callback was given an instance number before it refused, so the log tells which number
    // must be gone from the instances, and below from the display store.
    EXPECT_EQ(mv_find_instance(ctx(), windows.creations[0].first), nullptr);
    EXPECT_EQ(history()->set_count, sets_before);
    double* list = nullptr;
    int32_t n = 0;
    EXPECT_FALSE(display_store_find(mv_display_store(ctx()), windows.creations[0].first, &list, &n));
    EXPECT_EQ(shown("mvinstances"), "         0");
    EXPECT_EQ(ctx()->current_instance, 0);
}

TEST_F(AppBuiltins, IdleStateGatesTheIdleHandler) {
    start("variable v\nidle (v) = t_log(0, 1)\n");
    EXPECT_EQ(shown("idlestate"), "true");
    EXPECT_EQ(host.run("idlestate(false)"), 0);
    // Switching off clears a separate flag: idle_state keeps its value, and only idle_enabled
    // decides whether the handler may run.
    EXPECT_EQ(instance()->idle_state, kIdleOn);
    host.timers[3] = 5.0;
    // A disabled idle handler is no error; the call answers 0 and the log stays empty.
    EXPECT_EQ(mv_idle(host.holder(), outcome.instance, false), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(shown("idlestate(true)"), "true");
    EXPECT_EQ(instance()->idle_enabled, 1);
    // The timer is moved on again before the second call, which now runs the handler exactly once.
    host.timers[3] = 10.0;
    EXPECT_EQ(mv_idle(host.holder(), outcome.instance, false), 0);
    EXPECT_EQ(calls().size(), 1u);
    host.take_output(1);
    // Like the title setter, a statement call that sets shows no value, even without a semicolon.
    EXPECT_EQ(host.run("idlestate(false)"), 0);
    EXPECT_EQ(host.take_output(1), "");
}

TEST_F(AppBuiltins, CurrentLanguageNameAndCode) {
    start("beginlanguage \"English;en\"\ntitle \"Hello\"\nendlanguage\n"
          "beginlanguage \"Deutsch;de\"\ntitle \"Hallo\"\nendlanguage\nvariable x\n");
    // The first section is the current one after the start, and its text is split at the semicolon
    // into name and code.
    EXPECT_EQ(shown("mvcurrentlanguage"), "English");
    ASSERT_EQ(host.run("[n, c] = mvcurrentlanguage;"), 0);
    EXPECT_EQ(shown("[n, '/', c]"), "English/en");
    // A section text without ";" is both name and code.
    start("beginlanguage \"Plain\"\nendlanguage\nvariable x\n");
    ASSERT_EQ(host.run("[n, c] = mvcurrentlanguage;"), 0);
    EXPECT_EQ(shown("[n, '/', c]"), "Plain/Plain");
    start("variable x\n");
    ASSERT_EQ(host.run("[n, c] = mvcurrentlanguage;"), 0);
    // Without language sections both results are empty, so only the slash between them is left.
    EXPECT_EQ(shown("[n, '/', c]"), "/");
}

TEST_F(AppBuiltins, ClfAndRedrawServeCommandLinesOnly) {
    start("variable x\nkeydown \"c\" doclf\nkeydown \"r\" doredraw\n"
          "figure \"F\"\ndraw testdot(1, 2)\nfunctions {@\nfunction doclf\nclf;\n"
          "function doredraw\nredraw;\n@}\n");
    // Both built-ins must refuse when called from a handler function, and the key press passes
    // their error on.
    for (int32_t key : {'c', 'r'}) {
        EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, key), err::badContext) << key;
    }
    // Drawing once stores a display list, and the grid is made 2 by 2, so that clf has something
    // to remove and reset. Without these steps the checks after it could pass with no effect from
    // clf.
    ASSERT_EQ(mv_redraw(host.holder(), outcome.instance), 0);
    instance_set_subplot_grid(ctx(), outcome.instance, 2, 2);
    double* list = nullptr;
    int32_t n = 0;
    ASSERT_TRUE(display_store_find(mv_display_store(ctx()), outcome.instance, &list, &n));

    // From a command line clf works: the grid returns to one empty subplot and the display list is
    // dropped.
    EXPECT_EQ(mv_execute_command(host.holder(), "clf", 3), kStatusRepaint);
    EXPECT_EQ(instance()->rows, 1);
    EXPECT_EQ(instance()->columns, 1);
    EXPECT_EQ(instance()->subplots[0].figure_record, kEmptyFigure);
    EXPECT_FALSE(display_store_find(mv_display_store(ctx()), outcome.instance, &list, &n));

    clear_calls();
    // redraw has to build the list again, since clf has just removed it.
    EXPECT_EQ(mv_execute_command(host.holder(), "redraw", 6), kStatusRepaint);
    EXPECT_TRUE(display_store_find(mv_display_store(ctx()), outcome.instance, &list, &n));
}

// Application variables are read by name only in the application's own code: a handler
// expression sees them, a command line does not.
TEST_F(AppBuiltins, GenericNamesBelongToTheApplicationsOwnCode) {
    start("variables v w\nkeydown \"k\" (w) = 2 * v\n");
    set("v", 4);
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'k'), kStatusRepaint);
    EXPECT_EQ(get("w"), 8);
    // Only the value 4 is ruled out; whether the name fails or means something else on a command
    // line is left open.
    EXPECT_NE(shown("v"), "         4");
    // Asked directly for the running code, here no function of the application: not its own.
    const ExtensionEntry* row = testing::first_row("+genericFun");
    ASSERT_NE(row, nullptr);
    const auto hook = handler_as<GenericFunHandler>(*row);
    // The call is tied to the application's instance, so a missing instance cannot be the reason
    // for the refusal.
    ctx()->call.instance = outcome.instance;
    EXPECT_EQ(hook(host.lang(), "v", 1, 0, 1, 0, 1, &ctx()->call), mverr::varNotFound);
}

// In the application's functions a name is read as a variable only when it is one of the
// instance: a function named by a handler declared before the functions is still called, with
// all its results, while the instance's variable beside it is read.
TEST_F(AppBuiltins, AFunctionThatAHandlerNamesStaysAFunction) {
    // With v = 4 and e = 1, g gives s = 5 and t = 4. both takes them as s and r and returns 4 + 5
    // = 9, which needs both results of g and the instance's v.
    start("variables v w\npublichandler \"pair\" g\nkeydown \"k\" (w) = both(1)\n"
          "functions {@\nfunction [s, t] = g(a, e)\ns = a + e;\nt = a * e;\n"
          "function r = both(e)\n[s, r] = g(v, e);\nr = r + s;\n@}\n");
    ASSERT_EQ(outcome.status, 0);
    set("v", 4);
    EXPECT_EQ(mv_key_down(host.holder(), outcome.instance, 'k'), kStatusRepaint);
    EXPECT_EQ(get("w"), 9);
}

}  // namespace
}  // namespace mervato
