// The text window: a frame around a read-only rich-text control that shows an application's
// about or help text, its markup rendered from the converter's style runs. The document's two
// text windows are made at their first use, only hidden when closed, and follow a language
// change with their captions and texts.
#pragma once

#include <cstdint>
#include <string>

#include <wx/font.h>
#include <wx/frame.h>

class wxRichTextCtrl;

namespace mervato {

class EngineHost;
class MVDoc;

/// The document's text commands: the About window (no menu item or key sends it) and the Help
/// window (the Help menu's first item and F1).
inline constexpr int kCmdAboutWindow = 10212;
inline constexpr int kCmdHelpWindow = 10213;

/// Size of a new text window, its font and its tab stops.
inline constexpr int kTextWindowWidth = 500;
inline constexpr int kTextWindowHeight = 300;
inline constexpr int kTextWindowPoints = 11;
inline constexpr int kTabStopTwips = 480;
inline constexpr int kTabStops = 32;

/// Twips (1/1440 inch) in tenths of a millimetre, rounded, for indents and tab stops.
constexpr int twips_to_tenths_mm(int twips) {
    return (twips * 1764 + 5000) / 10000;
}

/// Converts the markup text into numbered text, makes it the control's whole text and applies
/// the style runs as character and paragraph formats; the rows of each table get tab stops that
/// start every column a gap after the widest cell before it. Answers the widest table's width in
/// pixels (0 without tables). Nothing changes when the conversion fails.
int show_markup_in_richedit(wxRichTextCtrl* control, const std::u16string& text);

class MVTextWindow : public wxFrame {
  public:
    /// A window with a caption, a close box and a sizing border (a maximize box and staying on
    /// top when asked), 500 x 300 pixels, not shown. The document sizes it to its first text.
    MVTextWindow(const std::u16string& title, bool read_only, bool markup, bool word_wrap,
                 bool topmost, bool maximize_box, wxWindow* parent);

    /// Markup text is rendered unless plain is forced; plain text takes the window's font.
    void set_text(const std::u16string& text, bool force_plain);
    void set_title(const std::u16string& title);
    /// Sizes the window to its text: at least 500 x 300, wide enough for its widest table and as
    /// tall as the text laid out at that width, within four fifths of the screen's work area.
    void fit_to_text();
    /// Restores, shows and raises the window.
    void show();
    void hide();

    wxRichTextCtrl* control() const { return control_; }

  private:
    wxRichTextCtrl* control_;
    bool read_only_;
    bool markup_;
    int tables_width_ = 0;  // of the text shown, in pixels
};

/// "About <title>" and "<title> Help", or "About MV File" and "MV File Help" for an empty title.
std::u16string about_window_caption(const char16_t* title);
std::u16string help_window_caption(const char16_t* title);

/// The document's About and Help windows over the engine's version and help texts, with the
/// main frame as their parent.
class DocumentTextWindows {
  public:
    /// Binds the two commands and their update handlers (item text, enabled by the text) on
    /// the frame.
    void bind(wxFrame* frame, EngineHost* host, MVDoc* document);

    /// Makes the window at its first use, sets its caption and text again and brings it
    /// forward.
    void show_about();
    void show_help();
    /// After the language changed: existing windows take their new captions and texts (a
    /// window whose text is gone is only shown).
    void language_changed();

    MVTextWindow* about_window() const { return about_; }
    MVTextWindow* help_window() const { return help_; }

  private:
    /// The instance's version ('v') or help ('h') text as stored, converted from UTF-8 into
    /// text when it is not null; false when the engine has none.
    bool engine_text(char letter, std::u16string* text) const;
    static std::u16string caption(char letter, const char16_t* title);
    /// Sets the caption and the text, or only shows the window without a text.
    void refresh(MVTextWindow* window, char letter);
    /// Makes the window at its first use, refreshes it and brings it forward.
    void open(MVTextWindow** window, char letter);

    wxFrame* frame_ = nullptr;
    EngineHost* host_ = nullptr;
    MVDoc* document_ = nullptr;
    MVTextWindow* about_ = nullptr;  // children of the frame, destroyed with it
    MVTextWindow* help_ = nullptr;
};

}  // namespace mervato
