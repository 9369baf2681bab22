// A packed application whose figure takes many seconds to draw, run as its own process as its
// user runs it: the frame is on the screen with its menus and bars while the first drawing runs,
// and pane 1 says "Drawing"; the window manager's close message, SIGTERM, Ctrl+Q and the
// application's own quit key end the drawing and the run-time with status 0 at once (the quit
// key's handler is not followed by another drawing); SIGINT ends the drawing and the window
// stays, its note gone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/host/gui/support/built_programs.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/x_display.h"
#include "tests/host/support/scratch_files.h"

// Last: the key symbols of Xlib's headers are macros.
#include <X11/keysym.h>

namespace mervato::gui_testing {
namespace {

const std::string kCaption = "Rough surface - Mervato Runtime";

// A rough 400 x 400 surface: its depth sorting takes seconds.
const char kSource[] =
    "title \"Rough surface\"\n"
    "variables z\n"
    "init (z) = rand(400)\n"
    "figure \"Surface\"\n"
    "draw surf(z)\n"
    "keydown \"x\" (z) = leave(z)\n"
    "functions {@\n"
    "function z = leave(z)\n"
    "  quit;\n"
    "@}\n";

// Whether the status bar's pane 1 (left of the size grip) shows text: the ground is taken in
// the middle of pane 0, which "Ready" leaves empty.
bool pane1_shows_text(const RasterImage& shot) {
    const int w = shot.width(), h = shot.height();
    const uint32_t ground = probe(shot, w / 2, h - 12);
    return any_pixel_differs(shot, w - 150, h - 20, 120, 16, ground);
}

// Polls the window's picture until the condition holds; false after the seconds.
bool wait_for_picture(XDisplay& x, unsigned long window, double seconds,
                      const std::function<bool(const RasterImage&)>& condition) {
    const double deadline = now_seconds() + seconds;
    do {
        const std::unique_ptr<RasterImage> shot = x.capture(window);
        if (shot != nullptr && condition(*shot)) return true;
        sleep_seconds(0.05);
    } while (now_seconds() < deadline);
    return false;
}

// One run of the packed application; killed at the end of the scope unless it was reaped.
struct Child {
    pid_t pid = -1;
    bool reaped = false;
    ~Child() {
        if (!reaped) kill_program(pid);
    }
    // Waits up to the seconds for the exit; its wait status, or -1.
    int wait(double seconds) {
        int status = -1;
        reaped = wait_for_exit(pid, seconds, &status);
        return reaped ? status : -1;
    }
};

void hold_keys(unsigned key, unsigned modifier) {
    if (modifier != 0) key_event(modifier, true);
    key_event(key, true);
    sleep_seconds(0.06);
    key_event(key, false);
    if (modifier != 0) key_event(modifier, false);
}

TEST(LongDrawing, ShowsItsNoteAndEndsWhenTheWindowIsAskedToClose) {
    const std::string folder = fresh_folder("long-drawing");
    const std::string source = folder + "/rough.mv";
    const std::string packed = folder + "/rough";
    ASSERT_TRUE(testing::write_whole_file(source, kSource));
    ASSERT_EQ(std::system((kMvpack + " " + kRuntime + " " + source + " " + packed).c_str()), 0);
    XDisplay x;
    ASSERT_TRUE(x.ok());

    struct Case {
        const char* what;
        std::function<void(pid_t, unsigned long)> request;
        bool exits;
    };
    const Case cases[] = {
        {"close message", [&](pid_t, unsigned long w) { x.request_close(w); }, true},
        {"SIGTERM", [](pid_t pid, unsigned long) { kill(pid, SIGTERM); }, true},
        {"Ctrl+Q", [](pid_t, unsigned long) { hold_keys(XK_q, XK_Control_L); }, true},
        {"the application's quit key", [](pid_t, unsigned long) { hold_keys(XK_x, 0); }, true},
        {"SIGINT", [](pid_t pid, unsigned long) { kill(pid, SIGINT); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child run;
        run.pid = start_program({packed}, {"XDG_CONFIG_HOME=" + folder + "/config"}, {});
        ASSERT_GT(run.pid, 0);
        const unsigned long window = x.wait_for_window(kCaption, 20);
        ASSERT_NE(window, 0u);
        x.focus(window);
        WindowBox box;
        ASSERT_TRUE(x.box(window, &box));
        move_pointer(box.x + box.width / 2, box.y + box.height / 2);
        // The drawing runs: its note shows, under the menu bar and tool bar already drawn.
        ASSERT_TRUE(wait_for_picture(x, window, 20, pane1_shows_text)) << "no busy note";
        const std::unique_ptr<RasterImage> shot = x.capture(window);
        ASSERT_NE(shot, nullptr);
        shot->write_png((artefact_folder() + "/long_drawing.png").c_str());
        EXPECT_TRUE(any_pixel_differs(*shot, 4, 4, 40, 16, probe(*shot, 200, 2))) << "no menus";
        EXPECT_TRUE(any_pixel_differs(*shot, 4, 30, 40, 30, probe(*shot, 200, 40)))
            << "no tool bar";

        const double asked = now_seconds();
        c.request(run.pid, window);
        if (c.exits) {
            int status = run.wait(2);
            if (!run.reaped) {
                // Under a heavily loaded server a synthetic key can be lost before the window
                // has the focus (seen on the code before this test too): ask once more.
                std::printf("%s: asked again\n", c.what);
                c.request(run.pid, window);
                status = run.wait(2);
            }
            ASSERT_TRUE(run.reaped) << "still running";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EXPECT_TRUE(wait_for_picture(x, window, 2, [](const RasterImage& s) {
                return !pane1_shows_text(s);
            })) << "still drawing";
            run.wait(0.2);
            EXPECT_FALSE(run.reaped) << "the run-time ended";
            if (!run.reaped) kill(run.pid, SIGTERM);
            run.wait(5);
        }
        std::printf("%s: %.3f s from the request\n", c.what, now_seconds() - asked);
    }
}

}  // namespace
}  // namespace mervato::gui_testing
