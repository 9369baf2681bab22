// The matrix product kernels and the magic squares. The product runs in i-p-j order: the running
// sums stay in the result (in registers for a tile of 4 rows x 8 columns, as vector lanes across
// the columns) and B is read along its rows with unit stride. Blocks over columns and over p (in
// ascending order only) reuse what the caches hold; each element still adds its terms in the
// order p = 0 .. k-1 starting from 0, which gives the bits of the plain triple loop.
#include <algorithm>
#include <cstddef>

#include "builtins/matrix_kernels.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

constexpr int32_t kColumnBlock = 256;  // result columns per block
constexpr int32_t kDepthBlock = 256;   // rows of B per panel: 256 x 2 KB stay in L2
constexpr int32_t kRowTile = 4;        // result rows sharing each load of B

// Vectors of four doubles (GCC vector extensions): each lane is plain IEEE arithmetic, and with
// contraction off no multiply and add are ever fused, so the lanes give the scalar bits.
typedef double Vec4 __attribute__((vector_size(32), aligned(8)));
// The helpers below are inlined into the tiles; no Vec4 ever crosses a call, so the note that a
// 32-byte vector's passing differs without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Vectors go in and out of the helpers by reference: a 32-byte vector passed by value would
// need AVX for its calling convention in the default clone, which clang refuses.
inline void load4(Vec4& v, const double* p) {
    __builtin_memcpy(&v, p, sizeof v);
}
inline void store4(double* p, const Vec4& v) {
    __builtin_memcpy(p, &v, sizeof v);
}
inline void splat(Vec4& v, double x) {
    v = Vec4{x, x, x, x};
}

// The register tile: 4 rows x 8 columns of C held in registers over the terms p0 .. p1 - 1,
// added in that order to the sums already in C.
#define MV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

MV_VECTOR_CLONES
void real_micro(int32_t k, int32_t n, const double* A, const double* B, double* C, int32_t i0,
                int32_t j0, int32_t p0, int32_t p1) {
    double* c = C + static_cast<Index>(i0) * n + j0;
    Vec4 c00, c01;
    load4(c00, c);
    load4(c01, c + 4);
    Vec4 c10, c11;
    load4(c10, c + n);
    load4(c11, c + n + 4);
    Vec4 c20, c21;
    load4(c20, c + 2 * n);
    load4(c21, c + 2 * n + 4);
    Vec4 c30, c31;
    load4(c30, c + 3 * n);
    load4(c31, c + 3 * n + 4);
    const double* a = A + static_cast<Index>(i0) * k;
    for (int32_t p = p0; p < p1; ++p) {
        const double* b = B + static_cast<Index>(p) * n + j0;
        Vec4 b0, b1;
        load4(b0, b);
        load4(b1, b + 4);
        Vec4 x;
        splat(x, a[p]);
        c00 += x * b0;
        c01 += x * b1;
        splat(x, a[k + p]);
        c10 += x * b0;
        c11 += x * b1;
        splat(x, a[2 * k + p]);
        c20 += x * b0;
        c21 += x * b1;
        splat(x, a[3 * k + p]);
        c30 += x * b0;
        c31 += x * b1;
    }
    store4(c, c00);
    store4(c + 4, c01);
    store4(c + n, c10);
    store4(c + n + 4, c11);
    store4(c + 2 * n, c20);
    store4(c + 2 * n + 4, c21);
    store4(c + 3 * n, c30);
    store4(c + 3 * n + 4, c31);
}

// The complex register tile: 2 rows x 8 columns, both planes.
MV_VECTOR_CLONES
void complex_micro(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C,
                   int32_t i0, int32_t j0, int32_t p0, int32_t p1) {
    const Index a_plane = static_cast<Index>(m) * k;
    const Index b_plane = static_cast<Index>(k) * n;
    const Index c_plane = static_cast<Index>(m) * n;
    double* cr = C + static_cast<Index>(i0) * n + j0;
    double* ci = cr + c_plane;
    Vec4 r00, r01, i00, i01;
    load4(r00, cr);
    load4(r01, cr + 4);
    load4(i00, ci);
    load4(i01, ci + 4);
    Vec4 r10, r11;
    load4(r10, cr + n);
    load4(r11, cr + n + 4);
    Vec4 i10, i11;
    load4(i10, ci + n);
    load4(i11, ci + n + 4);
    const double* ar = A + static_cast<Index>(i0) * k;
    const double* ai = ar + a_plane;
    for (int32_t p = p0; p < p1; ++p) {
        const double* br = B + static_cast<Index>(p) * n + j0;
        const double* bi = br + b_plane;
        Vec4 yr0, yr1, yi0, yi1;
        load4(yr0, br);
        load4(yr1, br + 4);
        load4(yi0, bi);
        load4(yi1, bi + 4);
        Vec4 xr, xi;
        splat(xr, ar[p]);
        splat(xi, ai[p]);
        r00 += xr * yr0 - xi * yi0;
        i00 += xr * yi0 + xi * yr0;
        r01 += xr * yr1 - xi * yi1;
        i01 += xr * yi1 + xi * yr1;
        splat(xr, ar[k + p]);
        splat(xi, ai[k + p]);
        r10 += xr * yr0 - xi * yi0;
        i10 += xr * yi0 + xi * yr0;
        r11 += xr * yr1 - xi * yi1;
        i11 += xr * yi1 + xi * yr1;
    }
    store4(cr, r00);
    store4(cr + 4, r01);
    store4(ci, i00);
    store4(ci + 4, i01);
    store4(cr + n, r10);
    store4(cr + n + 4, r11);
    store4(ci + n, i10);
    store4(ci + n + 4, i11);
}

constexpr int32_t kMicroColumns = 8;

// Rows [i0, i0 + rows) of C, columns [j0, j0 + w), terms p in [p0, p1): register tiles where
// they fit, one row at a time for the rest.
void real_tile(int32_t rows, int32_t k, int32_t n, const double* A, const double* B, double* C,
               int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
    int32_t done = 0;
    if (rows == kRowTile) {
        for (; done + kMicroColumns <= w; done += kMicroColumns)
            real_micro(k, n, A, B, C, i0, j0 + done, p0, p1);
        if (done == w) return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        double* __restrict c = C + static_cast<Index>(i0 + r) * n + j0;
        const double* a = A + static_cast<Index>(i0 + r) * k;
        for (int32_t p = p0; p < p1; ++p) {
            const double x = a[p];
            const double* __restrict b = B + static_cast<Index>(p) * n + j0;
            for (int32_t j = done; j < w; ++j)
                c[j] += x * b[j];
        }
    }
}

// The complex tile, two rows at a time over the four planes.
void complex_tile(int32_t rows, int32_t m, int32_t k, int32_t n, const double* A, const double* B,
                  double* C, int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
    const Index a_plane = static_cast<Index>(m) * k;
    const Index b_plane = static_cast<Index>(k) * n;
    const Index c_plane = static_cast<Index>(m) * n;
    for (int32_t r = 0; r < rows; r += 2) {
        int32_t done = 0;
        if (r + 1 < rows) {
            for (; done + kMicroColumns <= w; done += kMicroColumns)
                complex_micro(m, k, n, A, B, C, i0 + r, j0 + done, p0, p1);
        }
        for (int32_t q = r; q < rows && q < r + 2; ++q) {
            double* __restrict cr = C + static_cast<Index>(i0 + q) * n + j0;
            double* __restrict ci = cr + c_plane;
            const double* ar = A + static_cast<Index>(i0 + q) * k;
            const double* ai = ar + a_plane;
            for (int32_t p = p0; p < p1; ++p) {
                const double* __restrict br = B + static_cast<Index>(p) * n + j0;
                const double* __restrict bi = br + b_plane;
                const double xr = ar[p], xi = ai[p];
                for (int32_t j = done; j < w; ++j) {
                    const double yr = br[j], yi = bi[j];
                    cr[j] += xr * yr - xi * yi;
                    ci[j] += xr * yi + xi * yr;
                }
            }
        }
    }
}

// The break poll counts each tile's multiply-adds: at most 4 x 256 x 256 per tile.
template <typename Tile>
void blocked(int32_t m, int32_t k, int32_t n, WorkPoll* poll, Tile tile) {
    for (int32_t j0 = 0; j0 < n; j0 += kColumnBlock) {
        const int32_t w = std::min(kColumnBlock, n - j0);
        for (int32_t p0 = 0; p0 < k; p0 += kDepthBlock) {
            const int32_t p1 = std::min(k, p0 + kDepthBlock);
            for (int32_t i0 = 0; i0 < m; i0 += kRowTile) {
                const int32_t rows = std::min(kRowTile, m - i0);
                tile(rows, i0, j0, w, p0, p1);
                if (work_done(poll, int64_t{rows} * w * (p1 - p0))) return;
            }
        }
    }
}

// The odd square's staircase, which writes m*i + j + 1 along each run of m cells.
void staircase(double* a, int32_t m, int32_t stride) {
    int32_t r = 0, c = (m - 1) / 2;
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < m; ++j) {
            a[static_cast<Index>(r) * stride + c] = static_cast<double>(m) * i + j + 1;
            r = (r + m - 1) % m;
            c = (c + 1) % m;
        }
        r = (r + 2) % m;
        c = (c + m - 1) % m;
    }
}

void swap_cells(double* a, Index x, Index y) {
    const double t = a[x];
    a[x] = a[y];
    a[y] = t;
}

}  // namespace

void matmul_real(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C,
                 WorkPoll* poll) {
    std::fill(C, C + static_cast<Index>(m) * n, 0.0);
    blocked(m, k, n, poll, [&](int32_t rows, int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
        real_tile(rows, k, n, A, B, C, i0, j0, w, p0, p1);
    });
}

void matmul_complex(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C,
                    WorkPoll* poll) {
    std::fill(C, C + 2 * static_cast<Index>(m) * n, 0.0);
    blocked(m, k, n, poll, [&](int32_t rows, int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
        complex_tile(rows, m, k, n, A, B, C, i0, j0, w, p0, p1);
    });
}

void fill_odd_magic_square(double* a, int32_t m, int32_t stride) {
    if (m > 0) staircase(a, m, stride);
}

void fill_magic_square(double* a, int32_t n) {
    if (n <= 0) return;
    if (n % 2 == 1) {
        fill_odd_magic_square(a, n, n);
        return;
    }
    const double nn = static_cast<double>(n) * n;
    if (n % 4 == 0) {
        auto outer = [](int32_t i) { return i % 4 == 0 || i % 4 == 3; };
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                const double v = static_cast<double>(n) * i + j + 1;
                a[static_cast<Index>(i) * n + j] = outer(i) != outer(j) ? v : nn + 1 - v;
            }
        }
        return;
    }
    const int32_t m = n / 2;
    const int32_t k = (m - 1) / 2;
    const double mm = static_cast<double>(m) * m;
    fill_odd_magic_square(a, m, n);
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < m; ++j) {
            const double v = a[static_cast<Index>(i) * n + j];
            a[static_cast<Index>(i) * n + j + m] = v + 2 * mm;
            a[static_cast<Index>(i + m) * n + j] = v + 3 * mm;
            a[static_cast<Index>(i + m) * n + j + m] = v + mm;
        }
    }
    auto exchange_column = [&](int32_t c) {
        for (int32_t i = 0; i < m; ++i)
            swap_cells(a, static_cast<Index>(i) * n + c, static_cast<Index>(i + m) * n + c);
    };
    for (int32_t c = 0; c < k; ++c)
        exchange_column(c);
    swap_cells(a, static_cast<Index>(k) * n, static_cast<Index>(k + m) * n);
    swap_cells(a, static_cast<Index>(k) * n + k, static_cast<Index>(k + m) * n + k);
    for (int32_t c = n - k + 1; c < n; ++c)
        exchange_column(c);
}

}  // namespace mervato
