// Descriptor 0 of VRK code run by the engine: a read waits until the host hands the text of its
// next command line, and the obsolete built-in findstr.
#pragma once

#include <cstdint>

#include "mv/engine_context.h"

namespace mervato {

enum MVInputState : int32_t {
    kInputIdle = 0,
    kInputRequested = 1,  // a read of descriptor 0 waits for the host
    kInputSupplied = 2,   // the host's text waits for the read
};

/// "+read" hook of descriptor 0 (user data: the BuiltinCallContext). 301 for another
/// descriptor, 400 outside the command line and scripts; without supplied text it asks for
/// input and answers 503 so that the read runs again; else it copies the text (each CR as LF)
/// up to the buffer size and answers 0.
int stdin_read_hook(EngineContext* lang, int fd, char* buffer, int maximum, int* count,
                    void* user);

/// Whether a read of descriptor 0 waits for input.
bool stdin_input_waiting(const MVEngineContext* ctx);
/// Hands the text to the waiting read; it must stay valid until the read took it.
void stdin_supply_input(MVEngineContext* ctx, const char* text, int32_t length);
/// Forgets supplied text that no read took.
void stdin_drop_input(MVEngineContext* ctx);

/// findstr(text, pattern): strfind after a warning on descriptor 2.
int findstr(EngineContext* lang, int nargin, int nargout, void* user);

}  // namespace mervato
