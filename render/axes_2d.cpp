// 2-D axes, tick labels and grids: grid lines before a framed run's elements, and after them the
// frame lines, tick marks, numeric labels, axis titles and the "[dB]" unit line; custom ticks.
//
// Tick positions are start + k x step with an integer k, at most one per minimum tick spacing of
// the frame (plus two), so that no range, however narrow against its magnitude, keeps a walk from
// ending. Axis passes that look at the second y axis work on a copy of the subplot with its
// selection bytes set, so the caller's record is never changed.
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/engine.h"
#include "figure/figure.h"
#include "mv/mv.h"
#include "render/axis_marks.h"
#include "render/decorations.h"
#include "render/tick_selection.h"

namespace mervato {

namespace {

// The shifts of the x and y axis option bits.
constexpr int kXShift = 0;
// The y option bits sit four places above the x bits, so one kAxis constant serves both axes
// through has_option. A new per-axis option has to leave both groups of bits apart.
constexpr int kYShift = 4;

// The natural logarithm of 10. The maps of log and decibel axes work in ln v, and ln v = dB x
// kLn10 / 20, so 20 dB is 2.3026, the logarithm of 10.
constexpr double kLn10 = 2.302585092994045684;

// Takes the unshifted bit and moves it to the axis asked for. Passing a bit that is already
// shifted would test something else.
bool has_option(const Subplot* s, uint32_t bit, int shift) {
    return (s->plot_options & (bit << shift)) != 0;
}
// One bit covers all sides and takes no shift. Without it the ticks are still drawn, but the
// numbers and titles that need the margin are left out.
bool margins_on(const Subplot* s) {
    return (s->plot_options & kPlotMargin) != 0;
}

// The four frame edges are in device units and are not ordered by size: top can be the larger of
// top and bottom when device y grows upward. Code that needs a length takes the absolute value,
// and code that needs a direction compares the two edges.
double left(const Subplot* s) {
    return s->inner[0];
}
double right(const Subplot* s) {
    return s->inner[1];
}
double top(const Subplot* s) {
    return s->inner[2];
}
double bottom(const Subplot* s) {
    return s->inner[3];
}

// The most positions a walk over a frame side of this many pixels may yield.
int32_t walk_limit(const Subplot* s, double pixels) {
    // With a spacing of 8, a side of 400 pixels gives 400 / 8 + 2 = 52 positions. A spacing that
    // is not positive falls back to one position per pixel instead of dividing by it.
    const double spacing = axis_min_spacing(s);
    const double n = spacing > 0 ? std::fabs(pixels) / spacing : std::fabs(pixels);
    // The comparison comes before the cast because converting a double that does not fit an
    // int32_t is undefined. A huge count fails n < 1e6, and so does a NaN, so both end at the
    // fixed cap of 1000002.
    return n < 1e6 ? static_cast<int32_t>(n) + 2 : 1000002;
}
int32_t x_walk_limit(const Subplot* s) {
    return walk_limit(s, right(s) - left(s));
}
int32_t y_walk_limit(const Subplot* s) {
    return walk_limit(s, bottom(s) - top(s));
}

// An axis's map from data to pixels: through the natural logarithm on log and decibel axes.
struct AxisMap {
    // On a linear axis factor is pixels per data unit; on a log or decibel axis it is pixels per
    // unit of ln v. It may be negative, as for y on a device whose pixels grow downward, which is
    // why spacings are computed from its absolute value.
    double offset;
    double factor;
    bool log;
    // A log axis needs v > 0 here, since the logarithm of zero or of a negative value is not
    // finite. The value is in data units: callers that walk scaled numbers divide by the scale
    // factor first.
    double pixel(double v) const { return offset + factor * (log ? std::log(v) : v); }
};
AxisMap x_map(const Subplot* s) {
    return {s->map[kMapXOffset], s->map[kMapXFactor], subplot_axis_is_log(s, kAxisX)};
}
// The y map that conversions use (the second one when the transform byte is set).
AxisMap y_map(const Subplot* s) {
    // The axis is chosen by the transform byte alone. A caller that wants a given y axis has to
    // set that byte in the subplot it passes, as draw_y_axes does on its copy.
    const int axis = s->transform_on_second_y ? kAxisY2 : kAxisY;
    const double* m = s->map + subplot_map_of(axis);
    return {m[0], m[1], subplot_axis_is_log(s, axis)};
}

// The length is bounded because a title may fill its array with no terminating zero; a plain
// strlen could then read past it.
int title_length(const char* title) {
    return static_cast<int>(strnlen(title, kSubplotLabelChars));
}
const char* x_title(const Subplot* s) {
    return s->labels[0];
}
// Slot 0 holds the x title, slot 1 the primary y title and slot 2 that of the second y axis.
const char* y_title(const Subplot* s, bool second) {
    return s->labels[second ? 2 : 1];
}

// Draws the axes' lines and texts; or, made with a Sizing, draws nothing and finds the width of
// the widest label that whole_text, whole_number and edge_number would draw, so that the same
// walks that draw the labels lay out the margin they need.
class Painter {
  public:
    // Labels that cannot be wider than `enough` (two character cells a byte) are not measured.
    struct Sizing {
        // The width the caller already has room for. Labels that surely fit it are skipped, so
        // widest is a reliable maximum only above this value; a result of 0 can mean that nothing
        // needed measuring.
        double enough;
        double widest;
    };

    // Keeps the pointers and copies nothing, so the subplot, style and sizing record must outlive
    // the painter. With a sizing record the style may be null, because line and the text methods
    // return before they would use it.
    Painter(const Subplot* s, const PlotStyle* style, const GraphicsDriver* driver, void* device,
            Sizing* sizing = nullptr)
        : s_(s), style_(style), driver_(driver), device_(device), sizing_(sizing) {}

    void line(double x0, double y0, double x1, double y1) const {
        if (sizing_ != nullptr) return;
        const double xs[2] = {x0, x1};
        const double ys[2] = {y0, y1};
        driver_->draw_polyline(xs, ys, 2, style_, device_);
    }

    // A tick at pixel position p along x, at the bottom and/or top edge, pointing into the frame.
    void x_tick(double p, double length, bool at_bottom, bool at_top) const {
        // The sign comes from comparing the edges, so ticks point inward on devices of either y
        // direction. With bottom 400 and top 50 it is -1: a tick of length 5 runs from 400 to 395
        // at the bottom and from 50 to 55 at the top.
        const double inward = bottom(s_) > top(s_) ? -1 : 1;  // from the bottom edge to the top
        if (at_bottom) line(p, bottom(s_), p, bottom(s_) + inward * length);
        if (at_top) line(p, top(s_), p, top(s_) - inward * length);
    }
    void y_tick(double p, double length, bool at_left, bool at_right) const {
        const double inward = right(s_) >= left(s_) ? 1 : -1;
        if (at_left) line(left(s_), p, left(s_) + inward * length, p);
        if (at_right) line(right(s_), p, right(s_) - inward * length, p);
    }

    // For titles and the unit line, whose place the caller has already settled. They add nothing
    // to the sizing result, which covers labels alone.
    void text(const char* text, int length, double x, double y, uint32_t flags) const {
        if (sizing_ == nullptr) driver_->draw_text(x, y, text, length, flags, nullptr, device_);
    }

    // x moved just enough that a text of this width, placed at x by flags, lies within the
    // subplot's left and right edges: a title or label wider than the room beside the frame
    // shows whole rather than losing its first or last characters.
    double within_subplot(double x, double width, uint32_t flags) const {
        return keep_between(x, width, flags, s_->outer[0], s_->outer[1]);
    }
    // Text that may reach an edge of the subplot, measured and kept within it (placed as given
    // when the driver cannot measure).
    void whole_text(const char* text, int length, double x, double y, uint32_t flags) const {
        if (sizing_ != nullptr) {
            // The cheap bound comes first because measuring is a driver call. Six bytes at a cell
            // width of 8 can take at most 2 x 6 x 8 = 96, so with enough at 100 they are not
            // measured. When the driver cannot measure, widest keeps its starting value.
            if (can_measure() && 2 * length * std::fabs(s_->char_width) > sizing_->enough)
                sizing_->widest = std::fmax(sizing_->widest, measured_width(text, length));
            return;
        }
        if (can_measure()) x = within_subplot(x, measured_width(text, length), flags);
        driver_->draw_text(x, y, text, length, flags, nullptr, device_);
    }
    void whole_number(double value, int precision, double x, double y, uint32_t flags) const {
        char text[kAxisLabelBuffer];
        const int length = format_axis_label(value, precision, text);
        whole_text(text, length, x, y, flags);
    }
    // A number kept within the subplot like whole_number, measured only when it lies near enough
    // to an edge to reach it (the last x label at the frame's right end, a long second y label).
    void edge_number(double value, int precision, double x, double y, uint32_t flags) const {
        char text[kAxisLabelBuffer];
        const int length = format_axis_label(value, precision, text);
        // Sizing goes straight to whole_text, because the position test concerns only drawing.
        // When drawing, a label well inside the subplot skips the measurement, which saves a
        // driver call for most positions of a long axis.
        if (sizing_ != nullptr ||
            text_may_reach(x, length, s_->char_width, flags, s_->outer[0], s_->outer[1]))
            whole_text(text, length, x, y, flags);
        else
            driver_->draw_text(x, y, text, length, flags, nullptr, device_);
    }

    // Calls measure_text without testing it, so can_measure must have been true. The same holds
    // for measure.
    double measured_width(const char* text, int length) const {
        double width = 0;
        driver_->measure_text(text, length, &width, nullptr, nullptr, nullptr, device_);
        return width;
    }
    void measure(const char* text, int length, double* width, double* height) const {
        driver_->measure_text(text, length, width, height, nullptr, nullptr, device_);
    }
    // Measuring is optional in a driver. The layout then falls back to estimates from the margins
    // and the character cell, and texts are placed without being kept within the subplot.
    bool can_measure() const { return driver_->measure_text != nullptr; }
    bool can_write() const { return driver_->draw_text != nullptr; }
    bool y_up() const { return driver_->y_up != 0; }

  private:
    const Subplot* s_;
    const PlotStyle* style_;
    const GraphicsDriver* driver_;
    void* device_;
    Sizing* sizing_;
};

// An axis title's room beside the labels and its measured width (0 when it was not measured),
// which keeps the title within the subplot's edges.
struct TitleRoom {
    double reserved;
    double width;
};

// Room the x title takes at the frame's right end, in device units.
TitleRoom x_title_room(const Subplot* s, const Painter& paint) {
    // The room is the title's width plus one character cell: a title 40 wide with cells of 8
    // reserves 48. The bare width is returned as well, since keeping the title within the subplot
    // must not count the extra cell.
    const int length = title_length(x_title(s));
    if (length == 0) return {0, 0};
    if (paint.can_measure()) {
        const double width = paint.measured_width(x_title(s), length);
        return {width + s->char_width, width};
    }
    // Without a measurement the left margin's width stands in for the title's. The width stays 0,
    // so within_subplot later treats the title as having no extent.
    return {(left(s) - s->outer[0]) + s->char_width, 0};
}

// Room a y title (doubled on a decibel axis, for the "[dB]" line) takes at the frame's top.
TitleRoom y_title_room(const Subplot* s, const Painter& paint, bool second, bool decibel) {
    const char* title = y_title(s, second);
    const int length = title_length(title);
    if (length == 0 && !decibel) return {0, 0};
    // A title and the unit line together take two lines; either one alone takes one.
    const double lines = length > 0 && decibel ? 2 : 1;
    if (paint.can_measure()) {
        double width = 0, height = 0;
        paint.measure(title, length, &width, &height);
        return {lines * height + 0.5 * std::fabs(s->char_height), width};
    }
    return {lines * std::fabs(top(s) - s->outer[2]) + 0.5 * s->char_height, 0};
}

// The x axis of a rectangular subplot: ticks at both edges, labels below, the title at the right.
void draw_x_axis(const Subplot* s, const Painter& paint) {
    // This bit governs the whole axis: without it the labels and the title are skipped too, even
    // when the label option is set.
    if (!has_option(s, kAxisTicks, kXShift)) return;
    double x0 = 0, x1 = 0;
    scale_visible_x_range(s, &x0, &x1);
    const AxisMap map = x_map(s);
    // Ticks are chosen and walked in scaled numbers, the ones the labels show, and divided by sf
    // again before mapping. With sf = 1000 and a visible range of 0 to 0.005 the walk covers 0 to
    // 5, and the tick numbered 2 is drawn at 0.002.
    const double sf = s->scale_factor[0];
    const double factor = std::fabs(map.factor);
    const TitleRoom room = x_title_room(s, paint);
    const double w = room.reserved;
    const double label_y = bottom(s) + 0.15 * s->char_height;
    // Labels need their own option, the margin to stand in and a driver that writes text. The
    // title at the end of this function depends on the same flag.
    const bool labels = has_option(s, kAxisLabels, kXShift) && margins_on(s) && paint.can_write();
    const int32_t limit_count = x_walk_limit(s);

    if (!map.log) {
        // Labels stop short of the title while the ticks go on to the frame's end. With x1 = 10,
        // 48 pixels reserved and 48 pixels per unit, the limit is 9: the position 10 keeps its
        // tick but gets no number.
        const double limit = x1 - w / factor;
        double minor_start, minor_step, major_start, major_step, label_start, label_step;
        // The two spacings are lengths in pixels turned into scaled units, here the least tick
        // spacing and six character cells between labels. At 8 pixels, 40 pixels per unit and sf =
        // 1 the ticks are asked to lie at least 0.2 apart. A refused range ends the axis before
        // its title.
        if (!choose_linear_ticks(x0 * sf, x1 * sf, limit * sf, axis_min_spacing(s) / factor * sf,
                                 6 * s->char_width / factor * sf, &minor_start, &minor_step,
                                 &major_start, &major_step, &label_start, &label_step))
            return;
        double t;
        for (LinearWalk walk(minor_start, minor_step, x1 * sf, limit_count); walk.next(&t);)
            paint.x_tick(map.pixel(t / sf), axis_minor_length(s), true, true);
        for (LinearWalk walk(major_start, major_step, x1 * sf, limit_count); walk.next(&t);)
            paint.x_tick(map.pixel(t / sf), axis_major_length(s), true, true);
        if (!labels) return;
        // A numeric x label is centred on a position inside the frame; the last one may lie at
        // the frame's right end, half a character cell from the subplot's edge.
        for (LinearWalk walk(label_start, label_step, limit * sf, limit_count); walk.next(&t);) {
            // The walk computes start + k x step in floating point, so the position meant as zero
            // can come out as a tiny residue. The snapped value is used for both the text and the
            // place, which keeps them in agreement.
            const double v = snap_label_to_zero(t, label_step);
            paint.edge_number(v, 3, map.pixel(v / sf), label_y, 4);
        }
    } else {
        // On a log axis a distance in pixels is a ratio of values, so the reserved room divides x1
        // instead of being subtracted. With w = 50 and 100 pixels per unit of ln x the limit is x1
        // x exp(-0.5), about 607 for x1 = 1000.
        const double limit = x1 * std::exp(-w / factor);
        double start;
        const double *ticks, *majors, *label_pattern;
        // The spacings are passed as ratios for the same reason: 8 pixels at 100 pixels per unit
        // of ln x ask for neighbours at least exp(0.08), about 1.083, times apart.
        choose_log_ticks(x0 * sf, x1 * sf, limit * sf, std::exp(axis_min_spacing(s) / factor),
                         std::exp(6 * s->char_width / factor), &start, &ticks, &majors,
                         &label_pattern);
        const double lo = x0 * sf, hi = x1 * sf;
        const struct {
            const double* pattern;
            double length;
        } passes[] = {{ticks, axis_minor_length(s)}, {majors, axis_major_length(s)}};
        double t;
        for (const auto& pass : passes) {
            // The pattern walk is given an upper end but no lower one, so t >= lo drops positions
            // that come before the visible range. Without the test such a tick would be drawn
            // outside the frame.
            for (LogPatternWalk walk(start, pass.pattern, hi); walk.next(&t);)
                if (t >= lo && t <= hi) paint.x_tick(map.pixel(t / sf), pass.length, true, true);
        }
        if (!labels) return;
        for (LogPatternWalk walk(start, label_pattern, limit * sf); walk.next(&t);)
            if (t >= lo && t <= limit * sf) paint.edge_number(t, 3, map.pixel(t / sf), label_y, 4);
    }
    // Reached only with labels on, since both branches return early without them. The title goes
    // into the room that limit kept free of numbers.
    const int length = title_length(x_title(s));
    if (length > 0)
        paint.text(x_title(s), length, paint.within_subplot(right(s), room.width, 6), label_y, 6);
}

// One y axis of a rectangular subplot (s has its selection bytes set to that axis).
void draw_y_axis(const Subplot* s, const Painter& paint, bool second) {
    double y0 = 0, y1 = 0;
    scale_visible_y_range(s, &y0, &y1);
    const AxisMap map = y_map(s);
    const double ysf = s->scale_factor[1];
    const double factor = std::fabs(map.factor);
    const uint32_t log_bit = second ? kScaleY2Log : kScaleYLog;
    const uint32_t db_bit = second ? kScaleY2Db : kScaleYDb;
    // The log bit wins when both are set, so an axis is treated as decibel only without it.
    // draw_grid_2d decides in the same order, and the two must agree for grid lines to meet the
    // ticks.
    const bool log = (s->scale_options & log_bit) != 0;
    const bool decibel = !log && (s->scale_options & db_bit) != 0;
    const char* title = y_title(s, second);
    const int length = title_length(title);
    const TitleRoom room = y_title_room(s, paint, second, decibel);
    const double w = room.reserved;
    // A lone y axis marks both sides of the frame. With two axes each marks its own side, the
    // primary one left and the second one right, so that ticks of different scales do not share an
    // edge.
    const bool at_left = !s->has_second_y || !second;
    const bool at_right = !s->has_second_y || second;
    const double label_x = second ? right(s) + 0.5 * s->char_width : left(s) - 0.5 * s->char_width;
    const uint32_t label_flags = second ? 1 : 2;
    // Labels ending at the frame's left side are measured and kept clear of the subplot's edge;
    // those starting at its right side are measured when they are long enough to reach it.
    const auto label = [&](double value, int precision, double y) {
        if (second)
            paint.edge_number(value, precision, label_x, y, label_flags);
        else
            paint.whole_number(value, precision, label_x, y, label_flags);
    };
    const bool labels = has_option(s, kAxisLabels, kYShift) && margins_on(s) && paint.can_write();
    const double line = s->char_height;
    const int32_t limit_count = y_walk_limit(s);
    double t;

    if (log) {
        // The absolute value is needed because the y factor is often negative: the limit has to
        // lie below y1 whichever way the device's pixels run.
        const double limit = y1 * std::exp(-std::fabs(w / map.factor));
        double start;
        const double *ticks, *majors, *label_pattern;
        choose_log_ticks(y0 * ysf, y1 * ysf, limit * ysf, std::exp(axis_min_spacing(s) / factor),
                         std::exp(2 * std::fabs(line / map.factor)), &start, &ticks, &majors,
                         &label_pattern);
        const double lo = y0 * ysf, hi = y1 * ysf;
        const struct {
            const double* pattern;
            double length;
        } passes[] = {{ticks, axis_minor_length(s)}, {majors, axis_major_length(s)}};
        for (const auto& pass : passes) {
            for (LogPatternWalk walk(start, pass.pattern, hi); walk.next(&t);)
                if (t >= lo && t <= hi)
                    paint.y_tick(map.pixel(t / ysf), pass.length, at_left, at_right);
        }
        if (!labels) return;
        for (LogPatternWalk walk(start, label_pattern, limit * ysf); walk.next(&t);)
            if (t >= lo && t <= limit * ysf) label(t, 3, map.pixel(t / ysf));
    } else if (decibel) {
        // The logarithms below need a positive upper end. The negated test also turns away a NaN,
        // and the return skips the title as well.
        if (!(y1 > 0)) return;
        // The scale factor becomes an offset in decibels: ysf = 10 adds 20 dB to each end of the
        // range. Positions in this branch are scaled decibel values, and pixel takes the offset
        // out again.
        const double d = 20 * std::log10(ysf);
        // w / factor is a distance in ln y, and 20 / kLn10 turns it into decibels. With w = 20 and
        // 100 pixels per unit of ln y the labels stop 1.74 dB below the top, or 3.47 dB when there
        // is a title.
        const double limit =
            20 * std::log10(y1) - (length > 0 ? 40 : 20) * std::fabs(w / map.factor) / kLn10;
        // Pixels per decibel: a factor of 100 pixels per unit of ln y gives 11.5. It keeps the
        // factor's sign, so the spacings below take its absolute value.
        const double db_factor = map.factor * kLn10 / 20;
        double minor_start, minor_step, major_start, major_step, label_start, label_step;
        if (!choose_linear_ticks(20 * std::log10(y0) + d, 20 * std::log10(y1) + d, limit + d,
                                 axis_min_spacing(s) / std::fabs(db_factor),
                                 2 * std::fabs(line / db_factor), &minor_start, &minor_step,
                                 &major_start, &major_step, &label_start, &label_step))
            return;
        const double ln_sf = std::log(ysf);
        // Goes from scaled decibels to ln y and then to pixels. With ysf = 10, a position of 20 dB
        // gives 2.3026 - 2.3026 = 0, the logarithm of the data value 1, which lands on the map's
        // offset. AxisMap::pixel cannot be used because it expects the data value itself.
        const auto pixel = [&](double db) { return (db * kLn10 / 20 - ln_sf) * map.factor + map.offset; };
        const double end = 20 * std::log10(y1 * ysf);
        for (LinearWalk walk(minor_start, minor_step, end, limit_count); walk.next(&t);)
            paint.y_tick(pixel(t), axis_minor_length(s), at_left, at_right);
        for (LinearWalk walk(major_start, major_step, end, limit_count); walk.next(&t);)
            paint.y_tick(pixel(t), axis_major_length(s), at_left, at_right);
        if (!labels) return;
        for (LinearWalk walk(label_start, label_step, limit + d, limit_count); walk.next(&t);) {
            const double v = std::fabs(t - d) < 0.01 * label_step ? 0.0 : t;
            label(v, 1, pixel(v));
        }
    } else {
        const double limit = y1 - std::fabs(w / map.factor);
        double minor_start, minor_step, major_start, major_step, label_start, label_step;
        // Numbers on a y axis are stacked, so the least label spacing is two text lines, where the
        // x axis uses six character cells.
        if (!choose_linear_ticks(y0 * ysf, y1 * ysf, limit * ysf,
                                 axis_min_spacing(s) / factor * ysf,
                                 2 * std::fabs(line / map.factor) * ysf, &minor_start, &minor_step,
                                 &major_start, &major_step, &label_start, &label_step))
            return;
        for (LinearWalk walk(minor_start, minor_step, y1 * ysf, limit_count); walk.next(&t);)
            paint.y_tick(map.pixel(t / ysf), axis_minor_length(s), at_left, at_right);
        for (LinearWalk walk(major_start, major_step, y1 * ysf, limit_count); walk.next(&t);)
            paint.y_tick(map.pixel(t / ysf), axis_major_length(s), at_left, at_right);
        if (!labels) return;
        for (LinearWalk walk(label_start, label_step, limit * ysf, limit_count); walk.next(&t);) {
            const double v = snap_label_to_zero(t, label_step);
            label(v, 1, map.pixel(v / ysf));
        }
    }
    if (length == 0) return;
    const uint32_t title_flags = second ? 5 : 6;
    paint.text(title, length, paint.within_subplot(label_x, room.width, title_flags), top(s),
               title_flags);
    // "[dB]" is narrower than the margin beside the frame.
    if (decibel) paint.text("[dB]", 4, label_x, top(s) + line, title_flags);
}

// The y axes of a rectangular subplot: the primary one and the second one.
void draw_y_axes(const Subplot* s, const PlotStyle* style, const GraphicsDriver* driver,
                 void* device, Painter::Sizing* sizing) {
    if (!has_option(s, kAxisTicks, kYShift)) return;
    for (int second = 0; second <= (s->has_second_y ? 1 : 0); ++second) {
        // Both selection bytes are set because the conversions read them: y_map looks at the
        // transform byte. The painter is made on the copy too, so its frame and the ranges come
        // from the same record. When sizing, both passes add to one record, so the result covers
        // the two axes together.
        Subplot pass = *s;
        pass.plot_on_second_y = pass.transform_on_second_y = static_cast<uint8_t>(second);
        draw_y_axis(&pass, Painter(&pass, style, driver, device, sizing), second != 0);
    }
}

// The labels of a polar subplot: along x when the x axis crosses the origin and reaches further
// than y, else along y.
void draw_polar_labels(const Subplot* s, const Painter& paint) {
    if (!paint.can_write() || !margins_on(s)) return;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    scale_visible_x_range(s, &x0, &x1);
    scale_visible_y_range(s, &y0, &y1);
    double minor_start, minor_step, major_start, major_step, label_start, label_step, t;
    // A negative product means that the origin lies strictly inside the x range. The x axis is
    // then used when it reaches further than y, or when y does not cross zero and has no origin to
    // count from.
    if (has_option(s, kAxisLabels, kXShift) && x0 * x1 < 0 && (y1 < x1 || y0 * y1 > 0)) {
        const AxisMap map = x_map(s);
        const double sf = s->scale_factor[0];
        const double factor = std::fabs(map.factor);
        // The range starts at 0 instead of x0, so the numbers run from the origin outward on the
        // positive side and read as radii.
        if (!choose_linear_ticks(0, x1 * sf, x1 * sf, axis_min_spacing(s) / factor * sf,
                                 6 * s->char_width / factor * sf, &minor_start, &minor_step,
                                 &major_start, &major_step, &label_start, &label_step))
            return;
        const double y = bottom(s) + 0.15 * s->char_height;
        for (LinearWalk walk(label_start, label_step, x1 * sf, x_walk_limit(s)); walk.next(&t);) {
            const double v = snap_label_to_zero(t, label_step);
            paint.edge_number(v, 3, map.pixel(v / sf), y, 4);
        }
    } else if (has_option(s, kAxisLabels, kYShift) && y0 * y1 < 0) {
        const AxisMap map = y_map(s);
        const double ysf = s->scale_factor[1];
        const double factor = std::fabs(map.factor);
        if (!choose_linear_ticks(0, y1 * ysf, y1 * ysf, axis_min_spacing(s) / factor * ysf,
                                 2 * std::fabs(s->char_height / map.factor) * ysf, &minor_start,
                                 &minor_step, &major_start, &major_step, &label_start,
                                 &label_step))
            return;
        const double x = left(s) - 0.5 * s->char_width;
        for (LinearWalk walk(label_start, label_step, y1 * ysf, y_walk_limit(s)); walk.next(&t);) {
            const double v = snap_label_to_zero(t, label_step);
            paint.whole_number(v, 1, x, map.pixel(v / ysf), 2);
        }
    }
}

}  // namespace

// Draws the line a x + b y = c across the visible range. At least one of a and b must be nonzero,
// because the larger one becomes the divisor. The ends are not clipped here and may lie outside
// the frame.
void draw_data_line(const Subplot* subplot, double a, double b, double c, const PlotStyle* style,
                    const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    // An equation that is linear in the data is in general a curve on a log or decibel axis, so
    // two end points could not draw it.
    if ((subplot->scale_options & (kScaleXLog | kScaleYLog | kScaleXDb | kScaleYDb)) != 0) return;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    scale_visible_y_range(subplot, &y0, &y1);
    double xs[2], ys[2];
    // Dividing by the larger coefficient keeps the division well conditioned and covers vertical
    // lines. With a = 1, b = 0 and c = 3 both x values are 3 and the line spans the y range;
    // solving for y would divide by zero.
    if (std::fabs(b) <= std::fabs(a)) {
        ys[0] = y0;
        ys[1] = y1;
        xs[0] = (c - b * y0) / a;
        xs[1] = (c - b * y1) / a;
    } else {
        xs[0] = x0;
        xs[1] = x1;
        ys[0] = (c - a * x0) / b;
        ys[1] = (c - a * x1) / b;
    }
    double px[2], py[2];
    scale_project_points_3d(subplot, xs, ys, nullptr, 2, px, py, nullptr);
    driver->draw_polyline(px, py, 2, style, device);
}

// Only y is projected, and the line then takes the frame's own left and right edges. The caller
// has to have checked that the driver draws polylines, and a y outside the visible range is not
// filtered out.
void draw_horizontal_data_line(const Subplot* subplot, double y, const PlotStyle* style,
                               const GraphicsDriver* driver, void* device) {
    double py = 0;
    scale_project_points_3d(subplot, nullptr, &y, nullptr, 1, nullptr, &py, nullptr);
    Painter(subplot, style, driver, device).line(left(subplot), py, right(subplot), py);
}

void draw_vertical_data_line(const Subplot* subplot, double x, const PlotStyle* style,
                             const GraphicsDriver* driver, void* device) {
    double px = 0;
    scale_project_points_3d(subplot, &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
    Painter(subplot, style, driver, device).line(px, bottom(subplot), px, top(subplot));
}

void draw_data_circle(const Subplot* subplot, double cx, double cy, double r,
                      const PlotStyle* style, const GraphicsDriver* driver, void* device) {
    double px = 0, py = 0, rx = 0, ry = 0;
    scale_project_points_3d(subplot, &cx, &cy, nullptr, 1, &px, &py, nullptr);
    // The radius goes through the transform rather than the projection used for the centre, since
    // it is a length and not a position. The two results differ when the axes have different
    // scales, which gives an ellipse on the device, and may be negative, hence the absolute
    // values. draw_marker must be present.
    scale_transform_points_3d(subplot, &r, &r, nullptr, 1, &rx, &ry);
    driver->draw_marker(px, py, std::fabs(rx), std::fabs(ry), style, device);
}

void draw_grid_2d(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                  void* device) {
    if (driver->draw_polyline == nullptr) return;
    const bool x_grid = has_option(subplot, kAxisGrid, kXShift);
    const bool y_grid = has_option(subplot, kAxisGrid, kYShift);
    if (!x_grid && !y_grid) return;
    // Grids follow the primary y axis.
    Subplot s = *subplot;
    s.plot_on_second_y = 0;
    const Painter paint(&s, style, driver, device);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    scale_visible_x_range(&s, &x0, &x1);
    scale_visible_y_range(&s, &y0, &y1);
    const AxisMap xm = x_map(&s);
    const AxisMap ym = y_map(&s);
    const double sf = s.scale_factor[0], ysf = s.scale_factor[1];
    const double xf = std::fabs(xm.factor), yf = std::fabs(ym.factor);
    double minor_start, minor_step, major_start, major_step, start, t;
    const double *ticks, *majors, *labels;

    if (s.polar) {
        if (x_grid) {
            for (int k = 0; k < 12; ++k) {
                const double angle = k * std::numbers::pi / 12;
                draw_data_line(&s, std::cos(angle), std::sin(angle), 0, style, driver, device);
            }
        }
        if (y_grid && driver->draw_marker != nullptr) {
            // The distance from the origin to the furthest corner of the visible range, so that
            // the circles reach into the corners: x from -3 to 3 and y from -4 to 4 give 5.
            const double r = std::sqrt(std::fmax(x0 * x0, x1 * x1) + std::fmax(y0 * y0, y1 * y1));
            if (choose_linear_ticks(0, r, 0, axis_min_spacing(&s) / xf * ysf,
                                    6 * s.char_width / xf * ysf, &minor_start, &minor_step,
                                    &major_start, &major_step, nullptr, nullptr)) {
                const int32_t most = walk_limit(&s, std::fmax(std::fabs(right(&s) - left(&s)),
                                                              std::fabs(bottom(&s) - top(&s))));
                // The walk starts at the first step instead of minor_start, which leaves out the
                // circle of radius zero.
                for (LinearWalk walk(minor_step, minor_step, r * sf, most); walk.next(&t);)
                    draw_data_circle(&s, 0, 0, t / ysf, style, driver, device);
            }
        }
        return;
    }

    if (x_grid) {
        if (!xm.log) {
            choose_linear_ticks(x0 * sf, x1 * sf, x1 * sf, axis_min_spacing(&s) / xf * sf,
                                6 * s.char_width / xf, &minor_start, &minor_step, &major_start,
                                &major_step, nullptr, nullptr);
            // Grid lines follow the minor positions, and the major ones are not used. The label
            // outputs are passed as null because a grid has no numbers.
            for (LinearWalk walk(minor_start, minor_step, x1 * sf, x_walk_limit(&s));
                 walk.next(&t);) {
                const double p = xm.pixel(t / sf);
                paint.line(p, bottom(&s), p, top(&s));
            }
        } else {
            choose_log_ticks(x0 * sf, x1 * sf, x1 * sf, std::exp(axis_min_spacing(&s) / xf),
                             std::exp(6 * s.char_width / xf), &start, &ticks, &majors, &labels);
            for (LogPatternWalk walk(start, ticks, x1 * sf); walk.next(&t);) {
                // The pattern can yield positions outside the visible range, and a line there
                // would run outside the frame.
                if (t < x0 * sf || t > x1 * sf) continue;
                const double p = xm.pixel(t / sf);
                paint.line(p, bottom(&s), p, top(&s));
            }
        }
    }
    if (!y_grid) return;
    const bool y_log = (s.scale_options & kScaleYLog) != 0;
    const bool y_db = !y_log && (s.scale_options & kScaleYDb) != 0;
    const double line = s.char_height;
    if (y_log) {
        choose_log_ticks(y0 * ysf, y1 * ysf, y1 * ysf, std::exp(axis_min_spacing(&s) / yf),
                         std::exp(2 * std::fabs(line / ym.factor)), &start, &ticks, &majors,
                         &labels);
        for (LogPatternWalk walk(start, ticks, y1 * ysf); walk.next(&t);) {
            if (t < y0 * ysf || t > y1 * ysf) continue;
            const double p = ym.pixel(t / ysf);
            paint.line(left(&s), p, right(&s), p);
        }
    } else if (y_db) {
        // As in draw_y_axis, the logarithm needs a positive upper end. The x grid has been drawn
        // by then and stays.
        if (!(y1 > 0)) return;
        const double d = 20 * std::log10(ysf);
        const double db_factor = ym.factor * kLn10 / 20;
        choose_linear_ticks(20 * std::log10(y0) + d, 20 * std::log10(y1) + d,
                            20 * std::log10(y1) + d, axis_min_spacing(&s) / std::fabs(db_factor),
                            2 * std::fabs(line / db_factor), &minor_start, &minor_step,
                            &major_start, &major_step, nullptr, nullptr);
        const double ln_sf = std::log(ysf);
        for (LinearWalk walk(minor_start, minor_step, 20 * std::log10(y1) + d, y_walk_limit(&s));
             walk.next(&t);) {
            // The same conversion as the pixel function of draw_y_axis. Change the two together,
            // or the grid lines leave the decibel ticks.
            const double p = (t * kLn10 / 20 - ln_sf) * ym.factor + ym.offset;
            paint.line(left(&s), p, right(&s), p);
        }
    } else {
        choose_linear_ticks(y0 * ysf, y1 * ysf, y1 * ysf, axis_min_spacing(&s) / yf * ysf,
                            2 * std::fabs(line / ym.factor), &minor_start, &minor_step,
                            &major_start, &major_step, nullptr, nullptr);
        for (LinearWalk walk(minor_start, minor_step, y1 * ysf, y_walk_limit(&s)); walk.next(&t);) {
            const double p = ym.pixel(t / ysf);
            paint.line(left(&s), p, right(&s), p);
        }
    }
}

void draw_polar_axes(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                     void* device) {
    if (!subplot->polar) return;
    if (has_option(subplot, kAxisTicks, kXShift) && driver->draw_polyline != nullptr) {
        draw_horizontal_data_line(subplot, 0, style, driver, device);
        draw_vertical_data_line(subplot, 0, style, driver, device);
    }
    // The outer circle is left out when the y grid is on, since the grid draws circles of its own.
    // The two axis lines above do not depend on this.
    if (!has_option(subplot, kAxisTicks, kYShift) || has_option(subplot, kAxisGrid, kYShift) ||
        driver->draw_marker == nullptr)
        return;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    scale_visible_y_range(subplot, &y0, &y1);
    const double ysf = subplot->scale_factor[1];
    double r = std::fmax(std::fabs(x1), std::fabs(y1));
    // The circle's radius is rounded with the label step of the axis that reaches further, so both
    // the factor and the room per label come from that axis: two text lines along y, six character
    // cells along x.
    const bool along_y = x1 <= y1;
    const double factor = std::fabs(subplot->map[along_y ? kMapYFactor : kMapXFactor]);
    const double label_cells =
        along_y ? 2 * std::fabs(subplot->char_height) : 6 * subplot->char_width;
    double minor_start, minor_step, major_start, major_step, label_start, label_step;
    if (choose_linear_ticks(0, r * ysf, r * ysf, axis_min_spacing(subplot) / factor * ysf,
                            label_cells / factor * ysf, &minor_start, &minor_step, &major_start,
                            &major_step, &label_start, &label_step)) {
        // Rounds down to a whole number of label steps in scaled units, then returns to data
        // units. With r = 4.7, a step of 1 and ysf = 1 the circle is drawn at 4. When no ticks can
        // be chosen, r stays as it was.
        r = std::floor(r * ysf / label_step) * label_step / ysf;
    }
    draw_data_circle(subplot, 0, 0, r, style, driver, device);
}

void draw_axes_2d(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                  void* device) {
    if (driver->draw_polyline == nullptr) return;
    const Subplot* s = subplot;
    const Painter paint(s, style, driver, device);
    const bool x_lines = has_option(s, kAxisLines, kXShift);
    const bool y_lines = has_option(s, kAxisLines, kYShift);
    if (x_lines && y_lines) {
        // The first corner is repeated as the fifth point because a polyline does not close
        // itself. Drawing the frame as one line also joins its corners, which four separate lines
        // would not.
        const double xs[5] = {left(s), right(s), right(s), left(s), left(s)};
        const double ys[5] = {top(s), top(s), bottom(s), bottom(s), top(s)};
        driver->draw_polyline(xs, ys, 5, style, device);
    } else if (x_lines) {
        paint.line(left(s), bottom(s), right(s), bottom(s));
        paint.line(left(s), top(s), right(s), top(s));
    } else if (y_lines) {
        paint.line(left(s), top(s), left(s), bottom(s));
        paint.line(right(s), top(s), right(s), bottom(s));
    }
    // A polar subplot keeps the frame lines above but gets radius labels in place of ticks and
    // titles. Its axis lines and circle come from draw_polar_axes.
    if (s->polar) {
        draw_polar_labels(s, paint);
        return;
    }
    draw_x_axis(s, paint);
    draw_y_axes(s, style, driver, device, nullptr);
}

double widest_y_label_2d(const Subplot* subplot, double enough, const GraphicsDriver* driver,
                         void* device) {
    // Polar labels do not go through draw_y_axes, so a polar subplot reports 0. A driver that
    // cannot draw lines would draw no axis at all and needs no margin either.
    if (subplot->polar || driver->draw_polyline == nullptr) return 0;
    Painter::Sizing sizing{enough, 0};
    // Runs the walks that draw the labels, so what is measured is what will be shown. The null
    // style is fine because a sizing painter draws nothing.
    draw_y_axes(subplot, nullptr, driver, device, &sizing);
    return sizing.widest;
}

namespace {

void custom_ticks(const Subplot* s, const Painter& paint, int32_t axis, int32_t n,
                  const double* major_positions, int32_t m, const double* minor_positions,
                  int32_t text_length, const char* text) {
    // The caller's transform byte chooses the y axis. Unlike draw_y_axes, this function makes no
    // copy and draws one axis per call.
    const bool second = s->transform_on_second_y != 0;
    const bool on_x = axis == 0;
    const bool labels = paint.can_write() && margins_on(s);
    // A length of zero turns off the label splitting below, while the ticks are still drawn.
    if (!labels) text_length = 0;
    const char* title = on_x ? x_title(s) : y_title(s, second && axis == 1);
    const int length = title_length(title);
    const uint32_t db_bit = second ? kScaleY2Db : kScaleYDb;
    const bool decibel = !on_x && (s->scale_options & db_bit) != 0;
    const TitleRoom room =
        on_x ? x_title_room(s, paint) : y_title_room(s, paint, second && axis == 1, decibel);
    const double w = room.reserved;
    double lo = 0, hi = 0;
    if (on_x)
        scale_visible_x_range(s, &lo, &hi);
    else
        scale_visible_y_range(s, &lo, &hi);
    // Custom positions are in data units and go to the map as they are, without the scale factor
    // that the automatic ticks are divided by.
    const AxisMap map = on_x ? x_map(s) : y_map(s);
    // With a second y axis a tick goes to one edge: the first (bottom, left) for the primary axis.
    const bool first_edge = !s->has_second_y || !second;
    const bool second_edge = !s->has_second_y || second;
    const double line = s->char_height;

    // Minor marks come first and major ones second. Labels are read in the second pass alone, so
    // minor positions do not use up any.
    for (int pass = 0; pass < 2; ++pass) {
        const bool majors = pass == 1;
        const int32_t count = majors ? n : m;
        const double* positions = majors ? major_positions : minor_positions;
        const double length_of_tick = majors ? axis_major_length(s) : axis_minor_length(s);
        int32_t line_start = 0;  // the next label's first byte
        for (int32_t i = 0; i < count; ++i) {
            const double t = positions[i];
            // Both comparisons are strict: a position exactly on the frame's edge gets neither
            // tick nor label.
            const bool inside = lo < t && t < hi;
            // The label of this position, taken whether or not the position is drawn: the
            // labels are separated by line feeds or tabs.
            const char* label = nullptr;
            int label_length = 0;
            if (majors && text_length > 0) {
                // When there are fewer labels than positions the text starts again from its first
                // label. For "a", line feed, "b" and three positions, line_start goes 0, 2, 4; 4
                // is past the length of 3, so the third position gets "a" again. Two separators in
                // a row give an empty label.
                if (line_start >= text_length) line_start = 0;
                int32_t end = line_start;
                while (end < text_length && text[end] != '\n' && text[end] != '\t') ++end;
                label = text + line_start;
                label_length = static_cast<int>(end - line_start);
                line_start = end + 1;
            }
            if (!inside) continue;
            const double p = map.pixel(t);
            if (on_x)
                paint.x_tick(p, length_of_tick, first_edge, second_edge);
            else
                paint.y_tick(p, length_of_tick, first_edge, second_edge);
            if (label == nullptr) continue;
            if (on_x) {
                // With a title, labels within twice its room of the right end are dropped, though
                // their ticks stay. With right at 640 and w = 48 a label must lie left of 544.
                if (w <= 0 || p < right(s) - 2 * w)
                    paint.whole_text(label, label_length, p, bottom(s) + 0.15 * line, 4);
            } else {
                // The side on which "below the title" lies depends on the device's y direction.
                // With y growing downward, top at 50, w = 20 and a text line of 16, labels start
                // at 50 + 20 + 8 = 78.
                const bool clears = w <= 0 || (paint.y_up() ? p <= top(s) - w - 0.5 * line
                                                            : p >= top(s) + w + 0.5 * line);
                if (!clears) continue;
                if (second)
                    paint.whole_text(label, label_length, right(s) + 0.5 * s->char_width, p, 1);
                else
                    paint.whole_text(label, label_length, left(s) - 0.5 * s->char_width, p, 2);
            }
        }
    }
    // As with the automatic axes, a title is shown only when text can be written in the margin,
    // although its room was worked out above in either case.
    if (length == 0 || !labels) return;
    if (on_x) {
        paint.text(title, length, paint.within_subplot(right(s), room.width, 6),
                   bottom(s) + 0.15 * line, 6);
    } else if (!second) {
        paint.text(title, length,
                   paint.within_subplot(left(s) - 0.5 * s->char_width, room.width, 6), top(s), 6);
        if ((s->scale_options & kScaleYDb) != 0)
            paint.text("[dB]", 4, left(s) - 0.5 * s->char_width, top(s) + line, 6);
    } else {
        paint.text(title, length,
                   paint.within_subplot(right(s) + 0.5 * s->char_width, room.width, 5), top(s), 5);
        if ((s->scale_options & kScaleY2Db) != 0)
            paint.text("[dB]", 4, right(s) + 0.5 * s->char_width, top(s) + line, 5);
    }
}

}  // namespace

void draw_custom_ticks(const Subplot* subplot, const PlotStyle* style, int32_t axis, int32_t n,
                       const double* major_positions, int32_t m, const double* minor_positions,
                       int32_t text_length, const char* text, const GraphicsDriver* driver,
                       void* device) {
    if (driver->draw_polyline == nullptr) return;
    // The subplot is passed on unchanged, so for a y axis the caller sets the transform byte
    // beforehand to say which one is meant.
    custom_ticks(subplot, Painter(subplot, style, driver, device), axis, n, major_positions, m,
                 minor_positions, text_length, text);
}

double widest_custom_y_label(const Subplot* subplot, int32_t n, const double* major_positions,
                             int32_t text_length, const char* text, double enough,
                             const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return 0;
    Painter::Sizing sizing{enough, 0};
    // The axis is fixed at 1 because the margin depends on y labels. Minor positions carry no
    // labels, so their count is 0 and the null pointer is not read.
    custom_ticks(subplot, Painter(subplot, nullptr, driver, device, &sizing), 1, n,
                 major_positions, 0, nullptr, text_length, text);
    return sizing.widest;
}

}  // namespace mervato
