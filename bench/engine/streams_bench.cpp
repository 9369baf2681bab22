// The stream layer and its built-ins: scanning 10^5 numbers of one text, reading 10 MB through
// a whole-request "+read" row, and 10^5 short writes through a table of 500 rows whose only
// "+write" row is the last (the walk over the rows is linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace mervato {
namespace {

// Measures the engine's stream calls, each benchmark in a fresh engine whose context lives inside
// a block that the struct owns and frees. The read and write cases install a table of extension
// rows, and the engine reaches the small handlers below through it. Inputs are built before the
// timed loop, and a pass that leaves a result on the value stack drops it, so the stack stays
// level from pass to pass.
struct BenchEngine {
    explicit BenchEngine(size_t bytes)
        : size(bytes), block(std::make_unique<uint64_t[]>(bytes / 8)) {
        create_engine_context(block.get(), size, &ctx);
        reset_engine(ctx);
    }
    size_t size;
    std::unique_ptr<uint64_t[]> block;
    EngineContext* ctx = nullptr;
};

void BM_SscanfOf100000Numbers(benchmark::State& state) {
    BenchEngine e(8u << 20);
    std::vector<uint16_t> text;
    for (int k = 0; k < 100000; ++k) {
        char number[16];
        // One to three digits and a space: each 1000 numbers take 20 + 270 + 3600 = 3890 units,
        // the whole text 389,000.
        const int n = std::snprintf(number, sizeof number, "%d ", k % 1000);
        text.insert(text.end(), number, number + n);
    }
    // Pushed once, outside the loop: each pass relies on the format still being on the stack.
    push_string(e.ctx, 2, "%d");
    for (auto _ : state) {
        if (scan_text(e.ctx, text.data(), static_cast<int>(text.size()), 1) != 0) {
            state.SkipWithError("scan failed");
            break;
        }
        drop_below(e.ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SscanfOf100000Numbers)->Unit(benchmark::kMillisecond);

constexpr int kFileBytes = 10 * 1000 * 1000;

struct BenchFile {
    std::vector<char> data = std::vector<char>(kFileBytes, 'x');
    int32_t position = 0;
};
// Hands out the next bytes of the BenchFile behind the row's user pointer, the smaller of maximum
// and what is left. At the end it returns err::eof and leaves *count untouched.
int bench_read(EngineContext*, int fd, char* buffer, int maximum, int* count, void* user) {
    auto* f = static_cast<BenchFile*>(user);
    if (fd != 1025) return err::badFileID;
    const int left = kFileBytes - f->position;
    if (left == 0) return err::eof;
    *count = maximum < left ? maximum : left;
    std::memcpy(buffer, f->data.data() + f->position, static_cast<size_t>(*count));
    f->position += *count;
    return 0;
}

void BM_Fread10MB(benchmark::State& state) {
    // An eighth of 100 MiB is 13,107,200 bytes: enough for 10,000,000 uint8 elements, but not for
    // the 80,000,000 bytes they would take as doubles.
    BenchEngine e(100u << 20);  // the DataStack takes an eighth of the block
    BenchFile file;
    const ExtensionEntry rows[] = {{as_handler(bench_read), &file, 0, "+read", 1, 0, 0, 0}, {}};
    install_extension_table(e.ctx, rows, false);
    for (auto _ : state) {
        // bench_read leaves the position at the end, so without this rewind the next pass would
        // start at err::eof.
        file.position = 0;
        push_real(e.ctx, 1025);
        push_real(e.ctx, kFileBytes);
        push_string(e.ctx, 6, "*uint8");
        if (fread(e.ctx, 0, 3, 1) != 0) {
            state.SkipWithError("fread failed");
            break;
        }
        drop_below(e.ctx, 0, 1);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFileBytes});
}
BENCHMARK(BM_Fread10MB)->Unit(benchmark::kMillisecond);

int bench_builtin(EngineContext*, int, int, void*) {
    return 0;
}
int bench_write(EngineContext*, int fd, const char*, int, void*) {
    return fd == 1 ? 0 : err::badFileID;
}

void BM_100000WritesThrough500Rows(benchmark::State& state) {
    BenchEngine e(1u << 20);
    std::vector<ExtensionEntry> rows(500);
    for (int i = 0; i < 499; ++i) {
        rows[i] = {as_handler(bench_builtin), nullptr, 0, "", 0, 1, 0, 1};
        // The names f0 to f498 never equal "+write", so the walk passes 499 rows before it finds
        // the handler.
        std::snprintf(rows[i].name, sizeof rows[i].name, "f%d", i);
    }
    rows[499] = {as_handler(bench_write), nullptr, 0, "+write", 1, 0, 0, 0};
    // The closing empty row goes in before data() is taken, because push_back may move the rows.
    rows.push_back({});
    install_extension_table(e.ctx, rows.data(), false);
    for (auto _ : state) {
        for (int k = 0; k < 100000; ++k)
            benchmark::DoNotOptimize(stream_write(e.ctx, 1, "ok", 2));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_100000WritesThrough500Rows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
