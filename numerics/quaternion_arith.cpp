// Quaternion arithmetic: sums, Hamilton products and divisions, powers, comparison, norms, the
// element-wise functions and the rotation helpers. Two-operand rows read their operands with
// quat_binary_op; results are written into the planes of the operand that becomes the result.
#include <cmath>
#include <numbers>

#include "numerics/numerics.h"
#include "numerics/quaternion.h"

namespace mervato {

namespace {

// Compared with the dot product of two unit quaternions in slerp. It corresponds to an angle of
// about 1.8 degrees, below which dividing by the length of the tiny perpendicular part would lose
// precision.
constexpr double kSlerpLinear = 0.9995;
constexpr double kGimbalLock = 0.9999999;
// Compared with the squared norm, so it corresponds to a quaternion length of about 1.5e-8.
constexpr double kSmallestRotationNorm = 2.220446049250313e-16;

// The user pointer carries a character code in its own value and is never dereferenced. The
// functions that share one body for several operations choose their variant by this letter.
char letter_of(void* user) {
    return static_cast<char>(reinterpret_cast<intptr_t>(user));
}

// Reads element i as a full quaternion. A one-element operand answers with element 0 for any i,
// which is how scalars spread over an array. A double gets a zero vector part, since its x, y and
// z planes are null.
Quat element(const QuatOperand& a, int32_t i) {
    if (a.scalar()) i = 0;
    if (!a.quaternion) return {a.c[0][i], 0, 0, 0};
    return {a.c[0][i], a.c[1][i], a.c[2][i], a.c[3][i]};
}

// Writes all four planes, so the operand must be a quaternion. Unlike element, it does not
// redirect i for a scalar.
void store(const QuatOperand& a, int32_t i, const Quat& q) {
    a.c[0][i] = q.w;
    a.c[1][i] = q.x;
    a.c[2][i] = q.y;
    a.c[3][i] = q.z;
}

double norm2(const Quat& q) {
    return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
}

Quat scaled(const Quat& q, double s) {
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}

Quat sum(const Quat& a, const Quat& b) {
    return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}

double vector_length(const Quat& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
}

// (s, v * f) for the vector part v of q.
Quat with_vector(double s, const Quat& q, double f) {
    return {s, q.x * f, q.y * f, q.z * f};
}

// Principal square root. The half-angle formula is applied to whichever of the real and vector
// parts involves no subtraction of nearly equal numbers, and the other part follows from r = 2 * b
// * c. For -3 + 4i, m is 5, b = sqrt(8 / 2) = 2 and c = 4 / 4 = 1, giving 1 + 2i.
Quat quat_sqrt_element(const Quat& q) {
    const double r = vector_length(q);
    // A real quaternion has no vector direction to scale, and b / r would be 0 / 0. A negative
    // real gets its root on the i axis by convention: -4 gives 2i.
    if (r == 0) return q.w >= 0 ? Quat{std::sqrt(q.w), 0, 0, 0} : Quat{0, std::sqrt(-q.w), 0, 0};
    const double m = std::sqrt(norm2(q));
    double b = 0;
    double c = 0;
    if (q.w >= 0) {
        c = std::sqrt((m + q.w) * 0.5);
        b = r / (2 * c);
    } else {
        b = std::sqrt((m - q.w) * 0.5);
        c = r / (2 * b);
    }
    return with_vector(c, q, b / r);
}

// Uses sin(w + v) = sin(w) cosh(r) + (v / r) cos(w) sinh(r), with r the length of v. The real case
// returns early because the division by r would be 0 / 0.
Quat quat_sin_element(const Quat& q) {
    const double r = vector_length(q);
    if (r == 0) return {std::sin(q.w), 0, 0, 0};
    const double ch = (std::exp(r) + std::exp(-r)) * 0.5;
    const double sh = (std::exp(r) - std::exp(-r)) * 0.5;
    return with_vector(std::sin(q.w) * ch, q, std::cos(q.w) * sh / r);
}

// The counterpart of quat_sin_element: cos(w) cosh(r) - (v / r) sin(w) sinh(r), with the same
// early return for r = 0.
Quat quat_cos_element(const Quat& q) {
    const double r = vector_length(q);
    if (r == 0) return {std::cos(q.w), 0, 0, 0};
    const double ch = (std::exp(r) + std::exp(-r)) * 0.5;
    const double sh = (std::exp(r) - std::exp(-r)) * 0.5;
    return with_vector(std::cos(q.w) * ch, q, -std::sin(q.w) * sh / r);
}

// The product of a pair in which either side may be a double, which scales the other.
Quat product(const Quat& a, bool a_quat, const Quat& b, bool b_quat) {
    if (!a_quat) return scaled(b, a.w);
    if (!b_quat) return scaled(a, b.w);
    return quat_mul(a, b);
}

// A double is inverted by a plain reciprocal, and its vector part stays exactly zero.
Quat inverse_of(const Quat& q, bool is_quat) {
    return is_quat ? quat_inverse(q) : Quat{1 / q.w, 0, 0, 0};
}

// Removes the operand that does not carry the result: the top one when A does.
void drop_other(EngineContext* ctx, bool result_is_a) {
    // The second argument of drop_below is the number of values kept on top: 0 removes B itself, 1
    // keeps B and removes the A beneath it.
    drop_below(ctx, result_is_a ? 0 : 1, 1);
}

// Refreshes both operands. This has to follow any reordering or conversion of the two values,
// because plane pointers hold only until the stack changes.
int reread(EngineContext* ctx, QuatOperand* a, QuatOperand* b) {
    if (int e = read_quat_operand(ctx, 1, a)) return e;
    return read_quat_operand(ctx, 0, b);
}

// Turns the double operand at the depth (0 or 1) into a quaternion array in place.
int double_operand_to_quaternion(EngineContext* ctx, int depth) {
    // The conversion works on the top value, so A is exchanged with B first. The second exchange
    // also runs after an error, leaving the operands in their original order.
    if (depth == 1) reverse_top(ctx, 2);
    int e = discard_imag(ctx);
    if (e == err::ok) e = quaternion(ctx, 1, 1, nullptr);
    if (depth == 1) reverse_top(ctx, 2);
    return e;
}

// The rotation matrix of a quaternion, by rows.
void rotation_matrix(Quat q, double* m) {
    // The entries below assume a unit quaternion, so the input is normalised first. A quaternion
    // too short to have a direction gives the identity: k % 4 == 0 picks entries 0, 4 and 8, the
    // diagonal.
    const double n = norm2(q);
    if (n < kSmallestRotationNorm) {
        for (int k = 0; k < 9; ++k)
            m[k] = k % 4 == 0 ? 1 : 0;
        return;
    }
    q = scaled(q, 1 / std::sqrt(n));
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    // For a quarter turn about z, w = z = sqrt(0.5), and the rows come out as 0 -1 0, 1 0 0 and 0
    // 0 1.
    const double rows[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),
                            2 * (w * y + x * z),           2 * (x * y + w * z),
                            w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                            2 * (x * z - w * y),           2 * (y * z + w * x),
                            w * w - x * x - y * y + z * z};
    for (int k = 0; k < 9; ++k)
        m[k] = rows[k];
}

// Roll, pitch and yaw of a quaternion; only the first `wanted` are computed.
void to_rpy(Quat q, int wanted, double* angles) {
    // Angles that are not wanted, and all three for a near-zero quaternion, stay 0, which agrees
    // with the identity that rotation_matrix uses for such input.
    angles[0] = angles[1] = angles[2] = 0;
    const double n = norm2(q);
    if (n < kSmallestRotationNorm) return;
    q = scaled(q, 1 / std::sqrt(n));
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    // The negated sine of the pitch. Rounding can push it slightly past 1 in size; the branch
    // below catches that before asin would return NaN.
    const double m = 2 * (x * z - w * y);
    // At a pitch of a quarter turn, roll and yaw turn about the same axis and cannot be told
    // apart. Roll stays 0 and the whole turn is given to yaw; the factor -m makes one formula
    // serve both signs of the pitch.
    if (std::fabs(m) > kGimbalLock) {
        if (wanted > 1) angles[1] = m >= 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
        if (wanted > 2) angles[2] = std::atan2(-2 * (x * y - w * z), -m * 2 * (x * z + w * y));
        return;
    }
    angles[0] = std::atan2(2 * (y * z + w * x), w * w - x * x - y * y + z * z);
    if (wanted > 1) angles[1] = std::asin(-m);
    if (wanted > 2) angles[2] = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
}

// The product yaw about z, times pitch about y, times roll about x, written out with half angles.
// This is the same convention to_rpy reads back. A yaw of pi alone gives (0, 0, 0, 1), up to
// rounding.
Quat from_rpy(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
            cr * cp * sy - sr * sp * cy};
}

// One step of the spherical interpolation between unit quaternions.
Quat slerp(const Quat& q0, const Quat& q1, double t) {
    // The cosine of the angle between the two, which holds only for unit inputs; qslerp normalises
    // them beforehand. Neither input is negated when d is negative, so q and -q count as different
    // end points. With q0 = 1, q1 = i and t = 0.5, d is 0, the angle is pi / 4 and the result is
    // (0.707, 0.707, 0, 0).
    const double d = q0.w * q1.w + q0.x * q1.x + q0.y * q1.y + q0.z * q1.z;
    // This branch also takes a d that rounding has pushed above 1, where acos would return NaN.
    // The blend is not normalised again; the next line guards the other end, below -1.
    if (d > kSlerpLinear) return sum(scaled(q0, 1 - t), scaled(q1, t));
    const double a = d < -1 ? t * std::numbers::pi : t * std::acos(d);
    // The part of q1 perpendicular to q0. Scaled to unit length, it spans with q0 the plane in
    // which the result turns.
    Quat u = sum(q1, scaled(q0, -d));
    if (norm2(u) == 0) {
        // Opposite quaternions: the direction is the part of 1 perpendicular to q0, or i
        // when q0 is real.
        u = q0.x == 0 && q0.y == 0 && q0.z == 0
                ? Quat{0, 1, 0, 0}
                : Quat{1 - q0.w * q0.w, -q0.w * q0.x, -q0.w * q0.y, -q0.w * q0.z};
    }
    u = scaled(u, 1 / std::sqrt(norm2(u)));
    return sum(scaled(q0, std::cos(a)), scaled(u, std::sin(a)));
}

// a = a * b element by element for two quaternion arrays of one size.
void hamilton_in_place(const QuatOperand& a, const QuatOperand& b) {
    double* w = a.c[0];
    double* x = a.c[1];
    double* y = a.c[2];
    double* z = a.c[3];
    const double* bw = b.c[0];
    const double* bx = b.c[1];
    const double* by = b.c[2];
    const double* bz = b.c[3];
    for (int32_t i = 0; i < a.numel; ++i) {
        // All four components of a are copied before any is written, because each of the four
        // results needs the old values of all of them.
        const double a0 = w[i], a1 = x[i], a2 = y[i], a3 = z[i];
        w[i] = a0 * bw[i] - a1 * bx[i] - a2 * by[i] - a3 * bz[i];
        x[i] = a0 * bx[i] + a1 * bw[i] + a2 * bz[i] - a3 * by[i];
        y[i] = a0 * by[i] + a2 * bw[i] + a3 * bx[i] - a1 * bz[i];
        z[i] = a0 * bz[i] + a3 * bw[i] + a1 * by[i] - a2 * bx[i];
    }
}

// The plane pointers of a quaternion at the depth as an operand.
int quaternion_at(EngineContext* ctx, int depth, QuatOperand* q) {
    *q = QuatOperand{};
    // get_quaternion does not touch this flag, and without it element would read the value as a
    // double and drop the vector part.
    q->quaternion = true;
    return get_quaternion(ctx, depth, &q->ndims, q->dims, &q->numel, &q->c[0], &q->c[1], &q->c[2],
                          &q->c[3]);
}

// The push changes the stack, so the plane pointers in q are stale afterwards. Callers read the
// quaternion again at its new depth; the copied dimensions in q stay usable.
int push_double_like(EngineContext* ctx, const QuatOperand& q, double** out) {
    return push_nd_double(ctx, q.ndims, q.dims, out, nullptr);
}

}  // namespace

// The order of the arguments matters: i * j gives k, while j * i gives -k.
Quat quat_mul(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

// The conjugate over the squared norm: 2i has n = 4 and gives -0.5i. A zero quaternion divides 0
// by 0 and gives NaN in all parts.
Quat quat_inverse(const Quat& q) {
    const double n = norm2(q);
    return {q.w / n, -q.x / n, -q.y / n, -q.z / n};
}

// exp(w) times (cos(l) + (v / l) sin(l)). For a real quaternion l is 0 and the result is exp(w),
// without dividing by l.
Quat quat_exp_element(const Quat& q) {
    const double e = std::exp(q.w);
    const double l = vector_length(q);
    if (l == 0) return {e * std::cos(l), 0, 0, 0};
    return with_vector(e * std::cos(l), q, e * std::sin(l) / l);
}

// The real part is the log of the norm; the vector part is the direction of v times the angle
// atan2(l, w), between 0 and pi. A negative real has no direction of its own, so its angle of pi
// is put on the i axis: log(-1) is pi * i.
Quat quat_log_element(const Quat& q) {
    const double s = std::log(std::sqrt(norm2(q)));
    const double l = vector_length(q);
    if (l == 0) return {s, q.w < 0 ? std::numbers::pi : 0, 0, 0};
    return with_vector(s, q, std::atan2(l, q.w) / l);
}

// Computes exp(p * log(base)) with p on the left, which matters when both have vector parts. For
// base -1 and p = 0.5, the log is pi * i, the product pi / 2 * i and the result i up to rounding,
// matching quat_sqrt_element.
Quat quat_pow_element(const Quat& base, const Quat& p) {
    return quat_exp_element(quat_mul(p, quat_log_element(base)));
}

int quat_binary_op(EngineContext* ctx, QuatOperand* a, QuatOperand* b, bool swap_allowed,
                   bool* swapped) {
    *swapped = false;
    if (int e = reread(ctx, a, b)) return e;
    if (swap_allowed) {
        // The first case moves a lone scalar to B, whatever its type. The second moves a double to
        // B when both or neither are scalar. A scalar quaternion with a 2 x 2 double therefore
        // swaps too, and the double, now A, is converted further down.
        const bool swap = (a->scalar() && !b->scalar()) ||
                          (!a->quaternion && b->quaternion && a->scalar() == b->scalar());
        if (swap) {
            reverse_top(ctx, 2);
            *swapped = true;
            if (int e = reread(ctx, a, b)) return e;
        }
    }
    // The larger operand has to receive the result, so it needs four planes. A double array with
    // as many elements as the result has none for x, y and z, and is rebuilt as a quaternion array
    // before any arithmetic.
    if (!a->quaternion && !a->scalar() && b->scalar()) {
        if (int e = double_operand_to_quaternion(ctx, 1)) return e;
        if (int e = reread(ctx, a, b)) return e;
    } else if (!b->quaternion && !b->scalar() && a->scalar()) {
        if (int e = double_operand_to_quaternion(ctx, 0)) return e;
        if (int e = reread(ctx, a, b)) return e;
    }
    // Scalars are exempt because they are repeated over the other operand. An empty array is not a
    // scalar: it combines with a scalar to an empty result, and with a non-empty array fails here.
    if (!a->scalar() && !b->scalar() && !same_dims(a->ndims, a->dims, b->ndims, b->dims))
        return err::incompSize;
    return err::ok;
}

// Addition commutes, so swapping is allowed and A carries the result in either case. B is added
// into it in place and then dropped.
int quat_plus(EngineContext* ctx, int, int, void*) {
    QuatOperand a;
    QuatOperand b;
    bool swapped = false;
    if (int e = quat_binary_op(ctx, &a, &b, true, &swapped)) return e == err::wrongType ? err::wrongType46 : e;
    for (int32_t i = 0; i < a.numel; ++i) {
        const int32_t j = b.scalar() ? 0 : i;
        a.c[0][i] += b.c[0][j];
        // A double adds to the real part alone; its other planes are null and must not be read.
        if (!b.quaternion || !a.quaternion) continue;
        for (int k = 1; k < 4; ++k)
            a.c[k][i] += b.c[k][j];
    }
    drop_other(ctx, true);
    return err::ok;
}

// Computes A + (-B). B is negated in place before quat_plus runs, while it is still known to be
// the top value; afterwards a swap may have exchanged the operands.
int quat_minus(EngineContext* ctx, int nargin, int nargout, void* user) {
    QuatOperand b;
    if (int e = read_quat_operand(ctx, 0, &b)) return e == err::wrongType ? err::wrongType46 : e;
    for (int k = 0; k < (b.quaternion ? 4 : 1); ++k)
        for (int32_t i = 0; i < b.numel; ++i)
            b.c[k][i] = -b.c[k][i];
    return quat_plus(ctx, nargin, nargout, user);
}

int quat_uminus(EngineContext* ctx, int, int, void*) {
    QuatOperand q;
    if (int e = quaternion_at(ctx, 0, &q)) return e;
    for (int k = 0; k < 4; ++k)
        for (int32_t i = 0; i < q.numel; ++i)
            q.c[k][i] = -q.c[k][i];
    return err::ok;
}

// Just a type check: all outputs are null, and the argument stays on the stack as the result.
int quat_uplus(EngineContext* ctx, int, int, void*) {
    return get_quaternion(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// One body for products and divisions. 'l' and 'L' invert A, 'r' and 'R' invert B, and other
// letters multiply. Swapping is refused because quaternion products do not commute, so the result
// may end up in either operand.
int quat_ldivide(EngineContext* ctx, int, int, void* user) {
    const char letter = letter_of(user);
    QuatOperand a;
    QuatOperand b;
    bool swapped = false;
    if (int e = quat_binary_op(ctx, &a, &b, false, &swapped)) return e == err::wrongType ? err::wrongType46 : e;
    // 'L' and 'R' need the inverted operand to have at most one element, and 'T' needs that of at
    // least one side. The remaining letters work element by element.
    const bool size_fits = letter == 'L'   ? a.numel <= 1
                           : letter == 'R' ? b.numel <= 1
                           : letter == 'T' ? a.numel <= 1 || b.numel <= 1
                                           : true;
    if (!size_fits) return err::incompSize;
    const bool invert_a = letter == 'l' || letter == 'L';
    const bool invert_b = letter == 'r' || letter == 'R';
    // The result goes to the operand that is a quaternion and has the full size. A double A can
    // never hold it, and a scalar A cannot hold the result for an array B.
    const bool result_is_b = !a.quaternion || (a.scalar() && !b.scalar());
    const QuatOperand& target = result_is_b ? b : a;
    // Plain products of equal size skip the general loop and its per-element tests for type and
    // scalar.
    if (a.quaternion && b.quaternion && !invert_a && !invert_b && a.numel == b.numel) {
        hamilton_in_place(a, b);
        drop_other(ctx, true);
        return err::ok;
    }
    const QuatOperand& other = result_is_b ? a : b;
    const bool target_inverted = result_is_b ? invert_b : invert_a;
    if (!other.quaternion && other.scalar() && !target_inverted) {
        // A double scalar scales every component.
        const double s = (result_is_b ? invert_a : invert_b) ? 1 / other.c[0][0] : other.c[0][0];
        for (int k = 0; k < 4; ++k)
            for (int32_t i = 0; i < target.numel; ++i)
                target.c[k][i] *= s;
        drop_other(ctx, !result_is_b);
        return err::ok;
    }
    // The target is also one of the inputs, so both elements are copied out before the store. The
    // product keeps A on the left, wherever the result goes.
    for (int32_t i = 0; i < target.numel; ++i) {
        Quat qa = element(a, i);
        Quat qb = element(b, i);
        if (invert_a) qa = inverse_of(qa, a.quaternion);
        if (invert_b) qb = inverse_of(qb, b.quaternion);
        store(target, i, product(qa, a.quaternion, qb, b.quaternion));
    }
    drop_other(ctx, !result_is_b);
    return err::ok;
}

int quat_mpower(EngineContext* ctx, int, int, void* user) {
    QuatOperand a;
    QuatOperand b;
    bool swapped = false;
    if (int e = quat_binary_op(ctx, &a, &b, true, &swapped)) return e == err::wrongType ? err::wrongType46 : e;
    if (letter_of(user) == 'm' && !(a.scalar() && b.scalar())) return err::incompSize;
    // Swapping is allowed here although powers do not commute, so that A can hold the result; the
    // swapped flag recovers the roles. For 2 .^ q the stack is exchanged, A is q and the base is
    // read from B.
    const QuatOperand& base = swapped ? b : a;
    const QuatOperand& exponent = swapped ? a : b;
    for (int32_t i = 0; i < a.numel; ++i)
        store(a, i, quat_pow_element(element(base, i), element(exponent, i)));
    drop_other(ctx, true);
    return err::ok;
}

int quat_eq(EngineContext* ctx, int, int, void* user) {
    QuatOperand a;
    QuatOperand b;
    bool swapped = false;
    if (int e = quat_binary_op(ctx, &a, &b, true, &swapped)) return e == err::wrongType ? err::wrongType46 : e;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, a.ndims, a.dims, &out)) return e;
    // The pushed result moved both operands one deeper and made their pointers stale, so A is now
    // at depth 2 and B at depth 1.
    if (int e = read_quat_operand(ctx, 2, &a)) return e;
    if (int e = read_quat_operand(ctx, 1, &b)) return e;
    // The value written for equal elements; unequal ones get the opposite. A NaN component
    // compares unequal, so it yields 0 for equality and 1 for 'n'. A double equals a quaternion
    // with the same real part and a zero vector part.
    const uint8_t equal = letter_of(user) == 'n' ? 0 : 1;
    for (int32_t i = 0; i < a.numel; ++i) {
        const Quat p = element(a, i);
        const Quat q = element(b, i);
        const bool same = p.w == q.w && p.x == q.x && p.y == q.y && p.z == q.z;
        out[i] = same ? equal : static_cast<uint8_t>(1 - equal);
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int quat_abs(EngineContext* ctx, int, int, void* user) {
    QuatOperand q;
    if (int e = quaternion_at(ctx, 0, &q)) return e;
    double* out = nullptr;
    if (int e = push_double_like(ctx, q, &out)) return e;
    if (int e = quaternion_at(ctx, 1, &q)) return e;
    // 'r' gives the real part, 'n' the squared norm without a root, and other letters the length:
    // for (1, 2, 2, 4) these are 1, 25 and 5.
    const char letter = letter_of(user);
    for (int32_t i = 0; i < q.numel; ++i) {
        const Quat e = element(q, i);
        out[i] = letter == 'r' ? e.w : letter == 'n' ? norm2(e) : std::sqrt(norm2(e));
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

// Applies one element-wise function, chosen by the letter, and overwrites the argument in place,
// so nothing is pushed or dropped. An unlisted letter leaves the elements unchanged.
int quat_conj(EngineContext* ctx, int, int, void* user) {
    QuatOperand q;
    if (int e = quaternion_at(ctx, 0, &q)) return e;
    const char letter = letter_of(user);
    for (int32_t i = 0; i < q.numel; ++i) {
        const Quat e = element(q, i);
        Quat r = e;
        switch (letter) {
            case 'c':
                r = {e.w, -e.x, -e.y, -e.z};
                break;
            case 'C':
                r = quat_cos_element(e);
                break;
            case 'e':
                r = quat_exp_element(e);
                break;
            case 'l':
                r = quat_log_element(e);
                break;
            case 'i':
                r = {0, e.x, e.y, e.z};
                break;
            case 'v':
                r = quat_inverse(e);
                break;
            case 's':
                // Scales to unit length. A zero quaternion multiplies 0 by infinity and becomes
                // NaN.
                r = scaled(e, 1 / std::sqrt(norm2(e)));
                break;
            case 'S':
                r = quat_sin_element(e);
                break;
            case 'q':
                r = quat_sqrt_element(e);
                break;
            default:
                break;
        }
        store(q, i, r);
    }
    return err::ok;
}

int rpy2q(EngineContext* ctx, int, int, void*) {
    int32_t ndims = 0;
    int32_t dims[2 * kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* re[3] = {};
    int32_t non_scalar[3] = {};
    const int e = get_numeric_args(ctx, 3, &ndims, dims, &numel, re, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, non_scalar);
    if (e != err::ok) return e == err::wrongType ? err::wrongType46 : e;
    QuatOperand q;
    if (int a = alloc_quaternion(ctx, ndims, dims, &q.c[0], &q.c[1], &q.c[2], &q.c[3])) return a;
    // The arguments lie under the result now: roll at depth 3, pitch 2, yaw 1.
    double* angle[3] = {};
    int32_t arg_dims[2 * kQuaternionMaxDims] = {};
    for (int k = 0; k < 3; ++k)
        get_double_array(ctx, 3 - k, nullptr, arg_dims, nullptr, &angle[k], nullptr);
    // The non_scalar flags are indexed by the depth the arguments had before the result was
    // pushed, so yaw is 0 and roll is 2, the reverse of the angle array. A scalar angle is reused
    // for all elements.
    for (int32_t i = 0; i < numel; ++i) {
        const double r = angle[0][non_scalar[2] ? i : 0];
        const double p = angle[1][non_scalar[1] ? i : 0];
        const double y = angle[2][non_scalar[0] ? i : 0];
        store(q, i, from_rpy(r, p, y));
    }
    drop_below(ctx, 1, 3);
    return err::ok;
}

int q2rpy(EngineContext* ctx, int, int nargout, void*) {
    QuatOperand q;
    if (int e = quaternion_at(ctx, 0, &q)) return e;
    // A call that asks for no output still yields roll.
    const int wanted = nargout < 1 ? 1 : nargout;
    double* out[3] = {};
    // Pushed last to first so that roll ends on top: with three outputs the order is yaw, pitch,
    // roll. The quaternion then lies at depth `wanted`.
    for (int k = wanted - 1; k >= 0; --k)
        if (int e = push_double_like(ctx, q, &out[k])) return e;
    if (int e = quaternion_at(ctx, wanted, &q)) return e;
    for (int32_t i = 0; i < q.numel; ++i) {
        double angles[3];
        to_rpy(element(q, i), wanted, angles);
        for (int k = 0; k < wanted; ++k)
            out[k][i] = angles[k];
    }
    drop_below(ctx, wanted, 1);
    return err::ok;
}

int q2mat(EngineContext* ctx, int, int, void*) {
    QuatOperand q;
    if (int e = quaternion_at(ctx, 0, &q)) return e;
    // The 3 x 3 result describes one rotation, so arrays and empty values are refused.
    if (q.numel != 1) return err::badSize;
    double* m = nullptr;
    if (int e = push_matrix(ctx, 3, 3, &m, nullptr)) return e;
    if (int e = quaternion_at(ctx, 1, &q)) return e;
    rotation_matrix(element(q, 0), m);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int qslerp(EngineContext* ctx, int, int, void*) {
    // q0 and q1 through the one-argument constructor, each brought to the top in turn.
    for (int k = 0; k < 2; ++k) {
        roll_values(ctx, 3, 1);
        if (int e = quaternion(ctx, 1, 1, nullptr)) return e;
    }
    // The third roll completes the cycle and restores the order: q0 at depth 2, q1 at depth 1 and
    // t on top.
    roll_values(ctx, 3, 1);
    int32_t ndims = 0;
    int32_t dims[2 * kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* t = nullptr;
    if (int e = get_double_array(ctx, 0, &ndims, dims, &numel, &t, nullptr)) return e;
    QuatOperand q[2];
    for (int k = 0; k < 2; ++k) {
        if (int e = quaternion_at(ctx, 2 - k, &q[k])) return e;
        if (q[k].scalar()) continue;
        // The result size starts as that of t. While it is still a single element, the first
        // non-scalar quaternion replaces it; later non-scalars must match. A scalar t and q0 with
        // a 2 x 3 q1 give a 2 x 3 result.
        if (numel == 1) {
            ndims = q[k].ndims;
            for (int32_t d = 0; d < ndims; ++d)
                dims[d] = q[k].dims[d];
            numel = q[k].numel;
        } else if (!same_dims(ndims, dims, q[k].ndims, q[k].dims)) {
            return err::incompSize;
        }
    }
    // Normalised in the stack values themselves, so the pointers read again after the allocation
    // below see unit quaternions, as slerp requires.
    for (int k = 0; k < 2; ++k)
        for (int32_t i = 0; i < q[k].numel; ++i) {
            const Quat e = element(q[k], i);
            store(q[k], i, scaled(e, 1 / std::sqrt(norm2(e))));
        }
    QuatOperand r;
    if (int e = alloc_quaternion(ctx, ndims, dims, &r.c[0], &r.c[1], &r.c[2], &r.c[3])) return e;
    // t is read as an operand so that element can repeat a scalar t; its value arrives in w. With
    // the result on top, t is at depth 1, q1 at 2 and q0 at 3.
    QuatOperand tv;
    if (int e = read_quat_operand(ctx, 1, &tv)) return e;
    for (int k = 0; k < 2; ++k)
        if (int e = quaternion_at(ctx, 3 - k, &q[k])) return e;
    for (int32_t i = 0; i < numel; ++i)
        store(r, i, slerp(element(q[0], i), element(q[1], i), element(tv, i).w));
    drop_below(ctx, 1, 3);
    return err::ok;
}

}  // namespace mervato
