// Quaternion array methods, concatenation, indexing and indexed assignment. Each splits the
// quaternions into their four component planes, applies the core operation to every plane as a
// plain double array and rebuilds the quaternion from the four results.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/function_table.h"
#include "engine/indexing.h"
#include "numerics/numerics.h"
#include "numerics/quaternion.h"

namespace mervato {

namespace {

char letter_of(void* user) {
    return static_cast<char>(reinterpret_cast<intptr_t>(user));
}

// A core error 46 inside a plane operation is reported as 45.
int plane_error(int e) {
    return e == err::wrongType46 ? err::wrongType : e;
}

// The core built-in of an array method over its nargin arguments on top (the plane first).
int apply_core(EngineContext* ctx, char letter, int nargin) {
    switch (letter) {
        case 'T':
        case 't':
            return transpose(ctx);
        case 'r':
            return reshape(ctx, nargin);
        case 's':
            return reshape(ctx, -1);
        case 'p':
            return permute(ctx, 0);
        case 'P':
            return permute(ctx, 1);
        case 'F':
            return flipud(ctx, 0);
        case 'f':
            return flipud(ctx, 1);
        case 'g':
            return fliplr(ctx);
        case '9':
            return rot90(ctx, nargin);
        case 'R':
            return repmat(ctx, nargin);
        case 'u':
            return sum(ctx, 's', nargin);
        case 'm':
            return sum(ctx, 'm', nargin);
        case 'U':
            return cumsum(ctx, 0, nargin);
        case 'd':
            return diff(ctx, nargin);
        default:
            return err::illegal;
    }
}

// The field of the subscript structure at the depth as text (copied into name).
int subscript_field(EngineContext* ctx, int depth, const char* field, char* name, int size) {
    if (int e = get_field(ctx, depth, field, -1)) return e;
    int length = 0;
    const int e = get_string_into(ctx, 0, name, size, &length);
    drop_below(ctx, 0, 1);
    if (e != err::ok) return e == err::objTooLarge ? err::undefField : e;
    name[length] = '\0';
    return err::ok;
}

// The plane letter w, x, y or z as 0 to 3; -1 for any other name.
int plane_index(const char* name) {
    static const char* const kNames[4] = {"w", "x", "y", "z"};
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(name, kNames[k]) == 0) return k;
    return -1;
}

// Pushes the quaternion's elements as doubles: planes first..first+count-1 (count 3 or 4).
// A 2-D column of elements gives one row per element, a single element a column; every other
// array gets a last dimension of count holding the planes one after the other.
int push_components(EngineContext* ctx, int depth, int first, int count) {
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims + 1] = {};
    int32_t numel = 0;
    double* c[4] = {};
    if (int e = get_quaternion(ctx, depth, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3]))
        return e;
    if (ndims > 15) return err::objTooLarge;
    double* out = nullptr;
    if (ndims == 2 && dims[1] <= 1 && numel > 0) {
        const int32_t shape[2] = {dims[0] == 1 ? count : dims[0], dims[0] == 1 ? dims[1] : count};
        if (int e = push_nd_double(ctx, 2, shape, &out, nullptr)) return e;
        get_quaternion(ctx, depth + 1, nullptr, nullptr, nullptr, &c[0], &c[1], &c[2], &c[3]);
        for (int32_t i = 0; i < numel; ++i)
            for (int k = 0; k < count; ++k)
                out[count * i + k] = c[first + k][i];
        return err::ok;
    }
    dims[ndims] = count;
    if (int e = push_nd_double(ctx, ndims + 1, dims, &out, nullptr)) return e;
    get_quaternion(ctx, depth + 1, nullptr, nullptr, nullptr, &c[0], &c[1], &c[2], &c[3]);
    if (numel > 0)
        std::memcpy(out, c[first], sizeof(double) * static_cast<size_t>(count) * numel);
    return err::ok;
}

// q(...) = v plane by plane, over s, qw, qx, qy, qz, vw, vx, vy, vz: each plane is assigned
// with the core subsasgn, and the four results make the new quaternion through the built-in
// constructor called by name.
constexpr CodeWord kRoll = 41;
constexpr CodeWord kCopy = 40;
constexpr CodeWord kSubsasgn = 95;
constexpr CodeWord kString16 = 33;
constexpr CodeWord kBuiltin = 315;
const CodeWord kParenAssignCode[] = {
    kRoll, 8, 1, kCopy, 9, 1, kRoll, 6, 1, kSubsasgn,               // qw'
    kRoll, 8, 7, kRoll, 6, 1, kCopy, 7, 1, kRoll, 5, 1, kSubsasgn,  // qx'
    kRoll, 6, 5, kRoll, 4, 1, kCopy, 5, 1, kRoll, 4, 1, kSubsasgn,  // qy'
    kRoll, 4, 3, kRoll, 2, 1, kRoll, 3, 2, kSubsasgn,               // qz'
    kString16, 10, 'q', 'u', 'a', 't', 'e', 'r', 'n', 'i', 'o', 'n',
    kRoll, 5, 4, kBuiltin, 5, 1,
};
static_assert(sizeof kParenAssignCode / sizeof kParenAssignCode[0] == 64);

}  // namespace

const CodeWord* quat_paren_assign_code() {
    return kParenAssignCode;
}

int quat_split_planes(EngineContext* ctx) {
    int32_t ndims = 0;
    int32_t dims[2 * kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* c[4] = {};
    if (get_quaternion(ctx, 0, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3]) == err::ok) {
        for (int k = 0; k < 4; ++k) {
            double* out = nullptr;
            if (int e = push_nd_double(ctx, ndims, dims, &out, nullptr)) return e;
            get_quaternion(ctx, k + 1, nullptr, nullptr, nullptr, &c[0], &c[1], &c[2], &c[3]);
            if (numel > 0) std::memcpy(out, c[k], sizeof(double) * static_cast<size_t>(numel));
        }
        drop_below(ctx, 4, 1);
        return err::ok;
    }
    if (int e = get_double_array(ctx, 0, &ndims, dims, &numel, nullptr, nullptr)) return e;
    if (int e = discard_imag(ctx)) return e;
    for (int k = 0; k < 3; ++k) {
        double* out = nullptr;
        if (int e = push_nd_double(ctx, ndims, dims, &out, nullptr)) return e;
        for (int32_t i = 0; i < numel; ++i)
            out[i] = 0;
    }
    return err::ok;
}

int quat_ctranspose(EngineContext* ctx, int nargin, int, void* user) {
    const char letter = letter_of(user);
    const int more = nargin - 1;
    if (!is_quaternion(ctx, more)) return err::wrongType;
    if (more > 0) roll_values(ctx, nargin, 1);
    if (int e = quat_split_planes(ctx)) return e;
    // [args, w, x, y, z]: each plane in turn goes to the top with copies of the arguments.
    for (int k = 0; k < 4; ++k) {
        roll_values(ctx, 4, 1);
        if (more > 0)
            if (int e = copy_values(ctx, 4, more)) return e;
        if (int e = apply_core(ctx, letter, nargin)) return plane_error(e);
    }
    if (int e = quaternion_from_planes(ctx)) return e;
    drop_below(ctx, 1, more);
    if (letter == 'T') return quat_conj(ctx, 1, 1, reinterpret_cast<void*>(intptr_t{'c'}));
    return err::ok;
}

int quat_cat(EngineContext* ctx, int nargin, int, void* user) {
    const char letter = letter_of(user);
    const bool with_dim = letter == 'c';
    const int n = with_dim ? nargin - 1 : nargin;
    // Split every operand, the deepest first: [dim, P1, ..., Pn] with four planes each.
    for (int k = 0; k < n; ++k) {
        roll_values(ctx, (n - k) + 4 * k, 1);
        if (int e = quat_split_planes(ctx)) return e;
    }
    for (int c = 0; c < 4; ++c) {
        if (with_dim)
            if (int e = copy_values(ctx, 4 * n + c, 1)) return e;
        const int extra = with_dim ? 1 : 0;
        for (int j = 0; j < n; ++j) {
            const int depth = (4 * n - 1 - (4 * j + c)) + c + extra + j;
            if (int e = copy_values(ctx, depth, 1)) return e;
        }
        const int e = letter == 'h'   ? horzcat(ctx, n, 2)
                      : letter == 'v' ? horzcat(ctx, n, 1)
                                      : horzcat(ctx, n + 1, -1);
        if (e != err::ok) return plane_error(e);
    }
    drop_below(ctx, 4, 4 * n);
    if (int e = quaternion_from_planes(ctx)) return e;
    if (with_dim) drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_subsref(EngineContext* ctx, int, int, void*) {
    if (!is_quaternion(ctx, 1)) return err::wrongType;
    char type[8] = {};
    if (int e = subscript_field(ctx, 0, "type", type, sizeof type - 1)) return e;
    if (std::strcmp(type, "()") == 0) {
        reverse_top(ctx, 2);
        if (int e = quat_split_planes(ctx)) return e;
        for (int k = 0; k < 4; ++k) {
            roll_values(ctx, 4, 1);
            if (int e = copy_values(ctx, 4, 1)) return e;
            if (int e = subsref(ctx)) return plane_error(e);
        }
        if (int e = quaternion_from_planes(ctx)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (std::strcmp(type, ".") != 0) return err::wrongVarType;
    char name[8] = {};
    if (subscript_field(ctx, 0, "subs", name, sizeof name - 1) != err::ok) return err::undefField;
    const int plane = plane_index(name);
    int e = err::undefField;
    if (plane >= 0) {
        int32_t ndims = 0;
        int32_t dims[kQuaternionMaxDims] = {};
        int32_t numel = 0;
        get_quaternion(ctx, 1, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr);
        double* out = nullptr;
        if ((e = push_nd_double(ctx, ndims, dims, &out, nullptr)) == err::ok) {
            double* c[4] = {};
            get_quaternion(ctx, 2, nullptr, nullptr, nullptr, &c[0], &c[1], &c[2], &c[3]);
            if (numel > 0) std::memcpy(out, c[plane], sizeof(double) * static_cast<size_t>(numel));
        }
    } else if (std::strcmp(name, "v") == 0) {
        e = push_components(ctx, 1, 1, 3);
    }
    if (e != err::ok) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

int quat_subsasgn(EngineContext* ctx, int, int, void*) {
    if (!is_quaternion(ctx, 2)) return err::wrongType;
    char type[8] = {};
    if (int e = subscript_field(ctx, 1, "type", type, sizeof type - 1)) return e;
    if (std::strcmp(type, "()") == 0) {
        roll_values(ctx, 3, 1);  // [s, v, q]
        if (int e = quat_split_planes(ctx)) return e;
        roll_values(ctx, 5, 1);  // [s, qw, qx, qy, qz, v]
        if (int e = quat_split_planes(ctx)) return plane_error(e);
        return run_code_block(ctx, kParenAssignCode, 64, 9, 1, 0, current_library_index(ctx),
                              true);
    }
    if (std::strcmp(type, ".") != 0) return err::wrongVarType;
    char name[8] = {};
    if (subscript_field(ctx, 1, "subs", name, sizeof name - 1) != err::ok) return err::undefField;
    const int plane = plane_index(name);
    if (plane < 0) return err::undefField;
    int32_t vdims_n = 0;
    int32_t vdims[2 * kQuaternionMaxDims] = {};
    int32_t vnumel = 0;
    double* v = nullptr;
    if (int e = get_double_array(ctx, 0, &vdims_n, vdims, &vnumel, &v, nullptr)) return e;
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* c[4] = {};
    get_quaternion(ctx, 2, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3]);
    if (vnumel == 1) {
        for (int32_t i = 0; i < numel; ++i)
            c[plane][i] = v[0];
    } else {
        if (!same_dims(ndims, dims, vdims_n, vdims)) return err::incompSize;
        if (numel > 0) std::memcpy(c[plane], v, sizeof(double) * static_cast<size_t>(numel));
    }
    drop_below(ctx, 0, 2);
    return err::ok;
}

int quat_beginning(EngineContext* ctx, int, int, void* user) {
    double result = 1;
    if (letter_of(user) == 'e') {
        int32_t ndims = 0;
        int32_t dims[kQuaternionMaxDims] = {};
        int32_t numel = 0;
        if (int e = get_quaternion(ctx, 2, &ndims, dims, &numel, nullptr, nullptr, nullptr,
                                   nullptr))
            return e;
        int32_t n = 0;
        int32_t k = 0;
        if (int e = get_int_scalar(ctx, 0, false, &n)) return e;
        if (int e = get_int_scalar(ctx, 1, false, &k)) return e;
        if (n == 1) {
            result = numel;
        } else {
            if (k < 1) return err::badDim;
            result = k <= ndims ? dims[k - 1] : (numel > 0 ? 1 : 0);
        }
    }
    if (int e = push_real(ctx, result)) return e;
    drop_below(ctx, 1, 3);
    return err::ok;
}

}  // namespace mervato
