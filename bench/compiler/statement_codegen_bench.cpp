// compile_source over generated function text of 1,000, 5,000 and 10,000 lines (loops,
// conditions, calls and matrix literals) with 600 extension rows installed, at optimisation
// level 4: splitting, code generation, constant folding and jump threading together. The time
// per line should stay flat across the sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace mervato {
namespace {

// Fills the handler field of the rows; the generated text calls none of the "ext" names.
int stub(EngineContext*, int, int, void*) {
    return 0;
}

// Ten lines per group.
std::string generated_text(int lines) {
    // The header line comes on top of the count asked for: at 1000, n runs 1, 11, ... 991, which
    // adds 100 groups and gives 1001 lines. A count that is not a multiple of ten is rounded up to
    // whole groups. Each group closes its own blocks, so groups can be repeated freely.
    std::string text = "function y = g(x)\n";
    const char group[] =
        "for k = 1:10\n"
        "  if x(k) > -1.5\n"
        "    y = [x(k), k; -k, abs(-2)] * sin(0.5);\n"
        "  elseif k == 3\n"
        "    y = sqrt(x(k)) + int8(200);\n"
        "  else\n"
        "    y = max(y, k) - 2*i;\n"
        "  end\n"
        "end\n"
        "while y > 1, y = y / 2; end\n";
    for (int n = 1; n < lines; n += 10)
        text += group;
    return text;
}

// Engine, rows, text and code buffer are made once before the loop, so a round holds nothing but
// one compilation of the whole text into the same buffer.
void BM_CompileLibraryText(benchmark::State& state) {
    constexpr size_t kRoom = sizeof(EngineContext) + (32u << 20);
    auto storage = std::make_unique<uint64_t[]>(kRoom / 8 + 1);
    EngineContext* ctx = nullptr;
    if (create_engine_context(storage.get(), kRoom, &ctx) != 0) {
        state.SkipWithError("no context");
        return;
    }
    reset_engine(ctx);
    std::vector<ExtensionEntry> rows;
    for (int k = 0; k < 600; ++k) {
        // The reference holds only until the next emplace_back, which may move the rows, so the
        // row is filled within its own round.
        ExtensionEntry& row = rows.emplace_back();
        row.handler = as_handler(stub);
        std::snprintf(row.name, sizeof row.name, "ext%d", k);
        row.max_in = 255;
        row.max_out = 1;
    }
    // The blank row marks the end of the table.
    rows.emplace_back();
    if (install_extension_table(ctx, rows.data(), false) != 0) {
        state.SkipWithError("no extension table");
        return;
    }
    ctx->optimisation_level = 4;
    const auto lines = static_cast<int>(state.range(0));
    const std::string text = generated_text(lines);
    // The room grows with the text, 40 code words a line plus a fixed 1024: 41,024 words for 1000
    // lines. The same figure sizes the vector and is passed as the limit, so the two must stay
    // together.
    const int32_t capacity = 40 * lines + 1024;
    std::vector<CodeWord> code(static_cast<size_t>(capacity));
    for (auto _ : state) {
        int32_t length = 0;
        const int e =
            compile_source(ctx, 0, text.data(), static_cast<int32_t>(text.size()), false,
                           code.data(), capacity, &length, nullptr, nullptr, 0,
                           kModeUnnamedFunction, 1, 0, nullptr, false, false, false, false);
        if (e != 0) {
            state.SkipWithError("compile failed");
            return;
        }
        benchmark::DoNotOptimize(code.data());
    }
    // Items are the lines asked for, without the header, so the inverse of the reported rate is
    // the time per line to compare across the three sizes.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
}
BENCHMARK(BM_CompileLibraryText)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
