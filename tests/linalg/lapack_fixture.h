// Runs a handler of the "!lapack" section on operands pushed into a fresh engine block, with the
// free data stack cut to a given size when asked, and reads back the values left on top.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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
/// leaves it) and calls the handler.
inline Outcome run_handler(BuiltinHandler handler, const std::vector<Builder>& args, int nargout,
                           int64_t free_units = -1) {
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
    o.error = handler(ctx, nargin, nargout, nullptr);
    o.calls = lapack::call_count() - before;
    ctx->data_capacity = capacity;
    o.values = results_from_top(ctx, o.error ? nargin : std::max(nargout, 1));
    return o;
}

/// The smallest free data stack (in units) in which the handler succeeds.
inline int64_t least_room(BuiltinHandler handler, const std::vector<Builder>& args, int nargout) {
    int64_t lo = 0, hi = 60000;
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (run_handler(handler, args, nargout, mid).error == 0) {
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

}  // namespace mervato::testing
