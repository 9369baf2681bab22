// The linear constraints of fmincon as its arguments give them: A x <= b, Aeq x = beq and the
// bounds lb <= x <= ub, each optional. Views into the arguments' storage; they stay valid
// while nothing beneath the arguments is removed.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/work_poll.h"

namespace mervato {

/// A constraint matrix, m x p stored row by row, applying to the first p elements of x, with
/// its right-hand side (null: all zero). No rows when the matrix is absent or empty.
struct ConstraintRows {
    const double* a = nullptr;
    const double* b = nullptr;
    int32_t m = 0;
    int32_t p = 0;

    /// a_i x - b_i, summed in element order.
    double excess(int32_t i, const double* x) const;
};

/// A bound on the first count elements of x.
struct BoundList {
    const double* v = nullptr;
    int32_t count = 0;
};

struct LinearConstraints {
    ConstraintRows inequalities;
    ConstraintRows equalities;
    BoundList lower;
    BoundList upper;
};

/// Reads A, b, Aeq, beq, lb and ub, of which the first `given` (0 to 6) are present, A lying at
/// depth and each next one a place higher; x has n elements. err::badSize for a matrix wider
/// than x, a right-hand side of more than one column or a bound longer than x, err::incompSize
/// for a right-hand side of another row count; errors of get_matrix pass through.
int read_linear_constraints(EngineContext* ctx, int depth, int given, int32_t n,
                            LinearConstraints* c);

/// The exterior quadratic penalty at x: the square of every inequality row's positive excess,
/// of every equality row's excess and of every element's distance beyond a bound.
double constraint_penalty(const LinearConstraints& c, const double* x);

/// True when x keeps every constraint within the tolerance: a row may exceed its side by
/// tolx (|a_i| + |b_i|) (|a_i| the Euclidean length of the row), an element pass a bound by
/// tolx (1 + |bound|). An excess that is not a number breaks nothing, as in the penalty.
bool constraints_hold(const LinearConstraints& c, const double* x, double tolx);

/// Moves x into the constraints by cyclic projections. Each sweep projects x onto the
/// hyperplane of every equality row, then onto the half-space of every inequality row it
/// breaks, then clamps it into the bounds; sweeps repeat until constraints_hold, at most
/// kFeasibilitySweeps times (x is left where the last sweep put it). For constraints that
/// admit a point the sweeps converge to one; x is untouched when it holds already.
/// err::halted on a user break.
inline constexpr int kFeasibilitySweeps = 1000;
int move_into_constraints(const LinearConstraints& c, double* x, double tolx, WorkPoll* poll);

}  // namespace mervato
