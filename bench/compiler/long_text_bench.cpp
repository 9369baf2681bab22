// Statements whose text grows with one count: an assignment through a chain of n new fields
// (s.a.a... = 1), a read through the same chain, and literals of n numbers (a row, a row
// written with blanks, a column, a cell column and a cell row), at n = 10^4, 10^5 and 10^6.
// Each runs through the engine (compiled and run in the base frame) and is compiled alone; the
// peer, a plain C++ pass over the same text that reads each number (or counts each name) into
// a vector, runs in the same round. Time in the text's length shows as "to_peer", the engine's
// time over the peer's: flat across the three sizes.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/vrk_bench.h"
#include "compiler/compile_entry.h"
#include "compiler/compiler.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockBytes = size_t{768} << 20;

enum Shape { kChainAssign, kChainRead, kRow, kBlankRow, kColumn, kCellColumn, kCellRow };

std::string chain(int n) {
    std::string text = "s";
    for (int k = 0; k < n; ++k)
        text += ".a";
    return text;
}

std::string numbers(int n, char separator) {
    std::string text;
    for (int k = 0; k < n; ++k) {
        if (k > 0) text += separator;
        text += static_cast<char>('0' + k % 10);
    }
    return text;
}

std::string statement(Shape shape, int n) {
    switch (shape) {
        case kChainAssign:
            // Every field new in every round.
            return "s = struct();\n" + chain(n) + " = 1;\n";
        case kChainRead:
            return "x = " + chain(n) + ";\n";
        case kRow:
            return "x = [" + numbers(n, ',') + "];\n";
        case kBlankRow:
            return "x = [" + numbers(n, ' ') + "];\n";
        case kColumn:
            return "x = [" + numbers(n, ';') + "];\n";
        case kCellColumn:
            return "x = {" + numbers(n, ';') + "};\n";
        case kCellRow:
            return "x = {" + numbers(n, ',') + "};\n";
    }
    return {};
}

// The peer: every number of the text read into a vector, or every field name counted.
size_t peer_pass(const std::string& text, std::vector<double>* values) {
    values->clear();
    const char* p = text.data();
    const char* end = p + text.size();
    size_t names = 0;
    while (p < end) {
        if (*p >= '0' && *p <= '9') {
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            values->push_back(v);
            p = r.ptr;
        } else {
            if (*p == '.') ++names;
            ++p;
        }
    }
    return names + values->size();
}

[[noreturn]] void fail(const char* what, int e) {
    std::fprintf(stderr, "long_text_bench: %s failed with error %d\n", what, e);
    std::abort();
}

void BM_LongText(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    bench::VrkEngine engine(kBlockBytes);
    if (engine.ctx() == nullptr) fail("engine creation", -1);
    EngineContext* ctx = engine.ctx();
    ctx->optimisation_level = 4;
    const std::string text = statement(shape, n);
    // The chain read needs the chain; x and s are names of the base frame from here on.
    engine.run((chain(n) + " = 1;\nx = 0;\n").c_str());

    const auto capacity = static_cast<int32_t>(8 * text.size() + 4096);
    auto code = std::make_unique<CodeWord[]>(static_cast<size_t>(capacity));
    auto names = std::make_unique<char[]>(kLocalNameBytes * 8);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(n));
    double engine_s = 0, compile_s = 0, peer_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.run(text.c_str());
        const auto t1 = Clock::now();
        int32_t length = 0;
        int32_t count = 0;
        const int e = compile_source(ctx, 0, text.data(), static_cast<int32_t>(text.size()), false,
                                     code.get(), capacity, &length, names.get(), &count, 8,
                                     kModeWorkspace, 1, 0, nullptr, false, true, false, false);
        const auto t2 = Clock::now();
        if (e != 0) fail("compile", e);
        benchmark::DoNotOptimize(peer_pass(text, &values));
        const auto t3 = Clock::now();
        engine_s += std::chrono::duration<double>(t1 - t0).count();
        compile_s += std::chrono::duration<double>(t2 - t1).count();
        peer_s += std::chrono::duration<double>(t3 - t2).count();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine_s / rounds * 1e3;
    state.counters["compile_ms"] = compile_s / rounds * 1e3;
    state.counters["peer_ms"] = peer_s / rounds * 1e3;
    state.counters["to_peer"] = engine_s / peer_s;
    state.counters["compile_to_peer"] = compile_s / peer_s;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int shape = kChainAssign; shape <= kCellRow; ++shape)
        for (int n : {10000, 100000, 1000000})
            b->Args({shape, n});
}
BENCHMARK(BM_LongText)->Apply(sizes)->ArgNames({"shape", "n"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
