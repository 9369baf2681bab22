// Reading the source of one function again for compile on demand. Until libraries are loaded
// through the "+readlib" and "+readfn" hooks, the text of a row comes from a source provider
// that the host (or a test) installs.
#pragma once

#include <cstdint>

namespace mervato {

struct EngineContext;

/// Delivers the source text of a function row into the buffer: its length, the line number of
/// its first line and whether it comes from a restricted place. Returns 0, err::srcNotFound
/// when it has none, or err::dataOverflow when the buffer is too small.
using FunctionSourceProvider = int (*)(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                                       int32_t* out_length, int32_t* out_line,
                                       uint8_t* out_restricted);
/// Installs the provider (null: none) and returns the one it replaces.
FunctionSourceProvider set_function_source_provider(FunctionSourceProvider provider);

/// The source of a function row, from its header to the end of its library text, with the line
/// of the header and the restricted byte (optional). err::undefFunOrVar for a row outside the
/// table, err::srcNotFound when no source is found.
int get_function_source(EngineContext* ctx, int32_t row, char* buffer, int32_t size,
                        int32_t* out_length, int32_t* out_line, uint8_t* out_restricted = nullptr);

}  // namespace mervato
