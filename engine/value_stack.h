// Operations of the value stack: pushes and reads of plain values, the argument check, the
// hand-back of results, packed values, scratch room, stack rearrangements and named arguments.
// Every operation takes the EngineContext first; a depth counts from the top value (0).
#pragma once

#include <cstdint>

#include "engine/context.h"
#include "engine/value.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Pushes. Each answers err::stackOverflow (1) when the DescriptorStack has no room for one
// more descriptor and err::dataOverflow (3) when the DataStack lacks room for the data;
// nothing is pushed then.

int push_empty(EngineContext* ctx);
int push_void(EngineContext* ctx);
int push_key_marker(EngineContext* ctx, SymbolId id);
int push_marker(EngineContext* ctx, int32_t n);
int push_real(EngineContext* ctx, double x);
int push_inf(EngineContext* ctx);
/// The quiet NaN with the sign bit set (bits 0xFFF8000000000000).
int push_nan(EngineContext* ctx);
/// A 1 x 1 logical array holding b.
int push_logical(EngineContext* ctx, uint8_t b);
/// A real scalar when im is 0 or NaN, else a complex scalar; always reserves two units.
int push_complex(EngineContext* ctx, double re, double im);
/// An uninitialised rows x cols double matrix, complex when im is requested; a zero or
/// negative dimension gives the empty matrix. Needs only its own data units.
int push_matrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im);
int push_zeros(EngineContext* ctx, int32_t rows, int32_t cols, bool complex);
/// A Binary value of ceil(bytes / 8) units, the bytes after the count up to the unit end zeroed.
int push_binary(EngineContext* ctx, int32_t tag, int32_t bytes, void** out);

// ---------------------------------------------------------------------------------------------
// Reads and pops. A failed read changes nothing; a failed pop does not pop. Out arguments may
// be null.

bool get_marker(EngineContext* ctx, int depth, int32_t* n);
bool is_double(EngineContext* ctx, int depth);
bool is_named_key(EngineContext* ctx, int depth);
int get_matrix(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** re,
               double** im);
/// get_matrix of the value as the readers see it: a borrowed operand is read where its
/// variable lies, so the planes are only read.
int get_matrix_operand(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols,
                       const double** re, const double** im);
int pop_matrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im);
int get_real_scalar(EngineContext* ctx, int depth, double* x);
int pop_real_scalar(EngineContext* ctx, double* x);
int get_complex_scalar(EngineContext* ctx, int depth, double* re, double* im);
int pop_complex_scalar(EngineContext* ctx, double* re, double* im);
/// The 32-bit integer value of a numeric scalar; with is_unsigned the word holds a uint32.
int get_int_scalar(EngineContext* ctx, int depth, bool is_unsigned, int32_t* n);
int pop_int_scalar(EngineContext* ctx, bool is_unsigned, int32_t* n);
int get_bool(EngineContext* ctx, int depth, uint8_t* b);
int pop_bool(EngineContext* ctx, uint8_t* b);
int get_all_true(EngineContext* ctx, int depth, uint8_t* b);
int pop_all_true(EngineContext* ctx, uint8_t* b);
/// Tag, padded byte count (size x 8) and data of a Binary value.
int get_binary(EngineContext* ctx, int depth, int32_t* tag, int32_t* bytes, void** data);

// ---------------------------------------------------------------------------------------------
// Argument check and result hand-back.

/// 0 when the top nargin values match the signature (null: none is an object), else
/// err::wrongType46. The values are not changed.
int check_args(EngineContext* ctx, int nargin, const char* signature);
/// Removes the n values lying under the top keep values; the kept values slide down.
void drop_below(EngineContext* ctx, int keep, int n);
/// drop_below for kept values that may be large: when they are and a break was requested,
/// nothing moves and the answer is err::halted (the values stay for the unwinding).
int drop_below_polled(EngineContext* ctx, int keep, int n);

// ---------------------------------------------------------------------------------------------
// Packed values and scratch room.

int get_packed_size(EngineContext* ctx, int depth, int32_t* units);
/// Writes {kind, size, extra, 0} and the data (16 + 8 x size bytes) to the destination.
int pack_value(EngineContext* ctx, int depth, void* destination);
int push_packed(EngineContext* ctx, const void* source);
/// Room of units x 8 bytes at the high end of the free DataStack; nothing is recorded.
int reserve_scratch(EngineContext* ctx, int32_t units, void** out);
/// Bytes of free DataStack room and its low end, where the next push puts its data.
void get_free_space(EngineContext* ctx, int32_t* bytes, void** low_end);

// ---------------------------------------------------------------------------------------------
// Rearrangements. Counts must not exceed the values on the stack.

/// Within the top count values, moves the n deepest to the top, both groups keeping order.
void roll_values(EngineContext* ctx, int count, int n);
void reverse_top(EngineContext* ctx, int n);
/// Pushes copies of the n values lying directly beneath the top depth values.
int copy_values(EngineContext* ctx, int depth, int n);
/// Puts the top descriptor beneath the next count - 1 values; its data become the stale room
/// where their data began.
void sink_top(EngineContext* ctx, int count);
/// Takes back the pop just done.
void unpop(EngineContext* ctx);
/// Transposes the top value when it is 2-D.
int transpose_value(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Named arguments: a key (kind 0x20, extra = SymbolId) at depth k, its value at depth k - 1.

bool has_named_args(EngineContext* ctx, int nargin);
/// Depth of the value of the first pair with this id, from the first argument on; -1 none.
int find_named_key(EngineContext* ctx, int nargin, SymbolId id);
/// Read the pair's value and remove key and value; err::unknownNamedArg when absent.
int take_named_real(EngineContext* ctx, int nargin, SymbolId id, double* x);
int take_named_int(EngineContext* ctx, int nargin, SymbolId id, bool is_unsigned, int32_t* n);
int take_named_bool(EngineContext* ctx, int nargin, SymbolId id, uint8_t* b);
/// Moves every name=value pair behind the positional arguments, keeping both orders.
void collapse_named_pairs(EngineContext* ctx, int nargin);

}  // namespace mervato
