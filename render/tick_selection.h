// Where the ticks, grid lines and numeric labels of an axis go. Both choices are pure functions of
// their arguments; callers convert pixel spacings into data units (and multiply ranges by the
// axis scale factor) before asking.
//
// A logarithmic pattern is a run of positive mantissas ended by one negative entry: positions are
// start x mantissa, then start is multiplied by the terminator's magnitude and the run repeats.
// Patterns are references into immutable static tables.
#pragma once

#include <cstdint>

namespace mervato {

/// Minor ticks, major ticks and (when label_start is not null) labels of the linear range
/// lo..hi, as start and step of three arithmetic progressions. Labels start at or after lo and
/// at least two of them fall before label_limit where possible. False for a degenerate range
/// (NaN, narrower than 1e-8 or wider than 1e18); the outputs are set then too.
bool choose_linear_ticks(double lo, double hi, double label_limit, double min_tick_step,
                         double min_label_step, double* minor_start, double* minor_step,
                         double* major_start, double* major_step, double* label_start,
                         double* label_step);

/// The decade at or below lo and the tick, major and label patterns of the logarithmic range
/// lo..hi whose consecutive positions differ by at least the given ratios. False for a
/// degenerate range; callers draw with the outputs as set either way.
bool choose_log_ticks(double lo, double hi, double label_limit, double min_tick_ratio,
                      double min_label_ratio, double* start, const double** tick_pattern,
                      const double** major_pattern, const double** label_pattern);

/// The two patterns that also serve as major patterns: every decade, and every integer mantissa.
extern const double* const kLogDecades;
extern const double* const kLogIntegers;

/// The positions of a logarithmic pattern from start up to (not including) end: the one walk
/// that ticks, grid lines and labels share. It yields nothing for a start that is not positive
/// and finite, and it stops after the decades of the range, so it always ends.
class LogPatternWalk {
  public:
    LogPatternWalk(double start, const double* pattern, double end);
    /// The next position below end (positions below a caller's lower bound are the caller's to
    /// skip); false when the walk is over.
    bool next(double* position);

  private:
    double t_;
    const double* pattern_;
    double end_;
    int32_t k_ = 0;
    int32_t groups_left_;
};

/// The same progression for linear ticks: start + k x step for k = 0, 1, ... while below end,
/// at most `limit` positions. Computed from k, not accumulated, so that a step below the spacing
/// of doubles at start cannot stall it.
class LinearWalk {
  public:
    LinearWalk(double start, double step, double end, int32_t limit)
        : start_(start), step_(step), end_(end), limit_(limit) {}
    bool next(double* position) {
        if (k_ >= limit_) return false;
        const double t = start_ + static_cast<double>(k_) * step_;
        if (!(t < end_)) return false;
        ++k_;
        *position = t;
        return true;
    }

  private:
    double start_, step_, end_;
    int32_t limit_;
    int32_t k_ = 0;
};

}  // namespace mervato
