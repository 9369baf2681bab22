// Calls by name and compile on demand from a library: the set-up of a call (frame, code
// position or call block) among 300 function rows and 600 extension rows, and the first use of
// 200 functions of one 4,000-line library, each read again and compiled on its first call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "compiler/compiler.h"

namespace mervato {
namespace {

int extension_handler(EngineContext*, int, int, void*) {
    return 0;
}

// 600 function rows "x0" .. "x599" after the error table, then the end row.
const ExtensionEntry* extension_rows() {
    static std::vector<ExtensionEntry> rows = [] {
        std::vector<ExtensionEntry> out(602);
        out[0] = {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable),
                  0,       "+errmsgtable",
                  0,       0,
                  0,       0};
        for (int k = 0; k < 600; ++k) {
            ExtensionEntry& row = out[static_cast<size_t>(k) + 1];
            row.handler = as_handler(extension_handler);
            std::snprintf(row.name, sizeof row.name, "x%d", k);
            row.max_in = 2;
            row.max_out = 1;
        }
        return out;
    }();
    return rows.data();
}

// Sets up the call of name with one argument, then pops its frame: the stack is back where it
// started after every iteration.
void call_setup(benchmark::State& state, const char* name) {
    bench::Engine engine(8 * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    if (!ctx || install_extension_table(ctx, extension_rows(), false) != 0) {
        state.SkipWithError("no context");
        return;
    }
    char function_name[16];
    char text[64];
    for (int k = 0; k < 300; ++k) {
        std::snprintf(function_name, sizeof function_name, "f%d", k);
        const int length = std::snprintf(text, sizeof text, "function y = f%d(x)\n  y = x;\n", k);
        if (define_function_from_text(ctx, function_name, -1, nullptr, 0, 0, text, length, 1,
                                      false) != 0) {
            state.SkipWithError("definition failed");
            return;
        }
    }
    const int32_t depth = ctx->descriptor_top;
    for (auto _ : state) {
        if (push_real(ctx, 2) != 0 || call_function_by_name(ctx, name, 0, 1, 1, false, false, true))
            break;
        pop_eval_frame(ctx);
    }
    if (ctx->descriptor_top != depth) state.SkipWithError("call set-up failed or stack moved");
}

void BM_CallSetupUserFunction(benchmark::State& state) {
    call_setup(state, "f299");
}
BENCHMARK(BM_CallSetupUserFunction);

void BM_CallSetupCoreBuiltin(benchmark::State& state) {
    call_setup(state, "sin");
}
BENCHMARK(BM_CallSetupCoreBuiltin);

// The library "big": 200 functions of 20 lines each.
const std::string& big_library() {
    static const std::string text = [] {
        std::string out;
        char line[64];
        for (int k = 0; k < 200; ++k) {
            std::snprintf(line, sizeof line, "function y = g%d(x)\n  y = x + %d;\n", k, k);
            out += line;
            for (int l = 0; l < 18; ++l)
                out += "  y = y * 2 - x;\n";
        }
        return out;
    }();
    return text;
}

// "+readlib" row serving "big.vrl" from memory; 300 for any other name.
int serve_library(EngineContext*, const char* name, const char* suffix, const char*, char* buffer,
                  int32_t size, int32_t* length, int32_t* first_line, uint8_t* restricted, void*) {
    if (std::strcmp(name, "big") != 0 || !suffix || std::strcmp(suffix, "vrl") != 0)
        return err::fileNotFound;
    if (first_line) *first_line = 1;
    if (restricted) *restricted = 0;
    if (buffer == nullptr) return 0;
    const std::string& text = big_library();
    const auto n = static_cast<int32_t>(text.size());
    *length = n;
    if (n > size) return err::dataOverflow;  // the contract: length set, 3 when larger
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

const ExtensionEntry kLibraryRows[] = {
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {as_handler(serve_library), nullptr, 0, "+readlib", 0, 0, 0, 0},
    {}};

void BM_FirstUseOf200LibraryFunctions(benchmark::State& state) {
    char name[16];
    for (auto _ : state) {
        state.PauseTiming();
        bench::Engine engine(16 * 1024 * 1024);
        EngineContext* ctx = engine.ctx;
        int32_t top = -1;
        const char uses[] = "use big\n";
        if (!ctx || install_extension_table(ctx, kLibraryRows, false) != 0 ||
            get_library_id(ctx, "top", -1, true, &top) != 0 ||
            load_library(ctx, top, uses, sizeof uses - 1, nullptr, 1, false, true) != 0) {
            state.SkipWithError("library not loaded");
            return;
        }
        state.ResumeTiming();
        for (int k = 0; k < 200; ++k) {
            std::snprintf(name, sizeof name, "g%d", k);
            if (push_real(ctx, 2) != 0 ||
                call_function_by_name(ctx, name, top, 1, 1, false, false, true) != 0) {
                state.SkipWithError("call failed");
                return;
            }
            pop_eval_frame(ctx);
        }
        const int32_t last = find_function(ctx, "g199", -1, nullptr, 0, top, true, nullptr);
        if (last < 0 || function_rows(ctx)[last].block <= 0) {
            state.SkipWithError("not compiled");
            return;
        }
    }
}
BENCHMARK(BM_FirstUseOf200LibraryFunctions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
