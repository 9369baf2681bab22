// unique against std::sort followed by std::unique of the same data in the same run, each side
// copying the data inside the timed loop:
// - 10^6 doubles with many ties, three results (target: within 3x of the peer);
// - 10^6 int32 values and a list of 10^4 short strings, one result (figures recorded; the list
//   moves its strings by rotations of the stack values).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

namespace mervato {
namespace {

constexpr int32_t kCount = 1000000;
constexpr int32_t kStrings = 10000;

// Pseudo-random integers below limit: with a limit far below the count, most values repeat.
std::vector<int32_t> draws(int32_t n, uint32_t limit, uint32_t seed) {
    std::vector<int32_t> out(static_cast<size_t>(n));
    for (int32_t& x : out) {
        // The unsigned product wraps modulo 2³² by definition. The shift drops the four lowest
        // bits, which repeat with short periods in such a generator, and leaves a value below 2²⁸
        // that fits int32_t; limit must not be 0.
        seed = seed * 1103515245u + 12345u;
        x = static_cast<int32_t>((seed >> 4) % limit);
    }
    return out;
}

const std::vector<double>& tied_doubles() {
    static const std::vector<double> d = [] {
        std::vector<double> out;
        // A million draws from 50,000 values give about 20 copies of each. Scaling by 0.25 is
        // exact in a double, so equal integers stay equal and distinct ones stay distinct.
        for (int32_t x : draws(kCount, 50000, 21))
            out.push_back(x * 0.25);
        return out;
    }();
    return d;
}
const std::vector<int32_t>& integers() {
    // The limit of 2³⁰ lies above the 2²⁸ that draws can reach, so the modulo changes nothing and
    // repeats are rare, unlike in tied_doubles.
    static const std::vector<int32_t> d = draws(kCount, 1u << 30, 22);
    return d;
}
// Short strings of three to six lower-case letters, some repeated.
const std::vector<std::u16string>& words() {
    static const std::vector<std::u16string> d = [] {
        std::vector<std::u16string> out;
        // Seven draws per word: the first sets its length, the next six are its possible letters.
        // The last word reads up to index 7 · 9999 + 6 = 69,999, the end of the vector.
        const std::vector<int32_t> r = draws(kStrings * 7, 26, 23);
        for (int32_t k = 0; k < kStrings; ++k) {
            // A draw of 9 gives 3 + 9 % 4 = 4 letters. Each letter is then reduced modulo 6, so
            // only a to f occur, which makes repeated words likelier.
            const int32_t len = 3 + r[7 * k] % 4;
            std::u16string w;
            for (int32_t q = 0; q < len; ++q)
                w.push_back(static_cast<char16_t>('a' + r[7 * k + 1 + q] % 6));
            out.push_back(w);
        }
        return out;
    }();
    return d;
}

bench::GrownEngine& engine() {
    // One engine, built on first use, serves all the engine benchmarks here, so each iteration has
    // to leave it reset for the next.
    static bench::GrownEngine e(16u << 20, 256u << 20);
    return e;
}

void unique_doubles(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    const std::vector<double>& data = tied_doubles();
    for (auto _ : state) {
        double* re = nullptr;
        push_matrix(ctx, 1, kCount, &re, nullptr);
        std::memcpy(re, data.data(), sizeof(double) * data.size());
        if (unique(ctx, 3) != 0) return state.SkipWithError("unique");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        // Clears the stack whatever number of results unique left there, so this line need not
        // follow the result count passed above.
        reset_engine(ctx);
    }
}

void unique_doubles_peer(benchmark::State& state) {
    // Asking for the size builds the static data before the loop, which keeps its generation out
    // of the timing.
    std::vector<double> copy(tied_doubles().size());
    for (auto _ : state) {
        // Sorting and compacting work in place, so without a fresh copy the later iterations would
        // sort data that is already in order. Only the distinct values are produced here, without
        // the two further results that unique_doubles requests.
        std::copy(tied_doubles().begin(), tied_doubles().end(), copy.begin());
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(std::unique(copy.begin(), copy.end()));
    }
}

void unique_int32(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    const std::vector<int32_t>& data = integers();
    const int32_t dims[2] = {1, kCount};
    for (auto _ : state) {
        void* out = nullptr;
        push_int_array(ctx, 2, dims, 4, false, &out);
        std::memcpy(out, data.data(), sizeof(int32_t) * data.size());
        if (unique(ctx, 1) != 0) return state.SkipWithError("unique");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void unique_int32_peer(benchmark::State& state) {
    std::vector<int32_t> copy(integers().size());
    for (auto _ : state) {
        std::copy(integers().begin(), integers().end(), copy.begin());
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(std::unique(copy.begin(), copy.end()));
    }
}

void unique_strings(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    for (auto _ : state) {
        for (const std::u16string& w : words()) {
            uint16_t* units = nullptr;
            push_char_row(ctx, static_cast<int>(w.size()), &units);
            // The length is in bytes: each UTF-16 unit takes two.
            std::memcpy(units, w.data(), 2 * w.size());
        }
        // Gathers the strings just pushed into one list; kStrings has to equal words().size(), or
        // the list would not match what is on the stack.
        make_list(ctx, kStrings, false, nullptr, 0);
        if (unique(ctx, 1) != 0) return state.SkipWithError("unique");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void unique_strings_peer(benchmark::State& state) {
    for (auto _ : state) {
        // The copy is built anew inside the loop, so its allocation is timed along with the sort,
        // unlike in the two numeric peers, which reuse one buffer.
        std::vector<std::u16string> copy = words();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(std::unique(copy.begin(), copy.end()));
    }
}

BENCHMARK(unique_doubles)->Unit(benchmark::kMillisecond);
BENCHMARK(unique_doubles_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(unique_int32)->Unit(benchmark::kMillisecond);
BENCHMARK(unique_int32_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(unique_strings)->Unit(benchmark::kMillisecond);
BENCHMARK(unique_strings_peer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
