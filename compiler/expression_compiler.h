// The expression compiler: one normalised expression text (no blanks outside strings) to
// instructions in one operator-precedence pass, resolving every name while it reads. Operands
// are emitted as they are read; operators and open brackets wait on an operator stack of
// 7-word entries laid over caller-supplied room (the free DescriptorStack), never allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/code_format.h"

namespace mervato {

struct EngineContext;

// ---------------------------------------------------------------------------------------------
// Operator stack. Each entry is {precedence, kind, -1, w3, w4, w5, w6}; what w3 to w6 hold
// depends on the kind (below). An argument or element count kept in w5 is the number of
// values completed before the current one ("arguments - 1" once the list is closed).

enum class EntryKind : int32_t {
    binary = 0,                 // w3 operator row, w5 1
    prefix = 1,                 // w3 operator row, w5 0
    query_call = 2,             // pending call of a "?" extension row: w3 its position
    postfix = 3,                // never waits: a postfix operator is emitted at once
    range = 4,                  // w3 87 (colon), w5 0, or 1 after the second ":"
    short_circuit = 5,          // "||", "&&" or "?": w3 operand of the pending jump, w5 below
    group = 6,                  //
    cell = 7,                   // "{"
    matrix = 8,                 // "["
    cell_row = 9,               // w5 elements - 1
    matrix_row = 10,            // w5 elements - 1
    core_call = 11,             // w3 core row, w4 code position of the arguments, w5, w6 flags
    extension_call = 12,        // w3 position across the tables, w4, w5, w6 flags
    extension_call_named = 13,  // the same; the row accepts named arguments
    user_call = 14,             // w3 function-table row, w4, w5
    anonymous = 15,             // w3 text position after "@(", w4 code position of the body
    read_chain = 16,            // w3 local index
    assign_chain = 17,          // w3 local index
    paren_index = 18,           // w3 opcode (104, 115, 117), w4 colon mask, w5, w6 indices
    brace_index = 19,           // w3 105, w4 colon mask, w5, w6 indices
    computed_field = 20,        // w3 103
    paren_computed_field = 21,  // ")" followed by ".(": w3 the subscript's opcode, w4 mask, w5
    call_by_name = 22,          // w3 SymbolId of the name, w4, w5, w6 1 for feval
};

struct OperatorStackEntry {
    int32_t precedence;
    EntryKind kind;
    int32_t marker;  // always -1
    int32_t w3;
    int32_t w4;
    int32_t w5;
    int32_t w6;
};
inline constexpr int kOperatorEntryWords = 7;
static_assert(sizeof(OperatorStackEntry) == kOperatorEntryWords * 4);

/// w6 flags of a pending call: a "+genericFun" row called with the name as first argument (it
/// is never turned into a call by name), a method row (its own default result count), and an
/// extension call given a named argument (only rows that accept named arguments may take it).
inline constexpr int32_t kCallGeneric = 0x1;
inline constexpr int32_t kCallMethod = 0x2;
inline constexpr int32_t kCallNamedKey = 0x4;


// ---------------------------------------------------------------------------------------------
// Entry points.

/// Compiles the expression at text[*pos, length) into code from *code_length on (capacity
/// words in all), asking for nargout values; display marks a statement whose value is
/// displayed (calls then ask for their default result, -1). Names resolve against the
/// local-name table (32-byte entries), the library's function table, the installed extension
/// tables and the core built-ins; declare_functions gives an unknown name a new function row.
/// The operator stack takes opstack (opstack_capacity words). *value_count (optional)
/// receives the values the code leaves; *last_load (optional) the code position of a load of
/// a local that stands alone, or of the assignment chain started in target mode, else -1. In
/// target mode the text is an assignment target and a "," or "]" that closes nothing ends it
/// with err::unexpectedExprEnd at *pos. Returns 0 or an error at once; *pos is where reading
/// stopped and the partial code is the caller's to discard.
int compile_expression(EngineContext* ctx, int32_t library, const char* text, int32_t* pos,
                       int32_t length, int32_t* opstack, int32_t opstack_capacity, CodeWord* code,
                       int32_t capacity, int32_t* code_length, int32_t nargout, bool display,
                       bool declare_functions, const char* names, int32_t name_count,
                       int32_t* value_count, int32_t* last_load, bool target_mode);

/// The call of the function an operator row stands for with nargs arguments, one result: a user
/// function visible from the library, else the first extension row of that name (not a method)
/// whose limits admit the call, else the core built-in. err::undefFun when there is none.
int emit_operator_call(EngineContext* ctx, int32_t library, CodeWord* code, int32_t capacity,
                       int32_t* code_length, int32_t operator_row, int32_t nargs);

/// Emits and pops entries from the top of the stack (top entries) while the top entry's
/// precedence is at least min_precedence; an open bracket stops it. text and pos give the
/// point reached (an anonymous function's body ends there); names the local-name table.
int reduce_operator_stack(EngineContext* ctx, int32_t library, CodeWord* code, int32_t capacity,
                          const char* text, int32_t pos, const char* names, int32_t* code_length,
                          OperatorStackEntry* opstack, int32_t* top, int32_t min_precedence);

/// [32][length][bytes], or with the context's compiler option byte [33][length][characters].
/// err::exprTooLarge above 32767 characters, err::codeOverflow when it does not fit.
int emit_string_literal(EngineContext* ctx, const char* text, int32_t length, CodeWord* code,
                        int32_t capacity, int32_t* code_length);

/// The index of the local named by the identifier at text (its whole run of letters, digits
/// and "_" within length), or -1; *matched_length receives the identifier's length.
int32_t find_local(const char* names, int32_t count, const char* text, int32_t length,
                   int32_t* matched_length);

/// -2 when name is a parameter of the innermost anonymous function open on the stack (with
/// any, of any open one), else -1. Parameter lists are read from text at the entries' w3.
int32_t find_anonymous_parameter(const OperatorStackEntry* opstack, int32_t top, const char* text,
                                 const char* name, int32_t length, int32_t* matched_length,
                                 bool any);

/// Top-level "," + 1 before the bracket that closes the subscript starting at text; strings and
/// nested brackets are skipped.
int32_t count_subscript_indices(const char* text, int32_t length);

/// True for an extension opcode, for 331, and for an opcode whose pushed count is above 1 or
/// variable.
bool may_give_several_values(int32_t opcode);

/// Turns the pending call on top (kinds 11 to 14) into a call by name holding the interned name
/// of its function. A "+genericFun" call and a call of function row 0 (a name an anonymous
/// function resolves later) stay as they are.
int convert_to_call_by_name(EngineContext* ctx, OperatorStackEntry* opstack, int32_t top);

}  // namespace mervato
