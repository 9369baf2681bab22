// The text output of the language: value display and its matrix writers, the display format
// and rational approximation, and the printf engine behind sprintf, fprintf, error and warning.
// All text is built in the free part of the data stack and written through the stream layer;
// nothing may be pushed while a display runs. The display options (format letter, precision,
// imaginary-unit letter in second_format, loose flag) are read at every call.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Value display (display_value itself is declared in vm/vm.h).

/// The core built-in disp (opcode 42): the named argument fd= chooses the descriptor (1 by
/// default), exactly one value must remain (else err::badArg); objects give err::wrongType46.
int disp(EngineContext* ctx, int nargin);

/// The display of a statement result: "name =" (or "??? =" for a local without a name) on
/// descriptor 1, then the value. Without force an object of a class written in VRK gives
/// err::wrongType46, so that the class's own display method runs.
int display_assignment(EngineContext* ctx, int local, int force, int pop);

/// 0 when the descriptor can be written: descriptors 1 and 2 count as their redirection target,
/// every descriptor below 7 is accepted, others must be claimed by a "+write" row answering an
/// empty write (err::badFileID when none does, another error of a row as it is).
int check_display_fd(EngineContext* ctx, int fd);

// ---------------------------------------------------------------------------------------------
// Matrix writers: the rows of one 2-d page in the current display format, written through the
// caller's scratch buffer (bufsize bytes at buf, at least 100). Each returns 0, err::halted on
// a break, or an error of the output. A null imaginary plane means real data. own_line false is
// the inline form of list summaries: no leading blank, no width, no line end.

int display_double_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols, const double* re,
                          const double* im, int bufsize, char* buf);
int display_single_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols, const float* re,
                          const float* im, bool single_suffix, bool own_line, int bufsize,
                          char* buf);
int display_int_matrix(EngineContext* ctx, int fd, int element_size, bool is_unsigned, int32_t rows,
                       int32_t cols, const void* data, bool class_suffix, bool own_line,
                       bool plus_form, int bufsize, char* buf);
int display_char_matrix(EngineContext* ctx, int fd, int32_t rows, int32_t cols,
                        const uint16_t* chars, int bufsize, char* buf);
int display_logical_matrix(EngineContext* ctx, int fd, bool plus_form, int32_t rows, int32_t cols,
                           const uint8_t* data, int bufsize, char* buf);

/// Class codes of describe_value_shape; a positive code is the element size of an integer class.
inline constexpr int kShapeStructArray = -3;
inline constexpr int kShapeCellArray = -2;
inline constexpr int kShapeSingle = -1;
inline constexpr int kShapeDouble = 0;

/// Appends the phrase that names a value's shape and class ("2x3 int8 array", "logical value",
/// "1x3 struct array (2 fields)") at *pos; nfields -1 leaves out the field count. Nothing is
/// written when fewer than 20 bytes remain.
void describe_value_shape(char* buf, int bufsize, int* pos, int class_code, bool is_unsigned,
                          bool is_complex, bool is_logical, bool is_char, int ndims,
                          const int32_t* dims, int nfields);

// ---------------------------------------------------------------------------------------------
// Display format and rational approximation.

/// The core built-in format (opcode 44): sets the format letter, precision, imaginary-unit
/// letter or loose flag from up to two words; err::unknownOpt for a combination it does not
/// know, changing nothing.
int format(EngineContext* ctx, int nargin);

/// The core built-in rat (opcode 43): rat(x), rat(x, tol), rat(x, tol=t). One result: the
/// approximations n/d; two: the numerators on top of the denominators.
int rat(EngineContext* ctx, int nargin, int nargout);

/// The continued-fraction approximation num/den of x, within tol, of at most max_terms terms
/// (terms is the caller's room for them). The expansion also stops after a term that leaves no
/// remainder.
void rat_approx(double x, double tol, double* num, double* den, double* terms, int max_terms);

/// Appends the rational form of re + i im at *pos, not writing past limit ("1/2+1i/4"); a
/// negative tol selects 1e-6 (|re| + |im|); sign_space puts a blank before a non-negative
/// numerator of the real part.
void fmt_rational(EngineContext* ctx, char* buf, int* pos, double re, double im, double tol,
                  bool sign_space, int limit);

// ---------------------------------------------------------------------------------------------
// The printf engine.

/// Formats the top nargin values (the format deepest, a char array, else err::badArg) into text
/// built in place in the free data stack. With bytes null the text is pushed as a char row
/// above the arguments and *length is its character count; otherwise it is converted to bytes
/// (charset encoder, else low bytes) that *bytes points to until the data stack is used again,
/// and *length is their count. for_file writes each line feed as the standard output's line
/// end. err::tooFewArgin without a format, err::dataOverflow when the text outgrows the room.
int format_printf(EngineContext* ctx, int nargin, bool for_file, char** bytes, int* length);

/// The core built-in sprintf (opcode 45): the text replaces the arguments.
int sprintf(EngineContext* ctx, int nargin);

/// The core built-in fprintf (opcode 46): an optional descriptor (a real double scalar, else
/// err::nonScalarArg), the format and its values; the bytes go to the descriptor (1 by default).
/// With a result the number of bytes written is pushed, as a statement the no-value marker.
int fprintf(EngineContext* ctx, int nargin, int nargout);

/// The line end of standard output as up to two characters and a NUL: the sequence of the first
/// "+write" row that accepts an empty write to descriptor 1, LF when none does.
void query_newline_sequence(EngineContext* ctx, char* out);

/// Converts count 16-bit characters to bytes at dst (dst_size bytes, NUL-terminated): each line
/// feed becomes CR, LF or CR LF for eol_mode 0, 1 or 2; other characters go through the charset
/// encoder, else keep their low byte. src may be dst itself. *out_len receives the bytes
/// written; false when the conversion stopped for lack of room (5 bytes must stay free with an
/// encoder, 2 without).
bool wide_text_to_bytes(EngineContext* ctx, int eol_mode, const uint16_t* src, int count, char* dst,
                        int dst_size, int* out_len);

// The error and warning built-in (opcodes 336 and 337) and error_identifier_to_code are
// declared with the engine's error interface (engine/errors.h), which calls them.

}  // namespace mervato
