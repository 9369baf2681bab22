// Adaptive tracers of Nyquist and Nichols curves over the unit-circle parameter theta. Points
// are placed where the curve bends at the resolution of the target box; runs outside the box
// collapse to their ends. Everything lives in the caller's room: the points from out[1], the
// bisection stack in the room's last 32 doubles, and the stored points never reach that stack
// (tracing stops 3 points before the capacity N).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "control/control.h"
#include "control/curve_kernels.h"

namespace mervato {

namespace {

constexpr double kBaseStep = 0.05;
constexpr double kSmallestEntryStep = kBaseStep / 256;
constexpr double kEntryEps = 2.220446049250313e-15;  // 10 eps: entry refinement's stop
constexpr int kDepth = 8;
constexpr int kStackDoubles = 4 * kDepth;  // candidate theta, left end, x and y of the candidate
constexpr int kDeepMargin = 67;            // refinement stops this many points before N
constexpr int kEndMargin = 3;              // tracing stops this many points before N
constexpr double kZeroMagnitude = 1e-9;    // below this a Nichols phase is meaningless
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A range of theta is at most a few turns; these bound the work on a huge one (where runs
// outside the box collapse and never fill the capacity) or one where a step of 0.05 no longer
// moves theta.
constexpr int kMaxBaseSteps = 1 << 16;
constexpr int kMaxEntrySteps = 16 * kMaxBaseSteps;

struct Model {
    const double* den;
    int n;
    const double* num;
    int m;
    bool negfreq;
    bool continuous;
    double delay;
    // The continuous-time model before the mapping, or null: finite frequencies are then
    // evaluated on it at s = jw, which avoids the cancellation of the mapped polynomials near
    // z = -1 (their zeros at infinity).
    const double* s_den = nullptr;
    int s_n = 0;
    const double* s_num = nullptr;
    int s_m = 0;
};

// G at one parameter value, mirrored under negfreq; f is the frequency stored with the point:
// theta in discrete time, w = tan(theta/2) in continuous time, infinite at theta = pi (where no
// delay applies).
struct Sample {
    double re, im, f;
    bool at_infinity;
};

Sample sample(const Model& md, double theta) {
    const double t = md.negfreq ? -theta : theta;
    Sample out{0, 0, t, false};
    if (md.continuous) {
        out.at_infinity = theta == std::numbers::pi;
        out.f = out.at_infinity ? (md.negfreq ? -kInfinity : kInfinity) : std::tan(0.5 * t);
        if (md.s_den != nullptr && !out.at_infinity) {
            eval_tf_on_imaginary_axis(md.s_num, md.s_m, md.s_den, md.s_n, out.f, &out.re, &out.im);
            return out;
        }
    }
    eval_rational_tf_at(md.num, md.m, md.den, md.n, std::cos(t), std::sin(t), &out.re, &out.im);
    return out;
}

bool delayed(const Model& md, const Sample& p) {
    return md.continuous && md.delay != 0 && !p.at_infinity;
}

// |G| by the plain square root unless the squares overflow or underflow.
double magnitude(double re, double im) {
    const double m2 = re * re + im * im;
    if (m2 < 1e300 && m2 > 1e-300) return std::sqrt(m2);
    return std::hypot(re, im);
}

// A point of the curve in its plane, with its stored frequency.
struct Point {
    double x, y, f;
};

// Nyquist plane: x = Re G, y = Im G; the delay rotates G by -w tau.
struct NyquistRules {
    static constexpr bool kEntrySearch = true;
    const Model& md;
    double r, xmin, xmax, ymin, ymax;

    Point point(double theta) const {
        const Sample p = sample(md, theta);
        if (!delayed(md, p)) return {p.re, p.im, p.f};
        const double a = -p.f * md.delay, c = std::cos(a), s = std::sin(a);
        return {p.re * c - p.im * s, p.re * s + p.im * c, p.f};
    }
    Point first_point(double theta) const { return point(theta); }
    double continued(double x, double, double, double) const { return x; }

    // Regions counter-clockwise from the right; a NaN coordinate counts as inside its axis, so
    // NaN points are kept as they come and never collapse.
    int code(double x, double y) const {
        const int col = x > xmax ? 2 : x < xmin ? 0 : 1;
        const int row = y > ymax ? 2 : y < ymin ? 0 : 1;
        static constexpr int kCodes[3][3] = {{6, 7, 8}, {5, 0, 1}, {4, 3, 2}};
        return kCodes[row][col];
    }
    static bool neighbours(int a, int b) {
        const int d = a > b ? a - b : b - a;
        return d < 2 || d == 7;
    }
    // Far from the last stored point, the candidate's distance from the line through the last
    // two points decides.
    bool deviates(const double* xs, const double* ys, int i, double xc, double yc) const {
        double d = std::fabs(xs[i] - xc) + std::fabs(ys[i] - yc);
        if (d > r && i > 1)
            d = 3 * std::fabs((ys[i - 1] - yc) * (xs[i] - xc) - (ys[i] - yc) * (xs[i - 1] - xc)) /
                (std::fabs(xs[i] - xs[i - 1]) + std::fabs(ys[i] - ys[i - 1]));
        return d > r;
    }
};

// Nichols plane: x = phase (continuous along the curve), y = |G|; the delay lowers the phase.
struct NicholsRules {
    static constexpr bool kEntrySearch = false;
    const Model& md;
    double rx, ry;
    bool log_magnitude;
    double xmin, xmax, ymin, ymax;

    // The raw phase: continuity with the last stored point is applied when the point is tested.
    Point point(double theta) const {
        const Sample p = sample(md, theta);
        double phase = std::atan2(p.im, p.re);
        if (delayed(md, p)) phase -= p.f * md.delay;
        return {phase, magnitude(p.re, p.im), p.f};
    }
    // At theta = 0 the phase of a real value is 0 or pi, never -pi.
    Point first_point(double theta) const {
        if (theta != 0) return point(theta);
        const Sample p = sample(md, theta);
        return {p.re < 0 ? std::numbers::pi : 0.0, magnitude(p.re, p.im), p.f};
    }
    // A vanishing magnitude, or a delayed phase at infinite frequency, keeps the last phase.
    double continued(double x, double y, double theta, double last) const {
        if (y <= kZeroMagnitude) return last;
        if (md.continuous && md.delay != 0 && theta == std::numbers::pi) return last;
        return unwrap_phase(x, last);
    }
    int code(double x, double y) const {
        const int xp = x < xmin ? 3 : x > xmax ? 6 : 0;
        const int yp = y < ymin ? 1 : y > ymax ? 2 : 0;
        return xp + yp;
    }
    double gap(double a, double b) const { return log_magnitude ? std::log(a / b) : a - b; }
    bool deviates(const double* xs, const double* ys, int i, double xc, double yc) const {
        double dx = std::fabs(xs[i] - xc), dy = std::fabs(gap(ys[i], yc));
        if ((dx > rx || dy > ry) && dx < 10 * rx && dy < 10 * ry && i > 1) {
            const double e1 = gap(ys[i - 1], yc), e2 = gap(ys[i], yc), g = gap(ys[i], ys[i - 1]);
            dx = 3 * std::fabs((xs[i] - xc) * e1 - (xs[i - 1] - xc) * e2) /
                 (std::fabs(g) + std::fabs(xs[i] - xs[i - 1]) * ry / rx);
            dy = 0;
        }
        return dx > rx || dy > ry;
    }
};

// The point arrays while tracing: x from out[1], y from out[N + 1], frequencies from
// out[2N + 1]; index i is point i.
struct Points {
    double* xs;
    double* ys;
    double* fs;  // null without frequencies
    void store(int i, const Point& p) const {
        xs[i] = p.x;
        ys[i] = p.y;
        if (fs) fs[i] = p.f;
    }
};

// Moves the curve from the point before the entry into the box up to a point just outside it.
// Point 1 follows; returns the code of point 1 and the left end in *left.
template <class Rules>
int enter_box(const Rules& rules, const Points& pts, double theta_min, double theta_max, int c0,
              double* left) {
    int current = c0;
    double L = theta_min, h = kBaseStep, theta = theta_min + kBaseStep;
    bool found = false;
    for (int steps = 0; theta < theta_max && steps < kMaxEntrySteps; ++steps) {
        const Point p = rules.point(theta);
        const int c = rules.code(p.x, p.y);
        if (c == 0) {
            found = true;
            break;
        }
        if (NyquistRules::neighbours(c, current)) {
            pts.store(1, p);
            L = theta;
            current = c;
        } else {
            // A jump across regions: step back and halve, until the step is too small to
            // resolve it, then accept the jump.
            theta -= h;
            h *= 0.5;
            if (h < kSmallestEntryStep) {
                current = c;
                theta += h;
                h = kBaseStep;
            }
        }
        theta += h;
    }
    if (found) {
        // Close in on the entry from the left, then keep the outside point nearest to L.
        const double stop = kEntryEps * std::fabs(theta);
        while (theta - L > stop) {
            const double m = 0.7 * L + 0.3 * theta;
            if (!(m > L)) break;
            const Point p = rules.point(m);
            const int c = rules.code(p.x, p.y);
            if (c == 0) break;
            L = m;
            pts.store(1, p);
            current = c;
        }
        for (double f = 0.5; stop < (theta - L) * f; f *= 0.5) {
            const double m = L + (theta - L) * f;
            const Point p = rules.point(m);
            const int c = rules.code(p.x, p.y);
            if (c != 0) {
                pts.store(1, p);
                L = m;
                current = c;
                break;
            }
        }
    }
    *left = L;
    return current;
}

template <class Rules>
int trace(const Rules& rules, bool with_frequency, double theta_min, double theta_max, double* out,
          int room, int max_points) {
    if (room < 1) return 0;
    const int per_point = with_frequency ? 3 : 2;
    const int fit = room > kStackDoubles ? (room - kStackDoubles) / per_point : 0;
    const int N = std::min(max_points, fit);
    if (N < 5) {
        out[0] = 0;
        return 1;
    }
    const Points pts{out, out + N, with_frequency ? out + 2 * static_cast<int64_t>(N) : nullptr};
    double* xs = pts.xs;
    double* ys = pts.ys;
    double* cand = out + room - kStackDoubles;
    double* left = cand + kDepth;
    double* cx = left + kDepth;
    double* cy = cx + kDepth;
    double cf[kDepth];  // the candidates' frequencies, cheaper kept than recomputed

    Point p = rules.first_point(theta_min);
    pts.store(1, p);
    int i = 1;
    double L = theta_min;
    int current = rules.code(p.x, p.y);
    if (Rules::kEntrySearch && current != 0)
        current = enter_box(rules, pts, theta_min, theta_max, current, &L);

    // Main tracing: a base step in theta, bisected (at most kDepth levels) while a candidate
    // deviates by more than the resolution and lies inside or changes region.
    int c_prev2 = current, c_prev1 = current, c_last = current;
    if (theta_min < theta_max) {
        int k = 0, base_steps = 0;
        left[0] = L;
        cand[0] = std::min(L + kBaseStep, theta_max);
        bool fresh = true;
        while (i < N - kEndMargin) {
            if (fresh) {
                p = rules.point(cand[k]);
                cx[k] = p.x;
                cy[k] = p.y;
                cf[k] = p.f;
            }
            const Point pc{rules.continued(cx[k], cy[k], cand[k], xs[i]), cy[k], cf[k]};
            const int c = rules.code(pc.x, pc.y);
            const bool room_to_refine = k + 1 < kDepth && i < N - k - kDeepMargin;
            if (room_to_refine && (c == 0 || c != c_last) &&
                rules.deviates(xs, ys, i, pc.x, pc.y)) {
                left[k + 1] = left[k];
                cand[k + 1] = (left[k] + cand[k]) / 2;
                ++k;
                fresh = true;
                continue;
            }
            // The end of the range is stored once, as the last point below.
            if (k == 0 && cand[0] >= theta_max) break;
            c_last = c;
            // Three consecutive points in one outside region: the middle one is dropped.
            if (c_prev2 != c_prev1 || c_prev1 != c || c_prev2 == 0) {
                ++i;
                c_prev2 = c_prev1;
            }
            c_prev1 = c;
            pts.store(i, pc);
            if (k > 0) {
                // The parent's candidate, already evaluated, is tested again against this point.
                left[k - 1] = cand[k];
                --k;
                fresh = false;
                continue;
            }
            left[0] = cand[0];
            cand[0] = std::min(left[0] + kBaseStep, theta_max);
            if (!(cand[0] > left[0]) || ++base_steps == kMaxBaseSteps) break;
            fresh = true;
        }
    }

    // The end point ends an outside run like any other point, but the first point stays.
    p = rules.point(theta_max);
    p.x = rules.continued(p.x, p.y, theta_max, xs[i]);
    const int c = rules.code(p.x, p.y);
    if (i < 2 || c_prev2 != c_prev1 || c_prev1 != c || c_prev2 == 0) ++i;
    pts.store(i, p);

    const int n = i;
    std::copy(ys + 1, ys + n + 1, out + n + 1);
    if (pts.fs) std::copy(pts.fs + 1, pts.fs + n + 1, out + 2 * static_cast<int64_t>(n) + 1);
    out[0] = n;
    return per_point * n + 1;
}

// The continuous-time model mapped to the unit circle by s = (z - 1)/(z + 1), written into the
// last 3 (n + 1) doubles of the room; theta bounds from the range in radians per second.
struct Substituted {
    const double* num;
    const double* den;
    double theta_min, theta_max;
    int room;
};

bool substitute(const double* den, int n, const double* num, int m, double lower, double upper,
                double* out, int room, Substituted* s) {
    const int64_t size = 3 * (static_cast<int64_t>(n) + 1);
    if (m > n || n < 0 || room < size) return false;
    double* num2 = out + room - size;
    double* den2 = num2 + n + 1;
    bilinear_substitute(num, m, den, n, 1, -1, 1, 1, 1, num2, den2, den2 + n + 1);
    s->num = num2;
    s->den = den2;
    s->theta_min = 2 * std::atan(lower);
    s->theta_max = upper != 0 ? 2 * std::atan(upper) : std::numbers::pi;
    s->room = room - static_cast<int>(size);
    return true;
}

int empty_curve(double* out, int room) {
    if (room < 1) return 0;
    out[0] = 0;
    return 1;
}

// The model and theta range of a trace. A continuous-time loop is mapped into the end of the
// room, which leaves the rest to the curve; false when it cannot be mapped.
struct Prepared {
    Model md;
    double theta_min, theta_max;
    int room;
};

bool prepare(const CurveTrace& t, Prepared* p) {
    const LoopTransfer& l = t.loop;
    if (t.time != CurveTime::continuous) {
        p->md = {l.den,  l.den_degree, l.num, l.num_degree, t.negfreq, t.time == CurveTime::mapped,
                 t.delay};
        p->theta_min = t.lower;
        p->theta_max = t.upper;
        p->room = t.room;
        return true;
    }
    Substituted s{};
    if (!substitute(l.den, l.den_degree, l.num, l.num_degree, t.lower, t.upper, t.out, t.room, &s))
        return false;
    p->md = {s.den,   l.den_degree, s.num,        l.den_degree, t.negfreq,   true,
             t.delay, l.den,        l.den_degree, l.num,        l.num_degree};
    p->theta_min = s.theta_min;
    p->theta_max = s.theta_max;
    p->room = s.room;
    return true;
}

}  // namespace

int trace_nyquist_curve(const CurveTrace& t) {
    Prepared p{};
    if (!prepare(t, &p)) return empty_curve(t.out, t.room);
    const NyquistRules rules{p.md, t.resolution_x, t.box.xmin, t.box.xmax, t.box.ymin, t.box.ymax};
    return trace(rules, t.with_frequency, p.theta_min, p.theta_max, t.out, p.room, t.max_points);
}

int trace_nichols_curve(const CurveTrace& t) {
    Prepared p{};
    if (!prepare(t, &p)) return empty_curve(t.out, t.room);
    const NicholsRules rules{p.md,       t.resolution_x, t.resolution_y, t.log_magnitude,
                             t.box.xmin, t.box.xmax,     t.box.ymin,     t.box.ymax};
    return trace(rules, t.with_frequency, p.theta_min, p.theta_max, t.out, p.room, t.max_points);
}

int trace_nyquist_curve(const double* den, int den_degree, const double* num, int num_degree,
                        double resolution, uint8_t with_frequency, double xmin, double xmax,
                        double ymin, double ymax, uint8_t negfreq, double theta_min,
                        double theta_max, uint8_t continuous, double delay, double* out, int room,
                        int max_points) {
    return trace_nyquist_curve({.loop = {den, den_degree, num, num_degree},
                                .time = continuous ? CurveTime::mapped : CurveTime::discrete,
                                .lower = theta_min,
                                .upper = theta_max,
                                .delay = delay,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

int trace_nichols_curve(const double* den, int den_degree, const double* num, int num_degree,
                        double resolution_x, double resolution_y, uint8_t log_magnitude,
                        uint8_t with_frequency, double xmin, double xmax, double ymin, double ymax,
                        uint8_t negfreq, double theta_min, double theta_max, uint8_t continuous,
                        double delay, double* out, int room, int max_points) {
    return trace_nichols_curve({.loop = {den, den_degree, num, num_degree},
                                .time = continuous ? CurveTime::mapped : CurveTime::discrete,
                                .lower = theta_min,
                                .upper = theta_max,
                                .delay = delay,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution_x,
                                .resolution_y = resolution_y,
                                .log_magnitude = log_magnitude != 0,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

int trace_nyquist_discrete(const double* den, int den_degree, const double* num, int num_degree,
                           double resolution, uint8_t with_frequency, double xmin, double xmax,
                           double ymin, double ymax, uint8_t negfreq, double theta_min,
                           double theta_max, double* out, int room, int max_points) {
    return trace_nyquist_curve({.loop = {den, den_degree, num, num_degree},
                                .time = CurveTime::discrete,
                                .lower = theta_min,
                                .upper = theta_max,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

int trace_nichols_discrete(const double* den, int den_degree, const double* num, int num_degree,
                           double resolution_x, double resolution_y, uint8_t log_magnitude,
                           uint8_t with_frequency, double xmin, double xmax, double ymin,
                           double ymax, uint8_t negfreq, double theta_min, double theta_max,
                           double* out, int room, int max_points) {
    return trace_nichols_curve({.loop = {den, den_degree, num, num_degree},
                                .time = CurveTime::discrete,
                                .lower = theta_min,
                                .upper = theta_max,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution_x,
                                .resolution_y = resolution_y,
                                .log_magnitude = log_magnitude != 0,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

int trace_nyquist_continuous(const double* den, int den_degree, const double* num, int num_degree,
                             double resolution, uint8_t with_frequency, double xmin, double xmax,
                             double ymin, double ymax, uint8_t negfreq, double delay, double lower,
                             double upper, double* out, int room, int max_points) {
    return trace_nyquist_curve({.loop = {den, den_degree, num, num_degree},
                                .time = CurveTime::continuous,
                                .lower = lower,
                                .upper = upper,
                                .delay = delay,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

int trace_nichols_continuous(const double* den, int den_degree, const double* num, int num_degree,
                             double resolution_x, double resolution_y, uint8_t log_magnitude,
                             uint8_t with_frequency, double xmin, double xmax, double ymin,
                             double ymax, uint8_t negfreq, double delay, double lower, double upper,
                             double* out, int room, int max_points) {
    return trace_nichols_curve({.loop = {den, den_degree, num, num_degree},
                                .time = CurveTime::continuous,
                                .lower = lower,
                                .upper = upper,
                                .delay = delay,
                                .negfreq = negfreq != 0,
                                .box = {xmin, xmax, ymin, ymax},
                                .resolution_x = resolution_x,
                                .resolution_y = resolution_y,
                                .log_magnitude = log_magnitude != 0,
                                .with_frequency = with_frequency != 0,
                                .out = out,
                                .room = room,
                                .max_points = max_points});
}

}  // namespace mervato
