// Calls that take a large array, 10^4 a run, each against the same calls on a scalar in the same
// program: numel(x), size(x), a user function of x, `while k < numel(c)` over a cell, disp(c)
// (one line naming the cell's size, written to a sink that drops it) and sprintf('%.8s', s) (the
// first eight characters of a text), with x, c and s of 10^4, 10^5 and 10^6 elements. Each
// built-in reads its argument where the variable holds it, and disp and sprintf read only part
// of it, so the cost per call is flat in the argument's size; the peer is a plain C++ loop
// asking a vector's size as often.
//
// isa(x, 'double') reads x in place too and costs per call what it costs on a scalar. any(x),
// nnz(x) and permute(x, [2 1]) of a matrix x read it where it lies in one pass, without the
// copy of x before it: each is measured per element against a plain C++ loop doing the same
// work (a test of every element, a count, a transposing copy) in the same run. abs(m) writes its
// result beside m without a copy of m, against the same call of a copy and a plain C++ pass;
// so do cumsum(m), written in place of m, and max(m, [], 2), a reduction along a dimension.
//
// y = x.^2 reads x where it lies too: measured per element against y = [x].^2, the same power
// of a copy of x, and against a plain C++ loop squaring a vector into another, same run. So does
// y = [x x], against [+x +x] and two memcpy.
//
// y = max(k, 1.5) of an int16 vector reads k where it lies, converting its elements as it reads
// them: against the same call of +k and a plain C++ loop, same run.
//
// y = single(x) and y = max(x, 1) read x where it lies and write their result alone: each
// against the same call of +x, a copy of x made first (what it cost while x was copied), and a
// plain C++ loop doing the same work into another vector, same run.
//
// y = norm(x) of a vector x reads x where it lies, norm being a row of an extension table whose
// handler is known to read in place: against the same call with that lending off (x copied at
// its load, as before) and a plain C++ sum of squares, same run. y = kron(m, [1 2; 3 4]) of a
// 1000-row matrix m reads m where it lies: against the same call of +m, a copy made first, and
// a plain C++ loop writing the same products.
//
// User functions share their parameters with the caller's variables: a function of three with x
// first, a function of a cell and of a structure holding x, and calls by function handle and
// through feval of a handle cost per call what the same calls of a scalar cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/vrk_bench.h"
#include "linalg/linalg.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = size_t{256} << 20;
constexpr int kCalls = 10000;

constexpr const char kOneSource[] = "function r = one(v)\nr = 1;\n";
constexpr const char kThreeSource[] = "function r = three(v, a, b)\nr = b;\n";

// Standard output taken and dropped.
int drop_output(EngineContext*, int fd, const char*, int, void*) {
    return fd == 1 ? err::ok : err::badFileID;
}
const ExtensionEntry kNullSink[] = {extension_row("!bench"),
                                    extension_row(kWriteHook, as_handler(drop_output), 1, 1),
                                    ExtensionEntry{}};

enum class Argument { array, scalar };

// The loops, each making kCalls calls on the base frame's x or c.
constexpr const char kNumelLoop[] = "for j = 1:10000, k = numel(x); end";
constexpr const char kSizeLoop[] = "for j = 1:10000, k = size(x); end";
constexpr const char kUserLoop[] = "for j = 1:10000, k = one(x); end";
constexpr const char kCellLoop[] = "k = numel(c) - 10000; while k < numel(c), k = k + 1; end";
constexpr const char kDispLoop[] = "for j = 1:10000, disp(c); end";
constexpr const char kSprintfLoop[] = "for j = 1:10000, t = sprintf('%.8s', s); end";
constexpr const char kFirstOfThreeLoop[] = "for j = 1:10000, k = three(x, j, 2); end";
constexpr const char kCellArgumentLoop[] = "for j = 1:10000, k = one(c); end";
constexpr const char kStructArgumentLoop[] = "for j = 1:10000, k = one(st); end";
constexpr const char kHandleLoop[] = "for j = 1:10000, k = h(x); end";
constexpr const char kFevalLoop[] = "for j = 1:10000, k = feval(@one, x); end";
constexpr const char kIsaLoop[] = "for j = 1:10000, k = isa(x, 'double'); end";

void calls(benchmark::State& state, const char* loop, Argument argument) {
    bench::VrkEngine e(kBlockBytes, {kNullSink}, {{"one", kOneSource}, {"three", kThreeSource}});
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    const std::string n = std::to_string(state.range(0));
    if (argument == Argument::array)
        e.run(("x = zeros(1, " + n + "); c = cell(1, " + n + "); s = repmat('a', 1, " + n +
               "); st = struct('f', x); h = @one;")
                  .c_str());
    else
        e.run("x = 1; c = {1}; s = 'a'; st = struct('f', x); h = @one;");
    for (auto _ : state)
        e.run(loop);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

#define ARGUMENT_BENCH(name, loop)                                      \
    void BM_##name##Array(benchmark::State& state) {                    \
        calls(state, loop, Argument::array);                            \
    }                                                                   \
    BENCHMARK(BM_##name##Array)->Arg(10000)->Arg(100000)->Arg(1000000); \
    void BM_##name##Scalar(benchmark::State& state) {                   \
        calls(state, loop, Argument::scalar);                           \
    }                                                                   \
    BENCHMARK(BM_##name##Scalar)->Arg(10000)->Arg(100000)->Arg(1000000);

ARGUMENT_BENCH(Numel, kNumelLoop)
ARGUMENT_BENCH(Size, kSizeLoop)
ARGUMENT_BENCH(UserFunction, kUserLoop)
ARGUMENT_BENCH(CellWhileNumel, kCellLoop)
ARGUMENT_BENCH(DispCell, kDispLoop)
ARGUMENT_BENCH(SprintfHead, kSprintfLoop)
ARGUMENT_BENCH(FirstOfThree, kFirstOfThreeLoop)
ARGUMENT_BENCH(CellArgument, kCellArgumentLoop)
ARGUMENT_BENCH(StructArgument, kStructArgumentLoop)
ARGUMENT_BENCH(HandleCall, kHandleLoop)
ARGUMENT_BENCH(FevalCall, kFevalLoop)
ARGUMENT_BENCH(IsaDouble, kIsaLoop)

// Ten passes of a loop over an array of n elements, which `setup` makes; items are the
// elements passed.
constexpr int kPassCalls = 10;
void passes(benchmark::State& state, const std::string& setup, const char* loop) {
    bench::VrkEngine e(kBlockBytes, {kNullSink}, {});
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    e.run(setup.c_str());
    for (auto _ : state)
        e.run(loop);
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}

// One pass of a built-in over every element of m, a 100 x n/100 matrix of zeros with its last
// element 1, ten calls a run.
void element_passes(benchmark::State& state, const char* loop) {
    const std::string columns = std::to_string(state.range(0) / 100);
    passes(state, "m = zeros(100, " + columns + "); m(end) = 1; k = 0;", loop);
}

#define PASS_BENCH(name, runner, loop)            \
    void BM_##name(benchmark::State& state) {     \
        runner(state, loop);                      \
    }                                             \
    BENCHMARK(BM_##name)->Arg(10000)->Arg(100000)->Arg(1000000);

PASS_BENCH(AnyPass, element_passes, "for j = 1:10, k = any(m); end")
PASS_BENCH(NnzPass, element_passes, "for j = 1:10, k = nnz(m); end")
PASS_BENCH(PermutePass, element_passes, "for j = 1:10, k = permute(m, [2 1]); end")
// The element-wise functions of one argument write their result beside a lent argument: abs(m)
// stored, and sum(abs(m)), each against the same call with the argument copied first (+m, which
// is no lent argument's load) and a plain C++ pass. sum(m, 2), a reduction with a dimension,
// against the same.
PASS_BENCH(AbsPass, element_passes, "for j = 1:10, k = abs(m); end")
PASS_BENCH(AbsPassCopied, element_passes, "for j = 1:10, k = abs(+m); end")
PASS_BENCH(SumAbsPass, element_passes, "for j = 1:10, k = sum(abs(m)); end")
PASS_BENCH(SumAbsPassCopied, element_passes, "for j = 1:10, k = sum(abs(+m)); end")
PASS_BENCH(SumRowsPass, element_passes, "for j = 1:10, k = sum(m, 2); end")
PASS_BENCH(SumRowsPassCopied, element_passes, "for j = 1:10, k = sum(+m, 2); end")
// cumsum(m) writes its running sums in place of a lent m, and max(m, [], 2) reads m where it
// lies: each against the same call of a copy and a plain C++ pass.
PASS_BENCH(CumsumPass, element_passes, "for j = 1:10, k = cumsum(m); end")
PASS_BENCH(CumsumPassCopied, element_passes, "for j = 1:10, k = cumsum(+m); end")
PASS_BENCH(MaxRowsPass, element_passes, "for j = 1:10, k = max(m, [], 2); end")
PASS_BENCH(MaxRowsPassCopied, element_passes, "for j = 1:10, k = max(+m, [], 2); end")

// The peers: the same passes in plain C++ over a vector of as many doubles.
void plain_passes(benchmark::State& state, void (*pass)(const std::vector<double>&,
                                                        std::vector<double>*)) {
    std::vector<double> m(static_cast<size_t>(state.range(0)));
    if (!m.empty()) m.back() = 1;
    std::vector<double> out(m.size());
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(m.data());
            pass(m, &out);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
void BM_PlainCountPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        int64_t count = 0;
        for (const double x : m)
            count += x != 0;
        (*out)[0] = static_cast<double>(count);
    });
}
void BM_PlainTransposePass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        const size_t rows = 100, cols = m.size() / 100;
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < cols; ++c)
                (*out)[c * rows + r] = m[r * cols + c];
    });
}
void BM_PlainAbsPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        for (size_t k = 0; k < m.size(); ++k)
            (*out)[k] = std::fabs(m[k]);
    });
}
void BM_PlainSumAbsPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        const size_t rows = 100, cols = m.size() / 100;
        for (size_t c = 0; c < cols; ++c) {
            double s = 0;
            for (size_t r = 0; r < rows; ++r)
                s += std::fabs(m[c * rows + r]);
            (*out)[c] = s;
        }
    });
}
void BM_PlainSumRowsPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        const size_t rows = 100, cols = m.size() / 100;
        for (size_t r = 0; r < rows; ++r)
            (*out)[r] = 0;
        for (size_t c = 0; c < cols; ++c)
            for (size_t r = 0; r < rows; ++r)
                (*out)[r] += m[c * rows + r];
    });
}
void BM_PlainCumsumPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        const size_t rows = 100, cols = m.size() / 100;
        for (size_t c = 0; c < cols; ++c) {
            double s = 0;
            for (size_t r = 0; r < rows; ++r) {
                s += m[c * rows + r];
                (*out)[c * rows + r] = s;
            }
        }
    });
}
void BM_PlainMaxRowsPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        const size_t rows = 100, cols = m.size() / 100;
        for (size_t r = 0; r < rows; ++r)
            (*out)[r] = m[r];
        for (size_t c = 1; c < cols; ++c)
            for (size_t r = 0; r < rows; ++r)
                (*out)[r] = std::max((*out)[r], m[c * rows + r]);
    });
}
BENCHMARK(BM_PlainCountPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainCumsumPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainMaxRowsPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainAbsPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainSumAbsPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainSumRowsPass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainTransposePass)->Arg(10000)->Arg(100000)->Arg(1000000);

// y = x.^2 of a vector x, ten a run; items are the elements squared. x is read where it lies;
// the same power of [x], a copy of x made first, is what it cost while x was copied, and the
// peer squares a vector into another in plain C++.
void squares(benchmark::State& state, const char* loop) {
    passes(state, "x = (1:" + std::to_string(state.range(0)) + ") * 0.5;", loop);
}
PASS_BENCH(PowerOfLent, squares, "for j = 1:10, y = x.^2; end")
PASS_BENCH(PowerOfCopy, squares, "for j = 1:10, y = [x].^2; end")

void BM_PlainSquarePass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        for (size_t k = 0; k < m.size(); ++k)
            (*out)[k] = m[k] * m[k];
    });
}
BENCHMARK(BM_PlainSquarePass)->Arg(10000)->Arg(100000)->Arg(1000000);

// y = [x x] of a vector x, ten a run; items are the elements of x read. x is read where it lies
// and the result written from there; [+x +x], the same join of copies of x made first, is what
// it cost while the operands were copied, and the peer joins a vector to itself in plain C++
// (two memcpy into a vector of twice its length).
// Also at 3 x 10^5, where the result still fits the caches no more than the operands.
#define JOIN_BENCH(name, loop)                \
    void BM_##name(benchmark::State& state) { \
        squares(state, loop);                 \
    }                                         \
    BENCHMARK(BM_##name)->Arg(10000)->Arg(100000)->Arg(300000)->Arg(1000000);
JOIN_BENCH(JoinOfLent, "for j = 1:10, y = [x x]; end")
JOIN_BENCH(JoinOfCopies, "for j = 1:10, y = [+x +x]; end")

void BM_PlainJoinPass(benchmark::State& state) {
    const std::vector<double> x(static_cast<size_t>(state.range(0)), 0.5);
    std::vector<double> y(2 * x.size());
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(x.data());
            std::memcpy(y.data(), x.data(), 8 * x.size());
            std::memcpy(y.data() + x.size(), x.data(), 8 * x.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
BENCHMARK(BM_PlainJoinPass)->Arg(10000)->Arg(100000)->Arg(300000)->Arg(1000000);

PASS_BENCH(SingleOfLent, squares, "for j = 1:10, y = single(x); end")
PASS_BENCH(SingleOfCopy, squares, "for j = 1:10, y = single(+x); end")
PASS_BENCH(MaxOfLent, squares, "for j = 1:10, y = max(x, 1); end")
PASS_BENCH(MaxOfCopy, squares, "for j = 1:10, y = max(+x, 1); end")

void BM_PlainSinglePass(benchmark::State& state) {
    std::vector<double> x(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = 0.5 * static_cast<double>(k + 1);
    std::vector<float> out(x.size());
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(x.data());
            for (size_t k = 0; k < x.size(); ++k)
                out[k] = static_cast<float>(x[k]);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
void BM_PlainMaxPass(benchmark::State& state) {
    plain_passes(state, [](const std::vector<double>& m, std::vector<double>* out) {
        // A NaN element loses against the 1, as in max.
        for (size_t k = 0; k < m.size(); ++k)
            (*out)[k] = 1.0 <= m[k] ? m[k] : 1.0;
    });
}
BENCHMARK(BM_PlainSinglePass)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PlainMaxPass)->Arg(10000)->Arg(100000)->Arg(1000000);

// y = max(k, 1.5) of an int16 vector k, ten a run: k is read where it lies, its elements turned
// into doubles run by run as the choice reads them; max(+k, 1.5), the same choice of a copy of
// k made first and converted whole, is what it cost while k was copied; the peer converts and
// chooses in plain C++ into a vector of doubles.
void int16_passes(benchmark::State& state, const char* loop) {
    passes(state, "k = int16(mod(1:" + std::to_string(state.range(0)) + ", 7) * 3);", loop);
}
PASS_BENCH(MaxOfLentInt16, int16_passes, "for j = 1:10, y = max(k, 1.5); end")
PASS_BENCH(MaxOfCopiedInt16, int16_passes, "for j = 1:10, y = max(+k, 1.5); end")

void BM_PlainMaxInt16Pass(benchmark::State& state) {
    std::vector<int16_t> k(static_cast<size_t>(state.range(0)));
    for (size_t j = 0; j < k.size(); ++j)
        k[j] = static_cast<int16_t>((j + 1) % 7 * 3);
    std::vector<double> out(k.size());
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(k.data());
            for (size_t e = 0; e < k.size(); ++e) {
                const double v = k[e];
                out[e] = 1.5 <= v ? v : 1.5;
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
BENCHMARK(BM_PlainMaxInt16Pass)->Arg(10000)->Arg(100000)->Arg(1000000);

// norm as the engine's table has it, and the handlers lent to with lending on.
const ExtensionEntry kNormRow[] = {extension_row("!VRK"),
                                   extension_row("norm", as_handler(norm_builtin), 1, 2, 1, 1),
                                   ExtensionEntry{}};
constexpr BuiltinHandler kLendingHandlers[] = {norm_builtin, nullptr};

void norms(benchmark::State& state, bool lending) {
    set_lending_extension_handlers(lending ? kLendingHandlers : nullptr);
    bench::VrkEngine e(kBlockBytes, {kNullSink, kNormRow}, {});
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    e.run(("x = (1:" + std::to_string(state.range(0)) + ") * 0.5;").c_str());
    for (auto _ : state)
        e.run("for j = 1:10, y = norm(x); end");
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
    set_lending_extension_handlers(kLendingHandlers);
}
void BM_NormOfLent(benchmark::State& state) {
    norms(state, true);
}
void BM_NormLendingOff(benchmark::State& state) {
    norms(state, false);
}
BENCHMARK(BM_NormOfLent)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_NormLendingOff)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_PlainNormPass(benchmark::State& state) {
    std::vector<double> x(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = 0.5 * static_cast<double>(k + 1);
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(x.data());
            double sum = 0;
            for (const double v : x)
                sum += v * v;
            benchmark::DoNotOptimize(std::sqrt(sum));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
BENCHMARK(BM_PlainNormPass)->Arg(10000)->Arg(100000)->Arg(1000000);

// kron of a 1000 x n/1000 matrix m by a 2 x 2 one, ten a run; items are the elements of m.
void kron_passes(benchmark::State& state, const char* loop) {
    const std::string n = std::to_string(state.range(0));
    passes(state, "m = reshape((1:" + n + ") * 0.5, 1000, " + n + " / 1000);", loop);
}
PASS_BENCH(KronOfLent, kron_passes, "for j = 1:10, y = kron(m, [1 2; 3 4]); end")
PASS_BENCH(KronOfCopy, kron_passes, "for j = 1:10, y = kron(+m, [1 2; 3 4]); end")

void BM_PlainKronPass(benchmark::State& state) {
    const int64_t rows = 1000, cols = state.range(0) / 1000;
    std::vector<double> m(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = 0.5 * static_cast<double>(k + 1);
    const double b[2][2] = {{1, 2}, {3, 4}};
    std::vector<double> out(4 * m.size());
    for (auto _ : state) {
        for (int j = 0; j < kPassCalls; ++j) {
            benchmark::DoNotOptimize(m.data());
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t p = 0; p < cols; ++p)
                    for (int64_t s = 0; s < 2; ++s)
                        for (int64_t q = 0; q < 2; ++q)
                            out[static_cast<size_t>((2 * r + s) * 2 * cols + 2 * p + q)] =
                                m[static_cast<size_t>(r * cols + p)] * b[s][q];
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPassCalls * state.range(0));
}
BENCHMARK(BM_PlainKronPass)->Arg(10000)->Arg(100000)->Arg(1000000);

// The peer: as many size queries of a vector of the same length in plain C++.
void BM_PlainSizeLoop(benchmark::State& state) {
    const std::vector<double> x(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (int j = 0; j < kCalls; ++j) {
            const std::vector<double>* seen = &x;
            benchmark::DoNotOptimize(seen);
            benchmark::DoNotOptimize(seen->size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PlainSizeLoop)->Arg(10000)->Arg(100000)->Arg(1000000);

}  // namespace
}  // namespace mervato
