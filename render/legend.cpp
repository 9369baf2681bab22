// The legend box: its layout in a corner of the subplot frame, the hit test on it, and its
// drawing. The box is laid out as spacing_x / 2, the sample (s), spacing_x / 2, the text (the
// widest line), spacing_x / 2; one line of height H per legend entry plus spacing_y.
#include "render/legend.h"

#include <cmath>
#include <cstring>

namespace mervato {

namespace {

// The lines of a legend text in order (each up to the next '\n'); past the end, empty lines.
class TextLines {
public:
    // A null text gets length 0, so next() does not dereference it.
    TextLines(const char* text, int32_t length) : text_(text), length_(text ? length : 0) {}
    // Hands out a pointer into the caller's text with a length and no terminating nul. For "a\nbc"
    // the calls give "a" with 1, "bc" with 2, then "" with 0 from there on.
    void next(const char** start, int32_t* length) {
        int32_t end = position_;
        while (end < length_ && text_[end] != '\n')
            ++end;
        *start = position_ < length_ ? text_ + position_ : "";
        *length = end - position_;
        position_ = end < length_ ? end + 1 : length_;
    }

private:
    const char* text_;
    int32_t length_;
    int32_t position_ = 0;
};

// A style in element form (eight doubles) loaded over the defaults.
PlotStyle entry_style(const double* styles, int32_t i) {
    constexpr int32_t kWords = LegendWords::kStyleWords;
    // The loader reads a style at its place behind an element header, so the eight doubles are
    // copied into a zeroed element that has only its style part filled.
    double element[ElementHeaderWords::kStyle + kWords] = {};
    std::memcpy(element + ElementHeaderWords::kStyle, styles + kWords * static_cast<int64_t>(i),
                kWords * sizeof(double));
    PlotStyle style;
    display_element_load_style(element, 0, false, nullptr, &style);
    return style;
}

}  // namespace

// Both the hit test and the drawing take their box from here. Text is measured through the device,
// so the same font has to be selected for both, or the box tested differs from the one drawn.
bool legend_layout(const Subplot* subplot, int32_t n, const char* text, int32_t text_length,
                   bool framed, const GraphicsDriver* driver, void* device, double* centre_x,
                   double* centre_y, double* half_width, double* half_height, double* sample_x,
                   double* first_y, double* line_step, double* sample_size) {
    if (subplot == nullptr || driver == nullptr || n < 0) return false;
    // Missing text is no failure: the box is still laid out, with n empty lines.
    if (text == nullptr || text_length < 0) text_length = 0;
    const double sx = driver->spacing_x, sy = driver->spacing_y;
    const double left = subplot->inner[0], right = subplot->inner[1];
    const double top = subplot->inner[2], bottom = subplot->inner[3];

    // The widest and the tallest of the n lines, and the sample size s.
    double w = 0, h = 0, s = 0;
    if (driver->measure_text != nullptr) {
        TextLines lines(text, text_length);
        for (int32_t i = 0; i < n; ++i) {
            const char* line;
            int32_t length;
            lines.next(&line, &length);
            double lw = 0, lh = 0;
            driver->measure_text(line, length, &lw, &lh, nullptr, nullptr, device);
            if (lw > w) w = lw;
            if (lh > h) h = lh;
        }
        double mh = 0;
        driver->measure_text("M", 1, nullptr, &mh, nullptr, nullptr, device);
        // The sample size follows the font and not the entries, so it stays the same whatever the
        // texts are.
        s = mh / 2;
    } else {
        // Without measure_text the width is estimated as one spacing_x per byte of the longest
        // line, and the line height is taken from the gap between the inner and outer top edges.
        int32_t longest = 0;
        TextLines lines(text, text_length);
        for (int32_t i = 0; i < n; ++i) {
            const char* line;
            int32_t length;
            lines.next(&line, &length);
            if (length > longest) longest = length;
        }
        w = longest * sx;
        h = std::fabs(top - subplot->outer[2]);
        s = sx;
    }

    // With sx = 8, s = 6 and w = 50 the width is 12 + 6 + 50 = 68; three lines of h = 16 with sy =
    // 16 give the height 64.
    const double box_width = 1.5 * sx + s + w;
    const double box_height = n * h + sy;
    // Written so that a NaN metric fails the fit.
    if (!(box_width <= std::fabs(right - left) - (framed ? 2 * sx : 2))) return false;
    if (!(box_height <= std::fabs(top - bottom) - (framed ? 2 * sy : 2))) return false;

    // The margin to the frame, one spacing when framed and else one unit. The fit test above has
    // already reserved it on both sides.
    const double vx = framed ? sx : 1, vy = framed ? sy : 1;
    const uint32_t options = subplot->plot_options;
    const double cx = (options & 0x40000) != 0 ? left + vx + box_width / 2
                                               : right - vx - box_width / 2;
    const bool at_bottom = (options & 0x80000) != 0;
    double box_top, cy, y0, step;
    if (top < bottom) {  // y grows downward
        // The box height is n * h + sy, so this leaves exactly vy below the box. With bottom =
        // 400, vy = 16 and the height 64 the box runs from 320 to 384, and its lines are centred
        // at 336, 352 and 368.
        box_top = at_bottom ? bottom - sy - vy - n * h : top + vy;
        cy = box_top + box_height / 2;
        y0 = box_top + (h + sy) / 2;
        step = h;
    } else {
        box_top = at_bottom ? bottom + sy + vy + n * h : top - vy;
        cy = box_top - box_height / 2;
        y0 = box_top - (h + sy) / 2;
        // Negative, so that later entries still go down the page when y grows upward.
        step = -h;
    }
    if (centre_x) *centre_x = cx;
    if (centre_y) *centre_y = cy;
    if (half_width) *half_width = box_width / 2;
    if (half_height) *half_height = box_height / 2;
    // The sample's centre: half a spacing and half a sample in from the left edge. A box centred
    // at 458 and 68 wide starts at 424, which puts it at 431.
    if (sample_x) *sample_x = cx - box_width / 2 + (s + sx) / 2;
    if (first_y) *first_y = y0;
    if (line_step) *line_step = step;
    if (sample_size) *sample_size = s;
    return true;
}

bool legend_hit_test(const Subplot* subplot, int32_t n, const char* text, int32_t text_length,
                     bool framed, const GraphicsDriver* driver, void* device, double x, double y) {
    double cx, cy, hw, hh;
    if (!legend_layout(subplot, n, text, text_length, framed, driver, device, &cx, &cy, &hw, &hh,
                       nullptr, nullptr, nullptr, nullptr)) {
        return false;
    }
    // The comparisons are strict, so a point on the edge misses, and so does a NaN coordinate.
    return std::fabs(x - cx) < hw && std::fabs(y - cy) < hh;
}

void draw_legend(const Subplot* subplot, int32_t n, int32_t text_length, const char* text,
                 const double* styles, bool framed, const PlotStyle* box_style,
                 const GraphicsDriver* driver, void* device) {
    double cx, cy, hw, hh, sample_x, y0, step, s;
    if (!legend_layout(subplot, n, text, text_length, framed, driver, device, &cx, &cy, &hw, &hh,
                       &sample_x, &y0, &step, &s)) {
        return;
    }
    const GraphicsDriver& d = *driver;
    if (d.draw_polyline != nullptr && box_style != nullptr) {
        // The first corner is repeated because a polyline's line is not closed by the driver. The
        // box goes first so that a filled one lies under the entries.
        const double bx[5] = {cx - hw, cx + hw, cx + hw, cx - hw, cx - hw};
        const double by[5] = {cy - hh, cy - hh, cy + hh, cy + hh, cy - hh};
        d.draw_polyline(bx, by, 5, box_style, device);
    }
    // A fresh walk from the first line, since the layout used up its own.
    TextLines lines(text, text_length);
    for (int32_t i = 0; i < n; ++i) {
        const double y = y0 + i * step;
        PlotStyle sample = entry_style(styles, i);
        const char line_kind = sample.line_kind, marker = sample.marker;
        // Line kind and marker are held back and put in one at a time, so that the fill, the line
        // and the marker are drawn by separate calls.
        sample.line_kind = 0;
        sample.marker = 0;
        if (d.draw_polyline != nullptr) {
            if ((sample.flags & kStyleFilled) != 0) {
                const double qx[4] = {sample_x - s / 2, sample_x + s / 2, sample_x + s / 2,
                                      sample_x - s / 2};
                const double qy[4] = {y - s / 2, y - s / 2, y + s / 2, y + s / 2};
                d.draw_polyline(qx, qy, 4, &sample, device);
            }
            if (line_kind != 0) {
                sample.line_kind = line_kind;
                const double lx[2] = {sample_x - s / 2, sample_x + s / 2};
                const double ly[2] = {y, y};
                d.draw_polyline(lx, ly, 2, &sample, device);
                sample.line_kind = 0;
            }
            if (marker != 0) {
                sample.marker = marker;
                render_markers(&sample_x, &y, 1, sample, d, device);
            }
        }
        if (d.draw_text != nullptr) {
            const char* line;
            int32_t length;
            lines.next(&line, &length);
            // The text starts half a spacing right of the sample; flag 1 alone puts its left edge
            // there and centres it on y. In the example above that is 431 + 7 = 438, and a text 50
            // wide ends at 488, 4 short of the box's right edge.
            d.draw_text(sample_x + (s + d.spacing_x) / 2, y, line, length, 1, nullptr, device);
        }
    }
}

bool read_legend_element(const ElementView& e, LegendPayload* out) {
    using W = LegendWords;
    int32_t n = 0;
    if (!e.count(W::kCount, W::kStyleWords, 1, &n)) return false;
    const double text_length = e.word(W::kTextLength);
    // Widened before multiplying, so that a large n cannot overflow 32 bits.
    const int64_t style_words = int64_t{W::kStyleWords} * n;
    // The text follows directly after the n styles. Its length is still the double read from the
    // element and is narrowed only once this call has accepted it; on failure *out stays
    // untouched.
    const char* text = e.text(W::kStyles + style_words, text_length);
    if (text == nullptr) return false;
    *out = {n, static_cast<int32_t>(text_length), text, e.data(W::kStyles, style_words)};
    return true;
}

}  // namespace mervato
