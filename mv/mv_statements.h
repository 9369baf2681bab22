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
};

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

/// The define statement after its keyword: its record holds the name and the value.
int mv_parse_define(MVEngineContext* ctx, MVCompileState* state);

}  // namespace mervato
