// Areas and bars: area fills the region under each column of its data, the columns stacked on
// one another (kind 4); bar and barh draw series of bars, grouped, stacked or as intervals
// (kind 8). Series without colours of their own are filled from AreaPalette. The arguments stay
// on the stack, read in place, until the elements are written; they are dropped on success.
#include <cmath>

#include "engine/strings.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The depth of the first argument (from the first on) that is a style, or -1.
int first_style_depth(EngineContext* ctx, int nargin) {
    for (int depth = nargin - 1; depth >= 0; --depth) {
        if (is_style_arg(ctx, depth)) return depth;
    }
    return -1;
}

PlotStyle line_kind_none() {
    PlotStyle style;
    init_plot_style(&style);
    style.line_kind = 0;
    return style;
}

// The sum of column c's entries of rows 0 to r (stacked bars), or of row r's entries of
// columns 0 to c (stacked areas).
double stacked_down(const PlotMatrix& m, int32_t r, int32_t c) {
    double sum = 0;
    for (int32_t q = 0; q <= r; ++q)
        sum += m.at(q, c);
    return sum;
}
double stacked_across(const PlotMatrix& m, int32_t r, int32_t c) {
    double sum = 0;
    for (int32_t q = 0; q <= c; ++q)
        sum += m.at(r, q);
    return sum;
}

}  // namespace

int build_area(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;

    const int style_depth = first_style_depth(ctx, nargin);
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (style_depth >= 0) {
        PlotStyle filled;
        init_plot_style(&filled);
        filled.flags |= Filled;
        if (int e = parse_style_arg(ctx, style_depth, &filled, &styles, &style_count)) return e;
    }
    // At most the object id follows the style.
    const int data_count = style_depth < 0 ? nargin : nargin - 1 - style_depth;
    if (data_count < 1 || data_count > 3 || style_depth > 1) return err::badArg;
    if (style_depth == 1) {
        if (int e = get_real_scalar(ctx, 0, &id)) return e;
    }

    // From the last data argument: the baseline, y, then x.
    int depth = style_depth < 0 ? 0 : style_depth + 1;
    double y0 = 0;
    if (data_count == 3) {
        if (int e = get_real_scalar(ctx, depth++, &y0)) return e;
    }
    PlotMatrix y, x;
    if (int e = plot_read_matrix(ctx, depth++, &y)) return e;
    const bool has_x = data_count >= 2;
    if (has_x) {
        if (int e = plot_read_matrix(ctx, depth, &x)) return e;
        if (y.rows != 1 && x.cols != y.cols && x.cols != 1) return err::incompSize;
        if (x.numel() > 0 && y.numel() > 0 && x.rows != y.rows) return err::incompSize;
    }
    const int32_t points = y.rows;
    const int32_t x_cols = has_x ? x.cols : (y.cols > 0 ? 1 : 0);
    const int32_t series = x_cols > y.cols ? x_cols : y.cols;
    // A single-row y with more x columns than its own: only one y column can serve them all.
    if (y.cols != series && y.cols > 1) return err::incompSize;
    const bool empty = x_cols == 0 || y.cols == 0 || points == 0;

    if (!empty) {
        if (int e = plot_check_room(*c.length, c.capacity, int64_t{series} * (2 * points + 17)))
            return e;
    }
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (empty) {
        drop_below(ctx, 0, nargin);
        return 0;
    }

    // Without x or with one x column the series stack: column j shows the sum of columns 0..j.
    const bool stack = !has_x || x.cols == 1;
    const PlotStyle unstyled = line_kind_none();
    for (int32_t j = series - 1; j >= 0; --j) {
        PlotStyle st = plot_item_style(styles, style_count, &unstyled, j);
        if ((st.flags & Filled) == 0) {
            st.flags = static_cast<uint8_t>((st.flags | Filled) & ~DefaultColors);
            st.fill_colour = AreaPalette[j % 7];
        }
        const int32_t e = *c.length;
        const int32_t data = plot_write_header(c.list, e, kElementArea, id, j + 1, &st,
                                               StyleBlock::kFull, 2 * points + 13);
        c.list[data] = points + 2;
        double* xs = c.list + data + 1;
        double* ys = xs + points + 2;
        const int32_t xc = has_x && x.cols > 1 ? j : 0;
        const int32_t yc = y.cols > 1 ? j : 0;
        for (int32_t i = 0; i < points; ++i) {
            xs[i] = has_x ? x.at(i, xc) : i + 1;
            ys[i] = stack ? stacked_across(y, i, yc) : y.at(i, yc);
        }
        // Back along the baseline.
        xs[points] = xs[points - 1];
        xs[points + 1] = xs[0];
        ys[points] = ys[points + 1] = y0;
        scale_extend_limits_by_data(c.subplot, xs, ys, nullptr, points + 2);
        *c.length = e + 2 * points + 17;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_bar(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    int nargin = c.nargin;
    const bool horizontal = c.variant == 1;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    double id = -1;
    if (int e = plot_take_id_and_properties(ctx, &nargin, &id)) return e;
    int top = 0;  // arguments above the data, kind string and style: the object id
    if (nargin > 3 && is_double(ctx, 0)) {
        if (int e = get_real_scalar(ctx, 0, &id)) return e;
        top = 1;
    }

    // The first string or style ends the data: a string is the kind string, a style may follow
    // it; a property struct there is the style itself.
    int mark = -1;
    for (int depth = nargin - 1; depth >= top && mark < 0; --depth) {
        if (is_string(ctx, depth) || is_style_arg(ctx, depth)) mark = depth;
    }
    const int data_count = mark < 0 ? nargin - top : nargin - 1 - mark;
    if (data_count < 1 || data_count > 3) return err::badArg;
    char layout = 'g';
    int style_depth = -1;
    if (mark >= 0 && is_string(ctx, mark)) {
        char* text = nullptr;
        int n = 0;
        if (int e = get_string(ctx, mark, &text, &n)) return e;
        if (n > 0) {
            layout = static_cast<char>(text[0] | 0x20);
            if (layout != 'g' && layout != 's' && layout != 'i') return err::unknownOpt;
        }
        if (mark - 1 >= top) style_depth = mark - 1;
    } else if (mark >= 0) {
        style_depth = mark;
    }
    // Nothing may stand between the style (or kind string) and the object id.
    if ((style_depth >= 0 ? style_depth : mark) > top) return err::badArg;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (style_depth >= 0) {
        const PlotStyle unstyled = line_kind_none();
        if (int e = parse_style_arg(ctx, style_depth, &unstyled, &styles, &style_count)) return e;
    }

    // The data from the first argument: y, or x and y, then the widths.
    double width_factor = 0.8, group = 0.8;
    if (data_count == 3) {
        PlotMatrix w;
        if (int e = plot_read_matrix(ctx, nargin - 3, &w)) return e;
        if (w.numel() > 2) return err::badSize;
        if (w.numel() >= 1) width_factor = w.data[0];
        if (w.numel() == 2) group = w.data[1];
    }
    PlotMatrix y, x;
    const int y_depth = data_count == 1 ? nargin - 1 : nargin - 2;
    if (int e = plot_read_matrix(ctx, y_depth, &y)) return e;
    bool has_x = false;
    if (data_count >= 2) {
        if (int e = plot_read_matrix(ctx, nargin - 1, &x)) return e;
        has_x = x.numel() > 0;
        if (has_x && x.cols != y.cols) return err::incompSize;
    }
    const bool interval = layout == 'i';
    const bool stacked = layout == 's';
    const int32_t rows = y.rows, bars = y.cols;
    if (interval && rows % 2 != 0) return err::badSize;
    const int32_t series = interval ? rows / 2 : rows;
    // Several x rows give each series its own positions: one row per series.
    if (has_x && x.rows != 1 && x.rows != series) return err::incompSize;

    // Geometry: the bar width, the offset of the first series and the step between series.
    const double dx = has_x && x.cols > 1 ? x.at(0, 1) - x.at(0, 0) : 1;
    double width = width_factor * dx, offset = 0, step = 0;
    if (stacked) {
        width = width_factor;
    } else if (series > 1) {
        step = group * dx / (series - 1 + width_factor);
        width = width_factor * step;
        offset = -group * dx / 2 + width / 2;
    }

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (series == 0 || bars == 0) {
        drop_below(ctx, 0, nargin);
        return 0;
    }
    const int32_t planes = interval ? 3 : 2;
    if (int e = plot_check_room(*c.length, c.capacity,
                                int64_t{series} * (11 + int64_t{planes} * bars)))
        return e;

    // Limits: the values (and 0 unless intervals) on the value axis, the bars' extent on the
    // position axis.
    double lo = offset + 1 - width / 2;
    double hi = offset + bars + (series - 1) * step + width / 2;
    if (has_x) {
        double xmin = 0, xmax = 0;
        plot_value_range(x.data, x.numel(), &xmin, &xmax);
        if (!std::isnan(xmin)) {
            lo = offset - width / 2 + xmin;
            hi = offset + (series - 1) * step + width / 2 + xmax;
        }
    }
    const double span[2] = {lo, hi};
    scale_extend_limits_by_data(c.subplot, horizontal ? nullptr : span,
                                horizontal ? span : nullptr, nullptr, 2);
    if (!interval) scale_force_origin(c.subplot, horizontal, !horizontal, false);

    for (int32_t p = 0; p < series; ++p) {
        // Stacked bars are written from the last row (the tallest stack) to the first.
        const int32_t row = stacked ? rows - p - 1 : interval ? 2 * p : p;
        const int32_t item = stacked ? rows - p - 1 : p;
        PlotStyle st;
        if (style_count == 0) {
            init_plot_style(&st);
            st.flags |= Filled;
            st.line_kind = 0;
        } else {
            st = styles[style_count > 1 ? item % style_count : 0];
            // A coloured style without line draws the bars in its colour.
            if (st.line_kind == 0 && (st.flags & DefaultColors) == 0) {
                st.fill_colour = st.line_colour;
                st.flags |= Filled;
            }
        }
        if (style_count <= 1 && (st.flags & DefaultColors) != 0) {
            st.flags &= static_cast<uint8_t>(~DefaultColors);
            st.line_colour = st.fill_colour = AreaPalette[item % 7];
        }
        const int32_t e = *c.length;
        const int32_t count = planes * bars + 7;
        const int32_t data = plot_write_header(c.list, e, kElementBars, id,
                                               interval ? 2 * p + 1 : p + 1, &st,
                                               StyleBlock::kLine, count);
        double* d = c.list + data;
        d[0] = (horizontal ? 1 : 0) | (interval ? 2 : 0);
        d[1] = width;
        d[2] = bars;
        double* positions = d + 3;
        double* values = positions + bars;
        const int32_t x_row = x.rows > 1 ? (interval ? p : row) : 0;
        for (int32_t b = 0; b < bars; ++b) {
            positions[b] = (has_x ? x.at(x_row, b) : b + 1) + offset;
            if (interval) {
                values[b] = y.at(row + 1, b);
                values[bars + b] = y.at(row, b);
            } else {
                values[b] = stacked ? stacked_down(y, row, b) : y.at(row, b);
            }
        }
        const int32_t n = (planes - 1) * bars;
        scale_extend_limits_by_data(c.subplot, horizontal ? values : nullptr,
                                    horizontal ? nullptr : values, nullptr, n);
        *c.length = e + kElementHeaderDoubles + count;
        offset += step;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

}  // namespace mervato
