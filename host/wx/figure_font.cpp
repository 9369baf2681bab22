// The figure font's description, the font made from it, the font dialog and the figure-font
// command. A description's size is a character height in pixels; the toolkit's dialog speaks
// in points, converted at the display's resolution both ways so that a confirmed dialog that
// changed nothing writes back the size it started from.
#include "host/wx/figure_font.h"

#include <cmath>

#include <wx/fontdlg.h>
#include <wx/gdicmn.h>

#include "host/host_internal.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "render/raster/raster_driver.h"

namespace mervato {

namespace {

constexpr int kFaceNameChars = 31;
// Character heights beyond this many pixels are not made (the toolkit's own limit is lower
// than the settings' integer range).
constexpr int64_t kLargestCharacterHeight = 0x7fff;

FigureFontChooser g_chooser = nullptr;

// The character height of a description's size, 0 when out of range (no font is made then). A
// positive size is taken as a height as well, as the platform's fonts take it.
int character_height(int64_t size) {
    if (size < -kLargestCharacterHeight || size > kLargestCharacterHeight) return 0;
    return static_cast<int>(size < 0 ? -size : size);
}

// The display's vertical resolution in pixels per inch; 96 when the toolkit knows none.
double display_resolution() {
    const int ppi = wxGetDisplayPPI().GetHeight();
    return ppi > 0 ? ppi : 96.0;
}

}  // namespace

FigureFontChoice read_figure_font(SettingsStore* settings) {
    FigureFontChoice choice;
    if (settings == nullptr) return choice;
    choice.face = settings->get_string(kSettingsGroup, "FigFontName", choice.face.c_str());
    choice.size = settings->get_integer(kSettingsGroup, "FigFontSize", choice.size);
    return choice;
}

wxFont make_figure_font(const FigureFontChoice& choice) {
    std::u16string face =
        utf8_to_utf16(choice.face.data(), static_cast<int64_t>(choice.face.size()));
    if (face.size() > kFaceNameChars) face.resize(kFaceNameChars);
    const int height = character_height(choice.size);
    wxFont font;
    if (height > 0) font = wxFont(wxFontInfo(wxSize(0, height)).FaceName(to_wx(face)));
    if (!font.IsOk()) font = wxFont(wxFontInfo(9).FaceName("Arial"));
    return font;
}

bool choose_figure_font_in_dialog(wxWindow* parent, FigureFontChoice* choice) {
    const double ppi = display_resolution();
    const int height = character_height(choice->size);
    wxFontData data;
    if (height > 0) {
        // The face as valid UTF-8 (the settings may hold any bytes), then its installed family.
        const std::string face = utf16_to_utf8(
            utf8_to_utf16(choice->face.data(), static_cast<int64_t>(choice->face.size())));
        data.SetInitialFont(wxFont(
            wxFontInfo(static_cast<double>(height) * kPointsPerInch / ppi)
                .FaceName(wxString::FromUTF8(resolve_font_family(face.c_str())))));
    }
    // The font alone: no colour or other effects.
    data.EnableEffects(false);
    wxFontDialog dialog(parent, data);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxFont chosen = dialog.GetFontData().GetChosenFont();
    if (!chosen.IsOk()) return false;
    choice->face = chosen.GetFaceName().utf8_string();
    // A height that is not a whole number of pixels rounds; one out of range is written as 0,
    // which makes no font.
    const double pixels = chosen.GetFractionalPointSize() * ppi / kPointsPerInch;
    choice->size = pixels >= 0.5 && pixels <= static_cast<double>(kLargestCharacterHeight)
                       ? -static_cast<int64_t>(std::lround(pixels))
                       : 0;
    return true;
}

void set_figure_font_chooser(FigureFontChooser chooser) { g_chooser = chooser; }

bool run_figure_font_command(MVView* view, SettingsStore* settings) {
    FigureFontChoice choice = read_figure_font(settings);
    const FigureFontChooser chooser = g_chooser != nullptr ? g_chooser : choose_figure_font_in_dialog;
    if (!chooser(view, &choice)) return false;
    view->set_figure_font(make_figure_font(choice));
    view->Refresh(false);
    if (settings != nullptr) {
        settings->set_string(kSettingsGroup, "FigFontName", choice.face);
        settings->set_integer(kSettingsGroup, "FigFontSize", choice.size);
    }
    return true;
}

void bind_figure_font_command(wxWindow* frame, MVView* view, SettingsStore* settings) {
    frame->Bind(
        wxEVT_MENU, [view, settings](wxCommandEvent&) { run_figure_font_command(view, settings); },
        window_id(kCmdFigureFont));
}

}  // namespace mervato
