// Extension libraries end to end without a window: an application that names "alpha" packed by
// mvpack beside a run-time whose MVRuntimeExt folder holds the library (or beside the MV file),
// restored through the document; the reason mvpack and the document give for a refused or
// missing library; and the recovery from an image that fails after its extensions were loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/app_host_sizes.h"
#include "host/support/fake_dialogs.h"
#include "host/support/scratch_files.h"
#include "mv/mv_errors.h"

namespace mervato::testing {
namespace {

namespace fs = std::filesystem;

// Chooses the given executables in turn in the recovery dialog; keeps the failures shown.
struct ChoosingWindow : DocumentWindow {
    std::vector<std::string> choices;
    std::vector<std::u16string> failures;
    int dialogs = 0;
    void show_load_failure(const std::u16string& text) override { failures.push_back(text); }
    bool choose_executable(std::string* path) override {
        if (dialogs >= static_cast<int>(choices.size())) return false;
        *path = choices[static_cast<size_t>(dialogs++)];
        return true;
    }
    void title_changed(const std::u16string&) override {}
    void build_app_menus(bool) override {}
    void update_all_views() override {}
};

int quit_ignored(EngineContext*, int, int, void*) {
    return 0;
}

// What a shell command writes on its standard output, and its exit status (-1 when it did not
// exit).
std::string output_of(const std::string& command, int* status) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
}

// The key handler shows what the call gave as a message.
std::string application(const std::string& extension, const std::string& call) {
    return "title \"Ext\"\n" + extension +
           "variables r\ninit r = 0\nkeydown \"a\" (r) = show(" + call +
           ")\nfunctions {@\nfunction r = show(r)\n  dialog(sprintf('%g', r));\n@}\n";
}

class ExtensionPackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        extension_loader_state() = {};
        std::string pattern = (fs::temp_directory_path() / "mvpackextXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        runtime = folder + "/runtime";
        fs::copy_file(MV_MVPACK, runtime);
        chmod(runtime.c_str(), 0755);
        ASSERT_EQ(mkdir((folder + "/MVRuntimeExt").c_str(), 0755), 0) << std::strerror(errno);
        alpha = folder + "/MVRuntimeExt/alpha.so";
        fs::copy_file(std::string(MV_TEST_EXTENSIONS_DIR) + "/alpha.so", alpha);
        chmod(alpha.c_str(), 0755);
    }
    void TearDown() override {
        set_host_executable_path(u"");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Packs the source behind the run-time copy; the packed file's path, empty on failure
    // (mvpack's output then in *output). The MV file is written in `in` (a folder beside the
    // run-time's), or beside the run-time.
    std::string pack(const std::string& name, const std::string& source,
                     std::string* output = nullptr, const std::string& in = {}) {
        const std::string where = in.empty() ? folder : in;
        const std::string mv = where + "/" + name + ".mv";
        const std::string out = where + "/" + name;
        if (!write_whole_file(mv, source)) return {};
        int status = -1;
        const std::string text =
            output_of(std::string(MV_MVPACK) + " " + runtime + " " + mv + " " + out + " 2>&1",
                      &status);
        if (output != nullptr) *output = text;
        return status == 0 ? out : std::string();
    }

    // Loads the executable's image into a fresh run-time host, presses "a" and answers the
    // messages shown.
    std::vector<std::string> press_a(const std::string& executable, ChoosingWindow* window,
                                     int* loaded) {
        MVAppHost host(kAppBlock, kAppLimit);
        FakeDialogs dialogs;
        host.set_dialog_ui(&dialogs);
        EXPECT_EQ(install_runtime_tables(&host, quit_ignored, nullptr), 0);
        MVDoc doc(&host, nullptr, window);
        set_host_executable_path(utf8_to_utf16(executable.c_str(), -1));
        *loaded = doc.LoadAppImage();
        if (*loaded == 1) host.mv_key_down(0, 'a');
        return dialogs.messages;
    }

    std::string folder;
    std::string runtime;
    std::string alpha;
};

TEST_F(ExtensionPackTest, PackedApplicationCallsItsExtension) {
    const std::string packed = pack("alpha_app", application("extension \"alpha\"\n", "xadd(2, 3)"));
    ASSERT_FALSE(packed.empty());
    extension_loader_state() = {};
    ChoosingWindow window;
    int loaded = 0;
    EXPECT_EQ(press_a(packed, &window, &loaded), std::vector<std::string>{"5"});
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(window.dialogs, 0);
    EXPECT_EQ(extension_loader_state().current_count, 1) << "loaded during the restore";
}

// Every statement kind of the file format, each record kind the compiler writes, packed and
// restored. The key handler shows the defines, the application variables read by name in the
// application's own function, a function of another block calling the used library, and the
// extension.
constexpr const char* kEveryStatement = R"(title "Kinds"
version {@
1.0
@}
help {@
Every statement of the file format.
@}
contents "A test application"
userinterface noselectall, figoptions
extension "alpha"
use kindslib
define two = 2
define first = _auto
define same = first
variables a, b
variable _nondumpable scratch
variable c = a + 1
variable _implicit
embeddedfile "notes.txt" {@
hello
@}
data {@
a = 5;
@}
init (a) = 4
init (b) = 10
restore (scratch) = 1
beforedump (scratch) = 2
terminate (scratch) = 3
make (scratch) = b * two
resize (scratch) = 4
input readinput
output fprintf(_fd, '%g', b)
idle (scratch) = 5
docopen "*.txt" "Text" (b) = 1
docsave "*.txt" fprintf(_fd, '%g', b)
import "Import" _enable(a > 0) (b) = 2
export "Export" (_xdata) = b
beginmenu "Menu"
menu "Add" _enable(a > 0) _checkmark(b > 5) (b) = b + 1
separator
beginsubmenu "Sub"
menu "Reset" (b) = 0
endsubmenu
endmenu
publichandler "ping" (b) = b + 1
header "Head"
figure "Plot"
draw plot([0 a b])
mousedown (_msg) = sprintf('%g', a)
mousedrag (scratch) = 7
mousedragcont 2 (scratch) = 8
mouseup 3 (scratch) = 9
mousedoubleclick (scratch) = 10
mouseover (_msg) = 'over'
mouseout (scratch) = 11
mousescroll (scratch) = 12
dragin (scratch) = 13
dragout (scratch) = 14
figure "Other"
fighandler (scratch) = 15
watch {a, b} (scratch) = a + b
keydown "a" (b) = show(b)
keydown "up" (b) = b + 1
keydown (b) = b
beginlanguage "English;en"
init (scratch) = 6
endlanguage
beginlanguage "Anglais;en"
endlanguage
function {@
function x = twice(x)
  x = fromlib(x);
@}
functions {@
function r = show(r)
  dialog(sprintf('%d %d %d %d %d %d %d', two, first, same, a, r, twice(3), xadd(2, 3)));
function readinput
@}
)";

TEST_F(ExtensionPackTest, EveryStatementKindPacksAndRestores) {
    ASSERT_TRUE(write_whole_file(folder + "/kindslib.vrl", "function y = fromlib(x)\n  y = 2 * x;\n"));
    const std::string packed = pack("kinds", kEveryStatement);
    ASSERT_FALSE(packed.empty());
    extension_loader_state() = {};
    MVAppHost host(kAppBlock, kAppLimit);
    FakeDialogs dialogs;
    host.set_dialog_ui(&dialogs);
    ASSERT_EQ(install_runtime_tables(&host, quit_ignored, nullptr), 0);
    ChoosingWindow window;
    MVDoc doc(&host, nullptr, &window);
    set_host_executable_path(utf8_to_utf16(packed.c_str(), -1));
    ASSERT_EQ(doc.LoadAppImage(), 1);
    EXPECT_EQ(window.dialogs, 0);
    EXPECT_EQ(host.mv_redraw(0), 0);
    const int key = host.mv_key_down(0, 'a');
    EXPECT_EQ(key, kStatusRepaint) << host.mv_error_text(key);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 1 1 4 10 6 5"});
}

TEST_F(ExtensionPackTest, OnlyTheApplicationsFunctionsReadItsVariablesByName) {
    // The used library's function names an application variable: no such name there.
    ASSERT_TRUE(write_whole_file(folder + "/peeklib.vrl", "function y = peek\n  y = a;\n"));
    const std::string mv = folder + "/peek.mv";
    ASSERT_TRUE(write_whole_file(mv, "title \"Peek\"\nvariables a\ninit a = 1\nuse peeklib\n"
                                     "functions {@\nfunction r = callpeek\n  r = peek();\n@}\n"));
    const std::string errors = folder + "/peek.err";
    const std::string command = std::string(MV_MVPACK) + " " + runtime + " " + mv + " " + folder +
                                "/peek 2>" + errors;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(read_whole_file(errors),
              "mvpack: " + mv + ": Unknown variable or function 'a' (peeklib/peek;2)\n");
}

TEST_F(ExtensionPackTest, MvpackLooksBesideTheRunTimeThenBesideTheMVFile) {
    const std::string app = folder + "/app";
    ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((app + "/MVRuntimeExt").c_str(), 0755), 0);
    fs::rename(alpha, app + "/MVRuntimeExt/alpha.so");
    std::string output;
    const std::string packed =
        pack("alpha_app", application("extension \"alpha\"\n", "xadd(2, 3)"), &output, app);
    ASSERT_FALSE(packed.empty()) << output;

    // The packed program loads it beside itself.
    extension_loader_state() = {};
    ChoosingWindow window;
    int loaded = 0;
    EXPECT_EQ(press_a(packed, &window, &loaded), std::vector<std::string>{"5"});
    EXPECT_EQ(loaded, 1);
}

TEST_F(ExtensionPackTest, RefusedOrMissingExtensionsStopPackingAndRestoringWithTheReason) {
    const std::string source = application("extension \"alpha\"\n", "xadd(2, 3)");
    const std::string packed = pack("alpha_app", source);
    ASSERT_FALSE(packed.empty());
    const std::string ext = folder + "/MVRuntimeExt";
    const std::string mv = folder + "/alpha_app.mv";
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::string reason;
    } cases[] = {
        {"writable library", [&] { chmod(alpha.c_str(), 0777); },
         [&] { chmod(alpha.c_str(), 0755); },
         "Extension \"alpha\" refused: unsafe file, writable by other users: " + alpha},
        {"writable folder", [&] { chmod(ext.c_str(), 0777); }, [&] { chmod(ext.c_str(), 0755); },
         "Extension \"alpha\" refused: unsafe folder " + ext + ", writable by other users: " +
             alpha},
        {"no library", [&] { fs::rename(alpha, alpha + ".away"); },
         [&] { fs::rename(alpha + ".away", alpha); },
         "Extension \"alpha\" not found: no alpha.so in " + ext},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // mvpack names the reason in place of the compiler's error.
        std::string output;
        EXPECT_TRUE(pack("again", source, &output).empty());
        EXPECT_EQ(output, "mvpack: " + folder + "/again.mv: " + c.reason + "\n");

        // The run-time shows it before it asks for another executable.
        extension_loader_state() = {};
        ChoosingWindow window;
        int loaded = 0;
        EXPECT_TRUE(press_a(packed, &window, &loaded).empty());
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(window.failures, std::vector<std::u16string>{
                                       u"The application cannot be started: " +
                                       utf8_to_utf16(c.reason.c_str(), -1)});
        c.mend();
    }
}

// A folder of the scratch folder whose MVRuntimeExt holds the test library `release` as beta.so;
// the folder's path. Each release lies at a path of its own: a process maps a path once.
std::string beta_folder(const std::string& folder, const std::string& name,
                        const std::string& release) {
    const std::string dir = folder + "/" + name;
    fs::create_directories(dir + "/MVRuntimeExt");
    chmod(dir.c_str(), 0755);
    chmod((dir + "/MVRuntimeExt").c_str(), 0755);
    const std::string beta = dir + "/MVRuntimeExt/beta.so";
    fs::copy_file(std::string(MV_TEST_EXTENSIONS_DIR) + "/" + release + ".so", beta);
    chmod(beta.c_str(), 0755);
    return dir;
}

// 10 xadd(2, 3) + xmul(2, 3): each row's result in a digit of its own.
const std::string kBetaSource =
    application("extension \"beta\"\n", "10 * xadd(2, 3) + xmul(2, 3)");

TEST_F(ExtensionPackTest, ChangedLibraryIsRefusedUntilTheApplicationIsPackedAgain) {
    std::string output;
    const std::string first = beta_folder(folder, "first", "Beta");
    const std::string packed = pack("beta_app", kBetaSource, &output, first);
    ASSERT_FALSE(packed.empty()) << output;
    ChoosingWindow window;
    int loaded = 0;
    EXPECT_EQ(press_a(packed, &window, &loaded), std::vector<std::string>{"56"});
    ASSERT_EQ(loaded, 1);

    const std::string changed = "beta.so has changed since this application was packed; pack it again";
    const struct {
        const char* release;
        std::string reason;  // why the image of the first release is refused
    } cases[] = {
        {"Beta", ""},
        {"BetaSwapped", changed},   // xadd would answer xmul's 6
        {"BetaAppended", changed},  // every built-in of the run-time one row further on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        const std::string dir = beta_folder(folder, c.release, c.release);
        fs::copy_file(packed, dir + "/old_app");
        extension_loader_state() = {};
        ChoosingWindow old_window;
        const std::vector<std::string> shown = press_a(dir + "/old_app", &old_window, &loaded);
        if (c.reason.empty()) {
            EXPECT_EQ(shown, std::vector<std::string>{"56"});
            EXPECT_TRUE(old_window.failures.empty());
            continue;
        }
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(old_window.failures,
                  std::vector<std::u16string>{u"The application cannot be started: " +
                                              utf8_to_utf16(c.reason.c_str(), -1)});

        // Packed again with the library as it is now, the application runs.
        const std::string again = pack("beta_app", kBetaSource, &output, dir);
        ASSERT_FALSE(again.empty()) << output;
        extension_loader_state() = {};
        ChoosingWindow new_window;
        EXPECT_EQ(press_a(again, &new_window, &loaded), std::vector<std::string>{"56"});
        EXPECT_EQ(loaded, 1);
    }
}

TEST_F(ExtensionPackTest, LibraryWithoutBuiltInsIsRefusedWhenPackingAndRestoring) {
    std::string output;
    const std::string first = beta_folder(folder, "first", "Beta");
    const std::string packed = pack("beta_app", kBetaSource, &output, first);
    ASSERT_FALSE(packed.empty()) << output;
    const std::string dir = beta_folder(folder, "empty", "NoTable");
    const std::string reason =
        "Extension \"beta\" refused: installs no built-ins: " + dir + "/MVRuntimeExt/beta.so";

    EXPECT_TRUE(pack("beta_app", kBetaSource, &output, dir).empty());
    EXPECT_EQ(output, "mvpack: " + dir + "/beta_app.mv: " + reason + "\n");

    fs::copy_file(packed, dir + "/old_app");
    extension_loader_state() = {};
    ChoosingWindow window;
    int loaded = 0;
    EXPECT_TRUE(press_a(dir + "/old_app", &window, &loaded).empty());
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(window.failures, std::vector<std::u16string>{u"The application cannot be started: " +
                                                           utf8_to_utf16(reason.c_str(), -1)});
}

TEST_F(ExtensionPackTest, RunTimeWithoutADisplaySaysWhichLibraryChanged) {
    std::string output;
    const std::string first = beta_folder(folder, "first", "Beta");
    // Packed behind the run-time itself, which runs without a window when there is no display.
    runtime = MV_RUNTIME;
    const std::string packed = pack("beta_app", kBetaSource, &output, first);
    ASSERT_FALSE(packed.empty()) << output;
    const std::string dir = beta_folder(folder, "swapped", "BetaSwapped");
    fs::copy_file(packed, dir + "/old_app");
    chmod((dir + "/old_app").c_str(), 0755);
    // Fontconfig keeps its caches until the process ends: no leak report in a sanitizer build.
    int status = -1;
    const std::string errors = output_of("cd " + dir + " && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 " +
                                             dir + "/old_app 2>&1 >/dev/null",
                                         &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("mervato: the application image of " + dir +
                          "/old_app cannot be restored: beta.so has changed since this "
                          "application was packed; pack it again\n"),
              std::string::npos)
        << errors;
}

TEST_F(ExtensionPackTest, RetryAfterAFailedRestoreMeetsTheTablesAsPacked) {
    // A host built-in: its opcode counts the rows of every table installed before it.
    const std::string plain = pack("plain_app", application("", "hasfeature('nosuchfeature') + 7"));
    const std::string with_alpha = pack("alpha_app", application("extension \"alpha\"\n", "xadd(2, 3)"));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(with_alpha.empty());
    ChoosingWindow direct;
    int loaded = 0;
    const std::vector<std::string> expected = press_a(plain, &direct, &loaded);
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(expected, std::vector<std::string>{"7"});

    // The image cut short after its extension list and the chunk of the rows recorded for
    // it: the restore loads "alpha", then fails.
    std::string bytes = read_whole_file(with_alpha);
    uint32_t start = 0;
    std::memcpy(&start, bytes.data() + bytes.size() - 4, 4);
    const size_t list = bytes.find("alpha;", start);
    ASSERT_NE(list, std::string::npos);
    uint32_t rows_chunk = 0;
    std::memcpy(&rows_chunk, bytes.data() + list + 6, 4);
    const size_t cut = list + 6 + 4 + rows_chunk + 7;
    const std::string broken = folder + "/broken";
    ASSERT_TRUE(write_whole_file(broken, bytes.substr(0, cut) + bytes.substr(bytes.size() - 4)));
    chmod(broken.c_str(), 0755);

    extension_loader_state() = {};
    ChoosingWindow window;
    window.choices = {plain};
    EXPECT_EQ(press_a(broken, &window, &loaded), expected);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(window.dialogs, 1);
    using TestRecord = void (*)(EngineContext**, int*, const ExtensionEntry**, EngineContext**, int*);
    void* handle = dlopen(alpha.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the failed image loaded alpha";
    EngineContext* install_ctx = nullptr;
    int code = 0;
    const ExtensionEntry* table = nullptr;
    EngineContext* shutdown_ctx = nullptr;
    int shutdowns = 0;
    reinterpret_cast<TestRecord>(dlsym(handle, "test_record"))(&install_ctx, &code, &table,
                                                                &shutdown_ctx, &shutdowns);
    dlclose(handle);
    EXPECT_EQ(shutdowns, 1) << "unloaded before the retry";
    EXPECT_EQ(extension_loader_state().current_count, 0);
}

TEST_F(ExtensionPackTest, ExtraArgumentReadInAWindowHandlerFailsAtOnce) {
    // Descriptor 0 of the window program serves no input in a handler: the function that asks
    // for one more argument fails with the read's error (400) instead of waiting.
    const std::string probe = folder + "/MVRuntimeExt/Probe.so";
    fs::copy_file(std::string(MV_TEST_EXTENSIONS_DIR) + "/Probe.so", probe);
    chmod(probe.c_str(), 0755);
    const std::string packed = pack(
        "probe_app", "title \"Probe\"\nextension \"Probe\"\nvariables r\ninit r = 0\n"
                     "keydown \"a\" (r) = ask(r)\nfunctions {@\nfunction r = ask(r)\n"
                     "  try\n    dialog(readmore());\n  catch\n    e = lasterror();\n"
                     "    dialog(e.message);\n  end\n@}\n");
    ASSERT_FALSE(packed.empty());
    extension_loader_state() = {};
    ChoosingWindow window;
    int loaded = 0;
    EXPECT_EQ(press_a(packed, &window, &loaded), (std::vector<std::string>{"Bad context (_MV_probe_app/ask;9) 'readmore'"}));
    EXPECT_EQ(loaded, 1);
}

}  // namespace
}  // namespace mervato::testing
