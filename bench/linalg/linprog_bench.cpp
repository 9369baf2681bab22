// linprog's kernel on a random feasible problem of 30 constraints and 20 variables, and the time
// of one simplex pivot beside a plain loop doing the same basis-inverse update on a copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "linalg/linalg.h"

namespace mervato {
namespace {

constexpr int32_t kRows = 30, kCols = 20;

struct Problem {
    std::vector<double> A, b, c;
};

// Rows through a point inside the box 0 <= x <= 1 with positive slack: feasible and bounded
// with the bounds given.
Problem random_problem() {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    Problem p;
    p.A.resize(static_cast<size_t>(kRows) * kCols);
    for (double& a : p.A)
        a = u(rng);
    for (int32_t i = 0; i < kRows; ++i) {
        double s = 1.0 + 0.5 * u(rng);
        for (int32_t j = 0; j < kCols; ++j)
            s += 0.5 * p.A[i * kCols + j];
        p.b.push_back(s);
    }
    for (int32_t j = 0; j < kCols; ++j)
        p.c.push_back(u(rng));
    return p;
}

void BM_LinprogKernel(benchmark::State& state) {
    const Problem p = random_problem();
    const std::vector<double> lower(kCols, 0.0), upper(kCols, 1.0);
    std::vector<double> x(kCols), work(static_cast<size_t>(linprog_work_size(kRows, kCols)));
    for (auto _ : state) {
        linprog_kernel(p.A.data(), p.b.data(), p.c.data(), kRows, kCols, lower.data(), kCols,
                       upper.data(), kCols, x.data(), work.data());
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_LinprogKernel)->Unit(benchmark::kMicrosecond);

// The problem without bounds rows (b >= 0, so the slack basis is feasible), and the pivots a
// solve makes, counted by stepping the simplex by hand.
struct Basis {
    std::vector<double> A, b, Binv, temp;
    std::vector<int32_t> s, basis, nonbasic;
    explicit Basis(const Problem& p) : A(p.A), b(p.b), Binv(kRows * kRows, 0.0), temp(kRows) {
        for (int32_t i = 0; i < kRows; ++i) {
            s.push_back(i);
            basis.push_back(kCols + i);
            Binv[i * kRows + i] = 1.0;
        }
        for (int32_t j = 0; j < kCols; ++j)
            nonbasic.push_back(j);
    }
};

int pivots_to_optimum(const Problem& p) {
    Basis q(p);
    int pivots = 0;
    while (simplex_iteration(q.A.data(), q.b.data(), p.c.data(), nullptr, q.s.data(), kRows, kCols,
                             0, q.basis.data(), q.nonbasic.data(), q.Binv.data(),
                             q.temp.data()) != 1 &&
           pivots < 1000)
        ++pivots;
    return pivots;
}

void BM_SimplexPivot(benchmark::State& state) {
    const Problem p = random_problem();
    Basis q(p);
    for (auto _ : state) {
        // Structural column 3 in at row 7 and out again: two pivots that restore the basis.
        simplex_pivot(q.A.data(), q.s.data(), kRows, kCols, 3, 7, q.basis.data(), q.nonbasic.data(),
                      q.Binv.data(), q.temp.data());
        simplex_pivot(q.A.data(), q.s.data(), kRows, kCols, 3, 7, q.basis.data(), q.nonbasic.data(),
                      q.Binv.data(), q.temp.data());
        benchmark::DoNotOptimize(q.Binv.data());
    }
    state.counters["pivots_per_solve"] = pivots_to_optimum(p);
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_SimplexPivot);

// The same arithmetic as a plain loop: y = Binv a (a the structural column, or with column < 0
// the unit column of row r), the eta column, the rank-one update.
void plain_pivot(const double* A, int32_t column, int32_t r, double* Binv, double* y) {
    for (int32_t k = 0; k < kRows; ++k) {
        double sum = 0.0;
        if (column < 0) {
            sum = Binv[k * kRows + r];
        } else {
            for (int32_t i = 0; i < kRows; ++i)
                sum += Binv[k * kRows + i] * A[i * kCols + column];
        }
        y[k] = sum;
    }
    const double f = -1.0 / y[r];
    for (int32_t i = 0; i < kRows; ++i)
        y[i] *= f;
    y[r] = -f;
    for (int32_t i = 0; i < kRows; ++i) {
        if (i == r) continue;
        for (int32_t k = 0; k < kRows; ++k)
            Binv[i * kRows + k] += y[i] * Binv[r * kRows + k];
    }
    for (int32_t k = 0; k < kRows; ++k)
        Binv[r * kRows + k] *= y[r];
}

void BM_PlainPivotLoop(benchmark::State& state) {
    const Problem p = random_problem();
    Basis q(p);
    for (auto _ : state) {
        plain_pivot(q.A.data(), 3, 7, q.Binv.data(), q.temp.data());
        plain_pivot(q.A.data(), -1, 7, q.Binv.data(), q.temp.data());  // the slack back in
        benchmark::DoNotOptimize(q.Binv.data());
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_PlainPivotLoop);

}  // namespace
}  // namespace mervato
