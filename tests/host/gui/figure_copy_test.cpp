// Copying the figure: the picture device keeps what the driver draws inside the clip, as shapes
// and glyphs, in an SVG document the project's XML parser reads and in a PNG image; Copy lays the
// figure out at 95 per cent with the clipboard metrics, draws it at the selected rectangle, puts
// SVG and PNG on the real clipboard together and restores the layout, also when the clipboard
// refuses.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>

#include "figure/figure.h"
#include "host/wx/figure_copy.h"
#include "host/wx/figure_view.h"
#include "host/wx/main_frame.h"
#include "host/wx/screen_driver.h"
#include "tests/host/gui/support/dialog_driver.h"
#include "tests/host/gui/support/gui_harness.h"
#include "tests/host/gui/support/plot_host.h"
#include "tests/host/gui/support/recording_view_host.h"
#include "tests/host/gui/support/view_window.h"
#include "text/text.h"

namespace mervato {
namespace {

using namespace std::chrono_literals;
using gui_testing::pump_events;
using gui_testing::pump_until;

using gui_testing::kViewBackgroundRgb;

// ---------------------------------------------------------------------------------------------
// What the project's XML parser reads in an SVG document.

struct SvgReading {
    int status = -1;            // the parser's result
    bool nested = true;         // every end tag closed the element opened last
    std::string width, height;  // of the root
    std::string title, desc;    // texts of the root's title and description
    int glyph_uses = 0;         // <use> elements drawing a glyph
    std::vector<std::string> open;
};

std::string narrow(const XmlChar* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        out.push_back(static_cast<char>(text[i]));
    return out;
}

std::string narrow(const XmlChar* text) {
    int n = 0;
    while (text[n] != 0)
        ++n;
    return narrow(text, n);
}

bool on_start(const XmlChar* name, int length, const XmlChar* attributes, void* user) {
    auto* r = static_cast<SvgReading*>(user);
    const std::string element = narrow(name, length);
    r->open.push_back(element);
    for (const XmlChar* a = attributes; *a != 0;) {
        const XmlChar* value = next_xml_attribute_string(a);
        const std::string key = narrow(a), text = narrow(value);
        if (element == "svg" && key == "width") r->width = text;
        if (element == "svg" && key == "height") r->height = text;
        if (element == "use" && key == "xlink:href" && text.rfind("#glyph", 0) == 0)
            ++r->glyph_uses;
        a = next_xml_attribute_string(value);
    }
    return true;
}

bool on_end(const XmlChar* name, int length, void* user) {
    auto* r = static_cast<SvgReading*>(user);
    if (r->open.empty() || r->open.back() != narrow(name, length)) {
        r->nested = false;
        return false;
    }
    r->open.pop_back();
    return true;
}

bool on_characters(const XmlChar* text, int length, void* user) {
    auto* r = static_cast<SvgReading*>(user);
    if (!r->open.empty() && r->open.back() == "title") r->title += narrow(text, length);
    if (!r->open.empty() && r->open.back() == "desc") r->desc += narrow(text, length);
    return true;
}

SvgReading read_svg(const std::string& document) {
    SvgReading reading;
    XmlParser parser;
    init_xml_parser(&parser);
    std::vector<XmlChar> buffer(1 << 20);
    XmlTextSource source{document.data(), static_cast<int32_t>(document.size()), 0};
    set_xml_buffer(&parser, buffer.data(), static_cast<int>(buffer.size()));
    set_xml_read_callback(&parser, read_utf8_text);
    set_xml_read_data(&parser, &source);
    set_xml_user_data(&parser, &reading);
    set_xml_start_element_callback(&parser, on_start);
    set_xml_end_element_callback(&parser, on_end);
    set_xml_characters_callback(&parser, on_characters);
    reading.status = parse_xml(&parser, nullptr);
    reading.nested = reading.nested && reading.open.empty();
    return reading;
}

// A well-formed document with the root's size, title and description, and text kept as glyphs.
void expect_svg(const std::string& svg, const char* width, const char* height, const char* title,
                const char* desc, int least_glyphs) {
    const SvgReading reading = read_svg(svg);
    EXPECT_EQ(reading.status, 0);
    EXPECT_TRUE(reading.nested);
    EXPECT_EQ(reading.width, width);
    EXPECT_EQ(reading.height, height);
    EXPECT_EQ(reading.title, title);
    EXPECT_EQ(reading.desc, desc);
    EXPECT_GE(reading.glyph_uses, least_glyphs);
}

// ---------------------------------------------------------------------------------------------
// Pictures of SVG documents (GTK's SVG loader) and PNG files (Cairo).

struct Rgba {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB row by row, premultiplied when read from PNG
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t alpha(int x, int y) const { return at(x, y) >> 24; }
    uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFF; }
};

Rgba render_svg(const std::string& document) {
    Rgba out;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(kSvgMimeType, nullptr);
    if (loader == nullptr) return out;
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(document.data()),
                            document.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
        out.width = gdk_pixbuf_get_width(pixbuf);
        out.height = gdk_pixbuf_get_height(pixbuf);
        const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const guchar* p = data + y * stride + 4 * x;
                out.pixels.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 |
                                     uint32_t{p[1]} << 8 | p[2]);
            }
        }
    }
    g_object_unref(loader);
    return out;
}

struct PngReader {
    const std::string* file;
    size_t at;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->file->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->file->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

Rgba read_png_file(const std::string& file) {
    Rgba out;
    PngReader reader{&file, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png, &reader);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(s);
        out.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, data + y * stride + 4 * x, 4);
                out.pixels.push_back(v);
            }
        }
    }
    cairo_surface_destroy(s);
    return out;
}

// Keeps a picture, laid over white, as <name>.png with the screenshots.
void keep_picture(const Rgba& picture, const std::string& name) {
    RasterImage image(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t a = picture.alpha(x, y), c = picture.rgb(x, y);
            uint32_t out = 0;
            for (int shift : {0, 8, 16}) {
                const uint32_t v = (c >> shift) & 0xFF;
                out |= ((v * a + 255 * (255 - a)) / 255) << shift;
            }
            image.set_pixel(x, y, out);
        }
    }
    image.write_png((gui_testing::artefact_folder() + "/" + name + ".png").c_str());
}

PlotStyle style_of(char kind, uint8_t flags, uint32_t line, uint32_t fill) {
    PlotStyle s{};
    s.line_kind = kind;
    s.flags = flags;
    s.line_colour = line;
    s.fill_colour = fill;
    return s;
}

// Each channel within a fifth of its range.
bool near_colour(uint32_t rgb, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = int((rgb >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 51) return false;
    }
    return true;
}

// The extent (cx, cy) of a text in the current font of a device.
void extent_of(ScreenDevice* device, const char* text, int* cx, int* cy) {
    double width = 0, height = 0;
    screen_graphics_driver.measure_text(text, static_cast<int>(std::strlen(text)), &width, &height,
                                        nullptr, nullptr, device);
    *cx = static_cast<int>(width);
    *cy = static_cast<int>(std::lround(height / 1.1));
}

// Colours 0xAABBGGRR of the scene and their pixels 0xRRGGBB.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// Polylines, markers and texts, partly outside the clip x 20..180 by y 20..180.
TEST(FigurePicture, KeepsTheDrawingInsideTheClipAsShapesAndGlyphs) {
    FigurePicture picture(200, 200, nullptr);
    ASSERT_TRUE(picture.ok());
    ScreenDevice* dev = picture.device();
    const GraphicsDriver& d = screen_graphics_driver;
    d.push_clip(20, 180, 20, 180, dev);
    const PlotStyle red = style_of('_', 0, kRed, 0);
    const struct {
        std::vector<double> x, y;
    } lines[] = {
        {{-30000, -25000, 100}, {40, 40, 40}},            // the far segment is skipped
        {{30, 1e12}, {60, 60}},                           // the far end is clipped
        {{30, 60, NAN, 70, 100}, {80, 80, NAN, 90, 90}},  // NaN breaks the line
    };
    for (const auto& l : lines)
        d.draw_polyline(l.x.data(), l.y.data(), int(l.x.size()), &red, dev);
    const double tx[] = {120, 170, 145}, ty[] = {100, 100, 150};
    const PlotStyle green_fill = style_of(0, kStyleFilled, 0, kGreen);
    d.draw_polyline(tx, ty, 3, &green_fill, dev);
    const PlotStyle blue_in_red = style_of('_', kStyleFilled, kRed, kBlue);
    d.draw_marker(50, 130, 10, 10, &blue_in_red, dev);
    d.draw_marker(100, 100, 6000, 6000, &blue_in_red, dev);  // too large: nothing
    d.draw_marker(178, 178, 10, 10, &blue_in_red, dev);      // mostly outside the clip
    const uint32_t black = 0xFF000000u;
    d.select_font("Arial", 20, 0, &black, dev);
    int cx = 0, cy = 0;
    extent_of(dev, "Hg0", &cx, &cy);
    d.draw_text(100, 165, "Hg0", 3, 0, nullptr, dev);
    d.draw_text(170, 100, "WWWW", 4, 1, nullptr, dev);  // runs past the clip's right side
    d.pop_clip(dev);

    const std::string svg = picture.svg("T", "D");
    expect_svg(svg, "200px", "200px", "T", "D", 3);

    const Rgba shown = render_svg(svg);
    ASSERT_EQ(shown.width, 200) << "the SVG could not be rendered";
    ASSERT_EQ(shown.height, 200);
    keep_picture(shown, "figure_picture_svg");
    const Rgba png = read_png_file(picture.png());
    ASSERT_EQ(png.width, 200);
    ASSERT_EQ(png.height, 200);
    int outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (x >= 20 && x < 180 && y >= 20 && y < 180) continue;
            outside += shown.alpha(x, y) != 0 || png.alpha(x, y) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0);
    struct Probe {
        int x, y;
        uint32_t rgb;  // 0 where nothing is drawn
    };
    const Probe probes[] = {
        {60, 40, 0xFF0000},  {110, 40, 0},        {170, 60, 0xFF0000}, {179, 60, 0xFF0000},
        {45, 80, 0xFF0000},  {85, 90, 0xFF0000},  {65, 85, 0},         {145, 115, 0x00FF00},
        {50, 130, 0x0000FF}, {40, 130, 0xFF0000}, {100, 100, 0},       {175, 175, 0x0000FF},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << ", " << p.y);
        // The marker's curved outline is antialiased in the picture too; everything else probed
        // covers whole pixels.
        const bool curved = p.x == 40 && p.y == 130;
        if (curved) {
            EXPECT_GT(png.alpha(p.x, p.y), 0xC0u);
            EXPECT_TRUE(near_colour(png.rgb(p.x, p.y), p.rgb)) << std::hex << png.rgb(p.x, p.y);
        } else {
            EXPECT_EQ(png.alpha(p.x, p.y), p.rgb == 0 ? 0u : 0xFFu);
            EXPECT_EQ(png.rgb(p.x, p.y), p.rgb);
        }
        if (p.rgb == 0) {
            EXPECT_EQ(shown.alpha(p.x, p.y), 0u);
        } else {
            // Curved outlines are antialiased by the SVG renderer.
            EXPECT_GT(shown.alpha(p.x, p.y), 0xC0u);
            EXPECT_TRUE(near_colour(shown.rgb(p.x, p.y), p.rgb)) << std::hex << shown.rgb(p.x, p.y);
        }
    }
    // The text's ink lies in the box of its flags (centred both ways), within a pixel or two of
    // antialiased edges, and covers most of it.
    int left = 200, right = -1, top = 200, bottom = -1;
    for (int y = 145; y < 180; ++y) {
        for (int x = 65; x < 140; ++x) {
            if (shown.alpha(x, y) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const int box_left = 100 - cx / 2, box_bottom = 165 + cy / 2;
    EXPECT_GE(left, box_left - 2);
    EXPECT_LE(right, box_left + cx + 2);
    EXPECT_GE(top, box_bottom - cy - 2);
    EXPECT_LE(bottom, box_bottom + 2);
    EXPECT_GT(right - left, cx * 3 / 4);
    // The clipped text shows up to the clip's edge.
    int clipped_ink = 0;
    for (int y = 85; y < 115; ++y)
        for (int x = 170; x < 180; ++x)
            clipped_ink += shown.alpha(x, y) != 0 ? 1 : 0;
    EXPECT_GT(clipped_ink, 10);
}

// A picture has no pixels to invert: its focus rectangle is the same dotted outline in black.
TEST(FigurePicture, FocusRectanglesAreDottedBlackOutlines) {
    FigurePicture picture(100, 100, nullptr);
    const GraphicsDriver& d = screen_graphics_driver;
    d.fill_rect(0, 0, 100, 100, 1, picture.device());
    d.draw_focus_rect(60, 50, 20, 20, picture.device());
    const Rgba shown = render_svg(picture.svg("T", "D"));
    const Rgba image = read_png_file(picture.png());
    ASSERT_EQ(shown.width, 100);
    ASSERT_EQ(image.width, 100);
    for (const Rgba* p : {&shown, &image}) {
        int black = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const uint32_t rgb = p->rgb(x, y);
                if (rgb == 0xFFFFFF) continue;
                EXPECT_EQ(rgb, 0u) << x << ", " << y;
                const bool on_outline = ((x == 20 || x == 59) && y >= 20 && y < 50) ||
                                        ((y == 20 || y == 49) && x >= 20 && x < 60);
                EXPECT_TRUE(on_outline) << x << ", " << y;
                ++black;
            }
        }
        // Every other pixel of the outline.
        EXPECT_EQ(black, (2 * 40 + 2 * 28) / 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Copy over the view.

// The recording host with the selected rectangle it is given, recording subplot_set_rect with
// the driver's metrics then; the rectangle is drawn as the figure: the background, a white
// square at 20..60 and a line of text.
struct CopyHost : gui_testing::RecordingHost {
    double rect[4] = {0, 300, 0, 200};  // left, right, top, bottom
    struct Metrics {
        const GraphicsDriver* driver;
        double values[8];
    };
    std::vector<Metrics> at_set_rect;
    int set_rect_answer = 0;  // what subplot_set_rect answers after drawing
    void subplot_get_rect(int32_t, double* left, double* right, double* top,
                          double* bottom) override {
        *left = rect[0];
        *right = rect[1];
        *top = rect[2];
        *bottom = rect[3];
    }
    int subplot_set_rect(int32_t, double left, double right, double top, double bottom) override {
        calls.push_back("set_rect " + std::to_string(int(left)) + " " + std::to_string(int(right)) +
                        " " + std::to_string(int(top)) + " " + std::to_string(int(bottom)));
        const GraphicsDriver& d = *driver;
        at_set_rect.push_back({driver,
                               {d.margin_left, d.margin_right, d.margin_top, d.margin_bottom,
                                d.width_scale, d.height_scale, d.spacing_x, d.spacing_y}});
        if (device == nullptr) return 0;
        d.push_clip(left, right, top, bottom, device);
        d.fill_rect(left, top, right, bottom, 0, device);
        d.fill_rect(20, 20, 60, 60, 1, device);
        d.draw_text(70, 40, "Figures", 7, 1, nullptr, device);
        d.pop_clip(device);
        return set_rect_answer;
    }
    std::vector<std::string> copy_calls() const {
        return only({"resize", "redraw", "set_rect", "device", "no device"});
    }
};

// A clipboard that keeps what it is offered, or refuses it.
struct SeamClipboard : FigureClipboard {
    bool accept = true;
    int offers = 0;
    CopiedFigure kept;
    bool offer(const CopiedFigure& figure) override {
        ++offers;
        if (accept) kept = figure;
        return accept;
    }
};

// The real clipboard's data of a format; false when it does not offer it.
bool clipboard_data(const char* format, std::string* bytes) {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDataFormat(format))) return false;
    wxCustomDataObject data{wxDataFormat(format)};
    if (!wxTheClipboard->GetData(data)) return false;
    bytes->assign(static_cast<const char*>(data.GetData()), data.GetSize());
    return true;
}

std::string clipboard_text() {
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data))
        return {};
    return data.GetText().utf8_string();
}

void put_clipboard_text(const char* text) {
    wxClipboardLocker lock;
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

class FigureCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window_.open("copy"));
        bind_copy_command(window_.frame, &host_, view_);
    }
    void TearDown() override { window_.close(); }
    // Half the height of "0" in the view's figure font, in whole pixels.
    double expected_spacing() const {
        FigurePicture scratch(10, 10, &view_->figure_font());
        int cx = 0, cy = 0;
        extent_of(scratch.device(), "0", &cx, &cy);
        return cy / 2;
    }
    // The calls and metrics of a copy of the view's figure at w x h.
    void expect_copied_at(int w, int h) {
        EXPECT_EQ(
            host_.copy_calls(),
            (std::vector<std::string>{"device", "resize 0 304 0 228", "redraw",
                                      "set_rect 0 " + std::to_string(w) + " 0 " + std::to_string(h),
                                      "resize 0 320 0 240", "redraw", "no device"}));
        ASSERT_EQ(host_.at_set_rect.size(), 1u);
        EXPECT_EQ(host_.at_set_rect[0].driver, &screen_graphics_driver);
        const double h0 = expected_spacing();
        EXPECT_GE(h0, 4.0);
        const std::vector<double> metrics(host_.at_set_rect[0].values,
                                          host_.at_set_rect[0].values + 8);
        EXPECT_EQ(metrics, (std::vector<double>{5.0, 0.5, 1.5, 1.3, 1.0, 1.0, h0, h0}));
        EXPECT_EQ(host_.device, nullptr);
        EXPECT_EQ(view_->cached_width(), 320);
        EXPECT_EQ(view_->cached_height(), 240);
    }

    gui_testing::ViewWindow<CopyHost> window_;
    CopyHost& host_ = window_.host;
    MVView*& view_ = window_.view;
    wxFrame*& frame_ = window_.frame;
};

TEST_F(FigureCopyTest, CopyPutsSvgAndPngOnTheClipboardAndRestoresTheLayout) {
    put_clipboard_text("before the copy");
    wxCommandEvent copy(wxEVT_MENU, window_id(kCmdCopy));
    frame_->ProcessWindowEvent(copy);
    expect_copied_at(300, 200);

    std::string svg, png;
    ASSERT_TRUE(clipboard_data(kSvgMimeType, &svg));
    ASSERT_TRUE(clipboard_data(kPngMimeType, &png));
    expect_svg(svg, "300px", "200px", "Mervato", "Figures", 7);
    const Rgba shown = render_svg(svg);
    ASSERT_EQ(shown.width, 300);
    keep_picture(shown, "figure_copy_svg");
    const Rgba image = read_png_file(png);
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 200);
    keep_picture(image, "figure_copy_png");
    for (const Rgba* picture : {&shown, &image}) {
        EXPECT_EQ(picture->rgb(5, 5), kViewBackgroundRgb);
        EXPECT_EQ(picture->rgb(299, 199), kViewBackgroundRgb);
        EXPECT_EQ(picture->rgb(40, 40), 0xFFFFFFu);
    }
    EXPECT_TRUE(clipboard_text().empty());
}

TEST_F(FigureCopyTest, TheSelectedRectangleSetsThePictureSize) {
    host_.rect[0] = 10.7;
    host_.rect[1] = 130.2;
    host_.rect[2] = 100.9;
    host_.rect[3] = 20.2;  // bottom above top: the height is negative
    SeamClipboard clipboard;
    EXPECT_FALSE(copy_figure(&host_, 0, &view_->figure_font(), 320, 240, clipboard));
    EXPECT_EQ(clipboard.offers, 0);
    EXPECT_TRUE(host_.copy_calls().empty());

    host_.rect[2] = 20.2;
    host_.rect[3] = 100.9;
    ASSERT_TRUE(copy_figure(&host_, 0, &view_->figure_font(), 320, 240, clipboard));
    expect_copied_at(119, 80);
    EXPECT_EQ(read_svg(clipboard.kept.svg).width, "119px");
    EXPECT_EQ(read_png_file(clipboard.kept.png).height, 80);
}

TEST_F(FigureCopyTest, RectanglesThatMakeNoPictureCopyNothing) {
    const double rects[][4] = {
        {0, 0, 0, 200},     {0, NAN, 0, 200}, {0, 300, 0, INFINITY},
        {0, 40000, 0, 200}, {0, 0.5, 0, 200},
    };
    for (const auto& r : rects) {
        SCOPED_TRACE(::testing::Message() << r[1] << " x " << r[3]);
        std::copy(r, r + 4, host_.rect);
        SeamClipboard clipboard;
        EXPECT_FALSE(copy_figure(&host_, 0, &view_->figure_font(), 320, 240, clipboard));
        EXPECT_EQ(clipboard.offers, 0);
        EXPECT_TRUE(host_.copy_calls().empty());
    }
}

TEST_F(FigureCopyTest, ARefusingClipboardKeepsItsDataAndTheLayoutIsRestored) {
    put_clipboard_text("kept");
    SeamClipboard refusing;
    refusing.accept = false;
    EXPECT_FALSE(copy_figure(&host_, 0, &view_->figure_font(), 320, 240, refusing));
    EXPECT_EQ(refusing.offers, 1);
    expect_copied_at(300, 200);
    std::string svg;
    EXPECT_FALSE(clipboard_data(kSvgMimeType, &svg));
    EXPECT_EQ(clipboard_text(), "kept");
}

// A draw that answers 10001 (a scene beyond the plot memory at the block's limit) puts nothing on
// the clipboard; other answers (a break) copy what was drawn. The layout is restored either way.
TEST_F(FigureCopyTest, ASceneBeyondThePlotMemoryIsNotCopied) {
    struct Case {
        int answer;
        bool offered;
    };
    const Case cases[] = {{10001, false}, {501, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        host_.calls.clear();
        host_.at_set_rect.clear();
        host_.set_rect_answer = c.answer;
        SeamClipboard clipboard;
        int status = -1;
        EXPECT_EQ(copy_figure(&host_, 0, &view_->figure_font(), 320, 240, clipboard, &status),
                  c.offered);
        EXPECT_EQ(status, c.answer);
        EXPECT_EQ(clipboard.offers, c.offered ? 1 : 0);
        expect_copied_at(300, 200);
    }
    host_.set_rect_answer = 0;
}

// Copy from the menu: a scene beyond the plot memory is said once in a message box over the
// window, and the clipboard keeps what it held.
TEST_F(FigureCopyTest, TheCommandSaysASceneBeyondThePlotMemoryAndKeepsTheClipboard) {
    put_clipboard_text("kept");
    host_.set_rect_answer = 10001;
    gui_testing::DialogDriver driver(
        [](unsigned long) { gui_testing::press_key(gui_testing::kKeyReturn); });
    wxCommandEvent copy(wxEVT_MENU, window_id(kCmdCopy));
    frame_->ProcessWindowEvent(copy);  // returns when the message box has ended
    pump_events(300ms);
    host_.set_rect_answer = 0;
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(driver.title(), "copy");
    std::string svg;
    EXPECT_FALSE(clipboard_data(kSvgMimeType, &svg));
    EXPECT_EQ(clipboard_text(), "kept");
}

// The pixels of a copied picture that are neither transparent nor the colour most of its opaque
// pixels have (the subplot's fill): the surface, with the few of the axes and labels.
int drawn_pixels(const Rgba& picture) {
    std::map<uint32_t, int> counts;
    for (uint32_t p : picture.pixels)
        if ((p >> 24) == 0xFF) ++counts[p];
    int opaque = 0, fill = 0;
    for (const auto& [colour, n] : counts) {
        opaque += n;
        fill = std::max(fill, n);
    }
    return opaque - fill;
}

// A surface copied with a real engine. Of 200 x 200 samples at 32 MiB, the plot memory grows from
// the language engine's free room and the whole surface is copied: it covers as much of the
// picture as the same saddle of 60 x 60 samples. At 8 MiB, where it cannot fit, nothing is offered
// and the answer is 10001.
TEST(FigureCopyEngine, ALargeSurfaceIsCopiedWholeOrNotAtAll) {
    struct Case {
        int side;
        int32_t limit;
        int status;
    };
    const Case cases[] = {{60, 128 << 20, 0}, {200, 32 << 20, 0}, {200, 8 << 20, 10001}};
    constexpr int kWidth = 640, kHeight = 480;
    int drawn[3] = {0, 0, 0};
    for (const Case& c : cases) {
        const int k = static_cast<int>(&c - cases);
        SCOPED_TRACE(k);
        gui_testing::PlotHost plot(testing::saddle_surface_source(c.side), c.limit);
        ASSERT_GE(plot.instance, 0);
        plot.host.mv_resize(plot.instance, 0.0, kWidth, 0.0, kHeight);
        plot.host.mv_redraw(plot.instance);
        SeamClipboard clipboard;
        int status = -1;
        EXPECT_EQ(copy_figure(&plot.host, plot.instance, nullptr, kWidth, kHeight, clipboard,
                              &status),
                  c.status == 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(clipboard.offers, c.status == 0 ? 1 : 0);
        if (c.status == 0) {
            const Rgba image = read_png_file(clipboard.kept.png);
            keep_picture(image, "figure_copy_surface_" + std::to_string(c.side));
            drawn[k] = drawn_pixels(image);
        }
    }
    EXPECT_GT(drawn[0], kWidth * kHeight / 5);
    EXPECT_NEAR(drawn[1], drawn[0], drawn[0] / 50);
}

}  // namespace
}  // namespace mervato
