// Calls by name and the function-value queries that call frames and variables rely on. Until
// name resolution is complete only user functions are found: methods, extension rows and core
// built-ins are not yet candidates.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;
using SymbolId = int32_t;

/// Sets up the call of the user function name (NUL-terminated) found from the library and its
/// use lists, with the top nargin values as arguments: compiles it when it has no code, pushes
/// its frame (with save_caller, the current position saved in it) and points the code position
/// at its first instruction. err::undefFun (raised) when there is no such function,
/// err::undefFunOrVar with user_functions_only.
int call_function_by_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, bool user_functions_only, bool builtins_only,
                          bool save_caller);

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
