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
// Operator stack. Each entry is {precedence, kind, -1} and four words whose meaning the kind
// gives (below); they are read and written through the accessors named for that meaning.

enum class EntryKind : int32_t {
    binary = 0,                 // operator_row, values_before 1
    prefix = 1,                 // operator_row, values_before 0
    query_call = 2,             // pending call of a "?" extension row: callee its position
    postfix = 3,                // never waits: a postfix operator is emitted at once
    range = 4,                  // opcode 87 (colon), second_colon
    short_circuit = 5,          // "||", "&&" or "?": pending_jumps, complete
    group = 6,                  //
    cell = 7,                   // "{"
    matrix = 8,                 // "["
    cell_row = 9,               // values_before, joined
    matrix_row = 10,            // values_before
    core_call = 11,             // callee the core row, arguments_at, values_before, call_flags
    extension_call = 12,        // callee the position across the tables; as core_call
    extension_call_named = 13,  // the same; the row accepts named arguments
    user_call = 14,             // callee the function-table row; as core_call
    anonymous = 15,             // parameters_at, body_at
    read_chain = 16,            // local
    assign_chain = 17,          // local
    paren_index = 18,           // opcode (104, 115, 117), colon_mask, values_before, index_count
    brace_index = 19,           // opcode 105; as paren_index
    computed_field = 20,        // opcode 103
    paren_computed_field = 21,  // ")" followed by ".(": opcode of the subscript, colon_mask,
                                // values_before
    call_by_name = 22,          // callee the SymbolId of the name, arguments_at, values_before,
                                // by_feval
};

struct OperatorStackEntry {
    OperatorStackEntry() = default;
    constexpr OperatorStackEntry(int32_t entry_precedence, EntryKind entry_kind)
        : precedence(entry_precedence),
          kind(entry_kind),
          marker(-1),
          first_(0),
          second_(0),
          third_(0),
          fourth_(0) {}

    int32_t precedence;
    EntryKind kind;
    int32_t marker;  // always -1

    // Values completed before the current one: operands of an operator, arguments of a call,
    // indices of a subscript, elements of a row ("arguments - 1" once the list is closed).
    int32_t& values_before() { return third_; }
    int32_t values_before() const { return third_; }

    // Operators: the operator table row.
    int32_t& operator_row() { return first_; }
    int32_t operator_row() const { return first_; }

    // Range: 1 once its second ":" is read (a:s:b).
    int32_t& second_colon() { return third_; }
    int32_t second_colon() const { return third_; }

    // Short-circuit operators and "?": the operand of the pending jump (for "||" and "&&" the
    // head of a chain of them), and whether the entry may be reduced (1, but for "?" 0 until
    // its ":").
    int32_t& pending_jumps() { return first_; }
    int32_t pending_jumps() const { return first_; }
    int32_t& complete() { return third_; }
    int32_t complete() const { return third_; }

    // Cell row: 1 once elements were joined in pieces (join_row_piece).
    int32_t& joined() { return fourth_; }
    int32_t joined() const { return fourth_; }

    // Calls: what is called (core row, position across the extension tables, function-table
    // row, or for a call by name the SymbolId of the name), and the code position where its
    // arguments start.
    int32_t& callee() { return first_; }
    int32_t callee() const { return first_; }
    int32_t& arguments_at() { return second_; }
    int32_t arguments_at() const { return second_; }
    // Pending calls of a row: kCall flags below.
    int32_t& call_flags() { return fourth_; }
    int32_t call_flags() const { return fourth_; }
    // Call by name: 1 when the name called is feval's.
    int32_t& by_feval() { return fourth_; }
    int32_t by_feval() const { return fourth_; }

    // Anonymous function: the text position after "@(" and the code position of its body.
    int32_t& parameters_at() { return first_; }
    int32_t parameters_at() const { return first_; }
    int32_t& body_at() { return second_; }
    int32_t body_at() const { return second_; }

    // Chains: the local they start on.
    int32_t& local() { return first_; }
    int32_t local() const { return first_; }

    // Subscripts, computed fields and ranges: the opcode emitted when they close; the mask of
    // lone ":" indices (bit i for index i) and the number of indices in the subscript's text.
    int32_t& opcode() { return first_; }
    int32_t opcode() const { return first_; }
    int32_t& colon_mask() { return second_; }
    int32_t colon_mask() const { return second_; }
    int32_t& index_count() { return fourth_; }
    int32_t index_count() const { return fourth_; }

  private:
    // Four fields rather than an array: an entry built by value then goes into the stack as
    // plain stores, without a copy through memory.
    int32_t first_;
    int32_t second_;
    int32_t third_;
    int32_t fourth_;
};
inline constexpr int kOperatorEntryWords = 7;
static_assert(sizeof(OperatorStackEntry) == kOperatorEntryWords * 4);

/// Flags of a pending call: a "+genericFun" row called with the name as first argument (it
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
/// any, of any open one), else -1. Each parameter list is read from text at its entry's
/// parameters_at.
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
