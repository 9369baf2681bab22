// Tick choice for linear and logarithmic axes.
#include "render/tick_selection.h"

#include <array>
#include <cmath>
#include <span>

namespace mervato {

namespace {

// The groups of the two pattern tables, each a run of mantissas ended by the negative factor
// that takes the walk to its next start.
constexpr double kG0[] = {1, -1000000};
constexpr double kG1[] = {1, -100000};
constexpr double kG2[] = {1, -10000};
constexpr double kG3[] = {1, -1000};
constexpr double kG4[] = {1, -100};
constexpr double kG5[] = {1, -10};
constexpr double kG6[] = {1, 2, 5, -10};
constexpr double kG7[] = {1, 2, 4, 6, 8, -10};
constexpr double kIntegers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
constexpr double kHalves[] = {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10};
constexpr double kFifths[] = {1,   1.2, 1.4, 1.6, 1.8, 2,   2.2, 2.4, 2.6, 2.8, 3,   3.2, 3.4, 3.6,
                              3.8, 4,   4.5, 5,   5.5, 6,   6.5, 7,   7.5, 8,   8.5, 9,   9.5, -10};
// Tenths to 2, then fifths; its last run repeats 9 .. 9.8, so no walk ever completes it.
constexpr double kTenths[] = {1,   1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2,   2.2, 2.4, 2.6,
                              2.8, 3,   3.2, 3.4, 3.6, 3.8, 4,   4.2, 4.4, 4.6, 4.8, 5,   5.2, 5.4,
                              5.6, 5.8, 6,   6.2, 6.4, 6.6, 6.8, 7,   7.2, 7.4, 7.6, 7.8, 8,   8.2,
                              8.4, 8.6, 8.8, 9,   9.2, 9.4, 9.6, 9.8, 9,   9.2, 9.4, 9.6, 9.8, -10};
constexpr double kLabels8[] = {1, 2, 3, 4, 5, 6, 8, -10};
constexpr double kLabels11[] = {1,   1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3,
                                3.5, 4,   4.5, 5,   5.5, 6, 6.5, 7,   8,   9,   -10};

using Group = std::span<const double>;

constexpr std::array<Group, 12> kTickTable = {kG0, kG1, kG2,       kG3,     kG4,     kG5,
                                              kG6, kG7, kIntegers, kHalves, kFifths, kTenths};
constexpr std::array<Group, 14> kLabelTable = {kG0,      kG1,       kG2,       kG3,     kG4,
                                               kG5,      kG6,       kG7,       kLabels8, kIntegers,
                                               kHalves,  kLabels11, kFifths,   kTenths};

// Walks a table from its second group, completing every group whose consecutive mantissa ratios
// (the terminator's factor included) all reach min_ratio; the first ratio below it ends the walk.
// Answers the last completed group; *integral tells whether every mantissa the walk had passed
// when it completed that group was whole (left alone when no group completes).
template <size_t N>
const double* walk_table(const std::array<Group, N>& table, double min_ratio, bool* integral) {
    const double* chosen = table[0].data();
    bool whole = true;
    for (size_t g = 1; g < N; ++g) {
        const Group group = table[g];
        for (size_t i = 1; i < group.size(); ++i) {
            const double e = std::fabs(group[i]);
            if (std::fabs(e / group[i - 1]) < min_ratio) return chosen;
            if (e != std::floor(e)) whole = false;
        }
        chosen = group.data();
        *integral = whole;
    }
    return chosen;
}

// The largest power of ten f, reached by repeated multiplication from 1, with f <= d < 10 f.
double decade_of(double d) {
    double f = 1;
    while (d > f) f *= 10;
    while (d < f) f *= 0.1;
    return f;
}

// Labels: the first of the rules below whose progression starts at or after lo and puts at least
// two labels before the limit.
void choose_labels(double lo, double f, double limit, double w, double minor_start,
                   double minor_step, double major_start, double major, double* label_start,
                   double* label_step) {
    const auto fits = [&](double s, double step) { return s >= lo && s + step < limit; };
    const auto take = [&](double s, double step) {
        *label_start = s;
        *label_step = step;
    };
    if (minor_step >= w && fits(minor_start, minor_step)) return take(minor_start, minor_step);
    if (minor_step <= 0.1 * major) {
        const struct {
            double per_major;  // labels per major step
            double fraction;   // the step as a fraction of it
        } finer[] = {{10, 0.1}, {5, 0.2}, {2, 0.5}};
        for (const auto& r : finer) {
            const double step = r.fraction * major;
            if (w > step) continue;
            const double s = std::ceil(r.per_major * lo / major) * step;
            if (fits(s, step)) return take(s, step);
        }
    }
    if (major >= w && fits(major_start, major)) return take(major_start, major);
    if (w <= 2 * major) {
        const double s = 2 * major * std::ceil(0.5 * lo / major);
        if (fits(s, 2 * major)) return take(s, 2 * major);
    }
    const double big = 10 * f;
    const struct {
        double per_big;  // labels per 10 f
        double fraction;
        double too_fine;  // below w the step is too small to matter
    } coarse[] = {{1, 1, 0.5}, {2, 0.5, 0.2}, {5, 0.2, 0.1}, {10, 0.1, 0.05}};
    double step = 0.05 * big;
    double s = std::ceil(20 * lo / big) * step;
    for (const auto& r : coarse) {
        const double candidate_step = r.fraction * big;
        const double candidate = std::ceil(r.per_big * lo / big) * candidate_step;
        if (r.too_fine * big < w || fits(candidate, candidate_step)) {
            s = candidate;
            step = candidate_step;
            break;
        }
    }
    if (step < w) {
        if (s + step < limit || s > limit) s += step;
        step = 10 * big;
    }
    take(s, step);
}

}  // namespace

const double* const kLogDecades = kG5;
const double* const kLogIntegers = kIntegers;

bool choose_linear_ticks(double lo, double hi, double label_limit, double min_tick_step,
                         double min_label_step, double* minor_start, double* minor_step,
                         double* major_start, double* major_step, double* label_start,
                         double* label_step) {
    const double d = hi - lo;
    if (std::isnan(d)) {
        *minor_start = *minor_step = *major_start = *major_step = 1;
        if (label_start != nullptr) *label_start = *label_step = 1;
        return false;
    }
    if (std::fabs(d) < 1e-8 || std::fabs(d) > 1e18) {
        *major_start = *minor_start = (lo + hi) / 2;
        *major_step = *minor_step = 1;
        if (label_start != nullptr) {
            *label_start = *minor_start;
            *label_step = 1;
        }
        return false;
    }
    if (hi < lo) std::swap(lo, hi);
    const double f = decade_of(hi - lo);

    double major = f;
    double first_major = std::ceil(lo / f) * f;
    if (first_major < lo || first_major >= hi) {
        major = 0.1 * f;
        first_major = std::ceil(lo / major) * major;
    } else if (f < min_tick_step) {
        major = 10 * f;
    }
    *major_start = first_major;
    *major_step = major;

    const double u = min_tick_step;
    const double minor = major > 50 * u   ? 0.02 * major
                         : major > 20 * u ? 0.05 * major
                         : major > 10 * u ? 0.1 * major
                         : major > 5 * u  ? 0.2 * major
                         : major > 2 * u  ? 0.5 * major
                                          : major;
    *minor_step = minor;
    *minor_start = std::ceil(lo / minor) * minor;

    if (label_start != nullptr) {
        choose_labels(lo, f, label_limit, min_label_step, *minor_start, minor, first_major, major,
                      label_start, label_step);
    }
    return true;
}

bool choose_log_ticks(double lo, double hi, double label_limit, double min_tick_ratio,
                      double min_label_ratio, double* start, const double** tick_pattern,
                      const double** major_pattern, const double** label_pattern) {
    (void)label_limit;  // the label walk depends on the ratio only
    const double d = hi - lo;
    if (std::isnan(d) || std::fabs(d) < 1e-8) {
        *start = std::isnan(d) ? 1.0 : lo;
        *tick_pattern = *major_pattern = *label_pattern = kLogDecades;
        return false;
    }
    if (hi < lo) std::swap(lo, hi);
    double decade = 1;
    while (decade < lo) decade *= 10;
    while (decade > lo && decade > 0) decade *= 0.1;  // lo <= 0 ends at 0
    *start = decade;

    bool integral = true;
    *tick_pattern = walk_table(kTickTable, min_tick_ratio, &integral);
    // Until a group completes the major pattern is the first group itself.
    *major_pattern = *tick_pattern == kTickTable[0].data() ? kTickTable[0].data()
                     : integral                           ? kLogDecades
                                                          : kLogIntegers;
    bool unused = true;
    *label_pattern = walk_table(kLabelTable, min_label_ratio, &unused);
    return true;
}

LogPatternWalk::LogPatternWalk(double start, const double* pattern, double end)
    : t_(start), pattern_(pattern), end_(end) {
    // Every group multiplies t by 10 or more: the decades between start and end (all of the
    // doubles' range when end is infinite) bound the walk.
    constexpr int32_t kMostGroups = 700;
    groups_left_ = 0;
    if (!(start > 0) || !std::isfinite(start) || !(end > start)) return;
    const double decades = std::isfinite(end) ? std::ceil(std::log10(end / start)) + 2 : kMostGroups;
    groups_left_ = decades < kMostGroups ? static_cast<int32_t>(decades) : kMostGroups;
}

bool LogPatternWalk::next(double* position) {
    while (groups_left_ > 0 && t_ < end_) {
        const double m = pattern_[k_];
        if (m < 0) {
            t_ *= -m;
            k_ = 0;
            --groups_left_;
            continue;
        }
        ++k_;
        *position = t_ * m;
        return true;
    }
    return false;
}

}  // namespace mervato
