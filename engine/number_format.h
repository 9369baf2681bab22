// Number formatters: every number the system shows becomes text here. They append into a
// bounded byte buffer at a position they advance, never move the position past the limit and
// never write a terminator; digits come from floor, division and powers of ten in doubles.
#pragma once

#include <cmath>
#include <cstdint>

namespace mervato {

/// 2^63 and 2^64: the first doubles beyond the int64 and the uint64 range.
inline constexpr double kTwo63 = 9223372036854775808.0;
inline constexpr double kTwo64 = 18446744073709551616.0;

/// Truncation toward zero into the int32 range; NaN gives 0.
inline int32_t saturate_int32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}
/// Truncation toward zero into the int64 range; NaN gives 0.
inline int64_t saturate_int64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwo63) return INT64_MAX;
    if (x < -kTwo63) return INT64_MIN;
    return static_cast<int64_t>(x);
}

/// Flag bits shared by the formatters; each formatter reads only the ones it documents.
using FmtFlags = uint32_t;
inline constexpr FmtFlags kFmtNone = 0;
/// Pad on the right instead of the left (fmt_complex: no blanks around the sign, no split).
inline constexpr FmtFlags kFmtLeft = 1u << 0;
/// "E" for the exponent, "Inf"/"NaN", hexadecimal "A"-"F", unit letter "I"/"J".
inline constexpr FmtFlags kFmtUpper = 1u << 1;
/// "+" before non-negative numbers.
inline constexpr FmtFlags kFmtPlus = 1u << 2;
/// A space before non-negative numbers when kFmtPlus is clear.
inline constexpr FmtFlags kFmtSpace = 1u << 3;
/// Pad with zeros after any sign (right-aligned fmt_real only).
inline constexpr FmtFlags kFmtZero = 1u << 4;
/// fmt_real: always write the point, keep trailing zeros in P. Integers: radix prefix.
inline constexpr FmtFlags kFmtAlternate = 1u << 5;
/// fmt_int_dec / fmt_int64_dec: read the value as unsigned.
inline constexpr FmtFlags kFmtUnsigned = 1u << 6;

/// Appends x with the conversion letter:
///   f  fixed, exactly `precision` fraction digits; exponent form above 1e18
///   e  one integer digit, exactly `precision` fraction digits, exponent
///   n  engineering: exponent a multiple of 3, exactly `precision` fraction digits
///   g  fixed for 0 and 0.1 <= |x| < 2e9, else as e; at most `precision` fraction digits
///   k  shortest of fixed, mantissa with exponent, integer mantissa with exponent
///   K  as k, preferring the fixed form by one character
///   P  as n without trailing zeros, the exponent written as a space and an SI prefix
/// Any other letter is treated as g. Flags: left, upper, plus, space, zero, alternate. The
/// width counts from *position at entry. Digits are written only while position + 2 < limit;
/// an exponent that does not fit drops fraction digits, or the call's text becomes "x".
void fmt_real(char* buffer, int* position, double x, int precision, char conversion, int width,
              FmtFlags flags, int limit);

/// Appends re and, unless it is 0 or too small to change re, the imaginary part with its
/// sign and the unit letter ('i' or 'j'). Right-aligned, each part gets (width - 2) / 2 and
/// the sign is set off by blanks; kFmtLeft writes the compact form "1+2i". Flags: left,
/// upper, plus, space (real part only), alternate.
void fmt_complex(char* buffer, int* position, double re, double im, int precision, char conversion,
                 int width, FmtFlags flags, char unit, int limit);

/// Integer formatters. min_digits adds leading zeros (0: the value 0 gives no digit). The
/// sign, prefix and digits are written only below the limit; the padding keeps the last byte
/// free. Flags of the decimal ones: unsigned, left, plus, space.
void fmt_int_dec(char* buffer, int* position, int32_t value, int width, FmtFlags flags,
                 int min_digits, int limit);
void fmt_int64_dec(char* buffer, int* position, int64_t value, int width, FmtFlags flags,
                   int min_digits, int limit);
/// Hexadecimal; flags left, upper (digits only), alternate ("0x" before a nonzero value).
void fmt_int_hex(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit);
void fmt_int64_hex(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit);
/// Octal; flags left, alternate: with min_digits below 1 a 0 before a nonzero value,
/// otherwise a 0 before a value of 8 or more; never a second added zero.
void fmt_int_oct(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit);
void fmt_int64_oct(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit);
/// Binary; flags left, alternate ("0b" before a nonzero value).
void fmt_int_bin(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit);
void fmt_int64_bin(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit);

/// 10^0 .. 10^22, the powers of ten that a double holds exactly; each entry equals
/// std::pow(10, k), so the formatters may read it instead of calling pow.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kExactPowersOfTen = sizeof(kPowersOfTen) / sizeof(kPowersOfTen[0]);
/// 10^-1 .. 10^-22 rounded to the nearest double: what pow gives for them, without its cost.
inline constexpr double kNegativePowersOfTen[] = {
    1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
inline constexpr int kTabledNegativePowers =
    sizeof(kNegativePowersOfTen) / sizeof(kNegativePowersOfTen[0]);
static_assert(kExactPowersOfTen == 23);

}  // namespace mervato
