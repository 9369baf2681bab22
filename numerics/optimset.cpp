// optimset, the option builder of the optimisers and of fzero, and the reader of its options.
#include "numerics/numerics.h"
#include "numerics/resume_calls.h"

namespace mervato {

// Turns the option arguments of a scalar search into settings and reads its starting value.
// start_scalar_search first calls gather_optim_options, then reads the options through
// read_optim_settings and the start last, because gathering can change nargin and with it every
// depth counted from it. Each setting passed in serves as the default of its own option. A
// tolerance below min_tolx, or a NaN one, becomes min_tolx.
int read_optim_settings(EngineContext* ctx, int depth, double min_tolx, OptimSettings* settings) {
    const OptionDescriptor* table = kOptimisationOptions;
    double display = settings->display ? 1 : 0;
    if (int e = get_option_real(ctx, depth, "TolX", table, settings->tolx, &settings->tolx))
        return e;
    if (int e = get_option_real(ctx, depth, "MaxIter", table, settings->max_iter,
                                &settings->max_iter))
        return e;
    if (int e = get_option_real(ctx, depth, "MaxFunEvals", table, settings->max_fun_evals,
                                &settings->max_fun_evals))
        return e;
    if (int e = get_option_real(ctx, depth, "Display", table, display, &display)) return e;
    settings->display = display != 0 && display == display;
    if (!(settings->tolx >= min_tolx)) settings->tolx = min_tolx;
    return err::ok;
}

int gather_optim_options(EngineContext* ctx, int* nargin, int index,
                         const OptionDescriptor* table) {
    if (*nargin < index) return err::ok;
    int depth = *nargin - index;
    // Options given only as name=value pairs: a structure of the defaults takes them in.
    if (is_named_key(ctx, depth)) {
        if (int e = build_option_struct(ctx, 0, table)) return e;
        // The new structure goes beneath the pairs. With four arguments and index 3, depth is 1:
        // the three top values are rolled and the structure becomes argument 3 of five, at depth
        // 2.
        roll_values(ctx, depth + 2, depth + 1);
        *nargin += 1;
        depth += 1;
    }
    return parse_option_args(ctx, nargin, depth, table);
}

int start_scalar_search(EngineContext* ctx, int* nargin, double min_tolx,
                        OptimSettings* settings, ScalarStart* start) {
    if (int e = gather_optim_options(ctx, nargin, 3)) return e;
    if (*nargin > 2)
        if (int e = read_optim_settings(ctx, *nargin - 3, min_tolx, settings)) return e;
    int32_t rows = 0, cols = 0;
    double* x0 = nullptr;
    if (int e = get_matrix(ctx, *nargin - 2, &rows, &cols, &x0, nullptr)) return e;
    const int64_t n = static_cast<int64_t>(rows) * cols;
    if (n != 1 && n != 2) return err::badSize;
    // Two equal ends, or a NaN, stand for a starting point.
    start->interval = n == 2 && x0[0] != x0[1] && x0[0] == x0[0] && x0[1] == x0[1];
    // [2 5] is an interval, [5 2] an error, and [3 3] a single point with lower and upper both 3.
    if (start->interval && x0[0] > x0[1]) return err::badArg;
    start->lower = x0[0];
    start->upper = x0[n - 1];
    return err::ok;
}

int optimset_builtin(EngineContext* ctx, int nargin, int, void*) {
    return build_option_struct(ctx, nargin, kOptimisationOptions);
}

}  // namespace mervato
