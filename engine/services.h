// The calls the engine makes into the folders above it, and nothing else: the compiler (table
// check, calls by name, declared counts, code blocks), the core built-ins (feval, concatenation,
// char, structure fields) and the interpreter (extension rows, error, display). Engine files
// include this header instead of those folders' headers; the providers' own headers include it
// so that every declaration lives here once. The engine also enters compiled code, so the code
// format (image header, opcodes) is the one compiler header it sees, through this one.
#pragma once

#include <cstdint>

#include "compiler/code_format.h"
#include "engine/context.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Provided by the compiler.

/// Checks the shipped tables (or the copies a test put in their place with set_checked_tables)
/// with check_opcode_tables; run before anything else when an engine context is created.
/// Returns 0, or err::init when they disagree.
int check_opcode_tables();

/// Runs a ready-made instruction sequence (without header) as a code block: a frame with the top
/// nargin values as inputs, nargout results (negative: 1) and extra_locals slots of its own,
/// names resolved from the library. The block's results replace its inputs.
int run_code_block(EngineContext* ctx, const CodeWord* words, int32_t n, int32_t nargin,
                   int32_t nargout, int32_t extra_locals, int32_t library, bool save_position);

/// Sets up the call of name (NUL-terminated) with the top nargin values as arguments: a user
/// function is compiled when needed and entered; an extension row or core built-in runs from a
/// small call block placed below the arguments. nargout -1: a statement call. With
/// save_caller the current position is saved in the new frame.
int call_function_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, bool user_functions_only, bool builtins_only,
                          bool save_caller);
/// The user function that a call by name resolved to, entered as call_function_by_name enters
/// it (the caller's position saved): the row's code must exist already.
int enter_resolved_function(EngineContext* ctx, int32_t row, SymbolId class_id, int32_t nargin,
                            int32_t nargout);

/// Declared counts of the function named by a char row, held by an inline function or named
/// by a function reference at the depth.
int get_function_value_arg_counts(EngineContext* ctx, int depth, SymbolId class_id, int32_t library,
                                  int32_t* out_nargin, int32_t* out_nargout);

/// Replaces the function handle lying under the top `arguments` values by its bound value, which
/// so becomes the first argument, and copies its function's name (at most 32 characters,
/// NUL-terminated) into name (33 bytes) and its SymbolId into *out_id. err::illegal when the
/// value is no handle or its last element is no marker.
int function_handle_name(EngineContext* ctx, int arguments, char* name, SymbolId* out_id);

/// Lookup of "name" or "Class::name" with the use lists searched: 0 and the row (or -1) in
/// *out_row, or err::badArg for a single ":" (out_row -1).
int find_function_qualified(const EngineContext* ctx, const char* text, int length, int32_t library,
                            int32_t* out_row);

/// The source of a function row, from its header to the end of its library text, with the line
/// of the header and the restricted byte of the text read (optional). err::undefFunOrVar for a
/// row outside the table, err::srcNotFound when the text holds no such definition.
int get_function_source(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                        int32_t* out_length, int32_t* out_line, uint8_t* out_restricted = nullptr);

// ---------------------------------------------------------------------------------------------
// Provided by the core built-ins.

/// Handler of horzcat (dimension 2), vertcat (1) and cat (negative: the dimension is the
/// deepest of the count arguments): concatenates the values along the dimension and replaces
/// them by the result. Arrays take the class of the first value; lists and cell arrays give a
/// cell array; structures are first conformed to the union of their fields. No values give [],
/// one value is its own result. err::incompSize for sizes that do not fit, err::wrongType46 for
/// values that do not go together, err::badDim for a dimension outside 1 to 16.
int horzcat(EngineContext* ctx, int count, int dimension);

/// Handler of char and setstr. With one value it converts the top value to 16-bit character
/// codes (rounded, saturated) and marks it as a char array of the same shape; with none it
/// pushes the empty string; several two-dimensional values become the rows of one char matrix,
/// padded with blanks (err::badSize for a value of more dimensions).
int char_(EngineContext* ctx, int count);

/// feval (builtin_only 0) and builtin (1): sets up the call of the deepest of the nargin values
/// with the others as arguments, names resolved from the library.
int feval(EngineContext* ctx, int builtin_only, int32_t library, int nargin, int nargout);

/// getfield(s, name): a copy of the first field of the structure s named by the string name
/// replaces both. err::wrongType46 for other kinds, err::undefField when there is no such field.
int getfield(EngineContext* ctx);
/// setfield(s, name, v): the structure with v in place of the field named (the first of that
/// name), or v appended as a new last field, replaces the three. err::wrongType46 for other
/// kinds; the errors of interning the name (err::nullName, err::nameTooLong).
int setfield(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Provided by the interpreter.

/// Stores the engine's operations in the EngineApi slots of a new context, in their fixed
/// order; the last step of create_engine_context.
void fill_engine_api(EngineContext* ctx);

/// Calls the extension row at position opcode - 347 across the installed tables with the running
/// TypeTag set to the row's: handler(context, nargin, nargout, user data or the host object).
/// err::notSupported when no table is installed, err::illegal past the last row or for a row
/// without a handler. The return of a resuming frame re-enters its caller through it.
int vm_call_extension_opcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout);

/// Said by an extension handler that is about to return an area error having changed nothing
/// (the stack as it found it, no output, no other state): the interpreter may then re-split the
/// block and run the instruction again, as it does for its own built-ins of that kind. Handlers
/// that need much room ask for all of it before they change anything, to be run again.
void vm_may_run_again_after_room(EngineContext* ctx);

/// The error (variant 0) and warning (variant 1) built-in over the top nargin values: an
/// optional identifier, then a printf format and its values. Returns the code to raise, or 0.
int error(EngineContext* ctx, int nargin, int variant);

/// Displays the top value on the descriptor inside a block of output (stream_set_buffering);
/// the low byte of option set removes the value afterwards, also the no-value marker, which
/// shows nothing. err::wrongType46 for a value that has no display.
int display_value(EngineContext* ctx, int fd, int option);

}  // namespace mervato
