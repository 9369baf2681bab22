// Runs a handler of the "!lapack" section on operands pushed into a fresh engine block, with the
// free data stack cut to a given size when asked, and reads back the values left on top.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "engine/support/engine_fixture.h"
#include "engine/support/value_fixture.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato::testing {

/// A value as it lies on the stack: its descriptor and its data units.
struct StackValue {
    ValueDescriptor d{};
    std::vector<uint64_t> data;
    bool operator==(const StackValue&) const = default;
};

/// The top n values, the top one first.
inline std::vector<StackValue> results_from_top(EngineContext* ctx, int n) {
    std::vector<StackValue> out;
    for (int k = 0; k < n; ++k) {
        StackValue v;
        v.d = *value_descriptor(ctx, k);
        const uint64_t* data = value_data(ctx, k);
        v.data.assign(data, data + v.d.size);
        out.push_back(v);
    }
    return out;
}

/// A double matrix read from a stack value: shape and both planes (im empty when real).
struct Mat {
    int32_t rows = 0, cols = 0;
    std::vector<double> re, im;
};

inline Mat as_matrix(const StackValue& v) {
    Mat m;
    m.cols = matrix_cols(v.d);
    m.rows = matrix_rows(v.d);
    const size_t n = static_cast<size_t>(m.rows) * m.cols;
    const auto* p = reinterpret_cast<const double*>(v.data.data());
    m.re.assign(p, p + n);
    if (is_complex(v.d)) m.im.assign(p + n, p + 2 * n);
    return m;
}

struct Outcome {
    int error = 0;
    std::vector<StackValue> arguments;  // as pushed
    std::vector<StackValue> values;     // the results, or the arguments after an error
    int64_t calls = 0;                  // LAPACK calls made
};

/// Pushes the operands, cuts the free data stack to free_units (negative or more than there is:
/// leaves it) and calls the handler with the user data.
inline Outcome run_handler(BuiltinHandler handler, const std::vector<Builder>& args, int nargout,
                           int64_t free_units = -1, intptr_t user = 0) {
    EngineBlock block(size_t{1} << 20);
    EngineContext* ctx = block.create_and_reset();
    Outcome o;
    if (ctx == nullptr) return o;
    for (const Builder& b : args)
        b(ctx);
    const int nargin = static_cast<int>(args.size());
    o.arguments = results_from_top(ctx, nargin);
    const int32_t capacity = ctx->data_capacity;
    if (free_units >= 0 && free_units < capacity - ctx->data_used)
        ctx->data_capacity = ctx->data_used + static_cast<int32_t>(free_units);
    const int64_t before = lapack::call_count();
    o.error = handler(ctx, nargin, nargout, reinterpret_cast<void*>(user));
    o.calls = lapack::call_count() - before;
    ctx->data_capacity = capacity;
    o.values = results_from_top(ctx, o.error ? nargin : std::max(nargout, 1));
    return o;
}

/// The smallest free data stack (in units) in which the handler succeeds.
inline int64_t least_room(BuiltinHandler handler, const std::vector<Builder>& args, int nargout,
                          intptr_t user = 0) {
    int64_t lo = 0, hi = 60000;
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (run_handler(handler, args, nargout, mid, user).error == 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

inline Builder real_matrix(int32_t rows, int32_t cols, std::vector<double> elements) {
    return [=](EngineContext* c) { push_rows(c, rows, cols, elements); };
}
inline Builder complex_matrix(int32_t rows, int32_t cols, std::vector<double> re,
                              std::vector<double> im) {
    return [=](EngineContext* c) { push_complex_rows(c, rows, cols, re, im); };
}

using Cx = std::complex<double>;

// Row-major products and norms of small dense matrices held as complex.
struct CMat {
    int r = 0, c = 0;
    std::vector<Cx> v;
    Cx& at(int i, int j) { return v[static_cast<size_t>(i) * c + j]; }
    Cx at(int i, int j) const { return v[static_cast<size_t>(i) * c + j]; }
};

inline CMat from(const Mat& m) {
    CMat out{m.rows, m.cols, std::vector<Cx>(m.re.size())};
    for (size_t k = 0; k < m.re.size(); ++k)
        out.v[k] = Cx(m.re[k], m.im.empty() ? 0.0 : m.im[k]);
    return out;
}

inline CMat times(const CMat& a, const CMat& b) {
    CMat out{a.r, b.c, std::vector<Cx>(static_cast<size_t>(a.r) * b.c)};
    for (int i = 0; i < a.r; ++i)
        for (int j = 0; j < b.c; ++j)
            for (int k = 0; k < a.c; ++k)
                out.at(i, j) += a.at(i, k) * b.at(k, j);
    return out;
}

inline double norm1(const CMat& a) {
    double best = 0;
    for (int j = 0; j < a.c; ++j) {
        double s = 0;
        for (int i = 0; i < a.r; ++i)
            s += std::abs(a.at(i, j));
        best = std::max(best, s);
    }
    return best;
}

inline CMat minus(CMat a, const CMat& b) {
    for (size_t k = 0; k < a.v.size(); ++k)
        a.v[k] -= b.v[k];
    return a;
}

inline CMat adjoint(const CMat& a) {
    CMat out{a.c, a.r, std::vector<Cx>(a.v.size())};
    for (int i = 0; i < a.r; ++i)
        for (int j = 0; j < a.c; ++j)
            out.at(j, i) = std::conj(a.at(i, j));
    return out;
}

inline Builder push_cmat(const CMat& m, bool complex) {
    std::vector<double> re(m.v.size()), im(m.v.size());
    for (size_t k = 0; k < m.v.size(); ++k) {
        re[k] = m.v[k].real();
        im[k] = m.v[k].imag();
    }
    return complex ? complex_matrix(m.r, m.c, re, im) : real_matrix(m.r, m.c, re);
}

// A random matrix whose columns are scaled from 1 down to 1/kappa.
inline CMat random_matrix(std::mt19937_64& rng, int r, int c, bool complex, double kappa) {
    std::normal_distribution<double> g;
    CMat m{r, c, std::vector<Cx>(static_cast<size_t>(r) * c)};
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            const double scale = c > 1 ? std::pow(kappa, -static_cast<double>(j) / (c - 1)) : 1;
            m.at(i, j) = Cx(g(rng), complex ? g(rng) : 0.0) * scale;
        }
    return m;
}

}  // namespace mervato::testing
