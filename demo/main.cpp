// Demonstration program: creates a language engine over an 8 MiB block and prints how the
// block was split and which names the pool holds.
#include <cstdio>
#include <memory>

#include "engine/engine.h"

// Sets up the context in a single heap block, resets it, then reads its capacities and walks the
// name pool by index; the exit code is 1 if creation fails.
int main() {
    using namespace mervato;
    constexpr size_t kBlockSize = 8u << 20;
    // 8388608 bytes become 1048576 elements; uint64_t keeps the block aligned for 8-byte units,
    // and make_unique zeroes it.
    auto block = std::make_unique<uint64_t[]>(kBlockSize / 8);
    EngineContext* ctx = nullptr;
    if (int e = create_engine_context(block.get(), kBlockSize, &ctx)) {
        std::fprintf(stderr, "engine creation failed: %d\n", e);
        return 1;
    }
    reset_engine(ctx);

    std::printf("block                  %zu bytes\n", kBlockSize);
    std::printf("header                 %zu bytes\n", engine_context_size());
    std::printf("DataStack              %d units\n", ctx->data_capacity);
    std::printf("VariableHeap           %d units\n", ctx->heap_capacity);
    std::printf("DescriptorStack        %d words\n", ctx->descriptor_capacity);
    std::printf("CodeArea               %d words\n", ctx->code_size);
    std::printf("function table         %d rows\n", ctx->function_capacity);
    std::printf("interned names        ");
    // No count is asked for: n rises until the pool answers id 0, so an empty pool prints just the
    // label.
    for (int n = 0;; ++n) {
        SymbolId id = name_pool_entry(ctx, n);
        if (id == 0) break;
        const char* name = nullptr;
        int length = 0;
        name_pool_get(ctx, id, &name, &length);
        // The precision limits the read to length characters, so name needs no terminating zero.
        std::printf(" %.*s (%d)", length, name, id);
    }
    std::printf("\n");
    return 0;
}
