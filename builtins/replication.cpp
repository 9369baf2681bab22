// repmat (an array tiled along its dimensions) and the grid handler of ndgrid and meshgrid
// (each vector laid along one dimension of the grid and repeated along the others).
#include <cmath>
#include <cstring>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"

namespace mervato {

namespace {

int32_t truncated_count(double x) {
    if (std::isnan(x) || x < 1) return 0;
    if (x >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(x);
}

// Reads repmat's repetition counts from the nargin - 1 size arguments on top.
int read_counts(EngineContext* ctx, int nargin, int* c, int32_t* r) {
    for (int k = 0; k < nargin - 1; ++k)
        if (!is_plain_double(*value_descriptor(ctx, k))) return err::wrongType46;
    if (nargin == 3) {
        int32_t m = 0, n = 0;
        if (int e = get_int_scalar(ctx, 0, false, &n)) return e;
        if (int e = get_int_scalar(ctx, 1, false, &m)) return e;
        *c = 2;
        r[0] = m;
        r[1] = n;
        return err::ok;
    }
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    const auto* x = reinterpret_cast<const double*>(value_data(ctx, 0));
    const int32_t k = matrix_numel(*d);
    if (k == 1) {
        *c = 2;
        r[0] = r[1] = truncated_count(x[0]);
        return err::ok;
    }
    if (k < 1 || k > kMaxDims) return err::outOfRangeArg;
    *c = k;
    for (int32_t j = 0; j < k; ++j)
        r[j] = truncated_count(x[j]);
    return err::ok;
}

// Pushes the empty value of the kind of the value at the depth: [] for doubles, a 0 x 0 array of
// the class for other arrays, an empty list or structure for containers.
int push_empty_like(EngineContext* ctx, int depth) {
    if (is_container(ctx, depth))
        return is_struct(ctx, depth) ? make_list(ctx, 0, false, "", 0)
                                     : make_list(ctx, 0, false, nullptr, 0);
    const ArrayView x = view_array(ctx, depth);
    const int32_t empty[2] = {0, 0};
    ArrayView real = x;
    real.complex = false;
    void* out = nullptr;
    return push_like(ctx, real, depth, 2, empty, &out);
}

// Tiles the array x (a view of a value below the top) into the result of rdims just pushed; a
// break, asked between runs, stops it.
void tile(const ArrayView& x, void* result, int m, const int32_t* rdims, WorkPoll& poll) {
    int32_t xdims[kMaxDims];
    for (int k = 0; k < kMaxDims; ++k)
        xdims[k] = k < x.ndims ? x.dims()[k] : 1;
    int64_t xstrides[kMaxDims];
    storage_strides(x.ndims, x.dims(), xstrides);
    const size_t es = static_cast<size_t>(x.element_size);
    const size_t run = static_cast<size_t>(xdims[1]) * es;
    const int32_t repeats = xdims[1] == 0 ? 0 : rdims[1] / xdims[1];
    int64_t total_runs = 1;
    for (int k = 0; k < m; ++k)
        if (k != 1) total_runs *= rdims[k];
    const int planes = x.complex ? 2 : 1;
    const size_t xplane = static_cast<size_t>(x.numel) * es;
    const size_t rplane = static_cast<size_t>(total_runs) * repeats * run;
    for (int plane = 0; plane < planes; ++plane) {
        const uint8_t* source = static_cast<const uint8_t*>(x.elements) + plane * xplane;
        uint8_t* out = static_cast<uint8_t*>(result) + plane * rplane;
        int32_t count[kMaxDims] = {};
        int64_t from = 0;  // source offset in elements of the current run
        for (int64_t t = 0; t < total_runs; ++t) {
            if (poll.add(int64_t{repeats} * xdims[1])) return;
            for (int32_t k = 0; k < repeats; ++k) {
                std::memcpy(out, source + static_cast<size_t>(from) * es, run);
                out += run;
            }
            // Next run: dimension 0, then 2, 3, ... with wrap-around in x's extents.
            for (int pos = 1; pos < m; ++pos) {
                const int d = pos == 1 ? 0 : pos;
                if (++count[d] < rdims[d]) {
                    from += count[d] % xdims[d] == 0 ? -xstrides[d] * (xdims[d] - 1) : xstrides[d];
                    break;
                }
                from -= xstrides[d] * ((count[d] - 1) % xdims[d]);
                count[d] = 0;
            }
        }
    }
}

// Tiles the array at depth nargin - 1 by the size arguments above it; they and the array are
// replaced by the result.
int repmat_array(EngineContext* ctx, int nargin, int x_depth) {
    const ArrayView x = view_array(ctx, x_depth);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    int c = 0;
    int32_t r[kMaxDims];
    if (int e = read_counts(ctx, nargin, &c, r)) return e;
    for (int k = 0; k < c; ++k) {
        if (r[k] < 1) {
            if (int e = push_empty_like(ctx, x_depth)) return e;
            drop_below(ctx, 1, nargin);
            return err::ok;
        }
    }
    // Result dimensions in 64 bits: a count beyond the limit fails before anything is pushed.
    const int m = c > x.ndims ? c : x.ndims;
    int32_t rdims[kMaxDims];
    int64_t total = 1;
    for (int k = 0; k < m; ++k) {
        const int64_t xd = k < x.ndims ? x.dims()[k] : 1;
        const int64_t n = xd * (k < c ? r[k] : 1);
        if (n > kMaxElements) return err::objTooLarge;
        rdims[k] = static_cast<int32_t>(n);
        total *= n;
        if (total > kMaxElements) return err::objTooLarge;
    }
    void* out = nullptr;
    if (int e = push_like(ctx, x, x_depth, m, rdims, &out)) return e;
    WorkPoll poll(ctx);
    tile(x, out, m, rdims, poll);
    if (poll.broken()) {
        drop_below(ctx, 0, 1);
        return err::halted;
    }
    return drop_below_polled(ctx, 1, nargin);
}

}  // namespace

int repmat(EngineContext* ctx, int nargin) {
    if (nargin < 2 || nargin > 3) return err::badArg;
    const int x_depth = nargin - 1;
    if (!is_container(ctx, x_depth)) return repmat_array(ctx, nargin, x_depth);
    // A container: its element-offset table is tiled and the container rebuilt from it.
    int c = 0;
    int32_t r[kMaxDims];
    if (int e = read_counts(ctx, nargin, &c, r)) return e;
    for (int k = 0; k < c; ++k) {
        if (r[k] < 1) {
            if (int e = push_empty_like(ctx, x_depth)) return e;
            drop_below(ctx, 1, nargin);
            return err::ok;
        }
    }
    if (int e = list_element_offsets(ctx, x_depth, false)) return e;
    roll_values(ctx, nargin, 1);  // the table beneath the size arguments
    if (int e = repmat_array(ctx, nargin, nargin - 1)) {
        roll_values(ctx, nargin, nargin - 1);
        drop_below(ctx, 0, 1);
        return e;
    }
    if (int e = build_list_value(ctx, 1, 0, 0)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int ndgrid(EngineContext* ctx, int nargin, int nargout, int flag) {
    const int results = nargout < 1 ? 1 : nargout;
    if (nargin > kMaxDims || results > kMaxDims) return err::outOfRangeArg;
    if (nargin < 1) return err::tooFewArgin;
    int32_t lengths[kMaxDims];
    for (int k = 0; k < nargin; ++k) {
        if (is_object(ctx, k)) return err::wrongType46;
        int32_t numel = 0;
        if (get_dims(ctx, k, nullptr, nullptr, &numel)) return err::wrongType46;
        if (view_array(ctx, k).family == ArrayFamily::none) return err::wrongType46;
        lengths[nargin - 1 - k] = numel;
    }
    // Grid vectors in grid order: meshgrid's rows follow its second vector.
    int vectors = flag == 1 ? 2 : nargin;
    if (flag == 0 && nargin == 1 && results >= 2) vectors = results;
    if (flag == 0 && vectors < results) return err::tooManyArgout;
    if (flag == 1 && nargin > 2) return err::tooManyArgin;
    int source[kMaxDims];  // depth of the vector of each grid dimension
    int32_t dims[kMaxDims];
    for (int p = 0; p < vectors; ++p) {
        int arg = nargin == 1 ? 0 : p;
        if (flag == 1 && nargin == 2) arg = 1 - p;
        source[p] = nargin - 1 - arg;
        dims[p] = lengths[arg];
    }
    const int ndims = vectors < 2 ? 2 : vectors;
    if (vectors < 2) dims[1] = 1;
    if (!product_fits(ndims, dims)) return err::objTooLarge;
    int64_t strides[kMaxDims];
    storage_strides(ndims, dims, strides);
    // Which grid each result is: ndgrid's result q is grid q; meshgrid's first result (X)
    // varies along the columns (grid 1), its second (Y) along the rows (grid 0).
    const int count = flag == 1 ? (results < 2 ? 1 : 2) : results;
    for (int q = count - 1; q >= 0; --q) {
        const int p = flag == 1 ? 1 - q : q;
        const int depth = source[p] + (count - 1 - q);
        const ArrayView v = view_array(ctx, depth);
        void* out = nullptr;
        if (int e = push_like(ctx, v, depth, ndims, dims, &out)) {
            drop_below(ctx, 0, count - 1 - q);
            return e;
        }
        const int64_t total = element_product(ndims, dims);
        const size_t es = static_cast<size_t>(v.element_size);
        const int planes = v.complex ? 2 : 1;
        for (int plane = 0; plane < planes; ++plane) {
            const uint8_t* in =
                static_cast<const uint8_t*>(v.elements) + plane * static_cast<size_t>(v.numel) * es;
            uint8_t* o = static_cast<uint8_t*>(out) + plane * static_cast<size_t>(total) * es;
            for (int64_t k = 0; k < total; ++k) {
                const int64_t i = (k / strides[p]) % dims[p];
                std::memcpy(o + static_cast<size_t>(k) * es, in + static_cast<size_t>(i) * es, es);
            }
        }
    }
    drop_below(ctx, count, nargin);
    return err::ok;
}

}  // namespace mervato
