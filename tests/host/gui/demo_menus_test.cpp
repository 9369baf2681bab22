// The demonstration application's menus end to end, in this process over the run-time's
// application object: its two menus between Edit and Figure (the second with a submenu), the
// item enabled by its condition, the check mark following its variable, the point exported and
// imported through the display's real clipboard, the language switch that rebuilds the menus
// and changes the caption, the About box with the about text, and the Help window that F1 opens
// with its centred heading and its table. The last test closes the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/timer.h>

#include "host/support/scratch_files.h"
#include "host/wx/about_dialog.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/text_window.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"
#include "text/markup.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::capture_screen;
using gui_testing::capture_window;
using gui_testing::probe;
using gui_testing::pump_events;
using gui_testing::pump_until;

MVApp& app() {
    return *static_cast<MVApp*>(wxApp::GetInstance());
}

MVMainFrame* frame() {
    return app().main_frame();
}

wxMenuBar* bar() {
    return frame()->GetMenuBar();
}

std::vector<std::string> menu_titles() {
    std::vector<std::string> titles;
    for (size_t k = 0; k < bar()->GetMenuCount(); ++k)
        titles.push_back(bar()->GetMenuLabel(k).utf8_string());
    return titles;
}

// The items of a menu: labels, "-" for separators, "popup <label>: <items>" for submenus.
std::string items(wxMenu* menu) {
    std::string out;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (!out.empty()) out += ", ";
        if (item->IsSeparator()) {
            out += "-";
        } else if (item->IsSubMenu()) {
            out += "popup " + item->GetItemLabel().utf8_string() + ": [" +
                   items(item->GetSubMenu()) + "]";
        } else {
            out += item->GetItemLabel().utf8_string();
        }
    }
    return out;
}

wxMenu* menu_titled(const std::string& title) {
    const int k = bar()->FindMenu(wxString::FromUTF8(title));
    return k == wxNOT_FOUND ? nullptr : bar()->GetMenu(static_cast<size_t>(k));
}

// The item labelled `label` (ampersands included) anywhere in the menu bar.
wxMenuItem* item_labelled(const std::string& label) {
    const std::function<wxMenuItem*(wxMenu*)> find = [&](wxMenu* menu) -> wxMenuItem* {
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->GetItemLabel().utf8_string() == label) return item;
            if (item->IsSubMenu())
                if (wxMenuItem* inner = find(item->GetSubMenu())) return inner;
        }
        return nullptr;
    };
    for (size_t k = 0; k < bar()->GetMenuCount(); ++k)
        if (wxMenuItem* item = find(bar()->GetMenu(k))) return item;
    return nullptr;
}

// Chooses the item as the menu does and brings the states up to date, as opening a menu does.
void choose(const std::string& label) {
    wxMenuItem* item = item_labelled(label);
    ASSERT_NE(item, nullptr) << label;
    wxCommandEvent event(wxEVT_MENU, item->GetId());
    frame()->ProcessWindowEvent(event);
    pump_events(100ms);
    bar()->UpdateMenus();
}

struct State {
    bool enabled, checked;
    bool operator==(const State& o) const { return enabled == o.enabled && checked == o.checked; }
};

State state_of(const std::string& label) {
    bar()->UpdateMenus();
    wxMenuItem* item = item_labelled(label);
    if (item == nullptr) return {false, false};
    // An entry is a check item only while it is checked.
    return {item->IsEnabled(), item->IsCheckable() && item->IsChecked()};
}

std::string clipboard_text() {
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->GetData(data)) return {};
    return data.GetText().utf8_string();
}

class DemoMenus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string source =
            testing::read_whole_file(std::string(MV_SOURCE_DIR) + "/examples/demo.mv");
        ASSERT_FALSE(source.empty());
        ASSERT_TRUE(gui_testing::start_application("demo_menus_app", source));
        ASSERT_NE(frame(), nullptr);
    }
};

TEST_F(DemoMenus, ItsTwoMenusStandBetweenEditAndFigureAndOpenFromTheMenuBar) {
    EXPECT_EQ(menu_titles(),
              (std::vector<std::string>{"&File", "&Edit", "&Point", "&Steps", "&Plots", "F&igure",
                                        "&Layout", "&View", "&Help"}));
    EXPECT_EQ(items(menu_titled("&Point")), "Move &right, -, &Back to start");
    EXPECT_EQ(items(menu_titled("&Steps")), "popup &Size: [&Big steps], &Count presses");
    EXPECT_EQ(items(menu_titled("&Plots")),
              "&Remove, -, Signals, Step responses, Bode magnitudes [dB], Formulas, Point");
    const std::string edit = items(menu_titled("&Edit"));
    EXPECT_NE(edit.find("popup Pr&eferences: [&Interactive Figure Highlight, &Thick Lines, "
                        "Figure &Font..., &Background Color...], popup Copy As: [Point], popup "
                        "Paste As: [Point], popup Language: [English, Deutsch]"),
              std::string::npos)
        << edit;

    // Alt+P opens the Point menu from the menu bar.
    wxMenu* opened = nullptr;
    auto on_open = [&](wxMenuEvent& e) {
        if (opened == nullptr) opened = e.GetMenu();
        e.Skip();
    };
    frame()->Bind(wxEVT_MENU_OPEN, on_open);
    const wxRect r = frame()->GetScreenRect();
    gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
    frame()->Raise();
    frame()->view()->SetFocus();
    pump_events(200ms);
    gui_testing::press_key('p', {0xffe9});  // Alt_L
    EXPECT_TRUE(pump_until([&] { return opened != nullptr; }, 3s)) << "no menu opened";
    pump_events(300ms);
    capture_screen(r.x, r.y, 360, 200, "demo_point_menu");
    gui_testing::press_key(0xff1b);  // Escape
    pump_events(200ms);
    frame()->Unbind(wxEVT_MENU_OPEN, on_open);
    EXPECT_EQ(opened, menu_titled("&Point"));
}

TEST_F(DemoMenus, TheEnableConditionAndTheCheckMarkFollowTheVariables) {
    EXPECT_EQ(state_of("&Back to start"), (State{false, false}));
    EXPECT_EQ(state_of("&Big steps"), (State{true, false}));
    choose("Move &right");
    EXPECT_EQ(state_of("&Back to start"), (State{true, false}));
    choose("&Back to start");
    EXPECT_EQ(state_of("&Back to start"), (State{false, false}));
    choose("&Big steps");
    EXPECT_EQ(state_of("&Big steps"), (State{true, true}));
    choose("&Big steps");
    EXPECT_EQ(state_of("&Big steps"), (State{true, false}));
    // No entry shows an empty check box: a check item only while it is checked.
    for (const char* label : {"Move &right", "&Back to start", "&Big steps", "&Count presses"})
        EXPECT_FALSE(item_labelled(label)->IsCheckable()) << label;
}

TEST_F(DemoMenus, ExportThenImportThroughTheClipboardMovesThePoint) {
    choose("Move &right");  // the point at (3, 3)
    ASSERT_EQ(state_of("&Back to start"), (State{true, false}));
    wxMenu* edit = menu_titled("&Edit");
    ASSERT_NE(edit, nullptr);
    wxMenuItem* copy_as = edit->FindItemByPosition(7);
    wxMenuItem* paste_as = edit->FindItemByPosition(8);
    ASSERT_EQ(copy_as->GetItemLabel(), "Copy As");
    ASSERT_EQ(paste_as->GetItemLabel(), "Paste As");
    const int copy_point = copy_as->GetSubMenu()->FindItemByPosition(0)->GetId();
    const int paste_point = paste_as->GetSubMenu()->FindItemByPosition(0)->GetId();

    wxCommandEvent copy(wxEVT_MENU, copy_point);
    frame()->ProcessWindowEvent(copy);
    const std::string text = clipboard_text();
    EXPECT_EQ(text.rfind("%MV xdata", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n", text.find("\r\n") + 2) == std::string::npos ||
                  text[text.find("\n", text.find("\r\n") + 2) - 1] == '\r',
              true)
        << text;

    choose("&Back to start");  // the point at (2, 3)
    ASSERT_EQ(state_of("&Back to start"), (State{false, false}));
    wxCommandEvent paste(wxEVT_MENU, paste_point);
    frame()->ProcessWindowEvent(paste);
    pump_events(100ms);
    // The pasted point is (3, 3) again: it may go back to its start.
    EXPECT_EQ(state_of("&Back to start"), (State{true, false}));

    // The point's figure shows it in the selected subplots.
    wxCommandEvent select_all(wxEVT_MENU, window_id(kCmdSelectAll));
    frame()->ProcessWindowEvent(select_all);
    wxMenuItem* point_figure = menu_titled("&Plots")->FindItemByPosition(6);
    ASSERT_EQ(point_figure->GetItemLabel(), "Point");
    wxCommandEvent show(wxEVT_MENU, point_figure->GetId());
    frame()->ProcessWindowEvent(show);
    pump_events(300ms);
    capture_window(frame()->view(), "demo_point_figure");
    choose("&Back to start");
}

TEST_F(DemoMenus, SwitchingTheLanguageRebuildsTheMenusAndChangesTheCaption) {
    EXPECT_EQ(from_wx(frame()->GetTitle()), u"Mervato demo - Mervato Runtime");
    choose("Deutsch");
    EXPECT_EQ(from_wx(frame()->GetTitle()), u"Mervato-Demo - Mervato Runtime");
    EXPECT_EQ(menu_titles(),
              (std::vector<std::string>{"&File", "&Edit", "&Punkt", "&Schritte", "&Plots",
                                        "F&igure", "&Layout", "&View", "&Help"}));
    EXPECT_EQ(items(menu_titled("&Schritte")),
              "popup &Weite: [&Gro\xC3\x9F" "e Schritte], &Tasten z\xC3\xA4hlen");
    EXPECT_EQ(items(menu_titled("&Plots")),
              "&Remove, -, Signale, Sprungantworten, Amplitudeng\xC3\xA4nge [dB], Formeln, Punkt");
    EXPECT_EQ(state_of("Deutsch"), (State{true, true}));
    EXPECT_EQ(state_of("English"), (State{true, false}));
    EXPECT_EQ(state_of("&Zum Anfang"), (State{false, false}));
    choose("Nach &rechts");
    EXPECT_EQ(state_of("&Zum Anfang"), (State{true, false}));
    choose("&Zum Anfang");
    capture_window(frame(), "demo_german");

    choose("English");
    EXPECT_EQ(from_wx(frame()->GetTitle()), u"Mervato demo - Mervato Runtime");
    EXPECT_NE(menu_titled("&Point"), nullptr);
    EXPECT_EQ(menu_titled("&Punkt"), nullptr);
}

TEST_F(DemoMenus, AboutShowsTheAboutText) {
    // The box without about text, to tell the text's pixels from the picture's.
    auto* empty = new MVAboutDialog(nullptr, u"", u"", kProductLine);
    empty->Show();
    pump_events(200ms);
    const std::unique_ptr<RasterImage> plain = capture_window(empty->canvas(), "about_plain");
    empty->Destroy();
    pump_events(50ms);

    std::unique_ptr<RasterImage> shown;
    wxTimer timer;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* box = dynamic_cast<MVAboutDialog*>(w);
            if (box == nullptr || !box->IsShown() || ++ticks < 3) continue;
            shown = capture_window(box->canvas(), "demo_about");
            const wxRect r = box->GetScreenRect();
            gui_testing::move_pointer(r.x + r.width / 2, r.y + r.height / 2);
            gui_testing::press_key('q');
            timer.Stop();
        }
    });
    timer.Start(100);
    wxMenuItem* about = item_labelled("&About This Application...");
    ASSERT_NE(about, nullptr);
    wxCommandEvent event(wxEVT_MENU, about->GetId());
    frame()->ProcessWindowEvent(event);
    timer.Stop();
    ASSERT_NE(shown, nullptr);
    // "Mervato demo", an empty line and "1.0": two lines from y = 150, ending at x = 505.
    std::vector<std::pair<int, int>> rows;  // runs of rows that differ: first, last
    int right = 0;
    for (int y = 140; y < 330; ++y) {
        bool differs = false;
        for (int x = 0; x < kAboutWidth; ++x) {
            if (probe(*shown, x, y) == probe(*plain, x, y)) continue;
            differs = true;
            right = std::max(right, x);
        }
        if (!differs) continue;
        if (rows.empty() || rows.back().second != y - 1) rows.push_back({y, y});
        rows.back().second = y;
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GE(rows[0].first, 150);
    EXPECT_LE(right, 505);
    EXPECT_GE(right, 498);
}

TEST_F(DemoMenus, TheHelpTextHoldsHeadingsListsATableAndStyles) {
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(app().host()->mv_get_help_text(0, 'n', 12, &text, &length), 0);
    const std::string help(text, static_cast<size_t>(length));
    std::vector<char> buffer(4 * help.size() + 65536);
    std::memcpy(buffer.data(), help.data(), help.size());
    char* html = nullptr;
    int html_length = 0, characters = 0;
    ASSERT_EQ(convert_markup(buffer.data(), length, buffer.data(),
                             static_cast<int>(buffer.size()), 0, "\n", &markup_format_html, 0,
                             &html, &html_length, &characters),
              0);
    const std::string out(html, static_cast<size_t>(html_length));
    for (const char* tag : {"<h1", "<h2", "<ul", "<ol", "<table", "<th", "<td", "<b>", "<i>",
                            "<sup>", "<sub>", "<tt>"})
        EXPECT_NE(out.find(tag), std::string::npos) << tag << "\n" << out;
}

// The Help window among the frame's children, by its caption.
MVTextWindow* help_window() {
    for (wxWindow* child : frame()->GetChildren()) {
        auto* window = dynamic_cast<MVTextWindow*>(child);
        if (window != nullptr && window->GetTitle() == "Mervato demo Help") return window;
    }
    return nullptr;
}

TEST_F(DemoMenus, F1ShowsTheHelpWithACentredHeadingAndTheTable) {
    frame()->Raise();
    frame()->view()->SetFocus();
    pump_events(200ms);
    gui_testing::press_key(0xffbe);  // XK_F1
    ASSERT_TRUE(pump_until(
        [] {
            MVTextWindow* window = help_window();
            return window != nullptr && window->IsShown();
        },
        3s));
    wxRichTextCtrl* control = help_window()->control();
    const wxString value = control->GetValue();
    ASSERT_TRUE(value.StartsWith("Mervato demo\n")) << value;

    // The level-1 heading at 18 points, centred; a level-2 heading at 16 points, left.
    wxRichTextAttr title;
    ASSERT_TRUE(control->GetStyle(0, title));
    EXPECT_EQ(title.GetFontSize(), 18);
    EXPECT_EQ(title.GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
    wxRichTextAttr keys;
    ASSERT_TRUE(control->GetStyle(value.Find("Keys\n"), keys));
    EXPECT_EQ(keys.GetFontSize(), 16);
    EXPECT_NE(keys.GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);

    // The table's rows as lines of tab-separated cells, the header cells bold.
    for (const char* row : {"\nMenu\tItem\tWhat it does \t\n",
                            "\nPoint\tMove right\tthe point moves by the step \t\n",
                            "\nPoint\tBack to start\tenabled once the point has left (2, 3) \t\n",
                            "\nSteps\tBig steps\tchecked while a move goes 2 units \t\n"})
        EXPECT_NE(value.Find(row), wxNOT_FOUND) << row << "\n" << value;
    for (const char* cell : {"Menu\t", "Item\t", "What it does"}) {
        wxRichTextAttr attr;
        ASSERT_TRUE(control->GetStyle(value.Find(cell), attr)) << cell;
        EXPECT_EQ(attr.GetFontWeight(), wxFONTWEIGHT_BOLD) << cell;
    }
    wxRichTextAttr body;
    ASSERT_TRUE(control->GetStyle(value.Find("Move right"), body));
    EXPECT_EQ(body.GetFontWeight(), wxFONTWEIGHT_NORMAL);

    // On the screen: the heading's ink, the first rows that hold any, stands as far left of the
    // text area's centre as right of it.
    const std::unique_ptr<RasterImage> shot = capture_window(control, "demo_help");
    ASSERT_NE(shot, nullptr);
    // The client area within the capture, without the border and the scroll bar.
    const wxPoint origin = control->ClientToScreen(wxPoint(0, 0)) - control->GetScreenPosition();
    const wxSize client = control->GetClientSize();
    const uint32_t paper = probe(*shot, origin.x + 2, origin.y + 2);
    int top = -1, bottom = -1, left = origin.x + client.x, right = -1;
    for (int y = origin.y; y < origin.y + client.y / 2 && (bottom < 0 || y == bottom + 1); ++y) {
        bool ink = false;
        for (int x = origin.x; x < origin.x + client.x; ++x) {
            if (probe(*shot, x, y) == paper) continue;
            ink = true;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (!ink) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    ASSERT_GE(top, 0) << "no heading on the screen";
    // 18-point letters stand taller than a line of the window's 11-point text.
    EXPECT_GE(bottom - top, 14);
    const int centre = origin.x + client.x / 2;
    EXPECT_NEAR(left + right, 2 * centre, 16) << left << " .. " << right << " around " << centre;

    // Scrolled down to the table: its rows are drawn.
    control->ShowPosition(value.Find("Steps\tBig steps"));
    pump_events(100ms);
    const std::unique_ptr<RasterImage> table = capture_window(control, "demo_help_table");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(gui_testing::any_pixel_differs(*table, origin.x, origin.y, client.x, client.y,
                                               paper));
    EXPECT_GT(right - left, 100);
}

// Last: the window closes.
TEST_F(DemoMenus, ClosesTheNormalWay) {
    frame()->Close();
    EXPECT_TRUE(pump_until([] { return app().main_frame() == nullptr; }, 3s));
}

}  // namespace
}  // namespace mervato
