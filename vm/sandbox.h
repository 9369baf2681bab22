// The sandbox built-ins: sandbox runs text in a new restricted frame, and sandboxtrust marks a
// function as trusted, so that restricted code may call it and it runs unrestricted. Both are
// rows of an unsafe ("@") section: restricted code can neither start a sandbox nor grant trust.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// sandbox(text[, variables]): compiles the text into a new frame of the calling function's
/// library (the fields of the structure `variables` as its variables) and marks that frame
/// restricted; the text runs when the handler has returned. With one output the result is a
/// structure of the frame's variables. err::wrongType46 for a text that is no char array or a
/// second argument that is no structure, err::dataOverflow when the text does not fit the
/// free DataStack room, or the error of compiling it.
int sandbox(EngineContext* ctx, int nargin, int nargout, void* user);

/// sandboxtrust(f): f is a function reference (resolved from its own library) or a name
/// (resolved from the calling function's library); its code, compiled first when needed, gets
/// the trusted flag. err::wrongType46 for another value, err::undefFun for an unknown name, or
/// the error of compiling the function.
int sandboxtrust(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
