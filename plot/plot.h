// The plot commands: the built-ins of the engine table's plot section, which a draw handler
// calls to append display elements to the open display list of its instance or to change the
// current subplot. This header holds the element conventions that the writers and the renderer
// share, the frame every plot built-in runs in (one handler per row, instantiated from the rule
// table of the section), and the builders.
#pragma once

#include <cstdint>

#include "control/response_curves.h"
#include "engine/engine.h"
#include "figure/figure.h"
#include "mv/display_store.h"
#include "mv/engine_context.h"
#include "plot/style.h"
#include "text/text.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Element conventions. An element is [kind, object id, curve number, count of doubles after
// these four], then for drawn kinds the style block, then the payload. The kinds with their
// style blocks are the rows of figure/element_kinds.def.

/// Doubles that `bytes` bytes of text take: eight bytes a double, the last one padded.
constexpr int32_t packed_text_doubles(int32_t bytes) {
    return bytes <= 0 ? 0 : (bytes - 1) / 8 + 1;
}

/// Writes the bytes into packed_text_doubles(bytes) doubles in memory order, zero-padding the
/// last one (the count that precedes a text in a payload is the caller's).
void pack_text(const char* text, int32_t bytes, double* out);

/// A colour 0xAABBGGRR stored in a double as its unsigned value, and back (a double that is not
/// such a value reads 0).
constexpr double pack_colour(uint32_t colour) {
    return static_cast<double>(colour);
}
constexpr uint32_t unpack_colour(double d) {
    return d >= 0 && d <= 4294967295.0 ? static_cast<uint32_t>(d) : 0u;
}

// ---------------------------------------------------------------------------------------------
// The frame.

/// What a row's handler found, handed to its builder. Without a current subplot (drawing rows
/// called with outputs) subplot, list and length are null and capacity is 0.
struct PlotCall {
    EngineContext* ctx;
    int nargin;
    int nargout;
    Subplot* subplot;
    int32_t variant;  // which of the built-ins sharing a builder runs
    double* list;     // the open display list's first double
    int32_t capacity;
    int32_t* length;         // doubles written; builders advance it
    const PlotStyle* style;  // the default style handed over, or null
    int32_t* flags = nullptr;  // the call context's flags, for builders that set the
                               // figure-changed flag element by element
};
using PlotBuilder = int (*)(const PlotCall& call);

/// When a row sets the figure-changed flag (bit 0 of the call context's flags): on success; on
/// success with at least one argument; on success without outputs; never; always.
enum class FlagRule : uint8_t { kOnSuccess, kSet, kDrawing, kNever, kAlways };
/// Drawing rows may run without a current subplot when called with outputs.
enum class SubplotRule : uint8_t { kRequired, kOptionalWithOutputs };
/// The default style handed to the builder: none, the engine's, the instance's grid style.
enum class StyleRule : uint8_t { kNone, kEngineDefault, kInstanceGrid };
/// The row answers its builder's result, or always 0.
enum class ResultRule : uint8_t { kBuilder, kAlwaysZero };

struct PlotRule {
    PlotBuilder builder =
        nullptr;  // null: the row does not run through the frame (or is not built yet)
    int32_t variant = 0;
    FlagRule flag = FlagRule::kOnSuccess;
    SubplotRule subplot = SubplotRule::kRequired;
    StyleRule style = StyleRule::kNone;
    ResultRule result = ResultRule::kBuilder;

    constexpr bool operator==(const PlotRule&) const = default;
};

/// The frame of every plot row: 400 before anything is read when no subplot is current (unless
/// the rule lets a drawing row with outputs run without one), then the builder with the open
/// list, then the flag by the rule.
int run_plot_rule(const PlotRule& rule, EngineContext* ctx, int nargin, int nargout, void* user);

/// The handler of a row: the rule is part of the handler, the row's user data stay 0 and the
/// handler receives the call context.
template <const PlotRule& Rule>
int plot_handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    return run_plot_rule(Rule, ctx, nargin, nargout, user);
}

/// 0 when `need` more doubles fit the list, 10001 otherwise: a list is never filled to its last
/// double. An empty list counts the 5 doubles of the subplot marker that the builder writes
/// first.
int plot_check_room(int32_t length, int32_t capacity, int64_t need);

/// Starts an empty list: the marker of subplot 0 and the reset of the automatic limits (the
/// second-y settings kept). Nothing when the list holds something. 0 or 10001.
int plot_begin_list(Subplot* subplot, double* list, int32_t capacity, int32_t* length);

/// Writes the header of the element at list[e] and its style block (none for a null style);
/// returns the index of its first payload double.
int32_t plot_write_header(double* list, int32_t e, int32_t kind, double id, int32_t curve,
                          const PlotStyle* style, StyleBlock block, int32_t count);

/// Removes the named id=value (absent: *id = -1); *nargin drops by what was removed.
int plot_take_named_id(EngineContext* ctx, int* nargin, double* id);
/// Removes the named id=value (absent: *id = -1), then folds the named style properties into
/// one argument; *nargin drops by what was removed.
int plot_take_id_and_properties(EngineContext* ctx, int* nargin, double* id);

/// A real double matrix read in place, rows one after the other (the imaginary part of a
/// complex one is not looked at); valid until values below it move.
struct PlotMatrix {
    const double* data = nullptr;
    int32_t rows = 0;
    int32_t cols = 0;

    double at(int32_t r, int32_t c) const { return data[static_cast<int64_t>(r) * cols + c]; }
    /// Row r, or the only row when there is one.
    const double* row(int32_t r) const {
        return data + static_cast<int64_t>(rows > 1 ? r : 0) * cols;
    }
    int32_t numel() const { return rows * cols; }
};
/// The double matrix at the depth; the error of get_matrix for another value.
int plot_read_matrix(EngineContext* ctx, int depth, PlotMatrix* m);

/// The smallest and largest of n values, NaN skipped; both NaN when there is no number.
void plot_value_range(const double* v, int64_t n, double* lo, double* hi);

/// The style of element i: parsed item i modulo their number, else the default, else the
/// engine's initial style.
PlotStyle plot_item_style(const PlotStyle* styles, int32_t count, const PlotStyle* default_style,
                          int32_t i);

// ---------------------------------------------------------------------------------------------
// Builders.

/// plot (variant 0) and plot3 (variant 1).
int build_plot(EngineContext* ctx, int nargin, Subplot* subplot, int variant, double* list,
               int32_t capacity, int32_t* length, const PlotStyle* default_style);
int build_polar(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length, const PlotStyle* default_style);

/// The builders in the frame's form.
int plot_builder(const PlotCall& call);
int polar_builder(const PlotCall& call);

/// User-interface controls: each writes one element per control and sets the figure-changed
/// flag after each element written (popupmenu writes one, the frame sets the flag).
int slider_builder(const PlotCall& call);
int button_builder(const PlotCall& call);
int pushbutton_builder(const PlotCall& call);
int popupmenu_builder(const PlotCall& call);
int textfield_builder(const PlotCall& call);

/// settabs and vertcontrols: the tab stops of text lines and the vertical layout of controls.
/// They remove their argument whatever they answer: their handlers answer 0.
int build_settabs(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                  int32_t capacity, int32_t* length);
int build_vertcontrols(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                       int32_t capacity, int32_t* length);
int settabs_builder(const PlotCall& call);
int vertcontrols_builder(const PlotCall& call);

// ---------------------------------------------------------------------------------------------
// Text and math text.

/// Placement of positioned text and math, or-ed: 0 centres on the point.
enum TextJustification : uint8_t {
    kJustifyLeft = 1,
    kJustifyRight = 2,
    kJustifyTop = 4,
    kJustifyBottom = 8,
};

/// Style bits of a font element.
enum FontStyleBits : uint8_t {
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
    kFontOutline = 128,
};

/// text (variant 0) and math (variant 1): a text line, or text or math at a 2-D or 3-D point,
/// with a font; math given as TeX is converted to MathML here, in a pool over the free data
/// stack (3 when the pool is too small).
int build_text_math(EngineContext* ctx, int variant, int nargin, Subplot* subplot, double* list,
                    int32_t capacity, int32_t* length);

/// Bytes read as UTF-8 by the TeX engine's input reader.
struct TexInputBytes {
    const char* bytes;
    int32_t count;
    int32_t position;
};
/// Fills at most `capacity` characters decoded from UTF-8 (one to three bytes a character;
/// stray continuation bytes and 4-byte sequences are skipped); -1 at the end of the input or
/// when a sequence is cut off, which ends the input.
int read_tex_input_utf8(TexChar* dest, int capacity, void* input);
/// Writes the TeX engine's message to descriptor 2 of the EngineContext given as user data.
void write_tex_message(const char* text, int length, void* ctx);

// ---------------------------------------------------------------------------------------------
// Scale and plot options.

/// A scale mode name with its mode word and the adjustable options it sets.
struct ScaleMode {
    const char* name;
    uint32_t mode;
    uint32_t second_y;
};
inline constexpr int kScaleModes = 8;
extern const ScaleMode ScaleModeTable[kScaleModes];

/// The plot option bits that plotoption, ticks and legend change.
enum PlotOptionBits : uint32_t {
    kOptionXAutoTicks = 0x02 | 0x08,
    kOptionYAutoTicks = 0x20 | 0x80,
    kOptionXGrid = kPlotXGrid,
    kOptionYGrid = kPlotYGrid,
    kOptionGridLevel = kPlotGridLevel,
    kOptionGrid = 0x2000,
    kOptionNoGrid = 0x1000,
    kOptionFullGrid = 0x4000,
    kOptionFrame = kPlotFrame,
    kOptionLabel = kPlotLabel,
    kOptionLegend = kPlotLegend,
    kOptionLegendCorner = kPlotLegendCorner,
    kOptionMargin = kPlotMargin,
};

int build_scale(EngineContext* ctx, int nargin, int nargout, Subplot* subplot, double* list,
                int32_t capacity, int32_t* length);
int build_altscale(EngineContext* ctx, Subplot* subplot, double* list, int32_t capacity,
                   int32_t* length);
int build_daspect(EngineContext* ctx, int nargin, int nargout, Subplot* subplot);
int build_scalefactor(EngineContext* ctx, int nargin, int nargout, Subplot* subplot);
int build_plotoption(EngineContext* ctx, Subplot* subplot);

// ---------------------------------------------------------------------------------------------
// Labels, title, ticks and legend.

int build_label(EngineContext* ctx, int nargin, Subplot* subplot);
int build_title(EngineContext* ctx, Subplot* subplot);
int build_ticks(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length);
int build_legend(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                 int32_t* length, const PlotStyle* default_style);

/// These builders in the frame's form.
int text_math_builder(const PlotCall& call);
int scale_builder(const PlotCall& call);
int altscale_builder(const PlotCall& call);
int daspect_builder(const PlotCall& call);
int scalefactor_builder(const PlotCall& call);
int plotoption_builder(const PlotCall& call);
int label_builder(const PlotCall& call);
int title_builder(const PlotCall& call);
int ticks_builder(const PlotCall& call);
int legend_builder(const PlotCall& call);

/// The fill colours of area and bar series without colours of their own, by series modulo 7.
inline constexpr uint32_t AreaPalette[7] = {0xFFFF0000u, 0xFF0000FFu, 0xFF008000u, 0xFF00FFFFu,
                                            0xFF000000u, 0xFFFFFF00u, 0xFFFF00FFu};

// Builders in the frame's form. line, bar and mesh serve two rows each by the variant: 0 line,
// bar, mesh; 1 line3, barh, surf.
int build_area(const PlotCall& call);
int build_bar(const PlotCall& call);
int build_line(const PlotCall& call);
int build_circle(const PlotCall& call);
int build_activeregion(const PlotCall& call);
int build_plotpoly(const PlotCall& call);
int build_mesh(const PlotCall& call);
int build_lightangle(const PlotCall& call);
int build_material(const PlotCall& call);
int build_sensor3(const PlotCall& call);
/// campos, camtarget and camup by the variant: the letter 'p', 't' or 'u'.
int build_camera_vector(const PlotCall& call);
int build_camva(const PlotCall& call);
int build_camproj(const PlotCall& call);
int build_camdolly(const PlotCall& call);
int build_campan(const PlotCall& call);
int build_camorbit(const PlotCall& call);
int build_camroll(const PlotCall& call);
int build_camzoom(const PlotCall& call);

/// image (kinds 10 and 11), pcolor (kind 12) and colormap (kind 13: one per subplot, read and
/// replaced in the runs of the subplot the list's last marker names).
int build_image(const PlotCall& call);
int build_pcolor(const PlotCall& call);
int build_colormap(const PlotCall& call);
/// fplot: entered first with nargin >= 0, then once per sample with the function's result on
/// top (nargin -2), until the curve is written.
int build_fplot(const PlotCall& call);
/// subplot, for scripts and typed commands only: the grid and the subplot drawn into (user
/// data: the BuiltinCallContext).
int subplot_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// Writes one sensor element (kind 20) for the constraint letter at depth kind_depth and its
/// values at depth kind_depth - 1, as constraint `which`; reads only. 0, 21, 108 or 10001.
int write_sensor3_element(const PlotCall& call, int kind_depth, double id, int32_t which);

// ---------------------------------------------------------------------------------------------
// Contour lines and vector fields.

/// The line colours of contour levels without a colour of their own, by level modulo 7:
/// black, blue, red, magenta, green, cyan, yellow.
inline constexpr uint32_t ContourLevelColors[7] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu,
                                                   0xFFFF00FFu, 0xFF008000u, 0xFFFFFF00u,
                                                   0xFF00FFFFu};

/// contour (variant 0) and contour3 (variant 1): the level lines of Z, one curve element each.
int build_contour(const PlotCall& call);

/// Traces the line of level w through the rows x cols grid z (rows one after the other) laid
/// over [x0, x1] x [y0, y1], from the edge at row i, column j entered in the state (0 moving
/// right, 1 up, 2 left, 3 down; left at the last state). Points go to xs and ys, at most
/// `capacity` each, after the *count already there. `visited` holds a mark per node, set where
/// the line crosses a vertical edge moving right; coming back to a marked edge closes the line.
/// With `fill`, a line leaving the grid walks the border clockwise to where it enters again,
/// and ends when that is its start edge.
void trace_contour_line(const double* z, int32_t rows, int32_t cols, double x0, double x1,
                        double y0, double y1, double w, bool fill, int32_t i, int32_t j,
                        int32_t* state, uint8_t* visited, double* xs, double* ys,
                        int32_t capacity, int32_t* count);

/// Writes the header (kind, id -1, curve -1, count), the whole style and the point count of the
/// curve element at list[e] whose data end at `end`, and moves the list length there.
void finish_contour_element(double* list, int32_t e, int32_t kind, const PlotStyle& style,
                            int32_t points, int32_t end, int32_t* length);

/// quiver: a shaft and a head element for every point of the field, row by row.
int build_quiver(const PlotCall& call);

// Control-design response plots and grids.

/// Which transfer functions a response plot accepts, by their column counts.
enum class Properness : uint8_t { kAny, kProper, kStrictlyProper };

/// What distinguishes one response plot built-in from another. An element kind of -1 refuses
/// that model form; a null callback marks a curve routine not built yet.
struct ResponsePlotSpec {
    const char* name;
    int32_t tf_kind;  // the transfer-function model element
    int32_t ss_kind;  // the state-space model element
    ResponseCurveCallback callback;
    Properness properness;
    bool single_input;
    bool discrete;
    bool sampling_period;  // a sampling-period argument follows the model
    bool frequencies;      // an optional frequency vector follows
    bool options;          // response options are gathered
};

/// The curve routine of rlocus: the branches traced in the visible box (or [-2, 2]^2) as one
/// kind-9 element, or a list of complex rows as the result. 9 when a root computation did not
/// converge.
ResponseCurveRoutine compute_rlocus_curve;

// clang-format off
inline constexpr ResponsePlotSpec kResponsePlots[] = {
    {"bodemag",    21, 29, compute_bode_magnitude_curve, Properness::kAny, true,  false, false, true,  true},
    {"bodephase",  22, 30, compute_bode_phase_curve,     Properness::kAny, true,  false, false, true,  true},
    {"nyquist",    23, -1, compute_nyquist_curve,        Properness::kAny, true,  false, false, true,  true},
    {"nichols",    24, -1, compute_nichols_curve,        Properness::kAny, true,  false, false, true,  true},
    {"sigma",      -1, 33, compute_sigma_curve,          Properness::kAny, false, false, false, true,  true},
    {"dbodemag",   25, 31, compute_bode_magnitude_curve, Properness::kAny, true,  true,  true,  true,  true},
    {"dbodephase", 26, 32, compute_bode_phase_curve,     Properness::kAny, true,  true,  true,  true,  true},
    {"dnyquist",   27, -1, compute_nyquist_curve,        Properness::kAny, true,  true,  false, true,  true},
    {"dnichols",   28, -1, compute_nichols_curve,        Properness::kAny, true,  true,  false, true,  true},
    {"dsigma",     -1, 34, compute_sigma_curve,          Properness::kAny, false, true,  true,  true,  true},
    {"step",       36, 40, compute_step_curve,           Properness::kProper,         true, false, false, false, true},
    {"dstep",      38, 42, compute_step_curve,           Properness::kProper,         true, true,  true,  false, true},
    {"impulse",    35, 39, compute_impulse_curve,        Properness::kStrictlyProper, true, false, false, false, true},
    {"dimpulse",   37, 41, compute_impulse_curve,        Properness::kProper,         true, true,  true,  false, true},
    {"rlocus",     47, -1, compute_rlocus_curve,         Properness::kAny,            true, false, false, false, false},
};
// clang-format on
inline constexpr int32_t kResponsePlotCount = sizeof kResponsePlots / sizeof kResponsePlots[0];
static_assert(kResponsePlotCount == 15);

/// The response plot built-ins: reads the model, sampling period, frequency vector, id, style
/// and response options, writes one model element per model row (without outputs) and hands
/// each row to the entry's curve routine. Without a subplot, list and length are null.
int build_response_plot(EngineContext* ctx, int nargin, int nargout, Subplot* subplot,
                        double* list, int32_t capacity, int32_t* length,
                        const PlotStyle* default_style, const ResponsePlotSpec& spec);
/// The row in the frame's form: the variant indexes kResponsePlots.
int response_plot_builder(const PlotCall& call);

/// hstep(numd, dend, Ts, numc, denc [, style] [, id]): one curve per row of the pair with more
/// rows, a pair of one row serving every curve. Draws only.
int build_hstep(EngineContext* ctx, int nargin, Subplot* subplot, double* list, int32_t capacity,
                int32_t* length, const PlotStyle* default_style);
/// initial (variant 0) and dinitial (variant 1): the model element (kind 43 or 44), then the
/// free response from x0, one curve per output, or the response as values.
int build_initial(int variant, EngineContext* ctx, int nargin, int nargout, Subplot* subplot,
                  double* list, int32_t capacity, int32_t* length,
                  const PlotStyle* default_style);
/// These builders in the frame's form; initial's variant picks dinitial.
int hstep_builder(const PlotCall& call);
int initial_builder(const PlotCall& call);
/// What follows the model arguments of a response plot.
struct ResponseTrailing {
    double id = -1;         // in: the named id, or -1
    int option_depth = -1;  // the gathered option structure, or -1
    const PlotStyle* styles = nullptr;
    int32_t style_count = 0;
    bool style_found = false;
    int consumed = 0;       // the model, the style and the options
};
/// Reads what follows the first k (model) arguments: a positional id when none was named (the
/// last plain double that is no pair's value, removed), the response options gathered on top
/// (when `options`), the style properties, and a style searched from the last argument.
/// *nargin counts the arguments left; t->consumed those that are accounted for.
int read_response_trailing(EngineContext* ctx, int* nargin, int k, bool options,
                           const PlotStyle* default_style, ResponseTrailing* t);

/// The scratch of a response plot beside its list: the per-curve styles at the high end of the
/// free data stack and, without a list, a temporary list in the upper half of the rest (results
/// are pushed from the low end, so they never overwrite values not yet copied). 3 when the
/// free data stack cannot hold them.
struct ResponseScratch {
    PlotStyle* styles = nullptr;
    double* list = nullptr;
    int32_t capacity = 0;
};
int take_response_scratch(EngineContext* ctx, int32_t curves, bool temporary_list,
                          ResponseScratch* s);

/// Number of values on the stack, to count what the curve routines pushed.
inline int32_t response_stack_values(const EngineContext* ctx) {
    return ctx->descriptor_top / kDescriptorWords;
}

/// Where the argument at a position (1 = the first) of nargin stands now.
inline int argument_depth(int nargin, int position) {
    return nargin - position;
}

/// The first kept coefficient of a polynomial row of n: leading zeros skipped up to, not
/// including, the last coefficient.
inline int32_t polynomial_first_kept(const double* row, int32_t n) {
    int32_t k = 0;
    while (k + 1 < n && row[k] == 0)
        ++k;
    return k;
}

/// The list a response plot writes to: without a list (results requested without a subplot)
/// *length points at temporary_length, which the caller's temporary list will use (400 when
/// drawing was asked for); drawing into an empty list starts it with the subplot marker.
int begin_response_list(int nargout, Subplot* subplot, double* list, int32_t capacity,
                        int32_t** length, int32_t* temporary_length);
/// The end of a response plot call that pushed `pushed` values above its nargin arguments:
/// the results stay and the arguments go; a statement (nargout below 0) leaves exactly one
/// no-value marker in place of the markers the curve routines pushed.
int finish_response_call(EngineContext* ctx, int nargin, int nargout, int32_t pushed);

/// lsim (variant 0) and dlsim (variant 1): a transfer function (num, den, u, t or Ts) or a
/// state-space model (A, B, C, D, u, t or Ts [, x0]) driven by input samples, then style, id and
/// response options. Without a subplot, list and length are null.
int build_lsim(int variant, EngineContext* ctx, int nargin, int nargout, Subplot* subplot,
               double* list, int32_t capacity, int32_t* length, const PlotStyle* default_style);
/// The rows in the frame's form.
int lsim_builder(const PlotCall& call);

/// zgrid, sgrid, hgrid and ngrid: the grid kind (49 to 52) and, for zgrid and sgrid, the kinds
/// of the damping-ratio and natural-frequency elements (-1 for the others).
int build_grid(EngineContext* ctx, int32_t grid_kind, int32_t damping_kind,
               int32_t frequency_kind, int nargin, Subplot* subplot, double* list,
               int32_t capacity, int32_t* length, const PlotStyle* default_style);
/// The row in the frame's form: the variant is the grid kind.
int grid_builder(const PlotCall& call);

/// plotroots: for each row of the polynomial matrix (id by name or third argument, style
/// second) a polynomial element (kind 45, or 46 for complex coefficients) and its roots curve.
int build_plotroots(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                    int32_t capacity, int32_t* length);
/// Appends the kind-1 curve of the roots of the polynomial of degree d (im null for real
/// coefficients) with the whole style; the root finder works after it and at the list's end.
/// The limits grow by the roots. 0, 9 or 10001.
int write_roots_curve(double* list, int32_t capacity, int32_t* length, const double* re,
                      const double* im, int32_t d, const PlotStyle& style, double id,
                      int32_t curve_number, Subplot* subplot);
/// erlocus(p, M [, gains, colours]): the gain-map element (kind 48) of p with the weights M;
/// the limits grow by the roots of p.
int build_erlocus(EngineContext* ctx, int nargin, Subplot* subplot, double* list,
                  int32_t capacity, int32_t* length);
int plotroots_builder(const PlotCall& call);
int erlocus_builder(const PlotCall& call);

// ---------------------------------------------------------------------------------------------
// The plot section of the engine table: its rows by position, each with its rule.

inline constexpr int32_t kPlotSectionFirst = 207;  // movezero, after the section's header rows
inline constexpr int32_t kPlotSectionRows = 109;

struct PlotSectionRow {
    const char* name;
    PlotRule rule;
};

namespace plot_rules {
inline constexpr PlotRule none{};
inline constexpr PlotRule set{.flag = FlagRule::kSet};
inline constexpr PlotRule grid{.style = StyleRule::kInstanceGrid};
inline constexpr PlotRule never{.flag = FlagRule::kNever};
inline constexpr PlotRule always_zero{.flag = FlagRule::kAlways, .result = ResultRule::kAlwaysZero};
inline constexpr PlotRule curves{.builder = plot_builder, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule curves3{
    .builder = plot_builder, .variant = 1, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule polar{.builder = polar_builder, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule slider{.builder = slider_builder, .flag = FlagRule::kNever};
inline constexpr PlotRule button{.builder = button_builder, .flag = FlagRule::kNever};
inline constexpr PlotRule pushbutton{.builder = pushbutton_builder, .flag = FlagRule::kNever};
inline constexpr PlotRule popupmenu{.builder = popupmenu_builder};
inline constexpr PlotRule textfield{.builder = textfield_builder,
                                    .flag = FlagRule::kNever,
                                    .style = StyleRule::kEngineDefault};
inline constexpr PlotRule settabs{
    .builder = settabs_builder, .flag = FlagRule::kAlways, .result = ResultRule::kAlwaysZero};
inline constexpr PlotRule vertcontrols{
    .builder = vertcontrols_builder, .flag = FlagRule::kAlways, .result = ResultRule::kAlwaysZero};
inline constexpr PlotRule text{.builder = text_math_builder};
inline constexpr PlotRule math{.builder = text_math_builder, .variant = 1};
inline constexpr PlotRule scale{.builder = scale_builder, .flag = FlagRule::kSet};
inline constexpr PlotRule altscale{.builder = altscale_builder, .flag = FlagRule::kSet};
inline constexpr PlotRule daspect{.builder = daspect_builder, .flag = FlagRule::kSet};
inline constexpr PlotRule scalefactor{.builder = scalefactor_builder};
inline constexpr PlotRule plotoption{.builder = plotoption_builder};
inline constexpr PlotRule label{.builder = label_builder};
inline constexpr PlotRule title{.builder = title_builder};
inline constexpr PlotRule ticks{.builder = ticks_builder};
inline constexpr PlotRule legend{.builder = legend_builder, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule area{.builder = build_area};
inline constexpr PlotRule line{.builder = build_line, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule line3{
    .builder = build_line, .variant = 1, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule circle{.builder = build_circle, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule activeregion{.builder = build_activeregion};
inline constexpr PlotRule bar{.builder = build_bar};
inline constexpr PlotRule barh{.builder = build_bar, .variant = 1};
inline constexpr PlotRule plotpoly{.builder = build_plotpoly};
inline constexpr PlotRule mesh{.builder = build_mesh};
inline constexpr PlotRule surf{.builder = build_mesh, .variant = 1};
inline constexpr PlotRule sensor3{.builder = build_sensor3, .flag = FlagRule::kNever};
inline constexpr PlotRule lightangle{.builder = build_lightangle};
inline constexpr PlotRule material{.builder = build_material};
inline constexpr PlotRule camdolly{.builder = build_camdolly};
inline constexpr PlotRule camorbit{.builder = build_camorbit};
inline constexpr PlotRule campan{.builder = build_campan};
inline constexpr PlotRule campos{
    .builder = build_camera_vector, .variant = 'p', .flag = FlagRule::kSet};
inline constexpr PlotRule camproj{.builder = build_camproj, .flag = FlagRule::kSet};
inline constexpr PlotRule camroll{.builder = build_camroll};
inline constexpr PlotRule camtarget{
    .builder = build_camera_vector, .variant = 't', .flag = FlagRule::kSet};
inline constexpr PlotRule camup{
    .builder = build_camera_vector, .variant = 'u', .flag = FlagRule::kSet};
inline constexpr PlotRule camva{.builder = build_camva, .flag = FlagRule::kSet};
inline constexpr PlotRule camzoom{.builder = build_camzoom};
inline constexpr PlotRule image{.builder = build_image};
inline constexpr PlotRule pcolor{.builder = build_pcolor};
inline constexpr PlotRule colormap{.builder = build_colormap};
inline constexpr PlotRule fplot{.builder = build_fplot, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule contour{.builder = build_contour, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule contour3{
    .builder = build_contour, .variant = 1, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule quiver{.builder = build_quiver, .style = StyleRule::kEngineDefault};
/// A response plot row: its variant is its index in kResponsePlots.
constexpr PlotRule response(int32_t index) {
    return {.builder = response_plot_builder,
            .variant = index,
            .flag = FlagRule::kDrawing,
            .subplot = SubplotRule::kOptionalWithOutputs,
            .style = StyleRule::kEngineDefault};
}
inline constexpr PlotRule bodemag = response(0);
inline constexpr PlotRule bodephase = response(1);
inline constexpr PlotRule nyquist = response(2);
inline constexpr PlotRule nichols = response(3);
inline constexpr PlotRule sigma = response(4);
inline constexpr PlotRule dbodemag = response(5);
inline constexpr PlotRule dbodephase = response(6);
inline constexpr PlotRule dnyquist = response(7);
inline constexpr PlotRule dnichols = response(8);
inline constexpr PlotRule dsigma = response(9);
inline constexpr PlotRule step = response(10);
inline constexpr PlotRule dstep = response(11);
inline constexpr PlotRule impulse = response(12);
inline constexpr PlotRule dimpulse = response(13);
inline constexpr PlotRule hstep{.builder = hstep_builder, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule initial{
    .builder = initial_builder, .flag = FlagRule::kDrawing, .style = StyleRule::kEngineDefault};
inline constexpr PlotRule dinitial{.builder = initial_builder,
                                   .variant = 1,
                                   .flag = FlagRule::kDrawing,
                                   .style = StyleRule::kEngineDefault};
inline constexpr PlotRule lsim{.builder = lsim_builder,
                               .flag = FlagRule::kDrawing,
                               .subplot = SubplotRule::kOptionalWithOutputs,
                               .style = StyleRule::kEngineDefault};
inline constexpr PlotRule dlsim{.builder = lsim_builder,
                                .variant = 1,
                                .flag = FlagRule::kDrawing,
                                .subplot = SubplotRule::kOptionalWithOutputs,
                                .style = StyleRule::kEngineDefault};
inline constexpr PlotRule rlocus = response(14);
inline constexpr PlotRule plotroots{.builder = plotroots_builder};
inline constexpr PlotRule erlocus{.builder = erlocus_builder, .result = ResultRule::kAlwaysZero};
inline constexpr PlotRule zgrid{
    .builder = grid_builder, .variant = kElementZGrid, .style = StyleRule::kInstanceGrid};
inline constexpr PlotRule sgrid{
    .builder = grid_builder, .variant = kElementSGrid, .style = StyleRule::kInstanceGrid};
inline constexpr PlotRule hgrid{
    .builder = grid_builder, .variant = kElementHGrid, .style = StyleRule::kInstanceGrid};
inline constexpr PlotRule ngrid{
    .builder = grid_builder, .variant = kElementNGrid, .style = StyleRule::kInstanceGrid};
}  // namespace plot_rules

// Rows without a builder yet keep their rule's flag and subplot parts; the row's issue adds
// the builder. Rows that are not plot commands of the frame (movezero, plotset, fontset, the
// built-ins that work in their handler and the control-design rows) carry the rule `none`.
// clang-format off
inline constexpr PlotSectionRow kPlotSection[kPlotSectionRows] = {
    {"movezero", plot_rules::none},
    {"scale", plot_rules::scale},
    {"altscale", plot_rules::altscale},
    {"label", plot_rules::label},
    {"title", plot_rules::title},
    {"ticks", plot_rules::ticks},
    {"plotoption", plot_rules::plotoption},
    {"scalefactor", plot_rules::scalefactor},
    {"legend", plot_rules::legend},
    {"plot", plot_rules::curves},
    {"plotset", plot_rules::none},
    {"area", plot_rules::area},
    {"fplot", plot_rules::fplot},
    {"polar", plot_rules::polar},
    {"line", plot_rules::line},
    {"circle", plot_rules::circle},
    {"activeregion", plot_rules::activeregion},
    {"image", plot_rules::image},
    {"pcolor", plot_rules::pcolor},
    {"colormap", plot_rules::colormap},
    {"contour", plot_rules::contour},
    {"bar", plot_rules::bar},
    {"barh", plot_rules::barh},
    {"quiver", plot_rules::quiver},
    {"text", plot_rules::text},
    {"fontset", plot_rules::none},
    {"math", plot_rules::math},
    {"plot3", plot_rules::curves3},
    {"line3", plot_rules::line3},
    {"plotpoly", plot_rules::plotpoly},
    {"mesh", plot_rules::mesh},
    {"surf", plot_rules::surf},
    {"contour3", plot_rules::contour3},
    {"sensor3", plot_rules::sensor3},
    {"lightangle", plot_rules::lightangle},
    {"material", plot_rules::material},
    {"camdolly", plot_rules::camdolly},
    {"camorbit", plot_rules::camorbit},
    {"campan", plot_rules::campan},
    {"campos", plot_rules::campos},
    {"camproj", plot_rules::camproj},
    {"camroll", plot_rules::camroll},
    {"camtarget", plot_rules::camtarget},
    {"camup", plot_rules::camup},
    {"camva", plot_rules::camva},
    {"camzoom", plot_rules::camzoom},
    {"daspect", plot_rules::daspect},
    {"bodemag", plot_rules::bodemag},
    {"bodephase", plot_rules::bodephase},
    {"dbodemag", plot_rules::dbodemag},
    {"dbodephase", plot_rules::dbodephase},
    {"dimpulse", plot_rules::dimpulse},
    {"dinitial", plot_rules::dinitial},
    {"dlsim", plot_rules::dlsim},
    {"dnichols", plot_rules::dnichols},
    {"dnyquist", plot_rules::dnyquist},
    {"dsigma", plot_rules::dsigma},
    {"dstep", plot_rules::dstep},
    {"erlocus", plot_rules::erlocus},
    {"hgrid", plot_rules::hgrid},
    {"hstep", plot_rules::hstep},
    {"impulse", plot_rules::impulse},
    {"initial", plot_rules::initial},
    {"lsim", plot_rules::lsim},
    {"ngrid", plot_rules::ngrid},
    {"nichols", plot_rules::nichols},
    {"nyquist", plot_rules::nyquist},
    {"plotroots", plot_rules::plotroots},
    {"responseset", plot_rules::none},
    {"rlocus", plot_rules::rlocus},
    {"sgrid", plot_rules::sgrid},
    {"sigma", plot_rules::sigma},
    {"step", plot_rules::step},
    {"zgrid", plot_rules::zgrid},
    {"subplot", plot_rules::none},
    {"slider", plot_rules::slider},
    {"button", plot_rules::button},
    {"pushbutton", plot_rules::pushbutton},
    {"popupmenu", plot_rules::popupmenu},
    {"textfield", plot_rules::textfield},
    {"settabs", plot_rules::settabs},
    {"vertcontrols", plot_rules::vertcontrols},
    {"plot3", plot_rules::curves3},
    {"line3", plot_rules::line3},
    {"plotpoly", plot_rules::plotpoly},
    {"mesh", plot_rules::mesh},
    {"surf", plot_rules::surf},
    {"contour3", plot_rules::contour3},
    {"sensor3", plot_rules::sensor3},
    {"lightangle", plot_rules::lightangle},
    {"material", plot_rules::material},
    {"camdolly", plot_rules::camdolly},
    {"camorbit", plot_rules::camorbit},
    {"campan", plot_rules::campan},
    {"campos", plot_rules::campos},
    {"camproj", plot_rules::camproj},
    {"camroll", plot_rules::camroll},
    {"camtarget", plot_rules::camtarget},
    {"camup", plot_rules::camup},
    {"camva", plot_rules::camva},
    {"camzoom", plot_rules::camzoom},
    {"daspect", plot_rules::daspect},
    {"c2dm", plot_rules::none},
    {"d2cm", plot_rules::none},
    {"ss2tf", plot_rules::none},
    {"tf2ss", plot_rules::none},
    {"zp2ss", plot_rules::none},
    {"margin", plot_rules::none},
    {"dmargin", plot_rules::none},
};
// clang-format on

/// The row of the section at an engine-table position (kPlotSectionFirst and on).
constexpr const PlotSectionRow& plot_section_row(int32_t position) {
    return kPlotSection[position - kPlotSectionFirst];
}

/// The handler of the row at a position of the plot section.
template <int32_t Position>
int plot_row_handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    static_assert(Position >= kPlotSectionFirst && Position < kPlotSectionFirst + kPlotSectionRows);
    constexpr const PlotRule& rule = plot_section_row(Position).rule;
    return run_plot_rule(rule, ctx, nargin, nargout, user);
}

}  // namespace mervato
