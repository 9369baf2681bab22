// The text window and the rendering of markup into its rich-text control. Style runs count
// UTF-16 units of the host's decoding, which drops what lies outside the basic plane, so they
// index the control's characters one to one.
#include "host/wx/text_window.h"

#include <algorithm>

#include <wx/richtext/richtextctrl.h>

#include "host/document.h"
#include "host/host_internal.h"
#include "host/markup_converter.h"
#include "host/wx/host_dialogs.h"

namespace mervato {

namespace {

// The stored form of the engine's texts: raw markup.
constexpr char kStoredTextFormat = 'n';
constexpr int32_t kStoredTextOption = 12;

// Run formats in twips: the block indents and the heading heights. Superscript and subscript
// text is raised and lowered by the control's own measure: it has no baseline offset to set.
constexpr int kBlockIndentTwips = 300;
constexpr int kLevelIndentTwips = 600;
constexpr int kHeadingTwips = 400;
constexpr int kHeadingStepTwips = 40;
constexpr int kTwipsPerPoint = 20;

wxFont window_font() {
    return wxFont(wxFontInfo(kTextWindowPoints).Family(wxFONTFAMILY_SWISS));
}

// The face that "Courier" stands for: the toolkit's fixed-width face.
wxString monospace_face() {
    return wxFont(wxFontInfo(kTextWindowPoints).Family(wxFONTFAMILY_TELETYPE)).GetFaceName();
}

wxArrayInt tab_stops() {
    wxArrayInt tabs;
    for (int k = 1; k <= kTabStops; ++k)
        tabs.Add(twips_to_tenths_mm(k * kTabStopTwips));
    return tabs;
}

// The control's own character format: its font, upright, not bold, not underlined, on the
// baseline.
wxRichTextAttr base_format(const wxRichTextCtrl* control) {
    wxRichTextAttr attr;
    attr.SetFont(control->GetFont());
    attr.SetFontWeight(wxFONTWEIGHT_NORMAL);
    attr.SetFontStyle(wxFONTSTYLE_NORMAL);
    attr.SetFontUnderlined(false);
    attr.SetTextEffects(0);
    attr.SetTextEffectFlags(wxTEXT_ATTR_EFFECT_SUPERSCRIPT | wxTEXT_ATTR_EFFECT_SUBSCRIPT);
    return attr;
}

// A paragraph whose first line starts `first_line` twips left of its other lines at `indent`.
wxRichTextAttr hanging_indent(int indent, int first_line) {
    wxRichTextAttr attr;
    attr.SetLeftIndent(twips_to_tenths_mm(indent + first_line), twips_to_tenths_mm(-first_line));
    return attr;
}

// The character and paragraph formats of one run (left without flags for kinds that change
// nothing).
void run_formats(const StyleRun& run, wxRichTextAttr* chars, wxRichTextAttr* paragraph) {
    switch (run.kind) {
        case kRunBold:
        case kRunTermBold:
        case kRunHeaderBold:
            chars->SetFontWeight(wxFONTWEIGHT_BOLD);
            break;
        case kRunItalic:
            chars->SetFontStyle(wxFONTSTYLE_ITALIC);
            break;
        case kRunUnderline:
            chars->SetFontUnderlined(true);
            break;
        case kRunSuperscript:
        case kRunSubscript: {
            const int effect = run.kind == kRunSuperscript ? wxTEXT_ATTR_EFFECT_SUPERSCRIPT
                                                           : wxTEXT_ATTR_EFFECT_SUBSCRIPT;
            chars->SetTextEffects(effect);
            chars->SetTextEffectFlags(effect);
            break;
        }
        case kRunMonospace:
            chars->SetFontFaceName(monospace_face());
            break;
        case kRunBlock:
            *paragraph = hanging_indent(kBlockIndentTwips, -kBlockIndentTwips);
            break;
        case kRunIndented:
            *paragraph = hanging_indent(kLevelIndentTwips * run.level + kBlockIndentTwips,
                                        -kBlockIndentTwips);
            break;
        case kRunHeading:
            chars->SetFontSize((kHeadingTwips - kHeadingStepTwips * run.level) / kTwipsPerPoint);
            if (run.level == 1) paragraph->SetAlignment(wxTEXT_ALIGNMENT_CENTRE);
            break;
        default:
            break;
    }
}

void apply_run(wxRichTextCtrl* control, const StyleRun& run, long last) {
    wxRichTextAttr chars;
    wxRichTextAttr paragraph;
    run_formats(run, &chars, &paragraph);
    const long start = std::clamp<long>(run.start, 0, last);
    const long end = std::clamp<long>(run.end, start, last);
    // The control's ranges end before their end position; an empty run still names the
    // paragraph it stands in.
    if (chars.GetFlags() != 0 && end > start)
        control->SetStyleEx(wxRichTextRange(start, end), chars,
                            wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
    if (paragraph.GetFlags() != 0)
        control->SetStyleEx(wxRichTextRange(start, std::max(end, start + 1)), paragraph,
                            wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
}

// Makes text the control's whole text in the control's own character format.
void replace_text(wxRichTextCtrl* control, const wxString& text) {
    const wxRichTextAttr base = base_format(control);
    control->SetDefaultStyle(base);
    control->SetValue(text);
    control->SetStyleEx(wxRichTextRange(0, control->GetLastPosition()), base,
                        wxRICHTEXT_SETSTYLE_NONE);
}

}  // namespace

void show_markup_in_richedit(wxRichTextCtrl* control, const std::u16string& text) {
    const std::string source = utf16_to_utf8(text);
    MarkupConverter converter(source.data(), static_cast<int32_t>(source.size()));
    converter.set_format(markup_format_numbered_text);
    converter.set_count_in_characters(true);
    const StyleRunTable* table = converter.style_runs();
    const char* result = nullptr;
    int32_t length = 0;
    if (table == nullptr || converter.convert(&result, &length) != 0) return;
    control->Freeze();
    control->BeginSuppressUndo();
    replace_text(control, to_wx(utf8_to_utf16(result, length)));
    const long last = control->GetLastPosition();
    for (int32_t k = 0; k < table->count; ++k)
        apply_run(control, table->runs()[k], last);
    control->SetSelection(0, 0);
    control->SetInsertionPoint(0);
    control->EndSuppressUndo();
    control->Thaw();
}

MVTextWindow::MVTextWindow(const std::u16string& title, bool read_only, bool markup, bool word_wrap,
                           bool topmost, bool maximize_box, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, to_wx(title), wxDefaultPosition,
              wxSize(kTextWindowWidth, kTextWindowHeight),
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER |
                  (maximize_box ? wxMAXIMIZE_BOX : 0) | (topmost ? wxSTAY_ON_TOP : 0)),
      read_only_(read_only),
      markup_(markup) {
    long style = wxRE_MULTILINE | wxVSCROLL;
    if (!word_wrap) style |= wxHSCROLL;
    if (read_only) style |= wxRE_READONLY;
    // The frame's only child fills its client area.
    control_ =
        new wxRichTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
    control_->SetFont(window_font());
    // Every paragraph inherits the tab stops of the control's basic style.
    wxRichTextAttr basic = control_->GetBasicStyle();
    basic.SetFont(window_font());
    basic.SetTabs(tab_stops());
    control_->SetBasicStyle(basic);
    // Closing only hides the window; a close that cannot be refused destroys it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) {
            e.Veto();
            hide();
        } else {
            e.Skip();
        }
    });
}

void MVTextWindow::set_text(const std::u16string& text, bool force_plain) {
    if (markup_ && !force_plain) {
        show_markup_in_richedit(control_, text);
        return;
    }
    control_->Freeze();
    control_->BeginSuppressUndo();
    control_->SetEditable(!read_only_);
    replace_text(control_, to_wx(text));
    wxRichTextAttr tabs;
    tabs.SetTabs(tab_stops());
    control_->SetStyleEx(wxRichTextRange(0, control_->GetLastPosition()), tabs,
                         wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
    control_->SetSelection(0, 0);
    control_->EndSuppressUndo();
    control_->Thaw();
}

void MVTextWindow::set_title(const std::u16string& title) {
    SetTitle(to_wx(title));
}

void MVTextWindow::show() {
    if (IsIconized()) Iconize(false);
    Show();
    Raise();
}

void MVTextWindow::hide() {
    Hide();
}

std::u16string about_window_caption(const char16_t* title) {
    if (title == nullptr || title[0] == 0) return u"About MV File";
    return u"About " + std::u16string(title);
}

std::u16string help_window_caption(const char16_t* title) {
    if (title == nullptr || title[0] == 0) return u"MV File Help";
    return std::u16string(title) + u" Help";
}

void DocumentTextWindows::bind(wxFrame* frame, EngineHost* host, MVDoc* document) {
    frame_ = frame;
    host_ = host;
    document_ = document;
    struct Command {
        int id;
        char letter;
        MVTextWindow** window;
    };
    for (const Command c :
         {Command{kCmdAboutWindow, 'v', &about_}, Command{kCmdHelpWindow, 'h', &help_}}) {
        frame->Bind(
            wxEVT_MENU, [this, c](wxCommandEvent&) { open(c.window, c.letter); }, c.id);
        // The item's text follows the title; the command needs the engine's text.
        frame->Bind(
            wxEVT_UPDATE_UI,
            [this, c](wxUpdateUIEvent& e) {
                e.SetText(to_wx(caption(c.letter, document_->title_buffer())));
                e.Enable(engine_text(c.letter, nullptr));
            },
            c.id);
    }
}

std::u16string DocumentTextWindows::caption(char letter, const char16_t* title) {
    return letter == 'v' ? about_window_caption(title) : help_window_caption(title);
}

bool DocumentTextWindows::engine_text(char letter, std::u16string* text) const {
    const char* bytes = nullptr;
    int32_t length = 0;
    const int32_t instance = document_->instance();
    const int status = letter == 'v'
                           ? host_->mv_get_version_text(instance, kStoredTextFormat,
                                                        kStoredTextOption, &bytes, &length)
                           : host_->mv_get_help_text(instance, kStoredTextFormat, kStoredTextOption,
                                                     &bytes, &length);
    if (status != 0 || bytes == nullptr) return false;
    if (text != nullptr) *text = utf8_to_utf16(bytes, length);
    return true;
}

void DocumentTextWindows::refresh(MVTextWindow* window, char letter) {
    window->set_title(caption(letter, document_->title_buffer()));
    std::u16string text;
    if (engine_text(letter, &text))
        window->set_text(text, false);
    else
        window->show();
}

void DocumentTextWindows::open(MVTextWindow** window, char letter) {
    if (*window == nullptr)
        *window = new MVTextWindow(caption(letter, nullptr), true, true, true, true, false, frame_);
    refresh(*window, letter);
    (*window)->show();
}

void DocumentTextWindows::show_about() {
    open(&about_, 'v');
}

void DocumentTextWindows::show_help() {
    open(&help_, 'h');
}

void DocumentTextWindows::language_changed() {
    if (about_ != nullptr) refresh(about_, 'v');
    if (help_ != nullptr) refresh(help_, 'h');
}

}  // namespace mervato
