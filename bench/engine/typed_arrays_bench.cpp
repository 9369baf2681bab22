// Conversions and string decoding on the DataStack: in-place widening of 10^6 int8 elements to
// double and the conversion of 10^6 doubles to int16, each against a plain loop into a separate
// array, and the push of 1 MiB of mixed UTF-8 text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace mervato {
namespace {

// Times the engine's conversions of a million-element array on the DataStack, and its decoding of
// UTF-8 text. Each conversion has a peer that runs a plain loop over the same fill pattern from
// one vector into another, so the two rates can be compared directly. The engine versions convert
// the value on top of the stack, so they push a new array in every pass with the clock paused and
// drop the result afterwards.
constexpr int32_t kElements = 1000000;

// An engine whose DataStack (an eighth of the room) holds 16 MiB.
struct Engine {
    static constexpr size_t kRoom = 128u << 20;
    // The division by 8 rounds down, so the extra word covers any remainder. An array of uint64_t
    // also gives the context 8-byte alignment.
    Engine() : storage(std::make_unique<uint64_t[]>((sizeof(EngineContext) + kRoom) / 8 + 1)) {
        // ctx points into storage and is valid only as long as this object lives; it is null when
        // creation fails, and the reset is then skipped.
        if (create_engine_context(storage.get(), sizeof(EngineContext) + kRoom, &ctx) != 0)
            ctx = nullptr;
        if (ctx) reset_engine(ctx);
    }
    std::unique_ptr<uint64_t[]> storage;
    EngineContext* ctx = nullptr;
};

// The cast keeps the low 8 bits, so the values run through the whole int8 range: k = 18 gives 126,
// k = 19 gives 133, stored as -123.
void fill_int8(int8_t* out) {
    for (int32_t k = 0; k < kElements; ++k)
        out[k] = static_cast<int8_t>(k * 7);
}

// Values run from -40000 to 57212.69, so both limits of int16 are exercised: in each 1000 elements
// the first 75 fall below the range and the last 252 above it.
void fill_doubles(double* out) {
    for (int32_t k = 0; k < kElements; ++k)
        out[k] = (k % 1000) * 97.31 - 40000.0;
}

void BM_Int8ToDoubleInPlace(benchmark::State& state) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    const int32_t dims[2] = {1000, 1000};
    for (auto _ : state) {
        // The conversion replaces the int8 array with doubles, so each pass needs a new one.
        // Pushing and filling it stay outside the measured time.
        state.PauseTiming();
        void* data = nullptr;
        push_int_array(ctx, 2, dims, 1, false, &data);
        fill_int8(static_cast<int8_t*>(data));
        state.ResumeTiming();
        if (convert_to_float(ctx, 0, false, nullptr) != 0) state.SkipWithError("conversion");
        // Uses the top word of the stack, so that the converted data counts as needed.
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        state.PauseTiming();
        drop_below(ctx, 0, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_Int8ToDoubleInPlace)->Unit(benchmark::kMillisecond);

void BM_Int8ToDoublePlainLoop(benchmark::State& state) {
    std::vector<int8_t> source(kElements);
    std::vector<double> target(kElements);
    fill_int8(source.data());
    for (auto _ : state) {
        for (int32_t k = 0; k < kElements; ++k)
            target[k] = source[k];
        // Makes the array's address visible to the optimizer; the ClobberMemory after it then
        // forces the stores to happen in every pass.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_Int8ToDoublePlainLoop)->Unit(benchmark::kMillisecond);

void BM_DoubleToInt16(benchmark::State& state) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        state.PauseTiming();
        double* re = nullptr;
        push_matrix(ctx, 1000, 1000, &re, nullptr);
        // The matrix is refilled each pass, since the conversion below leaves an int16 value in
        // its place.
        fill_doubles(re);
        state.ResumeTiming();
        if (convert_to_int_class(ctx, 0, 2, false, false) != 0) state.SkipWithError("conversion");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        state.PauseTiming();
        drop_below(ctx, 0, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_DoubleToInt16)->Unit(benchmark::kMillisecond);

// The same rule (rounded, halves away from zero, saturated, NaN to 0) into a separate array.
void BM_DoubleToInt16PlainLoop(benchmark::State& state) {
    std::vector<double> source(kElements);
    std::vector<int16_t> target(kElements);
    fill_doubles(source.data());
    for (auto _ : state) {
        for (int32_t k = 0; k < kElements; ++k) {
            const double x = source[k];
            const double r = std::round(x);
            // NaN is tested first, as it fails both comparisons and would reach the cast, which is
            // undefined for it. The limits apply to the rounded value: 32767.5 becomes 32768 and
            // gives INT16_MAX, while -32768.4 becomes -32768 and is cast as it is.
            target[k] = std::isnan(x)  ? 0
                        : r < -32768.0 ? INT16_MIN
                        : r >= 32768.0 ? INT16_MAX
                                       : static_cast<int16_t>(r);
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_DoubleToInt16PlainLoop)->Unit(benchmark::kMillisecond);

// 1 MiB of text mixing 1-, 2- and 3-byte characters.
std::vector<char> mixed_utf8() {
    // The third sample is split into two literals because a hex escape takes every hex digit that
    // follows: "\xAC42" would be read as one escape.
    const char* samples[] = {"Mervato ", "\xC3\xA9t\xC3\xA9 ",
                             "\xE2\x82\xAC"
                             "42 ",
                             "x=y+1;\n"};
    std::vector<char> text;
    for (size_t k = 0; text.size() < (1u << 20); ++k) {
        const char* p = samples[k % 4];
        text.insert(text.end(), p, p + std::strlen(p));
    }
    // The four samples take 8 + 6 + 6 + 7 = 27 bytes, so 1,048,576 bytes hold 38,836 rounds and
    // the first 4 bytes of "Mervato ".
    text.resize(1u << 20);
    // Drops continuation bytes (10xxxxxx) and lead bytes (0xC0 and up) until the text ends in
    // ASCII. With these samples it already ends in "v" and keeps its full length.
    while ((static_cast<uint8_t>(text.back()) & 0xC0) == 0x80 ||
           static_cast<uint8_t>(text.back()) >= 0xC0)
        text.pop_back();  // no character cut at the end
    return text;
}

void BM_PushUtf8String1MiB(benchmark::State& state) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    const std::vector<char> text = mixed_utf8();
    for (auto _ : state) {
        if (push_utf8_string(ctx, static_cast<int>(text.size()), text.data()) != 0)
            state.SkipWithError("push");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        // The drop is timed along with the push; the source text is only read, so no pass needs a
        // pause to rebuild it.
        drop_below(ctx, 0, 1);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PushUtf8String1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
