// The direct transform in long double, and the kernel's runs in the built-ins' layouts summed up
// for the tests: a digest of every output bit pins the figures of lengths whose factors are
// small, and the error against the direct transform bounds them all.
#include "linalg/support/fft_reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "linalg/linalg.h"

namespace mervato::testing {

namespace {

using Vec = std::vector<std::complex<double>>;

// One call's layout: count vectors of length n, element k of vector v at v * vstride +
// k * stride, complex or real input.
struct Layout {
    int32_t n;
    int32_t stride;
    int32_t count;
    int32_t vstride;
    bool real;

    size_t span() const {
        return static_cast<size_t>(int64_t{count - 1} * vstride + int64_t{n - 1} * stride + 1);
    }
    size_t at(int32_t v, int32_t k) const {
        return static_cast<size_t>(int64_t{v} * vstride + int64_t{k} * stride);
    }
};

struct Planes {
    std::vector<double> re, im;
};

Planes random_planes(const Layout& l, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Planes p{std::vector<double>(l.span()), std::vector<double>(l.span())};
    for (size_t k = 0; k < l.span(); ++k) {
        p.re[k] = u(gen);
        p.im[k] = u(gen);
    }
    return p;
}

// The output planes of one kernel call on a copy of the input.
Planes run(const Layout& l, const Planes& input, bool inverse, int* status) {
    Planes x = input;
    Planes y{std::vector<double>(l.span(), 0.0), std::vector<double>(l.span(), 0.0)};
    std::vector<double> work(static_cast<size_t>(fft_work_size(l.n)));
    *status = fft_mixed_radix(x.re.data(), l.real ? nullptr : x.im.data(), l.n, l.stride, l.count,
                              l.vstride, y.re.data(), y.im.data(), inverse, work.data(),
                              static_cast<int64_t>(work.size()), nullptr);
    return y;
}

// FNV-1a over the bytes.
void hash_bytes(uint64_t* h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        *h ^= bytes[i];
        *h *= 0x100000001B3ull;
    }
}

double relative_error(const Vec& got, const Vec& exact) {
    double worst = 0.0, largest = 0.0;
    for (size_t k = 0; k < got.size(); ++k) {
        worst = std::max(worst, std::abs(got[k] - exact[k]));
        largest = std::max(largest, std::abs(exact[k]));
    }
    return largest > 0 ? worst / largest : worst;
}

}  // namespace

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

namespace {

// The values of special_planes: NaNs of distinct payloads and both signs, infinities, zeros of
// both signs, the largest finite values and subnormals, each about one value in twelve; the
// rest uniform on (-1, 1).
double special_value(std::mt19937_64& gen, bool with_nans) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double x = u(gen);
    switch (gen() % 12) {
        case 0: {
            if (!with_nans) return x;
            const uint64_t bits =
                0x7FF8000000000000ull | (gen() & 0x7FFFFFFFFFFFFull) | (gen() & 1) << 63;
            double nan = 0;
            std::memcpy(&nan, &bits, sizeof nan);
            return nan;
        }
        case 1:
            return x < 0 ? -INFINITY : INFINITY;
        case 2:
            return x < 0 ? -0.0 : 0.0;
        case 3:
            return std::copysign(1.7976931348623157e308, x);
        case 4:
            return x * 1e-310;
        default:
            return x;
    }
}

Planes special_planes(const Layout& l, unsigned seed, bool with_nans) {
    std::mt19937_64 gen(seed);
    Planes p{std::vector<double>(l.span()), std::vector<double>(l.span())};
    for (size_t k = 0; k < l.span(); ++k) {
        p.re[k] = special_value(gen, with_nans);
        p.im[k] = special_value(gen, with_nans);
    }
    return p;
}

// The runs of run_every_layout on the input that make(layout) gives.
template <typename Make>
LayoutRuns runs_of_every_layout(int32_t n, bool measure_error, Make make) {
    const Layout layouts[] = {
        {n, 1, 1, n, false}, {n, 1, 3, n, false}, {n, 4, 4, 1, false}, {n, 3, 3, 1, false},
        {n, 1, 2, n, true},  {n, 6, 6, 1, true},  {n, 1, 1, n, true},  {n, 5, 5, 1, true},
    };
    LayoutRuns runs{0xCBF29CE484222325ull, 0.0};
    for (const Layout& l : layouts) {
        // An odd number of real vectors needs an even length.
        if (l.real && l.count % 2 == 1 && n % 2 == 1) continue;
        const Planes input = make(l);
        for (bool inverse : {false, true}) {
            int status = -1;
            const Planes y = run(l, input, inverse, &status);
            hash_bytes(&runs.digest, &status, sizeof status);
            hash_bytes(&runs.digest, y.re.data(), y.re.size() * sizeof(double));
            hash_bytes(&runs.digest, y.im.data(), y.im.size() * sizeof(double));
            for (int32_t v = 0; measure_error && v < l.count; ++v) {
                Vec x(static_cast<size_t>(n)), got(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) {
                    x[k] = {input.re[l.at(v, k)], l.real ? 0.0 : input.im[l.at(v, k)]};
                    got[k] = {y.re[l.at(v, k)], y.im[l.at(v, k)]};
                }
                const double error =
                    status == 0 ? relative_error(got, long_double_dft(x, inverse)) : INFINITY;
                runs.error = std::max(runs.error, error);
            }
        }
    }
    return runs;
}

}  // namespace

LayoutRuns run_every_layout(int32_t n, bool measure_error) {
    return runs_of_every_layout(n, measure_error, [n](const Layout& l) {
        return random_planes(l, 11u + static_cast<unsigned>(n));
    });
}

uint64_t special_values_digest(int32_t n, bool with_nans) {
    return runs_of_every_layout(n, false, [n, with_nans](const Layout& l) {
        return special_planes(l, 7u + static_cast<unsigned>(n), with_nans);
    }).digest;
}

double error_against_long_double(int32_t n, bool inverse, unsigned seed) {
    const Layout l{n, 1, 1, n, false};
    const Planes input = random_planes(l, seed);
    Vec x(static_cast<size_t>(n));
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = {input.re[k], input.im[k]};
    int status = -1;
    const Planes y = run(l, input, inverse, &status);
    if (status != 0) return INFINITY;
    Vec got(x.size());
    for (size_t k = 0; k < got.size(); ++k)
        got[k] = {y.re[k], y.im[k]};
    return relative_error(got, long_double_dft(x, inverse));
}

}  // namespace mervato::testing
