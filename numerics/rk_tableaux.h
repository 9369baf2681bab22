// The embedded Runge-Kutta pairs of ode45 and ode23, as flat arrays of doubles in the order the
// ODE handler and the solver code read them:
//   S (stages strictly between the first and the last), q (interpolation coefficients per
//   stage), the step-size exponent, the default Refine, c (S nodes of stages 1 to S),
//   b (S + 1 weights), e (S + 2 error weights), A (S x S, row i = the uses of stage i by the
//   later stages), D ((S + 2) x q, row k = the interpolant's polynomial of stage k).
#pragma once

namespace mervato {

/// Dormand-Prince 5(4), seven stages, first same as last.
extern const double kDormandPrinceTableau[];
/// Bogacki-Shampine 3(2), four stages, first same as last.
extern const double kBogackiShampineTableau[];

/// The parts of a tableau array.
struct TableauParts {
    int stages;  // S
    int q;
    double exponent;
    double refine;
    const double* c;
    const double* b;
    const double* e;
    const double* A;
    const double* D;
};

inline TableauParts tableau_parts(const double* t) {
    const int S = static_cast<int>(t[0]);
    const int q = static_cast<int>(t[1]);
    const double* c = t + 4;
    const double* b = c + S;
    const double* e = b + S + 1;
    const double* A = e + S + 2;
    const double* D = A + S * S;
    return {S, q, t[2], t[3], c, b, e, A, D};
}

}  // namespace mervato
