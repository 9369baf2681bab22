// The matrix product kernels and the magic squares. The product runs in i-p-j order: the running
// sums stay in the result rows and B is read along its rows with unit stride, so the inner loop
// vectorises across columns. Blocks over columns, over p (in ascending order only) and tiles of
// rows reuse what the caches hold; each element still adds its terms in the order p = 0 .. k-1
// starting from 0, which gives the bits of the plain triple loop.
#include <algorithm>
#include <cstddef>

#include "builtins/matrix_kernels.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

constexpr int32_t kColumnBlock = 256;  // result columns per block: 4 rows x 2 KB stay in L1
constexpr int32_t kDepthBlock = 128;   // rows of B per panel: 128 x 2 KB fit L2
constexpr int32_t kRowTile = 4;        // result rows sharing each load of B

// Rows [i0, i0 + rows) of C, columns [j0, j0 + w), terms p in [p0, p1).
void real_tile(int32_t rows, int32_t k, int32_t n, const double* A, const double* B, double* C,
               int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
    if (rows == kRowTile) {
        double* __restrict c0 = C + static_cast<Index>(i0) * n + j0;
        double* __restrict c1 = c0 + n;
        double* __restrict c2 = c1 + n;
        double* __restrict c3 = c2 + n;
        const double* a0 = A + static_cast<Index>(i0) * k;
        for (int32_t p = p0; p < p1; ++p) {
            const double x0 = a0[p], x1 = a0[k + p], x2 = a0[2 * k + p], x3 = a0[3 * k + p];
            const double* __restrict b = B + static_cast<Index>(p) * n + j0;
            for (int32_t j = 0; j < w; ++j) {
                const double y = b[j];
                c0[j] += x0 * y;
                c1[j] += x1 * y;
                c2[j] += x2 * y;
                c3[j] += x3 * y;
            }
        }
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        double* __restrict c = C + static_cast<Index>(i0 + r) * n + j0;
        const double* a = A + static_cast<Index>(i0 + r) * k;
        for (int32_t p = p0; p < p1; ++p) {
            const double x = a[p];
            const double* __restrict b = B + static_cast<Index>(p) * n + j0;
            for (int32_t j = 0; j < w; ++j)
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
        const bool pair = r + 1 < rows;
        double* __restrict cr0 = C + static_cast<Index>(i0 + r) * n + j0;
        double* __restrict ci0 = cr0 + c_plane;
        double* __restrict cr1 = pair ? cr0 + n : nullptr;
        double* __restrict ci1 = pair ? ci0 + n : nullptr;
        const double* ar = A + static_cast<Index>(i0 + r) * k;
        const double* ai = ar + a_plane;
        for (int32_t p = p0; p < p1; ++p) {
            const double* __restrict br = B + static_cast<Index>(p) * n + j0;
            const double* __restrict bi = br + b_plane;
            const double xr0 = ar[p], xi0 = ai[p];
            if (pair) {
                const double xr1 = ar[k + p], xi1 = ai[k + p];
                for (int32_t j = 0; j < w; ++j) {
                    const double yr = br[j], yi = bi[j];
                    cr0[j] += xr0 * yr - xi0 * yi;
                    ci0[j] += xr0 * yi + xi0 * yr;
                    cr1[j] += xr1 * yr - xi1 * yi;
                    ci1[j] += xr1 * yi + xi1 * yr;
                }
            } else {
                for (int32_t j = 0; j < w; ++j) {
                    const double yr = br[j], yi = bi[j];
                    cr0[j] += xr0 * yr - xi0 * yi;
                    ci0[j] += xr0 * yi + xi0 * yr;
                }
            }
        }
    }
}

template <typename Tile>
void blocked(int32_t m, int32_t k, int32_t n, Tile tile) {
    for (int32_t j0 = 0; j0 < n; j0 += kColumnBlock) {
        const int32_t w = std::min(kColumnBlock, n - j0);
        for (int32_t p0 = 0; p0 < k; p0 += kDepthBlock) {
            const int32_t p1 = std::min(k, p0 + kDepthBlock);
            for (int32_t i0 = 0; i0 < m; i0 += kRowTile)
                tile(std::min(kRowTile, m - i0), i0, j0, w, p0, p1);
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

void matmul_real(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C) {
    std::fill(C, C + static_cast<Index>(m) * n, 0.0);
    blocked(m, k, n, [&](int32_t rows, int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
        real_tile(rows, k, n, A, B, C, i0, j0, w, p0, p1);
    });
}

void matmul_complex(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C) {
    std::fill(C, C + 2 * static_cast<Index>(m) * n, 0.0);
    blocked(m, k, n, [&](int32_t rows, int32_t i0, int32_t j0, int32_t w, int32_t p0, int32_t p1) {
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
