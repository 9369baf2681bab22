// The control kernels and built-ins beside a peer doing the core of the same job on the same
// data, in the same program: the ratio control/peer is the figure.
//   eval_rational_tf_at (degree 10, 10^4 points)   a std::complex Horner loop and one division
//   ss_freq_response (n = 10, p = 2)               gauss_solve_complex_cm alone
//   ss_freq_response_multi (n = 10, m = p = 2)     that solve plus svd_values_complex
//   c2dm "z", 10th-order transfer function         expm_pade of the 11 x 11 matrix
//   c2dm "z", 10 states and 2 inputs               expm_pade of the 12 x 12 block matrix
//   margin, 10th-order loop                        as many eval_rational_tf_at calls as its scan
//   bodemag / bodephase, 10th order, 10^4 given w  a std::complex Horner loop with abs / arg
//   bodemag + bodephase, 10 states, 200 points     400 calls of ss_freq_response
//   sigma, 20 states, 2 x 2, 200 points            200 calls of ss_freq_response_multi
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/matrix_kernels.h"
#include "control/control.h"
#include "control/response_curves.h"
#include "engine/engine.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;
// Times control routines and their peers on constants built at program start from fixed formulas
// and a fixed seed, so both sides of a pair work on repeatable data. Kernels are called directly
// on arrays with scratch allocated before the timed loop. Built-ins go through Engine, which
// pushes arguments and rewinds the context after a call; curve routines go through CurveCall,
// which wraps an Engine and adds an output list and styles. Inputs that a routine may overwrite
// are copied again inside the timed loop, so that copy is part of the measured time.
constexpr int kPoints = 10000;

// A stable 10th-order denominator from poles -0.5 .. -5 and a degree-9 numerator.
Vec poles_poly(int n) {
    // Coefficients run from the highest power down. Each pass multiplies the polynomial by (s +
    // p): {1} becomes {1, 0.5}, then with p = 1 it becomes {1, 1.5, 0.5}.
    Vec c = {1};
    for (int k = 0; k < n; ++k) {
        const double p = 0.5 + 0.5 * k;
        c.push_back(0);
        // Going downwards keeps c[i - 1] at its value from before this factor; an upward loop
        // would feed updated coefficients into the next ones.
        for (size_t i = c.size() - 1; i > 0; --i)
            c[i] += p * c[i - 1];
    }
    return c;
}
const Vec kDen = poles_poly(10);
const Vec kNum = {1, -2, 3, 0.5, 1, -1, 2, 0.3, 1, 4};

// The generator is reseeded on each call, so equal arguments give equal matrices, and matrices
// with the same row count start from the same values before the shift. Storage is row by row.
Vec random_matrix(int rows, int cols, double shift) {
    std::mt19937_64 rng(67);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(rows) * cols);
    // Dividing by the row count keeps the absolute sum of a column at or below 1. For a square
    // matrix, a shift of 1.5 then puts every eigenvalue's real part at -0.5 or less, which makes
    // kA and kA20 stable.
    for (double& x : a)
        x = u(rng) / rows;
    if (shift != 0)
        for (int i = 0; i < rows && i < cols; ++i)
            a[i * cols + i] -= shift;
    return a;
}

void BM_EvalRationalTf(benchmark::State& state) {
    double sink = 0;
    for (auto _ : state)
        for (int k = 0; k < kPoints; ++k) {
            double re = 0, im = 0;
            // The point is s = jw with w from 0.001 to 10; k + 1 keeps w = 0 out. The peer below
            // uses the same points.
            eval_rational_tf_at(kNum.data(), 9, kDen.data(), 10, 0, 0.001 * (k + 1), &re, &im);
            sink += re + im;
        }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EvalRationalTf);

void BM_EvalComplexHornerPeer(benchmark::State& state) {
    std::complex<double> sink = 0;
    for (auto _ : state)
        for (int k = 0; k < kPoints; ++k) {
            const std::complex<double> s(0, 0.001 * (k + 1));
            std::complex<double> n = kNum[0], d = kDen[0];
            // Horner's rule starts from the leading coefficient, so degree 9 takes 9 steps and
            // degree 10 takes 10.
            for (int i = 1; i <= 9; ++i)
                n = n * s + kNum[i];
            for (int i = 1; i <= 10; ++i)
                d = d * s + kDen[i];
            sink += n / d;
        }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EvalComplexHornerPeer);

const int kN = 10;
const Vec kA = random_matrix(kN, kN, 1.5), kB2 = random_matrix(kN, 2, 0);
const Vec kC2 = random_matrix(2, kN, 0), kD2 = random_matrix(2, 2, 0);

void BM_SsFreqResponse(benchmark::State& state) {
    Vec work(2 * kN * kN + 2 * kN * 2 + kN), B(kN);
    for (int i = 0; i < kN; ++i)
        B[i] = kB2[i * 2];
    double re[2], im[2];
    for (auto _ : state) {
        ss_freq_response(kA.data(), B.data(), kC2.data(), kD2.data(), kN, 2, 0, 1.3, re, im,
                         work.data());
        benchmark::DoNotOptimize(re);
    }
}
BENCHMARK(BM_SsFreqResponse);

// The solve alone, on the system the response builds (its copy included, as the solve
// destroys it).
void BM_SsSolvePeer(benchmark::State& state) {
    Vec M(2 * kN * kN), R(2 * 2 * kN), Msrc(2 * kN * kN, 0.0), Rsrc(2 * 2 * kN, 0.0);
    std::vector<int32_t> perm(kN);
    // The matrix is j 1.3 I - A, split into two halves: the first kN * kN values are real parts,
    // here -A, and the rest are imaginary parts.
    for (int k = 0; k < kN * kN; ++k)
        Msrc[k] = -kA[k];
    for (int i = 0; i < kN; ++i)
        Msrc[kN * kN + i * (kN + 1)] = 1.3;
    // The two rows of C fill the real half of the right-hand sides; the imaginary half stays zero.
    std::memcpy(Rsrc.data(), kC2.data(), sizeof(double) * 2 * kN);
    for (auto _ : state) {
        M = Msrc;
        R = Rsrc;
        gauss_solve_complex_cm(M.data(), R.data(), kN, 2, perm.data());
        benchmark::DoNotOptimize(R.data());
    }
}
BENCHMARK(BM_SsSolvePeer);

void BM_SsFreqResponseMulti(benchmark::State& state) {
    Vec work(ss_freq_response_multi_work(kN, 2, 2));
    double sv[2];
    for (auto _ : state) {
        ss_freq_response_multi(kA.data(), kB2.data(), kC2.data(), kD2.data(), kN, 2, 2, 0, 1.3,
                               sv, work.data());
        benchmark::DoNotOptimize(sv);
    }
}
BENCHMARK(BM_SsFreqResponseMulti);

void BM_SsSolveSvdPeer(benchmark::State& state) {
    Vec M(2 * kN * kN), R(2 * 2 * kN), Msrc(2 * kN * kN, 0.0), Rsrc(2 * 2 * kN, 0.0);
    Vec G(8), scratch(4 * 4 + 5 * 2 + 1);
    std::vector<int32_t> perm(kN);
    for (int k = 0; k < kN * kN; ++k)
        Msrc[k] = -kA[k];
    for (int i = 0; i < kN; ++i)
        Msrc[kN * kN + i * (kN + 1)] = 1.3;
    std::memcpy(Rsrc.data(), kC2.data(), sizeof(double) * 2 * kN);
    double sv[2];
    for (auto _ : state) {
        M = Msrc;
        R = Rsrc;
        gauss_solve_complex_cm(M.data(), R.data(), kN, 2, perm.data());
        // The first four doubles of R serve as real parts and the next four as imaginary parts of
        // a 2 x 2 matrix. They only give the decomposition numbers to work on; the products with B
        // and D are not part of this peer.
        svd_values_complex(R.data(), R.data() + 4, 2, 2, sv, scratch.data());
        benchmark::DoNotOptimize(sv);
    }
}
BENCHMARK(BM_SsSolveSvdPeer);

// The built-ins, called on pushed arguments in one engine block.
struct Engine {
    Engine() {
        // Default member initializers run before the constructor body, so block already has its
        // full size here.
        create_engine_context(block.data(), block.size(), &ctx);
        reset_engine(ctx);
        top = ctx->descriptor_top;
        used = ctx->data_used;
    }
    // push_matrix returns the place for the real part through re, and the null asks for no
    // imaginary part. v must hold exactly rows * cols values, because the copy length comes from
    // v.
    void push(int rows, int cols, const Vec& v) {
        double* re = nullptr;
        push_matrix(ctx, rows, cols, &re, nullptr);
        std::memcpy(re, v.data(), sizeof(double) * v.size());
    }
    // Restoring both marks drops the arguments and whatever the built-in pushed. Without it, each
    // iteration would use up more of the fixed block.
    void reset() {
        ctx->descriptor_top = top;
        ctx->data_used = used;
    }
    // The context is created in this storage, so the vector must not be resized afterwards. Nor
    // should an Engine be copied: the copy's ctx would still point to the first one's context.
    std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(EngineContext) + (1 << 20));
    EngineContext* ctx = nullptr;
    int32_t top = 0, used = 0;
};

void BM_C2dmTransferFunction(benchmark::State& state) {
    Engine e;
    for (auto _ : state) {
        e.push(1, 10, kNum);
        e.push(1, 11, kDen);
        e.push(1, 1, {0.1});
        c2dm_builtin(e.ctx, 3, 2, nullptr);
        e.reset();
    }
}
BENCHMARK(BM_C2dmTransferFunction);

void BM_ExpmPeer11(benchmark::State& state) {
    const Vec src = random_matrix(11, 11, 0.15);
    Vec A(121), E(121), work(11 + 2 * 121);
    for (auto _ : state) {
        // A fresh copy gives each pass the same input, whatever expm_pade leaves in A.
        A = src;
        expm_pade(A.data(), 11, E.data(), work.data());
        benchmark::DoNotOptimize(E.data());
    }
}
BENCHMARK(BM_ExpmPeer11);

void BM_C2dmStateSpace(benchmark::State& state) {
    Engine e;
    for (auto _ : state) {
        e.push(kN, kN, kA);
        e.push(kN, 2, kB2);
        e.push(2, kN, kC2);
        e.push(2, 2, kD2);
        e.push(1, 1, {0.1});
        c2dm_builtin(e.ctx, 5, 4, nullptr);
        e.reset();
    }
}
BENCHMARK(BM_C2dmStateSpace);

void BM_ExpmPeer12(benchmark::State& state) {
    // The block matrix is [A B; 0 0] times the step 0.1, which the built-in above also gets. Its
    // exponential carries the discrete A at top left and the discrete B at top right, which is why
    // the last two rows stay zero.
    Vec src(144, 0.0);
    for (int i = 0; i < kN; ++i) {
        for (int j = 0; j < kN; ++j)
            src[i * 12 + j] = 0.1 * kA[i * kN + j];
        for (int j = 0; j < 2; ++j)
            src[i * 12 + kN + j] = 0.1 * kB2[i * 2 + j];
    }
    Vec A(144), E(144), work(12 + 2 * 144);
    for (auto _ : state) {
        A = src;
        expm_pade(A.data(), 12, E.data(), work.data());
        benchmark::DoNotOptimize(E.data());
    }
}
BENCHMARK(BM_ExpmPeer12);

// The loop of the margin benchmark, 10/den, and its transformed form for the peer.
const Vec kLoopNum = {10};

void BM_Margin(benchmark::State& state) {
    Engine e;
    for (auto _ : state) {
        e.push(1, 1, kLoopNum);
        e.push(1, 11, kDen);
        // The last argument carries the character 'c' in the pointer value itself; it is not the
        // address of anything.
        margin_builtin(e.ctx, 2, 4, reinterpret_cast<void*>(intptr_t{'c'}));
        e.reset();
    }
}
BENCHMARK(BM_Margin);

// The evaluations the margin scan makes on this loop, counted by following its crossings: one
// at the start, one per step, 21 per bisected crossing and one more at the end.
int scan_evaluations(const Vec& num2, const Vec& den2) {
    // The degree comes from den2 and is used for both polynomials, so num2 must have the same
    // length.
    const int n = static_cast<int>(den2.size()) - 1;
    const double h = M_PI / 200;
    int count = 1;
    double re = 0, im = 0;
    eval_rational_tf_at(num2.data(), n, den2.data(), n, std::cos(-h), std::sin(-h), &re, &im);
    // The state is taken one step before t = 0, so a crossing within the first step is noticed
    // too.
    bool neg = im < 0, inside = re * re + im * im < 1;
    // The limit equals 202 steps of pi / 200, slightly past pi, so the loop adds a little over 200
    // evaluations before any crossings are counted.
    for (double t = 0; t <= 3.173008580125691; t += h) {
        eval_rational_tf_at(num2.data(), n, den2.data(), n, std::cos(t), std::sin(t), &re, &im);
        ++count;
        // The sign changes only once im passes 2^-52 on the other side, so rounding noise around
        // zero is not a crossing: after a negative value, 1e-17 still counts as negative.
        const bool neg2 = im < (neg ? 0x1p-52 : -0x1p-52), inside2 = re * re + im * im < 1;
        if (neg2 != neg && im != 0) count += 21;
        // The unit circle test is separate from the real axis test, so a step that crosses both
        // adds 42.
        if (inside2 != inside) count += 21;
        neg = neg2;
        inside = inside2;
    }
    return count + 1;
}

void BM_MarginEvaluationsPeer(benchmark::State& state) {
    // Both results get 11 coefficients although the numerator is a constant, since the
    // substitution brings the two polynomials to the common degree 10.
    Vec num2(11), den2(11), work(11);
    bilinear_substitute(kLoopNum.data(), 0, kDen.data(), 10, 1, -1, 1, 1, 1, num2.data(),
                        den2.data(), work.data());
    const int calls = scan_evaluations(num2, den2);
    state.counters["evaluations"] = calls;
    double sink = 0;
    for (auto _ : state)
        for (int k = 0; k < calls; ++k) {
            double re = 0, im = 0;
            // The step is close to the scan's pi / 200, but the angles do not follow its
            // bisections; only the number of evaluations, each with its cosine and sine, is
            // matched.
            const double t = 0.0157 * k;
            eval_rational_tf_at(num2.data(), 10, den2.data(), 10, std::cos(t), std::sin(t), &re,
                                &im);
            sink += re;
        }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_MarginEvaluationsPeer);

// The response curve routines return their values (no subplot): the list is their scratch.
struct CurveCall {
    CurveCall() {
        for (PlotStyle& s : styles)
            init_plot_style(&s);
    }
    int run(ResponseCurveCallback routine, LtiSystemRef* system, const double* points,
            int32_t count) {
        int32_t length = 0;
        const int e = routine(engine.ctx, 1, list.data(), int32_t(list.size()), &length, system, 0,
                              1.0, -1, points, count, styles, -1, 1, nullptr);
        // Drops the values the routine pushed, so repeated calls start from the same context
        // marks.
        engine.reset();
        return e;
    }
    Engine engine;
    Vec list = Vec(1 << 16);
    PlotStyle styles[2];
};

Vec given_frequencies() {
    Vec w(kPoints);
    for (int k = 0; k < kPoints; ++k)
        w[k] = 0.001 * (k + 1);
    return w;
}
const Vec kGiven = given_frequencies();

// The result borrows the vectors' storage, so num and den must outlive it and keep their size.
// Degrees are one less than the coefficient counts, here 9 and 10.
LtiSystemRef transfer_function(Vec& num, Vec& den) {
    LtiSystemRef r{};
    r.kind = kLtiTransferFunction;
    r.tf = {num.data(), den.data(), int32_t(num.size()) - 1, int32_t(den.size()) - 1};
    return r;
}

void BM_BodeCurveGiven(benchmark::State& state) {
    // Argument 0 selects magnitude and 1 selects phase; the peer uses the same numbering, so its
    // rows pair up with these.
    const auto routine = state.range(0) ? compute_bode_phase_curve : compute_bode_magnitude_curve;
    CurveCall call;
    Vec num = kNum, den = kDen;
    LtiSystemRef tf = transfer_function(num, den);
    for (auto _ : state)
        call.run(routine, &tf, kGiven.data(), kPoints);
}
BENCHMARK(BM_BodeCurveGiven)->Arg(0)->Arg(1);

// The plain loop: Horner in std::complex, then abs (or arg) into an array.
void BM_BodeCurveGivenPeer(benchmark::State& state) {
    const bool phase = state.range(0) != 0;
    Vec out(kPoints);
    for (auto _ : state) {
        for (int k = 0; k < kPoints; ++k) {
            const std::complex<double> s(0, kGiven[k]);
            std::complex<double> n = kNum[0], d = kDen[0];
            for (int i = 1; i <= 9; ++i)
                n = n * s + kNum[i];
            for (int i = 1; i <= 10; ++i)
                d = d * s + kDen[i];
            // std::arg gives the principal value in radians, so this peer does no unwrapping, and
            // the magnitude is not converted to decibels.
            out[k] = phase ? std::arg(n / d) : std::abs(n / d);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BodeCurveGivenPeer)->Arg(0)->Arg(1);

// The matrices are borrowed, not copied, and must outlive the result. The sizes are states, inputs
// and outputs, in that order.
LtiSystemRef state_space(Vec& a, Vec& b, Vec& c, Vec& d, int n, int m, int p) {
    LtiSystemRef r{};
    r.kind = kLtiStateSpace;
    r.ss = {a.data(), b.data(), c.data(), d.data(), n, m, p};
    return r;
}

// bodemag and bodephase of a 10-state, single-input, two-output model over 200 points each
// (the builder's copies balanced in place, as the routines do).
void BM_BodeStateSpace(benchmark::State& state) {
    CurveCall call;
    Vec B(kN);
    for (int i = 0; i < kN; ++i)
        B[i] = kB2[i * 2];
    // Entries 0 and 2 are the first column of the row-by-row 2 x 2 matrix, matching the single
    // input picked for B.
    const Vec D = {kD2[0], kD2[2]};
    for (auto _ : state) {
        // New copies are needed in each iteration because the routines change them in place. The
        // phase call below works on the arrays as the magnitude call left them.
        Vec a = kA, b = B, c = kC2, d = D;
        LtiSystemRef ss = state_space(a, b, c, d, kN, 1, 2);
        // The null pointer and zero count mean that no frequencies are given, so the routine picks
        // its own.
        call.run(compute_bode_magnitude_curve, &ss, nullptr, 0);
        call.run(compute_bode_phase_curve, &ss, nullptr, 0);
    }
}
BENCHMARK(BM_BodeStateSpace);

void BM_BodeStateSpacePeer(benchmark::State& state) {
    Vec work(2 * kN * kN + 2 * kN * 2 + kN), B(kN);
    for (int i = 0; i < kN; ++i)
        B[i] = kB2[i * 2];
    double re[2], im[2];
    for (auto _ : state)
        for (int k = 0; k < 400; ++k) {
            // k % 200 sweeps 0 to 9.95 twice, once for each curve. Frequency 0 is solvable because
            // kA has no eigenvalue at zero.
            ss_freq_response(kA.data(), B.data(), kC2.data(), kD2.data(), kN, 2, 0,
                             0.05 * (k % 200), re, im, work.data());
            benchmark::DoNotOptimize(re);
        }
}
BENCHMARK(BM_BodeStateSpacePeer);

const int kSigmaStates = 20;
const Vec kA20 = random_matrix(kSigmaStates, kSigmaStates, 1.5);
const Vec kB20 = random_matrix(kSigmaStates, 2, 0), kC20 = random_matrix(2, kSigmaStates, 0);

void BM_SigmaStateSpace(benchmark::State& state) {
    CurveCall call;
    for (auto _ : state) {
        // kD2 serves here too, as its 2 x 2 size depends on inputs and outputs and not on the
        // number of states.
        Vec a = kA20, b = kB20, c = kC20, d = kD2;
        LtiSystemRef ss = state_space(a, b, c, d, kSigmaStates, 2, 2);
        call.run(compute_sigma_curve, &ss, nullptr, 0);
    }
}
BENCHMARK(BM_SigmaStateSpace);

void BM_SigmaStateSpacePeer(benchmark::State& state) {
    Vec work(ss_freq_response_multi_work(kSigmaStates, 2, 2));
    double sv[2];
    for (auto _ : state)
        for (int k = 0; k < 200; ++k) {
            ss_freq_response_multi(kA20.data(), kB20.data(), kC20.data(), kD2.data(),
                                   kSigmaStates, 2, 2, 0, 0.05 * k, sv, work.data());
            benchmark::DoNotOptimize(sv);
        }
}
BENCHMARK(BM_SigmaStateSpacePeer);

}  // namespace
}  // namespace mervato
