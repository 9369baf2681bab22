// A language engine over a block owned by a benchmark: created and reset, or null when the
// room is too small.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine.h"

namespace mervato::bench {

struct Engine {
    explicit Engine(size_t room)
        : storage(std::make_unique<uint64_t[]>((sizeof(EngineContext) + room) / 8 + 1)) {
        if (create_engine_context(storage.get(), sizeof(EngineContext) + room, &ctx) != 0)
            ctx = nullptr;
        if (ctx) reset_engine(ctx);
    }
    std::unique_ptr<uint64_t[]> storage;
    EngineContext* ctx = nullptr;
};

/// An engine created over room bytes, then given extra bytes more for its DataStack (the engine's
/// own re-split): for operands larger than a fresh engine's data area. With extra 0 it is left
/// as created, as Engine.
struct GrownEngine {
    GrownEngine(size_t room, size_t extra)
        : storage(std::make_unique<uint64_t[]>((sizeof(EngineContext) + room + extra) / 8 + 1)) {
        if (create_engine_context(storage.get(), sizeof(EngineContext) + room, &ctx) != 0) {
            ctx = nullptr;
            return;
        }
        reset_engine(ctx);
        if (extra == 0) return;
        make_context_relative(ctx);
        make_context_absolute(ctx, sizeof(EngineContext) + room + extra, err::dataOverflow);
    }
    std::unique_ptr<uint64_t[]> storage;
    EngineContext* ctx = nullptr;
};

}  // namespace mervato::bench
