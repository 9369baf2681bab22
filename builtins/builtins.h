// The core built-ins' public interface: handlers of the operators and core library functions
// that the engine and the other subsystems also call directly.
#pragma once

#include "builtins/matrix_kernels.h"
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

/// The shared fast path of the two-operand operators: when both operands are plain real double
/// scalars and the operator has a one-expression rule (all but power and realpow), the
/// result replaces the left operand, the right one is popped and the answer is true; otherwise
/// nothing changes and the answer is false.
bool combine_real_scalars(EngineContext* ctx, Elementwise op);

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

/// 1 + 1000 x 2^-52: a quotient a few units short of an integer still counts that element.
inline constexpr double kCountFactor = 1.0 + 1000.0 * 0x1p-52;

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
// Class and shape tests and class conversions. Each replaces its arguments by one result; on an
// error the arguments stay on the stack (cast and typecast may have removed the class name).

/// ischar, islogical, isnumeric, isfloat and isinteger of any value: a logical scalar.
int ischar(EngineContext* ctx);
int islogical(EngineContext* ctx);
int isnumeric(EngineContext* ctx);
int isfloat(EngineContext* ctx);
int isinteger(EngineContext* ctx);
/// isscalar, and by letter isvector ('v'), iscolumn ('c'), isrow ('r'), ismatrix ('m') of a
/// double, single, integer, char or logical array; err::wrongType46 for other values.
int isscalar(EngineContext* ctx);
int isvector(EngineContext* ctx, char letter);
/// double and single, in place (err::wrongType46 for values that are not numeric).
int double_(EngineContext* ctx);
int single(EngineContext* ctx);
/// int8 ... uint64: the argument converted by value to the integer class of element_size bytes.
int int_class(EngineContext* ctx, int element_size, bool is_unsigned);
/// +x: numeric values unchanged, char as uint16 and logical as uint8 codes.
int uplus(EngineContext* ctx);
/// The bytes of every element reversed, in place; a complex value loses its imaginary plane.
int swapbytes(EngineContext* ctx);
/// cast (flag 0) and typecast (1) of the value to the class named on top; err::unknownOpt for
/// a name outside double, single, char, logical, int8 ... uint64; typecast err::badSize when the
/// bytes do not make whole elements.
int cast(EngineContext* ctx, int flag);

/// The class name of the value at the depth (not terminated) and its length; null for a value
/// sequence or an object whose class name is not in the pool.
const char* value_class_name(EngineContext* ctx, int depth, int* length);
/// class(x) gives the class name ("???" when there is none); class(s, name, parents...) makes
/// s an object of the class with the parents as its leading fields.
int class_(EngineContext* ctx, int nargin);
int isobject(EngineContext* ctx);
/// isa(x, name): x of the class, of a parent class, or of the category numeric, integer, float
/// or cell.
int isa(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// String built-ins over char arrays (16-bit characters in storage order). Each replaces its
// arguments by its results; err::wrongType46 for arguments of other kinds.

/// The index of the first character of the text not in the set, or with stop_at_member of the
/// first that is in it; the length when there is none.
int32_t span_in_set(const uint16_t* text, int32_t length, const uint16_t* set, int32_t set_length,
                    bool stop_at_member);
/// isletter ('l'), isdigit ('d') and isspace ('s'): a logical array of the argument's shape,
/// judged on each character's low byte.
int isletter(EngineContext* ctx, char letter);
/// upper ('u') and lower ('l') of the ASCII letters, in place.
int upper(EngineContext* ctx, char letter);
/// strcmp (flag 0) and strcmpi (1) of two strings and an optional count of characters.
int strcmp(EngineContext* ctx, int flag, int nargin);
/// strfind(text, pattern): the 1-based starts of every occurrence as a row, [] for none.
int strfind(EngineContext* ctx);
/// strmatch(prefix, candidates [, 'exact']): the first row or list element that starts with
/// (or equals) the prefix, 0 for none.
int strmatch(EngineContext* ctx, int nargin);
/// strrep(text, search, replacement), left to right without overlaps; err::dataOverflow when
/// the result does not fit the free room.
int strrep(EngineContext* ctx);
/// strtok(text [, delimiters]): the token and, with two results, the remainder beneath it.
int strtok(EngineContext* ctx, int nargin, int nargout);
/// deblank (flag 0) and strtrim (1): the characters without trailing (and leading) blanks as a
/// row, in place.
int deblank(EngineContext* ctx, int flag);

// ---------------------------------------------------------------------------------------------
// Lists, cell arrays, structures and structure arrays (getfield and setfield are declared with
// the engine's services). Each replaces its arguments by its results; on an error the
// arguments stay on the stack.

/// num2list(A [, dim]): the elements of A, or its slices along dim, as a plain list.
int num2list(EngineContext* ctx, int nargin);
/// num2cell(A [, dims]): a cell array of A's elements, or of the blocks spanning dims.
int num2cell(EngineContext* ctx, int nargin);
/// list2num(L): the elements of the list or cell array concatenated horizontally.
int list2num(EngineContext* ctx);
/// islist (flag 0: a plain list) and iscell (1: a plain list or a cell array).
int islist(EngineContext* ctx, int flag);
/// replist(L, n): the plain list's elements n times over.
int replist(EngineContext* ctx);
/// isstruct: a structure or a structure array.
int isstruct(EngineContext* ctx);
/// struct(), struct(s or object), struct(name, value, ...) with strings or named keys.
int struct_(EngineContext* ctx, int nargin);
/// structarray(name, values, ...): a structure array whose fields take their values from the
/// lists or cell arrays, all of the same shape.
int structarray(EngineContext* ctx, int nargin);
/// struct2cell(s): the field values, the fields along the first dimension.
int struct2cell(EngineContext* ctx);
/// cell2struct(c, names [, dim]): the fields taken along dimension dim of c.
int cell2struct(EngineContext* ctx, int nargin);
/// Relabels the structure array at the depth as a cell array (to_struct_array 0) or the cell
/// array as a structure array (1), its elements left in place; err::wrongType for another kind.
int convert_struct_layout(EngineContext* ctx, int depth, int to_struct_array);
/// Orders fields i and j of the structure at depth 1 by name: signed bytes, a prefix first.
int compare_field_names(int i, int j, void* user);
/// isfield(s, name), rmfield(s, names), fieldnames(s), orderfields(s [, order]).
int isfield(EngineContext* ctx);
int rmfield(EngineContext* ctx);
int fieldnames(EngineContext* ctx);
int orderfields(EngineContext* ctx, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Integer literals and function values.

/// Pushes a 1 x 1 integer array of element_size bytes (1, 2, 4, 8; unsigned when is_unsigned)
/// holding value cut to that size; the 8-byte classes take value sign-extended.
int push_int_literal(EngineContext* ctx, int element_size, bool is_unsigned, int32_t value);

/// deal over nargin values with nargout results (negative: a statement): one argument is
/// copied into every result, more give the first nargout of them (the first on top);
/// err::tooManyArgout for more results than arguments. As a statement deal() pushes the
/// no-value marker and any other call gives one result.
int deal(EngineContext* ctx, int nargin, int nargout);
/// eval of the text on top in the calling frame, names resolved from the library: the code is
/// only set up, the interpreter runs it. As a statement (nargout < 0) the no-value marker is
/// pushed first. err::wrongType46 for a non-text, err::dataOverflow when the text does not fit
/// the free data space; the compiler's errors unchanged.
int eval(EngineContext* ctx, int32_t library, int nargout);
/// Replaces the text at the depth by a function reference to that name as resolved from the
/// library. err::wrongType for a non-text, err::nullName for the empty text,
/// err::nameTooLong for a name of more than 32 characters.
int make_function_reference(EngineContext* ctx, int depth, int32_t library);
/// str2fun: make_function_reference of the top value; a non-text gives err::wrongType46.
int str2fun(EngineContext* ctx, int32_t library);
/// fun2str: the text of an inline function (err::wrongType when it has none) or the name of a
/// function reference replaces it; err::wrongType46 for any other value.
int fun2str(EngineContext* ctx);

// ---------------------------------------------------------------------------------------------
// Array construction and size queries. Each replaces its arguments by its results; on an error
// the arguments stay on the stack.

/// zeros ('z'), ones ('o'), eye ('e'), cell ('c'), rand ('r') and randn ('n') over the top
/// nargin size arguments; zeros, ones and eye take a class name last. A size not greater than 0
/// gives [] (an empty cell for cell); err::objTooLarge for a scalar size above 16383, a size
/// vector of more than 16 elements or more than 2^31 - 1 elements; err::unknownOpt for a class
/// name not listed; err::badSize for eye with more than two sizes. rand and randn with a string
/// first read or set their generator state.
int zeros(EngineContext* ctx, char letter, int nargin);
/// true ('t') and false ('f'): a logical array of the size; an empty one stays logical.
int true_(EngineContext* ctx, char letter, int nargin);
/// Inf ('i'), NaN ('n'), realmin ('m') and realmax ('M'), double or, with 'single' last, single.
int Inf(EngineContext* ctx, char letter, int nargin);
/// eps, eps('double'|'single') and eps(x): the spacing of floating-point numbers at each element
/// of x, with x's sign, in place. err::wrongType (45) for other classes.
int eps(EngineContext* ctx, int nargin);
/// complex(re, im) of two double arrays (a one-element one repeated): always complex.
int complex(EngineContext* ctx);
/// real(x) of a double or single array, in place: the real plane.
int real(EngineContext* ctx);
/// imag(x) of a double or single array, in place: the imaginary plane, or zeros for a real x.
int imag(EngineContext* ctx);

/// ndims, size (nargout results; with a dimension argument one), length (flag 0) and numel (1).
int ndims(EngineContext* ctx);
int size(EngineContext* ctx, int nargin, int nargout);
int length(EngineContext* ctx, int flag);
/// The cell array on top becomes the plain list of its elements (its dimension element removed).
int unwrap_top_list(EngineContext* ctx);
/// join of the top nargin lists and cell arrays: one plain list over their data, nothing moved
/// but the dimension elements of cell arrays.
int join(EngineContext* ctx, int nargin);
/// The count - 1 values beneath the list or cell array on top joined in front of its elements.
int append_values_to_list(EngineContext* ctx, int count);

// ---------------------------------------------------------------------------------------------
// Random numbers: one step of a generator state, a sample for host code, a seed, and randi.

/// One step of the generator: a double in [0, 1) with resolution 2^-32.
double next_random_uniform(RandomGeneratorState* state);
/// 'n': a standard normal sample of the randn state (two steps); any other letter: a uniform
/// sample of the rand state.
double draw_random_sample(EngineContext* ctx, char letter);
/// 'r': the rand state becomes {seed, 1}; any other letter: the randn state {seed, 2}.
void set_random_seed(EngineContext* ctx, char letter, int32_t seed);
/// randi(imax or [imin imax], sizes..., [class]): uniform integers, converted by value.
int randi(EngineContext* ctx, int nargin);

// ---------------------------------------------------------------------------------------------
// Reshape, permutation and index conversion.

/// reshape over nargin arguments (a size vector or separate sizes, one [] for the free one);
/// nargin -1 is squeeze.
int reshape(EngineContext* ctx, int nargin);
/// permute (flag 0) and ipermute (1) of arrays and containers.
int permute(EngineContext* ctx, int flag);
int sub2ind(EngineContext* ctx, int nargin);
int ind2sub(EngineContext* ctx, int nargout);

// ---------------------------------------------------------------------------------------------
// Replication, grids and rearrangement.

/// repmat(x, n), repmat(x, [m n ...]) and repmat(x, m, n). err::objTooLarge, nothing pushed,
/// for a result beyond 2^31 - 1 elements or a dimension beyond 2^31 - 1.
int repmat(EngineContext* ctx, int nargin);
/// ndgrid (flag 0) and meshgrid (flag 1): the grids, the first result on top.
int ndgrid(EngineContext* ctx, int nargin, int nargout, int flag);
/// diff(x [, order [, dim]]) of double arrays.
int diff(EngineContext* ctx, int nargin);
/// kron(A, B) of two double matrices.
int kron(EngineContext* ctx);
/// fliplr; the flip handler of flipud (dimension 1) and flipdim (0: the dimension is the top
/// argument), in place.
int fliplr(EngineContext* ctx);
int flipud(EngineContext* ctx, int dimension);
/// tril ('l') and triu ('u') of two-dimensional arrays, in place.
int tril(EngineContext* ctx, char letter, int nargin);
int rot90(EngineContext* ctx, int nargin);
int diag(EngineContext* ctx, int nargin);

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

// ---------------------------------------------------------------------------------------------
// Reductions along one dimension (the default one: the first longer than 1). Each replaces its
// arguments by its results; trailing scalar arguments are popped first and stay popped on an
// error. A class a handler does not read gives err::wrongType46, for the overloading fallback.
// The geometry is builtins/reduction_geometry.h.

/// any (flag 0) and all (flag 1) of double, integer, char and logical arrays: a logical array;
/// an empty x gives the logical scalar false (any) or true (all).
int any(EngineContext* ctx, int flag, int nargin);
/// The statistics of double arrays, by letter: 's' sum, 'p' prod, 'm' mean, 'd' median,
/// 'v' var, 't' std, 'M' moment, 'e' skewness, 'k' kurtosis. Sums, products and moments are
/// accumulated in one double in the vector's order.
int sum(EngineContext* ctx, char letter, int nargin);
/// cumsum (flag 0) and cumprod (flag 1) of a double array, in place: nothing is pushed.
int cumsum(EngineContext* ctx, int flag, int nargin);
/// The median of the n doubles at data, data + stride, ... by quickselect with the last
/// element as pivot; reorders them. A NaN takes part in the partition as it stands.
double select_median(double* data, int32_t n, int32_t stride);
/// min (flag 0) and max (flag 1): min(x), min(x, [], dim) with the positions beneath the values
/// when nargout is 2, or the element-wise min(a, b).
int min(EngineContext* ctx, int flag, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Sort (the comparators are builtins/sort_comparators.h).

/// sort(x [, dim] [, mode]) of numeric, char and logical arrays along a dimension, in place,
/// or of a list, cell array or structure of strings into a plain list; mode 'a...' or 'd...'
/// (also '') only as the last argument. With nargout 2 the 1-based positions lie beneath the
/// sorted values; nargout 0 drops the arguments. Equal elements keep their input order, except
/// complex doubles, whose ties follow the kernel's passes.
int sort(EngineContext* ctx, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Find, counting, transposition and products.

/// find(x [, n [, 'first'|'last']]): [i], [i, j] or [i, j, v], the first result on top; rows
/// for a 2-D x of one row, columns otherwise.
int find(EngineContext* ctx, int nargin, int nargout);
int nnz(EngineContext* ctx);
int isempty(EngineContext* ctx);
/// The top value transposed; arrays of more than two dimensions and cell or struct arrays
/// through permute(x, [2 1]). ctranspose also conjugates complex values.
int transpose(EngineContext* ctx);
int ctranspose(EngineContext* ctx);
/// Sum of the diagonal of a plain double matrix; a real scalar when the imaginary sum is 0.
int trace(EngineContext* ctx);
/// cov(x [, flag]): the real covariance matrix of the columns of a plain double matrix.
int cov(EngineContext* ctx, int nargin);
/// magic(n) for a plain double scalar n (truncated); err::objTooLarge above 16383.
int magic(EngineContext* ctx);
/// cross(a, b [, dim]) in place of a; dot(a, b [, dim]) summed along the dimension.
int cross(EngineContext* ctx, int nargin);
int dot(EngineContext* ctx, int nargin);

// ---------------------------------------------------------------------------------------------
// Signal built-ins on double data. Each replaces its arguments by its results, the first on top.

/// conv(u, v [, shape | dim]): the convolution of the columns (dim 1) or rows (dim 2) of u with
/// those of v, a single one serving all; two one-row operands default to rows. shape "full"
/// (also "" and "f"), "same" ("s") or "valid" ("v"), else err::unknownOpt.
int conv(EngineContext* ctx, int nargin);
/// conv2(A, B [, shape]): the two-dimensional convolution of A with the kernel B; err::halted
/// when a user break arrives between result rows, the partial result left above the operands.
int conv2(EngineContext* ctx, int nargin);
/// [q, r] = deconv(b, a): the polynomial division b = conv(a, q) + r, worked in b's data; r has
/// length(a) - 1 elements. Vectors only (err::incompSize), plain doubles (err::wrongType46).
int deconv(EngineContext* ctx, int nargout);
/// addpol(p, q): the sum of two polynomials aligned at their constant terms (the bottom-right
/// corner of matrices), in place in the larger operand when it holds the smaller.
int addpol(EngineContext* ctx);
/// [y, zf] = filter(b, a, x [, zi [, dim]]): the transfer function b(z)/a(z) run over each
/// signal of a double or single x along dim; b and a are normalised by a(1) in place.
int filter(EngineContext* ctx, int nargin, int nargout);

// ---------------------------------------------------------------------------------------------
// Set operations.

/// [u, i, j] = unique(x) of a numeric, char or logical array, or of a list, cell array or
/// structure of strings (u then a plain list; err::wrongType for an element that is no string):
/// u the distinct elements ascending (NaNs last, never merged; complex by squared modulus, real
/// part, imaginary part), i the
/// first position of each in x, j the position in u of every element of x. A row operand gives
/// a row; a double operand otherwise a column, a single or integer one a row exactly when its
/// first dimension is 1. err::wrongType46 for any other operand.
int unique(EngineContext* ctx, int nargout);
/// [c, ia, ib] = union(a, b): the distinct elements of both, ascending (a column for numeric
/// operands, a plain list for lists); ia the positions in a of those taken from a, ib the
/// positions in b of the others. A value in both is taken from a.
int union_(EngineContext* ctx, int nargout);
/// [c, ia, ib] = intersect(a, b): the distinct values common to a and b, ascending, with their
/// first positions in a and in b.
int intersect(EngineContext* ctx, int nargout);
/// [c, i] = setdiff(a, b): the distinct values of a not in b, ascending, with their first
/// positions in a; err::tooManyArgout for a third result.
int setdiff(EngineContext* ctx, int nargout);
/// [c, ia, ib] = setxor(a, b): the distinct values in exactly one operand, ascending, with the
/// positions in a of those from a and in b of those from b.
int setxor(EngineContext* ctx, int nargout);
/// ismember(a, b): a logical array shaped like a, true where a's element occurs in b.
int ismember(EngineContext* ctx);

}  // namespace mervato
