// The figure font's description, the font made from it, the font dialog and the figure-font
// command. A description's size is a character height in pixels; the toolkit's dialog speaks
// in points, converted at the display's resolution both ways so that a confirmed dialog that
// changed nothing writes back the size it started from.
#include "host/wx/figure_font.h"

#include <cmath>

#include <pango/pangocairo.h>
#include <wx/fontdlg.h>
#include <wx/gdicmn.h>

#include "host/host.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"

namespace mervato {

namespace {

constexpr int kFaceNameChars = 31;
// Character heights beyond this many pixels are not made (the toolkit's own limit is lower
// than the settings' integer range).
constexpr int64_t kLargestCharacterHeight = 0x7fff;
constexpr double kPointsPerInch = 72.0;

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

// The installed family that the font configuration gives for a face name. The dialog lists
// installed families only: a face that is substituted ("Arial" where only its metric-compatible
// twin is installed) would leave it with no face chosen and its confirm button disabled.
wxString installed_family(const wxString& face) {
    PangoFontMap* map = pango_cairo_font_map_get_default();  // the process's, not ours to free
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* wanted = pango_font_description_new();
    pango_font_description_set_family(wanted, face.utf8_str());
    pango_font_description_set_size(wanted, 10 * PANGO_SCALE);
    wxString family = face;
    if (PangoFont* font = pango_font_map_load_font(map, context, wanted)) {
        PangoFontDescription* found = pango_font_describe(font);
        if (const char* name = pango_font_description_get_family(found); name != nullptr)
            family = wxString::FromUTF8(name);
        pango_font_description_free(found);
        g_object_unref(font);
    }
    pango_font_description_free(wanted);
    g_object_unref(context);
    return family;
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
        const std::u16string face =
            utf8_to_utf16(choice->face.data(), static_cast<int64_t>(choice->face.size()));
        data.SetInitialFont(wxFont(
            wxFontInfo(static_cast<double>(height) * kPointsPerInch / ppi)
                .FaceName(installed_family(to_wx(face)))));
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
