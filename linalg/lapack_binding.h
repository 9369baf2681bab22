// The binding to LAPACK and BLAS (LP64: INTEGER is a 32-bit int). One extern "C" prototype per
// routine, with every scalar passed by address and one hidden size_t length per CHARACTER
// argument after all others, then thin inline wrappers that take scalars by value, count the
// calls and report an illegal argument. Complex arrays are interleaved (real, imaginary) pairs of
// doubles, handed over as double*. Nothing here allocates.
//
// The programs do not link the libraries: they are opened on first use (lapack_libraries.cpp)
// and every routine is called through the table of pointers filled then, so that a program that
// never calls LAPACK neither loads it nor starts an optimised BLAS's threads. The prototypes give
// the pointers their types; programs that link the libraries themselves (tests, benchmarks) may
// still call them directly.
//
// Reference LAPACK reports an illegal argument through XERBLA, which would print a line and stop
// the process. The binding defines its own xerbla_ (lapack_binding.cpp) that only records the
// routine and the parameter; every wrapper clears the record before its call and, when the call
// reported one, answers the negative parameter number as INFO. The programs export it, so that
// it takes the place of the libraries' one when they are opened.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace mervato {
namespace lapack {

static_assert(sizeof(int) == 4, "LAPACK's INTEGER is a 32-bit int (LP64)");

using Select2 = int (*)(const double*, const double*);
using Select3 = int (*)(const double*, const double*, const double*);
using SelectZ1 = int (*)(const double*);
using SelectZ2 = int (*)(const double*, const double*);

/// libf2c's doublecomplex: two doubles, real part first.
struct F2cComplex {
    double r, i;
};

extern "C" {
void dgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi,
             double* scale, int* info, size_t);
void zgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi,
             double* scale, int* info, size_t);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, size_t);
void zgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, double* rwork, int* info, size_t);
void dgees_(const char* jobvs, const char* sort, Select2 select, const int* n, double* a,
            const int* lda, int* sdim, double* wr, double* wi, double* vs, const int* ldvs,
            double* work, const int* lwork, int* bwork, int* info, size_t, size_t);
void zgees_(const char* jobvs, const char* sort, SelectZ1 select, const int* n, double* a,
            const int* lda, int* sdim, double* w, double* vs, const int* ldvs, double* work,
            const int* lwork, double* rwork, int* bwork, int* info, size_t, size_t);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* wr, double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
            double* work, const int* lwork, int* info, size_t, size_t);
void zgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* w, double* vl, const int* ldvl, double* vr, const int* ldvr, double* work,
            const int* lwork, double* rwork, int* info, size_t, size_t);
void dgegv_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* b, const int* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            size_t, size_t);
void zgegv_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* b, const int* ldb, double* alpha, double* beta, double* vl, const int* ldvl,
            double* vr, const int* ldvr, double* work, const int* lwork, double* rwork, int* info,
            size_t, size_t);
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau,
             double* work, const int* lwork, int* info);
void zgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau,
             double* work, const int* lwork, int* info);
void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, double* s, const double* rcond, int* rank, double* work,
             const int* lwork, int* info);
void zgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, double* s, const double* rcond, int* rank, double* work,
             const int* lwork, double* rwork, int* info);
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, int* info);
void zgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, double* rwork, int* info);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void zgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void zgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t, size_t);
void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, double* rwork, int* info, size_t, size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgges_(const char* jobvsl, const char* jobvsr, const char* sort, Select3 selctg, const int* n,
            double* a, const int* lda, double* b, const int* ldb, int* sdim, double* alphar,
            double* alphai, double* beta, double* vsl, const int* ldvsl, double* vsr,
            const int* ldvsr, double* work, const int* lwork, int* bwork, int* info, size_t, size_t,
            size_t);
void zgges_(const char* jobvsl, const char* jobvsr, const char* sort, SelectZ2 selctg, const int* n,
            double* a, const int* lda, double* b, const int* ldb, int* sdim, double* alpha,
            double* beta, double* vsl, const int* ldvsl, double* vsr, const int* ldvsr,
            double* work, const int* lwork, double* rwork, int* bwork, int* info, size_t, size_t,
            size_t);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, size_t);
double zlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, size_t);
void dorghr_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda,
             const double* tau, double* work, const int* lwork, int* info);
void zunghr_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda,
             const double* tau, double* work, const int* lwork, int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau,
             double* work, const int* lwork, int* info);
void zung2r_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau,
             double* work, int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void zpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t, size_t);
// libf2c's complex division, logarithm and square root.
void z_div(F2cComplex* c, F2cComplex* a, F2cComplex* b);
void z_log(F2cComplex* r, F2cComplex* z);
void z_sqrt(F2cComplex* r, F2cComplex* z);
}

// ---------------------------------------------------------------------------------------------
// The libraries and the routines looked up in each, one row per routine.

/// The libraries the binding opens, in the order they are opened.
enum class Library { lapack, blas, f2c };
inline constexpr int kLibraryCount = 3;

#define MV_LAPACK_ROUTINES(X) \
    X(lapack, dgebal_)        \
    X(lapack, zgebal_)        \
    X(lapack, dgecon_)        \
    X(lapack, zgecon_)        \
    X(lapack, dgees_)         \
    X(lapack, zgees_)         \
    X(lapack, dgeev_)         \
    X(lapack, zgeev_)         \
    X(lapack, dgegv_)         \
    X(lapack, zgegv_)         \
    X(lapack, dgehrd_)        \
    X(lapack, zgehrd_)        \
    X(lapack, dgelss_)        \
    X(lapack, zgelss_)        \
    X(lapack, dgeqpf_)        \
    X(lapack, zgeqpf_)        \
    X(lapack, dgeqrf_)        \
    X(lapack, zgeqrf_)        \
    X(lapack, dgesv_)         \
    X(lapack, zgesv_)         \
    X(lapack, dgesvd_)        \
    X(lapack, zgesvd_)        \
    X(lapack, dgetrf_)        \
    X(lapack, zgetrf_)        \
    X(lapack, dgges_)         \
    X(lapack, zgges_)         \
    X(lapack, dlange_)        \
    X(lapack, zlange_)        \
    X(lapack, dorghr_)        \
    X(lapack, zunghr_)        \
    X(lapack, dorgqr_)        \
    X(lapack, zung2r_)        \
    X(lapack, dpotrf_)        \
    X(lapack, zpotrf_)        \
    X(blas, zgemm_)           \
    X(f2c, z_div)             \
    X(f2c, z_log)             \
    X(f2c, z_sqrt)

/// One pointer per routine, named and typed after its prototype.
struct Routines {
#define MV_LAPACK_POINTER(library, name) decltype(&::mervato::lapack::name) name;
    MV_LAPACK_ROUTINES(MV_LAPACK_POINTER)
#undef MV_LAPACK_POINTER
};

/// The file names the libraries are opened by: the generic names, so that an optimised provider
/// installed as their alternative is used.
struct LibraryNames {
    const char* lapack = "liblapack.so.3";
    const char* blas = "libblas.so.3";
    const char* f2c = "libf2c.so.2";
};

/// Opens the three libraries and fills the table, once: null when they are open, else the reason
/// they cannot be (a NUL-terminated text that names the library, valid until the next call). A
/// failed opening is tried again by the next call. An optimised BLAS reads its thread count from
/// the environment while it is loaded: unless OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or
/// OMP_NUM_THREADS names one, it is loaded with one thread, and the environment is left as it was.
const char* open_libraries();

/// The table of routines: every pointer is set once open_libraries has answered null.
const Routines& routines();

/// For tests: the names the next opening uses (no effect once the libraries are open).
void set_library_names(const LibraryNames& names);

// ---------------------------------------------------------------------------------------------
// The call record (lapack_binding.cpp, the translation unit that also defines xerbla_).

/// What the last call reported through XERBLA: the routine's name and the parameter number
/// (0: nothing reported).
struct IllegalArgument {
    char routine[8];
    int parameter;
};

/// Clears the XERBLA record, counts one call and answers the routines (the wrappers call it
/// first). The libraries are opened when they are not yet; a program whose handlers did not open
/// them first (open_libraries) and that cannot open them stops with the reason.
const Routines& begin_call();
/// After the call: INFO, or minus the parameter number when XERBLA was called.
int end_call(int info);
/// The record of the last call.
const IllegalArgument& last_illegal_argument();
/// Calls made through the wrappers since the start of the thread.
int64_t call_count();

/// LWORK for a work area of `elements` elements, clamped to INT_MAX (LAPACK's INTEGER).
constexpr int clamp_lwork(int64_t elements) {
    return elements > INT_MAX ? INT_MAX : static_cast<int>(elements < 0 ? 0 : elements);
}

// ---------------------------------------------------------------------------------------------
// Wrappers: scalars by value, the INFO of the call as the result (see end_call). Job arguments
// are single characters.

inline int gebal(bool cplx, char job, int n, double* a, int lda, int* ilo, int* ihi,
                 double* scale) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zgebal_ : r.dgebal_)(&job, &n, a, &lda, ilo, ihi, scale, &info, 1);
    return end_call(info);
}

inline int dgecon(char norm, int n, const double* a, int lda, double anorm, double* rcond,
                  double* work, int* iwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgecon_(&norm, &n, a, &lda, &anorm, rcond, work, iwork, &info, 1);
    return end_call(info);
}
inline int zgecon(char norm, int n, const double* a, int lda, double anorm, double* rcond,
                  double* work, double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgecon_(&norm, &n, a, &lda, &anorm, rcond, work, rwork, &info, 1);
    return end_call(info);
}

inline int dgeev(char jobvl, char jobvr, int n, double* a, int lda, double* wr, double* wi,
                 double* vl, int ldvl, double* vr, int ldvr, double* work, int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgeev_(&jobvl, &jobvr, &n, a, &lda, wr, wi, vl, &ldvl, vr, &ldvr, work, &lwork, &info, 1, 1);
    return end_call(info);
}
inline int zgeev(char jobvl, char jobvr, int n, double* a, int lda, double* w, double* vl, int ldvl,
                 double* vr, int ldvr, double* work, int lwork, double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgeev_(&jobvl, &jobvr, &n, a, &lda, w, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info, 1,
             1);
    return end_call(info);
}

inline int zgees(char jobvs, char sort, int n, double* a, int lda, int* sdim, double* w, double* vs,
                 int ldvs, double* work, int lwork, double* rwork, int* bwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgees_(&jobvs, &sort, nullptr, &n, a, &lda, sdim, w, vs, &ldvs, work, &lwork, rwork, bwork,
             &info, 1, 1);
    return end_call(info);
}

inline int dgelss(int m, int n, int nrhs, double* a, int lda, double* b, int ldb, double* s,
                  double rcond, int* rank, double* work, int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, &info);
    return end_call(info);
}
inline int zgelss(int m, int n, int nrhs, double* a, int lda, double* b, int ldb, double* s,
                  double rcond, int* rank, double* work, int lwork, double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, rwork, &info);
    return end_call(info);
}

inline int gesv(bool cplx, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zgesv_ : r.dgesv_)(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    return end_call(info);
}

inline int getrf(bool cplx, int m, int n, double* a, int lda, int* ipiv) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zgetrf_ : r.dgetrf_)(&m, &n, a, &lda, ipiv, &info);
    return end_call(info);
}

inline int dgesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u,
                  int ldu, double* vt, int ldvt, double* work, int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info, 1, 1);
    return end_call(info);
}

inline int zgesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u,
                  int ldu, double* vt, int ldvt, double* work, int lwork, double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info, 1,
              1);
    return end_call(info);
}

inline int geqrf(bool cplx, int m, int n, double* a, int lda, double* tau, double* work,
                 int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zgeqrf_ : r.dgeqrf_)(&m, &n, a, &lda, tau, work, &lwork, &info);
    return end_call(info);
}

inline int dgeqpf(int m, int n, double* a, int lda, int* jpvt, double* tau, double* work) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgeqpf_(&m, &n, a, &lda, jpvt, tau, work, &info);
    return end_call(info);
}
inline int zgeqpf(int m, int n, double* a, int lda, int* jpvt, double* tau, double* work,
                  double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgeqpf_(&m, &n, a, &lda, jpvt, tau, work, rwork, &info);
    return end_call(info);
}

inline int dorgqr(int m, int n, int k, double* a, int lda, const double* tau, double* work,
                  int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dorgqr_(&m, &n, &k, a, &lda, tau, work, &lwork, &info);
    return end_call(info);
}
inline int zung2r(int m, int n, int k, double* a, int lda, const double* tau, double* work) {
    int info = 0;
    const Routines& r = begin_call();
    r.zung2r_(&m, &n, &k, a, &lda, tau, work, &info);
    return end_call(info);
}

inline int potrf(bool cplx, char uplo, int n, double* a, int lda) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zpotrf_ : r.dpotrf_)(&uplo, &n, a, &lda, &info, 1);
    return end_call(info);
}

inline int dgees(char jobvs, char sort, int n, double* a, int lda, int* sdim, double* wr,
                 double* wi, double* vs, int ldvs, double* work, int lwork, int* bwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgees_(&jobvs, &sort, nullptr, &n, a, &lda, sdim, wr, wi, vs, &ldvs, work, &lwork, bwork,
             &info, 1, 1);
    return end_call(info);
}

inline int dgegv(char jobvl, char jobvr, int n, double* a, int lda, double* b, int ldb,
                 double* alphar, double* alphai, double* beta, double* vl, int ldvl, double* vr,
                 int ldvr, double* work, int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.dgegv_(&jobvl, &jobvr, &n, a, &lda, b, &ldb, alphar, alphai, beta, vl, &ldvl, vr, &ldvr, work,
             &lwork, &info, 1, 1);
    return end_call(info);
}
inline int zgegv(char jobvl, char jobvr, int n, double* a, int lda, double* b, int ldb,
                 double* alpha, double* beta, double* vl, int ldvl, double* vr, int ldvr,
                 double* work, int lwork, double* rwork) {
    int info = 0;
    const Routines& r = begin_call();
    r.zgegv_(&jobvl, &jobvr, &n, a, &lda, b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr, work, &lwork,
             rwork, &info, 1, 1);
    return end_call(info);
}

inline int dgges(char jobvsl, char jobvsr, int n, double* a, int lda, double* b, int ldb,
                 int* sdim, double* alphar, double* alphai, double* beta, double* vsl, int ldvsl,
                 double* vsr, int ldvsr, double* work, int lwork) {
    int info = 0;
    const char sort = 'N';
    const Routines& r = begin_call();
    r.dgges_(&jobvsl, &jobvsr, &sort, nullptr, &n, a, &lda, b, &ldb, sdim, alphar, alphai, beta,
             vsl, &ldvsl, vsr, &ldvsr, work, &lwork, nullptr, &info, 1, 1, 1);
    return end_call(info);
}
inline int zgges(char jobvsl, char jobvsr, int n, double* a, int lda, double* b, int ldb,
                 int* sdim, double* alpha, double* beta, double* vsl, int ldvsl, double* vsr,
                 int ldvsr, double* work, int lwork, double* rwork) {
    int info = 0;
    const char sort = 'N';
    const Routines& r = begin_call();
    r.zgges_(&jobvsl, &jobvsr, &sort, nullptr, &n, a, &lda, b, &ldb, sdim, alpha, beta, vsl, &ldvsl,
             vsr, &ldvsr, work, &lwork, rwork, nullptr, &info, 1, 1, 1);
    return end_call(info);
}

inline int gehrd(bool cplx, int n, int ilo, int ihi, double* a, int lda, double* tau, double* work,
                 int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zgehrd_ : r.dgehrd_)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
    return end_call(info);
}
inline int orghr(bool cplx, int n, int ilo, int ihi, double* a, int lda, const double* tau,
                 double* work, int lwork) {
    int info = 0;
    const Routines& r = begin_call();
    (cplx ? r.zunghr_ : r.dorghr_)(&n, &ilo, &ihi, a, &lda, tau, work, &lwork, &info);
    return end_call(info);
}

inline double lange(bool cplx, char norm, int m, int n, const double* a, int lda, double* work) {
    const Routines& r = begin_call();
    const double norm_value = (cplx ? r.zlange_ : r.dlange_)(&norm, &m, &n, a, &lda, work, 1);
    end_call(0);
    return norm_value;
}

inline void zgemm(char transa, char transb, int m, int n, int k, const double* alpha,
                  const double* a, int lda, const double* b, int ldb, const double* beta, double* c,
                  int ldc) {
    const Routines& r = begin_call();
    r.zgemm_(&transa, &transb, &m, &n, &k, alpha, a, &lda, b, &ldb, beta, c, &ldc, 1, 1);
    end_call(0);
}

}  // namespace lapack
}  // namespace mervato
