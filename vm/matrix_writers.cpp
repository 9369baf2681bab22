// The row writers of the display: one 2-d page of a double, single, integer, char or logical
// array in the current display format, and the phrase that names a value's shape. Each element
// is formatted on its own (no common scale factor, no column blocks); the text goes out through
// the caller's scratch buffer, which never holds more than a row's worth between polls.
#include <algorithm>
#include <cmath>

#include "vm/display_sink.h"
#include "vm/vm.h"

namespace mervato {

namespace {

// Fixed notation shows integers without fraction digits only below these magnitudes.
constexpr double kDoubleIntegralLimit = 1e7;
// The limit is exclusive, so a single matrix whose largest element is 99999 counts as integral,
// while one holding 100000 keeps the configured precision.
constexpr double kSingleIntegralLimit = 1e5;
constexpr int kSinglePrecisionCap = 7;
// Terms of the continued fractions of the rational format of singles.
constexpr int kSingleRationalTerms = 7;

// Field widths of one element at precision p. The precision comes from the host or a saved
// state as any int, so the widths are computed wide and held to the int range.
int field_width(int64_t width) {
    // The clamp runs before the cast, because the cast of a value outside the int range would not
    // keep it. A precision of INT32_MAX asks for a complex width of 4294967302 and gets INT32_MAX;
    // a precision of -10 asks for a real width of -5 and gets 0.
    return static_cast<int>(std::clamp<int64_t>(width, 0, INT32_MAX));
}
int real_field_width(int p) {
    return field_width(int64_t{p} + 5);
}
int complex_field_width(int p) {
    return field_width(2 * int64_t{p} + 8);
}

// Every element of both planes is integral and below the limit; NaN elements do not count.
template <typename T>
bool all_integral(const T* re, const T* im, int64_t n, double limit) {
    // The first pass tests the real plane and the second the imaginary one; a null plane is
    // skipped, so real data needs no separate path.
    for (int pass = 0; pass < 2; ++pass) {
        const T* plane = pass == 0 ? re : im;
        if (plane == nullptr) continue;
        for (int64_t k = 0; k < n; ++k) {
            const double x = plane[k];
            if (std::isnan(x)) continue;
            // Rounding half up and comparing detects a fraction: 2.5 becomes floor(3.0) = 3, which
            // differs. An infinity passes that test but fails the magnitude test, so one infinity
            // makes the whole matrix non-integral, whereas a NaN was skipped above.
            if (std::floor(x + 0.5) != x || !(std::fabs(x) < limit)) return false;
        }
    }
    // A matrix of nothing but NaN also ends here, and its caller then drops the precision to 0.
    return true;
}

// Truncation to 64 bits read as unsigned: negative values by their two's complement.
uint64_t saturate_uint64(double x) {
    // A cast from a double outside the range of the target type is undefined in C++, so the ranges
    // are tested from the top down and each conversion sees only values it can hold.
    if (x >= kTwo64) return UINT64_MAX;
    if (x >= kTwo63) return static_cast<uint64_t>(x);
    // Values below kTwo63 go through the signed conversion, which is what gives negatives their
    // two's complement reading: -1 becomes UINT64_MAX.
    return static_cast<uint64_t>(saturate_int64(x));
}

// One element under the integer letters d, u, x, o and b, in width p + 5. Non-finite values are
// written as fmt_real writes them in that field.
void put_integer_letter(DisplaySink& s, char letter, double x, int precision) {
    const int width = precision + 5;
    // Infinities and NaN have no integer digits, so they must leave before the saturating
    // conversions below.
    if (!std::isfinite(x)) {
        fmt_real(s.buf, &s.pos, x, precision, 'g', width, kFmtNone, s.size);
        return;
    }
    switch (letter) {
        case 'd':
            fmt_int64_dec(s.buf, &s.pos, saturate_int64(x), width, kFmtSpace, 1, s.size);
            break;
        case 'u':
            // The cast to int64_t only carries the bits through the signed parameter; kFmtUnsigned
            // makes the formatter read them as unsigned again. Without the flag, values from 2^63
            // up would print as negative.
            fmt_int64_dec(s.buf, &s.pos, static_cast<int64_t>(saturate_uint64(x)), width,
                          kFmtSpace | kFmtUnsigned, 1, s.size);
            break;
        case 'x':
            fmt_int64_hex(s.buf, &s.pos, saturate_uint64(x), width, kFmtAlternate, 1, s.size);
            break;
        case 'o':
            fmt_int64_oct(s.buf, &s.pos, saturate_uint64(x), width, kFmtAlternate, 1, s.size);
            break;
        // This branch stands for b. The caller admits a letter through is_integer_letter first, so
        // a letter added there needs its own case here or it prints in binary.
        default:
            fmt_int64_bin(s.buf, &s.pos, saturate_uint64(x), width, kFmtAlternate, 1, s.size);
            break;
    }
}

bool is_integer_letter(char letter) {
    return letter == 'd' || letter == 'u' || letter == 'x' || letter == 'o' || letter == 'b';
}

// The sign character of the "+" format.
char plus_char(double re, double im) {
    // NaN is tested explicitly because it fails both comparisons and would otherwise be taken for
    // a zero real part.
    if (std::isnan(re) || re < 0) return '-';
    if (re > 0) return '+';
    // The imaginary part matters only when the real part is zero of either sign: 0+2i gives I, but
    // 3+2i gives a plus. A NaN imaginary part over a zero real part leaves a blank.
    if (im != 0 && !std::isnan(im)) return 'I';
    return ' ';
}

// A numerator or denominator of a rational form: a 64-bit (32-bit for singles) decimal, or
// the fmt_real text of a non-finite value.
void put_rational_part(char* buf, int* pos, double x, FmtFlags flags, bool narrow, int limit) {
    // The saturating conversions below are meant for finite values, so infinities and NaN are
    // written as text first.
    if (!std::isfinite(x)) {
        fmt_real(buf, pos, x, 0, 'g', 0, flags, limit);
    } else if (narrow) {
        fmt_int_dec(buf, pos, saturate_int32(x), 0, flags, 1, limit);
    } else {
        fmt_int64_dec(buf, pos, saturate_int64(x), 0, flags, 1, limit);
    }
}

void put_denominator(char* buf, int* pos, double den, bool narrow, int limit) {
    // A denominator of 1 is left out together with its slash, so 3/1 shows as 3 and 1/2 stays 1/2.
    if (den == 1) return;
    // This is a direct write to the raw buffer, not a put through the sink, so it has to check the
    // limit itself.
    if (*pos < limit) buf[(*pos)++] = '/';
    put_rational_part(buf, pos, den, kFmtNone, narrow, limit);
}

// Sum of the absolute values of both planes, from which the rational formats derive one tolerance
// for the whole matrix. It accumulates in double for singles too. A non-finite element makes the
// sum, and with it the tolerance, non-finite.
template <typename T>
double magnitude_sum(const T* re, const T* im, int64_t n) {
    double sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        sum += std::fabs(static_cast<double>(re[k]));
        if (im) sum += std::fabs(static_cast<double>(im[k]));
    }
    return sum;
}

// The writers call this before they touch the element data, so an empty array may come with no
// usable data pointer. Inline output gets neither the leading blank nor the line end, which lets
// the caller continue on the same line.
int empty_matrix(DisplaySink& s, bool own_line) {
    if (!own_line) {
        s.put("[]");
        return s.flush();
    }
    s.put(" []");
    return s.end_line();
}

// The "+" format of doubles and singles: one character per element, a line end per row.
template <typename T>
int write_plus_rows(DisplaySink& s, int32_t rows, int32_t cols, const T* re, const T* im,
                    bool own_line) {
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            // Elements lie row by row. The index is computed in 64 bits because a 50000 by 50000
            // matrix already has 2.5e9 elements, more than an int32_t can count.
            const int64_t k = int64_t{i} * cols + j;
            s.put(plus_char(re[k], im ? static_cast<double>(im[k]) : 0.0));
            if (int e = s.flush_if_full()) return e;
        }
        // Inline output has no line end between rows, but the text still has to be flushed here,
        // since the sink is local and nothing after the last row would send what is left in it.
        if (int e = own_line ? s.end_line() : s.flush()) return e;
    }
    return err::ok;
}

// The integer width of a class on its own line: the digits of its largest value and a blank.
int integer_width(int element_size, bool is_unsigned) {
    // 21 is the width for 8-byte elements: 20 digits of the largest unsigned value and a blank. In
    // the same way uint8 needs 3 + 1 = 4, and a signed class gets one more column for the minus,
    // so int8 takes 5 and int32 takes 12.
    int width = 21;
    if (element_size == 1) width = 4;
    if (element_size == 2) width = 6;
    if (element_size == 4) width = 11;
    return is_unsigned ? width : width + 1;
}

// Element k of an integer array as a 64-bit value (unsigned 64-bit values keep their bits).
int64_t integer_element(const void* data, int element_size, bool is_unsigned, int64_t k) {
    const auto* bytes = static_cast<const uint8_t*>(data) + k * element_size;
    switch (element_size) {
        case 1:
            // The cast to the signed type of the same size does the sign extension: byte 0xFF
            // reads as 255 when unsigned and as -1 when signed. The 2 and 4 byte cases work alike.
            return is_unsigned ? int64_t{*bytes} : int64_t{static_cast<int8_t>(*bytes)};
        case 2: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return is_unsigned ? int64_t{v} : int64_t{static_cast<int16_t>(v)};
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            return is_unsigned ? int64_t{v} : int64_t{static_cast<int32_t>(v)};
        }
        default: {
            // Every size other than 1, 2 and 4 lands here and reads 8 bytes. An unsigned value of
            // 2^63 or more comes back negative, so callers must take the sign from is_unsigned and
            // not from the result alone.
            int64_t v;
            std::memcpy(&v, bytes, 8);
            return v;
        }
    }
}

void put_decimal(char* buf, int* pos, int64_t value, int limit) {
    fmt_int64_dec(buf, pos, value, 0, kFmtNone, 1, limit);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Doubles.

int display_double_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols, const double* re,
                          const double* im, int bufsize, char* buf) {
    DisplaySink s{ctx, fd, buf, bufsize};
    if (rows <= 0 || cols <= 0) return empty_matrix(s, true);
    const int64_t n = int64_t{rows} * cols;
    const DisplayOptions& options = ctx->display;
    char letter = options.format;
    int p = options.precision;
    if (letter == '+') return write_plus_rows(s, rows, cols, re, im, true);

    if (letter == '/') {
        // One tolerance serves all elements, so a large element coarsens the fractions of the
        // small ones: for 0.5 and 100 it is 1e-6 * 100.5 = 1.005e-4.
        const double tol = 1e-6 * magnitude_sum(re, im, n);
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < cols; ++j) {
                const int64_t k = int64_t{i} * cols + j;
                if (int e = s.reserve_element()) return e;
                fmt_rational(ctx, s.buf, &s.pos, re[k], im ? im[k] : 0.0, tol, true, s.size);
                s.put(' ');
                if (int e = s.flush_if_full()) return e;
            }
            if (int e = s.end_line()) return e;
        }
        return err::ok;
    }

    if (letter == 'F') {
        // F becomes f without the integrality test, which is the whole difference between the two
        // letters: F keeps its fraction digits even when every element is an integer.
        letter = 'f';
    } else if (letter == 'f' && all_integral(re, im, n, kDoubleIntegralLimit)) {
        // The decision covers the whole matrix, so a single 0.5 keeps the precision for all
        // elements. The zero also narrows the fields, as real_field_width(0) is 5.
        p = 0;
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const int64_t k = int64_t{i} * cols + j;
            // fmt_real and fmt_complex receive only the buffer, the position and the limit and
            // cannot flush, so room must be reserved before they run. An error from the sink ends
            // the display at once, and rows already sent stay sent.
            if (int e = s.reserve_element()) return e;
            s.put(' ');
            // The integer letters are tested before the complex case, so under them only the real
            // plane is written.
            if (is_integer_letter(letter)) {
                put_integer_letter(s, letter, re[k], p);
            } else if (im) {
                fmt_complex(s.buf, &s.pos, re[k], im[k], p, letter, complex_field_width(p), kFmtNone,
                            options.second_format, s.size);
            } else {
                fmt_real(s.buf, &s.pos, re[k], p, letter, real_field_width(p), kFmtNone, s.size);
            }
            if (int e = s.flush_if_full()) return e;
        }
        if (int e = s.end_line()) return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Singles.

int display_single_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols, const float* re,
                          const float* im, bool single_suffix, bool own_line, int bufsize,
                          char* buf) {
    DisplaySink s{ctx, fd, buf, bufsize};
    if (rows <= 0 || cols <= 0) return empty_matrix(s, own_line);
    const int64_t n = int64_t{rows} * cols;
    const DisplayOptions& options = ctx->display;
    const char unit = options.second_format;
    char letter = options.format;
    int p = options.precision;
    if (letter == '+') return write_plus_rows(s, rows, cols, re, im, own_line);
    // Shared by the rational and the ordinary loop, so both end a row alike: a line end when the
    // value has its own line, otherwise just a flush.
    auto row_end = [&] { return own_line ? s.end_line() : s.flush(); };

    if (letter == '/') {
        const double tol = 1e-6 * magnitude_sum(re, im, n);
        double terms[kSingleRationalTerms];
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < cols; ++j) {
                const int64_t k = int64_t{i} * cols + j;
                if (int e = s.reserve_element()) return e;
                double num = 0, den = 1;
                rat_approx(re[k], tol, &num, &den, terms, kSingleRationalTerms);
                put_rational_part(s.buf, &s.pos, num, kFmtSpace, true, s.size);
                put_denominator(s.buf, &s.pos, den, true, s.size);
                const double imag = im ? static_cast<double>(im[k]) : 0.0;
                // A zero imaginary part, negative zero included, is left out. NaN compares unequal
                // to zero and is therefore written.
                if (imag != 0) {
                    rat_approx(imag, tol, &num, &den, terms, kSingleRationalTerms);
                    // The negated test also puts a plus before NaN. A negative value gets nothing
                    // here, because its minus comes with the numerator.
                    if (!(imag < 0)) s.put('+');
                    put_rational_part(s.buf, &s.pos, num, kFmtNone, true, s.size);
                    // The unit follows the numerator and precedes the slash, so with i as the unit
                    // an imaginary part of 0.5 reads +1i/2.
                    s.put(unit);
                    put_denominator(s.buf, &s.pos, den, true, s.size);
                }
                s.put(' ');
                if (int e = s.flush_if_full()) return e;
            }
            if (int e = row_end()) return e;
        }
        return err::ok;
    }

    if (letter == 'F') {
        letter = 'f';
    } else if (all_integral(re, im, n, kSingleIntegralLimit)) {
        // Integral data lowers the precision under every letter that gets this far except F, while
        // the double writer does this for f only.
        p = 0;
    }
    // The cap comes before the loop because the field widths are computed from p as well: a
    // precision of 15 becomes 7, giving widths of 12 for real and 22 for complex elements.
    if (p > kSinglePrecisionCap) p = kSinglePrecisionCap;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const int64_t k = int64_t{i} * cols + j;
            if (int e = s.reserve_element()) return e;
            if (own_line) s.put(' ');
            if (im) {
                fmt_complex(s.buf, &s.pos, re[k], im[k], p, letter, own_line ? complex_field_width(p) : 0,
                            kFmtLeft, unit, s.size);
            } else {
                fmt_real(s.buf, &s.pos, re[k], p, letter, own_line ? real_field_width(p) : 0,
                         kFmtNone, s.size);
            }
            // A complex element gets its suffix in parentheses after a blank, so that it does not
            // run into the imaginary unit; a real one gets it attached, as in 1.5single.
            if (single_suffix) s.put(im ? " (single)" : "single");
            if (int e = s.flush_if_full()) return e;
        }
        if (int e = row_end()) return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Integers, characters and logicals.

int display_int_matrix(EngineContext* ctx, int fd, int element_size, bool is_unsigned, int32_t rows,
                       int32_t cols, const void* data, bool class_suffix, bool own_line,
                       bool plus_form, int bufsize, char* buf) {
    DisplaySink s{ctx, fd, buf, bufsize};
    if (rows <= 0 || cols <= 0) return empty_matrix(s, own_line);
    // Width 0 asks for no padding, so an inline value takes only its own characters.
    const int width = own_line ? integer_width(element_size, is_unsigned) : 0;
    const FmtFlags flags = is_unsigned ? kFmtUnsigned : kFmtNone;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const int64_t value =
                integer_element(data, element_size, is_unsigned, int64_t{i} * cols + j);
            if (int e = s.reserve_element()) return e;
            if (plus_form) {
                // An unsigned 64-bit value with its top bit set reads as negative here.
                const bool negative = !is_unsigned && value < 0;
                s.put(negative ? '-' : (value != 0 ? '+' : ' '));
            } else {
                fmt_int64_dec(s.buf, &s.pos, value, width, flags, 1, s.size);
                if (class_suffix) {
                    s.put(is_unsigned ? "uint" : "int");
                    // The bit count follows from the element size: a 4-byte signed 7 reads 7int32,
                    // a 1-byte unsigned one 7uint8.
                    put_decimal(s.buf, &s.pos, 8 * element_size, s.size);
                }
            }
            if (int e = s.flush_if_full()) return e;
        }
        if (int e = own_line ? s.end_line() : s.flush()) return e;
    }
    return err::ok;
}

int display_char_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols,
                        const uint16_t* chars, int bufsize, char* buf) {
    DisplaySink s{ctx, fd, buf, bufsize};
    if (rows <= 0 || cols <= 0) {
        s.put(" ''");
        return s.end_line();
    }
    const CharsetEncodeCallback encode = ctx->charset_encode;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const uint16_t c = chars[int64_t{i} * cols + j];
            // A newline in the data ends the output line through the sink and is not copied as a
            // character. If it is the last element of a row, the row end below adds a second line
            // end.
            if (c == '\n') {
                if (int e = s.end_line()) return e;
                continue;
            }
            // One code unit can become several bytes when encoded, so room is reserved first.
            if (int e = s.reserve_element()) return e;
            if (c >= 0x80 && encode) {
                auto* out = reinterpret_cast<uint8_t*>(s.buf);
                (void)encode(c, out, &s.pos, s.size);
            } else {
                // ASCII passes unchanged. Without an encoder a larger code unit loses its high
                // byte: 0x20AC goes out as 0xAC.
                s.put(static_cast<char>(c & 0xFF));
            }
            if (int e = s.flush_if_full()) return e;
        }
        if (int e = s.end_line()) return e;
    }
    return err::ok;
}

int display_logical_matrix(EngineContext* ctx, int fd, bool plus_form, int32_t rows, int32_t cols,
                           const uint8_t* data, int bufsize, char* buf) {
    DisplaySink s{ctx, fd, buf, bufsize};
    if (rows <= 0 || cols <= 0) return empty_matrix(s, true);
    // The scalar test precedes any look at plus_form, so a single logical is spelled out as a word
    // in the plus format too.
    if (rows == 1 && cols == 1) {
        s.put(data[0] ? "true" : "false");
        return s.end_line();
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const bool value = data[int64_t{i} * cols + j] != 0;
            if (plus_form) {
                s.put(value ? '+' : ' ');
            } else {
                s.put(value ? " T" : " F");
            }
            if (int e = s.flush_if_full()) return e;
        }
        if (int e = s.end_line()) return e;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Shape phrases.

void describe_value_shape(char* buf, int bufsize, int* pos, int class_code, bool is_unsigned,
                          bool is_complex, bool is_logical, bool is_char, int ndims,
                          const int32_t* dims, int nfields) {
    // With fewer than 20 bytes free nothing is written and *pos stays as it was, so a caller sees
    // either no phrase or one that may be cut short.
    if (bufsize - *pos < 20) return;
    // The sink serves here only as a bounded appender that starts at *pos. It has no context and
    // no real descriptor, so code added below must not flush it or end a line.
    DisplaySink s{nullptr, 0, buf, bufsize, *pos};
    const bool scalar = ndims == 2 && dims[0] == 1 && dims[1] == 1;
    const bool list_array = class_code == kShapeCellArray || class_code == kShapeStructArray;
    if (!scalar || list_array) {
        for (int k = 0; k < ndims; ++k) {
            // The entry check guarantees 20 bytes for the first dimension, so the ellipsis can
            // only replace a later one and never opens the phrase.
            if (s.size - s.pos < 10) {
                s.put("x...");
                break;
            }
            if (k > 0) s.put('x');
            put_decimal(s.buf, &s.pos, dims[k], s.size);
        }
        s.put(' ');
    }
    // Char and logical are decided by their flags before class_code is looked at, so the code
    // passed along with them has no effect.
    if (is_char) {
        s.put("char ");
    } else if (is_logical) {
        s.put("logical ");
    } else if (class_code == kShapeSingle) {
        s.put(is_complex ? "complex single " : "single ");
    } else if (class_code == kShapeCellArray) {
        s.put("cell ");
    } else if (class_code == kShapeStructArray) {
        s.put("struct ");
    } else if (class_code == kShapeDouble) {
        // Double is the unnamed default: a real 2 by 3 matrix is a 2x3 array, and only complex is
        // mentioned.
        if (is_complex) s.put("complex ");
    } else {
        // For the integer classes class_code is the element size in bytes, and the prefix joins
        // the name that follows: an unsigned 2 gives uint16.
        if (is_unsigned) s.put('u');
        switch (class_code) {
            case 1:
                s.put("int8 ");
                break;
            case 2:
                s.put("int16 ");
                break;
            case 4:
                s.put("int32 ");
                break;
            case 8:
                s.put("int64 ");
                break;
            default:
                s.put("??? ");
                break;
        }
    }
    if (scalar) {
        s.put(is_logical ? "value" : "number");
    } else {
        s.put("array");
    }
    // A negative count means the value has no fields to report. Counts below 2 take the singular,
    // so 0 and 1 both say field and 2 says fields.
    if (nfields >= 0) {
        s.put(" (");
        put_decimal(s.buf, &s.pos, nfields, s.size);
        s.put(nfields < 2 ? " field)" : " fields)");
    }
    *pos = s.pos;
}

}  // namespace mervato
