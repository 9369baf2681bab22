// The table-driven tokenizer: items are appended to their lists inside the caller's block, and
// lexer_next_token tries comments, operators, keywords, radix prefixes, numbers, strings and
// identifiers in that order. Every item write is checked against the capacity first.
#include "compiler/table_lexer.h"

#include <cstring>

namespace mervato {

namespace {

char* block_bytes(LexerTables* block) {
    return reinterpret_cast<char*>(block);
}

LexerItem* item_at(LexerTables* block, int32_t offset) {
    return reinterpret_cast<LexerItem*>(block_bytes(block) + offset);
}

const char* item_text(const LexerItem* item) {
    return reinterpret_cast<const char*>(item + 1);
}

int32_t text_length(const char* text, int32_t length) {
    return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

// Appends an item to the list whose head is *head (new items go last, so lists are searched
// in the order of definition).
int append_item(LexerTables* block, int32_t* head, int32_t value, const char* text,
                int32_t length) {
    const int32_t size = lexer_item_size(length);
    if (block->capacity - block->used < size) return kLexNoRoom;
    const int32_t offset = block->used;
    LexerItem* item = item_at(block, offset);
    item->length = length;
    item->next = 0;
    item->value = value;
    if (length > 0) std::memcpy(item + 1, text, static_cast<size_t>(length));
    block->used += size;
    int32_t* link = head;
    while (*link != 0)
        link = &item_at(block, *link)->next;
    *link = offset;
    return kLexOk;
}

int append_words(LexerTables* block, int32_t* head, const char* text, int32_t length) {
    length = text_length(text, length);
    int32_t value = 0;
    int32_t p = 0;
    while (p < length) {
        int32_t end = p;
        while (end < length && text[end] != ' ')
            ++end;
        if (const int e = append_item(block, head, value++, text + p, end - p); e != kLexOk)
            return e;
        p = end;
        while (p < length && text[p] == ' ')
            ++p;
    }
    return kLexOk;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the table word at word[0..word_length) (up to a space) when it matches the text at
// the position as a prefix; 0 when it does not. An empty word never matches: a zero-length
// token would leave the position where it is and the scan would never end.
int32_t match_word(const LexerTables* block, const char* word, int32_t word_length, bool folding) {
    // Most words fail on their first character: settle that before measuring the word.
    if (word_length <= 0 || word[0] == ' ' || block->position >= block->length) return 0;
    const char first = block->text[block->position];
    if ((folding ? fold(first) : first) != word[0]) return 0;
    int32_t n = 0;
    while (n < word_length && word[n] != ' ')
        ++n;
    if (n == 0 || block->length - block->position < n) return 0;
    const char* at = block->text + block->position;
    for (int32_t i = 0; i < n; ++i) {
        const char c = folding ? fold(at[i]) : at[i];
        if (c != word[i]) return 0;
    }
    return n;
}

// The first item of a list whose whole text matches; its matched length goes to *matched.
const LexerItem* match_list(LexerTables* block, int32_t head, bool folding, int32_t* matched) {
    for (int32_t offset = head; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        if (const int32_t n = match_word(block, item_text(item), item->length, folding); n > 0) {
            *matched = n;
            return item;
        }
        offset = item->next;
    }
    return nullptr;
}

// The index of the operator and keyword lists by first character, kept in the free end of the
// block. Each list's items with a first character are listed in list order, grouped by that
// character (counting sort), so a lookup tries only the items that can match, first one first:
// the same item the walk of the whole list finds. The index is built for one value of `used`;
// adding an item changes `used` and the next token request rebuilds it (items only ever grow
// into free space, so `used` never comes back to an old value before lexer_init clears the
// index). When it does not fit, the header's index holds minus `used` and the lists are walked.
constexpr int32_t kIndexChars = 256;

// The index header; the item offsets follow it, the operators' groups before the keywords'.
struct LexerIndex {
    int32_t built_for;                    // `used` when the index was built
    uint16_t operators[kIndexChars + 1];  // group c is entries [starts[c], starts[c + 1])
    uint16_t keywords[kIndexChars + 1];
};
static_assert(sizeof(LexerIndex) % 4 == 0);

int32_t* index_entries(LexerIndex* index) {
    return reinterpret_cast<int32_t*>(index + 1);
}
const int32_t* index_entries(const LexerIndex* index) {
    return reinterpret_cast<const int32_t*>(index + 1);
}

int32_t indexed_count(LexerTables* block, int32_t head) {
    int32_t count = 0;
    for (int32_t offset = head; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        count += item->length > 0 && item_text(item)[0] != ' ';
        offset = item->next;
    }
    return count;
}

// Groups one list's items into starts[0..256] and entries[first..); answers the entries used.
int32_t group_items(LexerTables* block, int32_t head, uint16_t* starts, int32_t* entries,
                    int32_t first) {
    std::memset(starts, 0, sizeof(uint16_t) * (kIndexChars + 1));
    for (int32_t offset = head; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        if (item->length > 0 && item_text(item)[0] != ' ')
            ++starts[static_cast<uint8_t>(item_text(item)[0]) + 1];
        offset = item->next;
    }
    starts[0] = static_cast<uint16_t>(first);
    for (int32_t c = 1; c <= kIndexChars; ++c)
        starts[c] = static_cast<uint16_t>(starts[c] + starts[c - 1]);
    // Fill with starts[c] as the cursor of group c, which leaves it at the start of group c + 1;
    // shifting the starts up one place restores them.
    for (int32_t offset = head; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        if (item->length > 0 && item_text(item)[0] != ' ')
            entries[starts[static_cast<uint8_t>(item_text(item)[0])]++] = offset;
        offset = item->next;
    }
    for (int32_t c = kIndexChars - 1; c > 0; --c)
        starts[c] = starts[c - 1];
    starts[0] = static_cast<uint16_t>(first);
    return starts[kIndexChars];
}

void build_index(LexerTables* block) {
    const int32_t operators = indexed_count(block, block->operators);
    const int32_t count = operators + indexed_count(block, block->keywords);
    const int32_t size = static_cast<int32_t>(sizeof(LexerIndex)) + 4 * count;
    const int32_t at = (block->capacity - size) & ~3;
    if (count > UINT16_MAX || at < block->used) {
        block->index = -block->used;
        return;
    }
    auto* index = reinterpret_cast<LexerIndex*>(block_bytes(block) + at);
    index->built_for = block->used;
    group_items(block, block->operators, index->operators, index_entries(index), 0);
    group_items(block, block->keywords, index->keywords, index_entries(index), operators);
    block->index = at;
}

const LexerIndex* current_index(LexerTables* block) {
    if (block->index > 0) {
        const auto* index = reinterpret_cast<const LexerIndex*>(block_bytes(block) + block->index);
        if (index->built_for == block->used) return index;
    } else if (block->index == -block->used) {
        return nullptr;
    }
    build_index(block);
    return block->index > 0 ? reinterpret_cast<const LexerIndex*>(block_bytes(block) + block->index)
                            : nullptr;
}

// match_list over the operators (keywords: false) through the index when there is one.
const LexerItem* match_words(LexerTables* block, bool keywords, bool folding, int32_t* matched) {
    const LexerIndex* index = current_index(block);
    if (index == nullptr)
        return match_list(block, keywords ? block->keywords : block->operators, folding, matched);
    if (block->position >= block->length) return nullptr;
    const char first = block->text[block->position];
    const uint8_t c = static_cast<uint8_t>(folding ? fold(first) : first);
    const uint16_t* starts = keywords ? index->keywords : index->operators;
    for (int32_t e = starts[c]; e < starts[c + 1]; ++e) {
        const LexerItem* item = item_at(block, index_entries(index)[e]);
        if (const int32_t n = match_word(block, item_text(item), item->length, folding); n > 0) {
            *matched = n;
            return item;
        }
    }
    return nullptr;
}

// Counts the line end at the position: CR always, LF unless it directly follows a CR.
void count_line_end(LexerTables* block) {
    const int32_t p = block->position;
    const char c = block->text[p];
    if (c == '\r' || (c == '\n' && (p == 0 || block->text[p - 1] != '\r'))) ++block->line;
}

void skip_blanks(LexerTables* block) {
    while (block->position < block->length) {
        const char c = block->text[block->position];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
        count_line_end(block);
        ++block->position;
    }
}

// A line comment at the position: skipped up to its line end. Comment markers always match
// with case folding.
bool skip_line_comment(LexerTables* block) {
    for (int32_t offset = block->line_comments; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        const char* words = item_text(item);
        for (int32_t w = 0; w < item->length;) {
            if (match_word(block, words + w, item->length - w, true) > 0) {
                while (block->position < block->length && block->text[block->position] != '\r' &&
                       block->text[block->position] != '\n')
                    ++block->position;
                return true;
            }
            while (w < item->length && words[w] != ' ')
                ++w;
            while (w < item->length && words[w] == ' ')
                ++w;
        }
        offset = item->next;
    }
    return false;
}

// A block comment at the position: skipped up to and including its closer, counting the line
// ends it crosses. Answers false when none starts here; an unclosed comment ends the text.
bool skip_block_comment(LexerTables* block) {
    for (int32_t offset = block->block_comments; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        const char* opener = item_text(item);
        const int32_t opened = match_word(block, opener, item->length, true);
        if (opened == 0) {
            offset = item->next;
            continue;
        }
        const char* closer = opener;
        int32_t closer_length = item->length;
        int32_t space = 0;
        while (space < item->length && opener[space] != ' ')
            ++space;
        while (space < item->length && opener[space] == ' ')
            ++space;
        if (space < item->length) {
            closer = opener + space;
            closer_length = item->length - space;
        }
        block->position += opened;
        while (block->position < block->length) {
            if (const int32_t n = match_word(block, closer, closer_length, true); n > 0) {
                block->position += n;
                return true;
            }
            count_line_end(block);
            ++block->position;
        }
        return true;
    }
    return false;
}

int32_t digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

void scan_radix(LexerTables* block, int32_t radix, LexerToken* token) {
    uint32_t value = 0;
    while (block->position < block->length) {
        const int32_t digit = digit_value(block->text[block->position]);
        if (digit >= radix) break;
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
        ++block->position;
    }
    token->kind = kLexRadixInteger;
    token->value = static_cast<int32_t>(value);
}

// 10 to the power of the low 11 bits of e, by squaring from the top bit down.
double power_of_ten(uint32_t e) {
    double c = 1.0;
    for (uint32_t bit = 1024; bit != 0; bit >>= 1) {
        c *= c;
        if (e & bit) c *= 10.0;
    }
    return c;
}

bool starts_number(const LexerTables* block) {
    const char* t = block->text;
    const int32_t p = block->position;
    if (is_digit(t[p])) return true;
    return (t[p] == '-' || t[p] == '.') && p + 1 < block->length && is_digit(t[p + 1]);
}

int scan_number(LexerTables* block, LexerToken* token) {
    const char* t = block->text;
    int32_t p = block->position;
    const bool negative = t[p] == '-';
    if (negative) ++p;
    uint32_t integer = 0;
    double v = 0.0;
    bool real = false;
    while (p < block->length && is_digit(t[p])) {
        integer = integer * 10u + static_cast<uint32_t>(t[p] - '0');
        v = 10.0 * v + (t[p] - '0');
        ++p;
    }
    if (p < block->length && t[p] == '.') {
        // A longer operator starting with "." (".*", "..") leaves the number an integer.
        const int32_t saved = block->position;
        block->position = p;
        int32_t matched = 0;
        const bool longer =
            match_words(block, false, block->case_sensitive == 0, &matched) != nullptr &&
            matched > 1;
        block->position = saved;
        if (!longer) {
            real = true;
            ++p;
            double w = 0.1;
            while (p < block->length && is_digit(t[p])) {
                v += (t[p] - '0') * w;
                w *= 0.1;
                ++p;
            }
        }
    }
    if (p < block->length && (t[p] == 'e' || t[p] == 'E')) {
        ++p;
        const bool divide = p < block->length && t[p] == '-';
        if (divide) ++p;
        if (p >= block->length || !is_digit(t[p])) return kLexNoToken;
        uint32_t e = 0;
        while (p < block->length && is_digit(t[p])) {
            e = e * 10u + static_cast<uint32_t>(t[p] - '0');
            ++p;
        }
        const double c = power_of_ten(e);
        v = divide ? v / c : v * c;
        real = true;
    }
    block->position = p;
    if (real) {
        token->kind = kLexReal;
        token->real = negative ? -v : v;
    } else {
        token->kind = kLexInteger;
        token->value = static_cast<int32_t>(negative ? 0u - integer : integer);
    }
    return kLexOk;
}

int scan_string(LexerTables* block, const LexerItem* item, LexerToken* token) {
    const char* d = item_text(item);
    const char open = d[0];
    const char close = d[1];
    const int32_t mode = item->value & 255;
    const bool newlines = (item->value & kLexDelimiterNewlines) != 0;
    const char* t = block->text;
    const int32_t start = block->position + 1;
    for (int32_t p = start;; ++p) {
        if (p >= block->length) return kLexUnterminated;
        if (!newlines && (t[p] == '\r' || t[p] == '\n')) return kLexUnterminated;
        if (t[p] != close || (mode == 2 && p > start && t[p - 1] == '\\')) continue;
        if (mode == 1 && p + 1 < block->length && t[p + 1] == open) {
            ++p;
            continue;
        }
        token->kind = kLexString;
        token->span.text = t + start;
        if (item->value & kLexDelimiterStop) {
            block->position = p;
            return kLexStopDelimiter;
        }
        token->span.length = p - start;
        block->position = p + 1;
        return kLexOk;
    }
}

bool is_identifier_char(LexerTables* block, char c) {
    if (is_letter(c) || is_digit(c)) return true;
    if (block->identifier_chars == 0) return false;
    const LexerItem* extra = item_at(block, block->identifier_chars);
    return extra->length > 0 && std::memchr(item_text(extra), c, extra->length) != nullptr;
}

}  // namespace

int lexer_init(LexerTables* block, int32_t size) {
    if (size < static_cast<int32_t>(sizeof(LexerTables))) return kLexNoRoom;
    std::memset(block, 0, sizeof(LexerTables));
    block->used = sizeof(LexerTables);
    block->capacity = size & ~3;
    block->case_sensitive = 1;
    block->line = 1;
    block->saved_position = -1;
    block->saved_line = -1;
    return kLexOk;
}

void lexer_set_case_sensitive(LexerTables* block, int32_t flag) {
    block->case_sensitive = flag;
}

int lexer_add_identifier_chars(LexerTables* block, const char* text, int32_t length) {
    return append_item(block, &block->identifier_chars, 0, text, text_length(text, length));
}

int lexer_add_radix_prefix(LexerTables* block, int32_t radix, const char* text, int32_t length) {
    if (radix >= 37) return kLexBadRadix;
    return append_item(block, &block->radix_prefixes, radix, text, text_length(text, length));
}

int lexer_add_operators(LexerTables* block, const char* text, int32_t length) {
    return append_words(block, &block->operators, text, length);
}

int lexer_add_keywords(LexerTables* block, const char* text, int32_t length) {
    return append_words(block, &block->keywords, text, length);
}

int lexer_add_string_delimiter(LexerTables* block, int32_t mode, bool newlines_allowed,
                               bool stop_flag, const char* chars, int32_t length) {
    length = text_length(chars, length);
    if (length < 1) return kLexNoToken;
    const char pair[2] = {chars[0], length < 2 ? chars[0] : chars[1]};
    const int32_t value =
        mode + (newlines_allowed ? kLexDelimiterNewlines : 0) + (stop_flag ? kLexDelimiterStop : 0);
    return append_item(block, &block->string_delimiters, value, pair, 2);
}

int lexer_add_line_comment(LexerTables* block, const char* text, int32_t length) {
    return append_item(block, &block->line_comments, 0, text, text_length(text, length));
}

int lexer_add_block_comment(LexerTables* block, const char* text, int32_t length) {
    return append_item(block, &block->block_comments, 0, text, text_length(text, length));
}

void lexer_set_text(LexerTables* block, const char* text, int32_t length) {
    block->text = text;
    block->length = text ? text_length(text, length) : 0;
    block->position = 0;
    block->line = 1;
    block->saved_position = -1;
}

int lexer_next_token(LexerTables* block, LexerToken* token) {
    if (block->text == nullptr) return kLexNoText;
    block->saved_position = block->position;
    block->saved_line = block->line;
    skip_blanks(block);
    for (;;) {
        if (block->position >= block->length) return kLexEnd;
        if (!skip_line_comment(block) && !skip_block_comment(block)) break;
        skip_blanks(block);
    }
    const bool folding = block->case_sensitive == 0;
    const char* t = block->text;
    const int32_t p = block->position;
    int32_t matched = 0;
    if (const LexerItem* op = match_words(block, false, folding, &matched)) {
        const bool decimal_point =
            matched == 1 && t[p] == '.' && p + 1 < block->length && is_digit(t[p + 1]);
        if (!decimal_point) {
            token->kind = kLexOperator;
            token->value = op->value;
            block->position += matched;
            return kLexOk;
        }
    }
    if (const LexerItem* kw = match_words(block, true, folding, &matched)) {
        token->kind = kLexKeyword;
        token->value = kw->value;
        block->position += matched;
        return kLexOk;
    }
    if (const LexerItem* prefix = match_list(block, block->radix_prefixes, folding, &matched)) {
        block->position += matched;
        scan_radix(block, prefix->value, token);
        return kLexOk;
    }
    if (starts_number(block)) return scan_number(block, token);
    for (int32_t offset = block->string_delimiters; offset != 0;) {
        const LexerItem* item = item_at(block, offset);
        if (item_text(item)[0] == t[p]) return scan_string(block, item, token);
        offset = item->next;
    }
    int32_t end = p;
    while (end < block->length && is_identifier_char(block, t[end]))
        ++end;
    if (end == p) return kLexNoToken;
    token->kind = kLexIdentifier;
    token->span.text = t + p;
    token->span.length = end - p;
    block->position = end;
    return kLexOk;
}

int lexer_unget(LexerTables* block) {
    if (block->saved_position < 0) return kLexNothingToUnget;
    block->position = block->saved_position;
    block->line = block->saved_line;
    block->saved_position = -1;
    block->saved_line = -1;
    return kLexOk;
}

int32_t lexer_mark_line(const LexerTables* block) {
    return block->saved_line;
}

}  // namespace mervato
