// Opening LAPACK, BLAS and libf2c on first use. The programs do not link them, so a program that
// never calls a LAPACK handler loads none of them (nor the Fortran run-time they need) and starts
// no BLAS thread. The table of routines is filled once, under a lock, and never changes after;
// the libraries stay loaded until the process ends.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "linalg/lapack_binding.h"

namespace mervato {
namespace lapack {

namespace {

// What each library is called in a message, in the order of Library.
constexpr const char* kLibraryTitles[kLibraryCount] = {"LAPACK", "BLAS", "libf2c"};

// An optimised BLAS takes its thread count from the first of these that is set when it is
// loaded, and otherwise starts one thread per processor, which spin between calls.
constexpr const char* kThreadCountVariables[] = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS",
                                                 "OMP_NUM_THREADS"};

std::mutex g_lock;
std::atomic<bool> g_open{false};
Routines g_routines{};
LibraryNames g_names{};
char g_failure[512];

bool thread_count_chosen() {
    for (const char* name : kThreadCountVariables)
        if (std::getenv(name) != nullptr) return true;
    return false;
}

const char* fail(Library library, const char* reason) {
    std::snprintf(g_failure, sizeof g_failure, "%s cannot be opened: %s",
                  kLibraryTitles[static_cast<int>(library)],
                  reason != nullptr ? reason : "unknown error");
    return g_failure;
}

}  // namespace

const char* open_libraries() {
    if (g_open.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_open.load(std::memory_order_relaxed)) return nullptr;
    const char* names[kLibraryCount] = {g_names.lapack, g_names.blas, g_names.f2c};
    void* handles[kLibraryCount] = {};
    // One BLAS thread unless the user chose a count; the variable is there only while the
    // libraries load, so that nothing the program starts later inherits it.
    const bool one_thread = !thread_count_chosen();
    if (one_thread) setenv(kThreadCountVariables[0], "1", 1);
    for (int k = 0; k < kLibraryCount; ++k) {
        // Bound at once: a library that lacks a routine it needs fails here, not in a call.
        handles[k] = dlopen(names[k], RTLD_NOW | RTLD_LOCAL);
        if (handles[k] == nullptr) {
            const char* reason = dlerror();
            if (one_thread) unsetenv(kThreadCountVariables[0]);
            return fail(static_cast<Library>(k), reason);
        }
    }
    if (one_thread) unsetenv(kThreadCountVariables[0]);
    // A library that is opened again is the one already loaded: nothing is closed on failure.
    Routines r{};
#define MV_LAPACK_LOOKUP(library, name)                             \
    r.name = reinterpret_cast<decltype(r.name)>(                    \
        dlsym(handles[static_cast<int>(Library::library)], #name)); \
    if (r.name == nullptr) return fail(Library::library, dlerror());
    MV_LAPACK_ROUTINES(MV_LAPACK_LOOKUP)
#undef MV_LAPACK_LOOKUP
    g_routines = r;
    g_open.store(true, std::memory_order_release);
    return nullptr;
}

const Routines& routines() {
    return g_routines;
}

void set_library_names(const LibraryNames& names) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_names = names;
}

}  // namespace lapack
}  // namespace mervato
