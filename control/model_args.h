// Argument reading and result shaping shared by the control built-ins: real matrices, the
// sampling period, the method letter, the finiteness check of results and the leading-zero
// rules of polynomial rows.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato::control_args {

/// A real double matrix at depth: its size and data; err::wrongType for any other value.
int real_matrix(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** data);
/// The sampling period at depth: the reader's errors, err::outOfRangeArg unless positive and
/// finite.
int sampling_period(EngineContext* ctx, int depth, double* Ts);
/// The first character of the method string at depth, NUL for an empty one; err::wrongType for
/// a value that is not text.
int method_letter(EngineContext* ctx, int depth, char* letter);
/// True when every value is finite.
bool all_finite(const double* v, int64_t count);
/// Leading zeros of a polynomial of degree n (its last coefficient is kept).
int leading_zeros(const double* p, int n);
/// Leading columns of a rows x (n + 1) matrix that are zero in every row, while more than
/// keep_degree + 1 columns remain.
int zero_leading_columns(const double* p, int rows, int n, int keep_degree);
/// The top value, a rows x cols matrix, loses its first drop columns.
void drop_leading_columns(EngineContext* ctx, int32_t rows, int32_t cols, int32_t drop);
/// Drops the pushed values above the arguments and answers the error.
inline int drop_pushed(EngineContext* ctx, int pushed, int error) {
    drop_below(ctx, 0, pushed);
    return error;
}
/// Replaces the nargin arguments under the top nout values by those values; nothing else
/// changes on the stack.
inline void replace_arguments(EngineContext* ctx, int nout, int nargin) {
    drop_below(ctx, nout, nargin);
}

}  // namespace mervato::control_args
