// Polygon sets (kind 17): plotpoly's polygons over indexed vertices and the quadrilaterals of
// mesh and surf over a grid. An element holds the vertices, optional colour data, the z range
// when colours come from z, and the face list as 32-bit indices packed two to a double.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "plot/plot_internal.h"

namespace mervato {

// The face list is read back as int32 pairs in memory order, first index in the low half.
static_assert(std::endian::native == std::endian::little);

namespace {

using F = PolygonFlags;

// Doubles of a face list of f polygons of p vertices: the pairs, then one double more.
int64_t face_doubles(int64_t p, int64_t f) {
    return p * f / 2 + 1;
}

// Stores vertex index k of a face list at its place. The indices fill every byte but those of
// the last double (all of it for an even count, its high half for an odd one): it is zeroed.
struct FaceWriter {
    explicit FaceWriter(double* out, int64_t indices) : bytes(reinterpret_cast<char*>(out)) {
        out[indices / 2] = 0;
    }
    void put(int64_t k, int32_t index) { std::memcpy(bytes + 4 * k, &index, 4); }
    char* bytes;
};

// Whether extending the limits looks at points as pairs: a fixed x or y axis lets only the
// points inside its range widen the other.
bool filters_points(const Subplot* s) {
    return s->axis_state[kAxisX] > kAxisAutomatic ||
           s->axis_state[subplot_y_axis_in_use(s)] > kAxisAutomatic;
}

// The letters of a kind string as flags: f faces, b edges, and for plotpoly * the third kind
// (alone it means all three). 108 for another letter.
int kind_flags(EngineContext* ctx, int depth, bool star, uint32_t* flags) {
    char* text = nullptr;
    int n = 0;
    if (int e = get_string(ctx, depth, &text, &n)) return e;
    if (star && n == 1 && text[0] == '*') {
        *flags = F::kDrawFaces | F::kDrawEdges | F::kEarClipping;
        return 0;
    }
    *flags = 0;
    for (int k = 0; k < n; ++k) {
        const char ch = text[k];
        if (ch == 'f') {
            *flags |= F::kDrawFaces;
        } else if (ch == 'b') {
            *flags |= F::kDrawEdges;
        } else if (ch == '*' && star) {
            *flags |= F::kEarClipping;
        } else {
            return err::unknownOpt;
        }
    }
    return 0;
}

// Style and style flags of a polygon set. A style that draws edges with its own line and has
// none gets a solid one.
struct SetStyle {
    PlotStyle style;
    bool given = false;
};

int read_style(EngineContext* ctx, int depth, SetStyle* s) {
    PlotStyle base;
    init_plot_style(&base);
    base.line_kind = 0;
    s->style = base;
    if (depth < 0) return 0;
    const PlotStyle* styles = nullptr;
    int32_t count = 0;
    if (int e = parse_style_arg(ctx, depth, &base, &styles, &count)) return e;
    s->style = styles[0];
    s->given = true;
    return 0;
}

bool filled(const SetStyle& s) {
    return (s.style.flags & Filled) != 0;
}

// The faces from data or from the style's fill (surf and plotpoly); edges from the style when
// a given style is not filled.
uint32_t surface_flags(const SetStyle& s, bool has_colour) {
    uint32_t flags = 0;
    if (s.given && !filled(s)) flags |= F::kStyledEdges;
    flags |= !has_colour && filled(s) ? F::kStyledFaces : F::kColouredFaces;
    return flags;
}

// Writes the element's header, flags, counts, vertices position and returns the index of the
// first x; the caller fills vertices, colours, range and faces.
int32_t begin_set(double* list, int32_t e, double id, SetStyle& s, uint32_t flags, int32_t p,
                  int32_t n, int32_t count) {
    if ((flags & F::kStyledEdges) != 0 && s.style.line_kind == 0) s.style.line_kind = '_';
    const int32_t data =
        plot_write_header(list, e, kElementPolygons, id, 1, &s.style, StyleBlock::kFull, count);
    list[data] = flags;
    list[data + 1] = p;
    list[data + 2] = n;
    return data + 3;
}

}  // namespace

int build_plotpoly(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, "$aaa*")) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;
    if (nargin < 4) return err::tooFewArgin;  // a named id took the place of data

    // Positions from the first argument: x, y, z, [c,] ind, kind string, style, id.
    const bool has_c = nargin >= 5 && !is_string(ctx, nargin - 5);
    int pos = has_c ? 5 : 4;
    const double* colours = nullptr;
    int32_t u = 0;
    bool c_three_columns = false;
    if (has_c) {
        const ArrayView v = view_array(ctx, nargin - 4);
        double* re = nullptr;
        if (int e = get_double_array(ctx, nargin - 4, nullptr, nullptr, &u, &re, nullptr))
            return e;
        c_three_columns = v.ndims == 2 && v.dims()[1] == 3;
        colours = re;
    }
    uint32_t flags = F::kDrawFaces;
    if (pos < nargin) {
        if (int e = kind_flags(ctx, nargin - 1 - pos++, true, &flags)) return e;
    }
    SetStyle style;
    if (int e = read_style(ctx, pos < nargin ? nargin - 1 - pos++ : -1, &style)) return e;
    if (pos < nargin) {
        if (int e = get_real_scalar(ctx, nargin - 1 - pos, &id)) return e;
    }

    // The vertices.
    double* xyz[3] = {};
    int32_t counts[3] = {};
    for (int k = 0; k < 3; ++k) {
        if (int e = get_double_array(ctx, nargin - 1 - k, nullptr, nullptr, &counts[k], &xyz[k],
                                     nullptr))
            return e;
    }
    const int32_t n = counts[2];
    if (counts[0] != n || counts[1] != n) return err::incompSize;

    // The faces: an index matrix (1-based, at least three columns), or a strip or fan.
    const int ind_depth = nargin - 1 - (has_c ? 4 : 3);
    enum class Faces { kMatrix, kStrip, kFan } faces = Faces::kMatrix;
    const double* ind = nullptr;
    int32_t f = 0, p = 3;
    if (is_string(ctx, ind_depth)) {
        char* text = nullptr;
        int length = 0;
        if (int e = get_string(ctx, ind_depth, &text, &length)) return e;
        if (length == 5 && std::memcmp(text, "strip", 5) == 0) {
            faces = Faces::kStrip;
        } else if (length == 3 && std::memcmp(text, "fan", 3) == 0) {
            faces = Faces::kFan;
        } else {
            return err::unknownOpt;
        }
        f = n > 2 ? n - 2 : 0;
    } else {
        double* re = nullptr;
        if (int e = get_matrix(ctx, ind_depth, &f, &p, &re, nullptr)) return e;
        if (p != 0 && p < 3) return err::badSize;
        const int64_t m = int64_t{f} * p;
        for (int64_t k = 0; k < m; ++k) {
            const double v = re[k];
            if (std::isnan(v) || v != std::floor(v)) return err::nonIntegerIndex;
            if (v < 1 || v > n) return err::indexOutOfRange;
        }
        ind = re;
    }

    // Colour data: per-vertex RGB, per-vertex values, one value or one RGB colour.
    if (u == 0) colours = nullptr;
    if (colours != nullptr) {
        if (int64_t{u} == 3 * int64_t{n}) {
            flags |= F::kColours;
        } else if (u == n && !(u == 3 && c_three_columns)) {
            flags |= F::kValues;
        } else if (u == 1) {
            flags |= F::kValues | F::kOneForAll;
        } else if (u == 3) {
            flags |= F::kColours | F::kOneForAll;
        } else {
            return err::incompSize;
        }
    } else {
        flags |= F::kZRange;
    }
    flags |= surface_flags(style, colours != nullptr);

    const int64_t range = colours == nullptr ? 2 : 0;
    const int64_t count = 8 + 3 + 3 * int64_t{n} + u + range + 1 + face_doubles(p, f);
    if (int e = plot_check_room(*c.length, c.capacity, count + kElementHeaderDoubles)) return e;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;

    const int32_t e = *c.length;
    double* d = c.list + begin_set(c.list, e, id, style, flags, p, n, static_cast<int32_t>(count));
    for (int k = 0; k < 3; ++k)
        std::memcpy(d + int64_t{k} * n, xyz[k], sizeof(double) * static_cast<size_t>(n));
    double* out = d + 3 * int64_t{n};
    if (colours != nullptr) {
        if ((flags & F::kColours) != 0 && u == 3 * n && c_three_columns) {
            // An n x 3 matrix, stored row by row, becomes planes of red, green and blue.
            for (int32_t k = 0; k < n; ++k)
                for (int j = 0; j < 3; ++j)
                    out[int64_t{j} * n + k] = colours[3 * int64_t{k} + j];
        } else {
            std::memcpy(out, colours, sizeof(double) * static_cast<size_t>(u));
        }
        out += u;
    } else {
        plot_value_range(xyz[2], n, &out[0], &out[1]);
        out += 2;
    }
    *out++ = f;
    FaceWriter w(out, int64_t{p} * f);
    for (int64_t k = 0; k < int64_t{f}; ++k) {
        const int32_t t = static_cast<int32_t>(k);
        if (faces == Faces::kMatrix) {
            for (int32_t j = 0; j < p; ++j) {
                const int64_t at = k * p + j;
                w.put(at, static_cast<int32_t>(ind[at]) - 1);
            }
        } else if (faces == Faces::kFan) {
            w.put(3 * k, 0);
            w.put(3 * k + 1, t + 1);
            w.put(3 * k + 2, t + 2);
        } else {
            // Every other triangle of a strip turns the other way round.
            w.put(3 * k, t % 2 == 0 ? t : t + 1);
            w.put(3 * k + 1, t % 2 == 0 ? t + 1 : t);
            w.put(3 * k + 2, t + 2);
        }
    }
    scale_set_3d(c.subplot, true);
    scale_extend_limits_by_data(c.subplot, d, d + n, d + 2 * int64_t{n}, n);
    *c.length = e + kElementHeaderDoubles + static_cast<int32_t>(count);
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_mesh(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    const bool surf = c.variant == 1;
    if (int e = check_args(ctx, nargin, "$a*")) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;
    if (nargin < 1) return err::tooFewArgin;

    // z, and x and y with three or more arguments: y decides between grids and vectors.
    const bool has_xy = nargin >= 3;
    double* z = nullptr;
    int32_t rows = 0, cols = 0;
    if (int e = get_matrix(ctx, nargin - 1 - (has_xy ? 2 : 0), &rows, &cols, &z, nullptr))
        return e;
    const double *x = nullptr, *y = nullptr;
    bool grid = false;
    if (has_xy) {
        const ArrayView vy = view_array(ctx, nargin - 2);
        const ArrayView vx = view_array(ctx, nargin - 1);
        double *re_x = nullptr, *re_y = nullptr;
        int32_t ny = 0, nx = 0;
        if (int e = get_double_array(ctx, nargin - 2, nullptr, nullptr, &ny, &re_y, nullptr))
            return e;
        if (int e = get_double_array(ctx, nargin - 1, nullptr, nullptr, &nx, &re_x, nullptr))
            return e;
        auto same_shape = [&](const ArrayView& v) {
            return v.ndims == 2 && v.dims()[0] == rows && v.dims()[1] == cols;
        };
        grid = same_shape(vy);
        if (!grid && ny != rows) return err::incompSize;
        if (grid ? !same_shape(vx) : nx != cols) return err::incompSize;
        x = re_x;
        y = re_y;
    }

    // Optional arguments in order: colour data, kind string, style, object id. A value that is
    // no double array is not colour data, and one that is no string is not a kind string.
    int pos = has_xy ? 3 : 1;
    const double* colours = nullptr;
    int32_t u = 0;
    uint32_t flags = 0;
    if (pos < nargin) {
        const int depth = nargin - 1 - pos;
        const ArrayView v = view_array(ctx, depth);
        if (is_double(ctx, depth) || v.family == ArrayFamily::nd_double) {
            ++pos;
            double* re = nullptr;
            if (int e = get_double_array(ctx, depth, nullptr, nullptr, &u, &re, nullptr)) return e;
            const int32_t* dims = v.dims();
            if (v.ndims > 3 || (v.ndims == 3 && dims[2] != 3)) return err::badSize;
            if (u > 0) {
                const bool single = dims[0] == 1 && dims[1] == 1;
                if (!single && (dims[0] != rows || dims[1] != cols)) return err::incompSize;
                flags |= (single ? F::kOneForAll : 0) | (v.ndims == 3 ? F::kColours : F::kValues);
                colours = re;
            }
        }
    }
    uint32_t kind = F::kDrawFaces | F::kDrawEdges;
    if (pos < nargin && is_string(ctx, nargin - 1 - pos)) {
        if (int e = kind_flags(ctx, nargin - 1 - pos++, false, &kind)) return e;
    }
    SetStyle style;
    if (int e = read_style(ctx, pos < nargin ? nargin - 1 - pos++ : -1, &style)) return e;
    if (pos < nargin) {
        if (int e = get_real_scalar(ctx, nargin - 1 - pos, &id)) return e;
    }
    if (rows < 2 || cols < 2) {
        drop_below(ctx, 0, nargin);
        return 0;
    }

    flags |= kind;
    const bool has_colour = colours != nullptr;
    if (!has_colour) flags |= F::kZRange;
    if (surf) {
        flags |= surface_flags(style, has_colour);
    } else {
        flags |= has_colour || !style.given ? F::kThinEdges : F::kStyledEdges;
    }
    const int32_t n = rows * cols;
    const int64_t f = int64_t{rows - 1} * (cols - 1);
    const int64_t colour_doubles = !has_colour                    ? 0
                                   : (flags & F::kOneForAll) != 0 ? u
                                   : (flags & F::kColours) != 0   ? 3 * int64_t{n}
                                                                  : n;
    const int64_t count =
        8 + 3 + 3 * int64_t{n} + colour_doubles + (has_colour ? 0 : 2) + 1 + face_doubles(4, f);
    if (int e = plot_check_room(*c.length, c.capacity, count + kElementHeaderDoubles)) return e;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;

    const int32_t e = *c.length;
    double* d = c.list + begin_set(c.list, e, id, style, flags, 4, n, static_cast<int32_t>(count));
    double* xs = d;
    double* ys = d + n;
    double* zs = d + 2 * int64_t{n};
    if (grid) {
        std::memcpy(xs, x, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(ys, y, sizeof(double) * static_cast<size_t>(n));
    } else {
        // Each row repeats the column values; y is the row's value throughout the row.
        for (int32_t r = 0; r < rows; ++r) {
            double* xr = xs + int64_t{r} * cols;
            double* yr = ys + int64_t{r} * cols;
            const double yv = y == nullptr ? r + 1 : y[r];
            for (int32_t q = 0; q < cols; ++q) {
                xr[q] = x == nullptr ? q + 1 : x[q];
                yr[q] = yv;
            }
        }
    }
    std::memcpy(zs, z, sizeof(double) * static_cast<size_t>(n));
    double* out = zs + n;
    if (has_colour) {
        std::memcpy(out, colours, sizeof(double) * static_cast<size_t>(colour_doubles));
        out += colour_doubles;
    } else {
        plot_value_range(zs, n, &out[0], &out[1]);
        out += 2;
    }
    *out++ = static_cast<double>(f);
    FaceWriter w(out, 4 * f);
    int64_t at = 0;
    const int32_t last_row = rows - 1, last_col = cols - 1, step = cols;
    for (int32_t r = 0; r < last_row; ++r) {
        for (int32_t q = 0; q < last_col; ++q) {
            const int32_t k = r * step + q;
            w.put(at++, k);
            w.put(at++, k + 1);
            w.put(at++, k + step + 1);
            w.put(at++, k + step);
        }
    }
    scale_set_3d(c.subplot, true);
    if (filters_points(c.subplot)) {
        scale_extend_limits_by_data(c.subplot, xs, ys, zs, n);
    } else {
        // Every vertex counts: the ranges of the axes stand for them. Without a grid the
        // x and y values are those of one row and one column.
        double ranges[3][2];  // x, y, z: smallest and largest
        plot_value_range(xs, grid ? n : cols, &ranges[0][0], &ranges[0][1]);
        if (grid) {
            plot_value_range(ys, n, &ranges[1][0], &ranges[1][1]);
        } else if (y == nullptr) {
            ranges[1][0] = 1, ranges[1][1] = rows;
        } else {
            plot_value_range(y, rows, &ranges[1][0], &ranges[1][1]);
        }
        plot_value_range(zs, n, &ranges[2][0], &ranges[2][1]);
        scale_extend_limits_by_data(c.subplot, ranges[0], ranges[1], ranges[2], 2);
    }
    *c.length = e + kElementHeaderDoubles + static_cast<int32_t>(count);
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
