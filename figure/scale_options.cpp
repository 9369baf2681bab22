// The scale and plot options of a subplot, its title and axis labels, its flags, and the test
// of whether two subplots map x (and y) alike. Title and labels are fixed fields padded with
// zeros and not terminated when full, so every reader stops at the field's length.
#include <cmath>
#include <cstring>

#include "figure/subplot.h"

namespace mervato {

namespace {

// Copies at most `field` characters of text (a negative length reads up to the terminator) and
// pads the field with zeros.
void store_text(char* dest, int field, const char* text, int32_t length) {
    std::memset(dest, 0, size_t(field));
    if (text == nullptr) return;
    // The count never exceeds the field, so 20 characters given for a 16-character label keep the
    // first 16. strnlen stops at the field's length too, so a text without a terminator is not
    // read beyond it.
    const size_t n =
        length < 0 ? strnlen(text, size_t(field)) : size_t(length < field ? length : field);
    std::memcpy(dest, text, n);
}

bool maps_agree(const Subplot* a, const Subplot* b, int map, double a_origin, double b_origin) {
    const double ratio = a->map[map + 1] / b->map[map + 1];
    const double shift = (a->map[map] - a_origin) - (b->map[map] - b_origin);
    return std::fabs(ratio - 1) <= 0.001 && std::fabs(shift) <= 0.1;
}

}  // namespace

// The first call takes the options whole and refits; later calls merge and leave the maps alone.
// With 0x01 stored, a later 0x42 gives 0x41: the kept bits stay as stored and the rest come from
// the argument.
void scale_set_mode(Subplot* s, uint32_t adjustable, uint32_t options) {
    s->adjustable_options = adjustable;
    if (s->scale_options_set) {
        s->scale_options = (s->scale_options & kScaleKeptBits) | (options & ~kScaleKeptBits);
        return;
    }
    s->scale_options = options;
    // The fit reads scale_options, so the new options must be stored before it.
    scale_fit_limits(s, true, 0.04);
    s->scale_options_set = 1;
}

void scale_set_options(Subplot* s, uint32_t value, uint32_t mask) {
    s->scale_options = (s->scale_options & ~mask) | (value & mask);
}

void scale_get_options(const Subplot* s, uint32_t* options) {
    *options = s->scale_options;
}

void scale_set_adjustable_options(Subplot* s, uint32_t value) {
    s->adjustable_options = value;
}

uint32_t scale_get_adjustable_options(const Subplot* s) {
    return s->adjustable_options;
}

// The frame is rebuilt from the outer rectangle, because scale_set_frame subtracts the margins
// itself; passing the inner one would take them off twice.
void scale_set_flags(Subplot* s, uint32_t value, uint32_t mask) {
    const uint32_t before = s->plot_options;
    s->plot_options = (before & ~mask) | (value & mask);
    // Frame and margin change the inner frame.
    if ((before ^ s->plot_options) & (kPlotFrame | kPlotMargin))
        scale_set_frame(s, s->outer[0], s->outer[1], s->outer[2], s->outer[3]);
}

// Frame and grids need fitted maps, and the z grid also a 3-D subplot. Grid level and legend bits
// pass only as far as they were requested.
uint32_t subplot_applicable_options(const Subplot* s) {
    uint32_t options = kPlotMargin;
    if (s->scaled) options |= kPlotFrame | kPlotXGrid | kPlotYGrid | (s->is_3d ? kPlotZGrid : 0);
    options |= s->requested_options & (kPlotGridLevel | kPlotLegend | kPlotLegendCorner);
    if (s->title[0] != 0 && (s->plot_options & kPlotMargin)) options |= kPlotLabel;
    return options;
}

// The grid level is taken only once. Later calls, or any call after scale_mark_manual, just record
// the request until scale_init_2d clears the mark with reset_options.
void scale_set_grid_request(Subplot* s, uint32_t requested, uint32_t grid_level) {
    s->requested_options = requested;
    if (s->grid_level_set) return;
    s->plot_options = (s->plot_options & ~kPlotGridLevel) | (grid_level & kPlotGridLevel);
    s->grid_level_set = 1;
}

void scale_set_option_request(Subplot* s, uint32_t requested) {
    s->requested_options = requested;
}
void scale_mark_manual(Subplot* s) {
    s->grid_level_set = 1;
}
// Zero makes the next scale_set_mode replace the options and refit; any other value makes it
// merge.
void scale_set_option_byte(Subplot* s, uint8_t value) {
    s->scale_options_set = value;
}

// Null leaves the stored ratios as they are here and only sets the flag. scale_compute must come
// last, to work from the new state.
void scale_set_daspect(Subplot* s, const double* aspect) {
    if (aspect) {
        std::memcpy(s->aspect, aspect, sizeof s->aspect);
        s->auto_aspect = 0;
    } else {
        s->auto_aspect = 1;
    }
    scale_compute(s);
}

// The ratios are written in both modes; the result is true only when they were set explicitly.
bool scale_get_daspect(const Subplot* s, double* aspect) {
    std::memcpy(aspect, s->aspect, sizeof s->aspect);
    return !s->auto_aspect;
}

void scale_set_labels(Subplot* s, const char* x, int32_t x_length, const char* y, int32_t y_length,
                      const char* z, int32_t z_length) {
    const char* texts[3] = {x, y, z};
    const int32_t lengths[3] = {x_length, y_length, z_length};
    // A null text leaves that label unchanged, whereas a null title clears the title.
    for (int i = 0; i < 3; ++i)
        if (texts[i]) store_text(s->labels[i], kSubplotLabelChars, texts[i], lengths[i]);
}

void subplot_set_title(Subplot* s, const char* text, int32_t length) {
    store_text(s->title, kSubplotTitleChars, text, length);
}

void scale_set_factors(Subplot* s, double x, double y, double z) {
    s->scale_factor[0] = x;
    s->scale_factor[1] = y;
    s->scale_factor[2] = z;
}

void scale_get_factors(const Subplot* s, double* x, double* y, double* z) {
    if (x) *x = s->scale_factor[0];
    if (y) *y = s->scale_factor[1];
    if (z) *z = s->scale_factor[2];
}

void scale_set_axis_metrics(Subplot* s, double second, double third) {
    s->axis_metrics[1] = second;
    s->axis_metrics[2] = third;
}

void scale_set_second_y_axis(Subplot* s, bool on) {
    s->plot_on_second_y = on;
}
void scale_use_second_y(Subplot* s, bool on) {
    s->transform_on_second_y = on;
}

// The flag selects the right margin in scale_set_frame, so a real change marks the frame stale;
// the inner frame itself is not recomputed here.
void scale_set_altscale_flag(Subplot* s, bool on) {
    if (s->has_second_y != uint8_t(on)) s->frame_stale = 1;
    s->has_second_y = on;
}

void scale_set_3d(Subplot* s, bool on) {
    s->is_3d = on;
}
bool scale_is_3d(const Subplot* s) {
    return s->is_3d != 0;
}

// Options are compared before maps, since equal numbers mean different things on linear and
// logarithmic axes. The y test uses the first y axis, even when plotting on the second.
bool scale_matches(const Subplot* a, const Subplot* b, bool x_only) {
    const uint32_t x_bits = kScaleXLogBits | kScaleEqual | kScalePixel;
    if ((a->scale_options & x_bits) != (b->scale_options & x_bits)) return false;
    if (!maps_agree(a, b, kMapXOffset, a->inner[0], b->inner[0])) return false;
    if (x_only) return true;
    if ((a->scale_options & kScaleYLogBits) != (b->scale_options & kScaleYLogBits)) return false;
    return maps_agree(a, b, kMapYOffset, a->inner[2], b->inner[2]);
}

}  // namespace mervato
