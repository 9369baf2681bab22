// The packed demonstration application end to end, as its user meets it: the window with its
// caption and figure background, the keys of the demo (message box, busy pane, quit), the
// settings written on close and restored by the next start, the bare run-time's recovery
// dialog, and the run without a display that writes the first figure as a PNG file without
// loading any toolkit library. With a display and a window module that cannot be loaded the
// run-time says why and ends.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/gui/support/built_programs.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/x_display.h"
#include "tests/host/support/scratch_files.h"

namespace mervato::gui_testing {
namespace {

const std::string kCaption = "Mervato demo - Mervato Runtime";
constexpr uint32_t kBackground = 0xE5E5E5;  // the default "BkColor"

// The settings file's groups and keys.
using Settings = std::map<std::string, std::map<std::string, std::string>>;

Settings read_settings(const std::string& path) {
    Settings settings;
    std::istringstream lines(testing::read_whole_file(path));
    std::string line, group;
    while (std::getline(lines, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
        } else if (const size_t equals = line.find('='); equals != std::string::npos) {
            settings[group][line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return settings;
}

std::string write_settings(const Settings& settings) {
    std::string text;
    for (const auto& [group, keys] : settings) {
        if (!group.empty()) text += "[" + group + "]\n";
        for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    return text;
}

// One run of a program under the test's X server with its own settings folder.
class Child {
public:
    Child(const std::string& program, const std::string& config) {
        pid_ = start_program({program}, {"XDG_CONFIG_HOME=" + config}, {});
    }
    ~Child() { kill_program(pid_); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Runs a program to its end (at most 30 s) in `folder`, its output in `output`; its exit status.
void run_to_exit(const std::vector<std::string>& command,
                 const std::vector<std::string>& environment, const std::string& folder,
                 const std::string& output, int* exit_status) {
    const pid_t child = start_program(command, environment, folder, output);
    ASSERT_GT(child, 0);
    int status = -1;
    const bool ended = wait_for_exit(child, 30, &status);
    kill_program(child);
    ASSERT_TRUE(ended) << command[0] << " did not end";
    ASSERT_TRUE(WIFEXITED(status));
    *exit_status = WEXITSTATUS(status);
}

// The demo's first view is a grid of two by two plots meeting at the window's centre; the
// margins there and the frameless plot of formulas at the bottom right show the background
// colour, the other three plots draw their white frames.
void expect_figure_background(XDisplay& x, unsigned long window, uint32_t colour,
                              const std::string& shot) {
    WindowBox box;
    ASSERT_TRUE(x.box(window, &box));
    const std::unique_ptr<RasterImage> image = x.capture(window);
    ASSERT_NE(image, nullptr);
    image->write_png((artefact_folder() + "/" + shot + ".png").c_str());
    const int cx = box.width / 2, cy = box.height / 2;
    for (const auto& [dx, dy] : {std::pair{0, 0}, {12, -12}, {-12, 12}, {12, 12}, {15, 80}}) {
        EXPECT_EQ(probe(*image, cx + dx, cy + dy), colour) << "at " << dx << ", " << dy;
    }
    EXPECT_EQ(probe(*image, cx - 80, cy - 60), 0xFFFFFFu) << "no plot at the top left";
}

// Waits until the window's centre shows the background: the first paint is complete.
bool wait_for_first_paint(XDisplay& x, unsigned long window, double seconds,
                          uint32_t colour = kBackground) {
    const double deadline = now_seconds() + seconds;
    WindowBox box;
    do {
        if (x.box(window, &box) && x.pixel(window, box.width / 2, box.height / 2) == colour)
            return true;
        sleep_seconds(0.02);
    } while (now_seconds() < deadline);
    return false;
}

// The status bar's right end (pane 1) is the same in both captures.
bool same_status_corner(const RasterImage& a, const RasterImage& b) {
    const int w = a.width(), h = a.height();
    for (int y = h - 28; y < h; ++y)
        for (int px = w - 160; px < w; ++px)
            if (a.pixel(px, y) != b.pixel(px, y)) return false;
    return true;
}

TEST(Demo, ShowsItsFigureAnswersItsKeysAndSavesItsSettingsOnQuit) {
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const std::string config = fresh_folder("keys-config");
    Child demo(kDemo, config);
    const unsigned long window = x.wait_for_window(kCaption, 20);
    ASSERT_NE(window, 0u) << "no window named " << kCaption;
    ASSERT_TRUE(wait_for_first_paint(x, window, 10));
    expect_figure_background(x, window, kBackground, "demo_window");

    // "m": the demo's message box; Enter closes it.
    x.focus(window);
    press_key(XK_m);
    const unsigned long message = x.wait_for_other_window({window}, 10);
    ASSERT_NE(message, 0u) << "no message box";
    sleep_seconds(0.3);
    const std::unique_ptr<RasterImage> box_shot = x.capture(message);
    ASSERT_NE(box_shot, nullptr);
    box_shot->write_png((artefact_folder() + "/demo_message.png").c_str());
    WindowBox message_box;
    ASSERT_TRUE(x.box(message, &message_box));
    EXPECT_TRUE(any_pixel_differs(*box_shot, 0, 0, message_box.width, message_box.height,
                                  box_shot->pixel(0, 0)))
        << "the message box shows nothing";
    x.focus(message);
    press_key(XK_Return);
    EXPECT_TRUE(x.wait_until_closed(message, 10)) << "Enter did not close the message box";
    EXPECT_EQ(x.top_levels(), std::vector<unsigned long>{window});

    // "b": pane 1 changes while the handler holds the loop, and comes back afterwards.
    x.focus(window);
    sleep_seconds(0.3);
    const std::unique_ptr<RasterImage> idle = x.capture(window);
    ASSERT_NE(idle, nullptr);
    press_key(XK_b);
    std::unique_ptr<RasterImage> busy;
    const double deadline = now_seconds() + 5;
    while (now_seconds() < deadline) {
        busy = x.capture(window);
        if (busy != nullptr && !same_status_corner(*idle, *busy)) break;
        sleep_seconds(0.02);
    }
    ASSERT_NE(busy, nullptr);
    busy->write_png((artefact_folder() + "/demo_running.png").c_str());
    EXPECT_FALSE(same_status_corner(*idle, *busy)) << "pane 1 never showed the busy text";
    bool cleared = false;
    const double end = now_seconds() + 60;  // the sanitizer build runs the loop slowly
    while (!cleared && now_seconds() < end) {
        sleep_seconds(0.05);
        const std::unique_ptr<RasterImage> after = x.capture(window);
        cleared = after != nullptr && same_status_corner(*idle, *after);
    }
    EXPECT_TRUE(cleared) << "pane 1 kept the busy text";

    // "x": the window closes, the program ends with 0 and the settings hold the format keys,
    // the placement and the bars.
    x.focus(window);
    press_key(XK_x);
    int status = -1;
    ASSERT_TRUE(wait_for_exit(demo.pid(), 10, &status)) << "x did not end the demo";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Settings settings = read_settings(config + "/Tolvenic/mervato-demo.ini");
    ASSERT_EQ(settings.count("1.0"), 1u) << "no settings written";
    for (const char* key : {"FormatType", "FormatNDigits", "FormatImagSymbol", "FormatLoose",
                            "WindowFlags", "WindowShowCmd", "WindowLeft", "WindowRight",
                            "WindowTop", "WindowBottom"}) {
        EXPECT_EQ(settings.at("1.0").count(key), 1u) << key;
    }
    EXPECT_EQ(settings.count("BarSettings"), 1u);
}

TEST(Demo, TheNextStartRestoresThePlacementAndPaintsTheSavedBackground) {
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const std::string config = fresh_folder("placement-config");
    const std::string path = config + "/Tolvenic/mervato-demo.ini";
    {
        Child first(kDemo, config);
        const unsigned long window = x.wait_for_window(kCaption, 20);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(wait_for_first_paint(x, window, 10));
        x.focus(window);
        press_key(XK_x);
        int status = -1;
        ASSERT_TRUE(wait_for_exit(first.pid(), 10, &status));
    }
    // A placement of our own, away from where the toolkit puts a new window, and a background
    // colour of our own (0x00BBGGRR).
    Settings settings = read_settings(path);
    settings["1.0"]["BkColor"] = std::to_string(0x3366CC);
    ASSERT_EQ(settings["1.0"].count("WindowLeft"), 1u);
    settings["1.0"]["WindowLeft"] = "40";
    settings["1.0"]["WindowTop"] = "30";
    settings["1.0"]["WindowRight"] = "640";
    settings["1.0"]["WindowBottom"] = "530";
    ASSERT_TRUE(testing::write_whole_file(path, write_settings(settings)));

    Child second(kDemo, config);
    const unsigned long window = x.wait_for_window(kCaption, 20);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_for_first_paint(x, window, 10, 0xCC6633));
    WindowBox box;
    ASSERT_TRUE(x.box(window, &box));
    EXPECT_EQ(box.x, 40);
    EXPECT_EQ(box.y, 30);
    EXPECT_EQ(box.width, 600);
    EXPECT_EQ(box.height, 500);
    expect_figure_background(x, window, 0xCC6633, "demo_restored");
    x.focus(window);
    press_key(XK_x);
    int status = -1;
    ASSERT_TRUE(wait_for_exit(second.pid(), 10, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Settings saved = read_settings(path);
    EXPECT_EQ(saved.at("1.0").at("WindowLeft"), "40");
    EXPECT_EQ(saved.at("1.0").at("WindowTop"), "30");
    EXPECT_EQ(saved.at("1.0").at("WindowRight"), "640");
    EXPECT_EQ(saved.at("1.0").at("WindowBottom"), "530");
}

TEST(Demo, TheBareRuntimeAsksForAnotherExecutable) {
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const std::string config = fresh_folder("bare-config");
    Child bare(kRuntime, config);
    // The empty main window, then the recovery dialog as a second top-level window.
    const unsigned long main_window = x.wait_for_window("Untitled - Mervato Runtime", 20);
    ASSERT_NE(main_window, 0u);
    const unsigned long dialog = x.wait_for_other_window({main_window}, 20);
    ASSERT_NE(dialog, 0u) << "no recovery dialog";
    sleep_seconds(0.5);
    const std::unique_ptr<RasterImage> shot = x.capture(dialog);
    ASSERT_NE(shot, nullptr);
    shot->write_png((artefact_folder() + "/bare_runtime_dialog.png").c_str());
    // Cancelling leaves the empty window, which SIGTERM closes the normal way.
    x.focus(dialog);
    press_key(XK_Escape);
    EXPECT_TRUE(x.wait_until_closed(dialog, 10)) << "Escape did not cancel the dialog";
    EXPECT_EQ(x.top_levels(), std::vector<unsigned long>{main_window});
    ASSERT_EQ(kill(bare.pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(wait_for_exit(bare.pid(), 10, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Demo, WithoutADisplayItWritesTheFirstFigure) {
    const std::string folder = fresh_folder("headless");
    const std::string output = folder + "/output.txt";
    int exit_status = -1;
    ASSERT_NO_FATAL_FAILURE(run_to_exit({kDemo}, {"DISPLAY", "XDG_CONFIG_HOME=" + folder}, folder,
                                        output, &exit_status));
    EXPECT_EQ(exit_status, 0);
    const std::string said = testing::read_whole_file(output);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_NE(said.find("writing its first figure to mervato-demo.png"), std::string::npos)
        << said;
    const RasterImage figure((folder + "/mervato-demo.png").c_str());
    ASSERT_TRUE(figure.ok());
    EXPECT_EQ(figure.width(), 640);
    EXPECT_EQ(figure.height(), 480);
    for (const auto& [px, py] : {std::pair{320, 240}, {5, 5}, {634, 474}}) {
        EXPECT_EQ(figure.pixel(px, py) & 0xFFFFFF, kBackground) << px << ", " << py;
    }
    EXPECT_EQ(figure.pixel(240, 180) & 0xFFFFFF, 0xFFFFFFu) << "no plot at the top left";
}

TEST(Demo, WithoutADisplayItLoadsNoToolkitLibrary) {
    const std::string folder = fresh_folder("headless-libraries");
    const std::string output = folder + "/output.txt";
    int exit_status = -1;
    ASSERT_NO_FATAL_FAILURE(run_to_exit(
        {kDemo}, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + folder, "LD_DEBUG=libs"},
        folder, output, &exit_status));
    EXPECT_EQ(exit_status, 0);
    // The loader names each library it initialises.
    const std::string said = testing::read_whole_file(output);
    ASSERT_NE(said.find("calling init: "), std::string::npos) << said;
    EXPECT_NE(said.find("libcairo"), std::string::npos);
    for (const char* library : {"libwx_", "libgtk", "libgdk", "libatk", "mervato-window"}) {
        EXPECT_EQ(said.find(library), std::string::npos) << library << " loaded";
    }
}

TEST(Demo, WithADisplayAndABrokenWindowModuleItSaysWhyAndEnds) {
    const std::string folder = fresh_folder("broken-module");
    const std::string copy = folder + "/mervato-demo";
    ASSERT_TRUE(testing::write_whole_file(copy, testing::read_whole_file(kDemo)));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    // Beside the executable, the module found first.
    const std::string module = folder + "/mervato-window.so";
    ASSERT_TRUE(testing::write_whole_file(module, std::string(256, 'x')));
    const std::string output = folder + "/output.txt";
    int exit_status = -1;
    ASSERT_NO_FATAL_FAILURE(
        run_to_exit({copy}, {"XDG_CONFIG_HOME=" + folder}, folder, output, &exit_status));
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(testing::read_whole_file(output),
              "mervato: a display is present but the window module mervato-window.so cannot be "
              "loaded: " + module + ": invalid ELF header\n");
    EXPECT_FALSE(testing::read_whole_file(folder + "/mervato-demo.png").size() > 0)
        << "it ran without the window instead";
}

}  // namespace
}  // namespace mervato::gui_testing
