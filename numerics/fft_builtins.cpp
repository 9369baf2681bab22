// Discrete Fourier transforms of double arrays along one dimension (fft, ifft), the first two
// (fft2, ifft2) or all of them (fftn, ifftn), with zero padding or truncation to requested
// lengths. The mixed-radix kernel does the transforms on strided vectors; the free part of the
// data stack is its workspace.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builtins/reduction_geometry.h"
#include "linalg/linalg.h"
#include "numerics/numerics.h"
#include "vm/vm.h"

namespace mervato {

namespace {

struct ArrayArg {
    int32_t ndims = 0;
    int32_t dims[kMaxListDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

int read_array(EngineContext* ctx, int depth, ArrayArg* a) {
    a->ndims = 0;
    if (get_double_array(ctx, depth, &a->ndims, a->dims, &a->numel, &a->re, &a->im) != 0)
        return err::wrongType46;
    return err::ok;
}

/// A size argument: [] means none (*given false); otherwise an integer scalar, 0 for values
/// below 1.
int read_length(EngineContext* ctx, int depth, bool* given, int32_t* n) {
    int32_t rows = 0, cols = 0;
    *given =
        !(get_matrix(ctx, depth, &rows, &cols, nullptr, nullptr) == 0 && (rows == 0 || cols == 0));
    if (!*given) return err::ok;
    if (int e = get_int_scalar(ctx, depth, false, n)) return e;
    *n = std::max(*n, 0);
    return err::ok;
}

// Asks for the whole need of a call in data units before the call changes anything. A refusal
// leaves the stack as the call found it, so the interpreter may give the DataStack more of the
// block and run the call again: the need is met whenever it fits in the block's free room. A
// need past the DataStack's count goes on to the error its array creation gives.
int ask_room(EngineContext* ctx, int64_t units) {
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), nullptr) == 0)
        return err::ok;
    vm_may_run_again_after_room(ctx);
    return err::dataOverflow;
}

// The dimensions of an array as a call will resize it, for its need of room.
struct ResizedShape {
    int ndims;
    int64_t dims[kMaxListDims];

    explicit ResizedShape(const ArrayArg& x) : ndims(x.ndims) {
        for (int k = 0; k < kMaxListDims; ++k)
            dims[k] = k < ndims ? x.dims[k] : 1;
    }
    // The element count, held at kHuge past it (beyond any count an array may have).
    int64_t elements() const {
        constexpr int64_t kHuge = int64_t{1} << 40;
        int64_t product = 1;
        for (int64_t d : dims) {
            if (d == 0) return 0;
            product = product > kHuge / d ? kHuge : product * d;
        }
        return product;
    }
    // Data units of a double array of this shape: a matrix has no header.
    int64_t units(bool complex) const {
        int rank = ndims;
        while (rank > 2 && dims[rank - 1] == 1)
            --rank;
        return (rank > 2 ? array_header_units(rank) : 0) + elements() * (complex ? 2 : 1);
    }
    // Resizes along dimension k, as resize_along_dim does; false when nothing changes.
    bool resize(int k, int64_t size) {
        if (dims[k] == size) return false;
        dims[k] = size;
        ndims = std::max(ndims, k + 1);
        return true;
    }
};

// The need of transforms along the given dimensions of an array of this shape, beyond the
// array: the complex result (or second buffer), the workspace of the longest dimension and, for
// a real array that the real-input method cannot take alone, its imaginary plane.
int64_t transform_need(const ResizedShape& shape, const int* dims, int count, bool real) {
    const int64_t n = shape.elements();
    if (n == 0) return 0;
    int64_t work = 0;
    bool odd = false;
    for (int k = 0; k < count; ++k) {
        const int64_t len = shape.dims[dims[k]];
        if (len > 1) work = std::max(work, fft_work_size(static_cast<int32_t>(len)));
        odd = odd || len % 2 == 1;
    }
    const bool plane = real && (count > 1 || odd);
    return (plane ? n : 0) + shape.units(true) + work;
}

int kernel_status(int status) {
    if (status == 1) return err::halted;
    if (status == 2) return err::dataOverflow;
    return err::ok;
}

/// Transforms every vector along dimension dim of an array of the given dimensions from src to
/// dst (both complex, same layout); src_im null asks for the real-input method.
int transform_along(EngineContext* ctx, int ndims, const int32_t* dims, int dim, double* src_re,
                    double* src_im, double* dst_re, double* dst_im, bool inverse) {
    int32_t split[3];
    split_dims(ndims, dims, &dim, split);
    const int32_t outer = split[0], inner = split[1], len = split[2];
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    auto* work = static_cast<double*>(low);
    const int64_t block = int64_t{inner} * len;
    for (int32_t o = 0; o < outer; ++o) {
        const int64_t at = o * block;
        const int status =
            fft_mixed_radix(src_re + at, src_im ? src_im + at : nullptr, len, inner, inner, 1,
                            dst_re + at, dst_im + at, inverse, work, free_bytes / 8, ctx);
        if (int e = kernel_status(status)) return e;
    }
    return err::ok;
}

// The need of fft2, ifft2, fftn or ifftn of x resized to the sizes, beyond x: each resized
// copy (pushed while the one before still lies beneath it) and then the transforms'.
int64_t fftn_need(const ArrayArg& x, const int32_t* sizes, int count, bool two) {
    ResizedShape shape(x);
    int64_t copies = 0;
    for (int k = 0; k < count; ++k)
        if (shape.resize(k, std::max(sizes[k], 0))) copies += shape.units(x.im != nullptr);
    int dims[kMaxListDims];
    const int last = two ? std::min(shape.ndims, 2) : shape.ndims;
    for (int k = 0; k < last; ++k)
        dims[k] = k;
    return copies + transform_need(shape, dims, last, x.im == nullptr);
}

bool is_inverse(void* user) {
    const intptr_t word = reinterpret_cast<intptr_t>(user);
    return word == 'i' || word == 'I';
}

}  // namespace

int resize_along_dim(EngineContext* ctx, int* dim, int32_t n) {
    ArrayArg x;
    if (int e = read_array(ctx, 0, &x)) return e;
    int32_t split[3];
    split_dims(x.ndims, x.dims, dim, split);
    const int32_t outer = split[0], inner = split[1], len = split[2];
    if (len == n) return err::ok;
    if (n <= 0) {
        drop_below(ctx, 0, 1);
        return push_empty(ctx);
    }
    if (*dim >= kMaxListDims) return err::badDim;
    int32_t dims[kMaxListDims];
    const int ndims = std::max(x.ndims, *dim + 1);
    for (int k = 0; k < ndims; ++k)
        dims[k] = extent(x.ndims, x.dims, k);
    dims[*dim] = n;
    double *re = nullptr, *im = nullptr;
    if (int e = push_nd_double(ctx, ndims, dims, &re, x.im ? &im : nullptr)) return e;
    const int64_t keep = int64_t{std::min(len, n)} * inner;
    const int64_t from = int64_t{len} * inner, to = int64_t{n} * inner;
    for (int p = 0; p < (x.im ? 2 : 1); ++p) {
        const double* src = p == 0 ? x.re : x.im;
        double* dst = p == 0 ? re : im;
        for (int32_t o = 0; o < outer; ++o) {
            std::memcpy(dst + o * to, src + o * from, static_cast<size_t>(keep) * 8);
            std::fill(dst + o * to + keep, dst + (o + 1) * to, 0.0);
        }
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int fft_builtin(EngineContext* ctx, int nargin, int, void* user) {
    ArrayArg x;
    if (int e = read_array(ctx, nargin - 1, &x)) return e;
    int dim = -1;
    if (int e = read_dimension(ctx, nargin == 3, &dim)) return e;
    bool resize = false;
    int32_t n = 0;
    if (nargin >= 2)
        if (int e = read_length(ctx, nargin == 3 ? 1 : 0, &resize, &n)) return e;
    int resolved = dim;
    int32_t given[3];
    split_dims(x.ndims, x.dims, &resolved, given);
    // A dimension past the last that may be named fails in the resize.
    if (x.dims[0] != 0 && resolved < kMaxListDims) {
        // A resized copy is pushed while x still lies beneath it.
        ResizedShape shape(x);
        const bool complex = x.im != nullptr;
        const int64_t copy = resize && shape.resize(resolved, n) ? shape.units(complex) : 0;
        if (int e = ask_room(ctx, copy + transform_need(shape, &resolved, 1, !complex))) return e;
    }
    drop_below(ctx, 0, nargin - 1);
    if (x.dims[0] == 0) return err::ok;
    if (resize)
        if (int e = resize_along_dim(ctx, &dim, n)) return e;
    if (int e = read_array(ctx, 0, &x)) return e;
    if (x.numel == 0) return err::ok;
    int32_t split[3];
    split_dims(x.ndims, x.dims, &dim, split);
    // The real-input method reads the real plane alone; other real input gets an imaginary one.
    // Real vectors lying one after another (the first dimension of their blocks) are
    // transformed over their own storage with an imaginary plane added: no result array is
    // pushed and slid down over the argument.
    const bool real = x.im == nullptr;
    const bool real_method = real && split[2] % 2 == 0;
    const bool over_input = real_method && split[1] == 1;
    if (real && !real_method) {
        if (int e = make_complex(ctx, reinterpret_cast<void**>(&x.im))) return e;
        read_array(ctx, 0, &x);
    }
    if (over_input) {
        // The kernel writes every element of the plane it is given as the output's imaginary
        // part, so the plane is not zeroed first; an interrupted transform leaves it zero.
        if (int e = make_complex_unset(ctx, reinterpret_cast<void**>(&x.im))) return e;
        read_array(ctx, 0, &x);
        const int e =
            transform_along(ctx, x.ndims, x.dims, dim, x.re, nullptr, x.re, x.im, is_inverse(user));
        if (e != err::ok) std::fill(x.im, x.im + x.numel, 0.0);
        return e;
    }
    // So are complex vectors whose transform the kernel can write over its input.
    if (x.im != nullptr && fft_runs_over_input(split[2], split[1], split[1]))
        return transform_along(ctx, x.ndims, x.dims, dim, x.re, x.im, x.re, x.im, is_inverse(user));
    ArrayArg y;
    if (int e = push_nd_double(ctx, x.ndims, x.dims, &y.re, &y.im)) return e;
    if (int e =
            transform_along(ctx, x.ndims, x.dims, dim, x.re, x.im, y.re, y.im, is_inverse(user))) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int fftn_builtin(EngineContext* ctx, int nargin, int, void* user) {
    const intptr_t word = reinterpret_cast<intptr_t>(user);
    const bool two = word == '2' || word == 'I';
    if (check_args(ctx, nargin, "A[Rr") != 0) return err::wrongType46;
    ArrayArg x;
    if (int e = read_array(ctx, nargin - 1, &x)) return e;
    int32_t sizes[kMaxListDims];
    int count = 0;
    if (nargin == 3) {
        for (int k = 0; k < 2; ++k)
            if (int e = get_int_scalar(ctx, 1 - k, false, &sizes[k])) return e;
        count = 2;
    } else if (nargin == 2) {
        int32_t rows = 0, cols = 0;
        double* s = nullptr;
        get_matrix(ctx, 0, &rows, &cols, &s, nullptr);
        const int64_t elements = int64_t{rows} * cols;
        if (elements > kMaxListDims) return err::objTooLarge;
        if (two ? elements > 2 : elements < x.ndims) return err::badSize;
        if (rows > 1 && cols > 1) return err::badSize;
        for (int k = 0; k < elements; ++k) {
            if (!(std::fabs(s[k]) <= 2147483647.0) || s[k] != std::trunc(s[k]))
                return err::nonIntArg;
            sizes[k] = static_cast<int32_t>(s[k]);
        }
        count = static_cast<int>(elements);
        if (two && count == 1) sizes[count++] = sizes[0];
    }
    if (int e = ask_room(ctx, fftn_need(x, sizes, count, two))) return e;
    drop_below(ctx, 0, nargin - 1);
    for (int k = 0; k < count; ++k) {
        int dim = k;
        if (int e = resize_along_dim(ctx, &dim, std::max(sizes[k], 0))) return e;
    }
    if (int e = read_array(ctx, 0, &x)) return e;
    if (x.dims[0] == 0 || x.numel == 0) return err::ok;
    const bool real = x.im == nullptr;
    if (real)
        if (int e = make_complex(ctx, reinterpret_cast<void**>(&x.im))) return e;
    read_array(ctx, 0, &x);
    ArrayArg y;
    if (int e = push_nd_double(ctx, x.ndims, x.dims, &y.re, &y.im)) return e;
    // The buffers swap roles after each transformed dimension; `in_x` tells where the latest
    // output lies.
    bool in_x = true, first = true;
    const int last = two ? std::min(x.ndims, 2) : x.ndims;
    for (int k = 0; k < last; ++k) {
        if (x.dims[k] <= 1) continue;
        ArrayArg& src = in_x ? x : y;
        ArrayArg& dst = in_x ? y : x;
        const bool real_method = first && real && x.dims[k] % 2 == 0;
        if (int e = transform_along(ctx, x.ndims, x.dims, k, src.re, real_method ? nullptr : src.im,
                                    dst.re, dst.im, is_inverse(user))) {
            drop_below(ctx, 0, 1);
            return e;
        }
        in_x = !in_x;
        first = false;
    }
    if (in_x) {
        drop_below(ctx, 0, 1);
    } else {
        drop_below(ctx, 1, 1);
    }
    return err::ok;
}

}  // namespace mervato
