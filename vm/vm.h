// The interpreter's public interface: the code position as an instruction pointer and the calls
// of extension rows by opcode.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "engine/engine.h"

namespace mervato {

/// The next instruction: the CodeArea, DataStack or VariableHeap base plus the code offset for
/// code kinds 1, 3 and 4; null for every other kind (no code, or code compiled into the program,
/// of which there is none yet).
const CodeWord* vm_get_code_pointer(const EngineContext* ctx);

/// Calls the extension row at position opcode - 347 across the installed tables with the
/// running TypeTag set to the row's: handler(context, nargin, nargout, user data or the host
/// object). err::notSupported when no table is installed, err::illegal past the last row or for
/// a row without a handler.
int vm_call_extension_opcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout);

/// Displays the top value on the descriptor inside a block of output (stream_set_buffering);
/// the low byte of option set removes the value afterwards, also the no-value marker, which
/// shows nothing. err::wrongType46 for a value that has no display.
int display_value(EngineContext* ctx, int fd, int option);

}  // namespace mervato
