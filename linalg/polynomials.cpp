// Polynomials from their roots, and characteristic polynomials: of a real matrix through its
// eigenvalues, of a complex one by similarity reduction to companion form. Coefficients are
// stored highest power first; a complex polynomial is its real and imaginary coefficients.
#include <cmath>
#include <complex>
#include <cstddef>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

}  // namespace

void poly_from_real_roots(const double* r, int n, double* c) {
    c[0] = 1.0;
    for (int i = 0; i < n; ++i) {
        c[i + 1] = 0.0;
        for (int k = i + 1; k >= 1; --k)
            c[k] = c[k] - r[i] * c[k - 1];
    }
}

uint8_t poly_from_complex_roots(const double* re, const double* im, int n, double* cre,
                                double* cim) {
    // The pairing test marks partners in the first n bytes of cre before the coefficients are
    // written there.
    auto* marks = reinterpret_cast<uint8_t*>(cre);
    for (int i = 0; i < n; ++i)
        marks[i] = 0;
    uint8_t paired = 1;
    for (int i = 0; i < n && paired; ++i) {
        if (marks[i] || im[i] == 0.0)
            continue;
        int found = -1;
        for (int j = i + 1; j < n && found < 0; ++j)
            if (!marks[j] && !std::isnan(im[i]) && !std::isnan(im[j]) && -im[j] == im[i])
                found = j;
        if (found < 0)
            paired = 0;
        else
            marks[found] = 1;
    }
    cre[0] = 1.0;
    cim[0] = 0.0;
    for (int i = 0; i < n; ++i) {
        cre[i + 1] = cim[i + 1] = 0.0;
        for (int k = i + 1; k >= 1; --k) {
            const double a = cre[k - 1], b = cim[k - 1];
            cre[k] = cre[k] - (re[i] * a - im[i] * b);
            cim[k] = cim[k] - (re[i] * b + im[i] * a);
        }
    }
    return paired;
}

uint8_t charpoly_matrix(double* A, int n, double* c, double* work) {
    double* wr = work + n;
    double* wi = work + 2 * static_cast<Index>(n);
    eig_general_real(A, n, reinterpret_cast<int*>(work), wr, wi);
    return poly_from_complex_roots(wr, wi, n, c, work + 3 * static_cast<Index>(n));
}

namespace {

// The complex matrix addressed through the pivot order: element (r, c) is M[p[r]][p[c]] in the
// caller's terms, and whole rows and columns are combined in place.
struct Permuted {
    double* re;
    double* im;
    int n;

    Cx get(int r, int c) const {
        const Index q = static_cast<Index>(r) * n + c;
        return Cx(re[q], im[q]);
    }
    void set(int r, int c, Cx z) const {
        const Index q = static_cast<Index>(r) * n + c;
        re[q] = z.real();
        im[q] = z.imag();
    }
    void scale_column(int c, Cx f) const {
        for (int r = 0; r < n; ++r)
            set(r, c, get(r, c) * f);
    }
    void scale_row(int r, Cx f) const {
        for (int c = 0; c < n; ++c)
            set(r, c, get(r, c) * f);
    }
    // row `to` += f * row `from`
    void add_row(int to, int from, Cx f) const {
        for (int c = 0; c < n; ++c)
            set(to, c, get(to, c) + f * get(from, c));
    }
    void add_column(int to, int from, Cx f) const {
        for (int r = 0; r < n; ++r)
            set(r, to, get(r, to) + f * get(r, from));
    }
};

// Multiplies the accumulated polynomial (degree deg) by the monic block polynomial whose
// coefficients 1 .. k are the negated first row of a companion block.
void multiply_block(const Permuted& M, const int* p, int first, int k, double* cre, double* cim,
                    int deg) {
    for (int m = deg + k; m >= 0; --m) {
        Cx sum = 0.0;
        bool any = false;
        for (int i = 0; i <= k; ++i) {
            if (m - i < 0 || m - i > deg)
                continue;
            const Cx b = i == 0 ? Cx(1.0) : -M.get(p[first], p[first + i - 1]);
            const Cx term = Cx(cre[m - i], cim[m - i]) * b;
            sum = any ? sum + term : term;
            any = true;
        }
        cre[m] = sum.real();
        cim[m] = sum.imag();
    }
}

}  // namespace

void charpoly_complex_matrix(double* A_re, double* A_im, int n, double* cre, double* cim,
                             int* order) {
    int* p = order;
    const Permuted M{A_re, A_im, n};
    for (int i = 0; i < n; ++i)
        p[i] = i;
    cre[0] = 1.0;
    cim[0] = 0.0;
    int deg = 0;
    // The reduction runs block by block: when no later row has a nonzero entry in the pivot
    // column, the rows and columns treated so far form a diagonal block of a block-triangular
    // matrix, and the polynomial is the product of the blocks' polynomials.
    int first = 0;
    for (int j = first + 1; j <= n; ++j) {
        double best = 0.0;
        int k = j;
        for (int c = j; c < n; ++c) {
            const Cx z = M.get(p[c], p[j - 1]);
            const double size = std::fabs(z.real()) + std::fabs(z.imag());
            if (size > best) {
                best = size;
                k = c;
            }
        }
        if (j < n && best > 0.0) {
            const int t = p[j];
            p[j] = p[k];
            p[k] = t;
            const Cx q = M.get(p[j], p[j - 1]);
            M.scale_column(p[j], q);
            M.scale_row(p[j], std::conj(q) / (q.real() * q.real() + q.imag() * q.imag()));
            for (int m = j + 1; m < n; ++m) {
                const Cx g = M.get(p[m], p[j - 1]);
                M.add_row(p[m], p[j], -g);
                M.add_column(p[j], p[m], g);
            }
            continue;
        }
        // The block first .. j-1 is complete: bring it to companion form and multiply it in.
        for (int kk = j - 2; kk >= first; --kk) {
            for (int l = kk + 1; l < j; ++l) {
                const Cx d = M.get(p[kk + 1], p[l]);
                M.add_column(p[l], p[kk], -d);
                M.add_row(p[kk], p[l], d);
            }
        }
        multiply_block(M, p, first, j - first, cre, cim, deg);
        deg += j - first;
        first = j;
    }
}

}  // namespace mervato
