// Failing handlers in the run-time's window, over a packed application whose draw handler fails
// from the start, whose "k" key handler fails and whose idle handler fails on demand: each
// failure shows the engine's report as a run without a display prints it (message, line,
// handler) in a box over the window, once while the same failure repeats (the draw handler at
// an idle step and resize, the key pressed again, the idle handler), and the status bar says
// that the figure is incomplete until the failed handler runs well; what was drawn stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/statusbr.h>

#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "mv/mv_errors.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::pump_until;

// mode 1: the draw handler fails after plotting; 0: it draws; 2: the idle handler fails.
const char kSource[] =
    "title \"Failing handlers\"\n"
    "variables n mode\n"
    "init (n, mode) = deal(3, 1)\n"
    "figure \"F\"\n"
    "draw drawIt(n, mode)\n"
    "keydown \"k\" (n) = badKey(n)\n"
    "keydown \"g\" (mode) = 0\n"
    "keydown \"d\" (mode) = 1\n"
    "keydown \"i\" (mode) = 2\n"
    "idle (n) = tick(n, mode)\n"
    "functions {@\n"
    "function drawIt(n, mode)\n"
    "  plot(1:n);\n"
    "  if mode == 1\n"
    "    v = [1 2 3];\n"
    "    w = v(n + 5);\n"
    "  end\n"
    "function n = badKey(n)\n"
    "  m = [1 2];\n"
    "  n = m(7);\n"
    "function n = tick(n, mode)\n"
    "  if mode == 2\n"
    "    error('idle goes wrong');\n"
    "  end\n"
    "@}\n";

std::vector<std::u16string> g_reports;

void record_report(wxWindow*, const std::u16string& report) {
    g_reports.push_back(report);
}

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

std::string pane0() {
    return app().main_frame()->GetStatusBar()->GetStatusText(0).utf8_string();
}

std::string report(size_t k) {
    return k < g_reports.size() ? utf16_to_utf8(g_reports[k]) : std::string();
}

TEST(HandlerErrors, ReportsEachFailureOnceAndSaysTheFigureIsIncomplete) {
    set_report_box(record_report);
    ASSERT_TRUE(gui_testing::start_application("handler_errors_app", kSource));
    MVMainFrame* frame = app().main_frame();
    ASSERT_NE(frame, nullptr);

    // The draw handler fails at the first drawing; the curve it plotted stays.
    ASSERT_TRUE(pump_until([] { return !g_reports.empty(); }, 5s));
    EXPECT_EQ(report(0),
              "Index out of range (_MV_app/drawIt;16)\nin draw handler");
    EXPECT_EQ(pane0(), "The figure is incomplete: the draw handler failed");
    pump_events(300ms);
    const auto shot = gui_testing::capture_window(frame->view(), "handler_errors_draw");
    EXPECT_TRUE(gui_testing::any_pixel_differs(*shot, 300, 150, 200, 200, 0xFFFFFFu))
        << "the curve is gone";

    // The same failure at the idle steps' redraws and at a resize: no second box.
    pump_events(1s);
    frame->SetSize(frame->GetSize() + wxSize(40, 30));
    pump_events(500ms);
    EXPECT_EQ(g_reports.size(), 1u);

    // The draw handler runs well: the figure is whole again.
    EXPECT_EQ(app().host()->mv_key_down(0, 'g'), kStatusRepaint);
    pump_events(300ms);
    EXPECT_EQ(pane0(), "Ready");

    // A failing key handler, pressed twice: one box.
    for (int k = 0; k < 2; ++k) {
        EXPECT_NE(app().host()->mv_key_down(0, 'k'), kStatusRepaint);
        pump_events(300ms);
    }
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(report(1),
              "Index out of range (_MV_app/badKey;20)\nin keydown handler");
    EXPECT_EQ(pane0(), "The figure is incomplete: the keydown handler failed");

    // A failing idle handler: one box in two seconds, not one per step. (Idle processing
    // stopped when the draw handler failed at an idle step; the user turns it on again.)
    EXPECT_EQ(app().host()->mv_key_down(0, 'i'), kStatusRepaint);
    app().host()->instance_set_idle_processing(0, true);
    pump_events(2s);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(report(2),
              "idle goes wrong (_MV_app/tick;23)\nin idle handler");
    EXPECT_EQ(pane0(), "The figure is incomplete: the idle handler failed");

    // The box itself: the engine-error message box over the window.
    set_report_box(nullptr);
    gui_testing::DialogDriver driver(
        [](unsigned long) { gui_testing::press_key(gui_testing::kKeyReturn); });
    EXPECT_EQ(app().host()->mv_key_down(0, 'd'), kStatusRepaint);
    ASSERT_TRUE(pump_until([&] { return driver.done(); }, 5s));
    EXPECT_EQ(driver.title(), "Failing handlers - Mervato Runtime");
    EXPECT_EQ(pane0(), "The figure is incomplete: the draw handler failed");
    pump_events(300ms);
}

}  // namespace
}  // namespace mervato
