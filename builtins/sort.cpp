// sort: every vector of an array along one dimension, in place in the array's own data, or a
// list of strings as a whole; ascending or descending, with the positions the elements had.
// Doubles go to the Shell kernels; single, integer, char and logical data are ordered through
// a vector of positions and the comparator of their class.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "builtins/builtins.h"
#include "builtins/reduction_geometry.h"
#include "builtins/sort_comparators.h"

namespace mervato {

namespace {

// Contiguous vectors at least this long take the introspective sorts below instead of the
// Shell kernels, whose gapped passes grow too slow for large vectors.
constexpr int32_t kLargeVector = 256;

// Pieces of at most this many values are left to std::sort, a few milliseconds each.
constexpr int64_t kPolledPiece = int64_t{1} << 16;

// Sorts [lo, hi) by `less`: three-way partitions around a median of three until the pieces are
// short, then std::sort on each, the break poll counting every partition and piece. Equal
// values are indistinguishable, so the result is the one std::sort gives. True when broken.
template <class Less>
bool polled_sort(double* lo, double* hi, Less less, WorkPoll* poll, int depth) {
    while (hi - lo > kPolledPiece) {
        if (work_done(poll, hi - lo)) return true;
        if (depth-- == 0) {
            std::sort(lo, hi, less);
            return work_done(poll, 32 * (hi - lo));
        }
        const double a = lo[0], b = lo[(hi - lo) / 2], c = hi[-1];
        const double pivot = less(a, b) ? (less(b, c) ? b : (less(a, c) ? c : a))
                                        : (less(a, c) ? a : (less(b, c) ? c : b));
        double* m1 = std::partition(lo, hi, [&](double x) { return less(x, pivot); });
        double* m2 = std::partition(m1, hi, [&](double x) { return !less(pivot, x); });
        if (m1 - lo < hi - m2) {
            if (polled_sort(lo, m1, less, poll, depth)) return true;
            lo = m2;
        } else {
            if (polled_sort(m2, hi, less, poll, depth)) return true;
            hi = m1;
        }
    }
    std::sort(lo, hi, less);
    return work_done(poll, 16 * (hi - lo));
}

// Values only: the NaNs moved behind the numbers, then the numbers sorted. Equal values are
// indistinguishable, so any in-place order of them gives the same result.
void sort_large_real(double* data, int32_t n, bool descending, WorkPoll* poll) {
    int32_t numbers = 0;
    for (int32_t k = 0; k < n; ++k)
        if (!std::isnan(data[k])) std::swap(data[numbers++], data[k]);
    int depth = 0;
    for (int32_t m = numbers; m > 1; m /= 2)
        depth += 2;
    if (descending) {
        polled_sort(data, data + numbers, std::greater<double>(), poll, depth);
    } else {
        polled_sort(data, data + numbers, std::less<double>(), poll, depth);
    }
}

// Values carrying their positions: ordered by value (NaN after every number both ways), then by
// position, which makes the order total and the result that of the stable Shell kernel. A
// NaN's payload may move to another NaN's place.
class KeyedSort {
  public:
    KeyedSort(double* keys, double* positions, bool descending, WorkPoll* poll)
        : keys_(keys), positions_(positions), descending_(descending), poll_(poll) {}

    // The positions must be 1, 2, ..., n. The numbers are moved in front, keeping their order;
    // the NaNs behind them take the positions left over, in increasing order; then the numbers
    // are sorted.
    void run(int32_t n) {
        int32_t numbers = 0;
        for (int32_t k = 0; k < n; ++k)
            if (!std::isnan(keys_[k])) swap(numbers++, k);
        int32_t tail = n - 1, kept = numbers - 1;
        for (int32_t q = n; q >= 1 && tail >= numbers; --q) {
            if (kept >= 0 && positions_[kept] == q) {
                --kept;
            } else {
                positions_[tail--] = q;
            }
        }
        int depth = 0;
        for (int32_t m = numbers; m > 1; m /= 2)
            depth += 2;
        quick(0, numbers, depth);
    }

  private:
    bool before(int32_t a, int32_t b) const {
        const double x = keys_[a], y = keys_[b];
        if (x != y) return descending_ ? x > y : x < y;
        return positions_[a] < positions_[b];
    }
    void swap(int32_t a, int32_t b) {
        std::swap(keys_[a], keys_[b]);
        std::swap(positions_[a], positions_[b]);
    }
    void insertion(int32_t lo, int32_t hi) {
        for (int32_t k = lo + 1; k < hi; ++k)
            for (int32_t m = k; m > lo && before(m, m - 1); --m)
                swap(m, m - 1);
    }
    void sift_down(int32_t lo, int32_t root, int32_t n) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= n) return;
            if (child + 1 < n && before(lo + child, lo + child + 1)) ++child;
            if (!before(lo + root, lo + child)) return;
            swap(lo + root, lo + child);
            root = child;
        }
    }
    void heap(int32_t lo, int32_t hi) {
        const int32_t n = hi - lo;
        for (int32_t k = n / 2 - 1; k >= 0; --k)
            sift_down(lo, k, n);
        for (int32_t end = n - 1; end > 0; --end) {
            swap(lo, lo + end);
            sift_down(lo, 0, end);
        }
    }
    // Sorts [lo, hi): median-of-three pivot moved to lo, Hoare partition, the smaller side
    // recursed and the larger one looped; heapsort when the depth runs out.
    // The break poll counts each partition; once broken every level returns.
    void quick(int32_t lo, int32_t hi, int depth) {
        while (hi - lo > 16) {
            if (work_done(poll_, hi - lo)) return;
            if (depth-- == 0) {
                heap(lo, hi);
                return;
            }
            const int32_t mid = lo + (hi - lo) / 2;
            if (before(mid, lo)) swap(mid, lo);
            if (before(hi - 1, lo)) swap(hi - 1, lo);
            if (before(hi - 1, mid)) swap(hi - 1, mid);
            swap(lo, mid);  // the median of the three is the pivot, at lo
            int32_t i = lo, j = hi;
            for (;;) {
                do {
                    ++i;
                } while (i < hi && before(i, lo));
                do {
                    --j;
                } while (before(lo, j));
                if (i >= j) break;
                swap(i, j);
            }
            swap(lo, j);
            if (j - lo < hi - j - 1) {
                quick(lo, j, depth);
                lo = j + 1;
            } else {
                quick(j + 1, hi, depth);
                hi = j;
            }
        }
        insertion(lo, hi);
    }

    double* keys_;
    double* positions_;
    bool descending_;
    WorkPoll* poll_;
};

// The mode argument on top, when it is a string: err::unknownOpt unless it is empty or starts
// with 'a' or 'd'. *found tells whether it was a string.
int read_mode(EngineContext* ctx, bool* found, bool* descending) {
    *found = false;
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (!is_binary(*d, BinaryTag::char_array)) return err::ok;
    const ArrayView v = view_array(ctx, 0);
    *found = true;
    if (v.numel == 0) return err::ok;
    const uint16_t first = static_cast<const uint16_t*>(v.elements)[0];
    if (first == 'a') return err::ok;
    if (first == 'd') {
        *descending = true;
        return err::ok;
    }
    return err::unknownOpt;
}

// The list on top, as a list of strings in sorted order, with the positions row beneath it
// when nargout is 2. The strings move only by rotations of the top values.
int sort_strings(EngineContext* ctx, int nargout, bool descending) {
    int32_t n = 0;
    if (int e = expand_list(ctx, &n)) return e;
    for (int k = 0; k < n; ++k)
        if (!is_string(ctx, k)) return err::wrongType;
    double* scratch = nullptr;
    if (int e = push_matrix(ctx, n, 1, &scratch, nullptr)) return e;
    // Position p is the string at depth p + 1; the comparator answers the inverse of the string
    // order, so the positions read backwards give the strings in the order of the mode.
    sort_indices_with_comparator(n, compare_strings_desc, reinterpret_cast<int32_t*>(scratch), ctx,
                                 descending);
    if (nargout == 2) {
        double* row = nullptr;
        if (int e = push_matrix(ctx, 1, n, &row, nullptr)) return e;
        const auto* p = reinterpret_cast<const int32_t*>(scratch);
        for (int32_t k = 0; k < n; ++k)
            row[k] = n - p[n - 1 - k];
        roll_values(ctx, n + 2, n + 1);
    }
    // The popped scratch stays readable just above the used data; the rotations below move
    // only values beneath it.
    auto* p = reinterpret_cast<int32_t*>(value_data(ctx, 0));
    drop_below(ctx, 0, 1);
    for (int32_t t = n - 1; t >= 1; --t) {
        const int32_t pt = p[t];
        roll_values(ctx, t + 1, t - pt);
        for (int32_t m = 0; m < t; ++m)
            p[m] = (p[m] + t - pt) % (t + 1);
    }
    return make_list(ctx, n, false, nullptr, 0);
}

// Orders every vector of single, integer, char or logical data through positions and one copy
// of the vector, both in a scratch block of 2 * len units reused for every vector.
int sort_by_comparator(EngineContext* ctx, const ArrayView& x, const Reduction& r, double* index,
                       bool descending, WorkPoll* poll) {
    if (r.len == 0 || x.numel == 0) return err::ok;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, 2 * r.len, &room)) return e;
    auto* positions = static_cast<int32_t*>(room);
    auto* copy = static_cast<uint8_t*>(room) + 8 * static_cast<size_t>(r.len);
    const bool single = x.family == ArrayFamily::single;
    const SortComparator compare =
        single ? compare_single : integer_comparator(x.element_size, x.is_unsigned);
    const size_t size = static_cast<size_t>(x.element_size);
    auto* data = static_cast<uint8_t*>(x.elements);
    uint8_t* imag = x.complex ? data + size * static_cast<size_t>(x.numel) : nullptr;
    uint8_t* copy_imag = copy + size * static_cast<size_t>(r.len);
    const int64_t s = r.stride;
    r.each_vector([&](int64_t base) {
        SortKeyView view{data + size * base, imag ? imag + size * base : nullptr,
                         static_cast<uint8_t>(descending ? 0 : 1), r.stride};
        if (poll->add(r.len)) return;
        sort_indices_with_comparator(r.len, compare, positions, &view, descending, poll);
        if (poll->broken()) return;
        for (int32_t k = 0; k < r.len; ++k) {
            const int64_t at = base + k * s;
            std::memcpy(copy + size * k, data + size * at, size);
            if (imag) std::memcpy(copy_imag + size * k, imag + size * at, size);
        }
        for (int32_t m = 0; m < r.len; ++m) {
            const int64_t at = base + m * s;
            const size_t from = size * static_cast<size_t>(positions[m]);
            std::memcpy(data + size * at, copy + from, size);
            if (imag) std::memcpy(imag + size * at, copy_imag + from, size);
            if (index) index[at] = positions[m] + 1;
        }
    });
    return err::ok;
}

int sort_array(EngineContext* ctx, int nargin, int nargout, bool descending) {
    if (view_array(ctx, nargin - 1).family == ArrayFamily::none) return err::wrongType;
    int dim = -1;
    if (nargin == 2) {
        if (int e = pop_dimension(ctx, &dim)) return e;
    }
    ArrayView x = view_array(ctx, 0);
    Reduction r;
    int32_t split[3];
    split_dims(x.ndims, x.dims(), &dim, split);
    r.dim = dim;
    r.outer = split[0];
    r.stride = split[1];
    r.len = split[2];
    double* index = nullptr;
    if (nargout == 2) {
        if (int e = push_nd_double(ctx, x.ndims, x.dims(), &index, nullptr)) return e;
        const int64_t s = r.stride;
        r.each_vector([&](int64_t base) {
            for (int32_t k = 0; k < r.len; ++k)
                index[base + k * s] = k + 1;
        });
        x = view_array(ctx, 1);
    }
    WorkPoll poll(ctx);
    if (x.family == ArrayFamily::plain_double || x.family == ArrayFamily::nd_double) {
        auto* re = static_cast<double*>(x.elements);
        double* im = x.complex ? re + x.numel : nullptr;
        r.each_vector([&](int64_t base) {
            double* carried = index ? index + base : nullptr;
            if (poll.add(r.len)) return;
            if (im) {
                shell_sort_complex(re + base, im + base, carried, r.len, r.stride, descending,
                                   &poll);
            } else if (r.stride == 1 && r.len >= kLargeVector) {
                if (carried) {
                    KeyedSort(re + base, carried, descending, &poll).run(r.len);
                } else {
                    sort_large_real(re + base, r.len, descending, &poll);
                }
            } else if (carried) {
                shell_sort_real_with_tiebreak(re + base, carried, r.len, r.stride, descending,
                                              &poll);
            } else {
                shell_sort_real(re + base, r.len, r.stride, descending, &poll);
            }
        });
    } else if (int e = sort_by_comparator(ctx, x, r, index, descending, &poll)) {
        return e;
    }
    if (poll.broken()) return err::halted;
    if (nargout == 2) roll_values(ctx, 2, 1);
    return err::ok;
}

}  // namespace

int sort(EngineContext* ctx, int nargin, int nargout) {
    if (check_args(ctx, nargin, nullptr)) return err::wrongType46;
    if (nargout == 0) {
        drop_below(ctx, 0, nargin);
        return err::ok;
    }
    bool descending = false;
    if (nargin >= 2) {
        bool found = false;
        if (int e = read_mode(ctx, &found, &descending)) return e;
        if (found) {
            drop_below(ctx, 0, 1);
            --nargin;
        }
    }
    if (nargin >= 3) return err::tooManyArgin;
    if (is_list(ctx, nargin - 1) || is_struct(ctx, nargin - 1)) {
        if (nargin != 1) return err::wrongType;
        return sort_strings(ctx, nargout, descending);
    }
    return sort_array(ctx, nargin, nargout, descending);
}

}  // namespace mervato
