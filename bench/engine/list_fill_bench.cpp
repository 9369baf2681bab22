// Filling preallocated struct arrays and cells by index, in order, backwards and out of order,
// growing one element in the middle of a cell, and reading a cell of numbers and a cell of
// elements of mixed sizes in order and out of order, at 10^4, 10^5 and 10^6 elements. Each VRK
// benchmark has a plain C++ peer doing the same work on a std::vector in the same run; every
// figure is a time per store, growth or read (items per second). The out-of-order orders are
// the permutation k -> mod(7919 k, n) + 1 (7919 is prime to each n), made before the timed
// region.
//
// A list keeps its elements packed one after the other, so a store that changes an element's
// size moves the elements behind it. The fills' stores (c{k} = v, s(k).a = v in a loop) go
// through the list's store log instead, settled into the list once per as many stores as the
// list has elements, or sooner, before any instruction runs that is neither part of the fill
// loop nor a built-in making a value of arrays alone (a concatenation such as [k k] is one).
// The plain call of a user function, f(k), runs beside the log as well, with its callee's body
// up to any instruction that could reach the list, and so do the calls of an inline function,
// q(k), and of a user function's handle, h(k), feval of a user function's reference or name,
// sprintf of arrays, and struct, cell, num2cell and braces of arrays. Growing the middle element
// (c{m}(end + 1) = k) goes through the log too: the element is logged once and grows there, and
// the elements behind it move once per run of growths (at the settle after the loop), so that a
// run of g growths costs O(n + g); short growths interleaved over many elements are logged one
// element after the other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/vrk_bench.h"

namespace mervato {
namespace {

// Room for 10^6 elements of a few units each, the permutation and the copies a run makes.
constexpr size_t kBlockBytes = size_t{512} << 20;

// The element counts: 10^4, 10^5 and 10^6.
void up_to_a_million(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

// The permutation of 0 .. n - 1 the VRK texts use, 0-based.
std::vector<int64_t> out_of_order(int64_t n) {
    std::vector<int64_t> p(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        p[static_cast<size_t>(k)] = (k + 1) * 7919 % n;
    return p;
}

// The user functions whose values the fills by calls store: f(k) = [k k], and the same as the
// first of two results of g.
constexpr bench::VrkFunction kPairFunction{"f", "function y = f(k)\ny = [k k];\n"};
constexpr bench::VrkFunction kTwoResultsFunction{"g",
                                                 "function [a, b] = g(k)\na = [k k];\nb = k;\n"};

// Runs `setup` (with n, the permutation p and the function f defined), then times `timed`,
// once per iteration; one item is one of n operations, or of `items` when given.
void run_vrk(benchmark::State& state, const std::string& setup, const std::string& timed,
             int64_t items = 0) {
    bench::VrkEngine engine(kBlockBytes, {}, {kPairFunction, kTwoResultsFunction});
    // A skipped row would pass unseen: no engine ends the run.
    if (engine.ctx() == nullptr) {
        std::fprintf(stderr, "list_fill_bench: no engine of %zu bytes\n", kBlockBytes);
        std::abort();
    }
    const int64_t n = state.range(0);
    engine.run(("n = " + std::to_string(n) + "; p = mod((1:n) * 7919, n) + 1;\n").c_str());
    for (auto _ : state) {
        state.PauseTiming();
        engine.run(setup.c_str());
        state.ResumeTiming();
        engine.run(timed.c_str());
    }
    state.SetItemsProcessed(state.iterations() * (items > 0 ? items : n));
}

// s(n).a = 0, then s(k).a = k for k = 1 .. n: each store gives an empty field a number.
void BM_StructArrayFillInOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = 1:n, s(k).a = k; end\n");
}
BENCHMARK(BM_StructArrayFillInOrder)->Apply(up_to_a_million);

// The same stores from the last element to the first.
void BM_StructArrayFillBackwards(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = n:-1:1, s(k).a = k; end\n");
}
BENCHMARK(BM_StructArrayFillBackwards)->Apply(up_to_a_million);

// The same stores in the order p.
void BM_StructArrayFillOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = p, s(k).a = k; end\n");
}
BENCHMARK(BM_StructArrayFillOutOfOrder)->Apply(up_to_a_million);

// c = cell(1, n), then c{k} = k for k = 1 .. n.
void BM_CellFillInOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = 1:n, c{k} = k; end\n");
}
BENCHMARK(BM_CellFillInOrder)->Apply(up_to_a_million);

// The same stores from the last element to the first.
void BM_CellFillBackwards(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = n:-1:1, c{k} = k; end\n");
}
BENCHMARK(BM_CellFillBackwards)->Apply(up_to_a_million);

// The same stores in the order p.
void BM_CellFillOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = p, c{k} = k; end\n");
}
BENCHMARK(BM_CellFillOutOfOrder)->Apply(up_to_a_million);

// c{k} = [k k] for k = 1 .. n, backwards and in the order p: the concatenation that makes each
// value runs beside the log, so the stores of a whole fill are settled together.
void BM_CellFillPairsInOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = 1:n, c{k} = [k k]; end\n");
}
BENCHMARK(BM_CellFillPairsInOrder)->Apply(up_to_a_million);

void BM_CellFillPairsBackwards(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = n:-1:1, c{k} = [k k]; end\n");
}
BENCHMARK(BM_CellFillPairsBackwards)->Apply(up_to_a_million);

void BM_CellFillPairsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = p, c{k} = [k k]; end\n");
}
BENCHMARK(BM_CellFillPairsOutOfOrder)->Apply(up_to_a_million);

// The same values into a struct array's field, whose elements behind the one stored are never
// all empty (the field names lie there), in order, backwards and in the order p.
void BM_StructArrayFillPairsInOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = 1:n, s(k).a = [k k]; end\n");
}
BENCHMARK(BM_StructArrayFillPairsInOrder)->Apply(up_to_a_million);

void BM_StructArrayFillPairsBackwards(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = n:-1:1, s(k).a = [k k]; end\n");
}
BENCHMARK(BM_StructArrayFillPairsBackwards)->Apply(up_to_a_million);

void BM_StructArrayFillPairsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = p, s(k).a = [k k]; end\n");
}
BENCHMARK(BM_StructArrayFillPairsOutOfOrder)->Apply(up_to_a_million);

// The same values made by a call of the user function f, c{k} = f(k) backwards and in the order
// p, and s(k).a = f(k) in the order p: a plain call and its return run beside the log, so these
// fills settle once too. Their peers are those of the pairs.
void BM_CellFillCallsBackwards(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = n:-1:1, c{k} = f(k); end\n");
}
BENCHMARK(BM_CellFillCallsBackwards)->Apply(up_to_a_million);

void BM_CellFillCallsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = p, c{k} = f(k); end\n");
}
BENCHMARK(BM_CellFillCallsOutOfOrder)->Apply(up_to_a_million);

void BM_StructArrayFillCallsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0;\n", "for k = p, s(k).a = f(k); end\n");
}
BENCHMARK(BM_StructArrayFillCallsOutOfOrder)->Apply(up_to_a_million);

// The same values made through function values and by a call of two results: an inline
// function's call and return, and a call through a user function's handle, run beside the log
// as the plain call does. Their peers are those of the pairs.
void BM_CellFillAnonymousBackwards(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n); q = @(k) [k k];\n",
            "for k = n:-1:1, c{k} = q(k); end\n");
}
BENCHMARK(BM_CellFillAnonymousBackwards)->Apply(up_to_a_million);

void BM_CellFillAnonymousOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n); q = @(k) [k k];\n", "for k = p, c{k} = q(k); end\n");
}
BENCHMARK(BM_CellFillAnonymousOutOfOrder)->Apply(up_to_a_million);

void BM_CellFillHandleOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n); h = @f;\n", "for k = p, c{k} = h(k); end\n");
}
BENCHMARK(BM_CellFillHandleOutOfOrder)->Apply(up_to_a_million);

void BM_StructArrayFillAnonymousOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 0; q = @(k) [k k];\n", "for k = p, s(k).a = q(k); end\n");
}
BENCHMARK(BM_StructArrayFillAnonymousOutOfOrder)->Apply(up_to_a_million);

void BM_CellFillTwoResultsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = p, [a, b] = g(k); c{k} = a; end\n");
}
BENCHMARK(BM_CellFillTwoResultsOutOfOrder)->Apply(up_to_a_million);

// c{k} = sprintf('%d', k) in the order p: sprintf of arrays runs beside the log too.
void BM_CellFillTextsOutOfOrder(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n", "for k = p, c{k} = sprintf('%d', k); end\n");
}
BENCHMARK(BM_CellFillTextsOutOfOrder)->Apply(up_to_a_million);

// Values made by feval of a user function's reference and of its name, and lists made by struct,
// num2cell and braces, in the order p: they run beside the log too. Their peer is the fill of
// pairs.
#define MV_FILL_ROW(name, setup, loop)   \
    void name(benchmark::State& state) { \
        run_vrk(state, setup, loop);     \
    }                                    \
    BENCHMARK(name)->Apply(up_to_a_million)

MV_FILL_ROW(BM_CellFillFevalOutOfOrder, "clear c; c = cell(1, n);\n",
            "for k = p, c{k} = feval(@f, k); end\n");
MV_FILL_ROW(BM_CellFillFevalByNameOutOfOrder, "clear c; c = cell(1, n);\n",
            "for k = p, c{k} = feval('f', k); end\n");
MV_FILL_ROW(BM_CellFillStructsOutOfOrder, "clear c; c = cell(1, n);\n",
            "for k = p, c{k} = struct('a', k); end\n");
MV_FILL_ROW(BM_StructArrayFillStructsOutOfOrder, "clear s; s(n).a = 0;\n",
            "for k = p, s(k).b = struct('a', k, 'b', [k k]); end\n");
MV_FILL_ROW(BM_CellFillCellsOutOfOrder, "clear c; c = cell(1, n);\n",
            "for k = p, c{k} = num2cell([k k]); end\n");
MV_FILL_ROW(BM_CellFillBracesOutOfOrder, "clear c; c = cell(1, n);\n",
            "for k = p, c{k} = {k, k}; end\n");

#undef MV_FILL_ROW

// Short growths interleaved over every element: each of n empty elements grown by one number,
// five times over. The log takes a growth of any element it has not logged yet, and settles
// once per pass. One item is one growth.
constexpr int64_t kInterleavedPasses = 5;

void BM_CellInterleavedGrowths(benchmark::State& state) {
    run_vrk(state, "clear c; c = cell(1, n);\n",
            "for r = 1:" + std::to_string(kInterleavedPasses) +
                ", for m = 1:n, c{m}(end + 1) = r; end, end\n",
            kInterleavedPasses * state.range(0));
}
BENCHMARK(BM_CellInterleavedGrowths)->Apply(up_to_a_million);

// The middle element of a cell of n numbers grown by one number 1000 times; one item is one
// growth.
constexpr int64_t kMiddleGrowths = 1000;

void BM_CellMiddleElementGrowth(benchmark::State& state) {
    run_vrk(state, "clear c; c = num2cell(1:n); m = n / 2; c{m} = [];\n",
            "for k = 1:" + std::to_string(kMiddleGrowths) + ", c{m}(end + 1) = k; end\n",
            kMiddleGrowths);
}
BENCHMARK(BM_CellMiddleElementGrowth)->Apply(up_to_a_million);

// The same growths of a struct array's middle field.
void BM_StructArrayMiddleElementGrowth(benchmark::State& state) {
    run_vrk(state, "clear s; s(n).a = 1; m = n / 2;\n",
            "for k = 1:" + std::to_string(kMiddleGrowths) + ", s(m).a(end + 1) = k; end\n",
            kMiddleGrowths);
}
BENCHMARK(BM_StructArrayMiddleElementGrowth)->Apply(up_to_a_million);

// The middle element of a cell of n numbers grown n times: the move of the elements behind it
// is shared by as many growths as there are elements.
void BM_CellMiddleElementGrowthByN(benchmark::State& state) {
    run_vrk(state, "clear c; c = num2cell(1:n); m = n / 2; c{m} = [];\n",
            "for k = 1:n, c{m}(end + 1) = k; end\n");
}
BENCHMARK(BM_CellMiddleElementGrowthByN)->Apply(up_to_a_million);

// t = t + c{k} over a cell of n numbers, in order and in the order p.
void BM_CellReadInOrder(benchmark::State& state) {
    run_vrk(state, "c = num2cell(1:n); q = 1:n;\n", "t = 0; for k = q, t = t + c{k}; end\n");
}
BENCHMARK(BM_CellReadInOrder)->Apply(up_to_a_million);

void BM_CellReadOutOfOrder(benchmark::State& state) {
    run_vrk(state, "c = num2cell(1:n);\n", "t = 0; for k = p, t = t + c{k}; end\n");
}
BENCHMARK(BM_CellReadOutOfOrder)->Apply(up_to_a_million);

// The same reads of a cell whose elements hold 0, 1 or 2 numbers in turn: element sizes differ,
// so a read out of order walks from the nearest of the list cursor's marks (at most 819 for a
// list, one every 2^11 elements at 10^6) instead of counting from a mark by a common size.
constexpr char kMixedCell[] = "c = cell(1, n); for k = 1:n, c{k} = 1:mod(k, 3); end; q = 1:n;\n";

void BM_CellReadMixedInOrder(benchmark::State& state) {
    run_vrk(state, kMixedCell, "t = 0; for k = q, t = t + numel(c{k}); end\n");
}
BENCHMARK(BM_CellReadMixedInOrder)->Apply(up_to_a_million);

void BM_CellReadMixedOutOfOrder(benchmark::State& state) {
    run_vrk(state, kMixedCell, "t = 0; for k = p, t = t + numel(c{k}); end\n");
}
BENCHMARK(BM_CellReadMixedOutOfOrder)->Apply(up_to_a_million);

// The peers. An element as a list holds it: a header of 16 bytes (kind, size, extra, name)
// and a number.
struct Element {
    int32_t kind, size, extra, name;
    double value;
};

enum class Order { in_order, backwards, out_of_order };

// The 0-based index of the j-th store of a fill of n elements in the order given.
int64_t peer_index(Order order, int64_t n, const std::vector<int64_t>& p, int64_t j) {
    return order == Order::in_order    ? j
           : order == Order::backwards ? n - 1 - j
                                       : p[static_cast<size_t>(j)];
}

// A vector of n elements filled by index in the order given, element k (0-based) with make(k).
template <typename Make>
void fill_peer_with(benchmark::State& state, Order order, Make make) {
    const int64_t n = state.range(0);
    const std::vector<int64_t> p = out_of_order(n);
    std::vector<decltype(make(int64_t{}))> v(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int64_t j = 0; j < n; ++j) {
            const int64_t k = peer_index(order, n, p, j);
            v[static_cast<size_t>(k)] = make(k);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A vector of n elements of one number filled by index in the order given.
void fill_peer(benchmark::State& state, Order order) {
    fill_peer_with(state, order, [](int64_t k) {
        return Element{0, 1, 1, 0, static_cast<double>(k + 1)};
    });
}

void BM_PeerFillInOrder(benchmark::State& state) {
    fill_peer(state, Order::in_order);
}
BENCHMARK(BM_PeerFillInOrder)->Apply(up_to_a_million);

void BM_PeerFillBackwards(benchmark::State& state) {
    fill_peer(state, Order::backwards);
}
BENCHMARK(BM_PeerFillBackwards)->Apply(up_to_a_million);

void BM_PeerFillOutOfOrder(benchmark::State& state) {
    fill_peer(state, Order::out_of_order);
}
BENCHMARK(BM_PeerFillOutOfOrder)->Apply(up_to_a_million);

// A vector of n elements of two numbers filled by index in the order given.
void BM_PeerFillPairs(benchmark::State& state, Order order) {
    struct Pair {
        int32_t kind, size, extra, name;
        int64_t array_header[2];  // class, dims
        double values[2];
    };
    const int64_t n = state.range(0);
    const std::vector<int64_t> p = out_of_order(n);
    std::vector<Pair> v(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int64_t j = 0; j < n; ++j) {
            const int64_t k = peer_index(order, n, p, j);
            const auto x = static_cast<double>(k + 1);
            v[static_cast<size_t>(k)] = {0, 4, 1, 0, {2, 1}, {x, x}};
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK_CAPTURE(BM_PeerFillPairs, InOrder, Order::in_order)->Apply(up_to_a_million);
BENCHMARK_CAPTURE(BM_PeerFillPairs, Backwards, Order::backwards)->Apply(up_to_a_million);
BENCHMARK_CAPTURE(BM_PeerFillPairs, OutOfOrder, Order::out_of_order)->Apply(up_to_a_million);

// A vector of n texts filled by index in the order p with the decimal text of each index.
void BM_PeerFillTextsOutOfOrder(benchmark::State& state) {
    fill_peer_with(state, Order::out_of_order, [](int64_t k) { return std::to_string(k + 1); });
}
BENCHMARK(BM_PeerFillTextsOutOfOrder)->Apply(up_to_a_million);

// n empty vectors each grown by one number, five times over, in turn.
void BM_PeerInterleavedGrowths(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<std::vector<double>> v(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (std::vector<double>& e : v)
            e = std::vector<double>();
        state.ResumeTiming();
        for (int64_t r = 1; r <= kInterleavedPasses; ++r)
            for (std::vector<double>& e : v)
                e.push_back(static_cast<double>(r));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kInterleavedPasses * n);
}
BENCHMARK(BM_PeerInterleavedGrowths)->Apply(up_to_a_million);

// The middle vector of n vectors grown by one number `growths` times.
void peer_middle_growth(benchmark::State& state, int64_t growths) {
    const int64_t n = state.range(0);
    std::vector<std::vector<double>> v(static_cast<size_t>(n), std::vector<double>(1, 1.0));
    std::vector<double>& middle = v[static_cast<size_t>(n / 2)];
    for (auto _ : state) {
        state.PauseTiming();
        middle = std::vector<double>();
        state.ResumeTiming();
        for (int64_t k = 1; k <= growths; ++k)
            middle.push_back(static_cast<double>(k));
        benchmark::DoNotOptimize(middle.data());
    }
    state.SetItemsProcessed(state.iterations() * growths);
}

void BM_PeerMiddleElementGrowth(benchmark::State& state) {
    peer_middle_growth(state, kMiddleGrowths);
}
BENCHMARK(BM_PeerMiddleElementGrowth)->Apply(up_to_a_million);

void BM_PeerMiddleElementGrowthByN(benchmark::State& state) {
    peer_middle_growth(state, state.range(0));
}
BENCHMARK(BM_PeerMiddleElementGrowthByN)->Apply(up_to_a_million);

// The sum of number(v[k]) over the n elements, in order or in the order p.
template <typename T, typename Number>
void read_peer(benchmark::State& state, const std::vector<T>& v, bool in_order, Number number) {
    const int64_t n = state.range(0);
    const std::vector<int64_t> p = out_of_order(n);
    for (auto _ : state) {
        double t = 0;
        for (int64_t j = 0; j < n; ++j)
            t += number(v[static_cast<size_t>(in_order ? j : p[static_cast<size_t>(j)])]);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The sum of the n elements' numbers.
void read_peer(benchmark::State& state, bool in_order) {
    std::vector<Element> v(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = {0, 1, 1, 0, static_cast<double>(k + 1)};
    read_peer(state, v, in_order, [](const Element& e) { return e.value; });
}

void BM_PeerReadInOrder(benchmark::State& state) {
    read_peer(state, true);
}
BENCHMARK(BM_PeerReadInOrder)->Apply(up_to_a_million);

void BM_PeerReadOutOfOrder(benchmark::State& state) {
    read_peer(state, false);
}
BENCHMARK(BM_PeerReadOutOfOrder)->Apply(up_to_a_million);

// The sum of the lengths of n vectors holding 0, 1 or 2 numbers in turn, in order or in the
// order p.
void BM_PeerReadMixed(benchmark::State& state, bool in_order) {
    std::vector<std::vector<double>> v(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < v.size(); ++k)
        v[k].assign((k + 1) % 3, 1.0);
    read_peer(state, v, in_order,
              [](const std::vector<double>& e) { return static_cast<double>(e.size()); });
}
BENCHMARK_CAPTURE(BM_PeerReadMixed, InOrder, true)->Apply(up_to_a_million);
BENCHMARK_CAPTURE(BM_PeerReadMixed, OutOfOrder, false)->Apply(up_to_a_million);

}  // namespace
}  // namespace mervato
