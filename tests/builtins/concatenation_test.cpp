// Concatenation of structures along the first dimension into struct arrays, as the engine's
// struct_array_from_list needs it.
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "engine/support/value_fixture.h"

namespace mervato::testing {
namespace {

using ConcatenationTest = ValueStackTest;

// A structure whose fields, named by the letters of `names`, hold 1, 2, ... plus base.
void push_fields(EngineContext* ctx, const std::string& names, double base) {
    ASSERT_EQ(make_list(ctx, 0, false, "", 0), 0);
    for (size_t k = 0; k < names.size(); ++k) {
        ASSERT_EQ(push_real(ctx, base + static_cast<double>(k) + 1), 0);
        ASSERT_EQ(make_list(ctx, 1, true, names.c_str() + k, 1), 0);
    }
}

TEST_F(ConcatenationTest, StructuresStackIntoAColumnStructArray) {
    push_real(ctx, -1);
    push_fields(ctx, "ab", 0);
    push_fields(ctx, "ab", 10);
    push_fields(ctx, "ab", 20);
    ASSERT_EQ(horzcat(ctx, 3, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 6 + 3 * 6, 3}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 6);

    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxListDims];
    ASSERT_EQ(get_list_info(ctx, 0, 's', &ndims, dims, &numel, &fields, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(dims, dims + ndims), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(numel, 3);
    EXPECT_EQ(fields, 2);
    for (int n = 1; n <= 3; ++n) {
        for (const char* name : {"a", "b"}) {
            ASSERT_EQ(get_struct_array_field(ctx, 0, n, name, -1), 0);
            double x = 0;
            ASSERT_EQ(pop_real_scalar(ctx, &x), 0);
            EXPECT_EQ(x, 10.0 * (n - 1) + (name[0] == 'a' ? 1 : 2));
        }
    }
    drop_below(ctx, 0, 1);
    double below = 0;
    ASSERT_EQ(pop_real_scalar(ctx, &below), 0);
    EXPECT_EQ(below, -1);
}

TEST_F(ConcatenationTest, NoneOrOneValue) {
    ASSERT_EQ(horzcat(ctx, 0, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 0, 0}));
    push_real(ctx, 5);
    ASSERT_EQ(horzcat(ctx, 1, 1), 0);
    EXPECT_EQ(top(), (ValueDescriptor{0, 1, 1}));
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop + 6);
}

TEST_F(ConcatenationTest, Refusals) {
    struct Case {
        const char* what;
        std::string first, second;
        int dimension;
        int expected;
    };
    const Case cases[] = {
        {"other names", "ab", "ac", 1, err::incompSize},
        {"fewer fields", "ab", "a", 1, err::incompSize},
        {"other order", "ab", "ba", 1, err::incompSize},
        {"no structure", "ab", "", 1, err::wrongType46},
        {"second dimension", "ab", "ab", 2, err::notSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        push_fields(ctx, c.first, 0);
        if (c.second.empty()) {
            push_real(ctx, 1);
        } else {
            push_fields(ctx, c.second, 0);
        }
        const int32_t top_before = ctx->descriptor_top, used_before = ctx->data_used;
        EXPECT_EQ(horzcat(ctx, 2, c.dimension), c.expected);
        EXPECT_EQ(ctx->descriptor_top, top_before);
        EXPECT_EQ(ctx->data_used, used_before);
        drop_below(ctx, 0, 2);
    }
}

TEST_F(ConcatenationTest, NeedsRoomForTheDimensionElement) {
    push_raw(ctx, 0x02, free_data_units(ctx) - 2 * 3 - 5, 0);
    push_fields(ctx, "a", 0);  // 3 units each, then 5 left
    push_fields(ctx, "a", 1);
    const int32_t used = ctx->data_used;
    EXPECT_EQ(horzcat(ctx, 2, 1), err::dataOverflow);
    EXPECT_EQ(ctx->data_used, used);
    EXPECT_EQ(top(), (ValueDescriptor{0x04, 3, 1}));
}

}  // namespace
}  // namespace mervato::testing
