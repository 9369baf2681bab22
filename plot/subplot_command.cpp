// subplot: the grid of subplots and the subplot that a script or a typed command draws into.
// A new grid starts the instance's display afresh; the chosen subplot's run of the open list
// starts with its marker either way.
#include <cmath>

#include "engine/typed_arrays.h"
#include "mv/display_list.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

constexpr int32_t kMaxGridSide = 4;

// A real scalar popped and truncated; a value too large for a grid number gives 0, which no
// grid accepts.
int pop_grid_number(EngineContext* ctx, int32_t* n) {
    double x = 0;
    if (int e = pop_real_scalar(ctx, &x)) return e;
    *n = std::fabs(x) < 1000 ? static_cast<int32_t>(x) : 0;
    return 0;
}

// The three digits of a grid code as text: exactly three characters from '1' to '9'.
int pop_grid_text(EngineContext* ctx, int32_t* rows, int32_t* columns, int32_t* index) {
    char text[4] = {};
    int length = 0;
    const int e = get_string_into(ctx, 0, text, 4, &length);
    drop_below(ctx, 0, 1);
    if (e != 0 || length != 3) return err::badArg;
    for (char ch : text)
        if (ch != 0 && (ch < '1' || ch > '9')) return err::badArg;
    *rows = text[0] - '0';
    *columns = text[1] - '0';
    *index = text[2] - '0';
    return 0;
}

int read_grid(EngineContext* ctx, int nargin, int32_t* rows, int32_t* columns, int32_t* index) {
    if (nargin == 3) {
        if (int e = pop_grid_number(ctx, index)) return e;
        if (int e = pop_grid_number(ctx, columns)) return e;
        return pop_grid_number(ctx, rows);
    }
    if (nargin != 1) return err::tooManyArgin;
    if (is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array))
        return pop_grid_text(ctx, rows, columns, index);
    double x = 0;
    if (int e = pop_real_scalar(ctx, &x)) return e;
    if (!(x >= 111 && x <= 999)) return err::badArg;
    const auto n = static_cast<int32_t>(x);
    *rows = n / 100;
    *columns = n / 10 % 10;
    *index = n % 10;
    return 0;
}

}  // namespace

int subplot_builtin(EngineContext* lang, int nargin, int, void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    MVEngineContext* ctx = call->context;
    const int32_t id = call->instance;
    MVInstance* record = mv_find_instance(ctx, id);
    if (call->command_line == 0 || ctx->current_subplot < 0 || record == nullptr)
        return err::badContext;

    int32_t rows = 0, columns = 0, index = 0;
    if (int e = read_grid(lang, nargin, &rows, &columns, &index)) return e;
    if (rows < 1 || columns < 1 || index < 1 || rows > kMaxGridSide || columns > kMaxGridSide ||
        index > rows * columns)
        return err::badArg;

    int32_t old_rows = 0, old_columns = 0;
    instance_subplot_grid(ctx, id, &old_rows, &old_columns);
    if (old_rows != rows || old_columns != columns) {
        instance_set_subplot_grid(ctx, id, rows, columns);
        if (ctx->open_list_instance == id) {
            // The open list starts afresh where the old one's block was given back.
            display_list_begin(ctx, id, true);
        } else {
            display_store_free(mv_display_store(ctx), id);
        }
        for (int32_t k = 0; k < rows * columns; ++k)
            scale_init_2d(&record->subplots[k], true);
        call->flags |= kCallFigureChanged;
    }

    const int32_t k = index - 1;
    if (int e = subplot_assign_figure(ctx, id, k / columns, k % columns, kEmptyFigure, false))
        return e;
    mv_set_current_subplot(ctx, k);
    ctx->command_line_subplot = k;
    if (ctx->open_list_instance != id) return 0;
    double* list = display_list_data(ctx);
    if (!display_append_subplot_marker(list, ctx->open_list_capacity, &ctx->open_list_length, k))
        return mverr::plotOverflow;
    return 0;
}

}  // namespace mervato
