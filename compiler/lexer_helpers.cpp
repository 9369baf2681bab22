// Lexical helpers shared by the statement splitter, the expression compiler and the library
// loader: blanks, comments, continuations and line ends, keywords, and the local-name table
// of 32-byte NUL-padded entries. Each line end (LF, CR, or CR LF) is counted exactly once.
#include <cstring>

#include "compiler/compile_entry.h"
#include "compiler/local_name_index.h"
#include "compiler/source_scan.h"
#include "engine/engine.h"

namespace mervato {

namespace scan {

// Expects *pos to be on a line end character. CR LF at 4 moves to 6 and counts one line, while LF
// CR takes two calls and counts two. line may be null when no count is wanted.
void step_line_end(const char* text, int32_t length, int32_t* pos, int32_t* line) {
    const int32_t p = *pos;
    *pos = p + ((text[p] == '\r' && p + 1 < length && text[p + 1] == '\n') ? 2 : 1);
    if (line) ++*line;
}

// An empty marker never matches, and a marker cut off by the end of the text does not match
// either.
bool starts_with(const char* text, int32_t length, int32_t pos, const char* marker) {
    const auto n = static_cast<int32_t>(std::strlen(marker));
    return n > 0 && pos + n <= length && std::memcmp(text + pos, marker, n) == 0;
}

namespace {

// A "%" or "//" comment starts at pos, unless the verbatim open marker starts there.
bool starts_line_comment(const EngineContext* ctx, const char* text, int32_t length, int32_t pos) {
    const bool comment =
        text[pos] == '%' || (text[pos] == '/' && pos + 1 < length && text[pos + 1] == '/');
    return comment && !starts_with(text, length, pos, ctx->verbatim_open);
}

bool starts_continuation(const char* text, int32_t length, int32_t pos) {
    return pos + 2 < length && text[pos] == '.' && text[pos + 1] == '.' && text[pos + 2] == '.';
}

}  // namespace

// Each round consumes one run of skippable text, until something else or a stop condition is met.
// With comments on, "  % note\n x" goes from 0 to 2, over the comment to 8, over the line end to 9
// and over the blank to 10, giving kSkippedLineEnd and one more line; with stop_after_line_end it
// stays at 9.
int skip_space(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
               bool comments, bool separators, int32_t* line, bool stop_after_line_end) {
    int32_t p = *pos;
    int result = kSkippedNothing;
    // Only ever raises the result, so blanks that follow a line end do not hide it; this depends
    // on kSkippedLineEnd being greater than kSkippedBlanks.
    auto at_least = [&result](int r) {
        if (result < r) result = r;
    };
    for (;;) {
        if (p >= length) {
            // The end of the text counts as a line end, even when nothing was skipped.
            result = kSkippedLineEnd;
            break;
        }
        const char c = text[p];
        if (is_blank(c)) {
            ++p;
            at_least(kSkippedBlanks);
        } else if (comments && starts_line_comment(ctx, text, length, p)) {
            // The line end itself is left for the next round.
            while (p < length && !is_line_end(text[p]))
                ++p;
            at_least(kSkippedBlanks);
        } else if (comments && c == '/' && p + 1 < length && text[p + 1] == '*') {
            int32_t q = p + 2;
            int32_t lines = 0;
            while (q < length && !(text[q] == '*' && q + 1 < length && text[q + 1] == '/')) {
                if (is_line_end(text[q])) {
                    step_line_end(text, length, &q, &lines);
                } else {
                    ++q;
                }
            }
            if (q >= length) {
                // p has not moved yet, so *pos and *line still refer to the place where the
                // comment opens.
                result = kUnclosedComment;
                break;
            }
            p = q + 2;
            if (line) *line += lines;
            at_least(kSkippedBlanks);
        } else if (is_line_end(c)) {
            step_line_end(text, length, &p, line);
            result = kSkippedLineEnd;
            if (stop_after_line_end) break;
        } else if (starts_continuation(text, length, p)) {
            // The rest of the line, its line end, and the empty lines and blanks after it.
            while (p < length && !is_line_end(text[p]))
                ++p;
            while (p < length && (is_line_end(text[p]) || is_blank(text[p]))) {
                if (is_line_end(text[p])) {
                    step_line_end(text, length, &p, line);
                } else {
                    ++p;
                }
            }
            // Reported as blanks although lines were counted, because a continued line does not
            // end the statement; stop_after_line_end does not stop here either.
            at_least(kSkippedBlanks);
        } else if (separators && (c == ',' || c == ';')) {
            ++p;
            // A separator is reported like a line end but does not stop the loop, even with
            // stop_after_line_end.
            result = kSkippedLineEnd;
        } else {
            break;
        }
    }
    *pos = p;
    return result;
}

// Looks ahead on copies of the position and line. When the statement ends, nothing moves, so the
// caller can consume and count the line end itself; otherwise both advance to the next token of
// the same statement.
bool at_statement_end(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                      int32_t* line) {
    int32_t p = *pos;
    int32_t l = line ? *line : 0;
    const int skipped = skip_space(ctx, text, length, &p, true, false, &l, true);
    // text[p] is read only after the end of the text has been ruled out, since that gives
    // kSkippedLineEnd. Separators were not skipped above, so they are tested here.
    if (skipped == kSkippedLineEnd || skipped == kUnclosedComment || text[p] == ',' ||
        text[p] == ';') {
        return true;
    }
    *pos = p;
    if (line) *line = l;
    return false;
}

int raise_with_name(EngineContext* ctx, int code, const char* name, int32_t length) {
    // The name is shown through "%S", which takes its length in the number argument.
    return raise_error(ctx, code, -1, 0, length, name);
}

int raise_unclosed_comment(EngineContext* ctx, int32_t line) {
    if (ctx->innermost_frame >= 0) frame_at(ctx, ctx->innermost_frame)->line = line;
    const int e = raise_error(ctx, err::unboundedConstruct, -1, 0, -1, "/*");
    // Written after raise_error returns, so the given line stands whatever the raise itself
    // stored.
    ctx->error_line = line;
    return e;
}

int raise_with_char(EngineContext* ctx, int code, char c) {
    // The cast keeps bytes above 127 positive where char is signed: 0xE9 is passed as 233, not
    // -23.
    return raise_error(ctx, code, -1, 0, static_cast<unsigned char>(c), nullptr);
}

void compile_event(EngineContext* ctx, char event, int32_t a, int32_t b, const char* text,
                   int32_t length) {
    // Without a hook installed, the event is dropped.
    if (ctx->compile_event != nullptr) {
        ctx->compile_event(ctx, event, a, b, text, length, ctx->compile_event_data);
    }
}

}  // namespace scan

int skip_blanks_comments(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                         bool comments, bool separators, int32_t* line) {
    // Callers of this wrapper never see kUnclosedComment; the lines inside such a comment are not
    // added to *line.
    const int skipped = scan::skip_space(ctx, text, length, pos, comments, separators, line, false);
    if (skipped != scan::kUnclosedComment) return skipped;
    // An unclosed block comment runs to the end of the text.
    *pos = length;
    return kSkippedLineEnd;
}

bool match_keyword(const char* text, int32_t length, int32_t* pos, const char* keyword) {
    const int32_t p = *pos;
    const auto n = static_cast<int32_t>(std::strlen(keyword));
    if (p < 0 || p + n > length || std::memcmp(text + p, keyword, n) != 0) return false;
    // The keyword must end at a word boundary: "for" matches in "for k" but not in "format". *pos
    // moves only on a match.
    if (p + n < length && scan::is_identifier_char(text[p + n])) return false;
    *pos = p + n;
    return true;
}

int find_or_add_local(const char* text, int32_t length, int32_t* pos, char* names, int32_t* count,
                      int32_t capacity, bool reuse_is_error, bool allow_tilde, int32_t* index,
                      int32_t* vararg, EngineContext* ctx) {
    return scan::find_or_add_local(text, length, pos, names, count, capacity, reuse_is_error,
                                   allow_tilde, index, vararg, ctx, nullptr);
}

namespace scan {

int find_or_add_local(const char* text, int32_t length, int32_t* pos, char* names, int32_t* count,
                      int32_t capacity, bool reuse_is_error, bool allow_tilde, int32_t* index,
                      int32_t* vararg, EngineContext* ctx, LocalNameIndex* name_index) {
    const int32_t p = *pos;
    // Cleared first, so a tilde or a failure before the name check leaves 0.
    if (vararg) *vararg = 0;
    if (allow_tilde && p < length && text[p] == '~') {
        *pos = p + 1;
        *index = -1;
        // A tilde stands for an ignored name: it takes no table entry, and the index of -1 tells
        // the caller so.
        return 0;
    }
    if (p >= length || !scan::is_name_start(text[p])) return err::badVarName;
    int32_t end = p;
    while (end < length && scan::is_identifier_char(text[end]))
        ++end;
    const char* name = text + p;
    const int32_t n = end - p;
    if (names == nullptr) return scan::raise_with_name(ctx, err::varNotFound, name, n);
    // A name of exactly kLocalNameBytes is accepted and fills its entry without a terminating NUL.
    if (n > kLocalNameBytes) return scan::raise_with_name(ctx, err::nameTooLong, name, n);
    if (vararg) {
        if (n == 8 && std::memcmp(name, "varargin", 8) == 0) *vararg = 1;
        if (n == 9 && std::memcmp(name, "varargout", 9) == 0) *vararg = 3;
    }

    const int32_t found = find_name(name_index, names, *count, name, n);
    if (found >= 0) {
        *index = found;
        *pos = end;
        // The index and position are set even when reuse is an error, so the caller can still tell
        // which name was repeated.
        return reuse_is_error ? err::reusedVarName : 0;
    }
    // A capacity of zero makes this a pure lookup, where an unknown name is reported by name; a
    // table that is merely full gives a different error.
    if (capacity <= 0) return scan::raise_with_name(ctx, err::varNotFound, name, n);
    if (*count >= capacity) return err::varTableOverflow;
    char* entry = names + static_cast<size_t>(*count) * kLocalNameBytes;
    // The whole entry is cleared first, since the NUL padding marks where a shorter name ends.
    std::memset(entry, 0, kLocalNameBytes);
    std::memcpy(entry, name, n);
    *index = (*count)++;
    *pos = end;
    return 0;
}

}  // namespace scan

}  // namespace mervato
