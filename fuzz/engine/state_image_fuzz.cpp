// Drives restore_engine_state over the input as an image. Each input is restored into a fresh
// context over a fixed 1 MiB block; a restored state is saved, restored into a second context
// and saved again, and the two saves must be byte-identical; every context must then reset. The
// blocks are followed by guard bytes that nothing may write. Restored code never runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/state_image.h"
#include "fuzz/engine/state_image_fixture.h"
#include "fuzz/support/image_streams.h"

namespace {

using mervato::EngineContext;
using mervato::fuzzing::append_bytes;
using mervato::fuzzing::ByteSource;
using mervato::fuzzing::kStateBlockBytes;
using mervato::fuzzing::read_source;

constexpr size_t kGuardBytes = 256;
constexpr uint8_t kGuard = 0xA5;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Block {
    alignas(16) uint8_t bytes[kStateBlockBytes + kGuardBytes];
    EngineContext* fresh() {
        std::memset(bytes + kStateBlockBytes, kGuard, kGuardBytes);
        EngineContext* ctx = mervato::fuzzing::fresh_state_context(bytes, kStateBlockBytes);
        require(ctx != nullptr);
        return ctx;
    }
    bool guard_intact() const {
        for (size_t k = 0; k < kGuardBytes; ++k)
            if (bytes[kStateBlockBytes + k] != kGuard) return false;
        return true;
    }
};

Block g_first;
Block g_second;

// The state is usable: the base frame is in place after a reset.
void require_reset_works(EngineContext* ctx) {
    mervato::reset_engine(ctx);
    require(ctx->innermost_frame == 0 && ctx->current_thread == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineContext* ctx = g_first.fresh();
    ByteSource source{data, size, 0};
    const int status = mervato::restore_engine_state(ctx, &read_source, &source);
    require(g_first.guard_intact());
    if (status == 0) {
        std::vector<uint8_t> saved;
        require(mervato::save_engine_state(ctx, &append_bytes, nullptr, &saved) == 0);
        EngineContext* other = g_second.fresh();
        ByteSource again{saved.data(), saved.size(), 0};
        require(mervato::restore_engine_state(other, &read_source, &again) == 0);
        std::vector<uint8_t> resaved;
        require(mervato::save_engine_state(other, &append_bytes, nullptr, &resaved) == 0);
        require(saved == resaved);
        require(g_second.guard_intact());
        require_reset_works(other);
    }
    require_reset_works(ctx);
    require(g_first.guard_intact());
    return 0;
}
