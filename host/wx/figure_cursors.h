// The figure view's cursors: twelve 32 x 32 pictures drawn in code, black with a white outline,
// each with its hot spot, chosen by the value figure_cursor_at answers.
#pragma once

#include <wx/cursor.h>
#include <wx/image.h>

namespace mervato {

/// The largest value of figure_cursor_at that names a cursor; above it the cursor stays.
inline constexpr int kLastFigureCursor = 14;

/// The picture of a cursor value 1..14 with its hot spot set (wxIMAGE_OPTION_CUR_HOTSPOT_X/_Y);
/// an invalid image for the values of the system arrow (0, 8) and for values outside 0..14.
wxImage figure_cursor_image(int value);

/// The cursor of a value 0..14 (the system arrow for 0 and 8); an invalid cursor for other
/// values, which leave the cursor as it is.
wxCursor make_figure_cursor(int value);

}  // namespace mervato
