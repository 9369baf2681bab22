// Linear programming: a two-phase revised simplex method with an explicit basis inverse, and the
// built-in linprog over it. Bounds become shifts, mirrors and extra rows; variables without a
// bound stay free inside the simplex.
//
// Variables are numbered 0..n-1 structural, n..n+m-1 the slack of each row, then the artificial
// variables of phase 1. The row map s holds i for a row kept as given, -1-i for a row that was
// negated (its slack enters with -1), and after the m rows the row of each artificial variable.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "engine/error_codes.h"
#include "engine/numeric_constants.h"
#include "engine/value.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// An artificial variable left in the basis above this value means no feasible point exists.
constexpr double kFeasibilityTolerance = 2.220446049250313e-15;
// An artificial variable is pivoted out only on an element clearly away from zero.
constexpr double kPivotFloor = 1e-12;

// y = Binv times the column of variable v.
void basis_column(const double* A, const int32_t* s, int32_t m, int32_t n, int32_t v,
                  const double* Binv, double* y) {
    if (v < n) {
        // Rows that were negated are already stored negated in A, so a structural column needs no
        // sign from s.
        for (int32_t k = 0; k < m; ++k) {
            const double* row = Binv + static_cast<int64_t>(k) * m;
            double sum = 0.0;
            for (int32_t i = 0; i < m; ++i)
                sum += row[i] * A[static_cast<int64_t>(i) * n + v];
            y[k] = sum;
        }
        return;
    }
    // A slack or artificial column has one nonzero entry, so the product is a single column of
    // Binv, negated for the slack of a negated row. With n = 2 and m = 3, v = 4 is the slack of
    // row 2 and v = 5 the first artificial variable.
    int32_t row;
    double sign = 1.0;
    if (v < n + m) {
        row = v - n;
        if (s[row] < 0) sign = -1.0;
    } else {
        row = s[m + (v - n - m)];
    }
    for (int32_t k = 0; k < m; ++k)
        y[k] = sign * Binv[static_cast<int64_t>(k) * m + row];
}

// (Binv b) at row k.
double basic_value(const double* Binv, const double* b, int32_t m, int32_t k) {
    // Computed afresh from b on each call: no basic solution is stored, so a perturbed b takes
    // effect at once.
    const double* row = Binv + static_cast<int64_t>(k) * m;
    double sum = 0.0;
    for (int32_t i = 0; i < m; ++i)
        sum += row[i] * b[i];
    return sum;
}

// Phase 1 (c null): -1 for artificial variables; phase 2: the structural costs, 0 otherwise.
double cost(const double* c, int32_t m, int32_t n, int32_t v) {
    // Maximising the phase 1 costs drives the sum of the artificial variables down towards 0.
    if (c == nullptr) return v >= n + m ? -1.0 : 0.0;
    return v < n ? c[v] : 0.0;
}

void fill_identity(double* Binv, int32_t m) {
    std::memset(Binv, 0, sizeof(double) * static_cast<size_t>(m) * m);
    for (int32_t i = 0; i < m; ++i)
        Binv[static_cast<int64_t>(i) * m + i] = 1.0;
}

void fill(double* x, int32_t n, double value) {
    for (int32_t j = 0; j < n; ++j)
        x[j] = value;
}

// Counts degenerate steps and perturbs the right-hand sides once they stall too long.
struct Degeneracy {
    int64_t steps = 0;
    void reset() { steps = 0; }
    void step(double* b, int32_t m, int32_t n, int64_t t) {
        // With n + m = 5 the counter reaches 6 after six calls and the seventh shifts b. Each
        // entry moves by at most 5e-8 either way and keeps that shift; t + i gives every row its
        // own amount.
        if (steps > n + m) {
            for (int32_t i = 0; i < m; ++i)
                b[i] += simplex_perturbation(t + i) * (1e-7 / 4294967296.0);
            steps = 0;
        } else {
            ++steps;
        }
    }
};

}  // namespace

int32_t simplex_perturbation(int64_t k) {
    // Unsigned arithmetic makes the wrap well defined, and the cast then yields both signs: k = 0
    // gives 1013904223, while k = 682 passes 2^31 and gives -2145857023.
    const uint32_t v = static_cast<uint32_t>(k) * 1664525u + 1013904223u;
    return static_cast<int32_t>(v);
}

// The entering column is computed here in temp, so whatever temp held is lost. Its element in row
// r is divided by and must not be zero. b stays as it is, because basic values are derived from
// Binv and b.
void simplex_pivot(const double* A, const int32_t* s, int32_t m, int32_t n, int32_t q, int32_t r,
                   int32_t* basis, int32_t* nonbasic, double* Binv, double* temp) {
    const int32_t entering = nonbasic[q];
    nonbasic[q] = basis[r];
    basis[r] = entering;
    double* y = temp;
    basis_column(A, s, m, n, entering, Binv, y);
    // Turns y into the multipliers of the row operations: y = (2, 4) with r = 0 gives f = -0.5 and
    // y = (0.5, -2), so row 1 loses twice row 0 and row 0 is halved.
    const double f = -1.0 / y[r];
    for (int32_t i = 0; i < m; ++i)
        y[i] *= f;
    y[r] = -f;
    const double* pivot_row = Binv + static_cast<int64_t>(r) * m;
    for (int32_t i = 0; i < m; ++i) {
        if (i == r || y[i] == 0.0) continue;
        double* row = Binv + static_cast<int64_t>(i) * m;
        for (int32_t k = 0; k < m; ++k)
            row[k] += y[i] * pivot_row[k];
    }
    // The pivot row is scaled last because the loop above needs it unscaled.
    double* row = Binv + static_cast<int64_t>(r) * m;
    for (int32_t k = 0; k < m; ++k)
        row[k] *= y[r];
}

// Picks the entering variable with the steepest gain, finds the row that blocks it first, and
// pivots there. The prices and the entering column share temp, so pi is gone once basis_column has
// run.
int simplex_iteration(const double* A, const double* b, const double* c, const uint8_t* is_free,
                      const int32_t* s, int32_t m, int32_t n, int32_t artificials, int32_t* basis,
                      int32_t* nonbasic, double* Binv, double* temp) {
    // Prices: pi = c_B Binv, so that the reduced cost of v is c_v - pi times its column.
    double* pi = temp;
    for (int32_t i = 0; i < m; ++i)
        pi[i] = 0.0;
    for (int32_t k = 0; k < m; ++k) {
        const double ck = cost(c, m, n, basis[k]);
        if (ck == 0.0) continue;
        const double* row = Binv + static_cast<int64_t>(k) * m;
        for (int32_t i = 0; i < m; ++i)
            pi[i] += ck * row[i];
    }
    const int32_t count = n + artificials;
    int32_t q = -1;
    bool decreasing = false;
    double best = 0.0;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t v = nonbasic[p];
        double d = cost(c, m, n, v);
        if (v < n) {
            for (int32_t i = 0; i < m; ++i)
                d -= pi[i] * A[static_cast<int64_t>(i) * n + v];
        } else if (v < n + m) {
            d -= (s[v - n] < 0 ? -1.0 : 1.0) * pi[v - n];
        } else {
            d -= pi[s[m + (v - n - m)]];
        }
        // best starts at 0 and the tests are strict, so ties keep the earlier position and a NaN
        // reduced cost is never chosen. A free variable may also enter downwards: its d = -3 beats
        // a d of 2 elsewhere.
        if (d > best) {
            best = d;
            q = p;
            decreasing = false;
        } else if (v < n && is_free != nullptr && is_free[v] != 0 && -d > best) {
            best = -d;
            q = p;
            decreasing = true;
        }
    }
    if (q < 0) return 1;
    double* y = temp;
    basis_column(A, s, m, n, nonbasic[q], Binv, y);
    int32_t r = -1;
    double ratio = 0.0;
    for (int32_t k = 0; k < m; ++k) {
        const int32_t v = basis[k];
        // A free basic variable may take either sign, so it never limits the step.
        if (v < n && is_free != nullptr && is_free[v] != 0) continue;
        // Only a basic variable that falls as the entering one moves can block it. The negated
        // comparisons also pass over NaN elements.
        if (decreasing ? !(y[k] < 0.0) : !(y[k] > 0.0)) continue;
        const double t = basic_value(Binv, b, m, k) / y[k];
        // Going down, the ratios of nonnegative basic values are at most 0 and the one nearest 0
        // blocks first: of -4 and -1 it is -1.
        if (r < 0 || (decreasing ? t > ratio : t < ratio)) {
            r = k;
            ratio = t;
        }
    }
    // No row blocks the move; basis and Binv are still unchanged here.
    if (r < 0) return 3;
    simplex_pivot(A, s, m, n, q, r, basis, nonbasic, Binv, temp);
    return ratio <= 0.0 ? 2 : 0;
}

// Phase 1 runs only when some right-hand side is negative; phase 2 then continues from the basis
// and Binv it leaves. Otherwise the slacks are a feasible start.
uint8_t simplex_solve(double* A, double* b, const double* c, const uint8_t* is_free, int32_t m,
                      int32_t n, double* x, double* work) {
    double* Binv = work;
    double* temp = Binv + static_cast<int64_t>(m) * m;
    int32_t* s = reinterpret_cast<int32_t*>(temp + m);
    // s takes 2m ints, basis m, and nonbasic up to n + m, since each row adds at most one
    // artificial variable: 4m + n in all.
    int32_t* basis = s + 2 * m;
    int32_t* nonbasic = basis + m;
    for (int32_t j = 0; j < n; ++j)
        nonbasic[j] = j;
    int32_t artificials = 0;
    for (int32_t i = 0; i < m; ++i) {
        s[i] = i;
        basis[i] = n + i;
        // The row -x <= -2 becomes x - slack + artificial = 2: with its slack at -1, only the
        // artificial variable can start basic at a nonnegative value, and the slack starts
        // nonbasic.
        if (!(b[i] < 0.0)) continue;
        double* row = A + static_cast<int64_t>(i) * n;
        for (int32_t j = 0; j < n; ++j)
            row[j] = -row[j];
        b[i] = -b[i];
        s[i] = -1 - i;
        nonbasic[n + artificials] = n + i;
        basis[i] = n + m + artificials;
        s[m + artificials] = i;
        ++artificials;
    }
    // Each starting basic variable has +1 in its own row and 0 elsewhere, so the first basis is
    // the identity.
    fill_identity(Binv, m);
    Degeneracy degeneracy;
    // Counts iterations through both phases, so phase 2 does not start the perturbation sequence
    // over.
    int64_t t = 0;
    if (artificials > 0) {
        const int64_t limit = 100 * static_cast<int64_t>(m);
        int result = -1;
        for (int64_t k = 0; k < limit && result != 1; ++k, ++t) {
            result = simplex_iteration(A, b, nullptr, is_free, s, m, n, artificials, basis,
                                       nonbasic, Binv, temp);
            if (result == 3) {
                fill(x, n, kInf);
                return 1;
            }
            if (result == 2) degeneracy.step(b, m, n, t);
            if (result == 0) degeneracy.reset();
        }
        if (result != 1) return 0;
        for (int32_t r = 0; r < m; ++r) {
            if (basis[r] < n + m) continue;
            if (basic_value(Binv, b, m, r) >= kFeasibilityTolerance) {
                fill(x, n, kNaN);
                return 1;
            }
            // Out with the first ordinary variable that has a usable pivot in this row; a row
            // with none is redundant and keeps its artificial at zero.
            for (int32_t q = 0; q < n + artificials; ++q) {
                if (nonbasic[q] >= n + m) continue;
                basis_column(A, s, m, n, nonbasic[q], Binv, temp);
                // An artificial variable at zero leaves with a step of zero, so a pivot of either
                // sign will do, unlike in the ratio test.
                if (std::fabs(temp[r]) > kPivotFloor) {
                    simplex_pivot(A, s, m, n, q, r, basis, nonbasic, Binv, temp);
                    break;
                }
            }
        }
        // Drops nonbasic artificial variables so that phase 2 cannot bring them back. kept never
        // passes q, so compacting in place is possible. With n = 3 and one artificial variable
        // still basic, four ordinary variables remain nonbasic and artificials becomes 1.
        int32_t kept = 0;
        for (int32_t q = 0; q < n + artificials; ++q)
            if (nonbasic[q] < n + m) nonbasic[kept++] = nonbasic[q];
        artificials = kept - n;  // artificial variables still basic (at zero)
        degeneracy.reset();
    }
    // The extra iteration decides a problem without rows: with m = 0 no pivot is possible, so one
    // pass reports optimal or unbounded.
    const int64_t limit = 100 * static_cast<int64_t>(m) + 1;
    for (int64_t k = 0; k < limit; ++k, ++t) {
        const int result =
            simplex_iteration(A, b, c, is_free, s, m, n, artificials, basis, nonbasic, Binv, temp);
        if (result == 1) {
            // Nonbasic variables are at 0; basic slacks and artificial variables have no place in
            // x.
            fill(x, n, 0.0);
            for (int32_t r = 0; r < m; ++r)
                if (basis[r] < n) x[basis[r]] = basic_value(Binv, b, m, r);
            return 1;
        }
        if (result == 3) {
            fill(x, n, kInf);
            return 1;
        }
        if (result == 2) degeneracy.step(b, m, n, t);
        if (result == 0) degeneracy.reset();
    }
    return 0;
}

int64_t linprog_work_size(int32_t m, int32_t n) {
    // Counts m + n rows, as if every variable had both bounds, and the last 2 covers the truncated
    // divisions. m = 2 and n = 3 give 72 doubles.
    const int64_t e = static_cast<int64_t>(m) + n;
    return m + n * (e + 3) + (2 * n) / 8 + e * (e + 1) + (20 * e + 4 * n) / 8 + 2;
}

uint8_t linprog_kernel(const double* A, const double* b, const double* c, int32_t m, int32_t n,
                       const double* xlb, int32_t n_lb, const double* xub, int32_t n_ub, double* x,
                       double* work) {
    // NaN stands for no bound, so a missing entry, an infinity on the open side and a NaN entry
    // are all treated alike.
    auto lower = [&](int32_t j) { return j < n_lb && xlb[j] != -kInf ? xlb[j] : kNaN; };
    auto upper = [&](int32_t j) { return j < n_ub && xub[j] != kInf ? xub[j] : kNaN; };
    auto given = [](double v) { return !std::isnan(v); };
    // Only a variable bounded on both sides costs a row; a single bound is absorbed by the
    // substitution below.
    int32_t rows = m;
    for (int32_t j = 0; j < n; ++j)
        if (given(lower(j)) && given(upper(j))) ++rows;
    // Layout: A' (rows x n), b', c', shifts, the simplex's area, then the byte flags.
    double* Aw = work;
    double* bw = Aw + static_cast<int64_t>(rows) * n;
    double* cw = bw + rows;
    double* shift = cw + n;
    double* simplex_work = shift + n;
    const int64_t simplex_doubles = static_cast<int64_t>(rows) * rows + rows;
    const int64_t simplex_ints = 4 * static_cast<int64_t>(rows) + n;
    // Doubles come first, then ints, then bytes, so each part stays aligned without padding.
    uint8_t* mirrored =
        reinterpret_cast<uint8_t*>(simplex_work + simplex_doubles) + simplex_ints * sizeof(int32_t);
    uint8_t* is_free = mirrored + n;
    std::memset(Aw, 0, sizeof(double) * static_cast<size_t>(rows) * n);
    if (m > 0 && n > 0) std::memcpy(Aw, A, sizeof(double) * static_cast<size_t>(m) * n);
    if (m > 0) std::memcpy(bw, b, sizeof(double) * static_cast<size_t>(m));
    if (n > 0) std::memcpy(cw, c, sizeof(double) * static_cast<size_t>(n));
    int32_t next_row = m;
    for (int32_t j = 0; j < n; ++j) {
        const double lo = lower(j), hi = upper(j);
        shift[j] = 0.0;
        mirrored[j] = 0;
        is_free[j] = 0;
        // Substitutes x = lo + x' with x' >= 0. For 2 <= x <= 5 and the row 3x <= 12 this gives
        // 3x' <= 6 and the extra row x' <= 3.
        if (given(lo)) {
            shift[j] = lo;
            for (int32_t i = 0; i < next_row; ++i)
                bw[i] -= lo * Aw[static_cast<int64_t>(i) * n + j];
            if (given(hi)) {
                Aw[static_cast<int64_t>(next_row) * n + j] = 1.0;
                // Set after the shift loop because hi - lo already accounts for lo. When hi < lo
                // the entry is negative, which phase 1 finds infeasible.
                bw[next_row++] = hi - lo;
            }
        } else if (given(hi)) {
            // Substitutes x = hi - x'. For x <= 5 and 3x <= 12 the row becomes -3x' <= -3; bw must
            // be updated before a changes sign.
            shift[j] = hi;
            mirrored[j] = 1;
            for (int32_t i = 0; i < next_row; ++i) {
                double& a = Aw[static_cast<int64_t>(i) * n + j];
                bw[i] -= hi * a;
                a = -a;
            }
            cw[j] = -cw[j];
        } else {
            is_free[j] = 1;
        }
    }
    const uint8_t done = simplex_solve(Aw, bw, cw, is_free, rows, n, x, simplex_work);
    if (done == 0) return 0;
    // Undoes the substitutions: with hi = 5 and x' = 1 the mirrored variable is 4. NaN stays NaN.
    for (int32_t j = 0; j < n; ++j)
        x[j] = (mirrored[j] != 0 ? -x[j] : x[j]) + shift[j];
    return 1;
}

namespace {

// A real double matrix argument at depth: its size and data, or an error.
int real_argument(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** data) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_plain_double(d) || is_complex(d)) return err::wrongType46;
    double* im = nullptr;
    return get_matrix(ctx, depth, rows, cols, data, &im);
}

}  // namespace

// The last argument is at depth 0, so c lies deepest at nargin - 1, followed by A, b and the
// bounds. Sizes are checked before the result is pushed.
int linprog(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    int32_t c_rows = 0, c_cols = 0, a_rows = 0, a_cols = 0, b_rows = 0, b_cols = 0;
    double *c = nullptr, *A = nullptr, *b = nullptr;
    if (int e = real_argument(ctx, nargin - 2, &a_rows, &a_cols, &A)) return e;
    if (int e = real_argument(ctx, nargin - 1, &c_rows, &c_cols, &c)) return e;
    if (int e = real_argument(ctx, nargin - 3, &b_rows, &b_cols, &b)) return e;
    const int32_t m = a_rows;
    const bool c_empty = c_rows == 0 || c_cols == 0;
    int32_t n = a_cols;
    // Without constraints A may be empty and carry no column count, so the length of c gives n.
    if (m == 0) n = c_empty ? 0 : c_cols;
    if (!(c_empty ? n == 0 : c_rows == 1 && c_cols == n)) return err::incompSize;
    if (m == 0 && a_cols != 0 && a_cols != n) return err::incompSize;
    if (b_rows != m || b_cols > 1) return err::incompSize;
    const double* bounds[2] = {nullptr, nullptr};
    int32_t counts[2] = {0, 0};
    // bounds has two slots, xlb then xub, so nargin must not exceed 5.
    for (int k = 0; k + 3 < nargin; ++k) {
        int32_t rows = 0, cols = 0;
        double* data = nullptr;
        if (int e = real_argument(ctx, nargin - 4 - k, &rows, &cols, &data)) return e;
        if (rows > n || cols > 1) return err::incompSize;
        bounds[k] = data;
        // A vector shorter than n is accepted; the variables past its end have no such bound.
        counts[k] = cols == 0 ? 0 : rows;
    }
    double* x = nullptr;
    if (int e = push_matrix(ctx, n, 1, &x, nullptr)) return e;
    void* scratch = nullptr;
    const int64_t units = linprog_work_size(m, n);
    // The size is compared before it is narrowed to 32 bits. On failure the result pushed above is
    // dropped again.
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &scratch) != 0) {
        drop_below(ctx, 0, 1);
        return err::dataOverflow;
    }
    // The simplex maximises, so negating c makes the built-in minimise c x.
    for (int32_t j = 0; j < n; ++j)
        c[j] = -c[j];
    const uint8_t done = linprog_kernel(A, b, c, m, n, bounds[0], counts[0], bounds[1], counts[1],
                                        x, static_cast<double*>(scratch));
    // Only exhausted iterations are an error; unbounded and infeasible problems return normally
    // and show in the values of x.
    if (done == 0) {
        drop_below(ctx, 0, 1);
        return err::noConvergence;
    }
    // Removes the arguments from beneath the result, which stays on top.
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato
