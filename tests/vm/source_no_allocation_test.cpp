// Writing values as source text allocates nothing: the walk works on the value stack and the
// free data stack only, into a caller's buffer and to the capture descriptor.
#include <gtest/gtest.h>

#include "common/allocation_counter.h"
#include "engine/engine.h"
#include "engine/streams.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using testing::allocations;

alignas(8) uint8_t block[sizeof(EngineContext) + 262144];

// A structure of a matrix, a string and a list of two numbers.
int push_sample(EngineContext* ctx) {
    double* re = nullptr;
    if (int e = push_matrix(ctx, 3, 4, &re, nullptr)) return e;
    for (int k = 0; k < 12; ++k)
        re[k] = k * 0.1;
    if (int e = push_string(ctx, 5, "it's")) return e;
    if (int e = push_real(ctx, 1)) return e;
    if (int e = push_real(ctx, 2)) return e;
    if (int e = make_list(ctx, 2, false, nullptr, 0)) return e;
    if (int e = make_list(ctx, 3, false, "f", 1)) return e;
    return err::ok;
}

TEST(SourceNoAllocation, BufferAndCaptureDescriptor) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    uint16_t text[512];
    char captured[1024];
    int32_t captured_length = 0;
    const long before = allocations.load();

    ASSERT_EQ(push_sample(ctx), 0);
    int32_t len = 0;
    EXPECT_EQ(value_to_source(ctx, text, 512, &len, -1, "v", 1, false, 15), 0);
    EXPECT_GT(len, 20);

    set_capture_buffer(ctx, captured, sizeof captured, &captured_length);
    ASSERT_EQ(push_real(ctx, kCaptureDescriptor), 0);
    ASSERT_EQ(push_string(ctx, 1, "v"), 0);
    ASSERT_EQ(push_sample(ctx), 0);
    EXPECT_EQ(dumpvar(ctx, 3, 0, nullptr), 0);
    set_capture_buffer(ctx, nullptr, 0, nullptr);

    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(captured_length, len);
    EXPECT_EQ(std::string(captured, static_cast<size_t>(captured_length)),
              std::string(text, text + len));
}

}  // namespace
}  // namespace mervato
