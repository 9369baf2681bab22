// The figure-font command of the main frame over a recording engine host: the chooser starts
// from the settings' description; a confirmed choice is written to "FigFontName" and
// "FigFontSize", becomes the view's and the driver's figure font and repaints, and a restart on
// the same settings makes the same font; a cancelled one changes nothing. The toolkit's own font
// dialog is driven by keys as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "host/host_internal.h"
#include "host/support/fake_settings.h"
#include "host/wx/figure_font.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/recording_view_host.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::RecordingHost;

// The chooser of the table tests: remembers what it was started from and gives the answer set.
FigureFontChoice g_started_from;
FigureFontChoice g_answer;
bool g_confirm = false;

bool answer_chooser(wxWindow*, FigureFontChoice* choice) {
    g_started_from = *choice;
    if (g_confirm) *choice = g_answer;
    return g_confirm;
}

// A main frame over the recording host and the settings; closed when it goes.
struct Frame {
    RecordingHost host;
    MVMainFrame* frame;
    explicit Frame(testing::FakeSettings* settings) : frame(new MVMainFrame(&host, settings)) {
        frame->Show();
        pump_events(150ms);
    }
    ~Frame() {
        frame->Destroy();
        pump_events(50ms);
    }
    // Runs the menu command; true when the view was repainted afterwards.
    bool run_figure_font() {
        const int draws = host.draws;
        wxCommandEvent event(wxEVT_MENU, window_id(kCmdFigureFont));
        frame->ProcessWindowEvent(event);
        pump_events(100ms);
        return host.draws > draws;
    }
    const wxFont& font() const { return frame->view()->figure_font(); }
};

// The face and character height the font was made with; a pixel height of 0 stands for the
// 9-point fallback. The toolkit makes the point size whose lines fit the height asked for, so
// the height it reports back may fall short by a pixel.
struct FontSeen {
    std::string face;
    int pixel_height;
};

void expect_font(const wxFont& font, const FontSeen& expected) {
    EXPECT_EQ(font.GetFaceName().utf8_string(), expected.face);
    if (expected.pixel_height == 0) {
        EXPECT_EQ(font.GetPointSize(), 9);
    } else {
        EXPECT_LE(font.GetPixelSize().GetHeight(), expected.pixel_height);
        EXPECT_GE(font.GetPixelSize().GetHeight(), expected.pixel_height - 1);
    }
}

TEST(FigureFontCommand, WritesTheChoiceAndTheViewAndTheNextStartUseIt) {
    struct Case {
        const char* what;
        bool confirm;
        FigureFontChoice answer;
        const char* written_name;  // null: nothing written
        const char* written_size;
        FontSeen font;  // the figure font afterwards and at the next start
    };
    const Case cases[] = {
        {"confirmed", true, {"DejaVu Serif", -20}, "DejaVu Serif", "-20", {"DejaVu Serif", 20}},
        {"cancelled", false, {"DejaVu Serif", -20}, nullptr, nullptr, {"DejaVu Sans", 15}},
        {"a font that cannot be made", true, {"DejaVu Serif", 0}, "DejaVu Serif", "0",
         {"Arial", 0}},
        {"a size beyond any font", true, {"DejaVu Serif", -5000000000}, "DejaVu Serif",
         "-5000000000", {"Arial", 0}},
    };
    set_figure_font_chooser(answer_chooser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeSettings settings;
        settings.put("FigFontName", "DejaVu Sans");
        settings.put("FigFontSize", "-15");
        g_confirm = c.confirm;
        g_answer = c.answer;
        wxString made;
        {
            Frame f(&settings);
            settings.writes.clear();
            EXPECT_EQ(f.run_figure_font(), c.confirm) << "repainted";
            EXPECT_EQ(g_started_from.face, "DejaVu Sans");
            EXPECT_EQ(g_started_from.size, -15);
            std::vector<std::string> writes;
            if (c.written_name != nullptr) {
                writes.push_back(std::string("1.0/FigFontName=") + c.written_name);
                writes.push_back(std::string("1.0/FigFontSize=") + c.written_size);
            }
            EXPECT_EQ(settings.writes, writes);
            expect_font(f.font(), c.font);
            made = f.font().GetNativeFontInfoDesc();
            // The driver draws with it.
            EXPECT_EQ(default_figure_font(), &f.font());
            EXPECT_EQ(std::string(screen_raster_settings(default_figure_font()).figure_font),
                      c.font.face);
        }
        Frame restarted(&settings);
        EXPECT_EQ(restarted.font().GetNativeFontInfoDesc(), made);
    }
    set_figure_font_chooser(nullptr);
}

TEST(FigureFontCommand, TheMenuItemIsEnabled) {
    testing::FakeSettings settings;
    Frame f(&settings);
    f.frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(f.frame->GetMenuBar()->IsEnabled(window_id(kCmdFigureFont)));
}

// The toolkit's dialog: Escape cancels; Return confirms the font it started from, which comes
// back as the same description. A substituted face (the default "Arial", installed as its
// metric-compatible twin) starts the dialog on the installed family, so Return confirms it too.
TEST(FigureFontDialog, StartsFromTheDescriptionAndAnswersThroughItsKeys) {
    struct Case {
        const char* what;
        unsigned key;
        FigureFontChoice start;
        bool confirmed;
        const char* face;
    };
    const Case cases[] = {
        {"cancelled", gui_testing::kKeyEscape, {"DejaVu Serif", -16}, false, "DejaVu Serif"},
        {"confirmed unchanged", gui_testing::kKeyReturn, {"DejaVu Serif", -16}, true,
         "DejaVu Serif"},
        {"substituted face confirmed", gui_testing::kKeyReturn, {"Arial", -11}, true,
         "Liberation Sans"},
    };
    auto* parent = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(0, 0), wxSize(300, 200));
    parent->Show();
    pump_events(150ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FigureFontChoice choice = c.start;
        gui_testing::DialogDriver driver([&](unsigned long) { gui_testing::press_key(c.key); });
        EXPECT_EQ(choose_figure_font_in_dialog(parent, &choice), c.confirmed);
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(choice.face, c.face);
        EXPECT_EQ(choice.size, c.start.size);
        pump_events(100ms);
    }
    parent->Destroy();
    pump_events(50ms);
}

}  // namespace
}  // namespace mervato
