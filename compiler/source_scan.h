// Character classes and scanning steps shared by the files of the statement splitter; not
// part of the compiler's interface. Every scanner keeps its position below the text length
// and counts each line end (LF, CR or CR LF) once.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;
class LocalNameIndex;

namespace scan {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
inline bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}
inline bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_identifier_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_';
}
inline bool is_name_start(char c) {
    return is_letter(c) || c == '_';
}
inline bool is_high_byte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

/// A quote after one of these is a transpose; anywhere else it opens a string.
inline bool quote_is_transpose(char previous) {
    return previous == '.' || previous == ']' || previous == ')' || is_identifier_char(previous);
}

/// Moves *pos past the line end at *pos (CR LF as one) and counts it.
void step_line_end(const char* text, int32_t length, int32_t* pos, int32_t* line);

/// True when the text at pos starts with the NUL-terminated marker (an empty marker never
/// matches).
bool starts_with(const char* text, int32_t length, int32_t pos, const char* marker);

/// What skip_space returns at a "/*" that no "*/" closes: *pos stays on the "/*" and *line on
/// its line, so that the caller reports where the comment opened. Callers that cannot report
/// it treat it as the end of the text.
inline constexpr int kUnclosedComment = 3;

/// skip_blanks_comments; with stop_after_line_end it returns right after the first line end
/// it crosses, so that a caller can tell where a statement ends. kUnclosedComment at a block
/// comment that runs to the end of the text.
int skip_space(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
               bool comments, bool separators, int32_t* line, bool stop_after_line_end);

/// The statement goes on after blanks and comments on its line: *pos moves past them and
/// false is returned. At a line end, the end of the text, "," or ";" the statement ends:
/// *pos and *line are left where they were and true is returned.
bool at_statement_end(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                      int32_t* line);

/// The text reader behind extract_statement_text. stop_at_close_paren ends the text before a
/// ")" that closes nothing (a default value inside a function header).
int read_statement_text(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                        char* out, int32_t out_capacity, int32_t* second_length, int32_t* aux,
                        int32_t* first_length, int32_t* line, bool stop_at_close_paren);

/// Raises err::unboundedConstruct for the block comment that opens on `line` and runs to the
/// end of the text, with that line as the error line.
int raise_unclosed_comment(EngineContext* ctx, int32_t line);

/// find_or_add_local, looking the name up through the index when one is given.
int find_or_add_local(const char* text, int32_t length, int32_t* pos, char* names, int32_t* count,
                      int32_t capacity, bool reuse_is_error, bool allow_tilde, int32_t* index,
                      int32_t* vararg, EngineContext* ctx, LocalNameIndex* name_index);

/// Raise an error whose message shows a name, or one character, and return its code.
int raise_with_name(EngineContext* ctx, int code, const char* name, int32_t length);
int raise_with_char(EngineContext* ctx, int code, char c);

/// Calls the context's compile-event callback when one is set.
void compile_event(EngineContext* ctx, char event, int32_t a, int32_t b, const char* text,
                   int32_t length);

}  // namespace scan
}  // namespace mervato
