// The run-time asked to end while start-up waits in a dialog: SIGTERM during the recovery file
// dialog of the bare run-time, and during the message that names why an image cannot be
// restored (its extension library missing) or the file dialog after it. The run-time ends the
// normal way, with status 0, in each case.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/gui/support/built_programs.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/x_display.h"

// Last: the key symbols of Xlib's headers are macros.
#include <X11/keysym.h>

namespace mervato::gui_testing {
namespace {

const std::string kExample = std::string(MV_BINARY_DIR) + "/examples/extension/example.mv";
const std::string kEmptyCaption = "Untitled - Mervato Runtime";

// Starts the program, waits for its empty main window and for the dialog over it.
struct Started {
    pid_t pid = -1;
    unsigned long main_window = 0;
    unsigned long dialog = 0;
};

Started start_until_dialog(XDisplay& x, const std::string& program, const std::string& name) {
    Started s;
    s.pid = start_program({program}, {"XDG_CONFIG_HOME=" + fresh_folder(name + "-config")}, {});
    if (s.pid <= 0) return s;
    s.main_window = x.wait_for_window(kEmptyCaption, 20);
    if (s.main_window != 0) s.dialog = x.wait_for_other_window({s.main_window}, 20);
    return s;
}

// The exit status when the program ended within the time, else -1 (it is killed then).
int exit_status(pid_t pid, double seconds) {
    int status = -1;
    const bool ended = wait_for_exit(pid, seconds, &status);
    kill_program(pid);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StartupEnd, SigtermEndsTheRecoveryDialog) {
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const Started s = start_until_dialog(x, kRuntime, "term");
    ASSERT_GT(s.pid, 0);
    ASSERT_NE(s.main_window, 0u);
    ASSERT_NE(s.dialog, 0u) << "no recovery dialog";
    sleep_seconds(0.5);
    ASSERT_EQ(kill(s.pid, SIGTERM), 0);
    EXPECT_EQ(exit_status(s.pid, 10), 0);
}

TEST(StartupEnd, TheReasonComesBeforeTheDialogAndSigtermEndsEither) {
    const std::string folder = fresh_folder("missing-extension");
    const std::string packed = folder + "/example-app";
    // Packed where its extension library is found (beside the MV file), run where it is not.
    const std::string command = kMvpack + " " + kRuntime + " " + kExample + " " + packed;
    ASSERT_EQ(std::system(command.c_str()), 0);
    XDisplay x;
    ASSERT_TRUE(x.ok());
    for (const bool past_the_message : {false, true}) {
        SCOPED_TRACE(past_the_message ? "in the file dialog" : "in the message");
        const Started s = start_until_dialog(x, packed, "reason");
        ASSERT_GT(s.pid, 0);
        ASSERT_NE(s.main_window, 0u);
        ASSERT_NE(s.dialog, 0u) << "no message";
        EXPECT_EQ(x.name(s.dialog), "Mervato Runtime");
        sleep_seconds(0.5);
        const std::unique_ptr<RasterImage> shot = x.capture(s.dialog);
        ASSERT_NE(shot, nullptr);
        shot->write_png((artefact_folder() + "/missing_extension_message.png").c_str());
        if (past_the_message) {
            // OK: the recovery dialog follows.
            x.focus(s.dialog);
            press_key(XK_Return);
            ASSERT_TRUE(x.wait_until_closed(s.dialog, 10));
            const unsigned long file_dialog = x.wait_for_other_window({s.main_window}, 20);
            ASSERT_NE(file_dialog, 0u) << "no recovery dialog after the message";
            EXPECT_NE(x.name(file_dialog), "Mervato Runtime");
            sleep_seconds(0.5);
        }
        ASSERT_EQ(kill(s.pid, SIGTERM), 0);
        EXPECT_EQ(exit_status(s.pid, 10), 0);
    }
}

}  // namespace
}  // namespace mervato::gui_testing
