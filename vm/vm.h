// The interpreter's public interface: vm_run, the one loop that executes compiled VRK code; the
// code position as an instruction pointer; calls by name and of extension rows; the table that
// decodes every built-in opcode; and the display of a value.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "engine/engine.h"
#include "vm/builtin_opcodes.h"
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

/// Runs the named function, resolved from the library `context`, to completion or suspension
/// with the top nargin values as its arguments; with the low byte of restricted set it runs
/// sandboxed. err::undefFun for a function that is unknown or has no code: its message is then
/// written to descriptor 2 at once and the code kind becomes 0.
int vm_call_by_name(EngineContext* ctx, const char* name, int32_t context, int32_t nargin,
                    int32_t nargout, int restricted, int yield_on_loop);

// ---------------------------------------------------------------------------------------------
// Code positions. A position is a code kind and a byte offset from the base of that kind's area.

/// The next instruction: the CodeArea, DataStack or VariableHeap base (kinds 1, 3, 4) or the
/// base of the compiled-in code images (kind 5) plus the code offset; null for any other kind.
const CodeWord* vm_get_code_pointer(const EngineContext* ctx);
/// Stores ip minus the base of the current code kind as the code offset; stores nothing for a
/// kind that has no base.
void vm_set_code_pointer(EngineContext* ctx, const CodeWord* ip);
/// The fixed base that code images compiled into the program are addressed from (kind 5);
/// their offsets may be negative.
const CodeWord* vm_compiled_code_base();

// ---------------------------------------------------------------------------------------------
// Extension rows.

/// Calls the extension row at position opcode - 347 across the installed tables with the running
/// TypeTag set to the row's: handler(context, nargin, nargout, user data or the host object).
/// err::notSupported when no table is installed, err::illegal past the last row or for a row
/// without a handler. The return of a resuming frame re-enters its caller through it.
int vm_call_extension_opcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout);

/// Calls an extension handler given by its address: with the user data of the first installed
/// row that holds it and that row's TypeTag, or, held by no row, with the host object and the
/// running TypeTag unchanged.
int vm_call_extension_fn(EngineContext* ctx, BuiltinHandler handler, int32_t nargin,
                         int32_t nargout);

// ---------------------------------------------------------------------------------------------
// Variables of running code.

/// clear: with count 0 or less every local of the frame that owns the locals; else the count
/// text arguments on top name locals to clear (unknown names are ignored), or "-f" removes the
/// compiled code of every function (err::badContext inside a function). The arguments are
/// popped; a non-text argument answers its reading error.
int clear(EngineContext* ctx, int count);
/// The 32-byte name records and the local count of the frame that owns the locals; null and 0
/// when no frame has locals.
int vm_local_names(EngineContext* ctx, const char** names, int32_t* count);
/// Binds local n to the variable row {1, its name, value, key} (key -1: global, else the
/// persistent variable's function id); a row without a value gets []. err::illegal when there
/// is no such row or local, the local then keeping its value.
int link_global_variable(EngineContext* ctx, int n, int32_t key);

// ---------------------------------------------------------------------------------------------
// Display.

/// Displays the top value on the descriptor inside a block of output (stream_set_buffering);
/// the low byte of option set removes the value afterwards, also the no-value marker, which
/// shows nothing. err::wrongType46 for a value that has no display.
int display_value(EngineContext* ctx, int fd, int option);

}  // namespace mervato
