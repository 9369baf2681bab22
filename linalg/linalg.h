// Linear algebra: the public interface of the linalg library. Other folders include only this
// header.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Matrix exponential by scaling with a power of two, the diagonal Pade approximant of degree 6
// and repeated squaring. Matrices are row-major; a complex one is its real plane followed by its
// imaginary plane. Nothing is reported; work space is the caller's.

/// E (n x n) = exp(A). A is overwritten by A / 2^s. work: n + 2n² doubles (a column buffer whose
/// first n ints also hold the pivots, the power X, the denominator D).
void expm_pade(double* A, int32_t n, double* E, double* work);
/// The same for a complex A (2n² doubles in, 2n² out); work: 2n + 4n² doubles.
void expm_complex(double* A, int32_t n, double* E, double* work);

/// The largest row sum of |A(i, j)|.
double norm_inf_real(const double* A, int32_t n);
/// The largest row sum of the moduli sqrt(re² + im²).
double norm_inf_complex(const double* A_re, const double* A_im, int32_t n);

/// Built-in expm(A) of the "!VRK" section: one argument, one result.
int expm(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
