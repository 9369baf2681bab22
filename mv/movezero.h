// movezero(pol, z0, z): the first row of the plot section. Moves the root z0 of a real
// polynomial to z, keeping its degree: a real root moved into the complex plane takes the
// nearest other real root along as the conjugate pair, and a complex pair moved across the real
// axis becomes two real roots.
#pragma once

#include "engine/engine.h"

namespace mervato {

int movezero(EngineContext* ctx, int nargin, int nargout, void* user);

/// The in-place steps on the n coefficients c (highest power first): divides by x - a0 and
/// multiplies by x - a1, dropping the remainder. n >= 2.
void move_linear_factor(double* c, int n, double a0, double a1);
/// The same for the quadratic factors x^2 + p x + q (removed) and x^2 + s x + t (inserted).
/// n >= 3.
void move_quadratic_factor(double* c, int n, double p, double q, double s, double t);

}  // namespace mervato
