/* An extension library in C, built from sdk/vrk_extension.h alone: three built-ins that show a
 * matrix read and made row by row with two results, an error with an identifier of the
 * library's own, and a function of the caller called back for every element.
 *
 *   s = rowsums(M)        the sums of the rows of a real matrix, as a column
 *   [s, n] = rowsums(M)   and the number of columns summed
 *   r = sqrtpos(x)        the square root of a real scalar of 0 or more; a negative x raises
 *                         "example:negative"
 *   y = applyeach(f, v)   f(v(k)) for every element of a real matrix v, in v's shape
 *
 * Build: cc -std=c99 -shared -fPIC -fvisibility=hidden -I<sdk folder> example.c -lm -o example.so
 * An application names it with `extension "example"`; the run-time loads it from the
 * MVRuntimeExt folder beside its executable, and `vrk -x <folder>` from that folder. */
#include <math.h>
#include <stdio.h>

#include "vrk_extension.h"

/* rowsums(M): the arguments are on top of the value stack, M at depth 0. */
static int rowsums(EngineContext* ctx, int nargin, int nargout, void* user) {
    const EngineApi* api = engine_api(ctx);
    int32_t rows = 0;
    int32_t cols = 0;
    double* m = NULL;
    double* sums = NULL;
    int e = api->check_args(ctx, nargin, "R");
    (void)user;
    if (e != 0) return e;
    if ((e = api->get_matrix(ctx, 0, &rows, &cols, &m, NULL)) != 0) return e;
    /* Two results: the last one (n) is pushed first, so that the first (s) ends on top. */
    if (nargout >= 2 && (e = api->push_real(ctx, cols)) != 0) return e;
    if ((e = api->push_matrix(ctx, rows, 1, &sums, NULL)) != 0) return e;
    for (int32_t i = 0; i < rows; ++i) {
        double s = 0;
        for (int32_t j = 0; j < cols; ++j) s += m[i * cols + j]; /* stored row by row */
        sums[i] = s;
    }
    api->drop_below(ctx, nargout >= 2 ? 2 : 1, nargin);
    return 0;
}

/* sqrtpos(x): an error of the library's own, with an identifier VRK code can catch. */
static int sqrtpos(EngineContext* ctx, int nargin, int nargout, void* user) {
    const EngineApi* api = engine_api(ctx);
    double x = 0;
    int e = api->check_args(ctx, nargin, "r");
    (void)nargout;
    (void)user;
    if (e != 0) return e;
    if ((e = api->get_real_scalar(ctx, 0, &x)) != 0) return e;
    if (x < 0) {
        char message[64];
        snprintf(message, sizeof message, "sqrtpos needs a value of 0 or more, not %g", x);
        return api->raise_error_by_identifier(ctx, "example:negative", -1, message, -1);
    }
    if ((e = api->push_real(ctx, sqrt(x))) != 0) return e;
    api->drop_below(ctx, 1, 1);
    return 0;
}

/* applyeach(f, v) calls f once per element. The engine runs f and then enters this handler
 * again with nargin = -2 (-1 - one result); everything the handler needs lies on the stack at
 * fixed depths, so that f may call applyeach again:
 *   f  v  out  k      (out: the results so far, k: the index of the element being computed)
 * with f(v(k)) on top of them at each re-entry. */
static int call_next(const EngineApi* api, EngineContext* ctx, const double* v, double k) {
    int e = api->push_real(ctx, v[(int32_t)k]);
    if (e != 0) return e;
    /* f lies beneath v, out, k and the argument: depth 4. It stays there; v(k) is consumed. */
    return api->call_function_value(ctx, 4, 1, 1, true);
}

static int applyeach(EngineContext* ctx, int nargin, int nargout, void* user) {
    const EngineApi* api = engine_api(ctx);
    int32_t rows = 0;
    int32_t cols = 0;
    double* v = NULL;
    double* out = NULL;
    double* k = NULL;
    double y = 0;
    int e = 0;
    (void)nargout;
    (void)user;
    if (nargin >= 0) {
        if ((e = api->check_args(ctx, nargin, "?R")) != 0) return e;
        if ((e = api->get_matrix(ctx, 0, &rows, &cols, &v, NULL)) != 0) return e;
        if ((e = api->push_matrix(ctx, rows, cols, &out, NULL)) != 0) return e;
        if (rows * cols == 0) {
            api->drop_below(ctx, 1, 2);
            return 0;
        }
        if ((e = api->push_real(ctx, 0)) != 0) return e;
        return call_next(api, ctx, v, 0);
    }
    /* Re-entered: y at depth 0, k at 1, out at 2, v at 3, f at 4. */
    if ((e = api->get_real_scalar(ctx, 0, &y)) != 0) return e;
    api->get_matrix(ctx, 1, NULL, NULL, &k, NULL);
    api->get_matrix(ctx, 2, NULL, NULL, &out, NULL);
    api->get_matrix(ctx, 3, &rows, &cols, &v, NULL);
    out[(int32_t)*k] = y;
    api->drop_below(ctx, 0, 1);
    *k += 1;
    if (*k < rows * cols) return call_next(api, ctx, v, *k);
    /* Done: keep out, drop k above it, then f and v beneath it. */
    api->drop_below(ctx, 0, 1);
    api->drop_below(ctx, 1, 2);
    return 0;
}

/* The table: a section header naming the library, one row per built-in (name, argument and
 * result counts), and the empty name at the end. */
static const ExtensionEntry example_table[] = {
    {NULL, NULL, 0, "@example", 0, 0, 0, 0},
    {(ExtensionHandler)rowsums, NULL, 0, "rowsums", 1, 1, 0, 2},
    {(ExtensionHandler)sqrtpos, NULL, 0, "sqrtpos", 1, 1, 0, 1},
    {(ExtensionHandler)applyeach, NULL, 0, "applyeach", 2, 2, 0, 1},
    {NULL, NULL, 0, "", 0, 0, 0, 0},
};

int GetVRKExtensionsVersion(void) {
    return VRK_INTERFACE_VERSION;
}

void InstallVRKExtensions(EngineContext* ctx, int code, const ExtensionEntry** table) {
    (void)ctx;
    (void)code;
    *table = example_table;
}
