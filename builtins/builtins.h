// The core built-ins' public interface: handlers of the operators and core library functions
// that the engine and the other subsystems also call directly.
#pragma once

#include "engine/engine.h"

namespace mervato {

/// Handler of horzcat, vertcat and cat: concatenates the top count values along dimension
/// (1 rows, 2 columns) and replaces them by the result. No values give the empty matrix, one
/// value is its own result. Structures with the same fields in the same order, concatenated
/// along dimension 1, give an n x 1 struct array; other fields give err::incompSize, values
/// that are no structure err::wrongType46, other dimensions err::notSupported for now.
int horzcat(EngineContext* ctx, int count, int dimension);

/// Handler of char and setstr. With one value it converts the top value to 16-bit character
/// codes (rounded, saturated) and marks it as a char array of the same shape; with none it
/// pushes the empty string. More values: err::notSupported for now.
int char_(EngineContext* ctx, int count);

}  // namespace mervato
