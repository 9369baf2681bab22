// Text at a point, mathematical text and font changes. Plain text goes to the driver's
// draw_text in the current font; math text is laid out by the MathML renderer in the run's
// scratch and drawn through the callbacks below, in "Times" at the formula's size. In 3-D
// subplots the text kinds are points of the depth sorter, drawn when it is flushed.
#include <cmath>
#include <cstring>

#include "render/element_procedures.h"
#include "render/math_text.h"
#include "render/surfaces_3d.h"
#include "text/text.h"

namespace mervato {

namespace {

constexpr const char* kMathFont = "Times";
constexpr double kRestoredFontSize = 10.0;
constexpr int kMathLineLevelThin = kMathmlDebugLineLevel;
constexpr int kFlippedPoints = 20;

// A colour stored as a number in a display element (0xAABBGGRR, written signed or unsigned).
uint32_t colour_word(const ElementView& e, int64_t k) {
    const double v = e.word(k);
    if (!(v >= -2147483648.0 && v <= 4294967295.0)) return kColourBlack;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

uint32_t opaque_colour(const uint8_t* rgb) {
    return uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16 | 0xFF000000u;
}

MathTextHost& host_of(void* user) {
    return *static_cast<MathTextHost*>(user);
}

// The size of text at a level of the formula: script levels are drawn at three quarters.
double level_size(const MathTextHost& host, int level) {
    return level > 0 ? 0.75 * host.size : host.size;
}

int font_style(uint8_t italic, uint8_t bold) {
    return (italic != 0 ? 2 : 0) | (bold != 0 ? 1 : 0);
}

void select_math_font(const MathTextHost& host, int level, uint8_t italic, uint8_t bold,
                      const uint32_t* colour) {
    if (host.driver->select_font == nullptr) return;
    host.driver->select_font(kMathFont, level_size(host, level), font_style(italic, bold), colour,
                             host.device);
}

void restore_font(const MathTextHost& host) {
    if (host.driver->select_font != nullptr) {
        host.driver->select_font(nullptr, kRestoredFontSize, 0, nullptr, host.device);
    }
}

bool all_in(const char* text, int length, const char* set) {
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == 0 || std::strchr(set, c) == nullptr) return false;
    }
    return true;
}

bool without_descenders(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        const bool upper_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (upper_or_digit) continue;
        if (c == 0 || std::strchr("abcdehiklmnorstuvwxz.!?+-*:= ", c) == nullptr) return false;
    }
    return true;
}

// Whether the run draws text elements: not while laying out, with draw_text and room for one
// projected point.
bool draws_text(const RenderRunState& run) {
    return !run.layout_only && run.driver != nullptr && run.driver->draw_text != nullptr &&
           run.scratch_capacity >= 3;
}

// The text of a text or math element whose length stands at word length_word (the text
// follows it), with its point projected into the scratch; null when the run does not draw it
// here: not drawing text, a text running past the element, or a 3-D subplot, where the point
// goes to the depth sorter instead.
const char* place_text(const RenderRunState& run, const ElementView& e, int64_t length_word,
                       int32_t kind_3d) {
    if (!draws_text(run)) return nullptr;
    const char* text = e.text(length_word + 1, e.word(length_word));
    if (text == nullptr) return nullptr;
    // Text and math text keep their point in the same words. Text without its own z stands at
    // z = 0, which also gives it its depth in 3-D.
    static_assert(TextWords::kX == MathWords::kX && TextWords::kZ == MathWords::kZ);
    const double x = e.word(TextWords::kX), y = e.word(TextWords::kY);
    const double z = e.kind() == kind_3d ? e.word(TextWords::kZ) : 0.0;
    double* p = run.scratch;
    scale_project_points_3d(run.subplot, &x, &y, &z, 1, p, p + 1, p + 2);
    if (!scale_is_3d(run.subplot)) return text;
    depth_sorter_add_point(run.sorter, e.position(), -1, 0, sorter_coordinate(p[0]),
                           sorter_coordinate(p[1]), sorter_coordinate(p[2]));
    return nullptr;
}

}  // namespace

void math_measure(const void* text, int length, int level, uint8_t italic, uint8_t bold,
                  double* metrics, void* user) {
    const MathTextHost& host = host_of(user);
    const auto* bytes = static_cast<const char*>(text);
    if (host.driver->measure_text == nullptr) {
        metrics[2] = -5.0;
        metrics[3] = 20.0;
        metrics[4] = 10.0 * length;
        return;
    }
    select_math_font(host, level, italic, bold, &host.colour);
    double w = 0, h = 0, d = 0, a = 0;
    host.driver->measure_text(bytes, length, &w, &h, &d, &a, host.device);
    restore_font(host);
    double below = d - a;
    double above = 0.8 * h + below;
    if (all_in(bytes, length, "acegmnopqrsuvwxyz.-:= ")) above = 0.6 * h + below;
    if (without_descenders(bytes, length)) below *= 0.5;
    metrics[2] = below;
    metrics[3] = above;
    metrics[4] = w;
}

void math_draw_text(const void* text, int length, int level, uint8_t italic, uint8_t bold,
                    const uint8_t* rgb, double x, double y, void* user) {
    const MathTextHost& host = host_of(user);
    const GraphicsDriver& d = *host.driver;
    if (d.draw_text == nullptr) return;
    const auto* bytes = static_cast<const char*>(text);
    const double flip = d.y_up != 0 ? 1.0 : -1.0;
    const double py = flip * y;
    const uint32_t colour = rgb != nullptr ? opaque_colour(rgb) : host.colour;
    select_math_font(host, level, italic, bold, &colour);
    if (d.measure_text != nullptr) {
        double descent = 0, axis = 0;
        d.measure_text(bytes, length, nullptr, nullptr, &descent, &axis, host.device);
        d.draw_text(x, py + (descent - axis) * flip, bytes, length, 9, nullptr, host.device);
    } else {
        d.draw_text(x, py, bytes, length, 1, nullptr, host.device);
    }
    restore_font(host);
}

void math_draw_lines(const double* x, const double* y, int n, int level, const uint8_t* rgb,
                     void* user) {
    MathTextHost& host = host_of(user);
    const GraphicsDriver& d = *host.driver;
    if (n <= 0) return;
    PlotStyle style;
    init_plot_style(&style);
    double width = 1000000.0;
    if (level != kMathLineLevelThin) width = (level <= 0 ? 66666.0 : 55555.0) * host.size;
    style.line_width = width >= 0 && width < 2147483647.0 ? static_cast<int32_t>(width) : 0;
    style.line_colour = rgb != nullptr ? opaque_colour(rgb) : host.colour;
    style.reserved |= 0x03;
    const double flip = d.y_up != 0 ? 1.0 : -1.0;
    if (n == 1 && d.draw_marker != nullptr) {
        PlotStyle dot = style;
        dot.fill_colour = style.line_colour;
        dot.flags |= kStyleFilled;
        dot.line_kind = 0;
        const double r = style.line_width * 1e-6 / 2;
        d.draw_marker(x[0], flip * y[0], r, r, &dot, host.device);
        return;
    }
    if (d.draw_polyline == nullptr) return;
    if (d.y_up != 0) {
        d.draw_polyline(x, y, n, &style, host.device);
        return;
    }
    // Pieces of at most 20 points that share their end points, so a longer line is never cut.
    for (int start = 0;;) {
        const int count = n - start < kFlippedPoints ? n - start : kFlippedPoints;
        for (int i = 0; i < count; ++i)
            host.flipped_y[i] = -y[start + i];
        d.draw_polyline(x + start, host.flipped_y, count, &style, host.device);
        if (start + count >= n) break;
        start += count - 1;
    }
}

void* math_alloc(size_t bytes, void* user) {
    MathTextHost& host = host_of(user);
    const int64_t at = (host.used + 7) & ~int64_t{7};
    if (at > host.scratch_bytes || bytes > static_cast<size_t>(host.scratch_bytes - at)) {
        return nullptr;
    }
    host.used = at + static_cast<int64_t>(bytes);
    return host.scratch + at;
}

void math_free(void*, void*) {}

void draw_math_text(double x, double y, int flags, const char* mathml, int length, double size,
                    const uint32_t* colour, bool box_frames, void* scratch, int64_t scratch_bytes,
                    const GraphicsDriver* driver, void* device) {
    if (driver == nullptr || mathml == nullptr || length < 0) return;
    MathTextHost host{};
    // The pieces are aligned to 8 from an 8-byte aligned start.
    const auto address = reinterpret_cast<uintptr_t>(scratch);
    const int64_t skip = static_cast<int64_t>((8 - address % 8) % 8);
    host.scratch = static_cast<uint8_t*>(scratch) + skip;
    host.scratch_bytes = scratch != nullptr && scratch_bytes > skip ? scratch_bytes - skip : 0;
    host.driver = driver;
    host.device = device;
    host.colour = colour != nullptr ? *colour : kColourBlack;
    if (size > 0) {
        host.size = size;
    } else if (driver->measure_text != nullptr) {
        double height = 0;
        driver->measure_text("M", 1, nullptr, &height, nullptr, nullptr, device);
        host.size = height / 1.25;
    } else {
        host.size = 14.0;
    }

    MathmlRenderer renderer;
    init_mathml_renderer(&renderer, true);
    set_mathml_draw_callbacks(&renderer, math_measure, math_draw_text, math_draw_lines, &host);
    set_mathml_allocator(&renderer, math_alloc, math_free, &host);
    double* root = nullptr;
    if (layout_mathml(&renderer, mathml, length, &root) == 0 && root != nullptr) {
        // root: x, y, ymin (extent below, negative), ymax (extent above), width.
        if ((flags & 0x01) != 0) {
            root[0] = x;
        } else if ((flags & 0x02) != 0) {
            root[0] = x - root[4];
        } else {
            root[0] = x - root[4] / 2;
        }
        root[1] = driver->y_up != 0 ? y : -y;
        if ((flags & 0x04) != 0) root[1] -= root[3];
        if ((flags & 0x08) != 0) root[1] -= root[2];
        renderer.outline_boxes = box_frames ? 1 : 0;
        render_mathml(&renderer);
    }
    free_mathml(&renderer);
}

void draw_text_kind_at(const ElementView& e, double x, double y, const GraphicsDriver& driver,
                       void* device, void* scratch, int64_t scratch_bytes) {
    const int32_t kind = e.kind();
    if (kind == kElementText2D || kind == kElementText3D) {
        using W = TextWords;
        const double bytes = e.word(W::kTextLength);
        const char* text = e.text(W::kTextLength + 1, bytes);
        if (text == nullptr || driver.draw_text == nullptr) return;
        driver.draw_text(x, y, text, static_cast<int>(bytes),
                         static_cast<uint32_t>(e.int_word(W::kPlacement)), nullptr, device);
    } else if (kind == kElementMath2D || kind == kElementMath3D) {
        using W = MathWords;
        const double bytes = e.word(W::kTextLength);
        const char* text = e.text(W::kTextLength + 1, bytes);
        if (text == nullptr) return;
        const uint32_t colour = colour_word(e, W::kColour);
        const bool box_frames = (e.int_word(W::kBoxFrames) & 0xFF) != 0;
        draw_math_text(x, y, e.int_word(W::kPlacement), text, static_cast<int>(bytes),
                       e.word(W::kFontSize), &colour, box_frames, scratch, scratch_bytes, &driver,
                       device);
    }
}

void draw_text_element(RenderRunState& run, const ElementView& e) {
    if (place_text(run, e, TextWords::kTextLength, kElementText3D) == nullptr) return;
    draw_text_kind_at(e, run.scratch[0], run.scratch[1], *run.driver, run.device, nullptr, 0);
}

void draw_math_element(RenderRunState& run, const ElementView& e) {
    if (place_text(run, e, MathWords::kTextLength, kElementMath3D) == nullptr) return;
    draw_text_kind_at(e, run.scratch[0], run.scratch[1], *run.driver, run.device, run.scratch,
                      int64_t{8} * run.scratch_capacity);
}

void select_font_element(RenderRunState& run, const ElementView& e) {
    const GraphicsDriver* d = run.driver;
    if (d == nullptr || d->select_font == nullptr || scale_is_3d(run.subplot)) return;
    // The name runs to its NUL, which must lie inside the element.
    const int64_t words = e.words() - FontWords::kName;
    const double* name_words = words > 0 ? e.data(FontWords::kName, words) : nullptr;
    if (name_words == nullptr) return;
    const auto* name = reinterpret_cast<const char*>(name_words);
    if (std::memchr(name, 0, static_cast<size_t>(words) * 8) == nullptr) return;
    const uint32_t colour = colour_word(e, FontWords::kColour);
    d->select_font(name, e.word(FontWords::kSize), e.int_word(FontWords::kFlags), &colour,
                   run.device);
}

void end_font_element(RenderRunState& run, const ElementView&) {
    const GraphicsDriver* d = run.driver;
    if (d == nullptr || d->select_font == nullptr || scale_is_3d(run.subplot)) return;
    d->select_font(nullptr, 0, 0, nullptr, run.device);
}

}  // namespace mervato
