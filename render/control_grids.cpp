// The control-design grids: z-plane damping and natural-frequency curves about the unit circle,
// s-plane damping lines and frequency circles about the imaginary axis, the Hall chart of
// constant closed-loop magnitude and phase, and the Nichols chart's closed-loop contours.
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "figure/figure.h"
#include "mv/mv.h"
#include "render/decorations.h"

namespace mervato {

namespace {

// The families stop just short of a damping ratio of 1, which zgrid and sgrid draw apart.
constexpr double kLastDamping = 0.9999;

// Calls the driver's draw_polyline without testing it, so a caller must have ruled out a null
// entry first.
void polyline(const double* xs, const double* ys, int n, const PlotStyle* style,
              const GraphicsDriver* driver, void* device) {
    driver->draw_polyline(xs, ys, n, style, device);
}

// Projects data points and draws them as one polyline.
void draw_data_polyline(const Subplot* s, const double* xs, const double* ys, int n,
                        const PlotStyle* style, const GraphicsDriver* driver, void* device) {
    // Room for 16 projected points: n must not exceed 16, which is why the curves in this file are
    // sampled or cut into pieces of at most 16.
    double px[16], py[16];
    scale_project_points_3d(s, xs, ys, nullptr, n, px, py, nullptr);
    polyline(px, py, n, style, driver, device);
}

// Draws the points and again with every y negated: the grids are symmetric about the real axis.
void draw_mirrored(const Subplot* s, double* xs, double* ys, int n, const PlotStyle* style,
                   const GraphicsDriver* driver, void* device) {
    draw_data_polyline(s, xs, ys, n, style, driver, device);
    // The sign is flipped in place to save a second buffer, and the last loop flips it back, so
    // the caller gets its ys unchanged.
    for (int i = 0; i < n; ++i) ys[i] = -ys[i];
    draw_data_polyline(s, xs, ys, n, style, driver, device);
    for (int i = 0; i < n; ++i) ys[i] = -ys[i];
}

// The periodic copies of a Nichols polyline: projected once, then drawn for k = k0 .. k1, each
// copy one device length of 2 pi further left.
struct NicholsCopies {
    // Both ends are inclusive: first 1 and last 3 draw three copies, shifted left by 1, 2 and 3
    // periods.
    int32_t first, last;
    double period;  // device length of 2 pi along x
};

void draw_nichols_copies(const Subplot* s, const double* xs, const double* ys, int n,
                         const NicholsCopies& copies, const PlotStyle* style,
                         const GraphicsDriver* driver, void* device) {
    double px[16], py[16];
    scale_project_points_3d(s, xs, ys, nullptr, n, px, py, nullptr);
    // Moves the projected points to the first copy; the loop then needs one subtraction per point
    // and copy instead of a new projection. This relies on x being linear in device units.
    for (int i = 0; i < n; ++i) px[i] -= copies.first * copies.period;
    for (int32_t k = copies.first; k <= copies.last; ++k) {
        polyline(px, py, n, style, driver, device);
        for (int i = 0; i < n; ++i) px[i] -= copies.period;
    }
}

// Draws the 16 points and their mirror about the phase -pi, each with its periodic copies.
void draw_nichols_arc(const Subplot* s, double* xs, const double* ys,
                      const NicholsCopies& copies, const PlotStyle* style,
                      const GraphicsDriver* driver, void* device) {
    draw_nichols_copies(s, xs, ys, 16, copies, style, driver, device);
    // Reflects x about -pi: -pi stays where it is and -2 pi becomes 0. The change is in place and
    // is not undone, so the caller must refill xs before it draws another arc.
    for (int i = 0; i < 16; ++i)
        xs[i] = -2 * std::numbers::pi - xs[i];
    draw_nichols_copies(s, xs, ys, 16, copies, style, driver, device);
}

// True when either the x or the y axis is logarithmic; one such axis is enough to stop a data
// circle from being round and to push its negative half out of range.
bool log_mapped(const Subplot* s) {
    return (s->scale_options & (kScaleXLogBits | kScaleYLogBits)) != 0;
}

}  // namespace

void draw_unit_circle(const Subplot* subplot, const PlotStyle* style, const GraphicsDriver* driver,
                      void* device) {
    // The circle is tied to the driver's draw_marker entry, not to draw_polyline, so a driver with
    // polylines alone still gets the curves of the z grid but no circle.
    if (driver->draw_marker == nullptr || log_mapped(subplot)) return;
    draw_data_circle(subplot, 0, 0, 1, style, driver, device);
}

// Samples z = exp(s) along s = wn (-sin phi + i cos phi), phi from 0 to 90 degrees in steps of 6,
// where sin phi is the damping ratio. For wn = pi/2 the curve starts at i on the unit circle and
// ends at exp(-pi/2), about 0.208, on the real axis. The lower half comes from the mirror.
void draw_z_natural_frequency_curve(const Subplot* subplot, double wn, const PlotStyle* style,
                                    const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    double xs[16], ys[16];
    // phi = 0, no damping: the point on the unit circle at angle wn.
    xs[0] = std::cos(wn);
    ys[0] = std::sin(wn);
    for (int k = 1; k <= 14; ++k) {
        const double phi = k * std::numbers::pi / 30;
        const double r = std::exp(-wn * std::sin(phi));
        xs[k] = r * std::cos(wn * std::cos(phi));
        ys[k] = r * std::sin(wn * std::cos(phi));
    }
    // phi = 90 degrees is written out with y exactly 0, because cos(pi/2) does not round to 0 and
    // the curve and its mirror have to meet on the real axis.
    xs[15] = std::exp(-wn);
    ys[15] = 0;
    draw_mirrored(subplot, xs, ys, 16, style, driver, device);
}

void draw_z_damping_curve(const Subplot* subplot, double zeta, const PlotStyle* style,
                          const GraphicsDriver* driver, void* device) {
    // Written as a negated range test so that a NaN zeta is turned away along with values outside
    // 0 .. 1.
    if (driver->draw_polyline == nullptr || !(zeta >= 0 && zeta <= 1)) return;
    // Full damping is the real segment from 0 to 1. It needs its own branch because the spiral's
    // exponent below divides by sqrt(1 - zeta^2), which is 0 here.
    if (zeta == 1) {
        double xs[2] = {0, 1}, ys[2] = {0, 0};
        draw_data_polyline(subplot, xs, ys, 2, style, driver, device);
        return;
    }
    // The spiral exp(theta (-zeta / sqrt(1 - zeta^2) + i)) in steps of 0.05 rad.
    const double rho = std::exp(-0.05 * zeta / std::sqrt(1 - zeta * zeta));
    // One step is a multiplication by the complex number step_x + i step_y, which turns by 0.05
    // rad and shrinks by rho, so the loop needs no trigonometry. For zeta = 0.5, rho is about
    // 0.9715.
    const double step_x = rho * std::cos(0.05), step_y = rho * std::sin(0.05);
    double xs[16], ys[16];
    xs[0] = 1;
    ys[0] = 0;
    int n = 1;
    double x = 1, y = 0;
    // Holds at the start (1, 0) and through the upper half plane, and fails once a point lies on
    // the negative real axis. Half a turn takes 63 steps, since 62 x 0.05 = 3.10 is still below pi
    // and 63 x 0.05 = 3.15 is above it.
    while (y > 0 || x > 0) {
        double nx = x * step_x - y * step_y;
        double ny = x * step_y + y * step_x;
        if (ny < 0) {  // past the real axis: end on it
            // The chord's crossing with y = 0, by linear interpolation. With y = 0.04 and ny =
            // -0.01 it is 0.2 x + 0.8 nx. The divisor is positive since y > 0 and ny < 0. Setting
            // ny to exactly 0 is what ends both the piece and the loop.
            nx = (nx * y - x * ny) / (y - ny);
            ny = 0;
        }
        xs[n] = nx;
        ys[n] = ny;
        ++n;
        // Draws a piece when the buffer is full or the spiral has ended, then starts the next
        // piece with the point just drawn so that no gap appears. The 63 steps make four pieces of
        // 16 points and a last one of 4.
        if (n == 16 || ny == 0) {
            draw_mirrored(subplot, xs, ys, n, style, driver, device);
            xs[0] = nx;
            ys[0] = ny;
            n = 1;
        }
        x = nx;
        y = ny;
    }
}

void draw_zgrid(const Subplot* subplot, int32_t damping_count, int32_t frequency_count,
                const PlotStyle* style, bool full, const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    draw_unit_circle(subplot, style, driver, device);
    // The unit circle is drawn in any case; the curve families need the full grid and positive
    // counts, which also keeps the divisions below from dividing by zero.
    if (!full || damping_count <= 0 || frequency_count <= 0) return;
    const double dz = 1.0 / damping_count;
    // The sum of dz gathers rounding error, so the limit sits a little under 1. With 10 steps of
    // 0.1 the tenth value may come out just below 1, yet it is above 0.9999 and stops the loop
    // after nine curves.
    for (double zeta = dz; zeta < kLastDamping; zeta += dz)
        draw_z_damping_curve(subplot, zeta, style, driver, device);
    // Frequencies are angles on the unit circle, evenly spaced up to pi, where the circle meets
    // the negative real axis.
    const double dw = std::numbers::pi / frequency_count;
    for (double wn = dw; wn <= std::numbers::pi; wn += dw)
        draw_z_natural_frequency_curve(subplot, wn, style, driver, device);
}

void draw_s_natural_frequency_circle(const Subplot* subplot, double wn, const PlotStyle* style,
                                     const GraphicsDriver* driver, void* device) {
    if (driver->draw_marker == nullptr) return;
    draw_data_circle(subplot, 0, 0, wn, style, driver, device);
}

void draw_s_damping_line(const Subplot* subplot, double zeta, const PlotStyle* style,
                         const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    // No damping is the imaginary axis itself; the slope below would divide by zero.
    if (zeta == 0) {
        draw_vertical_data_line(subplot, 0, style, driver, device);
        return;
    }
    // Poles of damping zeta lie at wn (-zeta, +-sqrt(1 - zeta^2)), so t is the steepness of the
    // two rays. A zeta above 1 would make it NaN; draw_sgrid stays below that.
    const double t = std::sqrt(1 - zeta * zeta) / zeta;
    double x0 = 0, x1 = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    // Both rays go out as one polyline: in from the visible left edge to the origin and back out.
    // With zeta = 0.5 and x0 = -2 the points are (-2, 3.46), (0, 0) and (-2, -3.46).
    const double xs[3] = {x0, 0, x0};
    const double ys[3] = {-t * x0, 0, t * x0};
    draw_data_polyline(subplot, xs, ys, 3, style, driver, device);
}

void draw_sgrid(const Subplot* subplot, int32_t damping_count, int32_t frequency_count,
                const PlotStyle* style, bool full, const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    draw_vertical_data_line(subplot, 0, style, driver, device);
    // The imaginary axis above belongs to the short grid too; only the two families depend on full
    // and on the counts.
    if (!full || damping_count <= 0 || frequency_count <= 0) return;
    const double dz = 1.0 / damping_count;
    for (double zeta = dz; zeta < kLastDamping; zeta += dz)
        draw_s_damping_line(subplot, zeta, style, driver, device);
    // Circles up to pi 10^k, the smallest such radius not below the visible left end's distance.
    double x0 = 0, x1 = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    const double reach = std::fabs(x0);
    // The first loop brings r down to reach or less, the second back up to at least reach. A reach
    // of 20 gives 31.4; a reach of 0.1 goes through 0.314 to 0.0314 and back to 0.314.
    double r = std::numbers::pi;
    while (r > reach) r /= 10;
    while (r < reach) r *= 10;
    // Radii are equal fractions of r, the last being r itself: r = 31.4 with a count of 5 gives
    // circles about 6.28 apart.
    for (int32_t k = 1; k <= frequency_count; ++k)
        draw_s_natural_frequency_circle(subplot, k * r / frequency_count, style, driver, device);
}

void draw_hgrid(const Subplot* subplot, const PlotStyle* style, bool full,
                const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr || driver->draw_marker == nullptr) return;
    draw_unit_circle(subplot, style, driver, device);
    draw_horizontal_data_line(subplot, 0, style, driver, device);
    if (!full) return;
    // A tenth of the width plus the height of the data range, the yardstick for which circles are
    // worth drawing.
    const double s = ((subplot->maximum[kAxisX] - subplot->minimum[kAxisX]) +
                      (subplot->maximum[kAxisY] - subplot->minimum[kAxisY])) /
                     10;
    // Drops circles too small to read or so large that they look straight. For a range 4 wide and
    // 2 high s is 0.6, so radii between 0.6 and 15 pass: magnitudes 2 and 1.25 are drawn, 5 is
    // not.
    const auto sized = [s](double radius) { return s < radius && radius < 25 * s; };
    // The locus of closed-loop magnitude 1, where |G| = |1 + G|: the circle formula has no finite
    // radius there and the curve is this line.
    draw_vertical_data_line(subplot, -0.5, style, driver, device);
    // Constant closed-loop magnitude M and 1/M: 5, 2 and 1.25.
    constexpr struct {
        // For magnitude M the centre is M^2 / (1 - M^2) on the real axis and the radius M / |1 -
        // M^2|. M = 2 gives -4/3 and 2/3, and M = 1/2 gives 1/3 and 2/3. M and 1/M share a radius,
        // so the size test keeps or drops them together.
        double centre, radius;
    } kMagnitudes[] = {
        {-1.0416666666666667, 0.20833333333333334}, {0.04166666666666668, 0.20833333333333334},
        {-1.3333333333333333, 0.6666666666666666},  {0.3333333333333333, 0.6666666666666666},
        {-2.7777777777777786, 2.222222222222223},   {1.7777777777777788, 2.222222222222223},
    };
    for (const auto& circle : kMagnitudes)
        if (sized(circle.radius))
            draw_data_circle(subplot, circle.centre, 0, circle.radius, style, driver, device);
    // Constant closed-loop phase: 90 degrees always, then 75 .. 10 degrees above and below.
    draw_data_circle(subplot, -0.5, 0, 0.5, style, driver, device);
    for (const double degrees : {75.0, 60.0, 45.0, 30.0, 20.0, 10.0}) {
        const double phi = degrees * std::numbers::pi / 180;
        // Each phase circle passes through 0 and -1, so its centre is on x = -0.5 and radius^2 =
        // 0.25 + offset^2. At 30 degrees the radius is 1 and the offset 0.866.
        const double radius = 0.5 / std::sin(phi);
        // Goes on instead of stopping, because the radii grow along the list: the early ones can
        // be too small while later ones still fit.
        if (!sized(radius)) continue;
        const double offset = 0.5 / std::tan(phi);
        draw_data_circle(subplot, -0.5, offset, radius, style, driver, device);
        draw_data_circle(subplot, -0.5, -offset, radius, style, driver, device);
    }
}

// Draws the open-loop points G with |G / (1 + G)| = m, phase in radians along x and |G| along y.
// The locus is a circle in the G plane; its upper or lower half is sampled and draw_nichols_arc
// adds the rest by mirroring.
void draw_nichols_contour(const Subplot* subplot, double m, const PlotStyle* style,
                          const GraphicsDriver* driver, void* device) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    scale_visible_x_range(subplot, &x0, &x1);
    scale_visible_y_range(subplot, &y0, &y1);
    // Magnitudes are positive, so a window whose top is not above 0 shows nothing. The negated
    // tests also turn away NaN limits.
    if (!(y1 > 0) || !(x0 < x1) || !(y0 < y1)) return;
    // Copies k0 .. k1 of the curve around -pi, at most five.
    NicholsCopies copies{};
    // Whole turns between 0 and the right edge, to skip copies that lie off to the right. For a
    // window from -20 to -7, first is 1 and last is ceil(3.18) = 4, so copies 1 to 4 are drawn.
    const double first = x1 <= 0 ? std::floor(-x1 / (2 * std::numbers::pi)) : 0;
    const double last = std::fmin(std::ceil(-x0 / (2 * std::numbers::pi)), first + 4);
    // Checked before the casts, since converting a NaN or an oversized double to int32_t is
    // undefined. last < first means the window lies wholly to the right of the curves.
    if (!(first >= -1e6 && first <= 1e6) || !(last >= first)) return;
    copies.first = static_cast<int32_t>(first);
    copies.last = static_cast<int32_t>(last);
    const double two_pi = 2 * std::numbers::pi;
    double period = 0;
    // Transforms the length 2 pi, not a position, so that draw_nichols_copies can subtract it from
    // projected x values.
    scale_transform_points_3d(subplot, &two_pi, nullptr, nullptr, 1, &period, nullptr);
    copies.period = period;

    double xs[16], ys[16];
    // Tested for exactly 1, because the general case divides by 1 - m^2; draw_ngrid passes the
    // literal 1.0.
    if (m == 1) {
        // The open curve Re G = -1/2.
        if (!(y1 >= 0.5)) return;
        // The imaginary part at which |-0.5 + i a| reaches the top of the window. The curve's
        // lowest magnitude is 0.5, so the test above keeps the root real.
        const double a = std::sqrt(y1 * y1 - 0.25);
        for (int i = 0; i < 16; ++i) {
            // Quadratic spacing puts more points near the bend at b = 0. For a tall window (a >
            // 10) the first 15 points cover b up to 196 x 10 / 225 = 8.7 and the last jumps to a;
            // otherwise all 16 spread over 0 .. a.
            const double b = i <= 14 && a > 10 ? i * i * 10.0 / 225 : i * i * a / 225;
            xs[i] = std::atan2(b, -0.5) - 2 * std::numbers::pi;
            ys[i] = std::sqrt(b * b + 0.25);
        }
        draw_nichols_arc(subplot, xs, ys, copies, style, driver, device);
        return;
    }
    // Centre and signed radius of the magnitude circle. r is negative for m > 1, which turns the
    // sampled half to the lower half plane: m = 2 gives c = -4/3 and r = -2/3.
    const double c = m * m / (1 - m * m);
    const double r = m / (1 - m * m);
    // For m < 1 the samples have positive imaginary parts and phases in 0 .. pi, so a full turn is
    // taken off; for m > 1 they are already in -pi .. 0. Both then lie within -2 pi .. 0, the
    // range that the mirror about -pi expects.
    const double offset = m >= 1 ? 0 : 2 * std::numbers::pi;
    for (const double side : {1.0, -1.0}) {  // arc A, then arc B
        // The arc's end on the real axis is set by hand instead of by atan2. For m = 0.5, arc A
        // starts at G = 1 with phase -2 pi, and arc B at G = -1/3 with phase -pi.
        xs[0] = side > 0 ? (m <= 1 ? -2 * std::numbers::pi : -std::numbers::pi) : -std::numbers::pi;
        ys[0] = std::fabs(c + side * r);
        for (int i = 1; i < 16; ++i) {
            // Steps of 6 degrees up to 90, so arcs A and B both end at c + i r and join there.
            const double theta = i * std::numbers::pi / 30;
            const double gx = c + side * r * std::cos(theta);
            const double gy = r * std::sin(theta);
            xs[i] = std::atan2(gy, gx) - offset;
            ys[i] = std::hypot(gx, gy);
        }
        draw_nichols_arc(subplot, xs, ys, copies, style, driver, device);
    }
}

void draw_ngrid(const Subplot* subplot, const PlotStyle* style, bool full,
                const GraphicsDriver* driver, void* device) {
    if (driver->draw_polyline == nullptr) return;
    // The phases where the contours are centred, -pi to -9 pi, as many as the copies a contour can
    // have.
    for (int k = 0; k <= 4; ++k)
        draw_vertical_data_line(subplot, -std::numbers::pi - 2 * std::numbers::pi * k, style,
                                driver, device);
    draw_horizontal_data_line(subplot, 1, style, driver, device);
    if (!full) return;
    // Reciprocal pairs around 1; the values above 1 give closed curves around the critical point,
    // and 1 itself takes the open-curve branch.
    for (const double m : {4.0, 2.0, 1.4142135623731, 1.0, 0.70710678118655, 0.5, 0.25})
        draw_nichols_contour(subplot, m, style, driver, device);
}

}  // namespace mervato
