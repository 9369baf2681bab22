// dumpvar of a 1000 x 1000 matrix of random doubles to a capturing descriptor, beside its peer
// in the same run: a plain loop that writes the same doubles with std::to_chars and a comma
// into a buffer. The capture only counts the bytes it is handed.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "../support/bench_engine.h"
#include "engine/streams.h"
#include "vm/source_text.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr int32_t kSide = 1000;
constexpr size_t kElements = size_t{kSide} * kSide;

std::vector<double> random_doubles() {
    std::mt19937_64 random(34);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::vector<double> values(kElements);
    for (double& v : values)
        v = uniform(random);
    return values;
}

int64_t g_captured = 0;

int capture(EngineContext*, int fd, const char*, int length, void*) {
    if (fd != 3) return err::badFileID;
    g_captured += length;
    return 0;
}

template <typename Handler>
ExtensionEntry row(const char* name, Handler handler, uint8_t min_in, uint8_t max_in) {
    ExtensionEntry e{};
    std::strncpy(e.name, name, kExtensionNameBytes - 1);
    if constexpr (!std::is_same_v<Handler, std::nullptr_t>) e.handler = as_handler(handler);
    e.min_in = min_in;
    e.max_in = max_in;
    e.max_out = 1;
    return e;
}

void BM_DumpvarMatrixToDescriptor(benchmark::State& state) {
    const std::vector<double> values = random_doubles();
    // The matrix, the text buffer that dumpvar takes from the free data stack, and room besides.
    bench::GrownEngine engine(1u << 20, 64u << 20);
    EngineContext* ctx = engine.ctx;
    const ExtensionEntry rows[] = {row("!bench", nullptr, 0, 0), row("dumpvar", dumpvar, 1, 3),
                                   row(kWriteHook, capture, 1, 1), ExtensionEntry{}};
    if (ctx == nullptr || install_extension_table(ctx, rows, false) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    const int32_t dims[] = {kSide, kSide};
    g_captured = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double* re = nullptr;
        if (push_real(ctx, 3) != 0 || push_string(ctx, 1, "x") != 0 ||
            push_nd_double(ctx, 2, dims, &re, nullptr) != 0) {
            state.SkipWithError("no room for the matrix");
            return;
        }
        std::memcpy(re, values.data(), kElements * sizeof(double));
        state.ResumeTiming();
        if (dumpvar(ctx, 3, 0, nullptr) != 0) {
            state.SkipWithError("dumpvar failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(g_captured) / state.iterations();
}
BENCHMARK(BM_DumpvarMatrixToDescriptor)->Unit(benchmark::kMillisecond);

void BM_ToCharsLoopPeer(benchmark::State& state) {
    const std::vector<double> values = random_doubles();
    std::vector<char> buffer(kElements * 26);
    for (auto _ : state) {
        char* at = buffer.data();
        char* const end = buffer.data() + buffer.size();
        for (const double v : values) {
            at = std::to_chars(at, end, v).ptr;
            *at++ = ',';
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_ToCharsLoopPeer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
