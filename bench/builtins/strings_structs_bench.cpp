// String and structure built-ins against plain peers in the same run, each over a copy of the
// same data: strfind of a two-character pattern over 10^6 characters against a loop comparing
// the two characters at every position; strrep of a two-character pattern by three characters
// against a loop writing the replaced text into a second buffer; upper of 10^6 characters
// against a plain loop. struct2cell and cell2struct of a 1 x 10^5 structure array of three
// fields, with 1 KiB field values against scalar ones, and against one pass over the element
// headers: the handlers relabel and name the elements in place, so with large fields their time
// is that of a few such passes, each header one cache miss, and no element data are copied.
// The handlers use no memory outside the engine block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

namespace mervato {
namespace {

constexpr int32_t kTextLength = 1000000;
constexpr int32_t kStructs = 100000;

// Text of lowercase letters in which "ab" occurs about once in 40 characters.
std::vector<uint16_t> make_text() {
    std::vector<uint16_t> text(kTextLength);
    uint32_t x = 12345;
    for (uint16_t& c : text) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint16_t>('a' + (x >> 16) % 6);
    }
    return text;
}

void push_text(EngineContext* ctx, const std::vector<uint16_t>& text) {
    uint16_t* out = nullptr;
    push_char_row(ctx, static_cast<int>(text.size()), &out);
    std::memcpy(out, text.data(), 2 * text.size());
}

void push_ascii(EngineContext* ctx, const char* s) {
    push_string(ctx, static_cast<int>(std::strlen(s)), s);
}

bench::GrownEngine& engine() {
    static bench::GrownEngine e(16u << 20, 256u << 20);
    return e;
}

void strfind_engine(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    reset_engine(ctx);
    push_text(ctx, make_text());
    for (auto _ : state) {
        state.PauseTiming();
        copy_values(ctx, 0, 1);
        push_ascii(ctx, "ab");
        state.ResumeTiming();
        if (strfind(ctx) != 0) return state.SkipWithError("strfind");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void strfind_loop(benchmark::State& state) {
    const std::vector<uint16_t> text = make_text();
    std::vector<double> at(text.size());
    for (auto _ : state) {
        size_t k = 0;
        for (size_t p = 0; p + 1 < text.size(); ++p)
            if (text[p] == 'a' && text[p + 1] == 'b') at[k++] = static_cast<double>(p + 1);
        benchmark::DoNotOptimize(at.data());
        benchmark::DoNotOptimize(k);
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void strrep_engine(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    reset_engine(ctx);
    push_text(ctx, make_text());
    for (auto _ : state) {
        state.PauseTiming();
        copy_values(ctx, 0, 1);
        push_ascii(ctx, "ab");
        push_ascii(ctx, "xyz");
        state.ResumeTiming();
        if (strrep(ctx) != 0) return state.SkipWithError("strrep");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void strrep_loop(benchmark::State& state) {
    const std::vector<uint16_t> text = make_text();
    std::vector<uint16_t> out(2 * text.size());
    const uint16_t with[3] = {'x', 'y', 'z'};
    for (auto _ : state) {
        size_t n = 0, j = 0;
        while (j + 1 < text.size()) {
            if (text[j] == 'a' && text[j + 1] == 'b') {
                std::memcpy(&out[n], with, sizeof with);
                n += 3;
                j += 2;
            } else {
                out[n++] = text[j++];
            }
        }
        while (j < text.size())
            out[n++] = text[j++];
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void upper_engine(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    reset_engine(ctx);
    push_text(ctx, make_text());
    for (auto _ : state) {
        // upper works in place, so the same text goes up and (already upper) through again.
        if (upper(ctx, 'u') != 0) return state.SkipWithError("upper");
        benchmark::DoNotOptimize(value_data(ctx, 0));
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

void upper_loop(benchmark::State& state) {
    std::vector<uint16_t> text = make_text();
    for (auto _ : state) {
        for (uint16_t& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 32);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kTextLength);
}

// A 1 x 10^5 structure array of fields a, b, c: scalars, or 1 x 128 double rows (1 KiB) cut
// from the rows of a 10^5 x 128 matrix.
int push_struct_array(EngineContext* ctx, int32_t width) {
    const char* names[3] = {"a", "b", "c"};
    for (const char* name : names) {
        push_ascii(ctx, name);
        double* re = nullptr;
        if (int e = push_matrix(ctx, kStructs, width, &re, nullptr)) return e;
        std::memset(re, 0, 8 * static_cast<size_t>(kStructs) * static_cast<size_t>(width));
        push_real(ctx, 1);
        if (int e = num2list(ctx, 2)) return e;
    }
    return structarray(ctx, 6);
}

// A 2 GiB engine: three fields of 10^5 KiB and the room to build them.
bench::GrownEngine& large_engine() {
    static bench::GrownEngine e(16u << 20, size_t{1} << 30);
    return e;
}

void struct_cell_round_trip(benchmark::State& state) {
    EngineContext* ctx = large_engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    reset_engine(ctx);
    push_ascii(ctx, "a");
    push_ascii(ctx, "b");
    push_ascii(ctx, "c");
    make_list(ctx, 3, false, nullptr, 0);
    if (push_struct_array(ctx, static_cast<int32_t>(state.range(0))) != 0)
        return state.SkipWithError("structure array");
    for (auto _ : state) {
        if (struct2cell(ctx) != 0) return state.SkipWithError("struct2cell");
        // cell2struct(c, names) over a copy of the names: c stays where it lies.
        copy_values(ctx, 1, 1);
        if (cell2struct(ctx, 2) != 0) return state.SkipWithError("cell2struct");
        benchmark::DoNotOptimize(value_data(ctx, 0));
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
}

// The peer of the round trip: one pass over the element headers of the same structure array,
// which every relabelling pass makes (a header lies after each field's data).
void struct_header_walk(benchmark::State& state) {
    EngineContext* ctx = large_engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    reset_engine(ctx);
    if (push_struct_array(ctx, static_cast<int32_t>(state.range(0))) != 0)
        return state.SkipWithError("structure array");
    for (auto _ : state) {
        const uint64_t* unit = value_data(ctx, 0);
        const uint64_t* end = unit + value_descriptor(ctx, 0)->size;
        int64_t names = 0;
        for (; unit < end; unit += element_units(unit))
            names += element_header(unit)->name;
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
}

BENCHMARK(strfind_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(strfind_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(strrep_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(strrep_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(upper_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(upper_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(struct_cell_round_trip)->Arg(1)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(struct_header_walk)->Arg(1)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato
