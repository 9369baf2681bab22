// Linear programming: the kernel against an enumeration of vertices on random bounded problems,
// a cycling problem that needs the perturbation, and the handler's checks and room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/error_codes.h"
#include "engine/numeric_constants.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

// Fills the kernel's workspace and the margins around it, so a write outside the requested size is
// noticed.
constexpr double kGuard = -98765.4321;

// Rows g x <= h, with bounds written as rows.
struct Constraints {
    // Row i of g belongs to h[i]; the two vectors grow together and each row has one coefficient
    // per variable.
    std::vector<std::vector<double>> g;
    std::vector<double> h;
};

// Solves the square system M y = r by elimination with partial pivoting; false when singular.
bool solve(std::vector<std::vector<double>> M, std::vector<double> r, std::vector<double>& y) {
    // M and r are taken by value because the elimination overwrites them; the caller's constraints
    // stay intact.
    const size_t n = r.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(M[i][k]) > std::fabs(M[p][k])) p = i;
        // The threshold is absolute, which suits coefficients of magnitude at most 1 as
        // random_problem makes them. On this path y is left as it was, so callers must test the
        // result before reading it.
        if (std::fabs(M[p][k]) < 1e-9) return false;
        std::swap(M[p], M[k]);
        std::swap(r[p], r[k]);
        for (size_t i = k + 1; i < n; ++i) {
            // The pivot is the largest remaining entry in its column, so f is at most 1 in
            // magnitude and rounding errors don't grow quickly.
            const double f = M[i][k] / M[k][k];
            for (size_t j = k; j < n; ++j)
                M[i][j] -= f * M[k][j];
            r[i] -= f * r[k];
        }
    }
    y.assign(n, 0.0);
    // The decrement sits in the condition because k is unsigned: the body runs for n - 1 down to 0
    // and stops before k could wrap inside it.
    for (size_t k = n; k-- > 0;) {
        double s = r[k];
        for (size_t j = k + 1; j < n; ++j)
            s -= M[k][j] * y[j];
        y[k] = s / M[k][k];
    }
    return true;
}

// The least cost over every vertex: each choice of n constraints held with equality.
double best_vertex(const Constraints& c, const std::vector<double>& cost) {
    // A linear cost on a bounded, non-empty region reaches its minimum at a vertex, so trying each
    // vertex is enough. There must be at least n constraints, or k - n below would wrap. The
    // problems built here have at least 2n, and at most 22 for n = 6, which is 74613 choices.
    const size_t n = cost.size(), k = c.h.size();
    // Stays infinite if no choice gives a feasible point.
    double best = kInf;
    std::vector<int> pick(n);
    for (size_t i = 0; i < n; ++i)
        pick[i] = static_cast<int>(i);
    std::vector<double> y;
    while (true) {
        std::vector<std::vector<double>> M;
        std::vector<double> r;
        for (int p : pick) {
            M.push_back(c.g[p]);
            r.push_back(c.h[p]);
        }
        // Parallel or dependent rows don't meet in a single point, so a singular choice is passed
        // over.
        if (solve(M, r, y)) {
            bool feasible = true;
            for (size_t i = 0; i < k && feasible; ++i) {
                double s = 0.0;
                for (size_t j = 0; j < n; ++j)
                    s += c.g[i][j] * y[j];
                // The rows held with equality are met only up to rounding, so an exact comparison
                // could reject the very vertex being tested. The slack grows with the size of the
                // right-hand side.
                feasible = s <= c.h[i] + 1e-9 * (1.0 + std::fabs(c.h[i]));
            }
            if (feasible) {
                double v = 0.0;
                for (size_t j = 0; j < n; ++j)
                    v += cost[j] * y[j];
                best = std::min(best, v);
            }
        }
        // Steps to the next increasing choice in lexicographic order: find the last index not yet
        // at its highest value, raise it, and let those after it follow on. With k = 4 and n = 2,
        // {0, 3} is followed by {1, 2}, and {2, 3} is the last.
        int i = static_cast<int>(n) - 1;
        while (i >= 0 && pick[i] == static_cast<int>(k - n) + i)
            --i;
        if (i < 0) break;
        ++pick[i];
        for (size_t j = i + 1; j < n; ++j)
            pick[j] = pick[j - 1] + 1;
    }
    return best;
}

// Minimise c x subject to A x <= b and xlb <= x <= xub. A is stored by rows, m by n, and an
// infinite bound means none.
struct Problem {
    int32_t m = 0, n = 0;
    std::vector<double> A, b, c, xlb, xub;
};

// A random feasible problem; every variable is held in a box by its bounds or by two rows.
Problem random_problem(std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Problem p;
    p.n = std::uniform_int_distribution<int>(1, 6)(gen);
    std::vector<double> x0(p.n);
    std::vector<int> kind(p.n);
    int box_rows = 0;
    for (int j = 0; j < p.n; ++j) {
        // x0 is the point that keeps the problem feasible: the bounds and rows below are placed
        // around it.
        kind[j] = std::uniform_int_distribution<int>(0, 3)(gen);  // both, lower, upper, none
        x0[j] = 2.0 * u(gen);
        if (kind[j] != 0) box_rows += kind[j] == 3 ? 2 : 1;
    }
    p.xlb.assign(p.n, -kInf);
    p.xub.assign(p.n, kInf);
    for (int j = 0; j < p.n; ++j) {
        // 1 + u lies in [0, 2), so a bound may come close to x0 but does not cut it off. With x0 =
        // 0.5 and u = 0.25 the lower bound is -0.75.
        if (kind[j] == 0 || kind[j] == 1) p.xlb[j] = x0[j] - 1.0 - u(gen);
        if (kind[j] == 0 || kind[j] == 2) p.xub[j] = x0[j] + 1.0 + u(gen);
    }
    // Keeps the number of rows small, since the enumeration grows quickly with it. Six variables
    // without bounds already take 12 rows, and then the count is clamped to zero.
    const int random_rows = std::uniform_int_distribution<int>(0, std::max(0, 10 - box_rows))(gen);
    // Sets the right-hand side to row * x0 + slack, so x0 satisfies the row whenever slack is not
    // negative. For a unit row with x0 = 0.5 and slack 3 the row reads x <= 3.5.
    auto add_row = [&](std::vector<double> row, double slack) {
        double s = slack;
        for (int j = 0; j < p.n; ++j)
            s += row[j] * x0[j];
        p.A.insert(p.A.end(), row.begin(), row.end());
        p.b.push_back(s);
        ++p.m;
    };
    for (int j = 0; j < p.n; ++j) {
        std::vector<double> unit(p.n, 0.0);
        if (kind[j] == 1 || kind[j] == 3) {  // no upper bound: a row caps it
            unit[j] = 1.0;
            add_row(unit, 3.0);
        }
        // For kind 3 this reuses the unit vector from the block above. That works because add_row
        // takes its row by value and this assignment replaces the 1. The row reads -x <= 3 - x0,
        // that is x >= x0 - 3.
        if (kind[j] == 2 || kind[j] == 3) {
            unit[j] = -1.0;
            add_row(unit, 3.0);
        }
    }
    for (int r = 0; r < random_rows; ++r) {
        std::vector<double> row(p.n);
        for (double& a : row)
            a = u(gen);
        // Some rows pass through x0, making vertices degenerate.
        add_row(row, r % 3 == 0 ? 0.0 : 0.5 * (1.0 + u(gen)));
    }
    p.c.resize(p.n);
    for (double& v : p.c)
        v = u(gen);
    return p;
}

// Turns the finite bounds into rows so that best_vertex and the feasibility check treat them like
// any other constraint. A lower bound x >= l becomes -x <= -l.
Constraints as_rows(const Problem& p) {
    Constraints c;
    for (int i = 0; i < p.m; ++i) {
        c.g.emplace_back(p.A.begin() + i * p.n, p.A.begin() + (i + 1) * p.n);
        c.h.push_back(p.b[i]);
    }
    for (int j = 0; j < p.n; ++j) {
        std::vector<double> unit(p.n, 0.0);
        if (std::isfinite(p.xlb[j])) {
            unit[j] = -1.0;
            c.g.push_back(unit);
            c.h.push_back(-p.xlb[j]);
        }
        if (std::isfinite(p.xub[j])) {
            unit[j] = 1.0;
            c.g.push_back(unit);
            c.h.push_back(p.xub[j]);
        }
    }
    return c;
}

TEST(Linprog, RandomProblemsReachTheBestVertex) {
    // The fixed seed repeats the same problems on a given standard library; the distributions may
    // give other numbers on another one.
    std::mt19937 gen(2024);
    for (int trial = 0; trial < 80; ++trial) {
        const Problem p = random_problem(gen);
        const int64_t size = linprog_work_size(p.m, p.n);
        // Four guards lie on each side of the size that linprog_work_size reports, and the kernel
        // gets the address after the first four.
        std::vector<double> work(static_cast<size_t>(size) + 8, kGuard);
        std::vector<double> x(p.n, 0.0);
        // The kernel maximises.
        std::vector<double> gain(p.c);
        // Minimising c x is maximising -c x, so the gains are the negated costs. The value below
        // is computed with the original costs again.
        for (double& v : gain)
            v = -v;
        ASSERT_EQ(linprog_kernel(p.A.data(), p.b.data(), gain.data(), p.m, p.n, p.xlb.data(), p.n,
                                 p.xub.data(), p.n, x.data(), work.data() + 4),
                  1)
            << trial;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(work[k], kGuard) << trial;
            ASSERT_EQ(work[work.size() - 1 - k], kGuard) << trial;
        }
        const Constraints rows = as_rows(p);
        // Feasibility is checked separately, because a point outside the region could have a
        // matching or lower cost.
        for (size_t i = 0; i < rows.h.size(); ++i) {
            double s = 0.0;
            for (int j = 0; j < p.n; ++j)
                s += rows.g[i][j] * x[j];
            EXPECT_LE(s, rows.h[i] + 1e-9 * (1.0 + std::fabs(rows.h[i]))) << trial << " row " << i;
        }
        double value = 0.0;
        for (int j = 0; j < p.n; ++j)
            value += p.c[j] * x[j];
        const double best = best_vertex(rows, p.c);
        // Costs are compared rather than points, since several points can share the least cost.
        // The tolerance is relative above 1 and absolute below it.
        EXPECT_NEAR(value, best, 1e-9 * std::max(1.0, std::fabs(best))) << trial;
    }
}

TEST(Linprog, PerturbationWrapsInThirtyTwoBits) {
    // The three cases fit 1013904223 + 1664525 * k reduced to a signed 32-bit value. For k = 1000
    // the sum is 2678429223, and subtracting 2^32 gives -1616538073.
    const struct {
        int64_t k;
        int32_t value;
    } cases[] = {{0, 1013904223}, {1, 1015568748}, {1000, -1616538073}};
    for (const auto& c : cases)
        EXPECT_EQ(simplex_perturbation(c.k), c.value) << c.k;
}

TEST(Linprog, ACyclingProblemIsPerturbedAndSolved) {
    // Beale's problem: the largest-gain rule with the first row on ties cycles through
    // degenerate bases at the origin. Maximise 3/4 x1 - 20 x2 + 1/2 x3 - 6 x4.
    std::vector<double> A = {0.25, -8, -1, 9, 0.5, -12, -0.5, 3, 0, 0, 1, 0};
    std::vector<double> b = {0, 0, 1};
    const std::vector<double> c = {0.75, -20, 0.5, -6};
    const uint8_t is_free[4] = {};
    const int32_t m = 3, n = 4;
    // For m = 3 and n = 4 this is 9 + 3 + 8 = 20 doubles; the last term is half of 4 * m + n,
    // rounded up.
    std::vector<double> work(m * m + m + (4 * m + n + 1) / 2, 0.0);
    std::vector<double> x(n);
    // A and b are passed as writable arrays, and b is changed by the call, which is why the
    // original right-hand sides are written out again below.
    ASSERT_EQ(simplex_solve(A.data(), b.data(), c.data(), is_free, m, n, x.data(), work.data()), 1);
    double value = 0.0;
    for (int j = 0; j < n; ++j)
        value += c[j] * x[j];
    // The optimum is at x = (1, 0, 1, 0), where 0.75 + 0.5 = 1.25. The tolerance leaves room for
    // the small shift in the right-hand sides.
    EXPECT_NEAR(value, 1.25, 1e-6);
    // The right-hand sides moved by the perturbation, by at most 0.5e-7.
    const double original[3] = {0, 0, 1};
    bool moved = false;
    for (int i = 0; i < m; ++i) {
        EXPECT_LE(std::fabs(b[i] - original[i]), 0.5e-7) << i;
        moved = moved || b[i] != original[i];
    }
    // Without this check the test would also pass if the solver reached the optimum without
    // perturbing anything.
    EXPECT_TRUE(moved);
}

class LinprogHandler : public ::testing::Test {
  protected:
    // The block is shared by the tests of this fixture, so each one builds its context in it
    // afresh.
    void SetUp() override {
        ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
        reset_engine(ctx);
    }
    // Copies the values into storage on the engine's stack. There must be no more than rows * cols
    // of them, because the copy runs to the end of values.
    void push(int32_t rows, int32_t cols, std::vector<double> values) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, rows, cols, &re, nullptr), 0);
        std::copy(values.begin(), values.end(), re);
    }
    // Static, so that the context and the 262144 bytes after it are not part of each fixture
    // object.
    alignas(8) static inline uint8_t block[sizeof(EngineContext) + (1 << 18)];
    EngineContext* ctx = nullptr;
};

TEST_F(LinprogHandler, ScratchThatDoesNotFitLeavesTheArguments) {
    // linprog([-1 -2], [1 1; 1 0], [4; 3], [0; 0]): x takes 2 units and the scratch
    // linprog_work_size(2, 2) more.
    push(1, 2, {-1, -2});
    push(2, 2, {1, 1, 1, 0});
    push(2, 1, {4, 3});
    push(2, 1, {0, 0});
    // Recorded after the pushes, so a failing call has to leave both the data and the descriptors
    // exactly at this level.
    const int32_t used = ctx->data_used, top = ctx->descriptor_top;
    const int32_t capacity = ctx->data_capacity;
    const int32_t needed = 2 + static_cast<int32_t>(linprog_work_size(2, 2));
    // One unit less than the call needs.
    ctx->data_capacity = used + needed - 1;
    EXPECT_EQ(linprog(ctx, 4, 1, nullptr), err::dataOverflow);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(ctx->descriptor_top, top);
    double* c = nullptr;
    int32_t rows = 0, cols = 0;
    // Index 0 is the top of the stack, so the cost vector, pushed first of four, is at index 3.
    ASSERT_EQ(get_matrix(ctx, 3, &rows, &cols, &c, nullptr), 0);
    EXPECT_EQ((std::vector<double>{c[0], c[1]}), (std::vector<double>{-1, -2}));
    // The arguments are still in place after the failed call, so the same call can be repeated
    // with the one missing unit added.
    ctx->data_capacity = used + needed;
    ASSERT_EQ(linprog(ctx, 4, 1, nullptr), 0);
    double* x = nullptr;
    ASSERT_EQ(get_matrix(ctx, 0, &rows, &cols, &x, nullptr), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 1);
    // At (0, 4) the cost is -8, while the other corner on x1 + x2 = 4, (3, 1), gives -5.
    EXPECT_NEAR(x[0], 0.0, 1e-12);
    EXPECT_NEAR(x[1], 4.0, 1e-12);
    ctx->data_capacity = capacity;
}

}  // namespace
}  // namespace mervato
