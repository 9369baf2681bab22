// Typed arrays of the value stack: integer, char, logical, single and n-d double arrays (Binary
// values whose data start with an ArrayHeader), their pushes in normal form, their reads, the
// dimension query for every kind, and the in-place conversions between classes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/context.h"
#include "engine/value.h"

namespace mervato {

/// Most elements of an integer, char or logical array (2^28 - 1), and of one plane of a double
/// or single array (2^30 - 1).
inline constexpr int32_t kMaxIntArrayElements = 268435455;
inline constexpr int32_t kMaxFloatArrayElements = 1073741823;

// ---------------------------------------------------------------------------------------------
// Pushes. Every push keeps the normal form: trailing dimensions of 1 are dropped while more than
// two remain, no dimension means 1 x 1 and one dimension n means n x 1, an array without
// elements is 0 x 0 (the plain empty matrix for doubles), and a double array of at most two
// dimensions is a plain matrix. Negative dimensions count as 0.

/// An n-d double array (class 64, or 65 when im is requested), a plain matrix up to two
/// dimensions; data uninitialised. err::objTooLarge when the element count overflows 32 bits
/// or exceeds kMaxFloatArrayElements (from three dimensions on).
int push_nd_double(EngineContext* ctx, int ndims, const int32_t* dims, double** re, double** im);
/// A single array (class 66, or 67 when im is requested and the array is not empty); always a
/// Binary value. err::objTooLarge as push_nd_double.
int push_nd_single(EngineContext* ctx, int ndims, const int32_t* dims, float** re, float** im);
/// An integer array of tag 3 and class element_size (+128 when unsigned), its elements zeroed.
/// err::wrongType for a size other than 1, 2, 4 or 8; err::dataOverflow when the element count
/// overflows 32 bits or exceeds kMaxIntArrayElements.
int push_int_array(EngineContext* ctx, int ndims, const int32_t* dims, int element_size,
                   bool is_unsigned, void** data);
/// push_int_array with the elements left as the block held them, for a caller that writes
/// every one: a large result is not written twice, and a zero-fill of fresh pages, which
/// cannot stop on a break, does not come before the work that can.
int push_unfilled_int_array(EngineContext* ctx, int ndims, const int32_t* dims, int element_size,
                            bool is_unsigned, void** data);
/// Replaces a real double scalar on top that holds a whole number in int32's range by the
/// one-element int32 array that push_int_array and a copy of the number would leave in its
/// place, when the stacks have the room that push takes beside the double. False, nothing
/// changed, for any other top value or too little room.
bool int32_scalar_in_place(EngineContext* ctx);
/// push_int_array of 2-byte unsigned elements, tagged as a char array.
int push_char_array(EngineContext* ctx, int ndims, const int32_t* dims, uint16_t** data);
/// A 1 x length char array (0 x 0 when length is not positive).
int push_char_row(EngineContext* ctx, int length, uint16_t** data);
/// push_char_row with the characters left as the block held them, for a caller that writes
/// the ones it keeps and cuts the row: a row of all the free room costs nothing to begin.
int push_unfilled_char_row(EngineContext* ctx, int length, uint16_t** data);
/// push_int_array of 1-byte unsigned elements, tagged as a logical array.
int push_logical_array(EngineContext* ctx, int ndims, const int32_t* dims, uint8_t** data);

// ---------------------------------------------------------------------------------------------
// Reads. Out arguments may be null; dims must have room for the value's dimension count (at
// least two). A failed read changes nothing on the stack.

/// Dimensions of any value: a plain matrix (2, rows x cols), an array (its header), a list
/// (1 dimension reported, 1 x count or 0 x 0 written), a structure (1, 1 x 1), a cell or struct
/// array (its stored dimensions). err::wrongType for every other value.
int get_dims(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel);
/// A plain double matrix or an n-d double array; im null when real. err::wrongType otherwise.
/// This read and the two below write the dimension outputs before they judge the class.
int get_double_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                     double** re, double** im);
/// A single array (class 66 or 67); im null when real. err::wrongType otherwise.
int get_single_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                     float** re, float** im);
/// An integer, char or logical array, with its element size and signedness.
int get_int_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                  int32_t* element_size, uint8_t* is_unsigned, void** data);
bool is_string(EngineContext* ctx, int depth);
bool is_logical(EngineContext* ctx, int depth);

/// Reads the top n numeric values at once; entry i of every array describes the value at depth
/// i. A null array refuses its class: doubles are taken when re or no int_data is given,
/// singles when single_re is given, integer, char and logical arrays when int_data is given.
/// non_scalar[i] is 1 unless the value has exactly one element. The common shape is that of
/// the non-scalar values, which must agree (err::incompSize); 1 x 1 when all are scalars.
/// The pointers stay valid until the stack below them changes.
int get_numeric_args(EngineContext* ctx, int n, int32_t* ndims, int32_t* dims, int32_t* numel,
                     double** re, double** im, float** single_re, float** single_im,
                     void** int_data, int32_t* element_size, uint8_t* is_unsigned,
                     int32_t* non_scalar);

/// The numeric families of the value interface, and one value seen as an array of one of them.
enum class ArrayFamily { none, plain_double, nd_double, single, integer };
struct ArrayView {
    ArrayFamily family = ArrayFamily::none;
    ArrayHeader* header = nullptr;  // null for a plain matrix
    int32_t ndims = 0;
    int32_t numel = 0;
    int32_t element_size = 0;  // of one plane
    bool is_unsigned = false;
    bool complex = false;
    void* elements = nullptr;  // the real plane; the imaginary plane follows it
    int32_t plain_dims[2] = {0, 0};
    const int32_t* dims() const { return header ? array_dims(header) : plain_dims; }
};
/// The value at the depth as an array when it is not a plain double matrix (view_array).
ArrayView view_array_apart(EngineContext* ctx, int depth);
/// The value at the depth as an array; family none for a value that is none of them. A plain
/// double matrix, what built-ins read most, is viewed without a call.
inline ArrayView view_array(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (!is_plain_double(d)) return view_array_apart(ctx, depth);
    ArrayView v;
    v.family = ArrayFamily::plain_double;
    v.ndims = 2;
    v.numel = matrix_numel(d);
    v.plain_dims[0] = matrix_rows(d);
    v.plain_dims[1] = matrix_cols(d);
    v.element_size = 8;
    v.complex = is_complex(d);
    v.elements = value_data(ctx, depth);
    return v;
}

/// Extent of dimension k of an array of ndims dimensions, 1 beyond its own dimensions.
inline int32_t extent(int ndims, const int32_t* dims, int k) {
    return k < ndims ? dims[k] : 1;
}

// ---------------------------------------------------------------------------------------------
// Conversions. Each replaces the value at the depth, the values above it keeping their place
// and order; a value converted in place is moved to the top, converted and rolled back. A
// borrowed operand (a large variable lent to a built-in) is never converted in place: it is
// replaced by a new value read from the variable, or stays lent when it already has the class
// asked for, so that a built-in that returns it as it is takes its copy.

/// Converts the top n numeric values to their common class: double over single over every
/// integer class; among integers the widest size, unsigned when any value of that size is.
/// Integers convert by bit pattern (IntConversion::bit_pattern), as operator operands do.
/// err::wrongType, nothing converted, when a value is not numeric; values converted before a
/// later failure stay converted.
int unify_numeric_args(EngineContext* ctx, int n);

/// A numeric class as unify_numeric_args finds it: double (family plain_double), single, or
/// the integer class of element_size bytes and signedness.
struct NumericClass {
    ArrayFamily family = ArrayFamily::none;
    int32_t element_size = 0;
    bool is_unsigned = false;
};
/// unify_numeric_args for a handler that reads its operands in runs of the common class
/// (convert_elements): a borrowed operand keeps its variable's class, its elements read where
/// they lie and converted run by run as they are used, so that it is never copied; every other
/// value is converted as unify_numeric_args converts it. *common receives the class.
int unify_numeric_args_lent(EngineContext* ctx, int n, NumericClass* common);
/// Converts the count elements from first on of an operand of class from, whose real plane is
/// re and imaginary plane im (null when real), to class to as unify_numeric_args converts a
/// whole value: the real parts to out_re, the imaginary ones to out_im when im is given.
void convert_elements(const NumericClass& from, const void* re, const void* im, int64_t first,
                      int32_t count, const NumericClass& to, void* out_re, void* out_im);

/// Converts to double (or single) arrays; a negative depth -k converts the top k values, the
/// deepest first. converted (may be null) is set when a value changed class. err::dataOverflow
/// when fewer free units than elements are left, err::wrongType for a value that is not
/// numeric; values converted before a failure stay converted.
int convert_to_float(EngineContext* ctx, int depth, bool to_single, uint8_t* converted);

/// How values that do not fit the target integer class are converted.
enum class IntConversion {
    by_value,     // rounded to nearest, halves away from zero, saturated; NaN gives 0
    bit_pattern,  // truncated toward zero and wrapped (the low bytes); operands of operators
};
/// Converts a numeric, char or logical value to the integer class of element_size bytes.
/// Strict: a fraction gives err::nonIntArg (NaN passes), a value outside the class (NaN
/// included) err::outOfRangeArg, and so does a set top bit when only the signedness changes;
/// the values that pass are exact in both modes. A source of the same class word is only
/// relabelled (tag 3); one of the same size and other signedness is converted in place.
int convert_int_class(EngineContext* ctx, int depth, int element_size, bool is_unsigned,
                      bool strict, IntConversion mode);
/// convert_int_class by value: the core built-ins int8 ... uint64 and every conversion into an
/// integer class outside the operators.
int convert_to_int_class(EngineContext* ctx, int depth, int element_size, bool is_unsigned,
                         bool strict);

/// Converts a double, integer, char or logical value to a logical array (1 for each nonzero
/// element, NaN counting as 0). err::wrongType for singles and every other value.
int convert_to_logical(EngineContext* ctx, int depth);

/// Drops the imaginary plane of the top value; real doubles and singles are left as they are.
int discard_imag(EngineContext* ctx);
/// Gives the top double or single value a zero imaginary plane when it has none and returns the
/// plane's address. An empty value stays real (its plane has no element).
int make_complex(EngineContext* ctx, void** im);
/// The same with the plane's elements left as they lie, for a caller that writes every one.
int make_complex_unset(EngineContext* ctx, void** im);

/// Calls f with std::type_identity<T> for the integer element type of the given size and sign.
template <typename F>
void with_int_type(int32_t size, bool is_unsigned, F&& f) {
    switch (size) {
        case 1:
            if (is_unsigned) {
                f(std::type_identity<uint8_t>{});
            } else {
                f(std::type_identity<int8_t>{});
            }
            break;
        case 2:
            if (is_unsigned) {
                f(std::type_identity<uint16_t>{});
            } else {
                f(std::type_identity<int16_t>{});
            }
            break;
        case 4:
            if (is_unsigned) {
                f(std::type_identity<uint32_t>{});
            } else {
                f(std::type_identity<int32_t>{});
            }
            break;
        default:
            if (is_unsigned) {
                f(std::type_identity<uint64_t>{});
            } else {
                f(std::type_identity<int64_t>{});
            }
            break;
    }
}

}  // namespace mervato
