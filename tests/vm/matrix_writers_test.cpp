// The row writers in every display format, seen through display_value (which adds the header
// line of numeric arrays), the writers' inline form, their break poll, and the shape phrases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/output_fixture.h"

namespace mervato {
namespace {

using testing::Dims;
using testing::OutputTest;

// Feeds values of each class through the display code under a chosen format letter and precision
// and compares the exact text, blanks and line ends included. The table tests hand a list of cases
// to run(), which sets the format, pushes a value and reads back what shown() printed. Other tests
// call the display functions directly, with a buffer of their own, and read the text from
// out->written. The shape phrase tests at the end need no fixture, since describe_value_shape
// works on a plain buffer and a position.
class WriterTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        install_outputs();
    }
    // One row of a table: letter and precision go to set_format, and push gets the fixture as an
    // argument so that lambdas without captures can reach its push helpers.
    struct Case {
        const char* name;
        char letter;
        int precision;
        std::function<void(WriterTest&)> push;
        const char* text;
    };
    void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            set_format(c.letter, c.precision);
            // Taken before the push, so the comparison after shown() holds only if displaying a
            // value also takes it off the descriptor stack. A leftover is reported under the case
            // that caused it.
            const int32_t top = ctx->descriptor_top;
            c.push(*this);
            EXPECT_EQ(shown(), c.text) << c.name;
            EXPECT_EQ(ctx->descriptor_top, top) << c.name;
        }
    }
};

TEST_F(WriterTest, DoubleMatrices) {
    // The integer letters at the end work on 64 bits: -1 fills all 16 hex digits under x and is
    // 18446744073709551615 under u, while 1e300 under d stops at 9223372036854775807.
    run({
        {"integral", 'f', 4,
         [](WriterTest& t) {
             t.push_matrix_rows(2, 2, {1, 2, 3, 4});
         },
         "     1     2\n     3     4\n"},
        {"fraction", 'f', 4,
         [](WriterTest& t) {
             // One fraction moves the whole row to fixed digits, so the 1 prints as 1.0000. Each
             // field is 10 wide here, the precision 4 plus 6.
             t.push_row({1, 2.5});
         },
         "    1.0000    2.5000\n"},
        {"1e7 is not below the limit", 'f', 4,
         [](WriterTest& t) {
             // 10000000.0000 has 13 characters and overruns the field of 10; one blank still
             // separates it from what comes before.
             t.push_row({1e7, 1});
         },
         " 10000000.0000    1.0000\n"},
        {"NaN keeps 0 digits", 'f', 4,
         [](WriterTest& t) {
             t.push_row({1, NAN});
         },
         "     1   nan\n"},
        {"Inf does not", 'f', 4,
         [](WriterTest& t) {
             t.push_row({1, INFINITY});
         },
         "    1.0000       inf\n"},
        {"bank", 'F', 2,
         [](WriterTest& t) {
             // The bank form keeps its two digits even for whole numbers, in fields of 2 + 6 = 8.
             t.push_row({1, 2});
         },
         "    1.00    2.00\n"},
        {"g", 'g', 4,
         [](WriterTest& t) {
             t.push_row({0.5, 100});
         },
         "       0.5       100\n"},
        {"complex", 'f', 4,
         [](WriterTest& t) {
             // The second list holds the imaginary parts. The 3 has a zero one, which is replaced
             // by blanks, so the row ends in blanks that belong to the expected text.
             t.push_matrix_rows(1, 2, {1, 3}, {2, 0});
         },
         "   1 +  2j   3     \n"},
        {"empty 0x3", 'f', 4, [](WriterTest& t) { t.push_matrix_rows(0, 3, {}); }, " []\n"},
        {"rat", '/', 4,
         [](WriterTest& t) {
             t.push_row({0.5, 0.25});
         },
         " 1/2  1/4 \n"},
        {"rat of a complex row", '/', 4,
         [](WriterTest& t) {
             // The j follows the numerator: 0.25 as an imaginary part reads 1j/4.
             t.push_matrix_rows(1, 2, {0.5, 0}, {0.25, 0});
         },
         " 1/2+1j/4 0 \n"},
        {"plus", '+', 4,
         [](WriterTest& t) {
             t.push_row({1, 0, -2});
         },
         "+ -\n"},
        {"plus of NaN and imaginary", '+', 4,
         [](WriterTest& t) {
             // NaN as a real part counts as '-', 0 + 2i gives 'I', and a NaN imaginary part beside
             // a real 0 gives the trailing blank.
             t.push_matrix_rows(1, 3, {NAN, 0, 0}, {0, 2, NAN});
         },
         "-I \n"},
        {"int x", 'x', 0, [](WriterTest& t) { t.push_number(255); }, "  0xff\n"},
        {"int x of -1", 'x', 0, [](WriterTest& t) { t.push_number(-1); }, " 0xffffffffffffffff\n"},
        {"int o", 'o', 0, [](WriterTest& t) { t.push_number(8); }, "   010\n"},
        {"int b", 'b', 0, [](WriterTest& t) { t.push_number(5); }, " 0b101\n"},
        {"int d truncates", 'd', 0,
         [](WriterTest& t) {
             t.push_row({2.7, -2.7});
         },
         "     2    -2\n"},
        {"int u of -1", 'u', 0, [](WriterTest& t) { t.push_number(-1); },
         "  18446744073709551615\n"},
        {"int d saturates", 'd', 0, [](WriterTest& t) { t.push_number(1e300); },
         "  9223372036854775807\n"},
        {"int d of NaN", 'd', 0, [](WriterTest& t) { t.push_number(NAN); }, "   nan\n"},
    });
}

TEST_F(WriterTest, PrecisionsNearTheIntLimitsKeepTheirWidthsInRange) {
    // The host and saved states may hold any precision; the field widths derived from it must
    // not overflow (the sanitizer build traps if they do), and each row still ends its line.
    for (int precision : {INT32_MAX, 2113929216, INT32_MIN}) {
        for (char letter : {'g', 'e'}) {
            SCOPED_TRACE(::testing::Message() << letter << " " << precision);
            set_format(letter, precision);
            push_matrix_rows(1, 2, {1, 3}, {2, 0});
            const std::string complex_row = shown();
            push_row({0.5, 100});
            const std::string real_row = shown();
            push_single({1, 2}, {1, 3}, {2, 0});
            const std::string single_row = shown();
            for (const std::string& text : {complex_row, real_row, single_row}) {
                // Must stop the test here, because back() on an empty string is undefined.
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.back(), '\n');
                // The bound of 65536 characters catches a huge precision that is passed on as
                // padding or digits.
                EXPECT_LT(text.size(), 1u << 16);
            }
        }
    }
}

TEST_F(WriterTest, SingleIntegerCharAndLogicalArrays) {
    run({
        {"int16 scalar", 'f', 4,
         [](WriterTest& t) {
             // Integer fields are as wide as the longest value of the class plus one blank: -32768
             // has 6 characters, so int16 takes 7, int8 takes 5 and uint8 takes 4. A scalar
             // carries its class name directly behind the number instead of a header line.
             t.push_ints(ArrayClass::int16, {1, 1}, {42});
         },
         "     42int16\n"},
        {"uint64 scalar", 'f', 4,
         [](WriterTest& t) {
             // The bits of -1 read as unsigned are 2^64 - 1.
             t.push_ints(ArrayClass::uint64, {1, 1}, {-1});
         },
         " 18446744073709551615uint64\n"},
        {"uint8 row", 'f', 4,
         [](WriterTest& t) {
             t.push_ints(ArrayClass::uint8, {1, 3}, {1, 2, 3});
         },
         "1x3 uint8 array\n   1   2   3\n"},
        {"int8 plus form", '+', 4,
         [](WriterTest& t) {
             t.push_ints(ArrayClass::int8, {1, 3}, {-1, 0, 2});
         },
         "1x3 int8 array\n- +\n"},
        {"int8 scalar under plus keeps its number", '+', 4,
         [](WriterTest& t) {
             // The sign form applies to arrays; a scalar falls back to its digits.
             t.push_ints(ArrayClass::int8, {1, 1}, {-3});
         },
         "   -3int8\n"},
        {"single scalar", 'f', 4,
         [](WriterTest& t) {
             t.push_single({1, 1}, {3});
         },
         "     3single\n"},
        {"single scalar under g", 'g', 4,
         [](WriterTest& t) {
             t.push_single({1, 1}, {2.5f});
         },
         "       2.5single\n"},
        {"single precision capped at 7", 'f', 15,
         [](WriterTest& t) {
             // Seven digits give a field of 7 + 6 = 13, the same rule as for doubles.
             t.push_single({1, 1}, {0.5f});
         },
         "    0.5000000single\n"},
        {"complex single scalar", 'f', 4,
         [](WriterTest& t) {
             t.push_single({1, 1}, {1}, {2});
         },
         " 1+2j (single)\n"},
        {"single row", 'f', 4,
         [](WriterTest& t) {
             // Both values are whole, yet 100000 is large enough to bring in the four digits for
             // the row.
             t.push_single({1, 2}, {1, 100000});
         },
         "1x2 single array\n    1.0000 100000.0000\n"},
        {"single rat", '/', 4,
         [](WriterTest& t) {
             t.push_single({1, 2}, {0, 0.5f});
         },
         "1x2 single array\n 0  1/2 \n"},
        {"logical matrix", 'f', 4,
         [](WriterTest& t) {
             t.push_logicals({2, 2}, {1, 0, 0, 1});
         },
         " T F\n F T\n"},
        {"logical plus form", '+', 4,
         [](WriterTest& t) {
             // False is a blank, also at the end of a row, so the first line is a plus and a
             // blank.
             t.push_logicals({2, 2}, {1, 0, 0, 1});
         },
         "+ \n +\n"},
        {"logical scalar", 'f', 4,
         [](WriterTest& t) {
             t.push_logicals({1, 1}, {1});
         },
         "true\n"},
        {"logical scalar under plus", '+', 4,
         [](WriterTest& t) {
             t.push_logicals({1, 1}, {0});
         },
         "false\n"},
        {"empty logical", 'f', 4,
         [](WriterTest& t) {
             t.push_logicals({0, 3}, {});
         },
         "0x0 logical array\n []\n"},
        {"char rows", 'f', 4,
         [](WriterTest& t) {
             t.push_chars({2, 2}, "abcd");
         },
         "ab\ncd\n"},
        {"char with a line feed", 'f', 4,
         [](WriterTest& t) {
             // The line feed goes out as it is, so a single row fills two lines.
             t.push_chars({1, 3}, "a\nb");
         },
         "a\nb\n"},
        {"empty char", 'f', 4,
         [](WriterTest& t) {
             t.push_chars({0, 0}, "");
         },
         " ''\n"},
    });
}

TEST_F(WriterTest, InlineFormsHaveNoBlankWidthOrLineEnd) {
    set_format('f', 4);
    char buf[128];
    const int16_t value = -7;
    EXPECT_EQ(
        display_int_matrix(ctx, 1, 2, false, 1, 1, &value, true, false, false, sizeof buf, buf), 0);
    const float one = 1.5f;
    EXPECT_EQ(display_single_matrix(ctx, 1, 1, 1, &one, nullptr, true, false, sizeof buf, buf), 0);
    // With no rows and no columns only the brackets appear, without the leading blank of the " []"
    // that the full form prints.
    EXPECT_EQ(display_single_matrix(ctx, 1, 0, 0, &one, nullptr, true, false, sizeof buf, buf), 0);
    // The three calls append to the same output, so any padding or line end from one of them would
    // show between the pieces.
    EXPECT_EQ(out->written, "-7int161.5000single[]");
}

TEST_F(WriterTest, CharactersFrom0x80UseTheEncoder) {
    ctx->charset_encode = [](uint16_t unit, uint8_t* buffer, int* position, int capacity) {
        if (*position + 2 > capacity) return false;
        buffer[(*position)++] = '<';
        buffer[(*position)++] = static_cast<uint8_t>(unit >> 8);
        return true;
    };
    uint16_t* data = nullptr;
    const int32_t dims[2] = {1, 2};
    ASSERT_EQ(push_char_array(ctx, 2, dims, &data), 0);
    data[0] = 'a';
    // The high byte 0x41 is 'A', hence "<A". The 'a' before it lies below 0x80 and comes out
    // unchanged, which shows that it bypassed the encoder.
    data[1] = 0x4142;
    EXPECT_EQ(shown(), "a<A\n");
}

int break_always(intptr_t) {
    return 1;
}

TEST_F(WriterTest, BreakEndsTheRowsWith501) {
    set_format('f', 4);
    // The cast only fits the function into the field's type; it has to be called as int(intptr_t)
    // again.
    ctx->interrupt = reinterpret_cast<GenericCallback>(&break_always);
    double rows[6] = {1, 2, 3, 4, 5, 6};
    char buf[128];
    // Three rows of two columns. The break is noticed after the first row is out, so 3 to 6 never
    // appear.
    EXPECT_EQ(display_double_matrix(ctx, 1, 3, 2, rows, nullptr, sizeof buf, buf), err::halted);
    EXPECT_EQ(out->written, "     1     2\n");  // the first row stays written
}

TEST(ShapePhrases, NameShapeAndClass) {
    struct Case {
        int class_code;
        // The logical and char flags win over the integer class: size 1 unsigned with is_logical
        // is "logical", not uint8.
        bool is_unsigned, is_complex, is_logical, is_char;
        Dims dims;
        // The field count of a struct array, or -1 where there is none to print. The plural starts
        // at 2, so 0 reads "0 field".
        int nfields;
        const char* text;
    };
    const Case cases[] = {
        {1, false, false, false, false, {2, 3}, -1, "2x3 int8 array"},
        {8, true, false, false, false, {4, 1}, -1, "4x1 uint64 array"},
        {1, true, false, true, false, {1, 1}, -1, "logical value"},
        {1, false, false, false, false, {1, 1}, -1, "int8 number"},
        {0, false, false, false, false, {2, 3, 4}, -1, "2x3x4 array"},
        {0, false, true, false, false, {1, 1}, -1, "complex number"},
        {-1, false, true, false, false, {2, 2}, -1, "2x2 complex single array"},
        {2, true, false, false, true, {1, 21}, -1, "1x21 char array"},
        {3, false, false, false, false, {1, 2}, -1, "1x2 ??? array"},
        {-3, false, false, false, false, {1, 3}, 1, "1x3 struct array (1 field)"},
        {-3, false, false, false, false, {1, 3}, 2, "1x3 struct array (2 fields)"},
        {-3, false, false, false, false, {0, 0}, 0, "0x0 struct array (0 field)"},
        {-2, false, false, false, false, {2, 2}, -1, "2x2 cell array"},
        {-2, false, false, false, false, {1, 1}, -1, "1x1 cell number"},
    };
    for (const Case& c : cases) {
        char buf[64];
        int pos = 0;
        describe_value_shape(buf, sizeof buf, &pos, c.class_code, c.is_unsigned, c.is_complex,
                             c.is_logical, c.is_char, static_cast<int>(c.dims.size()),
                             c.dims.data(), c.nfields);
        // The length comes from pos, so the check does not depend on a terminating zero.
        EXPECT_EQ(std::string(buf, pos), c.text);
    }
}

TEST(ShapePhrases, ShortBuffers) {
    char buf[42];
    int pos = 23;  // 19 bytes left: nothing
    const int32_t dims[6] = {100000, 100000, 100000, 100000, 100000, 100000};
    describe_value_shape(buf, sizeof buf, &pos, 0, false, false, false, false, 6, dims, -1);
    EXPECT_EQ(pos, 23);
    pos = 0;
    // Five dims and four separators take 34 of the 42 bytes. The 8 left are fewer than 10, so
    // "x..." replaces the sixth dim, and the last 4 bytes hold " arr", which fills the buffer to
    // its end.
    describe_value_shape(buf, sizeof buf, &pos, 0, false, false, false, false, 6, dims, -1);
    // The dims stop with "x..." once fewer than 10 bytes remain; the rest is cut at the end.
    EXPECT_EQ(std::string(buf, pos), "100000x100000x100000x100000x100000x... arr");
}

}  // namespace
}  // namespace mervato
