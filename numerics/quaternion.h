// The quaternion object type inside the numerics library: the stored layout of a quaternion
// array, its access helpers and the operand reader the three quaternion source files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace mervato {

/// Most dimensions of a quaternion array.
inline constexpr int kQuaternionMaxDims = 16;

/// The data of a quaternion value: three int32 words, the ndims dimensions and a zero word when
/// 3 + ndims is odd, so that the header fills header_units whole 8-byte units; then the w, x, y
/// and z planes of numel doubles each, in the element order of the engine's double arrays.
struct QuaternionArray {
    int32_t ndims;  // at least 2; trailing dimensions of 1 beyond the second are not stored
    int32_t numel;
    int32_t header_units;
    int32_t dims[1];  // the first of ndims
};
static_assert(offsetof(QuaternionArray, ndims) == 0 && offsetof(QuaternionArray, numel) == 4 &&
              offsetof(QuaternionArray, header_units) == 8 && offsetof(QuaternionArray, dims) == 12);

constexpr int32_t quaternion_header_units(int32_t ndims) {
    return (4 * ndims + 16) / 8;
}
constexpr int64_t quaternion_data_bytes(int32_t ndims, int64_t numel) {
    return (quaternion_header_units(ndims) + 4 * numel) * 8;
}
static_assert(quaternion_header_units(2) == 3 && quaternion_data_bytes(2, 1) == 56);
static_assert(quaternion_header_units(3) == 3 && quaternion_data_bytes(3, 24) == (3 + 96) * 8);
static_assert(quaternion_header_units(4) == 4 && quaternion_header_units(16) == 10);

/// Pushes a new quaternion array of the running TypeTag (dims null: 1 x 1) and returns its
/// four planes, uninitialised. Trailing dimensions of 1 are dropped while more than two
/// remain. err::objTooLarge beyond 16 dimensions or 2^31 - 1 elements; the push's errors.
int alloc_quaternion(EngineContext* ctx, int ndims, const int32_t* dims, double** w, double** x,
                     double** y, double** z);
/// The quaternion at the depth: header fields and plane pointers (each output optional; dims
/// holds 16 entries), valid until the stack changes. err::wrongType for any other value.
int get_quaternion(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                   double** w, double** x, double** y, double** z);
/// Whether the value at the depth is a quaternion of the running TypeTag.
bool is_quaternion(EngineContext* ctx, int depth);

/// One operand of a two-operand row: a quaternion (all four planes) or a double array (its real
/// data as w, no x, y and z).
struct QuatOperand {
    int32_t ndims = 0;
    int32_t dims[2 * kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* c[4] = {};
    bool quaternion = false;
    bool scalar() const { return numel == 1; }
};

/// Reads the value at the depth as a quaternion or, failing that, as a double array.
int read_quat_operand(EngineContext* ctx, int depth, QuatOperand* out);

/// Reads the two operands of a binary row (A the first argument at depth 1, B at depth 0) with
/// the operand rules: with swap allowed a lone scalar or a double ends as B (*swapped tells); a
/// non-scalar double meeting a scalar becomes a quaternion array in place; two non-scalars
/// must have equal dimensions (err::incompSize).
int quat_binary_op(EngineContext* ctx, QuatOperand* a, QuatOperand* b, bool swap_allowed,
                   bool* swapped);

/// Whether two dimension lists are the same.
bool same_dims(int32_t na, const int32_t* a, int32_t nb, const int32_t* b);

/// The top value replaced by its four planes as double arrays (z on top): a quaternion's planes,
/// or a double array's real part and three zero arrays. The read's error for other values.
int quat_split_planes(EngineContext* ctx);

/// The four-argument constructor over the top four values (w, x, y, z as double arrays).
int quaternion_from_planes(EngineContext* ctx);

// Per-element functions over (w, x, y, z).
struct Quat {
    double w, x, y, z;
};
Quat quat_mul(const Quat& a, const Quat& b);
Quat quat_inverse(const Quat& q);
Quat quat_exp_element(const Quat& q);
Quat quat_log_element(const Quat& q);
Quat quat_pow_element(const Quat& base, const Quat& p);

}  // namespace mervato
