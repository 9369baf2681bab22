// The call record of the LAPACK binding and the xerbla_ that fills it. xerbla_ lives in the
// translation unit of the record so that every program that calls a wrapper links it, and the
// libraries' own (which prints and stops the process) is interposed.
#include "linalg/lapack_binding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mervato {
namespace lapack {

namespace {

thread_local IllegalArgument t_record{};
thread_local int64_t t_calls = 0;

}  // namespace

const Routines& begin_call() {
    if (const char* failure = open_libraries()) {
        std::fprintf(stderr, "%s\n", failure);
        std::abort();
    }
    t_record = IllegalArgument{};
    ++t_calls;
    return routines();
}

int end_call(int info) {
    if (t_record.parameter != 0) return -t_record.parameter;
    return info;
}

const IllegalArgument& last_illegal_argument() {
    return t_record;
}

int64_t call_count() {
    return t_calls;
}

}  // namespace lapack
}  // namespace mervato

// LAPACK's error handler: records the routine (at most 7 characters) and the parameter number
// (trailing blanks cut) and returns to the routine, which then returns with INFO < 0.
extern "C" __attribute__((visibility("default"))) void xerbla_(const char* name,
                                                               const int* parameter,
                                                               size_t length) {
    using mervato::lapack::t_record;
    size_t n = length < sizeof t_record.routine - 1 ? length : sizeof t_record.routine - 1;
    while (n > 0 && name[n - 1] == ' ')
        --n;
    std::memcpy(t_record.routine, name, n);
    t_record.routine[n] = '\0';
    t_record.parameter = *parameter > 0 ? *parameter : 1;
}
