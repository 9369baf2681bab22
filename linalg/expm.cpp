// The built-in expm over the matrix exponential kernel (builtins/matrix_kernels.h); a break
// leaves nothing but the error.
#include "builtins/builtins.h"
#include "builtins/matrix_kernels.h"
#include "linalg/linalg.h"

namespace mervato {

// Checks that the top value is a square plain double matrix, pushes a zeroed n x n result above
// it, and has the kernel fill that result using the free data space just past it. The input is
// dropped from beneath the result only after the poll shows that the kernel ran to its end.
int expm(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    const ValueDescriptor a = *value_descriptor(ctx, 0);
    if (!is_plain_double(a)) return err::wrongType46;
    const int32_t rows = matrix_rows(a), cols = matrix_cols(a);
    if (rows == 0 || cols == 0) return err::ok;
    if (rows != cols) return err::nonSquareSize;
    const int32_t n = rows;
    const bool complex = is_complex(a);
    if (int e = push_zeros(ctx, n, n, complex)) return e;
    const int64_t nn = static_cast<int64_t>(n) * n;
    const int64_t work = complex ? 2 * n + 4 * nn : n + 2 * nn;
    if (!data_fits(ctx, work)) {
        // Takes the pushed result off by hand: value 0 is now the result, so the input is on top
        // again when the error returns.
        ctx->data_used -= value_descriptor(ctx, 0)->size;
        ctx->descriptor_top -= kDescriptorWords;
        return err::dataOverflow;
    }
    double* A = reinterpret_cast<double*>(value_data(ctx, 1));
    double* E = reinterpret_cast<double*>(value_data(ctx, 0));
    double* scratch = reinterpret_cast<double*>(ctx->data_base + ctx->data_used);
    WorkPoll poll(ctx);
    if (complex) {
        expm_complex(A, n, E, scratch, &poll);
    } else {
        expm_pade(A, n, E, scratch, &poll);
    }
    if (poll.broken()) {
        drop_below(ctx, 0, 1);
        return err::halted;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato
