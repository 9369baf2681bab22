// The benchmarks' VRK engine: set-up, definitions, calls by name and workspace text.
#include "bench/support/vrk_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace mervato::bench {

// Keeps an engine inside a block it owns and drives it through the compiler and VM. The
// constructor creates the context, resets it, installs the tables and only then defines the
// functions; the first failure nulls ctx_ and skips the rest. The other methods use ctx_ as it
// stands, so check ctx() before calling them.
VrkEngine::VrkEngine(size_t block_bytes, std::initializer_list<const ExtensionEntry*> tables,
                     std::initializer_list<VrkFunction> functions)
    : storage_(std::make_unique<uint64_t[]>(block_bytes / 8 + 1)) {
    if (create_engine_context(storage_.get(), block_bytes, &ctx_) != 0) {
        ctx_ = nullptr;
        return;
    }
    reset_engine(ctx_);
    for (const ExtensionEntry* rows : tables)
        if (install(rows) != 0) {
            ctx_ = nullptr;
            return;
        }
    for (const VrkFunction& f : functions)
        if (define(f.name, f.source) != 0) {
            ctx_ = nullptr;
            return;
        }
}

int VrkEngine::install(const ExtensionEntry* rows) {
    return install_extension_table(ctx_, rows, false);
}

int VrkEngine::define(const char* name, const char* source) {
    return define_function_from_text(ctx_, name, static_cast<int>(std::strlen(name)), nullptr, 0,
                                     0, source, static_cast<int32_t>(std::strlen(source)), 1,
                                     false);
}

int VrkEngine::call(const char* name, double arg, double* result, int yield_on_loop,
                    int64_t* yields) {
    if (int e = push_real(ctx_, arg)) return e;
    int r = vm_call_by_name(ctx_, name, 0, 1, 1, 0, yield_on_loop);
    // One call may suspend several times; each pass adds 1 to *yields, which is not zeroed here,
    // so counts accumulate across calls.
    while (r == err::suspended) {
        if (yields) ++*yields;
        r = vm_run(ctx_, yield_on_loop);
    }
    // The result is popped before the frames are unwound, and a failed pop becomes the returned
    // error.
    if (r == err::ok && result != nullptr) r = pop_real_scalar(ctx_, result);
    unwind_frames(ctx_, 0);
    return r;
}

void VrkEngine::run(const char* text) {
    int e = eval_in_frame(ctx_, text, static_cast<int32_t>(std::strlen(text)), 0, false, false, 0,
                          false, false, true, true, false, false);
    // Evaluating the text only prepares it; vm_run executes it, and is skipped when preparation
    // failed.
    if (e == err::ok) e = vm_run(ctx_, 0);
    if (e != err::ok) {
        std::fprintf(stderr, "error %d running: %s\n", e, text);
        std::abort();
    }
}

}  // namespace mervato::bench
