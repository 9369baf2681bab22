// The contract between the response plots of the plot commands and the curve routines of
// control design: the model a builder hands over, the curve routine's signature, the response
// options, and the one function with which every curve routine commits what it drew. This is
// the only file of control/ that reaches the application engine's records (subplot, plot style,
// the display element conventions); the other files of control/ reach them through it.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "figure/figure.h"
#include "mv/mv_errors.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// The model.

inline constexpr int32_t kLtiTransferFunction = 0;
inline constexpr int32_t kLtiStateSpace = 1;

/// The time range of a model whose horizon estimate is 0, and of an empty range.
inline constexpr double kDefaultHorizon = 10;

/// One row of a transfer-function argument: coefficients highest power first, leading zeros
/// already skipped (an all-zero row keeps its last coefficient).
struct LtiTransferFunction {
    double* num;
    double* den;
    int32_t num_degree;  // coefficients - 1
    int32_t den_degree;
};

/// A state-space model, row-major: a n x n, b n x m, c p x n, d p x m or null (zero).
struct LtiStateSpace {
    double* a;
    double* b;
    double* c;
    double* d;
    int32_t n;
    int32_t m;
    int32_t p;
};

/// The model handed to a curve routine. It lives in the builder's frame for one call; the
/// arrays are the builder's argument values on the data stack, which a routine may change in
/// place (balancing), never the caller's variables. Hold no pointer of it across a call that
/// moves values (push_matrix, drop_below, parse_style_arg).
struct LtiSystemRef {
    int32_t kind;  // kLtiTransferFunction or kLtiStateSpace
    union {
        LtiTransferFunction tf;
        LtiStateSpace ss;
    };
};

// ---------------------------------------------------------------------------------------------
// The curve routine.

/// Called once per transfer-function row, or once for a state-space model.
///  nargout: 0 or less draws into the list (below 0 also leaves the no-value marker), above 0
///    pushes the results, the first on top, and writes no element (the list is scratch all the
///    same, so the room tests hold).
///  list, capacity, length: the open display list (or scratch of the data stack when there is
///    no subplot); elements are appended at *length, which advances past them.
///  discrete, sampling_period: a discrete-time model and its period (1.0 when none was given).
///  option_depth: stack depth of the gathered option structure, or -1.
///  points, point_count: the caller's frequency vector, or null and 0.
///  styles: one style per curve (state space: per output, per input for singular values).
///  id: the object id of every element header (-1 none); curve_number: header word 2.
///  subplot: the target subplot, null when results are requested without one.
/// Answers 0 or an error number.
using ResponseCurveRoutine = int(EngineContext* ctx, int32_t nargout, double* list,
                                 int32_t capacity, int32_t* length, LtiSystemRef* system,
                                 uint8_t discrete, double sampling_period, int32_t option_depth,
                                 const double* points, int32_t point_count, const PlotStyle* styles,
                                 double id, double curve_number, Subplot* subplot);
using ResponseCurveCallback = ResponseCurveRoutine*;

/// The curve routines of the frequency responses, Nyquist and Nichols plots.
ResponseCurveRoutine compute_bode_magnitude_curve;
ResponseCurveRoutine compute_bode_phase_curve;
ResponseCurveRoutine compute_sigma_curve;
ResponseCurveRoutine compute_nyquist_curve;
ResponseCurveRoutine compute_nichols_curve;
/// The step and impulse curve routines (step, dstep; impulse, dimpulse, initial, dinitial).
ResponseCurveRoutine compute_step_curve;
ResponseCurveRoutine compute_impulse_curve;

/// lsim and dlsim: the response of the model to ns input samples u (a transfer function: ns
/// values; a state space: ns rows of m values) at the times t (continuous) or every T
/// (discrete), from x0 (state space only, or null). Draws one kind-1 curve per output (state
/// space: curve numbers 1 .. p, styles[c]) or pushes [response, times] when nargout is above 0.
/// 109 for a grid of more than a million steps, 20 for an improper transfer function.
int compute_lsim_curve(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                       int32_t* length, LtiSystemRef* system, uint8_t discrete, int32_t ns,
                       double T, const double* t, const double* u, const double* x0,
                       int32_t option_depth, const PlotStyle* styles, double id,
                       double curve_number, Subplot* subplot);

// ---------------------------------------------------------------------------------------------
// Response options.

/// Gathers the response options given anywhere among the arguments (an option structure and
/// name=value pairs of the table) into one structure on top of the stack (an empty one when
/// none is given); *nargin becomes the new count of argument values. Named pairs of other names
/// stay in place unless they are no style property either: then 108.
int check_response_options(EngineContext* ctx, int* nargin);

/// Reads the options of the structure at depth (below 0: none) into the outputs that are not
/// null, each first set to its default (delay 0, offset 0, negfreq 0, tonly 0, range [0, 0]).
/// A non-zero delay of a discrete-time response writes a warning line on descriptor 2 and is
/// still returned. 21 for a "Range" of other than 0 or 2 elements; option errors unchanged.
int read_response_options(EngineContext* ctx, int depth, uint8_t discrete, double* delay,
                          double* offset, uint8_t* negfreq, uint8_t* tonly, double* range);

/// responseset([options,] name, value, ...): the response option structure (hidden options
/// left out of the defaults).
int responseset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Drawing.

/// Doubles of a curve element before its payload: the header and the whole style.
inline constexpr int32_t kCurveElementHead = 12;

/// The room test of a curve routine: 10001 when the capacity does not exceed length + need
/// (a list is never filled to its last double), else 0.
constexpr int response_check_room(int32_t length, int32_t capacity, int64_t need) {
    return static_cast<int64_t>(capacity) <= static_cast<int64_t>(length) + need
               ? mverr::plotOverflow
               : 0;
}

/// Where the automatic limits come from when not from the curves themselves.
struct ResponseLimitPoints {
    const double* x;
    const double* y;
    int32_t count;
};

/// Commits `curves` consecutive curve elements of kind 1 or 2 whose payloads the routine has
/// written in place: element c starts at *length + c (kCurveElementHead + payload) and its
/// payload (n, x[n], y[n] and for kind 2 parameter[n]) at word 12. After the room test for all
/// of them (10001, nothing written, length unchanged) each gets its header [kind, id,
/// curve_number, 8 + payload] and styles[c]; the subplot's automatic limits grow by each
/// curve's x and y, or only by `limits` when given; the stems flag of styles[0] makes the y
/// axis include 0; the length advances past the last; nargout below 0 pushes the no-value
/// marker. subplot may be null (no limits).
int commit_response_curves(EngineContext* ctx, int32_t nargout, double* list, int32_t capacity,
                           int32_t* length, Subplot* subplot, int32_t kind, double id,
                           double curve_number, const PlotStyle* styles, int32_t curves,
                           int32_t payload, const ResponseLimitPoints* limits);

}  // namespace mervato
