// Computational geometry over scattered points (the rows of an n x d matrix): Delaunay
// triangulation by incremental insertion with circumsphere tests, Voronoi vertices and cells,
// the simplex holding each query point and linear or nearest-neighbour interpolation. Every
// working list lives in the free part of the data stack.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "builtins/matrix_kernels.h"
#include "engine/numeric_constants.h"
#include "linalg/linalg.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

/// The working lists of a triangulation in the free data stack: f simplices of d + 1 vertices.
struct Simplices {
    int32_t d = 0;
    int64_t f = 0;
    int64_t count = 0;
    double* centre = nullptr;   // d per simplex
    double* radius2 = nullptr;  // one per simplex
    int32_t* vertex = nullptr;  // d + 1 per simplex; -1 first marks a deleted one
    int32_t* facet = nullptr;   // d per facet-buffer entry
    int32_t* at(int64_t s) const { return vertex + s * (d + 1); }
};

/// Moves the surviving simplices down over the deleted ones from position first on.
void compact(Simplices& list, int64_t first) {
    const int32_t d = list.d;
    int64_t to = first;
    for (int64_t s = first; s < list.count; ++s) {
        if (list.at(s)[0] < 0) continue;
        if (to != s) {
            std::memmove(list.at(to), list.at(s), sizeof(int32_t) * (d + 1));
            std::memmove(list.centre + to * d, list.centre + s * d, sizeof(double) * d);
            list.radius2[to] = list.radius2[s];
        }
        ++to;
    }
    list.count = to;
}

/// Inserts point r: removes the simplices whose circumsphere holds it and joins it to the
/// boundary facets of the cavity they leave.
int insert_point(const double* X, Simplices& list, int32_t r, double* scratch) {
    const int32_t d = list.d;
    const double* p = X + int64_t{r} * d;
    int64_t facets = 0;
    int64_t first_deleted = -1;
    for (int64_t s = 0; s < list.count; ++s) {
        const double* c = list.centre + s * d;
        double dist2 = 0;
        for (int32_t k = 0; k < d; ++k)
            dist2 += (p[k] - c[k]) * (p[k] - c[k]);
        if (dist2 >= list.radius2[s]) continue;  // a NaN comparison makes the simplex bad
        int32_t* v = list.at(s);
        for (int32_t omit = 0; omit <= d; ++omit) {
            int32_t face[kMaxListDims + 1];
            for (int32_t k = 0, j = 0; k <= d; ++k)
                if (k != omit) face[j++] = v[k];
            int64_t found = -1;
            for (int64_t e = 0; e < facets && found < 0; ++e)
                if (std::equal(face, face + d, list.facet + e * d)) found = e;
            if (found >= 0) {
                std::memmove(list.facet + found * d, list.facet + (found + 1) * d,
                             sizeof(int32_t) * d * (facets - found - 1));
                --facets;
            } else {
                if (facets == list.f) return err::dataOverflow;
                std::copy(face, face + d, list.facet + facets * d);
                ++facets;
            }
        }
        v[0] = -1;
        if (first_deleted < 0) first_deleted = s;
    }
    if (first_deleted >= 0) compact(list, first_deleted);
    for (int64_t e = 0; e < facets; ++e) {
        if (list.count == list.f) return err::dataOverflow;
        int32_t* v = list.at(list.count);
        std::copy(list.facet + e * d, list.facet + (e + 1) * d, v);
        v[d] = r;
        circumsphere(X, d, v, list.centre + list.count * d, &list.radius2[list.count], scratch);
        ++list.count;
    }
    return err::ok;
}

/// Position in storage of element k (in column order) of an array of the given dimensions.
int64_t storage_of(int32_t ndims, const int32_t* dims, int64_t k) {
    const int64_t rows = dims[0], cols = ndims > 1 ? dims[1] : 1;
    const int64_t plane = rows * cols;
    const int64_t page = k / plane, within = k % plane;
    return (page * rows + within % rows) * cols + within / rows;
}

/// Restores X (n x d) on top from the augmented matrix after a failed triangulation.
void restore_points(EngineContext* ctx, int32_t n, int32_t d, bool onhull) {
    if (onhull) drop_below(ctx, 0, 1);
    pop_matrix(ctx, nullptr, nullptr, nullptr, nullptr);
    push_matrix(ctx, n, d, nullptr, nullptr);
}

/// Reads the real n x d point matrix at the depth; 46 for anything else.
int read_points(EngineContext* ctx, int depth, int32_t* n, int32_t* d, double** X) {
    double* im = nullptr;
    if (get_matrix(ctx, depth, n, d, X, &im) != 0 || im != nullptr) return err::wrongType46;
    return err::ok;
}

/// Copies the rows of the triangulation into T as 1-based indices.
void write_triangles(const Simplices& list, double* T) {
    for (int64_t s = 0; s < list.count; ++s)
        for (int32_t k = 0; k <= list.d; ++k)
            T[s * (list.d + 1) + k] = list.at(s)[k] + 1.0;
}

/// The triangulation of the points on top: replaces them by T, with onhull beneath it when
/// asked.
int triangulate(EngineContext* ctx, bool want_onhull) {
    int32_t n = 0, d = 0;
    double* X = nullptr;
    if (int e = read_points(ctx, 0, &n, &d, &X)) return e;
    if (n == 0 || d == 0) {
        drop_below(ctx, 0, 1);
        if (want_onhull) {
            const int32_t dims[2] = {n, 1};
            uint8_t* flags = nullptr;
            if (int e = push_logical_array(ctx, 2, dims, &flags)) return e;
        }
        return push_empty(ctx);
    }
    if (d > kMaxListDims) return err::badSize;
    pop_matrix(ctx, nullptr, nullptr, nullptr, nullptr);
    if (int e = push_matrix(ctx, n + d + 1, d, &X, nullptr)) {
        push_matrix(ctx, n, d, nullptr, nullptr);
        return e;
    }
    uint8_t* onhull = nullptr;
    if (want_onhull) {
        const int32_t dims[2] = {n, 1};
        if (int e = push_logical_array(ctx, 2, dims, &onhull)) {
            restore_points(ctx, n, d, false);
            return e;
        }
    }
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    const int64_t scratch_units = circumsphere_scratch(d);
    Simplices list;
    list.d = d;
    list.f = std::max<int64_t>(0, (free_bytes - 8 * scratch_units) / (16 * int64_t{d} + 12));
    if (list.f < int64_t{n} + d) {
        restore_points(ctx, n, d, want_onhull);
        return err::dataOverflow;
    }
    auto* scratch = static_cast<double*>(low);
    list.centre = scratch + scratch_units;
    list.radius2 = list.centre + list.f * d;
    list.vertex = reinterpret_cast<int32_t*>(list.radius2 + list.f);
    list.facet = list.vertex + list.f * (d + 1);

    // The enclosing simplex: far below the points in every coordinate, one vertex far out
    // along each axis.
    for (int32_t r = 0; r < d; ++r) {
        double lo = X[r], hi = X[r];
        for (int32_t i = 1; i < n; ++i) {
            lo = std::min(lo, X[int64_t{i} * d + r]);
            hi = std::max(hi, X[int64_t{i} * d + r]);
        }
        lo -= (hi - lo) * 100000;
        hi += 3 * (hi - lo);
        for (int32_t k = 0; k <= d; ++k)
            X[int64_t{n + k} * d + r] = k == r ? lo + d * (hi - lo) : lo;
        list.centre[r] = (lo + hi) / 2;
    }
    list.radius2[0] = kInf;
    for (int32_t k = 0; k <= d; ++k)
        list.vertex[k] = n + k;
    list.count = 1;

    for (int32_t r = 0; r < n; ++r) {
        int e = insert_point(X, list, r, scratch);
        if (e == 0 && poll_abort(ctx)) e = err::halted;
        if (e != 0) {
            restore_points(ctx, n, d, want_onhull);
            return e;
        }
    }
    int64_t first = -1;
    for (int64_t s = 0; s < list.count; ++s) {
        int32_t* v = list.at(s);
        if (*std::max_element(v, v + d + 1) < n) continue;
        if (onhull)
            for (int32_t k = 0; k <= d; ++k)
                if (v[k] < n) onhull[v[k]] = 1;
        v[0] = -1;
        if (first < 0) first = s;
    }
    if (first >= 0) compact(list, first);

    // T lands where the augmented points were; it ends before the vertex lists it is read
    // from, as the circumcentres and radii alone span f (d + 1) doubles.
    drop_below(ctx, want_onhull ? 1 : 0, 1);
    double* T = nullptr;
    push_matrix(ctx, static_cast<int32_t>(list.count), d + 1, &T, nullptr);
    write_triangles(list, T);
    return err::ok;
}

/// Scratch doubles of the simplex search in d dimensions: M, its inverse, the permutation, the
/// query and its coordinates.
int64_t locate_scratch(int32_t d) {
    return 2 * int64_t{d + 1} * (d + 1) + 3 * int64_t{d + 1};
}

/// For each of the ni query rows, the first simplex of T (m rows of d + 1 one-based indices into
/// the n points of X) holding it: simplex[q] = s + 1 or 0, and its barycentric coordinates in
/// lambda (d + 1 per query; NaN rows for those not found), when lambda is given.
int locate(const double* X, int32_t n, int32_t d, const double* T, int32_t m, const double* XI,
           int32_t ni, int32_t* simplex, double* lambda, double* scratch) {
    const int32_t w = d + 1;
    double* M = scratch;
    double* inverse = M + w * w;
    double* query = inverse + w * w;
    double* coords = query + w;
    auto* perm = reinterpret_cast<int32_t*>(coords + w);
    std::fill(simplex, simplex + ni, 0);
    if (lambda) std::fill(lambda, lambda + int64_t{ni} * w, kNaN);
    for (int32_t s = 0; s < m; ++s) {
        const double* t = T + int64_t{s} * w;
        for (int32_t k = 0; k < w; ++k) {
            if (!std::isfinite(t[k])) return err::indexOutOfRange;
            const double index = std::trunc(t[k]) - 1;
            if (!(index >= 0 && index < n)) return err::indexOutOfRange;
            const double* p = X + static_cast<int64_t>(index) * d;
            for (int32_t r = 0; r < d; ++r)
                M[r * w + k] = p[r];
            M[d * w + k] = 1.0;
        }
        std::fill(inverse, inverse + w * w, 0.0);
        for (int32_t k = 0; k < w; ++k)
            inverse[k * w + k] = 1.0;
        gauss_solve_real(M, inverse, w, w, perm, false);
        for (int32_t q = 0; q < ni; ++q) {
            if (simplex[q] != 0) continue;
            std::copy(XI + int64_t{q} * d, XI + int64_t{q + 1} * d, query);
            query[d] = 1.0;
            bool inside = true;
            for (int32_t r = 0; r < w; ++r) {
                double sum = 0;
                for (int32_t k = 0; k < w; ++k)
                    sum += inverse[r * w + k] * query[k];
                coords[r] = sum;
                inside = inside && sum >= 0 && sum <= 1;
            }
            if (!inside) continue;
            simplex[q] = s + 1;
            if (lambda) std::copy(coords, coords + w, lambda + int64_t{q} * w);
        }
    }
    return err::ok;
}

/// Pushes the [x(:) y(:)] matrix of the two double arrays on top, removing them unless keep.
int push_points_from_xy(EngineContext* ctx, bool keep) {
    int32_t ndims[2] = {0, 0}, numel[2] = {0, 0};
    int32_t dims[2][kMaxListDims];
    double* re[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k)
        if (get_double_array(ctx, 1 - k, &ndims[k], dims[k], &numel[k], &re[k], nullptr) != 0)
            return err::wrongType46;
    if (numel[0] != numel[1]) return err::incompSize;
    double* P = nullptr;
    if (int e = push_matrix(ctx, numel[0], 2, &P, nullptr)) return e;
    for (int32_t i = 0; i < numel[0]; ++i)
        for (int k = 0; k < 2; ++k)
            P[2 * int64_t{i} + k] = re[k][storage_of(ndims[k], dims[k], i)];
    if (!keep) drop_below(ctx, 1, 2);
    return err::ok;
}

/// Voronoi vertices and, with two results, cells of the points on top; angular orders the cells
/// counter-clockwise around their (2-D) points.
int voronoi_of_points(EngineContext* ctx, int nargout, bool angular) {
    if (int e = check_args(ctx, 1, nullptr)) return e;
    if (int e = copy_values(ctx, 0, 1)) return e;
    if (int e = triangulate(ctx, true)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    // X, onhull, T.
    int32_t n = 0, d = 0, m = 0, w = 0;
    double* X = nullptr;
    get_matrix(ctx, 2, &n, &d, &X, nullptr);
    get_matrix(ctx, 0, &m, &w, nullptr, nullptr);
    if (w != d + 1 || m == 0) {
        drop_below(ctx, 0, 2);
        return err::incompSize;
    }
    if (int e = convert_to_int_class(ctx, 0, 4, false, false)) {
        drop_below(ctx, 0, 2);
        return e;
    }
    void* data = nullptr;
    get_int_array(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &data);
    const auto* T = static_cast<const int32_t*>(data);
    uint8_t* onhull = nullptr;
    get_int_array(ctx, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                  reinterpret_cast<void**>(&onhull));
    get_matrix(ctx, 2, &n, &d, &X, nullptr);

    double* V = nullptr;
    if (int e = push_matrix(ctx, m + 1, d, &V, nullptr)) {
        drop_below(ctx, 0, 2);
        return e;
    }
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(circumsphere_scratch(d)), &room)) {
        drop_below(ctx, 0, 3);
        return e;
    }
    std::fill(V, V + d, kInf);
    for (int32_t s = 0; s < m; ++s) {
        int32_t v[kMaxListDims + 1];
        for (int32_t k = 0; k <= d; ++k)
            v[k] = T[int64_t{s} * w + k] - 1;
        circumsphere(X, d, v, V + int64_t{s + 1} * d, nullptr, static_cast<double*>(room));
    }
    if (nargout < 2) {
        drop_below(ctx, 1, 3);
        return err::ok;
    }

    // The simplices of each point: counts, then offsets, then the lists in simplex order.
    const int64_t units = (3 * int64_t{n} + int64_t{w} * m) / 2 + 1;
    if (units > std::numeric_limits<int32_t>::max() ||
        reserve_scratch(ctx, static_cast<int32_t>(units), &room) != 0) {
        drop_below(ctx, 0, 3);
        return err::dataOverflow;
    }
    auto* count = static_cast<int32_t*>(room);
    int32_t* offset = count + n;
    int32_t* lists = offset + n + 1;
    std::fill(count, count + n, 0);
    for (int64_t k = 0; k < int64_t{m} * w; ++k)
        ++count[T[k] - 1];
    offset[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        offset[j + 1] = offset[j] + count[j];
        count[j] = 0;
    }
    for (int32_t s = 0; s < m; ++s)
        for (int32_t k = 0; k < w; ++k) {
            const int32_t j = T[int64_t{s} * w + k] - 1;
            lists[offset[j] + count[j]++] = s;
        }
    for (int32_t j = 0; j < n; ++j) {
        const int32_t length = count[j] + (onhull[j] ? 1 : 0);
        // The row and, for the angular order, its keys stay below the reserved lists.
        int32_t free_bytes = 0;
        get_free_space(ctx, &free_bytes, nullptr);
        const int64_t need = int64_t{length} * (angular ? 2 : 1) + units;
        double* row = nullptr;
        if (need > free_bytes / 8 || push_matrix(ctx, 1, length, &row, nullptr) != 0) {
            drop_below(ctx, 0, 3 + j);
            return err::dataOverflow;
        }
        int32_t at = 0;
        if (onhull[j]) row[at++] = 1;
        for (int32_t e = 0; e < count[j]; ++e)
            row[at++] = lists[offset[j] + e] + 2.0;
        if (angular && length > 0) {
            double* key = row + length;  // free room above the row
            for (int32_t e = 0; e < length; ++e) {
                const int64_t k = static_cast<int64_t>(row[e]) - 1;
                if (k == 0) {
                    key[e] = 10;
                    continue;
                }
                double angle =
                    std::atan2(V[k * d + 1] - X[int64_t{j} * d + 1], V[k * d] - X[int64_t{j} * d]);
                if (angle < 0) angle += 2 * std::numbers::pi;
                key[e] = angle;
            }
            shell_sort_real_with_tiebreak(key, row, length, 1, false);
            if (key[length - 1] == 10) {
                int32_t gap = length - 1;
                for (int32_t e = 1; e + 1 < length && gap == length - 1; ++e)
                    if (key[e] - key[e - 1] >= std::numbers::pi) gap = e;
                std::copy_backward(row + gap, row + length - 1, row + length);
                row[gap] = 1;
            }
        }
        if (poll_abort(ctx)) {
            drop_below(ctx, 0, 4 + j);
            return err::halted;
        }
    }
    if (int e = make_list(ctx, n, false, nullptr, 0)) {
        drop_below(ctx, 0, 3 + n);
        return e;
    }
    roll_values(ctx, 2, 1);
    drop_below(ctx, 2, 3);
    return err::ok;
}

/// griddatan on X, z, XI and the method letter (0 for linear, 'n' for nearest) below nothing.
int interpolate(EngineContext* ctx, bool nearest) {
    if (int e = copy_values(ctx, 2, 1)) return e;
    if (int e = triangulate(ctx, false)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    // X, z, XI, T: locate the queries.
    int32_t n = 0, d = 0, zr = 0, zc = 0, ni = 0, di = 0, m = 0;
    double *X = nullptr, *z = nullptr, *XI = nullptr, *T = nullptr;
    get_matrix(ctx, 0, &m, nullptr, &T, nullptr);
    get_matrix(ctx, 1, &ni, &di, &XI, nullptr);
    get_matrix(ctx, 2, &zr, &zc, &z, nullptr);
    get_matrix(ctx, 3, &n, &d, &X, nullptr);
    const int32_t w = d + 1;
    double* lambda = nullptr;
    if (int e = push_matrix(ctx, ni, w, &lambda, nullptr)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    const int32_t dims[2] = {ni, 1};
    int32_t* simplex = nullptr;
    double* zi = nullptr;
    void* room = nullptr;
    int pushed = 2;  // T and lambda
    int e = push_int_array(ctx, 2, dims, 4, false, reinterpret_cast<void**>(&simplex));
    if (e == 0) {
        ++pushed;
        e = push_matrix(ctx, ni, 1, &zi, nullptr);
    }
    if (e == 0) {
        ++pushed;
        e = reserve_scratch(ctx, static_cast<int32_t>(locate_scratch(d)), &room);
    }
    if (e == 0) e = locate(X, n, d, T, m, XI, ni, simplex, lambda, static_cast<double*>(room));
    if (e != 0) {
        drop_below(ctx, 0, pushed);
        return e;
    }
    for (int32_t q = 0; q < ni; ++q) {
        zi[q] = kNaN;
        if (simplex[q] == 0) continue;
        const double* t = T + int64_t{simplex[q] - 1} * w;
        const double* l = lambda + int64_t{q} * w;
        if (nearest) {
            int32_t best = 0;
            for (int32_t k = 1; k < w; ++k)
                if (l[k] > l[best]) best = k;
            zi[q] = z[static_cast<int64_t>(t[best]) - 1];
        } else {
            double sum = 0;
            for (int32_t k = 0; k < w; ++k)
                sum += l[k] * z[static_cast<int64_t>(t[k]) - 1];
            zi[q] = sum;
        }
    }
    drop_below(ctx, 1, 6);
    return err::ok;
}

/// The method of griddatan from its string: 'l' (linear) or 'n' (nearest); 108 otherwise.
int read_method(EngineContext* ctx, int depth, bool* nearest) {
    int32_t numel = 0;
    void* data = nullptr;
    get_int_array(ctx, depth, nullptr, nullptr, &numel, nullptr, nullptr, &data);
    const uint16_t c = numel > 0 ? static_cast<const uint16_t*>(data)[0] : 'l';
    if (c == 'l' || c == '1') {
        *nearest = false;
    } else if (c == 'n' || c == '0') {
        *nearest = true;
    } else {
        return err::unknownOpt;
    }
    return err::ok;
}

}  // namespace

int64_t circumsphere_scratch(int32_t d) {
    const int64_t w = d + 1;
    return d / 2 + d * w * w / 2 + int64_t{d} * d + 2 * int64_t{d} + 1;
}

void circumsphere(const double* X, int32_t d, const int32_t* vertices, double* centre,
                  double* radius2, double* scratch) {
    // Rows (j, k), j < k: (x_j - x_k) . c = (|x_j|^2 - |x_k|^2) / 2, solved in the least-squares
    // sense through the singular values, the negligible ones dropped.
    const int32_t rows = d * (d + 1) / 2;
    double* A = scratch;
    double* b = A + int64_t{rows} * d;
    double* V = b + rows;
    double* s = V + int64_t{d} * d;
    double* work = s + d;
    int32_t row = 0;
    for (int32_t j = 0; j <= d; ++j)
        for (int32_t k = j + 1; k <= d; ++k, ++row) {
            const double* xj = X + int64_t{vertices[j]} * d;
            const double* xk = X + int64_t{vertices[k]} * d;
            double rhs = 0;
            for (int32_t r = 0; r < d; ++r) {
                A[int64_t{row} * d + r] = xj[r] - xk[r];
                rhs += (xj[r] + xk[r]) * (xj[r] - xk[r]);
            }
            b[row] = rhs / 2;
        }
    svd_real(A, rows, d, s, V, work);
    const double cutoff = double(d) * d * s[0] * 1.1102230246251565e-12;
    std::fill(centre, centre + d, 0.0);
    for (int32_t i = 0; i < d && s[i] > cutoff; ++i) {
        double ub = 0;
        for (int32_t r = 0; r < rows; ++r)
            ub += A[int64_t{r} * d + i] * b[r];
        const double f = ub / s[i];
        for (int32_t r = 0; r < d; ++r)
            centre[r] += V[int64_t{r} * d + i] * f;
    }
    if (!radius2) return;
    const double* x0 = X + int64_t{vertices[0]} * d;
    double sum = 0;
    for (int32_t r = 0; r < d; ++r)
        sum += (centre[r] - x0[r]) * (centre[r] - x0[r]);
    *radius2 = sum;
}

int points_from_xy(EngineContext* ctx, bool keep) {
    return push_points_from_xy(ctx, keep);
}

int delaunayn_builtin(EngineContext* ctx, int, int nargout, void*) {
    return triangulate(ctx, nargout >= 2);
}

int delaunay_builtin(EngineContext* ctx, int, int nargout, void*) {
    if (int e = points_from_xy(ctx, true)) return e;
    if (int e = triangulate(ctx, nargout >= 2)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, nargout >= 2 ? 2 : 1, 2);
    return err::ok;
}

int voronoin_builtin(EngineContext* ctx, int, int nargout, void*) {
    return voronoi_of_points(ctx, nargout, false);
}

int voronoi_builtin(EngineContext* ctx, int, int nargout, void*) {
    if (int e = points_from_xy(ctx, true)) return e;
    if (int e = voronoi_of_points(ctx, nargout, true)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, nargout >= 2 ? 2 : 1, 2);
    return err::ok;
}

int tsearchn_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, "RRR")) return e;
    int32_t n = 0, d = 0, m = 0, w = 0, ni = 0, di = 0;
    double *X = nullptr, *T = nullptr, *XI = nullptr;
    get_matrix(ctx, 2, &n, &d, &X, nullptr);
    get_matrix(ctx, 1, &m, &w, &T, nullptr);
    get_matrix(ctx, 0, &ni, &di, &XI, nullptr);
    if (m == 0) w = d + 1;  // no simplices: nothing to check
    if (w != d + 1 || di != d) return err::incompSize;
    double* idx = nullptr;
    if (int e = push_matrix(ctx, ni, 1, &idx, nullptr)) return e;
    void* room = nullptr;
    const int64_t units = locate_scratch(d) + (int64_t{ni} + 1) / 2;
    int e = units > std::numeric_limits<int32_t>::max()
                ? err::dataOverflow
                : reserve_scratch(ctx, static_cast<int32_t>(units), &room);
    auto* simplex = static_cast<int32_t*>(room);
    if (e == 0)
        e = locate(X, n, d, T, m, XI, ni, simplex, nullptr,
                   static_cast<double*>(room) + (int64_t{ni} + 1) / 2);
    if (e != 0) {
        drop_below(ctx, 0, 1);
        return e;
    }
    for (int32_t q = 0; q < ni; ++q)
        idx[q] = simplex[q] != 0 ? simplex[q] : kNaN;
    drop_below(ctx, 1, 3);
    return err::ok;
}

int griddatan_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, "RRR[S")) return e;
    bool nearest = false;
    if (nargin == 4)
        if (int e = read_method(ctx, 0, &nearest)) return e;
    const int base = nargin - 3;
    int32_t n = 0, d = 0, zr = 0, zc = 0, ni = 0, di = 0;
    get_matrix(ctx, base + 2, &n, &d, nullptr, nullptr);
    get_matrix(ctx, base + 1, &zr, &zc, nullptr, nullptr);
    get_matrix(ctx, base, &ni, &di, nullptr, nullptr);
    if (zr != n || zc != 1) return err::badSize;
    if (di != d) return err::incompSize;
    // The method goes beneath the matrices while they are worked on.
    if (nargin == 4) roll_values(ctx, 4, 3);
    if (int e = interpolate(ctx, nearest)) {
        if (nargin == 4) roll_values(ctx, 4, 1);
        return e;
    }
    if (nargin == 4) drop_below(ctx, 1, 1);
    return err::ok;
}

int tsearch_griddata_builtin(EngineContext* ctx, int nargin, int, void* user) {
    const intptr_t word = reinterpret_cast<intptr_t>(user);
    if (word != 't' && word != 'g') return err::illegal;
    if (int e = check_args(ctx, nargin, "RRRRR[S")) return e;
    bool nearest = false;
    if (nargin == 6)
        if (int e = read_method(ctx, 0, &nearest)) return e;
    const int base = nargin - 5;  // the depth of yi
    int32_t ndims = 0, numel = 0, dims[kMaxListDims], yndims = 0, ydims[kMaxListDims];
    get_double_array(ctx, base + 1, &ndims, dims, &numel, nullptr, nullptr);
    get_double_array(ctx, base, &yndims, ydims, nullptr, nullptr, nullptr);
    if (ndims != yndims || !std::equal(dims, dims + ndims, ydims)) return err::incompSize;
    int32_t nx = 0, ny = 0, zr = 0, zc = 0;
    get_double_array(ctx, base + 4, nullptr, ydims, &nx, nullptr, nullptr);
    get_double_array(ctx, base + 3, nullptr, ydims, &ny, nullptr, nullptr);
    get_matrix(ctx, base + 2, &zr, &zc, nullptr, nullptr);
    if (nx != ny) return err::incompSize;
    if (word == 'g' && (zr != nx || zc != 1)) return err::badSize;
    // [method] x y z xi yi -> X z XI with the method beneath them.
    if (nargin == 6) roll_values(ctx, 6, 5);
    if (int e = points_from_xy(ctx, false)) return e;
    roll_values(ctx, 4, 2);
    if (int e = points_from_xy(ctx, false)) return e;
    roll_values(ctx, 3, 2);
    double* column = nullptr;
    int e = 0;
    if (word == 't') {
        e = tsearchn_builtin(ctx, 3, 1, nullptr);
    } else {
        e = interpolate(ctx, nearest);
    }
    if (e != 0) return e;
    // The column in the shape of xi, element k (in column order) at its place in storage.
    get_matrix(ctx, 0, nullptr, nullptr, &column, nullptr);
    double* out = nullptr;
    if (int e2 = push_nd_double(ctx, ndims, dims, &out, nullptr)) return e2;
    for (int32_t k = 0; k < numel; ++k)
        out[storage_of(ndims, dims, k)] = column[k];
    drop_below(ctx, 1, nargin == 6 ? 2 : 1);
    return err::ok;
}

}  // namespace mervato
