// Reading application source and walking its records.
// - Compiling an application of 2,000 lines with 200 variables and 500 handler declarations
//   through the compile fixture, against compiling the same 500 handler expressions with the
//   language compiler alone on the same engine. Target: within 1.5 times the compiler alone.
// - Walking 10,000 records with mv_next_record, against a plain loop stepping over the same
//   record lengths. Target: within 3 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/value_stack.h"
#include "mv/mv.h"
#include "mv/mv_records.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"
#include "tests/mv/support/record_writer.h"

namespace {

using namespace mervato;

constexpr int kVariables = 200;
constexpr int kHandlers = 500;
constexpr int kLines = 2000;

std::string variable(int i) {
    return "value_" + std::to_string(i % kVariables);
}

// The expression of handler i: arithmetic, calls, matrices and strings over a few variables.
std::string expression(int i) {
    const std::string a = variable(i * 7 + 1), b = variable(i * 13 + 2);
    switch (i % 5) {
    case 0: return a + " + 2 * " + b;
    case 1: return "[" + a + ", " + b + "; 1, 2] * 3";
    case 2: return "sum(sum(" + a + ")) / max(1, numel(" + b + "))";
    case 3: return "'label ' + num2str(" + a + ")";
    default: return a + "' * " + b + " - " + std::to_string(i);
    }
}

struct Application {
    std::string text;
    std::vector<std::string> expressions;
};

// The title, the variables ten to a line, handlers of five kinds each after a comment line,
// then blank and comment lines up to the line count.
const Application& application() {
    static const Application app = [] {
        Application a;
        int lines = 0;
        a.text += "title \"Bench\"\n";
        lines += 1;
        for (int i = 0; i < kVariables; i += 10) {
            a.text += "variables";
            for (int k = i; k < i + 10; ++k) a.text.append(" ").append(variable(k));
            a.text += "\n";
            lines += 1;
        }
        static const char* const kinds[] = {"make", "init", "resize", "restore", "terminate"};
        for (int i = 0; i < kHandlers; ++i) {
            a.expressions.push_back(expression(i));
            const std::string kind = kinds[i % 5];
            a.text += "% handler " + std::to_string(i) + "\n";
            a.text += kind + " (" + variable(i) + ") = " + a.expressions.back() + "\n";
            lines += 2;
        }
        while (lines < kLines) {
            a.text += lines % 2 == 0 ? "\n" : "// notes\n";
            lines += 1;
        }
        return a;
    }();
    return app;
}

void BM_CompileApplication(benchmark::State& state) {
    testing::MVTestHost host(size_t{8} << 20, size_t{64} << 20);
    const Application& app = application();
    for (auto _ : state) {
        const testing::CompileOutcome out = testing::compile_application(host, app.text);
        if (out.status != 0) {
            state.SkipWithError("the application did not compile");
            break;
        }
        state.PauseTiming();
        mv_reset_state(host.ctx(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_CompileApplication)->Unit(benchmark::kMillisecond);

void BM_CompileHandlerExpressionsAlone(benchmark::State& state) {
    testing::MVTestHost host(size_t{8} << 20, size_t{64} << 20);
    const Application& app = application();
    for (auto _ : state) {
        EngineContext* lang = host.lang();
        for (const std::string& e : app.expressions) {
            if (compile_inline_code(lang, e.data(), static_cast<int32_t>(e.size()), 0, 1) != 0) {
                state.SkipWithError("an expression did not compile");
                return;
            }
            drop_below(lang, 0, 1);
        }
        state.PauseTiming();
        mv_reset_state(host.ctx(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_CompileHandlerExpressionsAlone)->Unit(benchmark::kMillisecond);

constexpr int kRecords = 10000;

// One file of 10,000 records of instance 0, of lengths 2 to 17 words.
struct RecordFile {
    RecordFile() : host(size_t{8} << 20) {
        MVEngineContext* ctx = host.ctx();
        testing::append_file_header(ctx, 0, "bench.mv");
        for (int i = 0; i < kRecords; ++i) {
            const std::vector<int32_t> payload(static_cast<size_t>(i % 16), i);
            testing::append_record(ctx, i % 3 == 0 ? kRecordMake : kRecordInit, payload);
        }
    }
    testing::MVTestHost host;
};

RecordFile& record_file() {
    static RecordFile file;
    return file;
}

void BM_NextRecordWalk(benchmark::State& state) {
    MVEngineContext* ctx = record_file().host.ctx();
    for (auto _ : state) {
        int32_t index = -1, count = 0;
        while (mv_next_record(ctx, 0, &index, kAnyRecord) == 0) count += 1;
        if (count != kRecords) state.SkipWithError("records missed");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NextRecordWalk);

void BM_PlainRecordStep(benchmark::State& state) {
    MVEngineContext* ctx = record_file().host.ctx();
    for (auto _ : state) {
        const int32_t* w = mv_record_words(ctx);
        benchmark::DoNotOptimize(w);
        const int32_t used = ctx->record_words;
        int32_t count = 0;
        for (int32_t i = w[1]; i < used; i += w[i + 1]) count += 1;
        if (count != kRecords) state.SkipWithError("records missed");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainRecordStep);

}  // namespace
