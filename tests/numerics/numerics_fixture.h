// Calls of the numerics handlers for the operator case tables.
#pragma once

#include <cstdint>

#include "builtins/support/operator_fixture.h"
#include "numerics/numerics.h"

namespace mervato::testing {

/// A call of the handler with nargin arguments, the user word and nargout 1.
inline Call handler_call(BuiltinHandler handler, int nargin, intptr_t user = 0, int nargout = 1) {
    return [=](EngineContext* c) {
        return handler(c, nargin, nargout, reinterpret_cast<void*>(user));
    };
}

/// A 1 x 1 double result.
inline Expect is(double x, double tolerance = 0) {
    return within(dbl({1, 1}, {x}), tolerance);
}

}  // namespace mervato::testing
