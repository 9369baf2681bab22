// Reads and pops of scalars and truth values over every numeric class.
#include <bit>
#include <cmath>
#include <limits>

#include "support/value_fixture.h"

namespace mervato::testing {
namespace {

// Pushes one value of each interesting sort and checks what the scalar and truth readers return
// for it, first by a get that leaves the value and then by a pop. Tables hold Builders, functions
// that push their value only when handed a context, so the cases can be listed before anything is
// on the stack. The tests rely on two rules: a failed read leaves the output alone, and a failed
// pop leaves the value on the stack. Values that failed therefore pile up, which does no harm
// because each read looks at the top.
uint64_t bits_of(double x) {
    return std::bit_cast<uint64_t>(x);
}

// A complex scalar written directly, so that an imaginary 0 or NaN survives.
Builder complex_scalar(double re, double im) {
    // Kind 0x01 in two units, the real part first and the imaginary part second, each stored as
    // its exact bit pattern.
    return [=](EngineContext* c) { push_raw(c, 0x01, 2, 1, {bits_of(re), bits_of(im)}); };
}
Builder real(double x) {
    // A failing ASSERT_EQ ends only this lambda, not the test that called it, and it compiles here
    // because the lambda returns nothing.
    return [=](EngineContext* c) { ASSERT_EQ(push_real(c, x), 0); };
}
Builder row(std::vector<double> elements) {
    return
        [=](EngineContext* c) { push_rows(c, 1, static_cast<int32_t>(elements.size()), elements); };
}
template <typename Element>
Builder array(BinaryTag tag, ArrayClass array_class, std::vector<int32_t> dims,
              std::vector<Element> elements) {
    return [=](EngineContext* c) { push_test_array<Element>(c, tag, array_class, dims, elements); };
}
template <typename Element>
Builder numeric(ArrayClass array_class, std::vector<int32_t> dims, std::vector<Element> elements) {
    return array<Element>(BinaryTag::numeric_array, array_class, dims, elements);
}
const Builder kList = [](EngineContext* c) { push_test_list(c, 0); };
const Builder kKey = [](EngineContext* c) { ASSERT_EQ(push_key_marker(c, -14), 0); };

TEST_F(ValueStackTest, RealScalarReads) {
    struct Case {
        const char* name;
        Builder push;
        int expected;
        double x;
    };
    // An imaginary part of 0 or NaN counts as absent and the real part is returned, while any
    // other, such as 2, makes the value the wrong type. Two elements give a different error from a
    // value that is no number.
    const Case cases[] = {
        {"imaginary 0", complex_scalar(3, 0), 0, 3},
        {"imaginary NaN", complex_scalar(3, NAN), 0, 3},
        {"imaginary 2", complex_scalar(3, 2), err::wrongType, 0},
        {"1 x 2", row({1, 2}), err::nonScalarArg, 0},
        {"named key", kKey, err::wrongType, 0},
        {"real", real(-4.5), 0, -4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push(ctx);
        const auto before = top_values(ctx, 1);
        double x = 0;
        EXPECT_EQ(get_real_scalar(ctx, 0, &x), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(x, c.x);
        }
        // A failed pop does not pop; a good one does.
        const int32_t top_words = ctx->descriptor_top;
        EXPECT_EQ(pop_real_scalar(ctx, &x), c.expected);
        // A descriptor is three words, so a good pop lowers the top by 3 and a failed one by
        // nothing.
        EXPECT_EQ(ctx->descriptor_top, top_words - (c.expected == 0 ? 3 : 0));
        if (c.expected != 0) {
            EXPECT_EQ(top_values(ctx, 1), before);
        }
    }
}

TEST_F(ValueStackTest, ComplexScalarPops) {
    // The imaginary part starts at -1 so that the 0 expected for a real value must have been
    // written by the pop.
    double re = 0, im = -1;
    ASSERT_EQ(push_real(ctx, 5), 0);
    EXPECT_EQ(pop_complex_scalar(ctx, &re, &im), 0);
    EXPECT_EQ(re, 5);
    EXPECT_EQ(im, 0);
    EXPECT_EQ(ctx->data_used, 0);

    ASSERT_EQ(push_complex(ctx, 1, -2), 0);
    EXPECT_EQ(pop_complex_scalar(ctx, &re, &im), 0);
    EXPECT_EQ(re, 1);
    EXPECT_EQ(im, -2);

    row({1, 2})(ctx);
    EXPECT_EQ(pop_complex_scalar(ctx, &re, &im), err::nonScalarArg);
    // Both doubles of the refused row still occupy their units, so the list that follows is
    // stacked above them.
    EXPECT_EQ(ctx->data_used, 2);
    kList(ctx);
    EXPECT_EQ(pop_complex_scalar(ctx, &re, &im), err::wrongType);
}

TEST_F(ValueStackTest, IntScalarReads) {
    struct Case {
        const char* name;
        Builder push;
        bool is_unsigned;
        int expected;
        int32_t n;
    };
    // A double must be a whole number within the 32-bit range asked for, except that NaN reads as
    // 0. 3e9 is above 2147483647 and fails as signed, but lies below 2^32 and passes as unsigned,
    // stored with the same bits as -1294967296. An int64 gets no such range check: of 2^32 + 7
    // only the low 32 bits are kept, which is 7. A single may be of complex class as long as its
    // imaginary part is 0.
    const Case cases[] = {
        {"2.5", real(2.5), false, err::nonIntArg, 0},
        {"-3", real(-3), false, 0, -3},
        {"3e9", real(3e9), false, err::nonIntArg, 0},
        {"3e9 unsigned", real(3e9), true, 0, static_cast<int32_t>(3000000000u)},
        {"-1 unsigned", real(-1), true, err::nonIntArg, 0},
        {"1e19", real(1e19), false, err::nonIntArg, 0},
        {"+Inf", real(INFINITY), false, err::nonIntArg, 0},
        {"-Inf unsigned", real(-INFINITY), true, err::nonIntArg, 0},
        {"NaN", real(NAN), false, 0, 0},
        {"complex", complex_scalar(2, 1), false, err::wrongType, 0},
        {"uint8 200", numeric<uint8_t>(ArrayClass::uint8, {1, 1}, {200}), false, 0, 200},
        {"int8 -5", numeric<int8_t>(ArrayClass::int8, {1, 1}, {-5}), false, 0, -5},
        {"uint16 65535", numeric<uint16_t>(ArrayClass::uint16, {1, 1}, {65535}), false, 0, 65535},
        {"int64 2^32 + 7", numeric<int64_t>(ArrayClass::int64, {1, 1}, {(int64_t{1} << 32) + 7}),
         false, 0, 7},
        {"char", array<uint16_t>(BinaryTag::char_array, kCharClass, {1, 1}, {'a'}), false, 0, 97},
        {"single 2.5", numeric<float>(ArrayClass::single_real, {1, 1}, {2.5f}), false,
         err::nonIntArg, 0},
        {"single 7", numeric<float>(ArrayClass::single_real, {1, 1}, {7.0f}), false, 0, 7},
        {"single 7 + 1i", numeric<float>(ArrayClass::single_complex, {1, 1}, {7.0f, 1.0f}), false,
         err::wrongType, 0},
        {"single 7 + 0i", numeric<float>(ArrayClass::single_complex, {1, 1}, {7.0f, 0.0f}), false,
         0, 7},
        {"int8 pair", numeric<int8_t>(ArrayClass::int8, {1, 2}, {1, 2}), false, err::nonScalarArg,
         0},
        {"n-d double", numeric<double>(ArrayClass::double_real, {1, 1, 2}, {1, 2}), false,
         err::wrongType, 0},
        {"list", kList, false, err::wrongType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push(ctx);
        const auto before = top_values(ctx, 1);
        int32_t n = -99;
        EXPECT_EQ(get_int_scalar(ctx, 0, c.is_unsigned, &n), c.expected);
        // -99 is not the result of any case, so finding it afterwards shows that a failed read did
        // not write to n.
        EXPECT_EQ(n, c.expected == 0 ? c.n : -99);
        const int32_t top_words = ctx->descriptor_top;
        EXPECT_EQ(pop_int_scalar(ctx, c.is_unsigned, &n), c.expected);
        EXPECT_EQ(ctx->descriptor_top, top_words - (c.expected == 0 ? 3 : 0));
        if (c.expected != 0) {
            EXPECT_EQ(top_values(ctx, 1), before);
        }
    }
}

TEST_F(ValueStackTest, BoolReads) {
    struct Case {
        const char* name;
        Builder push;
        int expected;
        uint8_t b;
    };
    // NaN reads as false here. A single is true if either part is nonzero, but a complex double is
    // refused even with a nonzero part. 2^40 has a low half of zero, so a test of the low 32 bits
    // alone would wrongly give false. Values with more than one element are reported as the wrong
    // type, not as non-scalar.
    const Case cases[] = {
        {"0", real(0), 0, 0},
        {"-0", real(-0.0), 0, 0},
        {"NaN", real(NAN), 0, 0},
        {"2", real(2), 0, 1},
        {"single 0 + 3i", numeric<float>(ArrayClass::single_complex, {1, 1}, {0.0f, 3.0f}), 0, 1},
        {"single NaN", numeric<float>(ArrayClass::single_real, {1, 1}, {NAN}), 0, 0},
        {"int8 0", numeric<int8_t>(ArrayClass::int8, {1, 1}, {0}), 0, 0},
        {"int64 high half", numeric<int64_t>(ArrayClass::int64, {1, 1}, {int64_t{1} << 40}), 0, 1},
        {"char a", array<uint16_t>(BinaryTag::char_array, kCharClass, {1, 1}, {'a'}), 0, 1},
        {"logical 1", [](EngineContext* c) { ASSERT_EQ(push_logical(c, 1), 0); }, 0, 1},
        {"complex double", complex_scalar(0, 1), err::wrongType, 0},
        {"1 x 2", row({1, 1}), err::wrongType, 0},
        {"int8 pair", numeric<int8_t>(ArrayClass::int8, {2, 1}, {1, 1}), err::wrongType, 0},
        {"list", kList, err::wrongType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push(ctx);
        uint8_t b = 99;
        EXPECT_EQ(get_bool(ctx, 0, &b), c.expected);
        // 99 is neither truth value, so a failed read that wrote anything to b would show.
        EXPECT_EQ(b, c.expected == 0 ? c.b : 99);
        const int32_t top_words = ctx->descriptor_top;
        EXPECT_EQ(pop_bool(ctx, &b), c.expected);
        EXPECT_EQ(ctx->descriptor_top, top_words - (c.expected == 0 ? 3 : 0));
    }
}

TEST_F(ValueStackTest, AllTrueReads) {
    struct Case {
        const char* name;
        Builder push;
        int expected;
        uint8_t b;
    };
    // NaN counts as true here, unlike in the scalar read, and an empty array is false. A complex
    // element is true if either part is nonzero, so 0 + 1i passes and 0 + 0i fails the whole
    // array. Single complex data lists the real parts first: 0, 1, 2, 0 stands for 0 + 2i and 1 +
    // 0i, both true. A list or raw bytes have no truth value and give an error of their own.
    const Case cases[] = {
        {"[1 NaN]", row({1, NAN}), 0, 1},
        {"[]", [](EngineContext* c) { ASSERT_EQ(push_empty(c), 0); }, 0, 0},
        {"[1 0]", row({1, 0}), 0, 0},
        {"[0 + 1i]", [](EngineContext* c) { ASSERT_EQ(push_complex(c, 0, 1), 0); }, 0, 1},
        {"[0 + NaN i]", complex_scalar(0, NAN), 0, 1},
        {"[1 + 0i, 0 + 0i]",
         [](EngineContext* c) {
             push_complex_rows(c, 1, 2, {1, 0}, {0, 0});
         },
         0, 0},
        {"int8 [1 2]", numeric<int8_t>(ArrayClass::int8, {1, 2}, {1, 2}), 0, 1},
        {"int8 [1 0]", numeric<int8_t>(ArrayClass::int8, {1, 2}, {1, 0}), 0, 0},
        {"int8 empty", numeric<int8_t>(ArrayClass::int8, {0, 0}, {}), 0, 0},
        {"single [NaN]", numeric<float>(ArrayClass::single_real, {1, 1}, {NAN}), 0, 1},
        {"single [0 + 2i, 1]",
         numeric<float>(ArrayClass::single_complex, {1, 2}, {0.0f, 1.0f, 2.0f, 0.0f}), 0, 1},
        {"int64 high half only", numeric<int64_t>(ArrayClass::int64, {1, 1}, {int64_t{1} << 32}), 0,
         1},
        {"logical [1 0]", array<uint8_t>(BinaryTag::logical_array, kLogicalClass, {1, 2}, {1, 0}),
         0, 0},
        {"n-d ones", numeric<double>(ArrayClass::double_real, {2, 2, 2}, std::vector<double>(8, 1)),
         0, 1},
        {"n-d complex with a zero element",
         numeric<double>(ArrayClass::double_complex, {1, 1, 2}, {1, 0, 0, 0}), 0, 0},
        {"list", kList, err::wrongBoolType, 0},
        {"raw bytes", [](EngineContext* c) { push_raw(c, 0x02, 1, 0, {1}); }, err::wrongBoolType,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push(ctx);
        uint8_t b = 99;
        EXPECT_EQ(get_all_true(ctx, 0, &b), c.expected);
        EXPECT_EQ(b, c.expected == 0 ? c.b : 99);
        const int32_t top_words = ctx->descriptor_top;
        EXPECT_EQ(pop_all_true(ctx, &b), c.expected);
        EXPECT_EQ(ctx->descriptor_top, top_words - (c.expected == 0 ? 3 : 0));
    }
}

TEST_F(ValueStackTest, ReadsAtDepthAndKindTests) {
    ASSERT_EQ(push_real(ctx, 4), 0);
    ASSERT_EQ(push_key_marker(ctx, -14), 0);
    row({1, 2, 3})(ctx);
    double x = 0;
    // Depth counts down from the top: the row is at 0, the key at 1 and the scalar pushed first at
    // 2.
    EXPECT_EQ(get_real_scalar(ctx, 2, &x), 0);
    EXPECT_EQ(x, 4);
    EXPECT_TRUE(is_named_key(ctx, 1));
    EXPECT_FALSE(is_named_key(ctx, 0));
    EXPECT_TRUE(is_double(ctx, 0));
    EXPECT_FALSE(is_double(ctx, 1));
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    EXPECT_EQ(pop_matrix(ctx, &rows, &cols, &re, nullptr), 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(re[2], 3);  // still readable until the room is reused
    // The key marker is now on top. It is no matrix, so the pop fails and leaves it there, as the
    // last check confirms.
    EXPECT_EQ(pop_matrix(ctx, &rows, &cols, &re, nullptr), err::wrongType);
    EXPECT_TRUE(is_named_key(ctx, 0));
}

}  // namespace
}  // namespace mervato::testing
