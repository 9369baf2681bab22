// min and max: the reduction of one array along a dimension, with the positions of the chosen
// elements, and the element-wise choice between two arrays. A NaN never wins against a
// number; complex values are ordered by their squared modulus alone; ties keep the first.
// The element-wise choice reads a large variable lent to it (a borrowed operand) where it lies,
// one of another class than the other operand's converted run by run as it is read; when the
// other operand is a scalar or lent too, the result takes the place of both.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "builtins/reduction_geometry.h"

namespace mervato {

namespace {

// Whether candidate c replaces the current best b (reals and integers).
template <typename T>
bool replaces(T c, T b, bool want_max) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(c)) return false;
        if (std::isnan(b)) return true;
    }
    return want_max ? c > b : c < b;
}

// Reduces every vector of x; out receives the chosen elements (both planes), index the 1-based
// positions when it is not null.
template <typename T>
void reduce_vectors(const Reduction& r, const T* re, const T* im, T* out_re, T* out_im,
                    double* index, bool want_max) {
    int64_t m = 0;
    const int64_t s = r.stride;
    r.each_vector([&](int64_t base) {
        int32_t best = 0;
        if (im) {
            double best_mag = static_cast<double>(re[base]) * re[base] +
                              static_cast<double>(im[base]) * im[base];
            for (int32_t k = 1; k < r.len; ++k) {
                const int64_t at = base + k * s;
                if (std::isnan(static_cast<double>(re[at])) ||
                    std::isnan(static_cast<double>(im[at])))
                    continue;
                const double mag =
                    static_cast<double>(re[at]) * re[at] + static_cast<double>(im[at]) * im[at];
                if (replaces(mag, best_mag, want_max)) {
                    best_mag = mag;
                    best = k;
                }
            }
        } else {
            for (int32_t k = 1; k < r.len; ++k)
                if (replaces(re[base + k * s], re[base + best * s], want_max)) best = k;
        }
        out_re[m] = re[base + best * s];
        if (out_im) out_im[m] = im[base + best * s];
        if (index) index[m] = best + 1;
        ++m;
    });
}

int reduction(EngineContext* ctx, bool want_max, int nargin, int nargout) {
    const ArrayView x = view_array(ctx, nargin - 1);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    // The [] and the dimension stay until the results have their room: a refusal changes
    // nothing, and a lent x is read where it lies below them.
    int dim = -1;
    if (nargin == 3) {
        int32_t numel = 0;
        int32_t dims[kMaxListDims];
        int32_t nd = 0;
        if (get_dims(ctx, 1, &nd, dims, &numel) != err::ok || numel != 0) return err::badSize;
        if (int e = read_dimension(ctx, true, &dim)) {
            if (e == err::badDim) drop_below(ctx, 0, 1);
            return e;
        }
    }
    Reduction r;
    if (int e = reduction_geometry(x.ndims, x.dims(), dim, &r)) return e;
    if (r.len == 0) {
        // No element to choose from: 0 x 0 results, x not read.
        r.ndims = 2;
        r.dims[0] = r.dims[1] = 0;
    }
    const int results = nargout == 2 ? 2 : 1;
    double* index = nullptr;
    if (results == 2) {
        if (int e = push_nd_double(ctx, r.ndims, r.dims, &index, nullptr)) return e;
    }
    void* out_re = nullptr;
    void* out_im = nullptr;
    int e = err::ok;
    if (x.family == ArrayFamily::single) {
        e = push_nd_single(ctx, r.ndims, r.dims, reinterpret_cast<float**>(&out_re),
                           x.complex ? reinterpret_cast<float**>(&out_im) : nullptr);
    } else if (x.family == ArrayFamily::integer) {
        e = push_int_array(ctx, r.ndims, r.dims, x.element_size, x.is_unsigned, &out_re);
    } else {
        e = push_nd_double(ctx, r.ndims, r.dims, reinterpret_cast<double**>(&out_re),
                           x.complex ? reinterpret_cast<double**>(&out_im) : nullptr);
    }
    if (e) {
        if (results == 2) drop_below(ctx, 0, 1);
        return e;
    }
    if (r.len > 0) {
        const ArrayView v = view_array(ctx, results + nargin - 1);
        if (v.family == ArrayFamily::single) {
            const auto* re = static_cast<const float*>(v.elements);
            reduce_vectors<float>(r, re, v.complex ? re + v.numel : nullptr,
                                  static_cast<float*>(out_re), static_cast<float*>(out_im), index,
                                  want_max);
        } else if (v.family == ArrayFamily::integer) {
            with_int_type(v.element_size, v.is_unsigned, [&](auto type) {
                using T = typename decltype(type)::type;
                reduce_vectors<T>(r, static_cast<const T*>(v.elements), nullptr,
                                  static_cast<T*>(out_re), nullptr, index, want_max);
            });
        } else {
            const auto* re = static_cast<const double*>(v.elements);
            reduce_vectors<double>(r, re, v.complex ? re + v.numel : nullptr,
                                   static_cast<double*>(out_re), static_cast<double*>(out_im),
                                   index, want_max);
        }
    }
    drop_below(ctx, results, nargin);
    return err::ok;
}

// The element-wise choice of one pair of floating-point elements (a from the first argument,
// b from the second); ai and bi are null for a real operand. Returns true when a is taken.
template <typename T>
bool take_first(const T* ar, const T* ai, const T* br, const T* bi, bool want_max) {
    const T a = *ar, b = *br;
    if (!ai && !bi) {
        if (std::isnan(b)) return true;
        return want_max ? b <= a : a <= b;
    }
    if (ai && bi) {
        if (std::isnan(b) || std::isnan(*bi)) return true;
        const T ma = a * a + *ai * *ai, mb = b * b + *bi * *bi;
        return want_max ? mb <= ma : ma <= mb;
    }
    // One complex operand c, one real r: ties and NaN parts of c go to r.
    const bool a_is_real = ai == nullptr;
    const T c_re = a_is_real ? b : a, c_im = a_is_real ? *bi : *ai, r = a_is_real ? a : b;
    bool take_real = false;
    if (std::isnan(c_re) || std::isnan(c_im)) {
        take_real = true;
    } else {
        const T mc = c_re * c_re + c_im * c_im, mr = r * r;
        take_real = want_max ? mc <= mr : mr <= mc;
    }
    return take_real == a_is_real;
}

template <typename T>
void choose_floats(const OperandPair& p, const T* const* re, const T* const* im, T* out_re,
                   T* out_im, bool want_max) {
    // Entry 1 is the first argument, entry 0 the second.
    each_pair(p.numel, p.stride[1], p.stride[0], [&](int32_t i, int32_t ia, int32_t ib) {
        const T* ar = re[1] + ia;
        const T* ai = im[1] ? im[1] + ia : nullptr;
        const T* br = re[0] + ib;
        const T* bi = im[0] ? im[0] + ib : nullptr;
        const bool first = take_first(ar, ai, br, bi, want_max);
        out_re[i] = first ? *ar : *br;
        if (out_im) {
            const T* pi = first ? ai : bi;
            out_im[i] = pi ? *pi : T{0};
        }
    });
}

// Pushes the element-wise choice between the operands that p reads, of their common class: a
// large variable lent of another class is converted run by run as it is read.
int choose(EngineContext* ctx, const OperandPair& p, const NumericClass& common, bool want_max) {
    if (common.family == ArrayFamily::integer) {
        void* out = nullptr;
        if (int e = push_int_array(ctx, p.ndims, p.dims, common.element_size, common.is_unsigned,
                                   &out))
            return e;
        with_int_type(common.element_size, common.is_unsigned, [&](auto type) {
            using T = typename decltype(type)::type;
            each_common_run(p, common, [&](const OperandPair& run, int32_t first) {
                const T* a = static_cast<const T*>(run.int_data[1]);
                const T* b = static_cast<const T*>(run.int_data[0]);
                T* o = static_cast<T*>(out) + first;
                each_pair(run.numel, run.stride[1], run.stride[0],
                          [&](int32_t i, int32_t ia, int32_t ib) {
                              o[i] = (want_max ? a[ia] < b[ib] : b[ib] < a[ia]) ? b[ib] : a[ia];
                          });
            });
        });
        return err::ok;
    }
    const bool complex = p.im[0] || p.im[1] || p.single_im[0] || p.single_im[1];
    if (common.family == ArrayFamily::single) {
        float *re = nullptr, *im = nullptr;
        if (int e = push_nd_single(ctx, p.ndims, p.dims, &re, complex ? &im : nullptr)) return e;
        each_common_run(p, common, [&](const OperandPair& run, int32_t first) {
            choose_floats<float>(run, run.single_re, run.single_im, re + first,
                                 im ? im + first : nullptr, want_max);
        });
    } else {
        double *re = nullptr, *im = nullptr;
        if (int e = push_nd_double(ctx, p.ndims, p.dims, &re, complex ? &im : nullptr)) return e;
        each_common_run(p, common, [&](const OperandPair& run, int32_t first) {
            choose_floats<double>(run, run.re, run.im, re + first, im ? im + first : nullptr,
                                  want_max);
        });
    }
    return err::ok;
}

// The two operands on top, taken off the stack so that the result is pushed in their place,
// when one is a borrowed operand and neither holds more than a few units of the stack: a
// borrowed operand is read where its variable lies, a scalar from the copy kept here.
class OperandsTaken {
  public:
    // Takes both operands when they qualify, p's pointers into them moved to what is read;
    // false, nothing changed, otherwise.
    bool take(EngineContext* ctx, OperandPair* p) {
        if (!any_borrowed(ctx, 2)) return false;
        for (int depth = 0; depth < 2; ++depth)
            if (value_descriptor(ctx, depth)->size > kMostUnits) return false;
        for (int depth = 0; depth < 2; ++depth) {
            held_[depth] = *value_descriptor(ctx, depth);
            const auto* from = reinterpret_cast<const uint8_t*>(value_data(ctx, depth));
            std::memcpy(units_[depth], from, 8 * static_cast<size_t>(held_[depth].size));
            // A borrowed operand's elements lie in the heap, out of this range.
            auto* to = reinterpret_cast<uint8_t*>(units_[depth]);
            auto moved = [&]<typename T>(T*& pointer) {
                const auto* at = static_cast<const uint8_t*>(static_cast<const void*>(pointer));
                if (at >= from && at < from + 8 * held_[depth].size)
                    pointer = static_cast<T*>(static_cast<void*>(to + (at - from)));
            };
            moved(p->re[depth]);
            moved(p->im[depth]);
            moved(p->single_re[depth]);
            moved(p->single_im[depth]);
            moved(p->int_data[depth]);
        }
        drop_below(ctx, 0, 2);
        return true;
    }
    // Puts the operands back as they were, after a refused push of the result.
    void restore(EngineContext* ctx) const {
        for (int depth = 1; depth >= 0; --depth) {
            const ValueDescriptor& d = held_[depth];
            uint64_t* data = place_value(ctx, d.kind, d.size, d.extra);
            std::memcpy(data, units_[depth], 8 * static_cast<size_t>(d.size));
        }
    }

  private:
    // A borrowed operand, or a scalar of any class with its header.
    static constexpr int32_t kMostUnits = 4;
    ValueDescriptor held_[2];
    uint64_t units_[2][kMostUnits];
};

int elementwise(EngineContext* ctx, bool want_max, int nargout) {
    if (nargout == 2) return err::tooManyArgout;
    NumericClass common;
    if (int e = unify_numeric_args_lent(ctx, 2, &common))
        return e == err::wrongType ? err::wrongType46 : e;
    OperandPair p;
    if (int e = read_operand_pair(ctx, &p)) return e;
    OperandsTaken operands;
    const bool taken = operands.take(ctx, &p);
    const int e = choose(ctx, p, common, want_max);
    if (e != err::ok) {
        if (taken) operands.restore(ctx);
        return e;
    }
    if (!taken) drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace

int min(EngineContext* ctx, int flag, int nargin, int nargout) {
    if (nargin == 2) return elementwise(ctx, flag == 1, nargout);
    return reduction(ctx, flag == 1, nargin, nargout);
}

}  // namespace mervato
