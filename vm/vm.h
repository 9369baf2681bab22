// The interpreter's public interface: vm_run, the one loop that executes compiled VRK code;
// calls by name and of extension rows; the variables of running code; and the text output.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "engine/engine.h"
#include "engine/services.h"
#include "vm/source_text.h"
#include "vm/text_output.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Running code.

/// Executes instructions from the context's code position until the code ends (0), suspends
/// (500, the position saved), a user break stops it (501), it stops for debugging (505) or an
/// error is not caught (its number; the message was written to descriptor 2, except for 402).
/// Handlers steer the loop with err::blocked (502) and err::retry (503), after which their
/// instruction runs again later, and err::sleeping (504), which ends the time slice after it.
/// Returns 0 at once, changing nothing, while another run is active and the nested-run flag is
/// clear; a nested run never clears the running flag. With the low byte of yield_on_loop set,
/// every backward jump that a loop takes suspends the run.
int vm_run(EngineContext* ctx, int yield_on_loop);

/// True when vm_run would find work: a queued call, suspended code or a thread with code, and
/// neither another run nor a debugging stop turns it away. A host that calls vm_run from time
/// to time needs to do so only while this holds.
bool vm_work_pending(EngineContext* ctx);

/// Runs the named function, resolved from the library `context`, to completion or suspension
/// with the top nargin values as its arguments; with the low byte of restricted set it runs
/// sandboxed. err::undefFun for a function that is unknown or has no code: its message is then
/// written to descriptor 2 at once and the code kind becomes 0.
int vm_call_by_name(EngineContext* ctx, const char* name, int32_t context, int32_t nargin,
                    int32_t nargout, int restricted, int yield_on_loop);

// ---------------------------------------------------------------------------------------------
// Extension rows.

/// Calls an extension handler given by its address: with the user data of the first installed
/// row that holds it and that row's TypeTag, or, held by no row, with the host object and the
/// running TypeTag unchanged.
int vm_call_extension_fn(EngineContext* ctx, BuiltinHandler handler, int32_t nargin,
                         int32_t nargout);

/// The extension handlers that read their first argument only through the readers that follow a
/// borrowed operand (operand_at, view_array, get_matrix_operand, check_args), never write it,
/// never return it and keep no pointer to it across anything that could move the heap: a large
/// local array (not a list) passed first to a function row holding one of them is lent to it,
/// read where it lies instead of copied. A constant list ended by a null, the same for every
/// engine of the process; a later call replaces it.
void set_lending_extension_handlers(const BuiltinHandler* handlers);

// vm_may_run_again_after_room: engine/services.h, for the core's extension handlers.

// ---------------------------------------------------------------------------------------------
// Extension built-ins of the engine's own table. apply, map and cellfun call VRK functions
// through call-and-resume: a negative nargin is the re-entry after the call, -1 - (results).

/// apply(f, args[, nout]): f called with the elements of the list or cell args, its results
/// (nout, else as many as f declares) packed into one list. err::wrongType46 for args of
/// another kind, err::outOfRangeArg for nout outside 0 to 65536; a call refused for its counts
/// is retried with one result fewer, down to none.
int apply(EngineContext* ctx, int nargin, int nargout, void* user);
/// map (user data kMapVariant) and cellfun (kCellfunVariant). map(f, L1, ..., Ld) calls f on
/// the elements of the lists in turn (a list of one serves every call) and collects each output
/// in a list of its own; err::incompSize for lengths that differ, err::tooManyArgout when
/// results are asked of a function that gives none. cellfun(f, C, x...) calls f(c, x...) for
/// each element c of C and collects the one-element results in an array of C's shape, of the
/// first result's class; err::badSize for a result of another size, err::tooManyArgout for none.
int map(EngineContext* ctx, int nargin, int nargout, void* user);
inline constexpr intptr_t kMapVariant = 'm';
inline constexpr intptr_t kCellfunVariant = 'c';
/// str2obj(text): the values of a comma-separated list of expressions, evaluated in a nested
/// run when the code passes the sandbox check (else err::badArg, nothing changed).
/// err::tooFewArgout or err::tooManyArgout when the text gives more or fewer values than asked.
int str2obj(EngineContext* ctx, int nargin, int nargout, void* user);
/// split(text, separator): the list of the nonempty pieces between whole occurrences of the
/// separator; an empty separator gives the whole text as one piece.
int split(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Variables of running code.

/// clear: with count 0 or less every local of the frame that owns the locals; else the count
/// text arguments on top name locals to clear (unknown names are ignored), or "-f" removes the
/// compiled code of every function (err::badContext inside a function). The arguments are
/// popped; a non-text argument answers its reading error.
int clear(EngineContext* ctx, int count);
/// Binds local n to the variable row {1, its name, value, key} (key -1: global, else the
/// persistent variable's function id); a row without a value gets []. err::illegal when there
/// is no such row or local, the local then keeping its value.
int link_global_variable(EngineContext* ctx, int n, int32_t key);

}  // namespace mervato
