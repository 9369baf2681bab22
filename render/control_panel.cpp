// Control panels: rows of text, sliders, buttons, popup menus and numeric text fields laid out
// in columns, one row after the other, centred in the frame and scrolled when they do not fit.
// Every control writes back where it lies (the words the control hit tests read) in layout-only
// mode as well, so that both modes lay out alike: only the drawing depends on the mode and on
// the driver's callbacks, never the row positions or the written words.
#include "render/control_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/element_procedures.h"
#include "render/figure_drawing.h"

namespace mervato {

namespace {

// Columns and rows beyond any panel; keeps the column arithmetic within int.
constexpr int32_t kMaxColumn = 1 << 20;
// Bevel boxes wider or higher than this many pixels are not drawn as images.
constexpr double kMaxBevelPixels = 1 << 20;
// The face of a bevel box is sent in images of at most this many columns, so one small stack
// buffer serves a box of any permitted width: a box 150 pixels wide goes out as pieces of 64, 64
// and 22.
constexpr int kBevelPiece = 64;

// Grey levels, handed to draw_image as its first colour plane with the other two null. A pressed
// box swaps kLight and kDark on its edges and takes the darker face, which makes it look sunken.
constexpr uint8_t kLight = 250;
constexpr uint8_t kDark = 127;
constexpr uint8_t kFace = 220;
constexpr uint8_t kFacePressed = 200;
constexpr uint8_t kThumbDark = 150;

// The opaque backing of check boxes, radio buttons and text fields, and of bevel boxes when the
// driver has no draw_image. It has to be drawn before the control's own style, or it would cover
// the outline.
PlotStyle white_box_style() {
    PlotStyle s;
    init_plot_style(&s);
    s.line_kind = 0;
    s.flags = kStyleFilled;
    s.line_colour = s.fill_colour = s.marker_edge_colour = s.marker_face_colour = kColourWhite;
    return s;
}

// The bar behind the selected part of a text field. In the 0xAABBGGRR order of the colour words
// its fill is opaque with full green and red, which is yellow.
PlotStyle selection_style() {
    PlotStyle s;
    init_plot_style(&s);
    s.line_kind = 0;
    s.flags = kStyleFilled;
    s.line_colour = kColourWhite;
    s.fill_colour = 0xFF00FFFFu;
    return s;
}

// A colour word: the writer's 0xAABBGGRR as an unsigned number, or a signed int; black when it
// is neither.
uint32_t colour_of(double v) {
    // NaN differs from its own floor and ends here as black; an infinity passes this test but
    // fails both range tests below. The ranges are tested before the casts because converting a
    // double outside the target's range is undefined. Both spellings of a colour agree: 4278190080
    // and -16777216 each give 0xFF000000.
    if (!(v == std::floor(v))) return kColourBlack;
    if (v >= 0 && v <= 4294967295.0) return static_cast<uint32_t>(static_cast<int64_t>(v));
    if (v < 0 && v >= -2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(v));
    return kColourBlack;
}

// Reads a column number, clamped before the cast so that any double gives a usable int: NaN gives
// 0, -7 gives -1, 2.9 gives 2. The value -1 is kept apart from 0 because a slider then runs its
// track to the end of the frame.
int32_t column_word(const ElementView& e, int64_t k) {
    const double v = e.word(k);
    if (std::isnan(v)) return 0;
    if (v < -1) return -1;
    if (v > kMaxColumn) return kMaxColumn;
    return static_cast<int32_t>(v);
}

// A whole number >= 0 in int range, else -1.
int64_t length_word(double v) {
    // NaN fails the first comparison, so it gives -1 like negative, fractional and too large
    // values. A result that is not -1 can be narrowed to int32_t without loss.
    return v >= 0 && v <= 2147483647.0 && v == std::floor(v) ? static_cast<int64_t>(v) : -1;
}

// The gate between layout and drawing. Element procedures advance the row and write their words
// before they ask it; single driver callbacks can still be null afterwards and are tested where
// they are used.
bool drawing(const RenderRunState& run) {
    return !run.layout_only && run.driver != nullptr;
}

bool can_draw_text(const RenderRunState& run) {
    return drawing(run) && run.driver->draw_text != nullptr;
}

// Stores into word k of the element inside the run's list. k is not checked here, so each caller
// first validates the element through a read function or its count. draw_popup relies on the view
// reading these words back after they were written.
void write_word(RenderRunState& run, const ElementView& e, int64_t k, double v) {
    run.list[e.position() + k] = v;
}

// The row step: one line height from the frame's top toward its bottom, or across.
double row_step(const RenderRunState& run) {
    // With y growing upward the frame's top f[2] is the larger value and the step turns negative:
    // top 400, bottom 0 and line height 20 give -20. Panels laid out across advance along x, where
    // the step keeps its sign.
    const double* f = run.subplot->inner;
    if (run.controls_across) return run.line_height;
    return f[2] > f[3] ? -run.line_height : run.line_height;
}

// The current row, laying the panel out at its first control.
double current_row(RenderRunState& run) {
    // The layout happens once per run, at the first control that asks for its row. It centres by
    // control_lines, so count_control_rows must have seen the panel's elements before this is
    // called, or the rows start at the wrong place. The value returned is the centre of the row,
    // not its edge.
    if (!run.controls_started) {
        start_control_layout(run.controls_across, run.subplot, run.line_height, run.control_lines,
                             &run.control_y);
        run.controls_started = true;
    }
    return run.control_y;
}

// The x of a column across the frame (its bottom-to-top y when laid out across).
double column_x(const RenderRunState& run, int32_t column) {
    // Uses the tab stops set in the run at the time of the call, so a tab-stop element affects
    // only the controls handled after it.
    const double* f = run.subplot->inner;
    const double a = run.controls_across ? f[3] : f[0];
    const double b = run.controls_across ? f[2] : f[1];
    return control_column_x(a, b, run.control_columns, run.tab_stops, run.tab_count, column);
}

// Falls back to a fixed width per byte when the driver cannot measure, so layout still works
// without one: four bytes at 10 per byte give 40.
double measured_width(const RenderRunState& run, const char* text, int32_t length,
                      double per_char) {
    const GraphicsDriver* d = run.driver;
    if (d == nullptr || d->measure_text == nullptr) return per_char * length;
    double width = 0;
    d->measure_text(text, length, &width, nullptr, nullptr, nullptr, run.device);
    return width;
}

void put_text(const RenderRunState& run, double x, double y, const char* text, int64_t length,
              uint32_t flags, const uint32_t* colour) {
    // Covers empty texts, layout-only mode and a driver without draw_text in one place, so callers
    // can pass a label unchecked, whatever its length.
    if (length <= 0 || !can_draw_text(run)) return;
    run.driver->draw_text(x, y, text, static_cast<int>(length), flags, colour, run.device);
}

// The line feeds of a text row that start a new row (not the last character), and the most tabs
// of any of its lines.
struct TextShape {
    int64_t breaks = 0;
    int64_t tabs = 0;
};

// Shape of "a<tab>b<newline>c<newline>": one break, as the final line feed opens no row, and one
// tab, as the count restarts on each line and the largest is kept. Counting and drawing both take
// the number of rows from here; if they differed, the controls below would drift from the centred
// layout.
TextShape text_shape(const char* text, int64_t length) {
    TextShape shape;
    int64_t tabs = 0;
    for (int64_t i = 0; i < length; ++i) {
        if (text[i] == '\t') {
            shape.tabs = std::max(shape.tabs, ++tabs);
        } else if (text[i] == '\n') {
            tabs = 0;
            if (i + 1 < length) ++shape.breaks;
        }
    }
    return shape;
}

// ---- Element payloads, each checked against its element ----

// A text whose byte count stands at word k and whose bytes follow it: text rows, buttons and
// slider labels.
struct Text {
    const char* text = nullptr;
    int64_t length = 0;
};

// Success is judged by the text pointer alone; length can be -1 when this returns false and must
// not be used then.
bool read_text(const ElementView& e, int64_t k, Text* t) {
    t->length = length_word(e.word(k));
    t->text = e.text(k + 1, e.word(k));
    return t->text != nullptr;
}

// The thumbs' values and colours are two arrays of equal length, one after the other, with the
// label behind both: for 3 thumbs the label's byte count stands at kThumbs + 6.
struct Slider {
    int32_t thumbs = 0;
    const double* values = nullptr;
    const double* colours = nullptr;
    Text label;
};

bool read_slider(const ElementView& e, Slider* s) {
    using W = SliderWords;
    if (!e.count(W::kThumbCount, 2, 1, &s->thumbs)) return false;
    s->values = e.array(W::kThumbs, s->thumbs, 0);
    s->colours = e.array(W::kThumbs, s->thumbs, 1);
    return read_text(e, W::kThumbs + 2 * int64_t{s->thumbs}, &s->label);
}

// A popup menu's label and its items, consecutive NUL-terminated texts after the label; the
// count must not exceed the texts found.
struct Popup {
    const char* label = nullptr;
    int64_t label_length = 0;
    const char* items = nullptr;  // the first item
    int64_t item_bytes = 0;
    int32_t count = 0;
};

// Accepts the menu only if the label and the item area lie in the element and the area holds at
// least count terminated texts. A count of 0 passes, so users of Popup must cope with an empty
// menu.
bool read_popup(const ElementView& e, Popup* p) {
    using W = PopupMenuWords;
    const int64_t count = length_word(e.word(W::kItemCount));
    p->label_length = length_word(e.word(W::kLabelLength));
    p->item_bytes = length_word(e.word(W::kItemBytes));
    if (count < 0 || p->label_length < 0 || p->item_bytes < 0) return false;
    p->label = e.text(W::kTexts, static_cast<double>(p->label_length + p->item_bytes));
    if (p->label == nullptr) return false;
    p->items = p->label + p->label_length;
    const char* at = p->items;
    const char* end = p->items + p->item_bytes;
    // Each round needs one more NUL before end. With the 8 bytes of "Red" and "Tan", each with its
    // NUL, a count of 3 fails in the third round, where no bytes are left to search.
    for (int64_t k = 0; k < count; ++k) {
        const void* nul = std::memchr(at, 0, static_cast<size_t>(end - at));
        if (nul == nullptr) return false;
        at = static_cast<const char*>(nul) + 1;
    }
    p->count = static_cast<int32_t>(count);
    return true;
}

// The items of a checked popup menu in order, each walked over once.
class PopupItems {
  public:
    // Call next at most count times. Its strlen has no bound of its own and relies on read_popup
    // having found a NUL for each item.
    explicit PopupItems(const Popup& p) : at_(p.items) {}
    // The next item and its length.
    const char* next(int64_t* length) {
        const char* item = at_;
        *length = static_cast<int64_t>(std::strlen(item));
        at_ += *length + 1;
        return item;
    }

  private:
    const char* at_;
};

// Item k of a checked popup menu and its length.
const char* popup_item(const Popup& p, int32_t k, int64_t* length) {
    // Walks from the first item, so the cost grows with k. That suits the one item of a closed
    // menu; the loops over whole menus use PopupItems directly rather than start again for each
    // item.
    PopupItems items(p);
    const char* item = items.next(length);
    for (int32_t i = 0; i < k; ++i)
        item = items.next(length);
    return item;
}

// A text field's label and value, two NUL-terminated texts at the element's end.
struct Field {
    const char* label = nullptr;
    int64_t label_length = 0;
    const char* value = nullptr;
    int64_t value_length = 0;
};

// The texts fill the rest of the element, 8 bytes to a word. With label "Hz" and value "440" the
// value starts at byte 3, after the label's NUL, and has length 3; bytes behind its NUL are
// ignored. Both NULs must be present.
bool read_field(const ElementView& e, Field* f) {
    const int64_t words = e.words() - TextFieldWords::kTexts;
    if (words <= 0) return false;
    const char* area = reinterpret_cast<const char*>(e.data(TextFieldWords::kTexts, words));
    const char* end = area + 8 * words;
    const void* first = std::memchr(area, 0, static_cast<size_t>(end - area));
    if (first == nullptr) return false;
    const char* value = static_cast<const char*>(first) + 1;
    const void* second = std::memchr(value, 0, static_cast<size_t>(end - value));
    if (second == nullptr) return false;
    f->label = area;
    f->label_length = static_cast<const char*>(first) - area;
    f->value = value;
    f->value_length = static_cast<const char*>(second) - value;
    // The drawing code narrows this length to int32_t, so a longer value is refused here.
    return f->value_length <= 2147483647;
}

// ---- Sliders ----

// One thumb at t along the slider, its row between lo and hi across it.
void draw_thumb(const RenderRunState& run, double t, double lo, double hi, uint32_t colour) {
    const GraphicsDriver& d = *run.driver;
    const bool across = run.controls_across;
    // Without images the thumb becomes a strip one pixel wide in the run's style, and its own
    // colour is not shown.
    if (d.draw_image == nullptr) {
        if (across) {
            draw_filled_rect(lo - 1, hi + 1, t, t + 1, &run.style, run.driver, run.device);
        } else {
            draw_filled_rect(t, t + 1, lo - 1, hi + 1, &run.style, run.driver, run.device);
        }
        return;
    }
    static constexpr uint8_t kTop[3] = {kLight, kLight, kLight};
    static constexpr uint8_t kBottom[3] = {kThumbDark, kThumbDark, kThumbDark};
    // The body's profile along the slider is four pixels: light edge, two of the thumb's colour,
    // dark edge. The colour word holds red in its lowest byte, then green, then blue: 0xFF0000FF
    // gives 255, 0, 0. The top byte is dropped.
    const uint8_t red[4] = {kLight, uint8_t(colour), uint8_t(colour), kThumbDark};
    const uint8_t green[4] = {kLight, uint8_t(colour >> 8), uint8_t(colour >> 8), kThumbDark};
    const uint8_t blue[4] = {kLight, uint8_t(colour >> 16), uint8_t(colour >> 16), kThumbDark};
    // The body covers lo - 1 to hi + 1 inclusive: a row from 95 to 105 gives 13 pixels, 94 to 106.
    // The range is tested before the cast, which also rejects NaN.
    const double reach = (hi - lo) + 3;  // 2h + 3
    const int repeat = reach > 0 && reach < kMaxBevelPixels ? static_cast<int>(reach) : 0;
    if (repeat <= 0) return;
    if (across) {
        // The order matters: the closing cap lies on the body's last line at hi + 1, shifted by
        // one pixel, and must be drawn after the body to show.
        d.draw_image(lo - 2, t - 1, 1, 3, 1, 1, kTop, nullptr, nullptr, run.device);
        d.draw_image(lo - 1, t - 1, 1, 4, repeat, 1, red, green, blue, run.device);
        d.draw_image(hi + 1, t, 1, 3, 1, 1, kBottom, nullptr, nullptr, run.device);
    } else {
        d.draw_image(t - 1, lo - 2, 3, 1, 1, 1, kTop, nullptr, nullptr, run.device);
        d.draw_image(t - 1, lo - 1, 4, 1, 1, repeat, red, green, blue, run.device);
        d.draw_image(t, hi + 1, 3, 1, 1, 1, kBottom, nullptr, nullptr, run.device);
    }
}

// The fraction of the track at v, or NaN when v has no place on it.
double thumb_fraction(bool logarithmic, double v, double lo, double hi) {
    // The comparisons are negated so that a NaN value or bound also leaves here, and hi > lo keeps
    // the divisor from being zero. For v = 10 on the range 1 to 100 the linear fraction is 9 / 99,
    // about 0.09, while the logarithmic one is 0.5. The logarithm needs lo > 0.
    if (!(v >= lo && v <= hi) || !(hi > lo)) return std::nan("");
    if (!logarithmic) return (v - lo) / (hi - lo);
    if (!(lo > 0)) return std::nan("");
    return std::log(v / lo) / std::log(hi / lo);
}

// ---- Popup menus ----

// Draws the menu from its written words: closed as its box, open as the list of its items with
// the selected one on the row.
void draw_popup(const RenderRunState& run, const ElementView& e, const Popup& p, double row,
                bool open) {
    if (!drawing(run)) return;
    const double* f = run.subplot->inner;
    PlotStyle style;
    init_plot_style(&style);
    using W = PopupMenuWords;
    style.line_colour = colour_of(e.word(W::kColour));
    const double left = e.word(W::kBoxLeft), right = e.word(W::kBoxRight);
    const double h = e.word(W::kBoxBottom) - e.word(W::kBoxTop);
    const double pad = run.pad;
    // The stored selection counts from 1. Zero, NaN or a number beyond the items means none: a
    // closed menu then shows an empty box, and an open one puts its first item on the row.
    const double chosen = e.word(W::kSelected);
    const int64_t selected =
        chosen >= 1 && chosen <= p.count ? static_cast<int64_t>(chosen) - 1 : -1;
    const int64_t shown = selected >= 0 ? selected : 0;
    double y0 = row - h / 2, y1 = row + h / 2;
    if (open) {
        // The open box grows around the row so that the selected item stays on it. With 5 items 20
        // high, the second selected and the row at 100, one item lies before it and three after:
        // the box spans 70 to 170 when y grows downward, 30 to 130 when it grows upward. The max
        // covers an empty menu, where larger would be -h.
        const double larger = static_cast<double>(p.count - shown - 1) * h;
        const double smaller = static_cast<double>(shown) * h;
        const bool down = f[2] < f[3];
        y0 -= down ? smaller : std::max(larger, 0.0);
        y1 += down ? std::max(larger, 0.0) : smaller;
    }
    draw_bevel_box(left, right, y0, y1, false, &style, run.subplot, run.driver, run.device);
    if (!can_draw_text(run)) return;
    put_text(run, f[0], row, p.label, p.label_length, 1, nullptr);
    int64_t length = 0;
    if (!open) {
        if (selected >= 0) {
            const char* item = popup_item(p, static_cast<int32_t>(selected), &length);
            put_text(run, left + pad, row, item, length, 1, nullptr);
        }
        return;
    }
    // Signed so that later items lie further down the screen in either y direction; item k is
    // centred at row + (k - shown) * step.
    const double step = f[3] < f[2] ? -h : h;
    // The word that marks the menu as open also names the highlighted item, counted from 1. At 0
    // the menu is open with no item highlighted.
    const double highlighted = e.word(W::kOpen);
    PlotStyle bar = style;
    bar.flags |= kStyleFilled;
    static constexpr uint32_t kWhiteText = kColourWhite;
    PopupItems items(p);
    for (int32_t k = 0; k < p.count; ++k) {
        const double offset = static_cast<double>(k - shown);
        const char* item = items.next(&length);
        if (highlighted == k + 1) {
            draw_filled_rect(left, right, row + (offset - 0.5) * step, row + (offset + 0.5) * step,
                             &bar, run.driver, run.device);
            put_text(run, left + pad, row + offset * step, item, length, 1, &kWhiteText);
        } else {
            put_text(run, left + pad, row + offset * step, item, length, 1, nullptr);
        }
    }
}

}  // namespace

// ---- The pieces ----

double control_column_x(double left, double right, int32_t columns, const double* tabs,
                        int32_t tab_count, int32_t column) {
    // The hit tests take their column edges from this function too, so a change here moves what a
    // press catches as well as what is drawn. s points from left to right, letting distances stay
    // positive when the frame runs toward smaller coordinates.
    const double s = right > left ? 1.0 : -1.0;
    // Stops are distances from left, and column 0 is left itself. Past the last stop the last gap
    // repeats: with left 10 and stops 50, 120, 200, column 2 is at 130 and column 4 at 10 + 200 +
    // 80 = 290. A single stop has no gap to repeat, so its distance is used as the width of every
    // column.
    if (tabs != nullptr && tab_count >= 1) {
        if (column <= 0) return left;
        if (tab_count == 1) return left + s * tabs[0] * column;
        if (column <= tab_count) return left + s * tabs[column - 1];
        const double last = tabs[tab_count - 1];
        return left + s * (last + (last - tabs[tab_count - 2]) * (column - tab_count));
    }
    if (columns < 1) columns = 1;
    // Columns share the frame evenly but get no narrower than 80: 4 columns in 600 are 150 wide,
    // while in 200 they stay 80 wide and run past the right edge.
    const double step =
        std::fabs(right - left) > 80.0 * columns ? (right - left) / columns : 80.0 * s;
    return left + column * step;
}

void start_control_layout(bool across, Subplot* subplot, double line_height, int32_t lines,
                          double* y) {
    const double* f = subplot->inner;
    const double L = line_height;
    const int axis = across ? kAxisX : kAxisY;
    const double top = across ? f[0] : f[2];
    const double b = !across && f[2] > f[3] ? -1.0 : 1.0;
    const double span = across ? f[1] - f[0] : f[3] - f[2];
    // Centre of the first row when the block is centred. A frame of 300 from 0 with 5 lines of 20
    // gives (300 - 80) / 2 = 110. With 20 lines it gives -40, nearer to the edge than half a line,
    // so the panel must scroll. The sign b carries the same test over to frames whose top is the
    // larger coordinate.
    const double first = top + (span - L * b * (static_cast<double>(lines) - 1)) / 2;
    const bool outside = b > 0 ? first < top + L / 2 : first > top - L / 2;
    if (!outside) {
        // This state doubles as the mark for "not scrolled", which draw_control_scroll_marks
        // reads.
        subplot->axis_state[axis] = kAxisNoData;
        *y = first;
        return;
    }
    // Only the change from fitting to overflowing resets the offset; later layouts find another
    // state here and keep the position scrolled to.
    if (subplot->axis_state[axis] == kAxisNoData) {
        subplot->axis_state[axis] = kAxisFixed;
        subplot_set_scroll_offset(subplot, across, 0);
    }
    // How far the panel can scroll, which equals its height less the frame's: 20 lines of 20 in a
    // frame of 300, with first at -40, give 20 + 2 * 40 = 100.
    const double extent = L + 2 * std::fabs(top - first);
    subplot_set_scroll_extent(subplot, across, extent);
    double offset = subplot_scroll_offset(subplot, across);
    // A kept offset may exceed the new extent, for instance 80 after the frame grew and left only
    // 60. It is clamped and stored back so that the rows and the scroll marks use the same value.
    if (!(offset >= 0)) offset = 0;  // also a NaN read from an image
    if (offset > extent) offset = extent;
    subplot_set_scroll_offset(subplot, across, offset);
    *y = top + b * (L / 2 - offset);
}

void draw_filled_rect(double x0, double x1, double y0, double y1, const PlotStyle* style,
                      const GraphicsDriver* driver, void* device) {
    // The same closed polyline as an outline: the style decides whether it is filled.
    draw_rect_outline(x0, x1, y0, y1, style, driver, device);
}

void draw_bevel_box(double x0, double x1, double y0, double y1, bool pressed,
                    const PlotStyle* style, const Subplot* subplot, const GraphicsDriver* driver,
                    void* device) {
    if (driver == nullptr) return;
    // Callers may pass the corners in either order; the pixel counts and the images below need the
    // smaller coordinate first.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (driver->draw_image == nullptr) {
        const PlotStyle white = white_box_style();
        draw_filled_rect(x0, x1, y0, y1, &white, driver, device);
        draw_filled_rect(x0, x1, y0, y1, style, driver, device);
        return;
    }
    // Written as negated comparisons so that NaN sizes also stop here, before the casts to int.
    if (!(x1 - x0 < kMaxBevelPixels) || !(y1 - y0 < kMaxBevelPixels)) return;
    const int w = static_cast<int>(x1 - x0) + 1;
    if (w <= 2) return;
    // A raised box is one pixel taller than a pressed one between the same coordinates.
    if (!pressed) y1 += 1;
    const uint8_t light = pressed ? kDark : kLight;
    const uint8_t dark = pressed ? kLight : kDark;
    const uint8_t face = pressed ? kFacePressed : kFace;
    // The first edge belongs at the top of the screen, which is y0 or y1 depending on the frame's
    // y direction. Were it fixed to y0, raised boxes would look pressed on drivers whose y grows
    // upward.
    const bool top_at_y0 = subplot->inner[2] <= subplot->inner[3];
    driver->draw_image(x0, top_at_y0 ? y0 : y1, 1, 1, w, 1, &light, nullptr, nullptr, device);
    // Counts the lines strictly between the two edges: a pressed box from 90 to 110 has 19, from
    // 91 to 109.
    const int rows = static_cast<int>(y1 - y0 - 1);
    if (rows > 0) {
        uint8_t piece[kBevelPiece];
        for (int start = 0; start < w; start += kBevelPiece) {
            const int n = std::min(kBevelPiece, w - start);
            // The buffer is refilled for each piece because the one before may have left an edge
            // pixel in it. Only the first piece starts with the left edge and only the last ends
            // with the right one; each is a single line that the driver repeats over the rows.
            std::memset(piece, face, sizeof piece);
            if (start == 0) piece[0] = light;
            if (start + n == w) piece[n - 1] = dark;
            driver->draw_image(x0 + start, y0 + 1, n, 1, 1, rows, piece, nullptr, nullptr, device);
        }
    }
    driver->draw_image(x0 + 1, top_at_y0 ? y1 : y0, 1, 1, w - 1, 1, &dark, nullptr, nullptr,
                       device);
}

void draw_text_row(double left, double right, double y, double step, int32_t columns,
                   const double* tabs, int32_t tab_count, const char* text, int32_t length,
                   const GraphicsDriver* driver, void* device) {
    if (driver == nullptr || driver->draw_text == nullptr) return;
    int32_t column = 0;
    double line = 0;
    int32_t start = 0;
    // Runs one step past the text so that the last field is flushed like one ended by a tab. An
    // empty field draws nothing but still takes its column: "a<tab><tab>b" puts b in column 2.
    for (int32_t i = 0; i <= length; ++i) {
        const bool end = i == length;
        if (!end && text[i] != '\t' && text[i] != '\n') continue;
        if (i > start) {
            driver->draw_text(control_column_x(left, right, columns, tabs, tab_count, column),
                              y + step * line, text + start, i - start, 1, nullptr, device);
        }
        if (!end && text[i] == '\t') {
            if (column < kMaxColumn) ++column;
        } else {
            column = 0;
            line += 1;
        }
        start = i + 1;
    }
}

// ---- The kinds ----

void count_control_rows(RenderRunState& run, const ElementView& e) {
    // The counting pass, run before the first control is drawn. Its tests for skipping an element
    // and for starting a row must match those of the drawing procedures, or the centring and the
    // scroll extent would count rows that never appear.
    int64_t rows = 0;
    int64_t columns = 1;
    switch (e.kind()) {
        case kElementTextLine: {
            Text t;
            // Only sliders can be laid out across; the other controls then neither count nor draw.
            if (run.controls_across || !read_text(e, TextLineWords::kTextLength, &t)) return;
            const TextShape shape = text_shape(t.text, t.length);
            rows = 1 + shape.breaks;
            columns = 1 + shape.tabs;
            break;
        }
        case kElementSlider:
        case kElementSliderVariant: {
            Slider s;
            if (!read_slider(e, &s)) return;
            const int32_t column = column_word(e, SliderWords::kColumn);
            // A slider in column 1 or beyond joins the row before it and adds no row. It needs its
            // label column and one for the track: at column 2 the track ends at the edge of column
            // 4, hence column + 2.
            rows = column < 1 ? 1 : 0;
            columns = std::max<int64_t>(2, column + 2);
            break;
        }
        case kElementButton:
        case kElementCheckBox:
        case kElementRadioButton: {
            Text b;
            if (run.controls_across || !read_text(e, ButtonWords::kTextLength, &b)) return;
            rows = 1;
            columns = 2;
            break;
        }
        case kElementPopupMenu: {
            Popup p;
            if (run.controls_across || !read_popup(e, &p)) return;
            rows = 1;
            columns = 2;
            break;
        }
        case kElementTextField: {
            Field f;
            if (run.controls_across || !read_field(e, &f)) return;
            const int32_t column = column_word(e, TextFieldWords::kColumn);
            rows = column < 1 ? 1 : 0;
            columns = std::max<int64_t>(2, column + 2);
            break;
        }
        default:
            return;
    }
    // Summed in 64 bits and then capped, so that many elements or huge texts cannot overflow the
    // int totals.
    run.control_lines =
        static_cast<int32_t>(std::min<int64_t>(int64_t{run.control_lines} + rows, kMaxColumn));
    run.control_columns = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(run.control_columns, columns), kMaxColumn));
}

void draw_text_row_element(RenderRunState& run, const ElementView& e) {
    Text t;
    if (run.controls_across || !read_text(e, TextLineWords::kTextLength, &t)) return;
    // Asked for in both modes, because the first control's request also settles the panel's scroll
    // state.
    const double row = current_row(run);
    const double step = row_step(run);
    if (drawing(run)) {
        const double* f = run.subplot->inner;
        draw_text_row(f[0], f[1], row, step, run.control_columns, run.tab_stops, run.tab_count,
                      t.text, static_cast<int32_t>(t.length), run.driver, run.device);
    }
    run.control_y = row + step * static_cast<double>(1 + text_shape(t.text, t.length).breaks);
}

void draw_slider_element(RenderRunState& run, const ElementView& e) {
    Slider s;
    if (!read_slider(e, &s)) return;
    const Subplot* sub = run.subplot;
    const bool across = run.controls_across;
    double lo = e.word(SliderWords::kMinimum), hi = e.word(SliderWords::kMaximum);
    const SubplotActiveControl active = subplot_active_control(sub);
    // While the axis along the track is being dragged and the active control names this slider by
    // id and curve, its thumbs are placed on the active control's range instead of the one in the
    // element. Scrolling uses the other axis, so the two states do not collide.
    if ((sub->axis_state[across ? kAxisY : kAxisX] & kAxisDragging) != 0 &&
        e.word(ElementHeaderWords::kObjectId) == active.id &&
        e.word(ElementHeaderWords::kCurve) == active.curve) {
        lo = active.minimum;
        hi = active.maximum;
    }
    const int32_t column = column_word(e, SliderWords::kColumn);
    const double step = row_step(run);
    // current_row must come first, as it may lay the panel out. A slider in column 1 or beyond
    // then steps back: after a row at 100 the next is 120, so it returns to 100 and leaves 120 as
    // the next row again.
    double row = current_row(run);
    if (column >= 1) row -= step;
    run.control_y = row + step;

    const double* f = sub->inner;
    const double L = std::fabs(run.line_height);
    // Small lines take their height from the line itself so that neighbouring tracks stay apart: a
    // line of 10 gives a half height of 4.
    const double h = L < 12 ? L / 2 - 1 : run.pad;
    const double label_at = column < 1 ? (across ? f[3] : f[0]) : column_x(run, column);
    // Column 0 puts the label at the frame's edge and the track from column 1 to 2; column 2 puts
    // them at 2 and from 3 to 4. A negative column starts the track at column 1 and runs it to the
    // far edge of the frame.
    const double t0 = column_x(run, std::max(1, column + 1));
    const double t1 = column < 0 ? (across ? f[2] : f[1]) : column_x(run, column + 2);
    // A driver that cannot draw the track leaves the slider unplaced, so nothing can press it.
    if (run.driver == nullptr || run.driver->draw_polyline == nullptr) return;
    // Start and end lie along the track, top and bottom across it. For a panel laid out across,
    // the first pair are therefore y values and the second x values.
    write_word(run, e, SliderWords::kTrackStart, t0);
    write_word(run, e, SliderWords::kTrackEnd, t1);
    write_word(run, e, SliderWords::kTrackTop, row - h);
    write_word(run, e, SliderWords::kTrackBottom, row + h);
    if (!drawing(run)) return;

    if (across) {
        put_text(run, row, label_at, s.label.text, s.label.length, 8, nullptr);
        draw_bevel_box(row - h, row + h, t0, t1, true, &run.style, sub, run.driver, run.device);
    } else {
        put_text(run, label_at, row, s.label.text, s.label.length, 1, nullptr);
        draw_bevel_box(t0, t1, row - h, row + h, true, &run.style, sub, run.driver, run.device);
    }
    const bool logarithmic = e.kind() == kElementSliderVariant;
    for (int32_t i = 0; i < s.thumbs; ++i) {
        const double u = thumb_fraction(logarithmic, s.values[i], lo, hi);
        if (std::isnan(u)) continue;
        // The half pixel centres the four-pixel body on the value: at a quarter of a track from
        // 100 to 300, t is 149.5 and the body spans 148.5 to 151.5 around 150. The formula also
        // holds when t1 is below t0.
        draw_thumb(run, t0 + (t1 - t0) * u - 0.5, row - h, row + h, colour_of(s.colours[i]));
    }
}

void draw_button_element(RenderRunState& run, const ElementView& e) {
    Text b;
    if (run.controls_across || !read_text(e, ButtonWords::kTextLength, &b)) return;
    const double row = current_row(run);
    const double P = run.pad;
    // The column count is stored with the row's extent because the button hit test derives its
    // column edges from it.
    write_word(run, e, ButtonWords::kColumns, run.control_columns);
    write_word(run, e, ButtonWords::kRowTop, row - P);
    write_word(run, e, ButtonWords::kRowBottom, row + P);
    run.control_y = row + row_step(run);
    if (!drawing(run)) return;

    const GraphicsDriver& d = *run.driver;
    PlotStyle style = run.style;
    style.line_colour = colour_of(e.word(ButtonWords::kTextColour));
    const double v = e.word(ButtonWords::kState);
    // A state that is NaN or infinite draws as off.
    const bool on = std::isfinite(v) && v != 0;
    const double x = column_x(run, 1);
    switch (e.kind()) {
        case kElementButton: {
            if (d.draw_polyline == nullptr) return;
            // The box leaves one pad on each side of the text: at x = 100 with P = 8 and a width
            // of 40 it spans 99 to 156, with the text centred at 128. A pressed button moves its
            // text by one pixel in both directions.
            const double w = measured_width(run, b.text, static_cast<int32_t>(b.length), 10);
            draw_bevel_box(x - 1, x + 2 * P + w, row - P, row + P, on, &style, run.subplot,
                           run.driver, run.device);
            const double shift = on ? 1 : 0;
            put_text(run, x + P + w / 2 + shift, row + shift, b.text, b.length, 0,
                     &style.line_colour);
            break;
        }
        case kElementCheckBox: {
            if (d.draw_polyline == nullptr) return;
            const PlotStyle white = white_box_style();
            draw_filled_rect(x, x + 2 * P, row - P, row + P, &white, run.driver, run.device);
            draw_filled_rect(x, x + 2 * P, row - P, row + P, &style, run.driver, run.device);
            if (on) {
                const double xs[2] = {x, x + 2 * P};
                const double down[2] = {row - P, row + P};
                const double up[2] = {row + P, row - P};
                d.draw_polyline(xs, down, 2, &style, run.device);
                d.draw_polyline(xs, up, 2, &style, run.device);
            }
            put_text(run, x + 3 * P, row, b.text, b.length, 1, nullptr);
            break;
        }
        default: {
            if (d.draw_marker == nullptr) return;
            const PlotStyle white = white_box_style();
            d.draw_marker(x + P, row, P, P, &white, run.device);
            d.draw_marker(x + P, row, P, P, &style, run.device);
            // The dot is two smaller than the ring on each axis, so it needs P > 2 to have a size
            // at all.
            if (on && P > 2) {
                PlotStyle dot = style;
                dot.flags |= kStyleFilled;
                dot.fill_colour = style.line_colour;
                d.draw_marker(x + P, row, P - 2, P - 2, &dot, run.device);
            }
            put_text(run, x + 3 * P, row, b.text, b.length, 1, nullptr);
            break;
        }
    }
}

void draw_popup_menu_element(RenderRunState& run, const ElementView& e) {
    Popup p;
    if (run.controls_across || !read_popup(e, &p)) return;
    const double row = current_row(run);
    run.control_y = row + row_step(run);

    const Subplot* s = run.subplot;
    const GraphicsDriver* d = run.driver;
    // The character height stands when the driver cannot measure or the menu has no items;
    // otherwise a measured item height replaces it.
    double h = std::fabs(s->char_height);
    double widest = 0;
    const bool measuring = d != nullptr && d->measure_text != nullptr;
    PopupItems items(p);
    for (int32_t k = 0; k < p.count; ++k) {
        int64_t length = 0;
        const char* item = items.next(&length);
        if (!measuring) {
            widest = std::max(widest, static_cast<double>(length) * s->char_width);
            continue;
        }
        double width = 0, height = 0;
        d->measure_text(item, static_cast<int>(length), &width, &height, nullptr, nullptr,
                        run.device);
        widest = std::max(widest, width);
        h = height;
    }
    const double x = column_x(run, 1);
    write_word(run, e, PopupMenuWords::kBoxLeft, x);
    write_word(run, e, PopupMenuWords::kBoxRight, x + widest + 2 * run.pad);
    write_word(run, e, PopupMenuWords::kBoxTop, row - h / 2);
    write_word(run, e, PopupMenuWords::kBoxBottom, row + h / 2);
    // A negative or NaN word means closed. The box words are written before this point, so an open
    // menu has them ready when it is drawn later.
    if (!(e.word(PopupMenuWords::kOpen) >= 0)) {
        draw_popup(run, e, p, row, false);
        return;
    }
    // Open: drawn by the epilogue over everything else. Should a second one be open, the first
    // is drawn where it stands.
    ElementView earlier;
    Popup q;
    if (run.popup_element >= 0 && earlier.open(run.list, run.length, run.popup_element) &&
        read_popup(earlier, &q)) {
        draw_popup(run, earlier, q, run.popup_y, true);
    }
    // Only the position and the row are kept; draw_deferred_popup reads the element again from the
    // list.
    run.popup_element = e.position();
    run.popup_y = row;
}

void draw_text_field_element(RenderRunState& run, const ElementView& e) {
    Field field;
    if (run.controls_across || !read_field(e, &field)) return;
    // A column of -1 counts as 0 here, in step with count_control_rows, which starts a new row for
    // anything below 1.
    const int32_t c = std::max(0, column_word(e, TextFieldWords::kColumn));
    const double step = row_step(run);
    double row = current_row(run);
    if (c >= 1) row -= step;
    run.control_y = row + step;

    const double x0 = column_x(run, c);
    const double x1 = column_x(run, c + 1);
    const double x2 = column_x(run, c + 2);
    // The box takes 0.8 of the line: 16 of 20, which leaves 4 between fields in adjacent rows.
    const double top = row - 0.4 * run.line_height;
    const double bottom = row + 0.4 * run.line_height;
    write_word(run, e, TextFieldWords::kBoxLeft, x1);
    write_word(run, e, TextFieldWords::kBoxRight, x2);
    write_word(run, e, TextFieldWords::kBoxTop, top);
    write_word(run, e, TextFieldWords::kBoxBottom, bottom);
    if (!can_draw_text(run)) return;

    const GraphicsDriver& d = *run.driver;
    put_text(run, x0, row, field.label, field.label_length, 1, nullptr);
    const PlotStyle white = white_box_style();
    draw_filled_rect(x1, x2, top, bottom, &white, run.driver, run.device);
    const int32_t n = static_cast<int32_t>(field.value_length);
    const TextFieldState& state = run.text_field;
    // Focus belongs to a position in the list, so edit[0] must equal this element's position.
    // edit[1] and edit[2] bound the selection; the end is held to the value's length, as the value
    // may be shorter than the stored selection.
    const bool focused = state.focus >= 0 && state.edit[0] == e.position();
    const int32_t start = state.edit[1];
    const int32_t end = std::min(state.edit[2], n);
    // Widths from a position to the end of the value, as the value is right-aligned.
    auto tail_width = [&](int32_t from) {
        return measured_width(run, field.value + from, n - from, 0);
    };
    if (focused && start >= 0 && start < end && d.measure_text != nullptr) {
        const PlotStyle selection = selection_style();
        // Measured back from the right edge: with x2 = 200 and four characters of 8 pixels,
        // selecting characters 1 up to 3 covers 176 to 192. The bar goes over the white box and
        // under the text, so this order has to stay.
        draw_filled_rect(x2 - tail_width(start), x2 - tail_width(end), top, bottom, &selection,
                         run.driver, run.device);
    }
    const uint32_t colour = colour_of(e.word(TextFieldWords::kTextColour));
    if (n > 0) d.draw_text(x2, row, field.value, n, 2, &colour, run.device);
    // An empty selection is shown as a caret. A start beyond the end of the value equals neither
    // case and draws no mark.
    if (focused && start == end && start >= 0 && d.draw_polyline != nullptr &&
        d.measure_text != nullptr) {
        const double x = x2 - tail_width(start);
        const double xs[2] = {x, x};
        const double ys[2] = {top, bottom};
        d.draw_polyline(xs, ys, 2, &run.style, run.device);
    }
}

// Turns the tab-separated sample text behind the stops into cumulative positions and writes them
// over the element's own stops. Fields 40 and 60 wide give stops at 40 and 100. An element that
// fails its checks leaves the stops set earlier in force.
void set_tab_stops_element(RenderRunState& run, const ElementView& e) {
    int32_t n = 0;
    using W = TabStopsWords;
    if (!e.count(W::kCount, 1, 1, &n)) return;
    const double length_value = e.word(W::kStops + int64_t{n});
    const char* text = e.text(W::kStops + int64_t{n} + 1, length_value);
    if (text == nullptr) return;
    const int64_t length = length_word(length_value);
    const GraphicsDriver* d = run.driver;
    const bool measuring = d != nullptr && d->measure_text != nullptr;
    int32_t written = 0;
    double position = 0;
    int64_t start = 0;
    // Runs one past the text to include its last field, and stops after n stops because only n
    // words are reserved for them.
    for (int64_t i = 0; i <= length && written < n; ++i) {
        if (i < length && text[i] != '\t') continue;
        const char* field = text + start;
        int64_t bytes = i - start;
        double width = 0;
        if (!measuring) {
            width = 10.0 * static_cast<double>(bytes);
        } else if (bytes > 0 && field[0] == '\b') {
            width =
                measured_width(run, field + 1, static_cast<int32_t>(bytes - 1), 0) + 3 * run.pad;
        } else {
            width = measured_width(run, field, static_cast<int32_t>(bytes), 0);
        }
        position += width;
        write_word(run, e, W::kStops + written, position);
        ++written;
        start = i + 1;
    }
    // Points straight into the run's list, so it holds only while that list stays where it is.
    // With fewer fields than n only the stops written count; with none, control_column_x falls
    // back to even columns.
    run.tab_stops = run.list + e.position() + W::kStops;
    run.tab_count = written;
}

// Must run after the panel's other elements, since the open list covers the rows around its own.
// The element is opened and checked afresh from its position.
void draw_deferred_popup(RenderRunState& run) {
    ElementView e;
    Popup p;
    if (!e.open(run.list, run.length, run.popup_element) || !read_popup(e, &p)) return;
    draw_popup(run, e, p, run.popup_y, true);
}

void draw_control_scroll_marks(RenderRunState& run) {
    const Subplot* s = run.subplot;
    // The axis state is the one start_control_layout left: kAxisNoData means that all rows fit,
    // and no mark is due.
    if (run.control_lines <= 0 || s->scaled != 0 || s->axis_state[kAxisY] == kAxisNoData ||
        !can_draw_text(run)) {
        return;
    }
    const double* f = s->inner;
    const double offset = subplot_scroll_offset(s, false);
    // Each mark tells of rows hidden on its side. With an extent of 100, offset 0 shows only the
    // lower mark, 40 shows both and 100 only the upper one.
    if (offset > 0) {
        run.driver->draw_text(f[1], (f[2] + s->outer[2]) / 2, "...", 3, 2, nullptr, run.device);
    }
    if (offset < subplot_scroll_extent(s, false)) {
        run.driver->draw_text(f[1], f[3], "...", 3, 6, nullptr, run.device);
    }
}

}  // namespace mervato
