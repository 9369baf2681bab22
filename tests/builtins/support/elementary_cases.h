// Builders and expectations shared by the tables of the elementary functions: an n-d double,
// results compared within a few units in the last place, and the refused classes.
#pragma once

#include <cmath>
#include <limits>

#include "operator_fixture.h"

namespace mervato::testing {

/// An n-d double array (a plain matrix up to two dimensions), complex when im is given.
inline Builder nd(Dims dims, std::vector<double> re, std::vector<double> im = {}) {
    return [=](EngineContext* c) {
        double *r = nullptr, *i = nullptr;
        ASSERT_EQ(push_nd_double(c, static_cast<int>(dims.size()), dims.data(), &r,
                                 im.empty() ? nullptr : &i),
                  0);
        std::copy(re.begin(), re.end(), r);
        std::copy(im.begin(), im.end(), i);
    };
}

/// The expectation within `ulps` units in the last place of its largest element.
inline Expect about(Expect e, double ulps = 4) {
    double largest = 0;
    for (double x : e.re)
        if (std::isfinite(x)) largest = std::max(largest, std::fabs(x));
    for (double x : e.im)
        if (std::isfinite(x)) largest = std::max(largest, std::fabs(x));
    const double ulp =
        std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return within(std::move(e), ulps * ulp);
}
/// The expectation within a relative error of its largest element.
inline Expect relative(Expect e, double error) {
    double largest = 0;
    for (double x : e.re)
        largest = std::max(largest, std::fabs(x));
    for (double x : e.im)
        largest = std::max(largest, std::fabs(x));
    return within(std::move(e), error * largest);
}

inline Expect real1(double x) {
    return dbl({1, 1}, {x});
}
inline Expect cplx1(double re, double im) {
    return cdbl({1, 1}, {re}, {im});
}

/// The values every elementary function refuses with 46, the value left as it was.
inline std::vector<std::pair<std::string, Builder>> refused_values() {
    return {
        {"single(1)", sgl({1, 1}, {1})},
        {"int8(1)", int_scalar(ArrayClass::int8, 1)},
        {"'a'", str("a")},
        {"true", lgl({1})},
        {"a list", scalar_list({1})},
        {"a structure", structure({{"a", 1}})},
    };
}

}  // namespace mervato::testing
