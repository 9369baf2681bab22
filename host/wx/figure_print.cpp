// Print, Print Preview and Page Setup over the toolkit's printing classes. The printer's and the
// preview's device contexts both draw with Cairo here; the printout draws on that context
// through the print driver, in screen pixels scaled to the device units of the printable area,
// on white paper with margins and in the shape the figure has on screen.
#include "host/wx/figure_print.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/printdlg.h>
#include <wx/toplevel.h>

#include "host/host_internal.h"
#include "host/wx/figure_view.h"
#include "host/wx/host_dialogs.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"

namespace mervato {

namespace {

// The figure's place on the page in screen pixels: the largest rectangle of the shape inside
// the printable rectangle less the margins, at the top and centred across.
struct PagePlace {
    double x, y, width, height;
};

PagePlace place_on_page(double page_width, double page_height, wxSize shape) {
    // Half an inch on every side, less on a page too small for it.
    const double margin = std::min(kPrintMarginInches * kScreenDotsPerInch,
                                   std::min(page_width, page_height) / 4);
    PagePlace place{margin, margin, page_width - 2 * margin, page_height - 2 * margin};
    if (shape.x > 0 && shape.y > 0) {
        const double aspect = static_cast<double>(shape.x) / shape.y;
        if (place.width > place.height * aspect) {
            place.x += (place.width - place.height * aspect) / 2;
            place.width = place.height * aspect;
        } else {
            place.height = place.width / aspect;
        }
    }
    return place;
}

}  // namespace

int print_figure(EngineHost* host, int32_t instance, cairo_t* printer, int width, int height,
                 double dots_per_inch, wxSize shape) {
    if (!(dots_per_inch > 0.0)) dots_per_inch = kPointsPerInch;
    // Device units of one screen pixel.
    const double pixel = dots_per_inch / kScreenDotsPerInch;
    const PagePlace place = place_on_page(width / pixel, height / pixel, shape);
    cairo_save(printer);
    cairo_scale(printer, pixel, pixel);
    cairo_translate(printer, place.x, place.y);
    // The figure is drawn into a group that reaches the page only when the whole scene fitted.
    cairo_push_group(printer);
    int status = 0;
    {
        RasterSettings settings = screen_raster_settings(nullptr);
        std::snprintf(settings.figure_font, sizeof settings.figure_font, "%s", kPrintFontFace);
        settings.figure_font_size = kPrintFontPoints * kScreenDotsPerInch / kPointsPerInch;
        RasterDevice raster(printer, settings);
        ScreenDevice device{printer, nullptr, &raster, true};
        host->mv_set_graphics_driver(&print_graphics_driver);
        host->mv_set_graphics_user(&device);
        host->instance_invalidate_frames(instance);
        host->mv_resize(instance, 0.0, place.width, 0.0, place.height);
        host->mv_redraw(instance);
        host->instance_invalidate_frames(instance);
        status = host->mv_draw(instance);
        host->instance_invalidate_frames(instance);
        // The device lives on this stack frame only.
        host->mv_set_graphics_user(nullptr);
    }
    cairo_pattern_t* scene = cairo_pop_group(printer);
    if (!scene_beyond_plot_memory(status)) {
        cairo_set_source(printer, scene);
        cairo_paint(printer);
    }
    cairo_pattern_destroy(scene);
    cairo_restore(printer);
    return status;
}

// The print job is named after the main window's caption.
FigurePrintout::FigurePrintout(EngineHost* host, MVView* view)
    : wxPrintout(wxGetTopLevelParent(view) != nullptr ? wxGetTopLevelParent(view)->GetLabel()
                                                      : wxString()),
      host_(host),
      view_(view) {}

void FigurePrintout::GetPageInfo(int* min_page, int* max_page, int* from, int* to) {
    *min_page = 1;
    *max_page = 1;
    *from = 1;
    *to = 1;
}

bool FigurePrintout::OnPrintPage(int page) {
    wxDC* dc = GetDC();
    if (page != 1 || dc == nullptr) return false;
    auto* printer = static_cast<cairo_t*>(dc->GetHandle());
    if (printer == nullptr) return false;
    int width = 0, height = 0;
    GetPageSizePixels(&width, &height);
    int ppi_x = 0, ppi_y = 0;
    GetPPIPrinter(&ppi_x, &ppi_y);
    view_->forget_cached_size();
    cairo_save(printer);
    // The preview draws on a picture of the page at its zoom, in the page's device units
    // scaled to the picture; the printer's context is in its device units already.
    int picture_width = 0, picture_height = 0;
    dc->GetSize(&picture_width, &picture_height);
    if (IsPreview() && width > 0 && height > 0 && picture_width > 0 && picture_height > 0) {
        cairo_scale(printer, static_cast<double>(picture_width) / width,
                    static_cast<double>(picture_height) / height);
    }
    const int status = print_figure(host_, view_->instance(), printer, width, height, ppi_y,
                                    view_->GetClientSize());
    cairo_restore(printer);
    // Said once per printout, after the printing or preview step that drew the page.
    if (scene_beyond_plot_memory(status) && !failure_said_) {
        failure_said_ = true;
        view_->CallAfter([view = view_, host = host_, status] {
            show_engine_error(view, *host, status, "Print error");
        });
    }
    return true;
}

bool print_view(wxWindow* parent, EngineHost* host, MVView* view, FigurePrinting& printing,
                bool prompt) {
    wxPrinter printer(&printing.print);
    FigurePrintout printout(host, view);
    const bool printed = printer.Print(parent, &printout, prompt);
    if (printed) printing.print = printer.GetPrintDialogData();
    view->Refresh(false);
    return printed;
}

wxFrame* preview_view(wxWindow* parent, EngineHost* host, MVView* view, FigurePrinting& printing) {
    auto* preview = new wxPrintPreview(new FigurePrintout(host, view),
                                       new FigurePrintout(host, view), &printing.print);
    if (!preview->IsOk()) {
        delete preview;
        return nullptr;
    }
    auto* frame = new wxPreviewFrame(preview, parent, "Print Preview", wxDefaultPosition,
                                     parent != nullptr ? parent->GetSize() : wxDefaultSize);
    // The preview laid the instance out on the page: the view lays it out again when it shows.
    frame->Bind(wxEVT_CLOSE_WINDOW, [view](wxCloseEvent& event) {
        view->Refresh(false);
        event.Skip();
    });
    frame->Initialize();
    frame->Show();
    return frame;
}

bool set_up_page(wxWindow* parent, FigurePrinting& printing) {
    printing.page_setup.SetPrintData(printing.print.GetPrintData());
    wxPageSetupDialog dialog(parent, &printing.page_setup);
    if (dialog.ShowModal() != wxID_OK) return false;
    printing.page_setup = dialog.GetPageSetupDialogData();
    printing.print.SetPrintData(printing.page_setup.GetPrintData());
    return true;
}

void bind_print_commands(wxFrame* frame, EngineHost* host, MVView* view) {
    auto printing = std::make_shared<FigurePrinting>();
    frame->Bind(
        wxEVT_MENU,
        [frame, host, view, printing](wxCommandEvent&) {
            print_view(frame, host, view, *printing, true);
        },
        window_id(kCmdPrint));
    frame->Bind(
        wxEVT_MENU,
        [frame, host, view, printing](wxCommandEvent&) {
            preview_view(frame, host, view, *printing);
        },
        window_id(kCmdPrintPreview));
    frame->Bind(
        wxEVT_MENU, [frame, printing](wxCommandEvent&) { set_up_page(frame, *printing); },
        window_id(kCmdPageSetup));
    for (int command : {kCmdPrint, kCmdPrintPreview, kCmdPageSetup})
        frame->Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, window_id(command));
}

}  // namespace mervato
