// The application's library: the "+readlib" row that serves an application's own function
// source as the library "_MV_" followed by its file name, so that its functions are read again
// for compile on demand like those of any library.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// The "+readlib" handler; user is the engine's BuiltinCallContext. Answers 300 (not this
/// row's) unless the suffix tried is the library suffix and the name is "_MV_" and the file
/// name of a loaded application, with or without its extension, or the library name the
/// compiler formed from it. Serves the function blocks of
/// the kept source up to the buffer's size (none without a buffer); the out length is always
/// the whole text's, so a reader whose buffer was too short knows it and never compiles a cut
/// text. The first line is the first block's, the restricted flag the instance's.
int readlib_mv_library(EngineContext* ctx, const char* name, const char* suffix, const char* base,
                       char* buffer, int32_t size, int32_t* out_length, int32_t* out_first_line,
                       uint8_t* out_restricted, void* user);

}  // namespace mervato
