// The chirp transform: a transform of any length n as a convolution, carried out by
// power-of-two transforms of length M >= 2n - 1. With jk = (j^2 + k^2 - (k - j)^2) / 2,
// X(k) = c(k) sum over j of x(j) c(j) conj(c(k - j)) for the chirp c(k) = e^(-pi i k^2 / n)
// (conjugated for the inverse). The chirp and the power-of-two twiddles are correctly rounded
// products of tabulated roots, so the error grows with log M, not with n.
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "engine/unwind.h"
#include "linalg/fft_kernels.h"

namespace mervato {

namespace {

// Workspace of the chirp transform, in doubles from the start of work: the power-of-two
// twiddle table (2M), the spectrum of the conjugate chirp (2M), the convolution buffer (2M),
// then the chirp itself (2n). The small root tables used while filling the twiddles and the
// chirp lie in the convolution buffer, which is not in use yet.
struct ChirpWork {
    int32_t n;
    int32_t m;
    double* table;
    double* f_re;
    double* f_im;
    double* a_re;
    double* a_im;
    double* c_re;
    double* c_im;

    ChirpWork(int32_t length, double* work)
        : n(length), m(static_cast<int32_t>(chirp_length(length))), table(work) {
        const int64_t big = m;
        f_re = work + 2 * big;
        f_im = f_re + big;
        a_re = work + 4 * big;
        a_im = a_re + big;
        c_re = work + 6 * big;
        c_im = c_re + length;
    }
};

// c(k) = e^(-+ pi i (k^2 mod 2n) / n) for k < n. The angle's numerator j = h s + l splits it
// into two tabulated roots, s the first integer whose square reaches 2n.
void fill_chirp(const ChirpWork& w, bool inverse) {
    const int64_t n = w.n, period = 2 * n;
    int64_t s = 1;
    while (s * s < period)
        ++s;
    const int64_t rows = (period + s - 1) / s;
    double* h_re = w.a_re;
    double* h_im = h_re + rows;
    double* l_re = h_im + rows;
    double* l_im = l_re + s;
    const double sign = inverse ? 1.0 : -1.0;
    for (int64_t h = 0; h < rows; ++h) {
        const double angle = sign * std::numbers::pi * static_cast<double>(h * s) / n;
        h_re[h] = std::cos(angle);
        h_im[h] = std::sin(angle);
    }
    for (int64_t l = 0; l < s; ++l) {
        const double angle = sign * std::numbers::pi * static_cast<double>(l) / n;
        l_re[l] = std::cos(angle);
        l_im[l] = std::sin(angle);
    }
    int64_t j = 0;  // k^2 mod 2n
    for (int64_t k = 0; k < n; ++k) {
        const int64_t h = j / s, l = j % s;
        w.c_re[k] = h_re[h] * l_re[l] - h_im[h] * l_im[l];
        w.c_im[k] = h_re[h] * l_im[l] + h_im[h] * l_re[l];
        j = (j + 2 * k + 1) % period;
    }
}

// The spectrum of conj(c) laid out for a cyclic convolution (c(m) at m and at M - m), in
// bit-reversed order, scaled by 1/M for the unnormalised inverse transform and by 1/n for an
// inverse transform.
void fill_filter(const ChirpWork& w, bool inverse) {
    const int64_t n = w.n, m = w.m;
    for (int64_t k = 0; k < m; ++k) {
        w.f_re[k] = 0.0;
        w.f_im[k] = 0.0;
    }
    for (int64_t k = 0; k < n; ++k) {
        w.f_re[k] = w.c_re[k];
        w.f_im[k] = -w.c_im[k];
        if (k > 0) {
            w.f_re[m - k] = w.c_re[k];
            w.f_im[m - k] = -w.c_im[k];
        }
    }
    radix2_natural_to_reversed(w.f_re, w.f_im, w.m, w.table);
    const double scale = inverse ? 1.0 / (static_cast<double>(m) * static_cast<double>(n))
                                 : 1.0 / static_cast<double>(m);
    for (int64_t k = 0; k < m; ++k) {
        w.f_re[k] *= scale;
        w.f_im[k] *= scale;
    }
}

// One vector: a = x c padded with zeros; the cyclic convolution with conj(c) as
// conj(F(conj(F(a) F(conj c) / M))); X = c times it. Both spectra stay in bit-reversed order,
// which the product does not mind and the second transform takes as its input order.
MV_FFT_LOOPS void transform_vector(const ChirpWork& w, const double* x_re, const double* x_im,
                                   int64_t stride, double* y_re, double* y_im) {
    const int64_t n = w.n, m = w.m;
    double* __restrict ar = w.a_re;
    double* __restrict ai = w.a_im;
    const double* __restrict cr = w.c_re;
    const double* __restrict ci = w.c_im;
    for (int64_t k = 0; k < n; ++k) {
        const double xr = x_re[k * stride], xi = x_im[k * stride];
        ar[k] = xr * cr[k] - xi * ci[k];
        ai[k] = xr * ci[k] + xi * cr[k];
    }
    // n <= M/2: the padded upper half is zero.
    radix2_lower_half_to_reversed(ar, ai, w.m, n, w.table);
    const double* __restrict fr = w.f_re;
    const double* __restrict fi = w.f_im;
    for (int64_t k = 0; k < m; ++k) {
        const double pr = ar[k] * fr[k] - ai[k] * fi[k];
        const double pi = ar[k] * fi[k] + ai[k] * fr[k];
        ar[k] = pr;
        ai[k] = -pi;
    }
    radix2_reversed_to_natural(ar, ai, w.m, w.table);
    for (int64_t k = 0; k < n; ++k) {
        const double vr = ar[k], vi = -ai[k];
        y_re[k * stride] = cr[k] * vr - ci[k] * vi;
        y_im[k * stride] = cr[k] * vi + ci[k] * vr;
    }
}

// The twiddles, the chirp and the filter of one length and direction, kept between calls: they
// cost a third of a transform of one vector. One set for the process in static storage
// (touched only as far as it is filled), used by one transform at a time; a transform that
// finds it in use or too small fills its own in its workspace, with the same figures.
class KeptTables {
  public:
    // Points w at the kept tables, filled for n and the direction when they held others;
    // false (nothing changed) when they are in use or too small. lock holds them meanwhile.
    bool take(ChirpWork& w, bool inverse, std::unique_lock<std::mutex>& lock) {
        if (w.m > kMaxM) return false;
        lock = std::unique_lock<std::mutex>(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        const int64_t m = w.m;
        w.table = table_;
        w.f_re = filter_;
        w.f_im = filter_ + m;
        w.c_re = chirp_;
        w.c_im = chirp_ + w.n;
        if (w.n != n_ || inverse != inverse_) {
            n_ = 0;
            fill(w, inverse);
            n_ = w.n;
            inverse_ = inverse;
        }
        return true;
    }

    static void fill(const ChirpWork& w, bool inverse) {
        fill_accurate_radix2_twiddles(w.table, w.m, w.a_re);
        fill_chirp(w, inverse);
        fill_filter(w, inverse);
    }

  private:
    static constexpr int32_t kMaxM = 1 << 18;
    std::mutex mutex_;
    int32_t n_ = 0;
    bool inverse_ = false;
    double table_[2 * kMaxM];
    double filter_[2 * kMaxM];
    double chirp_[kMaxM];  // 2n <= M
};

KeptTables g_kept_tables;

}  // namespace

int64_t chirp_length(int32_t n) {
    int64_t m = 1;
    while (m < 2 * static_cast<int64_t>(n) - 1)
        m *= 2;
    return m;
}

int64_t chirp_work_size(int32_t n) {
    return 6 * chirp_length(n) + 2 * static_cast<int64_t>(n);
}

int chirp_transform(const double* x_re, const double* x_im, int32_t n, int64_t stride,
                    int32_t count, int64_t vstride, double* y_re, double* y_im, bool inverse,
                    double* work, EngineContext* ctx) {
    ChirpWork w(n, work);
    std::unique_lock<std::mutex> lock;
    if (!g_kept_tables.take(w, inverse, lock)) KeptTables::fill(w, inverse);
    for (int32_t v = 0; v < count; ++v) {
        const int64_t at = v * vstride;
        transform_vector(w, x_re + at, x_im + at, stride, y_re + at, y_im + at);
        if (ctx != nullptr && poll_abort(ctx)) return 1;
    }
    return 0;
}

}  // namespace mervato
