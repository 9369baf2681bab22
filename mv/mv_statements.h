// The statement loop of application source text: reads the statements of one text and appends
// their records to the record segment, after the file header its caller wrote. The compile state
// belongs to one pass and starts afresh when the compilation restarts after growth.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"
#include "mv/mv_lexer.h"

namespace mervato {

/// Called for each extension statement; a nonzero answer ends the compilation with it.
using MVExtensionCallback = int (*)(MVEngineContext* ctx, const char* name, int32_t length,
                                    void* user);

/// Bytes kept of the name a failure is about, its NUL included.
inline constexpr int32_t kErrorNameBytes = 33;

struct MVCompileState {
    MVLexer lex;
    bool single_application;  // the instance is 0, created anew
    int32_t file_header;      // word index of the file header
    int32_t instance;         // -1 until the first statement creates it
    bool function_met;
    bool implicit;            // undeclared output names are declared
    int32_t open_menus;
    int32_t open_submenus;
    bool beginmenu_met;
    bool menu_outside;
    bool in_figure;
    uint32_t figure_bits;
    uint32_t once_bits;
    int32_t last_entry;        // menu, import, export entries: kind of the last, -1 none
    uint32_t entries_met;      // bit per kind: 1 menu, 2 import, 4 export
    int32_t define_counter;
    int32_t block_start;       // the last function block or use directive
    int32_t block_length;
    int32_t block_line;
    MVExtensionCallback extension;
    void* extension_user;
    // What the compilation hands the statements.
    const char* source_path;   // for the language compiler and the library reader
    bool drop_data;            // the request carries a data text: data statements are dropped
    bool source_restricted;    // the library reader marked the source restricted
    int32_t statements;        // statements read so far
    bool plain_library;        // the text was compiled as a plain function library
    // The menu-flags text under construction: the header's room, then the rows from byte 4096.
    char* flags_text;          // null when the display store gives no room for it
    int32_t flags_capacity;
    int32_t flags_length;
    bool flags_clause;         // an _enable or _checkmark clause was met
    uint32_t flags_kinds;      // bit per kind with rows: 1 menu, 2 import, 4 export
    int32_t flags_last_kind;   // record kind of the last row, 0 none
    // Where a failure arose, for its message.
    const char* keyword;       // the keyword of the statement being read
    char error_name[kErrorNameBytes];  // the name the failure is about, NUL-terminated
};

/// The application library of the file being compiled (its id stands in the file header).
inline constexpr int32_t kHeaderLibraryWord = 3;

/// Appends a file header: the instance id, the library id and up to 31 bytes of the name with a
/// NUL. 10006 when it does not fit.
int mv_write_file_header(MVEngineContext* ctx, int32_t instance, int32_t library,
                         const char* name, int32_t length);

/// Prepares a pass over the text; the file header stands at file_header.
void mv_statements_begin(MVCompileState* state, const char* text, int32_t length,
                         int32_t file_header, bool single_application);

/// Reads every statement to the end of the text. 0, or the number that stopped it with the
/// lexer's line at the failing statement.
int mv_parse_statements(MVEngineContext** holder, MVCompileState* state);

/// Records the name the failure `code` is about, cut to 32 bytes, and returns the code.
int mv_name_error(MVCompileState* state, int code, MVSpan name);

/// The define statement after its keyword: its record holds the name and the value, and the
/// constant is defined in the application library.
int mv_parse_define(MVEngineContext* ctx, MVCompileState* state);

// Steps of the compilation that the statements reach (compile_source.cpp).

/// Compiles a function block (or a use directive) into the application library; the block's
/// start, length and first line are remembered. Compiler errors are reported on descriptor 2
/// (mv_report_compile_error).
int mv_compile_function_block(MVEngineContext* ctx, MVCompileState* state, MVSpan block,
                              int32_t line, bool use);
/// A function keyword without its text block as the first statement: the whole text is a
/// plain function library, compiled into library 0; the statement loop ends.
int mv_compile_plain_library(MVEngineContext* ctx, MVCompileState* state);
/// A language error met while a piece of the file compiled: its message (the one raised, or
/// the table's) followed, when where is given, by " (where;line)", the place in the file, is
/// written to descriptor 2 and kept as the pending message, the text the host is given for
/// the number.
void mv_report_compile_error(EngineContext* lang, int code, const char* where, int32_t line);
/// One row of the menu-flags text for a menu, import or export entry (spans may be empty: no
/// clause). 10001 when the text has no room for it.
int mv_menu_flags_row(MVEngineContext* ctx, MVCompileState* state, int32_t kind, MVSpan enable,
                      MVSpan checkmark);

}  // namespace mervato
