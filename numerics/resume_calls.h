// What the built-ins that evaluate a user function share. Such a built-in starts a call of the
// function and returns; when the function has returned, the engine enters the handler again
// with a negative nargin and the results on top of the handler's own values. Everything the
// built-in needs between two calls lies on the value stack: a state record (a 1 x N real
// matrix whose fields are named by an enum) and whatever working values it pushed, so no
// static storage is involved and the built-ins nest.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The square root of kEps (2^-52); the two are the tolerances the optimisers and fzero default
/// to.
inline constexpr double kSqrtEps = 1.4901161193847656e-08;

/// A typed view of a state record; Field is an enum whose last member `count` gives the
/// record's length. The view stays valid while nothing beneath the record is removed.
template <typename Field>
class StateRecord {
  public:
    static constexpr int32_t kLength = static_cast<int32_t>(Field::count);

    /// Pushes a record of zeros and views it.
    int push(EngineContext* ctx) {
        double* re = nullptr;
        if (int e = push_matrix(ctx, 1, kLength, &re, nullptr)) return e;
        for (int32_t k = 0; k < kLength; ++k)
            re[k] = 0;
        values_ = re;
        return err::ok;
    }
    /// Views the record at the depth; err::illegal when the value there is no such record.
    int find(EngineContext* ctx, int depth) {
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        double* im = nullptr;
        if (int e = get_matrix(ctx, depth, &rows, &cols, &re, &im)) return e;
        if (rows != 1 || cols != kLength || im != nullptr) return err::illegal;
        values_ = re;
        return err::ok;
    }

    double& operator[](Field f) const { return values_[static_cast<int>(f)]; }
    int32_t integer(Field f) const { return static_cast<int32_t>(values_[static_cast<int>(f)]); }
    bool flag(Field f) const { return values_[static_cast<int>(f)] != 0; }

  private:
    double* values_ = nullptr;
};

/// True on a re-entry after a call that was asked for one result.
inline bool resumed_with_one_result(int nargin) {
    return nargin == -2;
}

/// With `leading` arguments just pushed for the call: pushes copies of the n_extra values lying
/// beneath the top extras_depth values, then calls the function value at fun_depth with the
/// leading and extra arguments, asking for one result and to be resumed. Both depths count
/// the leading arguments.
int call_with_extras(EngineContext* ctx, int fun_depth, int leading, int extras_depth,
                     int n_extra);

/// call_with_extras for one real argument x; the depths are those before x is pushed.
int call_at_point(EngineContext* ctx, double x, int fun_depth, int extras_depth, int n_extra);

/// The options that optimset builds, as the optimisers read them.
struct OptimSettings {
    double tolx;
    double max_iter;
    double max_fun_evals;
    bool display;
};
/// Gathers the options of an optimiser (or of another table's built-in) whose option structure
/// is argument `index` (1 for the first): the name=value pairs that follow it are merged into
/// it; pairs given in its place make a new structure there. *nargin is updated; nothing
/// happens with fewer arguments.
int gather_optim_options(EngineContext* ctx, int* nargin, int index,
                         const OptionDescriptor* table = kOptimisationOptions);

/// Reads TolX, MaxIter, MaxFunEvals and Display from the option structure at the depth
/// (err::badSize for a value that is not a scalar); settings holds the defaults on entry. A
/// TolX below min_tolx becomes min_tolx.
int read_optim_settings(EngineContext* ctx, int depth, double min_tolx, OptimSettings* settings);

/// Writes text to descriptor 2, the trace of the numerical built-ins.
int trace_text(EngineContext* ctx, const char* text);
/// Writes a number at the display precision to descriptor 2.
int trace_number(EngineContext* ctx, double x);
/// Writes a line end to descriptor 2.
int trace_end(EngineContext* ctx);
/// Writes the numbers separated by "," to descriptor 2.
int trace_numbers(EngineContext* ctx, const double* x, int n);

/// Where fminbnd and fzero start: an interval [lower, upper], or the point lower.
struct ScalarStart {
    double lower;
    double upper;
    bool interval;
};
/// The start shared by fminbnd and fzero (fun, x0, options, p1, ...): gathers the options,
/// reads them over the defaults in settings and reads x0, one or two elements (else
/// err::badSize); an interval given upper end first is err::badArg.
int start_scalar_search(EngineContext* ctx, int* nargin, double min_tolx,
                        OptimSettings* settings, ScalarStart* start);

}  // namespace mervato
