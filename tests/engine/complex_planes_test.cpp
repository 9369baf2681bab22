// Conversion to logical, and the imaginary plane added and dropped.
#include "support/typed_values.h"

namespace mervato::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// To logical.

TEST_F(ConversionTest, ConvertToLogical) {
    // One row is a source value, the code convert_to_logical must return and, on success, the
    // resulting elements as integers. Rows that expect an error leave the elements empty, since
    // they are compared only when the code is 0.
    struct Case {
        const char* name;
        Builder source;
        int error;
        std::vector<int64_t> expected = {};
    };
    // NaN becomes 0, also when both parts are NaN, and an imaginary part alone is enough for 1.
    // The values 256 and 2^32 have a zero low byte and a zero low 32-bit half, so a conversion
    // that narrowed before comparing with zero would wrongly give 0. Singles and lists are refused
    // with 45.
    const Case cases[] = {
        {"[0 NaN 2]",
         [](EngineContext* c) {
             push_rows(c, 1, 3, {0, kNaN, 2});
         },
         0,
         {0, 0, 1}},
        {"complex [1i 0]",
         [](EngineContext* c) {
             push_complex_rows(c, 1, 2, {0, 0}, {1, 0});
         },
         0,
         {1, 0}},
        {"complex [NaN + NaN i]",
         [](EngineContext* c) { push_complex_rows(c, 1, 1, {kNaN}, {kNaN}); },
         0,
         {0}},
        {"int8 [0 -3]", typed<int8_t>(ArrayClass::int8, {1, 2}, {0, -3}), 0, {0, 1}},
        {"uint16 [0 256]", typed<uint16_t>(ArrayClass::uint16, {1, 2}, {0, 256}), 0, {0, 1}},
        {"int64 [2^32 0]",
         typed<int64_t>(ArrayClass::int64, {1, 2}, {int64_t{1} << 32, 0}),
         0,
         {1, 0}},
        {"char 'a'", text({'a'}), 0, {1}},
        {"single", typed<float>(ArrayClass::single_real, {1, 1}, {1}), 45},
        {"list", kList, 45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // The value on top must survive even when the one beneath it changes size, as when doubles
        // shrink to bytes.
        push_real(ctx, 5);  // converted at depth 1
        ASSERT_EQ(convert_to_logical(ctx, 1), k.error);
        EXPECT_EQ(doubles_at(ctx, 0), std::vector<double>{5});
        if (k.error == 0) {
            EXPECT_TRUE(is_logical(ctx, 1));
            EXPECT_EQ(class_at(ctx, 1), 129);
            EXPECT_EQ(int_elements(ctx, 1), k.expected);
        }
        drop_below(ctx, 0, 2);
    }
    // 1-byte sources convert in place.
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 2}, {0, -3});
    // Address and data top are noted before the call, so that a conversion through a copy or a
    // resize would show.
    const void* data = value_data(ctx, 0);
    const int32_t used = ctx->data_used;
    ASSERT_EQ(convert_to_logical(ctx, 0), 0);
    EXPECT_EQ(value_data(ctx, 0), data);
    EXPECT_EQ(ctx->data_used, used);
    // The data stays where it is but the descriptor must still change: a numeric array carries 3
    // here, as the int8 row of DiscardImag shows.
    EXPECT_EQ(top().extra, 5);
}

// ---------------------------------------------------------------------------------------------
// Imaginary planes.

TEST_F(ConversionTest, DiscardImag) {
    struct Case {
        const char* name;
        Builder source;
        int error;
        ValueDescriptor after;  // kind and size; class given apart
        int32_t class_word;
    };
    // Sizes count 8-byte units. The plain 2 x 2 falls from 8 to 4. Arrays add a header, 3 units
    // for three dimensions and 2 for two; the five singles left take 20 bytes, rounded up to 3
    // units. Values that are already real pass unchanged with 0, while int8 and the list give 45
    // and also stay as they were.
    const Case cases[] = {
        {"complex plain 2 x 2",
         [](EngineContext* c) {
             push_complex_rows(c, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
         },
         0,
         {0, 4, 2},
         -1},
        {"class 65",
         typed<double>(ArrayClass::double_complex, {1, 1, 2}, {1, 2, 3, 4}),
         0,
         {2, 3 + 2, 3},
         64},
        {"complex single of 5",
         typed<float>(ArrayClass::single_complex, {1, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         0,
         {2, 2 + 3, 3},
         66},
        {"real double", real(3), 0, {0, 1, 1}, -1},
        {"real single", typed<float>(ArrayClass::single_real, {1, 3}, {1, 2, 3}), 0, {2, 4, 3}, 66},
        {"int8", typed<int8_t>(ArrayClass::int8, {1, 1}, {1}), 45, {2, 3, 3}, 1},
        {"list", kList, 45, {4, 0, 0}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // Taken before the call, as the data top is later expected at this index plus the new
        // size.
        const int32_t start = value_data_index(ctx, 0);
        ASSERT_EQ(discard_imag(ctx), k.error);
        EXPECT_EQ(top(), k.after);
        EXPECT_EQ(class_at(ctx, 0), k.class_word);
        EXPECT_EQ(ctx->data_used, start + k.after.size);
        drop_below(ctx, 0, 1);
    }
    // The real plane survives, and the cut single leaves a zero pad.
    push_test_array<float>(ctx, BinaryTag::numeric_array, ArrayClass::single_complex, {1, 3},
                           {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(discard_imag(ctx), 0);
    EXPECT_EQ(single_elements(ctx, 0), (std::vector<float>{1, 2, 3}));
    ArrayHeader* h = value_array_header(ctx, 0);
    ASSERT_NE(h, nullptr);
    // Three singles fill 12 of 16 bytes, so the fourth slot stays inside the value. It held 4, the
    // first imaginary element, and must not keep it.
    EXPECT_EQ(reinterpret_cast<float*>(array_elements(h))[3], 0.0f);
}

TEST_F(ConversionTest, MakeComplex) {
    struct Case {
        const char* name;
        Builder source;
        int error;
        ValueDescriptor after;
        int32_t class_word;
        // Where the returned pointer must lie; it is compared only when the call succeeds.
        size_t plane_offset;  // bytes from the real plane
    };
    // Both planes are packed without a gap: three singles put the imaginary plane at byte 12, in
    // the middle of a unit, and the six together take 3 units after the 2 of the header. A 2 x 2
    // of doubles puts it at 4 * 8 = 32. Values already complex keep their size and still report
    // their plane, and an empty value gains none, so its offset is 0.
    const Case cases[] = {
        {"plain real 2 x 2",
         [](EngineContext* c) {
             push_rows(c, 2, 2, {1, 2, 3, 4});
         },
         0,
         {1, 8, 2},
         -1,
         32},
        {"plain complex",
         [](EngineContext* c) {
             push_complex_rows(c, 1, 2, {1, 2}, {3, 4});
         },
         0,
         {1, 4, 2},
         -1,
         16},
        {"empty", [](EngineContext* c) { push_empty(c); }, 0, {0, 0, 0}, -1, 0},
        {"class 64",
         typed<double>(ArrayClass::double_real, {1, 1, 2}, {1, 2}),
         0,
         {2, 3 + 4, 3},
         65,
         16},
        {"class 65",
         typed<double>(ArrayClass::double_complex, {1, 1, 2}, {1, 2, 3, 4}),
         0,
         {2, 3 + 4, 3},
         65,
         16},
        {"class 66 of 3",
         typed<float>(ArrayClass::single_real, {1, 3}, {1, 2, 3}),
         0,
         {2, 2 + 3, 3},
         67,
         12},
        {"class 67", typed<float>(ArrayClass::single_complex, {1, 1}, {1, 2}), 0, {2, 3, 3}, 67, 4},
        {"int8", typed<int8_t>(ArrayClass::int8, {1, 1}, {1}), 45, {2, 3, 3}, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // Has to follow the push, because the new plane grows into the space just above the value.
        soil_above_top();
        const int32_t start = value_data_index(ctx, 0);
        void* im = nullptr;
        ASSERT_EQ(make_complex(ctx, &im), k.error);
        EXPECT_EQ(top(), k.after);
        EXPECT_EQ(class_at(ctx, 0), k.class_word);
        EXPECT_EQ(ctx->data_used, start + k.after.size);
        if (k.error == 0) {
            ArrayHeader* h = value_array_header(ctx, 0);
            // Plain doubles have no array header, so their real plane starts at the data itself;
            // in arrays it starts after the header.
            const auto* re = h ? array_elements(h) : reinterpret_cast<uint8_t*>(value_data(ctx, 0));
            EXPECT_EQ(im, re + k.plane_offset);
        }
        drop_below(ctx, 0, 1);
    }
    // The plane added is zero, over the pad of an odd single.
    push_test_array<float>(ctx, BinaryTag::numeric_array, ArrayClass::single_real, {1, 3},
                           {1, 2, 3});
    soil_above_top();
    ASSERT_EQ(make_complex(ctx, nullptr), 0);
    // The first added zero lies in the former pad slot, the other two in the one unit by which the
    // value grows.
    EXPECT_EQ(single_elements(ctx, 0), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    drop_below(ctx, 0, 1);
    push_rows(ctx, 1, 2, {1, 2});
    soil_above_top();
    ASSERT_EQ(make_complex(ctx, nullptr), 0);
    EXPECT_EQ(doubles_at(ctx, 0), (std::vector<double>{1, 2, 0, 0}));
    drop_below(ctx, 0, 1);

    // No room: 3, the value unchanged.
    fill_leaving(4, 4);
    // The value and its new plane take 4 units each; a plane that would use up the last free unit
    // is already refused.
    push_rows(ctx, 2, 2, {1, 2, 3, 4});  // no unit would stay free
    const ValueImage plain = value_image(ctx, 0);
    EXPECT_EQ(make_complex(ctx, nullptr), 3);
    EXPECT_EQ(value_image(ctx, 0), plain);
    // Two values go, the matrix and the filler under it, so that the next fill starts afresh.
    drop_below(ctx, 0, 2);
    fill_leaving(2, 4);
    // The finished value would be one unit larger, 2 + 3 instead of 2 + 2, but the call asks for
    // room beyond that growth and so fails with 2 units free.
    push_test_array<float>(ctx, BinaryTag::numeric_array, ArrayClass::single_real, {1, 3},
                           {1, 2, 3});  // 2 free units, 3 asked
    const ValueImage single = value_image(ctx, 0);
    EXPECT_EQ(make_complex(ctx, nullptr), 3);
    EXPECT_EQ(value_image(ctx, 0), single);
}

}  // namespace
}  // namespace mervato::testing
