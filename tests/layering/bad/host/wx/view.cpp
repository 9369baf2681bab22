// The window side may include the toolkit and paint through Cairo, but not lay out text with
// Pango.
#include <wx/wx.h>
#include <cairo.h>
#include <pango/pangocairo.h>
