// The built-ins that change the current subplot's scale and options rather than draw: scale
// (axis modes and limits, or the limits and mode as results), altscale (the second y axis, the
// one element of this family), daspect, scalefactor and plotoption.
#include <cstring>

#include "mv/mv_errors.h"
#include "plot/plot_internal.h"

namespace mervato {

// Each name has mode bits for the main axes and separate ones for the second y axis.
// "loglin/linlog" takes mode 1 from the first name and second_y 2 from the other.
const ScaleMode ScaleModeTable[kScaleModes] = {
    {"equal", 0x40, 0}, {"pixel", 0x200, 0}, {"linlin", 0, 0},      {"linlog", 2, 2},
    {"loglin", 1, 1},   {"loglog", 3, 3},    {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13},
};

namespace {

// The length must match as well, so "lin" does not find "linlin", and the text needs no
// terminating zero.
const ScaleMode* find_mode(const char* name, int32_t length) {
    for (const ScaleMode& m : ScaleModeTable) {
        if (static_cast<int32_t>(std::strlen(m.name)) == length &&
            std::memcmp(m.name, name, static_cast<size_t>(length)) == 0)
            return &m;
    }
    return nullptr;
}

// A numeric mode code as mode bits; as a second-y code only its first three bits count.
uint32_t mode_from_code(uint32_t code, bool second_y) {
    // The codes given by the user are laid out differently from the internal bits: 65 is 0x41 and
    // sets the log bits of both x and y. Bits not tested here are ignored.
    uint32_t mode = 0;
    if (code & 0x1) mode |= kScaleXLog;
    if (code & 0x40) mode |= kScaleYLog;
    if (code & 0x80) mode |= kScaleYDb;
    if (second_y) return mode;
    if (code & 0x1000) mode |= kScaleEqual;
    if (code & 0x400000) mode |= kScalePixel;
    return mode;
}

// The mode text of one axis: "db", "log" or "lin".
const char* axis_mode_text(uint32_t options, uint32_t db, uint32_t log) {
    // Decibels are tested first and win when both bits are set.
    return (options & db) ? "db" : (options & log) ? "log" : "lin";
}

// Pushes the results of scale: the mode text when two are asked for, then the limits row, the
// first result, on top.
int push_scale_results(EngineContext* ctx, const Subplot* s, int outputs) {
    if (outputs >= 2) {
        uint32_t options = 0;
        scale_get_options(s, &options);
        // The two parts are joined without a terminator, as in "lin" and "db" giving "lindb"; the
        // longest result has 6 characters, so 8 are enough.
        char text[8];
        const char* x = axis_mode_text(options, kScaleXDb, kScaleXLog);
        const char* y = axis_mode_text(options, kScaleYDb, kScaleYLog);
        const size_t nx = std::strlen(x), ny = std::strlen(y);
        std::memcpy(text, x, nx);
        std::memcpy(text + nx, y, ny);
        if (int e = push_string(ctx, static_cast<int>(nx + ny), text)) return e;
    }
    double limits[6];
    int n = 0;
    // A 3D scale reports all three pairs of data limits. A 2D scale reports only axes that are at
    // least fixed: with x fixed and y automatic the row has 2 values, with neither it is an empty
    // matrix.
    if (scale_is_3d(s)) {
        scale_get_data_limits(s, &limits[0], &limits[1], &limits[2], &limits[3], &limits[4],
                              &limits[5]);
        n = 6;
    } else {
        if (s->axis_state[kAxisX] >= kAxisFixed) {
            scale_visible_x_range(s, &limits[n], &limits[n + 1]);
            n += 2;
        }
        if (s->axis_state[subplot_y_axis_in_use(s)] >= kAxisFixed) {
            scale_visible_y_range(s, &limits[n], &limits[n + 1]);
            n += 2;
        }
    }
    double* row = nullptr;
    if (int e = push_matrix(ctx, n > 0 ? 1 : 0, n, &row, nullptr)) return e;
    if (n > 0) std::memcpy(row, limits, sizeof(double) * static_cast<size_t>(n));
    return 0;
}

// Whether the vector equals the current limits of x, y (and z) for as many pairs as it has.
bool limits_equal(const Subplot* s, const double* v, int32_t n) {
    // The second pair is compared with whichever y axis is in use. The comparison is exact, and a
    // vector of 4 leaves z out.
    const int axes[3] = {kAxisX, subplot_y_axis_in_use(s), kAxisZ};
    for (int32_t i = 0; i < n / 2; ++i) {
        if (s->minimum[axes[i]] != v[2 * i] || s->maximum[axes[i]] != v[2 * i + 1]) return false;
    }
    return true;
}

// Reads a real array (45 becomes 46) whose element count is one of the allowed ones (else 21).
int read_real_array(EngineContext* ctx, int32_t allowed_mask, const double** values,
                    int32_t* count) {
    int32_t ndims = 0, dims[8], numel = 0;
    double *re = nullptr, *im = nullptr;
    const int e = get_double_array(ctx, 0, &ndims, dims, &numel, &re, &im);
    // A complex array is reported like an argument of the wrong type.
    if (e == err::wrongType || (e == 0 && im != nullptr)) return err::wrongType46;
    if (e != 0) return e;
    // Bit n of the mask allows n elements: (1 << 0) | (1 << 3) accepts an empty array or 3 values.
    // The test against 30 comes first because a shift by the full width of the integer would be
    // undefined.
    if (numel > 30 || (allowed_mask & (1 << numel)) == 0) return err::badSize;
    *values = re;
    *count = numel;
    return 0;
}

// The results of daspect and scalefactor: a 1-by-3 row with an output, or without argument as a
// statement; the no-value marker for any other statement.
int push_triple_result(EngineContext* ctx, int nargin, int nargout, const double* v) {
    // nargin is the count from before the argument was dropped; it separates a bare query, which
    // shows its row, from a statement that sets values and leaves only the marker. With nargout 0
    // nothing is pushed.
    if (nargout > 0 || (nargin == 0 && nargout < 0)) {
        double* row = nullptr;
        if (int e = push_matrix(ctx, 1, 3, &row, nullptr)) return e;
        std::memcpy(row, v, 3 * sizeof(double));
        return 0;
    }
    return nargout < 0 ? push_void(ctx) : 0;
}

}  // namespace

// Without arguments this is a query. Otherwise the arguments are parsed into mode bits, a lock
// wish and a limits vector, and only then applied to the subplot.
int build_scale(EngineContext* ctx, int nargin, int nargout, Subplot* subplot, double* list,
                int32_t capacity, int32_t* length) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    // A query leaves the list alone; only a call that sets something may begin it.
    if (nargin > 0) {
        if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    }
    if (nargin == 0) {
        if (nargout == 0) return 0;
        // A bare query written as a statement yields the limits row, as if one output had been
        // asked for.
        return push_scale_results(ctx, subplot, nargout < 0 ? 1 : nargout);
    }
    if (nargout > 0) return err::tooManyArgin;

    // Everything is read before anything changes.
    bool lock = false;
    // Both stay 0 unless a text or code sets them, so a call with limits alone passes mode 0 on.
    uint32_t mode = 0, second_y = 0;
    const double* limits = nullptr;
    int32_t limit_count = 0;
    // The first argument lies deepest. With 3 arguments, i = 1 is at depth 2 and i = 3 on top.
    for (int i = 1; i <= nargin; ++i) {
        const int depth = nargin - i;
        if (is_string(ctx, depth)) {
            if (i != 1) return err::badArg;
            char text[32];
            int32_t n = 0;
            // Text that cannot be read into the buffer is reported as an unknown option, like a
            // misspelt name.
            if (get_string_into(ctx, depth, text, sizeof text, &n) != 0) return err::unknownOpt;
            if (n == 4 && std::memcmp(text, "lock", 4) == 0) {
                lock = true;
                continue;
            }
            const char* slash = static_cast<const char*>(std::memchr(text, '/', size_t(n)));
            const ScaleMode* first = find_mode(text, slash ? int32_t(slash - text) : n);
            const ScaleMode* second = first;
            if (slash != nullptr) {
                const int32_t rest = n - int32_t(slash - text) - 1;
                // Only names beginning with "l" may follow the slash, which keeps "equal" and
                // "pixel" out of the second part. An empty second part is refused too.
                second = rest > 0 && slash[1] == 'l' ? find_mode(slash + 1, rest) : nullptr;
            }
            if (first == nullptr || second == nullptr) return err::unknownOpt;
            mode = first->mode;
            second_y = second->second_y;
            continue;
        }
        int32_t ndims = 0, dims[8], numel = 0;
        double *re = nullptr, *im = nullptr;
        if (get_double_array(ctx, depth, &ndims, dims, &numel, &re, &im) != 0)
            return err::wrongType46;
        if (numel == 1) {
            if (i > 2) return err::badArg;
            const double x = re[0];
            // Converting a negative, NaN or too large double to an unsigned integer is undefined,
            // so such codes become 0 first.
            const uint32_t code = x >= 0 && x < 4294967296.0 ? static_cast<uint32_t>(x) : 0u;
            if (i == 1) {
                mode = mode_from_code(code, false);
            } else {
                second_y = mode_from_code(code, true);
            }
            continue;
        }
        // A vector of limits has to be the last argument and hold one, two or three pairs.
        if (i != nargin || (numel != 2 && numel != 4 && numel != 6)) return err::badArg;
        limits = re;
        limit_count = numel;
    }

    if (limits != nullptr) {
        // Pairs that were not given reach the setters as 0, 0.
        double v[6] = {0, 0, 0, 0, 0, 0};
        std::memcpy(v, limits, sizeof(double) * static_cast<size_t>(limit_count));
        if (lock) {
            // The z axis has to be locked only when z limits were given. If the axes are already
            // locked at these very limits, nothing is released or set again.
            const bool locked = scale_is_locked_xy(subplot) &&
                                (limit_count < 6 || subplot->axis_state[kAxisZ] == kAxisLocked);
            if (!(locked && limits_equal(subplot, v, limit_count))) {
                // Locked axes are released before the new limits are set.
                scale_release_locked_axes(subplot);
                if (limit_count == 6) {
                    scale_set_3d(subplot, true);
                    scale_set_limits_xyz(subplot, v[0], v[1], v[2], v[3], v[4], v[5]);
                } else {
                    scale_set_limits(subplot, v[0], v[1], v[2], v[3]);
                }
            }
        } else if (scale_is_3d(subplot) && limit_count < 6) {
            // Two or four limits on a 3D scale change limits only; neither the mode nor the 3D
            // state is set on this path.
            scale_set_limits(subplot, v[0], v[1], v[2], v[3]);
        } else {
            scale_set_mode(subplot, second_y, mode);
            if (limit_count == 6) scale_set_3d(subplot, true);
            scale_set_unlocked_limits(subplot, v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    } else {
        scale_set_mode(subplot, second_y, mode);
        // This applies to a lone "lock", without limits, and only while the subplot's options are
        // not frozen.
        if (lock && nargin == 1 && subplot->options_frozen == 0) scale_lock_all_axes(subplot);
    }
    // The limits were read through a pointer into the argument, so it is dropped only after they
    // have been applied.
    drop_below(ctx, 0, nargin);
    return nargout < 0 ? push_void(ctx) : 0;
}

int build_altscale(EngineContext* ctx, Subplot* subplot, double* list, int32_t capacity,
                   int32_t* length) {
    // A truth value: text is not one, though it would convert.
    uint8_t on = 0;
    if (is_string(ctx, 0)) return err::wrongType46;
    if (int e = get_bool(ctx, 0, &on)) return e == err::wrongType ? err::wrongType46 : e;
    // The room test comes before any change, so a full list leaves the scale as it was.
    if (int e = plot_check_room(*length, capacity, 5)) return e;
    if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
    scale_set_second_y_axis(subplot, on != 0);
    // The flag is set when the axis is switched on; switching it off does not clear it here.
    if (on) scale_set_altscale_flag(subplot, true);
    const int32_t d = plot_write_header(list, *length, kElementSecondYAxis, -1, -1, nullptr,
                                        StyleBlock::kNone, 1);
    list[d] = on ? 1 : 0;
    *length = d + 1;
    drop_below(ctx, 0, 1);
    return 0;
}

int build_daspect(EngineContext* ctx, int nargin, int nargout, Subplot* subplot) {
    if (nargin > 0) {
        const double* v = nullptr;
        int32_t n = 0;
        // Either an empty array or exactly 3 values; the empty one goes to scale_set_daspect as
        // null.
        if (int e = read_real_array(ctx, (1 << 0) | (1 << 3), &v, &n)) return e;
        scale_set_daspect(subplot, n == 0 ? nullptr : v);
        drop_below(ctx, 0, 1);
    }
    double aspect[3];
    // Read back after setting, so the result is the subplot's state and not an echo of the
    // argument.
    scale_get_daspect(subplot, aspect);
    return push_triple_result(ctx, nargin, nargout, aspect);
}

int build_scalefactor(EngineContext* ctx, int nargin, int nargout, Subplot* subplot) {
    if (nargin > 0) {
        const double* v = nullptr;
        int32_t n = 0;
        if (int e = read_real_array(ctx, (1 << 1) | (1 << 2) | (1 << 3), &v, &n)) return e;
        // One value applies to all three axes, and with two the third factor is 1: 2 gives {2, 2,
        // 2} and [2 3] gives {2, 3, 1}.
        const double f[3] = {v[0],
                             n >= 2   ? v[1]
                             : n == 1 ? v[0]
                                      : 1,
                             n == 3   ? v[2]
                             : n == 1 ? v[0]
                                      : 1};
        scale_set_factors(subplot, f[0], f[1], f[2]);
        drop_below(ctx, 0, 1);
    }
    double f[3];
    scale_get_factors(subplot, &f[0], &f[1], &f[2]);
    return push_triple_result(ctx, nargin, nargout, f);
}

int build_plotoption(EngineContext* ctx, Subplot* subplot) {
    if (int e = check_args(ctx, 1, "S")) return e;
    // While options are frozen the command succeeds without effect, and the name is not even
    // looked at.
    if (subplot->options_frozen) {
        drop_below(ctx, 0, 1);
        return 0;
    }
    char* text = nullptr;
    int32_t n = 0;
    if (int e = get_string(ctx, 0, &text, &n)) return e;
    // A leading "no" turns an option off: "nogrid" becomes the name "grid" with clear set. Names
    // are compared without the prefix from here on.
    const bool clear = n > 1 && text[0] == 'n' && text[1] == 'o';
    const char* name = clear ? text + 2 : text;
    const int32_t length = clear ? n - 2 : n;
    auto is = [&](const char* option) {
        return static_cast<int32_t>(std::strlen(option)) == length &&
               std::memcmp(option, name, static_cast<size_t>(length)) == 0;
    };
    // The second argument holds the new values and the third the mask of bits to change, so
    // clearing passes 0 under the same mask.
    auto flag = [&](uint32_t bits) { scale_set_flags(subplot, clear ? 0 : bits, bits); };

    int result = 0;
    if (is("frame")) {
        flag(kOptionFrame);
    } else if (is("margin")) {
        flag(kOptionMargin);
    } else if (is("label")) {
        flag(kOptionLabel);
    } else if (is("legend")) {
        flag(kOptionLegend);
    } else if (is("fill3d")) {
        subplot->camera_flags =
            clear ? subplot->camera_flags & ~kCameraFit : subplot->camera_flags | kCameraFit;
    } else if (!clear && length == 8 && std::memcmp(name + 2, "legend", 6) == 0) {
        // The name is two corner letters followed by "legend", such as "brlegend". Its length of 8
        // was tested first, which keeps the comparison from name + 2 inside the text.
        const struct {
            const char* code;
            uint32_t corner;
        } corners[] = {{"tr", 0}, {"tl", 0x40000}, {"br", 0x80000}, {"bl", 0xC0000}};
        // Stays an error unless one of the four codes matches.
        result = err::unknownOpt;
        for (const auto& c : corners) {
            if (name[0] == c.code[0] && name[1] == c.code[1]) {
                // The mask covers the whole corner field, so the former corner is removed even for
                // "tr", whose value is 0.
                scale_set_flags(subplot, c.corner, kOptionLegendCorner);
                result = 0;
            }
        }
    } else if (is("xgrid")) {
        flag(kOptionXGrid);
    } else if (is("ygrid")) {
        flag(kOptionYGrid);
    } else if (is("xygrid")) {
        flag(kOptionXGrid | kOptionYGrid);
    } else if (is("grid") || (!clear && is("fullgrid"))) {
        // The three grid levels share one field and replace each other. "nogrid" selects its own
        // level instead of clearing the field, and "nofullgrid" is not recognised.
        const uint32_t level = clear ? kOptionNoGrid : is("grid") ? kOptionGrid : kOptionFullGrid;
        scale_set_flags(subplot, level, kOptionGridLevel);
        scale_mark_manual(subplot);
    } else {
        result = err::unknownOpt;
    }
    // An unknown option leaves its argument on the stack; only success drops it.
    if (result != 0) return result;
    drop_below(ctx, 0, 1);
    return 0;
}

int scale_builder(const PlotCall& c) {
    return build_scale(c.ctx, c.nargin, c.nargout, c.subplot, c.list, c.capacity, c.length);
}
// The argument count is not passed on, so the caller has to supply exactly one argument, which
// build_altscale takes from the top.
int altscale_builder(const PlotCall& c) {
    return build_altscale(c.ctx, c.subplot, c.list, c.capacity, c.length);
}
int daspect_builder(const PlotCall& c) {
    return build_daspect(c.ctx, c.nargin, c.nargout, c.subplot);
}
int scalefactor_builder(const PlotCall& c) {
    return build_scalefactor(c.ctx, c.nargin, c.nargout, c.subplot);
}
int plotoption_builder(const PlotCall& c) {
    return build_plotoption(c.ctx, c.subplot);
}

}  // namespace mervato
