// The planes of the double argument that the one-argument element-wise functions overwrite in
// place, and their loops. A real argument gains its imaginary plane at most once, at the first
// element that leaves the real domain; the elements before it keep a zero imaginary part.
#pragma once

#include <cstdint>

#include "builtins/complex_math.h"
#include "engine/engine.h"

namespace mervato {

struct InPlaceArray {
    double* re = nullptr;
    double* im = nullptr;  // null while the argument is real
    int32_t numel = 0;
};

/// Reads the top value, which must be a plain or n-d double array: any other value gives
/// err::wrongType46, so that the virtual machine can look for a user method.
inline int read_in_place(EngineContext* ctx, InPlaceArray* a) {
    const int e = get_double_array(ctx, 0, nullptr, nullptr, &a->numel, &a->re, &a->im);
    return e == err::wrongType ? err::wrongType46 : e;
}

/// f(x) for every element of a real argument.
template <typename F>
inline void map_real(const InPlaceArray& a, F&& f) {
    double* re = a.re;
    for (int32_t k = 0; k < a.numel; ++k)
        re[k] = f(re[k]);
}

/// f(x, y), a Complex, for every element of a complex argument.
template <typename F>
inline void map_complex(const InPlaceArray& a, F&& f) {
    for (int32_t k = 0; k < a.numel; ++k) {
        const Complex z = f(a.re[k], a.im[k]);
        a.re[k] = z.re;
        a.im[k] = z.im;
    }
}

/// f(x, &z) for every element of a real argument: f returns true when the element's result z
/// is complex, and the value then gains its imaginary plane (once). An error of make_complex
/// stops the loop: the elements before stay done, the one that needed the plane unchanged.
template <typename F>
inline int map_real_leaving(EngineContext* ctx, InPlaceArray* a, F&& f) {
    for (int32_t k = 0; k < a->numel; ++k) {
        Complex z{0, 0};
        if (f(a->re[k], &z) && a->im == nullptr) {
            void* plane = nullptr;
            if (int e = make_complex(ctx, &plane)) return e;
            a->im = static_cast<double*>(plane);
        }
        a->re[k] = z.re;
        if (a->im) a->im[k] = z.im;
    }
    return err::ok;
}

/// Every element replaced by its reciprocal (1 / x, or the complex reciprocal).
inline void reciprocal_in_place(const InPlaceArray& a) {
    if (a.im == nullptr) {
        map_real(a, [](double x) { return 1 / x; });
    } else {
        map_complex(a, [](double x, double y) { return complex_reciprocal(x, y); });
    }
}

}  // namespace mervato
