// The function-value built-ins feval and builtin: the deepest of the nargin values is the
// callable (a name or a function reference), the others its arguments; the call is only set up
// here, and the interpreter continues in the callee.
#include "builtins/builtins.h"
#include "compiler/compiler.h"

namespace mervato {

int feval(EngineContext* ctx, int builtin_only, int32_t library, int nargin, int nargout) {
    return call_callable_value(ctx, builtin_only != 0, library, nargin, nargout, true);
}

}  // namespace mervato
