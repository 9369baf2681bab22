// Zoom, pan and camera dragging: the press, drag steps and release of a drag in the zoom, zoom
// along x and drag modes, and of the camera motions a drag becomes on a 3-D subplot. The
// subplots of the drag selection follow the dragged one. Rectangles go through the driver's
// selection frame when it has one; otherwise each step asks for a repaint and the renderer's
// overlay draws them. No instance record is kept across a redraw.
#include <cmath>
#include <numbers>

#include "mv/mv.h"
#include "render/figure_drawing.h"
#include "render/figure_interaction.h"
#include "render/interaction_dispatch.h"

namespace mervato {
namespace {

constexpr double kQuarterTurn = std::numbers::pi / 2;
// The pan-and-tilt step per normalised pointer unit, divided by the view angle in degrees.
constexpr double kPanTiltRate = 0.06;

Subplot* subplot_of(MVEngineContext* ctx, int32_t instance, int32_t k) {
    MVInstance* r = mv_find_instance(ctx, instance);
    return r != nullptr && k >= 0 && k < figure_subplot_count(r) ? &r->subplots[k] : nullptr;
}

bool has_selection_frame(const MVEngineContext* ctx) {
    return ctx->driver != nullptr && ctx->driver->draw_selection_frame != nullptr;
}

// The dragged subplot and every subplot of the drag selection, as a mask of the grid.
uint32_t following(const MVEngineContext* ctx, const MVInstance* r, int32_t k) {
    const int32_t n = figure_subplot_count(r);
    const uint32_t all = n >= 32 ? ~0u : (1u << n) - 1u;
    return (static_cast<uint32_t>(ctx->interaction.drag_selection) | (1u << k)) & all;
}

bool zoom_disabled(const Subplot* s, int32_t mode) {
    const uint32_t bits = mode == kModeZoomX ? kScalePixel | kScaleEqual : kScalePixel;
    return (s->scale_options & bits) != 0;
}

// Zooming in (or out with shift) is still possible within the subplot's zoom range.
bool zoom_allowed(Subplot* s, int32_t mode, bool shift) {
    if (zoom_disabled(s, mode)) return false;
    return mode == kModeZoomX ? scale_check_zoom_range(s, !shift)
                              : scale_check_zoom_range_xy(s, !shift);
}

double distance_from_centre(const Subplot* s, double x, double y) {
    const double cx = 0.5 * (s->inner[0] + s->inner[1]);
    const double cy = 0.5 * (s->inner[2] + s->inner[3]);
    return std::hypot(x - cx, y - cy);
}

// The rectangle (or band) of subplot k's frame from the start point to the end point, both
// given in the dragged subplot's frame; a band runs from the frame's top to its bottom.
void rectangle_in(const Subplot* from, const Subplot* to, const double start[2],
                  const double end[2], bool band, double out[4]) {
    out[0] = start[0];
    out[1] = start[1];
    out[2] = end[0];
    out[3] = end[1];
    scale_frame_shift(from, to, &out[0], &out[1]);
    scale_frame_shift(from, to, &out[2], &out[3]);
    if (band) {
        out[1] = to->inner[2];
        out[3] = to->inner[3];
    }
}

// Erases the rectangle shown so far and draws the one to (x, y) in every following subplot.
int stretch_rectangle(MVEngineContext* ctx, int32_t instance, int32_t k, double x, double y,
                      bool band) {
    MVInstance* r = mv_find_instance(ctx, instance);
    InteractionState& drag = ctx->interaction;
    const Subplot* s = &r->subplots[k];
    clamp_to_subplot_frame(s, &x, &y);
    const bool frames = has_selection_frame(ctx);
    const uint32_t mask = following(ctx, r, k);
    const double start[2] = {drag.drag_rect[0], drag.drag_rect[1]};
    const double previous[2] = {drag.drag_rect[2], drag.drag_rect[3]};
    const double end[2] = {x, y};
    for (int32_t i = 0; i < kInstanceSubplots && frames; ++i) {
        if (((mask >> i) & 1u) == 0) continue;
        const Subplot* to = &r->subplots[i];
        double rect[4];
        if (drag.drag_rect_shown != 0) {
            rectangle_in(s, to, start, previous, band, rect);
            ctx->driver->draw_selection_frame(rect[0], rect[1], rect[2], rect[3], 0, ctx->device);
        }
        rectangle_in(s, to, start, end, band, rect);
        ctx->driver->draw_selection_frame(rect[0], rect[1], rect[2], rect[3], 1, ctx->device);
    }
    drag.drag_rect_shown = 1;
    drag.drag_rect[2] = x;
    drag.drag_rect[3] = y;
    if (band) drag.drag_rect[1] = drag.drag_rect[3] = 0;
    return frames ? 0 : kStatusRepaint;
}

// Redraws after a step that changed scales or the camera; a failing redraw ends the drag.
int redraw_step(MVEngineContext** holder, int32_t instance) {
    const int status = mv_redraw(holder, instance);
    if (status == 0) return kStatusRepaint;
    (*holder)->dragged_subplot = -1;
    return status;
}

int camera_step(MVEngineContext* ctx, Subplot* s, int32_t mode, double x, double y, bool shift) {
    InteractionState& drag = ctx->interaction;
    const double x0 = drag.drag_rect[0];
    const double y0 = drag.drag_rect[1];
    double a = (x - x0) * kQuarterTurn;
    double b = (y - y0) * kQuarterTurn;
    if (s->char_height >= 0) b = -b;
    switch (mode) {
        case kModeOrbit:
            normalize_to_subplot_frame(s, &a, &b);
            camera_orbit(s, -a, b);
            break;
        case kModePanTilt: {
            // Orthographic projection has no view angle to turn by.
            const double angle = camera_get_view_angle(s);
            if (angle == 0 || !std::isfinite(angle)) break;
            normalize_to_subplot_frame(s, &a, &b);
            camera_pan(s, kPanTiltRate / angle * a, -kPanTiltRate / angle * b);
            break;
        }
        case kModeRoll: {
            const double cx = 0.5 * (s->inner[0] + s->inner[1]);
            const double cy = 0.5 * (s->inner[2] + s->inner[3]);
            camera_roll(s, std::atan2(y - cy, x - cx) - std::atan2(y0 - cy, x0 - cx));
            break;
        }
        case kModeDollyLateral:
            camera_translate(s, x0 - x, s->char_height < 0 ? y0 - y : y - y0, 0, false);
            break;
        default: {  // dolly forward: x0 holds the camera distance at the press
            const double r = distance_from_centre(s, x, y);
            const double diagonal =
                std::hypot(s->inner[1] - s->inner[0], s->inner[3] - s->inner[2]);
            const double distance = camera_distance(s);
            const double step = x0 * 2 * s->map[kMapXFactor] / distance * (r - y0) / diagonal;
            if (std::isfinite(step)) camera_translate(s, 0, 0, step, shift);
            drag.drag_rect[1] = r;
            return 0;
        }
    }
    drag.drag_rect[0] = x;
    drag.drag_rect[1] = y;
    return 0;
}

}  // namespace

int view_drag_press(MVEngineContext** holder, int32_t instance, int32_t k, int32_t mode, double x,
                    double y, bool shift) {
    MVEngineContext* ctx = *holder;
    Subplot* s = subplot_of(ctx, instance, k);
    const bool zoom = mode == kModeZoom || mode == kModeZoomX;
    if (s == nullptr || mode == kModeZoom3d || mode == kModeMoveCloser ||
        (zoom && !zoom_allowed(s, mode, shift))) {
        ctx->dragged_subplot = -1;
        return kStatusNothingToDo;
    }
    const UndoReason reason = zoom                ? UndoReason::zoom_press
                              : mode == kModeDrag ? UndoReason::drag_press
                                                  : UndoReason::camera_press;
    const double first = mode == kModeDollyForward ? camera_distance(s) : x;
    const double second = mode == kModeDollyForward ? distance_from_centre(s, x, y) : y;
    if (int e = push_interaction_level(holder, instance, static_cast<int32_t>(reason))) {
        (*holder)->dragged_subplot = -1;
        return e;
    }
    InteractionState& drag = (*holder)->interaction;
    drag.drag_rect[0] = first;
    drag.drag_rect[1] = second;
    drag.drag_rect[2] = x;
    drag.drag_rect[3] = y;
    drag.drag_rect_shown = 0;
    return 0;
}

int view_drag_step(MVEngineContext** holder, int32_t instance, int32_t k, int32_t mode, double x,
                   double y, bool shift) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return kStatusNothingToDo;
    InteractionState& drag = ctx->interaction;
    if (mode == kModeZoom) {
        if (scale_is_3d(s) || shift) {
            // No rectangle: the release zooms from the press point, kept in x1, y1.
            drag.drag_rect[0] = x;
            drag.drag_rect[1] = y;
            return 0;
        }
        return stretch_rectangle(ctx, instance, k, x, y, false);
    }
    if (mode == kModeZoomX) {
        if (zoom_disabled(s, mode)) {
            ctx->dragged_subplot = -1;
            return kStatusNothingToDo;
        }
        if (shift) {
            drag.drag_rect[0] = x;
            return 0;
        }
        return stretch_rectangle(ctx, instance, k, x, y, true);
    }
    if (mode == kModeDrag) {
        clamp_to_subplot_frame(s, &x, &y);
        const double dx = x - drag.drag_rect[0];
        const double dy = y - drag.drag_rect[1];
        const uint32_t mask = following(ctx, r, k);
        for (int32_t i = 0; i < kInstanceSubplots; ++i) {
            if (((mask >> i) & 1u) == 0) continue;
            if (shift) {
                scale_pan_x(&r->subplots[i], dx);
            } else {
                scale_pan(&r->subplots[i], dx, dy);
            }
        }
        drag.drag_rect[0] = x;
        drag.drag_rect[1] = y;
    } else {
        camera_step(ctx, s, mode, x, y, shift);
    }
    return redraw_step(holder, instance);
}

int view_drag_release(MVEngineContext** holder, int32_t instance, int32_t k, int32_t mode,
                      bool shift) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return 0;
    InteractionState& drag = ctx->interaction;
    const auto selection = static_cast<uint32_t>(drag.drag_selection);
    if (mode != kModeZoom && mode != kModeZoomX) {
        const int result = mv_set_subplot_selection(ctx, instance, selection, true);
        instance_store_plot_state(ctx, instance);
        return result;
    }
    if (mode == kModeZoomX && zoom_disabled(s, mode)) return kStatusNothingToDo;
    drag.drag_rect_shown = 0;
    const uint32_t mask = following(ctx, r, k);
    for (int32_t i = 0; i < kInstanceSubplots; ++i) {
        if (((mask >> i) & 1u) == 0) continue;
        Subplot* to = &r->subplots[i];
        double x0 = drag.drag_rect[0], y0 = drag.drag_rect[1];
        double x1 = drag.drag_rect[2], y1 = drag.drag_rect[3];
        scale_frame_shift(s, to, &x0, &y0);
        scale_frame_shift(s, to, &x1, &y1);
        if (mode == kModeZoom) {
            if (shift) {
                scale_zoom_out_rect(to, x0, y0);
            } else {
                scale_zoom_to_rect(to, x0, x1, y0, y1);
            }
        } else if (shift) {
            scale_zoom_out_x(to, x0);
        } else {
            scale_zoom_x_to_range(to, x0, x1);
        }
    }
    const int drawn = mv_redraw(holder, instance);
    mv_set_subplot_selection(*holder, instance, selection, false);
    instance_store_plot_state(*holder, instance);
    return drawn != 0 ? drawn : kStatusRepaint;
}

int view_wheel_pan(MVEngineContext** holder, int32_t instance, int32_t k, double dx, double dy,
                   bool) {
    Subplot* s = subplot_of(*holder, instance, k);
    if (s == nullptr) return 0;
    scale_pan(s, -dx * std::fabs(s->char_width), -dy * std::fabs(s->char_height));
    const int drawn = mv_redraw(holder, instance);
    return drawn != 0 ? drawn : kStatusRepaint;
}

}  // namespace mervato
