// Numeric, logical and char arrays as source text, with the compact forms of runs (zeros(1,n),
// v*ones(1,n), a:b), and the writer that every source-text routine appends through. Numbers are
// the shortest text that reads back as the same value, or doubles rounded to the writer's digits.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builtins/builtins.h"
#include "engine/streams.h"
#include "engine/unwind.h"
#include "vm/source_writer.h"

namespace mervato {

namespace source {

// len stays a pointer to the caller's count, so in buffer mode that count moves with each
// character stored, including those written before a later put fails.
Writer::Writer(EngineContext* ctx, int fd, uint16_t* buf, int32_t capacity, int32_t* len,
               bool one_line)
    : ctx_(ctx), fd_(fd), buf_(buf), capacity_(capacity), len_(len), one_line_(one_line) {}

// Counted in 16-bit units, not bytes. Descriptor mode answers INT32_MAX, so the margin checks made
// before each element or character stop only a buffer that runs short.
int32_t Writer::room() const {
    return buffer_mode() ? capacity_ - *len_ : INT32_MAX;
}

// A text longer than kChunk, or a text for the buffer, goes through put_char one unit at a time;
// when the buffer fills midway, the part that fitted stays in it.
int Writer::put(const char* text, int n) {
    // Descriptor mode: a short text goes into the chunk in one piece.
    if (!buffer_mode() && n <= kChunk) {
        // Flushing first keeps the text whole; since n is at most kChunk, it fits the emptied
        // chunk.
        if (pending_ + n > kChunk)
            if (int e = flush()) return e;
        // The cast to an unsigned byte keeps a char above 127 from being sign-extended into a
        // different 16-bit code.
        for (int k = 0; k < n; ++k)
            chunk_[pending_ + k] = static_cast<uint8_t>(text[k]);
        pending_ += n;
        line_ += n;
        return err::ok;
    }
    for (int k = 0; k < n; ++k)
        if (int e = put_char(static_cast<uint8_t>(text[k]))) return e;
    return err::ok;
}

int Writer::put(const char* text) {
    return put(text, static_cast<int>(std::strlen(text)));
}

int Writer::put_char(uint16_t c) {
    if (buffer_mode()) {
        if (*len_ >= capacity_) return err::dataOverflow;
        buf_[(*len_)++] = c;
    } else {
        // The chunk is flushed when the next character needs room, not when it becomes full, so
        // text can stay pending after the last put until newline or flush sends it.
        if (pending_ == kChunk)
            if (int e = flush()) return e;
        chunk_[pending_++] = c;
    }
    // The count since the last newline is what write_numeric reads through line_length to decide
    // where to break a long row.
    ++line_;
    return err::ok;
}

int Writer::put_int(int64_t n) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, n);
    return put(text, static_cast<int>(r.ptr - text));
}

int Writer::newline() {
    line_ = 0;
    if (buffer_mode()) {
        if (*len_ >= capacity_) return err::dataOverflow;
        buf_[(*len_)++] = '\n';
        return err::ok;
    }
    // The pending text must leave before the line end, or the two would reach the stream in the
    // wrong order.
    if (int e = flush()) return e;
    if (int e = stream_write_newline(ctx_, fd_)) return e;
    // Polling at each line end lets a long listing be interrupted; the buffer branch above returns
    // without polling.
    return poll_abort(ctx_) ? err::halted : err::ok;
}

int Writer::flush() {
    if (buffer_mode() || pending_ == 0) return err::ok;
    const int n = pending_;
    // Cleared before the write, so a chunk whose write failed is not sent a second time by a later
    // flush.
    pending_ = 0;
    return stream_write_wide(ctx_, fd_, chunk_, n);
}

namespace {

// The engine writes exponents without "+" and without leading zeros: 1e-5, 1e20.
int engine_exponent(char* text, int n) {
    // The search is bounded by n because std::to_chars writes no terminator. Traced: 1e+20 becomes
    // 1e20 and 1e-05 becomes 1e-5; the result is the new length, as the text is shortened in
    // place.
    char* e = static_cast<char*>(std::memchr(text, 'e', static_cast<size_t>(n)));
    if (e == nullptr) return n;
    char* from = e + 1;
    char* to = e + 1;
    char* end = text + n;
    if (*from == '+') ++from;
    if (*from == '-') *to++ = *from++;
    // Stopping one short of the end keeps the last digit even if it is a zero, so the exponent is
    // never left empty.
    while (from + 1 < end && *from == '0')
        ++from;
    while (from < end)
        *to++ = *from++;
    return static_cast<int>(to - text);
}

// For values that are not finite: a negative finite x would fall through to -inf. The sign of a
// NaN is dropped, and the text has no terminator.
int special_text(char* text, double x) {
    if (std::isnan(x)) {
        std::memcpy(text, "nan", 3);
        return 3;
    }
    if (x > 0) {
        std::memcpy(text, "inf", 3);
        return 3;
    }
    std::memcpy(text, "-inf", 4);
    return 4;
}

// digits 0: the shortest text; else x rounded to that many significant digits (at most 14),
// without trailing zeros.
int double_text(char* text, double x, int digits = 0) {
    if (!std::isfinite(x)) return special_text(text, x);
    // The general format with a precision drops trailing zeros by itself: 1234.5 with 3 digits
    // gives 1.23e+03, which engine_exponent turns into 1.23e3. Either form fits the 32 characters
    // offered, so the error code is not looked at.
    const auto r = digits > 0
                       ? std::to_chars(text, text + 32, x, std::chars_format::general, digits)
                       : std::to_chars(text, text + 32, x);
    return engine_exponent(text, static_cast<int>(r.ptr - text));
}

double read_back(const char* text, int n) {
    // strtod needs a terminator that the number texts lack, hence the copy; n must stay below 40,
    // which holds for texts made within 32 characters.
    char copy[40];
    std::memcpy(copy, text, static_cast<size_t>(n));
    copy[n] = '\0';
    return std::strtod(copy, nullptr);
}

// A single is read back as a double rounded to single: when its shortest text does not survive
// that path, the shortest text of its exact double value does.
int single_text(char* text, float f) {
    if (!std::isfinite(f)) return special_text(text, f);
    const auto r = std::to_chars(text, text + 32, f);
    const int n = engine_exponent(text, static_cast<int>(r.ptr - text));
    // Reading through double rounds twice, once to double and once to single, and the second
    // rounding can land on a neighbour of f.
    const float back = static_cast<float>(read_back(text, n));
    if (std::memcmp(&back, &f, sizeof f) == 0) return n;
    // Widening f to double is exact and the shortest text of that double reads back to it, so
    // narrowing it again gives f. This overwrites the first attempt in text.
    return double_text(text, static_cast<double>(f));
}

// A view of one row that widens elements to double, which is exact for singles. Elements lie row
// after row, so a run found here covers neighbours in memory and ends with its row.
struct Cursor {
    const NumericArray& a;
    int32_t row;
    double re(int32_t col) const {
        // Widening row before the multiplication keeps the index of a large array from overflowing
        // 32 bits.
        const size_t k = static_cast<size_t>(row) * a.cols + static_cast<size_t>(col);
        if (a.is_single) return static_cast<const float*>(a.re)[k];
        return static_cast<const double*>(a.re)[k];
    }
    double im(int32_t col) const {
        // A real array reads as having zero imaginary parts, so is_zero serves real and complex
        // rows alike.
        if (a.im == nullptr) return 0.0;
        const size_t k = static_cast<size_t>(row) * a.cols + static_cast<size_t>(col);
        if (a.is_single) return static_cast<const float*>(a.im)[k];
        return static_cast<const double*>(a.im)[k];
    }
    // Runs compare bits, so that -0 never joins a run of 0.
    uint64_t bits(int32_t col, bool imag) const {
        const double x = imag ? im(col) : re(col);
        uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    bool is_zero(int32_t col) const { return bits(col, false) == 0 && bits(col, true) == 0; }
    // Each later element is tested against the one at col, not against its neighbour. The count
    // includes col itself and is therefore at least 1.
    int32_t run(int32_t col, bool (Cursor::*same)(int32_t, int32_t) const) const {
        int32_t k = col + 1;
        while (k < a.cols && (this->*same)(col, k))
            ++k;
        return k - col;
    }
    // The first column is ignored: the caller has already found the element there to be zero.
    bool both_zero(int32_t, int32_t k) const { return is_zero(k); }
    // Compares real parts alone, so it is fit only for arrays without an imaginary part; the
    // caller checks that first.
    bool equal(int32_t c, int32_t k) const { return bits(c, false) == bits(k, false); }
};

// The digits limit applies to doubles; a single is written in its shortest form whatever digits
// says.
int real_text(const NumericArray& a, char* text, double x, int digits) {
    return a.is_single ? single_text(text, static_cast<float>(x)) : double_text(text, x, digits);
}

int put_real(Writer& w, const NumericArray& a, double x) {
    char text[48];
    return w.put(text, real_text(a, text, x, w.digits()));
}

// The compact complex form re+imj; a part that is infinite or NaN needs complex(re,im).
int put_complex(Writer& w, const NumericArray& a, double re, double im) {
    if (im == 0.0) return put_real(w, a, re);
    // A NaN imaginary part compares unequal to zero above, so it arrives here and keeps both
    // parts.
    if (!std::isfinite(re) || !std::isfinite(im)) {
        if (int e = w.put("complex(")) return e;
        if (int e = put_real(w, a, re)) return e;
        if (int e = w.put(",")) return e;
        if (int e = put_real(w, a, im)) return e;
        return w.put(")");
    }
    if (int e = put_real(w, a, re)) return e;
    // The sign is written as the operator and fabs removes it from the number, so 3 with imaginary
    // part -2 becomes 3-2j rather than 3+-2j.
    if (int e = w.put(std::signbit(im) ? "-" : "+")) return e;
    if (int e = put_real(w, a, std::fabs(im))) return e;
    return w.put("j");
}

// Writes a 1-by-n call such as zeros(1,8), or zeros(1,8,'int64') when a class name is given; a
// null class_name leaves the argument out.
int put_run(Writer& w, const char* what, int32_t n, const char* class_name) {
    if (int e = w.put(what)) return e;
    if (int e = w.put("(1,")) return e;
    if (int e = w.put_int(n)) return e;
    if (class_name != nullptr) {
        if (int e = w.put(",'")) return e;
        if (int e = w.put(class_name)) return e;
        if (int e = w.put("'")) return e;
    }
    return w.put(")");
}

// The length of the run x, x+1, ... from col as the colon operator rebuilds it from the texts
// of its first and last elements (repeated addition, range_count), or 0 when it is below 3.
int32_t colon_run(const Cursor& cur, int32_t col, int digits) {
    const NumericArray& a = cur.a;
    char text[48];
    const double x = cur.re(col);
    // A double's shortest text reads back as the double itself: unless the next element is
    // x + 1 there is no run, and most elements are answered without writing a text.
    if (!a.is_single && col + 1 < a.cols) {
        const double next = x + 1.0;
        const double element = cur.re(col + 1);
        if (std::memcmp(&next, &element, sizeof next) != 0) return 0;
    }
    // The run starts from what the written text gives back, not from x. With 3 digits 1.2345 is
    // written 1.23, the first comparison below fails, n stays 0 and no colon form is used.
    const double start = read_back(text, real_text(a, text, x, digits));
    int32_t n = 0;
    for (double y = start; col + n < a.cols; y += 1.0, ++n) {
        // The sum is kept in double and rounded to single for the comparison alone, so rounding
        // does not build up from step to step.
        const double v = a.is_single ? static_cast<float>(y) : y;
        uint64_t bv, be;
        const double element = cur.re(col + n);
        std::memcpy(&bv, &v, 8);
        std::memcpy(&be, &element, 8);
        if (bv != be) break;
    }
    // The last element's text may be rounded too, so the run is shortened until its end text gives
    // the same count. For 998, 999, 1000, 1001 with 3 digits, 1001 is written 1e3 and yields three
    // elements, not four; at n = 3 the end is 1000 and 998:1e3 fits.
    for (; n >= 3; --n) {
        const double end = read_back(text, real_text(a, text, cur.re(col + n - 1), digits));
        int32_t count = 0;
        if (range_count(start, end, 1.0, &count) == err::ok && count == n) return n;
    }
    return 0;
}

// One element or run of a double or single row from col; *taken receives how many it wrote.
int put_float_element(Writer& w, const Cursor& cur, int32_t col, int32_t* taken) {
    const NumericArray& a = cur.a;
    const int32_t left = a.cols - col;
    const double x = cur.re(col);
    *taken = 1;
    // This branch also serves complex rows. With just five zeros left, a real row still becomes
    // zeros(1,5) through the next branch.
    if (left >= 6 && cur.is_zero(col)) {
        const int32_t n = cur.run(col, &Cursor::both_zero);
        if (n >= 5) {
            *taken = n;
            return put_run(w, "zeros", n, nullptr);
        }
    }
    if (a.im == nullptr && left >= 4 && !std::isnan(x) && cur.equal(col, col + 1)) {
        const int32_t n = cur.run(col, &Cursor::equal);
        // A run of 1 needs five elements, other values three, with at least four elements left:
        // 2,2,2,7 becomes 2*ones(1,3),7, while 2,2,2 at the end of a row goes on to the plain
        // form.
        if (n >= 5 || (n >= 3 && x != 1.0)) {
            *taken = n;
            // Tested by bits, so a run of -0 does not become zeros(1,n) but -0*ones(1,n), which
            // keeps the sign.
            if (cur.bits(col, false) == 0) return put_run(w, "zeros", n, nullptr);
            if (x != 1.0) {
                if (int e = put_real(w, a, x)) return e;
                if (int e = w.put("*")) return e;
            }
            return put_run(w, "ones", n, nullptr);
        }
    }
    // Holds for magnitudes below about 4.5e14, where neighbouring doubles lie far closer together
    // than the step of 1. Infinity and NaN fail the comparison, so colon_run never starts from
    // them.
    if (a.im == nullptr && left >= 3 && std::fabs(x) * 0x1p-52 < 0.1) {
        if (const int32_t n = colon_run(cur, col, w.digits())) {
            *taken = n;
            if (int e = put_real(w, a, x)) return e;
            if (int e = w.put(":")) return e;
            return put_real(w, a, cur.re(col + n - 1));
        }
    }
    return a.im == nullptr ? put_real(w, a, x) : put_complex(w, a, x, cur.im(col));
}

const char* int_class_name(int size, bool is_unsigned) {
    static const char* const kSigned[] = {"int8",  "int16", nullptr, "int32",
                                          nullptr, nullptr, nullptr, "int64"};
    static const char* const kUnsigned[] = {"uint8", "uint16", nullptr, "uint32",
                                            nullptr, nullptr,  nullptr, "uint64"};
    // Indexed by the element size in bytes less one: sizes 1, 2, 4 and 8 reach a name, the sizes
    // between them a null.
    return (is_unsigned ? kUnsigned : kSigned)[size - 1];
}

// Sign and magnitude apart let one type hold both the largest uint64 and the smallest int64.
struct IntElement {
    bool negative;
    uint64_t magnitude;
    bool operator==(const IntElement&) const = default;
};

IntElement int_at(const NumericArray& a, int32_t row, int32_t col) {
    const size_t k = static_cast<size_t>(row) * a.cols + static_cast<size_t>(col);
    const auto* bytes = static_cast<const uint8_t*>(a.re) + k * a.element_size;
    uint64_t u = 0;
    std::memcpy(&u, bytes, static_cast<size_t>(a.element_size));
    // Extends the sign of a narrow element: the int8 byte 0xFE has bit 7 set, becomes
    // 0xFFFFFFFFFFFFFFFE and yields magnitude 2 below. Size 8 is kept out because a shift by 64
    // bits is undefined.
    if (!a.is_unsigned && a.element_size < 8 && (u >> (8 * a.element_size - 1)) != 0)
        u |= ~uint64_t{0} << (8 * a.element_size);
    // The unsigned subtraction wraps, so the smallest int64 gives 2^63 without signed overflow.
    if (!a.is_unsigned && static_cast<int64_t>(u) < 0) return {true, 0 - u};
    return {false, u};
}

int put_int_value(Writer& w, IntElement v) {
    char text[24];
    int n = 0;
    if (v.negative) text[n++] = '-';
    const auto r = std::to_chars(text + n, text + sizeof text, v.magnitude);
    return w.put(text, static_cast<int>(r.ptr - text));
}

// A value with its class suffix; the minimum of a signed class does not read back so (the
// literal's magnitude saturates before the minus applies): it is converted from the double.
int put_suffixed(Writer& w, IntElement v, const char* class_name, int size) {
    // For int8 this catches magnitude 128 and writes int8(-128); as -128int8 the literal would
    // saturate to 127 and read back as -127.
    if (v.negative && v.magnitude == uint64_t{1} << (8 * size - 1)) {
        if (int e = w.put(class_name)) return e;
        if (int e = w.put("(")) return e;
        if (int e = put_int_value(w, v)) return e;
        return w.put(")");
    }
    if (int e = put_int_value(w, v)) return e;
    return w.put(class_name);
}

int put_int_element(Writer& w, const NumericArray& a, int32_t row, int32_t col, bool suffix,
                    int32_t* taken) {
    const bool wide = a.element_size == 8;
    const char* name = int_class_name(a.element_size, a.is_unsigned);
    // Rows of 64-bit integers are written without a class call around them, so each run must name
    // its class; narrower rows get theirs from the wrapper in write_numeric.
    const char* run_class = wide ? name : nullptr;
    const IntElement v = int_at(a, row, col);
    int32_t n = 1;
    while (col + n < a.cols && int_at(a, row, col + n) == v)
        ++n;
    *taken = 1;
    if (v.magnitude == 0 && n >= 5) {
        *taken = n;
        return put_run(w, "zeros", n, run_class);
    }
    // Integers up to 2^53 are exact as doubles; a larger 64-bit value is not folded into a product
    // but written element by element.
    const bool run = n >= 5 && (!wide || v.magnitude <= (uint64_t{1} << 53));
    // Without a run, taken stays 1 and the caller comes back for the next equal element.
    if (run) *taken = n;
    if (run && v == IntElement{false, 1}) return put_run(w, "ones", n, run_class);
    // Five sevens become 7*ones(1,5) inside int32([...]), but 7int64*ones(1,5,'int64') in an int64
    // row.
    if (int e = suffix ? put_suffixed(w, v, name, a.element_size) : put_int_value(w, v)) return e;
    if (!run) return err::ok;
    if (int e = w.put("*")) return e;
    return put_run(w, "ones", n, run_class);
}

int put_logical_element(Writer& w, const NumericArray& a, int32_t row, int32_t col,
                        int32_t* taken) {
    const auto* data = static_cast<const uint8_t*>(a.re);
    const auto at = [&](int32_t c) {
        // Any nonzero byte counts as true, so bytes that differ can still belong to one run.
        return data[static_cast<size_t>(row) * a.cols + static_cast<size_t>(c)] != 0;
    };
    const bool v = at(col);
    int32_t n = 1;
    while (col + n < a.cols && at(col + n) == v)
        ++n;
    *taken = n;
    if (n < 2) return w.put(v ? "true" : "false");
    return put_run(w, v ? "true" : "false", n, nullptr);
}

// A character by its 16-bit code: the letter escapes, \' and \\, \x and two lower-case hex
// digits for the other control codes and 127; everything else unchanged.
int put_escaped(Writer& w, uint16_t ch) {
    static const char kLetters[] = "abtnvfr";
    static const char kHex[] = "0123456789abcdef";
    char text[4] = {'\\', 0, 0, 0};
    int n = 2;
    if (ch >= 7 && ch <= 13) {
        // Codes 7 to 13 index the letters in order: 7 gives a, 10 gives n, 13 gives r.
        text[1] = kLetters[ch - 7];
    } else if (ch == '\'' || ch == '\\') {
        text[1] = static_cast<char>(ch);
    } else if (ch < 32 || ch == 127) {
        text[1] = 'x';
        // Code 27 has high digit 1 and low digit 11, which gives \x1b.
        text[2] = kHex[ch >> 4];
        text[3] = kHex[ch & 15];
        n = 4;
    } else {
        return w.put_char(ch);
    }
    return w.put(text, n);
}

int write_char_rows(Writer& w, const NumericArray& a) {
    const auto* chars = static_cast<const uint16_t*>(a.re);
    // Several rows become a bracketed list of quoted strings, one to a line; a single row is a
    // bare quoted string and no rows at all give ''.
    if (a.rows > 1)
        if (int e = w.put("[")) return e;
    if (a.rows == 0)
        if (int e = w.put("''")) return e;
    for (int32_t r = 0; r < a.rows; ++r) {
        if (r > 0)
            if (int e = w.newline()) return e;
        if (int e = w.put("'")) return e;
        for (int32_t c = 0; c < a.cols; ++c) {
            // Ten units exceed the longest escape of four together with the closing quote and
            // bracket, so a short buffer is refused before a character rather than inside its
            // escape.
            if (w.room() < 10) return err::dataOverflow;
            const uint16_t ch = chars[static_cast<size_t>(r) * a.cols + static_cast<size_t>(c)];
            if (int e = put_escaped(w, ch)) return e;
        }
        if (int e = w.put("'")) return e;
    }
    if (a.rows > 1) return w.put("]");
    return err::ok;
}

}  // namespace

int write_quoted(Writer& w, const char* text, int32_t n) {
    if (int e = w.put("'")) return e;
    for (int32_t k = 0; k < n; ++k) {
        if (w.room() < 10) return err::dataOverflow;
        if (int e = put_escaped(w, static_cast<uint8_t>(text[k]))) return e;
    }
    return w.put("'");
}

int write_numeric(Writer& w, const NumericArray& a) {
    if (a.is_char) return write_char_rows(w, a);
    const bool scalar = a.rows == 1 && a.cols == 1;
    const bool empty = a.rows == 0 && a.cols == 0;
    const bool integer = !a.is_double && !a.is_single && !a.is_logical;
    // The wrapper gives the class to a whole array: single([...]), int8([...]). Non-empty 64-bit
    // arrays go without, since plain literals are doubles and lose digits beyond 2^53; their
    // elements carry suffixes instead. An empty integer or logical array has no element to show
    // its class, so it needs the call, as in int64([]).
    const char* wrapper = nullptr;
    if (!scalar) {
        if (a.is_single) wrapper = "single";
        if (integer && (a.element_size < 8 || empty))
            wrapper = int_class_name(a.element_size, a.is_unsigned);
        if (a.is_logical && empty) wrapper = "logical";
    }
    if (wrapper != nullptr) {
        if (int e = w.put(wrapper)) return e;
        if (int e = w.put("(")) return e;
    }
    if (!scalar)
        if (int e = w.put("[")) return e;
    for (int32_t r = 0; r < a.rows; ++r) {
        if (r > 0) {
            if (int e = w.one_line() ? w.put("; ") : w.newline()) return e;
        }
        const Cursor cur{a, r};
        for (int32_t c = 0; c < a.cols;) {
            // Checked before each element, so that a buffer with too little room left is refused
            // between elements.
            if (w.room() < source::kValueMargin) return err::dataOverflow;
            int32_t taken = 1;
            int e = err::ok;
            if (a.is_logical)
                e = put_logical_element(w, a, r, c, &taken);
            else if (integer)
                e = put_int_element(w, a, r, c, wrapper == nullptr, &taken);
            else
                e = put_float_element(w, cur, c, &taken);
            if (e) return e;
            c += taken;
            // Leaving before the comma keeps a row from ending in one.
            if (c >= a.cols) break;
            if (int e2 = w.put(",")) return e2;
            // Inside brackets a bare line end would start a new row, so a row of more than 59
            // characters is continued with "..." first; newline then restarts the count.
            if (!w.one_line() && w.line_length() > 59) {
                if (int e2 = w.put("...")) return e2;
                if (int e2 = w.newline()) return e2;
            }
        }
    }
    if (!scalar)
        if (int e = w.put("]")) return e;
    if (wrapper != nullptr) return w.put(")");
    // A single scalar has no wrapper, so its class follows the number: 3.5single.
    if (scalar && a.is_single) return w.put("single");
    return err::ok;
}

}  // namespace source

int stream_write_wide(EngineContext* ctx, int fd, const uint16_t* text, int n) {
    uint8_t bytes[256];
    int k = 0;
    while (k < n) {
        int pos = 0;
        // At least 16 bytes go out at a time, so that an encoding never lacks room.
        while (k < n && pos <= static_cast<int>(sizeof bytes) - 16) {
            if (ctx->charset_encode != nullptr) {
                // A character that cannot be encoded ends the batch without advancing k. The bytes
                // before it are still written; the next round then starts at it, gathers nothing
                // and returns the error.
                if (!ctx->charset_encode(text[k], bytes, &pos, sizeof bytes)) break;
            } else {
                // Without an encoder just the low byte of each character goes out.
                bytes[pos++] = static_cast<uint8_t>(text[k]);
            }
            ++k;
        }
        if (pos == 0) return err::dataOverflow;
        if (int e = stream_write(ctx, fd, reinterpret_cast<const char*>(bytes), pos)) return e;
    }
    return err::ok;
}

int append_cstr_wide(uint16_t* buf, int32_t* len, const char* text, int32_t capacity) {
    const auto n = static_cast<int32_t>(std::strlen(text));
    // Checked before anything is copied, so on overflow the buffer and *len stay as they were.
    // capacity counts 16-bit units.
    if (n > capacity - *len) return err::dataOverflow;
    for (int32_t k = 0; k < n; ++k)
        buf[*len + k] = static_cast<uint8_t>(text[k]);
    *len += n;
    return err::ok;
}

void widen_in_place(uint16_t* buf, int32_t* len, int n, int32_t capacity) {
    // Expects n bytes already stored from buf + *len on. When their widened form would not fit,
    // nothing changes and *len does not move, which is how the caller can tell.
    if (n <= 0 || n > capacity - *len) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buf + *len);
    // Backwards: character k lands at or after byte k, which is read before it is overwritten.
    for (int k = n - 1; k >= 0; --k)
        buf[*len + k] = bytes[k];
    *len += n;
}

namespace source {

int set_buffering(EngineContext* ctx, int fd, bool on) {
    const int e = stream_set_buffering(ctx, fd, on);
    // A descriptor refused with badFileID is no error here: writing goes on without the change of
    // buffering.
    return e == err::badFileID ? err::ok : e;
}

// Called twice around a value: open writes "name = ", the second call ";" and a line end. A null
// name makes both calls do nothing, leaving the bare value; a negative name_len means the name is
// terminated by a zero.
int write_named(Writer& w, const char* name, int name_len, bool open) {
    if (name == nullptr) return err::ok;
    if (open) {
        if (int e = w.put(name, name_len < 0 ? static_cast<int>(std::strlen(name)) : name_len))
            return e;
        return w.put(" = ");
    }
    if (int e = w.put(";")) return e;
    return w.newline();
}

}  // namespace source

int numeric_array_to_source(EngineContext* ctx, uint16_t* buf, int32_t capacity_bytes, int32_t* len,
                            int fd, const char* name, int name_len, const void* re, const void* im,
                            int32_t rows, int32_t cols, bool is_double, bool is_single,
                            bool is_char, bool is_logical, int element_size, bool is_unsigned,
                            bool one_line, int digits) {
    // The capacity arrives in bytes and a character takes two, hence the doubled margin here and
    // the halving below. It does not matter when fd names a stream.
    if (fd < 0 && capacity_bytes < 2 * source::kValueMargin) return err::dataOverflow;
    source::Writer w(ctx, fd, buf, capacity_bytes / 2, len, one_line);
    w.set_digits(digits);
    if (fd >= 0)
        if (int e = source::set_buffering(ctx, fd, true)) return e;
    const source::NumericArray a{re,        im,      rows,       cols,         is_double,
                                 is_single, is_char, is_logical, element_size, is_unsigned};
    int e = source::write_named(w, name, name_len, true);
    if (e == err::ok) e = source::write_numeric(w, a);
    if (e == err::ok) e = source::write_named(w, name, name_len, false);
    // With no name there is no closing newline, so this flush is what sends the end of the text.
    // After an earlier error it is skipped.
    if (e == err::ok) e = w.flush();
    if (fd >= 0) {
        // Buffering is switched off after a failure as well, and its own status is reported only
        // when nothing failed before it.
        const int end = source::set_buffering(ctx, fd, false);
        if (e == err::ok) e = end;
    }
    return e;
}

}  // namespace mervato
