// mvpack as a program: the demonstration application packed behind a copy of an executable
// loads through the document with its title and texts, its keys show the message and quit, and
// its idle handler draws only when what it shows changes; bad command lines and unreadable files
// give the usage and failure statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/fake_dialogs.h"
#include "support/app_host_sizes.h"
#include "support/scratch_files.h"
#include "mv/mv_errors.h"

namespace mervato {
namespace {

int run(const std::string& arguments) {
    const std::string command = std::string(MV_MVPACK) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string scratch(const std::string& name) {
    return testing::scratch_path("pack", name);
}

int64_t file_size(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : -1;
}

using testing::FakeDialogs;

struct NoWindow : DocumentWindow {
    std::u16string caption;
    void show_load_failure(const std::u16string&) override {}
    bool choose_executable(std::string*) override { return false; }
    void title_changed(const std::u16string& title) override { caption = document_caption(title); }
    void build_app_menus(bool) override {}
    void update_all_views() override {}
};

int g_quits = 0;
int record_quit(EngineContext*, int, int, void*) {
    ++g_quits;
    return 0;
}

TEST(Mvpack, PacksTheDemoBehindACopyOfTheRunTime) {
    const std::string out = scratch("demo");
    std::remove(out.c_str());
    ASSERT_EQ(run(std::string(MV_MVPACK) + " " + MV_SOURCE_DIR "/examples/demo.mv " + out), 0);
    const int64_t runtime = file_size(MV_MVPACK);
    ASSERT_GT(file_size(out), runtime);
    struct stat s {};
    ASSERT_EQ(stat(out.c_str(), &s), 0);
    EXPECT_NE(s.st_mode & S_IXUSR, 0u);

    MVAppHost host(testing::kAppBlock, testing::kAppLimit);
    FakeDialogs dialogs;
    host.set_dialog_ui(&dialogs);
    ASSERT_EQ(install_runtime_tables(&host, record_quit, nullptr), 0);
    NoWindow window;
    MVDoc doc(&host, nullptr, &window);
    set_host_executable_path(utf8_to_utf16(out.c_str(), -1));
    EXPECT_EQ(doc.LoadAppImage(), 1);
    set_host_executable_path(u"");
    EXPECT_EQ(window.caption, u"Mervato demo - Mervato Runtime");
    EXPECT_EQ(about_text().rfind("Mervato demo\r\n\r\n1.0", 0), 0u) << about_text();

    EXPECT_TRUE(host.instance_has_idle_handler(0));
    EXPECT_EQ(host.mv_redraw(0), 0);
    g_quits = 0;
    EXPECT_EQ(host.mv_key_down(0, 'm'), kStatusRepaint);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Hello from the Mervato demo."});
    host.mv_key_down(0, 'x');
    EXPECT_EQ(g_quits, 1);
}

// The monotonic counter that the demo's clock reads, in nanoseconds, moved by the test.
int64_t g_clock_ns = 0;
bool test_clock(bool cpu, int64_t* value) {
    *value = cpu ? 0 : g_clock_ns;
    return true;
}

// The demo at rest does no work: its idle handler runs once at the start and then at each full
// minute since the start, and the figure is drawn again (10201) only when the count of minutes
// that it shows has changed.
TEST(Mvpack, TheDemosIdleHandlerRunsEachMinuteAndDrawsOnlyWhenItsCountChanges) {
    const std::string out = scratch("demo_idle");
    std::remove(out.c_str());
    ASSERT_EQ(run(std::string(MV_MVPACK) + " " + MV_SOURCE_DIR "/examples/demo.mv " + out), 0);
    constexpr int64_t kStart = 1000000000000;  // 1000 s on the monotonic clock
    g_clock_ns = kStart;
    set_host_clock_source(test_clock);
    MVAppHost host(testing::kAppBlock, testing::kAppLimit);
    FakeDialogs dialogs;
    host.set_dialog_ui(&dialogs);
    ASSERT_EQ(install_runtime_tables(&host, record_quit, nullptr), 0);
    int64_t slots[kClockSlots] = {};
    host.mv_set_clock_callback(host_clock, slots, kClockSlotBytes);
    NoWindow window;
    MVDoc doc(&host, nullptr, &window);
    set_host_executable_path(utf8_to_utf16(out.c_str(), -1));
    EXPECT_EQ(doc.LoadAppImage(), 1);
    set_host_executable_path(u"");
    host.mv_redraw(0);
    const struct {
        double seconds;  // since the start
        int answer;      // of the idle step
        double due;      // seconds until the next idle call
    } steps[] = {
        {0.5, 0, 59.5},     // 0 minutes, as drawn: nothing to draw; due at the first minute
        {30, 0, 30},        // not due
        {60, 10201, 60},    // 1 minute: drawn again
        {61, 0, 59},        // not due
        {119.9, 0, 0.1},    // not due
        {120, 10201, 60},   // 2 minutes
    };
    for (const auto& step : steps) {
        g_clock_ns = kStart + static_cast<int64_t>(step.seconds * 1e9);
        EXPECT_EQ(host.mv_idle_if_allowed(0), step.answer) << step.seconds << " s";
        EXPECT_NEAR(host.instance_idle_delay(0), step.due, 1e-6) << step.seconds << " s";
    }
    set_host_clock_source(nullptr);
}

TEST(Mvpack, RefusesBadCommandLinesAndUnreadableFiles) {
    const std::string demo = MV_SOURCE_DIR "/examples/demo.mv";
    const std::string out = scratch("refused");
    const std::string broken = scratch("broken.mv");
    {
        std::FILE* f = std::fopen(broken.c_str(), "wb");
        std::fputs("title \"Broken\"\ninit (undeclared) = 1 +\n", f);
        std::fclose(f);
    }
    struct Case {
        const char* what;
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"no arguments", "", 2},
        {"two files", std::string(MV_MVPACK) + " " + demo, 2},
        {"an unknown option", "-q " + std::string(MV_MVPACK) + " " + demo + " " + out, 2},
        {"memory below 8 MiB", "-m 1000 " + std::string(MV_MVPACK) + " " + demo + " " + out, 2},
        {"memory not a number", "-m lots " + std::string(MV_MVPACK) + " " + demo + " " + out, 2},
        {"missing source", std::string(MV_MVPACK) + " " + scratch("none.mv") + " " + out, 1},
        {"missing run-time", scratch("none") + " " + demo + " " + out, 1},
        {"source that does not compile", std::string(MV_MVPACK) + " " + broken + " " + out, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(out.c_str());
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_EQ(file_size(out), -1);
    }
}

// The failing application's file, and the library its functions compile into.
const std::string kFailingFile = scratch("failing.mv");

std::string failing_library() {
    const std::string file = kFailingFile.substr(kFailingFile.rfind('/') + 1);
    return "_MV_" + file.substr(0, file.find('.'));
}

// What mvpack writes on standard error for the source, its status apart.
std::string pack_failure(const std::string& source) {
    const std::string& mv = kFailingFile;
    const std::string out = scratch("failing");
    const std::string errors = scratch("failing.err");
    EXPECT_TRUE(testing::write_whole_file(mv, source));
    std::remove(out.c_str());
    const std::string command = std::string(MV_MVPACK) + " " + MV_MVPACK + " " + mv + " " + out +
                                " 2>" + errors;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << source;
    EXPECT_EQ(file_size(out), -1);
    const std::string text = testing::read_whole_file(errors);
    const std::string prefix = "mvpack: " + mv + ": ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    return text.substr(prefix.size() < text.size() ? prefix.size() : text.size());
}

TEST(Mvpack, CompileErrorsNameTheNameAndTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const std::string unknown_function =
        "Unknown variable or function 'linspacex' (" + failing_library() + "/drawSine;5)";
    const Case cases[] = {
        {"title \"w\"\nvariable y\nfunctions {@\nfunction d = drawSine(n)\n"
         "  d = linspacex(0, 1, n);\n@}\n",
         unknown_function.c_str()},
        {"title \"w\"\nvariable y\ninit y = 1\ninit (zz) = 2\n", "Variable not found 'zz' (line 4)"},
        {"title \"w\"\nvariable x\nwatch {x qq} x = 1\n", "Variable not found 'qq' (line 3)"},
        {"title \"w\"\nvariable x\ninit x = 1 +* 2\n", "Unrecognized token '*' (init;3)"},
        {"title \"w\"\nvariable x\n\nvariable y = erf(1, 2)\n",
         "Wrong number of input arguments (2) for function 'erf' (variable;4)"},
        {"title \"w\"\nvariable x\nfigure \"f\"\ndraw plot([2 3 +* 4])\n",
         "Unrecognized token '*' (draw;4)"},
        {"title \"w\"\nvariable x\ninit x = (1 + 2\ninit x = 3\ninit x = 4\n",
         "Syntax error in MV file (line 3)"},
        {"title \"w\"\nhelp {@\ntext\n\n", "Unterminated block of text (line 2)"},
        {"title \"w\"\nbogus \"x\"\n", "Unknown MV file keyword 'bogus' (line 2)"},
        {"title \"w\"\nvariables x, y\nvariable x\n", "Variable already exists 'x' (line 3)"},
        {"title \"w\"\ninit (_x) = 1\n", "Standard variable unexpected here '_x' (line 2)"},
        {"title \"w\"\ndefine a = 1\ndefine b = c\n", "Bad definition 'c' (line 3)"},
        {"title \"w\"\nvariable x\ninit x = 1\ninit x = 2 )\n", "Syntax error in MV file (line 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(pack_failure(c.source), std::string(c.message) + "\n");
    }
}

}  // namespace
}  // namespace mervato
