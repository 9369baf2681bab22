// The text window: markup rendered into the rich-text control, read back from the control's
// character and paragraph formats; table columns lined up with a gap; plain text in the window's
// own font; the window made once, sized to its text, hidden when closed and shown again with its
// content. Then the run-time over a packed
// application with a version, a help text and two languages: the About and Help commands, their
// items' texts and states, and the windows following a language change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/weakref.h>

#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/text_window.h"
#include "host/wx/wx_app.h"
#include "tests/host/gui/support/gui_harness.h"

wxIMPLEMENT_APP_NO_MAIN(mervato::MVApp);

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::pump_until;

// The control's text; the converter's last line end leaves no empty paragraph behind it.
std::string value_of(wxRichTextCtrl* control) {
    return control->GetValue().utf8_string();
}

// The combined format at the first character of the first occurrence of word.
wxRichTextAttr format_at(wxRichTextCtrl* control, const wxString& word) {
    const int at = control->GetValue().Find(word);
    EXPECT_NE(at, wxNOT_FOUND) << word;
    wxRichTextAttr attr;
    EXPECT_TRUE(control->GetStyle(at, attr)) << word;
    return attr;
}

const char16_t kStyledMarkup[] =
    u"= Title =\n"
    u"=== Sub ===\n"
    u"Plain **bold** x^^up^^ H,,down,, ##mono## //slant// __under__ end\n"
    u"\n"
    u": indented\n"
    u":: deeper\n"
    u"\n"
    u"; Term : meaning\n"
    u"\n"
    u"|= Head | cell |\n";

struct TextWindowTest : ::testing::Test {
    MVTextWindow* window = nullptr;
    void SetUp() override {
        window = new MVTextWindow(u"Styles", true, true, true, false, false, nullptr);
    }
    void TearDown() override { window->Destroy(); }
};

TEST_F(TextWindowTest, MarkupRendersItsRunsAsFormats) {
    window->set_text(kStyledMarkup, false);
    wxRichTextCtrl* c = window->control();
    EXPECT_EQ(value_of(c),
              "Title\nSub\nPlain bold xup Hdown mono slant under end\nindented\ndeeper\nTerm "
              "meaning\nHead\tcell \t");
    const int window_points = c->GetFont().GetPointSize();
    EXPECT_EQ(window_points, kTextWindowPoints);

    // Headings: 360 twips centred for level 1, 280 twips for level 3.
    const wxRichTextAttr title = format_at(c, "Title");
    EXPECT_EQ(title.GetFontSize(), 18);
    EXPECT_EQ(title.GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
    const wxRichTextAttr sub = format_at(c, "Sub");
    EXPECT_EQ(sub.GetFontSize(), 14);
    EXPECT_NE(sub.GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);

    // Character styles: every character of the word has it, the character after it not.
    const wxRichTextAttr plain = format_at(c, "Plain");
    EXPECT_EQ(plain.GetFontWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(plain.GetFontSize(), window_points);
    EXPECT_EQ(plain.GetFontFaceName(), c->GetFont().GetFaceName());
    const wxString mono_face = format_at(c, "mono").GetFontFaceName();
    EXPECT_NE(mono_face, plain.GetFontFaceName());
    EXPECT_TRUE(format_at(c, "mono").GetFont().IsFixedWidth()) << mono_face;
    const struct {
        const char* word;
        bool (*has)(const wxRichTextAttr&);
        int separator;  // characters after the word that the run covers too
    } styles[] = {
        {"bold", [](const wxRichTextAttr& a) { return a.GetFontWeight() == wxFONTWEIGHT_BOLD; }, 0},
        {"slant", [](const wxRichTextAttr& a) { return a.GetFontStyle() == wxFONTSTYLE_ITALIC; },
         0},
        {"under", [](const wxRichTextAttr& a) { return a.GetFontUnderlined(); }, 0},
        {"up",
         [](const wxRichTextAttr& a) {
             return (a.GetTextEffects() & wxTEXT_ATTR_EFFECT_SUPERSCRIPT) != 0;
         },
         0},
        {"down",
         [](const wxRichTextAttr& a) {
             return (a.GetTextEffects() & wxTEXT_ATTR_EFFECT_SUBSCRIPT) != 0;
         },
         0},
        {"mono", [](const wxRichTextAttr& a) { return a.GetFont().IsFixedWidth(); }, 0},
        // A term's run and a header cell's run take the separator written after them.
        {"Term", [](const wxRichTextAttr& a) { return a.GetFontWeight() == wxFONTWEIGHT_BOLD; }, 1},
        {"Head", [](const wxRichTextAttr& a) { return a.GetFontWeight() == wxFONTWEIGHT_BOLD; }, 1},
    };
    const wxString value = c->GetValue();
    for (const auto& st : styles) {
        const int at = value.Find(st.word);
        ASSERT_NE(at, wxNOT_FOUND) << st.word;
        const int length = static_cast<int>(std::strlen(st.word)) + st.separator;
        for (int k = at; k <= at + length; ++k) {
            wxRichTextAttr attr;
            ASSERT_TRUE(c->GetStyle(k, attr));
            EXPECT_EQ(st.has(attr), k < at + length) << st.word << " at " << k - at;
        }
        EXPECT_FALSE(st.has(plain)) << st.word;
    }

    // The definition and an ordinary cell are not bold.
    EXPECT_EQ(format_at(c, "meaning").GetFontWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(format_at(c, "cell").GetFontWeight(), wxFONTWEIGHT_NORMAL);

    // Paragraph indents in tenths of a millimetre: the first line's position and the offset of
    // the others. A paragraph: 300 twips with the first line at -300; indentation level n:
    // 600 n + 300 twips, the first line again 300 twips further left.
    const struct {
        const char* word;
        int first_line;
        int others;
    } indents[] = {
        {"Plain", 0, 53},
        {"indented", 106, 53},
        {"deeper", 212, 53},
        {"Title", 0, 0},
    };
    for (const auto& i : indents) {
        const wxRichTextAttr attr = format_at(c, i.word);
        EXPECT_EQ(attr.GetLeftIndent(), i.first_line) << i.word;
        EXPECT_EQ(attr.GetLeftSubIndent(), i.others) << i.word;
    }

    // Tab stops every 480 twips, 32 of them, in every paragraph but a table's rows, whose stops
    // are their columns' (TableColumnsLineUpAfterTheirWidestCellWithAGap).
    for (const char* word : {"Title", "Plain"}) {
        const wxArrayInt tabs = format_at(c, word).GetTabs();
        ASSERT_EQ(tabs.size(), 32u) << word;
        EXPECT_EQ(tabs[0], 85);
        EXPECT_EQ(tabs[1], 169);
        EXPECT_EQ(tabs[31], 2710);
    }
    window->Show();
    gui_testing::capture_window(window, "text_window_styles");
}

TEST_F(TextWindowTest, ForcedPlainTextTakesTheWindowsFaceNotBold) {
    wxRichTextCtrl* c = window->control();
    window->set_text(u"= Big =\n**strong** ##mono##", false);
    ASSERT_EQ(format_at(c, "strong").GetFontWeight(), wxFONTWEIGHT_BOLD);
    window->set_text(u"**strong** ##mono##\tafter", true);
    EXPECT_EQ(value_of(c), "**strong** ##mono##\tafter");
    for (const char* word : {"strong", "mono"}) {
        const wxRichTextAttr attr = format_at(c, word);
        EXPECT_EQ(attr.GetFontWeight(), wxFONTWEIGHT_NORMAL) << word;
        EXPECT_EQ(attr.GetFontFaceName(), c->GetFont().GetFaceName()) << word;
        EXPECT_EQ(attr.GetFontSize(), kTextWindowPoints) << word;
        EXPECT_EQ(attr.GetTabs().size(), 32u) << word;
    }
    EXPECT_FALSE(c->IsEditable());
}

TEST_F(TextWindowTest, OpensAt500By300AndClosingOnlyHides) {
    EXPECT_FALSE(window->IsShown());
    EXPECT_EQ(window->GetSize(), wxSize(500, 300));
    window->set_text(u"== Kept ==\nbody", false);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen(); }, 2s));
    // The control fills the client area.
    pump_events(100ms);
    EXPECT_EQ(window->control()->GetSize(), window->GetClientSize());
    wxWeakRef<MVTextWindow> ref(window);
    window->Close();
    pump_events(100ms);
    ASSERT_TRUE(ref);
    EXPECT_FALSE(window->IsShown());
    window->show();
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(value_of(window->control()), "Kept\nbody");
    EXPECT_EQ(from_wx(window->GetTitle()), u"Styles");
}

// Where the character at position `at` starts and where the text up to `end` ends in the laid-out
// control: the control places the caret of an index after its character.
int start_x(wxRichTextCtrl* control, long at) {
    wxRect caret;
    EXPECT_TRUE(control->GetCaretPositionForIndex(at - 1, caret)) << at;
    return caret.x;
}
int end_x(wxRichTextCtrl* control, long end) {
    return start_x(control, end);
}

// A table whose first column's widest cell is in the middle row: every column starts at the
// same place in every row, and after the widest cell before it with room to spare.
TEST_F(TextWindowTest, TableColumnsLineUpAfterTheirWidestCellWithAGap) {
    window->set_text(u"|= Menu |= Item |= What it does |\n"
                     u"| Point | Back to start | enabled once it moved |\n"
                     u"| Steps | Big | checked |\n",
                     false);
    window->show();
    pump_events(100ms);
    wxRichTextCtrl* c = window->control();
    c->LayoutContent();
    const wxString value = c->GetValue();
    const auto at = [&](const char* word) { return static_cast<long>(value.Find(word)); };
    const int second = start_x(c, at("Item"));
    const int third = start_x(c, at("What"));
    EXPECT_EQ(start_x(c, at("Back")), second);
    EXPECT_EQ(start_x(c, at("Big")), second);
    EXPECT_EQ(start_x(c, at("enabled")), third);
    EXPECT_EQ(start_x(c, at("checked")), third);
    // The bold header "Menu" and the cells "Point" and "Back to start" end well before the
    // column after them (a quarter of an inch: 24 pixels at the screen's 96 dots per inch).
    EXPECT_GE(second - end_x(c, at("Menu") + 4), 20);
    EXPECT_GE(second - end_x(c, at("Point") + 5), 20);
    EXPECT_GE(third - end_x(c, at("Back to start") + 13), 20);
    gui_testing::capture_window(window, "text_window_table");
}

// Sized to its text: a short text keeps 500 x 300; a long one makes the window as tall as the
// text, up to four fifths of the screen's 768 rows; a wide table makes it wide enough for each
// row to stay on one line. The last line is in view whenever the text fits.
TEST_F(TextWindowTest, FitsItsTextWithinFourFifthsOfTheScreen) {
    std::u16string tall, taller;
    for (int k = 0; k < 20; ++k) tall += u"A paragraph of the help text.\n\n";
    for (int k = 0; k < 100; ++k) taller += u"A paragraph of the help text.\n\n";
    const std::u16string wide =
        u"| a cell with a good many words in it | another such cell, as long as that one | "
        u"and a third |\n| x | y | z |\n";
    const struct {
        const char* what;
        std::u16string text;
        bool taller_than_start, capped, wider_than_start;
    } cases[] = {
        {"short", u"= Title =\nOne line.", false, false, false},
        {"tall", tall, true, false, false},
        {"taller than the screen", taller, true, true, false},
        {"wide table", wide, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->SetClientSize(500, 300);
        window->set_text(c.text, false);
        window->show();
        window->fit_to_text();
        pump_events(100ms);
        const wxSize client = window->GetClientSize();
        EXPECT_EQ(client.y > 300, c.taller_than_start) << client.y;
        EXPECT_EQ(client.x > 500, c.wider_than_start) << client.x;
        EXPECT_LE(client.y, 768 * 4 / 5);
        if (c.capped) {
            EXPECT_GE(client.y, 768 * 4 / 5 - 40);
            continue;
        }
        wxRect end;
        ASSERT_TRUE(window->control()->GetCaretPositionForIndex(
            window->control()->GetLastPosition(), end));
        EXPECT_LE(end.GetBottom(), client.y) << "the last line is out of view";
        if (c.wider_than_start) {
            // Both rows on one line each: the third cells start on the rows' first lines.
            const wxString value = window->control()->GetValue();
            wxRect third, first;
            window->control()->GetCaretPositionForIndex(value.Find("and a third") + 1, third);
            window->control()->GetCaretPositionForIndex(1, first);
            EXPECT_EQ(third.y, first.y);
        }
    }
    gui_testing::capture_window(window, "text_window_fitted_table");
}

TEST(TextWindowCaptions, FollowTheTitleOrTheRunTimesName) {
    EXPECT_EQ(about_window_caption(u"Tool"), u"About Tool");
    EXPECT_EQ(help_window_caption(u"Tool"), u"Tool Help");
    EXPECT_EQ(about_window_caption(u""), u"About MV File");
    EXPECT_EQ(help_window_caption(u""), u"MV File Help");
}

// ---------------------------------------------------------------------------------------------
// The run-time over a packed application.

// The title and help text come from the current language section, the version from the
// application's head.
const char kSource[] =
    "version {@\n"
    "Version **one**\n"
    "@}\n"
    "variables n\n"
    "init (n) = 0\n"
    "beginlanguage \"English;en\"\n"
    "title \"Texts\"\n"
    "help {@\n"
    "= Texts help =\n"
    "Use the **keys**.\n"
    "@}\n"
    "endlanguage\n"
    "beginlanguage \"Deutsch;de\"\n"
    "title \"Texte\"\n"
    "help {@\n"
    "= Hilfe =\n"
    "Die **Tasten**.\n"
    "@}\n"
    "endlanguage\n"
    "beginlanguage \"Bare;xx\"\n"
    "title \"Bare\"\n"
    "endlanguage\n";

MVMainFrame* main_frame() {
    return static_cast<MVApp*>(wxApp::GetInstance())->main_frame();
}

// The frame's text window with the caption, or null.
MVTextWindow* text_window(const std::u16string& caption) {
    for (wxWindow* child : main_frame()->GetChildren()) {
        auto* w = dynamic_cast<MVTextWindow*>(child);
        if (w != nullptr && from_wx(w->GetTitle()) == caption) return w;
    }
    return nullptr;
}

int text_window_count() {
    int n = 0;
    for (wxWindow* child : main_frame()->GetChildren())
        n += dynamic_cast<MVTextWindow*>(child) != nullptr ? 1 : 0;
    return n;
}

struct CommandState {
    bool enabled;
    std::u16string text;
};
CommandState command_state(int id) {
    wxUpdateUIEvent e(id);
    e.SetEventObject(main_frame());
    main_frame()->ProcessWindowEvent(e);
    return {e.GetEnabled(), from_wx(e.GetText())};
}

void run_command(int id) {
    wxCommandEvent e(wxEVT_MENU, window_id(id));
    main_frame()->ProcessWindowEvent(e);
    pump_events(50ms);
}

class TextCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gui_testing::start_application("text_window_test_app", kSource));
        ASSERT_NE(main_frame(), nullptr);
    }
};

TEST_F(TextCommands, HelpAndAboutShowTheirTextsInWindowsMadeOnce) {
    const std::u16string title = main_frame()->document()->title_buffer();
    ASSERT_EQ(title, u"Texts");
    const CommandState help = command_state(kCmdHelpWindow);
    EXPECT_TRUE(help.enabled);
    EXPECT_EQ(help.text, u"Texts Help");
    const CommandState about = command_state(kCmdAboutWindow);
    EXPECT_TRUE(about.enabled);
    EXPECT_EQ(about.text, u"About Texts");
    EXPECT_EQ(text_window_count(), 0);

    run_command(kCmdHelpWindow);
    MVTextWindow* help_window = text_window(u"Texts Help");
    ASSERT_NE(help_window, nullptr);
    EXPECT_TRUE(help_window->IsShown());
    EXPECT_EQ(help_window->GetParent(), main_frame());
    EXPECT_EQ(help_window->GetSize(), wxSize(500, 300));
    EXPECT_EQ(value_of(help_window->control()), "Texts help\nUse the keys.");
    EXPECT_EQ(format_at(help_window->control(), "keys").GetFontWeight(), wxFONTWEIGHT_BOLD);
    gui_testing::capture_window(help_window, "text_window_help");

    run_command(kCmdAboutWindow);
    MVTextWindow* about_window = text_window(u"About Texts");
    ASSERT_NE(about_window, nullptr);
    EXPECT_EQ(value_of(about_window->control()), "Version one");

    // Closed and asked for again: the same window, its text set again.
    help_window->Close();
    pump_events(50ms);
    EXPECT_FALSE(help_window->IsShown());
    run_command(kCmdHelpWindow);
    EXPECT_EQ(text_window(u"Texts Help"), help_window);
    EXPECT_TRUE(help_window->IsShown());
    EXPECT_EQ(text_window_count(), 2);
}

TEST_F(TextCommands, F1ShowsTheHelpWindow) {
    run_command(kCmdHelpWindow);
    MVTextWindow* help_window = text_window(u"Texts Help");
    ASSERT_NE(help_window, nullptr);
    help_window->Close();
    pump_events(50ms);
    ASSERT_FALSE(help_window->IsShown());
    main_frame()->Raise();
    main_frame()->view()->SetFocus();
    pump_events(100ms);
    gui_testing::press_key(0xffbe);  // XK_F1
    EXPECT_TRUE(pump_until([&] { return help_window->IsShown(); }, 2s));
}

TEST_F(TextCommands, ALanguageChangeRetitlesTheWindowsAndGivesThemTheirNewTexts) {
    run_command(kCmdHelpWindow);
    run_command(kCmdAboutWindow);
    ASSERT_EQ(text_window_count(), 2);
    MVTextWindow* about_window = text_window(u"About Texts");
    ASSERT_NE(about_window, nullptr);
    about_window->Close();
    pump_events(50ms);
    // The second language of the Edit menu's "Language" popup.
    run_command(kFirstLanguageId + 1);
    EXPECT_EQ(std::u16string(main_frame()->document()->title_buffer()), u"Texte");
    MVTextWindow* help_window = text_window(u"Texte Help");
    ASSERT_NE(help_window, nullptr);
    EXPECT_EQ(value_of(help_window->control()), "Hilfe\nDie Tasten.");
    // A window given its text again stays as it was: the closed About window stays hidden.
    EXPECT_EQ(text_window(u"About Texte"), about_window);
    EXPECT_EQ(value_of(about_window->control()), "Version one");
    EXPECT_FALSE(about_window->IsShown());
    EXPECT_EQ(command_state(kCmdHelpWindow).text, u"Texte Help");

    // A language without a help text: the Help window keeps its text and is only shown.
    help_window->Close();
    pump_events(50ms);
    run_command(kFirstLanguageId + 2);
    EXPECT_EQ(text_window(u"Bare Help"), help_window);
    EXPECT_TRUE(help_window->IsShown());
    EXPECT_EQ(value_of(help_window->control()), "Hilfe\nDie Tasten.");
    EXPECT_FALSE(command_state(kCmdHelpWindow).enabled);
    EXPECT_TRUE(command_state(kCmdAboutWindow).enabled);
    EXPECT_EQ(text_window_count(), 2);
}

}  // namespace
}  // namespace mervato
