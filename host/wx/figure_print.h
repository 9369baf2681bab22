// Printing the figure: a printout of one page drawn through the print driver on the printer's
// (or the preview's) Cairo context, the Print, Print Preview and Page Setup commands over the
// toolkit's printer, preview frame and page-setup dialog, and the print data they share.
#pragma once

#include <cstdint>

#include <wx/cmndata.h>
#include <wx/print.h>

struct _cairo;  // cairo_t
class wxFrame;

namespace mervato {

class EngineHost;
class MVView;

/// The character height of the printed figure font: 10 points.
inline constexpr double kPrintFontPoints = 10.0;
inline constexpr char kPrintFontFace[] = "Arial";
/// The resolution of the screen pixels a printed figure is laid out in: its lines, ticks and
/// markers come out as wide and as long as on a screen of this resolution.
inline constexpr double kScreenDotsPerInch = 96.0;

/// The margin left white on every side of the printable rectangle.
inline constexpr double kPrintMarginInches = 0.5;

/// Draws the instance on a printer's Cairo context whose printable rectangle is width x height
/// device units of dots_per_inch. The figure is laid out in screen pixels of kScreenDotsPerInch
/// on the context scaled to them, so that it keeps the screen's line widths and tick lengths and
/// the printer draws every line at its own resolution, shapes antialiased. It takes the largest
/// rectangle of the shape `shape` (the view's client size; an empty size takes the whole room)
/// inside the printable rectangle less a margin of half an inch on every side (a quarter of the
/// shorter side on a smaller page), at the top and centred across, and its background is the
/// paper's white: the print driver and the device installed, the frames marked for
/// recomputation, the instance resized to that rectangle in screen pixels and rebuilt, then
/// drawn with a 10-point "Arial" (frames marked again before and after the draw); the device is
/// cleared at the end. Answers mv_draw's status; when the scene does not fit the plot memory at
/// the block's limit (10001) nothing of it reaches the page.
int print_figure(EngineHost* host, int32_t instance, _cairo* printer, int width, int height,
                 double dots_per_inch, wxSize shape);

/// The printout of the view's figure: one page. Printing it sets the view's cached size to
/// 1 x 1, so that the next paint lays the instance out at the client size again.
class FigurePrintout : public wxPrintout {
  public:
    FigurePrintout(EngineHost* host, MVView* view);

    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* min_page, int* max_page, int* from, int* to) override;
    bool OnPrintPage(int page) override;

  private:
    EngineHost* host_;
    MVView* view_;
    bool failure_said_ = false;  // a page that could not be drawn was reported
};

/// The print settings the three commands share: Page Setup changes them, Print and Print
/// Preview use them.
struct FigurePrinting {
    wxPrintDialogData print;
    wxPageSetupDialogData page_setup;
};

/// Print: the toolkit's printer with the print dialog when prompt is set, else straight to the
/// printer of the print data. False when nothing was printed (cancelled or failed).
bool print_view(wxWindow* parent, EngineHost* host, MVView* view, FigurePrinting& printing,
                bool prompt);
/// Print Preview: opens the toolkit's preview frame over two printouts; null when the preview
/// cannot be made.
wxFrame* preview_view(wxWindow* parent, EngineHost* host, MVView* view, FigurePrinting& printing);
/// Page Setup: the toolkit's page-setup dialog; on confirmation its settings become the print
/// data. True when confirmed.
bool set_up_page(wxWindow* parent, FigurePrinting& printing);

/// Binds Print (57607), Print Preview (57609) and Page Setup (57606) on the frame; the print
/// settings live as long as the bindings.
void bind_print_commands(wxFrame* frame, EngineHost* host, MVView* view);

}  // namespace mervato
