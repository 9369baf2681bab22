// The core built-ins' public interface: handlers of the operators and core library functions
// that the engine and the other subsystems also call directly.
#pragma once

#include "builtins/matrix_kernels.h"
#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Element-wise arithmetic.

/// Handler of the nine element-wise operators, by letter: '+' plus, '-' minus, '*' times,
/// '/' rdivide, '\\' ldivide, '%' rem, 'o' mod, '^' power, 'r' realpow. Replaces the left
/// operand (depth 1) and the right operand (top) by the result; two real double scalars are
/// combined in the left operand's place. On an error both operands stay on the stack.
int plus(EngineContext* ctx, char letter);

/// The shared fast path of the two-operand operators: when both operands are plain real double
/// scalars and the letter has a one-expression rule ('+', '-', '*', '/', '\\', '%', 'o'), the
/// result replaces the left operand, the right one is popped and the answer is true; otherwise
/// nothing changes and the answer is false.
bool combine_real_scalars(EngineContext* ctx, char letter);

/// Complex power (x + iy) ^ (u + iv) through the principal logarithm; an exponent 0 gives 1,
/// a base 0 otherwise gives 0.
void complex_pow(double x, double y, double u, double v, double* re, double* im);

// ---------------------------------------------------------------------------------------------
// Unary minus and conjugate, in place on the top value.

int uminus(EngineContext* ctx);
int conj(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Ranges.

/// Element count of the real range start:step:end, the rule every real range and for loop
/// shares: q = (end - start + step) / step, n = floor(q x (1 + 1000 x 2^-52)), 0 for a NaN q or
/// n below 1. err::objTooLarge when q exceeds 2^31 - 1. Element k + 1 is element k plus step.
int range_count(double start, double end, double step, int32_t* n);
/// Pushes the real range as a 1 x n double (or, with single, single) row; [] when empty.
int push_range(EngineContext* ctx, double start, double end, double step, bool single);
/// Pushes the range between complex bounds, both parts accumulated separately.
int push_complex_range(EngineContext* ctx, double start_re, double start_im, double end_re,
                       double end_im, double step_re, double step_im, bool single);
/// Handler of colon: colon(start, end) or colon(start, step, end), the bounds of any numeric
/// class brought to their common class first.
int colon(EngineContext* ctx, int nargin);

// ---------------------------------------------------------------------------------------------
// Concatenation and list literals.

/// Handler of horzcat (dimension 2), vertcat (1) and cat (negative: the dimension is the
/// deepest of the count arguments): concatenates the values along the dimension and replaces
/// them by the result. Arrays take the class of the first value; lists and cell arrays give a
/// cell array; structures are first conformed to the union of their fields. No values give [],
/// one value is its own result. err::incompSize for sizes that do not fit, err::wrongType46 for
/// values that do not go together, err::badDim for a dimension outside 1 to 16.
int horzcat(EngineContext* ctx, int count, int dimension);

/// Conforms the structure or struct array on top to the field list names[0 .. count - 1]:
/// fields in that order, missing ones added as [], others left out.
int match_struct_fields(EngineContext* ctx, const SymbolId* names, int count);

/// Packs the top n values into a list, or name=value pairs into a structure whose fields follow
/// the order of the pairs. err::namedArg for a misplaced name.
int make_list_literal(EngineContext* ctx, int n);

/// Handler of char and setstr. With one value it converts the top value to 16-bit character
/// codes (rounded, saturated) and marks it as a char array of the same shape; with none it
/// pushes the empty string. More values: err::notSupported for now.
int char_(EngineContext* ctx, int count);

// ---------------------------------------------------------------------------------------------
// Relational and logical operators. Each replaces its arguments by one logical result.

/// Comparisons, by letter: '=' eq, '~' ne, '<' lt, '>' gt, 'L' le, 'G' ge.
int eq(EngineContext* ctx, char letter);
/// Element-wise logic, by letter: '&' and, '|' or, '^' xor. (and is a C++ keyword.)
int and_(EngineContext* ctx, char letter);
/// not (flag 1) and logical (flag 0), in place on the top value. (not is a C++ keyword.)
int not_(EngineContext* ctx, int flag);
/// same (flag 0) and unsame (flag 1): identity of the stored form, bit for bit.
int same(EngineContext* ctx, int flag);
/// isequal over the top nargin values: equal classes after unification, shapes and elements;
/// structures by field name, lists element by element.
int isequal(EngineContext* ctx, int nargin);
/// Element tests of double arrays, by letter: 'f' isfinite, 'i' isinf, 'n' isnan.
int isfinite(EngineContext* ctx, char letter);

// ---------------------------------------------------------------------------------------------
// Integer literals and function values.

/// Pushes a 1 x 1 integer array of element_size bytes (1, 2, 4, 8; unsigned when is_unsigned)
/// holding value cut to that size; the 8-byte classes take value sign-extended.
int push_int_literal(EngineContext* ctx, int element_size, bool is_unsigned, int32_t value);

/// feval (builtin_only 0) and builtin (1): sets up the call of the deepest of the nargin values
/// with the others as arguments, names resolved from the library.
int feval(EngineContext* ctx, int builtin_only, int32_t library, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Structure fields.

/// getfield(s, name): a copy of the first field of the structure s named by the string name
/// replaces both. err::wrongType46 for other kinds, err::undefField when there is no such field.
int getfield(EngineContext* ctx);
/// setfield(s, name, v): the structure with v in place of the field named (the first of that
/// name), or v appended as a new last field, replaces the three. err::wrongType46 for other
/// kinds; the errors of interning the name (err::nullName, err::nameTooLong).
int setfield(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Matrix arithmetic on plain double matrices. Each replaces its operands by one result; on an
// error the operands stay on the stack (mpower excepted: a matrix base loses its exponent once
// the integer power has started). Scalar cases of the two-operand built-ins go to plus.

/// a * b (a left, b right): the matrix product; a scalar operand gives the element-wise product.
int mtimes(EngineContext* ctx);
/// b / a (b left, a right): the solution x of x·a = b; a non-square a through the "pinv" row.
int mrdivide(EngineContext* ctx);
/// a \ b (a left, b right): the solution x of a·x = b; a non-square a through the "pinv" row.
int mldivide(EngineContext* ctx);
/// inv(a) of a square plain double matrix, in place of the top value.
int inv(EngineContext* ctx);
/// det(a) of a square plain double matrix, in place of the top value.
int det(EngineContext* ctx);
/// x ^ y: scalar powers, a square matrix to an integer from -1023 to 1023, a scalar to a square
/// matrix through the matrix exponential; other pairs of matrices give err::notSupported.
int mpower(EngineContext* ctx);

/// R (n x n) = a^A = expm(log(a)·A); A is overwritten by log(a)·A and then scaled by the
/// exponential. work holds n + 2n² doubles.
void raise_scalar_to_matrix_real(double a, double* A, int32_t n, double* R, double* work);
/// The same for a complex base and a complex A (two planes); R has two planes, work 2n + 4n².
void raise_scalar_to_matrix_complex(double are, double aim, double* A, int32_t n, double* R,
                                    double* work);

}  // namespace mervato
