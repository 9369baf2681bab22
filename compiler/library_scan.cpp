// Scanning a library text for its "function" and "define" headers, statement by statement,
// with the private/public state and the "_pragma line" renumbering. The scan never reads past
// the text's length.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/source_scan.h"

namespace mervato {

namespace {

// Finds the next function or define header in a library text and hands back its name and class as
// pointers into that text, one header per call. The cursor type holds the text, its length and one
// position, which the name reader and the scanner both move forward. A successful call leaves the
// caller's position at the start of the header, so the next call needs the same position and line
// back and first steps over that header. Statements in between are passed over, except those that
// change the private state or the line number, or that end the scan with an error.
struct Scan {
    const char* text;
    int32_t length;
    int32_t pos;

    char at(int32_t p) const { return p < length ? text[p] : '\0'; }
    void skip_blanks() {
        while (pos < length && scan::is_blank(text[pos]))
            ++pos;
    }
    void skip_line() {
        while (pos < length && !scan::is_line_end(text[pos]))
            ++pos;
    }
    // More text follows on this statement's line.
    bool more_on_line() {
        // The blanks stay skipped whatever the answer, so the next read starts at the first
        // non-blank character.
        skip_blanks();
        return pos < length && !scan::is_line_end(text[pos]) && text[pos] != ';';
    }
    // Does not test the first character, so callers check is_name_start before; returns 0 without
    // moving when no identifier character is here.
    int32_t identifier() {
        const int32_t start = pos;
        while (pos < length && scan::is_identifier_char(text[pos]))
            ++pos;
        return pos - start;
    }
};

// Reads a name, or "Class::name", at the scan position.
bool read_qualified_name(Scan* s, const char** name, int32_t* name_length, const char** class_name,
                         int32_t* class_length) {
    if (!scan::is_name_start(s->at(s->pos))) return false;
    *name = s->text + s->pos;
    *name_length = s->identifier();
    *class_name = nullptr;
    *class_length = 0;
    // For "Queue::push" the part already read becomes the class (5 bytes) and the name is read
    // again behind the colons (4 bytes). Without a name start after "::" the position stays on the
    // first colon.
    if (s->at(s->pos) == ':' && s->at(s->pos + 1) == ':' && s->pos + 2 < s->length &&
        scan::is_name_start(s->at(s->pos + 2))) {
        *class_name = *name;
        *class_length = *name_length;
        s->pos += 2;
        *name = s->text + s->pos;
        *name_length = s->identifier();
    }
    return true;
}

}  // namespace

int next_function_in_source(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                            int32_t* line, const char** out_name, int32_t* out_name_length,
                            const char** out_class, int32_t* out_class_length,
                            uint8_t* private_byte, bool header_required, bool quiet) {
    Scan s{text, length, *position < 0 ? 0 : *position};
    int32_t current_line = *line;
    // By the time this runs, *position holds the start of the failing statement. With quiet set,
    // the context's error line and message stay untouched and the code alone reports the failure.
    auto fail = [&](int code) {
        *line = current_line;
        if (!quiet) {
            ctx->error_line = current_line;
            set_error_message(ctx, code, nullptr, -1, true);
        }
        return code;
    };
    bool outside = true;
    skip_blanks_comments(ctx, text, length, &s.pos, true, false, &current_line);
    // A resumed call stands on the header returned last. Its line is skipped, or the same header
    // would be found again, and the statements below it count as its body.
    if (*position >= 0) {
        int32_t p = s.pos;
        if (match_keyword(text, length, &p, "function") ||
            match_keyword(text, length, &p, "define")) {
            s.pos = p;
            s.skip_line();
            outside = false;
        }
    }
    for (;;) {
        skip_blanks_comments(ctx, text, length, &s.pos, true, true, &current_line);
        if (s.pos >= length) {
            *line = current_line;
            return err::eof;
        }
        *position = s.pos;
        *line = current_line;
        int32_t p = s.pos;
        const char* name = nullptr;
        const char* class_name = nullptr;
        int32_t name_length = 0;
        int32_t class_length = 0;
        // The position moves behind the keyword before the test for more text. A bare "function"
        // fails that test, so the branches below first set p and the position back to the
        // statement's start.
        if (match_keyword(text, length, &p, "function") && (s.pos = p, s.more_on_line())) {
            if (s.at(s.pos) == '(' || s.at(s.pos) == '[') {
                while (s.pos < length && s.at(s.pos) != ']' && s.at(s.pos) != ')' &&
                       !scan::is_line_end(s.at(s.pos)))
                    ++s.pos;
                if (s.pos < length && !scan::is_line_end(s.at(s.pos))) ++s.pos;
                s.skip_blanks();
                if (s.at(s.pos) != '=') return fail(err::badFunHeader);
                ++s.pos;
                if (!s.more_on_line()) return fail(err::badFunHeader);
            }
            if (!read_qualified_name(&s, &name, &name_length, &class_name, &class_length))
                return fail(err::badFunHeader);
            s.skip_blanks();
            // In "function r = area" the name read first, "r", was the output; the second read
            // replaces it, and the class with it.
            if (s.at(s.pos) == '=') {
                ++s.pos;
                s.skip_blanks();
                if (!read_qualified_name(&s, &name, &name_length, &class_name, &class_length))
                    return fail(err::badFunHeader);
            }
        } else if (p = *position, s.pos = p,
                   match_keyword(text, length, &p, "define") && (s.pos = p, s.more_on_line())) {
            if (!scan::is_name_start(s.at(s.pos))) return fail(err::badDefinition);
            name = text + s.pos;
            name_length = s.identifier();
        } else {
            p = *position;
            s.pos = p;
            if (match_keyword(text, length, &p, "useifexists") ||
                match_keyword(text, length, &p, "use")) {
                while (s.pos < length && !scan::is_line_end(s.at(s.pos)) && s.at(s.pos) != ';')
                    ++s.pos;
            } else if (match_keyword(text, length, &p, "includeifexists") ||
                       match_keyword(text, length, &p, "include")) {
                return fail(err::includeNotPermitted);
            } else if (match_keyword(text, length, &p, "private") ||
                       match_keyword(text, length, &p, "public") ||
                       match_keyword(text, length, &p, "endfunction")) {
                // The matched keyword has at least two characters, so both reads lie inside the
                // text. "private" gives 'p','r' and sets 1, "public" gives 'p','u' and sets 0, and
                // "endfunction" leaves the state as it was.
                const char first = text[*position];
                const char second = text[*position + 1];
                if (first == 'p' && private_byte) *private_byte = second == 'r' ? 1 : 0;
                outside = true;
                s.skip_line();
            } else if (match_keyword(text, length, &p, "_pragma")) {
                s.pos = p;
                s.skip_blanks();
                double number = 0;
                int32_t q = s.pos;
                if (match_keyword(text, length, &q, "line") &&
                    parse_decimal(text, length, &q, &number) && number >= 0 && number < 1e9)
                    current_line = static_cast<int32_t>(number);
                s.skip_line();
            } else {
                // Ordinary statements are an error only where no function is open and the caller
                // insists on headers.
                if (header_required && outside) return fail(err::expectedFunHeader);
                s.skip_line();
            }
            continue;
        }
        if (out_name) *out_name = name;
        if (out_name_length) *out_name_length = name_length;
        if (out_class) *out_class = class_name;
        if (out_class_length) *out_class_length = class_length;
        return err::ok;
    }
}

}  // namespace mervato
