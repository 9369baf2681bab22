// MathML text of numbers, matrices and polynomials, and the built-ins mathml and mathmlpoly.
// The text is written as bytes into a string begun over the whole free DataStack; a text that
// fills it answers err::dataOverflow with the arguments left in place, so the engine can grow
// its block and call again.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/text.h"
#include "text/mathml.h"

namespace mervato {

namespace {

// Turns engine values into MathML. Each built-in first takes the named options and positional
// flags off its arguments, then opens a byte string on top of the stack, lets the writers append
// to it through one shared MathmlOutput, and closes it with finish_text, which also removes the
// arguments. Opening the string pushes a value, so an argument at depth d before begin_text is at
// d + 1 after it. The number writers report whether they wrote a plain 1 or -1, which the
// polynomial writer uses to leave out unit coefficients.
constexpr const char* kImaginary = "<mi>&ImaginaryI;</mi>";
constexpr const char* kTimesImaginary = "<mo>&it;</mo><mi>&ImaginaryI;</mi>";

// Appends with the bound of append_bytes (the last byte stays free); the common case where the
// text fits is one copy, its length known at compile time for the literals.
inline void put_bytes(MathmlOutput* out, const char* bytes, int count) {
    // Strict bound: the copy runs only if at least one byte stays free behind it. With size 10 and
    // position 4, four bytes fit here, while five go to append_bytes.
    if (out->position + count + 1 < out->size) {
        std::memcpy(out->text + out->position, bytes, static_cast<size_t>(count));
        out->position += count;
    } else {
        append_bytes(out->text, &out->position, bytes, count, out->size);
    }
}

inline void put(MathmlOutput* out, const char* text) {
    put_bytes(out, text, static_cast<int>(std::strlen(text)));
}

void put_sign(MathmlOutput* out, bool negative) {
    put(out, negative ? "<mo>-</mo>" : "<mo>+</mo>");
}

// "<mn>" digits "</mn>", or with a leading minus as an operator before it.
void put_number(MathmlOutput* out, const char* text, int length, bool row) {
    // Used as a flag and as an offset of 0 or 1 that skips the minus: "-12" gives an mo with the
    // minus, then an mn with 12.
    const bool negative = length > 0 && text[0] == '-';
    // The mrow makes sign and digits one element, which an msup needs for its exponent. A caller
    // that has already opened a row passes false.
    if (negative && row) put(out, "<mrow>");
    if (negative) put(out, "<mo>-</mo>");
    put(out, "<mn>");
    put_bytes(out, text + negative, length - negative);
    put(out, "</mn>");
    if (negative && row) put(out, "</mrow>");
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Returns true when the formatted text is exactly "1" or "-1". The test is on the text, not on x,
// so a value that rounds to 1 at this precision counts as a unit too.
bool write_mathml_real(MathmlOutput* out, double x, char format, int precision) {
    if (std::isinf(x)) {
        put(out, x > 0 ? "<mn>&#x221E;</mn>" : "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>");
        return false;
    }
    char text[24];
    int n = 0;
    fmt_real(text, &n, x, precision, format, 0, kFmtNone, 21);
    text[n] = '\0';
    const bool unit = std::strcmp(text, "1") == 0 || std::strcmp(text, "-1") == 0;
    int e = 0;
    // Splits at the exponent letter: "2.5e3" gives e = 3, mantissa "2.5" and exponent "3".
    while (e < n && text[e] != 'e' && text[e] != 'E')
        ++e;
    const char* exponent = text + e + 1;
    const int exponent_length = n - e - 1;
    // Without an exponent letter e equals n, the exponent length is -1 and the pointer is past the
    // terminator, so e == n has to be tested before the exponent is read.
    if (e == n || std::strcmp(exponent, "0") == 0) {
        put_number(out, text, e, true);
        return unit;
    }
    // A mantissa of 1 is not written: "1e5" becomes a bare msup, "-1e5" a row of minus and msup,
    // and "2.5e3" a row of 2.5, a centred dot and the msup.
    const bool mantissa_one = e == 1 && text[0] == '1';
    const bool mantissa_minus_one = e == 2 && text[0] == '-' && text[1] == '1';
    if (mantissa_minus_one) put(out, "<mrow><mo>-</mo>");
    if (!mantissa_one && !mantissa_minus_one) {
        put(out, "<mrow>");
        put_number(out, text, e, false);
        put(out, "<mo>&CenterDot;</mo>");
    }
    put(out, "<msup><mn>10</mn>");
    put_number(out, exponent, exponent_length, true);
    put(out, "</msup>");
    // Closes the row opened by either branch above; only the mantissa 1 case opened none.
    if (!mantissa_one) put(out, "</mrow>");
    return unit;
}

// With continuation set, terms already stand before this one: the sign is written as an operator,
// the magnitude follows, and no enclosing mrow is added. The result tells of a unit coefficient
// only when im is 0; write_term relies on it in that case alone.
bool write_mathml_complex(MathmlOutput* out, double re, double im, char format, int precision,
                          bool continuation) {
    if (im == 0) {
        if (!continuation) return write_mathml_real(out, re, format, precision);
        // A zero that continues a sum adds nothing, not even a sign.
        if (re == 0) return false;
        put_sign(out, re < 0);
        return write_mathml_real(out, std::fabs(re), format, precision);
    }
    bool last = false;
    if (re == 0) {
        if (im == 1 || im == -1) {
            if (continuation || im == 1) {
                if (continuation) put_sign(out, im < 0);
                put(out, kImaginary);
            } else {
                put(out, "<mrow><mo>-</mo><mi>&ImaginaryI;</mi></mrow>");
            }
            return false;
        }
        if (continuation) {
            put_sign(out, im < 0);
            last = write_mathml_real(out, std::fabs(im), format, precision);
            put(out, kTimesImaginary);
        } else {
            put(out, "<mrow>");
            last = write_mathml_real(out, im, format, precision);
            put(out, kTimesImaginary);
            put(out, "</mrow>");
        }
        return last;
    }
    if (continuation) {
        put_sign(out, re < 0);
        last = write_mathml_real(out, std::fabs(re), format, precision);
    } else {
        put(out, "<mrow>");
        last = write_mathml_real(out, re, format, precision);
    }
    // The sign between the parts comes from im and the magnitude is written without it, so 3-2i
    // reads 3, minus, 2, times, i and not 3 plus -2.
    put_sign(out, im < 0);
    if (std::fabs(im) == 1) {
        put(out, kImaginary);
    } else {
        last = write_mathml_real(out, std::fabs(im), format, precision);
        put(out, kTimesImaginary);
    }
    if (!continuation) put(out, "</mrow>");
    return last;
}

// For format 'f', gives precision 0 when all elements of both planes are whole and below 1e7 in
// magnitude; a single 2.5 keeps the given precision for the whole array. Dropping the decimals
// also lets a coefficient 1 come out as "1", the text write_mathml_real recognises as a unit.
int mathml_fixed_precision(const double* re, const double* im, int32_t count, char format,
                           int precision) {
    if (format != 'f') return precision;
    for (const double* plane : {re, im}) {
        if (plane == nullptr) continue;
        for (int32_t k = 0; k < count; ++k) {
            const double x = plane[k];
            if (!std::isfinite(x) || std::fabs(x) >= 1e7 || x != std::floor(x)) return precision;
        }
    }
    return 0;
}

int write_mathml_value(EngineContext* ctx, int depth, bool wrap, char format, int precision,
                       int32_t limit, MathmlOutput* out) {
    if (wrap) put(out, "<math>\n");
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    // The opening tag may already be written when this fails, so the caller has to discard the
    // text.
    if (get_matrix(ctx, depth, &rows, &cols, &re, &im) != err::ok) return err::wrongType46;
    if (rows == 0 || cols == 0) {
        put(out, "<mrow>\n <mo>[</mo>\n <mo>]</mo>\n </mrow>");
    } else {
        const int32_t count = rows * cols;
        precision = mathml_fixed_precision(re, im, count, format, precision);
        // Tested before the limit, so a scalar is written out even with a limit of 0.
        if (count == 1) {
            (void)write_mathml_complex(out, re[0], im ? im[0] : 0, format, precision, false);
        } else if (rows > limit || cols > limit) {
            put(out, "<mrow>\n <mo>[</mo>\n <mtext>");
            fmt_int_dec(out->text, &out->position, rows, 0, kFmtNone, 0, out->size);
            put(out, "x");
            fmt_int_dec(out->text, &out->position, cols, 0, kFmtNone, 0, out->size);
            put(out, " matrix</mtext>\n <mo>]</mo>\n</mrow>");
        } else {
            put(out, "<mfenced open=\"[\" close=\"]\">\n <mtable>\n");
            // Once the output is full finish_text will discard it, so the remaining rows are
            // skipped.
            for (int32_t i = 0; i < rows && !mathml_output_full(*out); ++i) {
                put(out, "  <mtr>\n");
                for (int32_t j = 0; j < cols; ++j) {
                    const int32_t k = i * cols + j;
                    put(out, "   <mtd>");
                    (void)write_mathml_complex(out, re[k], im ? im[k] : 0, format, precision,
                                               false);
                    put(out, "</mtd>\n");
                }
                put(out, "  </mtr>\n");
            }
            put(out, " </mtable>\n</mfenced>");
        }
    }
    if (wrap) put(out, "\n</math>");
    return err::ok;
}

int read_mathml_options(EngineContext* ctx, int* nargin, char* format, int32_t* precision) {
    *format = lower(ctx->display.format);
    *precision = ctx->display.precision;
    // The pairs lie on top of the positional arguments, each value above its key, so keys are
    // looked for at depths 1, 3, 5 and so on until one is missing. On success *nargin counts the
    // positional arguments alone.
    collapse_named_pairs(ctx, *nargin);
    int pairs = 0;
    while (2 * pairs + 1 < *nargin && is_named_key(ctx, 2 * pairs + 1))
        ++pairs;
    const int depth = find_named_key(ctx, 2 * pairs, name_pool_find(ctx, "format", 6));
    if (depth >= 0) {
        char letter[2];
        int length = 0;
        // The format must be exactly one character; upper case is accepted and lowered.
        if (get_string_into(ctx, depth, letter, sizeof letter, &length) != err::ok || length != 1)
            return err::wrongType;
        *format = lower(letter[0]);
    }
    const int nprec = find_named_key(ctx, 2 * pairs, name_pool_find(ctx, "nprec", 5));
    if (nprec >= 0)
        if (int e = get_int_scalar(ctx, nprec, false, precision)) return e;
    *nargin -= 2 * pairs;
    return err::ok;
}

namespace {

// The string begun on top: ends it as UTF-8 and removes the count arguments under it, or pops
// it and answers err::dataOverflow when the text reached the end of the room.
int finish_text(EngineContext* ctx, const MathmlOutput& out, int count) {
    // Only the unfinished string is popped; the arguments must stay for the repeated call.
    if (mathml_output_full(out)) {
        drop_below(ctx, 0, 1);
        return err::dataOverflow;
    }
    // ASCII text (all of it but a variable name) becomes characters in place, back to front;
    // other text is decoded as UTF-8.
    const int32_t n = out.position;
    // Character k goes to bytes 2k and 2k + 1, so running from the end never overwrites a byte
    // still to be read. This needs 2n bytes of room; otherwise the UTF-8 path is taken.
    if (!out.non_ascii && 2 * n <= out.size) {
        auto* chars = reinterpret_cast<uint16_t*>(out.text);
        for (int32_t k = n - 1; k >= 0; --k)
            chars[k] = static_cast<unsigned char>(out.text[k]);
        (void)set_string_length(ctx, n);  // cannot fail: the row shrinks
    } else if (int e = end_utf8_string(ctx, n)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 1, count);
    return err::ok;
}

int begin_text(EngineContext* ctx, MathmlOutput* out) {
    int capacity = -1;
    void* data = nullptr;
    if (int e = begin_byte_string(ctx, &capacity, &data)) return e;
    *out = {static_cast<char*>(data), 0, capacity, false};
    return err::ok;
}

// The positional flags from the top: a logical last argument is the wrap flag.
bool take_wrap(EngineContext* ctx, int* depth, int* positional) {
    uint8_t wrap = 1;
    // At least two positional arguments are required, so a lone logical is the value to write and
    // not the flag. Taking the flag moves depth on to the next argument.
    if (*positional >= 2 && is_logical(ctx, *depth) && get_bool(ctx, *depth, &wrap) == err::ok) {
        ++*depth;
        --*positional;
    }
    return wrap != 0;
}

// The variable of a polynomial: its characters in UTF-8, in an mi unless it starts with "<".
void put_variable(MathmlOutput* out, const uint16_t* name, int32_t length) {
    // A name starting with "<" is copied as ready markup. It should be a single element, since it
    // becomes the base of an msup for powers from 2 up.
    const bool ready = length > 0 && name[0] == '<';
    if (!ready) put(out, "<mi>");
    for (int32_t k = 0; k < length; ++k) {
        utf8_put_char(out->text, &out->position, name[k], out->size - 1);
        // Makes finish_text decode the bytes as UTF-8 instead of widening them one by one.
        out->non_ascii = out->non_ascii || name[k] >= 0x80;
    }
    if (!ready) put(out, "</mi>");
}

void write_term(MathmlOutput* out, double re, double im, int32_t power, bool first, char format,
                int precision, const uint16_t* name, int32_t name_length) {
    if (power == 0) {
        (void)write_mathml_complex(out, re, im, format, precision, !first);
        return;
    }
    if (im != 0) {
        // A coefficient with both parts goes in parentheses with its signs inside, so the joining
        // operator is a plus. A purely imaginary one carries its own sign.
        if (re != 0) {
            if (!first) put(out, "<mo>+</mo>");
            put(out, "<mrow><mo>(</mo>");
            (void)write_mathml_complex(out, re, im, format, precision, false);
            put(out, "<mo>)</mo></mrow>");
        } else {
            (void)write_mathml_complex(out, 0, im, format, precision, !first);
        }
        put(out, "<mo>&it;</mo>");
    } else {
        // Whether the coefficient is a unit is known only after formatting, so it is written first
        // and taken back if it is. That removes the sign too, which is why it is put again: a
        // leading -1 leaves just the minus before the variable.
        const int32_t mark = out->position;
        if (write_mathml_complex(out, re, 0, format, precision, !first)) {
            // A unit coefficient is left out; only its sign stays.
            out->position = mark;
            if (!first || re < 0) put_sign(out, re < 0);
        } else {
            put(out, "<mo>&it;</mo>");
        }
    }
    if (power >= 2) put(out, "<msup>");
    put_variable(out, name, name_length);
    if (power >= 2) {
        (void)write_mathml_real(out, power, 'g', 0);
        put(out, "</msup>");
    }
}

}  // namespace

int mathml_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    // Kept because nargin shrinks as options and flags are taken, while finish_text must remove
    // all the arguments.
    const int count = nargin;
    if (view_array(ctx, count - 1).family == ArrayFamily::none) return err::wrongType46;
    char format = 'g';
    int32_t precision = 0;
    if (int e = read_mathml_options(ctx, &nargin, &format, &precision)) return e;
    int depth = count - nargin;  // the last positional argument
    const bool wrap = take_wrap(ctx, &depth, &nargin);
    int32_t limit = 100;
    // After the wrap flag is taken, a second positional argument is the largest row or column
    // count written out in full.
    if (nargin >= 2)
        if (int e = get_int_scalar(ctx, depth, false, &limit)) return e;
    MathmlOutput out{};
    if (int e = begin_text(ctx, &out)) return e;
    // The matrix was at count - 1; the string begun above it makes that count.
    if (write_mathml_value(ctx, count, wrap, format, precision, limit, &out) != err::ok) {
        drop_below(ctx, 0, 1);
        return err::wrongType;
    }
    return finish_text(ctx, out, count);
}

int mathmlpoly_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    const int count = nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    char format = 'g';
    int32_t precision = 0;
    if (int e = read_mathml_options(ctx, &nargin, &format, &precision)) return e;
    int depth = count - nargin;
    const bool wrap = take_wrap(ctx, &depth, &nargin);
    const uint16_t* name = nullptr;
    int32_t name_length = 0;
    static constexpr uint16_t kX[] = {'x'};
    if (nargin >= 2 && is_string(ctx, depth)) {
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (h == nullptr) return err::wrongType46;
        name = reinterpret_cast<const uint16_t*>(array_elements(h));
        name_length = static_cast<int32_t>(array_numel(h));
    } else {
        name = kX;
        name_length = 1;
    }
    const ArrayView p = view_array(ctx, count - 1);
    if (p.family != ArrayFamily::plain_double && p.family != ArrayFamily::nd_double)
        return err::wrongType;
    const auto* re = static_cast<const double*>(p.elements);
    // The imaginary plane follows the real one directly.
    const double* im = p.complex ? re + p.numel : nullptr;
    precision = mathml_fixed_precision(re, im, p.numel, format, precision);
    MathmlOutput out{};
    if (int e = begin_text(ctx, &out)) return e;
    if (wrap) put(&out, "<math>\n");
    bool first = true;
    // Coefficients run from the highest power down: [1 0 -2] gives powers 2, 1 and 0, the zero is
    // skipped, and the text reads x squared minus 2.
    for (int32_t f = 0; f < p.numel && !mathml_output_full(out); ++f) {
        const double term_im = im ? im[f] : 0;
        if (re[f] == 0 && term_im == 0) continue;
        if (first) put(&out, "<mrow>");
        write_term(&out, re[f], term_im, p.numel - 1 - f, first, format, precision, name,
                   name_length);
        first = false;
    }
    // The row is opened by the first nonzero term, so if first is still set there is none to
    // close, and an empty or all-zero polynomial is written as 0.
    put(&out, first ? "<mn>0</mn>" : "</mrow>");
    if (wrap) put(&out, "\n</math>");
    return finish_text(ctx, out, count);
}

}  // namespace mervato
