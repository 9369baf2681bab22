// The VRK built-ins over the stream layer: formatted scanning (sscanf, fscanf), line input
// (fgetl, fgets), binary input and output (fread, sread, fwrite, swrite, bwrite) with their
// precision table, and descriptor control (fclose, redirect, fflush, fseek, ftell, feof, clc,
// fionread). Each reads its arguments on the value stack, pushes its results (the first on top)
// and removes the arguments beneath them.
#pragma once

#include <cstdint>

#include "engine/context.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Precision names of the binary built-ins.

inline constexpr int kPrecisionNameBytes = 12;
/// Longest precision argument, a leading "*" included.
inline constexpr int kMaxPrecisionLength = 11;

/// One row of the precision table. Without a precision argument the binary built-ins use
/// 1-byte unsigned elements with no flag set.
struct PrecisionEntry {
    char name[kPrecisionNameBytes];  // NUL-padded; "" ends the table
    int32_t size;                    // element size in bytes
    uint8_t is_unsigned;
    uint8_t swap;  // big-endian: set on the ";b" rows of sizes 2, 4 and 8
    uint8_t is_char;
    uint8_t is_float;
};
static_assert(sizeof(PrecisionEntry) == 20);

/// The twelve bare names, then the twelve ";l" names, then the twelve ";b" names, then the
/// empty name.
inline constexpr int kPrecisionRows = 36;
extern const PrecisionEntry kPrecisionTable[kPrecisionRows + 1];

/// Parses the precision argument, the top value (a string of at most 11 characters, else
/// err::objTooLarge; a name outside the table err::unknownOpt; not a string err::wrongType46).
/// With a star pointer a leading "*" is accepted and reported; without it a "*" makes the name
/// unknown. The value stays on the stack. is_char and star may be null.
int get_precision(EngineContext* ctx, int32_t* size, uint8_t* is_unsigned, uint8_t* swap,
                  uint8_t* is_char, uint8_t* is_float, uint8_t* star);

// ---------------------------------------------------------------------------------------------
// Shared routines.

/// Scans the 16-bit text with the format that is the top value (err::badArg when it is not a
/// char array) and pushes the results: with nargout 3 the number of characters consumed, with
/// nargout 2 or more the count of conversions, then the values on top. The values are a 1 x k
/// char row when only %c and %s stored them, else a k x 1 column (0 x 0 when none). They are
/// kept in the free DataStack while scanning: err::dataOverflow when it cannot hold one more.
int scan_text(EngineContext* ctx, const uint16_t* text, int length, int nargout);

/// Reads one line from fd into the 16-bit buffer after position start, up to the character
/// position maximum, and sets *count to the characters now in the buffer (start included).
/// The bytes are decoded with the context's charset decode callback when it is set, else each
/// byte is the character of the same code. End of file is success with nothing read; other
/// errors, err::blocked included, are returned with the characters read so far counted. With
/// remove set a final LF is left out of the count.
int read_text_line(EngineContext* ctx, int fd, bool remove, uint16_t* buffer, int start,
                   int maximum, int* count);

// ---------------------------------------------------------------------------------------------
// Built-in handlers (opcodes 47 to 62; fionread is a row of an extension table).

int sscanf(EngineContext* ctx, int nargout);
int fscanf(EngineContext* ctx, int nargin, int nargout);
/// fgetl (remove 1) and fgets (remove 0). Answers err::blocked with a marker holding the
/// characters read so far on top of the begun string; called again it resumes from there.
int fgetl(EngineContext* ctx, int nargin, int remove);
/// fread (source 0) and sread (source 1).
int fread(EngineContext* ctx, int source, int nargin, int nargout);
/// fwrite ('f'), swrite ('s') and bwrite ('b').
int fwrite(EngineContext* ctx, int variant, int nargin);
int fclose(EngineContext* ctx);
int redirect(EngineContext* ctx, int nargin, int nargout);
int fflush(EngineContext* ctx);
int fseek(EngineContext* ctx, int nargin, int nargout);
int ftell(EngineContext* ctx);
int feof(EngineContext* ctx);
int clc(EngineContext* ctx, int nargin);
/// Extension handler of the "@VRK" row fionread (one argument, one result).
int fionread(EngineContext* ctx, int nargin, int nargout, void* user);

/// The identifier and message of the refused stdout/stderr loop of redirect.
inline constexpr char kRedirectLoopIdentifier[] = "VRK:redirectLoop";
inline constexpr char kRedirectLoopMessage[] = "stdout <-> stderr redirection loop";

// ---------------------------------------------------------------------------------------------
// Helpers shared by the stream built-ins.

/// True when the innermost call frame is restricted (sandboxed code).
inline bool in_restricted_frame(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return false;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)
               ->restricted != 0;
}
/// 0 for descriptors 0, 1 and 2 and outside a restricted frame; err::secViolation otherwise.
int check_sandbox_descriptor(const EngineContext* ctx, int fd);
/// A real scalar argument truncated toward zero (a descriptor or a count): err::wrongType46
/// for another kind, err::nonScalarArg for another shape, err::outOfRangeArg for NaN or a value
/// outside the int32 range.
int get_truncated_arg(EngineContext* ctx, int depth, int32_t* out);
/// An integer-valued real scalar argument: as get_truncated_arg, and err::nonIntArg for a
/// fraction.
int get_integer_arg(EngineContext* ctx, int depth, int32_t* out);

}  // namespace mervato
