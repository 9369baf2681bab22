// The text window and the rendering of markup into its rich-text control. Style runs count
// UTF-16 units of the host's decoding, which drops what lies outside the basic plane, so they
// index the control's characters one to one.
#include "host/wx/text_window.h"

#include <algorithm>
#include <vector>

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>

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
// Room between a table column's widest cell and the next column: a quarter of an inch.
constexpr int kColumnGapTwips = 360;
constexpr int kTwipsPerInch = 1440;
// A window sized to its text takes at most this share of the screen's work area.
constexpr double kLargestScreenShare = 0.8;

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

// The cells of a table row: ranges of the control's text, the row being one paragraph.
struct Cell {
    long start, end;  // the cell's text, without the separator that ends it
};

// The width of the text from start to end as the control lays it out, in its formats.
int laid_out_width(wxRichTextCtrl* control, wxDC& dc, long start, long end) {
    if (end <= start) return 0;
    const wxRichTextParagraph* paragraph = control->GetBuffer().GetParagraphAtPosition(start);
    if (paragraph == nullptr) return 0;
    wxRichTextDrawingContext context(&control->GetBuffer());
    wxSize size;
    int descent = 0;
    if (!paragraph->GetRangeSize(wxRichTextRange(start, end - 1), size, descent, dc, context,
                                 wxRICHTEXT_UNFORMATTED))
        return 0;
    return size.x;
}

// Lays out the text's tables: consecutive paragraphs that hold cells form one table, whose
// columns start after the widest cell of the column before them and a gap; each row's tab
// stops are set there, so that no cell runs into the next. Answers the widest table's width
// in pixels.
int lay_out_tables(wxRichTextCtrl* control, const StyleRunTable& table) {
    const wxString text = control->GetValue();
    const long last = control->GetLastPosition();
    // The rows in text order, each with its cells.
    std::vector<std::pair<long, std::vector<Cell>>> rows;  // paragraph start, cells
    for (int32_t k = 0; k < table.count; ++k) {
        const StyleRun& run = table.runs()[k];
        if (run.kind != kRunCell) continue;
        const long start = std::clamp<long>(run.start, 0, last);
        long end = std::clamp<long>(run.end, start, last);
        while (end > start && (text[end - 1] == '\t' || text[end - 1] == ' ')) --end;
        const size_t line_end = start > 0 ? text.rfind('\n', start - 1) : wxString::npos;
        const long paragraph = line_end == wxString::npos ? 0 : static_cast<long>(line_end) + 1;
        if (rows.empty() || rows.back().first != paragraph) rows.push_back({paragraph, {}});
        rows.back().second.push_back({start, end});
    }
    wxClientDC dc(control);
    const int ppi = dc.GetPPI().x;
    const int gap = kColumnGapTwips * ppi / kTwipsPerInch;
    const auto pixels_to_tenths_mm = [ppi](int px) { return (px * 254 + ppi - 1) / ppi; };
    int widest = 0;
    for (size_t first = 0; first < rows.size();) {
        // A table: rows whose paragraphs follow one another.
        size_t end = first + 1;
        while (end < rows.size() &&
               text.find('\n', rows[end - 1].first) + 1 == static_cast<size_t>(rows[end].first))
            ++end;
        std::vector<int> widths;
        for (size_t r = first; r < end; ++r) {
            const std::vector<Cell>& cells = rows[r].second;
            for (size_t c = 0; c < cells.size(); ++c) {
                const int w = laid_out_width(control, dc, cells[c].start, cells[c].end);
                if (c >= widths.size()) widths.push_back(0);
                widths[c] = std::max(widths[c], w);
            }
        }
        wxArrayInt tabs;
        int x = 0;
        for (int w : widths) {
            x += w + gap;
            tabs.Add(pixels_to_tenths_mm(x));
        }
        widest = std::max(widest, x - gap);
        wxRichTextAttr stops;
        stops.SetTabs(tabs);
        for (size_t r = first; r < end; ++r) {
            const size_t line_end = text.find('\n', rows[r].first);
            const long stop = line_end == wxString::npos ? last : static_cast<long>(line_end);
            control->SetStyleEx(wxRichTextRange(rows[r].first, std::max(stop, rows[r].first + 1)),
                                stops, wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
        }
        first = end;
    }
    return widest;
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

int show_markup_in_richedit(wxRichTextCtrl* control, const std::u16string& text) {
    const std::string source = utf16_to_utf8(text);
    MarkupConverter converter(source.data(), static_cast<int32_t>(source.size()));
    converter.set_format(markup_format_numbered_text);
    converter.set_count_in_characters(true);
    const StyleRunTable* table = converter.style_runs();
    const char* result = nullptr;
    int32_t length = 0;
    if (table == nullptr || converter.convert(&result, &length) != 0) return 0;
    control->Freeze();
    control->BeginSuppressUndo();
    replace_text(control, to_wx(utf8_to_utf16(result, length)));
    const long last = control->GetLastPosition();
    for (int32_t k = 0; k < table->count; ++k)
        apply_run(control, table->runs()[k], last);
    const int tables_width = lay_out_tables(control, *table);
    control->SetSelection(0, 0);
    control->SetInsertionPoint(0);
    control->EndSuppressUndo();
    control->Thaw();
    return tables_width;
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
    tables_width_ = 0;
    if (markup_ && !force_plain) {
        tables_width_ = show_markup_in_richedit(control_, text);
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

void MVTextWindow::fit_to_text() {
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxSize frame = GetSize() - GetClientSize();  // borders and caption
    const int largest_width = static_cast<int>(area.width * kLargestScreenShare) - frame.x;
    const int largest_height = static_cast<int>(area.height * kLargestScreenShare) - frame.y;
    const wxSize start = wxSize(kTextWindowWidth, kTextWindowHeight) - frame;
    // Wide enough for the widest table beside the indents, the control's margins and the
    // scroll bar; the text is then laid out at that width and the window made as tall as it.
    const int slack = 2 * control_->GetBuffer().GetLeftMargin() +
                      twips_to_tenths_mm(kBlockIndentTwips) * control_->GetDPI().x / 254 +
                      wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    const int width = std::clamp(tables_width_ + slack, start.x, std::max(start.x, largest_width));
    // Laid out at the tallest size, so that no scroll bar narrows the lines it measures.
    const int tallest = std::max(start.y, largest_height);
    SetClientSize(width, tallest);
    control_->SetSize(GetClientSize());
    control_->LayoutContent();
    // The text ends at the bottom of its last character's line.
    wxRect end;
    if (!control_->GetCaretPositionForIndex(control_->GetLastPosition(), end)) return;
    const int content = end.GetBottom() + 1 + 2 * control_->GetBuffer().GetTopMargin();
    SetClientSize(width, std::clamp(content, start.y, tallest));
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
    const bool made = *window == nullptr;
    if (made)
        *window = new MVTextWindow(caption(letter, nullptr), true, true, true, true, false, frame_);
    refresh(*window, letter);
    (*window)->show();
    // Sized once, to its first text, and only once shown: the control measures its text with
    // the screen's font metrics only then. A window shown again keeps the size its user gave it.
    if (made) (*window)->fit_to_text();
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
