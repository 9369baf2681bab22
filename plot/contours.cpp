// Contour lines: contour and contour3 trace the level lines of a matrix given on a regular grid,
// cell by cell, and store each line as a curve (kind 1, or kind 15 at the height of its level).
// Filled levels close their lines along the grid border into polygons, which are then painted
// largest first. Scratch (visited marks, sort keys) lies in the free part of the data stack.
#include <cmath>
#include <cstring>

#include "engine/sort_kernels.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The trace states: the direction in which the line crosses the next cell.
enum Direction : int32_t { kRight = 0, kUp = 1, kLeft = 2, kDown = 3 };

// Header, style block and point count of a curve element.
constexpr int32_t kCurveHead = kElementHeaderDoubles + 8 + 1;

// The comparisons with the level w. A NaN value counts as not above the level: the tests that
// read "Z <= w" are written as the negation of w < Z, the others are false for NaN.
inline bool above(double z, double w) {
    return w < z;
}
inline bool not_above(double z, double w) {
    return !(w < z);
}
inline bool below(double z, double w) {
    return z < w;
}
inline bool at_or_above(double z, double w) {
    return w <= z;
}

// One trace: the grid, the level, where it started and the arrays it appends to.
struct Tracer {
    const double* z;
    int32_t rows, cols;
    double x0, x1, y0, y1, dx, dy;
    double w;
    uint8_t* visited;
    double* xs;
    double* ys;
    int32_t capacity;
    int32_t* count;
    int32_t start_i, start_j, start_state;
    int32_t i, j, state;

    double at(int32_t r, int32_t c) const { return z[int64_t{r} * cols + c]; }

    // The fraction of the way from a to b at which the level lies (0 when a is the level).
    double fraction(double a, double b) const { return a == w ? 0 : (w - a) / (b - a); }

    // Appends a point; false when the arrays are full.
    bool append(double x, double y) {
        if (*count >= capacity) return false;
        xs[*count] = x;
        ys[*count] = y;
        ++*count;
        return true;
    }
    // The crossing on the horizontal edge of row r between columns c and c + 1.
    bool append_horizontal(int32_t r, int32_t c) {
        const double u = fraction(at(r, c), at(r, c + 1));
        return append(x0 + dx * (c + u), y0 + dy * r);
    }
    // The crossing on the vertical edge of column c between rows r and r + 1.
    bool append_vertical(int32_t r, int32_t c) {
        const double u = fraction(at(r, c), at(r + 1, c));
        return append(x0 + dx * c, y0 + dy * (r + u));
    }
    bool append_current() {
        return state == kUp || state == kDown ? append_horizontal(i, j) : append_vertical(i, j);
    }

    bool leaves_grid() const {
        switch (state) {
            case kRight:
                return j == cols - 1;
            case kUp:
                return i == rows - 1;
            case kLeft:
                return j == 0;
            default:
                return i == 0;
        }
    }

    // One cell further: the state and the edge the line leaves the cell by.
    void step() {
        switch (state) {
            case kRight:
                if (not_above(at(i, j + 1), w)) {
                    state = kDown;
                } else if (above(at(i + 1, j + 1), w)) {
                    state = kUp;
                    ++i;
                } else {
                    ++j;
                }
                break;
            case kUp:
                if (not_above(at(i + 1, j + 1), w)) {
                    state = kRight;
                    ++j;
                } else if (above(at(i + 1, j), w)) {
                    state = kLeft;
                } else {
                    ++i;
                }
                break;
            case kLeft:
                if (not_above(at(i + 1, j - 1), w)) {
                    state = kUp;
                    ++i;
                } else if (above(at(i, j - 1), w)) {
                    state = kDown;
                }
                --j;
                break;
            default:
                --i;
                if (not_above(at(i, j), w)) {
                    state = kLeft;
                } else if (above(at(i, j + 1), w)) {
                    state = kRight;
                    ++j;
                }
                break;
        }
    }

    bool started_at(int32_t s, int32_t r, int32_t c) const {
        return start_state == s && start_i == r && start_j == c;
    }

    // Walks the border clockwise from where the line left the grid, keeping the region above
    // the level on its right, to the next edge where the line enters again. True when the line
    // goes on from there; false when that edge is where the line started (the polygon is
    // closed) or the arrays are full. Every side passed appends its corner, so a walk that
    // finds no edge still ends when the arrays fill.
    bool walk_border() {
        enum Side { kRightSide, kBottomSide, kLeftSide, kTopSide };
        Side side = state == kRight  ? kRightSide
                    : state == kDown ? kBottomSide
                    : state == kLeft ? kLeftSide
                                     : kTopSide;
        int32_t from = state == kRight || state == kLeft ? i : j;
        for (;;) {
            switch (side) {
                case kRightSide:
                    for (int32_t r = from; r >= 0; --r) {
                        if (not_above(at(r, cols - 1), w) && above(at(r + 1, cols - 1), w)) {
                            if (started_at(kLeft, r, cols - 1)) return false;
                            i = r, j = cols - 1, state = kLeft;
                            return append_vertical(r, cols - 1);
                        }
                    }
                    if (!append(x1, y0)) return false;
                    side = kBottomSide, from = cols - 2;
                    break;
                case kBottomSide:
                    for (int32_t c = from; c >= 0; --c) {
                        if (not_above(at(0, c), w) && above(at(0, c + 1), w)) {
                            if (started_at(kUp, 0, c)) return false;
                            i = 0, j = c, state = kUp;
                            return append_horizontal(0, c);
                        }
                    }
                    if (!append(x0, y0)) return false;
                    side = kLeftSide, from = 0;
                    break;
                case kLeftSide:
                    for (int32_t r = from; r <= rows - 2; ++r) {
                        if (below(at(r + 1, 0), w) && at_or_above(at(r, 0), w)) {
                            if (started_at(kRight, r, 0)) return false;
                            i = r, j = 0, state = kRight;
                            return append_vertical(r, 0);
                        }
                    }
                    if (!append(x0, y1)) return false;
                    side = kTopSide, from = 0;
                    break;
                case kTopSide:
                    for (int32_t c = from; c <= cols - 2; ++c) {
                        if (below(at(rows - 1, c + 1), w) && at_or_above(at(rows - 1, c), w)) {
                            if (started_at(kDown, rows - 1, c)) return false;
                            i = rows - 1, j = c, state = kDown;
                            return append_horizontal(rows - 1, c);
                        }
                    }
                    if (!append(x1, y1)) return false;
                    side = kRightSide, from = rows - 2;
                    break;
            }
        }
    }

    void run(bool fill) {
        if (*count + 2 >= capacity) return;
        if (!append_current()) return;
        while (2 * *count + 1 < capacity) {
            if (leaves_grid()) {
                if (!fill || !walk_border()) return;
                continue;
            }
            step();
            if (!append_current()) return;
            if (state == kRight) {
                uint8_t& mark = visited[int64_t{i} * cols + j];
                if (mark != 0) return;  // back on the line's own path: closed
                mark = 1;
            }
        }
    }
};

// The shoelace area of a stored curve element's points, taken as a closed polygon.
double element_area(const double* list, int32_t e) {
    const auto n = static_cast<int32_t>(list[e + kCurveHead - 1]);
    const double* xs = list + e + kCurveHead;
    const double* ys = xs + n;
    double a = 0;
    for (int32_t v = 0; v < n; ++v) {
        const int32_t next = v + 1 == n ? 0 : v + 1;
        a += (xs[next] - xs[v]) * (ys[v] + ys[next]) / 2;
    }
    return a;
}

// Reorders the elements from `first` to the list's end by decreasing area, through a copy
// after the end; nothing when the copy or the keys do not fit.
void order_by_area(EngineContext* ctx, double* list, int32_t capacity, int32_t first,
                   int32_t length) {
    int32_t elements = 0;
    for (int32_t e = first; e >= 0 && e < length; e = display_element_next(list, length, e))
        ++elements;
    const int32_t span = length - first;
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    if (elements < 2 || int64_t{length} + span > capacity ||
        int64_t{bytes} < 12 * int64_t{elements})
        return;
    auto* keys = static_cast<double*>(low);
    auto* offsets = reinterpret_cast<int32_t*>(keys + elements);
    int32_t k = 0;
    for (int32_t e = first; e >= 0 && k < elements;
         e = display_element_next(list, length, e), ++k) {
        keys[k] = -std::fabs(element_area(list, e));
        offsets[k] = e;
    }
    shell_sort_real_with_index(keys, offsets, elements, 1);
    double* out = list + length;
    for (k = 0; k < elements; ++k) {
        const int32_t e = offsets[k];
        const auto size = static_cast<size_t>(kElementHeaderDoubles + list[e + 3]);
        std::memcpy(out, list + e, sizeof(double) * size);
        out += size;
    }
    std::memmove(list + first, list + length, sizeof(double) * static_cast<size_t>(span));
}

}  // namespace

void trace_contour_line(const double* z, int32_t rows, int32_t cols, double x0, double x1,
                        double y0, double y1, double w, bool fill, int32_t i, int32_t j,
                        int32_t* state, uint8_t* visited, double* xs, double* ys, int32_t capacity,
                        int32_t* count) {
    Tracer t{z,
             rows,
             cols,
             x0,
             x1,
             y0,
             y1,
             (x1 - x0) / (cols - 1),
             (y1 - y0) / (rows - 1),
             w,
             visited,
             xs,
             ys,
             capacity,
             count,
             i,
             j,
             *state,
             i,
             j,
             *state};
    t.run(fill);
    *state = t.state;
}

void finish_contour_element(double* list, int32_t e, int32_t kind, const PlotStyle& style,
                            int32_t points, int32_t end, int32_t* length) {
    const int32_t data = plot_write_header(list, e, kind, -1, -1, &style, StyleBlock::kFull,
                                           end - e - kElementHeaderDoubles);
    list[data] = points;
    *length = end;
}

int build_contour(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    const int nargin = c.nargin;
    const bool three_d = c.variant == 1;
    if (nargin < 1) return err::tooFewArgin;
    if (nargin > 4) return err::tooManyArgin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin == 4) {
        if (int e = parse_style_arg(ctx, 0, c.style, &styles, &style_count)) return e;
    }
    // Levels, rectangle and Z are read where they stand and dropped on success.
    PlotMatrix levels, rect, z;
    if (nargin >= 3) {
        if (int e = plot_read_matrix(ctx, nargin - 3, &levels)) return e;
    }
    if (nargin >= 2) {
        if (int e = plot_read_matrix(ctx, nargin - 2, &rect)) return e;
        if (rect.numel() != 0 && rect.numel() != 4) return err::badSize;
    }
    if (int e = plot_read_matrix(ctx, nargin - 1, &z)) return e;
    const int32_t rows = z.rows, cols = z.cols;
    // A single row or column has no cell to trace through.
    if (rows < 2 || cols < 2) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    const int64_t nodes = int64_t{rows} * cols;
    int32_t free_bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &free_bytes, &low);
    if (free_bytes < nodes) return err::dataOverflow;
    auto* visited = static_cast<uint8_t*>(low);

    double x0 = 1, x1 = cols, y0 = 1, y1 = rows;
    if (rect.numel() == 4 && rect.data[0] != rect.data[1] && rect.data[2] != rect.data[3]) {
        x0 = rect.data[0], x1 = rect.data[1], y0 = rect.data[2], y1 = rect.data[3];
    }
    double zmin = 0, zmax = 0;
    plot_value_range(z.data, nodes, &zmin, &zmax);
    // Given levels, or a number of automatic ones strictly between the extremes of Z.
    const double* given = nullptr;
    int32_t level_count = 7;
    if (levels.numel() == 1) {
        const double n = levels.data[0];
        level_count = !(n >= 1) ? 0 : n >= 100 ? 100 : static_cast<int32_t>(n);
    } else if (levels.numel() > 1) {
        given = levels.data;
        level_count = levels.numel();
    }
    auto level = [&](int32_t k) {
        return given != nullptr ? given[k] : zmin + (k + 1) * (zmax - zmin) / (level_count + 1);
    };

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    const int32_t first = *c.length;
    if (three_d) scale_set_3d(c.subplot, true);
    const double lz[2] = {given != nullptr ? given[0] : zmin,
                          given != nullptr ? given[level_count - 1] : zmax};
    scale_extend_limits_by_data(c.subplot, &x0, &y0, three_d ? &lz[0] : nullptr, 1);
    scale_extend_limits_by_data(c.subplot, &x1, &y1, three_d ? &lz[1] : nullptr, 1);

    double* list = c.list;
    const int32_t kind = three_d ? kElementCurve3D : kElementCurve2D;
    bool any_filled = false, background = false;
    double background_level = 0;
    PlotStyle background_style{};
    int32_t drawn = 0;  // levels taken so far: the index of the level's style and colour
    // Each level counts its scan of the grid, and each line the points it traced, against the
    // break poll; a break ends the build between two lines, every element written whole.
    WorkPoll poll(ctx);
    for (int32_t k = 0; k < level_count; ++k) {
        if (poll.add(4 * int64_t{nodes})) return err::halted;
        const double w = level(k);
        bool repeated = false;  // two equal given levels count as one
        for (int32_t m = 0; given != nullptr && m < k && !repeated; ++m)
            repeated = given[m] == w;
        if (repeated) continue;
        PlotStyle st = plot_item_style(styles, style_count, c.style, drawn);
        if ((st.flags & DefaultColors) != 0) {
            st.flags &= static_cast<uint8_t>(~DefaultColors);
            st.line_colour = ContourLevelColors[drawn % 7];
        }
        ++drawn;
        const bool fill = (st.flags & Filled) != 0;
        if (fill) {
            any_filled = true;
            if (w < zmin && (!background || w > background_level)) {
                background = true;
                background_level = w;
                background_style = st;
            }
        }
        std::memset(visited, 0, static_cast<size_t>(nodes));

        // One line from a start edge, stored as an element at the list's end.
        auto trace = [&](int32_t i, int32_t j, int32_t state) {
            const int32_t e = *c.length;
            if (int r = plot_check_room(e, c.capacity, kCurveHead)) return r;
            const int32_t capacity = (c.capacity - e - kCurveHead - 5) / 2;
            double* xs = list + e + kCurveHead;
            double* ys = xs + (capacity > 0 ? capacity : 0);
            int32_t n = 0;
            trace_contour_line(z.data, rows, cols, x0, x1, y0, y1, w, fill, i, j, &state, visited,
                               xs, ys, capacity, &n);
            if (poll.add(16 * int64_t{n})) return static_cast<int>(err::halted);
            std::memmove(xs + n, ys, sizeof(double) * static_cast<size_t>(n));
            int32_t end = e + kCurveHead + 2 * n;
            if (three_d) {
                if (int r = plot_check_room(e, c.capacity, kCurveHead + 3 * int64_t{n})) return r;
                for (int32_t v = 0; v < n; ++v)
                    list[end + v] = w;
                end += n;
            }
            finish_contour_element(list, e, kind, st, n, end, c.length);
            return 0;
        };
        for (int32_t j = 0; j < cols - 1; ++j) {
            if (not_above(z.at(0, j), w) && above(z.at(0, j + 1), w)) {
                if (int e = trace(0, j, kUp)) return e;
            }
        }
        for (int32_t j = 0; j < cols - 1; ++j) {
            if (below(z.at(rows - 1, j + 1), w) && at_or_above(z.at(rows - 1, j), w)) {
                if (int e = trace(rows - 1, j, kDown)) return e;
            }
        }
        for (int32_t i = 0; i < rows - 1; ++i) {
            if (below(z.at(i + 1, 0), w) && at_or_above(z.at(i, 0), w)) {
                if (int e = trace(i, 0, kRight)) return e;
            }
        }
        for (int32_t i = 0; i < rows - 1; ++i) {
            if (not_above(z.at(i, cols - 1), w) && above(z.at(i + 1, cols - 1), w)) {
                if (int e = trace(i, cols - 1, kLeft)) return e;
            }
        }
        for (int32_t i = 0; i < rows - 1; ++i) {
            for (int32_t j = 1; j <= cols - 2; ++j) {
                if (visited[int64_t{i} * cols + j] == 0 && below(z.at(i + 1, j), w) &&
                    at_or_above(z.at(i, j), w)) {
                    if (int e = trace(i, j, kRight)) return e;
                }
            }
        }
    }

    if (!three_d && any_filled) {
        // Below every value, the lowest filled level covers the whole grid.
        const int32_t e = *c.length;
        constexpr int32_t kRectangle = kCurveHead + 8;
        if (background && c.capacity - e > kRectangle) {
            double* d = list + e + kCurveHead;
            const double corners[8] = {x0, x0, x1, x1, y0, y1, y1, y0};
            std::memcpy(d, corners, sizeof corners);
            finish_contour_element(list, e, kElementCurve2D, background_style, 4, e + kRectangle,
                                   c.length);
        }
        order_by_area(ctx, list, c.capacity, first, *c.length);
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
