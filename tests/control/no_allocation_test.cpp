// The control kernels and built-ins allocate nothing: every call below runs with a counter on
// the global operator new, through the main paths and the error paths alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "common/allocation_counter.h"
#include "control/control.h"
#include "control/response_curves.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using testing::allocations;

// Static storage for the engine: the context and 1 MiB behind it, so that creating one needs no
// heap. Each user builds a new context in the same bytes, which ends the previous one, so only one
// may be in use at a time.
alignas(8) uint8_t block[sizeof(EngineContext) + (1 << 20)];
alignas(8) double work[4096];

// Pushes a matrix and fills it in the order push_matrix stores its elements. The list must hold
// exactly rows * cols values. A failed ASSERT returns from this helper only; the calling test goes
// on.
void push_values(EngineContext* ctx, int rows, int cols, std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(push_matrix(ctx, rows, cols, &re, nullptr), 0);
    for (double v : values)
        *re++ = v;
}
// An empty list gives a 1 by 0 matrix, which the handler test uses for a model without zeros.
void push_row(EngineContext* ctx, std::initializer_list<double> values) {
    push_values(ctx, 1, static_cast<int>(values.size()), values);
}
// Pushes a text of one letter. The cast through uint8_t keeps a char with a negative value from
// being sign-extended to 16 bits.
void push_text(EngineContext* ctx, char letter) {
    uint16_t* chars = nullptr;
    ASSERT_EQ(push_char_row(ctx, 1, &chars), 0);
    chars[0] = static_cast<uint8_t>(letter);
}

// Return values are dropped here: only the allocation count is tested. The kernels share work as
// scratch and overwrite one another's results in out, so no call may depend on what an earlier one
// left there.
TEST(NoAllocation, ControlKernels) {
    const double den[] = {1, 3, 3, 1}, num[] = {1, 2}, A[] = {0, 1, -2, -3}, B[] = {0, 1};
    const double C[] = {1, 0}, D[] = {0.5};
    double a = 0, b = 0, out[64];
    const long before = allocations.load();
    eval_rational_tf_at(num, 1, den, 3, 0, 2, &a, &b);
    freq_range_from_tf(den, 3, 1, work, &a, &b);
    freq_range_from_ss(A, 2, 0, work, &a, &b);
    time_horizon_from_poles(den, 3, work, &a);
    time_horizon_from_poles_discrete(den, 3, 0.1, work, &a);
    time_horizon_from_ss(A, 2, work, &a);
    time_horizon_from_ss_discrete(A, 2, 0.1, work, &a);
    ss_freq_response(A, B, C, D, 2, 1, 0, 1, out, out + 2, work);
    ss_freq_response_multi(A, B, C, D, 2, 1, 1, 0, 1, out, work);
    bilinear_substitute(num, 1, den, 3, 1, -1, 1, 1, 1, out, out + 4, work);
    // The results are packed into out by size. For order 3, A takes 9 doubles from 0, B 3 from 9,
    // C 3 from 12 and D one at 15, 16 in all.
    tf2ss_kernel(num, 1, 1, den, 3, out, out + 9, out + 12, out + 15);
    ss2tf_kernel(A, B, C, D, 0, 2, 1, 1, work, out, out + 3);
    // One conjugate pair of zeros, -1 +- 2i, and the poles -1 and -2 +- i, with the two members of
    // a pair next to each other.
    double zr[] = {-1, 1}, zi[] = {2, -2}, pr[] = {-1, -2, -3}, pi[] = {0, 1, -1};
    zp2ss_kernel(zr, zi, 2, pr, pi, 3, 2, out, out + 9, out + 12, out + 15);
    tf_c2d_zoh(num, 1, den, 3, 0.1, out, out + 4, work);
    ss_c2d_zoh(A, B, 2, 1, 0.1, out, out + 4, work);
    ss_c2d_foh(A, B, C, D, 2, 1, 1, 0.1, out, out + 4, out + 6, work, nullptr, nullptr);
    tf_c2d_foh(num, 1, den, 3, 0.1, out, out + 4, work);
    tf_c2d_matched(num, 1, den, 3, 0.1, out, out + 4, work);
    // z^2 - 0.5 z + 0.06 has the roots 0.2 and 0.3, both inside the circle.
    double c[] = {1, -0.5, 0.06};
    roots_inside_unit_circle(c, 2);
    double gm[2], wgm[2], pm = 0, wpm = 0;
    gain_phase_margins(den, 3, num, 1, &pm, &wpm, gm, wgm, work);
    trace_nyquist_continuous(den, 3, num, 1, 0.05, 1, -50, 50, -50, 50, 0, 0.5, 0, 0, work, 4096,
                             1200);
    trace_nichols_discrete(den, 3, num, 1, 0.05, 0.05, 1, 1, -1e18, 1e18, -1e18, 1e18, 1, 0, 3,
                           work, 4096, 300);
    root_locus_poly(den, 3, num, 1, 0.5, out);
    const double old_re[] = {0, 1, -1}, old_im[] = {0, 1, -1}, new_re[] = {0.1, 1, 1},
                 new_im[] = {0, 1.1, -1.1};
    int32_t assignment[3], ints[3];
    match_roots_greedy(old_re, old_im, 3, new_re, new_im, 3, assignment, ints, &a);
    match_roots_optimal(old_re, old_im, 3, new_re, new_im, 3, assignment, ints, out, &a);
    trace_root_locus(den, 3, num, 1, 0.02, -2, 2, -2, 2, work, 4096, 1500);
    EXPECT_EQ(allocations.load(), before);
}

// Each case pushes its arguments and then runs through call, which notes the error code and clears
// the stack. The codes are compared only after the counter has been read for the last time.
TEST(NoAllocation, ControlHandlers) {
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    // The engine is set up before the first reading of the counter, so the count covers only the
    // pushes and the handlers.
    reset_engine(ctx);
    // Failed expectations allocate their messages: results are collected and checked after.
    int errors[32] = {}, expected[32] = {};
    // k numbers the calls and ends at 17, within the 32 entries. Keep the arrays larger than the
    // number of calls when adding cases.
    int k = 0;
    // The stack and data marks are taken before any argument is pushed, so going back to them
    // drops arguments and results together.
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    // The user value reaches the handler as its void pointer. The margin handler gets the letter
    // 'c' or 'd' this way, the others null.
    auto call = [&](BuiltinHandler h, int nargin, int nargout, intptr_t user, int want = 0) {
        expected[k] = want;
        errors[k++] = h(ctx, nargin, nargout, reinterpret_cast<void*>(user));
        // Restored after a failure too, so that every case starts from the same empty stack
        // whatever the handler left.
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    const long before = allocations.load();
    // Numerator and denominator are both of degree 2, so the model has a direct term: 2 s^2 + 1
    // over s^2 + 3 s + 2 tends to 2.
    push_row(ctx, {2, 0, 1});
    push_row(ctx, {1, 3, 2});
    call(tf2ss_builtin, 2, 4, 0);
    push_values(ctx, 2, 2, {-3, -2, 1, 0});
    push_values(ctx, 2, 1, {1, 0});
    push_row(ctx, {0, 1});
    push_row(ctx, {0});
    call(ss2tf_builtin, 4, 2, 0);
    // No zeros, the poles -1 and -2 and the gain 3: 3 / ((s + 1)(s + 2)).
    push_row(ctx, {});
    push_row(ctx, {-1, -2});
    push_row(ctx, {3});
    call(zp2ss_builtin, 3, 4, 0);
    for (char method : {'z', 'f', 'm', 't'}) {
        push_row(ctx, {1, 2});
        push_row(ctx, {1, 3, 2});
        push_row(ctx, {0.1});
        push_text(ctx, method);
        call(c2dm_builtin, 4, 2, 0);
    }
    // The same letters with the model as four matrices, 1/(s + 1). Here 'm' must be refused, while
    // the polynomial form above accepts it.
    for (char method : {'z', 'f', 't', 'm'}) {
        push_values(ctx, 1, 1, {-1});
        push_values(ctx, 1, 1, {1});
        push_values(ctx, 1, 1, {1});
        push_values(ctx, 1, 1, {0});
        push_row(ctx, {0.1});
        push_text(ctx, method);
        call(c2dm_builtin, 6, 4, 0, method == 'm' ? err::notSupported : 0);
    }
    // A pole at z = -0.5 converts; the next case, with its pole at z = -1, must end in badArg.
    push_row(ctx, {1});
    push_row(ctx, {1, 0.5});
    push_row(ctx, {0.1});
    call(d2cm_builtin, 3, 2, 0);
    push_row(ctx, {1});
    push_row(ctx, {1, 1});
    push_row(ctx, {0.1});
    call(d2cm_builtin, 3, 2, 0, err::badArg);
    // 4/(s + 1)^3 has phase -180 degrees at w = sqrt(3), where its size is 4/8 = 0.5, so the gain
    // margin is 2.
    push_row(ctx, {4});
    push_row(ctx, {1, 3, 3, 1});
    call(margin_builtin, 2, 4, 'c');
    push_row(ctx, {0.25});
    push_row(ctx, {1, -0.5});
    push_row(ctx, {0.1});
    call(margin_builtin, 3, 4, 'd');
    push_row(ctx, {1});
    push_row(ctx, {1, 1});
    push_row(ctx, {2});
    call(margin_builtin, 3, 1, 'c', err::illegal);
    push_row(ctx, {1});
    push_row(ctx, {1, 2});
    push_text(ctx, 'x');
    call(zp2ss_builtin, 3, 1, 0, err::wrongType);
    // Read into a variable before the first EXPECT, because a failing check allocates its message
    // and would spoil the count.
    const long after = allocations.load();
    EXPECT_EQ(after, before);
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(errors[i], expected[i]) << "call " << i;
}

// What the curve routines are called with: a fresh engine, a 2-D subplot on the frame
// (0, 500, 0, 500), a list and initial styles.
struct RoutineCall {
    // Brings the engine to a fresh state in the shared block, so a test must not hold two of these
    // at once. The tests check ctx for null themselves.
    RoutineCall() {
        create_engine_context(block, sizeof block, &ctx);
        reset_engine(ctx);
        scale_init_2d(&subplot, true);
        scale_set_frame(&subplot, 0, 500, 0, 500);
        for (PlotStyle& s : styles)
            init_plot_style(&s);
    }
    EngineContext* ctx = nullptr;
    Subplot subplot;
    PlotStyle styles[3];
    static inline double list[1 << 15];
};

TEST(NoAllocation, ResponseCurveRoutines) {
    RoutineCall r;
    EngineContext* ctx = r.ctx;
    ASSERT_NE(ctx, nullptr);
    // The list is static because its 32768 doubles take 256 KiB, much for a stack frame. The
    // capacity 1 << 15 in the calls below is its full size.
    double* list = r.list;
    Subplot& subplot = r.subplot;
    PlotStyle* styles = r.styles;
    double num[] = {1, 2}, den[] = {1, 3, 3, 1};
    // A is triangular, so its poles are -1 and -3 whichever way it is stored. B holds two states
    // by three inputs.
    double A[] = {-1, 0.5, 0, -3}, B[] = {1, 0, 2, 0, 1, -1}, C[] = {1, 1, 0, 2};
    const double given[] = {0.5, 1, 2};
    LtiSystemRef tf{};
    tf.kind = kLtiTransferFunction;
    tf.tf = {num, den, 1, 3};
    LtiSystemRef ss{};
    ss.kind = kLtiStateSpace;
    ss.ss = {A, B, C, nullptr, 2, 3, 2};
    // The same model with one input, which uses only two of the six values in B.
    LtiSystemRef column = ss;
    column.ss.m = 1;

    // 89 entries are used by the end of the test: 61 frequency curves, 25 simulations through lsim
    // and 3 direct calls with options.
    int errors[128] = {}, expected[128] = {};
    int k = 0;
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    const long before = allocations.load();
    // Runs one frequency routine on an empty list. Null points leave the frequencies to the
    // routine; otherwise exactly three are passed, the size of given.
    auto call = [&](ResponseCurveCallback routine, LtiSystemRef* system, int nargout,
                    uint8_t discrete, const double* points, int32_t capacity, int want = 0) {
        int32_t length = 0;
        expected[k] = want;
        errors[k++] = routine(ctx, nargout, list, capacity, &length, system, discrete, 0.1, -1,
                              points, points ? 3 : 0, styles, -1, 1, &subplot);
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    for (uint32_t log_x : {0u, 1u}) {
        scale_set_options(&subplot, log_x, 1);
        for (int nargout : {-1, 0, 2}) {
            for (uint8_t discrete : {0, 1}) {
                call(compute_bode_magnitude_curve, &tf, nargout, discrete, nullptr, 1 << 15);
                call(compute_bode_phase_curve, &column, nargout, discrete, given, 1 << 15);
                call(compute_sigma_curve, &ss, nargout, discrete, nullptr, 1 << 15);
                call(compute_nyquist_curve, &tf, nargout, discrete, nullptr, 1 << 15);
                call(compute_nichols_curve, &tf, nargout, discrete, given, 1 << 15);
            }
        }
    }
    call(compute_nichols_curve, &tf, 3, 0, nullptr, 1 << 15);
    // Linear simulation: resampled and direct inputs, both model forms, both time bases, with
    // results, tOnly and a list too small.
    static double times[300], input[600];
    // A ramp from 0 to 14.95, written twice per sample for the two-input model. The one-input
    // model reads the same array one value per sample, so it sees each time's value twice.
    for (int i = 0; i < 300; ++i) {
        times[i] = 0.05 * i;
        input[2 * i] = input[2 * i + 1] = times[i];
    }
    double x0[] = {1, -1};
    // Two inputs take the first four values of B, and 300 samples of two inputs fill the 600
    // entries of input.
    LtiSystemRef two_inputs = ss;
    two_inputs.ss.m = 2;
    two_inputs.ss.b = B;
    // Only the state-space form gets an initial state; the test on kind relies on the
    // transfer-function kind being zero. A depth of -1 means that no option struct is on the
    // stack.
    auto lsim = [&](LtiSystemRef* system, int nargout, uint8_t discrete, int32_t ns, int depth,
                    int32_t capacity, int want = 0) {
        int32_t length = 0;
        expected[k] = want;
        errors[k++] = compute_lsim_curve(ctx, nargout, list, capacity, &length, system, discrete,
                                         ns, 0.1, times, input, system->kind ? x0 : nullptr, depth,
                                         styles, -1, 1, &subplot);
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    for (int nargout : {-1, 0, 2}) {
        for (uint8_t discrete : {0, 1}) {
            // 40 samples are too few to serve as the grid and are resampled; 300 uniform ones are
            // enough to be used directly.
            for (int32_t ns : {40, 300}) {
                lsim(&tf, nargout, discrete, ns, -1, 1 << 15);
                lsim(&two_inputs, nargout, discrete, ns, -1, 1 << 15);
            }
        }
    }
    // 300 points need 600 doubles for their coordinates alone, so a list of 100 must be refused.
    lsim(&tf, 0, 0, 300, -1, 100, mverr::plotOverflow);
    // With options: tOnly, then a range of more than a million steps.
    ASSERT_EQ(push_string(ctx, 5, "tOnly"), 0);
    push_values(ctx, 1, 1, {1});
    ASSERT_EQ(build_option_struct(ctx, 2, kResponsePlotOptions), 0);
    // These calls do not go through lsim, since it resets the stack and would drop the option
    // struct before the second model runs. Depth 0 is the struct on top.
    for (LtiSystemRef* system : {&tf, &two_inputs}) {
        int32_t length = 0;
        expected[k] = 0;
        errors[k++] = compute_lsim_curve(ctx, 0, list, 1 << 15, &length, system, 0, 40, 0.1,
                                         times, input, nullptr, 0, styles, -1, 1, &subplot);
    }
    ASSERT_EQ(push_string(ctx, 5, "Range"), 0);
    // The simulation starts at time 0 whatever the range. Even at the samples' own step of 0.05,
    // reaching 1e7 would take 2e8 steps, far over the limit of a million.
    push_row(ctx, {1e7, 1e7 + 1});
    ASSERT_EQ(build_option_struct(ctx, 2, kResponsePlotOptions), 0);
    int32_t length = 0;
    expected[k] = err::objTooLarge;
    errors[k++] = compute_lsim_curve(ctx, 0, list, 1 << 15, &length, &tf, 0, 40, 0.1, times,
                                     input, nullptr, 0, styles, -1, 1, &subplot);
    ctx->descriptor_top = top;
    ctx->data_used = used;
    const long after = allocations.load();
    EXPECT_EQ(after, before);
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(errors[i], expected[i]) << "call " << i;
}

// The same scheme for step and impulse responses, on a state-space model that has a direct term.
TEST(NoAllocation, TimeResponseRoutines) {
    RoutineCall r;
    EngineContext* ctx = r.ctx;
    ASSERT_NE(ctx, nullptr);
    double* list = r.list;
    Subplot& subplot = r.subplot;
    PlotStyle* styles = r.styles;
    double num[] = {1, 2}, den[] = {1, 3, 3, 1}, unit[] = {1}, first[] = {1, 1};
    double A[] = {-1, 0.5, 0, -3}, B[] = {1, 2}, C[] = {1, 1, 0, 2}, D[] = {0, 0.5};
    LtiSystemRef tf{};
    tf.kind = kLtiTransferFunction;
    tf.tf = {num, den, 1, 3};
    LtiSystemRef ss{};
    ss.kind = kLtiStateSpace;
    ss.ss = {A, B, C, D, 2, 1, 2};

    // 52 of the 80 entries are used: 48 from the loops, two overflows and two hstep calls.
    int errors[80] = {}, expected[80] = {};
    int k = 0;
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    const long before = allocations.load();
    auto call = [&](ResponseCurveCallback routine, LtiSystemRef* system, int nargout,
                    uint8_t discrete, int32_t capacity, int want = 0) {
        int32_t length = 0;
        expected[k] = want;
        errors[k++] = routine(ctx, nargout, list, capacity, &length, system, discrete, 0.1, -1,
                              nullptr, 0, styles, -1, 1, &subplot);
        ctx->descriptor_top = top;
        ctx->data_used = used;
    };
    for (uint8_t stairs : {uint8_t{0}, kStyleStairs}) {
        // Sets the whole flags field, so the first round runs without stairs. The value of the
        // second round stays in place for the overflow and hstep calls after the loops.
        styles[0].flags = stairs;
        for (int nargout : {-1, 0, 2}) {
            for (uint8_t discrete : {0, 1}) {
                call(compute_step_curve, &tf, nargout, discrete, 1 << 15);
                call(compute_impulse_curve, &tf, nargout, discrete, 1 << 15);
                call(compute_step_curve, &ss, nargout, discrete, 1 << 15);
                call(compute_impulse_curve, &ss, nargout, discrete, 1 << 15);
            }
        }
    }
    call(compute_step_curve, &tf, 0, 0, 100, mverr::plotOverflow);
    call(compute_impulse_curve, &ss, 0, 1, 30, mverr::plotOverflow);
    // Both hstep calls share this length, so the second starts from what the first left in it. The
    // routine takes no context, so there is no stack to restore.
    int32_t length = 0;
    expected[k] = 0;
    errors[k++] = compute_hstep_curve(list, 1 << 15, &length, unit, 0, unit, 0, unit, 0, first, 1,
                                      0.1, styles, -1, 1, &subplot);
    expected[k] = mverr::plotOverflow;
    errors[k++] = compute_hstep_curve(list, 100, &length, unit, 0, unit, 0, unit, 0, first, 1,
                                      0.1, styles, -1, 1, &subplot);
    double w[8];
    // Its result is not checked; it is here only to be counted.
    rational_response_samples(num, 1, den, 3, 1, 2, 5, w);
    const long after = allocations.load();
    EXPECT_EQ(after, before);
    for (int i = 0; i < k; ++i)
        EXPECT_EQ(errors[i], expected[i]) << "call " << i;
}

}  // namespace
}  // namespace mervato
