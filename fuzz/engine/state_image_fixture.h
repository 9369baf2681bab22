// What the state-image target and its seed writer share: the extension table installed in every
// context (an image names extension rows by position, so both install the same one), the size
// of the fixed blocks, and the creation of a fresh context over a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace mervato::fuzzing {

inline constexpr size_t kStateBlockBytes = size_t{1} << 20;

inline const ExtensionEntry kStateFixtureRows[] = {
    {nullptr, nullptr, 0, "fixture_one", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "fixture_two", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "fixture_three", 0, 0, 0, 0},
    {nullptr, nullptr, 0, "", 0, 0, 0, 0},
};

/// A reset context over the block with the fixture table installed; null when creation fails.
inline EngineContext* fresh_state_context(void* block, size_t size) {
    EngineContext* ctx = nullptr;
    if (create_engine_context(block, size, &ctx) != 0) return nullptr;
    if (install_extension_table(ctx, kStateFixtureRows, false) != 0) return nullptr;
    reset_engine(ctx);
    return ctx;
}

}  // namespace mervato::fuzzing
