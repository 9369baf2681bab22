// The example extension library (examples/extension/) in the hosts that load it: its application
// packed by mvpack, whose handlers show what the built-ins give, and the packed run-time
// without a display; and the reasons vrk -x and the run-time give for a library they refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/support/app_host_sizes.h"
#include "host/support/fake_dialogs.h"
#include "host/support/scratch_files.h"

namespace mervato::testing {
namespace {

namespace fs = std::filesystem;

const std::string kExampleFolder = MV_EXAMPLE_FOLDER;  // example.mv and MVRuntimeExt/example.so
const std::string kLibrary = kExampleFolder + "/MVRuntimeExt/example.so";

struct Outcome {
    int status;
    std::string output;  // standard output, or both streams with merged
};

// Runs the command in a shell with the text on standard input.
Outcome run(const std::string& command, const std::string& input = {}) {
    const std::string in = scratch_path("example_extension", "input");
    write_whole_file(in, input);
    std::FILE* pipe = popen((command + " < " + in).c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string text;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

struct NoWindow : DocumentWindow {
    std::vector<std::u16string> failures;
    void show_load_failure(const std::u16string& text) override { failures.push_back(text); }
    bool choose_executable(std::string*) override { return false; }
    void title_changed(const std::u16string&) override {}
    void build_app_menus(bool) override {}
    void update_all_views() override {}
};

int quit_ignored(EngineContext*, int, int, void*) {
    return 0;
}

class ExampleExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        extension_loader_state() = {};
        std::string pattern = (fs::temp_directory_path() / "mvexampleXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        set_host_executable_path(u"");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A folder of the scratch folder holding a copy of the example library as `name`.
    std::string library_folder(const std::string& sub, const std::string& name) {
        const std::string dir = folder + "/" + sub;
        fs::create_directories(dir);
        chmod(dir.c_str(), 0755);
        fs::copy_file(kLibrary, dir + "/" + name);
        chmod((dir + "/" + name).c_str(), 0755);
        return dir;
    }

    // The example application packed behind `runtime` (found beside the MV file).
    std::string pack_example(const std::string& runtime, std::string* output) {
        const std::string out = folder + "/example-app";
        const Outcome r = run(std::string(MV_MVPACK) + " " + runtime + " " + kExampleFolder +
                          "/example.mv " + out + " 2>&1");
        *output = r.output;
        return r.status == 0 ? out : std::string();
    }

    std::string folder;
};

TEST_F(ExampleExtensionTest, PackedApplicationShowsWhatTheBuiltInsGive) {
    std::string output;
    const std::string runtime = folder + "/runtime";
    fs::copy_file(MV_MVPACK, runtime);
    const std::string packed = pack_example(runtime, &output);
    ASSERT_FALSE(packed.empty()) << output;
    library_folder("MVRuntimeExt", "example.so");

    MVAppHost host(kAppBlock, kAppLimit);
    FakeDialogs dialogs;
    host.set_dialog_ui(&dialogs);
    ASSERT_EQ(install_runtime_tables(&host, quit_ignored, nullptr), 0);
    NoWindow window;
    MVDoc doc(&host, nullptr, &window);
    set_host_executable_path(utf8_to_utf16(packed.c_str(), -1));
    ASSERT_EQ(doc.LoadAppImage(), 1);
    EXPECT_TRUE(window.failures.empty());
    // The first drawing runs the init handler, then the figure's draw handler, which calls
    // applyeach, which calls the application back.
    const int drawn = host.mv_redraw(0);
    EXPECT_TRUE(drawn == 0 || drawn == static_cast<int>(MVEngineStatus::repaint)) << drawn;
    for (char key : {'s', 'n'}) host.mv_key_down(0, key);
    EXPECT_EQ(dialogs.messages,
              (std::vector<std::string>{
                  "4 columns, row sums 34 34 34 34 ",
                  "example:negative: sqrtpos needs a value of 0 or more, not -16 "
                  "(_MV_example/showNegativeRoot;20)"}));
}

TEST_F(ExampleExtensionTest, RunTimeWithoutADisplayLoadsItOrSaysWhyNot) {
    std::string output;
    const std::string packed = pack_example(MV_RUNTIME, &output);
    ASSERT_FALSE(packed.empty()) << output;
    const std::string ext = library_folder("MVRuntimeExt", "example.so");
    // Fontconfig keeps its caches until the process ends: no leak report in a sanitizer build.
    const std::string command =
        "cd " + folder + " && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 " + packed;
    EXPECT_EQ(run(command + " 2>/dev/null").status, 0);

    chmod((ext + "/example.so").c_str(), 0777);
    const Outcome refused = run(command + " 2>&1 >/dev/null");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("Extension \"example\" refused: unsafe file, writable by other "
                                  "users: " + ext + "/example.so\n"),
              std::string::npos)
        << refused.output;

    fs::remove(ext + "/example.so");
    const Outcome missing = run(command + " 2>&1 >/dev/null");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("Extension \"example\" not found: no example.so in " + ext +
                                  "\n"),
              std::string::npos)
        << missing.output;
}

TEST_F(ExampleExtensionTest, VrkLoadsTheFoldersLibrariesOrNamesEachRefusal) {
    const std::string vrk = MV_VRK;
    const std::string good = library_folder("good", "example.so");
    const Outcome loaded =
        run(vrk + " -x " + good + " - 2>&1", "fprintf('%g ', rowsums([1 2; 3 4]))");
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.output, "3 7 ");

    const std::string bad = library_folder("bad", "open.so");
    chmod((bad + "/open.so").c_str(), 0666);
    write_whole_file(bad + "/text.so", std::string(100, 'x'));
    chmod((bad + "/text.so").c_str(), 0644);
    const Outcome refused =
        run(vrk + " -x " + good + " -x " + bad + " - 2>&1", "disp(1)");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output,
              "vrk: extension library refused: unsafe file, writable by other users: " + bad +
                  "/open.so\nvrk: extension library refused: not a library (invalid ELF "
                  "header): " + bad + "/text.so\n");

    const Outcome absent = run(vrk + " -x " + folder + "/none - 2>&1", "disp(1)");
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.output, "vrk: extension folder '" + folder + "/none' not found\n");
}

}  // namespace
}  // namespace mervato::testing
