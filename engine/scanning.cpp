// Formatted scanning: scan_text and the sscanf and fscanf built-ins over it. Scanned values are
// stored as doubles straight into the free DataStack after its used part, so the final column
// (or char row) is pushed over them without a copy; nothing is pushed while scanning.
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

constexpr int kUnlimitedWidth = 0x7FFFFFFF;
// Exponents are accumulated up to here; any larger one already over- or underflows a double.
constexpr int kMaxExponent = 100000;

bool is_blank(uint16_t c) {
    return c == ' ' || c == '\t';
}
bool is_decimal(uint16_t c) {
    return c >= '0' && c <= '9';
}
// The value of c as a digit of the radix, or -1.
int digit_value(uint16_t c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < radix ? v : -1;
}

// The state of one scan: the text, its position, the width left for the current conversion
// and the values stored so far in the free DataStack.
struct Scanner {
    EngineContext* ctx;
    const uint16_t* text;
    int length;
    int t = 0;
    int width = kUnlimitedWidth;
    int32_t stored = 0;

    bool more() const { return t < length && width > 0; }
    uint16_t peek() const { return text[t]; }
    // Takes one character, using one unit of the width.
    void take() {
        ++t;
        --width;
    }
    void skip_blanks() {
        while (t < length && is_blank(text[t]))
            ++t;
    }
    // One more value must fit in the free DataStack beside those stored.
    bool room() const { return int64_t{stored} + 1 <= free_data_units(ctx); }
    void store(double v) {
        std::memcpy(ctx->data_base + ctx->data_used + stored, &v, sizeof v);
        ++stored;
    }
    // An optional sign; true when it was "-".
    bool sign() {
        if (!more() || (peek() != '-' && peek() != '+')) return false;
        const bool negative = peek() == '-';
        take();
        return negative;
    }
    // Digits of the radix while width and text are left.
    double digits(int radix, int* count) {
        double v = 0.0;
        *count = 0;
        for (int d; more() && (d = digit_value(peek(), radix)) >= 0; ++*count) {
            v = v * radix + d;
            take();
        }
        return v;
    }
};

// "%e", "%f" and "%g". False when the number cannot start here.
bool scan_real(Scanner& s, double* out) {
    s.skip_blanks();
    const bool negative = s.sign();
    if (s.more() && !is_decimal(s.peek()) && s.peek() != '.') return false;
    int count = 0;
    double v = s.digits(10, &count);
    // The point uses no width; the fraction digits do.
    if (s.width > 0 && s.t < s.length && s.peek() == '.') {
        ++s.t;
        double w = 0.1;
        while (s.more() && is_decimal(s.peek())) {
            v += (s.peek() - '0') * w;
            w *= 0.1;
            s.take();
        }
    }
    if (s.more() && (s.peek() == 'e' || s.peek() == 'E')) {
        s.take();
        const bool negative_exponent = s.sign();
        int exponent = 0;
        while (s.more() && is_decimal(s.peek())) {
            if (exponent < kMaxExponent) exponent = exponent * 10 + (s.peek() - '0');
            s.take();
        }
        v *= std::pow(10.0, negative_exponent ? -exponent : exponent);
    }
    *out = negative ? -v : v;
    return true;
}

// "%i": decimal, "0x" hexadecimal, "0b" binary or "0" octal; the prefix letters use no width.
bool scan_integer_auto(Scanner& s, double* out) {
    s.skip_blanks();
    const bool negative = s.sign();
    if (!s.more() || !is_decimal(s.peek())) return false;
    int radix = 10;
    if (s.peek() == '0' && s.t + 1 < s.length) {
        const uint16_t next = s.text[s.t + 1];
        if (next == 'x' || next == 'X') {
            radix = 16;
            s.t += 2;
        } else if (next == 'b' || next == 'B') {
            radix = 2;
            s.t += 2;
        } else {
            radix = 8;  // the leading 0 is the first octal digit
        }
    }
    int count = 0;
    const double v = s.digits(radix, &count);
    *out = negative ? -v : v;
    return true;
}

// "%d" (signed decimal), "%o" and "%x" (unsigned): at least one digit must follow.
bool scan_integer(Scanner& s, int radix, bool allow_sign, double* out) {
    s.skip_blanks();
    const bool negative = allow_sign && s.sign();
    if (!s.more() || digit_value(s.peek(), radix) < 0) return false;
    int count = 0;
    const double v = s.digits(radix, &count);
    *out = negative ? -v : v;
    return true;
}

enum class Step { next, stop, overflow };

// One conversion at the letter; the width is already set in the scanner.
Step convert(Scanner& s, uint16_t letter, bool suppress, int* conversions, bool* text_only,
             int* remembered) {
    if (!s.room()) return Step::overflow;
    double v = 0.0;
    bool ok = false;
    switch (letter) {
        case '%':
            if (s.peek() != '%') return Step::stop;
            ++s.t;
            return Step::next;
        case 'c':
            if (!suppress) s.store(s.peek());
            ++s.t;
            ++*conversions;
            return Step::next;
        case 's':
            s.skip_blanks();
            while (s.more() && !is_blank(s.peek())) {
                if (!suppress) {
                    if (!s.room()) return Step::overflow;
                    s.store(s.peek());
                }
                s.take();
            }
            ++*conversions;  // counted even when no character was taken
            return Step::next;
        case 'd':
            *text_only = false;
            ok = scan_integer(s, 10, true, &v);
            break;
        case 'e':
        case 'f':
        case 'g':
            *text_only = false;
            ok = scan_real(s, &v);
            break;
        case 'i':
            *text_only = false;
            ok = scan_integer_auto(s, &v);
            break;
        case 'o':
            *text_only = false;
            ok = scan_integer(s, 8, false, &v);
            break;
        case 'x':
            *text_only = false;
            ok = scan_integer(s, 16, false, &v);
            break;
        default:
            // An unsupported letter is passed over once at a text position; met again at the
            // same position it ends the scan.
            if (s.t == *remembered) return Step::stop;
            *remembered = s.t;
            return Step::next;
    }
    if (!ok) return Step::stop;
    if (!suppress) s.store(v);
    ++*conversions;
    return Step::next;
}

// Writes x into the real scalar at the depth.
void set_real_at(EngineContext* ctx, int depth, double x) {
    std::memcpy(value_data(ctx, depth), &x, sizeof x);
}

// Pushes the stored values as the first result: a char row when only text conversions stored
// them, else a column; the values already lie where the push puts its data.
int push_scanned(EngineContext* ctx, int32_t stored, bool text_only) {
    if (stored == 0) return push_empty(ctx);
    if (text_only) {
        if (int e = push_matrix(ctx, 1, stored, nullptr, nullptr)) return e;
        return char_(ctx, 1);
    }
    return push_matrix(ctx, stored, 1, nullptr, nullptr);
}

}  // namespace

int scan_text(EngineContext* ctx, const uint16_t* text, int length, int nargout) {
    if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::badArg;
    const ArrayView view = view_array(ctx, 0);
    if (view.family != ArrayFamily::integer || view.element_size != 2) return err::badArg;
    const auto* format = static_cast<const uint16_t*>(view.elements);
    const int flen = view.numel;

    // On a failure everything pushed here is taken back, so the call can run again.
    const int32_t noted_top = ctx->descriptor_top;
    const int32_t noted_used = ctx->data_used;
    auto fail = [&](int e) {
        ctx->descriptor_top = noted_top;
        ctx->data_used = noted_used;
        return e;
    };
    // Places of the characters consumed and of the count; the count ends directly beneath the
    // values.
    const int places = nargout >= 3 ? 2 : nargout >= 2 ? 1 : 0;
    for (int k = 0; k < places; ++k)
        if (int e = push_real(ctx, 0.0)) return fail(e);
    if (flen == 0) {
        if (int e = push_empty(ctx)) return fail(e);
        return err::ok;
    }

    Scanner s{ctx, text, length};
    int f = 0, conversions = 0, remembered = 0;
    bool text_only = true;
    // A whole pass over the format that consumed no text would repeat forever (a format of
    // blanks, or "%0s"): the scan ends after it.
    int pass_start = 0;
    Step step = Step::next;
    while (step == Step::next && s.t < length) {
        const uint16_t c = format[f];
        int next_f = f + 1;
        if (c == '%' && f != flen - 1) {
            bool suppress = false;
            if (format[f + 1] == '*' && f + 1 != flen - 1) {
                suppress = true;
                ++f;
            }
            s.width = kUnlimitedWidth;
            if (is_decimal(format[f + 1]) && f + 1 != flen - 1) {
                int width = 0;
                while (f + 1 != flen - 1 && is_decimal(format[f + 1])) {
                    width = width < 100000000 ? width * 10 + (format[f + 1] - '0') : width;
                    ++f;
                }
                s.width = width;
            }
            step = convert(s, format[f + 1], suppress, &conversions, &text_only, &remembered);
            next_f = f + 2;
        } else if (is_blank(c)) {
            s.skip_blanks();
        } else {
            if (c != text[s.t]) break;
            ++s.t;
        }
        f = next_f;
        if (f >= flen) {
            f = 0;
            if (s.t == pass_start) break;
            pass_start = s.t;
        }
    }
    if (step == Step::overflow) return fail(err::dataOverflow);

    if (places >= 1) set_real_at(ctx, 0, conversions);
    if (places >= 2) set_real_at(ctx, 1, s.t);
    if (int e = push_scanned(ctx, s.stored, text_only)) return fail(e);
    return err::ok;
}

int sscanf(EngineContext* ctx, int nargout) {
    if (int e = check_args(ctx, 2, "SS")) return e;
    const ArrayView text = view_array(ctx, 1);
    if (int e = scan_text(ctx, static_cast<const uint16_t*>(text.elements), text.numel, nargout))
        return e;
    const int results = 1 + (nargout >= 3 ? 2 : nargout >= 2 ? 1 : 0);
    drop_below(ctx, results, 2);
    return err::ok;
}

int fscanf(EngineContext* ctx, int nargin, int nargout) {
    if (nargin < 1) return err::tooFewArgin;
    if (nargin > 2) return err::tooManyArgin;
    int32_t fd = 0;
    if (nargin == 2) {
        if (int e = get_truncated_arg(ctx, 1, &fd)) return e;
    }
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::badArg;

    // The line lives in the free DescriptorStack, above the room of the result descriptors
    // (three results and the char conversion's temporary value).
    constexpr int32_t kResultWords = 4 * kDescriptorWords + 1;
    const int32_t free_words = ctx->descriptor_capacity - ctx->descriptor_top - kResultWords;
    if (free_words < 1) return err::stackOverflow;
    auto* line =
        reinterpret_cast<uint16_t*>(ctx->descriptor_base + ctx->descriptor_top + kResultWords);
    const int maximum = free_words >= 0x3FFFFFFF ? 0x7FFFFFFE : 2 * free_words;
    // The line is consumed by the read; where the descriptor can tell and seek, a scan that
    // runs out of room gives it back, so that the call can run again after growth.
    int32_t line_start = 0;
    const bool can_tell =
        stream_iocontrol(ctx, fd, IoControlRequest::tell, 0, &line_start, nullptr) == err::ok;
    int count = 0;
    if (int e = read_text_line(ctx, fd, true, line, 0, maximum, &count)) return e;
    if (int e = scan_text(ctx, line, count, nargout)) {
        if (e == err::dataOverflow && can_tell)
            (void)stream_iocontrol(ctx, fd, IoControlRequest::seek_begin, line_start, nullptr,
                                   nullptr);
        return e;
    }
    const int results = 1 + (nargout >= 3 ? 2 : nargout >= 2 ? 1 : 0);
    drop_below(ctx, results, nargin);
    return err::ok;
}

}  // namespace mervato
