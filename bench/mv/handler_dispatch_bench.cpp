// One handler call through the dispatch, (b, c) = f(a, d, e) with three application inputs and
// two outputs in an instance of 20 variables with 4 undo levels, against its peer: the plain
// call of the same function with the same three values (call by name and run, results
// dropped). The difference is what the dispatch adds: reading the inputs from the history,
// packing two stores and its guards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/library_loader.h"
#include "mv/mv.h"
#include "vm/vm.h"

namespace {

using namespace mervato;

constexpr size_t kBlock = size_t{4} << 20;

struct Application {
    Application() : block(kBlock / 8) {
        if (mv_create(&holder, block.data(), kBlock, "utf-8", 2) != 0) std::abort();
        std::string text = "variables a b c d e";
        for (int k = 0; k < 15; ++k) text += " v" + std::to_string(k);
        text += "\n";
        if (mv_write_file_header(holder, 0, 0, "bench.mv", 8) != 0) std::abort();
        MVCompileState state;
        mv_statements_begin(&state, text.data(), static_cast<int32_t>(text.size()), 0, true);
        if (mv_parse_statements(&holder, &state) != 0) std::abort();
        auto* history = reinterpret_cast<VariableHistory*>(mv_segment(ctx(), kHistorySegment));
        history_reset_levels(history, 0);
        static const char functions[] = "function [r, s] = f(x, y, z)\nr = x + y;\ns = z;\n";
        if (register_library_functions(lang(), instance_library_id(ctx(), 0), functions,
                                       sizeof functions - 1, nullptr, 1, false, true, false) != 0)
            std::abort();
        auto* names = reinterpret_cast<MVNameTable*>(mv_segment(ctx(), kNameSegment));
        const auto id = [&](const char* name) {
            int32_t out = 0;
            if (name_table_find(names, name, static_cast<int32_t>(std::strlen(name)), &out) != 0 &&
                name_table_add(names, name, static_cast<int32_t>(std::strlen(name)), &out) != 0)
                std::abort();
            return out;
        };
        // Four levels, each with values of the inputs.
        for (int level = 0; level < 4; ++level) {
            if (level > 0 && history_push_level(history, 0, UndoReason::key_press) != 0)
                std::abort();
            for (const char* name : {"a", "d", "e"}) {
                if (push_real(lang(), level + 1) != 0) std::abort();
                if (store_handler_output(ctx(), 0, 0, id(name), 0) != 0) std::abort();
                drop_below(lang(), 0, 1);
            }
        }
        // A payload the engine never calls by itself: [f, 3, 2, b, c, a, d, e].
        int32_t* w = mv_record_words(ctx()) + ctx()->record_words;
        const int32_t words[] = {kRecordResize, 10, id("f"), 3, 2, id("b"), id("c"),
                                 id("a"),       id("d"), id("e")};
        std::memcpy(w, words, sizeof words);
        offset = ctx()->record_words + 2;
        ctx()->record_words += 10;
    }
    MVEngineContext* ctx() const { return holder; }
    EngineContext* lang() const { return mv_language(holder); }

    std::vector<uint64_t> block;
    MVEngineContext* holder = nullptr;
    int32_t offset = 0;
};

void BM_DispatchHandler(benchmark::State& state) {
    Application app;
    for (auto _ : state) {
        const int e = mv_call_handler(&app.holder, 0, app.offset, false, true, false, -1,
                                      kRecordResize, false, 0, 1, -1, nullptr, 0, nullptr,
                                      "resize");
        if (e != 0) state.SkipWithError("the handler failed");
    }
}
BENCHMARK(BM_DispatchHandler);

// The peer: the same function called by name with the same three values and run.
void BM_PlainCall(benchmark::State& state) {
    Application app;
    EngineContext* lang = app.lang();
    const int32_t library = instance_library_id(app.ctx(), 0);
    for (auto _ : state) {
        push_real(lang, 4);
        push_real(lang, 4);
        push_real(lang, 4);
        int e = call_function_by_name(lang, "f", library, 3, 2, false, false, true);
        if (e == 0) e = vm_run(lang, 0);
        drop_below(lang, 0, 2);
        if (e != 0) state.SkipWithError("the call failed");
    }
}
BENCHMARK(BM_PlainCall);

}  // namespace
