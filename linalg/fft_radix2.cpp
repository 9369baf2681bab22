// The power-of-two kernel over a twiddle table: a bit-reversed copy, then butterflies of
// doubling width. A butterfly is the same operations on the same operands in whatever order
// the loops reach it, so the order serves the cache alone: the narrowest widths run on small
// tiles during the bit-reversed copy, the others two at a time in one pass, block by block while
// they fit in a block, and transforms lying side by side run innermost.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "linalg/fft_kernels.h"

namespace mervato {

namespace {

// The widths up to this many elements run one block at a time: 4096 elements of two planes
// take 64 KiB, which stays in the second-level cache while every narrow width passes over it.
constexpr int32_t kBlock = 4096;

// hi = lo - t hi and lo = lo + t hi, with the product as the recurrence kernel computes it.
inline void butterfly(double& lo_re, double& lo_im, double& hi_re, double& hi_im, double t_re,
                      double t_im) {
    const double a_re = t_re * hi_re - t_im * hi_im;
    const double a_im = t_re * hi_im + t_im * hi_re;
    hi_re = lo_re - a_re;
    hi_im = lo_im - a_im;
    lo_re += a_re;
    lo_im += a_im;
}

// The butterflies of one group of width w: lo at lr, li and hi at hr, hi_im, half of each.
void group_pass(double* __restrict lr, double* __restrict li, double* __restrict hr,
                double* __restrict hi, const double* __restrict tr, const double* __restrict ti,
                int64_t half) {
    for (int64_t i = 0; i < half; ++i)
        butterfly(lr[i], li[i], hr[i], hi[i], tr[i], ti[i]);
}

// One width w over len contiguous elements; tr and ti are the width's twiddles.
void width_pass(double* re, double* im, int64_t len, int64_t w, const double* tr,
                const double* ti) {
    const int64_t half = w / 2;
    for (int64_t g = 0; g < len; g += w)
        group_pass(re + g, im + g, re + g + half, im + g + half, tr, ti, half);
}

// The quadruples (a, b, c, d) at i, i + q, i + 2q, i + 3q of one group of width 4q: their two
// butterflies of width 2q (twiddles t1) and then their two of width 4q (t2, from i and i + q).
// Only the first `count` of the q quadruples are run.
void quad_group_pass(double* __restrict ar, double* __restrict ai, double* __restrict br,
                     double* __restrict bi, double* __restrict cr, double* __restrict ci,
                     double* __restrict dr, double* __restrict di, const double* __restrict tr1,
                     const double* __restrict ti1, const double* __restrict tr2,
                     const double* __restrict ti2, int64_t q, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        double a_re = ar[i], a_im = ai[i], b_re = br[i], b_im = bi[i];
        double c_re = cr[i], c_im = ci[i], d_re = dr[i], d_im = di[i];
        butterfly(a_re, a_im, b_re, b_im, tr1[i], ti1[i]);
        butterfly(c_re, c_im, d_re, d_im, tr1[i], ti1[i]);
        butterfly(a_re, a_im, c_re, c_im, tr2[i], ti2[i]);
        butterfly(b_re, b_im, d_re, d_im, tr2[i + q], ti2[i + q]);
        ar[i] = a_re;
        ai[i] = a_im;
        br[i] = b_re;
        bi[i] = b_im;
        cr[i] = c_re;
        ci[i] = c_im;
        dr[i] = d_re;
        di[i] = d_im;
    }
}

// Widths w and 2w in one pass over len contiguous elements.
void double_width_pass(double* re, double* im, int64_t len, int64_t w, const double* tr1,
                       const double* ti1, const double* tr2, const double* ti2) {
    const int64_t q = w / 2;
    for (int64_t g = 0; g < len; g += 2 * w) {
        quad_group_pass(re + g, im + g, re + g + q, im + g + q, re + g + w, im + g + w,
                        re + g + w + q, im + g + w + q, tr1, ti1, tr2, ti2, q, q);
    }
}

// Widths 2 and 4 in one pass over len contiguous elements, a group of four at a time (the
// groups are too short for the loops above).
void first_two_widths(double* __restrict re, double* __restrict im, int64_t len, const double* tr,
                      const double* ti) {
    const double t2_re = tr[0], t2_im = ti[0];
    const double t4a_re = tr[1], t4a_im = ti[1], t4b_re = tr[2], t4b_im = ti[2];
    for (int64_t g = 0; g < len; g += 4) {
        double a_re = re[g], a_im = im[g], b_re = re[g + 1], b_im = im[g + 1];
        double c_re = re[g + 2], c_im = im[g + 2], d_re = re[g + 3], d_im = im[g + 3];
        butterfly(a_re, a_im, b_re, b_im, t2_re, t2_im);
        butterfly(c_re, c_im, d_re, d_im, t2_re, t2_im);
        butterfly(a_re, a_im, c_re, c_im, t4a_re, t4a_im);
        butterfly(b_re, b_im, d_re, d_im, t4b_re, t4b_im);
        re[g] = a_re;
        im[g] = a_im;
        re[g + 1] = b_re;
        im[g + 1] = b_im;
        re[g + 2] = c_re;
        im[g + 2] = c_im;
        re[g + 3] = d_re;
        im[g + 3] = d_im;
    }
}

// Widths from..to (powers of two) over len contiguous elements, two at a time where both
// remain. The twiddles of width w start at w/2 - 1 in each plane of the table.
void widths(double* re, double* im, int64_t len, int64_t from, int64_t to, const double* tr,
            const double* ti) {
    int64_t w = from;
    if (w == 2 && to >= 4) {
        first_two_widths(re, im, len, tr, ti);
        w = 8;
    }
    for (; 2 * w <= to; w *= 4)
        double_width_pass(re, im, len, w, tr + w / 2 - 1, ti + w / 2 - 1, tr + w - 1, ti + w - 1);
    if (w <= to) width_pass(re, im, len, w, tr + w / 2 - 1, ti + w / 2 - 1);
}

// The widths from `first` (2, or 32 after the bit-reversed copy that runs the narrower ones)
// of one transform of n contiguous elements.
void contiguous_butterflies(double* re, double* im, int64_t n, const double* tr, const double* ti,
                            int64_t first = 2) {
    const int64_t block = std::min<int64_t>(n, kBlock);
    if (first <= block)
        for (int64_t b = 0; b < n; b += block)
            widths(re + b, im + b, block, first, block, tr, ti);
    if (block < n) widths(re, im, n, 2 * block, n, tr, ti);
}

// The decimation in frequency runs the widths from the widest down with the butterfly
// lo = lo + hi, hi = (lo - hi) t: natural order in, bit-reversed order out.
inline void dif_butterfly(double& lo_re, double& lo_im, double& hi_re, double& hi_im, double t_re,
                          double t_im) {
    const double d_re = lo_re - hi_re, d_im = lo_im - hi_im;
    lo_re += hi_re;
    lo_im += hi_im;
    hi_re = d_re * t_re - d_im * t_im;
    hi_im = d_re * t_im + d_im * t_re;
}

void dif_group_pass(double* __restrict lr, double* __restrict li, double* __restrict hr,
                    double* __restrict hi, const double* __restrict tr, const double* __restrict ti,
                    int64_t half) {
    for (int64_t i = 0; i < half; ++i)
        dif_butterfly(lr[i], li[i], hr[i], hi[i], tr[i], ti[i]);
}

// Widths 4q and then 2q for the quadruples of one group of width 4q.
void dif_quad_group_pass(double* __restrict ar, double* __restrict ai, double* __restrict br,
                         double* __restrict bi, double* __restrict cr, double* __restrict ci,
                         double* __restrict dr, double* __restrict di, const double* __restrict tr1,
                         const double* __restrict ti1, const double* __restrict tr2,
                         const double* __restrict ti2, int64_t q) {
    for (int64_t i = 0; i < q; ++i) {
        double a_re = ar[i], a_im = ai[i], b_re = br[i], b_im = bi[i];
        double c_re = cr[i], c_im = ci[i], d_re = dr[i], d_im = di[i];
        dif_butterfly(a_re, a_im, c_re, c_im, tr2[i], ti2[i]);
        dif_butterfly(b_re, b_im, d_re, d_im, tr2[i + q], ti2[i + q]);
        dif_butterfly(a_re, a_im, b_re, b_im, tr1[i], ti1[i]);
        dif_butterfly(c_re, c_im, d_re, d_im, tr1[i], ti1[i]);
        ar[i] = a_re;
        ai[i] = a_im;
        br[i] = b_re;
        bi[i] = b_im;
        cr[i] = c_re;
        ci[i] = c_im;
        dr[i] = d_re;
        di[i] = d_im;
    }
}

// Widths 4 and 2 of the decimation in frequency in one pass, a group of four at a time.
void last_two_dif_widths(double* __restrict re, double* __restrict im, int64_t len,
                         const double* tr, const double* ti) {
    const double t2_re = tr[0], t2_im = ti[0];
    const double t4a_re = tr[1], t4a_im = ti[1], t4b_re = tr[2], t4b_im = ti[2];
    for (int64_t g = 0; g < len; g += 4) {
        double a_re = re[g], a_im = im[g], b_re = re[g + 1], b_im = im[g + 1];
        double c_re = re[g + 2], c_im = im[g + 2], d_re = re[g + 3], d_im = im[g + 3];
        dif_butterfly(a_re, a_im, c_re, c_im, t4a_re, t4a_im);
        dif_butterfly(b_re, b_im, d_re, d_im, t4b_re, t4b_im);
        dif_butterfly(a_re, a_im, b_re, b_im, t2_re, t2_im);
        dif_butterfly(c_re, c_im, d_re, d_im, t2_re, t2_im);
        re[g] = a_re;
        im[g] = a_im;
        re[g + 1] = b_re;
        im[g + 1] = b_im;
        re[g + 2] = c_re;
        im[g + 2] = c_im;
        re[g + 3] = d_re;
        im[g + 3] = d_im;
    }
}

// One width w of the decimation in frequency over len contiguous elements.
void dif_width_pass(double* re, double* im, int64_t len, int64_t w, const double* tr,
                    const double* ti) {
    const int64_t half = w / 2;
    for (int64_t g = 0; g < len; g += w)
        dif_group_pass(re + g, im + g, re + g + half, im + g + half, tr + half - 1, ti + half - 1,
                       half);
}

// Widths from down to to (powers of two, from >= to) over len contiguous elements, two at a
// time; an odd one out goes first, so that widths 4 and 2 end the run together.
void dif_widths(double* re, double* im, int64_t len, int64_t from, int64_t to, const double* tr,
                const double* ti) {
    int64_t count = 1;
    for (int64_t w = from; w > to; w /= 2)
        ++count;
    int64_t w = from;
    if (count % 2 == 1) {
        dif_width_pass(re, im, len, w, tr, ti);
        w /= 2;
    }
    for (; w > to; w /= 4) {
        if (w == 4) {
            last_two_dif_widths(re, im, len, tr, ti);
            continue;
        }
        const int64_t q = w / 4;
        for (int64_t g = 0; g < len; g += w) {
            dif_quad_group_pass(re + g, im + g, re + g + q, im + g + q, re + g + 2 * q,
                                im + g + 2 * q, re + g + 3 * q, im + g + 3 * q, tr + q - 1,
                                ti + q - 1, tr + 2 * q - 1, ti + 2 * q - 1, q);
        }
    }
}

// All widths of one transform whose elements lie spacing apart.
void strided_butterflies(double* re, double* im, int64_t n, int64_t spacing, const double* tr,
                         const double* ti) {
    for (int64_t w = 2; w <= n; w *= 2) {
        const int64_t half = w / 2;
        const double* wr = tr + half - 1;
        const double* wi = ti + half - 1;
        for (int64_t g = 0; g < n; g += w) {
            for (int64_t i = 0; i < half; ++i) {
                const int64_t lo = (g + i) * spacing, hi = lo + half * spacing;
                butterfly(re[lo], im[lo], re[hi], im[hi], wr[i], wi[i]);
            }
        }
    }
}

// All widths of count transforms lying side by side (step 1), the transforms innermost.
void side_by_side_butterflies(double* re, double* im, int64_t n, int64_t spacing, int32_t count,
                              const double* tr, const double* ti) {
    for (int64_t w = 2; w <= n; w *= 2) {
        const int64_t half = w / 2;
        const double* wr = tr + half - 1;
        const double* wi = ti + half - 1;
        for (int64_t g = 0; g < n; g += w) {
            for (int64_t i = 0; i < half; ++i) {
                const int64_t lo = (g + i) * spacing, hi = lo + half * spacing;
                double* __restrict lr = re + lo;
                double* __restrict li = im + lo;
                double* __restrict hr = re + hi;
                double* __restrict hi_im = im + hi;
                const double t_re = wr[i], t_im = wi[i];
                for (int32_t t = 0; t < count; ++t)
                    butterfly(lr[t], li[t], hr[t], hi_im[t], t_re, t_im);
            }
        }
    }
}

// e steps through the bit reversals of 0, 1, 2, ... over log2(n) bits: 1 is added at the top
// bit with the carry running downwards.
inline int64_t next_reversed(int64_t e, int64_t n) {
    int64_t bit = n >> 1;
    for (; bit > 0 && (e & bit) != 0; bit >>= 1)
        e ^= bit;
    return e | bit;
}

// The number of bits of n - 1, n a power of two.
inline int log2_of(int64_t n) {
    int bits = 0;
    while ((int64_t{1} << bits) < n)
        ++bits;
    return bits;
}

// The bit reversals of 0 .. 15 over four bits.
constexpr int64_t kReversed4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

constexpr int64_t kSide = 16;
using Tile = double[kSide][kSide];

// Each column of the tiles (element c of column j at row c) times scale, then through widths 2
// to 16: row by row, so that the 16 columns run side by side.
inline void scale_and_narrow_widths(Tile& re, Tile& im, double scale, const double* tr,
                                    const double* ti) {
    for (int64_t c = 0; c < kSide; ++c)
        for (int64_t j = 0; j < kSide; ++j) {
            re[c][j] *= scale;
            im[c][j] *= scale;
        }
    for (int64_t w = 2; w <= kSide; w *= 2) {
        const int64_t half = w / 2;
        for (int64_t g = 0; g < kSide; g += w)
            for (int64_t i = 0; i < half; ++i) {
                const double t_re = tr[half - 1 + i], t_im = ti[half - 1 + i];
                double* __restrict lr = re[g + i];
                double* __restrict li = im[g + i];
                double* __restrict hr = re[g + i + half];
                double* __restrict hi = im[g + i + half];
                for (int64_t j = 0; j < kSide; ++j)
                    butterfly(lr[j], li[j], hr[j], hi[j], t_re, t_im);
            }
    }
}

// y = x in bit-reversed order times scale for n = 2^bits contiguous elements, bits >= 8, with
// widths 2 to 16 run on each 16 elements before they are written. With d = (a, b, c), a and c
// of four bits, the element of d comes from (rev c, rev b, rev a): for one middle part b the
// 16 x 16 elements read and written stay in the first-level cache. The 16 runs of 16 elements
// read lie n/16 apart, where they would share a few sets of the cache: each is copied once
// into a tile, row c, and column rev a of the tile is the group of 16 written at (a, b, 0).
// Input elements lie `in_step` apart (1, or 2 for interleaved parts).
template <int64_t InStep>
void reversed_copy_blocked(const double* __restrict x_re, const double* __restrict x_im,
                           double* __restrict y_re, double* __restrict y_im, int bits, double scale,
                           const double* tr, const double* ti) {
    constexpr int k = 4;
    const int mid = bits - 2 * k;
    const int64_t middles = int64_t{1} << mid;
    alignas(64) Tile tile_re;
    alignas(64) Tile tile_im;
    int64_t reversed_b = 0;
    for (int64_t b = 0; b < middles; ++b) {
        // tile[c][j] is the element (rev c, rev b, j).
        for (int64_t c = 0; c < kSide; ++c) {
            const int64_t e = (kReversed4[c] << (k + mid)) | (reversed_b << k);
            for (int64_t j = 0; j < kSide; ++j) {
                tile_re[c][j] = x_re[(e + j) * InStep];
                tile_im[c][j] = x_im[(e + j) * InStep];
            }
        }
        scale_and_narrow_widths(tile_re, tile_im, scale, tr, ti);
        for (int64_t a = 0; a < kSide; ++a) {
            const int64_t d0 = (a << (k + mid)) | (b << k);
            const int64_t j = kReversed4[a];
            for (int64_t c = 0; c < kSide; ++c) {
                y_re[d0 + c] = tile_re[c][j];
                y_im[d0 + c] = tile_im[c][j];
            }
        }
        reversed_b = next_reversed(reversed_b, middles);
    }
}

// The same over y's own elements (y holds the input): the elements written for one middle part b
// are those read for the middle part rev b, and the other way round, so both tiles are read
// before either is written.
void reversed_swap_blocked(double* y_re, double* y_im, int bits, double scale, const double* tr,
                           const double* ti) {
    constexpr int k = 4;
    const int mid = bits - 2 * k;
    const int64_t middles = int64_t{1} << mid;
    alignas(64) Tile tile_re[2];
    alignas(64) Tile tile_im[2];
    int64_t reversed_b = 0;
    for (int64_t b = 0; b < middles; ++b) {
        const int64_t rb = reversed_b;
        reversed_b = next_reversed(reversed_b, middles);
        if (rb < b) continue;
        const int64_t parts[2] = {b, rb};
        const int tiles = rb == b ? 1 : 2;
        // tile[p][c][j] is the element (rev c, rev part p, j), written to the part p.
        for (int p = 0; p < tiles; ++p)
            for (int64_t c = 0; c < kSide; ++c) {
                const int64_t e = (kReversed4[c] << (k + mid)) | (parts[1 - p] << k);
                for (int64_t j = 0; j < kSide; ++j) {
                    tile_re[p][c][j] = y_re[e + j];
                    tile_im[p][c][j] = y_im[e + j];
                }
            }
        for (int p = 0; p < tiles; ++p) {
            scale_and_narrow_widths(tile_re[p], tile_im[p], scale, tr, ti);
            for (int64_t a = 0; a < kSide; ++a) {
                const int64_t d0 = (a << (k + mid)) | (parts[p] << k);
                const int64_t j = kReversed4[a];
                for (int64_t c = 0; c < kSide; ++c) {
                    y_re[d0 + c] = tile_re[p][c][j];
                    y_im[d0 + c] = tile_im[p][c][j];
                }
            }
        }
    }
}

// The twiddles of one width w, t(i+1) = t(i) (cos + i sin)(2 pi / w), written to the table
// one at a time; a width of 0 has none.
class TwiddleRecurrence {
  public:
    TwiddleRecurrence(double* tr, double* ti, int64_t w, bool inverse)
        : tr_(tr + std::max<int64_t>(w / 2 - 1, 0)),
          ti_(ti + std::max<int64_t>(w / 2 - 1, 0)),
          half_(w / 2) {
        if (w == 0) return;
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(w);
        c_ = std::cos(angle);
        s_ = inverse ? std::sin(angle) : -std::sin(angle);
    }
    bool done() const { return i_ == half_; }
    void step() {
        tr_[i_] = t_re_;
        ti_[i_] = t_im_;
        const double next = t_re_ * c_ - t_im_ * s_;
        t_im_ = t_re_ * s_ + t_im_ * c_;
        t_re_ = next;
        ++i_;
    }

  private:
    double* tr_;
    double* ti_;
    int64_t half_;
    int64_t i_ = 0;
    double c_ = 0.0, s_ = 0.0, t_re_ = 1.0, t_im_ = 0.0;
};

// The recurrence twiddles of one length and direction, kept between calls: their chains of
// dependent products cost about a tenth of a transform. A transform that finds the table in use
// or too small fills its own, with the same figures.
constexpr int32_t kMaxKeptRadix2Length = 1 << 19;
KeptTable<2 * kMaxKeptRadix2Length> g_kept_radix2_twiddles;

}  // namespace

const double* radix2_twiddles(int32_t n, bool inverse, double* work,
                              std::unique_lock<std::mutex>& lock) {
    if (n <= kMaxKeptRadix2Length)
        if (const double* kept = g_kept_radix2_twiddles.take(
                n, inverse, lock, [&](double* table) { fill_radix2_twiddles(table, n, inverse); }))
            return kept;
    fill_radix2_twiddles(work, n, inverse);
    return work;
}

void fill_radix2_twiddles(double* table, int32_t n, bool inverse) {
    if (n < 2) return;
    double* tr = table;
    double* ti = table + (n - 1);
    // Each width's recurrence is a chain of dependent products. The widest width's chain (n/2
    // steps) runs beside the chains of the narrower widths one after another (n/2 - 1 steps in
    // all), so that the processor overlaps the two.
    TwiddleRecurrence wide(tr, ti, n, inverse);
    int64_t w = 2;
    TwiddleRecurrence narrow(tr, ti, w < n ? w : 0, inverse);
    while (!wide.done()) {
        wide.step();
        if (narrow.done()) continue;
        narrow.step();
        if (narrow.done() && 2 * w < n) {
            w *= 2;
            narrow = TwiddleRecurrence(tr, ti, w, inverse);
        }
    }
}

void fill_accurate_radix2_twiddles(double* table, int32_t n, double* scratch) {
    if (n < 2) return;
    double* tr = table;
    double* ti = table + (n - 1);
    // The widest width's twiddles e^(-2 pi i k / n), k < n/2, as products of two correctly
    // rounded roots, k = h s + l: e^(-2 pi i h s / n) e^(-2 pi i l / n). Each factor's angle is
    // pi times an exact binary fraction.
    const int64_t half = n / 2;
    int64_t s = 1;
    while (s * s < half)
        ++s;
    const int64_t rows = (half + s - 1) / s;
    double* h_re = scratch;
    double* h_im = h_re + rows;
    double* l_re = h_im + rows;
    double* l_im = l_re + s;
    for (int64_t h = 0; h < rows; ++h) {
        const double angle = -std::numbers::pi * (2.0 * static_cast<double>(h * s) / n);
        h_re[h] = std::cos(angle);
        h_im[h] = std::sin(angle);
    }
    for (int64_t l = 0; l < s; ++l) {
        const double angle = -std::numbers::pi * (2.0 * static_cast<double>(l) / n);
        l_re[l] = std::cos(angle);
        l_im[l] = std::sin(angle);
    }
    double* wr = tr + half - 1;
    double* wi = ti + half - 1;
    for (int64_t k = 0; k < half; ++k) {
        const int64_t h = k / s, l = k % s;
        wr[k] = h_re[h] * l_re[l] - h_im[h] * l_im[l];
        wi[k] = h_re[h] * l_im[l] + h_im[h] * l_re[l];
    }
    // A narrower width w takes every (n/w)-th of them.
    for (int64_t w = 2; w < n; w *= 2) {
        const int64_t step = n / w;
        for (int64_t i = 0; i < w / 2; ++i) {
            tr[w / 2 - 1 + i] = wr[i * step];
            ti[w / 2 - 1 + i] = wi[i * step];
        }
    }
}

MV_FFT_LOOPS void radix2_transform(const double* x_re, const double* x_im, double* y_re,
                                   double* y_im, const Radix2Shape& shape, const double* table,
                                   double scale) {
    const int64_t n = shape.n, spacing = shape.spacing, step = shape.step;
    const int32_t count = shape.count;
    const int bits = log2_of(n);
    if (count == 1 && spacing == 1 && bits >= 8) {
        if (x_re == y_re) {
            reversed_swap_blocked(y_re, y_im, bits, scale, table, table + (n - 1));
        } else {
            reversed_copy_blocked<1>(x_re, x_im, y_re, y_im, bits, scale, table, table + (n - 1));
        }
        contiguous_butterflies(y_re, y_im, n, table, table + (n - 1), 32);
        return;
    }
    int64_t e = 0;
    for (int64_t d = 0; d < n; ++d) {
        const double* __restrict xr = x_re + e * spacing;
        const double* __restrict xi = x_im + e * spacing;
        double* __restrict yr = y_re + d * spacing;
        double* __restrict yi = y_im + d * spacing;
        for (int32_t t = 0; t < count; ++t) {
            yr[t * step] = xr[t * step] * scale;
            yi[t * step] = xi[t * step] * scale;
        }
        e = next_reversed(e, n);
    }
    const double* tr = table;
    const double* ti = table + (n - 1);
    if (count > 1 && step == 1) {
        side_by_side_butterflies(y_re, y_im, n, spacing, count, tr, ti);
        return;
    }
    for (int32_t t = 0; t < count; ++t) {
        double* re = y_re + t * step;
        double* im = y_im + t * step;
        if (spacing == 1) {
            contiguous_butterflies(re, im, n, tr, ti);
        } else {
            strided_butterflies(re, im, n, spacing, tr, ti);
        }
    }
}

MV_FFT_LOOPS void radix2_interleaved_transform(const double* x, double* y_re, double* y_im,
                                               int32_t n, const double* table, double scale) {
    reversed_copy_blocked<2>(x, x + 1, y_re, y_im, log2_of(n), scale, table, table + (n - 1));
    contiguous_butterflies(y_re, y_im, n, table, table + (n - 1), 32);
}

MV_FFT_LOOPS void radix2_natural_to_reversed(double* re, double* im, int32_t n,
                                             const double* table) {
    const double* tr = table;
    const double* ti = table + (n - 1);
    const int64_t block = std::min<int64_t>(n, kBlock);
    if (block < n) dif_widths(re, im, n, n, 2 * block, tr, ti);
    for (int64_t b = 0; b < n; b += block)
        dif_widths(re + b, im + b, block, block, 2, tr, ti);
}

MV_FFT_LOOPS void radix2_lower_half_to_reversed(double* re, double* im, int32_t n, int64_t filled,
                                                const double* table) {
    const double* tr = table;
    const double* ti = table + (n - 1);
    const int64_t half = n / 2;
    // Width n with a zero upper half: lo stays, hi = lo t.
    const double* __restrict wr = tr + half - 1;
    const double* __restrict wi = ti + half - 1;
    double* __restrict lr = re;
    double* __restrict li = im;
    double* __restrict hr = re + half;
    double* __restrict hi = im + half;
    for (int64_t k = 0; k < filled; ++k) {
        hr[k] = lr[k] * wr[k] - li[k] * wi[k];
        hi[k] = lr[k] * wi[k] + li[k] * wr[k];
    }
    std::fill(re + filled, re + half, 0.0);
    std::fill(im + filled, im + half, 0.0);
    std::fill(re + half + filled, re + n, 0.0);
    std::fill(im + half + filled, im + n, 0.0);
    const int64_t block = std::min<int64_t>(n, kBlock);
    if (block < n && half >= 2 * block) dif_widths(re, im, n, half, 2 * block, tr, ti);
    for (int64_t b = 0; b < n; b += block)
        dif_widths(re + b, im + b, block, std::min(block, half), 2, tr, ti);
}

MV_FFT_LOOPS void radix2_reversed_to_natural(double* re, double* im, int32_t n,
                                             const double* table) {
    contiguous_butterflies(re, im, n, table, table + (n - 1));
}

}  // namespace mervato
