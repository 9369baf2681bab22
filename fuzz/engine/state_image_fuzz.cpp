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

namespace {

using mervato::EngineContext;
using mervato::fuzzing::kStateBlockBytes;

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

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

bool read(void* buffer, int32_t length, void* user) {
    auto* s = static_cast<Source*>(user);
    if (length < 0 || s->size - s->at < static_cast<size_t>(length)) return false;
    std::memcpy(buffer, s->data + s->at, static_cast<size_t>(length));
    s->at += static_cast<size_t>(length);
    return true;
}

bool write(const void* data, int32_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + length);
    return true;
}

// The state is usable: the base frame is in place after a reset.
void require_reset_works(EngineContext* ctx) {
    mervato::reset_engine(ctx);
    require(ctx->innermost_frame == 0 && ctx->current_thread == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineContext* ctx = g_first.fresh();
    Source source{data, size, 0};
    const int status = mervato::restore_engine_state(ctx, &read, &source);
    require(g_first.guard_intact());
    if (status == 0) {
        std::vector<uint8_t> saved;
        require(mervato::save_engine_state(ctx, &write, nullptr, &saved) == 0);
        EngineContext* other = g_second.fresh();
        Source again{saved.data(), saved.size(), 0};
        require(mervato::restore_engine_state(other, &read, &again) == 0);
        std::vector<uint8_t> resaved;
        require(mervato::save_engine_state(other, &write, nullptr, &resaved) == 0);
        require(saved == resaved);
        require(g_second.guard_intact());
        require_reset_works(other);
    }
    require_reset_works(ctx);
    require(g_first.guard_intact());
    return 0;
}
