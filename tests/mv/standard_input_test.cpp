// Descriptor 0: the read hook asks the host for input and retries, the command line hands the
// next line to the waiting read, and the loops that repeat the run stop while input waits.
#include <gtest/gtest.h>

#include <string>

#include "mv/mv.h"
#include "mv/standard_input.h"
#include "support/compile_fixture.h"
#include "support/mv_test_host.h"

namespace mervato {
namespace {

using testing::MVTestHost;

// Drives input on descriptor 0 from the bare read hook up to whole runs. A read with no input
// reports retry and leaves the engine waiting. The next line the host supplies then goes to that
// read, which finishes and returns the engine to idle. The later tests follow the same state
// through the command line, menu and import queries and a script redraw, where a waiting read
// shows up as a suspended run.
TEST(StandardInput, HookStates) {
    MVTestHost host(size_t{4} << 20);
    MVEngineContext* ctx = host.ctx();
    BuiltinCallContext call{};
    call_context_init(&call, ctx, 0, 1);
    char buffer[8] = {};
    int count = -1;
    // The hook refuses descriptor 5 although the call comes from the command line, as
    // call_context_init gets 1 there.
    EXPECT_EQ(stdin_read_hook(host.lang(), 5, buffer, 8, &count, &call), err::badFileID);
    call.command_line = 0;
    EXPECT_EQ(stdin_read_hook(host.lang(), 0, buffer, 8, &count, &call), err::badContext);
    // A refused read must not leave the engine waiting, or the next command line would be taken as
    // input.
    EXPECT_EQ(ctx->input_state, kInputIdle);
    call.command_line = 1;
    // Asking again while input is outstanding gives the same answer and keeps the state.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(stdin_read_hook(host.lang(), 0, buffer, 8, &count, &call), err::retry);
        EXPECT_TRUE(stdin_input_waiting(ctx));
    }
    const struct {
        const char* text;
        int size;
        // A carriage return becomes a newline and a newline is kept, so "\r\n" yields two
        // newlines. A buffer of 3 cuts "abcdef" to "abc". An empty text still completes the read,
        // with count 0 instead of another retry.
        const char* expected;
    } cases[] = {{"a\rb\r\n", 8, "a\nb\n\n"}, {"abcdef", 3, "abc"}, {"", 8, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        stdin_supply_input(ctx, c.text, -1);
        EXPECT_FALSE(stdin_input_waiting(ctx));
        EXPECT_EQ(stdin_read_hook(host.lang(), 0, buffer, c.size, &count, &call), 0);
        EXPECT_EQ(std::string(buffer, count), c.expected);
        EXPECT_EQ(ctx->input_state, kInputIdle);
    }
}

int count_breaks(intptr_t user) {
    ++*reinterpret_cast<int*>(user);
    return 0;
}

TEST(StandardInput, CommandLineWaitsForTheNextLine) {
    MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    int breaks = 0;
    mv_set_break_callback(host.ctx(), count_breaks, reinterpret_cast<intptr_t>(&breaks));
    const std::string read = "s = fgetl(0);";
    EXPECT_EQ(mv_execute_command(host.holder(), read.data(), static_cast<int32_t>(read.size())),
              err::suspended);
    // The command returns suspended instead of spinning on the retry, which would call the break
    // callback again and again.
    EXPECT_LE(breaks, 1);
    EXPECT_EQ(host.take_output(2), "");
    EXPECT_TRUE(stdin_input_waiting(host.ctx()));
    // No prompt is written while the read waits, since the next line is data and not a command.
    mv_write_prompt(host.ctx());
    EXPECT_EQ(host.take_output(3), "");
    // Executing again without input stays suspended and reports no error.
    EXPECT_EQ(mv_execute(host.ctx()), err::suspended);
    EXPECT_EQ(host.take_output(2), "");

    // This line completes fgetl and is not run as a command; the size 1 by 3 printed below shows
    // that its line end was dropped.
    EXPECT_EQ(mv_execute_command(host.holder(), "abc\r", 4), 0);
    EXPECT_FALSE(stdin_input_waiting(host.ctx()));
    const std::string show = "disp(s); disp(size(s))";
    EXPECT_EQ(mv_execute_command(host.holder(), show.data(), static_cast<int32_t>(show.size())),
              0);
    EXPECT_EQ(host.take_output(1), "abc\r\n         1         3\r\n");
    EXPECT_EQ(host.take_output(2), "");
    mv_write_prompt(host.ctx());
    EXPECT_EQ(host.take_output(3), "> ");
}

TEST(StandardInput, MenuQueriesKeepTheWaitingRead) {
    MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    const testing::CompileOutcome app = testing::compile_application(
        host, "variables x note\nmenu \"A\" _enable(x > 0) (x) = deal(1)\n"
              "import \"P\" (x) = deal(2)\nimport \"\" (note) = deal(_xdata)\n");
    ASSERT_EQ(app.status, 0);
    const int32_t* w = mv_record_words(host.ctx());
    int32_t menu = -1, import = -1;
    // The second word of a record is its length, so adding it steps to the next record. The
    // offsets kept are relative to the header, and the first import record wins.
    for (int32_t i = app.header + w[app.header + 1]; i < host.ctx()->record_words; i += w[i + 1]) {
        if (w[i] == kRecordMenu) menu = i - app.header;
        if (w[i] == kRecordImport && import < 0) import = i - app.header;
    }
    const std::string read = "s = fgetl(0);";
    ASSERT_EQ(mv_execute_command(host.holder(), read.data(), static_cast<int32_t>(read.size())),
              err::suspended);
    // Neither the menu query nor the refused import may consume or cancel the read: "abc" must
    // still arrive in s afterwards.
    EXPECT_EQ(mv_menu_state(host.holder(), app.instance, menu, 0, nullptr, 0), 1);
    EXPECT_EQ(mv_import(host.holder(), app.instance, import, "hello", -1), 402);
    EXPECT_EQ(mv_execute_command(host.holder(), "abc\r", 4), 0);
    const std::string show = "disp(s)";
    EXPECT_EQ(mv_execute_command(host.holder(), show.data(), static_cast<int32_t>(show.size())),
              0);
    EXPECT_EQ(host.take_output(1), "abc\r\n");
    EXPECT_EQ(mv_menu_state(host.holder(), app.instance, menu, 0, nullptr, 0), 0);
}

TEST(StandardInput, ScriptRedrawStopsWhileInputWaits) {
    MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    const testing::CompileOutcome script =
        testing::compile_application(host, "x = 1;\ns = fgetl(0);\n", true, "read.vrk");
    ASSERT_EQ(script.status, 0);
    // The redraw has to hand the suspension back at once, as repeating the run could not supply
    // the line.
    EXPECT_EQ(mv_redraw(host.holder(), script.instance), err::suspended);
    EXPECT_TRUE(stdin_input_waiting(host.ctx()));
    EXPECT_EQ(host.take_output(2), "");
}

TEST(StandardInput, FindstrWarnsAndFinds) {
    MVTestHost host(size_t{4} << 20);
    const std::string text = "p = findstr('abcabc', 'bc'); disp(p)";
    EXPECT_EQ(mv_execute_command(host.holder(), text.data(), static_cast<int32_t>(text.size())),
              0);
    // The warning goes to descriptor 2 and does not fail the command. The matches of 'bc' are
    // counted from 1, hence 2 and 5.
    EXPECT_EQ(host.take_output(2),
              "Warning: call to obsolete function findstr, replaced by strfind\r\n");
    EXPECT_EQ(host.take_output(1), "         2         5\r\n");
}

}  // namespace
}  // namespace mervato
