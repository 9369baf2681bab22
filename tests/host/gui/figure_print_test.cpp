// Printing the figure: the printout draws through the print driver with a 10-point font in the
// view's shape inside the printable rectangle less half-inch margins, and leaves the view to lay
// the instance out again at its next paint; a printed PDF page (from a PDF surface, and from the
// toolkit's file printer through its print dialog) shows the figure there on white paper, without
// the background colour; a real figure printed on a PDF
// surface and on the preview's picture of the page keeps its frame and its curve continuous;
// the print dialog, the preview frame and the page-setup dialog open from their commands; a scene
// larger than the plot memory is printed whole after it grows, or not at all at the block's limit.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <wx/frame.h>
#include <wx/graphics.h>
// After the others: its first line tests a setting that they define.
#include <wx/dcgraph.h>
#include <wx/gtk/print.h>
#include <wx/print.h>
#include <wx/timer.h>

#include "host/document.h"
#include "host/wx/figure_print.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/plot_host.h"
#include "tests/host/gui/support/recording_view_host.h"
#include "tests/host/gui/support/view_window.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::PlotHost;
using gui_testing::pump_events;
using gui_testing::pump_until;

using gui_testing::kViewBackgroundRgb;

// The recording host, also recording what printing looks at: the frames marked for
// recomputation, and the driver and default font in force at each draw.
struct PrintHost : gui_testing::RecordingHost {
    struct Draw {
        const GraphicsDriver* driver;
        std::string font;
        double font_size;
    };
    std::vector<Draw> drawn;
    // The draws made with the print driver (the view may paint meanwhile).
    std::vector<Draw> printed() const {
        std::vector<Draw> out;
        for (const Draw& d : drawn)
            if (d.driver == &print_graphics_driver) out.push_back(d);
        return out;
    }
    void instance_invalidate_frames(int32_t) override { calls.push_back("invalidate"); }
    // A print also outlines the figure in black, which shows where it lies on the paper.
    int mv_draw(int32_t instance) override {
        if (device != nullptr) {
            const RasterSettings& s = static_cast<ScreenDevice*>(device)->raster->settings();
            drawn.push_back({driver, s.figure_font, s.figure_font_size});
        }
        const int status = RecordingHost::mv_draw(instance);
        if (device != nullptr && driver == &print_graphics_driver) {
            PlotStyle black{};
            black.line_kind = '_';
            black.line_colour = 0xFF000000;
            const double xs[] = {0.5, width - 0.5, width - 0.5, 0.5, 0.5};
            const double ys[] = {0.5, 0.5, height - 0.5, height - 0.5, 0.5};
            driver->draw_polyline(xs, ys, 5, &black, device);
        }
        return status;
    }
    // The calls of a print, from the device given before the first frame marking on.
    std::vector<std::string> print_calls() const {
        std::vector<std::string> all =
            only({"invalidate", "resize", "redraw", "draw", "device", "no device"});
        auto first = std::find(all.begin(), all.end(), "invalidate");
        if (first != all.begin() && first != all.end()) --first;
        return std::vector<std::string>(first, all.end());
    }
};

class FigurePrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // No print server here: only the file printer is looked for.
        g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    }
    void SetUp() override {
        ASSERT_TRUE(window_.open("print"));
        bind_print_commands(window_.frame, &host_, view_);
        host_.drawn.clear();
    }
    void TearDown() override { window_.close(); }
    void run_command(int command) {
        wxCommandEvent event(wxEVT_MENU, window_id(command));
        event.SetEventObject(frame_);
        frame_->ProcessWindowEvent(event);
    }
    // The first resize of the print: the printable rectangle in device units.
    void printed_size(int* width, int* height) const {
        for (const std::string& c : host_.calls)
            if (std::sscanf(c.c_str(), "resize 0 %d 0 %d", width, height) == 2) return;
    }

    gui_testing::ViewWindow<PrintHost> window_;
    PrintHost& host_ = window_.host;
    MVView*& view_ = window_.view;
    wxFrame*& frame_ = window_.frame;
};

// The output of a command line, or empty when it fails.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// The number of pages pdfinfo finds in a PDF file; 0 when it cannot read it.
int page_count(const std::string& pdf) {
    const std::string info = command_output("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    int pages = 0;
    if (at == std::string::npos || std::sscanf(info.c_str() + at, "Pages: %d", &pages) != 1)
        return 0;
    return pages;
}

// The first page of a PDF file at 72 dots per inch (or the resolution given), kept as
// <name>.png with the screenshots.
std::unique_ptr<RasterImage> page_picture(const std::string& pdf, const std::string& name,
                                          int dots_per_inch = 72) {
    const std::string stem = gui_testing::artefact_folder() + "/" + name;
    command_output("pdftoppm -r " + std::to_string(dots_per_inch) + " -png -singlefile '" + pdf +
                   "' '" + stem + "'");
    auto page = std::make_unique<RasterImage>((stem + ".png").c_str());
    if (!page->ok()) return nullptr;
    return page;
}

// Answers the GTK dialog that a command runs, from a timer of the dialog's own loop: the
// dialog's picture is taken, before is called with it and it gets the response given. The title of
// the dialog answered, or empty when none showed.
std::string answer_gtk_dialog(const std::function<void()>& command, const std::string& shot,
                              int response = GTK_RESPONSE_CANCEL,
                              const std::function<void(GtkWidget*)>& before = {}) {
    std::string title;
    wxTimer timer;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks > 200) timer.Stop();
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            GtkWidget* widget = GTK_WIDGET(w->data);
            if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
            // Half a second for the dialog to be laid out before its picture; a print dialog
            // is confirmed only once it has chosen its printer.
            if (ticks < 10) break;
            if (response == GTK_RESPONSE_OK && GTK_IS_PRINT_UNIX_DIALOG(widget) &&
                gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(widget)) ==
                    nullptr)
                break;
            const char* t = gtk_window_get_title(GTK_WINDOW(widget));
            title = t != nullptr ? t : "(untitled)";
            gui_testing::capture_screen(0, 0, 1024, 768, shot);
            if (before) before(widget);
            gtk_dialog_response(GTK_DIALOG(widget), response);
            timer.Stop();
            break;
        }
        g_list_free(windows);
    });
    timer.Start(50);
    command();
    timer.Stop();
    return title;
}

// What a printed page shows: the bounds of its dark pixels (the figure's outline) and the number
// of pixels in the view's background colour, which the paper never shows.
struct PrintedPage {
    int left = -1, top = -1, right = -1, bottom = -1;
    int background = 0;
};

PrintedPage read_page(const RasterImage& page) {
    PrintedPage p;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const uint32_t rgb = page.pixel(x, y) & 0xFFFFFF;
            if (rgb == kViewBackgroundRgb) ++p.background;
            if (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) >= 3 * 128) continue;
            p.left = p.left < 0 ? x : std::min(p.left, x);
            p.right = std::max(p.right, x);
            p.top = p.top < 0 ? y : p.top;
            p.bottom = y;
        }
    }
    return p;
}

// The printout on a Cairo PDF surface, driven as the toolkit's printer drives it (the toolkit's
// file printer cannot print without its dialog): an A4 page of 595 x 842 points whose printable
// area starts 18 points in, in device units of 600 dots per inch.
TEST_F(FigurePrintTest, PrintsOnePageInTheViewsShapeOnWhitePaperWithinMargins) {
    constexpr double kPageWidth = 595, kPageHeight = 842, kMargin = 18;
    constexpr int kDpi = 600;
    const int width = static_cast<int>((kPageWidth - 2 * kMargin) * kDpi / 72);
    const int height = static_cast<int>((kPageHeight - 2 * kMargin) * kDpi / 72);
    const std::string pdf = gui_testing::artefact_folder() + "/figure_print.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, kMargin, kMargin);
    cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
    {
        wxGCDC dc(wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr));
        FigurePrintout printout(&host_, view_);
        printout.SetDC(&dc);
        printout.SetPPIPrinter(kDpi, kDpi);
        printout.SetPageSizePixels(width, height);
        int first = 0, last = 0, from = 0, to = 0;
        printout.GetPageInfo(&first, &last, &from, &to);
        EXPECT_EQ(std::vector<int>({first, last, from, to}), std::vector<int>({1, 1, 1, 1}));
        EXPECT_FALSE(printout.HasPage(2));
        for (int page = from; page <= to && printout.HasPage(page); ++page)
            EXPECT_TRUE(printout.OnPrintPage(page));
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    // Laid out in screen pixels, 96 of them to the inch: the printable width less two margins of
    // 48, and the height that keeps the view's 320 x 240.
    const double figure_width = width * 96.0 / kDpi - 2 * 48;
    const double figure_height = figure_width * 240 / 320;
    const std::string resize = "resize 0 " + std::to_string(static_cast<int>(figure_width)) +
                               " 0 " + std::to_string(static_cast<int>(figure_height));
    EXPECT_EQ(host_.print_calls(),
              (std::vector<std::string>{"device", "invalidate", resize, "redraw", "invalidate",
                                        "draw", "invalidate", "no device"}));
    ASSERT_EQ(host_.drawn.size(), 1u);
    EXPECT_EQ(host_.drawn[0].driver, &print_graphics_driver);
    EXPECT_EQ(host_.drawn[0].font, "Arial");
    EXPECT_DOUBLE_EQ(host_.drawn[0].font_size, 10.0 * 96 / 72);
    EXPECT_EQ(view_->cached_width(), 1);
    EXPECT_EQ(view_->cached_height(), 1);

    EXPECT_EQ(page_count(pdf), 1);
    const auto picture = page_picture(pdf, "figure_print_page");
    ASSERT_NE(picture, nullptr);
    const RasterImage& page = *picture;
    ASSERT_EQ(page.width(), 595);
    ASSERT_EQ(page.height(), 842);
    // The figure's outline from the printable area's corner plus the margin (18 + 36 points) over
    // the figure's size in points; no pixel of the background colour.
    const PrintedPage printed = read_page(page);
    EXPECT_EQ(printed.background, 0);
    EXPECT_NEAR(printed.left, 54, 2);
    EXPECT_NEAR(printed.top, 54, 2);
    EXPECT_NEAR(printed.right, 54 + figure_width * 72 / 96, 2);
    EXPECT_NEAR(printed.bottom, 54 + figure_height * 72 / 96, 2);

    // The next paint lays the instance out at the client size.
    host_.calls.clear();
    view_->repaint_now();
    pump_events(50ms);
    EXPECT_EQ(host_.only({"resize"}), std::vector<std::string>{"resize 0 320 0 240"});
}

// The inked pixels of a picture printed on white: at least a fifth of black, antialiased.
struct DarkPixels {
    const RasterImage& image;
    bool at(int x, int y) const {
        const uint32_t p = image.pixel(x, y);
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 204;
    }
    int in_column(int x, int y0, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += at(x, y) ? 1 : 0;
        return n;
    }
    int in_row(int y, int x0, int x1) const {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += at(x, y) ? 1 : 0;
        return n;
    }
};

// Checks that the printed figure's frame is drawn without a gap and that its curve (a sine
// across the whole frame) is one connected line: each column of the frame's inside holds dark
// pixels that touch those of the next column. The frame's edges are the rows and columns with
// the most dark pixels on each side of the middle of the ink; `scale` is the picture's pixels
// per screen pixel.
void expect_continuous_frame_and_curve(const RasterImage& page, double scale) {
    const DarkPixels dark{page};
    const int w = page.width(), h = page.height();
    int left = 0, right = 0, top = 0, bottom = 0;
    {
        std::vector<int> columns(w), rows(h);
        for (int x = 0; x < w; ++x) columns[x] = dark.in_column(x, 0, h - 1);
        for (int y = 0; y < h; ++y) rows[y] = dark.in_row(y, 0, w - 1);
        const auto inked = [](const std::vector<int>& counts) {
            const auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n; });
            const auto last = std::find_if(counts.rbegin(), counts.rend(), [](int n) { return n; });
            return static_cast<int>((first - counts.begin()) + (counts.rend() - last) - 1) / 2;
        };
        const int middle_x = inked(columns), middle_y = inked(rows);
        left = int(std::max_element(columns.begin(), columns.begin() + middle_x) - columns.begin());
        right = int(std::max_element(columns.begin() + middle_x, columns.end()) - columns.begin());
        top = int(std::max_element(rows.begin(), rows.begin() + middle_y) - rows.begin());
        bottom = int(std::max_element(rows.begin() + middle_y, rows.end()) - rows.begin());
    }
    ASSERT_GT(right - left, w / 2) << left << " .. " << right;
    ASSERT_GT(bottom - top, h / 4) << top << " .. " << bottom;
    // A frame edge is dark in every row (column) it spans, within a pixel of its line.
    int gaps = 0;
    for (int y = top; y <= bottom; ++y) {
        gaps += dark.in_row(y, left - 1, left + 1) == 0 ? 1 : 0;
        gaps += dark.in_row(y, right - 1, right + 1) == 0 ? 1 : 0;
    }
    for (int x = left; x <= right; ++x) {
        gaps += dark.in_column(x, top - 1, top + 1) == 0 ? 1 : 0;
        gaps += dark.in_column(x, bottom - 1, bottom + 1) == 0 ? 1 : 0;
    }
    EXPECT_EQ(gaps, 0) << "frame " << left << ", " << top << " .. " << right << ", " << bottom;
    // The curve inside the frame, away from the ticks (4 screen pixels) along its edges.
    const int inset = static_cast<int>(std::ceil(6 * scale));
    int first = -1, last = -1, breaks = 0;
    int previous_low = 0, previous_high = -1;
    for (int x = left + inset; x <= right - inset; ++x) {
        int low = -1, high = -1;
        for (int y = top + inset; y <= bottom - inset; ++y) {
            if (!dark.at(x, y)) continue;
            if (low < 0) low = y;
            high = y;
        }
        if (low < 0) {
            if (first >= 0 && last < 0) last = x - 1;
            continue;
        }
        if (first < 0) first = x;
        if (last >= 0) ++breaks;  // dark again after an empty column
        if (previous_high >= 0 && (low > previous_high + 1 || high < previous_low - 1)) ++breaks;
        previous_low = low;
        previous_high = high;
    }
    EXPECT_GE(first, 0) << "no curve";
    EXPECT_EQ(breaks, 0);
    // The sine spans the axis range.
    EXPECT_GT((last < 0 ? right - inset : last) - first, (right - left) * 3 / 4);
}

const char kSineSource[] =
    "figure \"Sine\"\n"
    "draw drawSine()\n"
    "functions {@\n"
    "function drawSine\n"
    "  t = 0:0.05:6.3;\n"
    "  plot(t, sin(t));\n"
    "@}\n";

// A real figure printed on a PDF surface at 600 dots per inch, and on a picture of the page at
// a fifth of that as the preview draws it: the frame and the curve come out whole, with the
// widths the screen gives them.
TEST_F(FigurePrintTest, PrintedLinesAreContinuousAtThePrintersResolution) {
    PlotHost plot(kSineSource);
    ASSERT_GE(plot.instance, 0);
    // The paper is white whatever the background colour: only the lines and the text are ink.
    constexpr double kPageWidth = 595, kPageHeight = 842, kMargin = 18;
    constexpr int kDpi = 600;
    const int width = static_cast<int>((kPageWidth - 2 * kMargin) * kDpi / 72);
    const int height = static_cast<int>((kPageHeight - 2 * kMargin) * kDpi / 72);

    const std::string pdf = gui_testing::artefact_folder() + "/figure_print_sine.pdf";
    {
        cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), kPageWidth, kPageHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, kMargin, kMargin);
        cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
        print_figure(&plot.host, plot.instance, cr, width, height, kDpi, wxSize(4, 3));
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }
    const auto page = page_picture(pdf, "figure_print_sine_page", 150);
    ASSERT_NE(page, nullptr);
    {
        SCOPED_TRACE("PDF page at 150 dots per inch");
        expect_continuous_frame_and_curve(*page, 150.0 / 96);
    }

    // The preview's picture of the page: the printer's device units scaled down to it.
    constexpr int kPreviewScale = 5;
    RasterSettings white;
    white.background_colour = 0xFFFFFF;
    RasterImage preview(width / kPreviewScale, height / kPreviewScale, white);
    cairo_t* cr = preview.device().context();
    cairo_save(cr);
    cairo_scale(cr, 1.0 / kPreviewScale, 1.0 / kPreviewScale);
    print_figure(&plot.host, plot.instance, cr, width, height, kDpi, wxSize(4, 3));
    cairo_restore(cr);
    preview.write_png((gui_testing::artefact_folder() + "/figure_print_sine_preview.png").c_str());
    {
        SCOPED_TRACE("preview picture");
        expect_continuous_frame_and_curve(preview, double(kDpi) / 96 / kPreviewScale);
    }
}

// Printing a scene larger than the plot memory: the plot memory grows from the block's free
// room and the whole surface is printed; at a block too small for it nothing reaches the page
// and the draw's 10001 is the answer.
TEST_F(FigurePrintTest, SceneBeyondThePlotMemoryIsPrintedWholeOrNotAtAll) {
    struct Case {
        const char* what;
        int32_t limit;
        int status;
    };
    const Case cases[] = {
        {"grown from the block's free room", 32 << 20, 0},
        {"beyond the block", 8 << 20, 10001},
    };
    constexpr int kDpi = 300, kWidth = 2000, kHeight = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotHost plot(testing::saddle_surface_source(200), c.limit);
        ASSERT_GE(plot.instance, 0);
        RasterSettings white;
        white.background_colour = 0xFFFFFF;
        RasterImage page(kWidth / 4, kHeight / 4, white);
        cairo_t* cr = page.device().context();
        cairo_save(cr);
        cairo_scale(cr, 0.25, 0.25);
        EXPECT_EQ(print_figure(&plot.host, plot.instance, cr, kWidth, kHeight, kDpi, wxSize()),
                  c.status);
        cairo_restore(cr);
        // Pixels of the background colour, and pixels of neither it nor the paper.
        int background = 0, drawn = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const uint32_t p = page.pixel(x, y) & 0xFFFFFF;
                if (p == kViewBackgroundRgb) ++background;
                else if (p != 0xFFFFFF) ++drawn;
            }
        }
        if (c.status == 0) {
            // The surface covers a good part of the figure, not just the axes box, on white: a
            // tenth of the 425 x 300 pixels that the margins leave of the page's 500 x 375.
            EXPECT_GT(drawn, 425 * 300 / 10);
            EXPECT_EQ(background, 0);
        } else {
            EXPECT_EQ(background + drawn, 0);
        }
    }
}

TEST_F(FigurePrintTest, PrintOpensThePrintDialogAndCancellingPrintsNothing) {
    const std::string title =
        answer_gtk_dialog([&] { run_command(kCmdPrint); }, "figure_print_dialog");
    EXPECT_EQ(title, "Print");
    EXPECT_TRUE(host_.printed().empty());
    EXPECT_TRUE(host_.only({"invalidate"}).empty());
    EXPECT_EQ(view_->cached_width(), 320);
}

// The toolkit's own printer, confirmed in its print dialog: its file printer writes the page
// (the settings name the file printer and its output file, so the dialog starts with them).
TEST_F(FigurePrintTest, PrintsThroughThePrintDialogToAFile) {
    const std::string pdf = gui_testing::artefact_folder() + "/figure_print_dialog.pdf";
    std::filesystem::remove(pdf);
    FigurePrinting printing;
    wxPrintData& data = printing.print.GetPrintData();
    data.SetPrinterName("Print to File");
    data.ConvertToNative();
    GtkPrintSettings* settings =
        static_cast<wxGtkPrintNativeData*>(data.GetNativeData())->GetPrintConfig();
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    const std::string uri = "file://" + pdf;
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    bool printed = false;
    const std::string title =
        answer_gtk_dialog([&] { printed = print_view(frame_, &host_, view_, printing, true); },
                          "figure_print_dialog_confirmed", GTK_RESPONSE_OK);
    EXPECT_EQ(title, "Print");
    EXPECT_TRUE(printed);
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(pdf); }, 10s));
    pump_events(300ms);

    // The figure in screen pixels, 96 to the inch, the font's resolution: the page's width less
    // two margins of 48, in the view's shape.
    int width = 0, height = 0;
    printed_size(&width, &height);
    // One draw with the print driver among the view's own paints.
    const std::vector<PrintHost::Draw> print_draws = host_.printed();
    ASSERT_EQ(print_draws.size(), 1u);
    const double dpi = print_draws[0].font_size * 72 / 10.0;
    EXPECT_DOUBLE_EQ(dpi, 96.0);
    EXPECT_NEAR(width, 595.276 / 72 * dpi - 96, 1.0);
    EXPECT_NEAR(height, (595.276 / 72 * dpi - 96) * 240 / 320, 1.0);
    EXPECT_EQ(page_count(pdf), 1);
    const auto page = page_picture(pdf, "figure_print_dialog_page");
    ASSERT_NE(page, nullptr);
    ASSERT_GE(page->width(), 595);
    ASSERT_GE(page->height(), 842);
    // The printable area is the whole page: the figure's outline starts half an inch in, on
    // white paper.
    const PrintedPage shown = read_page(*page);
    EXPECT_EQ(shown.background, 0);
    EXPECT_NEAR(shown.left, 36, 2);
    EXPECT_NEAR(shown.top, 36, 2);
    EXPECT_NEAR(shown.right, 36 + width * 72 / dpi, 2);
    EXPECT_NEAR(shown.bottom, 36 + height * 72 / dpi, 2);
    // The view laid the instance out at its client size again.
    EXPECT_TRUE(pump_until([&] { return view_->cached_width() == 320; }, 5s));
}

TEST_F(FigurePrintTest, PageSetupRunsTheToolkitsDialog) {
    const std::string title =
        answer_gtk_dialog([&] { run_command(kCmdPageSetup); }, "figure_page_setup_dialog");
    EXPECT_EQ(title, "Page Setup");
}

// A page set up in landscape and confirmed is the page the printer gets; cancelled, the print
// settings stay as they were.
TEST_F(FigurePrintTest, ConfirmedPageSetupReachesThePrintSettings) {
    FigurePrinting printing;
    ASSERT_EQ(printing.print.GetPrintData().GetOrientation(), wxPORTRAIT);
    auto landscape = [](GtkWidget* dialog) {
        GtkPageSetup* page = gtk_page_setup_new();
        gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_LANDSCAPE);
        gtk_page_setup_unix_dialog_set_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(dialog), page);
        g_object_unref(page);
    };
    bool confirmed = true;
    answer_gtk_dialog([&] { confirmed = set_up_page(frame_, printing); }, "figure_page_cancelled",
                      GTK_RESPONSE_CANCEL, landscape);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(printing.print.GetPrintData().GetOrientation(), wxPORTRAIT);
    answer_gtk_dialog([&] { confirmed = set_up_page(frame_, printing); }, "figure_page_landscape",
                      GTK_RESPONSE_OK, landscape);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(printing.print.GetPrintData().GetOrientation(), wxLANDSCAPE);
}

TEST_F(FigurePrintTest, PreviewOpensItsFrameAndCloses) {
    run_command(kCmdPrintPreview);
    wxPreviewFrame* preview = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* p = dynamic_cast<wxPreviewFrame*>(w)) preview = p;
    ASSERT_NE(preview, nullptr);
    // Tall enough for the whole page at the preview's zoom.
    preview->SetSize(wxSize(640, 760));
    ASSERT_TRUE(pump_until([&] { return !host_.printed().empty(); }, 5s));
    pump_events(300ms);
    const auto shot = gui_testing::capture_window(preview, "figure_print_preview");
    ASSERT_NE(shot, nullptr);
    // The page shows the figure on white paper, without its background colour.
    EXPECT_EQ(read_page(*shot).background, 0);
    EXPECT_EQ(view_->cached_width(), 1);

    preview->Close();
    ASSERT_TRUE(pump_until(
        [&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (dynamic_cast<wxPreviewFrame*>(w) != nullptr) return false;
            return true;
        },
        5s));
    // The view, shown again, lays the instance out at its client size.
    EXPECT_TRUE(pump_until([&] { return view_->cached_width() == 320; }, 5s));
    EXPECT_EQ(host_.only({"resize"}).back(), "resize 0 320 0 240");
}

}  // namespace
}  // namespace mervato
