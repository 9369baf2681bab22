// Annotations of the current subplot: label and title store their texts in the Subplot record;
// ticks writes the positions (and optional second values and label text) that replace an axis's
// automatic ticks; legend writes its lines of text with one style per line and turns the legend
// on.
#include <cstring>

#include "mv/mv_errors.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The text of an argument as bytes; an empty text reads as "" rather than as no text.
int text_bytes(EngineContext* ctx, int depth, const char** text, int32_t* length) {
    char* bytes = nullptr;
    int32_t n = 0;
    if (int e = string_to_bytes(ctx, depth, false, &bytes, &n)) return e;
    *text = n > 0 ? bytes : "";
    *length = n;
    return 0;
}

// The axis of ticks: x or y in either case, or 1 or 2; 0 or 1 into *axis, else 107.
int read_tick_axis(EngineContext* ctx, int depth, int32_t* axis) {
    if (is_string(ctx, depth)) {
        char c[2];
        int32_t n = 0;
        if (get_string_into(ctx, depth, c, sizeof c, &n) != 0 || n != 1) return err::badArg;
        if (c[0] == 'x' || c[0] == 'X') {
            *axis = 0;
        } else if (c[0] == 'y' || c[0] == 'Y') {
            *axis = 1;
        } else {
            return err::badArg;
        }
        return 0;
    }
    int32_t n = 0;
    if (get_int_scalar(ctx, depth, false, &n) != 0 || (n != 1 && n != 2)) return err::badArg;
    *axis = n - 1;
    return 0;
}

int read_array(EngineContext* ctx, int depth, const double** values, int32_t* count) {
    int32_t ndims = 0, dims[8], numel = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_double_array(ctx, depth, &ndims, dims, &numel, &re, &im)) return e;
    *values = re;
    *count = numel;
    return 0;
}

// Lines of a legend text: one more than its line feeds, less one for a final line feed.
int32_t legend_lines(const char* text, int32_t length) {
    int32_t lines = 1;
    for (int32_t k = 0; k < length; ++k)
        if (text[k] == '\n') ++lines;
    return text[length - 1] == '\n' ? lines - 1 : lines;
}

}  // namespace

int build_label(EngineContext* ctx, int nargin, Subplot* subplot) {
    if (int e = check_args(ctx, nargin, "S[SS")) return e;
    const char* texts[3] = {nullptr, nullptr, nullptr};
    int32_t lengths[3] = {0, 0, 0};
    // The deepest first: converting a text does not move the values below it.
    for (int i = 0; i < nargin; ++i) {
        if (int e = text_bytes(ctx, nargin - 1 - i, &texts[i], &lengths[i])) return e;
    }
    scale_set_labels(subplot, texts[0], lengths[0], texts[1], lengths[1], texts[2], lengths[2]);
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_title(EngineContext* ctx, Subplot* subplot) {
    if (int e = check_args(ctx, 1, "S")) return e;
    const char* text = nullptr;
    int32_t n = 0;
    if (int e = text_bytes(ctx, 0, &text, &n)) return e;
    subplot_set_title(subplot, text, n);
    drop_below(ctx, 0, 1);
    return 0;
}

int build_ticks(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int32_t axis = 0;
    if (int e = read_tick_axis(ctx, nargin - 1, &axis)) return e;
    const double* positions = nullptr;
    int32_t np = 0;
    if (int e = read_array(ctx, nargin - 2, &positions, &np)) return e;
    const double* values = nullptr;
    int32_t nv = 0;
    if (nargin >= 3) {
        if (is_string(ctx, nargin - 3)) {
            if (nargin > 3) return err::wrongType;
        } else if (int e = read_array(ctx, nargin - 3, &values, &nv)) {
            return e;
        }
    }
    const char* text = nullptr;
    int32_t text_length = 0;
    if (nargin >= 3 && is_string(ctx, 0)) {
        if (int e = text_bytes(ctx, 0, &text, &text_length)) return e;
    }

    // No subplot marker: the element may start a list.
    const int64_t count = int64_t{4} + np + nv + packed_text_doubles(text_length);
    if (int64_t{*length} + kElementHeaderDoubles + count >= capacity) return mverr::plotOverflow;
    scale_set_flags(subplot, 0, axis == 0 ? kOptionXAutoTicks : kOptionYAutoTicks);
    const int32_t d = plot_write_header(list, *length, kElementTicks, -1, -1, nullptr,
                                        StyleBlock::kNone, static_cast<int32_t>(count));
    double* out = list + d;
    *out++ = axis;
    *out++ = np;
    if (np > 0) std::memcpy(out, positions, sizeof(double) * static_cast<size_t>(np));
    out += np;
    *out++ = nv;
    if (nv > 0) std::memcpy(out, values, sizeof(double) * static_cast<size_t>(nv));
    out += nv;
    *out++ = text_length;
    pack_text(text, text_length, out);
    *length = d + static_cast<int32_t>(count);
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_legend(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                 int32_t* length, const PlotStyle* default_style) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    const char* text = nullptr;
    int32_t n = 0;
    if (int e = text_bytes(ctx, nargin - 1, &text, &n)) return e;
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    if (nargin == 2) {
        if (int e = parse_style_arg(ctx, 0, default_style, &styles, &style_count)) return e;
    }
    if (n == 0) {
        drop_below(ctx, 0, nargin);
        return 0;
    }

    const int32_t lines = legend_lines(text, n);
    const int32_t count = 2 + 8 * lines + packed_text_doubles(n);
    if (int e = plot_check_room(*length, capacity, int64_t{kElementHeaderDoubles} + count)) {
        return e;
    }
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    PlotStyle fallback;
    if (default_style != nullptr) {
        fallback = *default_style;
    } else {
        init_plot_style(&fallback);
    }
    const int32_t e = *length;
    const int32_t d =
        plot_write_header(list, e, kElementLegend, -1, -1, nullptr, StyleBlock::kNone, count);
    list[d] = lines;
    list[d + 1] = n;
    for (int32_t i = 0; i < lines; ++i) {
        const PlotStyle& st = style_count > 0 ? styles[i % style_count] : fallback;
        // The block of line i starts at d + 2 + 8i, where a style block of an element whose
        // header stood four doubles earlier would start.
        display_element_store_style(list, d + 2 + 8 * i - kElementHeaderDoubles, st, false);
    }
    pack_text(text, n, list + d + 2 + 8 * lines);
    *length = d + count;
    scale_set_flags(subplot, kOptionLegend, kOptionLegend);
    drop_below(ctx, 0, nargin);
    return 0;
}

int label_builder(const PlotCall& c) {
    return build_label(c.ctx, c.nargin, c.subplot);
}
int title_builder(const PlotCall& c) {
    return build_title(c.ctx, c.subplot);
}
int ticks_builder(const PlotCall& c) {
    return build_ticks(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length);
}
int legend_builder(const PlotCall& c) {
    return build_legend(c.ctx, c.nargin, c.subplot, c.list, c.capacity, c.length, c.style);
}

}  // namespace mervato
