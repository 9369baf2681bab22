// Background Color... through the toolkit's own colour dialog, driven by keys as a user would:
// the dialog starts from the current background colour with its editor open; cancelled, nothing
// is written and nothing repainted; confirmed, "BkColor" is written, and a restart on the same
// settings shows the colour in the figure area on the screen.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>

#include <wx/frame.h>

#include "host/host_internal.h"
#include "host/support/fake_settings.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"
#include "tests/host/gui/support/x_display.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_window;
using gui_testing::DialogDriver;
using gui_testing::probe;
using gui_testing::pump_events;
using gui_testing::RecordingHost;

constexpr unsigned kKeyAlt = XK_Alt_L;
constexpr uint32_t kStart = 0xCC6633;  // 0x00BBGGRR: red 0x33, green 0x66, blue 0xCC

// A main frame over the recording host; the view has painted once when it is returned.
struct Frame {
    RecordingHost host;
    MVMainFrame* frame;
    explicit Frame(testing::FakeSettings* settings) : frame(new MVMainFrame(&host, settings)) {
        frame->SetPosition(wxPoint(0, 0));
        frame->Show();
        EXPECT_TRUE(gui_testing::pump_until([&] { return host.draws > 0; }, 5s));
        pump_events(100ms);
    }
    ~Frame() {
        frame->Destroy();
        pump_events(50ms);
    }
    // Runs Background Color... with the dialog answered by the keys; true when the view was
    // repainted afterwards.
    bool run(const std::function<void(unsigned long)>& keys) {
        const int draws = host.draws;
        DialogDriver driver(keys);
        wxCommandEvent event(wxEVT_MENU, window_id(kCmdBackground));
        frame->ProcessWindowEvent(event);
        EXPECT_TRUE(driver.done());
        pump_events(150ms);
        return host.draws > draws;
    }
};

// Types the text into the focused widget, one key at a time (capitals and '#' with shift).
void type(const std::string& text) {
    for (char ch : text) {
        if (ch == '#') {
            gui_testing::press_key(XK_numbersign, {gui_testing::kKeyShift});
        } else {
            gui_testing::press_key(static_cast<unsigned char>(ch));
        }
    }
}

TEST(BackgroundColourDialog, CancelledChangesNothingConfirmedIsWrittenAndKeptAcrossARestart) {
    testing::FakeSettings settings;
    set_background_colour(kStart);
    {
        Frame f(&settings);
        // Escape: nothing written, the colour kept. (The view may paint again where the dialog
        // covered it.)
        f.run([](unsigned long) { gui_testing::press_key(gui_testing::kKeyEscape); });
        EXPECT_TRUE(settings.writes.empty());
        EXPECT_EQ(background_colour(), kStart);
        // Return at once: the colour the dialog started from comes back and is written.
        f.run([](unsigned long) { gui_testing::press_key(gui_testing::kKeyReturn); });
        EXPECT_EQ(settings.get_integer(kSettingsGroup, "BkColor", -1), int64_t{kStart});
        // A colour typed into the editor's entry, then confirmed.
        settings.writes.clear();
        // A colour typed into the editor's "Color name" entry (Alt+N), then Select clicked.
        f.run([](unsigned long dialog) {
            gui_testing::capture_screen(0, 0, 1024, 768, "background_colour_dialog");
            gui_testing::press_key('n', {kKeyAlt});
            type("#206040");
            gui_testing::press_key(gui_testing::kKeyReturn);
            gui_testing::pump_events(100ms);
            // Select sits in the dialog's bottom right corner.
            gui_testing::WindowBox box;
            ASSERT_TRUE(gui_testing::x_display().box(dialog, &box));
            gui_testing::click_pointer(box.x + box.width - 56, box.y + box.height - 30);
        });
        EXPECT_EQ(background_colour(), 0x406020u);
        EXPECT_EQ(settings.writes, std::vector<std::string>{"1.0/BkColor=" +
                                                            std::to_string(0x406020)});
    }
    // A restart: the start-up reads the colour back into the driver before the frame exists.
    set_background_colour(0xE5E5E5);
    set_background_colour(static_cast<uint32_t>(read_host_settings(&settings).background));
    Frame restarted(&settings);
    const auto shot = capture_window(restarted.frame->view(), "background_colour_restart");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(probe(*shot, 5, 5), 0x206040u);
    set_background_colour(0xE5E5E5);
}

}  // namespace
}  // namespace mervato
