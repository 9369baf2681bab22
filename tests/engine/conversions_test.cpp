// Class unification and the conversions between classes: to double and single, and to the
// integer classes (by value, strict, and by bit pattern for operator operands).
#include <string>

#include "support/typed_values.h"

namespace mervato::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Unification.

TEST_F(ConversionTest, UnifyNumericArgs) {
    // Each row pushes args in order, makes one call and expects either error or a single class
    // shared by all the results. ints stays empty where the results are floats or the call is
    // refused, which skips the element comparison for that row.
    struct Case {
        const char* name;
        std::vector<Builder> args;  // first argument first
        int error;
        int32_t class_word;                      // of every result; 0 for plain doubles
        std::vector<std::vector<int64_t>> ints;  // the results as integers, first first
    };
    // In the integer rows the widest element wins, and at equal width unsigned wins over signed:
    // int8, uint16 and int16 meet in uint16 (2 bytes, so 2 + 128 = 130), while int32 beats uint8
    // and stays signed (4). Elements pass by bit pattern, so -5 becomes 65536 - 5 = 65531 instead
    // of being clamped to 0. One single or double among the integers turns the results into that
    // float class.
    const Case cases[] = {
        {"int8, uint16, int16 -> uint16",
         {typed<int8_t>(ArrayClass::int8, {1, 1}, {-5}),
          typed<uint16_t>(ArrayClass::uint16, {1, 1}, {7}),
          typed<int16_t>(ArrayClass::int16, {1, 1}, {300})},
         0,
         130,
         {{65531}, {7}, {300}}},
        {"int8 -1, uint8 255 -> uint8 by bit pattern",
         {typed<int8_t>(ArrayClass::int8, {1, 1}, {-1}),
          typed<uint8_t>(ArrayClass::uint8, {1, 1}, {255})},
         0,
         129,
         {{255}, {255}}},
        {"int32, uint8 -> int32",
         {typed<int32_t>(ArrayClass::int32, {1, 1}, {-2}),
          typed<uint8_t>(ArrayClass::uint8, {1, 1}, {200})},
         0,
         4,
         {{-2}, {200}}},
        {"logical, char -> uint16", {logical({1}), text({'A'})}, 0, 130, {{1}, {65}}},
        {"int32, single -> single",
         {typed<int32_t>(ArrayClass::int32, {1, 1}, {3}),
          typed<float>(ArrayClass::single_real, {1, 1}, {1.5f})},
         0,
         66,
         {}},
        {"double, int8 -> double",
         {real(2.5), typed<int8_t>(ArrayClass::int8, {1, 1}, {-3})},
         0,
         0,
         {}},
        {"a list among three",
         {real(1), kList, typed<int8_t>(ArrayClass::int8, {1, 1}, {1})},
         45,
         0,
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Pushed first to last, so the first argument ends up deepest and the last one at depth 0.
        for (const Builder& b : k.args)
            b(ctx);
        const int n = static_cast<int>(k.args.size());
        // Taken before the call, so that a refusal can be compared with it: the list in the last
        // row must stop the call before the int8 above it or the double below it changes.
        const auto before = top_values(ctx, n);
        ASSERT_EQ(unify_numeric_args(ctx, n), k.error);
        if (k.error != 0) {
            EXPECT_EQ(top_values(ctx, n), before) << "nothing converted";
        } else {
            for (int i = 0; i < n; ++i) {
                // Turns the argument number into a stack depth: with n = 3 the first argument is
                // at depth 2 and the last at depth 0.
                const int depth = n - 1 - i;
                if (k.class_word == 0) {
                    EXPECT_TRUE(is_double(ctx, depth));
                } else {
                    EXPECT_EQ(class_at(ctx, depth), k.class_word);
                    // An extra of 3 marks a numeric array that carries a class header. In a plain
                    // matrix the same field holds the column count, so the class word has to be
                    // checked along with it.
                    EXPECT_EQ(value_descriptor(ctx, depth)->extra, 3);
                }
                if (!k.ints.empty()) {
                    EXPECT_EQ(int_elements(ctx, depth), k.ints[i]);
                }
            }
        }
        // Takes off all n values, after a refusal too, so that the depths in the next row count
        // from its own arguments.
        drop_below(ctx, 0, n);
    }
    // (double, int8) gives the doubles 2.5 and -3.
    push_real(ctx, 2.5);
    // The table checks just the type of a double result; here the elements are read as well. The
    // int8 is pushed second and so sits at depth 0.
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 1}, {-3});
    ASSERT_EQ(unify_numeric_args(ctx, 2), 0);
    EXPECT_EQ(doubles_at(ctx, 1), std::vector<double>{2.5});
    EXPECT_EQ(doubles_at(ctx, 0), std::vector<double>{-3});
}

TEST_F(ConversionTest, BitPatternConversion) {
    // The conversion of operator operands: truncation toward zero and wrap-around.
    struct Case {
        const char* name;
        Builder source;
        // Element size in bytes. Together with is_unsigned it names the target class: 2 and true
        // mean uint16.
        int size;
        bool is_unsigned;
        int64_t expected;
    };
    // The low bytes of the value are kept: 300 - 256 = 44, 258 - 256 = 2, 200 - 256 = -56 and
    // 65536 - 5 = 65531. NaN gives INT64_MIN at 8 bytes and 0 at 1 byte, which agree, as the low
    // byte of INT64_MIN is 0. The by-value conversion gives 127 for the 300 and 0 for NaN at
    // either size.
    const Case cases[] = {
        {"int8 of 300", real(300), 1, false, 44},
        {"int8 of -1.7", real(-1.7), 1, false, -1},
        {"int8 of NaN", real(kNaN), 1, false, 0},
        {"int64 of NaN", real(kNaN), 8, false, INT64_MIN},
        {"uint8 of uint16 258", typed<uint16_t>(ArrayClass::uint16, {1, 1}, {258}), 1, true, 2},
        {"int8 of uint8 200", typed<uint8_t>(ArrayClass::uint8, {1, 1}, {200}), 1, false, -56},
        {"uint16 of int8 -5", typed<int8_t>(ArrayClass::int8, {1, 1}, {-5}), 2, true, 65531},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // An ASSERT, because int_elements below makes sense only once the value has an integer
        // class.
        ASSERT_EQ(
            convert_int_class(ctx, 0, k.size, k.is_unsigned, false, IntConversion::bit_pattern), 0);
        EXPECT_EQ(int_elements(ctx, 0), std::vector<int64_t>{k.expected});
        drop_below(ctx, 0, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// To double and single.

TEST_F(ConversionTest, ConvertToDouble) {
    // class_word picks the form of the result. With -1 the whole descriptor is compared, kind
    // included; otherwise the value keeps a class header, and kind, size and class word are
    // compared.
    struct Case {
        const char* name;
        Builder source;
        ValueDescriptor descriptor;  // size and extra checked; kind 2 means class 64/65
        int32_t class_word;          // -1 for a plain matrix
        std::vector<double> elements;
    };
    // A result of two dimensions loses its header: kind 0 is real and 1 complex, size counts
    // 8-byte units and extra the columns, so 2 x 3 gives {0, 6, 3} and a complex 2 x 2 gives {1,
    // 8, 2}. With three dimensions a header of 3 units stays in front, hence 3 + 4. A double has
    // 53 significant bits, so 2^53 + 1 rounds to 2^53 and 2^64 - 1 rounds up to 2^64.
    const Case cases[] = {
        {"single 2 x 3",
         typed<float>(ArrayClass::single_real, {2, 3}, {1, 2, 3, 4, 5, 6}),
         {0, 6, 3},
         -1,
         {1, 2, 3, 4, 5, 6}},
        {"complex single 2 x 2",
         typed<float>(ArrayClass::single_complex, {2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
         {1, 8, 2},
         -1,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"single 2 x 1 x 2",
         typed<float>(ArrayClass::single_real, {2, 1, 2}, {1.5f, 2, 3, 4}),
         {2, 3 + 4, 3},
         64,
         {1.5, 2, 3, 4}},
        {"int8 2 x 2 x 2",
         typed<int8_t>(ArrayClass::int8, {2, 2, 2}, {1, -2, 3, -4, 5, -6, 7, -8}),
         {2, 3 + 8, 3},
         64,
         {1, -2, 3, -4, 5, -6, 7, -8}},
        {"uint16 1 x 3",
         typed<uint16_t>(ArrayClass::uint16, {1, 3}, {0, 65535, 7}),
         {0, 3, 3},
         -1,
         {0, 65535, 7}},
        {"int32 3 x 1",
         typed<int32_t>(ArrayClass::int32, {3, 1}, {INT32_MIN, -1, INT32_MAX}),
         {0, 3, 1},
         -1,
         {-2147483648.0, -1, 2147483647.0}},
        {"char 'A'", text({'A'}), {0, 1, 1}, -1, {65}},
        {"empty char",
         typed<uint16_t>(kCharClass, {0, 0}, {}, BinaryTag::char_array),
         {0, 0, 0},
         -1,
         {}},
        {"logical [1 0]", logical({1, 0}), {0, 2, 2}, -1, {1, 0}},
        {"int64 2^53 + 1",
         typed<int64_t>(ArrayClass::int64, {1, 1}, {(int64_t{1} << 53) + 1}),
         {0, 1, 1},
         -1,
         {9007199254740992.0}},
        {"int64 minimum",
         typed<int64_t>(ArrayClass::int64, {1, 1}, {INT64_MIN}),
         {0, 1, 1},
         -1,
         {-9223372036854775808.0}},
        {"uint64 2^64 - 1",
         typed<uint64_t>(ArrayClass::uint64, {1, 1}, {UINT64_MAX}),
         {0, 1, 1},
         -1,
         {18446744073709551616.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // Where the value's data begin. The conversion must leave them there, whatever the change
        // in size, so the end can be worked out from this index.
        const int32_t start = value_data_index(ctx, 0);
        uint8_t converted = 0;
        ASSERT_EQ(convert_to_float(ctx, 0, false, &converted), 0);
        EXPECT_EQ(converted, 1);
        const ValueDescriptor d = top();
        if (k.class_word < 0) {
            EXPECT_EQ(d, k.descriptor);
        } else {
            EXPECT_EQ(d.kind, 2);
            EXPECT_EQ(d.size, k.descriptor.size);
            EXPECT_EQ(class_at(ctx, 0), k.class_word);
        }
        // The stack must end exactly where the converted value does. For the 2 x 2 x 2 int8 that
        // is 3 + 8 = 11 units after start; working room left claimed above it, or a size that was
        // not updated, would show here.
        EXPECT_EQ(ctx->data_used, start + d.size);
        EXPECT_EQ(double_elements(ctx, 0), k.elements);
        drop_below(ctx, 0, 1);
    }
}

// A single result keeps its class header even as a scalar or an empty array, unlike the doubles
// above, so kind 2 and extra 3 hold in each row and just class, dimensions and size vary.
TEST_F(ConversionTest, ConvertToSingle) {
    struct Case {
        const char* name;
        Builder source;
        int32_t class_word;
        Dims dims;
        // In 8-byte units: 2 for the header of a two-dimensional array or 3 for three dimensions,
        // plus the floats packed two to a unit and rounded up. Three floats in a 1 x 3 array take
        // 2 + 2 = 4.
        int32_t size;
        std::vector<float> elements;
    };
    // Two complex elements stored as the real parts 1, 2 followed by the imaginary parts 3, 4. The
    // third dimension keeps this double in a class array instead of a plain complex matrix.
    const Builder nd_complex = [](EngineContext* c) {
        push_test_array<double>(c, BinaryTag::numeric_array, ArrayClass::double_complex, {1, 1, 2},
                                {1, 2, 3, 4});
    };
    // Class 66 is real and 67 complex. 1e39 lies beyond the largest float and becomes infinity,
    // while 3.4028235e38 still rounds to that largest float. 16777217 is 2^24 + 1, one bit too
    // long for a float, and rounds to 2^24. 2^40 is a power of two and stays exact. The int64 row
    // uses different values in each place, so an element overwritten before it was read would
    // show.
    const Case cases[] = {
        {"double 1.1", real(1.1), 66, {1, 1}, 3, {1.1f}},
        {"double beyond the float range",
         [](EngineContext* c) {
             push_rows(c, 1, 4, {1e39, -1e39, 3.4028235e38, kInf});
         },
         66,
         {1, 4},
         4,
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()}},
        {"complex double 1 x 2",
         [](EngineContext* c) {
             push_complex_rows(c, 1, 2, {1, 2}, {3, 4});
         },
         67,
         {1, 2},
         4,
         {1, 2, 3, 4}},
        {"complex class 65", nd_complex, 67, {1, 1, 2}, 5, {1, 2, 3, 4}},
        {"empty double", [](EngineContext* c) { push_empty(c); }, 66, {0, 0}, 2, {}},
        {"int8 1 x 3",
         typed<int8_t>(ArrayClass::int8, {1, 3}, {-1, 2, -3}),
         66,
         {1, 3},
         4,
         {-1, 2, -3}},
        {"int32 16777217",
         typed<int32_t>(ArrayClass::int32, {1, 1}, {16777217}),
         66,
         {1, 1},
         3,
         {16777216.0f}},
        {"int64 1 x 3 (narrowing, from the first up)",
         typed<int64_t>(ArrayClass::int64, {1, 3}, {1, -2, int64_t{1} << 40}),
         66,
         {1, 3},
         4,
         {1, -2, 1099511627776.0f}},
        {"uint8 2 x 1 x 2",
         typed<uint8_t>(ArrayClass::uint8, {2, 1, 2}, {1, 2, 3, 255}),
         66,
         {2, 1, 2},
         5,
         {1, 2, 3, 255}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        const int32_t start = value_data_index(ctx, 0);
        uint8_t converted = 0;
        ASSERT_EQ(convert_to_float(ctx, 0, true, &converted), 0);
        EXPECT_EQ(converted, 1);
        EXPECT_EQ(class_at(ctx, 0), k.class_word);
        // The size is the part that differs from the double form: 1.1 took one unit as a plain
        // scalar and takes three here, two of header and one that holds the float.
        EXPECT_EQ(top(), (ValueDescriptor{2, k.size, 3}));
        EXPECT_EQ(dims_of(ctx, 0), k.dims);
        EXPECT_EQ(ctx->data_used, start + k.size);
        EXPECT_EQ(single_elements(ctx, 0), k.elements);
        drop_below(ctx, 0, 1);
    }
    // 1.1 as a single is the float nearest 1.1, not 1.1 itself.
    push_real(ctx, 1.1);
    // The flag pointer is optional: a null pointer is passed where the caller does not need to
    // know whether anything changed.
    ASSERT_EQ(convert_to_float(ctx, 0, true, nullptr), 0);
    EXPECT_EQ(single_elements(ctx, 0)[0], 1.1f);
    // The float is widened again for this comparison. It must differ from 1.1, which shows that
    // precision was really given up and the double was not kept under a new label.
    EXPECT_NE(static_cast<double>(single_elements(ctx, 0)[0]), 1.1);
}

TEST_F(ConversionTest, ConvertToFloatAtDepthsAndFailures) {
    // Nothing to do: the flag stays clear and nothing moves.
    push_real(ctx, 1);
    // Starts as 7, neither of the two answers, so the 0 expected below proves that the call writes
    // the flag even when it has nothing to convert.
    uint8_t converted = 7;
    ASSERT_EQ(convert_to_float(ctx, 0, false, &converted), 0);
    EXPECT_EQ(converted, 0);
    drop_below(ctx, 0, 1);

    // At depth 1 the top value stays on top, unchanged.
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 2}, {5, 6});
    push_test_text(ctx, {'x', 'y', 'z'});
    // The int8 pair below takes 3 units, a header of 2 and one unit of bytes, and becomes two bare
    // doubles in 2 units. Descriptors hold sizes and no positions, so the data of the text above
    // must move down by one unit and still read the same.
    const ValueImage top_before = value_image(ctx, 0);
    ASSERT_EQ(convert_to_float(ctx, 1, false, nullptr), 0);
    EXPECT_EQ(value_image(ctx, 0), top_before);
    EXPECT_EQ(doubles_at(ctx, 1), (std::vector<double>{5, 6}));
    drop_below(ctx, 0, 2);

    // Depth -2 over an int8 and a list: 45, the int8 stays converted.
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {1, 1}, {4});
    push_test_list(ctx, 0);
    // A negative depth -n covers the top n values. The lower one is converted before the list is
    // reached, so this call can fail halfway, unlike unify_numeric_args, which refuses before it
    // changes anything.
    EXPECT_EQ(convert_to_float(ctx, -2, false, nullptr), 45);
    EXPECT_EQ(doubles_at(ctx, 1), std::vector<double>{4});
    drop_below(ctx, 0, 2);

    // In-place widening needs numel free units.
    fill_leaving(15, 2 + 2);
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {4, 4},
                            std::vector<int8_t>(16, 3));
    ASSERT_EQ(free_data_units(ctx), 15);
    const ValueImage source = value_image(ctx, 0);
    EXPECT_EQ(convert_to_float(ctx, 0, false, nullptr), 3);
    EXPECT_EQ(value_image(ctx, 0), source);
    // The limit is the same for singles. Their 16 floats would fill just 8 units, but the room
    // asked for is still one unit for each element.
    EXPECT_EQ(convert_to_float(ctx, 0, true, nullptr), 3);
    // Two values go, the array and the filler beneath it, so that the next filler is measured from
    // the same starting point.
    drop_below(ctx, 0, 2);
    // The same array with exactly 16 free units must convert, which fixes the limit at the element
    // count and not one above it.
    fill_leaving(16, 2 + 2);
    push_test_array<int8_t>(ctx, BinaryTag::numeric_array, ArrayClass::int8, {4, 4},
                            std::vector<int8_t>(16, 3));
    EXPECT_EQ(convert_to_float(ctx, 0, false, nullptr), 0);
    EXPECT_EQ(doubles_at(ctx, 0), std::vector<double>(16, 3));
}

// ---------------------------------------------------------------------------------------------
// To an integer class.

struct IntCase {
    // One conversion of the value on top. size and is_unsigned name the target class, strict asks
    // for an error where the plain conversion would round or clamp, and expected may be left out
    // of rows that fail.
    const char* name;
    Builder source;
    int size;
    bool is_unsigned;
    bool strict;
    int error;
    std::vector<int64_t> expected = {};
};

// Runs the rows one after another on the same stack. It calls the conversion at depth 0, checks
// the class, tag and elements on success and an unchanged value on failure, then removes the
// value.
void run_int_cases(EngineContext* ctx, const std::vector<IntCase>& cases) {
    for (const IntCase& k : cases) {
        SCOPED_TRACE(k.name);
        k.source(ctx);
        // Copied before the call, because a failed conversion must leave the value as it was,
        // which includes elements converted before the offending one.
        const ValueImage before = value_image(ctx, 0);
        // A failed ASSERT returns from this helper alone. The remaining rows are skipped, but the
        // test that called it continues with its next statement.
        ASSERT_EQ(convert_to_int_class(ctx, 0, k.size, k.is_unsigned, k.strict), k.error);
        if (k.error == 0) {
            // The class word is the element size, plus 128 for unsigned: int16 gives 2 and uint16
            // gives 130.
            EXPECT_EQ(class_at(ctx, 0), k.size + (k.is_unsigned ? 128 : 0));
            EXPECT_EQ(value_descriptor(ctx, 0)->extra, 3);
            EXPECT_EQ(int_elements(ctx, 0), k.expected);
        } else {
            EXPECT_EQ(value_image(ctx, 0), before);
        }
        drop_below(ctx, 0, 1);
    }
}

TEST_F(ConversionTest, IntClassFromFloatsByValue) {
    // The imaginary part 9 must be dropped, so the result is 2.6 rounded to 3, the same as for a
    // real number.
    const Builder complex_26 = [](EngineContext* c) { push_complex(c, 2.6, 9); };
    // By value means round first, halves away from zero, then clamp: 255.5 goes to 256 and back to
    // 255, and -2.5 to -3. NaN gives 0 at 8 bytes too, where the bit pattern form gives INT64_MIN.
    // 9.3e18 is above 2^63, so it clamps. 1.5e19 lies between the int64 and uint64 limits and must
    // not pass through a signed integer; the casts exist because expected holds int64 bit
    // patterns. In the complex single the first two floats are the real parts.
    run_int_cases(
        ctx,
        {
            {"int8 of 300", real(300), 1, false, false, 0, {127}},
            {"int8 of -300", real(-300), 1, false, false, 0, {-128}},
            {"int8 of -1.7", real(-1.7), 1, false, false, 0, {-2}},
            {"int8 of 2.5", real(2.5), 1, false, false, 0, {3}},
            {"int8 of -2.5", real(-2.5), 1, false, false, 0, {-3}},
            {"int8 of NaN", real(kNaN), 1, false, false, 0, {0}},
            {"int8 of +Inf", real(kInf), 1, false, false, 0, {127}},
            {"int8 of -Inf", real(-kInf), 1, false, false, 0, {-128}},
            {"int8 of 2.6 + 9i", complex_26, 1, false, false, 0, {3}},
            {"uint8 of -5", real(-5), 1, true, false, 0, {0}},
            {"uint8 of 255.5", real(255.5), 1, true, false, 0, {255}},
            {"int32 of 2147483647.5", real(2147483647.5), 4, false, false, 0, {INT32_MAX}},
            {"int64 of 9.3e18", real(9.3e18), 8, false, false, 0, {INT64_MAX}},
            {"int64 of -9.3e18", real(-9.3e18), 8, false, false, 0, {INT64_MIN}},
            {"int64 of NaN", real(kNaN), 8, false, false, 0, {0}},
            {"uint64 of 2e19", real(2e19), 8, true, false, 0, {static_cast<int64_t>(UINT64_MAX)}},
            {"uint64 of 1.5e19",
             real(1.5e19),
             8,
             true,
             false,
             0,
             {static_cast<int64_t>(uint64_t{15000000000000000000u})}},
            {"int16 of single 300.7",
             typed<float>(ArrayClass::single_real, {1, 1}, {300.7f}),
             2,
             false,
             false,
             0,
             {301}},
            {"int16 of a complex single",
             typed<float>(ArrayClass::single_complex, {1, 2}, {-1.5f, 7, 9, 9}),
             2,
             false,
             false,
             0,
             {-2, 7}},
            {"element size 3", real(1), 3, false, false, 45},
        });

    // The result keeps the source's dimensions and element order.
    push_test_array<double>(ctx, BinaryTag::numeric_array, ArrayClass::double_real, {2, 2, 2},
                            {1, 2, 3, 4, 5, 6, 7, 8});
    // Eight doubles shrink to eight bytes, a single unit of data. With 1 to 8 as elements, a value
    // written over one not yet read would show in the order.
    ASSERT_EQ(convert_to_int_class(ctx, 0, 1, false, false), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{2, 2, 2}));
    EXPECT_EQ(int_elements(ctx, 0), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    drop_below(ctx, 0, 1);
    push_empty(ctx);
    // An empty matrix has no elements to convert but still has to gain a class header, so its 0 x
    // 0 shape must survive.
    ASSERT_EQ(convert_to_int_class(ctx, 0, 4, false, false), 0);
    EXPECT_EQ(dims_of(ctx, 0), (Dims{0, 0}));
}

TEST_F(ConversionTest, IntClassFromIntegersByValue) {
    // Integers clamp to the target's range without a detour that loses bits or sign. Equal element
    // size does not mean that the data can stay as they are: int32 -1 becomes 0 as uint32, and the
    // uint32 maximum becomes INT32_MAX. A char counts as an unsigned 16-bit number, so 40000
    // clamps to 32767 and is not read as negative. In the row with 200 and 5 just the first
    // element is clamped.
    run_int_cases(ctx, {
                           {"uint16 258 -> uint8",
                            typed<uint16_t>(ArrayClass::uint16, {1, 1}, {258}),
                            1,
                            true,
                            false,
                            0,
                            {255}},
                           {"int16 -1 -> uint8",
                            typed<int16_t>(ArrayClass::int16, {1, 1}, {-1}),
                            1,
                            true,
                            false,
                            0,
                            {0}},
                           {"uint8 200 -> int16",
                            typed<uint8_t>(ArrayClass::uint8, {1, 1}, {200}),
                            2,
                            false,
                            false,
                            0,
                            {200}},
                           {"uint8 200 -> int8",
                            typed<uint8_t>(ArrayClass::uint8, {1, 2}, {200, 5}),
                            1,
                            false,
                            false,
                            0,
                            {127, 5}},
                           {"int32 -1 -> uint32",
                            typed<int32_t>(ArrayClass::int32, {1, 1}, {-1}),
                            4,
                            true,
                            false,
                            0,
                            {0}},
                           {"uint32 max -> int32",
                            typed<uint32_t>(ArrayClass::uint32, {1, 1}, {4294967295u}),
                            4,
                            false,
                            false,
                            0,
                            {INT32_MAX}},
                           {"uint64 max -> int64",
                            typed<uint64_t>(ArrayClass::uint64, {1, 1}, {UINT64_MAX}),
                            8,
                            false,
                            false,
                            0,
                            {INT64_MAX}},
                           {"int64 min -> int16",
                            typed<int64_t>(ArrayClass::int64, {1, 1}, {INT64_MIN}),
                            2,
                            false,
                            false,
                            0,
                            {INT16_MIN}},
                           {"int8 -7 -> int64",
                            typed<int8_t>(ArrayClass::int8, {1, 1}, {-7}),
                            8,
                            false,
                            false,
                            0,
                            {-7}},
                           {"char 40000 -> int16", text({40000}), 2, false, false, 0, {32767}},
                       });

    // Relabelled only, the data not moved: char to uint16, logical to uint8.
    const std::pair<Builder, int> relabels[] = {{text({'A', 'B'}), 2}, {logical({1, 0}), 1}};
    for (const auto& [source, size] : relabels) {
        source(ctx);
        // Size and address are noted before the call; with both unchanged afterwards, no element
        // was moved and no room was taken.
        const int32_t used = ctx->data_used;
        const void* data = value_data(ctx, 0);
        ASSERT_EQ(convert_to_int_class(ctx, 0, size, true, false), 0);
        // The char or logical tag gives way to 3, the tag of numeric arrays. That and the class
        // word are what tells the result from its source.
        EXPECT_EQ(top().extra, 3);
        EXPECT_EQ(class_at(ctx, 0), size + 128);
        EXPECT_EQ(ctx->data_used, used);
        EXPECT_EQ(value_data(ctx, 0), data);
        drop_below(ctx, 0, 1);
    }
}

TEST_F(ConversionTest, IntClassStrict) {
    // Strict reports what the plain form would adjust: 102 for a number that is not whole, 103 for
    // one outside the range, NaN and infinity included. The limits themselves pass, as 127, -128
    // and -2^31 show, and 2^31 and 2^64 are the first values beyond int32 and uint64. Integer
    // sources are judged by value and not by class: uint8 100 fits int8 and 200 does not. Lists
    // and cell arrays give 45.
    run_int_cases(ctx, {
                           {"int8 of 300", real(300), 1, false, true, 103},
                           {"int8 of 2.5", real(2.5), 1, false, true, 102},
                           {"int8 of NaN", real(kNaN), 1, false, true, 103},
                           {"int8 of Inf", real(kInf), 1, false, true, 103},
                           {"int8 of 127", real(127), 1, false, true, 0, {127}},
                           {"int8 of -128", real(-128), 1, false, true, 0, {-128}},
                           {"int32 of 2.5", real(2.5), 4, false, true, 102},
                           {"int32 of 2^31", real(2147483648.0), 4, false, true, 103},
                           {"int32 of -2^31", real(-2147483648.0), 4, false, true, 0, {INT32_MIN}},
                           {"uint64 of 2^64", real(18446744073709551616.0), 8, true, true, 103},
                           {"uint8 of int16 -1", typed<int16_t>(ArrayClass::int16, {1, 1}, {-1}), 1,
                            true, true, 103},
                           {"uint8 of int16 255",
                            typed<int16_t>(ArrayClass::int16, {1, 1}, {255}),
                            1,
                            true,
                            true,
                            0,
                            {255}},
                           {"int8 of uint8 200", typed<uint8_t>(ArrayClass::uint8, {1, 1}, {200}),
                            1, false, true, 103},
                           {"int8 of uint8 100",
                            typed<uint8_t>(ArrayClass::uint8, {1, 1}, {100}),
                            1,
                            false,
                            true,
                            0,
                            {100}},
                           {"uint16 of int16 -1", typed<int16_t>(ArrayClass::int16, {1, 1}, {-1}),
                            2, true, true, 103},
                           {"a list", kList, 1, false, true, 45},
                           {"a cell array", [](EngineContext* c) { push_test_list(c, 2); }, 1,
                            false, true, 45},
                       });
}

// A whole double scalar on top converts to int32 in place: the value and the stacks' tops are
// those of the general conversion, and with too little room for it both fail alike.
TEST_F(ConversionTest, Int32OfAWholeScalarInPlace) {
    // Both ends of the int32 range are included, and -0.0, which is whole and has to give the same
    // integer zero as 0.0.
    const double values[] = {0.0, -0.0, 1.0, -5.0, 7e5, 2147483647.0, -2147483648.0};
    for (double x : values) {
        SCOPED_TRACE(x);
        push_real(ctx, x);
        // The reference result comes from the general conversion with strict set. Its image and
        // both stack tops are kept, then the same number is pushed again for the short way.
        ASSERT_EQ(convert_int_class(ctx, 0, 4, false, true, IntConversion::by_value), 0);
        const ValueImage general = value_image(ctx, 0);
        const int32_t data_used = ctx->data_used, descriptor_top = ctx->descriptor_top;
        drop_below(ctx, 0, 1);
        push_real(ctx, x);
        // True means that the conversion has been done, so the value on top is an int32 already
        // and must not be converted a second time.
        ASSERT_TRUE(int32_scalar_in_place(ctx));
        EXPECT_EQ(value_image(ctx, 0), general);
        EXPECT_EQ(ctx->data_used, data_used);
        EXPECT_EQ(ctx->descriptor_top, descriptor_top);
        drop_below(ctx, 0, 1);
    }
    // Not whole, outside int32, not a real double scalar: left to the general conversion.
    for (double x : {0.5, 2147483648.0, -2147483649.0, kNaN, kInf}) {
        // 2147483648 and -2147483649 are the first whole numbers outside int32 on either side, so
        // a range check that is off by one would accept one of them.
        push_real(ctx, x);
        EXPECT_FALSE(int32_scalar_in_place(ctx)) << x;
        drop_below(ctx, 0, 1);
    }
    for (const Builder& b : {Builder{[](EngineContext* c) { push_complex(c, 2, 1); }},
                             typed<int32_t>(ArrayClass::int32, {1, 1}, {3}),
                             typed<double>(ArrayClass::double_real, {1, 2}, {1, 2})}) {
        b(ctx);
        // False must also mean untouched, since the caller goes on to hand the same value to the
        // general conversion.
        const ValueImage before = value_image(ctx, 0);
        EXPECT_FALSE(int32_scalar_in_place(ctx));
        EXPECT_EQ(value_image(ctx, 0), before);
        drop_below(ctx, 0, 1);
    }
    // One unit short of the room the general conversion needs.
    fill_leaving(array_header_units(2) + 1, 1);
    // The filler has allowed for this one unit, so 3 units are free after the push. The int32
    // scalar needs 3 in all and would replace 1, so it would fit if it were built in place.
    push_real(ctx, 3);
    const ValueImage before = value_image(ctx, 0);
    // Even so the answer has to be the overflow of the general conversion. Otherwise the outcome
    // at the edge of the stack would depend on whether the number happened to be whole.
    EXPECT_EQ(convert_to_int_class(ctx, 0, 4, false, true), err::dataOverflow);
    EXPECT_EQ(value_image(ctx, 0), before);
}

TEST_F(ConversionTest, IntClassAtDepth) {
    push_real(ctx, 300);
    push_test_text(ctx, {'t'});
    const ValueImage top_before = value_image(ctx, 0);
    // The double grows from 1 unit to 3, a header of 2 and one for the byte, so the text above it
    // has to move up. This is the opposite of the float case at depth 1, where the lower value
    // shrinks.
    ASSERT_EQ(convert_to_int_class(ctx, 1, 1, false, false), 0);
    EXPECT_EQ(value_image(ctx, 0), top_before);
    EXPECT_EQ(int_elements(ctx, 1), std::vector<int64_t>{127});
    // A strict failure at the depth leaves both values as they were.
    push_real(ctx, 2.5);
    // The first pair is still on the stack; depths count from the top, so depth 1 now means 2.5.
    push_test_text(ctx, {'u'});
    const auto before = top_values(ctx, 2);
    // The same refusal as the 102 in the strict table, here with a value on top that must not have
    // moved either.
    EXPECT_EQ(convert_to_int_class(ctx, 1, 1, false, true), err::nonIntArg);
    EXPECT_EQ(top_values(ctx, 2), before);
}

}  // namespace
}  // namespace mervato::testing
