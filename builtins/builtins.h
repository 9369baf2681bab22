// The core built-ins' public interface: handlers of the operators and core library functions
// that the engine and the other subsystems also call directly.
#pragma once

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Element-wise arithmetic.

/// The nine element-wise operators. The values are the letters the built-in tables carry as the
/// variant of the plus handler.
enum class Elementwise : char {
    plus = '+',
    minus = '-',
    times = '*',
    rdivide = '/',
    ldivide = '\\',
    rem = '%',
    mod = 'o',
    power = '^',
    realpow = 'r',
};

/// Handler of the nine element-wise operators. Replaces the left operand (depth 1) and the
/// right operand (top) by the result; two real double scalars are combined in the left
/// operand's place. On an error both operands stay on the stack.
int plus(EngineContext* ctx, Elementwise op);

/// Complex power (x + iy) ^ (u + iv) through the principal logarithm; an exponent 0 gives 1,
/// a base 0 otherwise gives 0.
void complex_pow(double x, double y, double u, double v, double* re, double* im);

// ---------------------------------------------------------------------------------------------
// Unary minus and conjugate, in place on the top value.

int uminus(EngineContext* ctx);
int conj(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Elementary functions of double arrays. Each works in place on the top value except atan2;
// any other class gives err::wrongType46 with the value untouched (so that the virtual machine
// can look for a user method), a letter outside the handler's table err::notSupported. A real
// argument gains its imaginary plane at most once, at the first element that needs it; an error
// of make_complex stops the handler with the elements before kept.

/// |x|; the scaled magnitude of a complex element, the imaginary plane then dropped.
int abs(EngineContext* ctx);
/// pi for x < 0 and 0 otherwise (NaN too); atan2(y, x) of a complex element, the plane dropped.
int angle(EngineContext* ctx);
/// 1, -1 or 0 (NaN too); z / sqrt(x^2 + y^2) of a complex element other than 0.
int sign(EngineContext* ctx);
/// Rounding of both planes, by letter: 't' fix, 'f' floor, 'c' ceil, 'r' round (halves up).
int fix(EngineContext* ctx, char letter);
/// By letter: 'e' exp, 'E' expm1, 'l' log, '1' log10, 'L' log1p, '2' log2, 's' sqrt. log,
/// log10, log2 and sqrt of a negative or NaN element make a real argument complex.
int exp(EngineContext* ctx, char letter);
/// reallog ('l') and realsqrt ('s'): the imaginary plane dropped first, the result real.
int reallog(EngineContext* ctx, char letter);
/// atan2(y, x) of the real planes of the two top values (x on top), a scalar expanded, other
/// shapes equal (err::incompSize); one new real array replaces both.
int atan2(EngineContext* ctx);
/// The circular functions, by letter: 's' sin, 'c' cos, 't' tan, 'S' asin, 'C' acos, 'T' atan,
/// 'n' sinc. A reciprocal flag makes sec, csc, cot (after the function) and asec, acsc, acot
/// (before it).
int sin(EngineContext* ctx, char letter, int reciprocal);
/// The hyperbolic functions, by letter: 's' sinh, 'c' cosh, 't' tanh, 'S' asinh, 'C' acosh,
/// 'T' atanh; the reciprocal flag as for sin.
int sinh(EngineContext* ctx, char letter, int reciprocal);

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
// Concatenation and list literals (horzcat is declared with the engine's services).

/// Conforms the structure or struct array on top to the field list names[0 .. count - 1]:
/// fields in that order, missing ones added as [], others left out.
int match_struct_fields(EngineContext* ctx, const SymbolId* names, int count);

/// Packs the top n values into a list, or name=value pairs into a structure whose fields follow
/// the order of the pairs. err::namedArg for a misplaced name.
int make_list_literal(EngineContext* ctx, int n);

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

}  // namespace mervato
