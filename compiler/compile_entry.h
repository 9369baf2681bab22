// The front half of compilation: compile_source, the statement splitter that cuts VRK source
// text into statement records (function headers, command syntax, line counting), and the
// lexical helpers that the compiler and the library loader share. Source text is 8-bit, with
// an explicit length; line ends are LF, CR or CR LF, each counted once.
#pragma once

#include <cstdint>

#include "compiler/code_format.h"

namespace mervato {

struct EngineContext;

// ---------------------------------------------------------------------------------------------
// Statement records: 32-bit words, consecutive in the record area. Words 0 to 4 are below;
// the first text follows, padded to a multiple of 4 bytes, then the second text, padded
// likewise. Texts are normalised: no blanks or comments outside strings, "," between the
// blank-separated elements of square brackets and ";" for their line ends.

enum class StatementKind : int32_t {
    silent_expression = 0,  // followed by ";": the value is not displayed
    expression = 1,
    if_ = 3,
    elseif = 4,
    else_ = 5,
    end = 6,
    switch_ = 7,
    case_ = 8,
    otherwise = 9,
    for_ = 10,
    while_ = 11,
    repeat = 12,
    until = 13,
    break_ = 14,
    continue_ = 15,
    parfor = 16,
    spmd = 17,
    return_ = 18,
    try_ = 20,
    catch_ = 21,
    global = 22,
    persistent = 23,
};

struct StatementRecord {
    StatementKind kind;
    int32_t line;  // source line of the statement's first character
    // Assignment targets of an expression statement (0: it assigns nothing); 1 for a for or
    // parfor assignment and for a catch with a variable; the names of global and persistent.
    int32_t aux;
    int32_t first_length;   // targets, loop or catch variable, or the declared names joined by ","
    int32_t second_length;  // the expression
};
inline constexpr int kRecordHeaderWords = 5;
static_assert(sizeof(StatementRecord) == kRecordHeaderWords * 4);

constexpr int32_t text_words(int32_t bytes) {
    return (bytes + 3) / 4;
}
inline const StatementRecord* statement_record(const int32_t* words) {
    return reinterpret_cast<const StatementRecord*>(words);
}
inline const char* record_first_text(const int32_t* words) {
    return reinterpret_cast<const char*>(words + kRecordHeaderWords);
}
inline const char* record_second_text(const int32_t* words) {
    return record_first_text(words) + 4 * text_words(statement_record(words)->first_length);
}
/// Words of the record at words, which the next record follows.
inline int32_t record_size(const int32_t* words) {
    const StatementRecord* r = statement_record(words);
    return kRecordHeaderWords + text_words(r->first_length) + text_words(r->second_length);
}

// ---------------------------------------------------------------------------------------------
// Compile entry.

/// Modes of compile_source below 0; a mode of 0 or more is the function-table row of a
/// library function.
inline constexpr int32_t kModeWorkspace = -1;         // bare instructions, locals from the caller
inline constexpr int32_t kModeUnnamedFunction = -2;   // function source without a row
inline constexpr int32_t kModeInlineExpression = -3;  // header {0x10, 0, 0, nargout, line}

/// Compiles source text into a CodeImage at code (capacity words); *code_length receives the
/// words written. library resolves function names; mode as above. Workspace text (and an
/// inline expression) declares its locals in the caller's table names (32-byte entries,
/// *name_count of name_capacity). With stop_at_function a second header ends the text;
/// value_count (optional) asks for a list of expressions, one value each; ans_mode,
/// declare_functions and skip_definitions steer the statements; compact_names drops the
/// name table of a function image (flag 0x10). Records take the free DataStack room, the
/// block stack the free DescriptorStack room; nothing is allocated. Returns 0 or an error
/// at once, the partial code then being the caller's to discard.
int compile_source(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                   bool stop_at_function, CodeWord* code, int32_t capacity, int32_t* code_length,
                   char* names, int32_t* name_count, int32_t name_capacity, int32_t mode,
                   int32_t first_line, int32_t nargout, int32_t* value_count, bool ans_mode,
                   bool declare_functions, bool skip_definitions, bool compact_names);

/// Cuts the text into statement records at records (record_capacity words; *record_words
/// receives the words used). In header mode (function source) it reads the "function" or
/// "define" header into the image at code and, at the end, sets *code_length to the header,
/// the input words and the name table (5 + nargin + 16 x locals); otherwise the locals go to
/// the caller's names table.
int parse_statements(EngineContext* ctx, int32_t* records, int32_t record_capacity,
                     int32_t* record_words, const char* text, int32_t length, bool stop_at_function,
                     CodeWord* code, int32_t capacity, int32_t* code_length, char* names,
                     int32_t* name_count, int32_t name_capacity, bool header_mode,
                     bool skip_definitions, int32_t first_line);

// ---------------------------------------------------------------------------------------------
// Lexical helpers.

/// What skip_blanks_comments crossed.
inline constexpr int kSkippedNothing = 0;
inline constexpr int kSkippedBlanks = 1;   // blanks, continuations or block comments only
inline constexpr int kSkippedLineEnd = 2;  // a line end or a separator, or the end of the text

/// Skips blanks, continuations ("..." to the end of the line and the empty lines after it),
/// line ends, and with comments "%" and "//" comments (to the line end) and "/*" "*/" blocks,
/// and with separators "," and ";". Each line end crossed adds 1 to *line (line may be null).
int skip_blanks_comments(const EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                         bool comments, bool separators, int32_t* line);

/// True when the text at *pos is the keyword, not followed by an identifier character; *pos
/// then moves past it. Case-sensitive.
bool match_keyword(const char* text, int32_t length, int32_t* pos, const char* keyword);

/// Reads the name at *pos and finds it in the local-name table (32-byte entries) or appends
/// it. With allow_tilde a "~" gives index -1. reuse_is_error makes a name already present
/// err::reusedVarName. vararg (optional) receives 1 for "varargin", 3 for "varargout", else
/// 0. A table that cannot grow (capacity 0 or none) raises err::varNotFound with the name.
int find_or_add_local(const char* text, int32_t length, int32_t* pos, char* names, int32_t* count,
                      int32_t capacity, bool reuse_is_error, bool allow_tilde, int32_t* index,
                      int32_t* vararg, EngineContext* ctx);

/// Reads one statement's text from *pos into out (out_capacity bytes), normalised. With aux
/// given it splits the text at a top-level "=": the targets become the first text (padded
/// to 4 bytes), the expression the second, and *aux the number of targets (0 without "=").
/// Without aux everything is the second text. The statement ends at a top-level "," or ";"
/// (left at *pos) or at a line end outside brackets (left unread, not counted).
int extract_statement_text(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                           char* out, int32_t out_capacity, int32_t* second_length, int32_t* aux,
                           int32_t* first_length, int32_t* line);

/// Rewrites a command-syntax statement at *pos (the command word) as a call: format long g
/// becomes format('long','g'). *out_length receives the bytes written.
int build_command_call(EngineContext* ctx, const char* text, int32_t length, int32_t* pos,
                       char* out, int32_t out_capacity, int32_t* out_length, int32_t* line);

}  // namespace mervato
