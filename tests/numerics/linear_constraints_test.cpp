// fmincon's constraint test at the edges of its tolerance, and the projections that move a
// start into the constraints. The search itself is seen from VRK (tests/scripts/optim).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "numerics/linear_constraints.h"

namespace mervato {
namespace {

// A row of length 5 (3, 4) whose side is 10: with TolX 1e-3 it may be exceeded by 0.015.
const double kRow[] = {3, 4};
const double kSide[] = {10};

TEST(LinearConstraints, HoldWithinTheirTolerance) {
    const double nan_row[] = {kNaN, 1};
    const double minus_two[] = {-2}, two[] = {2}, inf[] = {kInf}, minus_inf[] = {-kInf};
    const struct Case {
        const char* what;
        ConstraintRows inequalities;
        ConstraintRows equalities;
        BoundList lower;
        BoundList upper;
        std::vector<double> x;
        bool holds;
    } cases[] = {
        {"row exceeded by 0.014", {kRow, kSide, 1, 2}, {}, {}, {}, {2, 1.0035}, true},
        {"row exceeded by 0.018", {kRow, kSide, 1, 2}, {}, {}, {}, {2, 1.0045}, false},
        {"row kept with room", {kRow, kSide, 1, 2}, {}, {}, {}, {2, 0.9955}, true},
        {"equality missed by 0.014", {}, {kRow, kSide, 1, 2}, {}, {}, {2, 0.9965}, true},
        {"equality missed by 0.018 below", {}, {kRow, kSide, 1, 2}, {}, {}, {2, 0.9955}, false},
        {"row without a side", {kRow, nullptr, 1, 2}, {}, {}, {}, {0, 0.00124}, true},
        {"row without a side, beyond", {kRow, nullptr, 1, 2}, {}, {}, {}, {0, 0.00126}, false},
        {"row on the first element only", {kRow, kSide, 1, 1}, {}, {}, {}, {3, 99}, true},
        {"row that is not a number", {nan_row, kSide, 1, 2}, {}, {}, {}, {0, 0}, true},
        {"side -inf", {kRow, minus_inf, 1, 2}, {}, {}, {}, {0, 0}, false},
        {"side +inf", {kRow, inf, 1, 2}, {}, {}, {}, {0, 0}, true},
        {"lower bound passed by 0.0025", {}, {}, {minus_two, 1}, {}, {-2.0025}, true},
        {"lower bound passed by 0.0035", {}, {}, {minus_two, 1}, {}, {-2.0035}, false},
        {"upper bound passed by 0.0025", {}, {}, {}, {two, 1}, {2.0025}, true},
        {"upper bound passed by 0.0035", {}, {}, {}, {two, 1}, {2.0035}, false},
        {"lower bound +inf", {}, {}, {inf, 1}, {}, {1e300}, false},
        {"upper bound +inf", {}, {}, {}, {inf, 1}, {1e300}, true},
        {"bound on the first element only", {}, {}, {}, {two, 1}, {2, 99}, true},
    };
    for (const Case& c : cases) {
        const LinearConstraints lc{c.inequalities, c.equalities, c.lower, c.upper};
        EXPECT_EQ(constraints_hold(lc, c.x.data(), 1e-3), c.holds) << c.what;
    }
}

TEST(LinearConstraints, ProjectionsReachAPointThatHolds) {
    constexpr double kTolX = 1.4901161193847656e-08;
    const double ones[] = {1, 1}, two[] = {2}, zero[] = {0}, minus_one[] = {-1}, one[] = {1};
    const double rows[] = {1, 2, -1, 1}, sides[] = {2, 0};
    const struct Case {
        const char* what;
        LinearConstraints c;
        std::vector<double> x;
        std::vector<double> want;  // empty: any point that holds
    } cases[] = {
        // The equality and the upper bounds meet in one point only: sweeps converge to it.
        {"equality against bounds", {{}, {ones, two, 1, 2}, {}, {ones, 2}}, {3, 0}, {1, 1}},
        {"two rows from outside both", {{rows, sides, 2, 2}, {}, {}, {}}, {10, -10}, {}},
        {"a row on the first element only", {{one, one, 1, 1}, {}, {}, {}}, {5, 7}, {1, 7}},
        {"bounds only clamp", {{}, {}, {zero, 1}, {ones, 2}}, {-3, 4}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<double> x = c.x;
        EXPECT_EQ(move_into_constraints(c.c, x.data(), kTolX, nullptr), 0) << c.what;
        EXPECT_TRUE(constraints_hold(c.c, x.data(), kTolX)) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_NEAR(x[i], c.want[i], 1e-7) << c.what << " element " << i;
    }
    // A start that holds within the tolerance is left as it is, to the bit.
    const double third[] = {0.3};
    const LinearConstraints c{{}, {one, third, 1, 1}, {}, {}};
    double x = 0.1 + 0.2;
    EXPECT_EQ(move_into_constraints(c, &x, kTolX, nullptr), 0);
    EXPECT_EQ(x, 0.1 + 0.2);
    // Constraints that no point keeps (x <= -1, x >= 0): the sweeps stop at their limit, the
    // bounds applied last.
    const LinearConstraints none{{one, minus_one, 1, 1}, {}, {zero, 1}, {}};
    x = 5;
    EXPECT_EQ(move_into_constraints(none, &x, kTolX, nullptr), 0);
    EXPECT_EQ(x, 0);
    EXPECT_FALSE(constraints_hold(none, &x, kTolX));
}

}  // namespace
}  // namespace mervato
