// fmt_real, fmt_complex and the integer formatters. Every byte lands below the limit: digits
// only while position + 2 < limit, exponents only where their room was checked, padding and
// single characters with the last byte kept free; the integer sign and digits only below it.
#include <cmath>
#include <cstdint>

#include "engine/number_format.h"

namespace mervato {

namespace {

// The exponent value that means: no exponent is written.
constexpr int kNoExponent = 30000;

// Bounds computed in 64 bits so that no position, pad or width near the int limits overflows.
inline bool fits(int position, int64_t extra, int limit) {
    return static_cast<int64_t>(position) + extra < static_cast<int64_t>(limit);
}

// One digit (or sign, or point) of fmt_real: written only while position + 2 < limit.
inline void put_digit_char(char* buffer, int& p, char c, int limit) {
    if (fits(p, 2, limit)) buffer[p++] = c;
}

// The appenders' bound: the last byte stays free for the caller's terminator.
inline void put_char(char* buffer, int& p, char c, int limit) {
    if (fits(p, 1, limit)) buffer[p++] = c;
}

inline void put_spaces(char* buffer, int& p, int64_t count, int limit) {
    for (int64_t i = 0; i < count && fits(p, 1, limit); ++i)
        buffer[p++] = ' ';
}

// 10^k: from the tables for -22 <= k <= 22 (labels and tick values live there), pow elsewhere.
inline double power_of_ten(int k) {
    if (k >= 0 && k < kExactPowersOfTen) return kPowersOfTen[k];
    if (k < 0 && k >= -kTabledNegativePowers) return kNegativePowersOfTen[-k - 1];
    return std::pow(10.0, k);
}

inline double frac(double v) {
    return v - std::floor(v);
}

// d is a floor in [0, 10) by construction (a remainder by 10, or 10 x a fraction below 1);
// the check only keeps the conversion to int defined.
inline char digit_char(double d) {
    if (!(d >= 0.0)) return '0';
    if (d > 9.0) return '9';
    return static_cast<char>('0' + static_cast<int>(d));
}

// Room that "e" and the exponent digits of D take.
inline int exponent_room(int d) {
    if (d >= 0) return d < 10 ? 2 : d < 100 ? 3 : 4;
    return d > -10 ? 3 : d > -100 ? 4 : 5;
}

// Writes "e" or "E", the sign of a negative exponent and its digits without leading zeros.
// The caller has checked the room.
void write_exponent(char* buffer, int& p, int d, bool upper) {
    buffer[p++] = upper ? 'E' : 'e';
    if (d < 0) buffer[p++] = '-';
    const int e = d < 0 ? -d : d;
    if (e >= 100) buffer[p++] = static_cast<char>('0' + e / 100);
    if (e >= 10) buffer[p++] = static_cast<char>('0' + e / 10 % 10);
    buffer[p++] = static_cast<char>('0' + e % 10);
}

bool is_conversion(char c) {
    return c == 'f' || c == 'e' || c == 'n' || c == 'g' || c == 'k' || c == 'K' || c == 'P';
}

// NaN, Inf and their signed forms; only the sign flags and the width apply.
void write_non_finite(char* buffer, int& p, double x, int width, FmtFlags flags, int limit) {
    const bool upper = (flags & kFmtUpper) != 0;
    char text[4];
    int length = 0;
    if (std::isnan(x)) {
        text[length++] = upper ? 'N' : 'n';
        text[length++] = 'a';
        text[length++] = upper ? 'N' : 'n';
    } else {
        if (x < 0)
            text[length++] = '-';
        else if (flags & kFmtPlus)
            text[length++] = '+';
        else if (flags & kFmtSpace)
            text[length++] = ' ';
        text[length++] = upper ? 'I' : 'i';
        text[length++] = 'n';
        text[length++] = 'f';
    }
    const int64_t pad = static_cast<int64_t>(width) - length;
    if (!(flags & kFmtLeft)) put_spaces(buffer, p, pad, limit);
    for (int i = 0; i < length; ++i)
        put_char(buffer, p, text[i], limit);
    if (flags & kFmtLeft) put_spaces(buffer, p, pad, limit);
}

}  // namespace

void fmt_real(char* buffer, int* position, double x, int precision, char conversion, int width,
              FmtFlags flags, int limit) {
    int p = *position;
    if (std::isnan(x) || std::isinf(x)) {
        write_non_finite(buffer, p, x, width, flags, limit);
        *position = p;
        return;
    }
    const int start = p;
    char conv = is_conversion(conversion) ? conversion : 'g';
    bool upper = (flags & kFmtUpper) != 0;
    const bool alternate = (flags & kFmtAlternate) != 0;
    const double a = std::fabs(x);

    // Sign. A negative zero compares equal to 0 and gets none.
    if (x < 0)
        put_digit_char(buffer, p, '-', limit);
    else if (flags & kFmtPlus)
        put_digit_char(buffer, p, '+', limit);
    else if (flags & kFmtSpace)
        put_digit_char(buffer, p, ' ', limit);

    // Notation: m is the number whose digits are written, d its exponent.
    bool exponent_form;
    if (conv == 'f')
        exponent_form = a > 1e18;
    else if (conv == 'g')
        exponent_form = !(a == 0 || (a >= 0.1 && a < 2e9));
    else
        exponent_form = true;

    int d = kNoExponent;
    double m = a;
    if (exponent_form) {
        // log10 of a positive finite double lies within [-324, 309]: the conversion is safe.
        d = a == 0 ? 0 : static_cast<int>(std::floor(std::log10(a)));
        if (conv == 'n' || conv == 'P') d -= (d + 9999) % 3;
        m = a / power_of_ten(d);
        if (!std::isfinite(m)) {
            // 10^d underflowed (subnormal a): divide in two steps.
            const int h = d / 2;
            m = a / power_of_ten(h) / power_of_ten(d - h);
            if (!std::isfinite(m)) m = 0;
        }
        if (conv == 'P') {
            if (d == 0) {
                d = kNoExponent;
            } else if (d < -24 || d > 24) {
                conv = 'n';
                upper = false;
            }
        }
    }
    const bool shortest = conv == 'g' || conv == 'k' || conv == 'K';

    // Fraction digits n and the rounding term r. The g-like conversions stop as soon as the
    // fraction is used up (or all nines); the others take exactly `precision` digits.
    double f = frac(m);
    int n = 0;
    double r = 0.5;
    while (n < precision) {
        if (shortest && !(f > 1e-6 && f < 0.999999)) break;
        if (!shortest && f == 0 && r == 0) {
            n = precision;  // nothing changes any more: skip the remaining steps
            break;
        }
        ++n;
        f = frac(10 * f);
        r = r / 10;
    }
    m = m + r;

    // Trailing zeros; n may end at -1, which only means no fraction.
    if (shortest || (conv == 'P' && !alternate)) {
        double t = m;
        for (int i = 0; i < n && !std::isinf(t); ++i)
            t = t * 10;
        // An overflowed t (a precision of some 300 digits) is no integer: nothing is removed.
        double q = std::floor(t) / 10;
        while (std::isfinite(q) && q == std::floor(q) && n >= 0) {
            n = n - 1;
            q = std::floor(q) / 10;
        }
    }

    // k and K: the shortest of fixed, mantissa-with-exponent and integer-mantissa forms.
    if (conv == 'k' || conv == 'K') {
        const int j = d >= n ? d : d >= 0 ? n + 1 : n + 1 - d;
        const int ke = n + (d < 0 ? 1 : 0) + (d <= -10 || d >= 10 ? 2 : 1) + 2;
        const int di = d - n;
        const int ki = n + (di < 0 ? 1 : 0) + (di <= -10 || di >= 10 ? 2 : 1) + 1;
        const int jc = conv == 'K' ? j - 1 : j;
        if (jc <= ke && jc <= ki) {
            const int nf = n >= d ? n - d : 0;
            m = a + 0.5 * power_of_ten(-nf);
            n = nf;
            d = kNoExponent;
        } else if (ki < ke) {
            d = d - n;
            m = m * power_of_ten(n);
            n = 0;
        }
    }

    // Integer digits: i is the smallest count with m < 10^i (0 for m < 1: a single "0").
    int i = 0;
    while (i < 400 && m >= power_of_ten(i))
        ++i;
    if (i == 0) {
        put_digit_char(buffer, p, '0', limit);
    } else {
        for (int k = 0; k < i && fits(p, 2, limit); ++k)
            put_digit_char(buffer, p,
                           digit_char(std::fmod(std::floor(m / power_of_ten(i - 1 - k)), 10)),
                           limit);
    }

    // Fraction digits.
    if (n >= 1 || alternate) {
        put_digit_char(buffer, p, '.', limit);
        double g = 10 * frac(m);
        for (int k = 0; k < n && fits(p, 2, limit); ++k) {
            put_digit_char(buffer, p, digit_char(std::floor(g)), limit);
            g = 10 * frac(g);
        }
    }

    // Exponent: an SI prefix for P when it fits, otherwise e form.
    if (d != kNoExponent) {
        if (conv == 'P' && fits(p, 2, limit)) {
            buffer[p++] = ' ';
            buffer[p++] = d > 0 ? "kMGTPEZY"[d / 3 - 1] : "munpfazy"[-d / 3 - 1];
        } else {
            const int room = exponent_room(d);
            bool write = true;
            if (!fits(p, room, limit)) {
                // Make room by dropping fraction digits: the exponent goes back to the place
                // where it still ends before the last byte. When that place would not lie
                // after a point of this call's own text, the call's text becomes "x".
                const int back = limit - (room == 5 ? 6 : 5);
                int dot = -1;
                for (int k = start; k < p; ++k) {
                    if (buffer[k] == '.') {
                        dot = k;
                        break;
                    }
                }
                if (dot < 0 || dot >= back) {
                    p = start;
                    put_char(buffer, p, 'x', limit);
                    write = false;
                } else {
                    p = back;
                }
            }
            if (write) write_exponent(buffer, p, d, upper);
        }
    }

    // Width, counted from the entry position.
    if (flags & kFmtLeft) {
        put_spaces(buffer, p, static_cast<int64_t>(width) - (p - start), limit);
    } else {
        const int64_t pad = static_cast<int64_t>(width) - (p - start);
        if (pad > 0 && fits(p, pad + 2, limit)) {
            const bool zero = (flags & kFmtZero) != 0;
            int from = start;
            if (zero && p > start && (buffer[start] == '+' || buffer[start] == '-')) from++;
            const int shift = static_cast<int>(pad);
            for (int k = p - 1; k >= from; --k)
                buffer[k + shift] = buffer[k];
            for (int k = from; k < from + shift; ++k)
                buffer[k] = zero ? '0' : ' ';
            p += shift;
        }
    }
    *position = p;
}

void fmt_complex(char* buffer, int* position, double re, double im, int precision, char conversion,
                 int width, FmtFlags flags, char unit, int limit) {
    int p = *position;
    const int start = p;
    const bool left = (flags & kFmtLeft) != 0;
    // Each part gets half of the width less the sign and its blank (-1 for width 0: none).
    const int w = left ? 0 : (width - 2) / 2;
    fmt_real(buffer, &p, re, precision, conversion, w, flags & ~kFmtZero, limit);

    // An imaginary part of 0, or one too small to change re, is omitted; a NaN one is shown.
    const bool changes_re = std::isnan(im) || std::isnan(re) || re + im != re;
    const bool nonzero = std::isnan(im) || im != 0;
    if (changes_re && nonzero && fits(p, 3, limit)) {
        if (!left) put_char(buffer, p, ' ', limit);
        put_char(buffer, p, (std::isnan(im) || im > 0) ? '+' : '-', limit);
        if (!left && width % 2 != 0) put_char(buffer, p, ' ', limit);
        fmt_real(buffer, &p, std::fabs(im), precision, conversion, w,
                 flags & (kFmtLeft | kFmtUpper | kFmtAlternate), limit - 1);
        const bool upper = (flags & kFmtUpper) != 0;
        const char letter = unit == 'j' ? (upper ? 'J' : 'j') : (upper ? 'I' : 'i');
        put_char(buffer, p, letter, limit);
    } else {
        put_spaces(buffer, p, static_cast<int64_t>(width) - (p - start), limit);
    }
    *position = p;
}

namespace {

// One integer formatter for every radix and width. sign is 0 or the character in front;
// the alternate flag selects the radix prefix ("0x", "0b", or octal's added 0).
void write_integer(char* buffer, int* position, uint64_t magnitude, unsigned radix, char sign,
                   int width, FmtFlags flags, int min_digits, int limit) {
    const char* digit_set = (flags & kFmtUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[64];
    int count = 0;
    for (uint64_t v = magnitude; v != 0; v /= radix)
        digits[count++] = digit_set[v % radix];
    const int64_t zeros = min_digits > count ? static_cast<int64_t>(min_digits) - count : 0;

    const char* prefix = "";
    int prefix_length = 0;
    if ((flags & kFmtAlternate) && magnitude != 0) {
        if (radix == 16) {
            prefix = "0x";
            prefix_length = 2;
        } else if (radix == 2) {
            prefix = "0b";
            prefix_length = 2;
        } else if (radix == 8 && zeros == 0 && (min_digits < 1 || magnitude >= 8)) {
            // Never a second added zero: leading zeros of min_digits already start with 0.
            prefix = "0";
            prefix_length = 1;
        }
    }

    const int64_t length = (sign ? 1 : 0) + prefix_length + zeros + count;
    const int64_t pad = static_cast<int64_t>(width) - length;
    int p = *position;
    if (!(flags & kFmtLeft)) put_spaces(buffer, p, pad, limit);
    if (sign && fits(p, 0, limit)) buffer[p++] = sign;
    for (int k = 0; k < prefix_length && fits(p, 0, limit); ++k)
        buffer[p++] = prefix[k];
    for (int64_t k = 0; k < zeros && fits(p, 0, limit); ++k)
        buffer[p++] = '0';
    for (int k = count - 1; k >= 0 && fits(p, 0, limit); --k)
        buffer[p++] = digits[k];
    if (flags & kFmtLeft) put_spaces(buffer, p, pad, limit);
    *position = p;
}

// Sign of a decimal value: "-" for a signed negative one, else by the plus and space flags.
char decimal_sign(bool negative, FmtFlags flags) {
    if (negative) return '-';
    if (flags & kFmtPlus) return '+';
    if (flags & kFmtSpace) return ' ';
    return 0;
}

// Only the flags that the radix formatters read.
constexpr FmtFlags kRadixFlags = kFmtLeft | kFmtUpper | kFmtAlternate;

}  // namespace

void fmt_int_dec(char* buffer, int* position, int32_t value, int width, FmtFlags flags,
                 int min_digits, int limit) {
    const bool negative = !(flags & kFmtUnsigned) && value < 0;
    // The most negative value is negated as unsigned.
    const uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    write_integer(buffer, position, magnitude, 10, decimal_sign(negative, flags), width,
                  flags & kFmtLeft, min_digits, limit);
}

void fmt_int64_dec(char* buffer, int* position, int64_t value, int width, FmtFlags flags,
                   int min_digits, int limit) {
    const bool negative = !(flags & kFmtUnsigned) && value < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    write_integer(buffer, position, magnitude, 10, decimal_sign(negative, flags), width,
                  flags & kFmtLeft, min_digits, limit);
}

void fmt_int_hex(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit) {
    write_integer(buffer, position, value, 16, 0, width, flags & kRadixFlags, min_digits, limit);
}

void fmt_int64_hex(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit) {
    write_integer(buffer, position, value, 16, 0, width, flags & kRadixFlags, min_digits, limit);
}

void fmt_int_oct(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit) {
    write_integer(buffer, position, value, 8, 0, width, flags & (kFmtLeft | kFmtAlternate),
                  min_digits, limit);
}

void fmt_int64_oct(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit) {
    write_integer(buffer, position, value, 8, 0, width, flags & (kFmtLeft | kFmtAlternate),
                  min_digits, limit);
}

void fmt_int_bin(char* buffer, int* position, uint32_t value, int width, FmtFlags flags,
                 int min_digits, int limit) {
    write_integer(buffer, position, value, 2, 0, width, flags & (kFmtLeft | kFmtAlternate),
                  min_digits, limit);
}

void fmt_int64_bin(char* buffer, int* position, uint64_t value, int width, FmtFlags flags,
                   int min_digits, int limit) {
    write_integer(buffer, position, value, 2, 0, width, flags & (kFmtLeft | kFmtAlternate),
                  min_digits, limit);
}

}  // namespace mervato
