// The states of a 60-entry menu queried entry by entry after one store: the first query
// evaluates the generated flags function and fills the cache, the other 59 read it. The peer is
// one direct evaluation of the flags function with the same inputs (target: within 1.2 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/value_stack.h"
#include "mv/mv.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"

namespace {

using namespace mervato;
using testing::MVTestHost;

constexpr int kEntries = 60;

struct MenuApplication {
    MenuApplication() : host(size_t{8} << 20) {
        std::string text = "variable k\ninit (k) = deal(30)\nbeginmenu \"Steps\"\n";
        for (int i = 1; i <= kEntries; ++i) {
            text += "menu \"m" + std::to_string(i) + "\" _enable(k >= " + std::to_string(i) +
                    ") _checkmark(k == " + std::to_string(i) + ") (k) = deal(" +
                    std::to_string(i) + ")\n";
        }
        text += "endmenu\n";
        if (host.create_status() != 0) std::abort();
        const testing::CompileOutcome out = testing::compile_application(host, text);
        if (out.status != 0 || mv_init_instance(host.holder(), out.instance) != 0) std::abort();
        instance = out.instance;
        const int32_t* w = mv_record_words(host.ctx());
        for (int32_t i = out.header + w[out.header + 1];
             i < host.ctx()->record_words && w[i] != kRecordFileHeader; i += w[i + 1]) {
            if (w[i] == kRecordMenu) positions.push_back(i - out.header);
        }
        if (positions.size() != kEntries) std::abort();
    }
    MVTestHost host;
    int32_t instance = 0;
    std::vector<int32_t> positions;
};

void BM_MenuStatesAfterAStore(benchmark::State& state) {
    MenuApplication app;
    for (auto _ : state) {
        // What a handler's store does to the cache.
        mv_find_instance(app.host.ctx(), app.instance)->menu_cache_stale = 1;
        int sum = 0;
        for (int32_t p : app.positions)
            sum += mv_menu_state(app.host.holder(), app.instance, p, 0, nullptr, 0);
        if (sum != 32) std::abort();  // 30 enabled, one of them check-marked
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MenuStatesAfterAStore);

void BM_FlagsFunctionCalledDirectly(benchmark::State& state) {
    MenuApplication app;
    EngineContext* lang = app.host.lang();
    for (auto _ : state) {
        if (mv_eval_menu_flags(app.host.ctx(), app.instance, nullptr, 0) != 0) std::abort();
        drop_below(lang, 0, 3);
    }
}
BENCHMARK(BM_FlagsFunctionCalledDirectly);

}  // namespace
