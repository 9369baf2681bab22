// Table lookup: interpolation on an n-dimensional grid (interpn) and along sample series
// (interp1), the interval search they share, and the integer ranges (map2int, intmax, intmin).
// Element order of every array: the second subscript varies fastest, then the first, then the
// third and higher ones.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "builtins/element_loops.h"
#include "engine/numeric_constants.h"
#include "engine/subscripts.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

// Bounds the fixed arrays in interpn_builtin, which rejects larger grids before filling them. The
// linear method visits 2^n corners per query, so 16 dimensions already mean 65536 corners, still
// well within the 32-bit corner mask.
constexpr int kMaxGridDims = 16;
constexpr char kUnsortedId[] = "VRK:unsorted";
constexpr char kUnsortedMessage[] = "Coordinates are not monotonic";

/// The options that follow the numeric arguments of both interpolators.
struct InterpOptions {
    char method = 'l';  // 'l', 'n', '<', '>', 'c', 'p'
    // Queries outside the grid receive this value. A nonzero imaginary part makes the whole result
    // complex, even when the samples are real.
    double fill_re = kNaN, fill_im = 0;
    // Options lie on top of the stack, so this count is also the depth of the last numeric
    // argument.
    int option_count = 0;  // values above the numeric arguments
    int remaining = 0;     // numeric arguments
};

bool is_char(EngineContext* ctx, int depth) {
    return is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array);
}

/// The method named by the first character of a char array; err::unknownOpt for any other.
int read_method(EngineContext* ctx, int depth, bool cubic_allowed, char* method) {
    const ArrayView v = view_array(ctx, depth);
    const auto* chars = static_cast<const uint16_t*>(v.elements);
    // An empty char array selects linear, the same as giving no method.
    const uint16_t c = v.numel > 0 ? chars[0] : 'l';
    switch (c) {
        case 'l':
        case '1':
            *method = 'l';
            return 0;
        case 'n':
        case '0':
            *method = 'n';
            return 0;
        case '<':
        case '>':
            *method = static_cast<char>(c);
            return 0;
        case 'c':
        case '3':
        case 'p':
            // Only interp1 passes cubic_allowed; interpn rejects these letters with the same error
            // as an unknown one.
            if (!cubic_allowed) return err::unknownOpt;
            *method = c == 'p' ? 'p' : 'c';
            return 0;
        default:
            return err::unknownOpt;
    }
}

/// A double array argument as read after the conversion.
struct Plane {
    const double* re = nullptr;
    const double* im = nullptr;
    int32_t ndims = 0, numel = 0;
    const int32_t* dims = nullptr;
    // Holds the dimensions of a value without a header. dims then stays null instead of pointing
    // here, so a Plane can be copied without leaving a pointer into the old object; read shapes
    // through dims_of.
    int32_t own_dims[2] = {0, 0};
};

// The elements are cast to double without a check, so convert_numeric must have run over the
// argument first. The Plane borrows the argument's storage and is usable while that argument stays
// on the stack.
Plane read_plane(EngineContext* ctx, int depth) {
    const ArrayView v = view_array(ctx, depth);
    Plane p;
    p.re = static_cast<const double*>(v.elements);
    // The imaginary parts follow all the real parts in one block, so they start numel doubles
    // after re.
    p.im = v.complex ? p.re + v.numel : nullptr;
    p.ndims = v.ndims;
    p.numel = v.numel;
    if (v.header) {
        p.dims = v.dims();
    } else {
        p.own_dims[0] = v.plain_dims[0];
        p.own_dims[1] = v.plain_dims[1];
    }
    return p;
}
const int32_t* dims_of(const Plane& p) {
    return p.dims ? p.dims : p.own_dims;
}

bool same_shape(const Plane& a, const Plane& b) {
    return a.ndims == b.ndims &&
           std::memcmp(dims_of(a), dims_of(b), 4 * static_cast<size_t>(a.ndims)) == 0;
}

// Tracks both directions in one pass. Equal neighbours break neither, so 1, 1, 2 counts as
// ascending, and arrays of zero or one element pass. With allow_decreasing false, down starts
// false and can't become true.
bool is_monotonic(const double* x, int32_t len, bool allow_decreasing) {
    bool up = true, down = allow_decreasing;
    for (int32_t k = 1; k < len; ++k) {
        up = up && !(x[k] < x[k - 1]);
        down = down && !(x[k] > x[k - 1]);
    }
    return up || down;
}

int unsorted(EngineContext* ctx) {
    return raise_error_by_identifier(ctx, kUnsortedId, -1, kUnsortedMessage, -1);
}

/// Pushes a double array of the dimensions, complex when asked.
int push_result(EngineContext* ctx, int32_t ndims, const int32_t* dims, bool complex, double** re,
                double** im) {
    *im = nullptr;
    // im stays null for a real result; the callers test that pointer to decide whether to write
    // imaginary parts.
    return push_nd_double(ctx, ndims, dims, re, complex ? im : nullptr);
}

/// The node slope of a cubic through samples y (stride apart) at node j of n.
struct Series {
    const double* y;
    // Distance in elements between consecutive samples. The second subscript varies fastest, so
    // neighbours in one column lie a whole row apart.
    int64_t stride;
    const double* x;  // null: abscissae 1, 2, ..., n
    int32_t n;
    double sample(int32_t j) const { return y[j * stride]; }
    double width(int32_t j) const { return x ? x[j + 1] - x[j] : 1.0; }
    double secant(int32_t j) const { return (sample(j + 1) - sample(j)) / width(j); }
    double interior_slope(int32_t j, bool shape_preserving) const {
        const double a = secant(j - 1), b = secant(j);
        // Secants of opposite sign, or a flat one, mean a local extremum or plateau. A zero slope
        // there keeps the curve from overshooting the samples: secants 1 and -2 give 0, while 1
        // and 3 give their mean 2.
        if (shape_preserving && !(a * b > 0)) return 0;
        return (a + b) / 2;
    }
    double slope(int32_t j, bool shape_preserving) const {
        // Two samples have no interior node, and interior_slope(1) would read past the end. Using
        // the secant at both ends reduces the cubic to a straight line.
        if (n == 2) return secant(0);
        // This end slope makes the second derivative vanish at the first node, and the case below
        // does the same at the last. For samples 0, 1, 4 at unit spacing the secants are 1 and 3
        // and the interior slope is 2, so the ends get (3 - 2) / 2 = 0.5 and (9 - 2) / 2 = 3.5.
        if (j == 0) return (3 * secant(0) - interior_slope(1, shape_preserving)) / 2;
        if (j == n - 1)
            return (3 * secant(n - 2) - interior_slope(n - 2, shape_preserving)) / 2;
        return interior_slope(j, shape_preserving);
    }
    /// The value at q in interval i by the method.
    double at(int32_t i, double q, char method) const {
        // The caller must pass an interval with 0 <= i <= n - 2, as find_grid_interval returns,
        // because node i + 1 is read too. Without x, node i has abscissa i + 1.
        const double x0 = x ? x[i] : i + 1, x1 = x ? x[i + 1] : i + 2;
        switch (method) {
            case 'n':
                // The comparison is strict, so a query halfway between two nodes takes the lower
                // one: 2.5 between 2 and 3 yields the sample at 2.
                return std::fabs(x1 - q) < std::fabs(q - x0) ? sample(i + 1) : sample(i);
            case '<':
                return sample(i);
            case '>':
                // A query exactly on the left node keeps that node's sample; anything beyond it
                // moves to the next.
                return q > x0 ? sample(i + 1) : sample(i);
            case 'l': {
                const double t = (q - x0) / width(i);
                return (1 - t) * sample(i) + t * sample(i + 1);
            }
            // Hermite cubic in s, the distance from the left node. It passes through both samples
            // and has the slopes d + A at the left and d - B at the right. With samples 0, 1, 4 in
            // interval 0: d = 1, A = -0.5, B = -1, so c3 = 0.5, c2 = 0, c1 = 0.5, and s = 1 gives
            // 0.5 + 0.5 = 1, the second sample.
            default: {
                const bool p = method == 'p';
                const double h = width(i), s = q - x0, d = secant(i);
                const double A = slope(i, p) - d, B = d - slope(i + 1, p);
                const double c3 = (A - B) / (h * h), c2 = (B - 2 * A) / h, c1 = d + A;
                return ((c3 * s + c2) * s + c1) * s + sample(i);
            }
        }
    }
};

/// Reads the trailing options and converts the numeric arguments to doubles.
int read_options(EngineContext* ctx, int nargin, bool cubic_allowed, InterpOptions* o) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int top = 0;
    // A char array second from the top means a method followed by a fill value, so this is tested
    // first. Otherwise a char array on top is a method alone.
    if (nargin >= 2 && is_char(ctx, 1)) {
        if (int e = get_complex_scalar(ctx, 0, &o->fill_re, &o->fill_im)) return e;
        top = 1;
    }
    if (nargin > top && is_char(ctx, top)) {
        if (int e = read_method(ctx, top, cubic_allowed, &o->method)) return e;
        ++top;
    }
    o->option_count = top;
    o->remaining = nargin - top;
    return 0;
}

// Must run before any read_plane, which takes the elements for doubles. Options above the numeric
// arguments are left as they are.
int convert_numeric(EngineContext* ctx, const InterpOptions& o) {
    for (int k = 0; k < o.remaining; ++k)
        if (int e = convert_to_float(ctx, o.option_count + k, false, nullptr)) return e;
    return 0;
}

/// Reads the class name at the depth into the buffer ("?" for a name longer than it);
/// err::wrongType46 for a value that is not text.
int read_name(EngineContext* ctx, int depth, char* buffer, int size) {
    if (!is_char(ctx, depth)) return err::wrongType46;
    int length = 0;
    if (get_string_into(ctx, depth, buffer, size - 1, &length) != 0) {
        buffer[0] = '?';  // too long for any class name
        length = 1;
    }
    buffer[length] = '\0';
    return 0;
}

/// Size in bytes and signedness of an integer class name, or false.
bool integer_class(const char* name, int* size, bool* is_unsigned) {
    *is_unsigned = name[0] == 'u';
    // Skips the u so both signednesses share the width table: uint16 and int16 both continue as
    // int16. A bare int or uint has no width and fails the length test.
    const char* rest = name + (*is_unsigned ? 1 : 0);
    if (std::strncmp(rest, "int", 3) != 0 || std::strlen(rest) < 4) return false;
    const char* bits = rest + 3;
    const struct {
        const char* text;
        int size;
    } widths[] = {{"8", 1}, {"16", 2}, {"32", 4}, {"64", 8}};
    for (const auto& w : widths) {
        if (std::strcmp(bits, w.text) == 0) {
            *size = w.size;
            return true;
        }
    }
    return false;
}

/// The interval search over a grid of at least two points in one direction.
template <bool increasing>
int32_t grid_interval(const double* x, int32_t len, double q) {
    // A descending grid has its smallest value last, so the bounds swap and the range test stays
    // the same for both directions.
    const double low = increasing ? x[0] : x[len - 1], high = increasing ? x[len - 1] : x[0];
    // Written as a negated conjunction so that a NaN query also counts as outside.
    if (!(q >= low && q <= high)) return -1;
    int32_t lo = 0, hi = len - 1;
    // Bisection that keeps x[lo] at or before q in grid order. mid stays below hi, so the answer
    // is at most len - 2 and lo + 1 is a valid node. For 1, 2, 4, 8 and q = 8, lo moves from 0 to
    // 1 to 2 and the last interval, 2, is returned.
    for (;;) {
        const int32_t mid = (lo + hi) / 2;
        if (increasing ? q < x[mid] : q > x[mid]) {
            hi = mid;
        } else if (lo == mid) {
            return lo;
        } else {
            lo = mid;
        }
    }
}

}  // namespace

// Returns the zero-based interval holding q, or -1 when q is outside, is NaN, or there are fewer
// than two points. A null x stands for the abscissae 1 to len. x must already be monotonic, since
// the direction is taken from its end points alone.
int32_t find_grid_interval(const double* x, int32_t len, double q) {
    if (len < 2) return -1;
    if (!x) {
        if (!(q >= 1 && q <= len)) return -1;
        const auto i = static_cast<int32_t>(q) - 1;
        // The last abscissa belongs to the last interval: with len = 5, q = 5 gives i = 4, which
        // is cut to 3, while q = 2.7 gives 1.
        return i < len - 2 ? i : len - 2;
    }
    return x[0] <= x[len - 1] ? grid_interval<true>(x, len, q) : grid_interval<false>(x, len, q);
}

int interpn_builtin(EngineContext* ctx, int nargin, int, void*) {
    InterpOptions o;
    if (int e = read_options(ctx, nargin, false, &o)) return e;
    // The numeric arguments are n grid vectors, the values, then n query arrays, 2n + 1 in all.
    // Seven arguments therefore mean n = 3, and an even count can't be split this way.
    const int n = o.remaining / 2;
    if (n > kMaxGridDims) return err::badDim;
    if (o.remaining < 3 || o.remaining % 2 == 0) return err::tooFewArgin;
    if (int e = convert_numeric(ctx, o)) return e;
    // Argument j (0 the first) lies at this depth.
    auto depth = [&](int j) { return o.option_count + o.remaining - 1 - j; };
    Plane grid[kMaxGridDims];
    for (int k = 0; k < n; ++k)
        grid[k] = read_plane(ctx, depth(k));
    const Plane v = read_plane(ctx, depth(n));
    const int32_t* vdims = dims_of(v);
    // Two dimensions are accepted even for n = 1, because a vector of values is itself a
    // two-dimensional array; there the element count is what gets compared.
    if (v.ndims > n && v.ndims != 2) return err::badDim;
    if (n == 1) {
        if (v.numel != grid[0].numel) return err::badSize;
    } else {
        // Dimensions beyond those of the values count as 1. A grid of one point has no interval,
        // so queries along it get the fill value.
        for (int k = 0; k < n; ++k)
            if ((k < v.ndims ? vdims[k] : 1) != grid[k].numel) return err::badSize;
    }
    bool increasing[kMaxGridDims];
    for (int k = 0; k < n; ++k) {
        if (!is_monotonic(grid[k].re, grid[k].numel, true)) return unsorted(ctx);
        // Given monotonicity, the end points settle the direction, and a constant grid counts as
        // increasing. The size test protects an empty grid from being read.
        increasing[k] = grid[k].numel > 0 && grid[k].re[0] <= grid[k].re[grid[k].numel - 1];
    }
    Plane query[kMaxGridDims];
    for (int k = 0; k < n; ++k) {
        query[k] = read_plane(ctx, depth(n + 1 + k));
        if (!same_shape(query[k], query[0])) return err::badSize;
    }
    // Storage strides of V along each grid dimension: the second subscript varies fastest,
    // then the first, then the third and higher ones.
    int64_t stride[kMaxGridDims];
    // For values of 4 by 5 by 6 the strides are 5, 1 and 20: one row down skips 5 elements, one
    // column over skips 1, one page skips 20. A fourth dimension would step by 120.
    stride[0] = n == 1 ? 1 : extent(v.ndims, vdims, 1);
    int64_t page = static_cast<int64_t>(extent(v.ndims, vdims, 0)) * extent(v.ndims, vdims, 1);
    for (int k = 1; k < n; ++k) {
        stride[k] = k == 1 ? 1 : page;
        if (k >= 2) page *= extent(v.ndims, vdims, k);
    }
    const bool complex = v.im != nullptr || o.fill_im != 0;
    double *out_re = nullptr, *out_im = nullptr;
    // The result goes on top of the stack and shifts the depth of each argument, so all planes are
    // read before this point.
    if (int e = push_result(ctx, query[0].ndims, dims_of(query[0]), complex, &out_re, &out_im))
        return e;
    double lower[kMaxGridDims], upper[kMaxGridDims];  // corner weights of the linear method
    // Each query counts its interval searches and its 2^n corners against the break poll.
    WorkPoll poll(ctx);
    for (int32_t p = 0; p < query[0].numel; ++p) {
        // Polling comes before the work of each query, and a nonzero answer abandons the loop. The
        // shift is done in 64 bits, as is the count it feeds.
        if (poll.add((int64_t{1} << n) + 32 * n)) return err::halted;
        bool inside = true;
        int64_t base = 0;
        for (int k = 0; k < n; ++k) {
            const double* x = grid[k].re;
            const double q = query[k].re[p];
            const int32_t len = grid[k].numel;
            int32_t i = len < 2             ? -1
                        : increasing[k] ? grid_interval<true>(x, len, q)
                                        : grid_interval<false>(x, len, q);
            if (i < 0) {
                inside = false;
                break;
            }
            const double h = x[i + 1] - x[i];
            // The weights belong to the interval as found, so they are taken before i may move to
            // the next node. At a quarter of the way, lower is 0.75 and upper is 0.25.
            lower[k] = (x[i + 1] - q) / h;
            upper[k] = (q - x[i]) / h;
            if (o.method == 'n') {
                // A tie stays at the lower index. For the method '<' neither branch applies and i
                // keeps the interval's first node.
                if (std::fabs(x[i + 1] - q) < std::fabs(q - x[i])) ++i;
            } else if (o.method == '>') {
                if (increasing[k] ? q > x[i] : q < x[i]) ++i;
            }
            // For linear, base ends as the element at the low corner of the cell; for the other
            // methods it is the chosen element itself.
            base += i * stride[k];
        }
        if (!inside) {
            out_re[p] = o.fill_re;
            if (out_im) out_im[p] = o.fill_im;
            continue;
        }
        if (o.method != 'l') {
            out_re[p] = v.re[base];
            if (out_im) out_im[p] = v.im ? v.im[base] : 0;
            continue;
        }
        double re = 0, im = 0;
        // Bit k of corner picks the upper neighbour along dimension k. For n = 2 with upper
        // weights 0.25 and 0.5, corner 1 contributes 0.25 * 0.5 = 0.125 times the element at base
        // + stride[0]. The weights over all corners sum to 1.
        for (uint32_t corner = 0; corner < (1u << n); ++corner) {
            double w = 1;
            int64_t at = base;
            for (int k = 0; k < n; ++k) {
                const bool up = ((corner >> k) & 1u) != 0;
                w *= up ? upper[k] : lower[k];
                if (up) at += stride[k];
            }
            re += w * v.re[at];
            if (v.im) im += w * v.im[at];
        }
        out_re[p] = re;
        if (out_im) out_im[p] = im;
    }
    // The planes point into the arguments, so these are dropped only after the last element is
    // written, leaving the result alone.
    drop_below(ctx, 1, nargin);
    return 0;
}

int interp1_builtin(EngineContext* ctx, int nargin, int, void*) {
    InterpOptions o;
    if (int e = read_options(ctx, nargin, true, &o)) return e;
    if (o.remaining > 3) return err::tooManyArgin;
    if (o.remaining < 2) return err::tooFewArgin;
    if (int e = convert_numeric(ctx, o)) return e;
    const int base_depth = o.option_count;
    const bool with_x = o.remaining == 3;
    const Plane xi = read_plane(ctx, base_depth);
    const Plane y = read_plane(ctx, base_depth + 1);
    Plane x;
    if (with_x) x = read_plane(ctx, base_depth + 2);
    const int32_t* ydims = dims_of(y);
    const int32_t* qdims = dims_of(xi);
    const bool vector_y = y.ndims == 2 ? ydims[0] == 1 || ydims[1] == 1
                                       : ydims[0] != 1 && ydims[1] != 1;
    // Single mode treats y as one series and gives the result the shape of xi. Otherwise the
    // columns of y are separate series, and x must match the column length.
    const bool single = (!with_x || x.numel == y.numel) && vector_y;
    const bool vector_xi = xi.ndims == 2 && (qdims[0] == 1 || qdims[1] == 1);
    // Series: n samples each, u series per page, pages; sample t of series s of page p lies at
    // (p n + t) u + s.
    int32_t n = y.numel, series = 1, pages = 1, queries = xi.numel;
    bool shared_queries = true;
    int32_t out_ndims = xi.ndims;
    int32_t out_dims[kMaxOperandDims];
    if (single) {
        if (!vector_xi) return err::badDim;
        std::memcpy(out_dims, qdims, 4 * static_cast<size_t>(xi.ndims));
    } else {
        // For y of 10 by 3 and four queries, n = 10, series = 3, pages = 1 and the result is 4 by
        // 3: the query count replaces the first dimension.
        n = ydims[0];
        series = ydims[1];
        for (int k = 2; k < y.ndims; ++k)
            pages *= ydims[k];
        if (with_x && x.numel != n) return err::badDim;
        // A non-vector xi carries separate queries for each series, so it must agree with y in all
        // dimensions but the first.
        if (!vector_xi) {
            if (xi.ndims != y.ndims) return err::badDim;
            for (int k = 1; k < y.ndims; ++k)
                if (qdims[k] != ydims[k]) return err::badDim;
            queries = qdims[0];
            shared_queries = false;
        }
        out_ndims = y.ndims;
        std::memcpy(out_dims, ydims, 4 * static_cast<size_t>(y.ndims));
        out_dims[0] = queries;
    }
    // Unlike interpn, a descending x is refused here.
    if (with_x && !is_monotonic(x.re, x.numel, false)) return unsorted(ctx);
    const bool complex = y.im != nullptr || o.fill_im != 0;
    double *out_re = nullptr, *out_im = nullptr;
    if (int e = push_result(ctx, out_ndims, out_dims, complex, &out_re, &out_im)) return e;
    const double* grid = with_x ? x.re : nullptr;
    // Each series counts its queries' interval searches against the break poll.
    WorkPoll poll(ctx);
    for (int32_t p = 0; p < pages; ++p) {
        for (int32_t s = 0; s < series; ++s) {
            if (poll.add(32 * int64_t{queries})) return err::halted;
            // The index formula above with t = 0; the Series then steps by series. With 10 by 3
            // data, series 2 reads elements 2, 5, 8 and so on.
            const int64_t first = static_cast<int64_t>(p) * n * series + s;
            const Series re{y.re + first, series, grid, n};
            // y may be null here; at is called on this Series only when y has imaginary parts.
            const Series im{y.im ? y.im + first : nullptr, series, grid, n};
            for (int32_t j = 0; j < queries; ++j) {
                // Same layout as the input but with queries in place of n, since that is the
                // column length of the result. Per-series queries share this layout, so the same
                // index reads them.
                const int64_t at = (static_cast<int64_t>(p) * queries + j) * series + s;
                const double q = shared_queries ? xi.re[j] : xi.re[at];
                const int32_t i = find_grid_interval(grid, n, q);
                if (i < 0) {
                    out_re[at] = o.fill_re;
                    if (out_im) out_im[at] = o.fill_im;
                    continue;
                }
                out_re[at] = re.at(i, q, o.method);
                if (out_im) out_im[at] = y.im ? im.at(i, q, o.method) : 0;
            }
        }
    }
    drop_below(ctx, 1, nargin);
    return 0;
}

int map2int_builtin(EngineContext* ctx, int nargin, int, void*) {
    // The limits come as a pair, so a lower limit without an upper one is refused.
    if (nargin == 2) return err::tooFewArgin;
    if (int e = check_args(ctx, nargin, "a[rrS")) return e;
    const int x_depth = nargin - 1;
    double lo = 0, hi = 1;
    if (nargin >= 3) {
        get_real_scalar(ctx, x_depth - 1, &lo);
        get_real_scalar(ctx, x_depth - 2, &hi);
    }
    int size = 1;
    bool is_unsigned = true;
    if (nargin == 4) {
        char name[8];
        if (int e = read_name(ctx, 0, name, sizeof name)) return e;
        if (!integer_class(name, &size, &is_unsigned)) return err::unknownOpt;
    }
    // The negated comparison also rejects NaN limits, and equal limits would divide by zero in
    // scale.
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return err::badArg;
    const ArrayView xv = view_array(ctx, x_depth);
    const auto* x = static_cast<const double*>(xv.elements);
    void* data = nullptr;
    if (int e = push_int_array(ctx, xv.ndims, xv.dims(), size, is_unsigned, &data)) return e;
    const double scale = 1 / (hi - lo);
    // u = (x - lo) / (hi - lo) of x clamped to [lo, hi], NaN counting as lo.
    const auto unit_of = [=](int32_t i) {
        // NaN fails both comparisons and lands on lo. The casts below therefore never receive NaN,
        // whose conversion to an integer is undefined.
        const double v = x[i] > hi ? hi : x[i] >= lo ? x[i] : lo;
        return (v - lo) * scale;
    };
    // Unsigned classes truncate u times the factor; signed ones floor it less the offset.
    auto fill = [&](auto type, double factor, double offset) {
        using T = typename decltype(type)::type;
        T* out = static_cast<T*>(data);
        const int32_t n = xv.numel;
        const auto unit = unit_of;  // a local copy: the stores cannot alias it
        if (offset == 0) {
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<T>(unit(i) * factor);
        } else {
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<T>(std::floor(unit(i) * factor - offset));
        }
    };
    // A negative size marks a signed class, so 8 and -8 both reach the default branch.
    switch (size * (is_unsigned ? 1 : -1)) {
        case 1:
            fill(std::type_identity<uint8_t>{}, 255.999, 0);
            break;
        case -1:
            fill(std::type_identity<int8_t>{}, 255.999, 128);
            break;
        case 2:
            fill(std::type_identity<uint16_t>{}, 65535.999, 0);
            break;
        case -2:
            fill(std::type_identity<int16_t>{}, 65535.999, 32768);
            break;
        case 4:
            fill(std::type_identity<uint32_t>{}, 4294967295.999, 0);
            break;
        case -4:
            fill(std::type_identity<int32_t>{}, 4294967295.999, 2147483648.0);
            break;
        default: {
            // The unsigned product u 2^64, x >= hi first; a u rounded up to 1 below hi
            // saturates too.
            const uint64_t top = uint64_t{1} << 63;
            auto* out = static_cast<uint64_t*>(data);
            for (int32_t i = 0; i < xv.numel; ++i) {
                const double w = unit_of(i) * kTwo64;
                // Doubles just below 2^64 are 2048 apart, so no factor slightly under it would
                // work as for the narrower types. Saturation is tested explicitly, as converting
                // 2^64 to uint64_t is undefined.
                const bool full = x[i] >= hi || w >= kTwo64;
                const uint64_t bits = full ? ~uint64_t{0} : static_cast<uint64_t>(w);
                // Subtracting 2^63 modulo 2^64 yields the two's complement bits of the signed
                // value: u = 0.5 gives bits = 2^63 and a stored 0. The saturated signed case
                // stores 2^63 - 1.
                out[i] = is_unsigned ? bits : full ? top - 1 : bits - top;
            }
        }
    }
    drop_below(ctx, 1, nargin);
    return 0;
}

int intmax_builtin(EngineContext* ctx, int nargin, int, void* user) {
    int size = 4;
    bool is_unsigned = false;
    if (nargin == 1) {
        char name[8];
        if (int e = read_name(ctx, 0, name, sizeof name)) return e;
        // An empty name keeps the int32 default.
        if (name[0] != '\0' && !integer_class(name, &size, &is_unsigned)) return err::unknownOpt;
    }
    // One function serves both limits; the registered user value 'a' selects the maximum and
    // anything else the minimum.
    const bool maximum = reinterpret_cast<intptr_t>(user) == 'a';
    const int bits = 8 * size;
    const uint64_t top = uint64_t{1} << (bits - 1);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    const uint64_t ones = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    // For int8, ones is 255 and top is 128, so the maximum is 127 and the minimum is the bit
    // pattern 128, which reads as -128.
    const uint64_t pattern =
        maximum ? (is_unsigned ? ones : ones & ~top) : (is_unsigned ? 0 : top);
    const int32_t dims[2] = {1, 1};
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, size, is_unsigned, &data)) return e;
    // Copies the first bytes of the 64-bit pattern, which are its low-order ones on a
    // little-endian machine; the narrower classes depend on that order.
    std::memcpy(data, &pattern, static_cast<size_t>(size));
    drop_below(ctx, 1, nargin);
    return 0;
}

}  // namespace mervato
