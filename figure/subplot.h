// The subplot record and everything that maps a subplot's data to pixels: limits and their fit
// into the frame, the 3-D camera and view matrix, zoom, pan, conversions and point projection.
// The record holds no pointer and is stored in engine images as it lies (little-endian), so its
// size and offsets never change. None of these functions allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervato {

// Axis indices of the per-axis arrays (states, minima, maxima, reset limits).
enum SubplotAxis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisY2 = 3 };

// Axis states; kAxisDragging is added while the user drags the axis and is compared raw, so a
// dragged axis counts as locked in every "above fixed" test.
inline constexpr int32_t kAxisNoData = 0;
inline constexpr int32_t kAxisAutomatic = 1;
inline constexpr int32_t kAxisFixed = 2;
inline constexpr int32_t kAxisLocked = 3;
inline constexpr int32_t kAxisDragging = 0x40;

// Scale options: an axis is logarithmic when any of its bits is set.
inline constexpr uint32_t kScaleXLog = 0x01;
inline constexpr uint32_t kScaleYLog = 0x02;
inline constexpr uint32_t kScaleXDb = 0x08;
inline constexpr uint32_t kScaleYDb = 0x10;
inline constexpr uint32_t kScaleEqual = 0x40;
inline constexpr uint32_t kScaleY2Log = 0x80;
inline constexpr uint32_t kScaleY2Db = 0x100;
inline constexpr uint32_t kScalePixel = 0x200;
inline constexpr uint32_t kScaleXLogBits = kScaleXLog | kScaleXDb;
inline constexpr uint32_t kScaleYLogBits = kScaleYLog | kScaleYDb;
inline constexpr uint32_t kScaleY2LogBits = kScaleY2Log | kScaleY2Db;
// The bits a later scale command keeps (x log, y log, y dB).
inline constexpr uint32_t kScaleKeptBits = 0x13;

// Plot options.
inline constexpr uint32_t kPlotXGrid = 0x0004;
inline constexpr uint32_t kPlotYGrid = 0x0040;
inline constexpr uint32_t kPlotZGrid = 0x0400;
inline constexpr uint32_t kPlotGridLevel = 0x7000;
inline constexpr uint32_t kPlotFrame = 0x8000;
inline constexpr uint32_t kPlotLabel = 0x10000;
inline constexpr uint32_t kPlotLegend = 0x20000;
inline constexpr uint32_t kPlotLegendCorner = 0xC0000;
inline constexpr uint32_t kPlotMargin = 0x100000;
inline constexpr uint32_t kPlotOptionsReset = 0x138BBB;
// Below the grid level, axis a (x, y, z) has four option bits at shift 4a.
inline constexpr uint32_t kAxisLines = 0x1;
inline constexpr uint32_t kAxisTicks = 0x2;
inline constexpr uint32_t kAxisGrid = 0x4;
inline constexpr uint32_t kAxisLabels = 0x8;
static_assert(kPlotXGrid == kAxisGrid && kPlotYGrid == kAxisGrid << 4 &&
              kPlotZGrid == kAxisGrid << 8);

// Camera flags.
inline constexpr uint32_t kCameraAutoTarget = 0x01;
inline constexpr uint32_t kCameraAutoPosition = 0x02;
inline constexpr uint32_t kCameraAutoUp = 0x04;
inline constexpr uint32_t kCameraAutoZoom = 0x08;
inline constexpr uint32_t kCameraFit = 0x10;
inline constexpr uint32_t kCameraFlagsReset = 0x0F;

// A row of the `_3d` camera table: the subplot index, then the 16 numbers of its camera.
inline constexpr int32_t kCameraNumbers = 16;
inline constexpr int32_t kCameraColumns = 1 + kCameraNumbers;

inline constexpr int kSubplotTitleChars = 64;
inline constexpr int kSubplotLabelChars = 16;
inline constexpr int kSubplotHandlers = 11;

// The slots of Subplot::handler_records: the draw handler, then one per mouse record kind from
// mousedown (30) to dragout (39), in kind order.
enum SubplotHandlerSlot : int {
    kDrawSlot = 0,
    kDownSlot,
    kDragSlot,
    kDragContSlot,
    kUpSlot,
    kDoubleClickSlot,
    kOverSlot,
    kOutSlot,
    kScrollSlot,
    kDragInSlot,
    kDragOutSlot,
};
static_assert(kDragOutSlot + 1 == kSubplotHandlers);

// The control a press last caught (object id, curve number and the range it had then); slider
// drags read the range from here while the display list is redrawn under them.
struct SubplotActiveControl {
    int32_t id;
    int32_t curve;
    double minimum;
    double maximum;
};
static_assert(sizeof(SubplotActiveControl) == 24);

struct Subplot {
    uint8_t scaled;  // 1 once the maps were fitted; zoom and pan need it
    uint8_t unused0[3];
    int32_t axis_state[4];   // x, y, z, second y
    uint8_t options_frozen;  // the plot-option command leaves the options alone
    uint8_t unused1[3];
    double minimum[4];  // 1e30 when empty
    double maximum[4];  // -1e30 when empty
    SubplotActiveControl active_control;  // zero in a fresh record
    double reset_minimum[4];
    double reset_maximum[4];
    double inner[4];             // plotting area x0, x1, y0, y1 in pixels
    double outer[4];             // frame as given to scale_set_frame
    double margin[4];            // left, right, top, bottom in character units
    double narrowest[2];         // x, y: smallest range a zoom in may reach
    double widest[2];            // x, y: largest range a zoom out may reach
    uint8_t reference_taken[2];  // x, y zoom references recorded
    uint8_t frame_stale;
    uint8_t unused3[5];
    double char_width;   // pixels per horizontal margin unit
    double char_height;  // pixels per vertical margin unit, signed by frame direction
    double map[6];       // x offset, x factor, y offset, y factor, y2 offset, y2 factor
    uint32_t scale_options;
    uint8_t is_3d;
    uint8_t unused4[3];
    uint32_t camera_flags;
    uint8_t unused5[4];
    double camera_position[3];  // scaled data units; a direction in orthographic projection
    double camera_target[3];
    double camera_up[3];
    uint8_t orthographic;
    uint8_t unused6[7];
    double view_zoom;
    uint8_t auto_aspect;
    uint8_t unused7[7];
    double aspect[3];
    double inverse_aspect[3];
    double view[16];  // rows R, U, D with translations, then (0, 0, 0, 1)
    uint8_t polar;
    uint8_t plot_on_second_y;       // plot commands put their data on the second y axis
    uint8_t transform_on_second_y;  // y conversions use the second y map
    uint8_t has_second_y;           // the right margin is then as wide as the left
    uint32_t adjustable_options;    // scale option bits the user may toggle
    double scale_factor[3];
    double axis_metrics[3];  // read by the axis and tick drawing
    uint32_t requested_options;
    uint32_t plot_options;
    uint8_t grid_level_set;
    char title[kSubplotTitleChars];  // not terminated when full
    char labels[3][kSubplotLabelChars];
    uint8_t scale_options_set;
    uint8_t unused8[6];
    int32_t figure_record;
    int32_t handler_records[kSubplotHandlers];
};
static_assert(sizeof(Subplot) == 896);
static_assert(offsetof(Subplot, axis_state) == 4 && offsetof(Subplot, options_frozen) == 20);
static_assert(offsetof(Subplot, minimum) == 24 && offsetof(Subplot, maximum) == 56);
static_assert(offsetof(Subplot, active_control) == 88);
static_assert(offsetof(Subplot, reset_minimum) == 112 && offsetof(Subplot, reset_maximum) == 144);
static_assert(offsetof(Subplot, inner) == 176 && offsetof(Subplot, outer) == 208);
static_assert(offsetof(Subplot, margin) == 240 && offsetof(Subplot, narrowest) == 272);
static_assert(offsetof(Subplot, widest) == 288 && offsetof(Subplot, reference_taken) == 304);
static_assert(offsetof(Subplot, frame_stale) == 306 && offsetof(Subplot, char_width) == 312);
static_assert(offsetof(Subplot, char_height) == 320 && offsetof(Subplot, map) == 328);
static_assert(offsetof(Subplot, scale_options) == 376 && offsetof(Subplot, is_3d) == 380);
static_assert(offsetof(Subplot, camera_flags) == 384 && offsetof(Subplot, camera_position) == 392);
static_assert(offsetof(Subplot, camera_target) == 416 && offsetof(Subplot, camera_up) == 440);
static_assert(offsetof(Subplot, orthographic) == 464 && offsetof(Subplot, view_zoom) == 472);
static_assert(offsetof(Subplot, auto_aspect) == 480 && offsetof(Subplot, aspect) == 488);
static_assert(offsetof(Subplot, inverse_aspect) == 512 && offsetof(Subplot, view) == 536);
static_assert(offsetof(Subplot, polar) == 664 && offsetof(Subplot, plot_on_second_y) == 665);
static_assert(offsetof(Subplot, transform_on_second_y) == 666);
static_assert(offsetof(Subplot, has_second_y) == 667);
static_assert(offsetof(Subplot, adjustable_options) == 668);
static_assert(offsetof(Subplot, scale_factor) == 672 && offsetof(Subplot, axis_metrics) == 696);
static_assert(offsetof(Subplot, requested_options) == 720);
static_assert(offsetof(Subplot, plot_options) == 724 && offsetof(Subplot, grid_level_set) == 728);
static_assert(offsetof(Subplot, title) == 729 && offsetof(Subplot, labels) == 793);
static_assert(offsetof(Subplot, scale_options_set) == 841);
static_assert(offsetof(Subplot, figure_record) == 848);
static_assert(offsetof(Subplot, handler_records) == 852);

// Map indices: pixel = offset + factor * v, v = ln(data) on a logarithmic axis.
enum SubplotMap : int {
    kMapXOffset = 0,
    kMapXFactor = 1,
    kMapYOffset = 2,
    kMapYFactor = 3,
    kMapY2Offset = 4,
    kMapY2Factor = 5,
};

// The y axis that plot commands and limit operations use: the second one when plotting on it.
inline int subplot_y_axis_in_use(const Subplot* s) {
    return s->plot_on_second_y ? kAxisY2 : kAxisY;
}
inline uint32_t subplot_log_bits(int axis) {
    return axis == kAxisX    ? kScaleXLogBits
           : axis == kAxisY  ? kScaleYLogBits
           : axis == kAxisY2 ? kScaleY2LogBits
                             : 0u;
}
inline bool subplot_axis_is_log(const Subplot* s, int axis) {
    return (s->scale_options & subplot_log_bits(axis)) != 0;
}
// The map (offset index) of an axis: x 0, y 2, second y 4.
inline int subplot_map_of(int axis) {
    return axis == kAxisX ? kMapXOffset : axis == kAxisY ? kMapYOffset : kMapY2Offset;
}

// The active control of the subplot (see SubplotActiveControl).
inline SubplotActiveControl subplot_active_control(const Subplot* s) { return s->active_control; }
inline void subplot_set_active_control(Subplot* s, int32_t id, int32_t curve, double minimum,
                                       double maximum) {
    s->active_control = SubplotActiveControl{id, curve, minimum, maximum};
}

// A control panel has no scale: its scroll offset is the map offset of the axis it scrolls along
// (y, or x when its controls are laid out across) and its scroll extent that axis's maximum.
inline double subplot_scroll_offset(const Subplot* s, bool across) {
    return s->map[across ? kMapXOffset : kMapYOffset];
}
inline void subplot_set_scroll_offset(Subplot* s, bool across, double offset) {
    s->map[across ? kMapXOffset : kMapYOffset] = offset;
}
inline double subplot_scroll_extent(const Subplot* s, bool across) {
    return s->maximum[across ? kAxisX : kAxisY];
}
inline void subplot_set_scroll_extent(Subplot* s, bool across, double extent) {
    s->maximum[across ? kAxisX : kAxisY] = extent;
}

// ---- Initialisation (scale.cpp) ----
void scale_init_2d(Subplot* s, bool reset_options);
void scale_init_3d(Subplot* s);

// ---- Fitting, frame and margins ----
void scale_fit_limits(Subplot* s, bool fine_limit, double margin_fraction);
void scale_set_frame(Subplot* s, double x0, double x1, double y0, double y1);
void scale_set_margins(Subplot* s, double left, double right, double top, double bottom);
void scale_set_char_cell(Subplot* s, double width, double height);
void scale_margin_extent(const Subplot* s, double* width, double* height);
void scale_get_frame(const Subplot* s, double* x0, double* x1, double* y0, double* y1);
void scale_get_inner_frame(const Subplot* s, double* x0, double* x1, double* y0, double* y1);
bool scale_y_increases_downward(const Subplot* s);
void scale_invalidate_frame(Subplot* s);
bool scale_frame_valid(const Subplot* s);
void scale_frame_shift(const Subplot* from, const Subplot* to, double* x, double* y);

// ---- Limits and locks ----
void scale_extend_limits_by_data(Subplot* s, const double* xs, const double* ys, const double* zs,
                                 int32_t n);
void scale_force_origin(Subplot* s, bool x, bool y, bool z);
void scale_set_unlocked_limits(Subplot* s, double xmin, double xmax, double ymin, double ymax,
                               double zmin, double zmax);
void scale_set_limits(Subplot* s, double xmin, double xmax, double ymin, double ymax);
void scale_set_limits_xyz(Subplot* s, double xmin, double xmax, double ymin, double ymax,
                          double zmin, double zmax);
void scale_reset_auto_limits(Subplot* s, bool clear_second_y);
void scale_lock_all_axes(Subplot* s);
void scale_release_locked_axes(Subplot* s);
bool scale_is_locked_xy(const Subplot* s);
bool scale_is_x_locked(const Subplot* s);
void scale_visible_x_range(const Subplot* s, double* min, double* max);
void scale_visible_y_range(const Subplot* s, double* min, double* max);
// The visible ranges of the locked axes, 0 and 0 for an axis that is not locked. Inline: the
// plot state of every redraw reads it for each subplot.
inline void scale_get_locked_ranges(const Subplot* s, double* xmin, double* xmax, double* ymin,
                                    double* ymax) {
    if (xmin && xmax) {
        *xmin = *xmax = 0;
        if (s->axis_state[kAxisX] == kAxisLocked) scale_visible_x_range(s, xmin, xmax);
    }
    if (ymin && ymax) {
        *ymin = *ymax = 0;
        if (s->axis_state[subplot_y_axis_in_use(s)] == kAxisLocked)
            scale_visible_y_range(s, ymin, ymax);
    }
}
void scale_mark_axes_dragging(Subplot* s, bool on);
void scale_get_data_limits(const Subplot* s, double* xmin, double* xmax, double* ymin, double* ymax,
                           double* zmin, double* zmax);
// Reset limits of x, or of the y axis in use, with the zoom ranges derived from them.
void scale_set_reset_limits_x(Subplot* s, double reset_min, double reset_max);
void scale_set_reset_limits_y(Subplot* s, double reset_min, double reset_max);
// Clamp the x limits, or those of the y axis in use, into [low, high].
void scale_narrow_limits_x(Subplot* s, double low, double high);
void scale_narrow_limits_y(Subplot* s, double low, double high);

// ---- Options, texts and flags (scale_options.cpp) ----
void scale_set_mode(Subplot* s, uint32_t adjustable, uint32_t options);
void scale_set_options(Subplot* s, uint32_t value, uint32_t mask);
void scale_get_options(const Subplot* s, uint32_t* options);
void scale_set_adjustable_options(Subplot* s, uint32_t value);
uint32_t scale_get_adjustable_options(const Subplot* s);
void scale_set_flags(Subplot* s, uint32_t value, uint32_t mask);
// The plot options in effect: no frame before the subplot is scaled, no label without a title.
inline uint32_t scale_effective_flags(const Subplot* s) {
    uint32_t flags = s->plot_options;
    if (!s->scaled) flags &= ~kPlotFrame;
    if (s->title[0] == 0) flags &= ~kPlotLabel;
    return flags;
}
uint32_t subplot_applicable_options(const Subplot* s);
void scale_set_grid_request(Subplot* s, uint32_t requested, uint32_t grid_level);
void scale_set_option_request(Subplot* s, uint32_t requested);
void scale_mark_manual(Subplot* s);
void scale_set_option_byte(Subplot* s, uint8_t value);
void scale_set_daspect(Subplot* s, const double* aspect);  // null: automatic
bool scale_get_daspect(const Subplot* s, double* aspect);
// A negative length reads up to the terminating zero; absent texts: see each.
void scale_set_labels(Subplot* s, const char* x, int32_t x_length, const char* y, int32_t y_length,
                      const char* z, int32_t z_length);
void subplot_set_title(Subplot* s, const char* text, int32_t length);
void scale_set_factors(Subplot* s, double x, double y, double z);
void scale_get_factors(const Subplot* s, double* x, double* y, double* z);
void scale_set_axis_metrics(Subplot* s, double second, double third);
void scale_set_second_y_axis(Subplot* s, bool on);
void scale_use_second_y(Subplot* s, bool on);
void scale_set_altscale_flag(Subplot* s, bool on);
void scale_set_3d(Subplot* s, bool on);
bool scale_is_3d(const Subplot* s);
bool scale_matches(const Subplot* a, const Subplot* b, bool x_only);

// ---- 3-D camera (camera.cpp); angles in radians, view angles in degrees ----
void subplot_init_camera(Subplot* s);
void scale_compute(Subplot* s);
double scale_snap_ratio(double x);
void subplot_get_camera_flags(const Subplot* s, bool* target_auto, bool* position_auto,
                              bool* up_auto, bool* perspective);
void subplot_set_camtarget_auto_flag(Subplot* s, bool on);
void subplot_set_campos_auto_flag(Subplot* s, bool on);
void subplot_set_camup_auto_flag(Subplot* s, bool on);
bool scale_is_perspective(const Subplot* s);
void camera_set_orthographic(Subplot* s, bool on);
uint8_t camera_set_projection(Subplot* s, bool perspective);
void camera_dolly(Subplot* s, const double v[3], bool position_only);
void camera_translate(Subplot* s, double a, double b, double c, bool position_only);
void camera_pan(Subplot* s, double alpha, double beta);
void camera_orbit(Subplot* s, double alpha, double beta);
void camera_roll(Subplot* s, double alpha);
void camera_zoom(Subplot* s, double f);
double camera_distance(const Subplot* s);
double camera_get_view_angle(const Subplot* s);
void camera_set_view_angle(Subplot* s, double degrees);
void camera_set_position(Subplot* s, double x, double y, double z);
void camera_set_target(Subplot* s, double x, double y, double z);
void camera_set_up(Subplot* s, double x, double y, double z);

// ---- Zoom and pan (zoom_pan.cpp); each answers false when it changed nothing ----
bool scale_check_zoom_range_xy(Subplot* s, bool zooming_in);
bool scale_check_zoom_range(Subplot* s, bool zooming_in);
bool scale_zoom_to_rect(Subplot* s, double xa, double xb, double ya, double yb);
void scale_zoom_about_point(Subplot* s, double px, double py, double f);
bool scale_zoom_x_to_range(Subplot* s, double pa, double pb);
bool scale_zoom_out_rect(Subplot* s, double px, double py);
bool scale_zoom_out_x(Subplot* s, double px);
bool scale_pan(Subplot* s, double dx, double dy);
bool scale_pan_x(Subplot* s, double dx);

// ---- Conversions and projection (zoom_pan.cpp); outputs may be null ----
void scale_pixel_to_data(const Subplot* s, double px, double py, double* x, double* y);
void scale_pixel_delta_to_data(const Subplot* s, double dx, double dy, double* x, double* y);
void scale_data_line_to_pixels(const Subplot* s, double a, double b, double c, double* p, double* q,
                               double* r);
void scale_visible_x_range(const Subplot* s, double* min, double* max);
void scale_visible_y_range(const Subplot* s, double* min, double* max);
void scale_project_points_3d(const Subplot* s, const double* xs, const double* ys, const double* zs,
                             int32_t n, double* px, double* py, double* depth);
void scale_transform_points_3d(const Subplot* s, const double* xs, const double* ys,
                               const double* zs, int32_t n, double* px, double* py);

}  // namespace mervato
