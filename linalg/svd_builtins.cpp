// The native singular value built-in. Until its kernels are built it answers 1000, so that its
// callers (eigenvectors of non-symmetric and complex matrices) report the missing service.
#include "linalg/linalg.h"

namespace mervato {

int svd_builtin(EngineContext* /*ctx*/, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    return err::notSupported;
}

}  // namespace mervato
