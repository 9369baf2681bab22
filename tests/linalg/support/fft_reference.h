// The Fourier transform kernel's tests' reference: the direct transform summed in long double,
// and the kernel run in every layout the built-ins use, its figures summed up bit for bit and
// held against that transform.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace mervato::testing {

/// The transform of x computed directly in long double and rounded.
std::vector<std::complex<double>> long_double_dft(const std::vector<std::complex<double>>& x,
                                                  bool inverse);

/// The kernel at length n in every layout the built-ins use (a column, columns side by side,
/// rows of an array stored by columns, real input paired and left over) and both directions,
/// on random input: a 64-bit FNV-1a hash of the statuses and of every bit of the output planes,
/// and unless measure_error is false (the direct transform takes n^2 steps) the largest error
/// of a transformed vector: its largest deviation from the long-double transform over that
/// transform's largest magnitude.
struct LayoutRuns {
    uint64_t digest;
    double error;
};
LayoutRuns run_every_layout(int32_t n, bool measure_error = true);

/// The digest of run_every_layout on input of which about two values in five are special:
/// infinities, zeros of both signs, the largest finite values, subnormals and, with with_nans,
/// NaNs of distinct payloads and both signs.
uint64_t special_values_digest(int32_t n, bool with_nans);

/// The error, as above, of the kernel on a random complex vector of length n.
double error_against_long_double(int32_t n, bool inverse, unsigned seed);

}  // namespace mervato::testing
