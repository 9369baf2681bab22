// The overloading fallback and map, each beside its peer in the same run: a + b on objects of a
// class with a plus method against plus(a, b) called by name (both reach c::plus); t + t on an
// extension type whose plus row lies behind 10 or 600 other rows; map of a one-line function
// over a list against a for loop calling the same function.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 16u << 20;
constexpr int kPasses = 100000;

// Objects of class c: an empty structure marked with the class.
int make_object(EngineContext* ctx, int nargin, int, void*) {
    SymbolId id = 0;
    if (int e = name_pool_intern(ctx, "c", 1, 32, &id)) return e;
    if (int e = make_list(ctx, 0, false, "", 0)) return e;
    value_descriptor(ctx, 0)->extra = id;
    drop_below(ctx, 1, nargin);
    return 0;
}

// The extension type: tq(x) wraps a double, plus answers 1.
int make_tq(EngineContext* ctx, int nargin, int, void*) {
    void* data = nullptr;
    if (int e = push_object_data(ctx, 8, &data)) return e;
    drop_below(ctx, 1, nargin);
    return 0;
}
int tq_plus(EngineContext* ctx, int nargin, int, void*) {
    drop_below(ctx, 0, nargin);
    return push_real(ctx, 1);
}
int filler(EngineContext*, int, int, void*) {
    return err::illegal;
}

ExtensionEntry row(const std::string& name, BuiltinHandler handler, int32_t type_index,
                   uint8_t min_in, uint8_t max_in) {
    ExtensionEntry e{};
    std::strncpy(e.name, name.c_str(), kExtensionNameBytes - 1);
    e.handler = handler ? as_handler(handler) : nullptr;
    e.type_index = type_index;
    e.min_in = min_in;
    e.max_in = max_in;
    e.max_out = 1;
    return e;
}

class Engine {
  public:
    // A table of `fillers` function rows, then the type's constructor and plus rows.
    explicit Engine(int fillers) : storage_(std::make_unique<uint64_t[]>(kBlockBytes / 8)) {
        if (create_engine_context(storage_.get(), kBlockBytes, &ctx_) != 0) {
            ctx_ = nullptr;
            return;
        }
        reset_engine(ctx_);
        rows_.push_back(row("!bench", nullptr, 0, 0, 0));
        rows_.push_back(row("mkc", make_object, 0, 0, 1));
        for (int k = 0; k < fillers; ++k)
            rows_.push_back(row("fill" + std::to_string(k), filler, 0, 0, 1));
        rows_.push_back(row("tq", make_tq, -1, 0, 1));
        rows_.push_back(row("plus", tq_plus, 1, 2, 2));
        rows_.push_back(row("map", map, 0, 2, 255));
        rows_.back().user_data = reinterpret_cast<void*>(kMapVariant);
        rows_.back().max_out = 255;
        rows_.push_back(ExtensionEntry{});
        if (install_extension_table(ctx_, rows_.data(), false) != 0) ctx_ = nullptr;
    }
    EngineContext* ctx() { return ctx_; }

    bool define(const char* name, const char* source, const char* class_name = nullptr) {
        const int length = class_name ? static_cast<int>(std::strlen(class_name)) : 0;
        return define_function_from_text(ctx_, name, static_cast<int>(std::strlen(name)),
                                         class_name, length, 0, source,
                                         static_cast<int32_t>(std::strlen(source)), 1,
                                         false) == 0;
    }

    /// Calls the function with n as its argument; its result, or -1 on a failure.
    double call(const char* name, double n) {
        if (push_real(ctx_, n) != 0) return -1;
        double x = -1;
        if (vm_call_by_name(ctx_, name, 0, 1, 1, 0, 0) != 0 || pop_real_scalar(ctx_, &x) != 0)
            x = -1;
        unwind_frames(ctx_, 0);
        return x;
    }

    /// Calls the function with the list 1, ..., n as its argument; its result, or -1.
    double call_with_list(const char* name, int n) {
        for (int k = 1; k <= n; ++k)
            if (push_real(ctx_, k) != 0) return -1;
        if (make_list(ctx_, n, false, nullptr, 0) != 0) return -1;
        double x = -1;
        if (vm_call_by_name(ctx_, name, 0, 1, 1, 0, 0) != 0 || pop_real_scalar(ctx_, &x) != 0)
            x = -1;
        unwind_frames(ctx_, 0);
        return x;
    }

  private:
    std::unique_ptr<uint64_t[]> storage_;
    std::vector<ExtensionEntry> rows_;
    EngineContext* ctx_ = nullptr;
};

void run_loop(benchmark::State& state, Engine& e, const char* name, double n, double expected) {
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (e.call(name, n) != expected) state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// a + b on objects against plus(a, b): both end in c::plus.
void class_plus(benchmark::State& state, const char* loop) {
    Engine e(0);
    if (!e.define("plus", "function r = plus(a, b)\nr = 1;\n", "c") ||
        !e.define("opl", "function s = opl(n)\no = mkc(); s = 0;\nfor i = 1:n, s = o + o; end\n") ||
        !e.define("fpl",
                  "function s = fpl(n)\no = mkc(); s = 0;\nfor i = 1:n, s = plus(o, o); end\n")) {
        state.SkipWithError("no functions");
        return;
    }
    run_loop(state, e, loop, kPasses, 1);
}
void BM_ClassPlusOperator(benchmark::State& state) {
    class_plus(state, "opl");
}
BENCHMARK(BM_ClassPlusOperator)->Unit(benchmark::kMillisecond);
void BM_ClassPlusCalledByName(benchmark::State& state) {
    class_plus(state, "fpl");
}
BENCHMARK(BM_ClassPlusCalledByName)->Unit(benchmark::kMillisecond);

// t + t with the plus row behind `fillers` other rows.
void type_plus(benchmark::State& state) {
    Engine e(static_cast<int>(state.range(0)));
    if (!e.define("tpl", "function s = tpl(n)\nt = tq(); s = 0;\nfor i = 1:n, s = t + t; end\n")) {
        state.SkipWithError("no functions");
        return;
    }
    run_loop(state, e, "tpl", kPasses, 1);
}
BENCHMARK(type_plus)->Name("BM_TypePlusBehindRows")->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond);

// map over a list of n elements against a for loop calling the same function; the list is
// built natively, outside the timed VRK code's own work.
void map_or_loop(benchmark::State& state, const char* name) {
    Engine e(0);
    const int n = static_cast<int>(state.range(0));
    if (!e.define("inc", "function y = inc(x)\ny = x + 1;\n") ||
        !e.define("viamap", "function s = viamap(L)\nR = map('inc', L);\ns = R{end};\n") ||
        !e.define("vialoop", "function s = vialoop(L)\nn = length(L);\n"
                             "for k = 1:n, s = inc(L{k}); end\n")) {
        state.SkipWithError("no functions");
        return;
    }
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (e.call_with_list(name, n) != n + 1) state.SkipWithError("wrong result");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_MapOverList(benchmark::State& state) {
    map_or_loop(state, "viamap");
}
BENCHMARK(BM_MapOverList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_LoopOverList(benchmark::State& state) {
    map_or_loop(state, "vialoop");
}
BENCHMARK(BM_LoopOverList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
