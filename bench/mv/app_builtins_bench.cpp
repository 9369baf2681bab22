// The application built-ins against their peers in the same run.
// mvcall of a public handler naming g(v, e), with the declared input v and the declared output
// w: from VRK code, against the same function calling g directly; and through the host entry
// point, against the plain call of g with the same two values by name and run. The differences
// are the record search, the history read and store and the second entry of the call, and for
// the host entry also the call of mvcall by name.
// movezero of a degree-20 polynomial on its linear path against a plain loop doing the same two
// in-place passes over 21 coefficients: the difference is the handling of the arguments.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/handler_bench.h"
#include "engine/services.h"
#include "mv/compile_source.h"
#include "mv/mv.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

constexpr size_t kBlock = size_t{4} << 20;

struct Application {
    Application() : block(kBlock / 8) {
        if (mv_create(&holder, block.data(), kBlock, "utf-8", 2) != 0) std::abort();
        static const char text[] =
            "variables v w\npublichandler \"plain\" g\n"
            "functions {@\nfunction [s, t] = g(v, e)\ns = v + e;\nt = v * e;\n"
            "function r = viacall(e)\nr = mvcall(0, 'io', e);\n"
            "function r = direct(e)\n[s, r] = g(10, e);\n@}\n";
        MVCompileRequest request{};
        request.holder = &holder;
        request.file_name = "bench.mv";
        request.file_name_length = 8;
        request.source = text;
        request.source_length = sizeof text - 1;
        if (mv_compile_source(&request) != 0) std::abort();
        if (mv_init_instance(&holder, 0) != 0) std::abort();
        MVNameTable* names = mv_name_table(holder);
        int32_t g = 0, v = 0, w = 0;
        if (name_table_find(names, "g", 1, &g) != 0 || name_table_find(names, "v", 1, &v) != 0 ||
            name_table_find(names, "w", 1, &w) != 0)
            std::abort();
        // The record "io": [kind, length, 2, "io\0\0", g, 1 input, 1 output, w, v].
        int32_t* at = mv_record_words(holder) + holder->record_words;
        const int32_t words[] = {kRecordPublicHandler, 9, 2, 0x6F69, g, 1, 1, w, v};
        std::memcpy(at, words, sizeof words);
        holder->record_words += 9;
        if (push_real(lang(), 10) != 0 || store_handler_output(holder, 0, 0, v, 0) != 0)
            std::abort();
        drop_below(lang(), 0, 1);
    }
    EngineContext* lang() const { return mv_language(holder); }

    std::vector<uint64_t> block;
    MVEngineContext* holder = nullptr;
};

void BM_MvCallPublicHandler(benchmark::State& state) {
    Application app;
    EngineContext* lang = app.lang();
    for (auto _ : state) {
        push_real(lang, 2);
        int32_t results = 1;
        const int e = mv_call_public_handler(&app.holder, 0, "io", 1, &results);
        drop_below(lang, 0, 1);
        if (e != 0) state.SkipWithError("the call failed");
    }
}
BENCHMARK(BM_MvCallPublicHandler);

// The two functions calling g, one through mvcall and one directly, each called by name and run.
void call_by_name(benchmark::State& state, const char* function) {
    Application app;
    EngineContext* lang = app.lang();
    const int32_t library = instance_library_id(app.holder, 0);
    for (auto _ : state) {
        push_real(lang, 2);
        int e = call_function_by_name(lang, function, library, 1, 1, false, false, true);
        if (e == 0) e = vm_run(lang, 0);
        drop_below(lang, 0, 1);
        if (e != 0) state.SkipWithError("the call failed");
    }
}
void BM_MvCallInVrk(benchmark::State& state) {
    call_by_name(state, "viacall");
}
BENCHMARK(BM_MvCallInVrk);
void BM_DirectCallInVrk(benchmark::State& state) {
    call_by_name(state, "direct");
}
BENCHMARK(BM_DirectCallInVrk);

// The peer of the host entry: g called by name with the two values and run, both results
// dropped.
void BM_PlainCallOfTheFunction(benchmark::State& state) {
    Application app;
    EngineContext* lang = app.lang();
    const int32_t library = instance_library_id(app.holder, 0);
    for (auto _ : state) {
        push_real(lang, 10);
        push_real(lang, 2);
        int e = call_function_by_name(lang, "g", library, 2, 2, false, false, true);
        if (e == 0) e = vm_run(lang, 0);
        drop_below(lang, 0, 2);
        if (e != 0) state.SkipWithError("the call failed");
    }
}
BENCHMARK(BM_PlainCallOfTheFunction);

constexpr int kCoefficients = 21;

std::vector<double> coefficients() {
    std::vector<double> c(kCoefficients);
    for (int k = 0; k < kCoefficients; ++k) c[static_cast<size_t>(k)] = 1.0 / (k + 1);
    return c;
}

// The arguments are pushed inside the timed loop: pausing the timer for them would cost more
// than the call.
void BM_MoveZeroLinear(benchmark::State& state) {
    const bench::HandlerBench bench(size_t{1} << 20);
    const std::vector<double> c = coefficients();
    for (auto _ : state) {
        bench.push(c);
        bench.push({1.0});
        bench.push({5.0});
        if (movezero(bench.ctx(), 3, 1, nullptr) != 0) state.SkipWithError("movezero failed");
        bench.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCoefficients);
}
BENCHMARK(BM_MoveZeroLinear);

// What pushing the three arguments costs alone, to be taken from the handler's figure.
void BM_MoveZeroArgumentsOnly(benchmark::State& state) {
    const bench::HandlerBench bench(size_t{1} << 20);
    const std::vector<double> c = coefficients();
    for (auto _ : state) {
        bench.push(c);
        bench.push({1.0});
        bench.push({5.0});
        benchmark::ClobberMemory();
        bench.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCoefficients);
}
BENCHMARK(BM_MoveZeroArgumentsOnly);

// The peer: the division by x - 1 and the product with x - 5, in place.
void BM_MoveZeroPlainLoop(benchmark::State& state) {
    std::vector<double> c = coefficients();
    const int n = kCoefficients;
    // The roots come from outside, as the handler's do.
    double a0 = 1.0;
    double a1 = 5.0;
    benchmark::DoNotOptimize(a0);
    benchmark::DoNotOptimize(a1);
    bench::timed_loop(state, kCoefficients, [&] {
        double* p = c.data();
        for (int k = 1; k <= n - 2; ++k) p[k] += a0 * p[k - 1];
        p[n - 1] = 0.0;
        for (int k = n - 1; k >= 1; --k) p[k] -= a1 * p[k - 1];
        benchmark::DoNotOptimize(p);
    });
}
BENCHMARK(BM_MoveZeroPlainLoop);

}  // namespace
