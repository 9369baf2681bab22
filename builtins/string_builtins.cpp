// Built-ins over char arrays, read as sequences of 16-bit characters in storage order: the
// character classes, upper and lower, strcmp and strcmpi, strfind, strmatch, strrep, strtok,
// deblank and strtrim. There is no locale: only ASCII letters, digits and blanks are known.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

namespace {

// The characters and their count of the char array at the depth, or false for another value.
bool read_chars(EngineContext* ctx, int depth, uint16_t** chars, int32_t* n) {
    // On false the outputs are left untouched. On success the pointer leads into the value itself
    // rather than a copy, which is what lets upper and deblank work in place.
    ArrayHeader* h = value_array_header(ctx, depth);
    if (h == nullptr || !is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array))
        return false;
    *chars = reinterpret_cast<uint16_t*>(array_elements(h));
    *n = static_cast<int32_t>(array_numel(h));
    return true;
}

// The low byte of a character read as a signed byte, as the character classes see it.
int low_byte(uint16_t c) {
    // The high byte is ignored, so 0x0141 is classed like 0x41, 'A'. Bytes from 0x80 up become
    // negative and fall outside the ranges tested below.
    return static_cast<int8_t>(c & 0xFF);
}

bool letter_of(uint16_t c) {
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). The
    // neighbours stay out, as '@' becomes 0x60 and '[' becomes 0x7B. A negative byte stays
    // negative.
    const int b = low_byte(c) | 0x20;
    return b >= 'a' && b <= 'z';
}
bool digit_of(uint16_t c) {
    const int b = low_byte(c);
    return b >= '0' && b <= '9';
}
bool space_of(uint16_t c) {
    const int b = low_byte(c);
    return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}
bool blank_of(uint16_t c) {
    // Unlike space_of, this tests the full 16 bits and also counts the zero character as blank.
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

uint16_t fold_upper(uint16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c;
}

// Pushes a char row of the n characters.
int push_chars(EngineContext* ctx, const uint16_t* chars, int32_t n) {
    uint16_t* out = nullptr;
    // The characters may lie in a value further down the stack; strtok goes on reading its text
    // after a first push.
    if (int e = push_char_row(ctx, n, &out)) return e;
    if (n > 0) std::copy(chars, chars + n, out);
    return err::ok;
}

// strtok passes the count of this set as the literal 4, so the two must change together. The zero
// character is not a delimiter here, though deblank strips it.
constexpr uint16_t kTokenBlanks[] = {' ', '\t', '\r', '\n'};

}  // namespace

int32_t span_in_set(const uint16_t* text, int32_t length, const uint16_t* set, int32_t set_length,
                    bool stop_at_member) {
    // With stop_at_member false this measures the leading run of members, with true the run before
    // the first member. For "  ab" and a set of blanks the answers are 2 and 0. An empty set has
    // no members, so the answers are 0 and the full length.
    for (int32_t k = 0; k < length; ++k) {
        const bool member = std::find(set, set + set_length, text[k]) != set + set_length;
        if (member == stop_at_member) return k;
    }
    return length;
}

int isletter(EngineContext* ctx, char letter) {
    uint16_t* chars = nullptr;
    int32_t n = 0;
    if (!read_chars(ctx, 0, &chars, &n)) return err::wrongType46;
    const ArrayHeader* h = value_array_header(ctx, 0);
    if (h == nullptr) return err::wrongType46;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, h->ndims, array_dims(h), &out)) return e;
    // 'd' selects digits and 's' blanks; any other letter selects the letter test.
    bool (*test)(uint16_t) = letter == 'd' ? digit_of : letter == 's' ? space_of : letter_of;
    for (int32_t k = 0; k < n; ++k)
        out[k] = test(chars[k]) ? 1 : 0;
    // The argument goes only now, because chars still points into it during the loop.
    drop_below(ctx, 1, 1);
    return err::ok;
}

int upper(EngineContext* ctx, char letter) {
    uint16_t* chars = nullptr;
    int32_t n = 0;
    if (!read_chars(ctx, 0, &chars, &n)) return err::wrongType46;
    // One unsigned comparison tests from <= c <= from + 25; a select the compiler vectorises.
    auto shift = [&](uint16_t from, int delta) {
        for (int32_t k = 0; k < n; ++k) {
            const uint16_t c = chars[k];
            // A character below from wraps to a large 16-bit number: for from = 'a' (97), 'A' (65)
            // gives 65504 and is kept, while 'c' gives 2 and is shifted.
            chars[k] = static_cast<uint16_t>(c - from) < 26 ? static_cast<uint16_t>(c + delta) : c;
        }
    };
    if (letter == 'u') {
        shift('a', -32);
    } else {
        shift('A', 32);
    }
    // Nothing is pushed or dropped: the argument, changed in place, is the result.
    return err::ok;
}

int strcmp(EngineContext* ctx, int flag, int nargin) {
    if (int e = check_args(ctx, nargin, "SS[I")) return e;
    int32_t n = 0;
    if (nargin > 2) {
        const ValueDescriptor& d = *value_descriptor(ctx, 0);
        if (d.size != 1) return err::badArg;
        const double x = *reinterpret_cast<const double*>(value_data(ctx, 0));
        // Written as a negation so that a NaN count also lands here. With fewer than one character
        // to compare, the strings count as equal.
        if (!(x >= 1)) {
            if (int e = push_logical(ctx, 1)) return e;
            drop_below(ctx, 1, nargin);
            return err::ok;
        }
        // The clamp comes before the cast, since converting an out-of-range double to int32 is
        // undefined. A fraction is cut: 3.7 compares 3 characters.
        n = x > INT32_MAX ? INT32_MAX : static_cast<int32_t>(x);
    }
    // Depth of the second string: 0 with two arguments, 1 when a count lies on top of it.
    const int top = nargin - 2;
    uint16_t *a = nullptr, *b = nullptr;
    int32_t la = 0, lb = 0;
    read_chars(ctx, top + 1, &a, &la);
    read_chars(ctx, top, &b, &lb);
    bool equal = true;
    int32_t count = la;
    // A given count is at least 1 by now, so 0 can only mean that none was given.
    if (n == 0) {
        equal = la == lb;
    } else {
        // Strings of different lengths can match only if both reach n characters: "abc" and "abxy"
        // are equal for n = 2, but "ab" and "abc" are not for n = 5. Strings of the same length
        // shorter than n are compared whole, so count never runs past either one.
        equal = la == lb || (la >= n && lb >= n);
        count = std::min(n, lb);
    }
    for (int32_t k = 0; equal && k < count; ++k)
        equal = flag ? fold_upper(a[k]) == fold_upper(b[k]) : a[k] == b[k];
    if (int e = push_logical(ctx, equal ? 1 : 0)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int strfind(EngineContext* ctx) {
    if (int e = check_args(ctx, 2, "SS")) return e;
    uint16_t *text = nullptr, *pattern = nullptr;
    int32_t lt = 0, lp = 0;
    read_chars(ctx, 1, &text, &lt);
    read_chars(ctx, 0, &pattern, &lp);
    // From here on both lengths are at least 1 and the pattern fits, which pattern[0] and the
    // unsigned rest_bytes below rely on.
    if (lt == 0 || lp == 0 || lp > lt) {
        if (int e = push_empty(ctx)) return e;
        drop_below(ctx, 1, 2);
        return err::ok;
    }
    // A row of lt positions is the scratch; it is cut to the positions found.
    double* at = nullptr;
    if (int e = push_matrix(ctx, 1, lt, &at, nullptr)) return e;
    int32_t k = 0;
    const uint16_t first = pattern[0];
    const size_t rest_bytes = 2 * static_cast<size_t>(lp - 1);
    // The scan moves on by one even after a match, so overlapping matches count: "aa" in "aaa"
    // gives 1 and 2. The bound keeps memcmp inside the text, and a pattern of one character
    // compares zero further bytes.
    for (int32_t p = 0; p <= lt - lp; ++p) {
        if (text[p] == first && std::memcmp(text + p + 1, pattern + 1, rest_bytes) == 0)
            at[k++] = p + 1;
    }
    ValueDescriptor* d = value_descriptor(ctx, 0);
    // Each position is a double of one data unit, so the unused tail of lt - k units is handed
    // back. This works only while the row is the top value, hence before drop_below.
    ctx->data_used -= lt - k;
    d->size = k;
    d->extra = k;
    drop_below(ctx, 1, 2);
    return err::ok;
}

int strrep(EngineContext* ctx) {
    if (int e = check_args(ctx, 3, "SSS")) return e;
    uint16_t *text = nullptr, *search = nullptr, *with = nullptr;
    int32_t lt = 0, ls = 0, lw = 0;
    read_chars(ctx, 2, &text, &lt);
    read_chars(ctx, 1, &search, &ls);
    read_chars(ctx, 0, &with, &lw);
    // With nothing to search the text is the answer: the two values above it are popped and it
    // stays where it lies. An empty replacement is not caught here; it deletes the matches.
    if (lt == 0 || ls == 0) {
        drop_below(ctx, 0, 2);
        return err::ok;
    }
    // The row reserved is the whole free room, or less when the result cannot be longer:
    // every character is replaced at most once, by lw characters for ls.
    int64_t bound = lt;
    // For lt = 10, ls = 3 and lw = 5 at most 3 matches fit, each adding 2 characters, so the bound
    // is 16.
    if (lw > ls) bound += (lt / ls) * int64_t{lw - ls};
    int capacity = -1;
    int32_t free_bytes = 0;
    get_free_space(ctx, &free_bytes, nullptr);
    if (bound + 64 < free_bytes / 2) capacity = static_cast<int>(bound);
    void* room = nullptr;
    if (int e = begin_string(ctx, &capacity, &room)) return e;
    auto* out = static_cast<uint16_t*>(room);
    // Dropping the unfinished row leaves the three arguments as they were.
    auto fail = [&] {
        drop_below(ctx, 0, 1);
        return err::dataOverflow;
    };
    if (capacity < lt) return fail();
    const uint16_t first = search[0];
    const size_t rest_bytes = 2 * static_cast<size_t>(ls - 1);
    int64_t n = 0;
    int32_t j = 0;
    while (j <= lt - ls) {
        if (text[j] == first && std::memcmp(text + j + 1, search + 1, rest_bytes) == 0) {
            if (n + lw > capacity) return fail();
            std::copy(with, with + lw, out + n);
            n += lw;
            // The scan resumes behind the match, so matches never overlap: replacing "aa" by "b"
            // in "aaa" gives "ba".
            j += ls;
        } else {
            if (n + 1 > capacity) return fail();
            out[n++] = text[j++];
        }
    }
    // Fewer than ls characters remain, so no match can start there and they are copied as they
    // are. A text shorter than the search string skips the loop and is copied whole.
    if (n + (lt - j) > capacity) return fail();
    std::copy(text + j, text + lt, out + n);
    n += lt - j;
    if (int e = set_string_length(ctx, static_cast<int>(n))) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 1, 3);
    return err::ok;
}

int strmatch(EngineContext* ctx, int nargin) {
    const int c_depth = nargin - 2;
    uint16_t* prefix = nullptr;
    int32_t lp = 0;
    if (!read_chars(ctx, nargin - 1, &prefix, &lp)) return err::wrongType46;
    const ValueDescriptor& cd = *value_descriptor(ctx, c_depth);
    const bool list = is_list_value(cd) && cd.extra == list_kind_word(ListKind::list);
    uint16_t* rows = nullptr;
    int32_t numel = 0;
    if (!list && !read_chars(ctx, c_depth, &rows, &numel)) return err::wrongType46;
    bool exact = false;
    if (nargin > 2) {
        uint16_t* option = nullptr;
        int32_t lo = 0;
        if (!read_chars(ctx, 0, &option, &lo)) return err::wrongType46;
        // Only the first character of the option is looked at, and an empty option leaves prefix
        // matching on.
        if (lo > 0 && option[0] != 'e') return err::unknownOpt;
        exact = lo > 0;
    }
    auto matches = [&](const uint16_t* s, int32_t length) {
        // The length test must come first: it guarantees that s has the lp characters std::equal
        // reads. Without exact, an empty prefix matches every string.
        if (exact ? length != lp : length < lp) return false;
        return std::equal(prefix, prefix + lp, s);
    };
    int32_t found = 0;
    if (list) {
        ListLayout layout;
        if (int e = read_list_layout(ctx, c_depth, &layout)) return e;
        uint64_t* unit = layout.first;
        // The walk ends at the first match, so an element that is not a char array gives an error
        // only when it comes before that match.
        for (int32_t k = 0; k < layout.count && found == 0; ++k, unit += element_units(unit)) {
            const ListElementHeader* h = element_header(unit);
            const ValueDescriptor ed = {h->kind, h->size, h->extra};
            if (!is_binary(ed, BinaryTag::char_array) || !has_array_header(ed))
                return err::wrongType;
            const auto* a = reinterpret_cast<const ArrayHeader*>(element_data(unit));
            if (matches(reinterpret_cast<const uint16_t*>(array_elements(a)),
                        static_cast<int32_t>(array_numel(a))))
                found = k + 1;
        }
    } else if (const ArrayHeader* h = value_array_header(ctx, c_depth); h && numel > 0) {
        const int32_t r = array_dims(h)[0];
        // A positive numel means r is not zero. Rows lie one after another in storage, so row i
        // starts at i * c: in a 3 by 4 array row 2 starts at character 8.
        const int32_t c = numel / r;
        for (int32_t i = 0; i < r && found == 0; ++i)
            if (matches(rows + int64_t{i} * c, c)) found = i + 1;
    }
    // No match leaves found at 0, and that is pushed as the answer.
    if (int e = push_real(ctx, found)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int strtok(EngineContext* ctx, int nargin, int nargout) {
    if (int e = check_args(ctx, nargin, "S[S")) return e;
    uint16_t* text = nullptr;
    int32_t lt = 0;
    read_chars(ctx, nargin - 1, &text, &lt);
    const uint16_t* set = kTokenBlanks;
    int32_t ls = 4;
    if (nargin > 1) {
        uint16_t* given = nullptr;
        read_chars(ctx, 0, &given, &ls);
        set = given;
    }
    // s skips the leading delimiters and e ends the token: "  ab cd" gives s = 2 and e = 4, so the
    // token is "ab" and the rest " cd", with its delimiter kept.
    const int32_t s = span_in_set(text, lt, set, ls, false);
    int32_t e = s;
    if (s < lt) e = s + span_in_set(text + s, lt - s, set, ls, true);
    // A text of delimiters alone has no token; the token is then empty and the rest is the whole
    // text.
    const int32_t rest_from = s < lt ? e : 0;
    const int results = nargout >= 2 ? 2 : 1;
    if (results == 2) {
        // The rest is pushed first so that the token ends up on top of it. If pushing the token
        // fails, the rest is dropped again.
        if (int r = push_chars(ctx, text + rest_from, lt - rest_from)) return r;
    }
    if (int r = push_chars(ctx, text + s, e - s)) {
        if (results == 2) drop_below(ctx, 0, 1);
        return r;
    }
    drop_below(ctx, results, nargin);
    return err::ok;
}

int deblank(EngineContext* ctx, int flag) {
    uint16_t* chars = nullptr;
    int32_t n = 0;
    if (!read_chars(ctx, 0, &chars, &n)) return err::wrongType46;
    int32_t end = n;
    while (end > 0 && blank_of(chars[end - 1]))
        --end;
    int32_t start = 0;
    // The end was trimmed first, so a text of blanks alone already has end = 0 and start stays 0.
    while (flag && start < end && blank_of(chars[start]))
        ++start;
    // The row is rebuilt over the argument's data: a two-dimension header, then the characters
    // moved down to follow it.
    auto* h = reinterpret_cast<ArrayHeader*>(value_data(ctx, 0));
    const int32_t m = end - start;
    h->ndims = 2;
    array_dims(h)[0] = m > 0 ? 1 : 0;
    array_dims(h)[1] = m > 0 ? m : 0;
    auto* to = reinterpret_cast<uint16_t*>(array_elements(h));
    // The ranges can overlap, hence memmove. chars was taken from the old header, so it still
    // finds the text when that header had more dimensions and its elements began further up.
    std::memmove(to, chars + start, 2 * static_cast<size_t>(m));
    // Four characters fill one 8-byte unit, rounded up: m = 5 takes 2 units, and the fill below
    // zeroes the 3 spare places. With m = 0 only the header remains, as a 0 by 0 array.
    const int32_t units = array_header_units(2) + (m + 3) / 4;
    std::fill(to + m, to + 4 * ((m + 3) / 4), uint16_t{0});
    ValueDescriptor* d = value_descriptor(ctx, 0);
    // The argument is the top value, so shrinking it only lowers the end of the used data; no
    // other value has to move.
    ctx->data_used -= d->size - units;
    d->size = units;
    return err::ok;
}

}  // namespace mervato
