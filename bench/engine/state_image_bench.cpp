// Saving and restoring the engine state (restore checks included) of a state of about 16 MiB:
// 20,000 global variables of 100 doubles and 500 compiled functions, against a plain copy of
// the same number of bytes, which is what a save or restore must do at the least.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "compiler/function_table.h"
#include "engine/engine.h"
#include "engine/state_image.h"

namespace mervato {
namespace {

// Fills one engine with functions and variables, saves it once into a byte vector, then times a
// repeated save, a restore into a second engine and a bare memcpy of that same image. Save and
// restore reach the vector through callbacks that advance a shared cursor, so the cursor must
// return to zero before each pass. A failure while building the state or taking the first save is
// kept as a flag, which each benchmark checks before its loop.
constexpr size_t kBlockBytes = size_t{48} << 20;
constexpr int kVariables = 20000;
constexpr int kFunctions = 500;
// With the two header words, a variable takes 102 words of 8 bytes, or 816 bytes; 20,000 of them
// come to 16,320,000 bytes, well within the 48 MiB block.
constexpr int32_t kElements = 100;

struct Image {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // Does no bounds check or growth: bytes must already be large enough for the whole image.
    static bool write(const void* data, int32_t n, void* user) {
        auto* image = static_cast<Image*>(user);
        std::memcpy(image->bytes.data() + image->at, data, static_cast<size_t>(n));
        image->at += static_cast<size_t>(n);
        return true;
    }
    static bool read(void* data, int32_t n, void* user) {
        auto* image = static_cast<Image*>(user);
        std::memcpy(data, image->bytes.data() + image->at, static_cast<size_t>(n));
        image->at += static_cast<size_t>(n);
        return true;
    }
};

struct Engine {
    // An array of uint64_t gives the context block 8-byte alignment; the block must outlive every
    // use of ctx.
    Engine() : block(std::make_unique<uint64_t[]>(kBlockBytes / 8)) {
        create_engine_context(block.get(), kBlockBytes, &ctx);
        reset_engine(ctx);
    }
    std::unique_ptr<uint64_t[]> block;
    EngineContext* ctx = nullptr;
};

// The state: functions compiled from text, then variable rows whose blocks hold 1x100 matrices.
bool build_state(EngineContext* ctx) {
    char name[16];
    char source[128];
    for (int k = 0; k < kFunctions; ++k) {
        const int n = std::snprintf(name, sizeof name, "f%d", k);
        // The return value excludes the terminating NUL, so it is the exact text length passed on;
        // for k = 499 that is 63 characters, within the 128 available.
        const int length = std::snprintf(
            source, sizeof source,
            "function r = f%d(x)\nr = 0;\nfor k = 1:x\n  r = r + k * %d;\nend\n", k, k);
        if (define_function_from_text(ctx, name, n, nullptr, 0, 0, source, length, 1, false) != 0)
            return false;
    }
    for (int k = 0; k < kVariables; ++k) {
        // Names repeat after 1000 rows: k = 1000 asks for v0 again, yet still gets its own heap
        // block and row.
        const int n = std::snprintf(name, sizeof name, "v%d", k % 1000);
        SymbolId id = 0;
        int32_t index = 0;
        if (name_pool_intern(ctx, name, n, 32, &id) != 0 ||
            heap_alloc(ctx, 2 + kElements, &index) != 0 ||
            ctx->function_count >= ctx->function_capacity)
            return false;
        uint64_t* data = heap_data(ctx, index);
        *reinterpret_cast<PackedValueHeader*>(data) = {0, kElements, kElements, 0};
        // Elements start after the two header words; variable 3 holds 3, 4, ... 102.
        auto* values = reinterpret_cast<double*>(data + 2);
        for (int32_t e = 0; e < kElements; ++e)
            values[e] = k + e;
        // Variables go into the same table as the functions, so the capacity check above must come
        // before this increment.
        function_rows(ctx)[ctx->function_count++] = {kRowVariable, id, index, -1};
    }
    return true;
}

struct Fixture {
    Fixture() {
        ok = build_state(saver.ctx);
        image.bytes.resize(kBlockBytes);
        // Skipped if the build failed; at then stays 0 and the resize below leaves an empty image.
        ok = ok && save_engine_state(saver.ctx, &Image::write, nullptr, &image) == 0;
        image.bytes.resize(image.at);
    }
    Engine saver;
    Engine receiver;
    Image image;
    bool ok = false;
};

// The function-local static is built on the first call, outside any timed loop, and shared by all
// three benchmarks.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveState(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("state not built");
    Image out;
    // Sized before the loop, so no allocation is timed; the separate Image leaves the fixture's
    // bytes intact for the other benchmarks.
    out.bytes.resize(f.image.bytes.size());
    for (auto _ : state) {
        out.at = 0;
        if (save_engine_state(f.saver.ctx, &Image::write, nullptr, &out) != 0)
            return state.SkipWithError("save failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_RestoreState(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("state not built");
    for (auto _ : state) {
        f.image.at = 0;
        // The receiver is reused, so from the second iteration on each restore replaces an already
        // restored state.
        if (restore_engine_state(f.receiver.ctx, &Image::read, &f.image) != 0)
            return state.SkipWithError("restore failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.bytes.size()));
}
BENCHMARK(BM_RestoreState)->Unit(benchmark::kMillisecond);

// The peer: the image's bytes copied once.
void BM_CopyImageBytes(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("state not built");
    std::vector<uint8_t> copy(f.image.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.image.bytes.data(), copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy.size()));
}
BENCHMARK(BM_CopyImageBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
