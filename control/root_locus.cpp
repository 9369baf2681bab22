// Root-locus tracing: the closed-loop poles, roots of den + K num, followed branch by branch as
// the gain parameter S runs from 0 to 1, with a step that halves (ten levels deep) where roots
// move farther than the tolerance. Everything lives in the caller's buffer: the branches from
// its start, J doubles each, the work areas in its last 26a + 21 doubles; the result is
// compacted in place over the branches, so it never reaches the work areas.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "control/control.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr int kLevels = 10;
constexpr double kTopStep = 0.02;
constexpr double kLastTopStepFrom = 0.995;  // a top step ending above this goes to S = 1
constexpr double kNoError = 1e9;
constexpr double kErrorJump = 100;  // an error this many times the previous one is not trusted
constexpr int64_t kSearchSteps = 10000;
constexpr double kMergeFraction = 0.0002;  // of the box: closer points replace each other
constexpr double kBreakReach = 100;        // break points lie within 100 tol of the axis
constexpr double kBreakSeparation = 1e-9;
constexpr int64_t kRootComputationsPerPoint = 20;

double distance(double ar, double ai, double br, double bi) {
    return std::fabs(ar - br) + std::fabs(ai - bi);
}

bool opposite_half_planes(double a, double b) {
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}

bool any_nan(const double* re, const double* im, int n) {
    for (int i = 0; i < n; ++i)
        if (std::isnan(re[i]) || std::isnan(im[i])) return true;
    return false;
}

// The largest distance of an assigned pair with a member off the real axis.
double max_off_axis_distance(const double* old_re, const double* old_im, const double* new_re,
                             const double* new_im, int n_new, const int32_t* assignment) {
    double largest = 0;
    for (int l = 0; l < n_new; ++l) {
        const int32_t m = assignment[l];
        if (new_im[l] == 0 && old_im[m] == 0) continue;
        const double d = distance(new_re[l], new_im[l], old_re[m], old_im[m]);
        if (d > largest) largest = d;
    }
    return largest;
}

// Whether every new root off the axis that goes to an old point off the axis has its exact
// conjugate (when there is one among the new roots) on the exact conjugate of that point.
bool keeps_conjugate_pairs(const double* old_re, const double* old_im, const double* new_re,
                           const double* new_im, int n_new, const int32_t* assignment) {
    for (int l = 0; l < n_new; ++l) {
        const int32_t m = assignment[l];
        if (new_im[l] == 0 || old_im[m] == 0) continue;
        for (int k = 0; k < n_new; ++k) {
            if (new_re[k] != new_re[l] || new_im[k] != -new_im[l]) continue;
            const int32_t mk = assignment[k];
            if (old_re[mk] != old_re[m] || old_im[mk] != -old_im[m]) return false;
            break;
        }
    }
    return true;
}

}  // namespace

void root_locus_poly(const double* P, int a, const double* Q, int b, double S, double* out) {
    const double q = S / std::fabs(Q[0]);
    const int shift = a - b;
    for (int i = 0; i < shift; ++i)
        out[i] = (1 - S) * P[i];
    for (int i = shift; i <= a; ++i)
        out[i] = (1 - S) * P[i] + q * Q[i - shift];
}

namespace {

// The pair-by-pair greedy assignment: each step takes the least distance among the admissible
// pairs (the first in the order of l, then m); only when none is left (the old points are not
// symmetric) is the nearest pair across the axis taken, so that every root has a place.
double greedy_pairs(const double* old_re, const double* old_im, int n_old, const double* new_re,
                    const double* new_im, int n_new, int32_t* assignment, int32_t* taken,
                    double* largest) {
    for (int m = 0; m < n_old; ++m)
        taken[m] = 0;
    for (int l = 0; l < n_new; ++l)
        assignment[l] = -1;
    double total = 0;
    for (int step = 0; step < n_new; ++step) {
        int32_t best_l = -1, best_m = -1;
        double best = 0;
        for (int pass = 0; pass < 2 && best_l < 0; ++pass) {
            for (int l = 0; l < n_new; ++l) {
                if (assignment[l] >= 0) continue;
                for (int m = 0; m < n_old; ++m) {
                    if (taken[m] != 0) continue;
                    if (pass == 0 && opposite_half_planes(new_im[l], old_im[m])) continue;
                    const double d = distance(new_re[l], new_im[l], old_re[m], old_im[m]);
                    if (best_l < 0 || d < best) {
                        best = d;
                        best_l = l;
                        best_m = m;
                    }
                }
            }
        }
        if (best_l < 0) break;  // more new roots than old points
        assignment[best_l] = best_m;
        taken[best_m] = 1;
        total += best;
        if ((new_im[best_l] != 0 || old_im[best_m] != 0) && best > *largest) *largest = best;
    }
    return total;
}

// The usual case, in O(n^2): every root's nearest admissible old point (the first of least
// distance) is its own. Then the greedy steps take exactly these pairs, in the order of their
// distances (ties by l), and the total is summed in that order. false, with nothing decided,
// when two roots share a nearest point or a root has no admissible one.
bool nearest_pairs(const double* old_re, const double* old_im, int n_old, const double* new_re,
                   const double* new_im, int n_new, int32_t* assignment, int32_t* taken,
                   double* total, double* largest) {
    for (int m = 0; m < n_old; ++m)
        taken[m] = 0;
    for (int l = 0; l < n_new; ++l) {
        int32_t nearest = -1;
        double least = 0;
        for (int m = 0; m < n_old; ++m) {
            if (opposite_half_planes(new_im[l], old_im[m])) continue;
            const double d = distance(new_re[l], new_im[l], old_re[m], old_im[m]);
            if (nearest < 0 || d < least) {
                least = d;
                nearest = m;
            }
        }
        if (nearest < 0 || taken[nearest] != 0) return false;
        taken[nearest] = 1;
        assignment[l] = nearest;
    }
    // taken[m] = 1 marks a pair not yet summed.
    double sum = 0;
    for (int step = 0; step < n_new; ++step) {
        int32_t pick = -1;
        double least = 0;
        for (int l = 0; l < n_new; ++l) {
            const int32_t m = assignment[l];
            if (taken[m] != 1) continue;
            const double d = distance(new_re[l], new_im[l], old_re[m], old_im[m]);
            if (pick < 0 || d < least) {
                least = d;
                pick = l;
            }
        }
        const int32_t m = assignment[pick];
        taken[m] = 2;
        sum += least;
        if ((new_im[pick] != 0 || old_im[m] != 0) && least > *largest) *largest = least;
    }
    *total = sum;
    return true;
}

}  // namespace

namespace {

// The greedy match; *on_nearest tells that every root stands on its nearest admissible point.
double greedy_match(const double* old_re, const double* old_im, int n_old, const double* new_re,
                    const double* new_im, int n_new, int32_t* assignment, int32_t* work,
                    double* max_distance, bool* on_nearest) {
    *on_nearest = false;
    if (any_nan(old_re, old_im, n_old) || any_nan(new_re, new_im, n_new)) {
        for (int j = 0; j < n_new; ++j)
            assignment[j] = j;
        if (max_distance != nullptr) *max_distance = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<double>::quiet_NaN();
    }
    double total = 0, largest = 0;
    *on_nearest = nearest_pairs(old_re, old_im, n_old, new_re, new_im, n_new, assignment, work,
                                &total, &largest);
    if (!*on_nearest) {
        largest = 0;
        total = greedy_pairs(old_re, old_im, n_old, new_re, new_im, n_new, assignment, work,
                             &largest);
    }
    if (max_distance != nullptr) *max_distance = largest;
    return total;
}

}  // namespace

double match_roots_greedy(const double* old_re, const double* old_im, int n_old,
                          const double* new_re, const double* new_im, int n_new,
                          int32_t* assignment, int32_t* work, double* max_distance) {
    bool on_nearest = false;
    return greedy_match(old_re, old_im, n_old, new_re, new_im, n_new, assignment, work,
                        max_distance, &on_nearest);
}

double match_roots_optimal(const double* old_re, const double* old_im, int n_old,
                           const double* new_re, const double* new_im, int n_new,
                           int32_t* assignment, int32_t* work, double* partial,
                           double* max_distance) {
    if (n_new == 0) {
        if (max_distance != nullptr) *max_distance = 0;
        return 0;
    }
    bool on_nearest = false;
    double best = greedy_match(old_re, old_im, n_old, new_re, new_im, n_new, assignment, work,
                               max_distance, &on_nearest);
    if (std::isnan(best)) return best;
    if (on_nearest) {
        // Every root stands on its nearest admissible point: no complete assignment of the
        // search sums, in the order of the roots (which rounding keeps monotone), below this
        // sum, so none below best when it is not below best itself.
        double sum = 0;
        for (int l = 0; l < n_new; ++l) {
            const int32_t m = assignment[l];
            sum += distance(new_re[l], new_im[l], old_re[m], old_im[m]);
        }
        if (sum >= best) return best;
    }

    // Depth-first over the new roots in order; work[i] is the old point root i stands on.
    int32_t* candidate = work;
    int depth = 0;
    candidate[0] = -1;
    for (int64_t steps = 0; depth >= 0 && steps < kSearchSteps; ++steps) {
        const int32_t m = ++candidate[depth];
        if (m >= n_old) {
            --depth;
            continue;
        }
        bool taken = false;
        for (int k = 0; k < depth && !taken; ++k)
            taken = candidate[k] == m;
        if (taken) continue;
        const double below = depth > 0 ? partial[depth - 1] : 0;
        const double sum =
            below + distance(new_re[depth], new_im[depth], old_re[m], old_im[m]);
        if (best < sum) continue;
        if (opposite_half_planes(new_im[depth], old_im[m])) continue;
        partial[depth] = sum;
        if (depth + 1 < n_new) {
            candidate[++depth] = -1;
            continue;
        }
        if (sum < best &&
            keeps_conjugate_pairs(old_re, old_im, new_re, new_im, n_new, candidate)) {
            best = sum;
            std::memcpy(assignment, candidate, sizeof(int32_t) * static_cast<size_t>(n_new));
        }
    }
    if (max_distance != nullptr)
        *max_distance =
            max_off_axis_distance(old_re, old_im, new_re, new_im, n_new, assignment);
    return best;
}

namespace {

// The trace over the caller's buffer. Branch i: its count, then N real parts, then N imaginary
// parts, J doubles from i J. The work areas take the last 26a + 21 doubles: the traced
// polynomial (a + 1), the last points of the branches (2a), the assignment, the search's
// candidates and partial sums (3a), the roots of ten levels (20a) and their lower ends and
// targets (20).
class LocusTrace {
  public:
    LocusTrace(const double* P, int a, const double* Q, int b, double tol, const PlaneBox& box,
               double* out, int64_t J, int64_t capacity)
        : P_(P), Q_(Q), a_(a), b_(b), tol_(tol), xmin_(box.xmin), xmax_(box.xmax),
          ymin_(box.ymin), ymax_(box.ymax), out_(out), J_(J), N_((J - 1) / 2) {
        double* w = out + capacity - (26 * int64_t{a} + 21);
        poly_ = w;
        last_re_ = poly_ + a + 1;
        last_im_ = last_re_ + a;
        // Indices live in double-sized slots, a of them per array.
        assignment_ = reinterpret_cast<int32_t*>(last_im_ + a);
        candidates_ = reinterpret_cast<int32_t*>(last_im_ + 2 * int64_t{a});
        partial_ = last_im_ + 3 * int64_t{a};
        levels_ = partial_ + a;
        lower_ = levels_ + 20 * int64_t{a};
        target_ = lower_ + kLevels;
    }

    // Returns the doubles of the result, 0 when a root computation did not converge.
    int64_t run(int64_t budget) {
        std::memcpy(poly_, P_, sizeof(double) * (static_cast<size_t>(a_) + 1));
        if (poly_roots_laguerre(poly_, a_, level_re(0), level_im(0)) == kRootsNotConverged)
            return 0;
        for (int i = 0; i < a_; ++i) {
            count(i) = 1;
            re(i, 0) = level_re(0)[i];
            im(i, 0) = level_im(0)[i];
        }
        remaining_ = budget - 6 * int64_t{a_} - 1;
        // Termination rests on the budget only where points are appended; the root
        // computations are bounded as well, for loci that keep refining without a new point.
        computations_left_ = kRootComputationsPerPoint * budget;

        int level = 0;
        lower_[0] = 0;
        target_[0] = kTopStep;
        double previous = kNoError;
        bool new_target = true;
        for (;;) {
            if (new_target) {
                if (!(target_[0] <= 1 && remaining_ > 0) || computations_left_ <= 0) break;
                if (!compute_roots(level)) return 0;
            }
            new_target = true;
            double max_distance = 0;
            double err = match(level, &max_distance, &previous);
            if (level < kLevels - 1 && max_distance > tol_ && err < kErrorJump * previous) {
                lower_[level + 1] = lower_[level];
                target_[level + 1] = (lower_[level] + target_[level]) / 2;
                previous = err;
                ++level;
                continue;
            }
            if (err < kErrorJump * previous || level == 0) {
                previous = err;
            } else {
                --level;
                if (computations_left_ <= 0) break;
                if (!compute_roots(level)) return 0;
                err = match(level, &max_distance, &previous);
                previous = err;
            }
            append_level(level);
            if (target_[level] == 1) break;
            if (level == 0) {
                lower_[0] = target_[0];
                const double next = lower_[0] + kTopStep;
                target_[0] = next > kLastTopStepFrom ? 1 : next;
                previous = kNoError;
                continue;
            }
            --level;
            lower_[level] = target_[level + 1];
            new_target = false;  // this level's roots at its target are still in place
        }
        return finish();
    }

  private:
    double& count(int i) { return out_[i * J_]; }
    double& re(int i, int64_t k) { return out_[i * J_ + 1 + k]; }
    double& im(int i, int64_t k) { return out_[i * J_ + 1 + N_ + k]; }
    int32_t points(int i) { return static_cast<int32_t>(out_[i * J_]); }
    double* level_re(int level) { return levels_ + 2 * int64_t{a_} * level; }
    double* level_im(int level) { return level_re(level) + a_; }
    int roots_at(int level) const { return target_[level] >= 1 ? b_ : a_; }

    bool compute_roots(int level) {
        --computations_left_;
        const double S = target_[level];
        int n = a_;
        if (S >= 1) {
            n = b_;
            std::memcpy(poly_, Q_, sizeof(double) * (static_cast<size_t>(b_) + 1));
        } else {
            root_locus_poly(P_, a_, Q_, b_, S, poly_);
        }
        return n == 0 ||
               poly_roots_laguerre(poly_, n, level_re(level), level_im(level)) !=
                   kRootsNotConverged;
    }

    bool inside_box(double x, double y) const {
        return xmin_ < x && x < xmax_ && ymin_ < y && y < ymax_;
    }

    // Matches the level's roots to the branches' last points; at S = 1 a branch left without
    // a root while it still ends inside the box makes the error unbounded.
    double match(int level, double* max_distance, double* previous) {
        for (int i = 0; i < a_; ++i) {
            const int32_t c = points(i);
            last_re_[i] = re(i, c - 1);
            last_im_[i] = im(i, c - 1);
        }
        const int n = roots_at(level);
        double err = match_roots_optimal(last_re_, last_im_, a_, level_re(level), level_im(level),
                                         n, assignment_, candidates_, partial_, max_distance);
        if (target_[level] >= 1) {
            for (int i = 0; i < a_; ++i) {
                bool assigned = false;
                for (int k = 0; k < n && !assigned; ++k)
                    assigned = assignment_[k] == i;
                if (!assigned && inside_box(last_re_[i], last_im_[i])) {
                    err = *max_distance = *previous = kNoError;
                    break;
                }
            }
        }
        return err;
    }

    void push_point(int i, double x, double y) {
        const int32_t c = points(i);
        re(i, c) = x;
        im(i, c) = y;
        count(i) = c + 1;
    }

    bool beyond_same_edge(double r0, double i0, double r1, double i1, double r2,
                          double i2) const {
        return (r0 < xmin_ && r1 < xmin_ && r2 < xmin_) ||
               (r0 > xmax_ && r1 > xmax_ && r2 > xmax_) ||
               (i0 < ymin_ && i1 < ymin_ && i2 < ymin_) || (i0 > ymax_ && i1 > ymax_ && i2 > ymax_);
    }

    // The branch among those assigned at this level whose last point is (x, y), or -1.
    int assigned_branch_ending_at(double x, double y, int n, int32_t* root) {
        for (int k = 0; k < n; ++k) {
            const int j = assignment_[k];
            const int32_t c = points(j);
            if (re(j, c - 1) == x && im(j, c - 1) == y) {
                *root = k;
                return j;
            }
        }
        return -1;
    }

    void append_root(int level, int k, int n, const int32_t* counts_before) {
        const double rr = level_re(level)[k], ri = level_im(level)[k];
        const int i = assignment_[k];
        const int32_t c = points(i);
        const double lr = re(i, c - 1), li = im(i, c - 1);
        const double pr = c >= 2 ? re(i, c - 2) : 0, pi = c >= 2 ? im(i, c - 2) : 0;
        // Real segments keep only their ends.
        if (c >= 2 && ri == 0 && li == 0 && pi == 0) {
            re(i, c - 1) = rr;
            return;
        }
        const bool full = c >= N_ - 1;
        const bool outside = c >= 2 && beyond_same_edge(rr, ri, lr, li, pr, pi);
        const bool unchanged = std::fabs(rr - lr) < kMergeFraction * (xmax_ - xmin_) &&
                               std::fabs(ri - li) < kMergeFraction * (ymax_ - ymin_);
        if (full || outside || unchanged) {
            re(i, c - 1) = rr;
            im(i, c - 1) = ri;
            return;
        }
        const double reach = kBreakReach * tol_;
        if (ri == 0 && li != 0 && std::fabs(lr - rr) < reach && std::fabs(li) < reach) {
            // Break-in: this branch and the one ending at the conjugate of its last point
            // reach the axis together.
            int32_t kj = -1;
            const int j = assigned_branch_ending_at(lr, -li, n, &kj);
            if (j >= 0 && j != i &&
                std::fabs(rr - level_re(level)[kj]) > kBreakSeparation) {
                push_point(i, lr, 0);
                if (points(j) < N_) push_point(j, lr, 0);
                remaining_ -= 4;
            }
        } else if (li == 0 && ri != 0 && std::fabs(lr - rr) < reach && std::fabs(ri) < reach) {
            // Break-away: the conjugate root's branch left the axis from elsewhere.
            for (int k2 = 0; k2 < n; ++k2) {
                if (k2 == k || level_re(level)[k2] != rr || level_im(level)[k2] != -ri) continue;
                const int j = assignment_[k2];
                const int32_t cj = points(j);
                const int32_t at = cj > counts_before[j] && cj >= 2 ? cj - 2 : cj - 1;
                if (std::fabs(re(j, at) - lr) > kBreakSeparation) {
                    push_point(i, rr, 0);
                    remaining_ -= 4;
                }
                break;
            }
        }
        push_point(i, rr, ri);
        remaining_ -= 2;
    }

    void append_level(int level) {
        // The counts before this level, to tell branches already extended by it.
        int32_t* counts_before = candidates_;
        for (int i = 0; i < a_; ++i)
            counts_before[i] = points(i);
        const int n = roots_at(level);
        for (int k = 0; k < n; ++k)
            append_root(level, k, n, counts_before);
    }

    // The result form in place: count, real parts, imaginary parts per branch, then -1. A
    // branch's result never starts after its working place, nor do its real parts reach its
    // imaginary parts before they are moved.
    int64_t finish() {
        int64_t at = 0;
        for (int i = 0; i < a_; ++i) {
            const int32_t c = points(i);
            const double* from = out_ + i * J_;
            out_[at] = c;
            std::memmove(out_ + at + 1, from + 1, sizeof(double) * static_cast<size_t>(c));
            std::memmove(out_ + at + 1 + c, from + 1 + N_, sizeof(double) * static_cast<size_t>(c));
            at += 1 + 2 * int64_t{c};
        }
        out_[at] = -1;
        return at + 1;
    }

    const double* P_;
    const double* Q_;
    int a_, b_;
    double tol_, xmin_, xmax_, ymin_, ymax_;
    double* out_;
    int64_t J_, N_;
    double* poly_;
    double* last_re_;
    double* last_im_;
    int32_t* assignment_;
    int32_t* candidates_;
    double* partial_;
    double* levels_;
    double* lower_;
    double* target_;
    int64_t remaining_ = 0;
    int64_t computations_left_ = 0;
};

}  // namespace

int trace_root_locus(const RootLocusTrace& t) {
    // P is the polynomial of the higher degree a, the one whose roots start the branches.
    const double* P = t.loop.den;
    const double* Q = t.loop.num;
    int a = t.loop.den_degree;
    int b = t.loop.num_degree;
    if (a < b) {
        P = t.loop.num;
        Q = t.loop.den;
        a = t.loop.num_degree;
        b = t.loop.den_degree;
    }
    double* out = t.out;
    if (a == 0) {
        out[0] = -1;
        return 1;
    }
    const int64_t J = (int64_t{t.capacity} - 26 * int64_t{a} - 21) / a;
    if (J < 5) {
        out[0] = -1;
        return 1;
    }
    LocusTrace trace(P, a, Q, b, t.tol, t.box, out, J, t.capacity);
    return static_cast<int>(trace.run(t.budget));
}

int trace_root_locus(const double* den, int a, const double* num, int b, double tol, double xmin,
                     double xmax, double ymin, double ymax, double* out, int capacity, int budget) {
    return trace_root_locus({.loop = {den, a, num, b},
                             .tol = tol,
                             .box = {xmin, xmax, ymin, ymax},
                             .out = out,
                             .capacity = capacity,
                             .budget = budget});
}

}  // namespace mervato
