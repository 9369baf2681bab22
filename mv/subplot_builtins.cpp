// The subplot layout built-ins. Each reads its instance from the call context; a set stores the
// plot state and tells the caller that the figure changed and wants a redraw.
#include "mv/subplot_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/call_frames.h"
#include "engine/lists.h"
#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "mv/instances.h"
#include "mv/menu_entries.h"
#include "mv/mv_records.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "vm/source_text.h"

namespace mervato {
namespace {

// Implements the built-ins that read or set the subplot figures, properties, frames, springs, view
// size and parameters of one instance. Each entry point resolves its instance through caller_of,
// then takes arguments from the language stack, where depth 0 is the last argument, and pushes its
// results there. Matrix setters check the size through matrix_arg before they write to a subplot,
// and an empty matrix means no change. A completed change stores the plot state in the instance's
// history and raises the redraw flags in the call context, mostly through finish_set. Frames and
// sizes pass through layout_units, so reading and writing must apply the same origin, scale and y
// direction.
constexpr int32_t kPropsColumns = 5;
constexpr int32_t kPosColumns = 4;
constexpr int32_t kSpringColumns = 6;
constexpr int kNameRoomAfter = 10;  // bytes that must stay free after a cell of `subplots`
// Two triples, horizontal then vertical. normalise_springs leaves {1, 1, 0} unchanged, so these
// values obey the same rule as springs set by a handler.
constexpr double kFixedSprings[kSpringColumns] = {1, 1, 0, 1, 1, 0};

// What a built-in needs to know about its call. A non-null ctx implies a non-null call, and
// finish_set and subplotparam rely on this when they write the flags without a test of their own.
struct Caller {
    BuiltinCallContext* call;
    MVEngineContext* ctx;
    int32_t instance;
    MVInstance* record;  // null when the call names no instance
};

Caller caller_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    // The entry points test ctx or record and answer badContext, so a call without a context ends
    // there instead of being dereferenced.
    if (call == nullptr || call->context == nullptr) return {call, nullptr, 0, nullptr};
    return {call, call->context, call->instance, mv_find_instance(call->context, call->instance)};
}

// The product is clamped because the grid may describe more cells than the record has subplots;
// loops over record->subplots use this count as their bound. The record must not be null.
int32_t subplots_in_use(const MVInstance* record) {
    const int32_t n = record->rows * record->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : n;
}

// Device units per layout unit, horizontally and vertically, and the direction of y.
struct Units {
    double x = 1;
    double y = 1;
    bool y_up = false;
};

// Without a driver, or with a spacing that is not positive, the unit stays 1. The divisions in
// subplotpos and subplotsize therefore never divide by zero.
Units layout_units(const MVEngineContext* ctx) {
    Units u;
    const GraphicsDriver* d = ctx->driver;
    if (d == nullptr) return u;
    if (d->spacing_x > 0) u.x = d->spacing_x;
    if (d->spacing_y > 0) u.y = d->spacing_y;
    u.y_up = d->y_up != 0;
    return u;
}

// After a complete set: the plot state goes into the history and the caller redraws.
void finish_set(const Caller& c) {
    // Runs only after the new values are in the record, since it is the current state that gets
    // stored. Setters skip it for an empty argument, which thus causes neither a history update
    // nor a redraw.
    instance_store_plot_state(c.ctx, c.instance);
    c.call->flags |= kCallFigureChanged | kCallRedrawRequested;
}

// What a set leaves: with one output its argument (the top value) as the result, as a
// statement the no-value marker, else nothing.
int set_result(EngineContext* lang, int nargin, int nargout) {
    if (nargout == 1) {
        // Keeps the top value and removes the nargin - 1 below it, so nargin must be at least 1
        // here. With two arguments, one value goes and the last argument becomes the result.
        drop_below(lang, 1, nargin - 1);
        return 0;
    }
    drop_below(lang, 0, nargin);
    return nargout < 0 ? push_void(lang) : 0;
}

// A real matrix argument at the depth with the given number of columns and R·C rows; empty
// matrices are told apart by *empty. 21 for another size.
int matrix_arg(EngineContext* lang, int depth, int32_t rows, int32_t columns, double** data,
               bool* empty) {
    int32_t r = 0, k = 0;
    double* im = nullptr;
    if (int e = get_matrix(lang, depth, &r, &k, data, &im)) return e;
    *empty = r == 0 || k == 0;
    // Emptiness is tested before the size, so [] is accepted whatever the number of subplots.
    // Callers must look at *empty before they use the data.
    if (*empty) return 0;
    if (im != nullptr || k != columns || r != rows) return err::badSize;
    return 0;
}

// Pushes a rows x columns real matrix (stored row by row) whose element (i, j) the function
// gives.
template <typename Element>
int push_table(EngineContext* lang, int32_t rows, int32_t columns, Element&& element) {
    // The matrix stays on the stack as a result of the built-in. With zero rows the element
    // function is never called.
    double* data = nullptr;
    if (int e = push_matrix(lang, rows, columns, &data, nullptr)) return e;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j)
            data[i * columns + j] = element(i, j);
    }
    return 0;
}

// ---- subplots ----

// The grid a text asks for: columns one more than the most tabs on a line, rows one more than
// the line ends (each CR and each LF counts).
void count_grid(const char* text, int32_t n, int32_t* rows, int32_t* columns) {
    // "a<tab>b<LF>c" has at most one tab on a line and one line end, which gives 2 rows and 2
    // columns. A CR LF pair counts as two line ends and a trailing line end adds a row;
    // set_subplots advances its row by the same rule, so the two must change together.
    int32_t tabs = 0, most = 0, ends = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (text[i] == '\t') {
            ++tabs;
            if (tabs > most) most = tabs;
        } else if (text[i] == '\n' || text[i] == '\r') {
            ++ends;
            tabs = 0;
        }
    }
    *rows = ends + 1;
    *columns = most + 1;
}

// The first figure whose name stands at the text's position, followed by the text's end or a
// control character; -1 when none. *length receives the name's length.
int32_t figure_at(MVEngineContext* ctx, int32_t instance, const char* text, int32_t n,
                  int32_t* length) {
    const char* label = nullptr;
    int32_t size = 0;
    // p is both the iteration cursor and the answer: the position of the entry found is the figure
    // number that subplot_assign_figure expects.
    for (int32_t p = -1;
         mv_next_entry(ctx, instance, 'f', &p, &label, &size, nullptr, nullptr) == 0;) {
        if (size <= 0 || size > n || std::memcmp(label, text, static_cast<size_t>(size)) != 0) {
            continue;
        }
        // The end test comes first so that text[size] is not read past the text. A name that is
        // only a prefix is passed over: with figures "Step" and "Step response", the text "Step
        // response" has a space (32) after "Step", so the search goes on to the longer name. The
        // unsigned cast keeps bytes above 127 from counting as control characters.
        if (size == n || static_cast<unsigned char>(text[size]) < 32) {
            *length = size;
            return p;
        }
    }
    return -1;
}

int set_subplots(const Caller& c, EngineContext* lang, int nargout) {
    // The bytes are taken from a copy, so that the argument itself can be the result.
    if (int e = copy_values(lang, 0, 1)) return e;
    char* text = nullptr;
    int length = 0;
    // Conversion comes before the figures are cleared, so an argument that is not a usable string
    // leaves the layout as it was. From here on each exit must drop the copy.
    if (int e = string_to_bytes(lang, 0, false, &text, &length)) {
        drop_below(lang, 0, 1);
        return e;
    }
    // Clearing first leaves the cells that the text does not reach empty. In "a<tab>b<LF>c" the
    // second cell of the second row is never visited and would otherwise keep its former figure.
    instance_clear_figures(c.ctx, c.instance);
    int32_t rows = 1, columns = 1;
    count_grid(text, length, &rows, &columns);
    int32_t header = 0;
    if (c.record == nullptr || mv_first_record(c.ctx, c.instance, &header) != 0) {
        drop_below(lang, 0, 1);
        return err::badContext;
    }
    instance_set_subplot_grid(c.ctx, c.instance, rows, columns);
    int32_t row = 0, column = 0;
    for (int32_t i = 0; i < length;) {
        const char ch = text[i];
        if (ch == '\t' || ch == '\n' || ch == '\r') {
            if (ch == '\t') {
                ++column;
            } else {
                ++row;
                column = 0;
            }
            ++i;
            continue;
        }
        int32_t size = 0;
        int32_t figure = figure_at(c.ctx, c.instance, text + i, length - i, &size);
        if (figure < 0) {
            figure = kUnknownFigure;
            // figure_at leaves size at 0 when it fails, so the scan starts at the cell's first
            // character and takes everything up to the next separator. That character is no
            // separator, so size ends at 1 or more and the outer loop advances.
            while (i + size < length && text[i + size] != '\t' && text[i + size] != '\n' &&
                   text[i + size] != '\r') {
                ++size;
            }
        }
        // Row and column are both non-negative, which makes subplot_assign_figure address this one
        // cell and ignore the selection. A cell beyond the subplots in use matches no target there
        // and is passed over without an error.
        if (int e = subplot_assign_figure(c.ctx, c.instance, row, column, figure, false)) {
            drop_below(lang, 0, 1);
            return e;
        }
        i += size;
    }
    drop_below(lang, 0, 1);
    finish_set(c);
    return set_result(lang, 1, nargout);
}

// Writes the cells straight into a string under construction on the stack. An instance without a
// record has no rows and gives an empty string.
int get_subplots(const Caller& c, EngineContext* lang) {
    int room = -1;
    void* data = nullptr;
    if (int e = begin_native_string(lang, &room, &data)) return e;
    char* out = static_cast<char*>(data);
    int n = 0;
    const int32_t rows = c.record == nullptr ? 0 : c.record->rows;
    const int32_t columns = c.record == nullptr ? 0 : c.record->columns;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t k = 0; k < columns && r * columns + k < kInstanceSubplots; ++k) {
            const char* name = subplot_figure_name(c.ctx, c.instance, r, k);
            const int size = name == nullptr ? 0 : static_cast<int>(std::strlen(name));
            const bool separator = r > 0 || k > 0;
            // The cell, its separator and the room kept after it must fit before anything is
            // copied.
            if (n + size + (separator ? 1 : 0) + kNameRoomAfter > room) {
                drop_below(lang, 0, 1);
                return err::dataOverflow;
            }
            if (separator) out[n++] = k == 0 ? '\n' : '\t';
            if (size > 0) std::memcpy(out + n, name, static_cast<size_t>(size));
            n += size;
        }
    }
    // Decoding needs room too; the string begun is not left behind.
    if (int e = end_native_string(lang, n)) {
        drop_below(lang, 0, 1);
        return e;
    }
    return 0;
}

// ---- subplotprops ----

// A flag word given as a double, truncated; 0 for a value no 32-bit word holds.
uint32_t flag_word(double x) {
    // NaN fails both comparisons and gives 0. The detour through a 64-bit integer makes negative
    // values well defined: -1 becomes 0xFFFFFFFF, and 3.9 becomes 3.
    return x > -2147483649.0 && x < 4294967296.0 ? static_cast<uint32_t>(static_cast<int64_t>(x))
                                                 : 0u;
}

// The property flags of a subplot as subplotprops gives them (without the bits that only the
// plot state records).
double property_flags(const Subplot* s) {
    // Frame, label and margin are reported inverted: their bits mean that the item is off. A
    // linear subplot with these three shown and no grid or legend gives 0, and the same subplot
    // without them gives 0x98000. A new bit has to be added to apply_property_flags in the same
    // sense.
    const uint32_t plot = scale_effective_flags(s);
    uint32_t options = 0;
    scale_get_options(s, &options);
    uint32_t f = 0;
    if (options & kScaleXLog) f |= 0x1;
    if (plot & kPlotXGrid) f |= 0x20;
    if (options & kScaleYLog) f |= 0x40;
    if (options & kScaleYDb) f |= 0x80;
    if (plot & kPlotYGrid) f |= 0x800;
    f |= plot & 0x6000;  // grid and fine grid
    if (!(plot & kPlotFrame)) f |= 0x8000;
    if (!(plot & kPlotLabel)) f |= 0x10000;
    if (plot & kPlotLegend) f |= 0x40000;
    if (!(plot & kPlotMargin)) f |= 0x80000;
    if (plot & 0x40000) f |= 0x100000;  // legend on the left
    if (plot & 0x80000) f |= 0x200000;  // legend at the bottom
    return static_cast<double>(f);
}

void apply_property_flags(Subplot* s, uint32_t f) {
    uint32_t scale = 0;
    if (f & 0x1) scale |= kScaleXLog;
    // The two y bits exclude each other here; when both are given, 0x40 wins and 0x80 is ignored.
    if (f & 0x40) {
        scale |= kScaleYLog;
    } else if (f & 0x80) {
        scale |= kScaleYDb;
    }
    scale_set_option_byte(s, 0);
    scale_set_options(s, scale, kScaleKeptBits);
    scale_set_option_byte(s, 1);
    // Exactly one of three grid bits is chosen, with 0x4000 ahead of 0x2000. The fallback 0x1000
    // lies outside the 0x6000 that property_flags copies, so it reads back as no grid bit.
    uint32_t plot = (f & 0x4000) ? 0x4000u : (f & 0x2000) ? 0x2000u : 0x1000u;
    if (f & 0x20) plot |= kPlotXGrid;
    if (f & 0x800) plot |= kPlotYGrid;
    if (!(f & 0x8000)) plot |= kPlotFrame;
    if (!(f & 0x10000)) plot |= kPlotLabel;
    if (f & 0x40000) plot |= kPlotLegend;
    if (f & 0x100000) plot |= 0x40000;
    if (f & 0x200000) plot |= 0x80000;
    if (!(f & 0x80000)) plot |= kPlotMargin;
    // The mask leaves the margin and the z grid as they are.
    scale_set_flags(s, plot, 0xFF044);
}

// Defines the column order of a camera row: subplot index, camera flags, orthographic, automatic
// aspect, position in 4 to 6, target in 7 to 9, up vector in 10 to 12, zoom in 13 and aspect in 14
// to 16. apply_camera_row uses the same positions, so a change here must be made there too.
double camera_column(const Subplot* s, int32_t k, int32_t j) {
    switch (j) {
        case 0:
            return k;
        case 1:
            return s->camera_flags;
        case 2:
            return s->orthographic;
        case 3:
            return s->auto_aspect;
        default:
            break;
    }
    if (j < 7) return s->camera_position[j - 4];
    if (j < 10) return s->camera_target[j - 7];
    if (j < 13) return s->camera_up[j - 10];
    if (j == 13) return s->view_zoom;
    return s->aspect[j - 14];
}

// Row i of the camera matrix (stored row by row) into the subplot.
void apply_camera_row(Subplot* s, const double* m, int32_t i) {
    // Column 0 is not read here, because set_props has already used it to pick the subplot.
    auto at = [&](int32_t j) { return m[i * kCameraColumns + j]; };
    s->camera_flags = flag_word(at(1));
    s->orthographic = at(2) != 0;
    s->auto_aspect = at(3) != 0;
    for (int32_t a = 0; a < 3; ++a) {
        s->camera_position[a] = at(4 + a);
        s->camera_target[a] = at(7 + a);
        s->camera_up[a] = at(10 + a);
        s->aspect[a] = at(14 + a);
    }
    s->view_zoom = at(13);
    // Comes last so that the scale is computed from the complete new camera and not from a mixture
    // of old and new fields.
    scale_compute(s);
}

int push_props(const Caller& c, EngineContext* lang, int nargout) {
    const MVInstance* r = c.record;
    const int32_t n = subplots_in_use(r);
    // The camera matrix is pushed first because the first output must end on top of the stack.
    if (nargout >= 2) {
        int32_t k3[kInstanceSubplots];
        int32_t m = 0;
        for (int32_t k = 0; k < n; ++k) {
            // k3 maps matrix rows to subplot indices. If only subplots 1 and 3 are
            // three-dimensional, m is 2 and the rows begin with 1 and 3, which lets set_props find
            // the right subplots again.
            if (scale_is_3d(&r->subplots[k])) k3[m++] = k;
        }
        if (int e = push_table(lang, m, kCameraColumns, [&](int32_t i, int32_t j) {
                return camera_column(&r->subplots[k3[i]], k3[i], j);
            })) {
            return e;
        }
    }
    return push_table(lang, n, kPropsColumns, [&](int32_t k, int32_t j) {
        const Subplot* s = &r->subplots[k];
        double limits[4];
        scale_get_locked_ranges(s, &limits[0], &limits[1], &limits[2], &limits[3]);
        return j == 0 ? property_flags(s) : limits[j - 1];
    });
}

int set_props(const Caller& c, EngineContext* lang, int nargin) {
    MVInstance* r = c.record;
    const int32_t n = subplots_in_use(r);
    double* props = nullptr;
    bool empty = false;
    if (int e = matrix_arg(lang, nargin - 1, n, kPropsColumns, &props, &empty)) return e;
    // Empty properties end the call here, before a camera argument is looked at.
    if (empty) return 0;
    double* cams = nullptr;
    int32_t cam_rows = 0, cam_columns = 0;
    if (nargin >= 2) {
        double* im = nullptr;
        if (int e = get_matrix(lang, 0, &cam_rows, &cam_columns, &cams, &im)) return e;
        // The column count matters only when there are rows, so a camera matrix without rows is
        // accepted and changes nothing. This is what a layout without 3-D subplots gives.
        if (cam_rows > 0 && (cam_columns != kCameraColumns || im != nullptr)) return err::badSize;
    }
    for (int32_t k = 0; k < n; ++k) {
        Subplot* s = &r->subplots[k];
        const double* row = props + k * kPropsColumns;
        apply_property_flags(s, flag_word(row[0]));
        scale_mark_manual(s);
        scale_set_limits(s, row[1], row[2], row[3], row[4]);
    }
    for (int32_t i = 0; cam_columns > 0 && i < cam_rows; ++i) {
        // Rows are matched by the index they carry and not by their order, so they may cover some
        // subplots only; of two rows for one subplot the later wins. The negated test also rejects
        // NaN, and a fraction is truncated, so 2.7 addresses subplot 2.
        const double index = cams[i * kCameraColumns];
        if (!(index >= 0 && index < n)) return err::indexOutOfRange;
        apply_camera_row(&r->subplots[static_cast<int32_t>(index)], cams, i);
    }
    finish_set(c);
    return 0;
}

// ---- subplotspring ----

// Clamps a spring triple into [0, 1] and replaces the triples that leave an axis without a part
// that absorbs the change.
void normalise_springs(double* t) {
    for (int i = 0; i < 3; ++i)
        t[i] = t[i] < 0 ? 0 : t[i] > 1 ? 1 : t[i];
    // Afterwards at most one part of the triple is zero. {0, 0, 5} is clamped to {0, 0, 1} and
    // becomes {0.5, 0.5, 1}; {0, 0, 0} takes this first branch too. {0.3, 0, 0.2} has a single
    // zero and stays. Three ones become {1, 1, 0}, the fixed triple.
    if (t[0] == 0 && t[1] == 0) {
        t[0] = 0.5, t[1] = 0.5, t[2] = 1;
    } else if (t[0] == 0 && t[2] == 0) {
        t[0] = 0.5, t[1] = 1, t[2] = 0.5;
    } else if (t[1] == 0 && t[2] == 0) {
        t[0] = 1, t[1] = 0.5, t[2] = 0.5;
    } else if (t[0] == 1 && t[1] == 1 && t[2] == 1) {
        t[2] = 0;
    }
}

}  // namespace

int subplots(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    // Only the context is required here: reading works without a record, while set_subplots makes
    // its own check for one.
    if (c.ctx == nullptr) return err::badContext;
    if (nargin >= 1) return set_subplots(c, lang, nargout);
    return get_subplots(c, lang);
}

int subplotprops(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    if (nargin >= 1) {
        // set_props leaves the arguments on the stack, and they are dropped here once it succeeds.
        // With an output requested, control then falls through to push_props, which reads the
        // values back from the subplots.
        if (int e = set_props(c, lang, nargin)) return e;
        drop_below(lang, 0, nargin);
        if (nargout < 0) return push_void(lang);
        if (nargout == 0) return 0;
    }
    return push_props(c, lang, nargout);
}

int subplotpos(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    MVInstance* r = c.record;
    const int32_t n = subplots_in_use(r);
    const Units u = layout_units(c.ctx);
    const double x0 = r->view_rect[0];
    const double y0 = r->view_rect[2];
    // Layout y grows downwards from the top of the view. With y up, a top at 700 and a unit of 10,
    // a layout value of 5 becomes 700 - 50 = 650, and reading gives -(650 - 700) / 10 = 5 again.
    const double y_sign = u.y_up ? -1 : 1;
    if (nargin == 0) {
        if (r->free_layout == 0) return push_empty(lang);
        return push_table(lang, n, kPosColumns, [&](int32_t k, int32_t j) {
            double f[4];
            scale_get_frame(&r->subplots[k], &f[0], &f[1], &f[2], &f[3]);
            return j < 2 ? (f[j] - x0) / u.x : y_sign * (f[j] - y0) / u.y;
        });
    }
    double* pos = nullptr;
    bool empty = false;
    if (int e = matrix_arg(lang, 0, n, kPosColumns, &pos, &empty)) return e;
    if (!empty) {
        for (int32_t k = 0; k < n; ++k) {
            const double* row = pos + k * kPosColumns;
            scale_set_frame(&r->subplots[k], x0 + row[0] * u.x, x0 + row[1] * u.x,
                            y0 + y_sign * row[2] * u.y, y0 + y_sign * row[3] * u.y);
            // Only a switch from a grid gives the slots fixed springs; an existing free layout
            // keeps its own. The flag must therefore stay 0 until the loop has passed every
            // subplot.
            if (r->free_layout == 0)
                std::memcpy(r->springs[k], kFixedSprings, sizeof kFixedSprings);
        }
        r->free_layout = 1;
        finish_set(c);
    }
    return set_result(lang, nargin, nargout);
}

int subplotspring(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    const int32_t n = subplots_in_use(c.record);
    if (nargin == 0) {
        if (c.record->free_layout == 0) return push_empty(lang);
        return push_table(lang, n, kSpringColumns,
                          [&](int32_t k, int32_t j) { return c.record->springs[k][j]; });
    }
    double* springs = nullptr;
    bool empty = false;
    if (int e = matrix_arg(lang, 0, n, kSpringColumns, &springs, &empty)) return e;
    if (!empty) {
        // The switch to free layout precedes the writes below, so whatever it leaves in the
        // springs is replaced by the given ones. The record is then looked up again instead of
        // reusing the one found before the call.
        instance_free_layout(c.ctx, c.instance, false);
        MVInstance* r = mv_find_instance(c.ctx, c.instance);
        for (int32_t k = 0; r != nullptr && k < n; ++k) {
            double row[kSpringColumns];
            std::memcpy(row, springs + k * kSpringColumns, sizeof row);
            // Each axis is normalised by itself: the first three columns, then the last three.
            normalise_springs(row);
            normalise_springs(row + 3);
            std::memcpy(r->springs[k], row, sizeof row);
        }
        finish_set(c);
    }
    return set_result(lang, nargin, nargout);
}

int subplotsize(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return err::badContext;
    const Units u = layout_units(c.ctx);
    if (nargin >= 1) {
        double width = 0, height = 0;
        bool given = true;
        // Two separate arguments are taken as device units, width below height on the stack. A
        // single array is in layout units and is multiplied by the unit, so [80 25] with units of
        // 10 and 20 means 800 by 500.
        if (nargin == 2) {
            if (int e = get_real_scalar(lang, 1, &width)) return e;
            if (int e = get_real_scalar(lang, 0, &height)) return e;
        } else {
            int32_t ndims = 0, dims[16] = {}, numel = 0;
            double* re = nullptr;
            double* im = nullptr;
            if (int e = get_double_array(lang, 0, &ndims, dims, &numel, &re, &im)) return e;
            given = numel > 0;
            // Only the number of elements counts, so a row and a column of two are both accepted.
            // An empty array leaves the recorded size alone.
            if (given && numel != 2) return err::badSize;
            if (given) {
                width = re[0] * u.x;
                height = re[1] * u.y;
            }
        }
        if (given) {
            // Written as a negation so that NaN is rejected along with zero and negative sizes.
            if (!(width > 0 && height > 0)) return err::badArg;
            instance_set_reference_size(c.ctx, c.instance, width, height);
            finish_set(c);
        }
        drop_below(lang, 0, nargin);
        if (nargout <= 0) return nargout < 0 ? push_void(lang) : 0;
    }
    const double* v = c.record->view_rect;
    const double width = v[1] - v[0];
    // The absolute value is needed because the sign of the vertical difference depends on the
    // driver's y direction.
    const double height = std::fabs(v[2] - v[3]);
    if (nargout >= 2) {
        // Height goes first so that width, the first output, ends on top.
        if (int e = push_real(lang, height)) return e;
        return push_real(lang, width);
    }
    double* row = nullptr;
    if (int e = push_matrix(lang, 1, 2, &row, nullptr)) return e;
    row[0] = (width + u.x - 1) / u.x;
    row[1] = (height + u.y - 1) / u.y;
    return 0;
}

int subplotparam(EngineContext* lang, int nargin, int nargout, void* user) {
    const Caller c = caller_of(user);
    if (c.ctx == nullptr) return err::badContext;
    if (nargin == 0) {
        const int32_t n = c.record == nullptr ? 0 : subplots_in_use(c.record);
        for (int32_t k = 0; k < n; ++k) {
            if (int e = instance_get_subplot_param(c.ctx, c.instance, k, 0)) {
                // At a failure on subplot k, exactly k earlier parameters are on the stack and
                // must be removed.
                drop_below(lang, 0, k);
                return e;
            }
        }
        if (int e = make_list(lang, n, false, nullptr, 0)) {
            drop_below(lang, 0, n);
            return e;
        }
        return 0;
    }
    if (nargout == 1) {
        // expand_list uses up the list on top, so a copy is expanded and the argument below it
        // remains as the result.
        if (int e = copy_values(lang, 0, 1)) return e;
    }
    // The flags are raised before the elements are stored, so the caller learns of a change even
    // if a later element fails after others have been set.
    c.call->flags |= kCallFigureChanged | kCallRedrawRequested;
    int32_t count = 0;
    if (int e = expand_list(lang, &count)) return e;
    // The last element is on top, so the indices run downwards while each call removes one value.
    // Starting with the highest index also pads a shorter parameter list to its full length in the
    // first call. Subplots beyond the given list keep their parameters.
    for (int32_t k = count - 1; k >= 0; --k) {
        if (int e = instance_set_subplot_param(c.ctx, c.instance, k)) {
            drop_below(lang, 0, k);
            return e;
        }
    }
    instance_store_plot_state(c.ctx, c.instance);
    return nargout < 0 ? push_void(lang) : 0;
}

}  // namespace mervato
