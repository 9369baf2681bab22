// utf8encode and utf8decode of a text of 10^6 characters (ASCII, Latin-1 and euro signs mixed)
// against a plain loop over utf8_put_char and utf8_get_char: the built-ins should stay within
// 1.5 times their peers.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/bench_engine.h"
#include "engine/unicode.h"

namespace mervato {
namespace {

// Compares the engine's UTF-8 built-ins with plain loops that call the single-character routines
// on the same text. The text is built once as 16-bit units, and its UTF-8 form is derived from
// those units, so encoding and decoding work on matching data. The built-ins take their argument
// from the value stack, so it is pushed again in each pass with the clock paused. All four
// benchmarks count characters, not bytes, which keeps their rates comparable.
constexpr int kCharacters = 1000000;

// Built on the first call and then shared, so later callers get the same vector without paying for
// it again.
const std::vector<uint16_t>& text_units() {
    static const std::vector<uint16_t> units = [] {
        std::vector<uint16_t> out(kCharacters);
        const uint16_t cycle[] = {'a', 'b', 0xE9, 'c', 0x20AC, ' ', 'd', 0xFC};
        for (int k = 0; k < kCharacters; ++k)
            out[static_cast<size_t>(k)] = cycle[k % 8];
        return out;
    }();
    return units;
}

// Each cycle of 8 characters encodes to 1 + 1 + 2 + 1 + 3 + 1 + 1 + 2 = 12 bytes, so the million
// characters give 1,500,000 bytes.
const std::vector<uint8_t>& text_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        // A 16-bit unit takes at most 3 bytes in UTF-8, so this is room for the worst case; the
        // return below keeps only the p bytes written.
        std::vector<char> out(3 * static_cast<size_t>(kCharacters));
        int p = 0;
        for (uint16_t unit : text_units())
            utf8_put_char(out.data(), &p, unit, static_cast<int>(out.size()));
        return std::vector<uint8_t>(out.begin(), out.begin() + p);
    }();
    return bytes;
}

void BM_Utf8EncodeBuiltin(benchmark::State& state) {
    bench::Engine engine(32 * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    if (!ctx) {
        state.SkipWithError("no context");
        // Leaves before the loop, since everything below needs a context.
        return;
    }
    const std::vector<uint16_t>& units = text_units();
    for (auto _ : state) {
        state.PauseTiming();
        // Pushed in every pass because the drop at its end leaves no argument for the next one.
        push_wstring(ctx, kCharacters, units.data());
        state.ResumeTiming();
        if (utf8encode(ctx, 1, 1, nullptr) != 0) state.SkipWithError("utf8encode failed");
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_Utf8EncodeBuiltin)->Unit(benchmark::kMillisecond);

void BM_Utf8EncodePlainLoop(benchmark::State& state) {
    const std::vector<uint16_t>& units = text_units();
    // Sized once for 3 bytes a unit, so the loop measures encoding without any allocation; p
    // restarts at 0 and each pass overwrites the last.
    std::vector<char> out(3 * units.size());
    for (auto _ : state) {
        int p = 0;
        for (uint16_t unit : units)
            utf8_put_char(out.data(), &p, unit, static_cast<int>(out.size()));
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_Utf8EncodePlainLoop)->Unit(benchmark::kMillisecond);

void BM_Utf8DecodeBuiltin(benchmark::State& state) {
    bench::Engine engine(32 * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    if (!ctx) {
        state.SkipWithError("no context");
        return;
    }
    const std::vector<uint8_t>& bytes = text_bytes();
    // A row of 1 by 1,500,000 one-byte elements, the encoded length and not the character count.
    const int32_t dims[2] = {1, static_cast<int32_t>(bytes.size())};
    for (auto _ : state) {
        state.PauseTiming();
        void* data = nullptr;
        push_int_array(ctx, 2, dims, 1, true, &data);
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
        state.ResumeTiming();
        if (utf8decode(ctx, 1, 1, nullptr) != 0) state.SkipWithError("utf8decode failed");
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_Utf8DecodeBuiltin)->Unit(benchmark::kMillisecond);

void BM_Utf8DecodePlainLoop(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = text_bytes();
    // A character takes at least one byte, so there can't be more units than bytes; here 1,000,000
    // of the 1,500,000 places are filled.
    std::vector<uint16_t> out(bytes.size());
    const int length = static_cast<int>(bytes.size());
    for (auto _ : state) {
        int p = 0;
        size_t n = 0;
        uint16_t unit = 0;
        // utf8_get_char moves p past the character it read. The loop ends at the last byte, or
        // earlier if a call returns false.
        while (p < length && utf8_get_char(bytes.data(), length, &p, &unit))
            out[n++] = unit;
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_Utf8DecodePlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
