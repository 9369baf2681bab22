// Extension lookup and error raising: the name scan over a 400-row table, the walk of a hook
// chain as the stream layer does it on every write, and a raise with a variable placeholder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace mervato {
namespace {

constexpr size_t kBlock = 1u << 20;

int bench_builtin(EngineContext*, int, int, void*) {
    return 0;
}
int bench_write(EngineContext*, int fd, const char*, int, void*) {
    return fd == 2 ? 0 : err::badFileID;
}

struct BenchEngine {
    std::unique_ptr<uint64_t[]> block = std::make_unique<uint64_t[]>(kBlock / 8);
    EngineContext* ctx = nullptr;
    std::vector<ExtensionEntry> table;

    BenchEngine() {
        create_engine_context(block.get(), kBlock, &ctx);
        reset_engine(ctx);
    }
};

// 400 built-in rows named f0 .. f399, with "+write" rows at the given places.
std::vector<ExtensionEntry> make_table(std::initializer_list<int> write_rows) {
    std::vector<ExtensionEntry> rows(400);
    for (int i = 0; i < 400; ++i) {
        rows[i] = {as_handler(bench_builtin), nullptr, 0, "", 0, 1, 0, 1};
        std::snprintf(rows[i].name, sizeof rows[i].name, "f%d", i);
    }
    for (int i : write_rows)
        rows[i] = {as_handler(bench_write), nullptr, 0, "+write", 1, 0, 0, 0};
    rows.push_back({});
    return rows;
}

void BM_FindLastOf400Rows(benchmark::State& state) {
    BenchEngine e;
    e.table = make_table({});
    install_extension_table(e.ctx, e.table.data(), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(find_extension_by_name(e.ctx, "f399", nullptr, 0, nullptr));
}
BENCHMARK(BM_FindLastOf400Rows);

void BM_WriteChainOfThreeRows(benchmark::State& state) {
    BenchEngine e;
    e.table = make_table({10, 200, 390});
    install_extension_table(e.ctx, e.table.data(), false);
    // Every row declines descriptor 5 with 301, so the whole chain is walked.
    for (auto _ : state)
        benchmark::DoNotOptimize(stream_write(e.ctx, 5, "x", 1));
}
BENCHMARK(BM_WriteChainOfThreeRows);

void BM_RaiseIndexOutOfRange(benchmark::State& state) {
    static const ExtensionEntry kRow[] = {
        {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0,
         0},
        {}};
    BenchEngine e;
    install_extension_table(e.ctx, kRow, false);
    char* names =
        reinterpret_cast<char*>(e.ctx->descriptor_base + kFrameHeaderWords + kBaseFrameNames);
    std::memcpy(names + kLocalNameBytes, "x", 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(raise_error(e.ctx, 29, 1, 0, 7, nullptr));
}
BENCHMARK(BM_RaiseIndexOutOfRange);

}  // namespace
}  // namespace mervato
