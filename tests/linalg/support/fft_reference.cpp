// The Fourier transform kernel as it was before lengths with a large factor went through a
// chirp transform and the loops were reordered for speed: every length by the direct
// decimation in time, depth first, with its exact floating-point operations. The tests hold the
// kernel to these results bit for bit wherever the factors are small.
#include "linalg/support/fft_reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/linalg.h"

namespace mervato::testing {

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

// X(u) = sum over v of Y(v, u mod m) w^(u v) for one sub-transform of length n made of p
// sub-transforms of length m = n / p.
void combine(const Pairs& b, int level, const FftFrame& f, int32_t p, bool inverse, double* w) {
    const int32_t n = f.length;
    const int32_t m = n / p;
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / n;
    const double c = std::cos(angle), s = std::sin(angle);
    double* w_re = w;
    double* w_im = w + n;
    w_re[0] = 1.0;
    w_im[0] = 0.0;
    for (int32_t k = 1; k < n; ++k) {
        w_re[k] = w_re[k - 1] * c - w_im[k - 1] * s;
        w_im[k] = w_re[k - 1] * s + w_im[k - 1] * c;
    }
    const double* in_re = b.re[(level + 1) % 2];
    const double* in_im = b.im[(level + 1) % 2];
    double* out_re = b.re[level % 2];
    double* out_im = b.im[level % 2];
    const int64_t stride = f.stride;
    const double scale = inverse ? 1.0 / p : 1.0;
    for (int32_t u = 0; u < n; ++u) {
        const int64_t r = f.offset + static_cast<int64_t>(u % m) * stride * p;
        double sum_re = 0.0, sum_im = 0.0;
        int32_t index = 0;  // (u v) mod n
        for (int32_t v = 0; v < p; ++v) {
            const int64_t at = r + v * stride;
            sum_re += in_re[at] * w_re[index] - in_im[at] * w_im[index];
            sum_im += in_re[at] * w_im[index] + in_im[at] * w_re[index];
            index += u;
            if (index >= n) index -= n;
        }
        const int64_t to = f.offset + u * stride;
        out_re[to] = sum_re * scale;
        out_im[to] = sum_im * scale;
    }
}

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

// One real vector of even length n by a complex transform of half the length: z(j) =
// x(2j) + i x(2j+1) is packed into the output planes, transformed into the vector's own input
// slots (its first and second half), and unpacked into the output.
int real_vector_by_halves(double* x, int32_t n, int64_t stride, double* y_re, double* y_im,
                          bool inverse, double* work, int64_t work_size) {
    const int32_t h = n / 2;
    for (int32_t j = 0; j < h; ++j) {
        y_re[j * stride] = x[2 * j * stride];
        y_im[j * stride] = x[(2 * j + 1) * stride];
    }
    double* z_re = x;
    double* z_im = x + h * stride;
    if (int e = reference_fft(y_re, y_im, h, static_cast<int32_t>(stride), 1, 0, z_re, z_im,
                              inverse, work, work_size))
        return e;
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / n;
    const double half = inverse ? 0.5 : 1.0;
    for (int32_t k = 0; k <= h; ++k) {
        const int64_t a = (k % h) * stride, b = ((h - k % h) % h) * stride;
        const double zr = z_re[a], zi = z_im[a], cr = z_re[b], ci = -z_im[b];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);    // even samples
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);  // odd samples
        const double c = std::cos(angle * k), s = std::sin(angle * k);
        const double xr = half * (er + c * orr - s * oi);
        const double xi = half * (ei + c * oi + s * orr);
        y_re[k * stride] = xr;
        y_im[k * stride] = xi;
        if (k > 0 && k < h) {
            y_re[(n - k) * stride] = xr;
            y_im[(n - k) * stride] = -xi;
        }
    }
    y_im[0] = 0.0;
    y_im[h * stride] = 0.0;
    return 0;
}

}  // namespace

int64_t reference_work_size(int32_t n) {
    int32_t frames = 1;
    for (int64_t power = 3; power <= n; power *= 3)
        ++frames;
    return 2 * static_cast<int64_t>(n) + 3 * static_cast<int64_t>(frames);
}

void reference_radix2(const double* x_re, const double* x_im, int32_t input_length,
                      int32_t in_stride, double* y_re, double* y_im, int32_t n, int32_t out_stride,
                      bool inverse) {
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

int reference_fft(double* x_re, double* x_im, int32_t n, int32_t stride, int32_t count,
                  int32_t vstride, double* y_re, double* y_im, bool inverse, double* work,
                  int64_t work_size) {
    if (n <= 0 || count <= 0) return 0;
    if (work_size < reference_work_size(n)) return 2;
    const bool real = x_im == nullptr;
    const int32_t given_vstride = vstride;
    const int32_t given_count = count;
    if (real) {
        x_im = x_re + vstride;
        vstride *= 2;
        count /= 2;
    }
    const Pairs b{{y_re, x_re}, {y_im, x_im}};
    FftFrame* frames = reinterpret_cast<FftFrame*>(work + 2 * static_cast<int64_t>(n));
    frames[0] = {0, n, count, stride, vstride, 0};
    int level = 0;
    bool input_copied = false;
    while (!(level == 0 && frames[0].done == frames[0].count)) {
        FftFrame& f = frames[level];
        if (f.done == f.count) {
            --level;
            FftFrame& parent = frames[level];
            combine(b, level, parent, f.count, inverse, work);
            ++parent.done;
            parent.offset += parent.step;
        } else if (f.length == 1) {
            if (level % 2 == 0) {
                for (int32_t t = 0; t < f.count; ++t) {
                    const int64_t at = f.offset + static_cast<int64_t>(t) * f.step;
                    y_re[at] = x_re[at];
                    y_im[at] = x_im[at];
                }
            }
            f.done = f.count;
        } else if (is_power_of_two(f.length)) {
            if (level % 2 == 1 && !input_copied) {
                for (int32_t v = 0; v < count; ++v)
                    for (int32_t k = 0; k < n; ++k) {
                        const int64_t at =
                            static_cast<int64_t>(v) * vstride + static_cast<int64_t>(k) * stride;
                        y_re[at] = x_re[at];
                        y_im[at] = x_im[at];
                    }
                input_copied = true;
            }
            const int from = (level + 1) % 2, to = level % 2;
            for (int32_t t = 0; t < f.count; ++t) {
                const int64_t at = f.offset + static_cast<int64_t>(t) * f.step;
                reference_radix2(b.re[from] + at, b.im[from] + at, f.length, f.stride,
                                 b.re[to] + at, b.im[to] + at, f.length, f.stride, inverse);
            }
            f.done = f.count;
        } else {
            const int32_t p = split_factor(f.length);
            frames[level + 1] = {f.offset, f.length / p, p, f.stride * p, f.stride, 0};
            ++level;
        }
    }
    if (!real) return 0;
    const int64_t vs = given_vstride;
    for (int32_t j = 0; j < count; ++j)
        split_real_pair(y_re + 2 * j * vs, y_im + 2 * j * vs, n, stride, vs);
    if (given_count % 2 == 1) {
        const int64_t last = (given_count - 1) * vs;
        return real_vector_by_halves(x_re + last, n, stride, y_re + last, y_im + last, inverse,
                                     work, work_size);
    }
    return 0;
}

namespace {

// One call's layout: count vectors of length n, element k of vector v at v * vstride +
// k * stride, complex or real input.
struct Layout {
    int32_t n;
    int32_t stride;
    int32_t count;
    int32_t vstride;
    bool real;
};

struct Planes {
    std::vector<double> re, im;
};

Planes random_planes(const Layout& l, unsigned seed) {
    const size_t span =
        static_cast<size_t>(int64_t{l.count - 1} * l.vstride + int64_t{l.n - 1} * l.stride + 1);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Planes p{std::vector<double>(span), std::vector<double>(span)};
    for (size_t k = 0; k < span; ++k) {
        p.re[k] = u(gen);
        p.im[k] = u(gen);
    }
    return p;
}

// The output planes of one call on a copy of the input, by the kernel or the reference.
Planes run(bool reference, const Layout& l, const Planes& input, bool inverse, int* status) {
    Planes x = input;
    Planes y{std::vector<double>(x.re.size(), 0.0), std::vector<double>(x.re.size(), 0.0)};
    std::vector<double> work(
        static_cast<size_t>(std::max(fft_work_size(l.n), reference_work_size(l.n))));
    double* x_im = l.real ? nullptr : x.im.data();
    const auto size = static_cast<int64_t>(work.size());
    *status = reference
                  ? reference_fft(x.re.data(), x_im, l.n, l.stride, l.count, l.vstride, y.re.data(),
                                  y.im.data(), inverse, work.data(), size)
                  : fft_mixed_radix(x.re.data(), x_im, l.n, l.stride, l.count, l.vstride,
                                    y.re.data(), y.im.data(), inverse, work.data(), size, nullptr);
    return y;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

using Vec = std::vector<std::complex<double>>;

double relative_error(const Vec& got, const Vec& exact) {
    double worst = 0.0, largest = 0.0;
    for (size_t k = 0; k < got.size(); ++k) {
        worst = std::max(worst, std::abs(got[k] - exact[k]));
        largest = std::max(largest, std::abs(exact[k]));
    }
    return worst / largest;
}

}  // namespace

std::string first_difference_from_reference(int32_t n) {
    const Layout layouts[] = {
        {n, 1, 1, n, false}, {n, 1, 3, n, false}, {n, 4, 4, 1, false}, {n, 3, 3, 1, false},
        {n, 1, 2, n, true},  {n, 6, 6, 1, true},  {n, 1, 1, n, true},  {n, 5, 5, 1, true},
    };
    for (const Layout& l : layouts) {
        // An odd number of real vectors needs an even length.
        if (l.real && l.count % 2 == 1 && n % 2 == 1) continue;
        const Planes input = random_planes(l, 11u + static_cast<unsigned>(n));
        for (bool inverse : {false, true}) {
            int want_status = -1, got_status = -1;
            const Planes want = run(true, l, input, inverse, &want_status);
            const Planes got = run(false, l, input, inverse, &got_status);
            if (got_status != want_status || !same_bits(got.re, want.re) ||
                !same_bits(got.im, want.im)) {
                std::ostringstream what;
                what << "N=" << n << " stride " << l.stride << " count " << l.count
                     << (l.real ? " real" : " complex") << (inverse ? " inverse" : " forward");
                return what.str();
            }
        }
    }
    return "";
}

Vec long_double_dft(const Vec& x, bool inverse) {
    const size_t n = x.size();
    std::vector<std::complex<long double>> roots(n);
    for (size_t m = 0; m < n; ++m) {
        const long double angle = (inverse ? 2.0L : -2.0L) * std::numbers::pi_v<long double> *
                                  static_cast<long double>(m) / static_cast<long double>(n);
        roots[m] = {std::cos(angle), std::sin(angle)};
    }
    Vec y(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        size_t at = 0;  // (j k) mod n
        for (size_t j = 0; j < n; ++j) {
            sum += std::complex<long double>(x[j].real(), x[j].imag()) * roots[at];
            at += k;
            if (at >= n) at -= n;
        }
        if (inverse) sum /= static_cast<long double>(n);
        y[k] = {static_cast<double>(sum.real()), static_cast<double>(sum.imag())};
    }
    return y;
}

FftErrors errors_against_long_double(int32_t n, bool inverse, unsigned seed) {
    const Layout l{n, 1, 1, n, false};
    const Planes input = random_planes(l, seed);
    Vec x(static_cast<size_t>(n));
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = {input.re[k], input.im[k]};
    const Vec exact = long_double_dft(x, inverse);
    FftErrors errors{};
    for (bool reference : {false, true}) {
        int status = -1;
        const Planes y = run(reference, l, input, inverse, &status);
        Vec got(x.size());
        for (size_t k = 0; k < got.size(); ++k)
            got[k] = {y.re[k], y.im[k]};
        const double error = status == 0 ? relative_error(got, exact) : INFINITY;
        (reference ? errors.reference : errors.kernel) = error;
    }
    return errors;
}

}  // namespace mervato::testing
