// inline: an expression (or complete function source) turned into the source of a small
// function, compiled into an inline function value: the code length, the CodeImage, the source
// length and text, padding to 8 bytes, and the packed bound parameters when there are any.
#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/function_builtins.h"
#include "compiler/source_scan.h"
#include "engine/errors.h"
#include "engine/extension.h"
#include "engine/lists.h"
#include "engine/strings.h"

namespace mervato {

namespace {

// Longest generated source kept in an inline value (its length word is 16-bit).
constexpr int32_t kMaxSourceBytes = 0x7FFF;

bool is_text(EngineContext* ctx, int depth) {
    return is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array) &&
           value_array_header(ctx, depth) != nullptr;
}

// The low bytes of the char array at the depth; no characters for any other value.
struct Text {
    const uint16_t* chars = nullptr;
    int32_t length = 0;
    char at(int32_t k) const { return static_cast<char>(chars[k] & 0xFF); }
};

Text text_at(EngineContext* ctx, int depth) {
    ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr) return {};
    return {reinterpret_cast<const uint16_t*>(array_elements(h)),
            static_cast<int32_t>(array_numel(h))};
}

// The first character after blanks and comments ("%" to the end of the line).
int32_t skip_blanks_and_comments(const Text& t) {
    int32_t k = 0;
    while (k < t.length) {
        const char c = t.at(k);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++k;
        } else if (c == '%') {
            while (k < t.length && t.at(k) != '\n')
                ++k;
        } else {
            break;
        }
    }
    return k;
}

bool starts_with_word(const Text& t, int32_t at, const char* word) {
    const auto n = static_cast<int32_t>(std::strlen(word));
    if (t.length - at < n) return false;
    for (int32_t k = 0; k < n; ++k)
        if (t.at(at + k) != word[k]) return false;
    return at + n == t.length || !scan::is_identifier_char(t.at(at + n));
}

bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// The lone lower-case letter nearest to x (not i or j; the first found on a tie), else x.
char input_letter(const Text& t, int32_t from) {
    char best = 0;
    int distance = 100;
    for (int32_t k = from; k < t.length; ++k) {
        const char c = t.at(k);
        if (!is_lower(c) || c == 'i' || c == 'j') continue;
        if (k > from && is_lower(t.at(k - 1))) continue;
        if (k + 1 < t.length && is_lower(t.at(k + 1))) continue;
        const int d = c > 'x' ? c - 'x' : 'x' - c;
        if (d < distance) {
            distance = d;
            best = c;
        }
    }
    return best != 0 ? best : 'x';
}

// Appends to a byte buffer of fixed capacity; full() once anything did not fit.
class Source {
  public:
    Source(char* buf, int32_t capacity) : buf_(buf), capacity_(capacity) {}
    void put(const char* s, int32_t n) {
        if (n > capacity_ - len_) {
            overflow_ = true;
            return;
        }
        std::memcpy(buf_ + len_, s, static_cast<size_t>(n));
        len_ += n;
    }
    void put(const char* s) { put(s, static_cast<int32_t>(std::strlen(s))); }
    void put(const Text& t, int32_t from, int32_t to) {
        for (int32_t k = from; k < to && !overflow_; ++k) {
            const char c = t.at(k);
            put(&c, 1);
        }
    }
    int32_t length() const { return len_; }
    bool full() const { return overflow_; }

  private:
    char* buf_;
    int32_t capacity_;
    int32_t len_ = 0;
    bool overflow_ = false;
};

// The field names of the structure at the depth, comma-separated.
void put_field_names(EngineContext* ctx, Source& s, int depth, int32_t count) {
    for (int32_t n = 1; n <= count; ++n) {
        const char* name = nullptr;
        int32_t length = 0;
        get_field_name(ctx, depth, n, &name, &length);
        if (n > 1) s.put(",");
        s.put(name, length);
    }
}

// "_" and, when an input is named "_" and digits, the number of the last such name plus one.
void put_bound_name(Source& s, EngineContext* ctx, int first_input, int last_input) {
    s.put("_");
    int64_t number = -1;
    for (int depth = first_input; depth >= last_input; --depth) {
        const Text t = text_at(ctx, depth);
        if (t.length < 2 || t.at(0) != '_') continue;
        int64_t n = 0;
        bool digits = true;
        for (int32_t k = 1; k < t.length && digits; ++k) {
            digits = t.at(k) >= '0' && t.at(k) <= '9';
            if (n < 100000000) n = 10 * n + (t.at(k) - '0');
        }
        if (digits) number = n + 1;
    }
    if (number >= 0) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
        s.put(text, n);
    }
}

// Compiles the source (the char row beneath the bound value, when there is one) into an
// inline function value on top. bound: whether the top value is the packed parameter value.
int compile_into_value(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                       bool bound) {
    if (!descriptor_room(ctx, 3 * kDescriptorWords)) return err::stackOverflow;
    const int32_t half = free_data_units(ctx) / 2;
    if (half < 2) return err::dataOverflow;
    auto* base = reinterpret_cast<uint8_t*>(ctx->data_base + ctx->data_used);
    auto* image = reinterpret_cast<CodeWord*>(base + 2);
    const int32_t capacity = (8 * half - 4) / 2;
    const int32_t saved_used = ctx->data_used;
    const int32_t saved_error_function = ctx->error_function;
    ctx->data_used += half;
    ctx->error_function = -2;
    const bool readfn = find_extension_by_name(ctx, "+readfn", nullptr, 0, nullptr) != nullptr;
    int32_t words = 0;
    const int e =
        compile_source(ctx, library, text, length, false, image, capacity, &words, nullptr, nullptr,
                       0, kModeUnnamedFunction, 1, 0, nullptr, false, readfn, false, false);
    ctx->data_used = saved_used;
    ctx->error_function = saved_error_function;
    if (e != err::ok) return e;
    mark_if_restricted(ctx, image);
    if (words > 0x7FFF || length > kMaxSourceBytes) return err::codeOverflow;
    const int64_t fixed = (2 + 2 * int64_t{words} + 2 + length + 7) / 8 * 8;
    const int32_t packed_units = bound ? kPackedHeaderUnits + value_descriptor(ctx, 0)->size : 0;
    const int64_t units = fixed / 8 + packed_units;
    if (words > capacity || !data_fits(ctx, units)) return err::dataOverflow;
    const auto length_word = static_cast<CodeWord>(words);
    std::memcpy(base, &length_word, 2);
    const auto source_word = static_cast<CodeWord>(length);
    std::memcpy(base + 2 + 2 * words, &source_word, 2);
    std::memcpy(base + 4 + 2 * words, text, static_cast<size_t>(length));
    std::memset(base + 4 + 2 * words + length, 0,
                static_cast<size_t>(fixed - (4 + 2 * words + length)));
    if (bound)
        if (int p = pack_value(ctx, 0, base + fixed)) return p;
    place_value(ctx, kind_bit(ValueKind::binary), static_cast<int32_t>(units),
                tag_word(BinaryTag::inline_function));
    return err::ok;
}

}  // namespace

int inline_(EngineContext* ctx, int32_t library, int nargin) {
    if (nargin < 1 || !is_text(ctx, nargin - 1)) return err::wrongType46;
    const Text expression = text_at(ctx, nargin - 1);
    const int32_t start = skip_blanks_and_comments(expression);
    if (start == expression.length) return err::badArg;
    const bool complete = starts_with_word(expression, start, "function") ||
                          starts_with_word(expression, start, "define");
    int args = nargin;  // the values to remove under the result
    bool several = false;
    int params = -1;  // original depth of the parameter structure
    int32_t fields = 0;
    int lo = 0;  // original depth of the last input name
    if (complete) {
        if (nargin > 2) return err::tooManyArgin;
        if (nargin == 2) params = 0;
    } else {
        if (nargin >= 2 && is_binary(*value_descriptor(ctx, 0), BinaryTag::logical_array)) {
            uint8_t b = 0;
            if (int e = get_bool(ctx, 0, &b)) return e;
            several = b != 0;
            lo = 1;
        }
        if (nargin - 1 > lo && !is_text(ctx, lo)) {
            if (!is_struct(ctx, lo)) return err::wrongType46;
            int32_t count = 0;
            if (int e = get_list(ctx, lo, &count, nullptr)) return e;
            fields = count;
            if (fields > 0) params = lo;
            ++lo;
        }
        for (int depth = nargin - 2; depth >= lo; --depth)
            if (!is_text(ctx, depth)) return err::wrongType46;
    }

    // The generated source, in a char value of its own that the compile leaves alone; the
    // arguments now lie one deeper.
    int capacity = -2;
    void* data = nullptr;
    if (int e = begin_byte_string(ctx, &capacity, &data)) return e;
    ++args;
    constexpr int kShift = 1;
    Source s(static_cast<char*>(data), capacity);
    if (complete) {
        s.put(expression, start, expression.length);
    } else {
        const int first_input = nargin - 2 + kShift;
        const int last_input = lo + kShift;
        const bool any_input = first_input >= last_input;
        s.put(several ? "function varargout=f(" : "function y=f(");
        if (fields == 1) put_field_names(ctx, s, params + kShift, 1);
        if (fields > 1) put_bound_name(s, ctx, first_input, last_input);
        if (fields > 0) s.put(",");
        if (any_input) {
            for (int depth = first_input; depth >= last_input; --depth) {
                const Text t = text_at(ctx, depth);
                if (depth != first_input) s.put(",");
                s.put(t, 0, t.length);
            }
        } else {
            const char letter = input_letter(expression, start);
            s.put(&letter, 1);
        }
        s.put(");");
        if (fields > 1) {
            s.put("(");
            put_field_names(ctx, s, params + kShift, fields);
            s.put(")=deal(");
            put_bound_name(s, ctx, first_input, last_input);
            s.put("{:});");
        }
        if (several) {
            int32_t open = start;
            while (open < expression.length && expression.at(open) != '(')
                ++open;
            int32_t close = expression.length - 1;
            while (close > open && expression.at(close) != ')')
                --close;
            s.put("varargout=apply(@");
            s.put(expression, start, open);
            s.put(",{");
            s.put(expression, open + 1, close);
            s.put("},nargout);");
        } else {
            s.put("y=");
            s.put(expression, start, expression.length);
            s.put(";");
        }
    }
    if (s.full()) {
        drop_below(ctx, 0, 1);
        return err::dataOverflow;
    }
    end_string_from_bytes(ctx, s.length());

    // The bound value: the structure itself for function source, the single field's value, or
    // the list of the field values.
    bool bound = false;
    if (params >= 0) {
        if (int e = copy_values(ctx, params + kShift, 1)) return e;
        bound = true;
        if (!complete && fields == 1) {
            int32_t count = 0;
            if (int e = expand_list(ctx, &count)) return e;
        } else if (!complete) {
            value_descriptor(ctx, 0)->extra = list_kind_word(ListKind::list);
            ListLayout layout;
            if (int e = read_list_layout(ctx, 0, &layout)) return e;
            uint64_t* unit = layout.first;
            for (int32_t k = layout.first_index; k < layout.count; ++k, unit += element_units(unit))
                element_header(unit)->name = 0;
        }
        ++args;
    }
    char* text = nullptr;
    int length = 0;
    if (int e = get_string(ctx, bound ? 1 : 0, &text, &length)) return e;
    const int e = compile_into_value(ctx, library, text, length, bound);
    if (e != err::ok) {
        if (several) {
            take_error_message(ctx);  // the compiler's message gives way to this one
            return err::inline_;
        }
        return e;
    }
    drop_below(ctx, 1, args);
    return err::ok;
}

}  // namespace mervato
