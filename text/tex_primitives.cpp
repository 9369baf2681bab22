// The TeX engine's primitives (\def and its prefixes, \char, \end, \par, \meaning, \show) and
// its error messages. A primitive finds its own control sequence as the first pending token and
// drops every token it uses.
#include <cstring>

#include "engine/text.h"
#include "text/tex_internal.h"

namespace mervato {

namespace {

// Indexed directly by TexError, so the order must follow the enum: code 12, texUndefined, has to
// find "Undefined" at index 12. A new code needs its text at the same position.
constexpr const char* kMessages[] = {
    "Ok",
    "End of file",
    "Out of memory",
    "Initialization error",
    "Semantic nesting overflow",
    "Unexpected end group character",
    "Unexpected math token",
    "Unexpected display math token",
    "Unexpected parameter character",
    "Invalid token outside math",
    "Missing end group character",
    "Invalid vertical command in restricted horizontal mode",
    "Undefined",
    "Improper alphabetic constant",
    "Invalid macro parameter text",
    "Macro use mismatch",
    "Invalid prefix use",
    "Invalid number",
    "Other error",
    "Not implemented",
    "Internal error",
    "Application-level TeX error",
};

// \def, \gdef, \global and \long.
int define(TexEngine* e, void*) {
    bool global = false;
    TexToken t{};
    // Consumes prefixes one at a time until \def or \gdef is the first pending token. That token
    // is left in place, so the macro name is always at index 1 below. Anything else after a
    // prefix, including the end of the input, gives texInvalidPrefix.
    for (;;) {
        const int r = tex_peek(e, 0, &t);
        if (r == texEndOfFile) return texInvalidPrefix;
        if (r) return r;
        if (t.category != kTexControlSequence) return texInvalidPrefix;
        if (t.value == e->def_name || t.value == e->gdef_name) break;
        // \global only sets the flag, while \long is accepted and leaves no trace in the stored
        // definition.
        if (t.value == e->global_name) {
            global = true;
        } else if (t.value != e->long_name) {
            return texInvalidPrefix;
        }
        tex_drop(e, 1);
    }
    if (t.value == e->gdef_name) global = true;
    // Tokens from the name (index 1) through the "}" that closes the replacement text.
    int32_t last = 1;
    int r = tex_peek(e, last, &t);
    if (r == texOk && t.category != kTexControlSequence && t.category != 13)
        return texInvalidParameterText;
    // Counts braces from the first "{" on, so parameter text lies at level 0 and a "}" there
    // closes nothing. In \def\a#1{x{y}} the name is token 1, the outer "{" token 4 and its "}"
    // token 9, so last ends as 9.
    int32_t level = 0;
    while (r == texOk) {
        if (t.category == 1) ++level;
        if (t.category == 2 && level > 0 && --level == 0) break;
        r = tex_peek(e, ++last, &t);
    }
    if (r == texEndOfFile) return texMissingEndGroup;
    if (r) return r;
    // The pending list holds its first token last: the definition is read back to front.
    TexTokenList& list = global ? e->global_definitions : e->local_definitions;
    // Makes room for the tokens 1 to last plus one terminator. If this fails nothing has been
    // stored or dropped yet.
    if ((r = grow_tex_array(e, reinterpret_cast<void**>(&list.tokens), &list.capacity, list.count,
                            last + 1, sizeof(TexToken))))
        return r;
    const TexToken* front = e->pending.tokens + e->pending.count - 1;
    for (int32_t k = 1; k <= last; ++k)
        list.tokens[list.count++] = *(front - k);
    // The complement of the token count is negative for every count, which marks the terminator
    // and still gives the length back: 9 tokens store -10, and ~-10 is 9.
    list.tokens[list.count++] = {0, ~last};
    tex_index_definition(e, global);
    // Drops \def as well as the definition, and only now, because the copy above reads from the
    // pending list.
    tex_drop(e, last + 1);
    return texOk;
}

// True when the token is a digit of the base; *digit is set only then. Decimal digits must have
// category 12, while A to F may also be letters (11). Lower-case a to f end a hexadecimal number,
// as 8 ends an octal one.
bool is_digit_token(TexToken t, int base, int32_t* digit) {
    const int32_t c = t.value - kTexCharBase;
    if (t.category == 12 && c >= '0' && c <= '9' && c - '0' < base) {
        *digit = c - '0';
        return true;
    }
    if (base == 16 && (t.category == 12 || t.category == 11) && c >= 'A' && c <= 'F') {
        *digit = c - 'A' + 10;
        return true;
    }
    return false;
}

// \char followed by 'octal, "hexadecimal, `character or decimal digits.
int character(TexEngine* e, void*) {
    TexToken t{};
    int r = tex_peek(e, 1, &t);
    if (r == texEndOfFile) return texInvalidNumber;
    if (r) return r;
    // used counts the tokens to drop, \char itself included, and is also the index of the next
    // token to look at.
    int32_t value = 0, used = 2, digits = 0, base = 10;
    if (tex_is_char_token(t, 12, '`')) {
        r = tex_peek(e, 2, &t);
        if (r == texEndOfFile) return texInvalidNumber;
        if (r) return r;
        // A control sequence of one character carries its code like a character token, so \char`\%
        // gives 37. A longer name holds a pool offset instead, which is no character code.
        if (t.category == kTexControlSequence && t.value < kTexCharBase)
            return texImproperAlphabetic;
        value = t.value - kTexCharBase;
        used = 3;
    } else {
        if (tex_is_char_token(t, 12, '\'')) {
            base = 8;
        } else if (tex_is_char_token(t, 12, '"')) {
            base = 16;
        } else {
            // A decimal number has no marker, so the token already seen at index 1 is its first
            // digit.
            used = 1;
        }
        // For \char'101x the digits at indexes 2 to 4 build 1, 8 and 65; x at index 5 stops the
        // loop, so five tokens are dropped and x stays pending. The end of the input ends a number
        // in the same way.
        for (int32_t digit = 0;; ++used, ++digits) {
            r = tex_peek(e, used, &t);
            if (r == texEndOfFile) break;
            if (r) return r;
            if (!is_digit_token(t, base, &digit)) break;
            value = value * base + digit;
            if (value > 0xFFFF) value = 0x10000;  // too large, whatever follows
        }
        if (digits == 0) return texInvalidNumber;
    }
    if (value < 0 || value > 0xFFFF) return texInvalidNumber;
    tex_drop(e, used);
    return tex_typeset_char(e, static_cast<TexChar>(value));
}

int end(TexEngine* e, void*) {
    tex_drop(e, 1);
    // Reports success and asks for the stop through the flag, so ending is not treated as an
    // error.
    e->stop = 1;
    return texOk;
}

int paragraph(TexEngine* e, void*) {
    tex_drop(e, 1);
    return e->paragraph ? e->paragraph(e, e->output_data) : texOk;
}

// Where the text of \meaning or \show goes: into the input as character tokens, or in pieces
// to the message writer.
struct MeaningSink {
    TexEngine* e;
    bool to_input;
    // Once set, put_bytes adds nothing more, so the put functions need not return a code.
    int error;
    // Number of tokens put into the pending list, which meaning needs to reverse exactly those.
    int32_t pushed;
    int length;
    char* text;  // kMessagePiece bytes of the engine's memory, for the message writer
};

constexpr int kMessagePiece = 128;

// Ends the piece with a NUL and hands it on. length must be below kMessagePiece so that the NUL
// fits; an empty piece is not sent.
void flush(MeaningSink* s) {
    s->text[s->length] = '\0';
    if (s->length > 0 && s->e->write_message)
        s->e->write_message(s->text, s->length, s->e->message_data);
    s->length = 0;
}

void put_bytes(MeaningSink* s, const char* bytes, int count) {
    for (int k = 0; k < count && s->error == texOk; ++k) {
        if (!s->to_input) {
            // Flushes at 127 bytes, keeping the last of the 128 for the NUL.
            if (s->length + 1 >= kMessagePiece) flush(s);
            s->text[s->length++] = bytes[k];
            continue;
        }
        if ((s->error = tex_reserve_pending(s->e, 1))) return;
        const auto byte = static_cast<unsigned char>(bytes[k]);
        // Blanks become space tokens and everything else category 12, so letters in the
        // description do not act as letters when read again.
        tex_push_front(s->e, {kTexCharBase + byte, byte == ' ' ? 10 : 12});
        ++s->pushed;
    }
}

void put_text(MeaningSink* s, const char* text) {
    put_bytes(s, text, static_cast<int>(std::strlen(text)));
}

void put_char(MeaningSink* s, TexChar c) {
    char bytes[4];
    int n = 0;
    utf8_put_char(bytes, &n, c, sizeof bytes);
    put_bytes(s, bytes, n);
}

void put_token(MeaningSink* s, TexToken t) {
    if (t.category != kTexControlSequence) {
        put_char(s, static_cast<TexChar>(t.value - kTexCharBase));
        return;
    }
    put_char(s, '\\');
    if (t.value >= kTexCharBase) {
        put_char(s, static_cast<TexChar>(t.value - kTexCharBase));
        return;
    }
    int32_t length = 0;
    const TexChar* name = tex_name_at(s->e, t.value, &length);
    for (int32_t k = 0; k < length; ++k)
        put_char(s, name[k]);
    // The blank separates a longer name from what follows, as in "\par x"; a name of one character
    // gets none.
    if (length >= 2) put_char(s, ' ');
}

void put_meaning(MeaningSink* s, TexToken t) {
    static constexpr const char* kCategoryTexts[] = {
        "escape character",          "begin-group character",   "end-group character",
        "math shift character",      "alignment tab character", "end-of-line character",
        "macro parameter character", "superscript character",   "subscript character",
        "ignored character",         "space character",
    };
    if (t.category >= 0 && t.category <= 10) return put_text(s, kCategoryTexts[t.category]);
    if (t.category == 14) return put_text(s, "comment character");
    if (t.category == 15) return put_text(s, "invalid character");
    if (t.category == 11 || t.category == 12) {
        put_text(s, t.category == 11 ? "the letter " : "the character ");
        return put_char(s, static_cast<TexChar>(t.value - kTexCharBase));
    }
    if (t.category != 13 && t.category != kTexControlSequence)
        return put_text(s, "unexpected token");
    put_token(s, t);
    put_text(s, "= ");
    const TexToken* entry = nullptr;
    int32_t count = 0;
    if (!tex_find_definition(s->e, t, &entry, &count)) return put_text(s, "undefined");
    // Entry token 0 is the name itself; a marker right after it tells a primitive from a macro.
    if (count >= 2 && entry[1].category == kTexPrimitiveMarker) {
        put_text(s, "primitive command ");
        return put_token(s, t);
    }
    put_text(s, "macro: ");
    int32_t k = 1;
    for (; k < count && entry[k].category != 1; ++k)
        put_token(s, entry[k]);
    put_text(s, "->");
    // Starts at level 1, just inside the outer "{", so inner braces are shown and the closing one
    // is not. \def\a#1{x{#1}y} gives "\a= macro: #1->x{#1}y".
    for (int32_t level = 1, j = k + 1; j < count; ++j) {
        if (entry[j].category == 1) ++level;
        if (entry[j].category == 2 && --level == 0) break;
        put_token(s, entry[j]);
    }
}

// Only its address matters: meaning compares the user pointer with it, and \show registers null
// instead.
constexpr int kToInput = 1;

// \meaning (user data kToInput) and \show.
int meaning(TexEngine* e, void* user) {
    TexToken t{};
    const int r = tex_peek(e, 1, &t);
    if (r == texEndOfFile) {
        tex_drop(e, 1);
        return texOk;
    }
    if (r) return r;
    // Removes the command and its argument first, so that \meaning's text lands directly before
    // the tokens that followed. t is a copy and stays usable.
    tex_drop(e, 2);
    MeaningSink sink{e, user == &kToInput, texOk, 0, 0, nullptr};
    if (!sink.to_input) {
        void* piece = nullptr;
        if (int r2 = e->allocate(&piece, kMessagePiece, e->allocator_data)) return r2;
        sink.text = static_cast<char*>(piece);
    }
    put_meaning(&sink, t);
    if (sink.to_input) {
        // Pushed first to last at the front: turned round so that the first comes first.
        TexToken* tokens = e->pending.tokens + e->pending.count - sink.pushed;
        // After pushing "ab" the front token is b; the swap makes it a. It also covers a text cut
        // short by an error, since pushed counts only what went in.
        for (int32_t a = 0, b = sink.pushed - 1; a < b; ++a, --b) {
            const TexToken x = tokens[a];
            tokens[a] = tokens[b];
            tokens[b] = x;
        }
    } else {
        put_char(&sink, '\n');
        flush(&sink);
        void* piece = sink.text;
        (void)e->allocate(&piece, 0, e->allocator_data);
    }
    return sink.error;
}

}  // namespace

const char* get_tex_error_message(int code) {
    constexpr int kCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);
    return code >= 0 && code < kCount ? kMessages[code] : "???";
}

int define_tex_primitives(TexEngine* engine) {
    TexEngine* e = engine;
    int32_t char_name = 0, meaning_name = 0, show_name = 0;
    const struct {
        const char* name;
        int32_t* value;
    } names[] = {{"", &e->empty_name},    {"par", &e->par_name},   {"def", &e->def_name},
                 {"end", &e->end_name},   {"gdef", &e->gdef_name}, {"global", &e->global_name},
                 {"long", &e->long_name}, {"char", &char_name},    {"meaning", &meaning_name},
                 {"show", &show_name}};
    // Names come first because the table below copies their values, and define compares tokens
    // with those kept in the engine. The first failure ends the setup.
    for (const auto& n : names)
        if (int r = intern_tex_cstring(e, n.name, n.value)) return r;
    e->names_ready = 1;
    const struct {
        int32_t value;
        TexPrimitiveHandler handler;
        const void* user;
    } primitives[] = {
        {char_name, character, nullptr},    {e->def_name, define, nullptr},
        {e->gdef_name, define, nullptr},    {e->global_name, define, nullptr},
        {e->long_name, define, nullptr},    {e->end_name, end, nullptr},
        {meaning_name, meaning, &kToInput}, {e->par_name, paragraph, nullptr},
        {show_name, meaning, nullptr},
    };
    for (const auto& p : primitives)
        if (int r = register_tex_primitive(e, p.value, p.handler, const_cast<void*>(p.user)))
            return r;
    return texOk;
}

}  // namespace mervato
