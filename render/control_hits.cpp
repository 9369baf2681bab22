// The control rules of the hit test and of a drag. Every control word is read through the
// element reader, and the list is written only at the words a rule names (popup word 5 at a
// press, push-button word 4 and popup word 5 during a drag). Buttons are one element per
// button: the row rules run with one button in column 1, the title column empty.
#include "render/control_hits.h"

#include <cmath>

#include "builtins/builtins.h"
#include "control/control.h"
#include "mv/mv.h"
#include "render/control_panel.h"
#include "render/element_reader.h"

namespace mervato {
namespace {

// A press selects the whole text: the editor lowers the selection's end to the text's length.
constexpr int32_t kWholeText = 32000;

// Takes the bounds in either order, since a track may run toward smaller coordinates; a NaN v is
// never between them.
bool between_closed(double v, double a, double b) {
    return a <= b ? v >= a && v <= b : v >= b && v <= a;
}

// The object id of a control: a finite whole number in int range, >= 0; -1 otherwise.
int32_t object_id(const ElementView& e) {
    // The range is tested before the cast, which is undefined for a double that does not fit; a
    // NaN fails the first comparison.
    const double w = e.word(ElementHeaderWords::kObjectId);
    if (!(w >= 0) || w > 2147483647.0) return -1;
    return static_cast<int32_t>(w);
}

// A count word held to 0 .. 1 << 20 (a column count from the layout or an item count).
int32_t small_count(double v) {
    // Negative values and NaN become 0, and the upper cap keeps a damaged word from causing a huge
    // column loop or an overflowing cast.
    if (!(v >= 0)) return 0;
    return v > double(1 << 20) ? 1 << 20 : static_cast<int32_t>(v);
}

// A button's state: 1 when its state word holds a finite nonzero number.
double button_state(const ElementView& e) {
    const double v = e.word(ButtonWords::kState);
    return std::isfinite(v) && v != 0 ? 1.0 : 0.0;
}

// Any kind other than a button or a check box counts as a radio button, so callers must pass just
// these three kinds.
char button_style(int32_t kind) {
    return kind == kElementButton ? 'b' : kind == kElementCheckBox ? 'c' : 'r';
}

// The value a press on button b gives: the toggled mask of a check box, the number of a radio.
double button_value(char style, double state, int32_t b) {
    if (style == 'r') return b + 1.0;
    const int32_t mask = ElementView::to_int(state);
    // Flips bit b of the mask: state 5 (binary 101) with b = 2 gives 1, and again gives 5. From b
    // = 31 on the mask stays as it is, because the shift would leave the int32_t range.
    return static_cast<double>(mask ^ (b < 31 ? int32_t{1} << b : 0));
}

// Track end r stands for w and end t for v. Halfway along a track from 1 to 100 this gives 50.5 on
// a linear scale and 10 on a logarithmic one. The result is not held to the range, r and t must
// differ, and a logarithmic scale needs w and v nonzero and of the same sign.
double slider_value(double along, double r, double t, double w, double v, bool logarithmic) {
    const double f = (along - r) / (t - r);
    return logarithmic ? w * std::exp(std::log(v / w) * f) : w + (v - w) * f;
}

// The inverse of slider_value: on a logarithmic track from 1 to 100 the value 10 sits halfway.
double thumb_position(double value, double r, double t, double w, double v, bool logarithmic) {
    const double f = logarithmic ? std::log(value / w) / std::log(v / w) : (value - w) / (v - w);
    return r + (t - r) * f;
}

// Builds the pointer from the position kept in the run. Null stands for no tab stops seen so far.
const double* tab_stops(const double* list, const ControlRun& run) {
    return run.tab_element >= 0 && run.tab_count > 0
               ? list + run.tab_element + TabStopsWords::kStops
               : nullptr;
}

// The words of a laid-out control span something: two extents of the layout differ.
bool laid_out(const ElementView& e, int64_t a, int64_t b) {
    // Equal words mean that the layout has not been filled in by a drawing yet, so a hit test
    // against them would be meaningless. Callers answer not_laid_out, which differs from a miss.
    return e.has(a) && e.has(b) && e.word(a) != e.word(b);
}

// The view coordinates of a point in data units: the rotation of the point scaled per axis,
// plus the translation when `point`.
void to_view(const Subplot* s, const double p[3], bool point, double out[3]) {
    // The view is a 3 x 4 matrix stored row by row, with the translation in elements 3, 7 and 11.
    // Directions such as the edges of a sensor's plane must leave the translation out.
    const double* m = s->view;
    const double a[3] = {p[0] * s->inverse_aspect[0], p[1] * s->inverse_aspect[1],
                         p[2] * s->inverse_aspect[2]};
    for (int i = 0; i < 3; ++i) {
        out[i] = m[4 * i] * a[0] + m[4 * i + 1] * a[1] + m[4 * i + 2] * a[2] +
                 (point ? m[4 * i + 3] : 0.0);
    }
}

// The pointer in view units: the pixel offset removed and the pixel factor divided out. An
// orthographic view divides its projection by the depth translation as well.
void pointer_in_view(const Subplot* s, double px, double py, double* xv, double* yv) {
    const double k = s->orthographic != 0 ? -s->view[11] : 1.0;
    *xv = (px - s->map[kMapXOffset]) / s->map[kMapXFactor] * k;
    *yv = (py - s->map[kMapYOffset]) / s->map[kMapYFactor] * k;
}

// Also marks q and q2 as valid, so the caller has to store both along with the point.
void set_moved_point(const double p[3], FigureEvent* ev) {
    ev->x1 = p[0];
    ev->y1 = p[1];
    ev->z1 = p[2];
    ev->valid |= FE_X1 | FE_Y1 | FE_Z1 | FE_Q | FE_Q2;
}

// A polynomial's degree word: a finite whole number in 0 .. 10^6.
bool degree_of(const ElementView& e, int64_t k, int32_t* degree) {
    // The comparison rejects NaN and bounds the value, so the later cast and the coefficient
    // offsets built from it cannot overflow.
    const double v = e.word(k);
    if (!(v >= 0 && v <= 1e6) || v != std::floor(v)) return false;
    *degree = static_cast<int32_t>(v);
    return true;
}

// The gain of a root-locus model from the object point to the pointer: H(s) is the polynomial
// after the first over the first, the denominator over the numerator.
void gain_ratio(const ElementView& e, FigureEvent* ev) {
    using W = RootLocusModelWords;
    int32_t d = 0, m = 0;
    if (!degree_of(e, W::kFirstDegree, &d) || !degree_of(e, W::kSecondDegree, &m)) return;
    // The d + 1 coefficients of the first polynomial come right after the two degree words, and
    // the m + 1 of the second follow them. Both blocks are fetched with their lengths, and a null
    // for either leaves the event untouched.
    const double* q = e.data(W::kCoefficients, int64_t{d} + 1);
    const double* p = e.data(W::kCoefficients + int64_t{d} + 1, int64_t{m} + 1);
    if (q == nullptr || p == nullptr) return;
    double re1 = 0, im1 = 0, re0 = 0, im0 = 0;
    // Evaluates the same quotient at the moved point (x1, y1) and at the starting point (x0, y0),
    // so the caller must have set both.
    eval_rational_tf_at(p, m, q, d, ev->x1, ev->y1, &re1, &im1);
    eval_rational_tf_at(p, m, q, d, ev->x0, ev->y0, &re0, &im0);
    // The factor by which the gain changes. On the locus the quotient is real, so the imaginary
    // parts are dropped. If H(s) were s, a move from -1 to -2 would give 2.
    ev->q = re1 / re0;
    ev->valid |= FE_Q;
}

// A sensor's move (kind 20): its follow word says with which shift state it follows the pointer.
void sensor_drag(const ElementView& e, const Subplot* s, double px, double py, bool shift,
                 FigureEvent* ev) {
    using W = Sensor3DWords;
    const int32_t enabled = e.int_word(W::kFollows);
    // Bit 1 lets the sensor follow without shift, bit 2 with shift; a word of 3 allows both.
    if ((enabled & (shift ? 2 : 1)) == 0) return;
    const double letter = e.word(W::kShape);
    const double* first = e.data(W::kFirstPoint, 3);
    // The shape is a character code held in a double. A plane needs two edge vectors, a sphere
    // just a centre; any other letter leaves the event as it is.
    if (letter == 'p') {
        const double* second = e.data(W::kSecondPoint, 3);
        if (first != nullptr && second != nullptr) sensor_drag_plane(s, px, py, first, second, ev);
    } else if (letter == 's' && first != nullptr) {
        sensor_drag_sphere(s, px, py, first, ev);
    }
}

}  // namespace

// Returns the first column whose right edge lies beyond px: 0 for the title column, 1 for the
// first button, -1 left of the row or past its last edge. Callers subtract 1 to get a button
// index, so both the title and a miss become negative.
int32_t button_column_at(double left, double right, int32_t columns, const double* tabs,
                         int32_t tab_count, double px) {
    if (!(px >= left)) return -1;
    for (int32_t c = 0; c < columns; ++c) {
        if (px < control_column_x(left, right, columns, tabs, tab_count, c + 1)) return c;
    }
    return -1;
}

bool text_field_contains(double px, double py, double left, double right, double top,
                         double bottom) {
    // Top, left and right belong to the box and the bottom does not, so a pixel on the edge
    // between two stacked fields goes to the lower one.
    return left <= px && px <= right && top <= py && py < bottom;
}

bool slider_hit(double along, double across, double r, double t, double a0, double a1, int32_t id,
                int32_t nb, const double* values, int32_t n, double w, double v, bool logarithmic,
                bool press, FigureEvent* ev) {
    // A drag ignores the position across the track and always succeeds, so the thumb keeps
    // following a pointer that strays sideways. It does not read values, which may then be null.
    if (!press) {
        double x = slider_value(along, r, t, w, v, logarithmic);
        // Beyond the ends the value sticks to the limit: on a track from 0 to 10, a pointer at 1.3
        // track lengths gives 13, which becomes 10.
        if (x > v) x = v;
        if (x < w) x = w;
        ev->x1 = x;
        ev->valid |= FE_X1;
        return true;
    }
    if (n <= 0 || !between_closed(across, a0, a1) || !between_closed(along, r, t)) return false;
    double best = 1e30;
    int32_t nearest = 0;  // the first thumb when no distance is a number
    for (int32_t i = 0; i < n; ++i) {
        // Distance is measured along the track in device units, not in values, so on a logarithmic
        // slider the thumb that looks nearest wins. The strict comparison below gives a tie to the
        // earlier thumb.
        const double d = std::fabs(along - thumb_position(values[i], r, t, w, v, logarithmic));
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // x is the value under the pointer and x0 the caught thumb's present value; ix counts thumbs
    // from 1.
    ev->x = slider_value(along, r, t, w, v, logarithmic);
    ev->x0 = values[nearest];
    ev->ix = nearest + 1;
    ev->id = id;
    ev->nb = nb;
    // Assigned, not added: a new press drops whatever flags the event still carried.
    ev->valid = FE_X | FE_X0 | FE_ID | FE_NB | FE_IX;
    return true;
}

bool button_row_hit(double px, double py, double left, double right, int32_t columns, int32_t n,
                    const double* tabs, int32_t tab_count, double top, double bottom, int32_t id,
                    int32_t nb, char style, double state, bool press, FigureEvent* ev) {
    // Button index from 0. The title column gives -1 and a pointer outside the row -2, and the b
    // >= 0 test below rules out both.
    const int32_t b = button_column_at(left, right, columns, tabs, tab_count, px) - 1;
    const bool inside = top <= py && py <= bottom && b >= 0 && b < n;
    if (!press) {
        if (style == 'b') {
            // A push button reads as pressed only while the pointer is over the button that was
            // first pressed. ix itself is kept and just its flag is cleared, so sliding off and
            // back on presses it again.
            ev->x = inside && ev->ix == b + 1 ? b + 1.0 : 0.0;
            if (ev->x != 0) {
                ev->valid |= FE_IX;
            } else {
                ev->valid &= ~FE_IX;
            }
        } else {
            // Worked out from x0, the state at the press, and not from the latest one, so repeated
            // moves over a check box do not toggle it back and forth. Leaving the row gives the
            // old state back.
            ev->x1 = inside ? button_value(style, ev->x0, b) : ev->x0;
            ev->valid |= FE_X1;
        }
        return true;
    }
    if (!inside) return false;
    ev->valid = FE_ID | FE_NB;
    if (style == 'b') {
        ev->ix = b + 1;
        // For a push button x also holds the number, but only FE_IX announces it; FE_X and FE_X0
        // are kept for check boxes and radios.
        ev->x = ev->ix;
        ev->valid |= FE_IX;
    } else {
        ev->x = button_value(style, state, b);
        ev->x0 = state;
        ev->valid |= FE_X | FE_X0;
    }
    ev->id = id;
    ev->nb = nb;
    return true;
}

bool popup_hit(double px, double py, double left, double right, int32_t n, const double* tabs,
               int32_t tab_count, double box_left, double box_right, double item_top,
               double item_bottom, int32_t id, int32_t selected0, int32_t items, bool press,
               FigureEvent* ev, const Subplot* subplot) {
    if (!press) {
        const double h = item_bottom - item_top;
        double d = 0;
        if (subplot->inner[2] < subplot->inner[3]) {
            // The open list is placed so that the selected item covers the box, so its first item
            // starts selected0 heights before it. With a box from 100 to 120 and selected0 = 2 the
            // list starts at 60, and py = 85 gives floor(25 / 20) + 1 = item 2.
            d = py - (item_top - h * selected0);
        } else {
            // The same distance measured from the other end, for a subplot whose inner y limits
            // run the other way.
            d = item_bottom + h * selected0 - py;
        }
        double item = std::floor(d / h) + 1;
        // The lower limit is applied last, so an empty menu still gives item 1.
        if (item > items) item = items;
        if (!(item >= 1)) item = 1;  // also a NaN of a zero height
        ev->x1 = item;
        ev->valid |= FE_X1;
        return true;
    }
    int32_t o = button_column_at(left, right, n, tabs, tab_count, px) - 1;
    // A press in the drawn box counts as the first column even when the column edges place it
    // elsewhere.
    if ((o < 0 || o >= n) && box_left <= px && px < box_right) o = 0;
    if (!(item_top <= py && py <= item_bottom) || o < 0 || o >= n) return false;
    ev->valid = FE_ID;
    ev->x = o + 1.0;
    // Item numbers in the event count from 1, while selected0 counts from 0.
    ev->x0 = selected0 + 1.0;
    ev->valid |= FE_X | FE_X0;
    ev->id = id;
    return true;
}

// Finds the point p0 + a u + b v of the sensor's plane that lies under the pointer, by solving
// three equations in view coordinates for a, b and the position s along the line of sight.
void sensor_drag_plane(const Subplot* s, double px, double py, const double u[3],
                       const double v[3], FigureEvent* ev) {
    const double p0[3] = {ev->x0, ev->y0, ev->z0};
    double c[3], U[3], V[3];
    to_view(s, p0, true, c);
    to_view(s, u, false, U);
    to_view(s, v, false, V);
    double xv = 0, yv = 0;
    pointer_in_view(s, px, py, &xv, &yv);
    // Columns a, b and s of a U + b V + s k = rhs, row by row.
    double A[9];
    double B[3];
    const bool ortho = s->orthographic != 0;
    // In perspective the line of sight runs from the eye at the view origin through (xv, yv, -1).
    // In an orthographic view it is parallel to the depth axis, so s only takes up the depth and
    // the pointer moves to the right-hand side.
    const double k[3] = {ortho ? 0.0 : xv, ortho ? 0.0 : yv, ortho ? 1.0 : -1.0};
    for (int i = 0; i < 3; ++i) {
        A[3 * i] = U[i];
        A[3 * i + 1] = V[i];
        A[3 * i + 2] = k[i];
    }
    B[0] = ortho ? xv - c[0] : -c[0];
    B[1] = ortho ? yv - c[1] : -c[1];
    B[2] = -c[2];
    int32_t perm[3];
    gauss_solve_real(A, B, 3, 1, perm, false);
    // The solver leaves its solution in B; the third entry, the position along the line of sight,
    // is not needed.
    const double a = B[0], b = B[1];
    ev->q = a;
    ev->q2 = b;
    // The view transform is linear, so the factors found in view coordinates hold for the data
    // vectors too. With u = (1, 0, 0), v = (0, 1, 0), a = 0.5 and b = -2 the point moves by (0.5,
    // -2, 0).
    const double moved[3] = {p0[0] + a * u[0] + b * v[0], p0[1] + a * u[1] + b * v[1],
                             p0[2] + a * u[2] + b * v[2]};
    set_moved_point(moved, ev);
}

void sensor_drag_sphere(const Subplot* s, double px, double py, const double centre[3],
                        FigureEvent* ev) {
    const double* m = s->view;
    const double o0[3] = {ev->x0 - centre[0], ev->y0 - centre[1], ev->z0 - centre[2]};
    // The sphere's radius is the distance of the starting point from the centre, so a drag changes
    // the direction but never the radius.
    const double r = std::sqrt(o0[0] * o0[0] + o0[1] * o0[1] + o0[2] * o0[2]);
    // The pointer's point at view depth 1 (in front of the camera), back in data units.
    double xv = 0, yv = 0;
    pointer_in_view(s, px, py, &xv, &yv);
    // Undoes to_view: first the translation is taken off, then the transposed rotation and the
    // aspect factors below bring the point back to data units. The transpose serves as the inverse
    // because the matrix part is a rotation.
    const double q[3] = {xv - m[3], yv - m[7], -1 - m[11]};
    double P[3], g[3];
    for (int j = 0; j < 3; ++j) {
        P[j] = (m[j] * q[0] + m[4 + j] * q[1] + m[8 + j] * q[2]) * s->aspect[j];
    }
    // The ray leaves the camera through that point; in orthographic projection it runs along
    // the camera's direction.
    for (int j = 0; j < 3; ++j) {
        // The camera position is kept in scaled units, so it needs the same aspect factors before
        // it can be combined with P.
        const double camera = s->camera_position[j] * s->aspect[j];
        g[j] = s->orthographic != 0 ? camera : P[j] - camera;
    }
    double o[3];
    for (int j = 0; j < 3; ++j) o[j] = P[j] - centre[j];
    // Coefficients of |o + t g|^2 = r^2 as a quadratic in t, with o relative to the centre; D is
    // its discriminant.
    const double A = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    const double B = 2 * (o[0] * g[0] + o[1] * g[1] + o[2] * g[2]);
    const double D = B * B - 4 * A * (o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - r * r);
    double t = -B / (2 * A);  // the ray misses: its point of closest approach
    if (D >= 0) {
        const double root = std::sqrt(D);
        // Takes the smaller root unless it is negative, when the intersection lies behind P, and
        // then the larger. For A = 1, B = -10 and D = 36 the roots are 2 and 8 and t is 2; for B =
        // -2 and D = 16 they are -1 and 3 and t is 3. Multiplying by A tests the sign without a
        // division.
        t = A * (-B - root) >= 0 ? (-B - root) / (2 * A) : (root - B) / (2 * A);
    }
    double h[3];
    for (int j = 0; j < 3; ++j) h[j] = o[j] + t * g[j];
    // Only the direction of h is used, and the point is rebuilt from the angles and r. A ray that
    // misses therefore still gives a point on the sphere: h = (3, 4, 0) with r = 2 gives the
    // centre plus (1.2, 1.6, 0).
    const double azimuth = std::atan2(h[1], h[0]);
    const double elevation = std::atan2(h[2], std::sqrt(h[0] * h[0] + h[1] * h[1]));
    ev->q = azimuth;
    ev->q2 = elevation;
    const double moved[3] = {r * std::cos(elevation) * std::cos(azimuth) + centre[0],
                             r * std::cos(elevation) * std::sin(azimuth) + centre[1],
                             r * std::sin(elevation) + centre[2]};
    set_moved_point(moved, ev);
}

// Carries the layout direction and tab stops forward to the controls after them, so it has to see
// the elements in list order, before the controls they govern.
void note_control_state(const ElementView& e, ControlRun* run) {
    if (e.kind() == kElementControlLayout) {
        run->across = e.int_word(ControlLayoutWords::kAcross) != 0;
        return;
    }
    if (e.kind() != kElementTabStops) return;
    int32_t n = 0;
    // A tab element with an unusable count is passed over, and the earlier tab stops stay in
    // force.
    if (!e.count(TabStopsWords::kCount, 1, 0, &n)) return;
    // Keeps a position in the list rather than a pointer; tab_stops adds it to the list handed in
    // with the control.
    run->tab_element = e.position();
    run->tab_count = n;
}

ControlAnswer control_press(const ElementView& e, double* list, ControlRun* run, Subplot* s,
                            double px, double py, bool click, FigureEvent* ev) {
    const int32_t kind = e.kind();
    const int32_t id = object_id(e);
    // Without a usable object id the event could not name the control, so the press passes through
    // it.
    if (id < 0) return ControlAnswer::miss;
    const double left = s->inner[0], right = s->inner[1];
    const double* tabs = tab_stops(list, *run);
    const int32_t nb = e.int_word(ElementHeaderWords::kCurve);
    switch (kind) {
        case kElementSlider:
        case kElementSliderVariant: {
            using W = SliderWords;
            if (!laid_out(e, run->across ? W::kTrackTop : W::kTrackStart,
                          run->across ? W::kTrackBottom : W::kTrackEnd)) {
                return ControlAnswer::not_laid_out;
            }
            int32_t n = 0;
            // The thumb count is checked against the element before the thumbs are read with that
            // length.
            if (!e.count(W::kThumbCount, 1, 0, &n)) return ControlAnswer::miss;
            const double w = e.word(W::kMinimum), v = e.word(W::kMaximum);
            // In an across layout the pointer's y runs along the track and x lies across it.
            const double along = run->across ? py : px, across = run->across ? px : py;
            if (!slider_hit(along, across, e.word(W::kTrackStart), e.word(W::kTrackEnd),
                            e.word(W::kTrackTop), e.word(W::kTrackBottom), id, nb,
                            e.data(W::kThumbs, n), n, w, v, kind == kElementSliderVariant, true,
                            ev)) {
                return ControlAnswer::miss;
            }
            // Keeps the slider's range on the subplot for the moves that follow; control_drag
            // reads it from there instead of from the list.
            subplot_set_active_control(s, id, nb, w, v);
            return ControlAnswer::hit;
        }
        case kElementButton:
        case kElementCheckBox:
        case kElementRadioButton: {
            using W = ButtonWords;
            // Buttons, popup menus and text fields respond only in the normal layout; an across
            // layout leaves them out.
            if (run->across) return ControlAnswer::miss;
            if (!laid_out(e, W::kRowTop, W::kRowBottom)) return ControlAnswer::not_laid_out;
            // One element is one button, hence n = 1: the only button index that can hit is 0.
            if (!button_row_hit(px, py, left, right, small_count(e.word(W::kColumns)), 1, tabs,
                                run->tab_count, e.word(W::kRowTop), e.word(W::kRowBottom), id, nb,
                                button_style(kind), button_state(e), true, ev)) {
                return ControlAnswer::miss;
            }
            // A button has no range of its own, so the stored minimum and maximum are passed back
            // unchanged and only the id and curve are replaced.
            const SubplotActiveControl a = subplot_active_control(s);
            subplot_set_active_control(s, id, nb, a.minimum, a.maximum);
            return ControlAnswer::hit;
        }
        case kElementPopupMenu: {
            using W = PopupMenuWords;
            if (run->across) return ControlAnswer::miss;
            if (!laid_out(e, W::kBoxLeft, W::kBoxRight)) return ControlAnswer::not_laid_out;
            // Checks the run of words from the selection to the box bottom at once, before they
            // are read below.
            if (!e.has(W::kSelected, W::kBoxBottom - W::kSelected + 1)) return ControlAnswer::miss;
            const int32_t items = small_count(e.word(W::kItemCount));
            if (!popup_hit(px, py, left, right, items, tabs, run->tab_count, e.word(W::kBoxLeft),
                           e.word(W::kBoxRight), e.word(W::kBoxTop), e.word(W::kBoxBottom), id,
                           e.int_word(W::kSelected) - 1, items, true, ev, s)) {
                return ControlAnswer::miss;
            }
            // A popup changes just the active id; the curve and the range stay as they were.
            const SubplotActiveControl a = subplot_active_control(s);
            subplot_set_active_control(s, id, a.curve, a.minimum, a.maximum);
            if (click) {
                // Opens the menu with the current selection highlighted and notes its position in
                // the run. A press that is not a click reports the hit but leaves the list alone.
                list[e.position() + W::kOpen] = e.word(W::kSelected);
                run->popup = e.position();
            }
            return ControlAnswer::hit;
        }
        case kElementTextField: {
            using W = TextFieldWords;
            if (run->across || !e.has(W::kBoxLeft, 4)) return ControlAnswer::miss;
            // A list rebuilt by a redraw (a committed field's, say) holds no box until drawn.
            if (!laid_out(e, W::kBoxLeft, W::kBoxRight)) return ControlAnswer::not_laid_out;
            if (!text_field_contains(px, py, e.word(W::kBoxLeft), e.word(W::kBoxRight),
                                     e.word(W::kBoxTop), e.word(W::kBoxBottom))) {
                return ControlAnswer::miss;
            }
            ev->id = id;
            ev->nb = nb;
            // Adds to the flags already set, unlike slider and button presses, which start them
            // afresh.
            ev->valid |= FE_ID | FE_NB;
            // Records which element was pressed, the position that focus_text_field takes to start
            // editing.
            run->text_field = e.position();
            return ControlAnswer::hit;
        }
        default:
            return ControlAnswer::miss;
    }
}

ControlAnswer control_drag(const ElementView& e, double* list, const ControlRun& run,
                           const Subplot* s, double px, double py, bool shift, FigureEvent* ev,
                           bool* stop) {
    const int32_t kind = e.kind();
    // The curve word tells apart controls that share an object id; sliders and buttons follow a
    // drag only when it matches the one noted at the press.
    const bool caught = e.int_word(ElementHeaderWords::kCurve) == ev->nb;
    switch (kind) {
        case kElementSensor3D:
            sensor_drag(e, s, px, py, shift, ev);
            // Counts as handled even when the sensor is not enabled for this shift state and the
            // event is unchanged.
            return ControlAnswer::hit;
        case kElementRootLocusModel:
            gain_ratio(e, ev);
            return ControlAnswer::hit;
        case kElementSlider:
        case kElementSliderVariant: {
            using W = SliderWords;
            // A popup has no such test below, since its press records no curve number in the
            // event.
            if (!caught) return ControlAnswer::miss;
            if (!laid_out(e, W::kTrackStart, W::kTrackEnd)) return ControlAnswer::not_laid_out;
            // The range stored by control_press, so the thumb moves within the limits that held
            // when it was caught.
            const SubplotActiveControl a = subplot_active_control(s);
            // No thumbs are passed, because a drag returns before slider_hit would look at them.
            // The axes are swapped for an across layout as in the press.
            slider_hit(run.across ? py : px, run.across ? px : py, e.word(W::kTrackStart),
                       e.word(W::kTrackEnd), e.word(W::kTrackTop), e.word(W::kTrackBottom), ev->id,
                       ev->nb, nullptr, 0, a.minimum, a.maximum, kind == kElementSliderVariant,
                       false, ev);
            return ControlAnswer::hit;
        }
        case kElementButton:
        case kElementCheckBox:
        case kElementRadioButton: {
            using W = ButtonWords;
            if (!caught) return ControlAnswer::miss;
            if (!laid_out(e, W::kRowTop, W::kRowBottom)) return ControlAnswer::not_laid_out;
            button_row_hit(px, py, s->inner[0], s->inner[1], small_count(e.word(W::kColumns)), 1,
                           tab_stops(list, run), run.tab_count, e.word(W::kRowTop),
                           e.word(W::kRowBottom), ev->id, ev->nb, button_style(kind),
                           button_state(e), false, ev);
            // Only a push button shows its pressed state at once: 1 while the pointer is on it and
            // 0 off it, written straight to the list. Check boxes and radios just report x1 in the
            // event.
            if (kind == kElementButton && (ev->valid & FE_ID) != 0) {
                list[e.position() + W::kState] = ev->x;
                ev->valid |= FE_CONTROL_CHANGED;
                *stop = true;
            }
            return ControlAnswer::hit;
        }
        case kElementPopupMenu: {
            using W = PopupMenuWords;
            if (!laid_out(e, W::kBoxLeft, W::kBoxRight)) return ControlAnswer::not_laid_out;
            if (!e.has(W::kSelected, W::kBoxBottom - W::kSelected + 1)) return ControlAnswer::miss;
            const int32_t items = small_count(e.word(W::kItemCount));
            popup_hit(px, py, s->inner[0], s->inner[1], items, tab_stops(list, run), run.tab_count,
                      e.word(W::kBoxLeft), e.word(W::kBoxRight), e.word(W::kBoxTop),
                      e.word(W::kBoxBottom), ev->id, e.int_word(W::kSelected) - 1, items, false, ev,
                      s);
            // Moves the highlight to the item under the pointer. popup_hit holds x1 to at least 1,
            // so the open word does not become 0 during a drag.
            list[e.position() + W::kOpen] = ev->x1;
            ev->valid |= FE_CONTROL_CHANGED;
            return ControlAnswer::hit;
        }
        default:
            return ControlAnswer::miss;
    }
}

void focus_text_field(MVEngineContext* ctx, int32_t instance, int32_t subplot_index,
                      int32_t position) {
    MVInstance* record = mv_find_instance(ctx, instance);
    // An instance that is not found is ignored and no focus changes.
    if (record == nullptr) return;
    record->text_focus = subplot_index;
    // Notes the field's position in the list and a selection from 0 to kWholeText, so that the
    // first key typed replaces the old text.
    record->text_edit[0] = position;
    record->text_edit[1] = 0;
    record->text_edit[2] = kWholeText;
}

}  // namespace mervato
