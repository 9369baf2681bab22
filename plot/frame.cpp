// The frame of the plot built-ins: the handler every row of the plot section runs (finding the
// current subplot and the open display list, calling the row's builder and setting the
// figure-changed flag by the row's rule) and the helpers every builder uses to check room, to
// start an empty list and to write element headers.
#include <cmath>
#include <cstring>

#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// The instance's style that the grid built-ins draw with: the grid style, which starts as a
// copy of the grid template.
constexpr int kGridStyle = 2;

bool sets_flag(FlagRule rule, int code, int nargin, int nargout) {
    switch (rule) {
        case FlagRule::kOnSuccess:
            return code == 0;
        case FlagRule::kSet:
            return code == 0 && nargin > 0;
        case FlagRule::kDrawing:
            return code == 0 && nargout <= 0;
        case FlagRule::kNever:
            return false;
        case FlagRule::kAlways:
            return true;
    }
    return false;
}

}  // namespace

int run_plot_rule(const PlotRule& rule, EngineContext* lang, int nargin, int nargout, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    MVEngineContext* ctx = call->context;
    const int32_t current = ctx->current_subplot;
    // A drawing row with outputs computes its result without drawing; every other call needs
    // a subplot to draw into (a statement, nargout -1, draws as well as nargout 0 does).
    const bool may_skip_subplot = rule.subplot == SubplotRule::kOptionalWithOutputs && nargout > 0;
    if (current < 0 && !may_skip_subplot) return err::badContext;
    if (rule.builder == nullptr) return err::notSupported;

    MVInstance* instance = mv_find_instance(ctx, call->instance);
    PlotCall c{lang, nargin, nargout, nullptr, rule.variant, nullptr, 0, nullptr, nullptr};
    c.flags = &call->flags;
    if (current >= 0) {
        // The list must be open for this instance, and the subplot one of its records.
        if (instance == nullptr || current >= kInstanceSubplots ||
            ctx->open_list_instance != call->instance) {
            return err::badContext;
        }
        c.subplot = &instance->subplots[current];
        c.list = display_store_area(mv_display_store(ctx)) + ctx->open_list_start;
        c.capacity = ctx->open_list_capacity;
        c.length = &ctx->open_list_length;
    }
    if (rule.style == StyleRule::kEngineDefault) {
        c.style = &ctx->styles[0];
    } else if (rule.style == StyleRule::kInstanceGrid) {
        if (instance == nullptr) return err::badContext;
        c.style = &instance->styles[kGridStyle];
    }

    const int code = rule.builder(c);
    if (sets_flag(rule.flag, code, nargin, nargout)) call->flags |= kCallFigureChanged;
    return rule.result == ResultRule::kAlwaysZero ? 0 : code;
}

int run_plot_row(int32_t position, EngineContext* ctx, int nargin, int nargout, void* user) {
    return run_plot_rule(plot_section_row(position).rule, ctx, nargin, nargout, user);
}

int plot_check_room(int32_t length, int32_t capacity, int64_t need) {
    if (length == 0) need += 5;  // the subplot marker that starts an empty list
    return static_cast<int64_t>(length) + need >= capacity ? mverr::plotOverflow : 0;
}

int plot_begin_list(Subplot* subplot, double* list, int32_t capacity, int32_t* length) {
    if (*length != 0) return 0;
    if (!display_append_subplot_marker(list, capacity, length, 0)) return mverr::plotOverflow;
    scale_reset_auto_limits(subplot, false);
    return 0;
}

int32_t plot_write_header(double* list, int32_t e, int32_t kind, double id, int32_t curve,
                          const PlotStyle* style, StyleBlock block, int32_t count) {
    list[e] = kind;
    list[e + 1] = id;
    list[e + 2] = curve;
    list[e + 3] = count;
    if (style == nullptr || block == StyleBlock::kNone) return e + kElementHeaderDoubles;
    display_element_store_style(list, e, *style, block == StyleBlock::kLine);
    return e + kElementHeaderDoubles + style_block_doubles(block);
}

int plot_take_named_id(EngineContext* ctx, int* nargin, double* id) {
    *id = -1;
    const int e = take_named_real(ctx, *nargin, ctx->keyword_id, id);
    if (e == 0) {
        *nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    return 0;
}

int plot_take_id_and_properties(EngineContext* ctx, int* nargin, double* id) {
    if (int e = plot_take_named_id(ctx, nargin, id)) return e;
    return gather_style_properties(ctx, nargin);
}

int plot_read_matrix(EngineContext* ctx, int depth, PlotMatrix* m) {
    double* re = nullptr;
    if (int e = get_matrix(ctx, depth, &m->rows, &m->cols, &re, nullptr)) return e;
    m->data = re;
    return 0;
}

// Four independent minima and maxima keep the comparisons of neighbouring values apart.
void plot_value_range(const double* v, int64_t n, double* lo, double* hi) {
    int64_t k = 0;
    while (k < n && std::isnan(v[k]))
        ++k;
    const double first = k < n ? v[k] : std::nan("");
    double a[4] = {first, first, first, first}, b[4] = {first, first, first, first};
    for (; k + 4 <= n; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const double x = v[k + j];
            const bool number = !std::isnan(x);
            a[j] = number && x < a[j] ? x : a[j];
            b[j] = number && x > b[j] ? x : b[j];
        }
    }
    for (; k < n; ++k) {
        const double x = v[k];
        const bool number = !std::isnan(x);
        a[0] = number && x < a[0] ? x : a[0];
        b[0] = number && x > b[0] ? x : b[0];
    }
    for (int j = 1; j < 4; ++j) {
        a[0] = a[j] < a[0] ? a[j] : a[0];
        b[0] = b[j] > b[0] ? b[j] : b[0];
    }
    *lo = a[0];
    *hi = b[0];
}

PlotStyle plot_item_style(const PlotStyle* styles, int32_t count, const PlotStyle* default_style,
                          int32_t i) {
    if (count > 0) return styles[i % count];
    PlotStyle style;
    if (default_style != nullptr) return *default_style;
    init_plot_style(&style);
    return style;
}

void pack_text(const char* text, int32_t bytes, double* out) {
    const int32_t n = packed_text_doubles(bytes);
    if (n == 0) return;
    out[n - 1] = 0;  // the padding bytes of the last double
    std::memcpy(out, text, static_cast<size_t>(bytes));
}

}  // namespace mervato
