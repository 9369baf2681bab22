// MathML text of values and the built-ins mathml, mathmlpoly and latex2mathml. The writers
// append to a bounded byte buffer (the string being built in the free DataStack); a text that
// reaches the end of the buffer is reported, never cut.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "text/tex.h"

namespace mervato {

/// The text being written: bytes below size, the last one kept free.
struct MathmlOutput {
    char* text;
    int32_t position;
    int32_t size;
    bool non_ascii;  // a byte above 0x7F was written
};

/// True when the buffer filled up: the text may be cut.
inline bool mathml_output_full(const MathmlOutput& out) {
    return out.position + 1 >= out.size;
}

/// A real number as mn, with mrow, mo and msup for signs and exponents. True when its text is
/// exactly "1" or "-1".
bool write_mathml_real(MathmlOutput* out, double x, char format, int precision);
/// A complex number alone or, in continuation, after an earlier term (then it begins with its
/// sign as an operator and writes magnitudes). Answers the last write_mathml_real's answer.
bool write_mathml_complex(MathmlOutput* out, double re, double im, char format, int precision,
                          bool continuation);
/// Precision 0 for the format 'f' when every part is an integer of magnitude below 1e7.
int mathml_fixed_precision(const double* re, const double* im, int32_t count, char format,
                           int precision);
/// The text of mathml for the value at the depth: 0, or 46 when it is no double matrix.
int write_mathml_value(EngineContext* ctx, int depth, bool wrap, char format, int precision,
                       int32_t limit, MathmlOutput* out);
/// Moves the name=value pairs above the positional arguments and reads format and nprec (the
/// display settings by default); *nargin becomes the number of positional arguments. The
/// pairs stay on the stack until the handler hands back its result.
int read_mathml_options(EngineContext* ctx, int* nargin, char* format, int32_t* precision);

int mathml_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int mathmlpoly_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int latex2mathml_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// Clears the TeX engine and lays its pool over the engine's free data stack, stopping short of
/// a capture buffer lying there (TeX messages may be captured into the free room). The engine's
/// `allocate` stays null when the room is too small for a pool.
void use_tex_free_data_stack(TexEngine* engine, EngineContext* ctx);

}  // namespace mervato
