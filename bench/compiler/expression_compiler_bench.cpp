// The expression compiler: a typical statement expression (locals, literals, operators, a core
// call, a subscript), and a core built-in named after 400 installed extension rows, every
// name being looked up in the local table, the hooks, the function table and the extension
// rows before the core table answers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/expression_compiler.h"

namespace mervato {
namespace {

// Only its address matters: the expressions compiled below name no "ext" row, so it merely gives
// each row a handler.
int stub(EngineContext*, int, int, void*) {
    return 0;
}

// Builds the engine, the extension rows and the local name table once, so that run() times
// compilation alone. A failed installation leaves ctx null, which run() checks before anything
// else.
struct Fixture {
    // Dividing by 8 rounds down, so the extra word makes the block cover all kRoom bytes whatever
    // the remainder.
    explicit Fixture(int extension_rows) : storage(std::make_unique<uint64_t[]>(kRoom / 8 + 1)) {
        if (create_engine_context(storage.get(), kRoom, &ctx) != 0) return;
        reset_engine(ctx);
        for (int k = 0; k < extension_rows; ++k) {
            ExtensionEntry& row = rows.emplace_back();
            row.handler = as_handler(stub);
            std::snprintf(row.name, sizeof row.name, "ext%d", k);
            row.max_in = 255;
            row.max_out = 1;
        }
        // A blank row ends the table. With extension_rows at 0 the installation is skipped
        // altogether and this row goes unused.
        rows.emplace_back();
        if (extension_rows > 0 && install_extension_table(ctx, rows.data(), false) != 0)
            ctx = nullptr;
        const char* locals[] = {"x", "y", "alpha", "beta", "n"};
        // One slot of kImageNameBytes per name, filled with zeros so that each copied name is
        // followed by padding: "beta", at index 3, starts at 3 * kImageNameBytes. The count of 5
        // passed in run() must match this list.
        names.assign(sizeof locals / sizeof *locals * kImageNameBytes, '\0');
        for (size_t i = 0; i < sizeof locals / sizeof *locals; ++i)
            std::memcpy(names.data() + i * kImageNameBytes, locals[i], std::strlen(locals[i]));
    }

    void run(benchmark::State& state, const std::string& text) {
        if (ctx == nullptr) {
            state.SkipWithError("no context");
            return;
        }
        // The size must agree with the literal 1024 given to compile_expression as the capacity.
        std::vector<CodeWord> code(1024);
        std::vector<int32_t> opstack(7 * 64);
        for (auto _ : state) {
            // These are passed by address, so they start from 0 in each round; otherwise a round
            // would not begin at the first character of the text.
            int32_t pos = 0;
            int32_t length = 0;
            int32_t values = 0;
            const int e = compile_expression(
                ctx, 0, text.data(), &pos, static_cast<int32_t>(text.size()), opstack.data(),
                static_cast<int32_t>(opstack.size()), code.data(), 1024, &length, 1, false, false,
                names.data(), 5, &values, nullptr, false);
            if (e != 0) {
                state.SkipWithError("compile failed");
                return;
            }
            benchmark::DoNotOptimize(code.data());
        }
        // The rate counts source characters: the sqrt expression below has 38, so each round adds
        // 38 bytes.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(text.size()));
    }

    static constexpr size_t kRoom = sizeof(EngineContext) + 1024 * 1024;
    // The context is created inside this block, so the block has to live as long as ctx is used.
    std::unique_ptr<uint64_t[]> storage;
    EngineContext* ctx = nullptr;
    std::vector<ExtensionEntry> rows;
    std::vector<char> names;
};

void BM_TypicalExpression(benchmark::State& state) {
    Fixture f(0);
    f.run(state, "alpha*x(n,:)'+beta*sin(y/2.5)-[1,2;3,4]*y(end)");
}
BENCHMARK(BM_TypicalExpression);

void BM_CoreNameAfter400ExtensionRows(benchmark::State& state) {
    Fixture f(400);
    f.run(state, "sqrt(x)+sqrt(y)+sqrt(alpha)+sqrt(beta)");
}
BENCHMARK(BM_CoreNameAfter400ExtensionRows);

}  // namespace
}  // namespace mervato
