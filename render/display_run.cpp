// The display-list renderer: one run of a subplot's list drawn in three passes. The pre-pass
// collects the run's settings (colour map, lights, control panel), the main pass dispatches every
// element to its kind's procedure, and the epilogue draws what lies on top: the sorted 3-D
// output, the open popup menu, the axes, custom ticks and the title.
#include <cmath>
#include <cstring>

#include "render/axis_marks.h"
#include "render/decorations.h"
#include "render/depth_sorter.h"
#include "render/surfaces_3d.h"
#include "render/element_dispatch.h"
#include "render/render_run.h"

namespace mervato {

namespace {

PlotStyle default_frame_style() {
    PlotStyle s{};
    s.line_kind = '_';
    s.flags = kStyleAutoColours;
    s.line_colour = kColourBlack;
    s.fill_colour = kColourBlack;
    s.marker_edge_colour = kColourWhite;
    s.marker_face_colour = kColourWhite;
    return s;
}

PlotStyle default_box_style() {
    PlotStyle s{};
    s.flags = kStyleFilled;
    s.line_colour = kColourWhite;
    s.fill_colour = kColourWhite;
    s.marker_edge_colour = kColourBlack;
    s.marker_face_colour = kColourWhite;
    return s;
}

PlotStyle default_grid_style() {
    PlotStyle s{};
    s.line_kind = 'n';
    s.line_colour = 0xFFCCCCCCu;
    s.fill_colour = kColourWhite;
    s.marker_edge_colour = kColourWhite;
    s.marker_face_colour = kColourWhite;
    return s;
}

// Whether a second-y element (kind 64) switches to the second y axis.
bool selects_second_y(const ElementView& e) {
    return (e.int_word(SecondYAxisWords::kSecond) & 0xFF) != 0;
}

// A kind-63 element's custom ticks: the axis, n majors, m minors and their labels.
struct CustomTicks {
    int32_t axis, n, m, text_length;
    const double *majors, *minors;
    const char* text;
};
bool read_custom_ticks(const ElementView& e, CustomTicks* t) {
    using W = TicksWords;
    int32_t n = 0, m = 0;
    if (!e.count(W::kMajorCount, 1, 1, &n)) return false;
    const int64_t minor_count = W::kMajors + int64_t{n};
    if (!e.count(minor_count, 1, 1, &m)) return false;
    const int64_t length_word = minor_count + 1 + m;
    const double length = e.word(length_word);
    const char* text = e.text(length_word + 1, length);
    if (text == nullptr) return false;
    *t = {e.int_word(W::kAxis),       n,   m, static_cast<int32_t>(length), e.data(W::kMajors, n),
          e.data(minor_count + 1, m), text};
    return true;
}

// Whether the run's subplot draws titles and tick labels beside its frame, which its left margin
// must hold: a framed 2-D subplot with margins, measured by the driver.
bool texts_beside_frame(const Subplot* s, const GraphicsDriver* driver) {
    const uint32_t framed = kPlotFrame | kPlotMargin;
    return (s->plot_options & framed) == framed && !scale_is_3d(s) &&
           driver->measure_text != nullptr && s->char_width > 0;
}

// The left margin a subplot's y titles need in character cells: a title's width with half a
// cell beside the frame and half a cell before the subplot's edge, so that the frame moves right
// rather than the title covering it. With a second y axis the right margin is the left one, and
// it holds the second axis's title. Polar subplots draw no titles beside the frame.
double title_margin(const Subplot* s, const GraphicsDriver* driver, void* device) {
    double cells = driver->margin_left;
    if (!texts_beside_frame(s, driver) || s->polar) return cells;
    for (int k = 1; k <= (s->has_second_y ? 2 : 1); ++k) {
        const int length = static_cast<int>(strnlen(s->labels[k], kSubplotLabelChars));
        if (length == 0) continue;
        double width = 0;
        driver->measure_text(s->labels[k], length, &width, nullptr, nullptr, nullptr, device);
        cells = std::fmax(cells, width / s->char_width + 1);
    }
    return cells;
}

// The left margin the y tick labels of a run need, numeric ones and those of the run's custom y
// ticks, with the same half cells as a title. They follow the frame's scale, so a stale frame
// takes its margins before they are measured.
double label_margin(const RenderRunState& run, int32_t start) {
    const GraphicsDriver* driver = run.driver;
    const double cells = driver->margin_left;
    Subplot s = *run.subplot;
    if (!texts_beside_frame(&s, driver) || s.scaled == 0) return cells;
    // A label no wider than the driver's margin less the two half cells needs no more.
    const double enough = (cells - 1) * s.char_width;
    double widest = widest_y_label_2d(&s, enough, driver, run.device);
    // The custom ticks follow the second-y switches of the run, as the epilogue draws them.
    scale_use_second_y(&s, false);
    ElementView e;
    for (int32_t p = start; p < run.length && e.open(run.list, run.length, p); p = e.next()) {
        const int32_t kind = e.kind();
        if (kind == kElementSubplotMarker && p > start) break;
        if (kind == kElementSecondYAxis) scale_use_second_y(&s, selects_second_y(e));
        CustomTicks t;
        if (kind == kElementTicks && read_custom_ticks(e, &t) && t.axis == 1) {
            widest = std::fmax(widest, widest_custom_y_label(&s, t.n, t.majors, t.text_length,
                                                             t.text, enough, driver, run.device));
        }
    }
    return std::fmax(cells, widest / s.char_width + 1);
}

// Lays out a stale frame: the character cell and the margins from the driver, or fixed ones;
// the left margin widened for the y titles and tick labels.
void lay_out_frame(const RenderRunState& run, int32_t start) {
    Subplot* s = run.subplot;
    const GraphicsDriver* driver = run.driver;
    if (driver != nullptr && driver->measure_text != nullptr) {
        double width = 0, height = 0;
        driver->measure_text("0", 1, &width, &height, nullptr, nullptr, run.device);
        scale_set_char_cell(s, width, s->outer[2] > s->outer[3] ? -height : height);
    } else {
        scale_set_char_cell(s, 10.0, s->outer[2] > s->outer[3] ? -12.0 : 12.0);
    }
    if (driver == nullptr) {
        scale_set_margins(s, 5.0, 0.5, 1.5, 1.5);
        return;
    }
    scale_set_margins(s, title_margin(s, driver, run.device), driver->margin_right,
                      driver->margin_top, driver->margin_bottom);
    const double labels = label_margin(run, start);
    if (labels > s->margin[0])
        scale_set_margins(s, labels, driver->margin_right, driver->margin_top,
                          driver->margin_bottom);
}

// A frame is laid out again when it is stale, and when the room its y titles and labels take
// changed since (a draw handler gave a longer title or other data): the margin they need now or
// needed then is wider than the driver's. Margins that nothing widened stay as they were laid out.
bool frame_needs_layout(const RenderRunState& run, int32_t start) {
    const Subplot* s = run.subplot;
    if (!scale_frame_valid(s)) return true;
    if (run.driver == nullptr) return false;
    const double wanted =
        std::fmax(title_margin(s, run.driver, run.device), label_margin(run, start));
    return wanted != s->margin[0] && std::fmax(wanted, s->margin[0]) > run.driver->margin_left;
}

void set_text_metrics(RenderRunState& run) {
    const GraphicsDriver* d = run.driver;
    const Subplot* s = run.subplot;
    if (d != nullptr && d->measure_text != nullptr) {
        double height = 0;
        d->measure_text("M", 1, nullptr, &height, nullptr, nullptr, run.device);
        run.line_height = static_cast<double>(static_cast<int>(1.2 * height));
        run.pad = 0.4 * height;
    } else {
        run.line_height = std::fabs(s->inner[2] - s->outer[2]);
        run.pad = 5.0;
    }
}

void pre_pass(RenderRunState& run, int32_t start) {
    ElementView e;
    for (int32_t p = start; e.open(run.list, run.length, p); p = e.next()) {
        const ElementDispatchRow* row = element_dispatch_row(e.kind());
        if (row == nullptr) continue;
        switch (row->pre) {
            case PrePassRole::colour_map: {
                int32_t n = 0;
                if (!run.layout_only && e.count(ColourMapWords::kCount, 3, 0, &n)) {
                    run.colour_map_count = n;
                    run.colour_map = e.data(ColourMapWords::kValues, 3 * static_cast<int64_t>(n));
                }
                break;
            }
            case PrePassRole::light:
                run.light_element = p;
                break;
            case PrePassRole::control_layout:
                run.controls_across = e.word(ControlLayoutWords::kAcross) != 0 &&
                                      !std::isnan(e.word(ControlLayoutWords::kAcross));
                break;
            case PrePassRole::control_row:
                count_control_rows(run, e);
                break;
            case PrePassRole::run_end:
                if (p > start) return;
                break;
            case PrePassRole::none:
                break;
        }
    }
}

// Returns the position where the walk ended: the next marker, or the length (also when an
// element's length word breaks the walk).
int32_t main_pass(RenderRunState& run, int32_t start) {
    ElementView e;
    int32_t p = start;
    for (; p < run.length; p = e.next()) {
        if (!e.open(run.list, run.length, p)) return run.length;
        const int32_t kind = e.kind();
        if (kind == kElementSubplotMarker && p > start) return p;
        init_plot_style(&run.style);
        const ElementDispatchRow* row = element_dispatch_row(kind);
        if (row == nullptr || row->main == nullptr) continue;
        if (run.layout_only && !row->in_layout) continue;
        row->main(run, e);
    }
    return p;
}

void draw_ticks_element(const RenderRunState& run, const ElementView& e) {
    CustomTicks t;
    if (!read_custom_ticks(e, &t)) return;
    draw_custom_ticks(run.subplot, run.frame_style, t.axis, t.n, t.majors, t.m, t.minors,
                      t.text_length, t.text, run.driver, run.device);
}

// The epilogue's walk for the axes: the second-y switches replayed in order, the custom ticks.
void tick_pass(RenderRunState& run, int32_t start) {
    ElementView e;
    for (int32_t p = start; p < run.length && e.open(run.list, run.length, p); p = e.next()) {
        const int32_t kind = e.kind();
        if (kind == kElementSubplotMarker && p > start) return;
        if (kind == kElementSecondYAxis) select_y_axis_element(run, e);
        if (kind == kElementTicks) draw_ticks_element(run, e);
    }
}

// The subplot's title starts at the frame's left side; one longer than the room up to the
// subplot's right edge moves left just enough to show whole.
void draw_title(const RenderRunState& run) {
    const Subplot* s = run.subplot;
    const GraphicsDriver* d = run.driver;
    const uint32_t both = kPlotLabel | kPlotMargin;
    if ((s->plot_options & both) != both || d->draw_text == nullptr) return;
    const int length = static_cast<int>(strnlen(s->title, kSubplotTitleChars));
    if (length == 0) return;
    double x = s->inner[0];
    if (d->measure_text != nullptr &&
        text_may_reach(x, length, s->char_width, 1, s->outer[0], s->outer[1])) {
        double width = 0;
        d->measure_text(s->title, length, &width, nullptr, nullptr, nullptr, run.device);
        x = keep_between(x, width, 1, s->outer[0], s->outer[1]);
    }
    d->draw_text(x, (s->inner[2] + s->outer[2]) / 2, s->title, length, 1, nullptr, run.device);
}

}  // namespace

void set_material_element(RenderRunState& run, const ElementView& e) {
    // A material without its ambient and diffuse reflectance is skipped.
    if (e.has(MaterialWords::kAmbient, 2)) run.material_element = e.position();
}

void select_y_axis_element(RenderRunState& run, const ElementView& e) {
    scale_use_second_y(run.subplot, selects_second_y(e));
}

bool render_display_run(double* list, int32_t length, double* scratch, int32_t scratch_capacity,
                        Subplot* subplot, int32_t* pos, const PlotStyle* box_style,
                        const PlotStyle* grid_style, const PlotStyle* grid_template_style,
                        const PlotStyle* frame_style, const PlotStyle* legend_style,
                        TextFieldState text_field, bool layout_only, const GraphicsDriver* driver,
                        void* device, int64_t* room_wanted, RunBreak* stop) {
    const PlotStyle default_frame = default_frame_style();
    const PlotStyle default_box = default_box_style();
    const PlotStyle default_grid = default_grid_style();
    RenderRunState run{};
    run.list = list;
    run.length = length;
    run.scratch = scratch;
    run.scratch_capacity = scratch != nullptr && scratch_capacity > 0 ? scratch_capacity : 0;
    run.subplot = subplot;
    run.box_style = box_style != nullptr ? box_style : &default_box;
    run.grid_style = grid_style != nullptr ? grid_style : &default_grid;
    run.grid_template_style = grid_template_style != nullptr ? grid_template_style : &default_grid;
    run.frame_style = frame_style != nullptr ? frame_style : &default_frame;
    run.legend_style = legend_style != nullptr ? legend_style : &default_frame;
    run.text_field = text_field;
    run.layout_only = layout_only;
    run.driver = driver;
    run.device = device;
    run.light_element = -1;
    run.material_element = -1;
    run.popup_element = -1;
    run.control_columns = 1;
    init_plot_style(&run.style);

    const int32_t start = *pos;
    run.framed = subplot->scaled != 0 && (subplot->plot_options & kPlotFrame) != 0;
    const bool is_3d = scale_is_3d(subplot);
    // Drawing needs a driver; without one the run only lays out.
    const bool drawing = !layout_only && driver != nullptr;
    if (frame_needs_layout(run, start)) lay_out_frame(run, start);
    const double* f = subplot->inner;  // left, right, top, bottom
    if (drawing) {
        if (driver->push_clip != nullptr) driver->push_clip(f[0], f[1], f[2], f[3], device);
        if (driver->fill_rect != nullptr) {
            driver->fill_rect(f[0], f[2], f[1], f[3], run.framed && !is_3d ? 1 : 2, device);
        }
        if (run.framed && is_3d) {
            draw_box_3d(subplot, run.frame_style, run.grid_style, run.box_style, driver, device);
            if (scale_is_perspective(subplot)) {
                draw_box_labels_3d(subplot, run.frame_style, run.grid_style, driver, device);
            }
        } else if (run.framed) {
            draw_grid_2d(subplot, run.grid_style, driver, device);
            draw_polar_axes(subplot, run.grid_style, driver, device);
        }
    }
    set_text_metrics(run);
    run.far_limit = 100 * (std::fabs(f[1] - f[0]) + std::fabs(f[3] - f[2]));

    pre_pass(run, start);
    if (is_3d) {
        const int32_t half = run.scratch_capacity / 2;
        run.sorter = depth_sorter_init(run.scratch + half, int64_t{8} * half, f[3] > f[2]);
        run.scratch_capacity = half;
    }
    const int32_t end = main_pass(run, start);
    if (is_3d) {
        // The sorter had the upper half of the scratch. Room for every primitive it turned away
        // and as many records again, which its screen index and the pieces of splits take.
        if (run.sorter != nullptr && run.sorter->refused > 0) {
            const int64_t primitives = int64_t{run.sorter->count} + run.sorter->refused;
            want_scratch(run,
                         (kDepthSorterHeaderBytes + 2 * kDepthPrimitiveBytes * primitives) / 8 + 1);
        }
        run.room_wanted *= 2;
    }

    scale_use_second_y(subplot, false);
    if (is_3d && drawing) {
        ElementView light;
        const bool lit = run.light_element >= 0 && light.open(list, length, run.light_element);
        using W = LightsWords;
        const int32_t light_count = lit ? (light.words() - W::kLights) / W::kPerLight : 0;
        const double* lights =
            lit ? light.data(W::kLights, W::kPerLight * int64_t{light_count}) : nullptr;
        flush_depth_sorter(run.sorter, list, length, driver, device, run.colour_map,
                           run.colour_map_count, lights, light_count, run.scratch,
                           run.scratch_capacity, stop);
    }
    if (run.popup_element >= 0) draw_deferred_popup(run);
    if (drawing) {
        if (run.framed && is_3d && !scale_is_perspective(subplot)) {
            draw_box_labels_3d(subplot, run.frame_style, run.grid_style, driver, device);
        }
        if (driver->pop_clip != nullptr) driver->pop_clip(device);
    }
    *pos = end;
    if (drawing) {
        const double* o = subplot->outer;
        if (driver->push_clip != nullptr) driver->push_clip(o[0], o[1], o[2], o[3], device);
        if (run.framed && !is_3d) {
            draw_axes_2d(subplot, run.frame_style, driver, device);
            tick_pass(run, start);
            scale_use_second_y(subplot, false);
        }
        draw_title(run);
        if (run.control_lines > 0) draw_control_scroll_marks(run);
        if (driver->pop_clip != nullptr) driver->pop_clip(device);
    }
    scale_use_second_y(subplot, false);
    if (room_wanted != nullptr) *room_wanted = run.room_wanted;
    return *pos < length;
}

}  // namespace mervato
