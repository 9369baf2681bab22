// Continuous-to-discrete kernels and the c2dm and d2cm built-ins over random stable models:
// the hold equivalents agree between forms, map poles to e^(p Ts) and keep the zero-frequency
// gain, and the two Tustin directions undo each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <tuple>
#include <random>
#include <vector>

#include "control/control.h"
#include "engine/engine.h"
#include "guarded_work.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

using Poly = std::vector<double>;

// A NaN coefficient is passed over here, because std::max keeps s when the comparison with NaN is
// false. An empty polynomial gives 0.
double max_abs(const Poly& p) {
    double s = 0;
    for (double v : p)
        s = std::max(s, std::fabs(v));
    return s;
}

// Within rel times the largest of want and floor (a numerator is judged against its denominator,
// whose coefficients it is formed from by subtraction).
void expect_near_rel(const Poly& got, const Poly& want, double rel, const std::string& what,
                     double floor = 1e-300) {
    // The assertion leaves only this helper, not the calling test, but it keeps the loop below
    // from reading past the end of a shorter got.
    ASSERT_EQ(got.size(), want.size()) << what;
    // One scale serves the whole polynomial, so a small coefficient beside a large one is held to
    // the large one's error. With want {1, 1e-12} and rel 1e-10, the second may be off by 1e-10.
    const double scale = std::max(max_abs(want), floor);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], rel * scale) << what << " [" << k << "]";
}

// A random stable model: poles (real, or pairs) left of -0.2, numerator of degree m.
struct Model {
    // Coefficients run from the highest power down, n + 1 in den and m + 1 in num. The two pole
    // arrays run in parallel with n entries each.
    Poly p_re, p_im, den, num;
    int n, m;
};

// Poles are drawn first and the denominator is built from them, so a test knows the exact poles
// without finding roots. Each call advances rng, so adding or reordering calls changes the models
// that follow.
Model random_model(std::mt19937& rng, int n, int m) {
    std::uniform_real_distribution<double> u(0.2, 2.5), c(-2, 2);
    Model md;
    md.n = n;
    md.m = m;
    while (static_cast<int>(md.p_re.size()) < n) {
        const double a = -u(rng);
        // The loop condition keeps size() below n, so the unsigned difference cannot wrap. With
        // one place left the pole is real, and no number is drawn for the choice.
        if (n - md.p_re.size() >= 2 && c(rng) > 0) {
            const double b = u(rng);
            // Exact conjugates are needed for the polynomial to have real coefficients. Their
            // imaginary parts cancel, which is why im is filled below and then ignored.
            md.p_re.insert(md.p_re.end(), {a, a});
            md.p_im.insert(md.p_im.end(), {b, -b});
        } else {
            md.p_re.push_back(a);
            md.p_im.push_back(0);
        }
    }
    md.den.resize(n + 1);
    Poly im(n + 1);
    poly_from_complex_roots(md.p_re.data(), md.p_im.data(), n, md.den.data(), im.data());
    for (double& v : md.den)
        v *= 1.5;  // a leading coefficient other than 1
    md.num.resize(m + 1);
    for (double& v : md.num)
        v = c(rng);
    // A zero last coefficient would make the zero-frequency gain 0, and the gain check, whose
    // tolerance is relative to that gain, would then allow no rounding at all.
    if (md.num[m] == 0) md.num[m] = 1;
    return md;
}

// The sum of the coefficients is the polynomial at z = 1, which is where s = 0 lands under z =
// e^(s Ts). The ratio of two such sums is therefore the discrete zero-frequency gain.
double sum(const Poly& p) {
    double s = 0;
    for (double v : p)
        s += v;
    return s;
}

// Two independent routes to the same hold are compared: straight on the coefficients, and through
// a realisation, its hold and the conversion back. Each m from 0 to n is tried, so both strictly
// proper models and models with a direct term are covered.
TEST(HoldEquivalents, TransferFunctionAndStateSpaceAgree) {
    std::mt19937 rng(8104);
    const double Ts = 0.3;
    for (int n = 1; n <= 6; ++n)
        for (int m = 0; m <= n; ++m) {
            const Model md = random_model(rng, n, m);
            const std::string what = "n=" + std::to_string(n) + " m=" + std::to_string(m);
            // Zero-order hold of the transfer function.
            Poly numd(m == n ? n + 1 : n), dend(n + 1);
            // The buffer has exactly the size the kernel's own work function reports, so a size
            // formula that is too small shows up in intact().
            GuardedWork zw(tf_c2d_zoh_work(n));
            tf_c2d_zoh(md.num.data(), m, md.den.data(), n, Ts, numd.data(), dend.data(),
                       zw.data());
            EXPECT_TRUE(zw.intact()) << what;
            // ... against the hold of its realisation, converted back.
            std::vector<double> A(n * n), B(n), C(n), D(1), Ad(n * n), Bd(n);
            tf2ss_kernel(md.num.data(), m, 1, md.den.data(), n, A.data(), B.data(), C.data(),
                         D.data());
            GuardedWork sw(ss_c2d_zoh_work(n, 1));
            ss_c2d_zoh(A.data(), B.data(), n, 1, Ts, Ad.data(), Bd.data(), sw.data());
            EXPECT_TRUE(sw.intact()) << what;
            Poly num2(n + 1), den2(n + 1), cp(n * (n + 4) + 1);
            // C and D go in unchanged from the continuous realisation, since a zero-order hold
            // alters only A and B.
            ss2tf_kernel(Ad.data(), Bd.data(), C.data(), D.data(), 0, n, 1, 1, cp.data(),
                         num2.data(), den2.data());
            expect_near_rel(dend, den2, 1e-10, what + " dend");
            // For m < n the direct route returns n numerator coefficients, but ss2tf_kernel
            // returns n + 1 with a leading one that is 0 up to rounding. It is checked and then
            // removed so that the sizes match.
            if (m < n) {
                EXPECT_NEAR(num2[0], 0, 1e-10 * max_abs(num2)) << what;
                num2.erase(num2.begin());
            }
            expect_near_rel(numd, num2, 1e-10, what + " numd", max_abs(dend));

            // Poles go to e^(p Ts) under both holds.
            Poly want_re(n), want_im(n), want(n + 1), want_i(n + 1);
            // The expected poles come from the drawn ones, not from the denominator. A pole at -1
            // with Ts = 0.3, for example, goes to e^-0.3, about 0.741.
            for (int k = 0; k < n; ++k) {
                const auto z = std::exp(Ts * std::complex<double>(md.p_re[k], md.p_im[k]));
                want_re[k] = z.real();
                want_im[k] = z.imag();
            }
            poly_from_complex_roots(want_re.data(), want_im.data(), n, want.data(),
                                    want_i.data());
            // want starts with 1 although md.den starts with 1.5, so this comparison also requires
            // the kernel to normalise its denominator.
            expect_near_rel(dend, want, 1e-10, what + " zoh poles");
            Poly numf(n + 1), denf(n + 1);
            // The first-order hold gets n + 1 numerator coefficients even for m < n, because it
            // produces a direct term where the continuous model has none.
            GuardedWork fw(tf_c2d_foh_work(n));
            tf_c2d_foh(md.num.data(), m, md.den.data(), n, Ts, numf.data(), denf.data(),
                       fw.data());
            EXPECT_TRUE(fw.intact()) << what;
            expect_near_rel(denf, want, 1e-10, what + " foh poles");

            // The zero-frequency gain num(0)/den(0) survives z, f and m.
            Poly numm(m < n ? n : m + 1), denm(n + 1);
            GuardedWork mw(tf_c2d_matched_work(m, n));
            // This conversion can report failure, so its result is asserted before its outputs are
            // used.
            ASSERT_TRUE(tf_c2d_matched(md.num.data(), m, md.den.data(), n, Ts, numm.data(),
                                       denm.data(), mw.data()));
            EXPECT_TRUE(mw.intact()) << what;
            // The last coefficients are the values at s = 0. The denominator's cannot be 0, since
            // the real part of each pole is -0.2 or less.
            const double gain = md.num[m] / md.den[n];
            for (auto [nd, dd, name] : {std::tuple{&numd, &dend, "z"}, std::tuple{&numf, &denf, "f"},
                                        std::tuple{&numm, &denm, "m"}})
                EXPECT_NEAR(sum(*nd) / sum(*dd), gain, 1e-10 * std::fabs(gain)) << what << name;
        }
}

// With a = e^-1, the plain hold integral is 1 - a and the triangle's is a, so Bd = (1 - a) - a(1 -
// a) = (1 - a)^2. The gain Dd + Bd / (1 - Ad) = a + (1 - a) = 1 equals that of 1/(s + 1).
TEST(FirstOrderHold, CorrectsTheInitialState) {
    // A = -1, B = 1, Ts = 1: G2 = e^-1 (the integral of the triangle), so x0 -= e^-1 u0.
    const double A[] = {-1}, B[] = {1}, C[] = {1}, D[] = {0}, u0[] = {2};
    // x0 is both input and output: it starts at 5 and ends at 5 - 2 e^-1, about 4.264.
    double Ad[1], Bd[1], Dd[1], x0[] = {5};
    GuardedWork work(ss_c2d_foh_work(1, 1));
    ss_c2d_foh(A, B, C, D, 1, 1, 1, 1, Ad, Bd, Dd, work.data(), x0, u0);
    EXPECT_NEAR(Ad[0], std::exp(-1), 1e-15);
    EXPECT_NEAR(Bd[0], std::pow(1 - std::exp(-1), 2), 1e-15);
    EXPECT_NEAR(Dd[0], std::exp(-1), 1e-15);
    EXPECT_NEAR(x0[0], 5 - 2 * std::exp(-1), 1e-15);
    EXPECT_TRUE(work.intact());
}

TEST(MatchedPoly, AppendsRootsAtMinusOneAndReportsFailure) {
    const Poly p = {1, 1};  // root -1
    Poly c(3);
    GuardedWork work(tf_c2d_matched_work(2, 2));
    matched_poly(p.data(), 1, 1, 0.5, c.data(), work.data());
    // (z - e^-0.5)(z + 1)
    const double a = std::exp(-0.5);
    // Multiplied out, (z - a)(z + 1) = z^2 + (1 - a) z - a, which is about {1, 0.393, -0.607} for
    // a = e^-0.5.
    expect_near_rel(c, {1, 1 - a, -a}, 1e-15, "matched");
    EXPECT_TRUE(work.intact());
    const Poly bad = {1, std::nan(""), 3, 4};
    // The fill of 7 is a marker: a failed call has to leave the output untouched, which the last
    // check compares element by element.
    Poly c3(4, 7.0);
    GuardedWork w3(tf_c2d_matched_work(3, 3));
    EXPECT_EQ(matched_poly(bad.data(), 3, 0, 1, c3.data(), w3.data()), kMatchedNotConverged);
    EXPECT_EQ(c3, Poly(4, 7.0));
}

// Handlers called on pushed arguments.
class Conversions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(create_engine_context(block_.data(), block_.size(), &ctx_), 0);
        reset_engine(ctx_);
    }
    // The copy runs over v's length, not rows * cols, so v must hold exactly that many values.
    // They are laid out row by row, as the matrices in the tests are.
    void push(int rows, int cols, const Poly& v) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx_, rows, cols, &re, nullptr), 0);
        std::copy(v.begin(), v.end(), re);
    }
    void push_text(const char* text) {
        uint16_t* chars = nullptr;
        const int n = static_cast<int>(std::strlen(text));
        // Characters are stored as 16-bit units without a terminator. The cast to uint8_t below
        // keeps a byte above 127 from being sign-extended.
        ASSERT_EQ(push_char_row(ctx_, n, &chars), 0);
        for (int k = 0; k < n; ++k)
            chars[k] = static_cast<uint8_t>(text[k]);
    }
    // Pops the top value as a plain matrix.
    Poly pop() {
        int32_t r = 0, c = 0;
        double* re = nullptr;
        EXPECT_EQ(get_matrix(ctx_, 0, &r, &c, &re, nullptr), 0);
        // The values are copied out before the drop, because re points into the engine's storage.
        // Widening r first keeps the product from overflowing 32 bits.
        Poly v(re, re + static_cast<ptrdiff_t>(r) * c);
        drop_below(ctx_, 0, 1);
        return v;
    }
    // This vector provides the memory of the context, so it must not be resized while ctx_ is in
    // use.
    std::vector<uint8_t> block_ = std::vector<uint8_t>(sizeof(EngineContext) + (1 << 20));
    EngineContext* ctx_ = nullptr;
};

// Each conversion leaves its results with the first one on top, while arguments are pushed first
// one deepest. Hence the reversal between the two calls; Ts is then pushed again as the last
// argument.
TEST_F(Conversions, TustinRoundTripsGiveTheModelBack) {
    std::mt19937 rng(67);
    const double Ts = 0.2;
    const int32_t empty_top = ctx_->descriptor_top;
    for (int n = 1; n <= 6; ++n) {
        const Model md = random_model(rng, n, n - 1);
        const std::string what = "n=" + std::to_string(n);
        // Transfer function: c2dm then d2cm.
        push(1, n, md.num);
        push(1, n + 1, md.den);
        push(1, 1, {Ts});
        push_text("tustin");
        ASSERT_EQ(c2dm_builtin(ctx_, 4, 2, nullptr), 0) << what;
        reverse_top(ctx_, 2);  // numd on top: back into argument order
        push(1, 1, {Ts});
        // No method is named here, so the round trip also relies on d2cm's default being the
        // inverse of Tustin.
        ASSERT_EQ(d2cm_builtin(ctx_, 3, 2, nullptr), 0) << what;
        Poly num = pop(), den = pop();
        // The model comes back divided by den[0] and with the numerator padded to the
        // denominator's length. For n = 2, num {a, b} is expected as {0, a / 1.5, b / 1.5}.
        Poly want_num(n + 1, 0.0), want_den(n + 1);
        for (int k = 0; k <= n; ++k)
            want_den[k] = md.den[k] / md.den[0];
        for (int k = 0; k < n; ++k)
            want_num[k + 1] = md.num[k] / md.den[0];
        expect_near_rel(den, want_den, 1e-10, what + " den");
        expect_near_rel(num, want_num, 1e-10, what + " num");
        // State space: a random stable model through c2dm "t" and d2cm.
        std::uniform_real_distribution<double> u(-1, 1);
        // Two inputs and three outputs give B, C and D different shapes for most n, so a mix-up
        // tends to show. In A the random part of a row sums to at most 1 in magnitude against -1.5
        // on the diagonal, which keeps the eigenvalues at or left of -0.5.
        Poly A(n * n), B(2 * n), C(3 * n), D(6);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                A[i * n + j] = u(rng) / n - (i == j ? 1.5 : 0.0);
        for (Poly* v : {&B, &C, &D})
            for (double& x : *v)
                x = u(rng);
        push(n, n, A);
        push(n, 2, B);
        push(3, n, C);
        push(3, 2, D);
        push(1, 1, {Ts});
        push_text("t");
        ASSERT_EQ(c2dm_builtin(ctx_, 6, 4, nullptr), 0) << what;
        // Results: Ad on top, Dd deepest; reverse them into argument order.
        reverse_top(ctx_, 4);
        push(1, 1, {Ts});
        ASSERT_EQ(d2cm_builtin(ctx_, 5, 4, nullptr), 0) << what;
        expect_near_rel(pop(), A, 1e-10, what + " A");
        expect_near_rel(pop(), B, 1e-10, what + " B");
        expect_near_rel(pop(), C, 1e-10, what + " C");
        expect_near_rel(pop(), D, 1e-10, what + " D");
        // With all results popped, the stack must be back at its starting height, so neither call
        // left a value behind.
        EXPECT_EQ(ctx_->descriptor_top, empty_top);
    }
}

TEST_F(Conversions, FailuresLeaveTheArgumentsAsTheyWere) {
    // The model in "0/0 gain" has its poles at s = 0, which map to z = 1, so both denominators
    // vanish at zero frequency. In the second case Ts = 0.1 puts 2/Ts at 20, where Tustin's 1 - s
    // Ts/2 becomes 0.
    const struct {
        const char* what;
        Poly num, den;
        const char* method;
        int nargout, error;
    } cases[] = {
        {"0/0 gain", {1}, {1, 0, 0}, "m", 2, err::badArg},
        {"pole at 2/Ts", {1}, {1, -20}, "t", 2, err::badArg},
        {"numerator above denominator", {1, 2, 3}, {1, 1}, "z", 2, err::incompSize},
        {"three results", {1}, {1, 1}, "z", 3, err::tooManyArgout},
        {"unknown method", {1}, {1, 1}, "x", 1, err::unknownOpt},
        {"zero denominator", {1}, {0, 0}, "z", 1, err::badArg},
    };
    for (const auto& c : cases) {
        push(1, static_cast<int>(c.num.size()), c.num);
        push(1, static_cast<int>(c.den.size()), c.den);
        push(1, 1, {0.1});
        push_text(c.method);
        // Both marks are taken after the pushes, so the checks cover the stack height as well as
        // any data storage claimed before the error was found.
        const int32_t top = ctx_->descriptor_top, used = ctx_->data_used;
        EXPECT_EQ(c2dm_builtin(ctx_, 4, c.nargout, nullptr), c.error) << c.what;
        EXPECT_EQ(ctx_->descriptor_top, top) << c.what;
        EXPECT_EQ(ctx_->data_used, used) << c.what;
        drop_below(ctx_, 0, 4);
    }
}

TEST_F(Conversions, TooLittleRoomIsADataOverflowThatKeepsTheArguments) {
    push(1, 1, {1});
    push(1, 4, {1, 3, 3, 1});
    push(1, 1, {0.1});
    const int32_t top = ctx_->descriptor_top, used = ctx_->data_used;
    const int32_t capacity = ctx_->data_capacity;
    // Both results (3 + 4 units) fit, the exponential's work does not.
    ctx_->data_capacity = used + 7 + static_cast<int32_t>(tf_c2d_zoh_work(3)) - 1;
    EXPECT_EQ(c2dm_builtin(ctx_, 3, 2, nullptr), err::dataOverflow);
    EXPECT_EQ(ctx_->descriptor_top, top);
    EXPECT_EQ(ctx_->data_used, used);
    // One unit more than before is exactly enough, which pins the limit from both sides. The
    // second call uses the arguments that the failed one left in place.
    ctx_->data_capacity = used + 7 + static_cast<int32_t>(tf_c2d_zoh_work(3));
    EXPECT_EQ(c2dm_builtin(ctx_, 3, 2, nullptr), 0);
    ctx_->data_capacity = capacity;
}

}  // namespace
}  // namespace mervato::testing
