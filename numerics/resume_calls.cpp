// The evaluation call and the trace writes shared by the built-ins that call user functions.
#include "numerics/resume_calls.h"

#include <cstring>

#include "compiler/name_resolution.h"

namespace mervato {

namespace {
constexpr int kTraceFd = 2;
}

int call_with_extras(EngineContext* ctx, int fun_depth, int leading, int extras_depth,
                     int n_extra) {
    if (n_extra > 0)
        if (int e = copy_values(ctx, extras_depth, n_extra)) return e;
    // The copied extras now lie above the function value, so it is n_extra deeper: with fun_depth
    // 7, one leading argument and two extras, the call finds it at depth 9 and passes 3 arguments.
    return call_function_value(ctx, fun_depth + n_extra, leading + n_extra, 1, true);
}

int call_at_point(EngineContext* ctx, double x, int fun_depth, int extras_depth, int n_extra) {
    if (int e = push_real(ctx, x)) return e;
    // Pushing x moved everything beneath it one deeper, hence both depths plus one; x is the
    // single leading argument.
    return call_with_extras(ctx, fun_depth + 1, 1, extras_depth + 1, n_extra);
}

int trace_text(EngineContext* ctx, const char* text) {
    return stream_write(ctx, kTraceFd, text, static_cast<int>(std::strlen(text)));
}

int trace_number(EngineContext* ctx, double x) {
    return stream_write_number(ctx, kTraceFd, x);
}

int trace_end(EngineContext* ctx) {
    return stream_write_newline(ctx, kTraceFd);
}

// With n zero or less nothing is written, and no line end follows the last number, so the caller
// closes the line with trace_end.
int trace_numbers(EngineContext* ctx, const double* x, int n) {
    for (int k = 0; k < n; ++k) {
        if (k > 0)
            if (int e = trace_text(ctx, ",")) return e;
        if (int e = trace_number(ctx, x[k])) return e;
    }
    return err::ok;
}

}  // namespace mervato
