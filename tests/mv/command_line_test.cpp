// The command-line entry points: lines run for the current instance, values displayed for a
// callback, the prompt, and the statuses that the end of a line turns into.
#include <gtest/gtest.h>

#include <string>

#include "engine/debugger.h"
#include "engine/unwind.h"
#include "mv/mv.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// What the callback saw, together with the status it is to return.
struct Shown {
    int calls = 0;
    std::string text;
    int answer = 0;
};

// Returns answer for a single displayed value and -1 for another count, so an unexpected count
// shows up as a wrong status.
int show(EngineContext*, int32_t count, const char* text, int32_t length, void* user) {
    auto* shown = static_cast<Shown*>(user);
    shown->calls += 1;
    shown->text.assign(text, static_cast<size_t>(length));
    return count == 1 ? shown->answer : -1;
}

class CommandLine : public ::testing::Test {
protected:
    int evaluate(const std::string& text) {
        // Clears the count and text of the previous line but carries answer over, so a test can
        // set it before calling evaluate.
        shown = Shown{0, {}, shown.answer};
        return mv_evaluate_text(host.holder(), text.data(), static_cast<int32_t>(text.size()),
                                show, &shown);
    }
    MVTestHost host{size_t{4} << 20, size_t{64} << 20};
    Shown shown;
};

TEST_F(CommandLine, ExecuteCommandSetsVariables) {
    const std::string line = "cl_x = 3;";
    EXPECT_EQ(mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size())),
              0);
    // A second, ordinary line raises an error unless cl_x is 3, so status 0 shows that the
    // variable outlived the command.
    EXPECT_EQ(host.run("if cl_x ~= 3, error('other value'), end"), 0);
    EXPECT_EQ(host.ctx()->open_list_instance, -1);
    EXPECT_EQ(host.ctx()->call.command_line, 1);
    EXPECT_EQ(mv_execute(host.ctx()), 0);
}

TEST_F(CommandLine, EvaluateHandsTheDisplayToTheCallback) {
    EXPECT_EQ(evaluate("1+2"), 0);
    EXPECT_EQ(shown.calls, 1);
    EXPECT_NE(shown.text.find('3'), std::string::npos) << shown.text;
    // The user's own line may use what sandboxed text may not.
    EXPECT_EQ(evaluate("ispc"), 0);
    EXPECT_EQ(shown.calls, 1);
    shown.answer = 17;
    // A nonzero return of the callback becomes the status of the whole evaluation.
    EXPECT_EQ(evaluate("4"), 17);
    // Two statements are refused with 126 before anything is displayed: the callback's 17 does not
    // appear and its count stays 0.
    EXPECT_EQ(evaluate("1, 2"), 126);
    EXPECT_EQ(shown.calls, 0);
    EXPECT_NE(evaluate("no_such_name_here"), 0);
    EXPECT_EQ(shown.calls, 0);
    EXPECT_EQ(host.ctx()->open_list_instance, -1);
}

TEST_F(CommandLine, EndOfALine) {
    struct Case {
        int32_t flags;
        int status;
        int result;
    };
    // A changed figure yields 10201 whether the line ended with 0 or 503; without that flag the
    // status passes through, as 7 does.
    const Case cases[] = {{0, 0, 0}, {kCallFigureChanged, 0, 10201}, {kCallFigureChanged, 503, 10201},
                          {0, 7, 7}};
    for (const Case& c : cases) {
        ASSERT_EQ(mv_command_begin(host.holder()), 0);
        // Set between begin and end, in place of a command that would have raised the flag while
        // running.
        host.ctx()->call.flags = c.flags;
        EXPECT_EQ(mv_command_end(host.holder(), c.status), c.result) << c.status;
        EXPECT_EQ(host.ctx()->open_list_instance, -1);
    }
    // A growth code is the command's status, and the command is not run again.
    ASSERT_EQ(mv_command_begin(host.holder()), 0);
    EXPECT_EQ(mv_command_end(host.holder(), mverr::plotOverflow), mverr::plotOverflow);

    // No instance has the id 42, so begin itself fails and no matching end follows.
    host.ctx()->current_instance = 42;
    EXPECT_EQ(mv_command_begin(host.holder()), mverr::nonexistentInstance);
}

TEST_F(CommandLine, CommandLineSubplot) {
    MVInstance* r = mv_find_instance(host.ctx(), 0);
    r->rows = 2;
    r->columns = 2;
    // Two rows and two columns give the subplots 0 to 3, so beginning a command brings 9 down to
    // 3, the last one, and makes that the current subplot.
    host.ctx()->command_line_subplot = 9;
    ASSERT_EQ(mv_command_begin(host.holder()), 0);
    EXPECT_EQ(host.ctx()->command_line_subplot, 3);
    EXPECT_EQ(host.ctx()->current_subplot, 3);
    mv_command_end(host.holder(), 0);
}

TEST_F(CommandLine, Prompt) {
    EXPECT_FALSE(mv_is_debug_stopped(host.ctx()));
    mv_write_prompt(host.ctx());
    EXPECT_EQ(host.take_output(3), "> ");

    // A line that reaches a breakpoint leaves a pending debugging stop.
    EngineContext* lang = host.lang();
    const std::string app = "variable n\nfunctions {@\nfunction y = stopper(x)\n  y = x + 1;\n@}\n";
    ASSERT_EQ(testing::compile_application(host, app).status, 0);
    // The application is compiled first, so that stopper exists when the breakpoint is set by its
    // name.
    ASSERT_EQ(add_breakpoint(lang, "stopper", -1, 0), 0);
    const std::string line = "cl_v = stopper(1);";
    EXPECT_EQ(mv_execute_command(host.holder(), line.data(), static_cast<int32_t>(line.size())),
              err::debugging);
    EXPECT_TRUE(mv_is_debug_stopped(host.ctx()));
    mv_write_prompt(host.ctx());
    EXPECT_EQ(host.take_output(3), "D> ");

    // Removing the halted frames ends the debugging stop, and the prompt changes back with it.
    unwind_frames(lang, 0);
    EXPECT_FALSE(mv_is_debug_stopped(host.ctx()));
    mv_write_prompt(host.ctx());
    EXPECT_EQ(host.take_output(3), "> ");
}

}  // namespace
}  // namespace mervato
