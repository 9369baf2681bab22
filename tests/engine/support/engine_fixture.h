// A language engine over a block owned by the test: H + room bytes, 8-byte aligned, with spare
// bytes after it so that growth can be tried in place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/engine.h"

namespace mervato::testing {

class EngineBlock {
  public:
    explicit EngineBlock(size_t room, size_t spare = 0)
        : size_(sizeof(EngineContext) + room),
          storage_(std::make_unique<uint64_t[]>((size_ + spare) / 8 + 1)) {}

    /// Creates the context; fails the test when creation fails.
    EngineContext* create() {
        EngineContext* ctx = nullptr;
        EXPECT_EQ(create_engine_context(storage_.get(), size_, &ctx), 0);
        return ctx;
    }
    /// Creates the context and runs reset_engine, as the owner does.
    EngineContext* create_and_reset() {
        EngineContext* ctx = create();
        if (ctx) reset_engine(ctx);
        return ctx;
    }

    void* data() { return storage_.get(); }
    size_t size() const { return size_; }

  private:
    size_t size_;
    std::unique_ptr<uint64_t[]> storage_;
};

}  // namespace mervato::testing
