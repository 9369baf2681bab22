// Rearrangement of arrays: diff (forward differences), kron (Kronecker product), the flips
// (fliplr, flipud, flipdim), the triangles (tril, triu), rot90 and diag. Arrays move by element
// size only; a complex array's imaginary plane is treated like further pages after the real one.
// Lists, cell arrays, structures and struct arrays are flipped and rotated through their
// element-offset tables and rebuilt.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"
#include "builtins/reduction_geometry.h"
#include "engine/lent_results.h"

namespace mervato {

namespace {

// Elements t and length - 1 - t along the split dimension, in every plane, exchanged from one
// place into another or the same: both are read before either is written.
template <typename T>
void flip_elements(const T* from, T* to, int planes, const int32_t split[3]) {
    // A block is length * stride consecutive elements, and outer blocks make up one plane. The
    // imaginary plane follows directly, so running over outer * planes blocks covers both.
    const int64_t outer = split[0], stride = split[1], length = split[2];
    for (int64_t o = 0; o < outer * planes; ++o) {
        const T* in = from + o * length * stride;
        T* out = to + o * length * stride;
        for (int64_t k = 0; k < stride; ++k)
            for (int64_t t = 0; t < (length + 1) / 2; ++t) {
                // For an odd length the last t is the middle, where a equals b. It must still be
                // visited, since with separate places the middle element would otherwise never
                // reach the result: length 5 takes t = 0, 1 and 2.
                const int64_t a = k + t * stride, b = k + (length - 1 - t) * stride;
                const T first = in[a], last = in[b];
                out[a] = last;
                out[b] = first;
            }
    }
}

// Whether flipping x along dim changes it.
bool flip_moves(const ArrayView& x, int dim) {
    // The number of dimensions is tested first, so that a dimension beyond the last is never
    // looked up. Such a dimension has length 1 and nothing to exchange.
    return dim < x.ndims && x.dims()[dim] > 1;
}

// x flipped along dim (where flip_moves) into to, x itself or its result in place of a lent x.
void flip_array(const ArrayView& x, const ArrayView& to, int dim) {
    int32_t split[3];
    split_dims(x.ndims, x.dims(), &dim, split);
    const int planes = x.complex ? 2 : 1;
    // Elements move as unsigned integers of their size, so floating-point values keep their exact
    // bits and one routine serves the classes of equal width. Sizes other than 1, 2 and 4 are
    // handled as eight bytes.
    switch (x.element_size) {
        case 1:
            flip_elements(static_cast<const uint8_t*>(x.elements),
                          static_cast<uint8_t*>(to.elements), planes, split);
            break;
        case 2:
            flip_elements(static_cast<const uint16_t*>(x.elements),
                          static_cast<uint16_t*>(to.elements), planes, split);
            break;
        case 4:
            flip_elements(static_cast<const uint32_t*>(x.elements),
                          static_cast<uint32_t*>(to.elements), planes, split);
            break;
        default:
            flip_elements(static_cast<const uint64_t*>(x.elements),
                          static_cast<uint64_t*>(to.elements), planes, split);
            break;
    }
}

// Turns every page of rows x cols elements of size es by k quarter turns (1, 2 or 3).
void rotate_pages(const uint8_t* in, uint8_t* out, int64_t pages, int64_t rows, int64_t cols,
                  size_t es, int k) {
    const int64_t page = rows * cols;
    for (int64_t g = 0; g < pages; ++g) {
        const uint8_t* a = in + static_cast<size_t>(g * page) * es;
        uint8_t* b = out + static_cast<size_t>(g * page) * es;
        for (int64_t r = 0; r < rows; ++r) {
            for (int64_t c = 0; c < cols; ++c) {
                int64_t to = 0;
                // The turned page has rows columns when k is odd, hence the factor rows in both
                // odd cases. In a 2 x 3 page, k = 1 sends the element at row 0, column 2 to offset
                // 0, a counterclockwise turn; k = 2 sends offset 0 to 5; k = 3 sends offset 0 to
                // 1, the end of the new first row.
                if (k == 1) {
                    to = (cols - 1 - c) * rows + r;
                } else if (k == 2) {
                    to = page - 1 - (r * cols + c);
                } else {
                    to = c * rows + (rows - 1 - r);
                }
                std::memcpy(b + static_cast<size_t>(to) * es,
                            a + static_cast<size_t>(r * cols + c) * es, es);
            }
        }
    }
}

// The k argument of tril, triu, rot90 and diag at the top, when given.
int read_k(EngineContext* ctx, int nargin, int32_t fallback, int32_t* k) {
    *k = fallback;
    if (nargin < 2) return err::ok;
    return get_int_scalar(ctx, 0, false, k);
}

bool any_object(EngineContext* ctx, int nargin) {
    for (int j = 0; j < nargin; ++j)
        if (is_object(ctx, j)) return true;
    return false;
}

// Replaces the container at depth 2 and the two values above it (an argument and its flipped or
// rotated offset table on top) by the container rebuilt from the table.
int rebuild_container(EngineContext* ctx, int extra_args) {
    // The table is at depth 0 and any extra arguments follow, so the container lies just beneath
    // them. Once the new container is on top, x_depth + 1 values go: the table, the extra
    // arguments and the old container.
    const int x_depth = 1 + extra_args;
    if (int e = build_list_value(ctx, x_depth, 0, 0)) return e;
    drop_below(ctx, 1, x_depth + 1);
    return err::ok;
}

}  // namespace

// Takes the differences in the argument's own storage, one pass per order, then packs the
// shortened blocks into a new array. For 1 4 9 16 and order 2 the first pass leaves 3 5 7 at the
// front and the second leaves 2 2.
int diff(EngineContext* ctx, int nargin) {
    const int x_depth = nargin - 1;
    double order = 1;
    if (nargin >= 2) {
        const ArrayView o = view_array(ctx, nargin - 2);
        if (o.family != ArrayFamily::plain_double && o.family != ArrayFamily::nd_double)
            return err::wrongType46;
        if (o.numel > 1) return err::badSize;
        // An empty order keeps the default of 1.
        if (o.numel == 1) {
            const double v = static_cast<const double*>(o.elements)[0];
            // Fractions above -1 are accepted because truncation makes them 0, and order 0 copies
            // x unchanged unless the dimension is empty.
            if (std::isnan(v) || v <= -1) return err::outOfRangeArg;
            order = std::trunc(v);
        }
    }
    const ArrayView x = view_array(ctx, x_depth);
    if (x.family != ArrayFamily::plain_double && x.family != ArrayFamily::nd_double)
        return err::wrongType46;
    int dim = -1;
    if (int e = read_dimension(ctx, nargin == 3, &dim)) return e;
    int32_t split[3];
    split_dims(x.ndims, x.dims(), &dim, split);
    const int64_t length = split[2];
    // Compared as doubles before the cast below, because an infinite or huge order has no int64_t
    // value. Past this point n is less than length, so at least one element remains along dim.
    if (order >= static_cast<double>(length)) {
        if (int e = push_empty(ctx)) return e;
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    const auto n = static_cast<int64_t>(order);
    const int64_t outer = split[0], stride = split[1];
    const int planes = x.complex ? 2 : 1;
    auto* data = static_cast<double*>(x.elements);
    for (int64_t o = 0; o < outer * planes; ++o) {
        // Working upwards in t is what allows the update in place: position t + 1 is read before
        // it is overwritten. Each pass makes the valid front of the block one shorter.
        double* block = data + o * length * stride;
        for (int64_t pass = 0; pass < n; ++pass)
            for (int64_t t = 0; t + 1 < length - pass; ++t)
                for (int64_t k = 0; k < stride; ++k)
                    block[k + t * stride] = block[k + (t + 1) * stride] - block[k + t * stride];
    }
    int32_t dims[kMaxDims];
    std::memcpy(dims, x.dims(), sizeof(int32_t) * static_cast<size_t>(x.ndims));
    dims[dim] = static_cast<int32_t>(length - n);
    double *re = nullptr, *im = nullptr;
    if (int e = push_nd_double(ctx, x.ndims, dims, &re, x.complex ? &im : nullptr)) return e;
    // The valid results of a block are contiguous at its front, so one copy per block suffices. A
    // 2 x 3 matrix differenced down its columns has stride 3 and length 2, and keeps 3 values for
    // order 1.
    const int64_t kept = (length - n) * stride;
    for (int plane = 0; plane < planes; ++plane) {
        double* out = plane == 0 ? re : im;
        const double* in = data + plane * static_cast<int64_t>(x.numel);
        for (int64_t o = 0; o < outer; ++o)
            std::memcpy(out + o * kept, in + o * length * stride,
                        sizeof(double) * static_cast<size_t>(kept));
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int kron(EngineContext* ctx) {
    int32_t ma = 0, na = 0, mb = 0, nb = 0;
    // Either operand may be a large variable read where it lies: the result is pushed above
    // both, which moves no variable.
    const double *ar = nullptr, *ai = nullptr, *br = nullptr, *bi = nullptr;
    if (get_matrix_operand(ctx, 1, &ma, &na, &ar, &ai) ||
        get_matrix_operand(ctx, 0, &mb, &nb, &br, &bi))
        return err::wrongType46;
    const int64_t rows = static_cast<int64_t>(ma) * mb, cols = static_cast<int64_t>(na) * nb;
    // Each side is checked alone before the product: either can be near 2^62, and multiplying two
    // such sides would overflow 64 bits. The single checks also catch an oversized side when the
    // other is 0.
    if (rows > kMaxElements || cols > kMaxElements || rows * cols > kMaxElements)
        return err::objTooLarge;
    const bool complex = ai || bi;
    double *re = nullptr, *im = nullptr;
    if (int e = push_matrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &re,
                            complex ? &im : nullptr))
        return e;
    for (int64_t r = 0; r < ma; ++r)
        for (int64_t p = 0; p < na; ++p) {
            // A missing imaginary plane reads as 0, so the complex formula also serves one real
            // and one complex operand.
            const double xr = ar[r * na + p], xi = ai ? ai[r * na + p] : 0;
            for (int64_t s = 0; s < mb; ++s)
                for (int64_t q = 0; q < nb; ++q) {
                    const double yr = br[s * nb + q], yi = bi ? bi[s * nb + q] : 0;
                    // Row s of block row r, column q of block column p. For two 2 x 2 operands, r
                    // = 1, p = 0, s = 0 and q = 1 give (1 x 2 + 0) x 4 + 0 + 1 = 9, which is row
                    // 2, column 1 of the 4 x 4 result.
                    const int64_t at = (r * mb + s) * cols + p * nb + q;
                    if (complex) {
                        re[at] = xr * yr - xi * yi;
                        im[at] = xr * yi + xi * yr;
                    } else {
                        re[at] = xr * yr;
                    }
                }
        }
    drop_below(ctx, 1, 2);
    return err::ok;
}

// Only a plain list is reversed here; every other value goes to flipud with dimension 2, the
// columns. The list is rewritten in its own place with the free space as scratch, so nothing is
// pushed or dropped.
int fliplr(EngineContext* ctx) {
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (!is_list_value(*d) || d->extra != list_kind_word(ListKind::list)) return flipud(ctx, 2);
    // A plain list: its elements copied in reverse order above the top, then back in place.
    ListLayout layout;
    if (int e = read_list_layout(ctx, 0, &layout)) return e;
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    const size_t bytes = 8 * static_cast<size_t>(layout.size);
    // Checked before anything is written, so a refusal leaves the list intact.
    if (static_cast<size_t>(free_bytes) < bytes) return err::dataOverflow;
    auto* scratch = static_cast<uint64_t*>(low);
    uint64_t* end = scratch + layout.size;
    for (int32_t k = 0, unit = 0; k < layout.count; ++k) {
        const int32_t units = element_units(layout.data + unit);
        // Elements differ in length, so the write position moves down by whole elements while the
        // words inside each keep their order. With lengths 1, 2 and 1 the elements land at units
        // 3, 1 and 0.
        end -= units;
        std::memcpy(end, layout.data + unit, 8 * static_cast<size_t>(units));
        unit += units;
    }
    std::memcpy(layout.data, scratch, bytes);
    return err::ok;
}

int flipud(EngineContext* ctx, int dimension) {
    // Dimension 0 means that the dimension is an argument on top of x, so two values are in play.
    // Otherwise dimension counts from 1, and the flip helpers receive it less one.
    const int nargin = dimension == 0 ? 2 : 1;
    if (any_object(ctx, nargin)) return err::wrongType46;
    const int x_depth = nargin - 1;
    const bool container = is_container(ctx, x_depth);
    if (!container && view_array(ctx, x_depth).family == ArrayFamily::none) return err::wrongType46;
    if (dimension == 0) {
        int dim = -1;
        if (int e = read_dimension(ctx, true, &dim)) return e;
        dimension = dim + 1;
    }
    if (!container) {
        // A lent array is flipped into its result; one that the flip leaves as it is is copied.
        const ArrayView x = view_array(ctx, x_depth);
        if (flip_moves(x, dimension - 1)) {
            ArrayView to;
            if (int e = rewrite_array(ctx, x_depth, x, &to)) return e;
            flip_array(x, to, dimension - 1);
        } else if (int e = materialize_borrowed(ctx, nargin)) {
            return e;
        }
        drop_below(ctx, 0, nargin - 1);
        return err::ok;
    }
    if (int e = list_element_offsets(ctx, x_depth, false)) return e;
    const ArrayView table = view_array(ctx, 0);
    // Only the table of offsets is flipped, in its own storage; the elements take their new order
    // when the container is rebuilt. The rebuild also runs when nothing moves, and it removes the
    // table.
    if (flip_moves(table, dimension - 1)) flip_array(table, table, dimension - 1);
    return rebuild_container(ctx, nargin - 1);
}

int tril(EngineContext* ctx, char letter, int nargin) {
    if (any_object(ctx, nargin)) return err::wrongType46;
    int32_t k = 0;
    if (int e = read_k(ctx, nargin, 0, &k)) return e;
    const ArrayView x = view_array(ctx, nargin - 1);
    if (x.family == ArrayFamily::none || x.family == ArrayFamily::nd_double)
        return err::wrongType46;
    if (x.ndims > 2) return err::badDim;
    ArrayView to;
    if (int e = rewrite_array(ctx, nargin - 1, x, &to)) return e;
    // Each row's kept elements are copied from x unless x is rewritten where it lies; the others
    // are zeroed.
    const int64_t rows = x.dims()[0], cols = x.dims()[1];
    const size_t es = static_cast<size_t>(x.element_size);
    const int planes = x.complex ? 2 : 1;
    for (int plane = 0; plane < planes; ++plane) {
        const size_t first = plane * static_cast<size_t>(x.numel) * es;
        const auto* in = static_cast<const uint8_t*>(x.elements) + first;
        auto* out = static_cast<uint8_t*>(to.elements) + first;
        for (int64_t p = 0; p < rows; ++p) {
            // Zeroed: the columns [zero_from, zero_to) of row p.
            int64_t zero_from = 0, zero_to = 0;
            if (letter == 'l') {
                // On row 1 of four columns with k = 0, the lower triangle zeroes columns 2 and 3
                // and the upper one column 0. The sums are 64-bit because p is, and clamping keeps
                // an extreme k from producing negative lengths in the copies below.
                zero_from = std::clamp<int64_t>(p + k + 1, 0, cols);
                zero_to = cols;
            } else {
                zero_to = std::clamp<int64_t>(p + k, 0, cols);
            }
            const size_t row = static_cast<size_t>(p * cols) * es;
            const auto at = [&](int64_t column) { return row + static_cast<size_t>(column) * es; };
            // One of the two copies in each row has length 0: the lower triangle keeps only
            // columns before the zeroed ones, the upper only those after.
            copy_apart(out + row, in + row, static_cast<size_t>(zero_from) * es);
            if (zero_from < zero_to)
                std::memset(out + at(zero_from), 0, static_cast<size_t>(zero_to - zero_from) * es);
            copy_apart(out + at(zero_to), in + at(zero_to),
                       static_cast<size_t>(cols - zero_to) * es);
        }
    }
    drop_below(ctx, 0, nargin - 1);
    return err::ok;
}

int rot90(EngineContext* ctx, int nargin) {
    const int x_depth = nargin - 1;
    if (any_object(ctx, nargin)) return err::wrongType46;
    const bool container = is_container(ctx, x_depth);
    if (!container && view_array(ctx, x_depth).family == ArrayFamily::none) return err::wrongType46;
    int32_t numel = 0;
    (void)get_dims(ctx, x_depth, nullptr, nullptr, &numel);
    int32_t k = 1;
    // For an empty x the k argument is not even read, so its value cannot cause an error.
    if (numel > 0) {
        if (int e = read_k(ctx, nargin, 1, &k)) return e;
    }
    // The remainder takes the sign of k, so negative turns are moved up by 4: -1 and -5 both leave
    // -1 and become 3.
    k %= 4;
    if (k < 0) k += 4;
    if (numel == 0 || k == 0) {
        // The argument is the result.
        if (int e = materialize_borrowed(ctx, nargin)) return e;
        drop_below(ctx, 0, nargin - 1);
        return err::ok;
    }
    if (container) {
        if (int e = list_element_offsets(ctx, x_depth, false)) return e;
    }
    const int depth = container ? 0 : x_depth;
    const ArrayView x = view_array(ctx, depth);
    int32_t dims[kMaxDims];
    std::memcpy(dims, x.dims(), sizeof(int32_t) * static_cast<size_t>(x.ndims));
    const int64_t rows = dims[0], cols = dims[1];
    if (k != 2) std::swap(dims[0], dims[1]);
    void* out = nullptr;
    if (int e = push_like(ctx, x, depth, x.ndims, dims, &out)) {
        // Removes the offset table pushed above, so that the caller's arguments are on top again
        // when the error returns.
        if (container) drop_below(ctx, 0, 1);
        return e;
    }
    // Empty arguments have already returned, so the divisor is not 0. A complex 2 x 3 x 4 array
    // has 24 / 6 x 2 = 8 pages to turn.
    const int64_t pages = (x.numel / (rows * cols)) * (x.complex ? 2 : 1);
    rotate_pages(static_cast<const uint8_t*>(x.elements), static_cast<uint8_t*>(out), pages, rows,
                 cols, static_cast<size_t>(x.element_size), k);
    if (container) {
        // Leaves the turned table directly above the arguments, the layout that rebuild_container
        // needs.
        drop_below(ctx, 1, 1);  // the unrotated table
        return rebuild_container(ctx, nargin - 1);
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int diag(EngineContext* ctx, int nargin) {
    if (any_object(ctx, nargin)) return err::wrongType46;
    int32_t k = 0;
    if (int e = read_k(ctx, nargin, 0, &k)) return e;
    const int x_depth = nargin - 1;
    const ArrayView x = view_array(ctx, x_depth);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    if (x.numel == 0) {
        drop_below(ctx, 0, nargin - 1);
        return err::ok;
    }
    if (x.ndims > 2) return err::badDim;
    const int64_t rows = x.dims()[0], cols = x.dims()[1];
    const size_t es = static_cast<size_t>(x.element_size);
    const int planes = x.complex ? 2 : 1;
    // Widened before negation, because the smallest int32_t has no positive counterpart in 32
    // bits.
    const int64_t ak = k < 0 ? -static_cast<int64_t>(k) : k;
    // A vector becomes the diagonal of a square, and a scalar counts as a vector: one element with
    // k = 1 gives a 2 x 2 matrix. Any other matrix has its diagonal extracted further down.
    if (rows == 1 || cols == 1) {
        // Side n + |k| in 64 bits: a wrapped side would fill far beyond the pushed square.
        const int64_t side = x.numel + ak;
        if (side > kMaxElements || side * side > kMaxElements) return err::objTooLarge;
        const int32_t dims[2] = {static_cast<int32_t>(side), static_cast<int32_t>(side)};
        void* out = nullptr;
        if (int e = push_like(ctx, x, x_depth, 2, dims, &out)) return e;
        const size_t plane_bytes = static_cast<size_t>(side * side) * es;
        // Clears both planes first, since the loop below writes only the diagonal cells.
        std::memset(out, 0, plane_bytes * planes);
        // A positive k shifts the diagonal right, a negative one down. Two elements with k = 1
        // have side 3 and land at offsets 1 and 5; with k = -1 they land at 3 and 7.
        const int64_t r0 = k > 0 ? 0 : ak, c0 = k > 0 ? ak : 0;
        for (int plane = 0; plane < planes; ++plane) {
            const auto* in =
                static_cast<const uint8_t*>(x.elements) + plane * static_cast<size_t>(x.numel) * es;
            auto* o = static_cast<uint8_t*>(out) + plane * plane_bytes;
            for (int64_t t = 0; t < x.numel; ++t)
                std::memcpy(o + static_cast<size_t>((r0 + t) * side + c0 + t) * es,
                            in + static_cast<size_t>(t) * es, es);
        }
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    int64_t t = 0;
    // A diagonal wholly outside the matrix leaves t at 0 and yields a 0 x 1 result. In a 3 x 4
    // matrix k = 1 gives min(4 - 1, 3) = 3 elements and k = -1 gives min(3 - 1, 4) = 2.
    if (k < cols && -static_cast<int64_t>(k) < rows)
        t = k <= 0 ? std::min(rows + k, cols) : std::min(cols - k, rows);
    const int32_t dims[2] = {static_cast<int32_t>(t), 1};
    void* out = nullptr;
    if (int e = push_like(ctx, x, x_depth, 2, dims, &out)) return e;
    const int64_t r0 = k > 0 ? 0 : ak, c0 = k > 0 ? ak : 0;
    for (int plane = 0; plane < planes && t > 0; ++plane) {
        const auto* in =
            static_cast<const uint8_t*>(x.elements) + plane * static_cast<size_t>(x.numel) * es;
        // The result's planes are t elements apart, while those of x are a full x.numel apart.
        auto* o = static_cast<uint8_t*>(out) + plane * static_cast<size_t>(t) * es;
        for (int64_t j = 0; j < t; ++j)
            std::memcpy(o + static_cast<size_t>(j) * es,
                        in + static_cast<size_t>((r0 + j) * cols + c0 + j) * es, es);
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
