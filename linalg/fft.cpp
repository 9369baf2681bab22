// Discrete Fourier transform of any length over strided vectors with split real and imaginary
// planes. Odd factors up to a bound are taken off by decimation in time, level by level, and
// the power-of-two remainder goes to the radix-2 kernel; a length with a larger factor goes
// through the chirp transform. Real input is transformed two vectors at a time as the two parts
// of one complex vector and separated afterwards.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>

#include "engine/checks.h"
#include "engine/unwind.h"
#include "linalg/fft_kernels.h"
#include "linalg/linalg.h"

namespace mervato {

static_assert(sizeof(FftFrame) == 24, "a frame is six 32-bit words");

namespace {

bool is_power_of_two(int32_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The smallest odd factor worth splitting off n (n neither 1 nor a power of two): 3, else the
// first of 5, 7, 11, 13, ... below the square root that divides n, else the odd part of n.
int32_t split_factor(int32_t n) {
    if (n % 3 == 0) return 3;
    for (int64_t f = 5; f * f < n; f += 6) {
        if (n % f == 0) return static_cast<int32_t>(f);
        if (n % (f + 2) == 0) return static_cast<int32_t>(f + 2);
    }
    int32_t odd = n;
    while (odd % 2 == 0)
        odd /= 2;
    return odd;
}

// Buffer pairs: pair 0 is the output, pair 1 the input. Level L writes pair L mod 2.
struct Pairs {
    double* re[2];
    double* im[2];
};

// The sub-transforms of one level: element 0 of each at a v-th vector's start plus c times the
// vectors' element stride, c below the product of the factors split off above the level. The
// loops run over `outer` bases and, innermost, `inner` bases `inner_step` apart; the inner
// ones lie side by side (step 1) whenever the layout allows it.
struct Bases {
    int64_t outer;
    int64_t outer_step;
    int64_t inner;
    int64_t inner_step;

    Bases(int32_t vectors, int64_t vstride, int64_t offsets, int64_t stride) {
        if (offsets > 1 && stride == 1) {
            outer = vectors, outer_step = vstride, inner = offsets, inner_step = 1;
        } else if (vectors > 1 && vstride == 1) {
            outer = offsets, outer_step = stride, inner = vectors, inner_step = 1;
        } else {
            outer = vectors, outer_step = vstride, inner = offsets, inner_step = stride;
        }
    }
    bool side_by_side() const { return inner > 1 && inner_step == 1; }
};

// One level's twiddles w(k) = exp(-+2 pi i k / n), k < n: w(0) = 1, w(k) = w(k-1) w(1).
void fill_level_twiddles(double* w, int32_t n, bool inverse) {
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / n;
    const double c = std::cos(angle), s = std::sin(angle);
    double* w_re = w;
    double* w_im = w + n;
    // The chain of dependent products runs in registers; the table is only written.
    double re = 1.0, im = 0.0;
    w_re[0] = re;
    w_im[0] = im;
    for (int32_t k = 1; k < n; ++k) {
        const double next = re * c - im * s;
        im = re * s + im * c;
        re = next;
        w_re[k] = re;
        w_im[k] = im;
    }
}

// The level twiddles of every level of one decimation (one length and direction), from the
// deepest level up, kept between calls: their chains of dependent products cost about a sixth
// of a transform of small odd factors. A transform that finds the table in use or too small
// fills each level's in its workspace, with the same figures.
constexpr int64_t kMaxKeptLevelTwiddles = int64_t{1} << 20;
KeptTable<kMaxKeptLevelTwiddles> g_kept_level_twiddles;

// The kept level twiddles of the decimation of n that frames[0 .. depth] describe, or null.
const double* kept_level_twiddles(int32_t n, bool inverse, const FftFrame* frames, int depth,
                                  std::unique_lock<std::mutex>& lock) {
    int64_t size = 0;
    for (int level = 0; level < depth; ++level)
        size += 2 * static_cast<int64_t>(frames[level].length);
    if (size > kMaxKeptLevelTwiddles) return nullptr;
    return g_kept_level_twiddles.take(n, inverse, lock, [&](double* table) {
        for (int level = depth - 1; level >= 0; --level) {
            fill_level_twiddles(table, frames[level].length, inverse);
            table += 2 * static_cast<int64_t>(frames[level].length);
        }
    });
}

// What combines one level: the length n of its sub-transforms, made of p of length m = n / p
// whose elements lie spacing * p apart, spacing being the level's own element spacing.
struct Combination {
    int32_t n;
    int32_t p;
    int64_t spacing;
    bool inverse;
};

// X(u) = sum over v of Y(v, u mod m) w((u v) mod n) for each sub-transform of a level, with
// u = q m + r: the sum starts at 0 and adds the terms for v = 0, 1, ... in turn, and the
// inverse multiplies it by 1/p. The p inputs Y(v, r) of one r serve the p outputs q m + r.
// Factors 3, 5 and 7, by far the most frequent, have versions with the factor fixed.

// One sub-transform at base whose elements lie c.spacing apart.
// Two doubles side by side. Each lane's arithmetic is the scalar arithmetic (IEEE operations,
// nothing contracted), so a pair of sums is two sums computed at once.
using Lanes = double __attribute__((vector_size(16)));

// The p outputs q m + r of one sub-transform at base whose elements lie c.spacing apart.
inline void combine_one_r(const double* in_re, const double* in_im, double* out_re, double* out_im,
                          int64_t base, int32_t r, const Combination& c, const double* w) {
    const int32_t n = c.n, p = c.p, m = n / p;
    const double* w_re = w;
    const double* w_im = w + n;
    const int64_t stride = c.spacing;
    const double scale = c.inverse ? 1.0 / p : 1.0;
    const int64_t from = base + static_cast<int64_t>(r) * stride * p;
    for (int32_t q = 0; q < p; ++q) {
        const int32_t u = q * m + r;
        double sum_re = 0.0, sum_im = 0.0;
        int32_t index = 0;  // (u v) mod n
        for (int32_t v = 0; v < p; ++v) {
            const int64_t at = from + v * stride;
            sum_re += in_re[at] * w_re[index] - in_im[at] * w_im[index];
            sum_im += in_re[at] * w_im[index] + in_im[at] * w_re[index];
            index += u;
            if (index >= n) index -= n;
        }
        const int64_t to = base + u * stride;
        out_re[to] = sum_re * scale;
        out_im[to] = sum_im * scale;
    }
}

// One sub-transform at base whose elements lie c.spacing apart; two consecutive r at a time,
// one in each lane.
template <int P>
void combine_one_fixed(const double* in_re, const double* in_im, double* out_re, double* out_im,
                       int64_t base, const Combination& c, const double* w) {
    const int32_t n = c.n, m = n / P;
    const double* w_re = w;
    const double* w_im = w + n;
    const int64_t stride = c.spacing;
    const double scale = c.inverse ? 1.0 / P : 1.0;
    int32_t r = 0;
    for (; r + 1 < m; r += 2) {
        const int64_t from = base + static_cast<int64_t>(r) * stride * P;
        Lanes y_re[P], y_im[P];
        for (int v = 0; v < P; ++v) {
            const int64_t at = from + v * stride;
            y_re[v] = Lanes{in_re[at], in_re[at + stride * P]};
            y_im[v] = Lanes{in_im[at], in_im[at + stride * P]};
        }
        for (int32_t q = 0; q < P; ++q) {
            const int32_t u = q * m + r;
            Lanes sum_re = {0.0, 0.0}, sum_im = {0.0, 0.0};
            int32_t index0 = 0, index1 = 0;  // (u v) mod n and ((u + 1) v) mod n
            for (int v = 0; v < P; ++v) {
                const Lanes wr = {w_re[index0], w_re[index1]};
                const Lanes wi = {w_im[index0], w_im[index1]};
                sum_re += y_re[v] * wr - y_im[v] * wi;
                sum_im += y_re[v] * wi + y_im[v] * wr;
                index0 += u;
                if (index0 >= n) index0 -= n;
                index1 += u + 1;
                if (index1 >= n) index1 -= n;
            }
            sum_re *= scale;
            sum_im *= scale;
            const int64_t to = base + u * stride;
            out_re[to] = sum_re[0];
            out_im[to] = sum_im[0];
            out_re[to + stride] = sum_re[1];
            out_im[to + stride] = sum_im[1];
        }
    }
    for (; r < m; ++r)
        combine_one_r(in_re, in_im, out_re, out_im, base, r, c, w);
}

// Four doubles side by side, as Lanes holds two.
constexpr int kQuad = 4;
using Quad = double __attribute__((vector_size(8 * kQuad)));
using QuadMask = int64_t __attribute__((vector_size(8 * kQuad)));  // a comparison of two Quads

// The twiddles w((u + k) v mod n) of kQuad consecutive u in lane k, at being (u v) mod n.
inline void twiddle_lanes(const double* w_re, const double* w_im, int32_t at, int32_t v, int32_t n,
                          Quad& wr, Quad& wi) {
    int32_t index[kQuad];
    for (int k = 0; k < kQuad; ++k) {
        index[k] = at;
        at += v;
        if (at >= n) at -= n;
    }
    wr = Quad{w_re[index[0]], w_re[index[1]], w_re[index[2]], w_re[index[3]]};
    wi = Quad{w_im[index[0]], w_im[index[1]], w_im[index[2]], w_im[index[3]]};
}

// The twiddles w(((u + k) v) mod n) of kQuad consecutive u, v < P.
template <int P>
inline void twiddles_of(const double* w_re, const double* w_im, int32_t u, int32_t n, Quad (&wr)[P],
                        Quad (&wi)[P]) {
    int32_t at = 0;  // (u v) mod n
#pragma GCC unroll 8
    for (int v = 0; v < P; ++v) {
        twiddle_lanes(w_re, w_im, at, v, n, wr[v], wi[v]);
        at += u;
        if (at >= n) at -= n;
    }
}

// The sums over v of Y(v) w(v) of kQuad outputs, times scale.
template <int P>
inline void sum_of(const Quad (&y_re)[P], const Quad (&y_im)[P], const Quad (&wr)[P],
                   const Quad (&wi)[P], double scale, Quad& sum_re, Quad& sum_im) {
    sum_re = Quad{};
    sum_im = Quad{};
#pragma GCC unroll 8
    for (int v = 0; v < P; ++v) {
        sum_re += y_re[v] * wr[v] - y_im[v] * wi[v];
        sum_im += y_re[v] * wi[v] + y_im[v] * wr[v];
    }
    sum_re *= scale;
    sum_im *= scale;
}

// The same sums written `stride` apart from to.
template <int P>
inline void sum_lanes(const Quad (&y_re)[P], const Quad (&y_im)[P], const Quad (&wr)[P],
                      const Quad (&wi)[P], double scale, double* out_re, double* out_im, int64_t to,
                      int64_t stride) {
    Quad sum_re, sum_im;
    sum_of<P>(y_re, y_im, wr, wi, scale, sum_re, sum_im);
    for (int k = 0; k < kQuad; ++k) {
        out_re[to + k * stride] = sum_re[k];
        out_im[to + k * stride] = sum_im[k];
    }
}

// GCC 12 takes the vectors below, split into halves in the baseline version, for partly
// unset; every one is set whole before it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// `count` sub-transforms from base, `step` apart, whose elements lie c.spacing apart; kQuad
// consecutive r at a time, one in each lane. The sub-transforms share the twiddles of each run
// of r.
template <int P>
void combine_lanes(const double* in_re, const double* in_im, double* out_re, double* out_im,
                   int64_t base, int64_t count, int64_t step, const Combination& c,
                   const double* w) {
    const int32_t n = c.n, m = n / P;
    const double* w_re = w;
    const double* w_im = w + n;
    const int64_t stride = c.spacing;
    const double scale = c.inverse ? 1.0 / P : 1.0;
    int32_t r = 0;
    for (; r + kQuad <= m; r += kQuad) {
        const int64_t from = base + static_cast<int64_t>(r) * stride * P;
        Quad t_re[P][P], t_im[P][P];  // the twiddles of output q m + r
        for (int32_t q = 0; q < P; ++q)
            twiddles_of<P>(w_re, w_im, q * m + r, n, t_re[q], t_im[q]);
        for (int64_t t = 0; t < count; ++t) {
            Quad y_re[P], y_im[P];  // Y(v, r + k) in lane k
#pragma GCC unroll 8
            for (int v = 0; v < P; ++v) {
                const int64_t at = from + t * step + v * stride, next = stride * P;
                y_re[v] =
                    Quad{in_re[at], in_re[at + next], in_re[at + 2 * next], in_re[at + 3 * next]};
                y_im[v] =
                    Quad{in_im[at], in_im[at + next], in_im[at + 2 * next], in_im[at + 3 * next]};
            }
            for (int32_t q = 0; q < P; ++q)
                sum_lanes<P>(y_re, y_im, t_re[q], t_im[q], scale, out_re, out_im,
                             base + t * step + static_cast<int64_t>(q * m + r) * stride, stride);
        }
    }
    for (int64_t t = 0; t < count; ++t)
        for (int32_t rest = r; rest < m; ++rest)
            combine_one_r(in_re, in_im, out_re, out_im, base + t * step, rest, c, w);
}

#pragma GCC diagnostic pop

// Sub-transforms of a level that do not lie side by side in runs long enough for vectors over
// them: a few at a time, so that they share the twiddles of each run of r.
template <int P>
MV_FFT_SEPARATE_LOOPS void combine_few_fixed(const double* in_re, const double* in_im,
                                             double* out_re, double* out_im, int64_t base,
                                             const Bases& bases, const Combination& c,
                                             const double* w) {
    constexpr int64_t kShared = 8;
    for (int64_t t = 0; t < bases.inner; t += kShared) {
        const int64_t count = std::min(kShared, bases.inner - t);
        const int64_t at = base + t * bases.inner_step;
        combine_lanes<P>(in_re, in_im, out_re, out_im, at, count, bases.inner_step, c, w);
    }
}

void combine_one(const double* in_re, const double* in_im, double* out_re, double* out_im,
                 int64_t base, const Combination& c, const double* w) {
    for (int32_t r = 0; r < c.n / c.p; ++r)
        combine_one_r(in_re, in_im, out_re, out_im, base, r, c, w);
}

// One output position of count sub-transforms side by side: y = scale times the sum of the
// x(v) w(v).
template <int P>
void sums_side_by_side(const double* const* x_re, const double* const* x_im, const double* w_re,
                       const double* w_im, double* __restrict y_re, double* __restrict y_im,
                       int64_t count, double scale) {
    for (int64_t t = 0; t < count; ++t) {
        double sum_re = 0.0, sum_im = 0.0;
        for (int v = 0; v < P; ++v) {
            sum_re += x_re[v][t] * w_re[v] - x_im[v][t] * w_im[v];
            sum_im += x_re[v][t] * w_im[v] + x_im[v][t] * w_re[v];
        }
        y_re[t] = sum_re * scale;
        y_im[t] = sum_im * scale;
    }
}

// count sub-transforms lying side by side from base, the sub-transforms innermost.
template <int P>
MV_FFT_SEPARATE_LOOPS void combine_side_by_side_fixed(const double* in_re, const double* in_im,
                                                      double* out_re, double* out_im, int64_t base,
                                                      int64_t count, const Combination& c,
                                                      const double* w) {
    const int32_t n = c.n, m = n / P;
    const int64_t stride = c.spacing;
    const double scale = c.inverse ? 1.0 / P : 1.0;
    for (int32_t r = 0; r < m; ++r) {
        const int64_t from = base + static_cast<int64_t>(r) * stride * P;
        const double* x_re[P];
        const double* x_im[P];
        for (int v = 0; v < P; ++v) {
            x_re[v] = in_re + from + v * stride;
            x_im[v] = in_im + from + v * stride;
        }
        for (int32_t q = 0; q < P; ++q) {
            const int32_t u = q * m + r;
            double w_re[P], w_im[P];
            int32_t index = 0;
            for (int v = 0; v < P; ++v) {
                w_re[v] = w[index];
                w_im[v] = w[n + index];
                index += u;
                if (index >= n) index -= n;
            }
            const int64_t to = base + u * stride;
            sums_side_by_side<P>(x_re, x_im, w_re, w_im, out_re + to, out_im + to, count, scale);
        }
    }
}

void combine_side_by_side(const double* in_re, const double* in_im, double* out_re, double* out_im,
                          int64_t base, int64_t count, const Combination& c, const double* w) {
    constexpr int64_t kRun = 32;
    const int32_t n = c.n, p = c.p, m = n / p;
    const double* w_re = w;
    const double* w_im = w + n;
    const int64_t stride = c.spacing;
    const double scale = c.inverse ? 1.0 / p : 1.0;
    for (int32_t r = 0; r < m; ++r) {
        const int64_t from = base + static_cast<int64_t>(r) * stride * p;
        for (int32_t q = 0; q < p; ++q) {
            const int32_t u = q * m + r;
            const int64_t to = base + u * stride;
            for (int64_t t0 = 0; t0 < count; t0 += kRun) {
                const int64_t run = std::min(kRun, count - t0);
                double sum_re[kRun], sum_im[kRun];
                for (int64_t t = 0; t < run; ++t) {
                    sum_re[t] = 0.0;
                    sum_im[t] = 0.0;
                }
                int32_t index = 0;
                for (int32_t v = 0; v < p; ++v) {
                    const double* __restrict xr = in_re + from + v * stride + t0;
                    const double* __restrict xi = in_im + from + v * stride + t0;
                    const double wr = w_re[index], wi = w_im[index];
                    for (int64_t t = 0; t < run; ++t) {
                        sum_re[t] += xr[t] * wr - xi[t] * wi;
                        sum_im[t] += xr[t] * wi + xi[t] * wr;
                    }
                    index += u;
                    if (index >= n) index -= n;
                }
                double* __restrict yr = out_re + to + t0;
                double* __restrict yi = out_im + to + t0;
                for (int64_t t = 0; t < run; ++t) {
                    yr[t] = sum_re[t] * scale;
                    yi[t] = sum_im[t] * scale;
                }
            }
        }
    }
}

// Sub-transforms side by side in shorter runs than this go by combine_few_fixed.
constexpr int64_t kMinSideBySide = 8;

// Every sub-transform of one level: `outer` groups of `inner` lying inner_step apart.
template <int P>
void combine_level_fixed(const double* in_re, const double* in_im, double* out_re, double* out_im,
                         int64_t base, const Bases& bases, const Combination& c, const double* w) {
    if (bases.side_by_side() && bases.inner >= kMinSideBySide) {
        combine_side_by_side_fixed<P>(in_re, in_im, out_re, out_im, base, bases.inner, c, w);
    } else if (bases.inner > 1) {
        combine_few_fixed<P>(in_re, in_im, out_re, out_im, base, bases, c, w);
    } else {
        combine_one_fixed<P>(in_re, in_im, out_re, out_im, base, c, w);
    }
}

// The sub-transforms of one group of a level.
MV_FFT_LOOPS void combine_group(const double* in_re, const double* in_im, double* out_re,
                                double* out_im, int64_t base, const Bases& bases,
                                const Combination& c, const double* w) {
    switch (c.p) {
        case 3:
            combine_level_fixed<3>(in_re, in_im, out_re, out_im, base, bases, c, w);
            return;
        case 5:
            combine_level_fixed<5>(in_re, in_im, out_re, out_im, base, bases, c, w);
            return;
        case 7:
            combine_level_fixed<7>(in_re, in_im, out_re, out_im, base, bases, c, w);
            return;
        default:
            break;
    }
    if (bases.side_by_side()) {
        combine_side_by_side(in_re, in_im, out_re, out_im, base, bases.inner, c, w);
    } else {
        for (int64_t t = 0; t < bases.inner; ++t)
            combine_one(in_re, in_im, out_re, out_im, base + t * bases.inner_step, c, w);
    }
}

// GCC 12 again takes these vectors, set whole before every read, for partly unset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The twiddles w(((u + k) v) mod n) of kQuad consecutive u, v < 3, u + kQuad <= n: the lanes of
// v = 1 lie side by side in the table, those of v = 2 two apart unless they pass its end.
inline void twiddles_of_three(const double* w_re, const double* w_im, int32_t u, int32_t n,
                              Quad (&wr)[3], Quad (&wi)[3]) {
    wr[0] = Quad{w_re[0], w_re[0], w_re[0], w_re[0]};
    wi[0] = Quad{w_im[0], w_im[0], w_im[0], w_im[0]};
    std::memcpy(&wr[1], w_re + u, sizeof(Quad));
    std::memcpy(&wi[1], w_im + u, sizeof(Quad));
    const int64_t twice = 2 * static_cast<int64_t>(u);
    const int32_t at = static_cast<int32_t>(twice >= n ? twice - n : twice);
    if (at + 2 * kQuad - 1 < n) {
        Quad low, high;
        std::memcpy(&low, w_re + at, sizeof(Quad));
        std::memcpy(&high, w_re + at + kQuad, sizeof(Quad));
        wr[2] = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        std::memcpy(&low, w_im + at, sizeof(Quad));
        std::memcpy(&high, w_im + at + kQuad, sizeof(Quad));
        wi[2] = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    } else {
        twiddle_lanes(w_re, w_im, at, 2, n, wr[2], wi[2]);
    }
}

// The columns j < 9 of the four rows x(9 k + j), k < 4, lane k of column j holding x(9 k + j).
inline void columns_of_nine(const double* x, Quad (&columns)[9]) {
    Quad low[kQuad], high[kQuad];
    for (int k = 0; k < kQuad; ++k) {
        std::memcpy(&low[k], x + 9 * k, sizeof(Quad));
        std::memcpy(&high[k], x + 9 * k + kQuad, sizeof(Quad));
    }
    for (int half = 0; half < 2; ++half) {
        const Quad(&rows)[kQuad] = half == 0 ? low : high;
        const Quad even01 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
        const Quad odd01 = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
        const Quad even23 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
        const Quad odd23 = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
        Quad* out = columns + half * kQuad;
        out[0] = __builtin_shufflevector(even01, even23, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(odd01, odd23, 0, 1, 4, 5);
        out[2] = __builtin_shufflevector(even01, even23, 2, 3, 6, 7);
        out[3] = __builtin_shufflevector(odd01, odd23, 2, 3, 6, 7);
    }
    columns[8] = Quad{x[8], x[17], x[26], x[35]};
}

// The two top levels of one vector whose length n splits off 3 twice, its elements s apart from
// base, in one pass over the vector. The nine inputs Z(c, v1) at (9 r1 + c + 3 v1) s, c, v1 < 3,
// give the outputs Y(c, q1 m1 + r1) of the three sub-transforms of length n / 3 (c being their
// offset, m1 = n / 9), which are the top level's inputs Y(v, q1 m1 + r1) for v = c, and from
// them the nine outputs X(q n / 3 + q1 m1 + r1). Each output is the sum the two levels make one
// after the other, with the same operands in the same order: only the intermediate figures no
// longer pass through memory. w1 and w0 are the level twiddles of n / 3 and of n.
// An input that is NaN stops the pass, which then answers false and leaves the output partly
// written. Without one, every NaN the pass makes comes from an invalid operation on infinities
// and is the one default NaN, whichever operand of a sum the compiler puts first; a NaN carried
// in keeps the payload of the operand the separate levels' code happens to return.
MV_FFT_SEPARATE_LOOPS bool combine_top_threes(const double* in_re, const double* in_im,
                                              double* out_re, double* out_im, int64_t base,
                                              int64_t s, int32_t n, bool inverse, const double* w1,
                                              const double* w0) {
    const int32_t n1 = n / 3, m1 = n / 9;
    const double scale = inverse ? 1.0 / 3 : 1.0;
    const int64_t next = 9 * s;  // from one r1 to the next
    int32_t r1 = 0;
    for (; r1 + kQuad <= m1; r1 += kQuad) {
        Quad y_re[3][3], y_im[3][3];  // Y(v, q1 m1 + r1 + k) in y[q1][v], lane k
        {
            Quad z_re[3][3], z_im[3][3];  // Z(c, v1) of r1 + k in z[c][v1], lane k
            if (s == 1) {
                Quad columns[9];
                const int64_t at = base + 9 * static_cast<int64_t>(r1);
                columns_of_nine(in_re + at, columns);
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j)
                    z_re[j % 3][j / 3] = columns[j];
                columns_of_nine(in_im + at, columns);
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j)
                    z_im[j % 3][j / 3] = columns[j];
            } else {
#pragma GCC unroll 3
                for (int c = 0; c < 3; ++c)
#pragma GCC unroll 3
                    for (int v1 = 0; v1 < 3; ++v1) {
                        const int64_t at = base + (9 * static_cast<int64_t>(r1) + c + 3 * v1) * s;
                        z_re[c][v1] = Quad{in_re[at], in_re[at + next], in_re[at + 2 * next],
                                           in_re[at + 3 * next]};
                        z_im[c][v1] = Quad{in_im[at], in_im[at + next], in_im[at + 2 * next],
                                           in_im[at + 3 * next]};
                    }
            }
            QuadMask nan = {};
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
#pragma GCC unroll 3
                for (int v1 = 0; v1 < 3; ++v1)
                    nan |= (z_re[c][v1] != z_re[c][v1]) | (z_im[c][v1] != z_im[c][v1]);
            if ((nan[0] | nan[1] | nan[2] | nan[3]) != 0) return false;
#pragma GCC unroll 3
            for (int q1 = 0; q1 < 3; ++q1) {
                const int32_t u1 = q1 * m1 + r1;
                Quad wr[3], wi[3];
                twiddles_of_three(w1, w1 + n1, u1, n1, wr, wi);
#pragma GCC unroll 3
                for (int c = 0; c < 3; ++c)
                    sum_of<3>(z_re[c], z_im[c], wr, wi, scale, y_re[q1][c], y_im[q1][c]);
            }
        }
#pragma GCC unroll 3
        for (int q1 = 0; q1 < 3; ++q1)
#pragma GCC unroll 3
            for (int q = 0; q < 3; ++q) {
                const int32_t u = q * n1 + q1 * m1 + r1;
                Quad wr[3], wi[3];
                twiddles_of_three(w0, w0 + n, u, n, wr, wi);
                Quad x_re, x_im;
                sum_of<3>(y_re[q1], y_im[q1], wr, wi, scale, x_re, x_im);
                const int64_t to = base + u * s;
                if (s == 1) {
                    std::memcpy(out_re + to, &x_re, sizeof(Quad));
                    std::memcpy(out_im + to, &x_im, sizeof(Quad));
                } else {
                    for (int k = 0; k < kQuad; ++k) {
                        out_re[to + k * s] = x_re[k];
                        out_im[to + k * s] = x_im[k];
                    }
                }
            }
    }
    // The last r1 one at a time, in the order of combine_one_r.
    for (; r1 < m1; ++r1) {
        double y_re[3][3], y_im[3][3];
        for (int q1 = 0; q1 < 3; ++q1) {
            const int32_t u1 = q1 * m1 + r1;
            for (int c = 0; c < 3; ++c) {
                double sum_re = 0.0, sum_im = 0.0;
                int32_t index = 0;  // (u1 v1) mod n1
                for (int v1 = 0; v1 < 3; ++v1) {
                    const int64_t at = base + (9 * static_cast<int64_t>(r1) + c + 3 * v1) * s;
                    if (std::isnan(in_re[at]) || std::isnan(in_im[at])) return false;
                    sum_re += in_re[at] * w1[index] - in_im[at] * w1[n1 + index];
                    sum_im += in_re[at] * w1[n1 + index] + in_im[at] * w1[index];
                    index += u1;
                    if (index >= n1) index -= n1;
                }
                y_re[q1][c] = sum_re * scale;
                y_im[q1][c] = sum_im * scale;
            }
        }
        for (int q1 = 0; q1 < 3; ++q1)
            for (int q = 0; q < 3; ++q) {
                const int32_t u = q * n1 + q1 * m1 + r1;
                double sum_re = 0.0, sum_im = 0.0;
                int32_t index = 0;  // (u v) mod n
                for (int v = 0; v < 3; ++v) {
                    sum_re += y_re[q1][v] * w0[index] - y_im[q1][v] * w0[n + index];
                    sum_im += y_re[q1][v] * w0[n + index] + y_im[q1][v] * w0[index];
                    index += u;
                    if (index >= n) index -= n;
                }
                out_re[base + u * s] = sum_re * scale;
                out_im[base + u * s] = sum_im * scale;
            }
    }
    return true;
}

#pragma GCC diagnostic pop

// Separates the transforms of two real vectors transformed together as Z = X1 + i X2; Z lies in
// the slots of the first, X2 goes into the slots of the second.
void split_real_pair(double* re, double* im, int32_t n, int64_t stride, int64_t second) {
    re[second] = im[0];
    im[second] = 0.0;
    im[0] = 0.0;
    for (int32_t k = 1; k <= n / 2; ++k) {
        const int64_t a = k * stride, b = (n - k) * stride;
        const double zr = re[a], zi = im[a], cr = re[b], ci = -im[b];  // Z(k), conj Z(n-k)
        const double x1r = 0.5 * (zr + cr), x1i = 0.5 * (zi + ci);
        // (Z(k) - conj Z(n-k)) / 2i
        const double x2r = 0.5 * (zi - ci), x2i = -0.5 * (zr - cr);
        re[a] = x1r;
        im[a] = x1i;
        re[b] = x1r;
        im[b] = -x1i;
        re[second + a] = x2r;
        im[second + a] = x2i;
        re[second + b] = x2r;
        im[second + b] = -x2i;
    }
}

// The unpacking twiddles cos and sin of angle k, k = 0 .. n/2, of one real length and direction,
// kept between calls: they cost n/2 sine-cosine evaluations, a large part of a real transform.
// One table for the process, filled on the first call of a length and used by one transform at
// a time; a transform that finds it in use computes its own. The values are the ones the
// unpacking computes, so keeping them changes no figure. It lives in static storage (touched
// only as far as it is filled), so the kernel still allocates nothing.
class UnpackTwiddles {
  public:
    static constexpr int32_t kMaxLength = 1 << 20;

    // The table for length n (even, at most kMaxLength) and the direction, filled when it held
    // another, or null when another transform holds it; `lock` holds it while it is read.
    const double* take(int32_t n, bool inverse, std::unique_lock<std::mutex>& lock) {
        lock = std::unique_lock<std::mutex>(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return nullptr;
        if (n != n_ || inverse != inverse_) {
            n_ = 0;
            const double angle = unpack_angle(n, inverse);
            for (int32_t k = 0; k <= n / 2; ++k) {
                values_[2 * k] = std::cos(angle * k);
                values_[2 * k + 1] = std::sin(angle * k);
            }
            n_ = n;
            inverse_ = inverse;
        }
        return values_;
    }

    static double unpack_angle(int32_t n, bool inverse) {
        return (inverse ? 2.0 : -2.0) * std::numbers::pi / n;
    }

  private:
    std::mutex mutex_;
    int32_t n_ = 0;
    bool inverse_ = false;
    double values_[kMaxLength + 2];
};

UnpackTwiddles g_unpack_twiddles;

// The unpacking twiddle k of the real length n: from the kept table, or computed.
struct KeptUnpackTwiddle {
    const double* table;
    double cos(int32_t k) const { return table[2 * k]; }
    double sin(int32_t k) const { return table[2 * k + 1]; }
};
struct ComputedUnpackTwiddle {
    double angle;
    double cos(int32_t k) const { return std::cos(angle * k); }
    double sin(int32_t k) const { return std::sin(angle * k); }
};

// The spectrum y of a real vector of length n = 2h from the transform Z of its packed halves
// z(j) = x(2j) + i x(2j+1): for k = 0 .. h, X(k) = E(k) + w(k) O(k) with the spectra of the
// even and odd samples E(k) = (Z(k) + conj Z(h-k)) / 2 and O(k) = (Z(k) - conj Z(h-k)) / 2i
// (Z(h) being Z(0)), halved for the inverse, and X(n-k) = conj X(k).
template <typename Twiddle>
MV_FFT_LOOPS void unpack_real_halves(const double* __restrict z_re, const double* __restrict z_im,
                                     int32_t n, int64_t stride, double* __restrict y_re,
                                     double* __restrict y_im, bool inverse, Twiddle w) {
    const int32_t h = n / 2;
    const double half = inverse ? 0.5 : 1.0;
    auto value = [&](int32_t k, int64_t a, int64_t b, double* xr, double* xi) {
        const double zr = z_re[a], zi = z_im[a], cr = z_re[b], ci = -z_im[b];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);    // even samples
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);  // odd samples
        const double c = w.cos(k), s = w.sin(k);
        *xr = half * (er + c * orr - s * oi);
        *xi = half * (ei + c * oi + s * orr);
    };
    double xr = 0, xi = 0;
    value(0, 0, 0, &xr, &xi);
    y_re[0] = xr;
    y_im[0] = 0.0;
    value(h, 0, 0, &xr, &xi);
    y_re[h * stride] = xr;
    y_im[h * stride] = 0.0;
    for (int32_t k = 1; k < h; ++k) {
        value(k, k * stride, (h - k) * stride, &xr, &xi);
        y_re[k * stride] = xr;
        y_im[k * stride] = xi;
        y_re[(n - k) * stride] = xr;
        y_im[(n - k) * stride] = -xi;
    }
}

// One real vector of even length n by a complex transform of half the length: z(j) =
// x(2j) + i x(2j+1) is transformed and unpacked into the output. A contiguous vector whose half
// length is a power of two from 256 is read in its pairs by the bit-reversed copy into the
// workspace. Otherwise z is packed into the output planes and transformed into the vector's
// own input slots (its first and second half); when the output's real plane is the input
// itself (stride 1), the packing runs in place (element j is read from 2j and 2j + 1, at or
// past j) and the half-length spectrum goes to the start of the workspace.
int real_vector_by_halves(double* x, int32_t n, int64_t stride, double* y_re, double* y_im,
                          bool inverse, double* work, int64_t work_size, EngineContext* ctx) {
    const int32_t h = n / 2;
    double* z_re = x;
    double* z_im = x + h * stride;
    if (stride == 1 && h >= 256 && is_power_of_two(h)) {
        z_re = work;
        z_im = work + h;
        std::unique_lock<std::mutex> lock;
        const double* table = radix2_twiddles(h, inverse, work + n, lock);
        radix2_interleaved_transform(x, z_re, z_im, h, table, inverse ? 1.0 / h : 1.0);
    } else {
        for (int32_t j = 0; j < h; ++j) {
            const double even = x[2 * j * stride], odd = x[(2 * j + 1) * stride];
            y_re[j * stride] = even;
            y_im[j * stride] = odd;
        }
        if (y_re == x) {
            z_re = work;
            z_im = work + h;
            work += n;
            work_size -= n;
        }
        if (int e = fft_mixed_radix(y_re, y_im, h, static_cast<int32_t>(stride), 1, 0, z_re,
                                    z_im, inverse, work, work_size, ctx))
            return e;
    }
    std::unique_lock<std::mutex> lock;
    const double* table =
        n <= UnpackTwiddles::kMaxLength ? g_unpack_twiddles.take(n, inverse, lock) : nullptr;
    if (table) {
        unpack_real_halves(z_re, z_im, n, stride, y_re, y_im, inverse, KeptUnpackTwiddle{table});
    } else {
        unpack_real_halves(z_re, z_im, n, stride, y_re, y_im, inverse,
                           ComputedUnpackTwiddle{UnpackTwiddles::unpack_angle(n, inverse)});
    }
    return 0;
}

// Whether the decimation of n combines some factor above the direct bound; such lengths go
// through the chirp transform.
bool needs_chirp(int32_t n) {
    while (n != 1 && !is_power_of_two(n)) {
        const int32_t p = split_factor(n);
        if (p > kMaxDirectFactor) return true;
        n /= p;
    }
    return false;
}

// Decimation in time, one level at a time from the deepest: frame L records the length of
// level L's sub-transforms, the factor split off above it (count) and their element spacing
// (stride). Every sub-transform of a level is combined before any of the level above, which
// reads the same operands as the depth-first order and writes the same figures. Where the top
// two levels both split off 3 and each vector is one sub-transform at the top, they run as one
// pass per vector from the third level's output to the output pair; the levels below then
// write the pairs the other way round, so that the third level writes the input pair, and the
// leaf's copy of the input from one pair to the other goes.
int decimate(const Pairs& b, int32_t n, int32_t stride, int32_t count, int32_t vstride,
             bool inverse, double* work, FftFrame* frames, EngineContext* ctx) {
    frames[0] = {0, n, count, stride, vstride, 0};
    int depth = 0;
    while (frames[depth].length != 1 && !is_power_of_two(frames[depth].length)) {
        const FftFrame& f = frames[depth];
        const int32_t p = split_factor(f.length);
        frames[depth + 1] = {0, f.length / p, p, f.stride * p, f.stride, 0};
        ++depth;
    }
    // Sub-transforms at level L: one per vector and per offset c * stride, c < E_L / stride.
    auto bases_at = [&](int level) {
        return Bases(count, vstride, frames[level].stride / stride, stride);
    };
    std::unique_lock<std::mutex> lock;
    const double* kept = kept_level_twiddles(n, inverse, frames, depth, lock);
    // The fused pass needs both top levels' twiddles at once: from the kept table only. It runs
    // where the pairs written the other way round spare the leaf its copy of the input (a leaf
    // of length 1 at an even depth, a power-of-two leaf at an odd one) rather than add one.
    const bool leaf_copies_input =
        frames[depth].length == 1 ? depth % 2 == 0 : depth % 2 == 1;
    const bool fuse_top = kept != nullptr && depth >= 2 && frames[1].count == 3 &&
                          frames[2].count == 3 && bases_at(0).inner == 1 && leaf_copies_input;
    const int flip = fuse_top ? 1 : 0;
    auto writes = [&](int level) { return (level + flip) % 2; };
    const FftFrame& leaf = frames[depth];
    const Bases leaves = bases_at(depth);
    const int from = writes(depth + 1), to = writes(depth);
    if (leaf.length == 1) {
        // A leaf that writes the output pair: the input elements are copied there as they are.
        if (to == 0) {
            for (int64_t a = 0; a < leaves.outer; ++a)
                for (int64_t t = 0; t < leaves.inner; ++t) {
                    const int64_t at = a * leaves.outer_step + t * leaves.inner_step;
                    b.re[0][at] = b.re[1][at];
                    b.im[0][at] = b.im[1][at];
                }
        }
    } else {
        // A leaf that reads the output pair: the input goes there first.
        if (from == 0) {
            for (int32_t v = 0; v < count; ++v)
                for (int32_t k = 0; k < n; ++k) {
                    const int64_t at =
                        static_cast<int64_t>(v) * vstride + static_cast<int64_t>(k) * stride;
                    b.re[0][at] = b.re[1][at];
                    b.im[0][at] = b.im[1][at];
                }
        }
        std::unique_lock<std::mutex> radix2_lock;
        const double* table = radix2_twiddles(leaf.length, inverse, work, radix2_lock);
        const double scale = inverse ? 1.0 / leaf.length : 1.0;
        const Radix2Shape shape{leaf.length, leaf.stride, static_cast<int32_t>(leaves.inner),
                                leaves.inner_step};
        for (int64_t a = 0; a < leaves.outer; ++a) {
            const int64_t at = a * leaves.outer_step;
            radix2_transform(b.re[from] + at, b.im[from] + at, b.re[to] + at, b.im[to] + at, shape,
                             table, scale);
        }
    }
    const int top = fuse_top ? 2 : 0;  // the last level combined on its own
    for (int level = depth - 1; level >= top; --level) {
        const FftFrame& f = frames[level];
        const Combination c{f.length, frames[level + 1].count, f.stride, inverse};
        const double* w = kept;
        if (kept) {
            kept += 2 * static_cast<int64_t>(c.n);
        } else {
            fill_level_twiddles(work, c.n, inverse);
            w = work;
        }
        const double* in_re = b.re[writes(level + 1)];
        const double* in_im = b.im[writes(level + 1)];
        double* out_re = b.re[writes(level)];
        double* out_im = b.im[writes(level)];
        const Bases bases = bases_at(level);
        for (int64_t a = 0; a < bases.outer; ++a) {
            combine_group(in_re, in_im, out_re, out_im, a * bases.outer_step, bases, c, w);
            if (ctx != nullptr && poll_abort(ctx)) return 1;
        }
    }
    if (fuse_top) {
        const double* w1 = kept;
        const double* w0 = kept + 2 * static_cast<int64_t>(frames[1].length);
        const Bases bases = bases_at(0);
        const Combination c1{frames[1].length, 3, frames[1].stride, inverse};
        const Combination c0{n, 3, stride, inverse};
        for (int64_t a = 0; a < bases.outer; ++a) {
            const int64_t at = a * bases.outer_step;
            if (!combine_top_threes(b.re[1], b.im[1], b.re[0], b.im[0], at, stride, n, inverse,
                                    w1, w0)) {
                // A NaN among the inputs: the two levels one after the other, the top one
                // writing the input pair, then copied to the output.
                combine_group(b.re[1], b.im[1], b.re[0], b.im[0], at, bases_at(1), c1, w1);
                combine_group(b.re[0], b.im[0], b.re[1], b.im[1], at, bases, c0, w0);
                for (int32_t k = 0; k < n; ++k) {
                    b.re[0][at + static_cast<int64_t>(k) * stride] =
                        b.re[1][at + static_cast<int64_t>(k) * stride];
                    b.im[0][at + static_cast<int64_t>(k) * stride] =
                        b.im[1][at + static_cast<int64_t>(k) * stride];
                }
            }
            if (ctx != nullptr && poll_abort(ctx)) return 1;
        }
    }
    return 0;
}

}  // namespace

int32_t fft_frame_count(int32_t n) {
    int32_t frames = 1;
    for (int64_t power = 3; power <= n; power *= 3)
        ++frames;
    return frames;
}

int64_t fft_work_size(int32_t n) {
    if (n <= 0) return 0;
    auto own = [](int32_t length) {
        return needs_chirp(length) ? chirp_work_size(length)
                                   : 2 * static_cast<int64_t>(length) +
                                         3 * static_cast<int64_t>(fft_frame_count(length));
    };
    // A real vector of even length left over from pairing is transformed at half its length,
    // which may be a chirp length when n is not (578 = 2 x 17 x 17 and 289).
    return n % 2 == 0 ? std::max(own(n), own(n / 2)) : own(n);
}

// Without a workspace for a table, each width's twiddles run along its butterflies by the same
// recurrence that fill_radix2_twiddles tabulates.
void fft_radix2(const double* x_re, const double* x_im, int32_t input_length, int32_t in_stride,
                double* y_re, double* y_im, int32_t n, int32_t out_stride, bool inverse) {
    const double scale = inverse ? 1.0 / n : 1.0;
    const int64_t is = in_stride, os = out_stride;
    // e runs through the bit reversals of d: adding 1 at the top bit with the carry downwards.
    int32_t e = 0;
    for (int32_t d = 0; d < n; ++d) {
        if (e < input_length) {
            y_re[d * os] = x_re[e * is] * scale;
            y_im[d * os] = x_im[e * is] * scale;
        } else {
            y_re[d * os] = 0.0;
            y_im[d * os] = 0.0;
        }
        int32_t bit = n >> 1;
        for (; bit > 0 && (e & bit) != 0; bit >>= 1)
            e ^= bit;
        e |= bit;
    }
    for (int32_t w = 2; w <= n; w *= 2) {
        const double angle = 2.0 * std::numbers::pi / w;
        const double c = std::cos(angle), s = inverse ? std::sin(angle) : -std::sin(angle);
        double t_re = 1.0, t_im = 0.0;
        const int32_t half = w / 2;
        for (int32_t i = 0; i < half; ++i) {
            for (int32_t g = i; g < n; g += w) {
                const int64_t lo = g * os, hi = (g + half) * os;
                const double a_re = t_re * y_re[hi] - t_im * y_im[hi];
                const double a_im = t_re * y_im[hi] + t_im * y_re[hi];
                y_re[hi] = y_re[lo] - a_re;
                y_im[hi] = y_im[lo] - a_im;
                y_re[lo] += a_re;
                y_im[lo] += a_im;
            }
            const double next = t_re * c - t_im * s;
            t_im = t_re * s + t_im * c;
            t_re = next;
        }
    }
}

bool fft_runs_over_input(int32_t n, int32_t stride, int32_t count) {
    if (n <= 0) return false;
    return needs_chirp(n) || (is_power_of_two(n) && n >= 256 && stride == 1 && count == 1);
}

int fft_mixed_radix(double* x_re, double* x_im, int32_t n, int32_t stride, int32_t count,
                    int32_t vstride, double* y_re, double* y_im, bool inverse, double* work,
                    int64_t work_size, EngineContext* ctx) {
    if (n <= 0 || count <= 0) return 0;
    const bool chirp = needs_chirp(n);
    // Past this the chirp's power-of-two length leaves the 32-bit range.
    if (chirp && chirp_length(n) > (int64_t{1} << 30)) return 2;
    if (work_size < fft_work_size(n)) return 2;
    const bool real = x_im == nullptr;
    MV_CHECK(!real || count % 2 == 0 || n % 2 == 0, "real input of odd count needs an even length");
    MV_CHECK(y_re != x_re || (real && count == 1 && stride == 1 && n % 2 == 0) ||
                 (!real && fft_runs_over_input(n, stride, count)),
             "this transform cannot be written over its input");
    const int32_t given_vstride = vstride;
    const int32_t given_count = count;
    if (real) {
        x_im = x_re + vstride;
        vstride *= 2;
        count /= 2;
    }
    if (count > 0) {
        const int status =
            chirp ? chirp_transform(x_re, x_im, n, stride, count, vstride, y_re, y_im, inverse,
                                    work, ctx)
                  : decimate(Pairs{{y_re, x_re}, {y_im, x_im}}, n, stride, count, vstride, inverse,
                             work, reinterpret_cast<FftFrame*>(work + 2 * static_cast<int64_t>(n)),
                             ctx);
        if (status != 0) return status;
    }
    if (!real) return 0;
    const int64_t vs = given_vstride;
    for (int32_t j = 0; j < count; ++j)
        split_real_pair(y_re + 2 * j * vs, y_im + 2 * j * vs, n, stride, vs);
    if (given_count % 2 == 1) {
        const int64_t last = (given_count - 1) * vs;
        return real_vector_by_halves(x_re + last, n, stride, y_re + last, y_im + last, inverse,
                                     work, work_size, ctx);
    }
    return 0;
}

}  // namespace mervato
