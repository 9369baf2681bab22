// The matrix exponential of a random 100-square matrix of infinity norm 10 (scaled by 32: five
// squarings after the five products of the approximant), beside one product of the same order,
// the unit its cost is counted in.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/matrix_kernels.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

constexpr int32_t kOrder = 100;

std::vector<double> random_matrix(double norm) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(static_cast<size_t>(kOrder) * kOrder);
    for (double& x : a)
        x = u(rng);
    const double scale = norm / norm_inf_real(a.data(), kOrder);
    for (double& x : a)
        x *= scale;
    return a;
}

void BM_ExpmPade(benchmark::State& state) {
    const auto a = random_matrix(10);
    std::vector<double> A(a.size()), E(a.size()), work(kOrder + 2 * a.size());
    for (auto _ : state) {
        state.PauseTiming();
        A = a;
        state.ResumeTiming();
        expm_pade(A.data(), kOrder, E.data(), work.data());
        benchmark::DoNotOptimize(E.data());
    }
}
BENCHMARK(BM_ExpmPade)->Unit(benchmark::kMicrosecond);

void BM_OneProduct(benchmark::State& state) {
    const auto a = random_matrix(10);
    std::vector<double> C(a.size());
    for (auto _ : state) {
        matmul_real(kOrder, kOrder, kOrder, a.data(), a.data(), C.data());
        benchmark::DoNotOptimize(C.data());
    }
}
BENCHMARK(BM_OneProduct)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato
