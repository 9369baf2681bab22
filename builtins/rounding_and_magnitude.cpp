// abs, angle, sign, the rounding functions and atan2 of double arrays. The one-argument
// functions work in place (or beside a large variable lent to them); abs and angle drop the imaginary plane in place, the others keep a
// complex argument complex. atan2 reads the real planes of its two arguments and pushes a new
// real array.
#include <cmath>
#include <numbers>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "builtins/in_place_planes.h"

namespace mervato {

namespace {

template <typename F>
void round_planes(const InPlaceArray& a, F&& f) {
    const int32_t count = a.im ? 2 * a.numel : a.numel;  // the planes lie one after the other
    for (int32_t k = 0; k < count; ++k)
        a.re[k] = f(a.from_re[k]);
}

}  // namespace

int abs(EngineContext* ctx) {
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    if (a.im == nullptr) {
        map_real(a, [](double x) { return std::fabs(x); });
        return err::ok;
    }
    for (int32_t k = 0; k < a.numel; ++k)
        a.re[k] = scaled_magnitude(a.from_re[k], a.from_im[k]);
    return discard_imag(ctx);
}

int angle(EngineContext* ctx) {
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    if (a.im == nullptr) {
        map_real(a, [](double x) { return x < 0 ? std::numbers::pi : 0.0; });
        return err::ok;
    }
    for (int32_t k = 0; k < a.numel; ++k)
        a.re[k] = std::atan2(a.from_im[k], a.from_re[k]);
    return discard_imag(ctx);
}

int sign(EngineContext* ctx) {
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    if (a.im == nullptr) {
        map_real(a, [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; });
        return err::ok;
    }
    map_complex(a, [](double x, double y) -> Complex {
        if (x == 0 && y == 0) return {x, y};
        const double r = std::sqrt(x * x + y * y);
        return {x / r, y / r};
    });
    return err::ok;
}

int fix(EngineContext* ctx, char letter) {
    InPlaceArray a;
    if (int e = read_in_place(ctx, &a)) return e;
    switch (letter) {
        case 't':
            round_planes(a, [](double x) { return x >= 0 ? std::floor(x) : std::ceil(x); });
            return err::ok;
        case 'f':
            round_planes(a, [](double x) { return std::floor(x); });
            return err::ok;
        case 'c':
            round_planes(a, [](double x) { return std::ceil(x); });
            return err::ok;
        case 'r':
            round_planes(a, round_half_up);
            return err::ok;
        default:
            return err::notSupported;
    }
}

int atan2(EngineContext* ctx) {
    // Entry 0 is x (the top), entry 1 is y; only doubles are taken, their real planes read.
    for (int depth = 0; depth < 2; ++depth)
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::incompSize;
    int32_t ndims = 0, numel = 0, non_scalar[2] = {0, 0};
    int32_t dims[kMaxOperandDims];
    double* re[2] = {nullptr, nullptr};
    int e = get_numeric_args(ctx, 2, &ndims, dims, &numel, re, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, non_scalar);
    if (e) return e == err::wrongType ? err::wrongType46 : e;
    double* out = nullptr;
    if ((e = push_nd_double(ctx, ndims, dims, &out, nullptr))) return e;
    const double* x = re[0];
    const double* y = re[1];
    each_pair(numel, non_scalar[1], non_scalar[0],
              [&](int32_t i, int32_t iy, int32_t ix) { out[i] = std::atan2(y[iy], x[ix]); });
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato
