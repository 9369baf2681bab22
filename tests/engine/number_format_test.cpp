// Number formatters: the exact texts of fmt_real's conversions and flags, its behaviour at the
// buffer limit, fmt_complex, and the integer formatters, each group as a table of cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/engine.h"
#include "engine/numeric_constants.h"

namespace mervato {
namespace {

// Every case sends one formatter call through run, which hands it a marker-filled buffer, a
// position that the formatter moves forward and a limit, and then checks that the bytes near and
// past the limit still hold the marker. The text before the final position is compared with a
// literal. Tables of rows go to check functions that add the row's input or number to a failure
// message. Limit cases also state the text already in the buffer, because the formatters append at
// the position instead of starting at byte 0.
constexpr char kSentinel = '#';
constexpr int kBufferSize = 128;

struct Output {
    std::string text;  // bytes 0 .. position
    int position;
    std::array<char, kBufferSize> bytes;
};

// Runs one formatter call over a sentinel-filled buffer that already holds `before`, and
// checks that no byte at index `limit - kept_free` or beyond was touched.
template <class Call>
Output run(Call call, int limit, const char* before = "", int kept_free = 1) {
    Output out{};
    out.bytes.fill(kSentinel);
    int position = static_cast<int>(std::strlen(before));
    std::memcpy(out.bytes.data(), before, position);
    call(out.bytes.data(), &position, limit);
    // With limit 8 and kept_free 1 the check starts at byte 7, so even a terminating zero written
    // there would fail it. With kept_free 0 it starts at byte 8 and text may fill byte 7.
    for (int k = limit - kept_free; k < kBufferSize; ++k)
        EXPECT_EQ(out.bytes[k], kSentinel) << "byte " << k << " written, limit " << limit;
    out.position = position;
    out.text.assign(out.bytes.data(), position);
    return out;
}

std::string real(double x, int precision, char conversion, int width = 0, FmtFlags flags = kFmtNone,
                 int limit = 64) {
    return run([&](char* b, int* p,
                   int l) { fmt_real(b, p, x, precision, conversion, width, flags, l); },
               limit)
        .text;
}

struct RealCase {
    double x;
    int precision;
    char conversion;
    int width;
    FmtFlags flags;
    const char* expected;
};

void check_real_cases(std::initializer_list<RealCase> cases) {
    for (const RealCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.conversion << c.precision << " w"
                                        << c.width << " flags " << c.flags);
        EXPECT_EQ(real(c.x, c.precision, c.conversion, c.width, c.flags), c.expected);
    }
}

// Equality is exact, so an entry off by one bit fails. The negative table has no entry for 10^0,
// hence the shift: 10^-1 sits at index 0.
TEST(NumberFormat, PowersOfTenTableMatchesPow) {
    for (int k = 0; k < kExactPowersOfTen; ++k)
        EXPECT_EQ(kPowersOfTen[k], std::pow(10.0, k)) << "10^" << k;
    for (int k = 1; k <= kTabledNegativePowers; ++k)
        EXPECT_EQ(kNegativePowersOfTen[k - 1], std::pow(10.0, -k)) << "10^-" << k;
}

// The precision does not shorten whole numbers: 123456789 comes out in full at precision 4. Two
// pairs of rows bracket the change to an exponent: 1999999999 is plain and 2e9 is not, 0.1 is
// plain and 0.09 becomes 9e-2. Unlike printf, exponents get no plus sign and no leading zero.
TEST(FmtReal, GeneralPrecision4) {
    check_real_cases({
        {0.5, 4, 'g', 0, kFmtNone, "0.5"},
        {1.0 / 3.0, 4, 'g', 0, kFmtNone, "0.3333"},
        {12.25, 4, 'g', 0, kFmtNone, "12.25"},
        {10, 4, 'g', 0, kFmtNone, "10"},
        {0, 4, 'g', 0, kFmtNone, "0"},
        {1.5e-5, 4, 'g', 0, kFmtNone, "1.5e-5"},
        {2.5e9, 4, 'g', 0, kFmtNone, "2.5e9"},
        {123456789, 4, 'g', 0, kFmtNone, "123456789"},
        {1999999999, 4, 'g', 0, kFmtNone, "1999999999"},
        {2e9, 4, 'g', 0, kFmtNone, "2e9"},
        {0.1, 4, 'g', 0, kFmtNone, "0.1"},
        {0.09, 4, 'g', 0, kFmtNone, "9e-2"},
        {-0.5, 4, 'g', 0, kFmtNone, "-0.5"},
        {1e15, 4, 'g', 0, kFmtNone, "1e15"},
    });
}

// Both inputs are exact ties in binary, so they tell the rounding rules apart: half-to-even would
// give 2 and 0.
TEST(FmtReal, GeneralPrecision0RoundsHalfUp) {
    check_real_cases({
        {2.5, 0, 'g', 0, kFmtNone, "3"},
        {0.5, 0, 'g', 0, kFmtNone, "1"},
    });
}

// The plain form still holds at 1e18, while 1e20 changes to an exponent with the same two
// decimals. Negative zero loses its sign. 0.125 is exact in binary, so it is a true tie and goes
// up.
TEST(FmtReal, Fixed) {
    check_real_cases({
        {1e20, 2, 'f', 0, kFmtNone, "1.00e20"},
        {-0.0, 2, 'f', 0, kFmtNone, "0.00"},
        {1.5, 2, 'f', 0, kFmtNone, "1.50"},
        {1e18, 2, 'f', 0, kFmtNone, "1000000000000000000.00"},
        {0.125, 2, 'f', 0, kFmtNone, "0.13"},
        {2.675, 2, 'f', 0, kFmtNone, "2.67"},  // the double lies below 2.675
        {3, 0, 'f', 0, kFmtNone, "3"},
        {3, 0, 'f', 0, kFmtAlternate, "3."},
    });
}

// 99.96 is 9.996 times 10^1; two decimals round the mantissa to 10.00 while the exponent stays 1.
// The largest double and the smallest subnormal cover both ends of the range.
TEST(FmtReal, Exponent) {
    check_real_cases({
        {1.5e4, 2, 'e', 0, kFmtNone, "1.50e4"},
        {1.5e4, 2, 'e', 0, kFmtUpper, "1.50E4"},
        {0, 2, 'e', 0, kFmtNone, "0.00e0"},
        {99.96, 2, 'e', 0, kFmtNone, "10.00e1"},  // no renormalisation after rounding
        {1.7976931348623157e308, 2, 'e', 0, kFmtNone, "1.80e308"},
        {4.9406564584124654e-324, 2, 'e', 0, kFmtNone, "4.94e-324"},  // 10^D underflows
        {-1.5e-300, 3, 'e', 0, kFmtNone, "-1.500e-300"},
    });
}

// The exponent stays a multiple of 3, so 1.5e4 is written as 15.00 times 10^3.
TEST(FmtReal, Engineering) {
    check_real_cases({
        {1.5e4, 2, 'n', 0, kFmtNone, "15.00e3"},
        {1.2e-4, 2, 'n', 0, kFmtNone, "120.00e-6"},
    });
}

// A letter stands for an exponent that is a multiple of 3: 2.5e-8 is 25 times 10^-9, and 1e25 is
// 10 times 10^24. Trailing zeros go unless the alternate flag is set. For exponent 0 both the
// letter and its space are left out.
TEST(FmtReal, SiPrefix) {
    check_real_cases({
        {4.7e3, 3, 'P', 0, kFmtNone, "4.7 k"},
        {2.2e-3, 3, 'P', 0, kFmtNone, "2.2 m"},
        {2.5e-8, 3, 'P', 0, kFmtNone, "25 n"},
        {4.7e3, 3, 'P', 0, kFmtAlternate, "4.700 k"},
        {1e30, 3, 'P', 0, kFmtNone, "1.000e30"},   // outside the prefixes: n keeps its zeros
        {1e30, 3, 'P', 0, kFmtUpper, "1.000e30"},  // and the upper-case flag is cleared
        {1e3, 3, 'P', 0, kFmtNone, "1 k"},
        {1, 3, 'P', 0, kFmtNone, "1"},
        {1e25, 2, 'P', 0, kFmtNone, "10 Y"},
    });
}

// With k the shorter text wins, using a whole-number mantissa: 1e-3 has four characters against
// five for 0.001. A tie goes to the plain form, as for 100 against 1e2. K gives the plain form for
// the same 1e-3. Precision 2 does not cut the whole part of 123.456.
TEST(FmtReal, Shortest) {
    check_real_cases({
        {100, 4, 'k', 0, kFmtNone, "100"},
        {1e5, 4, 'k', 0, kFmtNone, "1e5"},
        {1.5e5, 4, 'k', 0, kFmtNone, "15e4"},
        {1e-3, 4, 'k', 0, kFmtNone, "1e-3"},
        {0.5, 4, 'k', 0, kFmtNone, "0.5"},
        {1e-3, 4, 'K', 0, kFmtNone, "0.001"},
        {1.5e-7, 2, 'k', 0, kFmtNone, "15e-8"},
        {123.456, 2, 'k', 0, kFmtNone, "123"},
        {1234.5, 1, 'K', 0, kFmtNone, "1235"},
    });
}

// NaN gets no sign, whether negated or given the plus flag, while infinity does. The zero flag
// pads these words with spaces.
TEST(FmtReal, NonFinite) {
    check_real_cases({
        {kInf, 4, 'g', 0, kFmtPlus | kFmtUpper, "+Inf"},
        {kInf, 4, 'g', 0, kFmtSpace, " inf"},
        {kNaN, 4, 'g', 0, kFmtPlus, "nan"},
        {-kNaN, 4, 'g', 0, kFmtUpper, "NaN"},
        {-kInf, 4, 'g', 6, kFmtNone, "  -inf"},
        {-kInf, 4, 'g', 6, kFmtLeft, "-inf  "},
        {kInf, 4, 'f', 6, kFmtZero, "   inf"},
        {kNaN, 4, 'e', 5, kFmtZero | kFmtPlus, "  nan"},
    });
}

TEST(FmtReal, SignAndWidth) {
    check_real_cases({
        {1.5, 4, 'g', 0, kFmtPlus, "+1.5"},
        {1.5, 4, 'g', 0, kFmtPlus | kFmtSpace, "+1.5"},
        {0.5, 4, 'g', 8, kFmtNone, "     0.5"},
        {0.5, 4, 'g', 8, kFmtLeft, "0.5     "},
    });
}

// Zeros go between the sign and the digits, but in front of a space made by the space flag. The
// left flag overrides the zero flag.
TEST(FmtReal, ZeroFlag) {
    check_real_cases({
        {-12, 0, 'f', 6, kFmtZero, "-00012"},
        {12, 0, 'f', 6, kFmtZero | kFmtPlus, "+00012"},
        {12, 0, 'f', 6, kFmtZero | kFmtSpace, "000 12"},  // a space is not a sign
        {-3, 0, 'f', 5, kFmtZero | kFmtLeft, "-3   "},
    });
}

// Cases at the limit: text before the call, the call, the limit, and the expected buffer
// content and position.
struct LimitCase {
    const char* before;
    double x;
    int precision;
    char conversion;
    int width;
    FmtFlags flags;
    int limit;
    const char* expected;
    int position;
};

// final_byte_untouched also requires the marker right behind the text. It is false where the
// formatter backs up over its own output: 4.7512 at limit 8 fills bytes 0 to 5, and after backing
// up 4.7e3 ends at position 5, so the old last digit remains in that byte.
void check_limit_cases(std::initializer_list<LimitCase> cases, bool final_byte_untouched) {
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.before << "' + " << c.x << " " << c.conversion
                                        << c.precision << " w" << c.width << " limit " << c.limit);
        const Output out =
            run([&](char* b, int* p,
                    int l) { fmt_real(b, p, c.x, c.precision, c.conversion, c.width, c.flags, l); },
                c.limit, c.before);
        EXPECT_EQ(out.text, c.expected);
        EXPECT_EQ(out.position, c.position);
        if (final_byte_untouched) {
            EXPECT_EQ(out.bytes[out.position], kSentinel);
        }
    }
}

// Trace of 1.5e300 at limit 8: 1.50 takes four bytes, and e300 behind it would use byte 7. Backing
// up to 8 - 5 = 3 keeps 1.5, and the exponent then ends at position 7.
TEST(FmtReal, Limit) {
    check_limit_cases(
        {
            // Digits only while position + 2 < limit.
            {"", 123456, 4, 'g', 0, kFmtNone, 5, "123", 3},
            // The exponent did not fit: back to limit - 5, a fraction digit dropped.
            {"", 1.5e300, 2, 'e', 0, kFmtNone, 8, "1.5e300", 7},
            // A five-byte exponent goes one further back, so the last byte stays free.
            {"", 1.5e-300, 2, 'e', 0, kFmtNone, 8, "1.e-300", 7},
        },
        true);
    check_limit_cases(
        {
            // No point of this call's text lies before the room: its text becomes "x", and
            // the text written before the call stays.
            {"ab", 1.5e300, 2, 'e', 0, kFmtNone, 8, "abx", 3},
            {"", 1.5e300, 0, 'e', 0, kFmtNone, 5, "x",
             1},  // no point at all
                  // An "x" would take the last byte: nothing is written.
            {"abcdefg", 1.5e300, 2, 'e', 0, kFmtNone, 8, "abcdefg", 7},
        },
        false);
}

// For 0.5 at width 8 the sum is 3 + 5 + 2 = 10, which is below 11 but not below 10. If the test
// fails, right-aligned padding is dropped as a whole, whereas left-aligned spaces and the padding
// of infinity are written as far as they fit.
TEST(FmtReal, PaddingAtTheLimit) {
    check_limit_cases(
        {
            // Right-aligned padding only when position + pad + 2 < limit.
            {"", 0.5, 4, 'g', 8, kFmtNone, 10, "0.5", 3},
            {"", 0.5, 4, 'g', 8, kFmtNone, 11, "     0.5", 8},
            {"", -12, 0, 'f', 6, kFmtZero, 8, "-12", 3},
            {"", -12, 0, 'f', 6, kFmtZero, 9, "-00012", 6},
            // Left-aligned spaces stop before the last byte.
            {"", 0.5, 4, 'g', 8, kFmtLeft, 6, "0.5  ", 5},
            {"", -kInf, 4, 'g', 8, kFmtNone, 6, "    -", 5},
            // The P prefix needs 3 bytes of room.
            {"", 4.7e3, 3, 'P', 0, kFmtNone, 6, "4.7 k", 5},
        },
        true);
    check_limit_cases(
        {
            // Without room for the prefix the e form is written, making room as usual.
            {"", 4.7512e3, 4, 'P', 0, kFmtNone, 8, "4.7e3", 5},
            {"", 4.7e3, 3, 'P', 0, kFmtNone, 5, "x", 1},
        },
        false);
}

// The two bytes of the earlier text do not count towards the width, so width 6 ends at position 2
// + 6 = 8.
TEST(FmtReal, WidthCountsFromEntry) {
    check_limit_cases(
        {
            {"ab", 0.5, 4, 'g', 6, kFmtNone, 64, "ab   0.5", 8},
            {"ab", -1, 0, 'f', 4, kFmtZero, 64, "ab-001", 6},
            {"ab", 0.5, 4, 'g', 6, kFmtLeft, 64, "ab0.5   ", 8},
        },
        true);
}

struct ComplexCase {
    double re;
    double im;
    int width;
    FmtFlags flags;
    char unit;
    const char* expected;
};

std::string complex_text(double re, double im, int width, FmtFlags flags, char unit,
                         int limit = 64) {
    return run([&](char* b, int* p,
                   int l) { fmt_complex(b, p, re, im, 4, 'g', width, flags, unit, l); },
               limit)
        .text;
}

void check_complex_cases(std::initializer_list<ComplexCase> cases) {
    for (const ComplexCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.re << " + " << c.im << "i w" << c.width << " flags "
                                        << c.flags << " unit " << c.unit);
        EXPECT_EQ(complex_text(c.re, c.im, c.width, c.flags, c.unit), c.expected);
    }
}

// The sign of the imaginary part stands apart from its digits, so padding falls between the two.
// The left flag removes the space before the sign, and the upper flag also changes the unit
// letter.
TEST(FmtComplex, Parts) {
    check_complex_cases({
        {1, 2, 0, kFmtNone, 'i', "1 +2i"},
        {1, 2, 1, kFmtNone, 'i', "1 + 2i"},
        {1, 2, 10, kFmtNone, 'i', "   1 +   2i"},
        {1, 0, 0, kFmtNone, 'i', "1"},
        {1, -2, 0, kFmtNone, 'i', "1 -2i"},
        {0.5, -0.25, 0, kFmtNone, 'i', "0.5 -0.25i"},
        {1, 2, 0, kFmtLeft, 'i', "1+2i"},
        {1, 2, 0, kFmtUpper, 'j', "1 +2J"},
        {1, 2, 0, kFmtNone, 'j', "1 +2j"},
        {-1, 2, 0, kFmtPlus, 'i', "-1 +2i"},  // sign flags apply to re only
        {1, 2, 0, kFmtPlus, 'i', "+1 +2i"},
    });
}

// Spaces take the place of an omitted imaginary part, unit included. A NaN is not omitted and is
// joined with a plus.
TEST(FmtComplex, OmittedAndNaNImaginaryParts) {
    check_complex_cases({
        {1, 1e-20, 6, kFmtNone, 'i', " 1    "},  // too small to change re: padded to 6
        {1, 0, 6, kFmtNone, 'i', " 1    "},
        {1, kNaN, 0, kFmtNone, 'i', "1 +nani"},
        {1, kNaN, 0, kFmtUpper, 'i', "1 +NaNI"},
        {kNaN, 2, 0, kFmtNone, 'i', "nan +2i"},
        {1, -kInf, 0, kFmtNone, 'i', "1 -infi"},
    });
}

TEST(FmtComplex, Limit) {
    // The padding of an omitted imaginary part keeps the last byte free.
    const Output pad = run(
        [](char* b, int* p, int l) { fmt_complex(b, p, 1, 0, 4, 'g', 6, kFmtNone, 'i', l); }, 4);
    EXPECT_EQ(pad.text, "1  ");
    // The imaginary part needs position < limit - 3 after re.
    EXPECT_EQ(complex_text(1, 2, 0, kFmtNone, 'i', 4), "1");
    // Position 1 is below 5 - 3, so the part is begun. Its digit at position 3 finds no room,
    // since 3 + 2 is not below 5, yet the unit still follows.
    EXPECT_EQ(complex_text(1, 2, 0, kFmtNone, 'i', 5), "1 +i");
    EXPECT_EQ(complex_text(1, 2, 0, kFmtNone, 'i', 7), "1 +2i");
}

// Integer formatter cases: the text produced and the expected one.
struct IntCase {
    std::string got;
    const char* expected;
};

void check_int_cases(std::initializer_list<IntCase> cases) {
    int row = 0;
    for (const IntCase& c : cases) {
        EXPECT_EQ(c.got, c.expected) << "row " << row;
        ++row;
    }
}

// Passes kept_free 0 because integer digits may use the last byte below the limit, unlike the real
// formatters.
template <class Call>
std::string int_text(Call call, int limit = 64) {
    return run(call, limit, "", 0).text;
}

std::string dec(int32_t v, int width, FmtFlags flags, int min_digits) {
    return int_text(
        [&](char* b, int* p, int l) { fmt_int_dec(b, p, v, width, flags, min_digits, l); });
}
std::string hex(uint32_t v, int width, FmtFlags flags, int min_digits) {
    return int_text(
        [&](char* b, int* p, int l) { fmt_int_hex(b, p, v, width, flags, min_digits, l); });
}
std::string oct(uint32_t v, int width, FmtFlags flags, int min_digits) {
    return int_text(
        [&](char* b, int* p, int l) { fmt_int_oct(b, p, v, width, flags, min_digits, l); });
}
std::string bin(uint32_t v, int width, FmtFlags flags, int min_digits) {
    return int_text(
        [&](char* b, int* p, int l) { fmt_int_bin(b, p, v, width, flags, min_digits, l); });
}

// The upper flag changes the digits but not the 0x prefix, and zero gets no prefix. For octal 8,
// min_digits 3 already turns 10 into 010, which satisfies the alternate flag.
TEST(FmtInt, Radixes) {
    check_int_cases({
        {hex(255, 6, kFmtAlternate | kFmtUpper, 1), "  0xFF"},
        {hex(0xDEADBEEF, 0, kFmtNone, 1), "deadbeef"},
        {hex(0, 0, kFmtAlternate, 1), "0"},
        {hex(255, 0, kFmtLeft, 4), "00ff"},
        {oct(8, 0, kFmtAlternate, 0), "010"},
        {oct(8, 0, kFmtAlternate, 1), "010"},
        {oct(5, 0, kFmtAlternate, 0), "05"},
        {oct(5, 0, kFmtAlternate, 1), "5"},
        {oct(8, 0, kFmtAlternate, 3), "010"},  // never two added zeros
        {oct(0, 0, kFmtAlternate, 0), ""},
        {bin(5, 0, kFmtAlternate, 1), "0b101"},
        {bin(5, 6, kFmtLeft, 1), "101   "},
    });
}

// Zero with min_digits 0 gives no text at all. Digits are filled up before the width applies: -7
// becomes -007 and then gets one space.
TEST(FmtInt, Decimal) {
    check_int_cases({
        {dec(0, 0, kFmtNone, 0), ""},
        {dec(0, 0, kFmtNone, 1), "0"},
        {dec(INT32_MIN, 0, kFmtNone, 1), "-2147483648"},
        {dec(-1, 0, kFmtUnsigned, 1), "4294967295"},
        {dec(42, 5, kFmtPlus, 1), "  +42"},
        {dec(42, 5, kFmtPlus | kFmtLeft, 1), "+42  "},
        {dec(7, 0, kFmtNone, 4), "0007"},
        {dec(5, 0, kFmtSpace, 1), " 5"},
        {dec(-7, 5, kFmtNone, 3), " -007"},
    });
}

// Bit 63 alone needs 64 binary digits and a two-character prefix, more than the default limit of
// 64, so that call passes the whole buffer size.
TEST(FmtInt, SixtyFourBit) {
    check_int_cases({
        {int_text([](char* b, int* p, int l) { fmt_int64_dec(b, p, INT64_MIN, 0, 0, 1, l); }),
         "-9223372036854775808"},
        {int_text([](char* b, int* p, int l) {
             // The parameter is signed, so the largest unsigned value arrives as -1 and the flag
             // makes the same 64 bits read as unsigned.
             fmt_int64_dec(b, p, static_cast<int64_t>(UINT64_MAX), 0, kFmtUnsigned, 1, l);
         }),
         "18446744073709551615"},
        {int_text([](char* b, int* p, int l) { fmt_int64_hex(b, p, UINT64_MAX, 0, 0, 1, l); }),
         "ffffffffffffffff"},
        {int_text([](char* b, int* p, int l) { fmt_int64_oct(b, p, 8, 0, kFmtAlternate, 1, l); }),
         "010"},
        {int_text([](char* b, int* p,
                     int l) { fmt_int64_bin(b, p, uint64_t{1} << 63, 0, kFmtAlternate, 1, l); },
                  kBufferSize),
         "0b1000000000000000000000000000000000000000000000000000000000000000"},
    });
}

TEST(FmtInt, Limit) {
    // Sign and digits stop at the limit and never write at or past it.
    const Output cut =
        run([](char* b, int* p, int l) { fmt_int_dec(b, p, INT32_MIN, 0, 0, 1, l); }, 5, "", 0);
    EXPECT_EQ(cut.text, "-2147");
    EXPECT_EQ(cut.position, 5);
    const Output hex_cut =
        run([](char* b, int* p, int l) { fmt_int_hex(b, p, 0xABCDu, 0, kFmtAlternate, 1, l); }, 4,
            "", 0);
    EXPECT_EQ(hex_cut.text, "0xab");
    // Padding keeps the last byte free; the digits may still take it.
    const Output padded =
        run([](char* b, int* p, int l) { fmt_int_dec(b, p, 7, 9, 0, 1, l); }, 5, "", 0);
    // Width 9 asks for eight spaces; four fit in bytes 0 to 3, and the digit takes byte 4.
    EXPECT_EQ(padded.text, "    7");
}

}  // namespace
}  // namespace mervato
