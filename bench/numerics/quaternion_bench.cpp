// Quaternion rows over 10^6-element arrays beside plain loops over four plane arrays: the
// element-wise Hamilton product and the product by a scalar, q2rpy, rpy2q, exp and log; and the
// transpose and sum of a 1000 x 1000 quaternion array beside the core built-ins applied to four
// double arrays of that size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/handler_bench.h"
#include "builtins/builtins.h"
#include "numerics/numerics.h"
#include "numerics/quaternion.h"

namespace mervato {
namespace {

// Measures quaternion methods of the engine against scalar loops that keep the four components in
// separate arrays. Both sides start from eight cached random planes: planes 0 to 3 form the first
// operand and 4 to 7 the second. Bench copies planes into engine values before each timed call,
// whereas Planes gives a loop private copies that it may overwrite. For transpose and sum the peer
// is the core built-in, run on four square planes within one timed call.
constexpr int32_t kCount = 1000000;
// kSide * kSide must equal kCount: the push methods copy kCount doubles whether the shape is a row
// or a square.
constexpr int32_t kSide = 1000;

std::vector<double> uniform(double lo, double hi, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(kCount);
    for (double& x : v)
        x = u(rng);
    return v;
}

const std::vector<double>& plane(int k) {
    // The first call builds all eight planes, about 64 MB of doubles, and later calls only index
    // them. k must be 0 to 7, so a quaternion can start at plane 4 at the latest.
    static const std::vector<double> planes[8] = {
        uniform(-1, 1, 1), uniform(-1, 1, 2), uniform(-1, 1, 3), uniform(-1, 1, 4),
        uniform(-1, 1, 5), uniform(-1, 1, 6), uniform(-1, 1, 7), uniform(-1, 1, 8)};
    return planes[k];
}

/// Four plane arrays of the plain loops.
struct Planes {
    std::vector<double> c[4];
    explicit Planes(int first) {
        // Copies rather than references, because several loops store their results in place and
        // the cached planes must stay as they were for the other benchmarks.
        for (int k = 0; k < 4; ++k)
            c[k] = plane(first + k);
    }
};

/// An engine whose stack is reset and refilled before every timed call, running the
/// quaternion type's methods; each call counts kCount elements.
struct Bench : bench::HandlerBench {
    Bench() : HandlerBench(size_t{4} << 20, size_t{512} << 20, kCount) {
        // Set once in the constructor, ahead of the first push and the first method call.
        ctx()->running_type_tag = extension_type_tag(0, 1);
    }
    // A 1 x 10^6 quaternion (or, square, 1000 x 1000) from planes first .. first + 3.
    void push_q(int first, bool square = false) const {
        const int32_t dims[2] = {square ? kSide : 1, square ? kSide : kCount};
        double* c[4] = {};
        // The allocation returns one pointer per component, scalar part first, in the order in
        // which the planes are copied and the loops index them.
        if (alloc_quaternion(ctx(), 2, dims, &c[0], &c[1], &c[2], &c[3]) != 0) std::abort();
        for (int k = 0; k < 4; ++k)
            std::memcpy(c[k], plane(first + k).data(), sizeof(double) * kCount);
    }
    void push_plane(int k, bool square = false) const {
        double* re = nullptr;
        if (push_matrix(ctx(), square ? kSide : 1, square ? kSide : kCount, &re, nullptr) != 0)
            std::abort();
        std::memcpy(re, plane(k).data(), sizeof(double) * kCount);
    }
};

// Replaces a with the product a * b, in that order, since the product does not commute: i times j
// gives z = a1 * by = 1, while j times i gives z = -a2 * bx = -1.
void hamilton_in_place(Planes& a, const Planes& b) {
    double* w = a.c[0].data();
    double* x = a.c[1].data();
    double* y = a.c[2].data();
    double* z = a.c[3].data();
    const double* bw = b.c[0].data();
    const double* bx = b.c[1].data();
    const double* by = b.c[2].data();
    const double* bz = b.c[3].data();
    for (int32_t i = 0; i < kCount; ++i) {
        // All four components are read before any is written, because each output line needs the
        // old values of all of them.
        const double a0 = w[i], a1 = x[i], a2 = y[i], a3 = z[i];
        w[i] = a0 * bw[i] - a1 * bx[i] - a2 * by[i] - a3 * bz[i];
        x[i] = a0 * bx[i] + a1 * bw[i] + a2 * bz[i] - a3 * by[i];
        y[i] = a0 * by[i] + a2 * bw[i] + a3 * bx[i] - a1 * bz[i];
        z[i] = a0 * bz[i] + a3 * bw[i] + a1 * by[i] - a2 * bx[i];
    }
}

void BM_QuaternionTimes(benchmark::State& state) {
    Bench b;
    // The selector letter travels in the pointer argument's own value, so the cast makes no
    // address to read from. Here 't' selects the product, and the scalar row uses the same method
    // and letter with a real number as second operand.
    b.run_calls(state, [&] { b.push_q(0); b.push_q(4); },
          [&] { return quat_ldivide(b.ctx(), 2, 1, reinterpret_cast<void*>(intptr_t{'t'})); });
}
void BM_PlainHamiltonLoop(benchmark::State& state) {
    Planes a(0);
    const Planes c(4);
    bench::timed_loop(state, kCount, [&] { hamilton_in_place(a, c); });
}

void BM_QuaternionTimesScalar(benchmark::State& state) {
    Bench b;
    b.run_calls(state, [&] { b.push_q(0); push_real(b.ctx(), 1.0000001); },
          [&] { return quat_ldivide(b.ctx(), 2, 1, reinterpret_cast<void*>(intptr_t{'t'})); });
}
void BM_PlainScaleLoop(benchmark::State& state) {
    Planes a(0);
    bench::timed_loop(state, kCount, [&] {
        for (auto& p : a.c)
            for (double& v : p)
                v *= 1.0000001;
    });
}

void BM_QuaternionToRpy(benchmark::State& state) {
    Bench b;
    // Asks for three results from one argument, matching the three angle arrays that the peer
    // fills.
    b.run_calls(state, [&] { b.push_q(0); }, [&] { return q2rpy(b.ctx(), 1, 3, nullptr); });
}
void BM_PlainRpyLoop(benchmark::State& state) {
    const Planes a(0);
    std::vector<double> r(kCount), p(kCount), y(kCount);
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i) {
            double w = a.c[0][i], x = a.c[1][i], yy = a.c[2][i], z = a.c[3][i];
            // The angle formulas hold for unit quaternions and the random ones are not, so each is
            // scaled to length 1 first. Only the local copies change, so every iteration sees the
            // same input.
            const double s = 1 / std::sqrt(w * w + x * x + yy * yy + z * z);
            w *= s, x *= s, yy *= s, z *= s;
            // m is the negated sine of the pitch: w = y = 0.7071 with x = z = 0 gives m = -1 and a
            // pitch of pi / 2.
            const double m = 2 * (x * z - w * yy);
            r[i] = std::atan2(2 * (yy * z + w * x), w * w - x * x - yy * yy + z * z);
            p[i] = std::asin(-m);
            y[i] = std::atan2(2 * (x * yy + w * z), w * w + x * x - yy * yy - z * z);
        }
    });
}

void BM_RpyToQuaternion(benchmark::State& state) {
    Bench b;
    // The planes are pushed in the order roll, pitch, yaw, the order in which the peer reads c[0],
    // c[1] and c[2].
    b.run_calls(state, [&] { b.push_plane(0); b.push_plane(1); b.push_plane(2); },
          [&] { return rpy2q(b.ctx(), 3, 1, nullptr); });
}
void BM_PlainFromRpyLoop(benchmark::State& state) {
    const Planes a(0);
    // Serves as storage only: every element is overwritten by the loop, so the planes it starts
    // from do not matter.
    Planes out(4);
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i) {
            // Half angles, as a unit quaternion holds the cosine and sine of half its rotation. A
            // roll of pi / 2 with zero pitch and yaw gives w = x = 0.7071 and y = z = 0.
            const double cr = std::cos(a.c[0][i] / 2), sr = std::sin(a.c[0][i] / 2);
            const double cp = std::cos(a.c[1][i] / 2), sp = std::sin(a.c[1][i] / 2);
            const double cy = std::cos(a.c[2][i] / 2), sy = std::sin(a.c[2][i] / 2);
            out.c[0][i] = cr * cp * cy + sr * sp * sy;
            out.c[1][i] = sr * cp * cy - cr * sp * sy;
            out.c[2][i] = cr * sp * cy + sr * cp * sy;
            out.c[3][i] = cr * cp * sy - sr * sp * cy;
        }
    });
}

void BM_QuaternionExp(benchmark::State& state) {
    Bench b;
    b.run_calls(state, [&] { b.push_q(0); },
          [&] { return quat_conj(b.ctx(), 1, 1, reinterpret_cast<void*>(intptr_t{'e'})); });
}
void BM_PlainExpLoop(benchmark::State& state) {
    Planes a(0);
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i) {
            const double x = a.c[1][i], y = a.c[2][i], z = a.c[3][i];
            // The old scalar part must be read here, before c[0] is overwritten below.
            const double e = std::exp(a.c[0][i]);
            const double l = std::sqrt(x * x + y * y + z * z);
            // The vector part keeps its direction and is rescaled; a zero length would give 0 / 0,
            // so it is answered with 0. For (0, pi/2, 0, 0), l is pi / 2 and f is 1 / l, which
            // yields (0, 1, 0, 0).
            const double f = l == 0 ? 0 : e * std::sin(l) / l;
            a.c[0][i] = e * std::cos(l);
            a.c[1][i] = x * f, a.c[2][i] = y * f, a.c[3][i] = z * f;
        }
    });
}

void BM_QuaternionLog(benchmark::State& state) {
    Bench b;
    b.run_calls(state, [&] { b.push_q(0); },
          [&] { return quat_conj(b.ctx(), 1, 1, reinterpret_cast<void*>(intptr_t{'l'})); });
}
void BM_PlainLogLoop(benchmark::State& state) {
    Planes a(0);
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i) {
            const double w = a.c[0][i], x = a.c[1][i], y = a.c[2][i], z = a.c[3][i];
            const double l = std::sqrt(x * x + y * y + z * z);
            // The inverse of the exponential: (0, 1, 0, 0) has l = 1, so f = atan2(1, 0) = pi / 2
            // and the result is (0, pi/2, 0, 0). A zero vector part skips the division by l.
            const double f = l == 0 ? 0 : std::atan2(l, w) / l;
            // w * w + l * l is the squared length of the whole quaternion, so the scalar part
            // becomes the logarithm of its length.
            a.c[0][i] = std::log(std::sqrt(w * w + l * l));
            a.c[1][i] = x * f, a.c[2][i] = y * f, a.c[3][i] = z * f;
        }
    });
}

void BM_QuaternionTranspose(benchmark::State& state) {
    Bench b;
    b.run_calls(state, [&] { b.push_q(0, true); },
          [&] { return quat_ctranspose(b.ctx(), 1, 1, reinterpret_cast<void*>(intptr_t{'t'})); });
}
// The core built-in applied in turn to four 1000 x 1000 double planes.
template <typename Core>
void core_on_four_planes(benchmark::State& state, Core&& core) {
    Bench b;
    b.run_calls(state, [&] { for (int k = 0; k < 4; ++k) b.push_plane(k, true); },
          [&] {
              for (int k = 0; k < 4; ++k) {
                  // Rotating the four values by one before each call gives the built-in a
                  // different plane every time, and after four turns the results stand in the
                  // original order.
                  roll_values(b.ctx(), 4, 1);
                  // A nonzero status ends the call at once and is passed on, so the remaining
                  // planes are not processed.
                  if (int e = core(b.ctx())) return e;
              }
              return 0;
          });
}

void BM_CoreTransposeOfFourPlanes(benchmark::State& state) {
    core_on_four_planes(state, [](EngineContext* c) { return transpose(c); });
}

void BM_QuaternionSum(benchmark::State& state) {
    Bench b;
    // The sum shares its method with the transpose; 'u' selects it where the transpose row passes
    // 't'.
    b.run_calls(state, [&] { b.push_q(0, true); },
          [&] { return quat_ctranspose(b.ctx(), 1, 1, reinterpret_cast<void*>(intptr_t{'u'})); });
}
void BM_CoreSumOfFourPlanes(benchmark::State& state) {
    core_on_four_planes(state, [](EngineContext* c) { return sum(c, 's', 1); });
}

// Rows are registered in pairs, the quaternion method first and its peer directly after it, so
// that each pair can be read together in the report.
BENCHMARK(BM_QuaternionTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHamiltonLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionTimesScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScaleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionToRpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRpyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RpyToQuaternion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFromRpyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionExp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainExpLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLogLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionTranspose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreTransposeOfFourPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreSumOfFourPlanes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
