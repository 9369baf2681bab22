// Calls by name and by value and the function-value queries that call frames, variables and the
// interpreter rely on. Until name resolution is complete only user functions are found: methods,
// extension rows and core built-ins are not yet candidates, and callable values are names and
// function references.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;
struct ExtensionEntry;
struct CoreBuiltinEntry;
using SymbolId = int32_t;

/// What a name called with nargin arguments and nargout results (-1: no count check) refers to.
/// Every out is optional and starts cleared: the function-table row (-1), its class, the
/// extension row with its opcode, the core row. A name that resolves to nothing raises
/// err::undefFun. Only user functions are found so far.
int resolve_function_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, int32_t* out_row, SymbolId* out_class,
                          const ExtensionEntry** out_entry, int16_t* out_opcode,
                          const CoreBuiltinEntry** out_core);

/// Sets up the call of the user function name (NUL-terminated) found from the library and its
/// use lists, with the top nargin values as arguments: compiles it when it has no code, pushes
/// its frame (with save_caller, the current position saved in it) and points the code position
/// at its first instruction. err::undefFun (raised) when there is no such function,
/// err::undefFunOrVar with user_functions_only.
int call_function_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, bool user_functions_only, bool builtins_only,
                          bool save_caller);

/// Sets up the call of the deepest of the top count values (a function name as a char row, or a
/// function reference) with the values above it as arguments; the callee value is removed.
/// err::tooFewArgin for count 0, err::wrongType46 for another callee, err::nullName for an empty
/// name; otherwise as call_function_by_name.
int call_callable_value(EngineContext* ctx, bool builtins_only, int32_t library, int32_t count,
                        int32_t nargout, bool save_position);

/// An extension handler's call of a function value lying at depth n (it stays there) with the
/// top nargin values as arguments, from the library of the innermost frame; with resume the new
/// frame re-enters the handler when it returns. err::halted when a user break is pending,
/// err::funNotFound for a name over 32 characters, err::nullName for an empty one,
/// err::wrongType for a value that is neither a name nor a function reference.
int call_function_value(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                        bool resume);

/// Declared input and output counts of the function named by a char row, held by an inline
/// function or named by a function reference at the depth. err::wrongType for other values,
/// err::undefFun for a name over 32 characters, err::undefFunOrVar (raised) when not found.
int get_function_value_arg_counts(EngineContext* ctx, int depth, SymbolId class_id, int32_t library,
                                  int32_t* out_nargin, int32_t* out_nargout);

/// Replaces the function handle lying under the top `arguments` values by its bound value, which
/// so becomes the first argument, and copies its function's name (at most 32 characters,
/// NUL-terminated) into name (33 bytes) and its SymbolId into *out_id. err::illegal when the
/// value is no handle or its last element is no marker.
int function_handle_name(EngineContext* ctx, int arguments, char* name, SymbolId* out_id);

}  // namespace mervato
