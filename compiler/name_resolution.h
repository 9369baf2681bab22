// What a called name refers to (a method of the arguments' dominant class, a user function, an
// extension row or a core built-in) and the set-up of calls by name and by value. None of these
// runs code: they push a frame, set the code position, and the virtual machine runs it.
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/services.h"

namespace mervato {

struct EngineContext;
struct ExtensionEntry;
struct CoreBuiltinEntry;

/// What a name called with nargin arguments and nargout results (-1: no count check) refers
/// to. Every out is optional and starts cleared; an absent out leaves that kind out of the
/// search (out_row: user functions and methods, out_entry: extension rows, out_core: core
/// built-ins). A name found nowhere raises err::undefFun; counts that no row accepts give
/// err::incorrectNargin or err::incorrectNargout (raised for extension rows only).
int resolve_function_name(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                          int32_t nargout, int32_t* out_row, SymbolId* out_class,
                          const ExtensionEntry** out_entry, int16_t* out_opcode,
                          const CoreBuiltinEntry** out_core);

/// True when a precedence row makes class a take precedence over class b.
bool class_dominates(const EngineContext* ctx, SymbolId a, SymbolId b);

/// Sets up the call of the deepest of the top count values (a name, an inline function, a
/// function reference or a function handle) with the values above it as arguments.
int call_callable_value(EngineContext* ctx, bool builtins_only, int32_t library, int32_t count,
                        int32_t nargout, bool save_position);

/// A call through the Reference that lies beneath count values with no colon among them (mask:
/// the colon positions), when the value it designates is a function reference: the call of
/// that function with the values as arguments, as call_callable_value makes it with the
/// function reference in the Reference's place. False, having changed nothing, for any other
/// value; true with *status otherwise.
bool call_referenced_function(EngineContext* ctx, int32_t library, int32_t count, uint32_t mask,
                              int32_t nargout, int* status);
/// Whether call_referenced_function would call a compiled user function (no method, no
/// constructor, not made by restricted code) that takes the plain entry with the count values
/// as arguments. Changes nothing.
bool referenced_function_enters_plainly(EngineContext* ctx, int32_t library, int32_t count,
                                        uint32_t mask, int32_t nargout);
/// Whether call_callable_value would call a compiled user function (no method, no constructor)
/// that takes the plain entry, from a function reference not made by restricted code or a name
/// beneath count - 1 arguments. Changes nothing.
bool feval_enters_plainly(EngineContext* ctx, int32_t library, int32_t count, int32_t nargout);
/// Whether the last call of a value beneath its arguments (call_callable_value,
/// call_referenced_function) failed for want of room before it changed anything, so that it may
/// run again once the block was re-split. Such a call shares the arguments lent to a user
/// function's plain entry and makes copies of them for any other callee.
bool value_call_may_run_again();
/// Clears what value_call_may_run_again says, before an instruction that may make such a call.
void forget_value_call_refusal();

/// An extension handler's call of the function value lying at depth n (it stays there) with
/// the top nargin values as arguments; with resume the handler is entered again with
/// nargin -1 - (results) when the callee returns.
int call_function_value(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                        bool resume);

/// Declared counts of a user function, an extension row or a core built-in of that name (class
/// name null: the name may be "Class::name"). err::undefFunOrVar (raised) when nothing has it.
int get_function_arg_counts(EngineContext* ctx, const char* name, const char* class_name,
                            int32_t library, bool search_uses, int32_t* out_nargin,
                            int32_t* out_nargout, bool* out_varargin, bool* out_varargout);

/// Pushes a function reference {length, library, name, NUL} (length below 0: NUL-terminated).
int push_function_reference(EngineContext* ctx, const char* name, int length, int32_t library);
/// The name held by a function reference's data.
void get_function_reference_name(const void* data, const char** out_name, int32_t* out_length);
/// Whether restricted code made the reference (units: the value's size), so that calling it
/// runs restricted: a nonzero byte after the name's NUL, the unit that holds it being part of
/// the value.
bool function_reference_restricted(int32_t units, const void* data);

/// The header row "!" + name or "@" + name, or null.
const ExtensionEntry* find_section_header(const EngineContext* ctx, const char* name);
/// The text after the marker of a header row; null for another row.
const char* section_header_name(const ExtensionEntry* header);
/// The name of the nearest header before the row over all installed tables (a table without a
/// header of its own inherits the previous one's); null when none. For naming only.
const char* section_of_entry(const EngineContext* ctx, const ExtensionEntry* entry);

}  // namespace mervato

namespace mervato {

/// The state of a completion: the common text of the candidates so far (a prefix of the first
/// candidate, which stays in place) and whether only one candidate was met.
struct CompletionState {
    const char* prefix;
    int prefix_length;
    const char* result = nullptr;
    int result_length = 0;
    bool unique = false;
};

/// Folds one candidate in when it starts with the prefix: the first becomes the result, each
/// later one cuts the result to the common part and clears the unique flag.
void merge_completion_candidate(CompletionState* state, const char* candidate, int length);

/// Completes the prefix over the keywords, the base frame's variables, the pool names, the
/// extension names and the core names; with a candidate the prefix becomes the result. True
/// when the completion is unique.
bool complete_name(EngineContext* ctx, const char** prefix, int* length);

}  // namespace mervato
