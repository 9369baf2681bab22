// Values written back as VRK source text that rebuilds them: into a caller's buffer of 16-bit
// characters (descriptor -1) or to a file descriptor, and the built-ins and helpers over it.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Writes the top value as source text and removes it. Buffer mode (fd -1): characters go to
/// buf at *len, which advances, never past capacity characters; err::dataOverflow (3) when the
/// text does not fit (the buffer then holds a partial text). With a name (name_len -1: up to
/// the NUL) the text is "name = value;" and a line end. one_line leaves out the line breaks
/// between elements. digits 1 to 14 round doubles to that many significant digits; with any
/// other count (every writer of data passes 15) a number is the shortest text that reads back
/// as the same value. err::wrongType (45) for a value without a source form,
/// err::halted (501) when a break stops a write to a descriptor.
int value_to_source(EngineContext* ctx, uint16_t* buf, int32_t capacity, int32_t* len, int fd,
                    const char* name, int name_len, bool one_line, int digits);
/// The digits that writers of data pass: every number as the shortest text that reads back.
inline constexpr int kSourceDigits = 15;

/// Writes the rows x cols array whose elements start at re (im: the imaginary plane or null;
/// element_size 1, 2, 4 or 8 for integer classes), row by row in memory. The capacity of
/// buf is counted in bytes, *len in characters. Other arguments as value_to_source.
int numeric_array_to_source(EngineContext* ctx, uint16_t* buf, int32_t capacity_bytes, int32_t* len,
                            int fd, const char* name, int name_len, const void* re, const void* im,
                            int32_t rows, int32_t cols, bool is_double, bool is_single,
                            bool is_char, bool is_logical, int element_size, bool is_unsigned,
                            bool one_line, int digits);

/// Writes n 16-bit characters to fd as bytes: through the context's charset encoder when one is
/// installed, else their low bytes, in chunks.
int stream_write_wide(EngineContext* ctx, int fd, const uint16_t* text, int n);

/// Appends the NUL-terminated 8-bit text as characters; err::dataOverflow, nothing appended,
/// when it would pass the capacity.
int append_cstr_wide(uint16_t* buf, int32_t* len, const char* text, int32_t capacity);
/// Widens the n bytes just written at the end of the text (at byte offset 2 x *len) into
/// characters; nothing happens when they would pass the capacity.
void widen_in_place(uint16_t* buf, int32_t* len, int n, int32_t capacity);

/// The "!VRK" built-in dumpvar(value), dumpvar(name, value), dumpvar(fd, name, value): the
/// source text to the descriptor (1 by default), or with one result as a char row.
int dumpvar(EngineContext* ctx, int nargin, int nargout, void* user);

/// The core built-in variables: a structure of the defined locals of the innermost frame that
/// has locals or runs a function (locals linked to globals or persistents hold their values).
int variables(EngineContext* ctx);

/// Writes the variables of the innermost function frame to fd as assignments, inside one
/// buffered section; globals selects the global variables instead. with_declarations writes
/// "global name" or "persistent name" before each linked variable. err::badFileID for fd < 0.
int dump_variables(EngineContext* ctx, int fd, bool with_declarations, bool globals);

/// dump_variables without the descriptor check; fd -1 pushes a structure of the variables.
int collect_variables(EngineContext* ctx, int fd, bool with_declarations, bool globals);

/// Declarations of emit_variable.
enum class Declaration { none, global, persistent };

/// One variable whose value is the packed value at packed (null: no value): with a declaration
/// (descriptor mode) its line first; then, for a value, a copy added to the structure on top
/// (fd -1) or written as "name = value;". err::dataOverflow when the copy does not fit.
int emit_variable(EngineContext* ctx, int fd, const void* packed, const char* name, int name_len,
                  Declaration declaration);

}  // namespace mervato
