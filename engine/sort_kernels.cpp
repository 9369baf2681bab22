// The Shell-sort kernels: one gap sequence and one gapped insertion (shell_passes), instantiated
// per key type with its shift condition and the vectors it carries. Everything happens in the
// caller's memory; one element and its carried elements are held aside during an insertion.
#include "engine/sort_kernels.h"

#include "engine/work_poll.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mervato {

namespace {

using Pos = std::ptrdiff_t;

// Gaps are the members of 1, 4, 13, 40, ... (h = 3h + 1) below n, largest first. For each gap,
// element i is held aside and the elements i - h, i - 2h, ... move up by one gap while the
// sequence's shift condition holds between them and the held element. The gap is computed in
// 64 bits: for n near 2^31 the first member not below n exceeds the int32 range.
// A break poll, when given, counts one unit per element placed, one check per 4096 of them.
template <class Seq>
inline void shell_passes(int n, Seq& seq, WorkPoll* poll = nullptr) {
    if (n <= 1) return;
    Pos h = 1;
    while (h < n)
        h = 3 * h + 1;
    do {
        h /= 3;
        for (Pos i = h; i < n; ++i) {
            if ((i & 4095) == 0 && work_done(poll, 4096 * 8)) return;
            seq.take(i);
            Pos j = i;
            while (j >= h && seq.shifts(j - h)) {
                seq.move(j - h, j);
                j -= h;
            }
            seq.put(j);
        }
    } while (h > 1);
}

// L (placed) moves past v (held) when it orders after v: a NaN moves past every number, so NaN
// elements end last in both directions; between two NaN nothing moves.
template <bool Descending>
inline bool real_shifts(double placed, double held) {
    if (std::isnan(placed)) return !std::isnan(held);
    return Descending ? placed < held : placed > held;
}

// Equality for the tie-break: two NaN are equal here.
inline bool real_equal(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

template <bool Descending>
struct RealSeq {
    double* data;
    Pos stride;
    double v = 0;

    void take(Pos i) { v = data[i * stride]; }
    bool shifts(Pos k) const { return real_shifts<Descending>(data[k * stride], v); }
    void move(Pos from, Pos to) { data[to * stride] = data[from * stride]; }
    void put(Pos j) { data[j * stride] = v; }
};

template <bool Descending>
struct RealTiebreakSeq {
    double* keys;
    double* second;
    Pos stride;
    double v = 0;
    double v2 = 0;

    void take(Pos i) {
        v = keys[i * stride];
        v2 = second[i * stride];
    }
    bool shifts(Pos k) const {
        const double placed = keys[k * stride];
        return real_shifts<Descending>(placed, v) ||
               (real_equal(placed, v) && second[k * stride] > v2);
    }
    void move(Pos from, Pos to) {
        keys[to * stride] = keys[from * stride];
        second[to * stride] = second[from * stride];
    }
    void put(Pos j) {
        keys[j * stride] = v;
        second[j * stride] = v2;
    }
};

struct RealIndexSeq {
    double* data;
    int32_t* index;
    Pos stride;
    double v = 0;
    int32_t vi = 0;

    void take(Pos i) {
        v = data[i * stride];
        vi = index[i * stride];
    }
    bool shifts(Pos k) const { return real_shifts<false>(data[k * stride], v); }
    void move(Pos from, Pos to) {
        data[to * stride] = data[from * stride];
        index[to * stride] = index[from * stride];
    }
    void put(Pos j) {
        data[j * stride] = v;
        index[j * stride] = vi;
    }
};

// The complex order key (|z|^2, |Re z|, Im z); an element with a NaN part has no key and
// orders after every number.
struct ComplexKey {
    double modulus2;
    double abs_re;
    double im;
    bool nan;
};

inline ComplexKey complex_key(double re, double im) {
    return {re * re + im * im, std::fabs(re), im, std::isnan(re) || std::isnan(im)};
}

// Lexicographic a > b over the three parts of two keys without NaN.
inline bool key_greater(const ComplexKey& a, const ComplexKey& b) {
    if (a.modulus2 != b.modulus2) return a.modulus2 > b.modulus2;
    if (a.abs_re != b.abs_re) return a.abs_re > b.abs_re;
    return a.im > b.im;
}

template <bool Descending>
inline bool complex_shifts(const ComplexKey& placed, const ComplexKey& held) {
    if (placed.nan) return !held.nan;
    if (held.nan) return false;
    return Descending ? key_greater(held, placed) : key_greater(placed, held);
}

template <bool Descending, bool HasIndex>
struct ComplexSeq {
    double* re;
    double* im;
    double* index;
    Pos stride;
    double vre = 0;
    double vim = 0;
    double vi = 0;
    ComplexKey vkey{};

    void take(Pos i) {
        vre = re[i * stride];
        vim = im[i * stride];
        if constexpr (HasIndex) vi = index[i * stride];
        vkey = complex_key(vre, vim);
    }
    bool shifts(Pos k) const {
        return complex_shifts<Descending>(complex_key(re[k * stride], im[k * stride]), vkey);
    }
    void move(Pos from, Pos to) {
        re[to * stride] = re[from * stride];
        im[to * stride] = im[from * stride];
        if constexpr (HasIndex) index[to * stride] = index[from * stride];
    }
    void put(Pos j) {
        re[j * stride] = vre;
        im[j * stride] = vim;
        if constexpr (HasIndex) index[j * stride] = vi;
    }
};

// Keys are contiguous; the carried vectors (and the tie-break) lie at the stride.
template <bool Descending, bool HasTiebreak>
struct KeysWithValuesSeq {
    double* keys;
    double* first;
    double* second;
    double* tiebreak;
    Pos stride;
    double v = 0;
    double v1 = 0;
    double v2 = 0;
    double vt = 0;

    void take(Pos i) {
        v = keys[i];
        v1 = first[i * stride];
        v2 = second[i * stride];
        if constexpr (HasTiebreak) vt = tiebreak[i * stride];
    }
    bool shifts(Pos k) const {
        const double placed = keys[k];
        if (real_shifts<Descending>(placed, v)) return true;
        if constexpr (HasTiebreak) return real_equal(placed, v) && tiebreak[k * stride] > vt;
        return false;
    }
    void move(Pos from, Pos to) {
        keys[to] = keys[from];
        first[to * stride] = first[from * stride];
        second[to * stride] = second[from * stride];
        if constexpr (HasTiebreak) tiebreak[to * stride] = tiebreak[from * stride];
    }
    void put(Pos j) {
        keys[j] = v;
        first[j * stride] = v1;
        second[j * stride] = v2;
        if constexpr (HasTiebreak) tiebreak[j * stride] = vt;
    }
};

struct IntSeq {
    int32_t* data;
    int32_t v = 0;

    void take(Pos i) { v = data[i]; }
    bool shifts(Pos k) const { return data[k] > v; }
    void move(Pos from, Pos to) { data[to] = data[from]; }
    void put(Pos j) { data[j] = v; }
};

struct IntPairSeq {
    int32_t* keys;
    int32_t* values;
    int32_t v = 0;
    int32_t vv = 0;

    void take(Pos i) {
        v = keys[i];
        vv = values[i];
    }
    bool shifts(Pos k) const { return keys[k] > v; }
    void move(Pos from, Pos to) {
        keys[to] = keys[from];
        values[to] = values[from];
    }
    void put(Pos j) {
        keys[j] = v;
        values[j] = vv;
    }
};

// The comparator's answer counts by its sign only; reducing it to -1, 0 or 1 first keeps the
// negation for a descending sort defined for any int it returns.
template <bool Descending>
struct ComparatorSeq {
    SortComparator comparator;
    int32_t* index;
    void* user;
    int32_t v = 0;

    void take(Pos i) { v = index[i]; }
    bool shifts(Pos k) const {
        const int32_t placed = index[k];
        const int answer = comparator(v, placed, user);
        int d = (answer > 0) - (answer < 0);
        if (Descending) d = -d;
        return d < 0 || (d == 0 && placed > v);
    }
    void move(Pos from, Pos to) { index[to] = index[from]; }
    void put(Pos j) { index[j] = v; }
};

template <template <bool> class Seq, class... Args>
inline void run_directed(int n, bool descending, WorkPoll* poll, Args... args) {
    if (descending) {
        Seq<true> seq{args...};
        shell_passes(n, seq, poll);
    } else {
        Seq<false> seq{args...};
        shell_passes(n, seq, poll);
    }
}

}  // namespace

void shell_sort_real(double* data, int n, int stride, bool descending, WorkPoll* poll) {
    run_directed<RealSeq>(n, descending, poll, data, Pos{stride});
}

void shell_sort_real_with_tiebreak(double* keys, double* second, int n, int stride,
                                   bool descending, WorkPoll* poll) {
    run_directed<RealTiebreakSeq>(n, descending, poll, keys, second, Pos{stride});
}

void shell_sort_real_with_index(double* data, int32_t* index, int n, int stride) {
    RealIndexSeq seq{data, index, stride};
    shell_passes(n, seq);
}

void shell_sort_complex(double* re, double* im, double* index, int n, int stride, bool descending,
                        WorkPoll* poll) {
    const Pos s = stride;
    if (index != nullptr) {
        if (descending) {
            ComplexSeq<true, true> seq{re, im, index, s};
            shell_passes(n, seq, poll);
        } else {
            ComplexSeq<false, true> seq{re, im, index, s};
            shell_passes(n, seq, poll);
        }
    } else if (descending) {
        ComplexSeq<true, false> seq{re, im, nullptr, s};
        shell_passes(n, seq, poll);
    } else {
        ComplexSeq<false, false> seq{re, im, nullptr, s};
        shell_passes(n, seq, poll);
    }
}

void shell_sort_keys_with_values(double* keys, double* first, double* second, double* tiebreak,
                                 int n, int stride, bool descending, WorkPoll* poll) {
    const Pos s = stride;
    if (tiebreak != nullptr) {
        if (descending) {
            KeysWithValuesSeq<true, true> seq{keys, first, second, tiebreak, s};
            shell_passes(n, seq, poll);
        } else {
            KeysWithValuesSeq<false, true> seq{keys, first, second, tiebreak, s};
            shell_passes(n, seq, poll);
        }
    } else if (descending) {
        KeysWithValuesSeq<true, false> seq{keys, first, second, nullptr, s};
        shell_passes(n, seq, poll);
    } else {
        KeysWithValuesSeq<false, false> seq{keys, first, second, nullptr, s};
        shell_passes(n, seq, poll);
    }
}

void shell_sort_int(int32_t* data, int n, WorkPoll* poll) {
    IntSeq seq{data};
    shell_passes(n, seq, poll);
}

void shell_sort_int_pairs(int32_t* keys, int32_t* values, int n) {
    IntPairSeq seq{keys, values};
    shell_passes(n, seq);
}

void sort_indices_with_comparator(int n, SortComparator comparator, int32_t* index, void* user,
                                  bool descending, WorkPoll* poll) {
    for (int k = 0; k < n; ++k)
        index[k] = k;
    run_directed<ComparatorSeq>(n, descending, poll, comparator, index, user);
}

}  // namespace mervato
