// Hit testing of a subplot's display-list run and the event updates of a drag. Element data are
// projected to device pixels into the display store's free run and compared with the pointer
// there; every element is read through ElementView, and one that does not hold what its kind
// needs is passed over.
#include "render/hit_test.h"

#include <cmath>

#include "control/control.h"
#include "render/control_hits.h"
#include "render/display_lists.h"
#include "render/element_reader.h"
#include "render/figure_drawing.h"
#include "render/legend.h"

namespace mervato {

namespace {

// What the walk has found so far: the best distance, and the rank of the best hit (2 nothing or
// an area, 1 a line-like element, 0 a point, bar or control), which decides who may still
// compete.
struct HitSearch {
    const Subplot* subplot;
    double px, py;
    double tolerance;
    double best;
    int rank;
    uint8_t second_y;
    double* scratch;
    int64_t scratch_capacity;  // doubles
    FigureEvent* ev;
};

// The subplot as it lies in the instance's record now (the record may have moved since the
// caller took its pointer); the caller's pointer when the instance or index is unknown.
Subplot* current_subplot(MVEngineContext* ctx, int32_t instance, int32_t index, Subplot* given) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record != nullptr && index >= 0 && index < kInstanceSubplots) {
        return &record->subplots[index];
    }
    return given;
}

// The object id of a hittable element: a finite whole number in int range, >= 0.
bool element_object_id(const ElementView& e, int32_t* id) {
    const double w = e.word(ElementHeaderWords::kObjectId);
    if (!(w >= 0) || w > 2147483647.0) return false;
    *id = static_cast<int32_t>(w);
    return true;
}

// Sets the fields every hit sets and ORs the bits.
void take_hit(HitSearch& h, int32_t id, int32_t bits) {
    h.ev->id = id;
    h.ev->valid |= bits;
    h.ev->second_y = h.second_y;
}

bool fits_scratch(const HitSearch& h, int64_t doubles) {
    return doubles <= h.scratch_capacity;
}

// Even-odd test of the pointer against one edge, by the ray toward decreasing x: an edge counts
// when py lies in the half-open range from its lower to its upper end and its x at py is below
// px; a horizontal edge never counts.
bool edge_crossed(double x1, double y1, double x2, double y2, double px, double py) {
    if (y1 == y2) return false;
    const double lo = y1 < y2 ? y1 : y2;
    const double hi = y1 < y2 ? y2 : y1;
    if (!(py >= lo && py < hi)) return false;
    const double x = x1 + (py - y1) * (x2 - x1) / (y2 - y1);
    return x < px;
}

bool between_closed(double v, double a, double b) {
    return a <= b ? v >= a && v <= b : v >= b && v <= a;
}

// Curves (kinds 1, 2, 4, 15): the first point within tolerance beats everything before it;
// among points the nearest wins, the first on equal distance.
void hit_curve(HitSearch& h, const ElementView& e, int32_t kind, int32_t id) {
    const bool third = kind == kElementFrequencyCurve || kind == kElementCurve3D;
    int32_t n = 0;
    if (!e.count(CurveWords::kCount, third ? 3 : 2, 0, &n) || n == 0) return;
    if (!fits_scratch(h, 2 * int64_t{n})) return;
    const double* xs = e.array(CurveWords::kValues, n, 0);
    const double* ys = e.array(CurveWords::kValues, n, 1);
    const double* zs = third ? e.array(CurveWords::kValues, n, 2) : nullptr;
    double* X = h.scratch;
    double* Y = h.scratch + n;
    scale_project_points_3d(h.subplot, xs, ys, kind == kElementCurve3D ? zs : nullptr, n, X, Y,
                            nullptr);
    const int32_t tested = kind == kElementArea ? n - 2 : n;
    const double px = h.px, py = h.py, tolerance = h.tolerance;
    for (int32_t i = 0; i < tested; ++i) {
        const double d = std::fabs(px - X[i]) + std::fabs(py - Y[i]);
        if (!(d < tolerance) || (h.rank == 0 && !(d < h.best))) continue;
        FigureEvent* ev = h.ev;
        ev->nb = e.int_word(ElementHeaderWords::kCurve);
        ev->ix = i + 1;
        ev->x0 = xs[i];
        ev->y0 = ys[i];
        int32_t bits = FE_X0 | FE_Y0 | FE_ID | FE_NB | FE_IX;
        if (kind == kElementFrequencyCurve) {
            ev->q = zs[i];
            bits |= FE_Q;
        } else if (kind == kElementCurve3D) {
            ev->z0 = zs[i];
            bits |= FE_Z0;
        }
        take_hit(h, id, bits);
        h.best = d;
        h.rank = 0;
    }
}

// Straight line a x + b y = c (kind 5), by its perpendicular pixel distance.
void hit_line(HitSearch& h, const ElementView& e, int32_t id) {
    if (h.rank < 1 || !e.has(LineWords::kA, 3)) return;
    const double a = e.word(LineWords::kA), b = e.word(LineWords::kB), c = e.word(LineWords::kC);
    double A = 0, B = 0, C = 0;
    scale_data_line_to_pixels(h.subplot, a, b, c, &A, &B, &C);
    const double d = std::fabs(A * h.px + B * h.py - C) / std::sqrt(A * A + B * B);
    if (!(d < h.tolerance && d < h.best)) return;
    FigureEvent* ev = h.ev;
    // The foot of the perpendicular from the pointer, in data units.
    const double t = (a * ev->x + b * ev->y - c) / (a * a + b * b);
    ev->nb = e.int_word(ElementHeaderWords::kCurve);
    ev->x0 = ev->x - a * t;
    ev->y0 = ev->y - b * t;
    take_hit(h, id, FE_X0 | FE_Y0 | FE_ID | FE_NB);
    h.best = d;
    h.rank = 1;
}

// Circles (kind 6): the distance from the pointer to the nearest boundary point.
void hit_circles(HitSearch& h, const ElementView& e, int32_t id) {
    int32_t n = 0;
    if (h.rank < 1 || !e.count(CirclesWords::kCount, 3, 0, &n) || n == 0) return;
    if (!fits_scratch(h, 4 * int64_t{n})) return;
    const double* cx = e.array(CirclesWords::kValues, n, 0);
    const double* cy = e.array(CirclesWords::kValues, n, 1);
    const double* r = e.array(CirclesWords::kValues, n, 2);
    double* X = h.scratch;
    double* Y = X + n;
    double* RX = Y + n;
    double* RY = RX + n;
    scale_project_points_3d(h.subplot, cx, cy, nullptr, n, X, Y, nullptr);
    scale_transform_points_3d(h.subplot, r, r, nullptr, n, RX, RY);
    for (int32_t i = 0; i < n; ++i) {
        const double u = (h.px - X[i]) / RX[i], v = (h.py - Y[i]) / RY[i];
        const double k = std::sqrt(u * u + v * v);
        const double bx = X[i] + (h.px - X[i]) / k, by = Y[i] + (h.py - Y[i]) / k;
        const double d = std::fabs(h.px - bx) + std::fabs(h.py - by);
        if (!(d < h.tolerance && d < h.best)) continue;
        FigureEvent* ev = h.ev;
        ev->nb = i + 1;
        ev->ix = 1;
        scale_pixel_to_data(h.subplot, bx, by, &ev->x0, &ev->y0);
        take_hit(h, id, FE_X0 | FE_Y0 | FE_ID | FE_NB);
        h.best = d;
        h.rank = 1;
    }
}

// Bars (kind 8): the pointer across a bar within its half width, then its distance along the
// bar to the bar's end or base.
void hit_bars(HitSearch& h, const ElementView& e, int32_t id) {
    const int32_t flags = e.int_word(BarsWords::kFlags);
    const bool horizontal = (flags & BarsWords::kHorizontal) != 0;
    const bool based = (flags & BarsWords::kBased) != 0;
    int32_t n = 0;
    if (!e.has(BarsWords::kWidth) || !e.count(BarsWords::kCount, based ? 3 : 2, 0, &n) || n == 0) {
        return;
    }
    if (!fits_scratch(h, 3 * int64_t{n})) return;
    const double* positions = e.array(BarsWords::kValues, n, 0);
    const double* ends = e.array(BarsWords::kValues, n, 1);
    const double* bases = based ? e.array(BarsWords::kValues, n, 2) : nullptr;
    double* P = h.scratch;
    double* E = P + n;
    double* B = E + n;
    const double half = e.word(BarsWords::kWidth) / 2.0;
    double w = 0;
    if (horizontal) {
        scale_project_points_3d(h.subplot, ends, positions, nullptr, n, E, P, nullptr);
        if (based) scale_project_points_3d(h.subplot, bases, nullptr, nullptr, n, B, nullptr, nullptr);
        scale_transform_points_3d(h.subplot, nullptr, &half, nullptr, 1, nullptr, &w);
    } else {
        scale_project_points_3d(h.subplot, positions, ends, nullptr, n, P, E, nullptr);
        if (based) scale_project_points_3d(h.subplot, nullptr, bases, nullptr, n, nullptr, B, nullptr);
        scale_transform_points_3d(h.subplot, &half, nullptr, nullptr, 1, &w, nullptr);
    }
    w = std::fabs(w);
    const double across = horizontal ? h.py : h.px;
    const double along = horizontal ? h.px : h.py;
    for (int32_t i = 0; i < n; ++i) {
        if (!(across > P[i] - w && across < P[i] + w)) continue;
        const double d1 = std::fabs(along - E[i]);
        const double d2 = based ? std::fabs(along - B[i]) : 2 * h.tolerance;
        if (!((d1 < h.tolerance && d1 < h.best) || (d2 < h.tolerance && d2 < h.best))) continue;
        FigureEvent* ev = h.ev;
        const bool at_end = !based || d1 < d2;
        const double other = at_end ? ends[i] : bases[i];
        ev->ix = i + 1;
        ev->nb = e.int_word(ElementHeaderWords::kCurve) + (based && at_end ? 1 : 0);
        ev->x0 = horizontal ? other : positions[i];
        ev->y0 = horizontal ? positions[i] : other;
        take_hit(h, id, FE_X0 | FE_Y0 | FE_ID | FE_NB | FE_IX);
        h.best = d1 < d2 ? d1 : d2;
        h.rank = 0;
    }
}

// Images (kinds 10, 11): the pointer strictly inside the picture's rectangle.
void hit_image(HitSearch& h, const ElementView& e, int32_t id) {
    if (h.rank != 2 || !e.has(ImageWords::kX, 4)) return;
    const double cx = e.word(ImageWords::kX), cy = e.word(ImageWords::kY);
    const double w = e.word(ImageWords::kWidth), hh = e.word(ImageWords::kHeight);
    double X = 0, Y = 0, W = 0, H = 0;
    scale_project_points_3d(h.subplot, &cx, &cy, nullptr, 1, &X, &Y, nullptr);
    scale_transform_points_3d(h.subplot, &w, &hh, nullptr, 1, &W, &H);
    const auto strictly = [](double v, double a, double b) {
        return a < b ? v > a && v < b : v > b && v < a;
    };
    if (!strictly(h.px, X, X + W) || !strictly(h.py, Y, Y + H)) return;
    FigureEvent* ev = h.ev;
    ev->nb = e.int_word(ElementHeaderWords::kCurve);
    ev->x0 = ev->x;
    ev->y0 = ev->y;
    take_hit(h, id, FE_X0 | FE_Y0 | FE_ID | FE_NB);
    h.best = 0;
}

// The first of the intervals [v[k-1], v[k]], k = 1 .. count - 1, that holds p; count when none.
int32_t interval_of(const double* v, int32_t count, double p) {
    for (int32_t k = 1; k < count; ++k) {
        if (between_closed(p, v[k - 1], v[k])) return k;
    }
    return count;
}

// Pseudo-colour cells (kind 12): the cell under the pointer, by ranges for vector coordinates
// and by an even-odd test of each quadrilateral when either coordinate is a matrix.
void hit_cells(HitSearch& h, const ElementView& e, int32_t id) {
    using W = PseudoColourWords;
    if (h.rank != 2 || !e.has(W::kFlags, 3)) return;
    const int32_t flags = e.int_word(W::kFlags);
    const double rw = e.word(W::kRows), cw = e.word(W::kColumns);
    if (!(rw >= 1 && cw >= 1 && rw <= 2147483647.0 && cw <= 2147483647.0)) return;
    if (rw != std::floor(rw) || cw != std::floor(cw)) return;
    const int64_t R = static_cast<int64_t>(rw), C = static_cast<int64_t>(cw);
    const bool x_given = (flags & W::kXGiven) != 0, x_matrix = (flags & W::kXMatrix) != 0;
    const bool y_given = (flags & W::kYGiven) != 0, y_matrix = (flags & W::kYMatrix) != 0;
    const int64_t nx = x_matrix ? R * C : C;
    const int64_t ny = y_matrix ? R * C : R;
    const int64_t x_words = x_given ? nx : 0;
    const int64_t y_words = y_given ? ny : 0;
    if (!e.has(W::kValues, x_words + y_words) || !fits_scratch(h, nx + ny)) return;
    double* X = h.scratch;
    double* Y = h.scratch + nx;
    // Coordinates not given are 1, 2, ...; they are written first and projected in place.
    if (x_given) {
        scale_project_points_3d(h.subplot, e.data(W::kValues, nx), nullptr, nullptr, int32_t(nx), X,
                                nullptr, nullptr);
    } else {
        for (int64_t k = 0; k < nx; ++k)
            X[k] = double(k + 1);
        scale_project_points_3d(h.subplot, X, nullptr, nullptr, int32_t(nx), X, nullptr, nullptr);
    }
    if (y_given) {
        scale_project_points_3d(h.subplot, nullptr, e.data(W::kValues + x_words, ny), nullptr,
                                int32_t(ny), nullptr, Y, nullptr);
    } else {
        for (int64_t k = 0; k < ny; ++k)
            Y[k] = double(k + 1);
        scale_project_points_3d(h.subplot, nullptr, Y, nullptr, int32_t(ny), nullptr, Y, nullptr);
    }
    const double px = h.px, py = h.py;
    int64_t row = 0, column = 0;
    if (!x_matrix && !y_matrix) {
        if (!between_closed(px, X[0], X[C - 1]) || !between_closed(py, Y[0], Y[R - 1])) return;
        row = interval_of(Y, int32_t(R), py);
        column = interval_of(X, int32_t(C), px);
    } else {
        const auto xat = [&](int64_t r, int64_t c) { return x_matrix ? X[r * C + c] : X[c]; };
        const auto yat = [&](int64_t r, int64_t c) { return y_matrix ? Y[r * C + c] : Y[r]; };
        for (int64_t i = 1; i < R && row == 0; ++i) {
            for (int64_t j = 1; j < C; ++j) {
                const int64_t rs[4] = {i - 1, i - 1, i, i};
                const int64_t cs[4] = {j - 1, j, j, j - 1};
                bool inside = false;
                for (int k = 0; k < 4; ++k) {
                    const int next = (k + 1) % 4;
                    if (edge_crossed(xat(rs[k], cs[k]), yat(rs[k], cs[k]), xat(rs[next], cs[next]),
                                     yat(rs[next], cs[next]), px, py)) {
                        inside = !inside;
                    }
                }
                if (inside) {
                    row = i;
                    column = j;
                    break;
                }
            }
        }
        if (row == 0) return;
    }
    h.ev->ix = static_cast<int32_t>((row - 1) * C + column);
    take_hit(h, id, FE_ID | FE_IX);
    h.best = 0;
    h.rank = 2;
}

// Active region (kind 14): an invisible polygon, by the even-odd rule.
void hit_region(HitSearch& h, const ElementView& e, int32_t id) {
    int32_t n = 0;
    if (h.rank != 2 || !e.count(ActiveRegionWords::kCount, 2, 0, &n) || n == 0) return;
    if (!fits_scratch(h, 2 * int64_t{n})) return;
    double* X = h.scratch;
    double* Y = X + n;
    scale_project_points_3d(h.subplot, e.array(ActiveRegionWords::kValues, n, 0),
                            e.array(ActiveRegionWords::kValues, n, 1), nullptr, n, X, Y, nullptr);
    bool inside = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = i + 1 < n ? i + 1 : 0;
        if (edge_crossed(X[i], Y[i], X[j], Y[j], h.px, h.py)) inside = !inside;
    }
    if (!inside) return;
    take_hit(h, id, FE_ID);
    h.best = 0;
    h.rank = 2;
}

// A polynomial degree word: a finite whole number in 0 .. 10^6.
bool degree_word(const ElementView& e, int64_t k, int32_t* degree) {
    const double v = e.word(k);
    if (!(v >= 0 && v <= 1e6) || v != std::floor(v)) return false;
    *degree = static_cast<int32_t>(v);
    return true;
}

// Frequency responses (kinds 21, 22 of H(s), 25, 26 of H(z)): the response at the pointer's
// frequency, compared with the pointer along y.
void hit_response(HitSearch& h, const ElementView& e, int32_t kind, int32_t id) {
    if (h.rank == 0 || (h.ev->valid & FE_X) == 0) return;
    using W = TransferFunctionWords;
    const bool discrete =
        kind == kElementTransferFunctionModel5 || kind == kElementTransferFunctionModel6;
    const int64_t first = discrete ? W::kDiscreteDegrees : W::kDegrees;
    int32_t m = 0, d = 0;
    if (!degree_word(e, first, &m) || !degree_word(e, first + 1, &d)) return;
    const double* num = e.data(first + 2, int64_t{m} + 1);
    const double* den = e.data(first + 3 + m, int64_t{d} + 1);
    if (num == nullptr || den == nullptr) return;
    const double w = h.ev->x;
    double re = 0, im = 0;
    if (discrete) {
        const double T = e.word(W::kSamplePeriod);
        eval_rational_tf_at(num, m, den, d, std::cos(w * T), std::sin(w * T), &re, &im);
    } else {
        eval_rational_tf_at(num, m, den, d, 0, w, &re, &im);
    }
    const bool magnitude =
        kind == kElementFirstTransferFunctionModel || kind == kElementTransferFunctionModel5;
    const double v = magnitude ? std::hypot(re, im) : std::atan2(im, re);
    double Y = 0;
    scale_project_points_3d(h.subplot, nullptr, &v, nullptr, 1, nullptr, &Y, nullptr);
    const double dist = std::fabs(h.py - Y);
    if (!(dist < h.tolerance && dist < h.best)) return;
    FigureEvent* ev = h.ev;
    ev->nb = e.int_word(ElementHeaderWords::kCurve);
    ev->x0 = w;
    ev->y0 = v;
    take_hit(h, id, FE_X0 | FE_Y0 | FE_ID | FE_NB);
    h.best = dist;
    h.rank = 1;
}

// The subplot whose run a hit test or drag walks, and the driver that lays it out.
struct RunLayout {
    MVEngineContext* ctx;
    int32_t instance;
    int32_t subplot_index;
    int32_t marker;  // position of the run's marker, -1 none
    const GraphicsDriver* driver;
    void* device;
};

// The instance's list with the store's largest free run as scratch, and the subplot. The free
// run is taken first: taking it may compact the store and move the list and the records.
bool locate_run(const RunLayout& r, Subplot* given, HitRunSource* source) {
    DisplayStore* store = mv_display_store(r.ctx);
    double* scratch = nullptr;
    int32_t scratch_bytes = 0;
    display_store_free_space(store, &scratch, &scratch_bytes);
    source->scratch = scratch;
    source->scratch_capacity = scratch != nullptr ? scratch_bytes / 8 : 0;
    source->subplot = current_subplot(r.ctx, r.instance, r.subplot_index, given);
    return source->subplot != nullptr &&
           display_store_find(store, r.instance, &source->list, &source->length);
}

// Lays the run's controls out with a layout-only render of the subplot, then finds the list,
// the scratch and the subplot again.
bool lay_out_run(void* user, HitRunSource* source) {
    const RunLayout& r = *static_cast<const RunLayout*>(user);
    int32_t pos = r.marker;
    if (pos < 0 || !render_subplot_at(r.ctx, r.instance, &pos, kRenderLayoutOnly, r.driver,
                                      r.device)) {
        return false;
    }
    return locate_run(r, nullptr, source);
}

// A popup menu opened by a press suspends a running idle handler until the release.
void suspend_idle(MVEngineContext* ctx, int32_t instance) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || record->idle_state != kIdleOn) return;
    record->idle_state = kIdleStarting;
    record->idle_suspended = 1;
}

}  // namespace

bool hit_test_run(double* list, int32_t length, int32_t position, double* scratch,
                  int32_t scratch_capacity, Subplot* s, double px, double py, double tolerance,
                  bool shift, FigureEvent* ev, const GraphicsDriver* driver, void* device,
                  HitRunControls* controls) {
    scale_use_second_y(s, false);
    if (s->scaled != 0) {
        scale_pixel_to_data(s, px, py, &ev->x, &ev->y);
        ev->x1 = ev->x;
        ev->y1 = ev->y;
        ev->valid = FE_X | FE_X1 | FE_Y | FE_Y1;
    }
    if (position < 0) return false;

    HitSearch h{};
    h.subplot = s;
    h.px = px;
    h.py = py;
    h.tolerance = tolerance;
    h.best = 1000.0 * tolerance;
    h.rank = 2;
    h.second_y = 0;
    h.scratch = scratch;
    h.scratch_capacity = scratch != nullptr && scratch_capacity > 0 ? scratch_capacity : 0;
    h.ev = ev;

    const bool is_3d = scale_is_3d(s);
    const bool framed = s->scaled != 0 && (s->plot_options & kPlotFrame) != 0;
    HitRunSource source{list, length, scratch, static_cast<int32_t>(h.scratch_capacity), s};
    ControlRun run;
    bool laid_out = false;
    ElementView e;
    for (int32_t p = position; p < source.length && e.open(source.list, source.length, p);
         p = e.next()) {
        const int32_t kind = e.kind();
        if (kind == kElementSubplotMarker) {
            if (p > position) break;
            continue;
        }
        if (kind == kElementLegend) {
            if ((s->plot_options & kPlotLegend) == 0) continue;
            LegendPayload g;
            if (!read_legend_element(e, &g)) continue;
            if (!legend_hit_test(s, g.n, g.text, g.text_length, framed, driver, device, px, py)) {
                continue;
            }
            double xl = 0, yl = 0;
            legend_layout(s, g.n, g.text, g.text_length, framed, driver, device, &xl, &yl, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
            ev->valid = FE_LEGEND;
            ev->dx = xl - px;
            ev->dy = yl - py;
            scale_use_second_y(s, false);
            return true;
        }
        if (kind == kElementSecondYAxis) {
            h.second_y = static_cast<uint8_t>(e.int_word(SecondYAxisWords::kSecond) & 0xFF);
            scale_use_second_y(s, h.second_y != 0);
            continue;
        }
        if (kind == kElementTabStops || kind == kElementControlLayout) {
            note_control_state(e, &run);
            continue;
        }
        if (kind >= kElementSlider && kind <= kElementTextField) {
            const bool click = controls != nullptr && controls->click;
            ControlAnswer answer = control_press(e, source.list, &run, source.subplot, px, py,
                                                 click, ev);
            if (answer == ControlAnswer::not_laid_out && !laid_out && controls != nullptr &&
                controls->lay_out != nullptr && controls->lay_out(controls->user, &source)) {
                // The render may have moved the list, the scratch and the subplot: go on from
                // the same position in what was found again.
                laid_out = true;
                s = source.subplot;
                h.subplot = s;
                h.scratch = source.scratch;
                h.scratch_capacity = source.scratch != nullptr ? source.scratch_capacity : 0;
                if (!e.open(source.list, source.length, p)) break;
                answer = control_press(e, source.list, &run, s, px, py, click, ev);
            }
            if (answer == ControlAnswer::not_laid_out) {
                scale_use_second_y(s, false);
                return false;
            }
            if (answer == ControlAnswer::hit) h.rank = 0;
            continue;
        }
        int32_t id = 0;
        if (!element_object_id(e, &id)) continue;
        switch (kind) {
            case kElementCurve2D:
            case kElementFrequencyCurve:
            case kElementArea:
            case kElementCurve3D:
                hit_curve(h, e, kind, id);
                break;
            case kElementActiveRegion:
                hit_region(h, e, id);
                break;
            default:
                // The other geometry is planar: projected x or y alone is not defined in 3-D.
                if (is_3d) break;
                if (kind == kElementLine) hit_line(h, e, id);
                if (kind == kElementCircles) hit_circles(h, e, id);
                if (kind == kElementBars) hit_bars(h, e, id);
                if (kind == kElementImage8 || kind == kElementImage16) hit_image(h, e, id);
                if (kind == kElementPseudoColour) hit_cells(h, e, id);
                if (kind == kElementFirstTransferFunctionModel ||
                    kind == kElementTransferFunctionModel2 ||
                    kind == kElementTransferFunctionModel5 ||
                    kind == kElementTransferFunctionModel6) {
                    hit_response(h, e, kind, id);
                }
                break;
        }
    }
    if (controls != nullptr) {
        controls->text_field = run.text_field;
        controls->popup = run.popup;
    }
    if (shift) {
        ev->valid |= FE_SHIFT;
    } else {
        ev->valid &= ~FE_SHIFT;
    }
    scale_use_second_y(s, false);
    return true;
}

bool display_hit_test(MVEngineContext* ctx, int32_t instance_id, int32_t subplot_index,
                      Subplot* subplot, double px, double py, double tolerance, bool shift,
                      bool click, FigureEvent* ev, const GraphicsDriver* driver,
                      void* device) {
    ev->subplot = subplot_index;
    ev->px = px;
    ev->py = py;
    ev->id = ev->nb = ev->ix = -1;
    ev->valid = 0;
    ev->second_y = 0;

    RunLayout layout{ctx, instance_id, subplot_index, -1, driver, device};
    HitRunSource source{};
    if (!locate_run(layout, subplot, &source)) return false;
    if (!find_subplot_run(ctx, instance_id, subplot_index, &layout.marker)) layout.marker = -1;
    HitRunControls controls;
    controls.click = click;
    controls.lay_out = lay_out_run;
    controls.user = &layout;
    const bool tested = hit_test_run(source.list, source.length, layout.marker, source.scratch,
                                     source.scratch_capacity, source.subplot, px, py, tolerance,
                                     shift, ev, driver, device, &controls);
    if (click && controls.text_field >= 0) {
        focus_text_field(ctx, instance_id, subplot_index, controls.text_field);
    }
    if (click && controls.popup >= 0) suspend_idle(ctx, instance_id);
    return tested;
}

void figure_event_set_delta(double dx, double dy, FigureEvent* ev) {
    ev->dx = dx;
    ev->dy = dy;
    ev->valid |= FE_DELTA;
}

void drag_hit_update(MVEngineContext* ctx, int32_t instance_id, int32_t subplot_index,
                     Subplot* subplot, double px, double py, bool shift, FigureEvent* ev,
                     bool* clamped, const GraphicsDriver* driver, void* device) {
    if (shift) {
        ev->valid |= FE_SHIFT;
    } else {
        ev->valid &= ~FE_SHIFT;
    }
    if (clamped != nullptr) *clamped = false;
    double* list = nullptr;
    int32_t length = 0;
    if (!display_store_find(mv_display_store(ctx), instance_id, &list, &length)) return;
    Subplot* s = current_subplot(ctx, instance_id, subplot_index, subplot);
    if (s == nullptr) return;
    if (s->scaled != 0) {
        const bool moved = clamp_to_subplot_frame(s, &px, &py);
        if (clamped != nullptr) *clamped = moved;
        ev->cur_px = px;
        ev->cur_py = py;
        scale_use_second_y(s, ev->second_y != 0);
        scale_pixel_to_data(s, px, py, &ev->x1, &ev->y1);
        scale_use_second_y(s, false);
        ev->valid |= FE_X1 | FE_Y1;
    }
    // Only objects that can be hit (id >= 0) follow the pointer.
    if (ev->id < 0) return;
    RunLayout layout{ctx, instance_id, subplot_index, -1, driver, device};
    if (!find_subplot_run(ctx, instance_id, subplot_index, &layout.marker)) return;
    HitRunSource source{list, length, nullptr, 0, s};
    ControlRun run;
    bool laid_out = false;
    ElementView e;
    for (int32_t p = layout.marker; p < source.length && e.open(source.list, source.length, p);
         p = e.next()) {
        const int32_t kind = e.kind();
        if (kind == kElementSubplotMarker && p > layout.marker) break;
        if (kind == kElementTabStops || kind == kElementControlLayout) {
            note_control_state(e, &run);
            continue;
        }
        int32_t id = 0;
        if (!element_object_id(e, &id) || id != ev->id) continue;
        bool stop = false;
        ControlAnswer answer =
            control_drag(e, source.list, run, source.subplot, px, py, shift, ev, &stop);
        if (answer == ControlAnswer::not_laid_out && !laid_out && lay_out_run(&layout, &source)) {
            laid_out = true;
            if (!e.open(source.list, source.length, p)) break;
            answer = control_drag(e, source.list, run, source.subplot, px, py, shift, ev, &stop);
        }
        if (stop) break;
    }
}

}  // namespace mervato
