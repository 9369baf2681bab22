// Literals at an operand position: numbers (typed integers, doubles, imaginary and single
// literals), strings with their escapes, function references, anonymous functions, inline
// base64 data and verbatim blocks. Every literal is measured before it is written, so one that
// does not fit fails before a word of it is stored; doubles are read with one rounding.
#include <charconv>
#include <cstring>
#include <limits>

#include "compiler/compiler.h"
#include "compiler/expression_state.h"
#include "compiler/source_scan.h"

namespace mervato {

namespace expr {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int digit_value(char c, int base) {
    const int v = hex_value(c);
    return v >= 0 && v < base ? v : -1;
}

bool starts(const char* text, int32_t length, int32_t pos, const char* word) {
    const auto n = static_cast<int32_t>(std::strlen(word));
    return pos + n <= length && std::memcmp(text + pos, word, static_cast<size_t>(n)) == 0;
}

// Value of a base64 character, -1 for any other.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_space(char c) {
    return scan::is_blank(c) || scan::is_line_end(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numbers.

int ExpressionCompiler::number() {
    const int32_t start = p_;
    int32_t q = p_;
    int base = 10;
    if (text_[q] == '0' && q + 2 < length_) {
        if (text_[q + 1] == 'x' && digit_value(text_[q + 2], 16) >= 0) base = 16;
        if (text_[q + 1] == 'b' && digit_value(text_[q + 2], 2) >= 0) base = 2;
    }
    if (base == 10 && text_[q] == '0' && q + 1 < length_ && is_digit(text_[q + 1])) base = 8;
    if (base == 16 || base == 2) q += 2;

    // The digits as a 64-bit integer that keeps the low bits (typed literals) and as a double.
    uint64_t magnitude = 0;
    double whole = 0.0;
    for (int v; q < length_ && (v = digit_value(text_[q], base)) >= 0; ++q) {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(v);
        whole = whole * base + v;
    }
    const int32_t digits_end = q;

    bool fraction = false;
    bool negative_exponent = false;
    if (base == 10) {
        // A "." belongs to the number unless an operator starts with it (1./x divides).
        const char after = q + 1 < length_ ? text_[q + 1] : '\0';
        if (q < length_ && text_[q] == '.' && after != '*' && after != '/' && after != '\\' &&
            after != '^') {
            fraction = true;
            for (++q; q < length_ && is_digit(text_[q]); ++q) {
            }
        }
        if (q < length_ && (text_[q] == 'e' || text_[q] == 'E')) {
            int32_t e = q + 1;
            const bool sign = e < length_ && (text_[e] == '+' || text_[e] == '-');
            if (sign) ++e;
            if (e < length_ && is_digit(text_[e])) {
                negative_exponent = sign && text_[q + 1] == '-';
                for (q = e; q < length_ && is_digit(text_[q]); ++q) {
                }
            }
        }
    }
    const int32_t decimal_end = q;

    // A typed integer: the digits followed directly by "int" or "uint" and a size.
    const bool is_uint = starts(text_, length_, q, "uint");
    if (is_uint || starts(text_, length_, q, "int")) {
        if (q != digits_end) return scan::raise_with_char(ctx_, err::unrecognizedToken, text_[q]);
        int32_t size_end = q + (is_uint ? 4 : 3);
        int32_t size = 0;
        while (size_end < length_ && is_digit(text_[size_end]) && size < 1000)
            size = size * 10 + (text_[size_end++] - '0');
        p_ = size_end;
        return typed_integer(magnitude, is_uint ? -size : size);
    }

    double value = whole;
    if (base == 10) {
        const char* first = text_ + start;
        const char* last = text_ + decimal_end;
        const std::from_chars_result r =
            std::from_chars(first, last, value, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (r.ec != std::errc() || r.ptr != last) {
            return scan::raise_with_char(ctx_, err::unrecognizedToken, text_[start]);
        }
    }
    bool imaginary = false;
    if (q < length_ && (text_[q] == 'i' || text_[q] == 'j')) {
        imaginary = true;
        ++q;
    }
    const bool single = starts(text_, length_, q, "single");
    if (single) q += 6;
    p_ = q;
    return emit_double(value, imaginary, single, !fraction && !negative_exponent);
}

// A typed integer literal keeps the low bits of its number: 0x01FFint8 is -1, 300int8 is 44
// and 128int8 is -128 (which the class-suffix text of a value relies on for the minimum).
// suffix is the size, negated for the unsigned classes.
int ExpressionCompiler::typed_integer(uint64_t magnitude, int32_t suffix) {
    const bool is_unsigned = suffix < 0;
    const int32_t size = is_unsigned ? -suffix : suffix;
    if (size != 8 && size != 16 && size != 32 && size != 64) return err::unsupportedIntSize;
    // The value in its class: the low size bits, sign-extended for the signed classes.
    const int32_t unused = 64 - size;
    const uint64_t low = magnitude << unused >> unused;
    const int64_t v = is_unsigned ? static_cast<int64_t>(low)
                                  : static_cast<int64_t>(magnitude << unused) >> unused;
    const bool short_form =
        is_unsigned ? low <= static_cast<uint64_t>(INT16_MAX) : v >= INT16_MIN && v <= INT16_MAX;
    Opcode opcode;
    int32_t value_words = 1;
    switch (size) {
        case 8:
            opcode = is_unsigned ? Opcode::uint8_literal : Opcode::int8_literal;
            break;
        case 16:
            opcode = is_unsigned ? Opcode::uint16_literal : Opcode::int16_class_literal;
            break;
        case 32:
            opcode = short_form ? (is_unsigned ? Opcode::uint32_short : Opcode::int32_short)
                                : (is_unsigned ? Opcode::uint32_literal : Opcode::int32_literal);
            value_words = short_form ? 1 : 2;
            break;
        default:
            opcode = short_form ? (is_unsigned ? Opcode::uint64_short : Opcode::int64_short)
                                : (is_unsigned ? Opcode::uint64_literal : Opcode::int64_literal);
            value_words = short_form ? 1 : 4;
            break;
    }
    if (int e = room(1 + value_words)) return e;
    put(static_cast<int32_t>(opcode));
    // Low word first; the 8-bit classes carry the low 16 bits and take their low byte.
    for (int32_t w = 0; w < value_words; ++w)
        put(static_cast<int32_t>(
            static_cast<int16_t>(static_cast<uint16_t>(magnitude >> (16 * w)))));
    event(is_unsigned ? '2' : '1', 0, 0, reinterpret_cast<const char*>(&v), sizeof v);
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// 0 and 1 have their own opcodes; an integral value read without fraction or negative
// exponent that fits a signed word is [13]/[14]; other doubles and all single literals carry
// the double, its first word on an 8-byte boundary in memory.
int ExpressionCompiler::emit_double(double value, bool imaginary, bool single, bool integral) {
    const char kind = single ? '7' : imaginary ? '9' : '8';
    last_count_ = 1;
    operand_expected_ = false;
    if (!single && (value == 0.0 || value == 1.0)) {
        if (int e = room(1)) return e;
        put(value == 0.0 ? static_cast<int32_t>(Opcode::constant_zero)
            : imaginary  ? kOpImaginaryUnit
                         : static_cast<int32_t>(Opcode::constant_one));
    } else if (!single && integral && value <= INT16_MAX) {
        if (int e = room(2)) return e;
        put(static_cast<int32_t>(imaginary ? Opcode::int16_imaginary : Opcode::int16_real));
        put(static_cast<int32_t>(value));
    } else {
        if (int e = room(kDoubleLiteralRoom)) return e;
        while ((reinterpret_cast<uintptr_t>(code_ + len_ + 1) & 7) != 0)
            put(static_cast<int32_t>(Opcode::nop));
        const Opcode opcode = single ? (imaginary ? Opcode::single_imaginary : Opcode::single_real)
                                     : (imaginary ? Opcode::double_imaginary : Opcode::double_real);
        put(static_cast<int32_t>(opcode));
        std::memcpy(code_ + len_, &value, sizeof value);
        len_ += static_cast<int32_t>(sizeof value / sizeof(CodeWord));
    }
    event(kind, 0, 0, reinterpret_cast<const char*>(&value), sizeof value);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Strings.

// One character of the string at *q: *c and *produced, or *end at the closing quote (*q moves
// past whatever it read).
int ExpressionCompiler::string_char(int32_t* q, uint16_t* c, bool* end, bool* produced) {
    *end = false;
    *produced = true;
    if (*q >= length_) return err::unterminatedString;
    const char ch = text_[*q];
    if (ch == '\'') {
        if (*q + 1 < length_ && text_[*q + 1] == '\'') {
            *c = '\'';
            *q += 2;
        } else {
            *end = true;
            *q += 1;
        }
        return err::ok;
    }
    if (ch == '\\') {
        if (*q + 1 >= length_) return err::unterminatedString;
        const char e = text_[*q + 1];
        *q += 2;
        switch (e) {
            case '"':
            case '\'':
            case '\\':
                *c = static_cast<uint16_t>(e);
                return err::ok;
            case 'a':
                *c = 7;
                return err::ok;
            case 'b':
                *c = 8;
                return err::ok;
            case 'f':
                *c = 12;
                return err::ok;
            case 'n':
                *c = 10;
                return err::ok;
            case 'r':
                *c = 13;
                return err::ok;
            case 't':
                *c = 9;
                return err::ok;
            case 'v':
                *c = 11;
                return err::ok;
            case 'x':
            case 'u': {
                const int most = e == 'x' ? 2 : 4;
                uint32_t v = 0;
                for (int i = 0; i < most && *q < length_ && hex_value(text_[*q]) >= 0; ++i)
                    v = v * 16 + static_cast<uint32_t>(hex_value(text_[(*q)++]));
                *c = static_cast<uint16_t>(v);
                return err::ok;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    for (int i = 1; i < 3 && *q < length_ && text_[*q] >= '0' && text_[*q] <= '7';
                         ++i)
                        v = v * 8 + static_cast<uint32_t>(text_[(*q)++] - '0');
                    *c = static_cast<uint16_t>(v);
                    return err::ok;
                }
                return err::unknownEscape;
        }
    }
    if (scan::is_high_byte(ch) && ctx_->charset_decode != nullptr) {
        int position = *q;
        uint16_t decoded = 0;
        *produced = ctx_->charset_decode(reinterpret_cast<const uint8_t*>(text_), &decoded,
                                         &position, length_);
        // A decoder that consumed nothing has skipped the byte.
        *q = position > *q ? position : *q + 1;
        *c = decoded;
        return err::ok;
    }
    *c = static_cast<unsigned char>(ch);
    ++*q;
    return err::ok;
}

// 'text': [32][length][bytes], or [33][length][characters] with the compiler option byte or
// when a character above 255 occurs. Read twice: once to measure, once to write.
int ExpressionCompiler::string_literal() {
    bool wide = ctx_->compiler_option != 0;
    int32_t count = 0;
    int32_t q = p_ + 1;
    for (;;) {
        uint16_t c = 0;
        bool end = false;
        bool produced = false;
        if (int e = string_char(&q, &c, &end, &produced)) return e;
        if (end) break;
        if (!produced) continue;
        ++count;
        if (c > 255) wide = true;
    }
    if (count > kMaxLiteralLength) return err::exprTooLarge;
    if (int e = room(wide ? 2 + count : 2 + (count + 1) / 2)) return e;
    put(static_cast<int32_t>(wide ? Opcode::string16 : Opcode::string8));
    put(count);
    const int32_t at = len_;
    auto* bytes = reinterpret_cast<unsigned char*>(code_ + len_);
    int32_t written = 0;
    for (q = p_ + 1;;) {
        uint16_t c = 0;
        bool end = false;
        bool produced = false;
        (void)string_char(&q, &c, &end, &produced);  // read before without error
        if (end) break;
        if (!produced) continue;
        if (wide) {
            put(static_cast<int16_t>(c));
        } else {
            bytes[written++] = static_cast<unsigned char>(c);
        }
    }
    if (!wide) {
        if (count % 2 != 0) bytes[count] = 0;
        len_ += (count + 1) / 2;
    }
    p_ = q;
    event(wide ? '4' : '3', 0, 0, reinterpret_cast<const char*>(code_ + at), count);
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// "@" forms.

int ExpressionCompiler::at_form() {
    if (p_ + 1 >= length_) return err::badFunRef;  // no character to show
    const char c = text_[p_ + 1];
    if (c == '/') return inline_data();
    if (c == '(') return anonymous_function();
    if (is_name_start(c)) return function_reference();
    return scan::raise_with_char(ctx_, err::badFunRef, c);
}

// @name: the name as a string literal, then [318][library] (resolved at run time).
int ExpressionCompiler::function_reference() {
    const int32_t start = p_ + 1;
    const int32_t end = identifier_end(text_, length_, start);
    if (end - start > kMaxName) return raise_name(err::nameTooLong, -1, text_ + start, end - start);
    if (library_ > INT16_MAX) return err::compOutOfMemory;
    const bool wide = ctx_->compiler_option != 0;
    if (int e = room(literal_words(end - start, wide) + 2)) return e;
    if (int e =
            emit_raw_text(static_cast<CodeWord>(Opcode::string8), text_ + start, end - start, wide))
        return e;
    put(static_cast<int32_t>(Opcode::function_reference));
    put(library_);
    p_ = end;
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// @(parameters) body: the body compiles as ordinary code until the entry is reduced.
int ExpressionCompiler::anonymous_function() {
    int32_t close = p_ + 2;
    while (close < length_ && text_[close] != ')')
        ++close;
    if (close >= length_) return err::badAnonFun;
    OperatorStackEntry entry(kPrecAnonymous, EntryKind::anonymous);
    entry.parameters_at() = p_ + 2;
    entry.body_at() = len_;
    if (int e = push(entry)) return e;
    p_ = close + 1;
    operand_expected_ = true;
    return err::ok;
}

// @/base64 data: [34][length low][length high][bytes]. The standard alphabet, blanks and line
// ends ignored, "=" filling the last group only.
int ExpressionCompiler::inline_data() {
    int32_t q = p_ + 2;
    if (!starts(text_, length_, q, "base64")) return err::badInlineDataType;
    q += 6;
    const int32_t data = q;
    int64_t symbols = 0;
    int32_t padding = 0;
    for (; q < length_; ++q) {
        const char c = text_[q];
        if (is_space(c)) continue;
        if (c == '=') {
            if (++padding > 2) return err::badBase64Data;
        } else if (base64_value(c) >= 0) {
            if (padding > 0) return err::badBase64Data;
            ++symbols;
        } else {
            break;
        }
    }
    if ((symbols + padding) % 4 != 0) return err::badBase64Data;
    const int64_t bytes = symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
    if (bytes > INT32_MAX - 8) return err::codeOverflow;
    const auto count = static_cast<int32_t>(bytes);
    if (int e = room(3 + (count + 1) / 2)) return e;
    put(static_cast<int32_t>(Opcode::binary_data));
    put(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(count & 0xFFFF))));
    put(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(count >> 16))));
    auto* out = reinterpret_cast<unsigned char*>(code_ + len_);
    uint32_t bits = 0;
    int held = 0;
    int32_t written = 0;
    for (int32_t r = data; r < q; ++r) {
        const int v = base64_value(text_[r]);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[written++] = static_cast<unsigned char>(bits >> held);
        }
    }
    if (count % 2 != 0) out[count] = 0;
    len_ += (count + 1) / 2;
    p_ = q;
    last_count_ = 1;
    operand_expected_ = false;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Verbatim blocks: the text between the context's markers as a string value, or with the
// marker flag as text written to standard output ([37]), which gives no value and may be
// followed by the text of a "?" row, whose call takes the next value as its argument.
int ExpressionCompiler::verbatim() {
    const auto open =
        static_cast<int32_t>(strnlen(ctx_->verbatim_open, sizeof ctx_->verbatim_open));
    char close_marker[sizeof ctx_->verbatim_close + 1] = {};
    std::memcpy(close_marker, ctx_->verbatim_close, sizeof ctx_->verbatim_close);
    const int32_t start = p_ + open;
    int32_t end = start;
    int32_t after = length_;
    if (close_marker[0] != '\0') {
        while (end < length_ && !scan::starts_with(text_, length_, end, close_marker))
            ++end;
        after = end < length_ ? end + static_cast<int32_t>(std::strlen(close_marker)) : length_;
    } else {
        end = length_;
    }
    const bool write = ctx_->verbatim_flag != 0;
    const auto opcode = write ? Opcode::write_text8 : Opcode::string8;
    if (int e = emit_raw_text(static_cast<CodeWord>(opcode), text_ + start, end - start, false))
        return e;
    p_ = after;
    operand_expected_ = false;
    if (!write) return err::ok;
    last_count_ = 0;
    const ExtensionEntry* row = nullptr;
    int32_t position = -1;
    while ((row = find_extension_by_name(ctx_, "?", row, 0, &position)) != nullptr) {
        // The row's name is "?", a NUL, then the text it answers to.
        char query[kExtensionNameBytes] = {};
        std::memcpy(query, row->name + 2, kExtensionNameBytes - 2);
        if (query[0] == '\0' || !scan::starts_with(text_, length_, p_, query)) continue;
        if (int e = push(call_entry(kPrecQueryCall, EntryKind::query_call, position, 0, 0, 0)))
            return e;
        p_ += static_cast<int32_t>(std::strlen(query));
        operand_expected_ = true;
        return err::ok;
    }
    // Written text ends its statement.
    if (p_ < length_) return scan::raise_with_char(ctx_, err::unrecognizedToken, text_[p_]);
    return err::ok;
}

}  // namespace expr
}  // namespace mervato
