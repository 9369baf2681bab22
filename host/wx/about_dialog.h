// The About box: the run-time's picture with the application's about text and a product line
// painted over it, closed by any typed character or a click; and the Help menu's commands of the
// application object: the About box, the help document and the maker's web page.
#pragma once

#include <string>

#include <wx/bitmap.h>
#include <wx/dialog.h>

class wxFrame;

namespace mervato {

/// Size of the About box's client area and of the run-time's picture.
inline constexpr int kAboutWidth = 520;
inline constexpr int kAboutHeight = 355;
/// The product line under the about text.
inline constexpr char16_t kProductLine[] = u"Mervato Runtime - Tolvenic";

/// The run-time's own picture, 520 by 355 pixels, drawn in code.
wxBitmap about_picture();

class MVAboutDialog : public wxDialog {
  public:
    /// upper: drawn once above the main text; lower: drawn near the bottom; main: drawn as
    /// several lines. A picture below 200 pixels high centres the texts under it; a larger one
    /// is centred in the box with the texts right-aligned at x = 505.
    MVAboutDialog(wxWindow* parent, std::u16string main, std::u16string upper,
                  std::u16string lower, wxBitmap picture = about_picture());

    /// The painted area, which holds the keyboard focus: a typed character closes the box, and
    /// so does a click on it (a button pressed and released there).
    wxWindow* canvas() const { return canvas_; }

  private:
    void paint(wxDC& dc) const;
    void close_box();

    std::u16string main_;
    std::u16string upper_;
    std::u16string lower_;
    wxBitmap picture_;
    wxWindow* canvas_;
    bool pressed_ = false;  // a button went down on the painted area
};

/// Command ids of the application object's Help commands.
inline constexpr int kCmdHelpDocument = 10211;

/// Binds on the frame: About This Application (57664) shows the about text in a modal About
/// box; 10211 opens "Doc/index.htm" beside the executable, enabled only when that file exists;
/// 10214 opens the maker's web page.
void bind_help_commands(wxFrame* frame);

}  // namespace mervato
