// The 3-D built-ins that draw no geometry: lights (kind 19), material (kind 18) and the
// constraints of draggable 3-D points (kind 20), which set what the 3-D elements after them
// look like or how they move; and the camera built-ins, which read and change the camera of the
// current subplot. Camera vectors are in scaled data units; every camera built-in ends with
// the scale recomputed. Angles reach these built-ins in degrees and the camera in radians.
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/strings.h"
#include "engine/typed_arrays.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {

// Appends light, material and draggable-point elements to the subplot's list, and moves or queries
// the subplot's camera. The element builders read their arguments from the stack, where depth 0 is
// the last argument, and validate them before opening the list. They then check the room, write a
// header at the old length, fill in the data behind it and advance the length last. The camera
// builders change the subplot, call scale_compute and finish through camera_done, camera_result
// or, for the projection, their own copy of that result logic. Arguments are dropped only at the
// end, after their values have been used.
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// Reads the value at the depth as a real double array of `want` values: 46 for another type,
// 21 for another count.
int read_vector(EngineContext* ctx, int depth, int32_t want, const double** values) {
    int32_t numel = 0;
    double *re = nullptr, *im = nullptr;
    // Asking for the imaginary part is what lets a complex array be told apart: a non-null im is
    // refused with the same error as another type.
    if (get_double_array(ctx, depth, nullptr, nullptr, &numel, &re, &im) != 0 || im != nullptr)
        return err::wrongType46;
    if (numel != want) return err::badSize;
    *values = re;
    return 0;
}

int push_column(EngineContext* ctx, const double v[3]) {
    double* out = nullptr;
    if (int e = push_matrix(ctx, 3, 1, &out, nullptr)) return e;
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return 0;
}

// The result of a camera query: the value pushed by `push` with one output, or without
// argument as a statement; the no-value marker for a statement that set something. The
// arguments are dropped beneath it.
template <typename Push>
int camera_result(const PlotCall& c, Push push) {
    // A negative nargout means a statement. So a bare query gives the value, a statement with an
    // argument gives the marker, and nargout 0 pushes nothing.
    const bool give = c.nargout == 1 || (c.nargin == 0 && c.nargout < 0);
    int e = 0;
    if (give) {
        e = push();
    } else if (c.nargout < 0) {
        e = push_void(c.ctx);
    }
    if (e != 0) return e;
    // The first count is the number of fresh results to keep on top, the second the arguments
    // removed under them. A statement that set something with one argument keeps 1 and removes 1.
    // A failed push returns earlier and leaves the arguments in place.
    drop_below(c.ctx, give || c.nargout < 0 ? 1 : 0, c.nargin);
    return 0;
}

// The builders that only move the camera: drop the arguments, recompute.
int camera_done(const PlotCall& c) {
    scale_compute(c.subplot);
    drop_below(c.ctx, 0, c.nargin);
    return 0;
}

bool text_is(const char* text, int length, const char* word) {
    // The lengths are compared first, so memcmp stays within the text and no terminating zero is
    // needed. Only a whole match counts: "aut" is not "auto".
    const auto n = std::strlen(word);
    return static_cast<size_t>(length) == n && std::memcmp(text, word, n) == 0;
}

}  // namespace

int build_lightangle(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    const int nargin = c.nargin;
    if (int e = check_args(ctx, nargin, "[RRR")) return e;
    if (nargin < 2) return err::tooFewArgin;
    const double* colours = nullptr;
    int32_t colour_rows = 0;
    int depth = 0;
    // The optional colours are the last argument and so sit on top. Reading them moves depth from
    // 0 to 1, which keeps the reads of el and then az right with two or three arguments.
    if (nargin >= 3) {
        int32_t cols = 0;
        double* re = nullptr;
        if (int e = get_matrix(ctx, depth++, &colour_rows, &cols, &re, nullptr)) return e;
        if (colour_rows > 0 && cols != 3) return err::badSize;
        for (int64_t k = 0; k < int64_t{colour_rows} * cols; ++k) {
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused as well.
            if (!(re[k] >= 0 && re[k] <= 1)) return err::outOfRangeArg;
        }
        colours = colour_rows > 0 ? re : nullptr;
    }
    double *el = nullptr, *az = nullptr;
    int32_t n = 0, n_az = 0;
    if (int e = get_double_array(ctx, depth++, nullptr, nullptr, &n, &el, nullptr)) return e;
    // One colour row is shared by all lights and no rows means white; only with several rows must
    // there be one per light.
    if (colour_rows > 1 && colour_rows != n) return err::incompSize;
    if (int e = get_double_array(ctx, depth, nullptr, nullptr, &n_az, &az, nullptr)) return e;
    if (n_az != n) return err::incompSize;

    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    // Four header doubles plus six per light, direction then colour: three lights need 22. The
    // product is taken in 64 bits so that a large n can't wrap before the check.
    if (int e = plot_check_room(*c.length, c.capacity, 4 + 6 * int64_t{n})) return e;
    const int32_t e = *c.length;
    double* d = c.list + plot_write_header(c.list, e, kElementLights, -1, -1, nullptr,
                                           StyleBlock::kNone, 6 * n);
    for (int32_t i = 0; i < n; ++i) {
        double* light = d + 6 * int64_t{i};
        // Turns the two angles into a vector of length 1: el = 0 and az = 0 give (1, 0, 0), and el
        // alone sets the third component.
        light[0] = std::cos(el[i]) * std::cos(az[i]);
        light[1] = std::cos(el[i]) * std::sin(az[i]);
        light[2] = std::sin(el[i]);
        const double* rgb = colours == nullptr ? nullptr : colours + 3 * (colour_rows > 1 ? i : 0);
        for (int j = 0; j < 3; ++j)
            light[3 + j] = rgb == nullptr ? 1 : rgb[j];
    }
    *c.length = e + kElementHeaderDoubles + 6 * n;
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_material(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    if (int e = check_args(ctx, c.nargin, "R")) return e;
    if (c.nargin < 1) return err::tooFewArgin;
    double* re = nullptr;
    int32_t numel = 0;
    if (int e = get_double_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return e;
    // An empty argument is refused rather than read as a request for all the defaults.
    if (numel < 1 || numel > 5) return err::badSize;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    if (int e = plot_check_room(*c.length, c.capacity, 9)) return e;
    const int32_t e = *c.length;
    double* d = c.list + plot_write_header(c.list, e, kElementMaterial, -1, -1, nullptr,
                                           StyleBlock::kNone, 5);
    const double defaults[5] = {0, 0.8, 1, 3, 1};
    // Missing trailing values come from the defaults: [0.5 0.6] is stored as 0.5, 0.6, 1, 3, 1.
    for (int k = 0; k < 5; ++k)
        d[k] = k < numel ? re[k] : defaults[k];
    *c.length = e + 9;
    drop_below(ctx, 0, c.nargin);
    return 0;
}

// Appends one constraint, reading the kind string at kind_depth and its values one position nearer
// the top. It neither pushes nor drops anything, so the caller can use the same depths for a
// second call and must drop the arguments itself.
int write_sensor3_element(const PlotCall& c, int kind_depth, double id, int32_t which) {
    EngineContext* ctx = c.ctx;
    char* text = nullptr;
    int length = 0;
    if (int e = get_string(ctx, kind_depth, &text, &length)) return e;
    // Only the first character selects the kind. An empty string yields 0, which matches neither
    // letter and ends as an unknown option.
    const char letter = length > 0 ? text[0] : 0;
    if (letter != 'p' && letter != 's') return err::unknownOpt;
    const int32_t want = letter == 'p' ? 6 : 3;
    double* values = nullptr;
    int32_t numel = 0;
    if (int e = get_double_array(ctx, kind_depth - 1, nullptr, nullptr, &numel, &values, nullptr))
        return e;
    if (numel != want) return err::badSize;
    if (int e = plot_begin_list(c.subplot, c.list, c.capacity, c.length)) return e;
    // Four header doubles, the letter, `which` and the values: 12 in total for 'p' and 9 for 's'.
    if (int e = plot_check_room(*c.length, c.capacity, 6 + int64_t{want})) return e;
    const int32_t e = *c.length;
    double* d = c.list + plot_write_header(c.list, e, kElementSensor3D, id, 0, nullptr,
                                           StyleBlock::kNone, 2 + want);
    // The letter is stored as its character code, since the list holds only doubles.
    d[0] = letter;
    d[1] = which;
    for (int32_t k = 0; k < want; ++k)
        d[2 + k] = values[k];
    *c.length = e + 6 + want;
    return 0;
}

int build_sensor3(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    const int nargin = c.nargin;
    // Three arguments describe a single constraint, tagged 3; the longer form describes two,
    // tagged 1 and 2.
    const bool pair = nargin != 3;
    if (int e = check_args(ctx, nargin, pair ? "SaSai" : "Sai")) return e;
    if (nargin > 5) return err::badArg;
    double id = -1;
    if (int e = get_real_scalar(ctx, 0, &id)) return e;
    // With five arguments the kinds lie at depths 4 and 2, their values at 3 and 1, and the id at
    // 0. With three, the kind is at depth 2 and its values at 1.
    if (int e = write_sensor3_element(c, nargin - 1, id, pair ? 1 : 3)) return e;
    if (pair) {
        if (int e = write_sensor3_element(c, nargin - 3, id, 2)) return e;
    }
    drop_below(ctx, 0, nargin);
    return 0;
}

int build_camera_vector(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    Subplot* s = c.subplot;
    // The variant holds a character: 'p' selects the position, 't' the target, and any other value
    // the up vector.
    const char which = static_cast<char>(c.variant);
    auto set_auto = [&](bool on) {
        if (which == 'p') {
            subplot_set_campos_auto_flag(s, on);
        } else if (which == 't') {
            subplot_set_camtarget_auto_flag(s, on);
        } else {
            subplot_set_camup_auto_flag(s, on);
        }
    };
    if (c.nargin >= 1) {
        if (is_string(ctx, 0)) {
            char* text = nullptr;
            int length = 0;
            if (int e = get_string(ctx, 0, &text, &length)) return e;
            if (text_is(text, length, "auto")) {
                set_auto(true);
                scale_compute(s);
            } else if (text_is(text, length, "manual")) {
                // The vector keeps the value it has while automatic.
                scale_compute(s);
                set_auto(false);
            } else {
                return err::unknownOpt;
            }
        } else {
            const double* v = nullptr;
            if (int e = read_vector(ctx, 0, 3, &v)) return e;
            if (which == 'p') {
                camera_set_position(s, v[0], v[1], v[2]);
            } else if (which == 't') {
                camera_set_target(s, v[0], v[1], v[2]);
            } else {
                camera_set_up(s, v[0], v[1], v[2]);
            }
        }
    }
    // Runs for queries too, so that the vector read below reflects the current limits and flags
    // and not the state of an earlier computation.
    scale_compute(s);
    const double* vector = which == 'p'   ? s->camera_position
                           : which == 't' ? s->camera_target
                                          : s->camera_up;
    return camera_result(c, [&] { return push_column(ctx, vector); });
}

int build_camva(const PlotCall& c) {
    if (c.nargin >= 1) {
        double angle = 0;
        // Only the wrong-type error is translated, to the code the other camera queries give;
        // other errors pass unchanged.
        if (int e = get_real_scalar(c.ctx, 0, &angle)) return e == err::wrongType ? err::wrongType46 : e;
        camera_set_view_angle(c.subplot, angle);
    }
    scale_compute(c.subplot);
    // The angle is fetched inside the callback, hence after the scale has been recomputed, and
    // only when a value is wanted.
    return camera_result(c, [&] { return push_real(c.ctx, camera_get_view_angle(c.subplot)); });
}

int build_camproj(const PlotCall& c) {
    EngineContext* ctx = c.ctx;
    if (c.nargin >= 1) {
        char* text = nullptr;
        int length = 0;
        if (!is_string(ctx, 0)) return err::wrongType46;
        if (int e = get_string(ctx, 0, &text, &length)) return e;
        // Just the single letter or the full word is accepted; a partial word such as "ortho" is
        // an unknown option and leaves the projection as it was.
        if (text_is(text, length, "o") || text_is(text, length, "orthographic")) {
            camera_set_orthographic(c.subplot, true);
        } else if (text_is(text, length, "p") || text_is(text, length, "perspective")) {
            camera_set_orthographic(c.subplot, false);
        } else {
            return err::unknownOpt;
        }
    }
    scale_compute(c.subplot);
    // The projection is answered unless nothing is wanted: no output, or a statement that set it.
    const bool give = c.nargout > 0 || (c.nargout < 0 && c.nargin == 0);
    if (give) {
        const bool perspective = scale_is_perspective(c.subplot);
        const char* name = perspective ? "perspective" : "orthographic";
        // 11 and 12 are the lengths of the two names and must be changed along with them.
        if (int e = push_string(ctx, perspective ? 11 : 12, name)) return e;
    } else if (c.nargout < 0) {
        if (int e = push_void(ctx)) return e;
    }
    drop_below(ctx, give || c.nargout < 0 ? 1 : 0, c.nargin);
    return 0;
}

int build_camdolly(const PlotCall& c) {
    const double* v = nullptr;
    if (int e = read_vector(c.ctx, 0, 3, &v)) return e;
    camera_dolly(c.subplot, v, false);
    return camera_done(c);
}

int build_campan(const PlotCall& c) {
    double a = 0, b = 0;
    // This check has to come first: the results of the two reads below are ignored, and a read
    // that failed would leave its angle at 0.
    if (int e = check_args(c.ctx, c.nargin, "rr")) return e;
    get_real_scalar(c.ctx, 1, &a);
    get_real_scalar(c.ctx, 0, &b);
    // The first argument lies at depth 1 and the second at depth 0. Both are converted here, so 90
    // is passed on as about 1.5708.
    camera_pan(c.subplot, a * kRadiansPerDegree, b * kRadiansPerDegree);
    return camera_done(c);
}

int build_camorbit(const PlotCall& c) {
    double a = 0, b = 0;
    if (int e = check_args(c.ctx, c.nargin, "r[r")) return e;
    // The first argument's depth depends on the count: 0 when alone, 1 when a second follows.
    // Without the second, b stays 0, so a lone 30 orbits by about 0.5236 and 0.
    get_real_scalar(c.ctx, c.nargin - 1, &a);
    if (c.nargin >= 2) get_real_scalar(c.ctx, 0, &b);
    camera_orbit(c.subplot, a * kRadiansPerDegree, b * kRadiansPerDegree);
    return camera_done(c);
}

int build_camroll(const PlotCall& c) {
    double a = 0;
    if (int e = check_args(c.ctx, c.nargin, "r")) return e;
    get_real_scalar(c.ctx, 0, &a);
    camera_roll(c.subplot, a * kRadiansPerDegree);
    return camera_done(c);
}

int build_camzoom(const PlotCall& c) {
    double f = 1;
    if (int e = check_args(c.ctx, c.nargin, "r")) return e;
    get_real_scalar(c.ctx, 0, &f);
    // The factor is a plain ratio and not an angle, so it is passed on without the conversion used
    // by the pan, orbit and roll builders.
    camera_zoom(c.subplot, f);
    return camera_done(c);
}

}  // namespace mervato
