// The typed export of a 100-by-100 matrix (the data as source text behind its "%MV xdata" type
// line and link line, in a caller's byte buffer), against writing the same matrix as source
// text into a 16-bit buffer alone. Both push the matrix afresh in each iteration. Target:
// within 1.5 times the plain source text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "mv/xdata.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

constexpr int32_t kSide = 100;
constexpr int32_t kOut = 1 << 20;

struct Export {
    Export() : block((size_t{8} << 20) / 8), bytes(kOut), wide(kOut / 2), values(kSide * kSide) {
        if (mv_create(&holder, block.data(), block.size() * 8, "utf-8", 2) != 0) std::abort();
        for (int32_t k = 0; k < kSide * kSide; ++k) values[k] = k / 3.0;
    }
    void push_matrix_value() {
        double* re = nullptr;
        if (mervato::push_matrix(mv_language(holder), kSide, kSide, &re, nullptr) != 0)
            std::abort();
        std::memcpy(re, values.data(), sizeof(double) * values.size());
    }
    std::vector<uint64_t> block;
    MVEngineContext* holder = nullptr;
    std::vector<char> bytes;
    std::vector<uint16_t> wide;
    std::vector<double> values;
};

void BM_TypedExport(benchmark::State& state) {
    Export e;
    EngineContext* lang = mv_language(e.holder);
    for (auto _ : state) {
        if (push_string(lang, -1, "matrix") != 0) std::abort();
        e.push_matrix_value();
        int32_t length = 0;
        int status = store_xdata_output(e.holder, 37, true, 0, 3, e.bytes.data(), kOut, &length);
        if (status == 0)
            status = store_xdata_output(e.holder, 38, false, 0, 3, e.bytes.data(), kOut, &length);
        if (status != 0) std::abort();
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_TypedExport);

void BM_PlainSourceText(benchmark::State& state) {
    Export e;
    EngineContext* lang = mv_language(e.holder);
    for (auto _ : state) {
        if (push_string(lang, -1, "matrix") != 0) std::abort();
        e.push_matrix_value();
        int32_t n = 0;
        if (value_to_source(lang, e.wide.data(), kOut / 2, &n, -1, nullptr, 0, true, 15) != 0)
            std::abort();
        drop_below(lang, 0, 1);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainSourceText);

}  // namespace
