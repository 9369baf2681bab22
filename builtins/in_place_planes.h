// The planes of the double argument that the one-argument element-wise functions overwrite in
// place, or write beside a large variable lent to them, and their loops. A real argument gains
// its imaginary plane at most once, at the first element that leaves the real domain; the
// elements before it keep a zero imaginary part.
#pragma once

#include <cstdint>

#include "builtins/complex_math.h"
#include "engine/engine.h"
#include "engine/lent_results.h"

namespace mervato {

struct InPlaceArray {
    double* re = nullptr;
    double* im = nullptr;  // null while the argument is real
    int32_t numel = 0;
    // Where the loops read the argument: the planes above, or those of the variable lent to the
    // built-in until the first loop has written the result. Each loop reads these and writes
    // re and im, then reads what it wrote.
    const double* from_re = nullptr;
    const double* from_im = nullptr;
    void written() {
        from_re = re;
        from_im = im;
    }
};

/// Reads the top value, which must be a plain or n-d double array: any other value gives
/// err::wrongType46, so that the virtual machine can look for a user method. A large variable
/// lent to the built-in is read where it lies, its result written in fresh stack room in its
/// place (its planes there not yet written).
inline int read_in_place(EngineContext* ctx, InPlaceArray* a) {
    double* re = nullptr;
    double* im = nullptr;
    const int e = get_double_array(ctx, 0, nullptr, nullptr, &a->numel, &re, &im);
    if (e) return e == err::wrongType ? err::wrongType46 : e;
    a->from_re = re;
    a->from_im = im;
    void* elements = re;
    if (int room = result_in_place_of_lent(ctx, 0, &elements)) return room;
    a->re = static_cast<double*>(elements);
    a->im = im ? a->re + a->numel : nullptr;
    return err::ok;
}

/// f(x) for every element of a real argument.
template <typename F>
inline void map_real(InPlaceArray& a, F&& f) {
    const double* from = a.from_re;
    double* re = a.re;
    for (int32_t k = 0; k < a.numel; ++k)
        re[k] = f(from[k]);
    a.written();
}

/// f(x, y), a Complex, for every element of a complex argument.
template <typename F>
inline void map_complex(InPlaceArray& a, F&& f) {
    for (int32_t k = 0; k < a.numel; ++k) {
        const Complex z = f(a.from_re[k], a.from_im[k]);
        a.re[k] = z.re;
        a.im[k] = z.im;
    }
    a.written();
}

/// f(x, &z) for every element of a real argument: f returns true when the element's result z
/// is complex, and the value then gains its imaginary plane (once). An error of make_complex
/// stops the loop: the elements before stay done, the one that needed the plane unchanged.
template <typename F>
inline int map_real_leaving(EngineContext* ctx, InPlaceArray* a, F&& f) {
    for (int32_t k = 0; k < a->numel; ++k) {
        Complex z{0, 0};
        if (f(a->from_re[k], &z) && a->im == nullptr) {
            void* plane = nullptr;
            if (int e = make_complex(ctx, &plane)) return e;
            a->im = static_cast<double*>(plane);
        }
        a->re[k] = z.re;
        if (a->im) a->im[k] = z.im;
    }
    a->written();
    return err::ok;
}

/// Every element replaced by its reciprocal (1 / x, or the complex reciprocal).
inline void reciprocal_in_place(InPlaceArray& a) {
    if (a.im == nullptr) {
        map_real(a, [](double x) { return 1 / x; });
    } else {
        map_complex(a, [](double x, double y) { return complex_reciprocal(x, y); });
    }
}

}  // namespace mervato
