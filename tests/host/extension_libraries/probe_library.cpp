// An old-interface library whose functions each exercise callbacks of the table and answer
// what the callbacks gave them.
#include "vrk_extension.h"

using mervato::ExtensionCallbacks;
using mervato::ExtensionFunctionDesc;

#define MV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Pushes the values as a real row.
int push_row(ExtensionCallbacks* cb, const double* values, int n) {
    double* re = nullptr;
    if (!cb->push_matrix_result(cb, 1, n, &re, nullptr)) return 0;
    for (int k = 0; k < n; ++k) re[k] = values[k];
    return 1;
}

// The status a callback left, 0 after a success.
double status_of(ExtensionCallbacks* cb, int answer) {
    const double status = answer != 0 ? 0.0 : cb->status;
    cb->status = 0;
    return status;
}

// pushed3(): pushes 1, 2 and 3.
int pushed3(ExtensionCallbacks* cb, int, int) {
    for (int k = 1; k <= 3; ++k)
        if (!cb->push_scalar_result(cb, k, 0)) return 0;
    return 1;
}

int pushed0(ExtensionCallbacks*, int, int) {
    return 1;
}

int fails(ExtensionCallbacks*, int, int) {
    return 0;
}

// failsafter(x): asks for argument 2 of 1 and gives up.
int failsafter(ExtensionCallbacks* cb, int, int) {
    double x = 0;
    cb->get_scalar_arg(cb, 2, &x, nullptr);
    return 0;
}

// anystatus(x): answers 7, a success: x + 1.
int anystatus(ExtensionCallbacks* cb, int, int) {
    double x = 0;
    if (!cb->get_scalar_arg(cb, 1, &x, nullptr)) return 0;
    if (!cb->push_scalar_result(cb, x + 1, 0)) return 0;
    return 7;
}

// sizequery(): [columns of 3 doubles that fit, the scratch bytes before the query over 24, the
// scratch bytes after it, values pushed after the query, statuses of the
// queries (0, -1), (-1, -1) and of the kinds char size 1, logical size 2, integer size 8,
// char size 2 and logical size 1].
int sizequery(ExtensionCallbacks* cb, int, int) {
    int32_t dims[2] = {3, -1};
    void* data = nullptr;
    const double expected = cb->scratch_bytes / 24;
    const double fit = cb->push_array(cb, 2, dims, 8, 2, &data) ? dims[1] : -1.0;
    const double pushed = cb->pushed;
    const double scratch = cb->scratch_bytes;
    int32_t zero[2] = {0, -1};
    int32_t both[2] = {-1, -1};
    const double s1 = status_of(cb, cb->push_array(cb, 2, zero, 8, 2, &data));
    const double s2 = status_of(cb, cb->push_array(cb, 2, both, 8, 2, &data));
    int32_t one[2] = {1, 1};
    const double s3 = status_of(cb, cb->push_array(cb, 2, one, 1, 4, &data));
    const double s4 = status_of(cb, cb->push_array(cb, 2, one, 2, 5, &data));
    const double s5 = status_of(cb, cb->push_array(cb, 2, one, 8, 0, &data));
    const double values[] = {fit, expected, scratch, pushed, s1, s2, s3, s4, s5};
    // The char and logical arrays pushed last are dropped as results beyond nargout.
    if (status_of(cb, cb->push_array(cb, 2, one, 2, 4, &data)) != 0) return 0;
    if (status_of(cb, cb->push_array(cb, 2, one, 1, 5, &data)) != 0) return 0;
    if (!push_row(cb, values, 9)) return 0;
    return cb->reverse_results(cb);
}

// scalar(x): [re, im] of a numeric scalar, or the status of the read.
int scalar(ExtensionCallbacks* cb, int, int) {
    double re = -1;
    double im = -1;
    const double status = status_of(cb, cb->get_scalar_arg(cb, 1, &re, &im));
    const double values[] = {re, im, status};
    return push_row(cb, values, 3);
}

// misuse(): statuses of a push while a string is pending, of an index outside the arguments,
// of end_string_result with nothing pending and of a push reaching a scratch block.
int misuse(ExtensionCallbacks* cb, int, int) {
    double* re = nullptr;
    char* chars = nullptr;
    double statuses[4];
    statuses[1] = status_of(cb, cb->get_matrix_arg(cb, 0, nullptr, nullptr, &re, nullptr));
    if (!cb->begin_string_result(cb, 4, &chars)) return 0;
    statuses[0] = status_of(cb, cb->push_matrix_result(cb, 1, 1, &re, nullptr));
    chars[0] = 'o';
    chars[1] = 'k';
    cb->pending = 2;
    if (!cb->end_string_result(cb)) return 0;
    statuses[2] = status_of(cb, cb->end_string_result(cb));
    // A block at the scratch area's end, then a value too large for the room before it.
    const int32_t room = cb->scratch_bytes;
    if (cb->alloc_scratch(cb, room / 2) == nullptr) return 0;
    statuses[3] = status_of(cb, cb->push_matrix_result(cb, 1, room / 16 + 1024, &re, nullptr));
    if (!push_row(cb, statuses, 4)) return 0;
    return cb->reverse_results(cb);
}

// lists(): {1, 'ab'}, struct('a', 1, 'b', 'xy') and a 2 x 2 struct array of fields v = 1..4.
int lists(ExtensionCallbacks* cb, int, int) {
    char* chars = nullptr;
    if (!cb->begin_list(cb) || !cb->push_scalar_result(cb, 1, 0) || !cb->list_append(cb)) return 0;
    if (!cb->begin_string_result(cb, 2, &chars)) return 0;
    chars[0] = 'a';
    chars[1] = 'b';
    if (!cb->end_string_result(cb) || !cb->list_append(cb)) return 0;
    if (!cb->begin_struct(cb) || !cb->push_scalar_result(cb, 1, 0) ||
        !cb->struct_add_field(cb, "a"))
        return 0;
    if (!cb->begin_string_result(cb, 2, &chars)) return 0;
    chars[0] = 'x';
    chars[1] = 'y';
    if (!cb->end_string_result(cb) || !cb->struct_add_field(cb, "b")) return 0;
    if (!cb->begin_list(cb)) return 0;
    for (int k = 1; k <= 4; ++k)
        if (!cb->begin_struct(cb) || !cb->push_scalar_result(cb, k, 0) ||
            !cb->struct_add_field(cb, "v") || !cb->list_append(cb))
            return 0;
    const int32_t dims[2] = {2, 2};
    if (!cb->make_struct_array(cb, 2, dims)) return 0;
    return cb->reverse_results(cb);
}

// readmore(): asks for one more argument and answers it.
int readmore(ExtensionCallbacks* cb, int nargin, int) {
    if (nargin == 0) return 2;
    char* text = nullptr;
    int32_t length = 0;
    if (!cb->get_string_arg(cb, 1, &text, &length)) return 0;
    char* out = nullptr;
    if (!cb->begin_string_result(cb, length, &out)) return 0;
    for (int32_t k = 0; k < length; ++k) out[k] = text[k];
    cb->pending = length;
    return cb->end_string_result(cb);
}

int always2(ExtensionCallbacks*, int, int) {
    return 2;
}

// raise(): the error "my:old" with the message "from old".
int raise(ExtensionCallbacks* cb, int, int) {
    return cb->raise_error_result(cb, "my:old", "from old");
}

// polled(): the status of poll_break.
int polled(ExtensionCallbacks* cb, int, int) {
    const double status = status_of(cb, cb->poll_break(cb));
    return cb->push_scalar_result(cb, status, 0);
}

// texts(): "one", "two" and "three" as lines through write_text and print_line.
int texts(ExtensionCallbacks* cb, int, int) {
    if (!cb->write_text(cb, 1, "one\ntwo\nthree-and-more", 5, 1)) return 0;
    if (!cb->write_text(cb, 1, "\n", -1, 1)) return 0;
    return cb->print_line(cb, "three");
}

// later(f, x): queues the call f(x) through a record made by the callbacks.
alignas(8) unsigned char g_record[4096];

int later(ExtensionCallbacks* cb, int, int) {
    int32_t bytes = 0;
    if (!cb->get_deferred_call_size(cb, 1, 1, &bytes)) return 0;
    if (bytes > static_cast<int32_t>(sizeof g_record)) return 0;
    if (!cb->fill_deferred_call(cb, 1, 1, g_record)) return 0;
    const auto* record = reinterpret_cast<const mervato::DeferredCallRecord*>(g_record);
    if (!record->queue_packed(*record, g_record + sizeof(mervato::DeferredCallRecord))) return 0;
    return 1;
}

// sizeerror(f): the status of get_deferred_call_size with j 0.
int sizeerror(ExtensionCallbacks* cb, int, int) {
    int32_t bytes = 0;
    const double status = status_of(cb, cb->get_deferred_call_size(cb, 1, 0, &bytes));
    return cb->push_scalar_result(cb, status, 0);
}

// The first element of a kind-1 reference as a double, or minus the status of the read.
double first_element(ExtensionCallbacks* cb, const mervato::ExtensionValueRef& ref) {
    int32_t ndims = 0;
    int32_t dims[16];
    int32_t size = 0;
    int32_t kind = 0;
    void* data = nullptr;
    if (!cb->get_ref_array(cb, &ref, &ndims, dims, &size, &kind, &data)) return -status_of(cb, 0);
    if (kind == 2 && size == 8) return *static_cast<double*>(data);
    if (kind == 0 && size == 1) return *static_cast<signed char*>(data);
    if (kind == 4) return *static_cast<unsigned short*>(data);
    return -1000;
}

// refkind(v): [reference kind, element count or minus the status of the count].
int refkind(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    if (!cb->get_arg_ref(cb, 1, &ref)) return 0;
    int32_t count = 0;
    const double n = cb->get_ref_count(cb, &ref, &count) ? count : -status_of(cb, 0);
    const double values[] = {double(ref.kind), n};
    return push_row(cb, values, 2);
}

// refarray(v): [ndims, the first two dimensions, element size, kind, first element].
int refarray(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    if (!cb->get_arg_ref(cb, 1, &ref)) return 0;
    int32_t ndims = 0;
    int32_t dims[16];
    int32_t size = 0;
    int32_t kind = 0;
    void* data = nullptr;
    if (!cb->get_ref_array(cb, &ref, &ndims, dims, &size, &kind, &data))
        return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    const double values[] = {double(ndims), double(dims[0]), double(dims[1]), double(size),
                             double(kind), first_element(cb, ref)};
    return push_row(cb, values, 6);
}

// refelem(l, k): the first element of element k of a list, or minus the status.
int refelem(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    mervato::ExtensionValueRef element{};
    double k = 0;
    if (!cb->get_arg_ref(cb, 1, &ref) || !cb->get_scalar_arg(cb, 2, &k, nullptr)) return 0;
    if (!cb->get_ref_element(cb, &ref, int32_t(k), &element))
        return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    return cb->push_scalar_result(cb, first_element(cb, element), 0);
}

// reffield(s, name): the first element of the field, or minus the status.
int reffield(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    mervato::ExtensionValueRef field{};
    char* name = nullptr;
    int32_t length = 0;
    if (!cb->get_arg_ref(cb, 1, &ref) || !cb->get_string_arg(cb, 2, &name, &length)) return 0;
    if (!cb->get_ref_field(cb, &ref, name, &field))
        return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    return cb->push_scalar_result(cb, first_element(cb, field), 0);
}

// reffieldname(s, k): the name of field k, or minus the status.
int reffieldname(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    double k = 0;
    if (!cb->get_arg_ref(cb, 1, &ref) || !cb->get_scalar_arg(cb, 2, &k, nullptr)) return 0;
    char name[32];
    if (!cb->get_ref_field_name(cb, &ref, int32_t(k), name))
        return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    int32_t n = 0;
    while (name[n] != '\0') ++n;
    char* out = nullptr;
    if (!cb->begin_string_result(cb, n, &out)) return 0;
    for (int32_t j = 0; j < n; ++j) out[j] = name[j];
    cb->pending = n;
    return cb->end_string_result(cb);
}

// refarrayfield(a, k, name): the first element of field name of element k, or minus the status.
int refarrayfield(ExtensionCallbacks* cb, int, int) {
    mervato::ExtensionValueRef ref{};
    mervato::ExtensionValueRef field{};
    double k = 0;
    char* name = nullptr;
    int32_t length = 0;
    if (!cb->get_arg_ref(cb, 1, &ref) || !cb->get_scalar_arg(cb, 2, &k, nullptr) ||
        !cb->get_string_arg(cb, 3, &name, &length))
        return 0;
    if (!cb->get_ref_array_field(cb, &ref, int32_t(k), name, &field))
        return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    return cb->push_scalar_result(cb, first_element(cb, field), 0);
}

// setopts(s, name, value, ...): the structure updated by set_options(nargin), or minus the
// status.
int setopts(ExtensionCallbacks* cb, int nargin, int) {
    if (!cb->set_options(cb, nargin)) return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    return 1;
}

// setoptseven(name, value, ..., s): the same with the structure last, set_options(nargin - 1).
int setoptseven(ExtensionCallbacks* cb, int nargin, int) {
    if (!cb->set_options(cb, nargin - 1)) return cb->push_scalar_result(cb, -status_of(cb, 0), 0);
    return 1;
}

const ExtensionFunctionDesc g_descriptors[] = {
    {"pushed3", pushed3, 0, 0, 0, 1},       {"pushed0", pushed0, 0, 0, 0, 1},
    {"fails", fails, 0, 0, 0, 1},           {"failsafter", failsafter, 1, 1, 0, 1},
    {"anystatus", anystatus, 1, 1, 0, 1},   {"sizequery", sizequery, 0, 0, 0, 1},
    {"scalar", scalar, 1, 1, 0, 1},         {"misuse", misuse, 0, 0, 0, 1},
    {"lists", lists, 0, 0, 0, 3},           {"readmore", readmore, 0, 1, 0, 1},
    {"always2", always2, 0, 1, 0, 1},       {"raise", raise, 0, 0, 0, 1},
    {"polled", polled, 0, 0, 0, 1},         {"texts", texts, 0, 0, 0, 0},
    {"later", later, 2, 2, 0, 0},           {"sizeerror", sizeerror, 1, 1, 0, 1},
    {"refkind", refkind, 1, 1, 0, 1},       {"refarray", refarray, 1, 1, 0, 1},
    {"refelem", refelem, 2, 2, 0, 1},       {"reffield", reffield, 2, 2, 0, 1},
    {"reffieldname", reffieldname, 2, 2, 0, 1},
    {"refarrayfield", refarrayfield, 3, 3, 0, 1},
    {"setopts", setopts, 1, 9, 0, 1},       {"setoptseven", setoptseven, 1, 9, 0, 1},
};

}  // namespace

MV_EXPORT int InstallFn(ExtensionCallbacks*, const ExtensionFunctionDesc** descriptors) {
    *descriptors = g_descriptors;
    return static_cast<int>(sizeof g_descriptors / sizeof g_descriptors[0]);
}
