// The Fourier transform kernel as it was before the chirp transform and the reordered loops,
// the tests' reference for the exact figures of lengths whose factors are all small, and the
// comparisons the kernel's tests make against it and against a long-double transform.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace mervato::testing {

/// Doubles of workspace the reference needs for length n.
int64_t reference_work_size(int32_t n);
/// The former fft_mixed_radix, without the break poll; same arguments and results otherwise.
int reference_fft(double* x_re, double* x_im, int32_t n, int32_t stride, int32_t count,
                  int32_t vstride, double* y_re, double* y_im, bool inverse, double* work,
                  int64_t work_size);
/// The former fft_radix2.
void reference_radix2(const double* x_re, const double* x_im, int32_t input_length,
                      int32_t in_stride, double* y_re, double* y_im, int32_t n, int32_t out_stride,
                      bool inverse);

/// For length n, in every layout the built-ins use (a column, columns side by side, rows of an
/// array stored by columns, real input paired and left over) and both directions: the first
/// layout where the kernel's figures differ from the reference's in any bit, or "" when none.
std::string first_difference_from_reference(int32_t n);

/// The errors of the kernel and of the reference on a random complex vector of length n, each
/// the largest deviation from the long-double transform over its largest magnitude.
struct FftErrors {
    double kernel;
    double reference;
};
FftErrors errors_against_long_double(int32_t n, bool inverse, unsigned seed);

/// The transform of x computed in long double and rounded.
std::vector<std::complex<double>> long_double_dft(const std::vector<std::complex<double>>& x,
                                                  bool inverse);

}  // namespace mervato::testing
