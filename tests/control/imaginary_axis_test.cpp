// A transfer function on the imaginary axis: the closed forms at small and large frequencies,
// where Horner in s would cancel or overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "control/control.h"

namespace mervato {
namespace {

using C = std::complex<double>;

TEST(ImaginaryAxis, ClosedForms) {
    const double cubed[] = {1, 3, 3, 1}, one[] = {1}, lead[] = {2, 0, 1}, pair[] = {1, 1};
    struct Case {
        const double* num;
        int m;
        const double* den;
        int n;
        C (*want)(C s);
    };
    const Case cases[] = {
        {one, 0, cubed, 3, [](C s) { return 1.0 / ((s + 1.0) * (s + 1.0) * (s + 1.0)); }},
        {lead, 2, cubed, 3, [](C s) { return (2.0 * s * s + 1.0) / std::pow(s + 1.0, 3); }},
        {lead, 2, pair, 1, [](C s) { return (2.0 * s * s + 1.0) / (s + 1.0); }},
        {cubed, 3, cubed, 3, [](C) { return C(1, 0); }},
    };
    for (const Case& c : cases) {
        for (double w : {0.0, 0.3, -1.0, 1.5, 48.0, -1e3, 1e7}) {
            double re = 0, im = 0;
            eval_tf_on_imaginary_axis(c.num, c.m, c.den, c.n, w, &re, &im);
            const C want = c.want(C(0, w));
            EXPECT_LE(std::abs(C(re, im) - want), 1e-14 * std::abs(want)) << c.m << " " << w;
        }
    }
    // Far out, a strictly proper model goes to 0 without overflow; at a pole the kernel's
    // infinity.
    double re = 1, im = 1;
    eval_tf_on_imaginary_axis(one, 0, cubed, 3, 1e200, &re, &im);
    EXPECT_EQ(re, 0);
    EXPECT_EQ(std::fabs(im), 0);
    const double integrator[] = {1, 0};
    eval_tf_on_imaginary_axis(one, 0, integrator, 1, 0, &re, &im);
    EXPECT_TRUE(std::isinf(re));
}

}  // namespace
}  // namespace mervato
