// The figure font: the default font of the figure drawing, made from the settings "FigFontName"
// and "FigFontSize" when the view is created, and chosen by the user in the toolkit's font dialog
// through the figure-font command, which writes the choice back so that the next start uses it.
#pragma once

#include <cstdint>
#include <string>

#include <wx/font.h>

class wxWindow;

namespace mervato {

class MVView;
class SettingsStore;

/// A figure font as the settings describe it: a face name and a size that is the character
/// height in pixels, given negative.
struct FigureFontChoice {
    std::string face = "Arial";
    int64_t size = -11;
};

/// The description in the settings, "Arial" at -11 for keys that are missing.
FigureFontChoice read_figure_font(SettingsStore* settings);
/// The font of a description (its face at most 31 characters); a 9-point "Arial" when that
/// font cannot be made.
wxFont make_figure_font(const FigureFontChoice& choice);

/// Asks for a figure font starting from *choice; true with *choice replaced when confirmed.
using FigureFontChooser = bool (*)(wxWindow* parent, FigureFontChoice* choice);
/// The toolkit's font dialog over the description: the face and size it starts from, the face
/// and character height chosen.
bool choose_figure_font_in_dialog(wxWindow* parent, FigureFontChoice* choice);
/// The chooser of the figure-font command: the toolkit's dialog unless another was set (a seam
/// for the tests; null restores the dialog).
void set_figure_font_chooser(FigureFontChooser chooser);

/// The figure-font command: the chooser starts from the settings' description; on confirmation
/// "FigFontName" and "FigFontSize" are written and the view takes the font they describe. False
/// when cancelled, with nothing written.
bool run_figure_font_command(MVView* view, SettingsStore* settings);
/// Binds menu command 10110 of the frame to run_figure_font_command.
void bind_figure_font_command(wxWindow* frame, MVView* view, SettingsStore* settings);

}  // namespace mervato
