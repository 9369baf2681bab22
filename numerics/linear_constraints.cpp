// fmincon's linear constraints: reading them from the arguments, the penalty, the test that a
// point keeps them and the cyclic projections that move a point into them. Every loop walks
// the inequality rows, the equality rows, the lower and the upper bound in that order, so that
// the penalty is summed in the same order at every point.
#include "numerics/linear_constraints.h"

#include <cmath>

namespace mervato {

namespace {

int read_rows(EngineContext* ctx, int depth, bool side_given, int32_t n, ConstraintRows* r) {
    int32_t m = 0, p = 0;
    double* a = nullptr;
    if (int e = get_matrix(ctx, depth, &m, &p, &a, nullptr)) return e;
    if (m == 0 || p == 0) return err::ok;
    if (p > n) return err::badSize;
    double* b = nullptr;
    if (side_given) {
        int32_t rows = 0, cols = 0;
        if (int e = get_matrix(ctx, depth - 1, &rows, &cols, &b, nullptr)) return e;
        if (int64_t{rows} * cols == 0)
            b = nullptr;
        else if (cols != 1)
            return err::badSize;
        else if (rows != m)
            return err::incompSize;
    }
    *r = {a, b, m, p};
    return err::ok;
}

int read_bound(EngineContext* ctx, int depth, int32_t n, BoundList* bound) {
    int32_t rows = 0, cols = 0;
    double* v = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &v, nullptr)) return e;
    const int64_t count = int64_t{rows} * cols;
    if (count > n) return err::badSize;
    *bound = {v, static_cast<int32_t>(count)};
    return err::ok;
}

const double* row_of(const ConstraintRows& r, int32_t i) {
    return r.a + int64_t{i} * r.p;
}

double squared_length(const ConstraintRows& r, int32_t i) {
    const double* row = row_of(r, i);
    double sum = 0;
    for (int32_t k = 0; k < r.p; ++k)
        sum += row[k] * row[k];
    return sum;
}

// A positive excess breaks the constraint when it passes the tolerance; an infinite one always
// does, since the tolerance of an infinite side is infinite too.
bool within(double excess, double tolerance) {
    if (std::isnan(excess) || excess <= 0) return true;
    return std::isfinite(excess) && excess <= tolerance;
}

bool row_holds(const ConstraintRows& r, int32_t i, const double* x, double tolx, bool equality) {
    const double excess = r.excess(i, x);
    const double side = r.b ? std::fabs(r.b[i]) : 0;
    return within(equality ? std::fabs(excess) : excess,
                  tolx * (std::sqrt(squared_length(r, i)) + side));
}

bool bound_holds(const BoundList& bound, int32_t i, const double* x, double tolx, bool upper) {
    const double excess = upper ? x[i] - bound.v[i] : bound.v[i] - x[i];
    return within(excess, tolx * (1 + std::fabs(bound.v[i])));
}

// Moves x onto the hyperplane a_i x = b_i, whose side it lies beyond by excess.
void project(const ConstraintRows& r, int32_t i, double excess, double* x) {
    const double length2 = squared_length(r, i);
    if (std::isnan(excess) || !std::isfinite(length2) || length2 == 0) return;
    const double* row = row_of(r, i);
    const double f = excess / length2;
    for (int32_t k = 0; k < r.p; ++k)
        x[k] -= f * row[k];
}

}  // namespace

double ConstraintRows::excess(int32_t i, const double* x) const {
    const double* row = row_of(*this, i);
    double sum = 0;
    for (int32_t k = 0; k < p; ++k)
        sum += row[k] * x[k];
    if (b) sum -= b[i];
    return sum;
}

int read_linear_constraints(EngineContext* ctx, int depth, int given, int32_t n,
                            LinearConstraints* c) {
    *c = LinearConstraints{};
    if (given >= 1)
        if (int e = read_rows(ctx, depth, given >= 2, n, &c->inequalities)) return e;
    if (given >= 3)
        if (int e = read_rows(ctx, depth - 2, given >= 4, n, &c->equalities)) return e;
    if (given >= 5)
        if (int e = read_bound(ctx, depth - 4, n, &c->lower)) return e;
    if (given >= 6)
        if (int e = read_bound(ctx, depth - 5, n, &c->upper)) return e;
    return err::ok;
}

double constraint_penalty(const LinearConstraints& c, const double* x) {
    double penalty = 0;
    for (int32_t i = 0; i < c.inequalities.m; ++i) {
        const double s = c.inequalities.excess(i, x);
        if (s > 0) penalty += s * s;
    }
    for (int32_t i = 0; i < c.equalities.m; ++i) {
        const double s = c.equalities.excess(i, x);
        penalty += s * s;
    }
    for (int32_t i = 0; i < c.lower.count; ++i) {
        const double s = c.lower.v[i] - x[i];
        if (s > 0) penalty += s * s;
    }
    for (int32_t i = 0; i < c.upper.count; ++i) {
        const double s = x[i] - c.upper.v[i];
        if (s > 0) penalty += s * s;
    }
    return penalty;
}

bool constraints_hold(const LinearConstraints& c, const double* x, double tolx) {
    for (int32_t i = 0; i < c.inequalities.m; ++i)
        if (!row_holds(c.inequalities, i, x, tolx, false)) return false;
    for (int32_t i = 0; i < c.equalities.m; ++i)
        if (!row_holds(c.equalities, i, x, tolx, true)) return false;
    for (int32_t i = 0; i < c.lower.count; ++i)
        if (!bound_holds(c.lower, i, x, tolx, false)) return false;
    for (int32_t i = 0; i < c.upper.count; ++i)
        if (!bound_holds(c.upper, i, x, tolx, true)) return false;
    return true;
}

int move_into_constraints(const LinearConstraints& c, double* x, double tolx, WorkPoll* poll) {
    const int64_t elements = int64_t{c.inequalities.m} * c.inequalities.p +
                             int64_t{c.equalities.m} * c.equalities.p;
    // A sweep reads each row about three times: in the test, for its excess and to project.
    const int64_t work = 3 * elements + c.lower.count + c.upper.count + 1;
    for (int sweep = 0; sweep < kFeasibilitySweeps && !constraints_hold(c, x, tolx); ++sweep) {
        for (int32_t i = 0; i < c.equalities.m; ++i)
            project(c.equalities, i, c.equalities.excess(i, x), x);
        for (int32_t i = 0; i < c.inequalities.m; ++i) {
            const double excess = c.inequalities.excess(i, x);
            if (excess > 0) project(c.inequalities, i, excess, x);
        }
        for (int32_t i = 0; i < c.lower.count; ++i)
            if (x[i] < c.lower.v[i]) x[i] = c.lower.v[i];
        for (int32_t i = 0; i < c.upper.count; ++i)
            if (x[i] > c.upper.v[i]) x[i] = c.upper.v[i];
        if (work_done(poll, work)) return err::halted;
    }
    return err::ok;
}

}  // namespace mervato
