// Finding the last of 1,000 names in the name table (the lookup made on every read of an
// application variable), against a plain loop that compares the same 1,000 names, stored in a
// plain array of 28-byte fields, with a bounded string comparison. Target: within 1.5 times the
// plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mv/mv.h"

namespace {

constexpr int32_t kNames = 1000;
constexpr int32_t kBlockBytes = 8 + 32 * kNames;

// Names as applications write them: a shared prefix and a number, of varying lengths.
void make_name(int32_t i, char* out, size_t size) {
    std::snprintf(out, size, "%s%d", i % 3 == 0 ? "value_" : (i % 3 == 1 ? "v" : "point_x"), i);
}

struct Names {
    Names() : block(kBlockBytes / 8), plain(size_t(kNames) * mervato::kNameBytes, '\0') {
        auto* table = reinterpret_cast<mervato::MVNameTable*>(block.data());
        mervato::name_table_init(table, kBlockBytes);
        for (int32_t i = 0; i < kNames; ++i) {
            char name[mervato::kNameBytes];
            make_name(i, name, sizeof name);
            int32_t id = 0;
            mervato::name_table_add(table, name, 0, &id);
            std::memcpy(&plain[size_t(i) * mervato::kNameBytes], name, std::strlen(name));
        }
        make_name(kNames - 1, last, sizeof last);
    }
    const mervato::MVNameTable* table() const {
        return reinterpret_cast<const mervato::MVNameTable*>(block.data());
    }
    std::vector<uint64_t> block;
    std::vector<char> plain;
    char last[mervato::kNameBytes] = {};
};

const Names& names() {
    static const Names n;
    return n;
}

void BM_NameTableFindLast(benchmark::State& state) {
    const Names& n = names();
    for (auto _ : state) {
        const char* key = n.last;
        benchmark::DoNotOptimize(key);
        int32_t id = -1;
        benchmark::DoNotOptimize(mervato::name_table_find(n.table(), key, 0, &id));
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_NameTableFindLast);

void BM_PlainLoopFindLast(benchmark::State& state) {
    const Names& n = names();
    for (auto _ : state) {
        const char* key = n.last;
        benchmark::DoNotOptimize(key);
        int32_t found = -1;
        for (int32_t i = 0; i < kNames; ++i) {
            if (std::strncmp(&n.plain[size_t(i) * mervato::kNameBytes], key,
                             size_t(mervato::kNameBytes)) == 0) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainLoopFindLast);

}  // namespace
