// The About box paints its picture and texts itself; its one child window covers the client
// area and takes the keyboard focus so that every typed character reaches it and closes the box.
// A click closes it too: at the release of a button pressed on it, so that the release does not
// reach the window that the closing uncovers.
#include "host/wx/about_dialog.h"

#include <cmath>
#include <utility>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "host/desktop_opener.h"
#include "host/document.h"
#include "host/host_internal.h"
#include "host/startup.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"

namespace mervato {

namespace {

// Below this height the picture leaves room for the texts under it.
constexpr int kSmallPictureHeight = 200;
// Where the texts end when right-aligned, and their rows.
constexpr int kTextRight = 505;
constexpr int kUpperTextY = 95;
constexpr int kMainTextY = 150;
constexpr int kLowerTextY = 335;
constexpr int kSmallPictureTop = 10;
constexpr int kSmallUpperGap = 20;
constexpr int kSmallMainGap = 40;
constexpr double kTextPoints = 8.5;

}  // namespace

wxBitmap about_picture() {
    wxBitmap bitmap(kAboutWidth, kAboutHeight, 24);
    wxMemoryDC dc(bitmap);
    // A pale ground, lighter towards the bottom, where the texts stand.
    dc.GradientFillLinear(wxRect(0, 0, kAboutWidth, kAboutHeight), wxColour(214, 228, 242),
                          wxColour(255, 255, 255), wxDOWN);
    // A plot frame at the left with its grid, a damped wave and its sample points.
    const wxRect plot(24, 40, 220, 270);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(wxPen(wxColour(90, 90, 90), 1));
    dc.DrawRectangle(plot);
    dc.SetPen(wxPen(wxColour(220, 220, 220), 1));
    for (int k = 1; k < 4; ++k) {
        dc.DrawLine(plot.x + k * plot.width / 4, plot.y + 1, plot.x + k * plot.width / 4,
                    plot.GetBottom());
        dc.DrawLine(plot.x + 1, plot.y + k * plot.height / 4, plot.GetRight(),
                    plot.y + k * plot.height / 4);
    }
    std::vector<wxPoint> wave;
    const int middle = plot.y + plot.height / 2;
    for (int px = 0; px < plot.width - 8; px += 2) {
        const double t = px / 28.0;
        const double y = std::exp(-t / 5.0) * std::sin(t) * (plot.height / 2 - 16);
        wave.emplace_back(plot.x + 4 + px, middle - static_cast<int>(std::lround(y)));
    }
    dc.SetPen(wxPen(wxColour(28, 84, 168), 2));
    dc.DrawLines(static_cast<int>(wave.size()), wave.data());
    dc.SetPen(wxPen(wxColour(190, 40, 40), 1));
    dc.SetBrush(wxBrush(wxColour(230, 90, 70)));
    for (size_t k = 0; k < wave.size(); k += 14) dc.DrawCircle(wave[k], 3);
    // The product's name at the upper right.
    dc.SetFont(wxFontInfo(28).Family(wxFONTFAMILY_SWISS).Bold());
    dc.SetTextForeground(wxColour(28, 60, 120));
    const wxString name = "Mervato";
    const wxSize extent = dc.GetTextExtent(name);
    dc.DrawText(name, kTextRight - extent.x, 36);
    dc.SetPen(wxPen(wxColour(28, 84, 168), 2));
    dc.DrawLine(kTextRight - extent.x, 40 + extent.y, kTextRight, 40 + extent.y);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

namespace {

// The lines of an about text: broken at CR or LF, a run of several counting as one break.
std::vector<std::u16string> about_lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(u"\r\n", start);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        if (stop > start) lines.push_back(text.substr(start, stop - start));
        start = text.find_first_not_of(u"\r\n", stop);
        if (start == std::u16string::npos) break;
    }
    return lines;
}

}  // namespace

MVAboutDialog::MVAboutDialog(wxWindow* parent, std::u16string main, std::u16string upper,
                             std::u16string lower, wxBitmap picture)
    : wxDialog(parent, wxID_ANY, "About This Application"),
      main_(std::move(main)),
      upper_(std::move(upper)),
      lower_(std::move(lower)),
      picture_(std::move(picture)) {
    canvas_ = new wxWindow(this, wxID_ANY, wxPoint(0, 0), wxSize(kAboutWidth, kAboutHeight),
                           wxWANTS_CHARS);
    canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(kAboutWidth, kAboutHeight);
    canvas_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(canvas_);
        paint(dc);
    });
    canvas_->Bind(wxEVT_CHAR, [this](wxKeyEvent&) { close_box(); });
    for (const auto& [down, up] : {std::pair{wxEVT_LEFT_DOWN, wxEVT_LEFT_UP},
                                   std::pair{wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP},
                                   std::pair{wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP}}) {
        canvas_->Bind(down, [this](wxMouseEvent&) { pressed_ = true; });
        canvas_->Bind(up, [this](wxMouseEvent&) {
            if (pressed_) close_box();
        });
    }
    CentreOnScreen();
    canvas_->SetFocus();
}

void MVAboutDialog::close_box() {
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Destroy();
    }
}

void MVAboutDialog::paint(wxDC& dc) const {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, kAboutWidth, kAboutHeight);
    const int w = picture_.IsOk() ? picture_.GetWidth() : 0;
    const int h = picture_.IsOk() ? picture_.GetHeight() : 0;
    const bool small = h < kSmallPictureHeight;
    if (picture_.IsOk())
        dc.DrawBitmap(picture_, (kAboutWidth - w) / 2,
                      small ? kSmallPictureTop : (kAboutHeight - h) / 2);
    dc.SetFont(wxFontInfo(kTextPoints).Family(wxFONTFAMILY_SWISS));
    dc.SetTextForeground(*wxBLACK);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // Centred under a small picture, else ending at x = 505; answers the line's height.
    auto line = [&](const std::u16string& text, int y) {
        const wxString s = to_wx(text);
        const wxSize extent = dc.GetTextExtent(s);
        dc.DrawText(s, small ? (kAboutWidth - extent.x) / 2 : kTextRight - extent.x, y);
        return extent.y;
    };
    if (!upper_.empty()) line(upper_, small ? h + kSmallUpperGap : kUpperTextY);
    int y = small ? h + kSmallMainGap : kMainTextY;
    for (const std::u16string& text : about_lines(main_)) y += line(text, y);
    if (!lower_.empty()) line(lower_, kLowerTextY);
}

void bind_help_commands(wxFrame* frame) {
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            const std::string& text = about_text();
            MVAboutDialog box(frame,
                              utf8_to_utf16(text.data(), static_cast<int64_t>(text.size())),
                              std::u16string(), kProductLine);
            box.ShowModal();
        },
        window_id(kCmdAbout));
    frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { open_maker_web_page(); }, kCmdWebSite);
    // The path is looked for once, at the frame's creation, as at the run-time's start.
    const std::u16string help = find_help_document(host_executable_path());
    frame->Bind(wxEVT_MENU, [help](wxCommandEvent&) { open_help_document(help); },
                kCmdHelpDocument);
    frame->Bind(wxEVT_UPDATE_UI, [help](wxUpdateUIEvent& e) { e.Enable(!help.empty()); },
                kCmdHelpDocument);
}

}  // namespace mervato
